// Name checks, the command dispatcher of pop-up menus, the list helpers, the
// parameter scroll bar and the removal of stray menu separators. No display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/standard/tests/recording.h"

namespace {

int InternalErrors(const RecordingBoxes& boxes) {
  int n = 0;
  for (const RecordedBox& b : boxes.boxes) n += b.text == "INTERNAL ERROR";
  return n;
}

class Reserved final : public CCheckKeyword {
 public:
  bool IsKeyword(const CString& name) const override { return name == "SELECT"; }
};

TEST(CheckNameTest, KindsAndTheirMessages) {
  Reserved reserved;
  CCheckName check(&reserved);
  struct Case {
    const char* name;
    int max;
    bool valid;
    int kind;
    std::string message;
  };
  const Case cases[] = {
      {"Orders_2024", 30, true, 0, "no error"},
      {"a#$@_9", 30, true, 0, "no error"},
      {"2Orders", 30, false, 1, "Names must start with a character."},
      {"_x", 30, false, 1, "Names must start with a character."},
      {"Ord-ers", 30, false, 2, "The name contains one or more invalid characters."},
      {"Ord ers", 30, false, 2, "The name contains one or more invalid characters."},
      {"Caf\xc3\xa9", 30, false, 2, "The name contains one or more invalid characters."},  // outside ASCII
      {"SELECT", 30, false, 3, "The name is a reserved word."},
      {"abcdefghijklmnopqrstuvwxyzabcde", 30, false, 4, "The name exceeds the maximum number of characters 30."},
      {"", 30, false, 5, "Please specify a valid, non-empty name."},
      {"", -1, false, 4, "The name exceeds the maximum number of characters -1."},  // the length comes first
      {"2-", 1, false, 4, "The name exceeds the maximum number of characters 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check.IsValid(c.name, c.max), c.valid);
    EXPECT_EQ(check.m_nLastError, c.kind);
    EXPECT_EQ(check.GetLastError(), c.message.c_str());
    EXPECT_EQ(check.m_nLastError, 0);
    EXPECT_EQ(check.m_nErrorParam, 0);
    EXPECT_EQ(check.GetLastError(), "no error");  // a second call
  }
  // Without a checker reserved words pass; copies keep the checker.
  CCheckName plain;
  EXPECT_TRUE(plain.IsValid("SELECT", 30));
  CCheckName copy = check;
  EXPECT_FALSE(copy.IsValid("SELECT", 30));
  EXPECT_TRUE(copy.SetCheckKeyword(nullptr));
  EXPECT_TRUE(copy.IsValid("SELECT", 30));

  RecordingBoxes boxes;
  check.m_nLastError = 9;
  EXPECT_EQ(check.GetLastError(), "INTERNAL ERROR");
  EXPECT_EQ(InternalErrors(boxes), 1);
}

TEST(CheckNameTest, CharacterTypesAndValidNames) {
  EXPECT_EQ(CCheckName::GetTypeChar('q'), CCheckName::ctLetter);
  EXPECT_EQ(CCheckName::GetTypeChar('Z'), CCheckName::ctLetter);
  EXPECT_EQ(CCheckName::GetTypeChar('0'), CCheckName::ctDigit);
  EXPECT_EQ(CCheckName::GetTypeChar('@'), CCheckName::ctSpecial);
  EXPECT_EQ(CCheckName::GetTypeChar('-'), CCheckName::ctInvalid);
  EXPECT_EQ(CCheckName::GetTypeChar('\xc3'), CCheckName::ctInvalid);
  const std::pair<const char*, const char*> names[] = {
      {"12 my-table", "mytable"}, {"_x_1", "x_1"}, {"123", ""}, {"", ""}, {"a\xc3\xa9" "b", "ab"}, {"#A b$", "Ab$"},
  };
  for (auto [in, out] : names) EXPECT_EQ(CCheckName::GetValidName(in), out) << in;
}

// --- the parameter scroll bar ------------------------------------------------------

class Scrolled : public CWnd {
 public:
  CParamScrollBar bar;
  std::vector<UINT> codes;

 protected:
  void OnVScroll(UINT code, UINT, CScrollBar*) {
    codes.push_back(code);
    bar.Processing(code);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Scrolled, CWnd)
  ON_WM_VSCROLL()
END_MESSAGE_MAP()

TEST(ParamScrollBarTest, UpdateSizeShowsAPageOfNinetyPercent) {
  RecordingBoxes boxes;
  Scrolled w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "s", WS_POPUP, CRect(0, 0, 200, 316), nullptr, 0));
  CParamScrollBar& bar = w.bar;
  EXPECT_TRUE(bar.IsNoDefine());
  EXPECT_FALSE(bar.UpdateSize(1000, 300, 10));  // no window yet
  bar.m_pWnd = &w;
  EXPECT_FALSE(bar.UpdateSize(1000, 300, 0));
  EXPECT_EQ(InternalErrors(boxes), 2);
  EXPECT_TRUE(bar.UpdateSize(1000, 300, 10));
  EXPECT_TRUE(bar.IsOn());
  EXPECT_TRUE(w.IsScrollBarShown(SB_VERT));
  EXPECT_EQ(bar.m_nPageStep, 27);
  EXPECT_EQ(bar.m_range.m_low, 0);
  EXPECT_EQ(bar.m_range.m_high, 97);
  SCROLLINFO info{};
  w.GetScrollInfo(SB_VERT, &info, SIF_ALL);
  EXPECT_EQ(info.nMin, 0);
  EXPECT_EQ(info.nMax, 96);
  EXPECT_EQ(info.nPage, 27u);
  // Page down near the end stops at high - page.
  bar.m_nPos = 65;
  EXPECT_TRUE(bar.Processing(SB_PAGEDOWN));
  EXPECT_EQ(bar.m_nPos, 70);
  EXPECT_EQ(w.GetScrollPos(SB_VERT), 70);
  EXPECT_EQ(bar.StepRight(), 70);
  EXPECT_EQ(bar.StepLeft(), 69);
  EXPECT_EQ(bar.PageStepLeft(), 42);
  bar.PageStepLeft();
  EXPECT_EQ(bar.PageStepLeft(), 0);
  // The thumb's track position and the others' bar position.
  w.SetScrollPos(SB_VERT, 33);
  EXPECT_TRUE(bar.Processing(SB_THUMBPOSITION));
  EXPECT_EQ(bar.m_nPos, 33);
  // To the start or the end: the internal-error report, the position stays.
  EXPECT_TRUE(bar.Processing(SB_TOP));
  EXPECT_EQ(bar.m_nPos, 33);
  EXPECT_EQ(InternalErrors(boxes), 3);
  // Clicks on the window's bar arrive as codes the bar processes.
  CRect r = w.GetScrollBarRect(SB_VERT);
  CWnd::AfxDispatchInput(&w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(r.left + 4), static_cast<WORD>(r.bottom - 3)));
  EXPECT_EQ(bar.m_nPos, 34);
  CWnd::AfxDispatchInput(&w, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(r.left + 4), static_cast<WORD>(r.bottom - 3)));
  EXPECT_EQ(w.codes, (std::vector<UINT>{SB_LINEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(bar.m_nPos, 34);
  // Everything visible: hidden, back to the start; again changes nothing.
  EXPECT_TRUE(bar.UpdateSize(300, 300, 10));
  EXPECT_TRUE(bar.IsOff());
  EXPECT_FALSE(w.IsScrollBarShown(SB_VERT));
  EXPECT_EQ(bar.m_nPos, 0);
  bar.m_nPos = 5;
  EXPECT_TRUE(bar.UpdateSize(200, 300, 10));
  EXPECT_EQ(bar.m_nPos, 5);
  EXPECT_TRUE(bar.IsOff());
  // A disabled bar stays off; a nested call during the update does nothing.
  bar.m_bEnable = false;
  EXPECT_TRUE(bar.UpdateSize(1000, 300, 10));
  EXPECT_TRUE(bar.IsOff());
  bar.m_bEnable = true;
  bar.m_bInUpdate = true;
  EXPECT_TRUE(bar.UpdateSize(1000, 300, 10));
  EXPECT_TRUE(bar.IsOff());
  EXPECT_EQ(InternalErrors(boxes), 3);
  // The horizontal bar is bar 0.
  CParamScrollBar horizontal;
  horizontal.m_bVert = false;
  horizontal.m_pWnd = &w;
  EXPECT_TRUE(horizontal.UpdateSize(50, 10, 1));
  EXPECT_TRUE(w.IsScrollBarShown(SB_HORZ));
  CParamScrollBar copied(horizontal);
  EXPECT_TRUE(copied.IsOn());
  EXPECT_EQ(copied.m_nPageStep, 9);
}

TEST(ParamScrollBarTest, RangesBringThePositionInByTheirKind) {
  struct Case {
    int kind;
    long lo, hi, pos, expect;
  };
  const Case cases[] = {
      {0, 0, 10, 50, 50},   {1, 0, 10, 50, 10},   {1, 0, 10, -5, 0},     {3, 10, 0, 11, 10},
      {2, 0, 9, 12, 2},     {2, 0, 9, -1, 9},     {2, 5, 5, 1000000000000L, 5},
      {2, -3, 3, 1000000000001L, -3 + (1000000000001L + 3) % 7},
      {4, 0, 10, 10, 9},    {6, 0, 10, -1, 0},    {4, 5, 5, 9, 5},
      {5, 0, 10, 10, 0},    {5, 0, 10, -1, 9},    {5, 5, 5, 123, 5},     {7, 0, 10, 3, 0},
      {2, LONG_MIN, LONG_MAX, 17, 17},            {5, 0, 3, LONG_MIN, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " pos " << c.pos);
    CParamScrollBar bar;
    bar.m_range.m_nKind = c.kind;
    bar.m_nPos = c.pos;
    bar.SetRange(c.hi, c.lo);  // either order
    EXPECT_EQ(bar.m_range.m_low, std::min(c.lo, c.hi));
    EXPECT_EQ(bar.m_nPos, c.expect);
    EXPECT_EQ(bar.m_range.m_nKind, c.kind);
  }
}

// --- list helpers ------------------------------------------------------------------------

TEST(ListCtrlAddTest, SelectionFocusDataAndColumnWidths) {
  RecordingBoxes boxes;
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | LVS_REPORT, CRect(0, 0, 250, 150), &top, 1));
  list.InsertColumn(0, "Name", 0, 40);
  list.InsertColumn(1, "Value", 0, 40);
  for (int i = 0; i < 4; ++i) {
    list.InsertItem(i, i == 2 ? "a longer name" : "x");
    list.SetItemText(i, 1, "v");
    list.SetItemData(i, static_cast<DWORD_PTR>(100 + i));
  }
  EXPECT_EQ(CListCtrlAdd::GetFirstSelectedItem(&list), -1);
  EXPECT_TRUE(CListCtrlAdd::SelectItem(&list, 3));
  EXPECT_TRUE(CListCtrlAdd::SelectItem(&list, 1));
  EXPECT_EQ(CListCtrlAdd::GetFirstSelectedItem(&list), 1);
  EXPECT_TRUE(CListCtrlAdd::SelectOneItem(&list, 2));
  EXPECT_EQ(CListCtrlAdd::GetFirstSelectedItem(&list), 2);
  EXPECT_EQ(list.GetNextItem(2, LVNI_SELECTED), -1);
  EXPECT_TRUE(CListCtrlAdd::ClearSelectedItems(&list));
  EXPECT_EQ(CListCtrlAdd::GetFirstSelectedItem(&list), -1);
  EXPECT_EQ(CListCtrlAdd::GetFocusedItem(&list), -1);
  EXPECT_TRUE(CListCtrlAdd::SetFocusedItem(&list, 1));
  EXPECT_TRUE(CListCtrlAdd::SetFocusedItem(&list, 3));
  EXPECT_EQ(CListCtrlAdd::GetFocusedItem(&list), 3);
  EXPECT_EQ(CListCtrlAdd::GetItemByData(&list, 102), 2);
  EXPECT_EQ(CListCtrlAdd::GetItemByData(&list, 7), -1);
  // The widest text with "WW": 13 + 2 characters of 6 pixels.
  EXPECT_TRUE(CListCtrlAdd::AutoSizeCol(&list, 0));
  EXPECT_EQ(list.GetColumnWidth(0), 90);
  EXPECT_TRUE(CListCtrlAdd::AutoSizeAllCols(&list));
  EXPECT_EQ(list.GetColumnWidth(1), 18);
  list.DeleteAllItems();
  EXPECT_TRUE(CListCtrlAdd::AutoSizeCol(&list, 0));  // LVSCW_AUTOSIZE without items
  EXPECT_EQ(list.GetColumnWidth(0), 12);
  EXPECT_EQ(InternalErrors(boxes), 0);
  list.ModifyStyle(LVS_TYPEMASK, LVS_ICON);
  EXPECT_FALSE(CListCtrlAdd::AutoSizeCol(&list, 0));
  EXPECT_EQ(InternalErrors(boxes), 1);
  // A null list: the report and the neutral answers; SelectItem just says yes.
  EXPECT_TRUE(CListCtrlAdd::SelectItem(nullptr, 0));
  EXPECT_EQ(InternalErrors(boxes), 1);
  EXPECT_FALSE(CListCtrlAdd::ClearSelectedItems(nullptr));
  EXPECT_FALSE(CListCtrlAdd::SelectOneItem(nullptr, 0));
  EXPECT_EQ(CListCtrlAdd::GetFirstSelectedItem(nullptr), -1);
  EXPECT_EQ(CListCtrlAdd::GetFocusedItem(nullptr), 0);
  EXPECT_FALSE(CListCtrlAdd::SetFocusedItem(nullptr, 0));
  EXPECT_EQ(CListCtrlAdd::GetItemByData(nullptr, 1), -1);
  EXPECT_FALSE(CListCtrlAdd::AutoSizeCol(nullptr, 0));
  EXPECT_FALSE(CListCtrlAdd::AutoSizeAllCols(nullptr));
  EXPECT_EQ(InternalErrors(boxes), 9);
  boxes.shift = true;
  CListCtrlAdd::GetFocusedItem(nullptr);
  EXPECT_NE(boxes.boxes.back().text.find("File: st_classes"), std::string::npos);
}

