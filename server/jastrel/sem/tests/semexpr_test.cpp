// Expression analysis over parsed statements: typed results, folding and
// wrapping shown as tree dumps, the CASE family, GENKEY and routine calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include <pthread.h>
#include <string>

#include "server/jastrel/prs/tests/parse_fixture.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tests/routine_fake.h"
#include "server/jastrel/sem/tests/small_stack.h"
#include "server/jastrel/sem/tests/trace_on.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/xtrace.h"
#include "common/encrypt/wdbgenkey.h"
#include "server/lib/wdbu/xpicture.h"

namespace {

// What one analysis gave: the result (type, flags, dump) or the raised error.
struct Analysed {
  WdbDataType type = 0;
  int64_t flags = 0;
  std::string dump;
  // Zero when nothing was raised, the code of an excERROR otherwise, and -1 from failed() when the
  // text did not parse. An exception of another type leaves it zero and fills in the message
  // alone.
  int64_t raised = 0;
  std::string message;
  std::string sqlstate;  // of the condition added, when one was
  // Set together with sqlstate and text, and only when the analysis added a condition; otherwise
  // all three keep these defaults.
  int64_t objtype = 0;
  std::string text;
  // The root node itself, not a copy. It stays null when the analysis raised, so tests that follow
  // its links first assert that raised is zero.
  const XLONG* expr = nullptr;
};

class Expr : public Grammar {
 protected:
  void SetUp() override {
    Grammar::SetUp();
    // dump() reads the tree back from standard output, so the trace has to be directed there
    // before the first analysis.
    traceDumpsToStandardOutput();
    info_.envptr = &env_;
    info_.ePurpose = semProjection;
    info_.lGregFlag = 0x40;
    // The catalogue is global to the process. Clearing it here and again in TearDown keeps one
    // test's routines out of the next.
    fakeRoutinesReset();
  }
  void TearDown() override {
    XTraceReset();
    fakeRoutinesReset();
    Grammar::TearDown();
  }
  // Markers of the statement: their types, as the host-variable table holds them.
  void markers(std::initializer_list<WdbDataType> types) {
    // A marker takes three words, its type and two more at -1, so marker n (from 0) starts at word
    // 3 * n. An empty list leaves the vector empty, which analyse passes on as a null table.
    hostVars_.clear();
    for (WdbDataType t : types) hostVars_.insert(hostVars_.end(), {static_cast<XLONG>(t), -1, -1});
  }
  std::string dump(const XLONG* e) {
    // ShowExprNode prints its tree and returns no text, hence the capture around the call.
    testing::internal::CaptureStdout();
    ShowExprNode(&env_, reinterpret_cast<const char*>(e));
    return testing::internal::GetCapturedStdout();
  }
  // Analyses the parse expression (a value expression, or a condition when
  // bCondition) in a fresh context.
  Analysed analyse(const XLONG* parse, bool bCondition, bool bDump = true) {
    Analysed a;
    // A new result stack for each call keeps entries of an analysis that raised half way from
    // being counted in the next one, where the condition branch expects exactly one result.
    info_.ResultStack = mobInstantiate(&env_, 24 * 10, 24 * 10, x_CallHeap);
    info_.Mob = mobInstantiate(&env_, 4000, 2000, x_CallHeap);
    // The analysis works on hostVars_ itself, so the types it gives to open markers can be read
    // there afterwards. The vector must not grow while info_ points into it.
    info_.arpHostVars = hostVars_.empty() ? nullptr : hostVars_.data();
    // standinLastCond keeps answering with an earlier condition, so the count before the analysis
    // is remembered and the condition is read only when the count has changed.
    const int64_t before = diag_.sNumber;
    excStatus_t st{};
    excTry(
        &stack_, st,
        [&] {
          semResult_t* r = nullptr;
          if (bCondition) {
            char* p = reinterpret_cast<char*>(const_cast<XLONG*>(parse));
            // A condition needs two walks: the CASE predicates are handled over the whole tree
            // first, then semCheckExpr runs post-order, so that it reaches an operator after its
            // operands and leaves the type of the whole condition as the one remaining result.
            semWalkTree(&env_, p, semBOOLEANOP, semProcessCasePreds, &info_, semPreOrder, semBasedPtr, info_.Mob);
            semWalkTree(&env_, p, semBOOLEANOP, semCheckExpr, &info_, semPostOrder, semBasedPtr, info_.Mob);
            EXPECT_EQ(semResultCount(&info_), 1);
            r = semTopResult(&info_, 0);
          } else {
            WdbDataType orig = 0;
            r = semProcessExpr(&env_, reinterpret_cast<char*>(const_cast<XLONG*>(parse)), &info_, nullptr, &orig);
            // The type handed back through the last argument has to agree with the type in the
            // result.
            EXPECT_EQ(orig, r->stype);
          }
          a.type = r->stype;
          a.flags = r->sFlags;
          a.expr = r->pcExpr;
        },
        [&](excStatus_t& s) {
          // The error code exists only in the excERROR form of the exception, so the cast waits
          // for this test; the message is in the common part and is taken for any type.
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
    // The deep-tree tests pass bDump as false, so the printer does not run over their trees on the
    // small stack.
    if (!a.raised && a.expr && bDump) a.dump = dump(a.expr);
    // Checked after refusals too: an evaluation that failed at analysis must not leave its error
    // in env_, where later steps would take it for their own.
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
    // The condition hangs from the query node, the last of the parse roots, and is analysed
    // without that query around it.
    return analyse(reinterpret_cast<const XLONG*>(roots().back()[query_rpWhere]), true);
  }
  // Stands in for a result when there is no tree to analyse. With raised at -1, expectGolden and
  // the tests' own assertions fail with "no parse" instead of following a null expr.
  static Analysed failed() {
    Analysed a;
    a.raised = -1;
    a.message = "no parse";
    return a;
  }
  // Shared by the analyses of one test. Each replaces the stack, the Mob and the marker table,
  // while ePurpose and pVSL keep what the test last set.
  semExprInfo info_{};
  std::vector<XLONG> hostVars_;
};

// One analysis as it is expected: the result's type and flags and its dump.
struct Golden {
  // Names the case in failure output and is not analysed by the checks, so a short label such as
  // "dates" or "and" serves where the full text would be long.
  const char* text;
  WdbDataType type;
  int64_t flags;
  const char* dump;
};

// All four checks are expectations, so one run reports each field that differs. After a raised
// error the type, flags and dump are still at their defaults and fail as well.
void expectGolden(Analysed a, const Golden& g) {
  EXPECT_EQ(a.raised, 0) << g.text << ": " << a.message;
  EXPECT_EQ(a.type, g.type) << g.text;
  EXPECT_EQ(a.flags, g.flags) << g.text;
  EXPECT_EQ(a.dump, g.dump) << g.text;
}

// An expected failure: code, message, and the condition added.
struct Failure {
  const char* text;
  int64_t code;
  const char* message;
  const char* sqlstate;
  int64_t objtype;
  const char* condText;
};

// The condition fields are compared even when they are empty, so a condition that appears where
// none is expected, or one with another text, fails the case.
void expectFailure(const Analysed& a, const Failure& f) {
  EXPECT_EQ(a.raised, f.code) << f.text;
  EXPECT_EQ(a.message, f.message) << f.text;
  EXPECT_EQ(a.sqlstate, f.sqlstate) << f.text;
  EXPECT_EQ(a.objtype, f.objtype) << f.text;
  EXPECT_EQ(a.text, f.condText) << f.text;
}

TEST_F(Expr, LiteralsOfEveryClass) {
  // The type follows the written form. 1 fits SMALLINT and 100000 does not, so it is INTEGER; 1.5
  // has two digits with one after the point and gives DECIMAL(2,1); 'abc' is CHAR of its three
  // characters.
  const Golden cases[] = {
      {"1", smallintT, 0x29, "  + CONT          Value: 1\n\n"},
      {"100000", integerT, 0x29, "  + CONT          Value: 100000\n\n"},
      {"1.5", semMakeDecimal(2, 1), 0x29, "  + CONT          Value:  1.5\n\n"},
      {"1.5e3", semMakeApprox(4), 0x29, "  + CONT          Value:  1.500E+003\n\n"},
      {"'abc'", semMakeString(characterT, 3), 0x29, "  + CONT          Value: abc\n\n"},
      {"null", nullT, 0x21, "  + CONT          Value: <NULL>\n\n"},
  };
  for (const Golden& g : cases) expectGolden(value(g.text), g);
  // A character constant holds its text and the NUL.
  Analysed a = value("'abc'");
  ASSERT_NE(a.expr, nullptr);
  EXPECT_EQ(a.expr[semPCON_tag], 1043);
  EXPECT_EQ(a.expr[semPCON_isnull], 0);
  EXPECT_EQ(std::memcmp(&a.expr[semPCON_value], "abc", 4), 0);
  a = value("null");
  EXPECT_EQ(a.expr[semPCON_isnull], 1);
}

TEST_F(Expr, HostVariablesTypedAndOpen) {
  // The first marker has a type from the start and the second is open, which sets the two results
  // below apart.
  markers({integerT, undeterminedT});
  const char* hostvar =
      "  + HOSTVAR       \n  | Host variable name - (null)\n  | Host variable subfield - (null)\n"
      "  | Identifier - 0\n  | Variable symbol number - %d\n\n";
  char want[400];
  std::snprintf(want, sizeof want, hostvar, 0);
  expectGolden(value(":a"), {":a", integerT, 0x21, want});
  Analysed a = value(":a, :b");
  (void)a;
  // The second marker of a statement: its own entry.
  const XLONG* e = item("select :a + :b from t");
  ASSERT_NE(e, nullptr);
  // The right operand is taken out of the parse tree and analysed alone. Its sequence is still 1,
  // since a marker's number comes from its place in the statement and not from the order of
  // analysis.
  const XLONG* second = reinterpret_cast<const XLONG*>(e[semBINARY_FUNC_rpRight]);
  Analysed open = analyse(second, false);
  EXPECT_EQ(open.type, undeterminedT);
  // An open marker carries 0x40 on top of the 0x21 of a typed one.
  EXPECT_EQ(open.flags, 0x61);
  EXPECT_EQ(open.expr[semHOSTVAR_sequence], 1);
  // Outside a routine a marker needs the statement's table.
  markers({});
  expectFailure(value(":a"), {":a", -20, "inappropriate specification of variable", "0H000", 6,
                              "inappropriate specification of variable"});
}

// In a stored routine a host variable names a routine variable.
TEST_F(Expr, RoutineVariables) {
  // semInsertVar returns the list to go on with, so its result has to be assigned back after each
  // insertion. The node for count is kept aside because the test later compares its use count and
  // its offset.
  semVSTNode_t* vars = semInitVST(&env_, 0);
  vars = semInsertVar(semFillinNode(&env_, "first", dateT, 683, 1), vars);
  semVSTNode_t* count = semFillinNode(&env_, "count", integerT, 683, 1);
  vars = semInsertVar(count, vars);
  vars = semInsertVar(semFillinNode(&env_, "rec.f", semMakeString(characterT, 4), 683, 1), vars);
  info_.pVSL = vars;
  info_.ePurpose = semRoutineExpr;
  // Without a host-variable table the node holds the variable's slot.
  Analysed a = value(":COUNT + 1");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, integerT);
  EXPECT_EQ(count->busage, 1);
  // The sum is computed at run time, so the root is the scalar wrapper, its operand is the
  // addition, and the addition's left operand is the variable.
  const XLONG* hv = semLinked(semLinked(a.expr, 1), 1);
  EXPECT_EQ(hv[semHOSTVAR_tag], 1096);
  EXPECT_EQ(hv[semHOSTVAR_sequence], count->lOffset);
  EXPECT_EQ(hv[semHOSTVAR_type], integerT);
  // With one, the entry of the marker's number names the slot.
  markers({undeterminedT});
  a = value(":count");
  ASSERT_EQ(a.raised, 0) << a.message;
  // With a table the node holds the marker's number, 0 here, and the slot moves into the table
  // entry. Without one, the same field of the node held the slot directly.
  EXPECT_EQ(a.expr[semHOSTVAR_sequence], 0);
  EXPECT_EQ(hostVars_[semVARIABLE_type], integerT);
  EXPECT_EQ(hostVars_[semVARIABLE_vsn], count->lOffset);
  EXPECT_EQ(hostVars_[semVARIABLE_offset], -1);
  // The dotted name is one entry of the variable list, found by its full text rec.f.
  a = value(":rec.f");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, semMakeString(characterT, 4));
  // These run with a marker table present, so the refusals come from the form of the variable: a
  // name not in the list, an indicator beside the name, and a marker with no name at all.
  const Failure cases[] = {
      {":nosuch", -412, "nosuch: unknown variable", "0H000", 6, "nosuch: unknown variable"},
      {":count:ind", -20, "inappropriate specification of variable", "0H000", 6,
       "inappropriate specification of variable"},
      {"?", -20, "inappropriate specification of variable", "0H000", 6, "inappropriate specification of variable"},
  };
  for (const Failure& f : cases) expectFailure(value(f.text), f);
  info_.pVSL = nullptr;
}

TEST_F(Expr, FoldingAndScalarMarking) {
  markers({undeterminedT});
  // The flags tell the outcomes apart: 0x29 for a constant folded at analysis, 0x28 for a special
  // register that stays as it is, and 0x01 for an expression left for run time under one wrapper.
  const Golden cases[] = {
      {"1 + 2", integerT, 0x29, "  + CONT          Value: 3\n\n"},
      // SMALLINT with SMALLINT is an INTEGER already: no retry.
      {"32767 + 1", integerT, 0x29, "  + CONT          Value: 32768\n\n"},
      // INTEGER keeps its 32-bit range: the overflow is retried as DECIMAL(50,0).
      {"2147483647 + 1", semMakeDecimal(50, 0), 0x29,
       "  + CONT          Value:                                          2147483648\n\n"},
      {"'ab' || 'cd'", semMakeString(characterT, 4), 0x29, "  + CONT          Value: abcd\n\n"},
      {"-1", smallintT, 0x29, "  + CONT          Value: -1\n\n"},
      {"pi()", semMakeApprox(50), 0x29,
       "  + CONT          Value:  3.1415926535897932384626433832795028841971693993751E+000\n\n"},
      {"current date", dateT, 0x28,
       "  + FNT: semATOMIC_FUNC, op SPEC_CONT\n  | Special constant - CURRENT DATE\n\n"},
      {"current timestamp", timestampT, 0x28,
       "  + FNT: semATOMIC_FUNC, op SPEC_CONT\n  | Special constant - CURRENT TIMESTAMP\n\n"},
      // A marker plus 1: computed once per execution.
      {":a + 1", integerT, 0x01,
       "  + FNT: semUNARY_FUNC, op OP_SCALAR\n  \\--+ FNT: semBINARY_FUNC, op OP_PLUS\n     |--+ HOSTVAR       \n"
       "     |  | Host variable name - (null)\n     |  | Host variable subfield - (null)\n"
       "     |  | Identifier - 0\n     |  | Variable symbol number - 0\n     \\--+ CONT          Value: 1\n\n"},
      // Folded by the engine's answer below.
      {"upper('abc')", semMakeString(characterT, 3), 0x29, "  + CONT          Value: ABC\n\n"},
  };
  // Only the UPPER row takes its value from the engine. Results such as 3 for 1 + 2 are computed
  // by the analysis, so setting one answer ahead of the whole table does not disturb them.
  fakeSetValue("ABC");
  for (const Golden& g : cases) expectGolden(value(g.text), g);
  fakeSetValue("");
  // String functions of constants: folded or left for run time, their
  // buffer fields cleared within their own words.
  for (const char* t : {"lower('AbC')", "lpad('a', 3)", "rpad('a', 3, '*')", "trim('  a ')", "substr('abc', 2)",
                        "char(12)", "digits(12)", "'a' || 'b' || 'c'"}) {
    Analysed a = value(t);
    EXPECT_EQ(a.raised, 0) << t << ": " << a.message;
    // Either outcome is accepted, folded (0x29) or wrapped for run time (0x01). The values are not
    // compared, since those the engine supplies are whatever the fake last held.
    EXPECT_TRUE(a.flags == 0x01 || a.flags == 0x29) << t << " " << a.flags;
  }
  // The marker took the other operand's type, in the table too.
  EXPECT_EQ(hostVars_[semVARIABLE_type], smallintT);
}

TEST_F(Expr, ScalarWrappersNestOnce) {
  markers({integerT});
  // (:a + 1) * 2: the inner wrapper is taken apart, one wrapper stays at the top.
  Analysed a = value("(:a + 1) * 2");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.flags, 0x01);
  // 1207 is the scalar wrapper at the top, with the multiplication (53) below it and the addition
  // (51) directly below that. A wrapper left around the addition would show as 1207 in place of
  // 51.
  ASSERT_EQ(a.expr[0], 1207);
  const XLONG* times = semLinked(a.expr, 1);
  ASSERT_EQ(times[0], 53);
  EXPECT_EQ(semLinked(times, 1)[0], 51);
  // The wrapper records the result type in its third word, which must follow the type of the whole
  // expression and not that of the inner sum.
  EXPECT_EQ(a.expr[2], static_cast<XLONG>(a.type));
}

