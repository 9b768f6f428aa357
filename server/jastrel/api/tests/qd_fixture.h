// The descriptor tests' fixture: one user over the real parser, analysis
// and dictionary (the catalog's double serving table T) and the descriptor
// table, for the rules decided before a plan is made (the tests over real
// plans are plan_test.cpp's); requests go through the request driver.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xsem.h"

namespace qd_test {

using namespace dd_test;
using bridge_test::traced;

constexpr int64_t kReceipt = 0x4321 | (int64_t{1} << 30);  // security off: no rights rows needed
constexpr int64_t kTableT = 30;
constexpr int64_t kMaxQuery = 128;

// An SQLDA of n entries, each with a name buffer.
struct Sqlda {
  explicit Sqlda(int n) : buf(SQLDASIZE(n)), names(static_cast<size_t>(n), std::string(32, '\0')) {
    d()->sqln = static_cast<int16_t>(n);
    for (int i = 0; i < n; i++) {
      var(i)->sqlname = names[static_cast<size_t>(i)].data();
      var(i)->sqlnamecap = 32;
    }
  }
  sqlda* d() { return reinterpret_cast<sqlda*>(buf.data()); }
  sqlvar* var(int i) { return sqlda_var(d(), i); }
  std::vector<char> buf;
  std::vector<std::string> names;
};

class Qd : public Dd {
 protected:
  void SetUp() override {
    Dd::SetUp();
    catalog();
    addTable("T", kTableT, 10, "B", 24);
    addColumn(kTableT, 1, "A", 2, 8);
    addColumn(kTableT, 2, "B", 6, 10);
    addColumn(kTableT, 3, "C", 2, 8);
    env_.defaultDomains = defaultBootDomains;
    strcpy(user_.achCurrentSqlid, "SALES");
    user_.receipt = kReceipt;
    user_.dbid = 0;
    user_.hCtx = -1;
    x_active = &user_;
    savedUsers_ = x_startup.maxusers;
    x_startup.maxusers = 1;
    x_startup.maxquery = kMaxQuery;
    qepQdAlloc(1, kMaxQuery);
    env_.curusr = 0;
    XSemMutexOpen(&env_, &qepQdMutex(), mtxQd);
    XSemMutexOpen(&env_, &x_InServerMutex, mtxBusy);
  }
  void TearDown() override {
    for (int64_t i = 0; i < kMaxQuery; i++)
      if (qepQdGet(i)) qepQdFreeQep(&env_, i, 0);
    XSemMutexClose(&env_, &qepQdMutex());
    XSemMutexClose(&env_, &x_InServerMutex);
    x_active = nullptr;
    qepQdFree();
    x_startup.maxquery = 0;
    x_startup.maxusers = savedUsers_;
    x_hLoadCtxGlobal = -1;
    Dd::TearDown();
  }
  // One request of the user; the request record stays for the checks.
  struct Req {
    explicit Req(int32_t cmd, int64_t qd = ENGAPI_NO_QUERY) : r(cmd, kReceipt) {
      r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(qd);
    }
    ApiRequest r;
    std::string text;
  };
  int64_t prepare(const char* sql, int32_t cmd = EngApiPrepareCmd, sqlda* d = nullptr) {
    Req q(cmd);
    std::string text = sql;
    q.r.q.pcString1 = text.data();
    q.r.q.pstSqlda = d;
    const int64_t rc = q.r.run();
    last_ = q.r.q;
    return rc;
  }
  int64_t request(int32_t cmd, int64_t qd, sqlda* d = nullptr) {
    Req q(cmd, qd);
    q.r.q.pstSqlda = d;
    const int64_t rc = q.r.run();
    last_ = q.r.q;
    return rc;
  }
  static bool calledAny(const std::string& name) {
    for (const FakeCall& c : fakeCalls())
      if (c.name == name) return true;
    return false;
  }
  bool bit(int64_t qd) { return qepQdIsOpen(&env_, qd); }
  static bool called(const std::string& name, uint64_t arg0) {
    for (const FakeCall& c : fakeCalls())
      if (c.name == name && !c.args.empty() && c.args[0] == arg0) return true;
    return false;
  }
  int64_t savedUsers_ = 0;
  QueryValues last_{};
};

}  // namespace qd_test
