// Input of the window layer without a display: focus and tab order, edit
// fields, timers on a clock the test moves, capture and confinement, the
// window's own scroll bars, pop-up menus and exceptions at the boundary.
#include <gtest/gtest.h>

#include "platform/win/imagelist.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win/tests/doubles.h"
#include "platform/win/win.h"

namespace input_test {

namespace {

// A window that records what reaches it.
class Probe : public CWnd {
 public:
  // Focus changes and keys share one list, so a test can check their order as well as their
  // number.
  std::vector<std::string> log;
  // The answer to WM_GETDLGCODE. At 0 the dialog keeps Tab, Enter and Escape for itself;
  // DLGC_WANTALLKEYS claims them for this window.
  LRESULT dlgCode = 0;
  // Both focus handlers write here, so it holds the other window of the latest change: the former
  // holder after a gain, the new one after a loss.
  CWnd* lastOther = nullptr;
  // Moves and left presses alike, as the handler got them, in client coordinates.
  std::vector<CPoint> points;
  // Pairs of scroll code and position. The position comes from a message and has 16 bits.
  std::vector<std::pair<UINT, UINT>> scrolls;
  std::vector<UINT_PTR> timers;
  std::vector<UINT> commands;
  std::vector<std::pair<UINT, UINT>> editCodes;  // (id, code)
  // Runs after the id is recorded and lets a test set or kill timers from within the handler.
  std::function<void(UINT_PTR)> onTimer;

 protected:
  void OnSetFocus(CWnd* old) {
    lastOther = old;
    log.push_back("set");
  }
  void OnKillFocus(CWnd* now) {
    lastOther = now;
    log.push_back("kill");
  }
  UINT OnGetDlgCode() { return static_cast<UINT>(dlgCode); }
  void OnKeyDown(UINT key, UINT, UINT) { log.push_back("key " + std::to_string(key)); }
  void OnMouseMove(UINT, CPoint p) { points.push_back(p); }
  void OnLButtonDown(UINT, CPoint p) { points.push_back(p); }
  void OnVScroll(UINT code, UINT pos, CScrollBar*) { scrolls.emplace_back(code, pos); }
  void OnTimer(UINT_PTR id) {
    timers.push_back(id);
    // Calling an empty std::function throws, so the hook is run when a test has set one.
    if (onTimer) onTimer(id);
  }
  void OnCommandRange(UINT id) { commands.push_back(id); }
  void OnUpdateSecond(CCmdUI* ui) { ui->SetCheck(1); }
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    // The high word of a command is its notification code. Menu commands carry 0 there and stay
    // out; the range keeps the edit field's codes from focus to text limit, but not its scroll
    // codes above EN_MAXTEXT.
    if (HIWORD(w) >= EN_SETFOCUS && HIWORD(w) <= EN_MAXTEXT) editCodes.emplace_back(LOWORD(w), HIWORD(w));
    // Passed on to the base, so that the command map below still gets its turn.
    return CWnd::OnCommand(w, l);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Probe, CWnd)
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_GETDLGCODE()
  ON_WM_KEYDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_VSCROLL()
  ON_WM_TIMER()
  ON_COMMAND_RANGE(100, 102, OnCommandRange)
  ON_UPDATE_COMMAND_UI(101, OnUpdateSecond)
END_MESSAGE_MAP()

CRect At(int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); }

// --- focus ----------------------------------------------------------------------

const AfxDlgItem kItems[] = {
    {"EDIT", "", 200, 10, 10, 100, 12, WS_VISIBLE | WS_TABSTOP, 0},
    {"STATIC", "label", 300, 10, 25, 100, 10, WS_VISIBLE, 0},
    {"EDIT", "", 201, 10, 40, 100, 12, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 0},
    {"BUTTON", "OK", IDOK, 10, 60, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 60, 60, 40, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {"EDIT", "", 202, 10, 80, 100, 12, WS_TABSTOP, 0},  // hidden
};
// Six items, of which a walk with Tab may stop at three: 200, IDOK and IDCANCEL. The label has no
// tab stop, 201 is disabled and 202 is hidden, though both of these carry WS_TABSTOP.
const AfxDlgTemplate kTemplate = {"Tabs", WS_POPUP | WS_CAPTION, 0, 0, 0, 160, 100, "MS Sans Serif", 8, kItems, 6};
char kMark;
const AfxResource kDialog(reinterpret_cast<HINSTANCE>(&kMark), RT_DIALOG, 910, &kTemplate);

TEST(Focus, TabAndShiftTabFollowTheTabStopsAndClicksTakeTheFocus) {
  // Stands in for the keyboard state: a key counts as held while its code is in the set down.
  Keys keys;
  CDialog dlg(910);
  ASSERT_TRUE(dlg.Create(910));
  dlg.ShowWindow(SW_SHOW);
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(200));  // the first tab stop
  auto tab = [&] {
    // Kept before the key is sent. A real Tab gives a key message and then a character, and both
    // go to the window that had the focus at the start, even when the first has moved it.
    CWnd* f = CWnd::GetFocus();
    CWnd::AfxDispatchInput(f, WM_KEYDOWN, VK_TAB, 0);
    CWnd::AfxDispatchInput(f, WM_CHAR, '\t', 1);
    return CWnd::GetFocus()->GetDlgCtrlID();
  };
  std::vector<int> order;
  // From 200 the walk goes to OK, to Cancel, round to 200 and again to OK.
  for (int i = 0; i < 4; ++i) order.push_back(tab());
  EXPECT_EQ(order, (std::vector<int>{IDOK, IDCANCEL, 200, IDOK}));
  keys.down.insert(VK_SHIFT);
  order.clear();
  // Backwards from OK: 200, then round the start to Cancel, then OK.
  for (int i = 0; i < 3; ++i) order.push_back(tab());
  EXPECT_EQ(order, (std::vector<int>{200, IDCANCEL, IDOK}));
  keys.down.clear();
  // The Tab's character never reached the edit field.
  EXPECT_EQ(dlg.GetDlgItem(200)->GetWindowText(), "");
  // The space bar presses the focused button; Enter stays the default button's.
  EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDOK);
  // Moves from OK to Cancel, so the space bar's result, IDCANCEL, can be told from the default
  // button's IDOK.
  tab();
  CWnd::AfxDispatchInput(CWnd::GetFocus(), WM_CHAR, ' ', 1);
  EXPECT_TRUE(dlg.IsModalEnded());
  EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
  CWnd::AfxDispatchInput(dlg.GetDlgItem(200), WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(200));
  CWnd::AfxDispatchInput(dlg.GetDlgItem(300), WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));  // no tab stop
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(200));
  dlg.DestroyWindow();
  // Destroying the dialog takes the focus from its child and gives it to nobody.
  EXPECT_EQ(CWnd::GetFocus(), nullptr);
}

