// The fixture of the operator tests: trees built node by node, evaluated
// into a DECIMAL(40,10) text, a character result or a raised code.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/lib/wdbu/xdate.h"

namespace ops_test {

constexpr int64_t kDec = 0x10000000 | (40 << 8) | 10;  // DECIMAL(40,10): results as text
constexpr int64_t kDec102 = 0x10000A02;


class Ops : public RequestTest {
 public:
  void SetUp() override {
    RequestTest::SetUp();
    b = std::make_unique<NodeBuilder>(&env_, 4096);
    env_.xactive = &user_;
    env_.curdb = -1;
    user_.pstDiag = &diag_;
    user_.precision = 15;
  }
  void TearDown() override {
    expSetRoutineCall(nullptr);
    xsetclock(nullptr);
    RequestTest::TearDown();
  }
  const char* c(const XLONG* n) { return reinterpret_cast<const char*>(n); }
  XLONG* pcon(int64_t type, const void* bytes, size_t size, bool isNull = false) {
    XLONG* k = b->node(semPCON, semPconSize(type) / 8 + 1);
    k[semPCON_type] = type;
    k[semPCON_isnull] = isNull;
    if (size) memcpy(k + semPCON_value, bytes, size);
    return k;
  }
  XLONG* dec(const char* t) {
    CNUM v[XCNUM_LEN] = {};
    EXPECT_EQ(asc2ctml(v, t), 0u) << t;
    return pcon(kDec, v, CNUM_LEN);
  }
  XLONG* integer(int64_t v) { return pcon(integerT, &v, 8); }
  XLONG* nullInt() { return pcon(integerT, nullptr, 0, true); }
  XLONG* chars(const char* s) { return pcon(characterT | static_cast<int64_t>(strlen(s)), s, strlen(s)); }
  XLONG* op(int64_t code, std::vector<const XLONG*> args, int64_t arithType = kDec) {
    XLONG* f = b->node(semBINARY_FUNC, 6);
    f[0] = code;
    for (size_t i = 0; i < args.size(); ++i) b->link(f, static_cast<XLONG>(i + 1), args[i]);
    if (args.size() == 2) f[semBINARY_FUNC_origType1] = arithType;
    return f;
  }
  XLONG* header(const void* e, int64_t type, int64_t resOffset = 0) {
    XLONG* h = b->node(semPSM_EXPR);
    h[semPSM_EXPR_dataType] = type;
    h[optPSM_EXPR_resOffset] = resOffset;
    b->link(h, semPSM_EXPR_rpExpr, e);
    return h;
  }
  XLONG* words(int64_t n, int64_t tag) {
    XLONG* w = b->node(semPCON, n);
    w[0] = tag;
    return w;
  }
  // A node of the code: operands at words 1.., further words as given.
  XLONG* fn(int64_t code, std::vector<const XLONG*> args, std::vector<std::pair<int, int64_t>> more = {}) {
    XLONG* f = words(8, code);
    for (size_t i = 0; i < args.size(); ++i) b->link(f, static_cast<XLONG>(i + 1), args[i]);
    for (auto [w, value] : more) f[w] = value;
    return f;
  }
  XLONG* date(int y, int m, int d) {
    const int16_t v[3] = {static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d)};
    return pcon(dateT, v, 6);
  }
  XLONG* special(int64_t code) {
    XLONG* s = words(3, 1117);
    s[1] = code;
    return s;
  }
  XLONG* pred(const void* l, int64_t cmp, const void* r) {
    XLONG* p = b->node(semPREDEXPR);
    p[0] = semTAG_PREDEXPR;
    b->link(p, 1, l);
    b->link(p, 2, r);
    p[semPREDEXPR_op] = cmp;
    return p;
  }
  // A key over the expressions, its items holding their types.
  XLONG* genkey(std::vector<std::pair<const XLONG*, int64_t>> args, int64_t bufferOffset = 0) {
    XLONG* g = words(4, 1080);
    g[2] = bufferOffset;
    XLONG* prev = nullptr;
    for (auto& [e, type] : args) {
      XLONG* item = b->node(expr_list);
      b->link(item, expr_list_rpExpr, e);
      item[expr_list_origType] = type;
      b->link(prev ? prev : g, prev ? expr_list_next : semGENKEY_FUNC_rpExprList, item);
      prev = item;
    }
    return g;
  }
  // The decimal result as text without blanks, "NULL", or "error <code>".
  std::string eval(const XLONG* node, void* thread = nullptr) {
    env_.error = 0;
    d_type r;
    memset(&r, 0, sizeof r);
    expCalcExpr(&env_, c(node), thread, &r, kDec);
    if (env_.error) return "error " + std::to_string(env_.error);
    if (r.lIsNull) return "NULL";
    char t[80] = "";
    EXPECT_EQ(expCtml2asc(t, r.uVal.dec, 40, 10), CTMLOK);
    std::string s = t;
    s.erase(0, s.find_first_not_of(' '));
    if (s.find('.') != std::string::npos) {
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }
  std::string text(const XLONG* node, int64_t type, void* thread = nullptr) {
    env_.error = 0;
    d_type r;
    memset(&r, 0, sizeof r);
    expCalcExpr(&env_, c(node), thread, &r, type);
    if (env_.error) return "error " + std::to_string(env_.error);
    if (r.lIsNull) return "NULL";
    return std::string(r.uVal.p, static_cast<size_t>(r.sLength));
  }
  // The raised code (0: nothing raised) and the last condition's SQLSTATE.
  int64_t raised(const std::function<void()>& body, std::string* message = nullptr) {
    int64_t code = 0;
    excStatus_t st;
    excTry(
        env_.exceptions, st, body,
        [&](excStatus_t& s) {
          if (s.eType == excERROR) {
            code = reinterpret_cast<struct excERROR*>(s.peType)->error;
            if (message) *message = s.peType->acMessage;
            s.peType = nullptr;
          }
        },
        [](excStatus_t&) {});
    return code;
  }
  userctrl user_{};
  diagHeader diag_{};
  std::unique_ptr<NodeBuilder> b;
};

}  // namespace ops_test
