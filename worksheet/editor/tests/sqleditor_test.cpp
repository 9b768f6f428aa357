// The SQL editor window driven by messages without a display (the layer's
// 6 x 13 text metrics): creation styles and the margin, the selection and
// text messages, fonts, caret placement and scrolling, the notifications
// to the parent, the point-to-offset mapping, and what a paint draws.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/win.h"
#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqlview.h"

namespace {

using namespace sqleditor;

struct Heard {
  UINT message;
  WPARAM wParam;
  CHARRANGE range;
};
std::vector<Heard> g_heard;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_heard.push_back({message, wParam, {}});
  if (message == WM_NOTIFY) {
    const auto* s = reinterpret_cast<const SELCHANGE*>(lParam);
    if (s->nmhdr.code == EN_SELCHANGE) g_heard.push_back({message, wParam, s->chrg});
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void RegisterEditorClasses() {
  static bool once = [] {
    WNDCLASSEXA wc;
    SqlEditorFillClass(&wc);
    if (RegisterClassExA(&wc) == 0) return false;
    WNDCLASSEXA parent{};
    parent.cbSize = sizeof parent;
    parent.lpfnWndProc = &ParentProc;
    parent.lpszClassName = "EditorTestParent";
    return RegisterClassExA(&parent) != 0;
  }();
  ASSERT_TRUE(once);
}

constexpr int kId = 33;

struct Editor {
  HWND parent = nullptr, h = nullptr;
  explicit Editor(DWORD bits = 1, int width = 300, int height = 200) {
    AfxWinInit();
    RegisterEditorClasses();
    parent = CreateWindowExA(0, "EditorTestParent", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    h = CreateWindowExA(0, kSqlEditorClass, "", WS_CHILD | WS_VISIBLE | bits, 10, 10, width, height, parent,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(kId)), nullptr, nullptr);
    Pump();
    g_heard.clear();
  }
  ~Editor() {
    DestroyWindow(parent);
    Pump();
  }
  CTextViewPortWindow& View() const { return *static_cast<CTextViewPortWindow*>(GetPropA(h, "TCEALGO_VIEW")); }
  CText& Text() const { return *static_cast<CText*>(GetPropA(h, "TCEALGO_TEXT")); }
  LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const { return SendMessageA(h, m, w, l); }
  void SetText(const std::string& s) const { Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str())); }
  static void Pump() {
    while (AfxPumpMessages() > 0) {
    }
  }
  static int Count(WORD code) {
    int n = 0;
    for (const Heard& e : g_heard) n += e.message == WM_COMMAND && HIWORD(e.wParam) == code;
    return n;
  }
  std::vector<CRecordingDC::Call> Paint() const {
    CRecordingDC dc;
    InvalidateRect(h, nullptr, FALSE);
    CWnd::FromHandle(h)->PaintTo(dc);
    return dc.calls;
  }
};

TEST(SqlEditorWindow, CreationStylesLanguageMarginAndFailure) {
  {
    Editor e(0x8001);
    ASSERT_NE(e.h, nullptr);
    EXPECT_EQ(e.Text().GetLanguage()->Keywords().GetCount(), 151);
    EXPECT_FALSE(e.View().m_readOnly);
    RECT window;
    GetWindowRect(e.h, &window);
    POINT origin(0, 0);
    ClientToScreen(e.h, &origin);
    EXPECT_EQ(origin.x - window.left, 20);
    EXPECT_EQ(e.Send(WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(window.left + 5), static_cast<WORD>(window.top + 5))),
              HTLEFT);
    EXPECT_EQ(e.Send(WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(origin.x + 5), static_cast<WORD>(origin.y + 5))),
              HTCLIENT);
    DWORD style = static_cast<DWORD>(GetWindowLongA(e.h, GWL_STYLE));
    EXPECT_EQ(style & (WS_VSCROLL | WS_HSCROLL | WS_CLIPSIBLINGS), WS_VSCROLL | WS_HSCROLL | WS_CLIPSIBLINGS);
    // The strip: checkered in the margin colour on the window background.
    e.Paint();
    const AfxBitmapData* nc = AfxWindowNcSurface(e.h);
    ASSERT_NE(nc, nullptr);
    std::vector<COLORREF> seen{nc->At(0, 0), nc->At(1, 0), nc->At(0, 1), nc->At(1, 1)};
    EXPECT_EQ(seen[0], seen[3]);
    EXPECT_EQ(seen[1], seen[2]);
    EXPECT_NE(seen[0], seen[1]);
    for (COLORREF c : seen) EXPECT_TRUE(c == RGB(214, 211, 206) || c == GetSysColor(COLOR_WINDOW)) << std::hex << c;
    // The font: 10 points at 96 dpi, "Courier New".
    LOGFONT lf{};
    ASSERT_NE(reinterpret_cast<CFont*>(GetPropA(e.h, "TCEWIN_FONT"))->GetLogFont(&lf), 0);
    EXPECT_EQ(lf.lfHeight, -13);
    EXPECT_STREQ(lf.lfFaceName, "Courier New");
    EXPECT_EQ(e.Send(WM_GETDLGCODE), 0x8F);
    EXPECT_EQ(e.Send(SEDM_ISFINDOPEN), 0);
  }
  {
    Editor e(0x4004);
    EXPECT_TRUE(e.View().m_readOnly);
    EXPECT_EQ(e.Text().GetLanguage()->Keywords().GetCount(), 17);
    RECT window;
    GetWindowRect(e.h, &window);
    POINT origin(0, 0);
    ClientToScreen(e.h, &origin);
    EXPECT_EQ(origin.x, window.left);
  }
  {
    Editor e(0);
    SqlEditorFailNextCreation();
    HWND h = CreateWindowExA(0, kSqlEditorClass, "", WS_CHILD, 0, 0, 50, 50, e.parent, nullptr, nullptr, nullptr);
    EXPECT_EQ(h, nullptr);
  }
}

