/*
 * Checks conditions such as "T1 == OK" first on CTaskExpression alone, then through the
 * CExpressionMgr of a group, and last against the results of finished runs. Parse turns the text
 * into postfix entries and a list of operand names, and Evaluate takes one value per name in that
 * same order. For a group, Build makes the sub-tasks, Init reports duplicate aliases, unknown
 * operands, syntax errors and cycles, and Apply puts a task behind those its condition waits for.
 * CFakeRun and CRunTask supply results without running anything. RecordingBoxes is created right
 * before the calls whose message boxes are counted.
 */
#include <gtest/gtest.h>

#include <string>

#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

// A finished (or not) run with a fixed result.
class CFakeRun final : public CTaskRunI {
 public:
  const CTaskA* GetTask() const override { return nullptr; }
  CString GetName() override { return CString(); }
  CString GetDescription() override { return CString(); }
  unsigned int GetTypeID() override { return 0; }
  CTime GetStartTime() override { return CTime(); }
  CTime GetFinishTime() override { return CTime(); }
  TRunningState GetRunningState() override { return m_state; }
  bool SetStartTime(const CTime&) override { return false; }
  bool SetStopTime(const CTime&) override { return false; }
  bool SetStateRun(TRunningState, bool) override { return false; }
  bool SetStateResult(TResultState, bool) override { return false; }
  bool SetResultDescription(const CString&) override { return false; }
  bool SetPercentOfWorkDone(double) override { return false; }
  CTaskRunAddOptions* GetAddOptions() override { return nullptr; }
  bool SetAddOptions(CTaskRunAddOptions*) override { return false; }
  bool IsReadyToStart() override { return false; }
  double GetPercentOfWorkDone() override { return 0; }
  TResultState GetResultState() override { return m_result; }
  CString GetResultDescription() override { return CString(); }
  bool IsGroup() override { return false; }
  int GetCountSubTaskRun() override { return 0; }
  CTaskRunI* GetSubTaskRun(int) override { return nullptr; }
  bool Start(CTaskTextStreamA&) override { return false; }
  bool Stop() override { return false; }
  bool SetFeedback(CTaskRunFeedbackA*) override { return false; }
  CWndSPtr GetRunningStateWnd() override { return CWndSPtr(static_cast<const CExObjectCreator*>(nullptr)); }
  bool StartSubTask(CTaskRunI*, CTaskTextStreamA&) override { return false; }

  // Finished and OK from the start, so a test changes just the field it is about.
  TRunningState m_state = DONE;
  TResultState m_result = OK;
};

// Hands out the address of its own m_run, so the run lives exactly as long as the task, and a test
// can change state or result between two queries.
class CRunTask : public CSimpleTask {
 public:
  CTaskRunI* GetRunInterface() override { return &m_run; }
  CFakeRun m_run;
};

// pos is a zero-based offset into text and length the size of the marked piece, as in "T1 = OK"
// with 3 and 0. These two and message are compared for failing rows only.
struct ParseCase {
  std::string text;
  bool ok;
  std::string message;
  int pos;
  int length;
};

// The opening parentheses come first, so the one that opens level n stands at offset n - 1.
// Nested(101) therefore fails at offset 100, on its 101st parenthesis.
std::string Nested(int depth) { return std::string(depth, '(') + "T1 == OK" + std::string(depth, ')'); }

// A chain of n terms compiles to 3n entries plus n - 1 ORs, so 250 terms give 999 and stay within
// 1000. With 300 terms the 250th OR closes entry 999, the next T1 is entry 1000 and its OK would
// be 1001. That OK starts at 8 + 249 * 12 + 10 = 3006, the position the table expects.
std::string Chain(int terms) {
  std::string s = "T1 == OK";
  for (int i = 1; i < terms; ++i) s += " OR T1 == OK";
  return s;
}

