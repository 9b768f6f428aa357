// A request with a user and a diagnostics area, for the tests of the type
// rules: runs a rule and tells what it raised.
#pragma once

#include <string>

#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tests/node_test.h"
#include "server/jastrel/util/except.h"

// Codes by their parts.
constexpr WdbDataType D(int p, int s) { return semMakeDecimal(p, s); }
constexpr WdbDataType A(int n) { return semMakeApprox(n); }
constexpr WdbDataType C(int n) { return semMakeString(characterT, n); }
constexpr WdbDataType V(int n) { return semMakeString(varcharT, n); }
constexpr WdbDataType B(int n) { return semMakeString(binaryT, n); }
constexpr WdbDataType VB(int n) { return semMakeString(varbinaryT, n); }

class TypeRuleTest : public NodeTest {
 public:
  void SetUp() override {
    NodeTest::SetUp();
    user_.pstDiag = &diag_;
    env_.xactive = &user_;
    x_iIntDivScale = 0;
  }
  void TearDown() override {
    x_iIntDivScale = 0;
    NodeTest::TearDown();
  }
  struct Raised {
    int64_t code = 0;  // 0: nothing raised
    std::string message;
    bool cond = false;  // a condition was added
    std::string sqlstate;
    int64_t objid = 0;
  };
  template <typename Fn>
  Raised run(Fn fn) {
    Raised r;
    int64_t before = diag_.sNumber;
    excStatus_t st{};
    excTry(
        &stack_, st, fn,
        [&](excStatus_t& s) {
          if (s.eType == excERROR) {
            r.code = reinterpret_cast<struct excERROR*>(s.peType)->error;
            r.message = s.peType->acMessage;
          }
          s.peType = nullptr;
        },
        excNoFinally);
    if (diag_.sNumber != before) {
      r.cond = true;
      r.sqlstate = standinLastCond().sqlstate;
      r.objid = standinLastCond().objid;
      EXPECT_EQ(standinLastCond().objtype, 6);
      EXPECT_EQ(standinLastCond().text, r.message);
    }
    return r;
  }
  userctrl user_{};
  diagHeader diag_{};
};