TEST(Input, TheFilterSeesInputFirstAfterTheCaptureTurnedIt) {
  CWnd top, other;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 200), nullptr, 0));
  ASSERT_TRUE(other.CreateEx(0, nullptr, "other", WS_POPUP | WS_VISIBLE, CRect(300, 300, 400, 400), nullptr, 0));
  CEdit edit;
  ASSERT_TRUE(edit.Create("EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 100, 20), &top, 5));
  edit.SetFocus();
  std::vector<std::pair<CWnd*, UINT>> seen;
  // The setter hands back the filter it replaces. It is kept to be put back, since this one refers
  // to locals of the test.
  AfxInputFilter previous = AfxSetInputFilter([&](CWnd* target, UINT message, WPARAM wParam, LPARAM) {
    seen.emplace_back(target, message);
    // True ends the message here; false lets it go on to its window.
    return message == WM_CHAR && wParam == 'x';  // consumes only "x"
  });
  // Both characters are recorded, but the first is consumed, so the field holds "y".
  CWnd::AfxDispatchInput(&edit, WM_CHAR, 'x', 1);
  CWnd::AfxDispatchInput(&edit, WM_CHAR, 'y', 1);
  EXPECT_EQ(edit.GetWindowText(), "y");
  // With the capture on other, a press aimed at top is turned to other before the filter is asked.
  other.SetCapture();
  CWnd::AfxDispatchInput(&top, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ReleaseCapture();
  AfxSetInputFilter(std::move(previous));
  // With the former filter back, the same character reaches the field, and seen stays at three
  // entries.
  CWnd::AfxDispatchInput(&edit, WM_CHAR, 'x', 1);
  EXPECT_EQ(edit.GetWindowText(), "yx");
  // Guards the index 2 in the next check.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[2], (std::pair<CWnd*, UINT>(&other, WM_LBUTTONDOWN)));  // the capture's, not the target's
  EXPECT_EQ(seen.size(), 3u);
  top.DestroyWindow();
  other.DestroyWindow();
}

TEST(Focus, TheLoserHearsOfTheWinnerAndOnlyAControlWantingAllKeysGetsDialogKeys) {
  CDialog dlg(910);
  ASSERT_TRUE(dlg.Create(910));
  Probe wants, plain;
  // Set before the window can be asked which keys it wants.
  wants.dlgCode = DLGC_WANTALLKEYS;
  ASSERT_TRUE(wants.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, At(0, 0, 20, 20), &dlg, 400));
  ASSERT_TRUE(plain.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, At(30, 0, 20, 20), &dlg, 401));
  wants.SetFocus();
  plain.SetFocus();
  // The log shows one gain and one loss for the first window; each of the two then names the other
  // as its counterpart.
  EXPECT_EQ(wants.log, (std::vector<std::string>{"set", "kill"}));
  EXPECT_EQ(wants.lastOther, &plain);
  EXPECT_EQ(plain.lastOther, &wants);
  wants.SetFocus();
  // The three keys a dialog would use itself. Their codes are 9, 13 and 27, as the log has them.
  for (int key : {VK_TAB, VK_RETURN, VK_ESCAPE}) CWnd::AfxDispatchInput(&wants, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
  EXPECT_EQ(std::vector<std::string>(wants.log.end() - 3, wants.log.end()),
            (std::vector<std::string>{"key 9", "key 13", "key 27"}));
  EXPECT_EQ(CWnd::GetFocus(), &wants);
  EXPECT_FALSE(dlg.IsModalEnded());
  plain.SetFocus();
  // Drops the entry for the focus just gained, so what follows belongs to the Tab key.
  plain.log.clear();
  CWnd::AfxDispatchInput(&plain, WM_KEYDOWN, VK_TAB, 0);
  EXPECT_TRUE(plain.log.size() == 1 && plain.log[0] == "kill");  // the dialog moved the focus on
  // Sent to whichever control has the focus now; Escape there is the dialog's and ends it.
  CWnd::AfxDispatchInput(CWnd::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(dlg.IsModalEnded());
  plain.DestroyWindow();
  wants.DestroyWindow();
  dlg.DestroyWindow();
}

// --- CEdit ---------------------------------------------------------------------------

struct Input {
  UINT message;  // WM_CHAR or WM_KEYDOWN
  // A character for WM_CHAR, a virtual key code for WM_KEYDOWN.
  UINT code;
  // Whether the modifier is held during this input; the test sets the key state anew for each one.
  bool shift = false;
  bool ctrl = false;
};
// One run of an edit field: its style, text and selection at the start, the inputs, then what must
// come out. Selections count bytes, as the two-byte letter shows: with it "a\xc3\xa9" has its end
// at 3.
struct EditCase {
  const char* name;
  DWORD style;
  const char* text;
  int selStart, selEnd;
  std::vector<Input> inputs;
  const char* expect;
  int expStart, expEnd;
  // How many EN_CHANGE notifications are due; the test expects as many EN_UPDATE.
  int changes;
  int beeps;
};

TEST(Edit, KeySequencesGiveTextSelectionAndNotifications) {
  const Input left{WM_KEYDOWN, static_cast<UINT>(VK_LEFT)}, right{WM_KEYDOWN, static_cast<UINT>(VK_RIGHT)};
  const Input sLeft{WM_KEYDOWN, static_cast<UINT>(VK_LEFT), true}, sRight{WM_KEYDOWN, static_cast<UINT>(VK_RIGHT), true};
  // Backspace comes as character 8, but Delete makes no character and comes as a key.
  const Input bs{WM_CHAR, 8}, del{WM_KEYDOWN, static_cast<UINT>(VK_DELETE)};
  const Input home{WM_KEYDOWN, static_cast<UINT>(VK_HOME)}, end{WM_KEYDOWN, static_cast<UINT>(VK_END)};
  // Through unsigned char, so that a byte above 127 does not widen into a huge code.
  auto ch = [](char c) { return Input{WM_CHAR, static_cast<UINT>(static_cast<unsigned char>(c))}; };
  // Some traces. Shift with right, right, left from 2 takes the caret to 4 and back to 3 while the
  // anchor stays: 2 to 3. Read-only refuses a character, Backspace and Delete with three beeps,
  // yet the arrow still moves from 1 to 2. Backspace at the start beeps, while Delete at the end
  // is silent. Enter puts in two bytes, so the caret goes from 1 to 3, and one Backspace takes
  // both.
  const std::vector<EditCase> cases = {
      {"typing inserts at the caret", ES_AUTOHSCROLL, "ac", 1, 1, {ch('b')}, "abc", 2, 2, 1, 0},
      {"typing overwrites the selection", ES_AUTOHSCROLL, "hello", 1, 4, {ch('E')}, "hEo", 2, 2, 1, 0},
      {"backspace at the start beeps", ES_AUTOHSCROLL, "ab", 0, 0, {bs}, "ab", 0, 0, 0, 1},
      {"backspace at the end", ES_AUTOHSCROLL, "ab", 2, 2, {bs}, "a", 1, 1, 1, 0},
      {"delete at the start", ES_AUTOHSCROLL, "ab", 0, 0, {del}, "b", 0, 0, 1, 0},
      {"delete at the end does nothing", ES_AUTOHSCROLL, "ab", 2, 2, {del}, "ab", 2, 2, 0, 0},
      {"backspace removes the selection", ES_AUTOHSCROLL, "abcd", 1, 3, {bs}, "ad", 1, 1, 1, 0},
      {"shift+arrows select from the anchor", ES_AUTOHSCROLL, "abcd", 2, 2, {sRight, sRight, sLeft}, "abcd", 2, 3, 0, 0},
      {"shift+left across the anchor", ES_AUTOHSCROLL, "abcd", 2, 2, {sLeft, sLeft}, "abcd", 0, 2, 0, 0},
      {"an arrow collapses the selection", ES_AUTOHSCROLL, "abcd", 1, 3, {left}, "abcd", 1, 1, 0, 0},
      {"home and end", ES_AUTOHSCROLL, "abcd", 2, 2, {home, ch('x'), end, ch('y')}, "xabcdy", 6, 6, 2, 0},
      {"a number field refuses a letter", ES_AUTOHSCROLL | ES_NUMBER, "12", 2, 2, {ch('a'), ch('3')}, "123", 3, 3, 1, 1},
      {"read-only refuses all", ES_AUTOHSCROLL | ES_READONLY, "ab", 1, 1, {ch('x'), bs, del, right}, "ab", 2, 2, 0, 3},
      {"a character takes whole UTF-8 steps", ES_AUTOHSCROLL, "a\xc3\xa9", 3, 3, {bs}, "a", 1, 1, 1, 0},
      {"multi-line enter breaks the line", ES_MULTILINE | ES_AUTOHSCROLL, "ab", 1, 1, {ch('\r')}, "a\r\nb", 3, 3, 1, 0},
      {"a line break is one step", ES_MULTILINE | ES_AUTOHSCROLL, "a\r\nb", 3, 3, {bs}, "ab", 1, 1, 1, 0},
  };
  // Each case has its own doubles, parent and field, so counts start at zero and no state passes
  // between cases.
  for (const EditCase& c : cases) {
    // Adds the case's name to a failure within the loop.
    SCOPED_TRACE(c.name);
    Keys keys;
    Beeps beeps;
    Probe parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP, At(0, 0, 300, 200), nullptr, 0));
    CEdit edit;
    ASSERT_TRUE(edit.CreateEx(0, "EDIT", c.text, WS_CHILD | WS_VISIBLE | c.style, At(0, 0, 200, 60), &parent, 7));
    edit.SetSel(c.selStart, c.selEnd);
    // Drops what creation and the first selection may have told, leaving the inputs' notifications
    // to be counted.
    parent.editCodes.clear();
    for (const Input& in : c.inputs) {
      // Rebuilt for each input, so a modifier does not stay down for the next.
      keys.down.clear();
      if (in.shift) keys.down.insert(VK_SHIFT);
      if (in.ctrl) keys.down.insert(VK_CONTROL);
      CWnd::AfxDispatchInput(&edit, in.message, in.code, 1);
    }
    EXPECT_EQ(edit.GetWindowText(), c.expect);
    int s, e;
    edit.GetSel(s, e);
    EXPECT_EQ(s, c.expStart);
    EXPECT_EQ(e, c.expEnd);
    int changes = 0, updates = 0;
    // The id must be the field's own, 7. A comparison adds 0 or 1, so each sum counts one code.
    for (auto [id, code] : parent.editCodes) {
      EXPECT_EQ(id, 7u);
      changes += code == EN_CHANGE;
      updates += code == EN_UPDATE;
    }
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(updates, c.changes);
    EXPECT_EQ(beeps.count, c.beeps);
  }
}

TEST(Edit, AMultiLineFieldTakesEnterInADialogOnlyWithWantReturn) {
  CDialog dlg(910);
  ASSERT_TRUE(dlg.Create(910));
  CEdit plain, wants;
  ASSERT_TRUE(plain.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, At(0, 0, 90, 40), &dlg, 500));
  ASSERT_TRUE(wants.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, At(0, 50, 90, 40), &dlg, 501));
  // Each field gets the key and then the character, as a real Enter gives both. The plain field
  // must not take the '\r' after the dialog has used the key.
  for (CEdit* e : {&wants, &plain}) {
    CWnd::AfxDispatchInput(e, WM_KEYDOWN, VK_RETURN, 0);
    CWnd::AfxDispatchInput(e, WM_CHAR, '\r', 1);
  }
  EXPECT_EQ(wants.GetWindowText(), "\r\n");
  EXPECT_EQ(plain.GetWindowText(), "");
  EXPECT_TRUE(dlg.IsModalEnded());  // Enter in the plain one is the dialog's OK
  dlg.DestroyWindow();
}

TEST(Edit, MessagesClipboardLimitAndFocusNotifications) {
  // Stands in for the system clipboard, so the test can read and set its text directly.
  Clipboard clip;
  Probe parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP, At(0, 0, 300, 200), nullptr, 0));
  CEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, At(0, 0, 200, 20), &parent, 8));
  edit.SetWindowText("hello world");
  // Setting the text may notify the parent; the count below starts after it.
  parent.editCodes.clear();
  edit.SendMessage(EM_SETSEL, 0, 5);
  DWORD s = 0, e = 0;
  // The selection comes back twice: through the two pointers and packed in the result, start in
  // the low word and end in the high word.
  EXPECT_EQ(edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e)), MAKELPARAM(0, 5));
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 5u);
  EXPECT_TRUE(parent.editCodes.empty());  // a selection is no change
  edit.Cut();
  EXPECT_EQ(clip.text, "hello");
  EXPECT_EQ(edit.GetWindowText(), " world");
  edit.SetSel(-1, 0);  // no selection, caret kept
  // 6 is the end of " world", so the paste appends.
  edit.SetSel(6, 6);
  edit.Paste();
  EXPECT_EQ(edit.GetWindowText(), " worldhello");
  // An end of -1 means the end of the text, so 0 and -1 select all of it.
  edit.SetSel(0, -1);
  edit.Copy();
  EXPECT_EQ(clip.text, " worldhello");
  // Takes the leading space out. The caret is then at 0, where the replacement puts "say " in
  // front of "worldhello".
  edit.SetSel(0, 1);
  edit.Clear();
  edit.ReplaceSel("say ");
  EXPECT_EQ(edit.GetWindowText(), "say worldhello");
  int changes = 0;
  for (auto [id, code] : parent.editCodes) changes += code == EN_CHANGE;
  EXPECT_EQ(changes, 4);  // cut, paste, clear, replace
  // The limit cuts what is put in; typing at the limit beeps.
  Beeps beeps;
  edit.SetWindowText("");
  edit.SetLimitText(3);
  clip.text = "abcdef";
  // A paste over the limit is cut, not refused: three of the six characters go in, without a beep.
  // The one beep counted below is the typed character's.
  edit.Paste();
  EXPECT_EQ(edit.GetWindowText(), "abc");
  CWnd::AfxDispatchInput(&edit, WM_CHAR, 'x', 1);
  EXPECT_EQ(edit.GetWindowText(), "abc");
  EXPECT_EQ(beeps.count, 1);
  // Read-only by message: the user's edits are refused, replacing by program is not.
  edit.SetReadOnly(TRUE);
  EXPECT_NE(edit.GetStyle() & ES_READONLY, 0u);
  edit.SetSel(0, -1);
  // The whole text is selected and still there afterwards, since a cut is an edit by the user.
  edit.Cut();
  EXPECT_EQ(edit.GetWindowText(), "abc");
  parent.editCodes.clear();
  edit.SetFocus();
  parent.SetFocus();
  // One notification for the gain and one for the loss, both with the field's id 8. The list was
  // cleared first, so nothing else came between.
  EXPECT_EQ(parent.editCodes, (std::vector<std::pair<UINT, UINT>>{{8, EN_SETFOCUS}, {8, EN_KILLFOCUS}}));
}