TEST(SqlEditorWindow, TheFaceRuleByCodePages) {
  struct Case {
    UINT oem, ansi;
    const char* face;
  } cases[] = {{437, 65001, "Tahoma"}, {936, 65001, "Courier New"}, {949, 1251, "Courier New"},
               {437, 1252, "Courier New"}, {850, 1250, "Tahoma"}};
  for (const Case& c : cases) EXPECT_STREQ(SqlEditorFaceFor(c.oem, c.ansi), c.face) << c.oem << " " << c.ansi;
}

TEST(SqlEditorWindow, SelectionAndTextMessages) {
  Editor e;
  std::string big;
  for (int i = 0; i < 1000; ++i) big += std::string(68, 'a') + "\r\n";
  e.SetText(big);
  e.Send(EM_SETSEL, 69990, 69990);
  DWORD anchor = 0, end = 0;
  EXPECT_EQ(e.Send(EM_GETSEL, reinterpret_cast<WPARAM>(&anchor), reinterpret_cast<LPARAM>(&end)), -1);
  EXPECT_EQ(anchor, 69990u);
  EXPECT_EQ(end, 69990u);

  e.SetText("abc\r\ndefgh");
  e.Send(EM_SETSEL, 0, static_cast<LPARAM>(0xFFFFFFFF));
  EXPECT_EQ(e.Send(EM_GETSEL, reinterpret_cast<WPARAM>(&anchor), reinterpret_cast<LPARAM>(&end)), MAKELONG(0, 10));
  EXPECT_EQ(e.View().m_caretLine, 1u);
  EXPECT_EQ(e.View().m_caretColumn, 5u);
  char buffer[32];
  EXPECT_EQ(e.Send(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 10);
  EXPECT_STREQ(buffer, "abc\r\ndefgh");
  e.Send(EM_SETSEL, 7, 2);  // unsorted: anchor after end
  CHARRANGE r{};
  e.Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.cpMin, 7);
  EXPECT_EQ(r.cpMax, 2);
  e.Send(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer));
  EXPECT_STREQ(buffer, "c\r\nde");
  e.Send(EM_SETSEL, 4, 4);
  EXPECT_FALSE(e.View().m_sel.active);
  EXPECT_EQ(e.Send(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);

  e.SetText("abcdefgh");
  EXPECT_EQ(e.Send(WM_GETTEXT, 5, reinterpret_cast<LPARAM>(buffer)), 4);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(e.Send(WM_GETTEXTLENGTH), 8);
  EXPECT_EQ(e.Send(EM_GETMODIFY), 0);

  // Replace: the selection goes, the text comes at the caret, which follows.
  e.Send(EM_SETSEL, 2, 5);
  e.Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("XY\r\nZ"));
  EXPECT_EQ(e.Text().GetRangeText(0, 0, 9, kNoPosition), "abXY\r\nZfgh");
  EXPECT_EQ(e.Send(EM_GETMODIFY), 1);
  EXPECT_EQ(e.View().m_caretLine, 1u);
  EXPECT_EQ(e.View().m_caretColumn, 1u);
  EXPECT_EQ(e.Send(EM_CANUNDO), 1);
  e.Send(EM_UNDO);  // the insertion
  e.Send(WM_UNDO);  // the deletion: the caret at its end
  EXPECT_EQ(e.Text().GetRangeText(0, 0, 9, kNoPosition), "abcdefgh");
  EXPECT_EQ(e.View().m_caretColumn, 5u);
  EXPECT_EQ(e.Send(EM_CANREDO), 1);
  e.Send(EM_REDO);
  EXPECT_EQ(e.View().m_caretColumn, 2u);
  // Read-only blocks no message of the host.
  EXPECT_EQ(e.Send(EM_SETREADONLY, 1), 1);
  e.Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("!"));
  EXPECT_EQ(e.Text().GetLine(0)->Text(), "ab!fgh");
  // A keyword of the host's: lines recolour when they next change.
  const char* word = "FGH";
  e.Send(SEDM_ADDKEYWORD, 0, reinterpret_cast<LPARAM>(&word));
  EXPECT_GE(e.Text().GetLanguage()->FindKeyword("fgh", false), 0);
}

