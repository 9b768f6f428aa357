// The editor's input driven by messages without a display: key and
// character sequences (a table of text, caret and selection after each),
// the mouse with the 6 x 13 metrics and the margin, the clipboard, the edit
// menu's states, and search (EM_FINDTEXTEX and the find/replace messages).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/win/menu.h"
#include "platform/win/win.h"
#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqlview.h"

namespace {

using namespace sqleditor;

// The keys held, as the key state answers them.
class HeldKeys final : public CKeyStateA {
 public:
  HeldKeys() { m_prev = AfxSetKeyState(this); }
  ~HeldKeys() { AfxSetKeyState(m_prev); }
  bool IsKeyDown(int vk) override { return down.count(vk) != 0; }
  std::set<int> down;

 private:
  CKeyStateA* m_prev;
};

// Keys the editor hands on, as its parent hears them.
std::vector<WPARAM> g_parentKeys;
LRESULT CALLBACK InputParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) g_parentKeys.push_back(wParam);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct InputEditor {
  HWND parent = nullptr, h = nullptr;
  HeldKeys keys;
  explicit InputEditor(DWORD bits = 1) {
    AfxWinInit();
    static bool registered = [] {
      WNDCLASSEXA wc;
      SqlEditorFillClass(&wc);
      RegisterClassExA(&wc);  // another test program's registration may stand
      WNDCLASSEXA p{};
      p.cbSize = sizeof p;
      p.lpfnWndProc = &InputParentProc;
      p.lpszClassName = "InputTestParent";
      return RegisterClassExA(&p) != 0;
    }();
    EXPECT_TRUE(registered);
    parent = CreateWindowExA(0, "InputTestParent", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    h = CreateWindowExA(0, kSqlEditorClass, "", WS_CHILD | WS_VISIBLE | bits, 0, 0, 400, 200, parent, nullptr,
                        nullptr, nullptr);
    Pump();
    g_parentKeys.clear();
  }
  ~InputEditor() {
    DestroyWindow(parent);
    Pump();
  }
  static void Pump() {
    while (AfxPumpMessages() > 0) {
    }
  }
  CTextViewPortWindow& View() const { return *static_cast<CTextViewPortWindow*>(GetPropA(h, "TCEALGO_VIEW")); }
  CText& Text() const { return *static_cast<CText*>(GetPropA(h, "TCEALGO_TEXT")); }
  LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const { return SendMessageA(h, m, w, l); }
  void SetText(const std::string& s) const { Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str())); }
  std::string All() const { return Text().GetRangeText(0, 0, Text().GetLineCount() - 1, kNoPosition); }
  std::pair<DWORD, DWORD> Sel() const {
    DWORD a = 0, e = 0;
    Send(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&e));
    return {a, e};
  }
  void Key(int vk, std::set<int> held = {}) {
    keys.down = held;
    Send(WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    keys.down.clear();
  }
  void Char(unsigned c, std::set<int> held = {}) {
    keys.down = held;
    Send(WM_CHAR, c, 0);
    keys.down.clear();
  }
};

constexpr int S = VK_SHIFT, C = VK_CONTROL;

struct Op {
  char kind;  // 'k' key down, 'c' character
  unsigned value;
  std::set<int> held;
};

