// The about box headless: closed by Escape, the OK button and WM_CLOSE
// (scripted from a timer of its owner), the owner enabled again; and the
// device bitmaps of its pictures.
#include <gtest/gtest.h>

#include <string>

#include "platform/win/win.h"
#include "worksheet/app/wsmessages.h"

namespace {

// Closes the modal about box from outside, through its owner window, and checks the bitmaps built
// from its pictures. ShowAboutBox does not return while the box is up, so the test arms a timer on
// the owner first; OwnerProc is then called while the box runs, finds it by class name and ends it
// in the way g_how picks. The two globals carry the choice into the window procedure and its
// observation back out.
int g_how = 0;  // 0 Escape, 1 the OK button, 2 WM_CLOSE
bool g_ownerDisabledMeanwhile = false;

// Null means there is no such window: OwnerProc reads that as too early, the test as properly
// closed.
HWND FindAbout() {
  for (CWnd* w : AfxGetTopLevelWindows()) {
    char name[64] = {};
    GetClassNameA(w->GetSafeHwnd(), name, sizeof name);
    if (std::string(name) == "TccAboutBoxClass") return w->GetSafeHwnd();
  }
  return nullptr;
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    HWND about = FindAbout();
    // The timer stays armed here, so the next tick looks again.
    if (about == nullptr) return 0;
    // Stopped before the box is closed, so that a further tick does not try to end it twice; each
    // round of the test arms it anew.
    KillTimer(hwnd, 7);
    g_ownerDisabledMeanwhile = !IsWindowEnabled(hwnd) ? true : false;
    // Posted, not sent, so that the key passes through a message loop; a sent one would go
    // straight to the window procedure.
    if (g_how == 0) PostMessageA(about, WM_KEYDOWN, VK_ESCAPE, 0);
    if (g_how == 1) {
      // The OK button is found under control id 0, not under IDOK.
      CWnd* ok = CWnd::FromHandle(about)->GetDlgItem(0);
      if (ok != nullptr) SendMessageA(ok->GetSafeHwnd(), BM_CLICK, 0, 0);
    }
    if (g_how == 2) SendMessageA(about, WM_CLOSE, 0, 0);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(WorksheetAboutBox, EscapeOkAndCloseEndItAndTheOwnerComesBack) {
  AfxWinInit();
  // A static runs its initialiser once per process; registering the same class name a second time
  // would fail.
  static bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &OwnerProc;
    wc.lpszClassName = "AboutTestOwner";
    return RegisterClassExA(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  HWND owner = CreateWindowExA(0, "AboutTestOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  for (g_how = 0; g_how < 3; ++g_how) {
    g_ownerDisabledMeanwhile = false;
    SetTimer(owner, 7, 10, nullptr);
    // Comes back when the box has ended, so the checks below see the owner as the box left it.
    ShowAboutBox(owner, "Vorn SQL Worksheet - Release 8,1,3498", "About Vorn SQL Worksheet", g_how == 2);
    EXPECT_TRUE(g_ownerDisabledMeanwhile) << g_how;
    EXPECT_TRUE(IsWindowEnabled(owner)) << g_how;
    EXPECT_EQ(FindAbout(), nullptr) << g_how;
  }
  DestroyWindow(owner);
}

TEST(WorksheetAboutBox, PicturesBecomeDeviceBitmapsThroughTheirPalettes) {
  size_t size = 0;
  const unsigned char* banner = AboutBanner(&size);
  HPALETTE palette = nullptr;
  HBITMAP b = DeviceBitmapFromFile(banner, size, &palette);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(palette, nullptr);
  const std::vector<PALETTEENTRY>* entries = AfxPaletteEntries(palette);
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(entries->size(), 256u);
  const AfxBitmapData* pixels = AfxBitmapFromHandle(b);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels->width, 413);
  EXPECT_EQ(pixels->height, 88);
  // The top-left pixel: the last stored row's first index (rows bottom-up).
  const size_t table = 14 + 40, offset = table + 256 * 4, row = (413 + 3) & ~3u;
  // Rows are padded to four bytes, so 413 becomes 416. The pixels start at 54 + 1024 = 1078, and
  // the top row is the last of the 88 stored, so the index is read at 1078 + 87 * 416 = 37270.
  BYTE index = banner[offset + 87 * row];
  const PALETTEENTRY& e = (*entries)[index];
  EXPECT_EQ(pixels->At(0, 0), RGB(e.peRed, e.peGreen, e.peBlue));
  DeleteObject(b);
  DeleteObject(palette);
  const unsigned char* strip = AboutStrip(&size);
  // The palette pointer may be null when the caller has no use for the palette.
  b = DeviceBitmapFromFile(strip, size, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(AfxBitmapFromHandle(b)->height, 5);
  DeleteObject(b);
  // Not a bitmap file, or cut short: none.
  EXPECT_EQ(DeviceBitmapFromFile(strip, 60, nullptr), nullptr);
  // Longer than the two headers together, but without the BM signature at its front.
  const unsigned char junk[80] = {'X', 'Y'};
  EXPECT_EQ(DeviceBitmapFromFile(junk, sizeof junk, nullptr), nullptr);
}

}  // namespace
