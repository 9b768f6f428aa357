// The time-travel log window over a console window: opening disables it,
// lines reach the control, closing enables it again and ends the window.
#include "manager/dlgpvdblog.h"

#include <gtest/gtest.h>

namespace {

TEST(PVDBLogTest, OpensOverTheConsoleAndPassesLinesToItsControl) {
  AfxWinInit();
  CWnd console;
  ASSERT_TRUE(console.CreateEx(0, nullptr, "console", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600), nullptr, 0));
  CDlgPVDBLog log;
  EXPECT_EQ(log.AddLogLine(u"dropped", 0), S_FALSE);  // not open: nothing
  ASSERT_TRUE(log.Open(&console));
  EXPECT_TRUE(log.IsOpen());
  EXPECT_FALSE(console.IsWindowEnabled());
  CString caption;
  log.GetWindowText(caption);
  EXPECT_STREQ(caption, "Time Travel Log");

  // The control fills the client area, also after a resize.
  CWnd* host = log.GetDlgItem(IDC_PVDBLOG_LOG);
  ASSERT_NE(host, nullptr);
  log.SetWindowPos(nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
  CRect client, area;
  log.GetClientRect(&client);
  host->GetClientRect(&area);
  EXPECT_EQ(area.Size(), client.Size());

  EXPECT_EQ(log.AddLogLine(u"Snapshot 3 written\n", RGB(0, 0, 192)), S_OK);
  auto* control = static_cast<CMessageLogCtrl*>(log.Log());
  ASSERT_FALSE(control->Rows().empty());
  EXPECT_EQ(control->Rows()[0][0].text, u"Snapshot 3 written");
  EXPECT_EQ(control->Rows()[0][0].colour, RGB(0, 0, 192));

  // Escape closes it: the console is enabled again and the window ends.
  log.SendMessage(WM_COMMAND, IDCANCEL);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_TRUE(console.IsWindowEnabled());
  EXPECT_EQ(log.Log(), nullptr);
  // It opens again for the next run of the utility.
  ASSERT_TRUE(log.Open(&console));
  EXPECT_TRUE(log.Log()->get_LineCount(nullptr) == E_POINTER);
  log.SendMessage(WM_CLOSE);
  EXPECT_FALSE(log.IsOpen());
  console.DestroyWindow();
}

}  // namespace