TEST(SqlEditorWindow, FontsGivenAreOwnedAndTheFirstIsDeleted) {
  Editor e;
  LOGFONT lf{};
  lf.lfHeight = -12;
  HFONT first = CreateFontIndirectA(&lf), second = CreateFontIndirectA(&lf);
  HGDIOBJ own = GetPropA(e.h, "TCEWIN_FONT");
  e.Send(WM_SETFONT, reinterpret_cast<WPARAM>(first), TRUE);
  EXPECT_FALSE(DeleteObject(own));  // the editor's own was deleted by the first
  e.Send(WM_SETFONT, reinterpret_cast<WPARAM>(second), TRUE);
  EXPECT_FALSE(DeleteObject(first));
  EXPECT_EQ(GetPropA(e.h, "TCEWIN_FONT"), second);
  MSG m;
  EXPECT_TRUE(PeekMessageA(&m, e.h, WM_SIZE, WM_SIZE, PM_NOREMOVE));
}

TEST(SqlEditorWindow, CaretPlacementScrollingAndTheColumnLimit) {
  Editor e;
  e.SetText("\tx\r\nab");
  SetFocus(e.h);
  e.Send(EM_SETSEL, 1, 1);
  POINT p;
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p.x, 24);
  EXPECT_EQ(p.y, 0);
  DWORD line = 9, column = 9;
  EXPECT_EQ(e.Send(SEDM_GETCARETPOS, reinterpret_cast<WPARAM>(&line), reinterpret_cast<LPARAM>(&column)), 1);
  EXPECT_EQ(line, 0u);
  EXPECT_EQ(column, 4u);

  e.SetText(std::string(40000, 'q'));
  Editor::Pump();  // the widest line measured, the bars set
  e.Send(EM_SETSEL, 39000, 39000);
  EXPECT_EQ(e.View().m_caretColumn, 32768u);
  // The caret stays in the client area: the view scrolled by pixels.
  ASSERT_TRUE(GetCaretPos(&p));
  RECT client;
  GetClientRect(e.h, &client);
  EXPECT_EQ(p.x, client.right - 1);
  EXPECT_EQ(e.View().m_hOffset, 32768 * 6 - (client.right - 1));

  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
  e.SetText(lines);
  Editor::Pump();
  ASSERT_GT(e.View().m_visibleLines, 5u);
  e.Send(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 50));
  EXPECT_EQ(e.View().m_firstLine, 50u);
  EXPECT_EQ(e.View().m_caretLine, 50u);  // the nearest visible line
  e.Send(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(e.View().m_firstLine, 49u);
  EXPECT_EQ(e.View().m_caretLine, 50u);
  e.Send(WM_VSCROLL, SB_PAGEUP);
  EXPECT_EQ(e.View().m_firstLine, 49u - (e.View().m_visibleLines - 1));
  EXPECT_EQ(e.View().m_caretLine, e.View().m_firstLine + e.View().m_visibleLines - 1);
}

