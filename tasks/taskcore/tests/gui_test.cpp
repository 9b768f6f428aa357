// The script result preview on a virtual display (xvfb-run, started by
// CTest): it opens for real over the scripted driver, with a rejected row
// and the script window open, and is saved as a screenshot (a smoke test,
// not a pixel comparison).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/win/qtwin.h"
#include "tasks/taskcore/testing/fakedriver.h"

namespace {

bool Saved(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && st.st_size > 100;
}

class Settings final : public CTYLDEmulatorSettingsI {
 public:
  bool GetScript(CString& s) override {
    s = "IMPORT";
    return true;
  }
  bool GetShownScript(CString& s) override {
    s = "IMPORT @orders.txt {\n RECORD { id * ',', name * '\\n' }\n TABLE orders { id INT(id) name name }\n}";
    return true;
  }
  bool IsRecordSection() override { return false; }
};

TEST(TaskcoreGui, ResultPreviewWithARejectedRowAndTheScript) {
  FakeDriver fake;
  fake.names = {"id", "name", "amount"};
  fake.rows = {{0, {"1", "Alice", "12.50"}}, {111, {"x", "", ""}}, {0, {"3", "Carol", "7.00"}}};
  Settings settings;
  CTYLDResultPreviewDlg dlg;
  dlg.SetRegistry("Software\\Corvane\\GuiTest");
  ASSERT_TRUE(dlg.SetData(&settings));
  CDialog::SetModalHook([&](CDialog&) {
    dlg.GetScriptButton().Click();
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(&dlg, "preview_dialog.png"));
    if (dlg.GetScriptWnd() != nullptr) {
      EXPECT_TRUE(AfxQtGrab(dlg.GetScriptWnd(), "preview_script.png"));
    }
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(Saved("preview_dialog.png"));
  EXPECT_TRUE(Saved("preview_script.png"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char tmpl[] = "/tmp/tcguiXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  setenv("CORVANE_REGISTRY", tmpl, 1);
  if (!AfxQtStart(argc, argv)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  std::filesystem::remove_all(tmpl);
  return r;
}
