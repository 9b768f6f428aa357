// The event-detail window: its texts by the event's image, its end when
// another window is activated or by Close, its resizing and smallest size.
#include "manager/dlgevent.h"

#include <gtest/gtest.h>

#include "platform/win/ctrls.h"

namespace {

// Builds an event whose texts are fixed and whose image alone varies, since the image decides the
// type text and the icon. The message holds a bare line feed on purpose, for the check of the
// description field.
EventDetail Sample(int image) {
  EventDetail e;
  e.date = u"01/03/27";
  e.time = u"10:45:00";
  e.code = u"404";
  e.user = u"admin";
  e.message = u"Database sales\nnot found";
  e.image = image;
  return e;
}

CString TextOf(CWnd* dialog, int id) {
  CString text;
  dialog->GetDlgItem(id)->GetWindowText(text);
  return text;
}

// Converts the control's screen rectangle to the dialog's client coordinates, so it can be
// compared with GetClientRect wherever the window stands.
CRect RectIn(CWnd* dialog, int id) {
  CRect r;
  dialog->GetDlgItem(id)->GetWindowRect(&r);
  dialog->ScreenToClient(&r);
  return r;
}

TEST(EventDetailTest, TheImageGivesTypeAndIcon) {
  struct Case {
    int image;
    const char* text;
    UINT icon;
  } cases[] = {{11, "Information", IDI_INFORMATION}, {12, "Warning", IDI_WARNING}, {13, "Error", IDI_ERROR},
               {0, "", IDI_ERROR}};
  // Image 0 stands in the table for a value outside the three known ones: the text is empty and
  // the icon falls back to the error icon.
  for (const Case& c : cases) {
    EXPECT_STREQ(CDlgEvent::TypeText(c.image), c.text);
    EXPECT_EQ(CDlgEvent::TypeIcon(c.image), c.icon);
  }
}

TEST(EventDetailTest, ShowsTheEventAndClosesWhenAnotherWindowIsActivated) {
  AfxWinInit();
  CWnd console;
  ASSERT_TRUE(console.CreateEx(0, nullptr, "console", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600), nullptr, 0));
  console.ShowWindow(SW_SHOW);
  CDlgEvent* dialog = CDlgEvent::Show(Sample(12), &console);
  ASSERT_NE(dialog, nullptr);
  // The window is modeless and may be gone after closing, so the handle is kept and tested instead
  // of the dialog pointer.
  HWND hwnd = dialog->GetSafeHwnd();
  EXPECT_STREQ(TextOf(dialog, IDC_EVENT_TYPE), "Warning");
  EXPECT_STREQ(TextOf(dialog, IDC_EVENT_CODE), "404");
  EXPECT_STREQ(TextOf(dialog, IDC_EVENT_DATE), "01/03/27");
  EXPECT_STREQ(TextOf(dialog, IDC_EVENT_TIME), "10:45:00");
  EXPECT_STREQ(TextOf(dialog, IDC_EVENT_USER), "admin");
  // An edit control breaks lines only at a carriage return with a line feed, so the single "\n" of
  // the message has to arrive as "\r\n".
  EXPECT_STREQ(TextOf(dialog, IDC_EVENT_DESCRIPTION), "Database sales\r\nnot found");
  EXPECT_EQ(static_cast<CStatic*>(dialog->GetDlgItem(IDC_EVENT_ICON))->GetIcon(), AfxLoadSysIcon(IDI_WARNING));
  EXPECT_EQ(CWnd::GetFocus(), dialog->GetDlgItem(IDCANCEL));
  EXPECT_EQ(CWnd::GetActiveWindow(), dialog);

  // The user clicks elsewhere: the window closes itself (posted) and goes.
  console.SetActiveWindow();
  // The close is only posted, so the window still exists until the queue is pumped. Destroying it
  // during the activation change would fail this check.
  EXPECT_TRUE(CWnd::IsWindow(hwnd));
  AfxPumpMessages();
  EXPECT_FALSE(CWnd::IsWindow(hwnd));

  // Escape (or Close) ends a second one at once.
  dialog = CDlgEvent::Show(Sample(11), &console);
  ASSERT_NE(dialog, nullptr);
  hwnd = dialog->GetSafeHwnd();
  dialog->SendMessage(WM_COMMAND, IDCANCEL);
  EXPECT_FALSE(CWnd::IsWindow(hwnd));
  AfxPumpMessages();
  console.DestroyWindow();
}

TEST(EventDetailTest, ResizingKeepsTheMarginsAndTheSmallestSizeShowsTheDate) {
  AfxWinInit();
  CDlgEvent* dialog = CDlgEvent::Show(Sample(13), nullptr);
  ASSERT_NE(dialog, nullptr);
  HWND hwnd = dialog->GetSafeHwnd();
  CRect client;
  dialog->GetClientRect(&client);
  const CRect details = RectIn(dialog, IDC_EVENT_DESCRIPTION);
  const CRect close = RectIn(dialog, IDCANCEL);
  // The margins are measured from the initial layout, so the checks after resizing do not depend
  // on fixed pixel values.
  const int margin = details.left;
  const int closeRight = client.right - close.right;

  dialog->SetWindowPos(nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  dialog->GetClientRect(&client);
  const CRect grown = RectIn(dialog, IDC_EVENT_DESCRIPTION);
  EXPECT_EQ(grown.left, margin);
  EXPECT_EQ(client.right - grown.right, margin);
  EXPECT_EQ(client.bottom - grown.bottom, margin);
  EXPECT_EQ(grown.top, details.top);
  EXPECT_EQ(client.right - RectIn(dialog, IDCANCEL).right, closeRight);

  MINMAXINFO info{};
  dialog->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  CRect window;
  dialog->GetWindowRect(&window);
  // The smallest tracking size applies to the outer window, while the controls are measured in
  // client coordinates. The difference between the two is added to both limits below.
  const CSize frame(window.Width() - client.Width(), window.Height() - client.Height());
  EXPECT_EQ(info.ptMinTrackSize.x, RectIn(dialog, IDC_EVENT_DATE).right + frame.cx);
  // The least height leaves room for three label heights of description below its top edge.
  EXPECT_EQ(info.ptMinTrackSize.y, details.top + 3 * RectIn(dialog, IDC_EVENT_DATELABEL).Height() + frame.cy);
  dialog->SendMessage(WM_CLOSE);
  EXPECT_FALSE(CWnd::IsWindow(hwnd));
}

}  // namespace