TEST(SqlEditorWindow, NotificationsToTheParent) {
  Editor e;
  e.SetText("select a\r\nfrom t");
  SetFocus(e.h);
  Editor::Pump();
  g_heard.clear();
  // Nothing edited yet: caret moves report updates, no change.
  e.Send(EM_SETSEL, 3, 3);
  Editor::Pump();
  EXPECT_EQ(Editor::Count(EN_CHANGE), 0);
  EXPECT_GE(Editor::Count(EN_UPDATE), 1);
  // After one edit every refresh reports a change, until WM_SETTEXT.
  e.Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("x"));
  e.Send(EM_UNDO);
  Editor::Pump();
  g_heard.clear();
  e.Send(EM_SETSEL, 1, 1);
  e.Send(EM_SETSEL, 2, 2);
  Editor::Pump();
  EXPECT_EQ(Editor::Count(EN_CHANGE), 2);
  EXPECT_EQ(Editor::Count(EN_UPDATE), 2);
  e.SetText("other");
  Editor::Pump();
  g_heard.clear();
  e.Send(EM_SETSEL, 1, 1);
  Editor::Pump();
  EXPECT_EQ(Editor::Count(EN_CHANGE), 0);
  // A burst of selection changes: one EN_SELCHANGE, the last, unsorted.
  g_heard.clear();
  e.Send(EM_SETSEL, 0, 2);
  e.Send(EM_SETSEL, 4, 1);
  Editor::Pump();
  std::vector<Heard> sel;
  for (const Heard& h : g_heard)
    if (h.message == WM_NOTIFY) sel.push_back(h);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].wParam, MAKEWPARAM(kId, EN_SELCHANGE));
  EXPECT_EQ(sel[0].range.cpMin, 4);
  EXPECT_EQ(sel[0].range.cpMax, 1);
  for (const Heard& h : g_heard)
    if (h.message == WM_COMMAND) EXPECT_EQ(LOWORD(h.wParam), kId);
}

TEST(SqlEditorWindow, PointsMapToOffsets) {
  Editor e;
  e.SetText("abc\r\n\tde");
  struct Case {
    int x, y;
    LRESULT offset;
  } cases[] = {
      {8, 2, 1},          // left half of "b"
      {10, 2, 2},         // its right half: after it
      {-5, -5, 0},        // above and left of the first line
      {300, 2, 3},        // past the line's end
      {2, 15, 5},         // the tab's first space, left of its middle
      {4, 15, 6},         // past that middle: after the tab
      {28, 15, 7},        // past the middle of "d"
      {2, 500, 8},        // below the last line: its end
  };
  for (const Case& c : cases)
    EXPECT_EQ(e.Send(SEDM_CHARFROMPOINT, static_cast<WPARAM>(c.x), c.y), c.offset) << c.x << "," << c.y;
}

TEST(SqlEditorWindow, PaintDrawsEachByteInItsClassColours) {
  Editor e;
  e.SetText("select 'x' -- c");
  auto calls = e.Paint();
  std::vector<CRecordingDC::Call> text;
  for (const auto& c : calls)
    if (c.op == "exttext") text.push_back(c);
  ASSERT_EQ(text.size(), 15u);
  COLORREF table[kColourTableSize];
  MakeDefaultColours(table);
  const char* classes = "555555011104444";
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(text[i].source.left, static_cast<LONG>(6 * i)) << i;
    EXPECT_EQ(text[i].colour, table[(classes[i] - '0') * 4]) << i;
  }
  // The rest of the band and the bands past the text: the normal background.
  bool filled = false;
  for (const auto& c : calls)
    if (c.op == "patblt" && c.rect.left == 90 && c.rect.top == 0) filled = c.colour == GetSysColor(COLOR_WINDOW);
  EXPECT_TRUE(filled);

  // A selection over part of the line: the selection pair there.
  e.Send(EM_SETSEL, 2, 4);
  calls = e.Paint();
  text.clear();
  for (const auto& c : calls)
    if (c.op == "exttext") text.push_back(c);
  ASSERT_EQ(text.size(), 15u);
  EXPECT_EQ(text[1].colour, table[kClassKeyword * 4]);
  EXPECT_EQ(text[2].colour, GetSysColor(COLOR_HIGHLIGHTTEXT));
  EXPECT_EQ(text[3].colour, GetSysColor(COLOR_HIGHLIGHTTEXT));
  EXPECT_EQ(text[4].colour, table[kClassKeyword * 4]);

  // Read-only: the read-only entries, the button-face background.
  e.Send(EM_SETSEL, 0, 0);
  e.Send(EM_SETREADONLY, 1);
  calls = e.Paint();
  bool readOnlyFill = false;
  for (const auto& c : calls)
    if (c.op == "patblt" && c.rect.left == 90 && c.rect.top == 0) readOnlyFill = c.colour == GetSysColor(COLOR_BTNFACE);
  EXPECT_TRUE(readOnlyFill);
  // Show-spaces draws a dot for each space.
  e.Send(SEDM_SETSHOWSPACES, 1);
  EXPECT_EQ(e.Send(SEDM_GETSHOWSPACES), 1);
  calls = e.Paint();
  for (const auto& c : calls)
    if (c.op == "exttext" && c.source.left == 36) EXPECT_EQ(c.text, ".");
}

}  // namespace