class Colouring : public CWnd {
 protected:
  LRESULT OnCtlColor(WPARAM w, LPARAM) {
    // In this layer wParam carries a pointer to a CDC, not a raw device handle.
    reinterpret_cast<CDC*>(w)->SetBkColor(RGB(1, 2, 3));
    reinterpret_cast<CDC*>(w)->SetTextColor(RGB(200, 0, 0));
    // Non-zero, to say that the request has been answered.
    return 1;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Colouring, CWnd)
  ON_MESSAGE(WM_CTLCOLOREDIT, OnCtlColor)
END_MESSAGE_MAP()

// An edit that answers its own colour request when the parent does not.
class SelfColouring : public CEdit {
 public:
  CBrush* CtlColor(CDC* dc, UINT kind) {
    // Shows afterwards whether the edit was asked at all, and for which kind of control.
    kinds.push_back(kind);
    dc->SetBkColor(RGB(9, 9, 9));
    // The address of a member, so the brush lives on after the handler returns.
    return &brush;
  }
  std::vector<UINT> kinds;
  CBrush brush{RGB(9, 9, 9)};
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SelfColouring, CEdit)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

TEST(Edit, AColourRequestTheParentLeavesGoesBackToTheEdit) {
  CWnd plain;
  Colouring colouring;
  ASSERT_TRUE(plain.CreateEx(0, nullptr, "p", WS_POPUP, At(0, 0, 300, 200), nullptr, 0));
  ASSERT_TRUE(colouring.CreateEx(0, nullptr, "c", WS_POPUP, At(0, 0, 300, 200), nullptr, 0));
  // Two equal fields: a under a parent without a colour entry, b under one that has it.
  SelfColouring a, b;
  ASSERT_TRUE(a.CreateEx(0, "EDIT", "x", WS_CHILD | WS_VISIBLE, At(0, 0, 100, 20), &plain, 1));
  ASSERT_TRUE(b.CreateEx(0, "EDIT", "x", WS_CHILD | WS_VISIBLE, At(0, 0, 100, 20), &colouring, 1));
  CRecordingDC reflected, parents;
  a.PaintTo(reflected);
  b.PaintTo(parents);
  // One painting asks once, with the kind for edit fields.
  EXPECT_EQ(a.kinds, std::vector<UINT>{CTLCOLOR_EDIT});
  // Checked first, as the next line reads element 0.
  ASSERT_FALSE(reflected.Of("fill").empty());
  EXPECT_EQ(reflected.Of("fill")[0].colour, RGB(9, 9, 9));
  EXPECT_TRUE(b.kinds.empty());  // the parent's own entry answers first
  ASSERT_FALSE(parents.Of("fill").empty());
  EXPECT_EQ(parents.Of("fill")[0].colour, RGB(1, 2, 3));
  plain.DestroyWindow();
  colouring.DestroyWindow();
}

TEST(Edit, TheParentColoursTheFieldAndTheSelectionShowsWithTheFocus) {
  Colouring parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP, At(0, 0, 300, 200), nullptr, 0));
  CEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, "EDIT", "abcdef", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, At(0, 0, 100, 20), &parent, 1));
  // Selected before the focus arrives, so the two paintings differ in the focus alone.
  edit.SetSel(1, 3);
  CRecordingDC unfocused;
  edit.PaintTo(unfocused);
  ASSERT_FALSE(unfocused.Of("fill").empty());
  // The first fill is the background, in the colour the parent set on the device.
  EXPECT_EQ(unfocused.Of("fill")[0].colour, RGB(1, 2, 3));
  ASSERT_EQ(unfocused.Of("text").size(), 1u);
  EXPECT_EQ(unfocused.Of("text")[0].text, "abcdef");
  EXPECT_EQ(unfocused.Of("text")[0].colour, RGB(200, 0, 0));
  EXPECT_EQ(unfocused.Of("fill").size(), 1u);  // no selection without the focus
  edit.SetFocus();
  CRecordingDC focused;
  edit.PaintTo(focused);
  ASSERT_EQ(focused.Of("fill").size(), 2u);
  // A character is 6 pixels wide and the text starts at 2: the selection from 1 to 3 covers 2 + 6
  // = 8 to 2 + 18 = 20.
  EXPECT_EQ(focused.Of("fill")[1].rect, CRect(8, 0, 20, 13));  // characters 1 and 2
  EXPECT_EQ(focused.Of("line").size(), 1u);                    // the caret
  parent.DestroyWindow();
}

TEST(Edit, HorizontalScrollKeepsTheCaretInSight) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP, At(0, 0, 300, 200), nullptr, 0));
  CEdit narrow, fixed;
  ASSERT_TRUE(narrow.CreateEx(0, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, At(0, 0, 40, 20), &parent, 1));
  ASSERT_TRUE(fixed.CreateEx(0, "EDIT", "", WS_CHILD, At(0, 40, 40, 20), &parent, 2));
  Beeps beeps;
  // Twelve characters need 72 pixels, and a field 40 wide shows 36. One field scrolls to follow
  // the caret, the other refuses the last six with a beep each.
  for (char c : std::string("abcdefghijkl")) {
    CWnd::AfxDispatchInput(&narrow, WM_CHAR, static_cast<WPARAM>(c), 1);
    CWnd::AfxDispatchInput(&fixed, WM_CHAR, static_cast<WPARAM>(c), 1);
  }
  EXPECT_EQ(narrow.GetWindowText(), "abcdefghijkl");
  EXPECT_GT(narrow.GetFirstVisible(), 0);
  // Without ES_AUTOHSCROLL the field takes what it can show (36 pixels: six characters).
  EXPECT_EQ(fixed.GetWindowText(), "abcdef");
  EXPECT_EQ(beeps.count, 6);
  // Widened so that all of it fits, the line shows from its start again.
  narrow.MoveWindow(At(0, 0, 200, 20));
  EXPECT_EQ(narrow.GetFirstVisible(), 0);
}

// --- timers ---------------------------------------------------------------------------

TEST(Timers, FireInDeadlineOrderAndAreKilledAndSetFromAHandler) {
  // The test's own clock: time stands still until now is moved.
  Clock clock;
  Probe w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "t", WS_POPUP, At(0, 0, 10, 10), nullptr, 0));
  // Set in another order than they fall due, so the order of firing cannot come from the order of
  // setting.
  w.SetTimer(1, 300);
  w.SetTimer(2, 100);
  w.SetTimer(3, 200);
  EXPECT_EQ(AfxNextTimerDelay(), 100);
  // One millisecond short of the first deadline: nothing may fire.
  clock.now += 99;
  EXPECT_EQ(AfxRunDueTimers(), 0);
  clock.now += 201;  // all three due
  // At 300 the timer of 100 has been due more than once, yet it fires a single time; late ticks
  // are not made up.
  EXPECT_EQ(AfxRunDueTimers(), 3);
  EXPECT_EQ(w.timers, (std::vector<UINT_PTR>{2, 3, 1}));
  w.timers.clear();
  EXPECT_TRUE(w.KillTimer(2));
  // The timer is gone already, so there is nothing to kill.
  EXPECT_FALSE(w.KillTimer(2));
  // Kills the timer being handled and sets a new one, so the timers change while due ones are
  // being run.
  w.onTimer = [&](UINT_PTR id) {
    if (id == 3) {
      w.KillTimer(3);
      w.SetTimer(4, 50);
    }
  };
  // The clock stands at 500. Timer 3 is due; timer 1, with its 300, is not until 600. Timer 4, set
  // in the handler, must wait its own 50.
  clock.now += 200;
  AfxPumpMessages();
  EXPECT_EQ(w.timers, (std::vector<UINT_PTR>{3}));
  EXPECT_EQ(AfxNextTimerDelay(), 50);
  // At 550 timer 4 fires alone; timer 3 was killed and stays silent.
  clock.now += 50;
  AfxPumpMessages();
  EXPECT_EQ(w.timers, (std::vector<UINT_PTR>{3, 4}));
  w.DestroyWindow();
  EXPECT_EQ(AfxNextTimerDelay(), -1);  // a window's timers end with it
}

TEST(Timers, TheHeadlessLoopSleepsUntilTheDeadline) {
  // The real clock: the loop wakes for the timer without anything posted.
  Probe w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "t", WS_POPUP, At(0, 0, 10, 10), nullptr, 0));
  // Short, as the test really waits for it.
  w.SetTimer(9, 20);
  AfxGetGuiLoop()->RunUntil([&] { return !w.timers.empty(); });
  EXPECT_EQ(w.timers, (std::vector<UINT_PTR>{9}));
  w.DestroyWindow();
}

// --- pointer ----------------------------------------------------------------------------

TEST(Pointer, CaptureTakesPointerMessagesFromElsewhereAndClipCursorClampsThem) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, At(100, 100, 400, 300), nullptr, 0));
  Probe a, b;
  ASSERT_TRUE(a.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, At(0, 0, 100, 100), &top, 1));
  ASSERT_TRUE(b.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, At(200, 0, 100, 100), &top, 2));
  // Window a covers 100 to 200 across the screen and b covers 300 to 400, so 110 lies in a and 310
  // in b.
  EXPECT_EQ(CWnd::WindowFromPoint(CPoint(110, 110)), &a);
  EXPECT_EQ(CWnd::WindowFromPoint(CPoint(310, 110)), &b);
  a.SetCapture();
  EXPECT_EQ(CWnd::GetCapture(), &a);
  // (5, 5) in b is (305, 105) on the screen. Seen from a, whose corner is at (100, 100), that is
  // (205, 5).
  CWnd::AfxDispatchInput(&b, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  ASSERT_EQ(a.points.size(), 1u);
  EXPECT_EQ(a.points[0], CPoint(205, 5));  // in a's coordinates
  EXPECT_TRUE(b.points.empty());
  // Confined to a's screen rectangle: the drag's positions stay inside.
  CRect clip;
  a.GetWindowRect(&clip);
  ClipCursor(&clip);
  // (150, 40) in a is (250, 140) on the screen. The clip ends before 200, so x becomes 199, which
  // is 99 in a.
  CWnd::AfxDispatchInput(&a, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 40));
  // The cast packs -20 into 16 bits, and it must be read back with its sign. The screen point (80,
  // 600) is pulled to (100, 199), which is (0, 99) in a.
  CWnd::AfxDispatchInput(&a, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-20), 500));
  EXPECT_EQ(a.points[1], CPoint(99, 40));
  EXPECT_EQ(a.points[2], CPoint(0, 99));
  CPoint where;
  // The stored cursor position is the clamped one, not the one asked for.
  GetCursorPos(&where);
  EXPECT_EQ(where, CPoint(100, 199));
  // Clip and capture belong to the whole layer, not to a window; both are undone so that later
  // tests start free.
  ClipCursor(nullptr);
  ReleaseCapture();
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // Without the capture the message goes to the window it names, in that window's own coordinates.
  CWnd::AfxDispatchInput(&b, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(b.points.size(), 1u);
  EXPECT_EQ(a.points.size(), 3u);
}

