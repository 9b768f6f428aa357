// The splitter driven by messages on a parent of 400 x 300, without a
// display: the reported positions and their limits, the tracking bar drawn
// over the parent and removed, the 3-D edge.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/win.h"
#include "worksheet/editor/splitter.h"
#include "worksheet/editor/tests/stripes.h"

namespace {

std::vector<std::pair<WPARAM, LPARAM>> g_moved;

// The host: stripes of colour (so a bar left behind shows) and a record of
// SPLM_MOVED.
LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == SPLM_MOVED) {
    g_moved.emplace_back(wParam, lParam);
    return 0;
  }
  if (message == WM_PAINT) {
    PaintStripes(hwnd, 3, [](int x) { return RGB(x % 251, (x * 7) % 253, 90); });
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registers both classes as a host does: the splitter's record with its
// style cleared.
void Register() {
  static bool once = [] {
    WNDCLASSEXA wc;
    SplitterFillClass(&wc);
    wc.style = 0;
    if (RegisterClassExA(&wc) == 0) return false;
    WNDCLASSEXA host{};
    host.cbSize = sizeof host;
    host.lpfnWndProc = &HostProc;
    host.lpszClassName = "SplitterTestHost";
    return RegisterClassExA(&host) != 0;
  }();
  ASSERT_TRUE(once);
}

struct Scene {
  HWND host = nullptr, splitter = nullptr;
  RECT at;  // the splitter in the host
  Scene(DWORD style, RECT rect) : at(rect) {
    AfxWinInit();
    Register();
    host = CreateWindowExA(0, "SplitterTestHost", "host", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                           nullptr);
    splitter = CreateWindowExA(0, kSplitterClassName, "", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                               rect.Width(), rect.Height(), host, nullptr, nullptr, nullptr);
    g_moved.clear();
  }
  ~Scene() { DestroyWindow(host); }
  // Pointer input at a point of the host, as the back end delivers it.
  void Mouse(UINT message, WPARAM keys, int x, int y) {
    CWnd::AfxDispatchInput(CWnd::FromHandle(splitter), message, keys,
                           MAKELPARAM(static_cast<WORD>(x - at.left), static_cast<WORD>(y - at.top)));
  }
  void Drag(int fromX, int fromY, int toX, int toY) {
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, fromX, fromY);
    Mouse(WM_MOUSEMOVE, MK_LBUTTON, (fromX + toX) / 2, (fromY + toY) / 2);
    Mouse(WM_MOUSEMOVE, MK_LBUTTON, toX, toY);
    Mouse(WM_LBUTTONUP, 0, toX, toY);
  }
};

TEST(Splitter, TheClassRecordAsHostsRegisterIt) {
  Register();
  WNDCLASSEXA wc;
  SplitterFillClass(&wc);
  EXPECT_EQ(wc.style, CS_PARENTDC);
  EXPECT_EQ(wc.cbWndExtra, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wc.hbrBackground), static_cast<uintptr_t>(COLOR_BTNFACE + 1));
  EXPECT_EQ(wc.hCursor, nullptr);
  wc.style = 0;
  // The second host's registration is refused and harmless.
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  WNDCLASSEXA found{};
  ASSERT_TRUE(GetClassInfoExA(nullptr, "tccsplittercontrol", &found));
  EXPECT_EQ(found.lpfnWndProc, wc.lpfnWndProc);
  Scene s(SPLS_VERTICAL, RECT(100, 0, 107, 300));
  EXPECT_EQ(GetWindowLongA(s.splitter, 0), 0);
  EXPECT_NE(GetPropA(s.splitter, kSplitterProperty), nullptr);
}

