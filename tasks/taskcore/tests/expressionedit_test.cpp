// The expression editor headless (keyword menus through a scripted menu
// service) and the keyword sets of column expressions.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

// Stands in for the popup menu service while it exists and puts the previous one back when it
// goes, so instances must end in reverse order of creation. A pick is a position in the menu, and
// Track answers with the command id found there: pick 149 returns the id of the 150th item.
class MenuChoices final : public CMenuServiceA {
 public:
  MenuChoices() { m_prev = AfxSetMenuService(this); }
  ~MenuChoices() { AfxSetMenuService(m_prev); }
  UINT Track(CMenu& menu, CPoint at, CWnd*) override {
    shown.push_back(static_cast<int>(menu.Items().size()));
    points.push_back(at);
    // With no pick left the menu counts as dismissed, which is the answer 0. It has been recorded
    // in shown by then.
    if (picks.empty()) return 0;
    // Each call uses up one pick. The position is not checked against the menu, so a script must
    // stay within its items.
    const int index = picks.front();
    picks.pop_front();
    return static_cast<UINT>(menu.Items()[static_cast<size_t>(index)].id);
  }
  std::deque<int> picks;  // item positions to choose
  std::vector<int> shown;
  std::vector<CPoint> points;

 private:
  CMenuServiceA* m_prev;
};

// A check that refuses "bad" with a range.
class ScriptedData final : public CExpressionDataA {
 public:
  // For "x bad y" the range is position 2, length 3. A passing check returns before it touches the
  // error fields, so those of an earlier failure stay.
  bool Check() override {
    ++checks;
    const int at = m_strText.Find("bad");
    if (at < 0) return true;
    m_nErrorPosition = at;
    m_nErrorLength = 3;
    m_strError = "Unknown word.";
    return false;
  }
  int checks = 0;
};

// DoModal blocks, so the steps of a test run inside the modal hook, after the messages posted at
// opening have been handled. drive has to bring the dialog to its end, or DoModal does not return.
INT_PTR RunEditor(CExpressionEditDlg& dlg, std::function<void()> drive) {
  CDialog::SetModalHook([&](CDialog&) {
    AfxPumpMessages();
    drive();
  });
  const INT_PTR r = dlg.DoModal();
  // The hook refers to the local drive and must be gone before this function returns.
  CDialog::SetModalHook(nullptr);
  return r;
}

class ExpressionEditor : public ::testing::Test {
 protected:
  // The members below are already built when SetUp runs, so the registry, the boxes and the menu
  // service are replaced before the window system starts.
  void SetUp() override { AfxWinInit(); }
  TempRegistry registry_;
  RecordingBoxes boxes_;
  MenuChoices menus_;
};