TEST(Pointer, CursorsAndTheWaitCursor) {
  EXPECT_EQ(AfxCursorId(LoadCursor(nullptr, IDC_SIZEWE)), IDC_SIZEWE_ID);
  // A number that names no known cursor gives null.
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(5)), nullptr);
  // A cursor other than the arrow, so the return to it below can be seen.
  SetCursor(LoadCursor(nullptr, IDC_SIZENS));
  CWnd w;
  w.BeginWaitCursor();
  // Wait cursors nest. After two begins the first end still shows the wait cursor, and the second
  // brings back the one from before.
  w.BeginWaitCursor();
  EXPECT_EQ(AfxCursorId(GetCursor()), IDC_WAIT_ID);
  w.EndWaitCursor();
  EXPECT_EQ(AfxCursorId(GetCursor()), IDC_WAIT_ID);
  w.EndWaitCursor();
  EXPECT_EQ(AfxCursorId(GetCursor()), IDC_SIZENS_ID);
  // The cursor is shared by all windows and outlives the test, so it is set back.
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

// --- scroll bars --------------------------------------------------------------------------

TEST(ScrollBars, InfoRoundTripsAndClicksSendTheCodes) {
  Probe w;
  // The bar takes 16 of the 116 pixels across, which leaves a client area of 100.
  ASSERT_TRUE(w.CreateEx(0, nullptr, "s", WS_POPUP | WS_VSCROLL, At(0, 0, 116, 216), nullptr, 0));
  CRect client;
  w.GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 100, 216));  // the bar takes its strip
  // Range, position and track position are chosen beyond 65,535, more than the 16 bits in a scroll
  // message can hold.
  SCROLLINFO in{sizeof(SCROLLINFO), SIF_ALL, 0, 200000, 1000, 70000, 0};
  w.SetScrollInfo(SB_VERT, &in);
  SCROLLINFO out{};
  w.GetScrollInfo(SB_VERT, &out, SIF_ALL);
  EXPECT_EQ(out.nMin, 0);
  EXPECT_EQ(out.nMax, 200000);
  EXPECT_EQ(out.nPage, 1000u);
  EXPECT_EQ(out.nPos, 70000);
  EXPECT_EQ(out.nTrackPos, 70000);
  // A position past the last page is pulled back.
  EXPECT_EQ(w.SetScrollPos(SB_VERT, 300000), 70000);
  EXPECT_EQ(w.GetScrollPos(SB_VERT), 199001);
  // The middle of the range puts the thumb near the middle of the bar, with track to click on both
  // sides.
  w.SetScrollPos(SB_VERT, 100000);
  CRect bar = w.GetScrollBarRect(SB_VERT);
  EXPECT_EQ(bar, CRect(100, 0, 116, 216));
  // x = 108 is the middle of the strip from 100 to 116, outside the client area.
  auto click = [&](int y) {
    CWnd::AfxDispatchInput(&w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(108, static_cast<WORD>(y)));
    CWnd::AfxDispatchInput(&w, WM_LBUTTONUP, 0, MAKELPARAM(108, static_cast<WORD>(y)));
  };
  click(3);    // top arrow
  click(212);  // bottom arrow
  click(30);   // above the thumb (in the middle)
  click(190);  // below it
  // Each press sends its code and each release SB_ENDSCROLL. None of these codes carries a
  // position, so the second number is 0.
  EXPECT_EQ(w.scrolls, (std::vector<std::pair<UINT, UINT>>{{SB_LINEUP, 0}, {SB_ENDSCROLL, 0}, {SB_LINEDOWN, 0},
                                                           {SB_ENDSCROLL, 0}, {SB_PAGEUP, 0}, {SB_ENDSCROLL, 0},
                                                           {SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}));
  EXPECT_TRUE(w.points.empty());  // the bar's clicks are not the client's
  // Dragging the thumb: the track position above 65,535 comes whole from GetScrollInfo.
  w.scrolls.clear();
  // Presses the thumb. This alone sends nothing: the single entry below comes from the move.
  CWnd::AfxDispatchInput(&w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(108, 108));
  CWnd::AfxDispatchInput(&w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(108, 150));
  ASSERT_EQ(w.scrolls.size(), 1u);
  EXPECT_EQ(w.scrolls[0].first, SB_THUMBTRACK);
  w.GetScrollInfo(SB_VERT, &out, SIF_ALL);
  EXPECT_GT(out.nTrackPos, 65535);
  // The message holds the low 16 bits of the track position. A position of 140000, for instance,
  // would arrive as 140000 - 131072 = 8928.
  EXPECT_EQ(static_cast<UINT>(out.nTrackPos & 0xFFFF), w.scrolls[0].second);
  EXPECT_EQ(out.nPos, 100000);  // the owner moves the position
  // Letting go sends the final thumb position first, then the end of scrolling, and gives up the
  // capture.
  CWnd::AfxDispatchInput(&w, WM_LBUTTONUP, 0, MAKELPARAM(108, 150));
  EXPECT_EQ(w.scrolls.back().first, SB_ENDSCROLL);
  EXPECT_EQ(w.scrolls[w.scrolls.size() - 2].first, SB_THUMBPOSITION);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // Hiding the bar gives its 16 pixels back to the client area.
  w.ShowScrollBar(SB_VERT, FALSE);
  w.GetClientRect(&client);
  EXPECT_EQ(client.Width(), 116);
}

TEST(ScrollBars, ScrollWindowMovesThePaintedContent) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, At(0, 0, 200, 200), nullptr, 0));
  CStatic label;
  ASSERT_TRUE(label.CreateEx(0, nullptr, "x", WS_CHILD | WS_VISIBLE, At(10, 50, 50, 20), &top, 1));
  // Scrolling by -30 moves the child windows too: the label goes from y = 50 to y = 20.
  top.ScrollWindow(0, -30);
  CRect r;
  label.GetWindowRect(&r);
  // GetWindowRect answers in screen coordinates, so the result is turned back into the parent's.
  top.ScreenToClient(&r);
  EXPECT_EQ(r, At(10, 20, 50, 20));
}

// --- menus ----------------------------------------------------------------------------------

class Scripted final : public CMenuServiceA {
 public:
  // Installs itself for its own lifetime and puts the former service back at the end, even when a
  // test stops early.
  Scripted() { m_prev = AfxSetMenuService(this); }
  ~Scripted() { AfxSetMenuService(m_prev); }
  UINT Track(CMenu& menu, CPoint, CWnd*) override {
    // Copies the flags as they stand when the menu would open, which is after the owner has
    // updated the items.
    for (const CMenu::Item& i : menu.Items()) states.push_back(i.flags);
    return choice;
  }
  // The id to answer as if the user had picked it; 0 means no choice.
  UINT choice = 0;
  std::vector<UINT> states;

 private:
  CMenuServiceA* m_prev;
};

TEST(Menus, TrackRunsTheUpdatePassAndPostsTheChosenCommand) {
  Scripted script;
  Probe owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "o", WS_POPUP, At(0, 0, 10, 10), nullptr, 0));
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 100, "&First");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, 101, "Second");
  // The owner handles 100 to 102, so nobody takes 555. It shows what the update pass does to such
  // an item.
  menu.AppendMenu(MF_STRING | MF_CHECKED, 555, "Nobody's");
  EXPECT_EQ(menu.GetMenuItemCount(), 4);
  EXPECT_EQ(menu.GetMenuState(1, MF_BYPOSITION), MF_SEPARATOR);
  // An id that is not in the menu answers with all bits set.
  EXPECT_EQ(menu.GetMenuState(999, MF_BYCOMMAND), 0xFFFFFFFFu);
  script.choice = 101;
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 5, 5, &owner));
  // 100 has a handler and stays plain, the separator is left alone, 101 is checked by the owner's
  // update handler, and 555 is greyed but keeps its check mark.
  EXPECT_EQ(script.states, (std::vector<UINT>{0, MF_SEPARATOR, MF_CHECKED, MF_GRAYED | MF_CHECKED}));
  EXPECT_TRUE(owner.commands.empty());  // posted, as the desktop does
  // The command was waiting in the queue; pumping brings it to the owner.
  AfxPumpMessages();
  EXPECT_EQ(owner.commands, (std::vector<UINT>{101}));
  // A greyed item cannot be chosen; TPM_RETURNCMD answers without sending.
  script.choice = 555;
  EXPECT_FALSE(menu.TrackPopupMenu(0, 5, 5, &owner));
  script.choice = 100;
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 5, 5, &owner), 100);
  AfxPumpMessages();
  // Still the one command from before: neither the refused choice nor the returned one was posted.
  EXPECT_EQ(owner.commands.size(), 1u);
  EXPECT_TRUE(menu.RemoveMenu(555, MF_BYCOMMAND));
  // Answers the state before the change; the next line reads the new one.
  EXPECT_EQ(menu.EnableMenuItem(100, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(menu.GetMenuState(0, MF_BYPOSITION), MF_GRAYED);
  owner.DestroyWindow();
}

const AfxMenuItemTemplate kEditItems[] = {
    {AFX_MENU_ITEM, "&Cut", 300, nullptr, 0},
    {AFX_MENU_SEPARATOR, nullptr, 0, nullptr, 0},
    {AFX_MENU_ITEM, "&Paste", 301, nullptr, 0},
};
// A pop-up entry carries a pointer to its own items and their number, 3; a plain entry has a null
// pointer and 0.
const AfxMenuItemTemplate kBar[] = {
    {AFX_MENU_POPUP, "&Edit", 0, kEditItems, 3},
    {AFX_MENU_ITEM, "&About", 302, nullptr, 0},
};
const AfxMenuTemplate kMenuTemplate = {kBar, 2};
// Filed under the address of kMark, the same handle the test passes to LoadMenu.
const AfxResource kMenuRes(reinterpret_cast<HINSTANCE>(&kMark), RT_MENU, 911, &kMenuTemplate);

TEST(Menus, ALoadedMenuOwnsItsSubMenusAndKeepsOneDefaultItem) {
  CMenu menu;
  // A number without a resource fails and leaves the menu unmade, so the next load can still
  // succeed.
  EXPECT_FALSE(menu.LoadMenu(reinterpret_cast<HINSTANCE>(&kMark), 912));
  ASSERT_TRUE(menu.LoadMenu(reinterpret_cast<HINSTANCE>(&kMark), 911));
  EXPECT_FALSE(menu.LoadMenu(911));  // made already
  ASSERT_EQ(menu.GetMenuItemCount(), 2);
  CMenu* edit = menu.GetSubMenu(0);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetMenuItemCount(), 3);
  EXPECT_EQ(edit->GetMenuState(1, MF_BYPOSITION), MF_SEPARATOR);
  // Positions count the separator: Cut is 0, the separator 1 and Paste 2.
  EXPECT_EQ(edit->GetMenuItemID(2), 301u);
  EXPECT_EQ(menu.GetMenuItemID(1), 302u);
  // All bits set means that there is no default item.
  EXPECT_EQ(edit->GetDefaultItem(), 0xFFFFFFFFu);
  EXPECT_TRUE(edit->SetDefaultItem(301));
  EXPECT_EQ(edit->GetDefaultItem(), 301u);
  EXPECT_EQ(edit->GetDefaultItem(MF_BYPOSITION), 2u);
  // TRUE makes the 0 a position rather than an id. The default moves from Paste to Cut, so one
  // item has it at a time.
  EXPECT_TRUE(edit->SetDefaultItem(0, TRUE));
  EXPECT_EQ(edit->GetDefaultItem(), 300u);
  // An id that is not found changes nothing; the default set before stays.
  EXPECT_FALSE(edit->SetDefaultItem(999));
  EXPECT_EQ(edit->GetDefaultItem(), 300u);
  // The sub-menu goes with its owner, so the pointer edit must not be used after this.
  EXPECT_TRUE(menu.DestroyMenu());
  EXPECT_EQ(menu.GetMenuItemCount(), -1);
}

