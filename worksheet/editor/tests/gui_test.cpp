// Under a virtual display (smoke tests with screenshots, not pixel
// comparisons): the splitter mid-drag; the SQL editor with a keyword, a
// literal, a comment, a selection and its margin, and read-only.
#include <gtest/gtest.h>

#include "platform/win/tests/gui_main.h"
#include "worksheet/editor/splitter.h"
#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/tests/stripes.h"

namespace {

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    // The colour changes every 20 pixels: x from 0 to 19 gives the first, 20 to 39 the second.
    PaintStripes(hwnd, 20, [](int x) { return (x / 20) % 2 == 0 ? RGB(250, 250, 240) : RGB(200, 220, 250); });
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The input goes straight to the splitter window: press at x = 3, move to x = 120 with the button
// still held, release at the same point. The coordinates are the splitter's own, which is 7 wide,
// so the move ends far outside it.
TEST(SplitterOnScreen, ADragShowsTheTrackingBar) {
  WNDCLASSEXA wc;
  SplitterFillClass(&wc);
  wc.style = 0;
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND h = AfxGuiTestFrame("SplitterGuiHost", "Splitter", 400, 300, &HostProc);
  ASSERT_NE(h, nullptr);
  HWND s = CreateWindowExA(0, kSplitterClassName, "", WS_CHILD | WS_VISIBLE | SPLS_VERTICAL | SPLS_3DEDGE, 100, 0,
                           7, 280, h, nullptr, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  AfxQtProcessEvents();
  CWnd* splitter = CWnd::FromHandle(s);
  CWnd::AfxDispatchInput(splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 100));
  CWnd::AfxDispatchInput(splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(120, 100));
  // The shot has to come before WM_LBUTTONUP, while the drag is still going on.
  EXPECT_TRUE(AfxGuiTestShot(h, "splitter_drag.png"));
  CWnd::AfxDispatchInput(splitter, WM_LBUTTONUP, 0, MAKELPARAM(120, 100));
  DestroyWindow(h);
}

// Shows two editors with the same script in one frame, one with a margin and a selection, the
// other read-only. The checks cover window creation and the taking of the shot, not the colours.
TEST(SqlEditorOnScreen, ColouredTextSelectionMarginAndReadOnly) {
  WNDCLASSEXA wc;
  SqlEditorFillClass(&wc);
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND h = AfxGuiTestFrame("EditorGuiHost", "SQL editor", 520, 360);
  ASSERT_NE(h, nullptr);
  HWND edit = CreateWindowExA(0, kSqlEditorClass, "", WS_CHILD | WS_VISIBLE | SES_SELECTIONMARGIN | 1, 0, 0, 500, 160, h,
                              nullptr, nullptr, nullptr);
  HWND readOnly = CreateWindowExA(0, kSqlEditorClass, "", WS_CHILD | WS_VISIBLE | SES_READONLY | 1, 0, 170, 500, 150,
                                  h, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(readOnly, nullptr);
  // The doubled quote in 'it''s %' is SQL's escape for a quote inside a literal, so the literal
  // runs on to the quote after the percent sign.
  const char* script = "-- totals by region\r\nSELECT region, SUM(amount) AS total\r\n  FROM sales\r\n"
                       " WHERE name LIKE 'it''s %' AND year = 2026\r\n GROUP BY region;";
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(script));
  SendMessageA(readOnly, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(script));
  // The first line has 19 characters and a CR LF, so both offsets fall within the second line, the
  // one that starts with SELECT.
  SendMessageA(edit, EM_SETSEL, 22, 35);
  SetFocus(edit);
  AfxQtProcessEvents();
  EXPECT_TRUE(AfxGuiTestShot(h, "sqleditor.png"));
  // Destroying the frame destroys both editors with it, as they are its children.
  DestroyWindow(h);
}

// Ctrl held for the chords the test presses (the Qt key state reads the
// display's real modifiers).
class CtrlHeld final : public CKeyStateA {
 public:
  // Keeps the previous key state, which the destructor puts back. The object therefore has to live
  // in a block just around the key press.
  CtrlHeld() { m_prev = AfxSetKeyState(this); }
  ~CtrlHeld() { AfxSetKeyState(m_prev); }
  // Every key but Ctrl reads as up, so a Shift held on the real keyboard cannot change the chord.
  bool IsKeyDown(int vk) override { return vk == VK_CONTROL; }

 private:
  CKeyStateA* m_prev;
};

TEST(SqlEditorOnScreen, TypedTextIsColouredAndTheClipboardRoundTrips) {
  WNDCLASSEXA wc;
  SqlEditorFillClass(&wc);
  RegisterClassExA(&wc);  // the test before may have registered it
  HWND h = CreateWindowExA(0, kSqlEditorClass, "", WS_POPUP | WS_CAPTION | WS_VISIBLE | 1, 60, 60, 480, 200,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  CWnd* w = CWnd::FromHandle(h);
  SetFocus(h);
  AfxQtProcessEvents();
  AfxQtTypeText(w, "select count(1) from t where a = 'x' -- typed");
  AfxQtPressKey(w, VK_RETURN);
  AfxQtTypeText(w, "order by 2");
  AfxQtProcessEvents();
  char text[128];
  SendMessageA(h, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  // Return must come back as CR LF. The whole text is 57 characters, well within the buffer.
  EXPECT_STREQ(text, "select count(1) from t where a = 'x' -- typed\r\norder by 2");
  EXPECT_TRUE(AfxGuiTestShot(h, "sqleditor_typed.png"));
  // Both lines through the desktop's clipboard and back.
  SendMessageA(h, EM_SETSEL, 0, static_cast<LPARAM>(0xFFFFFFFF));
  {
    CtrlHeld ctrl;
    AfxQtPressKey(w, 'C', true);
  }
  CString clip;
  ASSERT_TRUE(AfxGetClipboardText(clip));
  EXPECT_EQ(clip.str(), text);
  // The editor is emptied first, so the final comparison can succeed only if the paste brought the
  // text back.
  SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  {
    CtrlHeld ctrl;
    AfxQtPressKey(w, 'V', true);
  }
  char back[128];
  SendMessageA(h, WM_GETTEXT, sizeof back, reinterpret_cast<LPARAM>(back));
  EXPECT_STREQ(back, text);
  DestroyWindow(h);
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