TEST_F(ExpressionEditor, KeywordsGoToTheCaretOrOverTheSelection) {
  ScriptedData data;
  data.m_strText = "A + ";
  data.m_strTitle = "Expression of ORDERS.TOTAL";
  CExpKeywordSet ops("Operators", "Operators description");
  ops.m_arrKeywords.Add(CExpKeyword("*", "Operator multiplication"));
  ops.m_arrKeywords.Add(CExpKeyword("-", "Operator subtraction"));
  CExpKeywordSet many("Columns", "Columns description");
  for (int i = 1; i <= 150; ++i) many.m_arrKeywords.Add(CExpKeyword(StringFormat("C%d", i), ""));
  data.m_arrKeywordSets.Add(ops);
  data.m_arrKeywordSets.Add(many);
  INT_PTR r = -1;
  {
  // The inner block destroys the dialog before the messages are pumped below, and data, declared
  // outside, can still be read after it.
  CExpressionEditDlg dlg;
  dlg.SetRegistry("Software\\Corvane\\Test");
  ASSERT_TRUE(dlg.SetData(&data));
  r = RunEditor(dlg, [&] {
    EXPECT_EQ(dlg.GetWindowText(), "Expression of ORDERS.TOTAL");
    ASSERT_EQ(dlg.GetKeywordButtonCount(), 2);
    CRect first, second;
    dlg.GetKeywordButton(0)->GetWindowRect(&first);
    dlg.GetKeywordButton(1)->GetWindowRect(&second);
    EXPECT_EQ(second.top, first.bottom);  // a gapless column
    EXPECT_EQ(dlg.GetKeywordButton(1)->GetWindowText(), "Columns");
    CEdit& edit = dlg.GetEdit();
    // Offset 4 is the end of "A + ", a caret without a selection, so the keyword is appended.
    edit.SetSel(4, 4);
    menus_.picks = {149};
    dlg.GetKeywordButton(1)->Click();  // the 150th keyword inserts too
    // The text is compared only after the messages have been pumped.
    AfxPumpMessages();
    EXPECT_EQ(edit.GetWindowText(), "A + C150");
    // Selects the "A". Pick 1 is the second operator, so "-" takes its place and the rest of the
    // text stays.
    edit.SetSel(0, 1);
    menus_.picks = {1};
    dlg.GetKeywordButton(0)->Click();
    AfxPumpMessages();
    EXPECT_EQ(edit.GetWindowText(), "- + C150");
    EXPECT_EQ(dlg.GetKeywordButton(0)->GetCheck(), BST_UNCHECKED);
    // The picks are used up, so this menu opens and is dismissed without a change to the text.
    dlg.GetKeywordButton(0)->Click();  // dismissed: nothing
    AfxPumpMessages();
    EXPECT_EQ(edit.GetWindowText(), "- + C150");
    dlg.SendMessage(WM_COMMAND, IDOK);
    AfxPumpMessages();
  });
  }
  AfxPumpMessages();  // the menus' command window ends on its posted close
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(data.m_strText, "- + C150");
  // One entry per menu opened: the columns, the operators, and the operators again for the
  // dismissed one.
  EXPECT_EQ(menus_.shown, (std::vector<int>{150, 2, 2}));
  EXPECT_TRUE(boxes_.boxes.empty());
}

// A failing check keeps the dialog open and selects the faulty range. Once the text is cleared,
// the second OK passes and ends it, which makes two checks but a single box.
TEST_F(ExpressionEditor, OkWaitsForAPassingCheck) {
  ScriptedData data;
  data.m_strText = "x bad y";
  CExpressionEditDlg dlg;
  dlg.SetRegistry("Software\\Corvane\\Test");
  dlg.SetData(&data);
  const INT_PTR r = RunEditor(dlg, [&] {
    dlg.SendMessage(WM_COMMAND, IDOK);
    AfxPumpMessages();
    EXPECT_FALSE(dlg.IsModalEnded());
    int s, e;
    dlg.GetEdit().GetSel(s, e);
    // The selection runs from 2 up to, not including, 5, which is the position plus the length
    // from ScriptedData.
    EXPECT_EQ(s, 2);
    EXPECT_EQ(e, 5);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(27107, BN_CLICKED), 0);  // Clear
    AfxPumpMessages();
    EXPECT_EQ(dlg.GetEdit().GetWindowText(), "");
    dlg.SendMessage(WM_COMMAND, IDOK);
    AfxPumpMessages();
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(data.checks, 2);
  EXPECT_EQ(data.m_strText, "");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "The expression 'x bad y' has an error.\nUnknown word.");
  // The place of the window was kept.
  CRegItem reg(HKEY_CURRENT_USER, "Software\\Corvane\\Test\\ExpressionDlg");
  ASSERT_TRUE(reg.CreateKey(""));
  // Four 32-bit integers, the size of a RECT. The key is the registry path given to the dialog
  // plus "ExpressionDlg".
  EXPECT_EQ(reg.GetSize("rectWindow"), 16u);
  CPropertyExpressionData condition;
  EXPECT_TRUE(condition.Check());
  EXPECT_FALSE(dlg.SetData(nullptr));
}