// --- the delivery boundary -------------------------------------------------------------------

TEST(Delivery, AnExceptionOutOfAHandlerIsReportedOnceAndDeleted) {
  Boxes boxes;
  int after = 0;
  AfxDeliverReporting([] { AfxThrowInvalidArgException(); });
  // A second delivery shows that the failure before it does not stop later ones.
  AfxDeliverReporting([&] { ++after; });
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(after, 1);
}

TEST(ListCtrl, FocusViewStylesAndColumnWidths) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, At(0, 0, 300, 200), nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | LVS_REPORT, At(0, 0, 200, 100), &top, 1));
  list.InsertColumn(0, "Name", 0, 50);
  list.InsertItem(0, "a");
  list.InsertItem(1, "abcdefghij");
  list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
  // One row holds the focus mark at a time: giving it to row 1 takes it from row 0.
  list.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 1);
  EXPECT_EQ(list.GetItemState(0, LVIS_FOCUSED), 0u);
  EXPECT_EQ(list.GetStringWidth("abc"), 18);
  EXPECT_TRUE(list.SetColumnWidth(0, LVSCW_AUTOSIZE));
  // The longest text has 10 characters of 6 pixels, so the column gets 60 and a margin of 12.
  EXPECT_EQ(list.GetColumnWidth(0), 60 + 12);
  // There is one column, so index 3 is refused.
  EXPECT_FALSE(list.SetColumnWidth(3, 10));
  EXPECT_EQ(list.GetStyle() & LVS_TYPEMASK, LVS_REPORT);
}

TEST(ListCtrl, DeletingAColumnTakesItsTextsAndKeepsTheOthers) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, At(0, 0, 300, 200), nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | LVS_REPORT, At(0, 0, 200, 100), &top, 1));
  list.InsertColumn(0, "A", LVCFMT_LEFT, 40);
  list.InsertColumn(1, "B", LVCFMT_RIGHT, 50);
  list.InsertColumn(2, "C", LVCFMT_CENTER, 60);
  list.InsertItem(0, "a0");
  // Marks the cell as answered by the parent. The mark belongs to the column about to be deleted.
  list.SetItemText(0, 1, LPSTR_TEXTCALLBACK);
  list.SetItemText(0, 2, "c0");
  EXPECT_FALSE(list.DeleteColumn(3));
  ASSERT_TRUE(list.DeleteColumn(1));
  ASSERT_EQ(list.GetColumnCount(), 2);
  // Column C has moved from index 2 to 1 and has kept its width of 60.
  EXPECT_EQ(list.GetColumnWidth(1), 60);
  EXPECT_EQ(list.GetItemText(0, 0), "a0");
  // The deleted column's callback flag went with it.
  EXPECT_EQ(list.GetItemText(0, 1), "c0");
  int order[2] = {};
  // The display order is numbered anew and has no gap where the deleted column was.
  ASSERT_TRUE(list.GetColumnOrderArray(order, 2));
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 1);
  // Index 0 both times, as the remaining column moves up after the first deletion.
  ASSERT_TRUE(list.DeleteColumn(0));
  ASSERT_TRUE(list.DeleteColumn(0));
  EXPECT_EQ(list.GetColumnCount(), 0);
}


// The list's parent: every LVN_ITEMCHANGED it is told.
class ListParent : public CWnd {
 public:
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT*) override {
    // The header comes first in each notification structure, so its code can be read before the
    // rest is known to fit.
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
    if (nm->hdr.code == LVN_ITEMCHANGED) changes.push_back(nm->iItem);
    return TRUE;
  }
  std::vector<int> changes;
};

// A parent that refuses every selection change of row 1.
class VetoingParent : public CWnd {
 public:
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
    // A non-zero result refuses the change. The XOR of the old and new state leaves the bits that
    // differ, so row 1 is refused when its selection bit changes, while a change of the focus mark
    // alone passes.
    if (nm->hdr.code == LVN_ITEMCHANGING) {
      asked.push_back(nm->iItem);
      *result = nm->iItem == 1 && ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED) != 0;
    }
    // Comes after a change that was carried out, so a refused row is in asked but not in changes.
    if (nm->hdr.code == LVN_ITEMCHANGED) changes.push_back(nm->iItem);
    return TRUE;
  }
  std::vector<int> asked, changes;
};

TEST(ListCtrl, TheParentCanRefuseAStateChange) {
  VetoingParent top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, At(0, 0, 200, 200), nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | LVS_REPORT, At(0, 0, 150, 100), &top, 1));
  list.InsertColumn(0, "A", LVCFMT_LEFT, 60);
  for (int i = 0; i < 3; ++i) list.InsertItem(i, "row");
  EXPECT_TRUE(list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_FALSE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), 0u);
  EXPECT_TRUE(list.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED));  // not a selection change
  // Row 1 was asked about twice: for the refused selection and for the focus mark. changes has it
  // once.
  EXPECT_EQ(top.asked, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(top.changes, (std::vector<int>{0, 1}));
  top.DestroyWindow();
}

TEST(ListCtrl, GeometryScrollingAndColumnOrder) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, At(0, 0, 400, 300), nullptr, 0));
  CListCtrl list;
  // Header 20, then rows of 17: 100 - 20 = 80 holds 4 whole rows.
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | LVS_REPORT, At(0, 0, 150, 100), &top, 1));
  CImageList images;
  images.Create(16, 16, ILC_COLOR24, 1, 1);
  list.InsertColumn(0, "A", LVCFMT_LEFT, 60);
  list.InsertColumn(1, "B", LVCFMT_RIGHT, 70);
  list.InsertColumn(2, "C", LVCFMT_CENTER, 50);
  for (int i = 0; i < 10; ++i) list.InsertItem(i, "row");
  EXPECT_EQ(list.SendMessage(LVM_GETCOUNTPERPAGE), 4);
  CRect r;
  // The message takes the part wanted in the left field of the rectangle it then fills.
  r.left = LVIR_BOUNDS;
  ASSERT_TRUE(list.SendMessage(LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)));
  // Row 2 starts at 20 + 2 x 17 = 54. The bounds run across all the columns: 60 + 70 + 50 = 180.
  EXPECT_EQ(r, CRect(0, 20 + 34, 180, 20 + 51));
  list.GetItemRect(0, &r, LVIR_LABEL);
  EXPECT_EQ(r, CRect(0, 20, 60, 37));
  // Small images put an icon in front of the label: 16 pixels and 2 more, so the label starts at
  // 18 instead of 0.
  list.SetImageList(&images, LVSIL_SMALL);
  list.GetItemRect(0, &r, LVIR_ICON);
  EXPECT_EQ(r, CRect(0, 20, 18, 37));
  list.GetItemRect(0, &r, LVIR_LABEL);
  EXPECT_EQ(r, CRect(18, 20, 60, 37));
  LVCOLUMN column{};
  // The mask says which fields are to be filled; the others stay zero.
  column.mask = LVCF_FMT | LVCF_WIDTH;
  ASSERT_TRUE(list.SendMessage(LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&column)));
  EXPECT_EQ(column.fmt, LVCFMT_RIGHT);
  EXPECT_EQ(column.cx, 70);
  EXPECT_EQ(list.SendMessage(LVM_GETCOLUMNWIDTH, 2), 50);

  // Whole rows down, pixels across (at most the columns' overhang).
  list.SendMessage(LVM_SCROLL, 100, 40);
  // 40 pixels down hold two whole rows of 17, so the top row is 2. Across, 100 is cut to the 30
  // pixels by which the columns pass the view.
  EXPECT_EQ(list.SendMessage(LVM_GETTOPINDEX), 2);
  EXPECT_EQ(list.GetScrollX(), 180 - 150);
  EXPECT_EQ(list.HitTest(CPoint(5, 25)), 2);
  int column0 = -1;
  // With 30 pixels scrolled, x = 35 is 65 in the columns' own measure, just past the first one's
  // 60.
  list.HitTest(CPoint(35, 25), &column0);
  EXPECT_EQ(column0, 1);
  // Far beyond the start; both directions stop at 0.
  list.Scroll(CSize(-1000, -1000));
  EXPECT_EQ(list.GetTopIndex(), 0);
  EXPECT_TRUE(list.EnsureVisible(9, FALSE));
  // Four rows fit, so showing row 9 as the last needs 9 - 4 + 1 = 6 at the top.
  EXPECT_EQ(list.GetTopIndex(), 6);

  // Display order: the header tells each column's position.
  int order[] = {2, 0, 1};
  // Names column 2 twice and column 0 not at all, so it is no order and must be refused.
  int bad[] = {2, 2, 1};
  EXPECT_FALSE(list.SetColumnOrderArray(3, bad));
  ASSERT_TRUE(list.SendMessage(LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order)));
  HDITEM item{};
  item.mask = HDI_ORDER;
  ASSERT_TRUE(list.GetHeaderCtrl()->SendMessage(HDM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  // The order lists columns from left to right: 2, 0, 1. Column 0 therefore stands at position 1,
  // and column 2 starts at x = 0.
  EXPECT_EQ(item.iOrder, 1);
  list.GetHeaderCtrl()->GetItemRect(2, &r);
  EXPECT_EQ(r.left, 0);
  list.SetTextColor(RGB(1, 2, 3));
  EXPECT_EQ(static_cast<COLORREF>(list.SendMessage(LVM_GETTEXTCOLOR)), RGB(1, 2, 3));
}

// Records the header's creation and the column clicks the list tells.
class HeaderWatch : public CListCtrl {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // In this notice the low word tells the event, the high word the child's id, and lParam is the
    // child's handle.
    if (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_CREATE) {
      created.push_back({static_cast<int>(HIWORD(wParam)), reinterpret_cast<HWND>(lParam)});
      // The takeover happens inside the notice, before the base handles it, so the list finds the
      // new object in place from then on.
      if (takeOver != nullptr) takeOver->SubclassWindow(reinterpret_cast<HWND>(lParam));
    }
    return CListCtrl::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<int, HWND>> created;
  // Not owned. While it is null the header stays with the object the list made for it.
  CWnd* takeOver = nullptr;
};

class ColumnClicks : public CWnd {
 public:
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT*) override {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
    // For a column click the column's number is in iSubItem.
    if (nm->hdr.code == LVN_COLUMNCLICK) clicks.push_back(nm->iSubItem);
    return TRUE;
  }
  std::vector<int> clicks;
};