// --- the command dispatcher ---------------------------------------------------------------

class ScriptedMenu final : public CMenuServiceA {
 public:
  ScriptedMenu() { m_prev = AfxSetMenuService(this); }
  ~ScriptedMenu() { AfxSetMenuService(m_prev); }
  UINT Track(CMenu& menu, CPoint, CWnd* owner) override {
    owners.push_back(owner);
    states.clear();
    for (const CMenu::Item& i : menu.Items()) states.push_back(i.flags);
    return choice;
  }
  UINT choice = 0;
  std::vector<CWnd*> owners;
  std::vector<UINT> states;

 private:
  CMenuServiceA* m_prev;
};

class MenuDialog : public CWnd {
 public:
  std::vector<std::string> got;

 protected:
  void OnOpen() { got.push_back("open"); }
  void OnUpdateLocked(CCmdUI* ui) { ui->Enable(FALSE); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MenuDialog, CWnd)
  ON_COMMAND(501, OnOpen)
  ON_UPDATE_COMMAND_UI(502, OnUpdateLocked)
END_MESSAGE_MAP()

TEST(DispatchCommandTest, APopupMenusCommandsReachTheWindowThroughTheHiddenFrame) {
  ScriptedMenu script;
  MenuDialog dlg;
  ASSERT_TRUE(dlg.CreateEx(0, nullptr, "dialog", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
  HWND frame = nullptr;
  {
    CDispatchCommand dispatch(&dlg);
    CWnd* owner = dispatch.GetWnd();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(dispatch(), owner);
    frame = owner->GetSafeHwnd();
    EXPECT_EQ(owner->GetWindowText(), "CDispatchMiniFrameWnd");
    EXPECT_FALSE(owner->IsWindowVisible());
    CRect r;
    owner->GetWindowRect(&r);
    EXPECT_EQ(r, CRect(10, 10, 20, 20));
    // Command updates for any number are answered.
    for (UINT id : {0u, 1u, 0x8000u, 0xFFFFu}) {
      CCmdUI ui;
      ui.m_nID = id;
      EXPECT_TRUE(ui.DoUpdate(owner, TRUE)) << id;
    }
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 501, "Open");
    menu.AppendMenu(MF_STRING, 502, "Locked");
    menu.AppendMenu(MF_STRING, 503, "Unhandled");
    script.choice = 501;
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 0, 0, dispatch.GetWnd()));
    EXPECT_EQ(script.owners.back(), owner);
    // The dialog's own update disables; what it does not handle is enabled.
    EXPECT_EQ(script.states, (std::vector<UINT>{0, MF_GRAYED, 0}));
    script.choice = 503;
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 0, 0, dispatch.GetWnd()));
  }
  EXPECT_TRUE(CWnd::IsWindow(frame));  // it closes through the loop
  AfxPumpMessages();
  EXPECT_EQ(dlg.got, (std::vector<std::string>{"open"}));
  EXPECT_FALSE(CWnd::IsWindow(frame));
  // A dispatcher never used makes no frame.
  { CDispatchCommand unused(&dlg); }
  EXPECT_EQ(AfxPumpMessages(), 0);
}