// Only rectangles are computed, so no window is needed. Cancel moves by 197 to the right and 177
// down, and OK keeps its gap of 6 to it. Clear and the keyword buttons shift sideways only, and
// Help moves down only. The edit box keeps its top left corner and grows by both amounts, from
// (412, 284) to (609, 461).
TEST(ExpressionEditorLayout, FollowsTheRightAndBottomEdges) {
  CExpressionEditLayout now;
  now.clear = CRect(370, 8, 412, 26);
  now.edit = CRect(10, 26, 412, 284);
  now.help = CRect(10, 292, 85, 315);
  now.ok = CRect(337, 292, 412, 315);
  now.cancel = CRect(418, 292, 493, 315);
  now.keywords = {CRect(418, 26, 493, 49), CRect(418, 49, 493, 72)};
  const CRect client(0, 0, 700, 500);
  const CExpressionEditLayout l = ExpressionEditLayout(client, now, CSize(16, 16));
  EXPECT_EQ(l.cancel, CRect(615, 469, 690, 492));  // r = 10 from the right, m = 8 from the bottom
  EXPECT_EQ(l.ok, CRect(534, 469, 609, 492));
  EXPECT_EQ(l.help, CRect(10, 469, 85, 492));
  EXPECT_EQ(l.clear, CRect(567, 8, 609, 26));
  EXPECT_EQ(l.keywords[1], CRect(615, 49, 690, 72));
  EXPECT_EQ(l.edit, CRect(10, 26, 609, 461));
  EXPECT_EQ(l.grip, CRect(684, 484, 700, 500));
}

TEST(ColumnExpressionKeywords, FiveSetsInTheirOrder) {
  CColumnArrayWAlias columns;
  // Added out of order on purpose: the set must come back sorted by name, with each name in square
  // brackets.
  for (const char* name : {"b", "A", "c"}) {
    CColumnInfoWAlias c;
    c.m_strName = name;
    columns.Add(c);
  }
  CExpKeywordSetArray sets;
  ASSERT_TRUE(InitColumnExpressionKeywordSets(&columns, sets));
  ASSERT_EQ(sets.GetSize(), 5);
  const char* names[] = {"Columns", "Operators", "Str funct", "Math funct", "Constants"};
  // Paired with names by index; only the first count depends on the columns passed in.
  const int counts[] = {3, 15, 34, 12, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sets[i].GetName(), names[i]);
    EXPECT_EQ(sets[i].m_arrKeywords.GetSize(), counts[i]) << names[i];
  }
  const CExpKeywordArray& cols = sets[0].m_arrKeywords;
  EXPECT_EQ(cols[0].GetName(), "[A]");
  EXPECT_EQ(cols[1].GetName(), "[b]");
  EXPECT_EQ(cols[2].GetName(), "[c]");
  EXPECT_EQ(cols[0].m_strDescription, "Column '[A]' of source table/query");
  EXPECT_EQ(sets[1].m_arrKeywords[14].GetName(), "? :");
  EXPECT_EQ(sets[2].m_arrKeywords[13].GetName(), "LOOKUP(x1,x2,x3,x4,x5[,x6,x7[,x8,x9]])");
  EXPECT_EQ(sets[2].m_arrKeywords[4].GetName(), "GENKEY(x1,x2,x3,...)");
  EXPECT_EQ(sets[2].m_arrKeywords[27].GetName(), "TIME(x)");
  // The two descriptions differ by a trailing blank, and the comparison is exact, so a tidied text
  // would fail here.
  EXPECT_EQ(sets[2].m_arrKeywords[27].m_strDescription, "Function ");
  EXPECT_EQ(sets[2].m_arrKeywords[26].m_strDescription, "Function");
  const std::string sign = sets[3].m_arrKeywords[7].m_strDescription.str();
  // The three bytes are an en dash in UTF-8. The literal is split because a hex escape takes in
  // every hex digit that follows, and the "1" would become part of it.
  EXPECT_NE(sign.find("returns 1 if x is positive, \xE2\x80\x93" "1 if x is negative"), std::string::npos);
  EXPECT_EQ(sets[4].m_arrKeywords[2].GetName(), "FALSE");
  EXPECT_EQ(sets[0].m_NameID.GetID(), CNameID::GetUndefinedID());

  CExpKeywordSetArray none;
  // Without columns the first set is still there but empty, so the other sets keep their indexes.
  InitColumnExpressionKeywordSets(nullptr, none);
  EXPECT_EQ(none[0].m_arrKeywords.GetSize(), 0);
  EXPECT_EQ(none[1].m_arrKeywords.GetSize(), 15);
}

}  // namespace
