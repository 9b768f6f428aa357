// The window layer without a display: message maps, messages across
// threads, notifications with reflection, update-command-UI, dialogs from
// templates with data exchange and their modal loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/tests/doubles.h"
#include "platform/win/win.h"

namespace {

constexpr UINT WM_PING = WM_USER + 7;
std::vector<std::string> g_trace;

class Target : public CWnd {
 public:
  std::thread::id handledOn;
  std::vector<int> posted;
  int commands = 0;
  bool enableCommand = true;

 protected:
  LRESULT OnPing(WPARAM w, LPARAM l) {
    handledOn = std::this_thread::get_id();
    posted.push_back(static_cast<int>(w));
    return static_cast<LRESULT>(w) * 2 + l;
  }
  void OnCmd() { ++commands; }
  void OnUpdateCmd(CCmdUI* ui) { ui->Enable(enableCommand); }
  void OnChildNotify(NMHDR*, LRESULT* r) {
    g_trace.push_back("parent");
    *r = 5;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Target, CWnd)
  ON_MESSAGE(WM_PING, OnPing)
  ON_COMMAND(100, OnCmd)
  ON_UPDATE_COMMAND_UI(100, OnUpdateCmd)
  ON_NOTIFY(LVN_COLUMNCLICK, 7, OnChildNotify)
END_MESSAGE_MAP()

// A child that sees its own notifications first; declines when told to.
class Reflecting : public CWnd {
 public:
  bool decline = true;
  void Fire() {
    NMHDR h{};
    h.code = LVN_COLUMNCLICK;
    NotifyParent(h);
  }