TEST(ConditionTest, ParseTable) {
  const std::string alias64(64, 'a');
  // An unexpected end is reported at the length of the text with length 0, as 12 for "T1 == OK
  // AND". A string constant counts its quotes and the doubled one, so 'it''s' has length 7. ORDERS
  // fails at 0 with length 2 because the leading OR is read as the operator; an alias must not
  // start that way.
  const ParseCase cases[] = {
      {"T1 == OK", true, "", 0, 0},
      {"t1 == ok", true, "", 0, 0},
      {"OK == OK", true, "", 0, 0},
      {"T1 == T2 AND (T3 != FAILED OR T4 == SKIPPED) OR T5 == PARTIAL", true, "", 0, 0},
      {"T1 == OK // the load\n AND T2 == OK", true, "", 0, 0},
      {"/* first */ T1 == OK", true, "", 0, 0},
      {alias64 + " == OK", true, "", 0, 0},
      {"(T1 == OK", false, "Syntax error: Unexpected end of expression found", 9, 0},
      {"T1 == OK)", false, "Syntax error: Unexpected close parentheses ')'", 8, 1},
      {"T1 = OK", false, "Syntax error: Unknown lexem found", 3, 0},
      {"T1", false, "Syntax error: Unexpected end of expression found", 2, 0},
      {"T1 OK", false, "Syntax error: Unexpected constant OK", 3, 2},
      {"T1 == OK /* open", false, "Syntax error: Unknown lexem found", 9, 0},
      {"T1 == OK AND", false, "Syntax error: Unexpected end of expression found", 12, 0},
      {"ORDERS == OK", false, "Syntax error: Unexpected operation OR", 0, 2},
      {"T1 == 5", false, "Syntax error: Unexpected integer constant", 6, 1},
      {"T1 == -1.5e3", false, "Syntax error: Unexpected float constant", 6, 6},
      {"T1 == 'it''s'", false, "Syntax error: Unexpected character constant", 6, 7},
      {"T1 == OK T2", false, "Syntax error: Unexpected operand 'T2'", 9, 2},
      {"", false, "Syntax error: Unexpected end of expression found", 0, 0},
      {Nested(99), true, "", 0, 0},
      {Nested(101), false, "Syntax error: more than 100 nested operations", 100, 1},
      {Chain(250), true, "", 0, 0},
      {Chain(300), false, "Syntax error: more than 1000 compiled entries", 3006, 2},
  };
  for (const ParseCase& c : cases) {
    CTaskExpression e;
    EXPECT_EQ(e.Parse(CString(c.text)), c.ok) << c.text;
    if (c.ok) {
      EXPECT_FALSE(e.GetError().m_bFailed);
      continue;
    }
    EXPECT_TRUE(e.GetError().m_bFailed);
    EXPECT_EQ(e.GetError().m_strMessage.str(), c.message) << c.text;
    EXPECT_EQ(e.GetError().m_nPos, c.pos) << c.text;
    EXPECT_EQ(e.GetError().m_nLength, c.length) << c.text;
  }
}

// Three operand references share two names: "a" and "A" are the same operand, and the list keeps
// the spelling met first.
TEST(ConditionTest, PostfixAndOperandNames) {
  CTaskExpression e;
  ASSERT_TRUE(e.Parse("a == OK OR t2 == A"));
  std::string postfix;
  // A blank follows every entry, the last one too, hence the blank at the end of the expected
  // text.
  for (const auto& entry : e.GetCompiled()) postfix += entry.m_strText.str() + " ";
  EXPECT_EQ(postfix, "a OK == t2 A == OR ");
  ASSERT_EQ(e.GetOperandNames().GetSize(), 2);
  EXPECT_EQ(e.GetOperandNames()[0], "a");
  EXPECT_EQ(e.GetOperandNames()[1], "t2");
  // Entry 4 is the "A" after t2; its index 0 points back to "a" in the name list.
  EXPECT_EQ(e.GetCompiled()[4].m_nOperand, 0);
  CTaskExpression none;
  ASSERT_TRUE(none.Parse("OK == OK"));
  EXPECT_EQ(none.GetOperandNames().GetSize(), 0);
}

