// Expression analysis over parsed statements: typed results, folding and
// wrapping shown as tree dumps, the CASE family, GENKEY and routine calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "server/jastrel/prs/tests/parse_fixture.h"
#include "server/jastrel/sem/semdump.h"
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/sem/semexprint.h"
#include "server/jastrel/sem/tests/routine_fake.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// What one analysis gave: the result (type, flags, dump) or the raised error.
struct Analysed {
  WdbDataType type = 0;
  int64_t flags = 0;
  std::string dump;
  int64_t raised = 0;
  std::string message;
  std::string sqlstate;  // of the condition added, when one was
  int64_t objtype = 0;
  std::string text;
  const XLONG* expr = nullptr;
};

class Expr : public Grammar {
 protected:
  void SetUp() override {
    Grammar::SetUp();
    XTraceReset();
    x_TraceInfo.pTraceFile = std::tmpfile();
    x_TraceInfo.lTraceLevel = 4;
    xSuppressTrace = 0;
    PCI_Enabled = 0;
    info_.envptr = &env_;
    info_.ePurpose = semProjection;
    info_.lGregFlag = 0x40;
    fakeRoutinesReset();
  }
  void TearDown() override {
    XTraceReset();
    fakeRoutinesReset();
    Grammar::TearDown();
  }
  // Markers of the statement: their types, as the host-variable table holds them.
  void markers(std::initializer_list<WdbDataType> types) {
    hostVars_.clear();
    for (WdbDataType t : types) hostVars_.insert(hostVars_.end(), {static_cast<XLONG>(t), -1, -1});
  }
  std::string dump(const XLONG* e) {
    testing::internal::CaptureStdout();
    ShowExprNode(&env_, reinterpret_cast<const char*>(e));
    return testing::internal::GetCapturedStdout();
  }
  // Analyses the parse expression (a value expression, or a condition when
  // bCondition) in a fresh context.
  Analysed analyse(const XLONG* parse, bool bCondition) {
    Analysed a;
    info_.ResultStack = mobInstantiate(&env_, 24 * 10, 24 * 10, x_CallHeap);
    info_.Mob = mobInstantiate(&env_, 4000, 2000, x_CallHeap);
    info_.arpHostVars = hostVars_.empty() ? nullptr : hostVars_.data();
    const int64_t before = diag_.sNumber;
    excStatus_t st{};
    excTry(
        &stack_, st,
        [&] {
          semResult_t* r = nullptr;
          if (bCondition) {
            char* p = reinterpret_cast<char*>(const_cast<XLONG*>(parse));
            semWalkTree(&env_, p, semBOOLEANOP, semProcessCasePreds, &info_, semPreOrder, semBasedPtr, info_.Mob);
            semWalkTree(&env_, p, semBOOLEANOP, semCheckExpr, &info_, semPostOrder, semBasedPtr, info_.Mob);
            EXPECT_EQ(semResultCount(&info_), 1);
            r = semTopResult(&info_, 0);
          } else {
            WdbDataType orig = 0;
            r = semProcessExpr(&env_, reinterpret_cast<char*>(const_cast<XLONG*>(parse)), &info_, nullptr, &orig);
            EXPECT_EQ(orig, r->stype);
          }
          a.type = r->stype;
          a.flags = r->sFlags;
          a.expr = r->pcExpr;
        },
        [&](excStatus_t& s) {
          if (s.eType == excERROR) a.raised = reinterpret_cast<struct excERROR*>(s.peType)->error;
          a.message = s.peType->acMessage;
          s.peType = nullptr;
        },
        excNoFinally);
    if (diag_.sNumber != before) {
      a.sqlstate = standinLastCond().sqlstate;
      a.objtype = standinLastCond().objtype;
      a.text = standinLastCond().text;
    }
    if (!a.raised && a.expr) a.dump = dump(a.expr);
    EXPECT_EQ(env_.error, 0);
    return a;
  }
  // The select item of SELECT <text> FROM t.
  Analysed value(const std::string& text) {
    const XLONG* e = item("select " + text + " from t");
    if (!e) return failed();
    return analyse(e, false);
  }
  // The WHERE condition of SELECT 1 FROM t WHERE <text>.
  Analysed condition(const std::string& text) {
    Outcome o = run("select 1 from t where " + text);
    EXPECT_EQ(o.raised, 0) << text << o.message;
    if (o.raised) return failed();
    return analyse(reinterpret_cast<const XLONG*>(roots().back()[query_rpWhere]), true);
  }
  static Analysed failed() {
    Analysed a;
    a.raised = -1;
    a.message = "no parse";
    return a;
  }
  semExprInfo info_{};
  std::vector<XLONG> hostVars_;
};

TEST_F(Expr, Explore) {
  for (const char* t : {"1", "'abc'", "null", "1 + 2", "2147483647 + 1", "pi()", "current date", "1.5 * 2"}) {
    Analysed a = value(t);
    std::printf("== %s type %x flags %lx raised %ld %s\n%s", t, a.type, static_cast<long>(a.flags), static_cast<long>(a.raised), a.message.c_str(), a.dump.c_str());
  }
}

}  // namespace