TEST(SqlEditorInput, KeySequences) {
  struct Case {
    const char* name;
    std::string text;
    DWORD anchor, end;  // EM_SETSEL before the keys
    std::vector<Op> ops;
    std::string after;
    uint32_t line, column;
    DWORD selAnchor, selEnd;  // EM_GETSEL after (the caret twice without one)
  } cases[] = {
      {"backspace at the start", "abc", 0, 0, {{'k', VK_BACK, {}}}, "abc", 0, 0, 0, 0},
      {"backspace joins lines", "ab\r\ncd", 4, 4, {{'k', VK_BACK, {}}}, "abcd", 0, 2, 2, 2},
      {"backspace a UTF-8 character", "x\xC3\xA9", 3, 3, {{'k', VK_BACK, {}}}, "x", 0, 1, 1, 1},
      {"shift right twice", "abcd", 0, 0, {{'k', VK_RIGHT, {S}}, {'k', VK_RIGHT, {S}}}, "abcd", 0, 2, 0, 2},
      {"a move without shift ends it", "abcd", 0, 2, {{'k', VK_LEFT, {}}}, "abcd", 0, 1, 1, 1},
      {"typing over a selection", "abcd", 1, 3, {{'c', 'X', {}}}, "aXd", 0, 2, 2, 2},
      {"0x7F is typed", "", 0, 0, {{'c', 0x7F, {}}}, "\x7F", 0, 1, 1, 1},
      {"a code point as UTF-8", "", 0, 0, {{'c', 0xE9, {}}, {'k', VK_LEFT, {}}}, "\xC3\xA9", 0, 0, 0, 0},
      {"control characters ignored", "a", 1, 1, {{'c', 2, {}}, {'c', 27, {}}, {'c', 8, {}}}, "a", 0, 1, 1, 1},
      {"enter keeps the indent", "  ab", 4, 4, {{'c', 13, {}}}, "  ab\r\n  ", 1, 0, 6, 6},
      {"enter splits inside", "  abcd", 4, 4, {{'c', 13, {}}}, "  ab\r\n  cd", 1, 2, 8, 8},
      {"ctrl+enter deletes the selection only", "abcd", 1, 3, {{'c', 10, {C}}}, "ad", 0, 1, 1, 1},
      {"tab indents lines of a selection", "l0\r\nl1\r\nl2\r\nl3\r\nl4", 4, 12, {{'c', 9, {}}},
       "l0\r\n\tl1\r\n\tl2\r\nl3\r\nl4", 3, 0, 4, 14},
      {"shift+tab over lines does nothing", "l0\r\nl1\r\nl2", 4, 9, {{'c', 9, {S}}}, "l0\r\nl1\r\nl2", 2, 1, 4, 9},
      {"tab in a one-line selection replaces it", "abcd", 1, 3, {{'c', 9, {}}}, "a\td", 0, 2, 2, 2},
      {"delete joins at a line's end", "ab\r\ncd", 2, 2, {{'k', VK_DELETE, {}}}, "abcd", 0, 2, 2, 2},
      {"delete a word forward", "select a", 0, 0, {{'k', VK_DELETE, {C}}}, " a", 0, 0, 0, 0},
      {"ctrl+right moves by word", "select a.b", 0, 0, {{'k', VK_RIGHT, {C}}, {'k', VK_RIGHT, {C}}}, "select a.b", 0,
       7, 7, 7},
      {"ctrl+backspace deletes a word", "select ab", 9, 9, {{'k', VK_BACK, {C}}}, "select ", 0, 7, 7, 7},
      {"home to the text, then to 0", "  ab", 4, 4, {{'k', VK_HOME, {}}, {'k', VK_HOME, {}}}, "  ab", 0, 0, 0, 0},
      {"home once", "  ab", 4, 4, {{'k', VK_HOME, {}}}, "  ab", 0, 2, 2, 2},
      {"end and ctrl+home", "ab\r\ncde", 0, 0, {{'k', VK_END, {}}, {'k', VK_DOWN, {}}, {'k', VK_HOME, {C, S}}},
       "ab\r\ncde", 0, 0, 6, 0},
      {"ctrl+end", "ab\r\ncde", 0, 0, {{'k', VK_END, {C}}}, "ab\r\ncde", 1, 3, 7, 7},
      {"up from the first line keeps the column", "abc", 2, 2, {{'k', VK_UP, {}}}, "abc", 0, 2, 2, 2},
      {"down clamps the column", "abcd\r\nx", 3, 3, {{'k', VK_DOWN, {}}}, "abcd\r\nx", 1, 1, 7, 7},
      {"ctrl+a selects all", "abc\r\nd", 0, 0, {{'k', 'A', {C}}}, "abc\r\nd", 1, 1, 0, 6},
      {"char 1 selects all", "abc", 0, 0, {{'c', 1, {}}}, "abc", 0, 3, 0, 3},
      {"undo and redo by characters", "", 0, 0, {{'c', 'a', {}}, {'c', 'b', {}}, {'c', 26, {}}}, "a", 0, 1, 1, 1},
      {"redo", "", 0, 0, {{'c', 'a', {}}, {'c', 26, {}}, {'c', 25, {}}}, "a", 0, 1, 1, 1},
      {"cut by ctrl+x", "abcd", 1, 3, {{'c', 24, {}}}, "ad", 0, 1, 1, 1},
      {"paste by ctrl+v after a copy", "abcd", 0, 2, {{'k', 'C', {C}}, {'k', VK_END, {}}, {'c', 22, {}}}, "abcdab",
       0, 6, 6, 6},
  };
  for (const Case& c : cases) {
    InputEditor e;
    e.SetText(c.text);
    e.Send(EM_SETSEL, c.anchor, c.end);
    for (const Op& op : c.ops) {
      if (op.kind == 'k') e.Key(static_cast<int>(op.value), op.held);
      else e.Char(op.value, op.held);
    }
    EXPECT_EQ(e.All(), c.after) << c.name;
    EXPECT_EQ(e.View().m_caretLine, c.line) << c.name;
    EXPECT_EQ(e.View().m_caretColumn, c.column) << c.name;
    EXPECT_EQ(e.Sel(), std::make_pair(c.selAnchor, c.selEnd)) << c.name;
  }
}