TEST_F(Expr, DivisionByZeroOfConstants) {
  // This setting chooses between two outcomes for the same text: at 0 the division raises -194
  // with SQLSTATE 22012, at 1 it yields NULL.
  user_.lAlterDivision = 0;
  expectFailure(value("1 / 0"), {"1 / 0", -194, "expression evaluation error", "22012", -1, ""});
  user_.lAlterDivision = 1;
  Analysed a = value("1 / 0");
  ASSERT_EQ(a.raised, 0) << a.message;
  // The flags are those of a NULL literal, 0x21, with 0x80 added. Unlike the literal, the constant
  // keeps the type of the division instead of nullT.
  EXPECT_EQ(a.flags, 0xA1);
  EXPECT_EQ(a.expr[semPCON_tag], 1043);
  EXPECT_EQ(a.expr[semPCON_isnull], 1);
  EXPECT_EQ(a.expr[semPCON_type], static_cast<XLONG>(a.type));
  user_.lAlterDivision = 0;
}

TEST_F(Expr, ComparisonsKeepTheirOperandsWrapped) {
  Analysed a = condition("1 = 2");
  // A comparison of two constants is not folded: its node stays, although both sides are known.
  expectGolden(a, {"1 = 2", booleanT, 0x09, "  + Op: EQCOMP\n  |--+ CONT          Value: 1\n  \\--+ CONT          Value: 2\n\n"});
  ASSERT_EQ(a.expr[semPREDEXPR_tag], 1034);
  EXPECT_EQ(a.expr[semPREDEXPR_op], 5);
  EXPECT_EQ(a.expr[semPREDEXPR_kindOfJoin], 0);
  // The dump shows the constants directly below the comparison and leaves out the typed wrapper
  // (2105) around each operand, so the wrappers have to be checked by following the links.
  for (XLONG w : {semPREDEXPR_rpLeftExpr, semPREDEXPR_rpRightExpr}) {
    const XLONG* wrap = semLinked(a.expr, w);
    ASSERT_EQ(wrap[semPSM_EXPR_tag], 2105);
    EXPECT_EQ(wrap[semPSM_EXPR_dataType], smallintT);
    EXPECT_EQ(semLinked(wrap, semPSM_EXPR_rpExpr)[0], 1043);
  }
  // Each parse AND is a node of its own: a chain is left-deep, in written order.
  expectGolden(condition("1 = 2 and 2 = 3 and 3 = 4"),
               {"and", booleanT, 0x09,
                "  + PANDN         \n  |--+ PANDN         \n  |  |--+ Op: EQCOMP\n  |  |  |--+ CONT          Value: 1\n"
                "  |  |  \\--+ CONT          Value: 2\n  |  \\--+ Op: EQCOMP\n  |     |--+ CONT          Value: 2\n"
                "  |     \\--+ CONT          Value: 3\n  \\--+ Op: EQCOMP\n     |--+ CONT          Value: 3\n"
                "     \\--+ CONT          Value: 4\n\n"});
  Analysed both = condition("1 = 2 and 2 = 3 and 3 = 4");
  // Three comparisons give two AND nodes of two items each, not one node of three.
  EXPECT_EQ(both.expr[semPANDN_nItems], 2);
  // NOT belongs to the second comparison alone, so the OR has a plain comparison on its left and
  // the negated one on its right.
  expectGolden(condition("1 = 1 or not 2 = 2"),
               {"or", booleanT, 0x09,
                "  + POR           \n  |--+ Op: EQCOMP\n  |  |--+ CONT          Value: 1\n  |  \\--+ CONT          Value: 1\n"
                "  \\--+ PNOT          \n     \\--+ Op: EQCOMP\n        |--+ CONT          Value: 2\n"
                "        \\--+ CONT          Value: 2\n\n"});
}