TEST(Splitter, EndPositionsAreClampedToTheParent) {
  struct Case {
    DWORD style;
    RECT at;
    int fromX, fromY, toX, toY;
    WPARAM reported;
  } cases[] = {
      {SPLS_VERTICAL, RECT(100, 0, 107, 300), 103, 50, 500, 50, 399},   // past the right edge: width - 1
      {SPLS_VERTICAL, RECT(100, 0, 107, 300), 103, 50, -50, 50, 0},     // past the left edge
      {SPLS_VERTICAL, RECT(100, 0, 107, 300), 101, 50, 200, 50, 202},   // the grab's offset from the centre kept
      {0, RECT(0, 150, 400, 157), 10, 153, 10, 900, 300},               // below the bottom: the client height
      {0, RECT(0, 150, 400, 157), 10, 155, 10, 80, 78},
  };
  for (const Case& c : cases) {
    Scene s(c.style, c.at);
    s.Drag(c.fromX, c.fromY, c.toX, c.toY);
    ASSERT_EQ(g_moved.size(), 1u) << c.toX << "," << c.toY;
    EXPECT_EQ(g_moved[0].first, c.reported) << c.toX << "," << c.toY;
    EXPECT_EQ(g_moved[0].second, reinterpret_cast<LPARAM>(s.splitter));
    EXPECT_FALSE(SplitterIsDragging());
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST(Splitter, NoPressNoDragNothingDrawn) {
  Scene s(SPLS_VERTICAL, RECT(100, 0, 107, 300));
  std::vector<CRecordingDC::Call> calls;
  AfxSetWindowDCRecording(&calls);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 150, 20);
  s.Mouse(WM_LBUTTONUP, 0, 150, 20);
  AfxSetWindowDCRecording(nullptr);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(g_moved.empty());
  // Over the splitter the pointer takes the sizing cursor.
  EXPECT_EQ(AfxCursorId(GetCursor()), IDC_SIZEWE_ID);
}

TEST(Splitter, TheTrackingBarIsDrawnOverTheParentAndRemovedExactly) {
  Scene s(SPLS_VERTICAL, RECT(100, 20, 107, 220));
  HDC dc = GetDC(s.host);
  ReleaseDC(s.host, dc);
  std::vector<COLORREF> before = AfxWindowSurface(s.host)->pixels;
  std::vector<CRecordingDC::Call> calls;
  AfxSetWindowDCRecording(&calls);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 103, 60);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 160, 60);
  AfxSetWindowDCRecording(nullptr);
  // Shown at the centre (103), removed there, shown at 160: widened by 2.
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.op, "patblt");
    EXPECT_EQ(c.rop2, R2_NOTXORPEN);
    EXPECT_EQ(c.brush, AFX_BRUSH_PATTERN);
  }
  EXPECT_EQ(calls[0].rect, CRect(101, 18, 105, 222));
  EXPECT_EQ(calls[2].rect, CRect(158, 18, 162, 222));
  const AfxBitmapData* surface = AfxWindowSurface(s.host);
  // The bar shows, checkered: inverted where x + y is even.
  int inverted = 0;
  for (int x = 158; x < 162; ++x) {
    bool flipped = surface->At(x, 50) == (~before[50 * 400 + x] & 0xFFFFFF);
    EXPECT_EQ(flipped, (x + 50) % 2 == 0) << x;
    inverted += flipped;
  }
  EXPECT_EQ(inverted, 2);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 300, 60);
  s.Mouse(WM_LBUTTONUP, 0, 300, 60);
  EXPECT_EQ(AfxWindowSurface(s.host)->pixels, before);
  ASSERT_EQ(g_moved.size(), 1u);
  EXPECT_EQ(g_moved[0].first, 300u);
}

TEST(Splitter, TheEdgeIsFourLinesInTheSystemColours) {
  Scene s(SPLS_VERTICAL | SPLS_3DEDGE, RECT(100, 0, 107, 50));
  CRecordingDC dc;
  CWnd::FromHandle(s.splitter)->PaintTo(dc);
  std::vector<CRecordingDC::Call> lines = dc.Of("lineto");
  ASSERT_EQ(lines.size(), 4u);
  const int xs[4] = {0, 1, 5, 6};
  const int colours[4] = {COLOR_3DLIGHT, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].rect, CRect(xs[i], 0, xs[i], 50)) << i;
    EXPECT_EQ(lines[i].colour, GetSysColor(colours[i])) << i;
  }
  // Underneath, the class background.
  ASSERT_FALSE(dc.Of("fill").empty());
  EXPECT_EQ(dc.Of("fill")[0].colour, GetSysColor(COLOR_BTNFACE));

  Scene flat(SPLS_VERTICAL, RECT(100, 0, 107, 50));
  CRecordingDC plain;
  CWnd::FromHandle(flat.splitter)->PaintTo(plain);
  EXPECT_TRUE(plain.Of("lineto").empty());
}

}  // namespace