TEST(SqlEditorInput, KeysTheEditorLeavesReachTheParent) {
  InputEditor e;
  e.SetText("abc");
  e.Key(0x61, {C});  // Ctrl+NumPad1
  e.Key(0x63, {C});  // Ctrl+NumPad3
  e.Key('F', {C});
  e.Key(VK_LEFT);
  EXPECT_EQ(g_parentKeys, (std::vector<WPARAM>{0x61, 0x63, 'F'}));
  // Read-only: Shift+Insert goes on and pastes nothing; typing does nothing.
  AfxSetClipboardText("zz");
  e.Send(EM_SETREADONLY, 1);
  g_parentKeys.clear();
  e.Key(VK_INSERT, {S});
  e.Key(VK_BACK);
  e.Key(VK_DELETE);
  e.Char('x');
  EXPECT_EQ(g_parentKeys, (std::vector<WPARAM>{VK_INSERT, VK_BACK, VK_DELETE}));
  EXPECT_EQ(e.All(), "abc");
  // The host's messages still edit it.
  e.Send(WM_PASTE);
  EXPECT_EQ(e.All(), "zzabc");
}

TEST(SqlEditorInput, MouseClicksDragsDoubleClicksWheelAndMargin) {
  InputEditor e(0x8001);
  e.SetText("abc def\r\nghi jkl\r\nmn\r\nopq");
  auto at = [](int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); };
  e.Send(WM_LBUTTONDOWN, MK_LBUTTON, at(13, 2));  // the left half of "c"
  e.Send(WM_LBUTTONUP, 0, at(13, 2));
  EXPECT_EQ(e.View().m_caretColumn, 2u);
  EXPECT_EQ(GetFocus(), e.h);
  EXPECT_EQ(GetCapture(), nullptr);
  e.Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(31, 2));
  e.Send(WM_LBUTTONUP, 0, at(31, 2));
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{2}, DWORD{5}));
  // A drag from the start of line 1 to x 24.
  e.Send(WM_LBUTTONDOWN, MK_LBUTTON, at(0, 15));
  EXPECT_EQ(GetCapture(), e.h);
  e.Send(WM_MOUSEMOVE, MK_LBUTTON, at(24, 15));
  e.Send(WM_LBUTTONUP, 0, at(24, 15));
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{9}, DWORD{13}));
  // Double clicks: the word between the word moves; at column 0 nothing.
  e.Send(WM_LBUTTONDBLCLK, MK_LBUTTON, at(33, 15));
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{13}, DWORD{16}));
  e.Send(EM_SETSEL, 0, 0);
  e.Send(WM_LBUTTONDBLCLK, MK_LBUTTON, at(0, 15));
  EXPECT_FALSE(e.View().m_sel.active);
  // The wheel posts one line scroll a message.
  e.Send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, e.h, WM_VSCROLL, WM_VSCROLL, PM_REMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(SB_LINEDOWN));
  EXPECT_FALSE(PeekMessageA(&m, e.h, WM_VSCROLL, WM_VSCROLL, PM_NOREMOVE));
  // The margin: a press selects line 1, a move down to line 3 extends by
  // lines, up to line 0 the other way; no capture.
  CWnd* w = CWnd::FromHandle(e.h);
  CWnd::AfxDispatchInput(w, WM_LBUTTONDOWN, MK_LBUTTON, at(static_cast<WORD>(-10), 15));
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{9}, DWORD{16}));
  EXPECT_EQ(GetCapture(), nullptr);
  CWnd::AfxDispatchInput(w, WM_MOUSEMOVE, MK_LBUTTON, at(static_cast<WORD>(-10), 41));
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{9}, DWORD{25}));
  CWnd::AfxDispatchInput(w, WM_MOUSEMOVE, MK_LBUTTON, at(static_cast<WORD>(-10), 2));
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{16}, DWORD{0}));
  CWnd::AfxDispatchInput(w, WM_LBUTTONUP, 0, at(static_cast<WORD>(-10), 2));
  EXPECT_FALSE(e.View().m_extending);
}

