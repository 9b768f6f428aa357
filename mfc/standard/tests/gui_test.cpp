// The library's windows on a virtual display (xvfb-run, started by CTest):
// each opens for real and is saved as a screenshot, a smoke test and not a
// pixel comparison.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "mfc/standard/standard.h"
#include "platform/win/qtwin.h"

namespace {

bool Saved(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 100;
}

// In the test's build folder, where CTest runs it.
std::string Shot(const char* name) { return name; }

TEST(StandardGui, LogWindowShowsTheConsoleText) {
  ASSERT_TRUE(CLog::Create(true));
  ASSERT_TRUE(CLog::Show(true));
  CLog::AddStr("Loading table ORDERS\r\n");
  for (int p = 0; p <= 100; p += 10) {
    CString s;
    s.Format("\r%d%% done", p);
    CLog::AddStr(s);
  }
  CLog::AddStr("\r\nrows loaded: 1000\r\n");
  CRichEditCtrl& log = CLog::GetInstance()->GetPage()->GetLogCtrl();
  EXPECT_EQ(log.GetText(), "Loading table ORDERS\n100% done\nrows loaded: 1000\n");
  EXPECT_TRUE(AfxQtGrab(CLog::GetInstance(), Shot("log_frame.png").c_str()));

  // A loader's output from a worker, piece by piece, while Qt's loop runs.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::string piece;
    for (int i = 0; i < 2000; ++i) {
      piece += "row " + std::to_string(i) + " loaded\n";
      if (piece.size() > 2000) {
        CLog::AddStr(piece.c_str());
        piece.clear();
      }
    }
    CLog::AddStr((piece + "end").c_str());
    AfxCallOnGuiThread([&] { done = true; });  // wakes the loop as it ends
  });
  AfxGetGuiLoop()->RunUntil([&] { return done.load(); });
  worker.join();
  EXPECT_LE(log.GetLineCount(), 1000);
  EXPECT_EQ(log.GetTextRange(log.LineIndex(log.GetLineCount() - 1), log.GetTextLength()), "end");
  EXPECT_TRUE(Saved(Shot("log_frame.png")));
  EXPECT_TRUE(CLog::Destroy());
}

TEST(StandardGui, DetailsBoxAndListOpen) {
  CDialog::SetModalHook([](CDialog& d) {
    auto& box = static_cast<CDetailsMsgDlg&>(d);
    box.GetDetailsToggle().Click();
    EXPECT_TRUE(AfxQtGrab(&box, Shot("details_box.png").c_str()));
    box.GetAnswerButton(1).Click();
  });
  EXPECT_EQ(DetailsMsgBox("The load failed.", "line 1: bad date\nline 7: bad number", "Load", MB_YESNO | MB_ICONWARNING),
            IDNO);
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(Saved(Shot("details_box.png")));

  auto* frame = afx_new<CFrameWnd>();
  ASSERT_TRUE(frame->Create(nullptr, "List", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, CRect(50, 50, 350, 250)));
  CSortedListCtrl list;
  CRect client;
  frame->GetClientRect(&client);
  ASSERT_TRUE(list.Create("SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, client, frame, 1));
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  list.InsertColumn(0, "Table", 0, 120);
  list.InsertColumn(1, "Rows", 0, 80);
  const char* names[] = {"orders", "customers", "items"};
  for (int i = 0; i < 3; ++i) {
    list.InsertItem(i, names[i]);
    list.SetItemText(i, 1, "10");
    list.SetItemData(i, static_cast<DWORD_PTR>(i));
  }
  list.Sort(0, true);
  list.SetCheck(1, TRUE);
  EXPECT_TRUE(AfxQtGrab(frame, Shot("sorted_list.png").c_str()));
  EXPECT_TRUE(Saved(Shot("sorted_list.png")));
  frame->DestroyWindow();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char tmpl[] = "/tmp/stguiXXXXXX";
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