// --- menu separators -----------------------------------------------------------------------

TEST(MenuSeparatorsTest, StrayOnesGoSubMenusStay) {
  auto texts = [](CMenu& m) {
    std::string out;
    for (int i = 0; i < m.GetMenuItemCount(); ++i) {
      CString t;
      m.GetMenuString(static_cast<UINT>(i), t, MF_BYPOSITION);
      out += (m.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) && t.IsEmpty() ? "-" : t.GetString();
    }
    return out;
  };
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, 1, "A");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, 2, "B");
  menu.AppendMenu(MF_SEPARATOR);
  RemoveSeparatorsFromMenu(&menu);
  EXPECT_EQ(texts(menu), "A-B");
  // A sub-menu of eight items has MF_SEPARATOR's bit in its count: it stays.
  CMenu sub;
  sub.CreatePopupMenu();
  for (UINT i = 0; i < 8; ++i) sub.AppendMenu(MF_STRING, 10 + i, "s");
  CMenu outer;
  outer.CreatePopupMenu();
  outer.AppendMenu(MF_SEPARATOR);
  outer.AppendMenu(MF_SEPARATOR);
  outer.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.GetSafeHmenu()), "P");
  outer.AppendMenu(MF_SEPARATOR);
  outer.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.GetSafeHmenu()), "Q");
  EXPECT_NE(outer.GetMenuState(2, MF_BYPOSITION) & MF_SEPARATOR, 0u);
  RemoveSeparatorsFromMenu(&outer);
  EXPECT_EQ(outer.GetMenuItemCount(), 3);
  CMenu only;
  only.CreatePopupMenu();
  only.AppendMenu(MF_SEPARATOR);
  only.AppendMenu(MF_SEPARATOR);
  RemoveSeparatorsFromMenu(&only);
  EXPECT_EQ(only.GetMenuItemCount(), 0);
  RecordingBoxes boxes;
  RemoveSeparatorsFromMenu(nullptr);
  EXPECT_EQ(InternalErrors(boxes), 1);
}

}  // namespace