class OwnHeader : public CHeaderCtrl {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LBUTTONDOWN) ++presses;
    // Counts and passes on: the base must still see the press, or the list's parent would not hear
    // of the click.
    return CHeaderCtrl::WindowProc(message, wParam, lParam);
  }
  int presses = 0;
};

TEST(ListCtrl, TheHeaderIsAChildWindowThatCanBeTakenOver) {
  ColumnClicks top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, At(0, 0, 400, 300), nullptr, 0));
  // Made with the list: child 0, hidden until there are columns.
  CListCtrl plain;
  ASSERT_TRUE(plain.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, At(0, 0, 150, 100), &top, 1));
  auto* header = reinterpret_cast<HWND>(plain.SendMessage(LVM_GETHEADER));
  ASSERT_NE(header, nullptr);
  CWnd* h = CWnd::FromHandle(header);
  EXPECT_EQ(plain.GetDlgItem(0), h);
  char name[32];
  GetClassName(header, name, sizeof name);
  EXPECT_STREQ(name, "SysHeader32");
  EXPECT_FALSE(h->IsWindowVisible());
  // The window exists, as the child with id 0 shows, but without columns the list does not offer
  // it as its header.
  EXPECT_EQ(plain.GetHeaderCtrl(), nullptr);
  plain.InsertColumn(0, "A", LVCFMT_LEFT, 60);
  plain.InsertColumn(1, "B", LVCFMT_LEFT, 70);
  EXPECT_EQ(plain.GetHeaderCtrl(), h);
  CRect r;
  h->GetWindowRect(&r);
  plain.ScreenToClient(&r);
  // As wide as the list, 150, not as the columns, which make 130.
  EXPECT_EQ(r, CRect(0, 0, 150, CHeaderCtrl::Height()));
  // A press on the header window is the list's column click.
  h->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(65, 5));
  // x = 65 is past the first column's 60, so the click is for column 1.
  EXPECT_EQ(top.clicks, (std::vector<int>{1}));

  // Made later, when the style comes to want one: the list hears of it and
  // may give the window to an object of its own.
  HeaderWatch list;
  OwnHeader own;
  // Set before the list is created, so it is ready whenever the header is made.
  list.takeOver = &own;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, At(0, 0, 150, 100),
                            &top, 2));
  list.InsertColumn(0, "A", LVCFMT_LEFT, 60);
  // With LVS_NOCOLUMNHEADER no header window is made at all, even once there is a column.
  EXPECT_EQ(list.SendMessage(LVM_GETHEADER), 0);
  EXPECT_TRUE(list.created.empty());
  // Taking the style away makes the header at once; the notice reaches the list during this call.
  list.ModifyStyle(LVS_NOCOLUMNHEADER, 0);
  ASSERT_EQ(list.created.size(), 1u);
  EXPECT_EQ(list.created[0].first, 0);
  EXPECT_EQ(list.GetHeaderCtrl(), &own);
  EXPECT_EQ(reinterpret_cast<HWND>(list.SendMessage(LVM_GETHEADER)), own.GetSafeHwnd());
  EXPECT_TRUE(own.IsWindowVisible());
  // The object taken over knows the column that was inserted before it existed.
  EXPECT_EQ(own.GetItemCount(), 1);
  own.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(own.presses, 1);
  EXPECT_EQ(top.clicks, (std::vector<int>{1, 0}));
  // The rows start below it; without it again they start at the top.
  list.InsertItem(0, "row");
  // y = 3 falls on the header, which is no row.
  EXPECT_EQ(list.HitTest(CPoint(5, 3)), -1);
  list.ModifyStyle(0, LVS_NOCOLUMNHEADER);
  EXPECT_EQ(list.GetHeaderCtrl(), nullptr);
  EXPECT_FALSE(own.IsWindowVisible());
  EXPECT_EQ(list.HitTest(CPoint(5, 3)), 0);
  // Still one creation: putting the style back hid the header window and made no other.
  EXPECT_EQ(list.created.size(), 1u);
}

TEST(ListCtrl, RepaintsCoverTheRowsThatChanged) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, At(0, 0, 400, 300), nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | LVS_REPORT, At(0, 0, 150, 200), &top, 1));
  list.InsertColumn(0, "A", LVCFMT_LEFT, 100);
  for (int i = 0; i < 6; ++i) list.InsertItem(i, "row");
  // The band from one row to another, both included: below a header of 20, row 2 covers y from 54
  // to 71, over the list's whole width.
  auto row = [](int first, int last) { return CRect(0, 20 + 17 * first, 150, 20 + 17 * (last + 1)); };
  CRect r;
  // Empties the update area, so that the next reading shows what a single step added.
  list.ValidateRect(nullptr);
  EXPECT_FALSE(list.GetUpdateRect(&r));
  // A state change repaints its row; a run of rows the band they cover.
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  ASSERT_TRUE(list.GetUpdateRect(&r));
  EXPECT_EQ(r, row(2, 2));
  list.ValidateRect(nullptr);
  // Both ends are included: rows 1, 2 and 3.
  EXPECT_TRUE(list.SendMessage(LVM_REDRAWITEMS, 1, 3));
  list.GetUpdateRect(&r);
  EXPECT_EQ(r, row(1, 3));
  // Inserting or deleting repaints from the row down.
  list.ValidateRect(nullptr);
  list.DeleteItem(4);
  list.GetUpdateRect(&r);
  // The rows after the deleted one move up, so all below its top, 20 + 68 = 88, has to be painted
  // again.
  EXPECT_EQ(r, CRect(0, 20 + 17 * 4, 150, 200));
  // Held repaints gather and come as one; a paint empties the area.
  list.ValidateRect(nullptr);
  list.SendMessage(WM_SETREDRAW, FALSE);
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  list.SendMessage(WM_SETREDRAW, TRUE);
  list.GetUpdateRect(&r);
  // One rectangle around both held changes, rows 0 and 1.
  EXPECT_EQ(r, row(0, 1));
  CRecordingDC dc;
  list.PaintTo(dc);
  EXPECT_FALSE(list.GetUpdateRect(&r));
}

TEST(ListCtrl, KeysMoveTheFocusedSelectedRowAndItsFocusMark) {
  ListParent top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, At(0, 0, 400, 300), nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, At(0, 0, 150, 190),
                            &top, 1));
  list.InsertColumn(0, "A", LVCFMT_LEFT, 100);
  for (int i = 0; i < 30; ++i) list.InsertItem(i, "row");
  // 190 less the header's 20 holds ten rows of 17.
  ASSERT_EQ(list.GetCountPerPage(), 10);
  list.SetItemState(0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  list.SetFocus();
  // Masked, as the answer may carry other wishes beside the arrows.
  EXPECT_EQ(list.SendMessage(WM_GETDLGCODE) & DLGC_WANTARROWS, DLGC_WANTARROWS);
  auto press = [&](int key, int times = 1) {
    for (int i = 0; i < times; ++i) CWnd::AfxDispatchInput(&list, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
  };
  auto focused = [&] { return list.GetNextItem(-1, LVNI_FOCUSED); };
  // Forgets the changes made while setting up, so the last entry comes from a key.
  top.changes.clear();
  press(VK_DOWN, 25);
  EXPECT_EQ(focused(), 25);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 25);
  // No second selected row: the selection has moved with the focus and has not grown.
  EXPECT_EQ(list.GetNextItem(25, LVNI_SELECTED), -1);
  // Scrolled no further than needed: row 25 is the last of ten, so the top is 25 - 10 + 1 = 16.
  EXPECT_EQ(list.GetTopIndex(), 16);
  EXPECT_FALSE(top.changes.empty());
  EXPECT_EQ(top.changes.back(), 25);
  press(VK_UP);
  EXPECT_EQ(focused(), 24);
  press(VK_HOME);
  EXPECT_EQ(focused(), 0);
  EXPECT_EQ(list.GetTopIndex(), 0);
  press(VK_NEXT);
  // A page down goes on by ten rows, and row 10 becomes the last in view, with row 1 at the top.
  EXPECT_EQ(focused(), 10);
  EXPECT_EQ(list.GetTopIndex(), 1);
  press(VK_END);
  EXPECT_EQ(focused(), 29);
  EXPECT_EQ(list.GetTopIndex(), 20);
  press(VK_PRIOR);
  // 29 - 10 = 19 lies above the top row 20, so the view moves up by one and row 19 is its first.
  EXPECT_EQ(focused(), 19);
  EXPECT_EQ(list.GetTopIndex(), 19);

  // The focus mark: on the focused row while the list holds the focus.
  auto marks = [&] {
    // A new recording each time, so marks of an earlier painting do not count.
    CRecordingDC dc;
    list.PaintTo(dc);
    return dc.Of("focusrect");
  };
  auto drawn = marks();
  ASSERT_EQ(drawn.size(), 1u);
  // Row 19 is the top row, so its mark lies directly below the header. It spans the column's 100
  // pixels, not the list's 150.
  EXPECT_EQ(drawn[0].rect, CRect(0, 20 + 17 * (19 - 19), 100, 20 + 17));
  top.SetFocus();
  EXPECT_TRUE(marks().empty());
}


// Owner-drawn rows: the parent measures, the list (unanswered) draws.
class DrawnList : public CListCtrl {
 public:
  // Keeps a copy of each request, so the test can look at them after the painting.
  void DrawItem(LPDRAWITEMSTRUCT item) override { drawn.push_back(*item); }
  std::vector<DRAWITEMSTRUCT> drawn;
};