// Runs eight expressions over the 25 pairs of results and compares each outcome with a plain C++
// predicate.
TEST(ConditionTest, EvaluateOverAllResults) {
  const TResultState results[] = {OK, PARTIAL, SKIPPED, CANCELED, FAILED};
  struct Case {
    const char* text;
    bool (*expected)(int t1, int t2);
  };
  // AND and OR have equal rank and group from left to right, which the sixth row pins down. With
  // T1 = OK and T2 = FAILED it is (true OR false) AND false, so false; if AND bound tighter it
  // would be true. The seventh row needs its parentheses for the other grouping.
  const Case cases[] = {
      {"T1 == OK", [](int a, int) { return a == OK; }},
      {"T1 != OK", [](int a, int) { return a != OK; }},
      {"T1 == T2", [](int a, int b) { return a == b; }},
      {"T1 == OK OR T2 == OK", [](int a, int b) { return a == OK || b == OK; }},
      {"T1 == FAILED AND T2 == FAILED", [](int a, int b) { return a == FAILED && b == FAILED; }},
      {"T1 == OK OR T2 == OK AND T1 == PARTIAL",
       [](int a, int b) { return (a == OK || b == OK) && a == PARTIAL; }},
      {"T1 == SKIPPED OR (T2 == OK AND T1 == PARTIAL)",
       [](int a, int b) { return a == SKIPPED || (b == OK && a == PARTIAL); }},
      {"OK == OK", [](int, int) { return true; }},
  };
  for (const Case& c : cases) {
    CTaskExpression e;
    ASSERT_TRUE(e.Parse(c.text));
    for (TResultState a : results)
      for (TResultState b : results) {
        CUIntArray values;
        // Values go in by the position of the name, not by the order T1, T2. An expression of
        // constants has no names and is evaluated with an empty array.
        for (INT_PTR i = 0; i < e.GetOperandNames().GetSize(); ++i)
          values.Add(e.GetOperandNames()[i] == "T1" ? a : b);
        bool result = false;
        ASSERT_TRUE(e.Evaluate(values, &result));
        EXPECT_EQ(result, c.expected(a, b)) << c.text << " " << a << " " << b;
      }
  }
  RecordingBoxes boxes;
  CTaskExpression e;
  ASSERT_TRUE(e.Parse("T1 == OK"));
  CUIntArray values;
  // The one operand gets a value, so the null result pointer is the only thing left to refuse. The
  // refusal shows one box.
  values.Add(0);
  EXPECT_FALSE(e.Evaluate(values, nullptr));
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

struct Spec {
  const char* name;
  const char* alias;
  const char* condition;  // enabled when not null
  bool selected;
};

// The alias is set after AddSubTask and so replaces the T1, T2, ... by which sub-tasks without an
// alias of their own are found. A null condition leaves the expression untouched and disabled.
void Build(CGroupTask& g, std::initializer_list<Spec> specs) {
  for (const Spec& s : specs) {
    auto* t = afx_new<CTestTask>();
    g.AddSubTask(t);
    t->SetName(s.name);
    t->SetAliasName(s.alias);
    if (s.condition != nullptr) {
      t->SetExpression(s.condition);
      t->EnableExpression(true);
    }
    t->SetSelected(s.selected);
  }
}

// Names are joined without a separator, so they must be single letters for the order to be
// readable.
std::string Order(const CGroupTask& g) {
  std::string s;
  for (int i = 0; i < g.GetCountSubTask(); ++i) s += g.GetSubTask(i)->GetName().str();
  return s;
}

TEST(ConditionTest, GroupChecks) {
  struct Case {
    // The list does not own its Specs. They live as long as the brace-initialized table, so a Case
    // must not be copied to outlive it.
    std::initializer_list<Spec> specs;
    std::string message;
    // Index of the sub-task that the error must point to, in the order of specs.
    int offending;
    int parseFailed;
  };
  // Aliases clash regardless of case, and the message quotes the second spelling. An operand whose
  // task is not selected counts as not found, just like an unknown one. In the row with "x" the
  // cycle consists of A and B alone, so the error points to index 1.
  const Case cases[] = {
      {{{"first", "Load", nullptr, true}, {"second", "LOAD", nullptr, true}},
       "The tasks 'first' and 'second' have the same alias name 'LOAD'.", 0, 0},
      {{{"a", "T1", nullptr, true}, {"b", "T2", nullptr, false}, {"c", "T3", "T2 == OK", true}},
       "The expression 'T2 == OK' of the task 'c' is invalid.\nThe operand 'T2' was not found.", 2, 0},
      {{{"a", "T1", nullptr, true}, {"c", "T3", "T9 == OK", true}},
       "The expression 'T9 == OK' of the task 'c' is invalid.\nThe operand 'T9' was not found.", 1, 0},
      {{{"a", "T1", "T1 == OK", true}},
       "The expression(s) of the task(s) (T1) make one or several cycles.\nTask 'T1' has expression 'T1 == OK'", 0,
       0},
      {{{"x", "", nullptr, true}, {"a", "A", "B == OK", true}, {"b", "B", "A != FAILED", true}},
       "The expression(s) of the task(s) (A,B) make one or several cycles.\nTask 'A' has expression 'B == OK';\n"
       "Task 'B' has expression 'A != FAILED'",
       1, 0},
      {{{"a", "T1", nullptr, true}, {"c", "T3", "T1 = OK", true}}, "Syntax error: Unknown lexem found", 1, 1},
  };
  for (const Case& c : cases) {
    CGroupTask g;
    Build(g, c.specs);
    CExpressionMgr* mgr = g.GetExpressionMgr();
    EXPECT_FALSE(mgr->Init());
    const CGroupParserError& e = mgr->GetError();
    EXPECT_EQ(e.m_strMessage.str(), c.message);
    EXPECT_EQ(e.m_pTask, g.GetSubTask(c.offending)) << c.message;
    EXPECT_EQ(e.m_nParseFailed, c.parseFailed);
    // One row has a syntax error, "T1 = OK", so its offset 3 and length 0 can stand here as
    // constants.
    if (c.parseFailed) {
      EXPECT_EQ(e.m_strParseMessage.str(), c.message);
      EXPECT_EQ(e.m_nPos, 3);
      EXPECT_EQ(e.m_nLength, 0);
    }
    // Created after Init, so the two boxes both come from Apply; the first carries the error text.
    RecordingBoxes boxes;
    EXPECT_FALSE(mgr->Apply());
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, c.message);
  }
}

