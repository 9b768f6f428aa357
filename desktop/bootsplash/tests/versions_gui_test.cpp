// The Versions dialog under a virtual display: a folder of built programs
// listed, screenshotted and scrolled; Copy puts on the desktop clipboard the
// text the scan gives without a display. The splash shown and screenshotted.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bootsplash/scan.h"
#include "desktop/bootsplash/splash.h"
#include "desktop/bootsplash/versions.h"
#include "platform/win/qtwin.h"
#include "platform/win/tests/gui_main.h"

using namespace bootsplash;

namespace {

bool Within(const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    AfxQtProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(SplashGui, ShownWithItsNotice) {
  for (bool archive : {false, true}) {
    HWND w = ShowSplash(archive);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Within([&] { return Splash().text != nullptr; }, 5));
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(CWnd::FromHandle(w), archive ? "bootsplash_splash_archive.png" : "bootsplash_splash.png"));
    // The fade out takes its 300 ms and leaves the window hidden.
    ASSERT_NE(Splash().animate, nullptr);
    auto begin = std::chrono::steady_clock::now();
    Splash().animate(w, 300, AW_BLEND | AW_HIDE);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
    EXPECT_FALSE(IsWindowVisible(w));
    ResetSplash();
  }
}

TEST(VersionsGui, ListedScrolledAndCopied) {
  char pattern[] = "/tmp/bootsplash_gui_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::filesystem::create_symlink(CORVANED_PATH, dir + "/corvaned");
  std::filesystem::create_symlink(VORNODBC_PATH, dir + "/libvornodbc.so");
  for (int i = 0; i < 30; i++) {
    char name[32];
    snprintf(name, sizeof name, "%s%02d", i % 3 ? "tool" : "Tool", i);
    std::filesystem::create_symlink(BOOTSPLASH_PATH, dir + "/" + name);
  }
  // The rows without a display, in the list's order.
  std::vector<FileRow> rows;
  std::atomic<bool> go{true};
  Scanner().Scan(dir, dir + "/none", go, [&](FileRow&& r) { rows.push_back(r); });
  auto fold = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const FileRow& a, const FileRow& b) {
    return fold(a.file) != fold(b.file) ? fold(a.file) < fold(b.file) : a.file < b.file;
  });
  ASSERT_EQ(rows.size(), 32u);

  CVersionsDlg dlg(dir, dir + "/none");
  CString copied;
  CDialog::SetModalHook([&](CDialog& d) {
    auto& v = static_cast<CVersionsDlg&>(d);
    EXPECT_TRUE(Within([&] { return v.ScanEnded(); }, 120));
    CListCtrl* list = v.List();
    EXPECT_EQ(list->GetItemCount(), 32);
    EXPECT_TRUE(AfxQtGrab(&d, "bootsplash_versions.png"));
    list->Scroll(CSize(0, 10 * list->GetRowHeight()));
    AfxQtProcessEvents();
    EXPECT_GT(list->GetTopIndex(), 0);
    EXPECT_TRUE(AfxQtGrab(&d, "bootsplash_versions_scrolled.png"));
    AfxSetClipboardText("");
    d.PostMessage(WM_COMMAND, kCopyButtonId, 0);
    EXPECT_TRUE(Within([&] { return AfxGetClipboardText(copied) && copied.GetLength() > 0; }, 10));
    d.PostMessage(WM_COMMAND, kCloseButtonId, 0);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  CDialog::SetModalHook(nullptr);
  EXPECT_EQ(std::string(copied.GetString(), static_cast<size_t>(copied.GetLength())), CopyText(rows));
  struct stat st;
  EXPECT_EQ(stat("bootsplash_versions_scrolled.png", &st), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