 protected:
  BOOL OnReflected(NMHDR*, LRESULT* r) {
    g_trace.push_back("child");
    *r = 3;
    return decline ? FALSE : TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Reflecting, CWnd)
  ON_NOTIFY_REFLECT_EX(LVN_COLUMNCLICK, OnReflected)
END_MESSAGE_MAP()

TEST(WindowLayer, SendFromWorkerRunsOnGuiThreadAndPostsKeepOrder) {
  AfxWinInit();
  Target t;
  ASSERT_TRUE(t.CreateEx(0, nullptr, "t", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  LRESULT fromWorker = 0;
  std::thread worker([&] {
    fromWorker = t.SendMessage(WM_PING, 20, 1);
    for (int i = 0; i < 5; ++i) t.PostMessage(WM_PING, static_cast<WPARAM>(i));
  });
  // The GUI thread serves the worker's send, then the posts in order.
  while (t.posted.size() < 6) AfxPumpMessages();
  worker.join();
  EXPECT_EQ(fromWorker, 41);
  EXPECT_EQ(t.handledOn, std::this_thread::get_id());
  EXPECT_EQ(t.posted, (std::vector<int>{20, 0, 1, 2, 3, 4}));
  EXPECT_EQ(t.SendMessage(WM_PING, 1, 0), 2);  // direct on the GUI thread
}

TEST(WindowLayer, MessagesToADestroyedWindowAnswerZero) {
  AfxWinInit();
  Target t;
  ASSERT_TRUE(t.CreateEx(0, nullptr, "t", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  t.PostMessage(WM_PING, 9);
  t.DestroyWindow();
  AfxPumpMessages();
  EXPECT_TRUE(t.posted.empty());
  EXPECT_EQ(t.SendMessage(WM_PING, 1), 0);
  EXPECT_FALSE(t.PostMessage(WM_PING, 1));
}

TEST(WindowLayer, NotificationsReachTheChildBeforeTheParent) {
  Target parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
  Reflecting child;
  ASSERT_TRUE(child.Create(nullptr, "c", WS_CHILD, CRect(0, 0, 10, 10), &parent, 7));
  struct Case {
    bool decline;
    std::vector<std::string> trace;
  } cases[] = {{true, {"child", "parent"}}, {false, {"child"}}};
  for (const Case& c : cases) {
    g_trace.clear();
    child.decline = c.decline;
    child.Fire();
    EXPECT_EQ(g_trace, c.trace) << c.decline;
  }
}

TEST(WindowLayer, CommandsAndTheirUpdateUi) {
  Target parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
  CButton handled, unhandled;
  ASSERT_TRUE(handled.Create(nullptr, "a", WS_CHILD, CRect(0, 0, 10, 10), &parent, 100));
  ASSERT_TRUE(unhandled.Create(nullptr, "b", WS_CHILD, CRect(0, 0, 10, 10), &parent, 101));
  handled.Click();
  EXPECT_EQ(parent.commands, 1);
  parent.enableCommand = false;
  parent.UpdateDialogControls(&parent, TRUE);
  EXPECT_FALSE(handled.IsWindowEnabled());
  EXPECT_FALSE(unhandled.IsWindowEnabled());  // nobody handles 101
  parent.enableCommand = true;
  parent.UpdateDialogControls(&parent, FALSE);
  EXPECT_TRUE(handled.IsWindowEnabled());
  handled.Click();
  EXPECT_EQ(parent.commands, 2);
}

// A dialog from a template, with data exchange and validation.
const AfxDlgItem kItems[] = {
    {"BUTTON", "OK", IDOK, 10, 40, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE, 0},
    {"BUTTON", "Cancel", IDCANCEL, 60, 40, 40, 14, WS_VISIBLE, 0},
    {"EDIT", "", 200, 10, 10, 100, 12, WS_VISIBLE, 0},
    {"BUTTON", "&Flag", 201, 10, 25, 60, 10, BS_AUTOCHECKBOX | WS_VISIBLE, 0},
};
const AfxDlgTemplate kTemplate = {"Edit", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 120, 60,
                                  "MS Sans Serif", 8, kItems, 4};
char kModuleMark;
HINSTANCE kModule = reinterpret_cast<HINSTANCE>(&kModuleMark);
const AfxResource kDialog(kModule, RT_DIALOG, 900, &kTemplate);

class EditDlg : public CDialog {
 public:
  EditDlg() : CDialog(900) {}
  CString name = "abc";
  int flag = 1;
  CButton ok;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDOK, ok);
    DDX_Text(dx, 200, name);
    DDV_MaxChars(dx, name, 5);
    DDX_Check(dx, 201, flag);
  }
};


TEST(WindowLayer, DialogFromTemplateExchangesDataAndValidates) {
  Boxes boxes;
  EditDlg dlg;
  CDialog::SetModalHook([](CDialog& d) {
    auto& e = static_cast<EditDlg&>(d);
    // Template units are pixels through the base units (6 x 13 per 4 x 8).
    CRect r;
    e.ok.GetWindowRect(&r);
    e.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(15, 65, 75, 87));
    ASSERT_NE(dynamic_cast<CEdit*>(e.GetDlgItem(200)), nullptr);
    EXPECT_EQ(e.GetDlgItem(200)->GetWindowText(), "abc");
    e.GetDlgItem(200)->SetWindowText("toolong");
    CWnd::AfxDispatchInput(e.GetDlgItem(200), WM_KEYDOWN, VK_RETURN, 0);  // refused: stays open
    EXPECT_FALSE(e.IsModalEnded());
    e.GetDlgItem(200)->SetWindowText("ok");
    static_cast<CButton*>(e.GetDlgItem(201))->Click();
    CWnd::AfxDispatchInput(e.GetDlgItem(200), WM_KEYDOWN, VK_RETURN, 0);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  CDialog::SetModalHook(nullptr);
  EXPECT_EQ(dlg.name, "ok");
  EXPECT_EQ(dlg.flag, 0);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Enter no more than 5 characters."});
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(WindowLayer, EscapeAndCloseCancelAModalDialog) {
  for (UINT how : {WM_KEYDOWN, WM_CLOSE}) {
    EditDlg dlg;
    CDialog::SetModalHook([how](CDialog& d) {
      if (how == WM_CLOSE) d.PostMessage(WM_CLOSE);
      else CWnd::AfxDispatchInput(&d, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    CDialog::SetModalHook(nullptr);
  }
}

TEST(WindowLayer, ChildGeometryFollowsTheParentsClientArea) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_POPUP | WS_CAPTION | WS_THICKFRAME, CRect(100, 50, 400, 350), nullptr, 0));
  CRect client;
  top.GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 292, 272));  // frame 4 each side, caption 20
  CWnd child;
  ASSERT_TRUE(child.Create(nullptr, "c", WS_CHILD, CRect(10, 10, 30, 20), &top, 1));
  CRect r;
  child.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(114, 84, 134, 94));
  EXPECT_FALSE(child.Create(nullptr, "again", WS_CHILD, CRect(), &top, 2));
  CWnd orphan;
  EXPECT_FALSE(orphan.Create(nullptr, "o", WS_CHILD, CRect(), nullptr, 3));
}

TEST(WindowLayer, FontsKeepTheirDescriptionAndDcsSelectThem) {
  LOGFONT lf{};
  lf.lfHeight = -16;
  lf.lfWeight = FW_BOLD;
  lf.lfCharSet = RUSSIAN_CHARSET;
  memset(lf.lfFaceName, 'A', sizeof lf.lfFaceName);  // no terminator: cut to 31
  CFont f;
  LOGFONT out{};
  EXPECT_EQ(f.GetLogFont(&out), 0);
  ASSERT_TRUE(f.CreateFontIndirect(&lf));
  ASSERT_NE(f.GetLogFont(&out), 0);
  EXPECT_EQ(out.lfHeight, -16);
  EXPECT_EQ(out.lfWeight, FW_BOLD);
  EXPECT_EQ(out.lfCharSet, RUSSIAN_CHARSET);
  EXPECT_EQ(f.Face(), CString(std::string(31, 'A')));
  EXPECT_EQ(f.PointSize(), 12);

  CFont p("Mono", 9);
  p.GetLogFont(&out);
  EXPECT_EQ(out.lfHeight, -12);
  EXPECT_EQ(p.Face(), "Mono");

  ASSERT_NE(AfxGetStockFont(DEFAULT_GUI_FONT), nullptr);
  EXPECT_NE(AfxGetStockFont(DEFAULT_GUI_FONT)->GetSafeHandle(), nullptr);
  EXPECT_EQ(AfxGetStockFont(3), nullptr);

  CRecordingDC dc;
  EXPECT_EQ(dc.SelectObject(&f), nullptr);
  EXPECT_EQ(dc.SelectObject(&p), &f);
  TEXTMETRIC tm;
  ASSERT_TRUE(dc.GetTextMetrics(&tm));
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAveCharWidth, 6);
  CSize s(2540, -1000);
  dc.HIMETRICtoDP(&s);
  EXPECT_EQ(s, CSize(96, -38));  // 1 inch; 10 mm = 37.8 dots
}


// Records the activation messages it gets: state and the other window.
class Activated : public CWnd {
 public:
  std::vector<std::pair<UINT, CWnd*>> seen;
  CWnd* closeOn = nullptr;