TEST(SqlEditorInput, ClipboardCopyCutPaste) {
  InputEditor e;
  e.SetText("first\r\n\r\nthird");
  AfxSetClipboardText("kept");
  e.Send(EM_SETSEL, 7, 7);  // the empty line, no selection
  e.Send(WM_COPY);
  CString clip;
  ASSERT_TRUE(AfxGetClipboardText(clip));
  EXPECT_EQ(clip.str(), "kept");
  e.Send(EM_SETSEL, 2, 2);  // no selection: the caret's line, no break
  e.Send(WM_COPY);
  AfxGetClipboardText(clip);
  EXPECT_EQ(clip.str(), "first");
  e.Send(EM_SETSEL, 3, 10);
  e.Send(WM_CUT);
  AfxGetClipboardText(clip);
  EXPECT_EQ(clip.str(), "st\r\n\r\nt");
  EXPECT_EQ(e.All(), "firhird");
  e.Send(WM_PASTE);
  EXPECT_EQ(e.All(), "first\r\n\r\nthird");
  EXPECT_EQ(e.View().m_caretLine, 2u);
  EXPECT_EQ(e.View().m_caretColumn, 1u);
  AfxSetClipboardText("a\nb");  // LF alone is a break too
  e.Send(WM_PASTE);
  EXPECT_EQ(e.All(), "first\r\n\r\nta\r\nbhird");
  e.Send(EM_SETSEL, 0, 5);
  e.Send(WM_CLEAR);
  EXPECT_EQ(e.Text().GetLine(0)->Text(), "");
}

// Chooses one command of every menu shown (0: dismisses), keeping the
// states it saw.
class ScriptedMenu final : public CMenuServiceA {
 public:
  ScriptedMenu() { m_prev = AfxSetMenuService(this); }
  ~ScriptedMenu() { AfxSetMenuService(m_prev); }
  UINT Track(CMenu& menu, CPoint at, CWnd*) override {
    where = at;
    grayed.clear();
    for (const CMenu::Item& i : menu.Items()) grayed.push_back((i.flags & MF_GRAYED) != 0);
    return choice;
  }
  UINT choice = 0;
  CPoint where;
  std::vector<bool> grayed;

 private:
  CMenuServiceA* m_prev;
};

TEST(SqlEditorInput, TheEditMenuStatesAndItsCommand) {
  InputEditor e;
  e.SetText("abc");
  struct Case {
    const char* name;
    bool readOnly, selection, clipboard, edited;
    // Undo, separator, Cut, Copy, Paste, Delete, separator, Select All
    std::vector<bool> grayed;
  } cases[] = {
      {"plain", false, false, false, false, {true, true, true, true, true, true, false, false}},
      {"selection, clipboard, edited", false, true, true, true, {false, true, false, false, false, false, false, false}},
      {"read-only with a selection", true, true, true, true, {true, true, true, false, true, true, false, false}},
  };
  for (const Case& c : cases) {
    e.Send(EM_SETREADONLY, c.readOnly);
    AfxSetClipboardText(c.clipboard ? "x" : "");
    if (c.edited) e.Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("z"));
    e.Send(EM_SETSEL, 0, c.selection ? 2 : 0);
    auto menu = reinterpret_cast<HMENU>(e.Send(SEDM_GETEDITMENU));
    ASSERT_NE(menu, nullptr);
    CMenu* m = CMenu::FromHandle(menu);
    ASSERT_EQ(m->GetMenuItemCount(), 8) << c.name;
    std::vector<bool> grayed;
    for (const CMenu::Item& i : m->Items()) grayed.push_back((i.flags & MF_GRAYED) != 0);
    EXPECT_EQ(grayed, c.grayed) << c.name;
    EXPECT_EQ(m->GetMenuItemID(7), EM_SETSEL);
    EXPECT_TRUE(DestroyMenu(menu));
  }
  // The context menu at the point (unsigned halves); Select All chosen.
  ScriptedMenu service;
  service.choice = EM_SETSEL;
  e.Send(EM_SETSEL, 1, 1);
  e.Send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(e.h), MAKELPARAM(300, 200));
  EXPECT_EQ(service.where, CPoint(300, 200));
  InputEditor::Pump();
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{0}, static_cast<DWORD>(e.Text().GetTextLength())));
}