class MeasuringParent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_MEASUREITEM) {
      ++asked;
      // The height goes back through the structure; TRUE says that the question was answered.
      reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)->itemHeight = static_cast<UINT>(height);
      return TRUE;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  int height = 24;
  int asked = 0;
};

TEST(ListCtrl, OwnerDrawnRowsAreMeasuredAndDrawnOneByOne) {
  MeasuringParent top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, At(0, 0, 400, 300), nullptr, 0));
  DrawnList list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED, At(0, 0, 150, 116), &top, 7));
  // Creation asks once, so the height is known before there are any rows.
  EXPECT_EQ(top.asked, 1);
  EXPECT_EQ(list.GetRowHeight(), 24);
  list.InsertColumn(0, "A", LVCFMT_LEFT, 100);
  for (int i = 0; i < 10; ++i) {
    list.InsertItem(i, "row");
    // Data that differs from the index, so a mix-up of the two would show.
    list.SetItemData(i, static_cast<DWORD_PTR>(100 + i));
  }
  EXPECT_EQ(list.GetCountPerPage(), 4);
  list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list.SetFocus();
  CRecordingDC dc;
  list.PaintTo(dc);
  ASSERT_EQ(list.drawn.size(), 4u);  // 20 + 4 x 24 = 116: the rows in view
  EXPECT_EQ(list.drawn[1].CtlType, ODT_LISTVIEW);
  EXPECT_EQ(list.drawn[1].CtlID, 7u);
  EXPECT_EQ(list.drawn[1].itemID, 1u);
  // Both flags, as the list has the focus here.
  EXPECT_EQ(list.drawn[1].itemState, ODS_SELECTED | ODS_FOCUS);
  EXPECT_EQ(list.drawn[1].itemData, 101u);
  // Row 1 starts at 20 + 24 = 44 and is 24 high; the rectangle is as wide as the column.
  EXPECT_EQ(list.drawn[1].rcItem, CRect(0, 44, 100, 68));
  EXPECT_EQ(list.drawn[0].itemState, 0u);
  EXPECT_TRUE(dc.Of("text").size() <= 1u);  // the header's heading only
  // Asked again when its window position changes.
  top.height = 30;
  // The size is the same as before; the call alone makes the list ask again. The 96 pixels below
  // the header then hold three rows of 30.
  list.SetWindowPos(nullptr, 0, 0, 150, 116, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(top.asked, 2);
  EXPECT_EQ(list.GetRowHeight(), 30);
  EXPECT_EQ(list.GetCountPerPage(), 3);
}

TEST(ListCtrl, SelectionStylesAndRunsOfRowsDeleted) {
  MeasuringParent top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, At(0, 0, 400, 300), nullptr, 0));
  DrawnList list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SINGLESEL |
                                                LVS_NOSCROLL,
                            At(0, 0, 150, 116), &top, 7));
  list.InsertColumn(0, "A", LVCFMT_LEFT, 100);
  for (int i = 0; i < 10; ++i) {
    list.InsertItem(i, "row");
    list.SetItemData(i, static_cast<DWORD_PTR>(100 + i));
  }
  // One selected row at most.
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
  // The search goes on from row 2 and finds no other, so row 1 has lost its selection.
  EXPECT_EQ(list.GetNextItem(2, LVNI_SELECTED), -1);
  // No scrolling: the top row stays.
  EXPECT_TRUE(list.EnsureVisible(9, FALSE));
  list.Scroll(CSize(0, 48));
  EXPECT_EQ(list.GetTopIndex(), 0);
  // The selection shows only with the focus, unless always shown.
  CRecordingDC dc;
  list.PaintTo(dc);
  EXPECT_EQ(list.drawn[2].itemState, 0u);
  list.SetFocus();
  // Cleared so that index 2 is row 2 of this painting, not of the one before.
  list.drawn.clear();
  list.PaintTo(dc);
  EXPECT_EQ(list.drawn[2].itemState, static_cast<UINT>(ODS_SELECTED));
  top.SetFocus();
  list.ModifyStyle(0, LVS_SHOWSELALWAYS);
  list.drawn.clear();
  list.PaintTo(dc);
  EXPECT_EQ(list.drawn[2].itemState, static_cast<UINT>(ODS_SELECTED));
  // A run of rows goes at once, each row told.
  EXPECT_FALSE(list.DeleteItems(8, 3));
  EXPECT_TRUE(list.DeleteItems(3, 4));
  EXPECT_EQ(list.GetItemCount(), 6);
  // Rows 3 to 6 are gone, and the row that was 7, with data 107, now stands at 3.
  EXPECT_EQ(list.GetItemData(3), 107u);
}

// A back end whose peers count the repaints asked of them.
class CountingBackend final : public CWndBackendA {
 public:
  class Peer final : public CWndPeerA {
   public:
    explicit Peer(int& paints) : m_paints(paints) {}
    void Update(UINT what) override {
      // An update may ask for several things at once; those without the paint bit are not counted.
      if ((what & paint) != 0) ++m_paints;
    }

   private:
    // Refers to the back end's counter, so the back end must outlive its peers and all of them add
    // to one number.
    int& m_paints;
  };
  std::unique_ptr<CWndPeerA> MakePeer(CWnd&) override { return std::make_unique<Peer>(paints); }
  // A fixed measure, 6 pixels to a character and 13 high, which needs no real font.
  CSize TextExtent(const CString& text) override { return CSize(6 * text.GetLength(), 13); }
  int paints = 0;
};

TEST(WindowLayer, SetRedrawHoldsRepaintsAndOwesOne) {
  CountingBackend backend;
  CWndBackendA* previous = AfxSetWndBackend(&backend);
  {
    // In a block of its own, so the window is gone before the former back end returns.
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "w", WS_POPUP, At(0, 0, 50, 50), nullptr, 0));
    // Creating the window may have asked for paintings already.
    backend.paints = 0;
    wnd.SendMessage(WM_SETREDRAW, FALSE);
    wnd.Invalidate();
    wnd.Invalidate();
    EXPECT_EQ(backend.paints, 0);
    wnd.SendMessage(WM_SETREDRAW, TRUE);
    // Two requests were held, and one painting is owed for both.
    EXPECT_EQ(backend.paints, 1);
    wnd.SendMessage(WM_SETREDRAW, FALSE);
    wnd.SendMessage(WM_SETREDRAW, TRUE);
    EXPECT_EQ(backend.paints, 1);  // nothing asked meanwhile: nothing owed
    wnd.Invalidate();
    EXPECT_EQ(backend.paints, 2);
  }
  AfxSetWndBackend(previous);
}


// The parent of a list that keeps texts for it and logs its notifications.
class NotedParent : public CWnd {
 public:
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT*) override {
    // Read as the bare header first; each branch below casts to the structure that its code
    // brings.
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    codes.push_back(hdr->code);
    if (hdr->code == LVN_GETDISPINFO) {
      auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
      // Writes into the list's own buffer. snprintf stops at cchTextMax and ends the text with a
      // zero.
      snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "given %d.%d", info->item.iItem,
               info->item.iSubItem);
    }
    // The row's own data tells which row went, where an index would soon mean another.
    if (hdr->code == LVN_DELETEITEM) deleted.push_back(reinterpret_cast<NMLISTVIEW*>(lParam)->lParam);
    if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK) {
      auto* nm = reinterpret_cast<NMITEMACTIVATE*>(lParam);
      hits.push_back({nm->iItem, nm->iSubItem});
    }
    return TRUE;
  }
  std::vector<UINT> codes;
  std::vector<LPARAM> deleted;
  std::vector<std::pair<int, int>> hits;
};

TEST(ListCtrl, CallbackTextsItemsStatesAndNotifications) {
  NotedParent top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, At(0, 0, 400, 300), nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, At(0, 0, 200, 150),
                            &top, 3));
  list.InsertColumn(0, "A", LVCFMT_LEFT, 100);
  list.InsertColumn(1, "B", LVCFMT_LEFT, 100);
  // The constant is a marker, not a text: the list asks its parent for the cell when the text is
  // wanted.
  list.InsertItem(0, LPSTR_TEXTCALLBACK);
  list.SetItemText(0, 1, LPSTR_TEXTCALLBACK);
  LVITEM item{};
  item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE | LVIF_IMAGE;
  item.iItem = 1;
  item.pszText = const_cast<char*>("own");
  item.lParam = 42;
  // The overlay's number is kept in bits 8 to 11, so 0x0300 is overlay 3.
  item.state = LVIS_CUT | 0x0300;
  item.stateMask = LVIS_CUT | LVIS_OVERLAYMASK;
  item.iImage = 2;
  ASSERT_EQ(list.InsertItem(&item), 1);
  EXPECT_EQ(list.GetItemText(0, 0), "given 0.0");
  EXPECT_EQ(list.GetItemText(0, 1), "given 0.1");
  EXPECT_EQ(list.GetItemText(1, 0), "own");
  // Too short on purpose: of "given 0.1" three characters and the closing zero fit, which gives
  // "giv".
  char buffer[4];
  LVITEM read{};
  read.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE | LVIF_IMAGE;
  read.iItem = 0;
  read.iSubItem = 1;
  read.pszText = buffer;
  read.cchTextMax = sizeof buffer;
  // A state is answered for the bits asked for; this asks for the low 16.
  read.stateMask = 0xFFFF;
  ASSERT_TRUE(list.GetItem(&read));
  EXPECT_STREQ(buffer, "giv");
  read.iItem = 1;
  read.iSubItem = 0;
  ASSERT_TRUE(list.GetItem(&read));
  EXPECT_EQ(read.state & LVIS_OVERLAYMASK, 0x0300u);
  EXPECT_EQ(read.iImage, 2);
  EXPECT_EQ(read.lParam, 42);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_CUT), 1);
  list.SetItemState(0, LVIS_DROPHILITED, LVIS_DROPHILITED);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_DROPHILITED), 0);

  top.codes.clear();
  list.SetFocus();
  // y = 40 lies in row 1, from 37 to 54, and x = 150 is past the first column's 100: row 1, column
  // 1.
  CWnd::AfxDispatchInput(&list, WM_LBUTTONUP, 0, MAKELPARAM(150, 20 + 17 + 3));
  CWnd::AfxDispatchInput(&list, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 20 + 3));
  CWnd::AfxDispatchInput(&list, WM_KEYDOWN, 'Q', 0);
  top.SetFocus();
  // One notification for each step, in the order they were made. The letter brings LVN_KEYDOWN and
  // no click.
  EXPECT_EQ(top.codes, (std::vector<UINT>{NM_SETFOCUS, NM_CLICK, NM_DBLCLK, LVN_KEYDOWN, NM_KILLFOCUS}));
  EXPECT_EQ(top.hits, (std::vector<std::pair<int, int>>{{1, 1}, {0, 0}}));

  // A press and a move beyond 4 pixels with the button down: one drag.
  top.codes.clear();
  CWnd::AfxDispatchInput(&list, WM_LBUTTONDOWN, 0, MAKELPARAM(10, 20 + 17 + 3));
  // 4 pixels from the press is not yet beyond the limit, so no drag begins.
  CWnd::AfxDispatchInput(&list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(14, 20 + 17 + 3));
  EXPECT_EQ(std::count(top.codes.begin(), top.codes.end(), LVN_BEGINDRAG), 0);
  CWnd::AfxDispatchInput(&list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 20 + 17 + 3));
  // A further move within the same press must not begin a second drag.
  CWnd::AfxDispatchInput(&list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 20 + 17 + 3));
  EXPECT_EQ(std::count(top.codes.begin(), top.codes.end(), LVN_BEGINDRAG), 1);
  CWnd::AfxDispatchInput(&list, WM_LBUTTONUP, 0, MAKELPARAM(40, 20 + 17 + 3));

  EXPECT_TRUE(list.DeleteItem(1));
  // Row 1 carried 42. Its deletion is told once, with that value.
  EXPECT_EQ(top.deleted, (std::vector<LPARAM>{42}));
  EXPECT_EQ(list.GetItemCount(), 1);
  // One row is left, so index 1 is now refused.
  EXPECT_FALSE(list.DeleteItem(1));
  list.SendMessage(LVM_SETBKCOLOR, 0, RGB(9, 9, 9));
  list.SetTextBkColor(RGB(8, 8, 8));
  EXPECT_EQ(static_cast<COLORREF>(list.SendMessage(LVM_GETBKCOLOR)), RGB(9, 9, 9));
  // Without a header the rows start at the top; one selection at most.
  list.ModifyStyle(0, LVS_NOCOLUMNHEADER | LVS_SINGLESEL);
  EXPECT_EQ(list.GetHeaderCtrl(), nullptr);
  EXPECT_EQ(list.HitTest(CPoint(5, 3)), 0);
  list.InsertItem(1, "two");
  list.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(5, 3));
  // Without a header row 1 runs from y = 17 to 34. Control would add it to the selection, but the
  // single-selection style moves the selection instead.
  list.SendMessage(WM_LBUTTONDOWN, MK_CONTROL, MAKELPARAM(5, 20));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 1);  // the pressed row takes the focus mark
  EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), -1);
  CRecordingDC dc;
  list.PaintTo(dc);
  ASSERT_FALSE(dc.Of("fill").empty());
  // The first fill uses the list's background, not the (8, 8, 8) set for the background of texts.
  EXPECT_EQ(dc.Of("fill")[0].colour, RGB(9, 9, 9));
}

}  // namespace

}  // namespace input_test