TEST_F(Expr, EscapeAndWithin) {
  // The marker is CHAR(1), so its length would fit an escape symbol; it is refused below because
  // its value is not known at analysis.
  markers({semMakeString(characterT, 1)});
  Analysed a = condition("'a' like 'x%' escape '#'");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.expr[semPREDEXPR_op], 11);
  // The field that is 0 for a plain comparison holds the escape character here, and the distance
  // of WITHIN further down.
  EXPECT_EQ(a.expr[semPREDEXPR_kindOfJoin], '#');
  const char* escape = "escape symbol should be one character only";
  for (const char* t : {"'a' like 'x%' escape '##'", "'a' like 'x%' escape ''", "'a' not like 'x%' escape :e"})
    expectFailure(condition(t), {t, -20, escape, "0H000", 6, escape});
  a = condition("'a' spelled like 'b' within 9");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.expr[semPREDEXPR_op], 17);
  // 9 is the upper end of the accepted range 1 to 9. The refused 0 and 10 below lie one step
  // outside either end.
  EXPECT_EQ(a.expr[semPREDEXPR_kindOfJoin], 9);
  const char* within = "spelled like is not within 1 to 9";
  for (const char* t : {"'a' spelled like 'b' within 0", "'a' spelled like 'b' within 10"})
    expectFailure(condition(t), {t, -20, within, "0H000", 6, within});
}

