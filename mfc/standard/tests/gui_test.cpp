// The library's windows on a virtual display (xvfb-run, started by CTest):
// each opens for real and is saved as a screenshot, a smoke test and not a
// pixel comparison.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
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

// Paints a DIB: a colour ramp made by the holder itself.
class DibView : public CWnd {
 public:
  DibView() {
    dib.CreateEmptyDIB(24, 64, 48);
    auto* p = static_cast<BYTE*>(GlobalLock(dib.GetHandle()));
    BYTE* bits = CExDIB::FindDIBBits(p);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        BYTE* px = bits + y * AfxDibRowBytes(64, 24) + x * 3;
        px[0] = static_cast<BYTE>(x * 4), px[1] = static_cast<BYTE>(y * 5), px[2] = static_cast<BYTE>(255 - x * 4);
      }
    GlobalUnlock(dib.GetHandle());
  }
  CExDIB dib;

 protected:
  void Draw(CDC& dc) override {
    dib.Paint(&dc, CRect(0, 0, 64, 48), CRect(0, 0, 64, 48));
    dib.Paint(&dc, CRect(70, 0, 198, 96), CRect(0, 0, 64, 48));
  }
};

TEST(StandardGui, SeparatorsLabelsAndAPaintedDib) {
  auto* frame = afx_new<CFrameWnd>();
  ASSERT_TRUE(frame->Create(nullptr, "Separators", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, CRect(60, 60, 460, 400)));
  CFont font;
  LOGFONT lf{};
  lf.lfHeight = -12;
  font.CreateFontIndirect(&lf);
  CExSeparator seps[6];
  const DWORD aligns[] = {SS_LEFT, SS_CENTER, SS_RIGHT};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(seps[i].Create("STATIC", "Connection", WS_CHILD | WS_VISIBLE | aligns[i], CRect(10, 10 + 24 * i, 390, 30 + 24 * i), frame, 10 + i));
    ASSERT_TRUE(seps[3 + i].Create("STATIC", "Files", WS_CHILD | WS_VISIBLE | aligns[i], CRect(10 + 24 * i, 90, 30 + 24 * i, 310), frame, 20 + i));
    seps[3 + i].SetFont(&font, FALSE);
    seps[3 + i].SetVertOriented(TRUE);
  }
  CStatic label;
  ASSERT_TRUE(label.Create("STATIC", "&Server name:", WS_CHILD | WS_VISIBLE, CRect(90, 90, 300, 110), frame, 30));
  DibView view;
  ASSERT_TRUE(view.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(90, 120, 300, 220), frame, 31));
  EXPECT_TRUE(AfxQtGrab(frame, Shot("separators.png").c_str()));
  EXPECT_TRUE(Saved(Shot("separators.png")));
  frame->DestroyWindow();
}

TEST(StandardGui, ExtendedMessageBoxWithCustomButtonsAndACheckBox) {
  XMSGBOXPARAMS p;
  strcpy(p.szButtonsText, "Replace\nKeep both\nSkip");
  CDialog::SetModalHook([](CDialog& d) {
    EXPECT_TRUE(AfxQtGrab(&d, Shot("xmessagebox.png").c_str()));
    static_cast<CButton*>(d.GetDlgItem(XID_CHECKBOX))->Click();
    static_cast<CButton*>(d.GetDlgItem(XID_CUSTOM2))->Click();
  });
  EXPECT_EQ(XMessageBox(nullptr, "The file orders.csv exists already in the target folder.", "Copy",
                        MB_ICONQUESTION | XMB_CHECK_TELL | XMB_SILENT, &p),
            static_cast<int>(XID_CUSTOM2 | XMB_CHECK_TELL));
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(Saved(Shot("xmessagebox.png")));
}

TEST(StandardGui, FolderDialogOfTheService) {
  AfxQtScriptFileDialog(Shot("folder_dialog.png").c_str(), nullptr, false);
  CSelectFolderDialog dlg(0, "/tmp");
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(Saved(Shot("folder_dialog.png")));
  // Accepted as it stands: the folder it opened in, checked.
  AfxQtScriptFileDialog(nullptr, nullptr, true);
  CSelectFolderDialog again(0, "/tmp");
  EXPECT_EQ(again.DoModal(), IDOK);
  EXPECT_EQ(again.GetSelectedPath(), "/tmp/");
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