namespace input_test {
namespace {

// The parent of a list being edited: the label notifications it is told,
// its answers to the begin and the end.
class LabelParent : public CWnd {
 public:
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
    if (info->hdr.code == LVN_BEGINLABELEDITA || info->hdr.code == LVN_ENDLABELEDITA) {
      // A null text means that the edit was cancelled. It is noted as a word, because a
      // std::string must not be made from a null pointer.
      notes.push_back({info->hdr.code, info->item.iItem, info->item.pszText != nullptr ? info->item.pszText : "(null)"});
      *result = info->hdr.code == LVN_BEGINLABELEDITA ? refuse : accept;
      return TRUE;
    }
    return FALSE;
  }
  struct Note {
    UINT code;
    int row;
    std::string text;
    // Lets the vectors of notes be compared whole, member by member.
    bool operator==(const Note&) const = default;
  };
  std::vector<Note> notes;
  // The two answers have opposite senses: a non-zero answer to the begin forbids the edit, a
  // non-zero answer to the end accepts the new text.
  LRESULT refuse = 0, accept = 1;
};

TEST(ListCtrl, LabelEditsEndByEnterEscapeOrTheLossOfFocus) {
  LabelParent top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.Create("SysListView32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, CRect(0, 0, 300, 200), &top, 9));
  list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
  list.InsertItem(0, "alpha");
  list.InsertItem(1, "beta");
  CEdit other;
  ASSERT_TRUE(other.Create("EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 250, 100, 270), &top, 20));
  using Note = LabelParent::Note;

  // Enter commits: the parent's 1 sets the label.
  CEdit* edit = list.EditLabel(1);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(list.GetEditControl(), edit);
  EXPECT_EQ(reinterpret_cast<HWND>(list.SendMessage(LVM_GETEDITCONTROL)), edit->GetSafeHwnd());
  CRect label, placed;
  list.GetItemRect(1, &label, LVIR_LABEL);
  edit->GetWindowRect(&placed);
  list.ScreenToClient(&placed);
  // The field lies exactly over the label; its screen rectangle is turned into the list's
  // coordinates first.
  EXPECT_EQ(placed, label);
  EXPECT_EQ(edit->GetWindowText(), "beta");
  EXPECT_EQ(CWnd::GetFocus(), edit);
  edit->SetWindowText("gamma");
  // Enter goes to the field, not the list. The edit is over when the call returns.
  CWnd::AfxDispatchInput(edit, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(list.GetItemText(1, 0), "gamma");
  EXPECT_EQ(list.GetEditControl(), nullptr);
  // After Enter the focus goes back to the list.
  EXPECT_EQ(CWnd::GetFocus(), &list);
  // Escape cancels: no text, the label kept.
  edit = list.EditLabel(0);
  ASSERT_NE(edit, nullptr);
  edit->SetWindowText("changed");
  CWnd::AfxDispatchInput(edit, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(list.GetItemText(0, 0), "alpha");
  // The loss of focus commits; the parent's 0 keeps the label.
  top.accept = 0;
  edit = list.EditLabel(0);
  ASSERT_NE(edit, nullptr);
  edit->SetWindowText("lost");
  // Moving the focus ends the edit, and the focus then stays where it was sent instead of
  // returning to the list.
  other.SetFocus();
  EXPECT_EQ(list.GetEditControl(), nullptr);
  EXPECT_EQ(list.GetItemText(0, 0), "alpha");
  EXPECT_EQ(CWnd::GetFocus(), &other);
  // A begin answered 1 opens nothing; no such row neither.
  top.refuse = 1;
  EXPECT_EQ(list.EditLabel(1), nullptr);
  EXPECT_EQ(list.GetEditControl(), nullptr);
  EXPECT_EQ(list.EditLabel(5), nullptr);
  // A refused begin has no end to follow it, and the missing row 5 brought no note, as the list
  // stops at row 1. The cancelled edit carries no text, while the one that lost the focus still
  // tells "lost".
  EXPECT_EQ(top.notes, (std::vector<Note>{{LVN_BEGINLABELEDITA, 1, "beta"},
                                          {LVN_ENDLABELEDITA, 1, "gamma"},
                                          {LVN_BEGINLABELEDITA, 0, "alpha"},
                                          {LVN_ENDLABELEDITA, 0, "(null)"},
                                          {LVN_BEGINLABELEDITA, 0, "alpha"},
                                          {LVN_ENDLABELEDITA, 0, "lost"},
                                          {LVN_BEGINLABELEDITA, 1, "gamma"}}));
  top.DestroyWindow();
}

}  // namespace
}  // namespace input_test

namespace {

TEST(ListCtrl, SortedListsPlaceRowsByTheirLabel) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
  struct Case {
    DWORD style;
    std::vector<const char*> inserted;
    std::vector<const char*> rows;
  } cases[] = {
      {LVS_SORTASCENDING, {"b", "A", "a", "C"}, {"A", "a", "b", "C"}},
      {LVS_SORTASCENDING, {"a", "A", "a", "ab", ""}, {"", "A", "a", "a", "ab"}},
      {LVS_SORTDESCENDING, {"b", "A", "a", "C"}, {"C", "b", "a", "A"}},
      {0, {"b", "A"}, {"A", "b"}},  // unsorted: at the index asked for (0)
  };
  // Case decides between equal letters but not before them: "A" stands before "a", and both before
  // "b" and "C". Equal texts are kept as separate rows, and an empty one sorts first.
  for (const Case& k : cases) {
    CListCtrl list;
    ASSERT_TRUE(list.CreateEx(0, nullptr, "", WS_CHILD | LVS_REPORT | k.style, CRect(0, 0, 200, 100), &top, 1));
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 50);
    list.InsertColumn(1, "Other", LVCFMT_LEFT, 50);
    for (const char* text : k.inserted) {
      // 0 is asked for each time. A sorting list places the row itself and answers where it went;
      // without a sort style the 0 holds, so "b" and then "A" give "A", "b".
      int row = list.InsertItem(0, text);
      list.SetItemText(row, 1, text);  // the index returned is the row's place
    }
    std::vector<std::string> rows, seconds;
    for (int i = 0; i < list.GetItemCount(); ++i) {
      rows.push_back(static_cast<const char*>(list.GetItemText(i, 0)));
      seconds.push_back(static_cast<const char*>(list.GetItemText(i, 1)));
    }
    EXPECT_EQ(rows, std::vector<std::string>(k.rows.begin(), k.rows.end()));
    // The second column was filled through the returned index, so it matches the first if each
    // index was right.
    EXPECT_EQ(seconds, rows);
    list.DestroyWindow();
  }
  top.DestroyWindow();
}

}  // namespace

TEST(Edit, APasswordFieldShowsStarsAndKeepsItsTextFromTheClipboard) {
  AfxWinInit();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 200, 50), nullptr, 0));
  CEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_PASSWORD | ES_AUTOHSCROLL, CRect(0, 0, 150, 20),
                            &host, 3));
  edit.SetWindowText("s3cret");
  // The program still reads the real text; the stars are a matter of painting.
  EXPECT_EQ(edit.GetWindowText(), "s3cret");
  CRecordingDC dc;
  edit.PaintTo(dc);
  bool stars = false;
  // Looks through each recorded call, so the text would be found wherever it was drawn. One call
  // must hold six stars, one for each character.
  for (const auto& call : dc.calls) {
    EXPECT_EQ(call.text.find("s3cret"), std::string::npos);
    stars = stars || call.text == "******";
  }
  EXPECT_TRUE(stars);
  // A known text, so an unchanged clipboard can be told from one emptied or overwritten.
  AfxSetClipboardText("before");
  edit.SetSel(0, -1);
  edit.SendMessage(WM_COPY);
  edit.SendMessage(WM_CUT);
  CString clip;
  ASSERT_TRUE(AfxGetClipboardText(clip));
  EXPECT_EQ(clip, "before");
  // The cut was refused as a whole: it copied nothing and also removed nothing.
  EXPECT_EQ(edit.GetWindowText(), "s3cret");
  host.DestroyWindow();
}