TEST_F(Expr, DateTimeConversions) {
  // The three gaps take the operator, the special register and the printed interval. The padding
  // in front of the interval belongs to the dump and must match exactly.
  const char* plusDays =
      "  + FNT: semUNARY_FUNC, op OP_SCALAR\n  \\--+ FNT: semBINARY_FUNC, op OP_%s\n"
      "     |--+ FNT: semATOMIC_FUNC, op SPEC_CONT\n     |  | Special constant - CURRENT %s\n"
      "     \\--+ CONT          Value: %s\n\n";
  char want[600];
  std::snprintf(want, sizeof want, plusDays, "PLUS", "DATE", "            1");
  Analysed a = value("current date + 1");
  expectGolden(a, {"current date + 1", dateT, 0x01, want});
  // The number became a constant interval of days.
  const XLONG* plus = semLinked(a.expr, 1);
  EXPECT_EQ(semLinked(plus, 2)[semPCON_type], intervalDaysT);
  std::snprintf(want, sizeof want, plusDays, "MINUS", "DATE", "            1");
  expectGolden(value("current date - 1"), {"current date - 1", dateT, 0x01, want});
  // Beside a TIMESTAMP the same 1 becomes an intervalMicroT constant, printed with six decimals,
  // and not an interval of days.
  std::snprintf(want, sizeof want, plusDays, "PLUS", "TIMESTAMP", "              1.000000");
  a = value("current timestamp + 1");
  expectGolden(a, {"current timestamp + 1", timestampT, 0x01, want});
  EXPECT_EQ(semLinked(semLinked(a.expr, 1), 2)[semPCON_type], intervalMicroT);
  // Two date texts by their length: the difference of two dates.
  // Folded by the engine: its answer is the fake's.
  fakeReset();
  fakeSetValue("366");
  std::vector<std::string> operands;
  // The hook looks at the operands while the engine call is under way and copies them into
  // strings, because the CEX only points at buffers that belong to the analysis.
  fakeOnCall([&](const std::string& n) {
    if (n != "col_expr") return;
    const auto* cex = reinterpret_cast<const CEX*>(fakeCalls().back().args.at(2));
    operands = {std::string(reinterpret_cast<const char*>(cex->src1.val.val), cex->src1.val.len),
                std::string(reinterpret_cast<const char*>(cex->src2.val.val), cex->src2.val.len)};
  });
  a = value("'2001-01-01' - '2000-01-01'");
  fakeReset();
  // 366 is the true distance, since 2000 is a leap year, but it comes from the fake. What the
  // analysis itself contributes is the type, the folding and the operands it hands over.
  expectGolden(a, {"dates", intervalDaysT, 0x29, "  + CONT          Value:           366\n\n"});
  // Each date text reaches the engine as a sign and eight digits without separators, so
  // '2001-01-01' arrives as +20010101.
  EXPECT_EQ(operands, (std::vector<std::string>{"+20010101", "+20000101"}));
  // A DATE compared with a date text compares two DATEs.
  a = condition("current date = '2001-01-01'");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(semLinked(a.expr, semPREDEXPR_rpRightExpr)[semPSM_EXPR_dataType], dateT);

  // The refusals below copy this and fill in their text. They cover a number minus a date, a date
  // plus a text too short for a date, a date plus a date, and a text with month 13.
  const Failure mismatch{"", -11, "type mismatch", "22500", 6, ""};
  // A text of a date's length that is no date: refused, and the evaluation
  // status is left clear.
  for (const char* t : {"1 - current date", "current date + 'abc'", "current date + '2001-01-01'", "'2001-13-45' + 1"}) {
    Failure f = mismatch;
    f.text = t;
    expectFailure(value(t), f);
  }
  // A typed CHAR marker is no constant: it does not convert.
  markers({semMakeString(characterT, 10)});
  Failure f = mismatch;
  f.text = "current date = :a";
  expectFailure(condition(f.text), f);
  // LIKE does not turn a text into a date as the equality above does, so a DATE on its left is a
  // mismatch.
  f.text = "current date like 'x%'";
  expectFailure(condition(f.text), f);

  // Under a date picture of its own the texts are measured by the picture.
  char picture[] = "dd mmm yyyy";
  // The picture has 11 characters, as has '07 Mar 2024', so that text counts as a date.
  // '2001-01-01' has 10 and, with this picture in force, is refused although it was accepted
  // earlier in the test.
  ASSERT_GE(xparsepic(picture, XPIC_DATE, user_.datepic), 0);
  user_.defdate = 4;
  fakeSetValue("6");
  a = value("'07 Mar 2024' - '01 Mar 2024'");
  fakeSetValue("");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, intervalDaysT);
  f.text = "'2001-01-01' - '2000-01-01'";
  expectFailure(value(f.text), f);
  user_.defdate = 0;
}

TEST_F(Expr, OperatorErrors) {
  markers({undeterminedT});
  // An open marker gives UPPER no type to work from. In the last row the name comes back in upper
  // case, as A, in both the message and the condition.
  const Failure cases[] = {
      {"upper(:a)", -11, "Unary function of a host variable is not supported", "22500", 6,
       "Unary function of a host variable is not supported"},
      {"1 + 'abc'", -11, "type mismatch", "22500", 6, ""},
      // Later analyses: refused with the construct's name until they exist.
      // Outside a query block no table can hold the name.
      {"a + 1", -9, "  FIELD: A", "22014", 6, "  FIELD: A"},
  };
  for (const Failure& f : cases) expectFailure(value(f.text), f);
  // DATE accepts the open marker that UPPER refuses, since its result type does not depend on the
  // operand.
  Analysed a = value("date(:a)");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, dateT);
  markers({binaryT});
  const char* blob = "blob datatype cannot be compared to any other type (including itself)";
  expectFailure(condition(":b like 'x'"), {"blob like", -11, blob, "22500", 6, blob});
}