// A has no condition, C waits for A and B for C, which gives A, C, B. The unselected d and e
// follow in their old order.
TEST(ConditionTest, ApplyOrdersByLevel) {
  CGroupTask g;
  Build(g, {{"A", "A", nullptr, true},
            {"d", "D", nullptr, false},
            {"B", "B", "C == OK", true},
            {"C", "C", "a == OK", true},
            {"e", "E", "D == OK", false}});
  // A disabled condition is no condition.
  g.GetSubTask(4)->EnableExpression(false);
  ASSERT_TRUE(g.GetExpressionMgr()->Init()) << g.GetExpressionMgr()->GetError().m_strMessage;
  EXPECT_TRUE(g.GetExpressionMgr()->Apply());
  EXPECT_EQ(Order(g), "ACBde");
  EXPECT_TRUE(g.GetExpressionMgr()->GetError().m_strMessage.IsEmpty());
}

TEST(ConditionTest, FortySelectedSubTasks) {
  CGroupTask g;
  for (int i = 0; i < 40; ++i) {
    auto* t = afx_new<CTestTask>();
    g.AddSubTask(t);
    t->SetName(StringFormat("%c%d;", i < 20 ? 'x' : 'y', i));
    t->SetSelected(true);
    // Each task waits for the next one; the last has no condition.
    if (i < 39) {
      // Sub-task i answers to T(i + 1), so its successor is T(i + 2): index 0 waits for T2 and
      // index 38 for T40.
      t->SetExpression(StringFormat("T%d == OK", i + 2));
      t->EnableExpression(true);
    }
  }
  ASSERT_TRUE(g.GetExpressionMgr()->Init()) << g.GetExpressionMgr()->GetError().m_strMessage;
  ASSERT_TRUE(g.GetExpressionMgr()->Apply());
  // T40 runs first and T1 last, so the order is fully reversed: index 0 holds ID 40 and index 39
  // holds ID 1.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(g.GetSubTask(i)->GetID(), static_cast<UINT>(40 - i));

  // A cycle through all forty.
  g.GetSubTask(0)->SetExpression("T1 == OK");
  // After Apply index 0 is the former last task, T40. Making it wait for T1 closes the chain T1,
  // T2, ... T40 into a ring.
  g.GetSubTask(0)->EnableExpression(true);
  EXPECT_FALSE(g.GetExpressionMgr()->Init());
  EXPECT_EQ(g.GetExpressionMgr()->GetError().m_pTask, g.GetSubTask(0));
  // The fixed words before the list take 33 characters. The list follows the present order, which
  // starts with T40.
  EXPECT_EQ(g.GetExpressionMgr()->GetError().m_strMessage.Find("(T40,T39,"), 33);
}

TEST(ConditionTest, ResultOfFinishedRuns) {
  CGroupTask g;
  CRunTask* t[3];
  for (CRunTask*& task : t) {
    task = afx_new<CRunTask>();
    g.AddSubTask(task);
    task->SetSelected(true);
  }
  // The aliases were never set; the sub-tasks are found as T1 and T2 by position, in either case
  // of the letter.
  t[2]->SetExpression("t1 == OK AND T2 != FAILED");
  t[2]->EnableExpression(true);
  CExpressionMgr* mgr = g.GetExpressionMgr();
  ASSERT_TRUE(mgr->Init());
  const struct {
    TResultState r1, r2;
    bool expected;
  } cases[] = {{OK, OK, true}, {OK, PARTIAL, true}, {OK, FAILED, false}, {CANCELED, OK, false}};
  for (const auto& c : cases) {
    t[0]->m_run.m_result = c.r1;
    t[1]->m_run.m_result = c.r2;
    // Starts as the opposite of the expected value, so a call that returns true without writing
    // the result is noticed.
    bool result = !c.expected;
    EXPECT_TRUE(mgr->GetExpressionResult(t[2], &result));
    EXPECT_EQ(result, c.expected);
  }
  // Asked only for conditioned sub-tasks: one without is a caller's fault,
  // and so are an unfinished named run and a task outside the group.
  RecordingBoxes boxes;
  bool result = false;
  EXPECT_FALSE(mgr->GetExpressionResult(t[0], &result));
  // T2 is named in the condition of t[2], so with its run unfinished the condition has no answer
  // yet.
  t[1]->m_run.m_state = RUNNING;
  EXPECT_FALSE(mgr->GetExpressionResult(t[2], &result));
  CRunTask stranger;
  EXPECT_FALSE(mgr->GetExpressionResult(&stranger, &result));
  EXPECT_EQ(boxes.boxes.size(), 3u);
}

}  // namespace