 protected:
  void OnActivate(UINT state, CWnd* other, BOOL) { seen.emplace_back(state, other); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Activated, CWnd)
ON_WM_ACTIVATE()
END_MESSAGE_MAP()

TEST(WindowLayer, ActivationChangesTellBothWindows) {
  AfxWinInit();
  Activated a, b;
  ASSERT_TRUE(a.CreateEx(0, nullptr, "a", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  ASSERT_TRUE(b.CreateEx(0, nullptr, "b", WS_POPUP, CRect(60, 0, 110, 50), nullptr, 0));
  a.ShowWindow(SW_SHOW);
  ASSERT_EQ(a.seen.size(), 1u);
  EXPECT_EQ(a.seen[0].first, WA_ACTIVE);
  b.ShowWindow(SW_SHOW);
  ASSERT_EQ(a.seen.size(), 2u);
  EXPECT_EQ(a.seen[1], std::make_pair(WA_INACTIVE, static_cast<CWnd*>(&b)));
  ASSERT_EQ(b.seen.size(), 1u);
  EXPECT_EQ(b.seen[0], std::make_pair(WA_ACTIVE, static_cast<CWnd*>(&a)));
  // Activating the active window again tells nothing; hiding it leaves none.
  b.SetActiveWindow();
  EXPECT_EQ(b.seen.size(), 1u);
  b.ShowWindow(SW_HIDE);
  ASSERT_EQ(b.seen.size(), 2u);
  EXPECT_EQ(b.seen[1].first, WA_INACTIVE);
  EXPECT_EQ(CWnd::GetActiveWindow(), nullptr);
  // Destroying the active window tells it nothing.
  a.SetActiveWindow();
  size_t before = a.seen.size();
  a.DestroyWindow();
  EXPECT_EQ(a.seen.size(), before);
  EXPECT_EQ(CWnd::GetActiveWindow(), nullptr);
  b.DestroyWindow();
}

}  // namespace