TEST_F(Expr, DateFunctions) {
  // DATE of a timestamp with a picture is DATE of the timestamp alone; an
  // open picture marker is typed CHAR(26) all the same.
  markers({undeterminedT});
  Analysed a = value("date(current timestamp, :p)");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, dateT);
  EXPECT_EQ(a.flags, 0x01);
  // Below the scalar wrapper stands the DATE node with the timestamp as its operand. The picture
  // leaves no trace in the tree, only its type in the marker table.
  const XLONG* date1 = semLinked(a.expr, 1);
  EXPECT_EQ(date1[0], 1143);
  EXPECT_EQ(semLinked(date1, 1)[0], 1117);
  EXPECT_EQ(hostVars_[semVARIABLE_type], semMakeString(characterT, 26));
  // DATE of month, day and year over constants: folded.
  a = value("date(1, 2, 2001)");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, dateT);
  ASSERT_EQ(a.expr[0], 1043);
  // The constant stores year, month and day as three 16-bit numbers, while the call names month,
  // day and year: date(1, 2, 2001) is stored as 2001, 1, 2.
  int16_t ymd[3];
  memcpy(ymd, a.expr + semPCON_value, sizeof ymd);
  EXPECT_EQ(ymd[0], 2001);
  EXPECT_EQ(ymd[1], 1);
  EXPECT_EQ(ymd[2], 2);
}

// Constant calls of each family fold at analysis (the string family over the
// fake engine's answer); a code no evaluator computes keeps its node.
TEST_F(Expr, ScalarFamiliesFoldOverConstants) {
  // SUBSTR counts from 1, so three characters from position 2 of 'abcdef' are bcd. 2024 is a leap
  // year, which makes February 29 a valid date.
  const Golden cases[] = {
      {"substr('abcdef', 2, 3)", semMakeString(varcharT, 3), 0x29, "  + CONT          Value: bcd\n\n"},
      {"date(2, 29, 2024)", dateT, 0x29, "  + CONT          Value: 2024-2-29\n\n"},
      {"upper('abc')", semMakeString(characterT, 3), 0x29, "  + CONT          Value: ABC\n\n"},
  };
  // The reset empties the list of recorded calls, so the names compared after the loop belong to
  // these three rows. SUBSTR and DATE must fold without the engine.
  fakeReset();
  fakeSetValue("ABC");
  for (const Golden& g : cases) {
    Analysed a = value(g.text);
    EXPECT_EQ(a.raised, 0) << g.text << ": " << a.message;
    EXPECT_EQ(a.flags, g.flags) << g.text;
    EXPECT_EQ(a.dump, g.dump) << g.text;
  }
  EXPECT_EQ(fakeCallNames(), std::vector<std::string>{"col_expr"});  // one engine call for UPPER
  fakeSetValue("");

  Analysed k = value("'abc'");
  ASSERT_EQ(k.raised, 0) << k.message;
  // The node is built by hand: a tag, one operand link, and the extra words its operator asks for.
  // info_ still holds the Mob of the value call above, so the node and the constant it links to
  // belong to the same context.
  XLONG* revchar = semNewNode(&info_, 2 + semGetNumOfExtraOpFields(1187));
  revchar[0] = 1187;
  semSetLink(revchar, 1, const_cast<XLONG*>(k.expr));
  semResult_t arg{k.type, k.flags, const_cast<XLONG*>(k.expr)};
  // arg receives the result of the call, so the operand is passed as a separate copy and is not
  // overwritten while it is being read.
  semResult_t copy = arg;
  semResult_t* ops[1] = {&copy};
  const semOperandLink links[1] = {{revchar, 1}};
  semFoldOrMark(&info_, revchar, ops, links, 1, semMakeString(characterT, 3), &arg, false);
  EXPECT_EQ(env_.error, 0);
  // The test accepts the node with or without a scalar wrapper. What matters is that the same node
  // survives with its operand still linked.
  const XLONG* kept = arg.pcExpr[0] == semTAG_SCALAR ? semLinked(arg.pcExpr, 1) : arg.pcExpr;
  EXPECT_EQ(kept, revchar);
  EXPECT_EQ(semLinked(kept, 1), k.expr);
}

TEST_F(Expr, ConversionsThatChangeNothingBuildNothing) {
  Analysed a = value("integer(1)");
  ASSERT_EQ(a.raised, 0) << a.message;
  // The root is the constant itself, with no conversion node above it, and the type stays SMALLINT
  // although INTEGER was asked for.
  EXPECT_EQ(a.expr[0], 1043);
  EXPECT_EQ(a.type, smallintT);
  a = value("char('abc')");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.expr[0], 1043);
}

TEST_F(Expr, CaseTyping) {
  Analysed a = value("case when 1 = 1 then 1 else 2.5 end");
  // SMALLINT needs five digits before the point and 2.5 needs one after it, which makes
  // DECIMAL(6,1). The constants below keep their own types; only the CASE carries the common one.
  expectGolden(a, {"case", semMakeDecimal(6, 1), 0x08,
                   "  + PCASE         \n  |--+ WHEN PRED\n  |  \\--+ Op: EQCOMP\n  |     |--+ CONT          Value: 1\n"
                   "  |     \\--+ CONT          Value: 1\n  |--+ THEN VALUE\n  |  \\--+ CONT          Value: 1\n"
                   "  \\--+ ELSE\n     \\--+ CONT          Value:  2.5\n\n"});
  EXPECT_EQ(a.expr[case_expr_dataType], static_cast<XLONG>(a.type));
  // A DATE and a date text: the text becomes a DATE constant.
  a = value("case when 1 = 1 then '2001-01-01' else current date end");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, dateT);
  // The list node stands for the first WHEN, and the checked constant is its THEN value, now typed
  // DATE and no longer CHAR.
  const XLONG* when = semLinked(a.expr, case_expr_rpWhenExprList);
  EXPECT_EQ(semLinked(when, case_when_expr_rpValueExpr)[semPCON_type], dateT);
  // A marker among the results takes the running type, in the table too.
  markers({undeterminedT});
  a = value("case when 1 = 1 then :a else 1.5 end");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, semMakeDecimal(2, 1));
  EXPECT_EQ(hostVars_[semVARIABLE_type], semMakeDecimal(2, 1));
  // The 0x40 of an open marker is still set in the result, although the marker has been given a
  // type by then.
  EXPECT_EQ(a.flags & 0x40, 0x40);
  // A marker as the ELSE result takes the type of the results after it:
  // its node and its table entry too, which the plan takes as input types.
  markers({undeterminedT});
  a = value("case when 1 = 1 then -4 else :a end");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, smallintT);
  EXPECT_EQ(hostVars_[semVARIABLE_type], smallintT);
  EXPECT_EQ(semLinked(a.expr, case_expr_rpElseExpr)[semHOSTVAR_type], smallintT);
  // NULL everywhere: a NULL constant.
  expectGolden(value("case when 1 = 1 then null end"),
               {"null case", nullT, 0x21, "  + CONT          Value: <NULL>\n\n"});
  const char* charTemporal = "A character column is not compatible with a temporal column";
  const char* temporalChar = "A temporal column is not compatible with a character column";
  const char* blob = "A BLOB column cannot be used";
  markers({binaryT});
  // The wording depends on which side holds the string. The third row is the earlier accepted pair
  // turned round: with the date text in THEN and the DATE in ELSE it converts, the other way it is
  // refused.
  const Failure cases[] = {
      {"case when 1 = 1 then 'abc' else current date end", -11, charTemporal, "22500", 6, charTemporal},
      {"case when 1 = 1 then current date else 'abc' end", -11, temporalChar, "22500", 6, temporalChar},
      // The running type is the ELSE result's first: a date text there is a
      // string beside which a DATE result is refused.
      {"case when 1 = 1 then current date else '2001-01-01' end", -11, temporalChar, "22500", 6, temporalChar},
      {"case when 1 = 1 then :b else 'abc' end", -11, blob, "22500", 6, blob},
  };
  for (const Failure& f : cases) expectFailure(value(f.text), f);
}