TEST(SqlEditorInput, FindTextOverARange) {
  InputEditor e;
  e.SetText("select a\r\nSELECT b select\r\nab");
  struct Case {
    LONG from, to;
    WPARAM flags;
    const char* what;
    LRESULT found;
  } cases[] = {
      {0, -1, FR_DOWN, "SELECT", 0},                   // case folded
      {0, -1, FR_DOWN | FR_MATCHCASE, "SELECT", 10},   // exact
      {1, -1, FR_DOWN, "select", 10},
      {0, -1, 0, "select", 10},                        // upwards: lines from the last, leftmost in a line
      {0, 8, 0, "select", 0},
      {0, -1, FR_DOWN, "a\r\nS", -1},                  // never across a line end
      {7, -1, FR_DOWN, "a SELECT", -1},                // longer than the rest of the line
      {0, -1, FR_DOWN, "xyz", -1},
      {0, -1, FR_DOWN, "", -1},
      {27, 0, FR_DOWN, "ab", -1},                      // ordered: the last line "ab" is outside (0, 27)
      {29, 0, FR_DOWN, "ab", 27},
  };
  for (const Case& c : cases) {
    FINDTEXTEXA f{{c.from, c.to}, c.what, {7, 7}};
    EXPECT_EQ(e.Send(EM_FINDTEXTEX, c.flags, reinterpret_cast<LPARAM>(&f)), c.found) << c.what << " " << c.from;
    if (c.found < 0) {
      EXPECT_EQ(f.chrgText.cpMin, -1) << c.what;
      EXPECT_EQ(f.chrgText.cpMax, -1) << c.what;
    } else {
      EXPECT_EQ(f.chrgText.cpMin, c.found) << c.what;
      EXPECT_EQ(f.chrgText.cpMax, c.found + static_cast<LONG>(strlen(c.what))) << c.what;
    }
  }
  FINDTEXTA plain{{0, -1}, "b"};
  EXPECT_EQ(e.Send(EM_FINDTEXT, FR_DOWN, reinterpret_cast<LPARAM>(&plain)), 17);
}

TEST(SqlEditorInput, FindAndReplaceMessagesBothWays) {
  InputEditor e;
  const UINT findMessage = RegisterWindowMessageA("commdlg_FindReplace");
  auto run = [&](DWORD flags, const char* what, const char* with = "") {
    std::string w = what, r = with;
    FINDREPLACEA fr{};
    fr.lStructSize = sizeof fr;
    fr.Flags = flags;
    fr.lpstrFindWhat = w.data();
    fr.lpstrReplaceWith = r.data();
    e.Send(findMessage, 0, reinterpret_cast<LPARAM>(&fr));
  };
  e.SetText("x a a a");
  e.Send(EM_SETSEL, 4, 5);  // the second "a"
  run(FR_FINDNEXT, "a");
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{2}, DWORD{3}));
  run(FR_FINDNEXT, "a");  // nothing before: the selection stays
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{2}, DWORD{3}));
  run(FR_FINDNEXT | FR_DOWN, "a");
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{4}, DWORD{5}));
  // Upwards Replace: the current match, then the one before is selected.
  run(FR_REPLACE, "a", "b");
  EXPECT_EQ(e.All(), "x a b a");
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{2}, DWORD{3}));
  // Upwards Replace All from the end ends.
  e.SetText("x a a a");
  e.Send(EM_SETSEL, 7, 7);
  run(FR_REPLACEALL, "a", "aa");
  EXPECT_EQ(e.All(), "x aa aa aa");
  // Downwards Replace All with a replacement holding the search text ends.
  e.SetText("a xa a");
  e.Send(EM_SETSEL, 0, 0);
  run(FR_REPLACEALL | FR_DOWN, "a", "aa");
  EXPECT_EQ(e.All(), "aa xaa aa");
  // Downwards from a selected match: the next one, adjacent ones too.
  e.SetText("aaa");
  e.Send(EM_SETSEL, 0, 1);
  run(FR_FINDNEXT | FR_DOWN, "a");
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{1}, DWORD{2}));
  // Replace downwards: the current match replaced, the next selected.
  run(FR_REPLACE | FR_DOWN, "A", "b");
  EXPECT_EQ(e.All(), "aba");
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{2}, DWORD{3}));
  // Match case, and the dialog's end.
  run(FR_FINDNEXT | FR_DOWN | FR_MATCHCASE, "A");
  EXPECT_EQ(e.Sel(), std::make_pair(DWORD{2}, DWORD{3}));
  e.View().m_findDialog = e.parent;
  EXPECT_EQ(e.Send(SEDM_ISFINDOPEN), 1);
  run(FR_DIALOGTERM, "a");
  EXPECT_EQ(e.Send(SEDM_ISFINDOPEN), 0);
}

}  // namespace
