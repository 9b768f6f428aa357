// Under a virtual display: the Preferences sheet, each of its six pages
// screenshotted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/dlg.h"
#include "platform/win/qtwin.h"
#include "platform/win/win.h"
#include "worksheet/app/wsmessages.h"
#include "worksheet/app/wsoptions.h"

namespace {

bool Saved(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 100;
}

TEST(OptionsOnScreen, ThePreferencesSheetPageByPage) {
  char pattern[] = "/tmp/wsoptionsguiXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // Points the settings at a fresh temporary directory before the view and the sheet exist, so the
  // run neither reads nor alters the user's own; both are undone at the end.
  setenv("CORVANE_REGISTRY", pattern, 1);
  WNDCLASSEXA wc;
  // wc is left uninitialised above, so this call has to fill the whole structure before it is
  // registered.
  ResultViewFillClass(&wc);
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
  HWND view = CreateWindowExA(0, kResultViewClass, "", WS_CHILD, 0, 0, 300, 150, host, nullptr, nullptr, nullptr);
  CRecentlyUsedList scripts(nullptr, false, 4), connections(nullptr, false, 4), queries(nullptr, false, 20);
  PreferencesSheet sheet(WorksheetModule());
  sheet.Setup(view, nullptr, &scripts, &connections, &queries);
  int grabbed = 0;
  // The hook drives the dialog in place of a user. It selects pages 0 to 5 in turn, pumps events
  // so that each is painted before its grab, and then cancels so that DoModal can finish.
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    for (int page = 0; page < 6; ++page) {
      d.SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(page));
      AfxQtProcessEvents();
      const std::string name = "preferences_" + std::to_string(page) + ".png";
      if (AfxQtGrab(&d, name.c_str()) && Saved(name)) ++grabbed;
    }
    d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  sheet.DoModal(nullptr);
  // The hook captures grabbed by reference, so it must be gone before this function returns.
  CDialog::SetModalHook(before);
  EXPECT_EQ(grabbed, 6);
  DestroyWindow(host);
  unsetenv("CORVANE_REGISTRY");
  std::filesystem::remove_all(pattern);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) return 1;
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}