TEST_F(Expr, CaseWhenItemsInWrittenOrder) {
  Analysed a = value("case when 1 = 1 then 10 when 2 = 2 then 20 when 3 = 3 then 30 end");
  ASSERT_EQ(a.raised, 0) << a.message;
  int64_t want = 10;
  // The list is followed to its end, and the expected value rises by 10 with each item. Reaching
  // 40 afterwards proves that there were exactly three, so a lost or repeated item fails the test
  // too.
  for (const XLONG* w = semLinked(a.expr, case_expr_rpWhenExprList); w; w = semLinked(w, case_when_expr_list_next)) {
    EXPECT_EQ(w[0], 2110);
    EXPECT_EQ(static_cast<int16_t>(semLinked(w, case_when_expr_rpValueExpr)[semPCON_value]), want);
    want += 10;
  }
  EXPECT_EQ(want, 40);
}

TEST_F(Expr, TheCaseFamily) {
  // NVL of a string that is no constant: present and not empty.
  expectGolden(value("nvl(current sqlid, 'x')"),
               {"nvl", semMakeString(characterT, 128), 0x00,
                "  + PCASE         \n  |--+ WHEN PRED\n  |  \\--+ PANDN         \n  |     |--+ Op: NULLNECOMP\n"
                "  |     |  |--+ FNT: semATOMIC_FUNC, op SPEC_CONT\n  |     |  |  | Special constant - CURRENT SQLID\n"
                "  |     |  \\--+ CONT          Value: <NULL>\n  |     \\--+ Op: GTCOMP\n"
                "  |        |--+ FNT: semUNARY_FUNC, op OP_LENGTH\n  |        |  \\--+ FNT: semATOMIC_FUNC, op SPEC_CONT\n"
                "  |        |     | Special constant - CURRENT SQLID\n  |        \\--+ CONT          Value: 0\n"
                "  |--+ THEN VALUE\n  |  \\--+ FNT: semATOMIC_FUNC, op SPEC_CONT\n"
                "  |     | Special constant - CURRENT SQLID\n  \\--+ ELSE\n     \\--+ CONT          Value: x\n\n"});
  // NVL of '': the empty text is missing.
  Analysed a = value("nvl('', 'x')");
  ASSERT_EQ(a.raised, 0) << a.message;
  // This is the condition of the first WHEN. The empty text in it was replaced by a NULL constant,
  // so IS NOT NULL is false and the second argument is chosen.
  const XLONG* cond = semLinked(semLinked(a.expr, case_expr_rpWhenExprList), case_when_expr_list_rpWhenExpr);
  EXPECT_EQ(cond[semPREDEXPR_op], 2);
  const XLONG* left = semLinked(semLinked(cond, semPREDEXPR_rpLeftExpr), semPSM_EXPR_rpExpr);
  EXPECT_EQ(left[semPCON_isnull], 1);
  EXPECT_EQ(left[semPCON_type], nullT);
  // NVL of a number: only IS NOT NULL.
  a = value("nvl(1, 2)");
  ASSERT_EQ(a.raised, 0) << a.message;
  cond = semLinked(semLinked(a.expr, case_expr_rpWhenExprList), case_when_expr_list_rpWhenExpr);
  // The root of the condition is the predicate itself, not an AND, because a number needs no test
  // of its length.
  EXPECT_EQ(cond[0], 1034);
  EXPECT_EQ(cond[semPREDEXPR_op], 2);

  // The first argument is compared with the second; the third is the result when they are equal,
  // and the last one, without a partner, becomes the ELSE.
  expectGolden(value("decode(1, 1, 'a', 'b')"),
               {"decode", semMakeString(characterT, 1), 0x08,
                "  + PCASE         \n  |--+ WHEN PRED\n  |  \\--+ Op: EQCOMP\n  |     |--+ CONT          Value: 1\n"
                "  |     \\--+ CONT          Value: 1\n  |--+ THEN VALUE\n  |  \\--+ CONT          Value: a\n"
                "  \\--+ ELSE\n     \\--+ CONT          Value: b\n\n"});
  // Each argument gets its own WHEN, the last one too, and the ELSE is a NULL constant.
  expectGolden(value("coalesce(1, 2)"),
               {"coalesce", smallintT, 0x00,
                "  + PCASE         \n  |--+ WHEN PRED\n  |  \\--+ Op: NULLNECOMP\n  |     |--+ CONT          Value: 1\n"
                "  |     \\--+ CONT          Value: <NULL>\n  |--+ THEN VALUE\n  |  \\--+ CONT          Value: 1\n"
                "  |--+ WHEN PRED\n  |  \\--+ Op: NULLNECOMP\n  |     |--+ CONT          Value: 2\n"
                "  |     \\--+ CONT          Value: <NULL>\n  |--+ THEN VALUE\n  |  \\--+ CONT          Value: 2\n"
                "  \\--+ ELSE\n     \\--+ CONT          Value: <NULL>\n\n"});
  // Each argument gets a WHEN that compares it with the others, starting from the last: 2 >= 1
  // gives 2, then 1 >= 2 gives 1. When no comparison holds, as with a NULL argument, the ELSE
  // yields NULL.
  expectGolden(value("greatest(1, 2)"),
               {"greatest", smallintT, 0x00,
                "  + PCASE         \n  |--+ WHEN PRED\n  |  \\--+ Op: GECOMP\n  |     |--+ CONT          Value: 2\n"
                "  |     \\--+ CONT          Value: 1\n  |--+ THEN VALUE\n  |  \\--+ CONT          Value: 2\n"
                "  |--+ WHEN PRED\n  |  \\--+ Op: GECOMP\n  |     |--+ CONT          Value: 1\n"
                "  |     \\--+ CONT          Value: 2\n  |--+ THEN VALUE\n  |  \\--+ CONT          Value: 1\n"
                "  \\--+ ELSE\n     \\--+ CONT          Value: <NULL>\n\n"});
  // Typed like the CASE of 1 and 2.5: five digits for the SMALLINT and one decimal, DECIMAL(6,1).
  a = value("ifnull(1, 2.5)");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, semMakeDecimal(6, 1));
  a = value("nullif(1, 2)");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, smallintT);
}

std::string genkeyCall(int n, const char* arg) {
  std::string s = "genkey(";
  // Repeats one argument n times with a comma before all but the first, so genkeyCall(3, "1")
  // gives genkey(1, 1, 1).
  for (int i = 0; i < n; ++i) s += std::string(i ? ", " : "") + arg;
  return s + ")";
}

TEST_F(Expr, Genkey) {
  // Over constants: folded to the key of the texts "1", "a" and "2".
  Analysed a = value("genkey(1, 'a', 2)");
  const char* texts[] = {"1", "a", "2"};
  const size_t lengths[] = {1, 1, 1};
  // One byte longer than the key and filled with zeros, so that the key can be appended below as a
  // C string.
  char key[wdbgenkey::kKeyLength + 1] = {};
  ASSERT_TRUE(wdbgenkey::KeyOfTexts(3, texts, lengths, key));
  // The joined string is a temporary that lives until the end of this statement, so the pointer
  // stays valid throughout the check. It must not be stored in a Golden that is used later.
  expectGolden(a, {"genkey", semMakeString(characterT, 19), 0x29,
                   (std::string("  + CONT          Value: ") + key + "\n\n").c_str()});
  markers({integerT});
  a = value("genkey(:a, 1)");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.flags, 0x01);
  // Ten arguments are the most GENKEY takes; the eleventh brings the refusal below.
  a = value(genkeyCall(10, "1"));
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, semMakeString(characterT, 19));
  const char* tooLong = "the parameter list is too long";
  expectFailure(value(genkeyCall(11, "1")), {"eleven", -4, tooLong, "N0001", 6, tooLong});
  markers({binaryT});
  const char* blob = "A BLOB column cannot be used";
  expectFailure(value("genkey(1, :a)"), {"blob", -11, blob, "22500", 6, blob});
}

class Calls : public Expr {
 protected:
  void SetUp() override {
    // The base SetUp comes first because it empties the catalogue that is filled here.
    Expr::SetUp();
    // Calls without a schema are looked up under this name. It matches the routines registered as
    // "owner" because the catalogue holds its names in upper case.
    std::snprintf(user_.achCurrentSqlid, sizeof user_.achCurrentSqlid, "%s", "OWNER");
    fakeRoutine("owner", "f", integerT, {{integerT, 1}, {semMakeString(characterT, 10), 3}});
    fakeRoutine("owner", "g", semMakeDecimal(5, 2), {});
    // The result type -1 is what makes this entry a procedure, which an expression may not call.
    fakeRoutine("owner", "p", -1, {{integerT, 1}});
    fakeRoutine("other", "f", dateT, {{dateT, 1}});
  }
  void TearDown() override {
    // The pin count is checked once more for the whole test. Resetting the catalogue clears the
    // routines but not the pins, so a lookup that kept its pin would still be seen.
    EXPECT_EQ(fakeRoutinePins(), 0);
    Expr::TearDown();
  }
};

TEST_F(Calls, ArgumentsCastInOrder) {
  Analysed a = value("f(1, 'x')");
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, integerT);
  EXPECT_EQ(a.flags, 0);
  const XLONG* call = a.expr;
  ASSERT_EQ(call[semPFUNCTION_tag], 2093);
  EXPECT_EQ(call[semPFUNCTION_nParams], 2);
  EXPECT_EQ(call[semPFUNCTION_returnType], integerT);
  // For two parameters the call record takes 40 + 2 * 24 = 88 bytes, which with the 56 of the node
  // makes 144.
  EXPECT_EQ(call[semPFUNCTION_sizeOfThisNode], 56 + psmGetCallRecSize(2, true));
  const WdbDataType types[] = {integerT, semMakeString(characterT, 10)};
  const XLONG modes[] = {1, 3};
  const XLONG* p = semLinked(call, semPFUNCTION_rpParams);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[semPARAMLIST_kind], 55);
    EXPECT_EQ(p[semPARAMLIST_mode], modes[i]);
    // Each argument stands below a cast to its declared type while the constant keeps its own: 1
    // stays SMALLINT under INTEGER, and 'x' stays CHAR(1) under CHAR(10).
    const XLONG* cast = semLinked(p, semPARAMEXPR_rpExpr);
    EXPECT_EQ(cast[semPSM_EXPR_tag], 1197);
    EXPECT_EQ(cast[semPSM_EXPR_dataType], static_cast<XLONG>(types[i]));
    EXPECT_EQ(semLinked(cast, semPSM_EXPR_rpExpr)[semPCON_type],
              static_cast<XLONG>(i == 0 ? smallintT : semMakeString(characterT, 1)));
    p = semLinked(p, semPARAMLIST_next);
  }
  // The list ends after the second parameter, so nothing was entered twice.
  EXPECT_EQ(p, nullptr);
  // Without parameters: one record of its own; with a schema: that schema's routine.
  a = value("g() + 1");
  EXPECT_EQ(a.raised, 0) << a.message;
  // The unqualified f wants an INTEGER and a string, so accepting a single DATE and returning one
  // proves that the schema led to the other routine.
  a = value("other.f(current date)");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, dateT);
}

TEST_F(Calls, Refusals) {
  // f has two parameters, so f(1) fails on the count. 'much too long' has 13 characters and does
  // not fit CHAR(10). The last row is raised by the catalogue lookup itself, which explains its
  // object type 8.
  const Failure cases[] = {
      {"f(1)", -415, "called with more/fewer arguments than defined", "0H000", 6,
       "called with more/fewer arguments than defined"},
      {"p(1)", -414, "procedure cannot be called inside an expression", "0H000", 6,
       "procedure cannot be called inside an expression"},
      {"f(current date, 'x')", -11, "field cannot be assigned to type", "0H000", 6, "field cannot be assigned to type"},
      {"f(1, 'much too long')", -11, "field cannot be assigned to type", "0H000", 6,
       "field cannot be assigned to type"},
      {"nosuch(1)", -265, "routine does not exist in system.routines", "54508", 8, ""},
  };
  for (const Failure& f : cases) {
    expectFailure(value(f.text), f);
    // Checked after each refusal, so that a pin left by an error path is reported with the call
    // that left it.
    EXPECT_EQ(fakeRoutinePins(), 0) << f.text;
  }
}

TEST_F(Expr, DeepTreesOnASmallStack) {
  std::string sum = "1";
  // Gives 100000 ones joined by 99999 plus signs, a tree about as deep as the text has additions.
  // A walk that recursed once per level would run out of the small stack.
  for (int i = 1; i < 100000; ++i) sum += "+1";
  const XLONG* e = item("select " + sum + " from t");
  ASSERT_NE(e, nullptr);
  Analysed a;
  // Parsing has already happened on the ordinary stack; only the analysis runs on the small one.
  onSmallStack([&] { a = analyse(e, false, false); });
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, integerT);
  EXPECT_EQ(a.flags, 0x29);
  EXPECT_EQ(static_cast<int32_t>(a.expr[semPCON_value]), 100000);
  // Over a marker every step is wrapped and unwrapped again: one wrapper.
  markers({integerT});
  // Dropping the leading 1 puts the marker in its place: :a+1+1 and so on, again with 99999
  // additions, but none of them can be folded.
  e = item("select :a" + sum.substr(1) + " from t");
  ASSERT_NE(e, nullptr);
  onSmallStack([&] { a = analyse(e, false, false); });
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.flags, 0x01);
  EXPECT_EQ(a.expr[0], 1207);
  EXPECT_EQ(semLinked(a.expr, 1)[0], 51);
  EXPECT_NE(semLinked(semLinked(a.expr, 1), 1)[0], 1207);

  std::string cases = "case";
  // The remainder keeps the values between 0 and 99, so all results stay SMALLINT however many
  // WHEN items there are.
  for (int i = 0; i < 10000; ++i) cases += " when " + std::to_string(i % 100) + " = 1 then " + std::to_string(i % 100);
  e = item("select " + cases + " else 0 end from t");
  ASSERT_NE(e, nullptr);
  onSmallStack([&] { a = analyse(e, false, false); });
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, smallintT);
  // Counts the items while checking their values, so the order and the total of 10000 are both
  // proved by the same pass.
  int64_t n = 0;
  for (const XLONG* w = semLinked(a.expr, case_expr_rpWhenExprList); w; w = semLinked(w, case_when_expr_list_next))
    EXPECT_EQ(static_cast<int16_t>(semLinked(w, case_when_expr_rpValueExpr)[semPCON_value]), n++ % 100);
  EXPECT_EQ(n, 10000);
}

// GREATEST of the most arguments the parser takes: n * (n - 1) comparisons.
TEST_F(Expr, GreatestOfManyArguments) {
  std::string call = "greatest(0";
  // The arguments are 0 to 255, 256 in all, which makes 256 * 255 = 65280 comparisons.
  for (int i = 1; i < 256; ++i) call += ", " + std::to_string(i);
  Analysed a = value(call + ")");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.type, smallintT);
}

// Built-in functions over constants and special registers: typed by the
// result rules, folded where the evaluator can, otherwise left for run time
// under one scalar wrapper.
TEST_F(Expr, BuiltInFunctions) {
  // Only type and flags are compared. 32767 * 32767 is 1073676289 and still fits INTEGER; the next
  // factor does not, so the product goes on as DECIMAL(50,0). LTRIM keeps the length of its
  // operand, 3, although fewer characters remain.
  const struct {
    const char* text;
    WdbDataType type;
    int64_t flags;
  } cases[] = {
      {"abs(-1)", unsignedT, 0x29},
      {"mod(5, 2)", integerT, 0x29},
      {"round(1.55, 1)", semMakeDecimal(4, 2), 0x29},
      {"sqrt(4)", double_floatT, 0x29},
      {"length('abc')", integerT, 0x29},
      {"position('b' in 'abc')", integerT, 0x29},
      {"right('abc', 2)", semMakeString(varcharT, 2), 0x29},
      {"ltrim('  a')", semMakeString(varcharT, 3), 0x29},
      {"concat('a', 'b')", semMakeString(characterT, 2), 0x29},
      {"day(current date)", integerT, 0x01},
      {"extract(year from current date)", integerT, 0x01},
      {"gcd(4, 6)", smallintT, 0x29},
      {"power(2, 3)", integerT, 0x29},
      {"decimal(1.5, 5, 2)", semMakeDecimal(5, 2), 0x29},
      {"cast(1 as char(5))", semMakeString(characterT, 6), 0x29},
      {"time('10:00:00')", timeT, 0x29},
      {"today()", dateT, 0x28},
      {"user", semMakeString(characterT, 128), 0x28},
      {"current date - current date", intervalDaysT, 0x01},
      {"1 + current date", dateT, 0x01},
      {"'10:00:00' + 1", timeT, 0x29},  // folded by the engine's answer below
      {"5 / 2", smallintT, 0x29},
      {"32767 * 32767 * 32767 * 32767", semMakeDecimal(50, 0), 0x29},
  };
  // One answer can serve the whole table because no row compares a value.
  fakeSetValue("100001000000+0000");
  for (const auto& c : cases) {
    Analysed a = value(c.text);
    EXPECT_EQ(a.raised, 0) << c.text << ": " << a.message;
    EXPECT_EQ(a.type, c.type) << c.text << std::hex << " " << a.type;
    EXPECT_EQ(a.flags, c.flags) << c.text;
  }
  fakeSetValue("");
}

TEST(ExprRules, Assignability) {
  // The direction matters: target is the type assigned to. A string must not be longer than its
  // target, so CHAR(5) goes into CHAR(10) while CHAR(20) is refused by VARCHAR(10). An
  // undetermined or NULL value is accepted by the targets tried here.
  struct Case {
    WdbDataType target, value;
    bool ok;
  } cases[] = {
      {smallintT, integerT, true},
      {integerT, dateT, false},
      {intervalDaysT, intervalHMST, false},
      {intervalDaysT, intervalDaysT, true},
      {intervalDaysT, integerT, false},
      {dateT, semMakeString(characterT, 10), true},
      {dateT, semMakeString(varcharT, 10), true},
      {dateT, semMakeString(varbinaryT, 8), false},
      {binaryT, semMakeString(characterT, 100), true},
      {semMakeString(varcharT, 10), semMakeString(characterT, 20), false},
      {semMakeString(characterT, 10), semMakeString(characterT, 5), true},
      {semMakeString(characterT, 10), integerT, false},
      {booleanT, booleanT, true},
      {booleanT, integerT, false},
      {integerT, undeterminedT, true},
      {dateT, nullT, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(semIsAssignmentCompatible(nullptr, c.target, c.value), c.ok) << std::hex << c.target << " " << c.value;
  // The record has 40 bytes and 24 more for each parameter. With false as the second argument one
  // parameter fewer is counted, so 3 gives 40 + 2 * 24 = 88.
  EXPECT_EQ(psmGetCallRecSize(0, true), 40);
  EXPECT_EQ(psmGetCallRecSize(3, true), 40 + 3 * 24);
  EXPECT_EQ(psmGetCallRecSize(3, false), 40 + 2 * 24);
}

TEST(ExprRules, Compatibility) {
  // The answer depends on the operator as well as on the types: the same two strings pass for 5
  // and fail for 51. Order counts too: a DATE and an interval of days pass either way for 51, but
  // for 52 only with the DATE first.
  struct Case {
    WdbDataType a, b;
    XLONG op;
    bool ok;
  } cases[] = {
      {undeterminedT, dateT, 51, true},
      {dateT, integerT, 1, true},
      {integerT, semMakeDecimal(5, 2), 53, true},
      {semMakeString(characterT, 3), semMakeString(varcharT, 5), 5, true},
      {semMakeString(characterT, 3), semMakeString(varcharT, 5), 51, false},
      {semMakeString(characterT, 3), integerT, 1078, true},
      {semMakeString(characterT, 3), floatT, 1078, false},
      {dateT, semMakeString(characterT, 10), 7, true},
      {dateT, semMakeString(characterT, 10), 11, false},
      {dateT, intervalDaysT, 51, true},
      {intervalDaysT, dateT, 51, true},
      {dateT, intervalDaysT, 52, true},
      {intervalDaysT, dateT, 52, false},
      {dateT, dateT, 52, true},
      {booleanT, booleanT, 5, true},
      {binaryT, semMakeString(characterT, 3), 19, true},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckCompatibility(nullptr, c.a, c.b, c.op), c.ok) << c.a << " " << c.op;
}

// An aggregate of an expression outside any query block (a routine's
// expression) is refused rather than entered nowhere.
TEST_F(Expr, AggregateWithoutABlock) {
  // value() parses a whole SELECT but analyses the item alone, so no query block has been entered
  // that could take the aggregate.
  Analysed a = value("count(*)");
  EXPECT_EQ(a.raised, -136);
  EXPECT_EQ(a.message, "Unsupported use of aggregation");
}

}  // namespace
