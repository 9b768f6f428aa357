// The Qt back end under a virtual display (xvfb-run, started by CTest):
// messages through Qt's loop, peers that follow their windows, a modal loop,
// and a screenshot as a smoke test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/win/qtwin.h"
#include "platform/win/tests/doubles.h"
#include "platform/win/win.h"
#include "platform/win/tests/gui_main.h"

namespace {

// WM_APP begins the range kept for an application's own messages, so this number meets no system
// message. Two window classes below handle it, each in its own way.
constexpr UINT WM_PING = WM_APP + 1;

class Target : public CWnd {
 public:
  // Filled by the handler and read by the wait in the test, with no lock. That holds as long as
  // the handler runs on the GUI thread, which onGui records.
  std::vector<int> got;
  bool onGui = true;

 protected:
  LRESULT OnPing(WPARAM w, LPARAM) {
    // And-ed rather than assigned, so one message handled on another thread leaves the flag false
    // for good.
    onGui = onGui && AfxIsGuiThread();
    got.push_back(static_cast<int>(w));
    // An answer of w + 1 differs from a default 0 and from the number sent: 41 comes back as 42.
    return static_cast<LRESULT>(w) + 1;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Target, CWnd)
  ON_MESSAGE(WM_PING, OnPing)
END_MESSAGE_MAP()

TEST(QtBackEnd, WorkerMessagesRunOnTheGuiThreadInOrder) {
  Target t;
  ASSERT_TRUE(t.CreateEx(0, nullptr, "target", WS_POPUP | WS_CAPTION, CRect(10, 10, 200, 100), nullptr, 0));
  LRESULT answer = 0;
  // The send waits for its handler's answer while the posts return at once. The main thread must
  // therefore run the loop before it joins; joining first would leave the send waiting for a loop
  // that is not running.
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) t.PostMessage(WM_PING, static_cast<WPARAM>(i));
    answer = t.SendMessage(WM_PING, 41);
  });
  // Four is three posts and one send. The sent message comes last in the worker, so 41 must stand
  // behind 0, 1 and 2.
  AfxGetGuiLoop()->RunUntil([&] { return t.got.size() == 4; });
  // The join also orders the worker's write of answer before the read below.
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(t.got, (std::vector<int>{0, 1, 2, 41}));
  EXPECT_TRUE(t.onGui);
}

const AfxDlgItem kItems[] = {
    {"BUTTON", "OK", IDOK, 10, 40, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE, 0},
    {"STATIC", "A dialog drawn by the layer", 100, 10, 10, 150, 10, WS_VISIBLE, 0},
    {"RICHEDIT", "", 101, 10, 22, 150, 14, WS_VISIBLE | WS_BORDER, 0},
};
// The closing 3 is the number of entries in kItems and has to change with that array.
const AfxDlgTemplate kTemplate = {"Smoke", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 170, 60, "MS Sans Serif", 8,
                                  kItems, 3};
// Serves by its address alone, as a module handle for the resources below; its value is never
// read.
char kMark;
// The tests name a template by number (700 here, 701 and 702 below), so each dialog resource needs
// its own.
const AfxResource kDialog(reinterpret_cast<HINSTANCE>(&kMark), RT_DIALOG, 700, &kTemplate);

TEST(QtBackEnd, ModalDialogShowsAndEndsThroughTheQtLoop) {
  CDialog dlg(700);
  std::string shot = "win_dialog.png";  // in the build folder, where CTest runs it
  // The hook runs within DoModal, while the dialog is up. It has to arrange the end of the dialog
  // itself, or DoModal would not return.
  CDialog::SetModalHook([&](CDialog& d) {
    EXPECT_TRUE(d.IsWindowVisible());
    static_cast<CRichEditCtrl*>(d.GetDlgItem(101))->SetText("text in the field");
    EXPECT_TRUE(AfxQtGrab(&d, shot.c_str()));
    // Posted, not sent, so the command waits in the queue until the modal loop takes it, after the
    // hook has returned.
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The hook is set for the class, not for one dialog, and this one refers to locals of the test;
  // it must not outlive them.
  CDialog::SetModalHook(nullptr);
  struct stat st;
  // An assertion that ends the test, so that st is not read when stat did not fill it.
  ASSERT_EQ(stat(shot.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 100);
}

// Typed keys reach the field with the focus; Tab moves it in the layer's order.
const AfxDlgItem kEditItems[] = {
    {"EDIT", "", 201, 10, 10, 150, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0},
    {"EDIT", "", 202, 10, 28, 150, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0},
    {"BUTTON", "OK", IDOK, 10, 46, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0},
};
const AfxDlgTemplate kEditTemplate = {"Typing", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 170, 66, "MS Sans Serif", 8,
                                      kEditItems, 3};
const AfxResource kEditDialog(reinterpret_cast<HINSTANCE>(&kMark), RT_DIALOG, 701, &kEditTemplate);

TEST(QtBackEnd, TypedKeysFillTheFocusedEditAndTabMovesOn) {
  CDialog dlg(701);
  std::string shot = "win_edit.png";
  CDialog::SetModalHook([&](CDialog& d) {
    // Lets the pending show and focus events arrive before the focus is read.
    AfxQtProcessEvents();
    EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(201));
    AfxQtTypeText(&d, "Hello Qt");
    // Backspace takes the last character typed: "Hello Qt" becomes "Hello Q".
    AfxQtPressKey(&d, VK_BACK);
    AfxQtPressKey(&d, VK_TAB);
    EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(202));
    AfxQtTypeText(&d, "42");
    EXPECT_EQ(d.GetDlgItem(201)->GetWindowText(), "Hello Q");
    EXPECT_EQ(d.GetDlgItem(202)->GetWindowText(), "42");
    EXPECT_TRUE(AfxQtGrab(&d, shot.c_str()));
    // Enter works the default button, so DoModal answers IDOK without a command being posted here.
    AfxQtPressKey(&d, VK_RETURN);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  CDialog::SetModalHook(nullptr);
  struct stat st;
  ASSERT_EQ(stat(shot.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 100);
}

// A focused report list in a dialog answers the arrow, Home, End and page
// keys; its focus mark goes with the focus.
const AfxDlgItem kListItems[] = {
    {"SysListView32", "", 301, 10, 10, 150, 100, WS_VISIBLE | WS_TABSTOP | LVS_REPORT, 0},
    {"BUTTON", "OK", IDOK, 10, 116, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0},
};
const AfxDlgTemplate kListTemplate = {"List keys", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 170, 136,
                                      "MS Sans Serif", 8, kListItems, 2};
const AfxResource kListDialog(reinterpret_cast<HINSTANCE>(&kMark), RT_DIALOG, 702, &kListTemplate);

TEST(QtBackEnd, AFocusedReportListMovesByKeys) {
  CDialog dlg(702);
  std::string shot = "win_list_keys.png";
  CDialog::SetModalHook([&](CDialog& d) {
    auto* list = static_cast<CListCtrl*>(d.GetDlgItem(301));
    ASSERT_NE(list, nullptr);
    list->InsertColumn(0, "Row", LVCFMT_LEFT, 120);
    for (int i = 0; i < 30; ++i) list->InsertItem(i, ("row " + std::to_string(i + 1)).c_str());
    // A known starting row: 25 presses of the down key from row 0 end on row 25.
    list->SetItemState(0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    list->SetFocus();
    AfxQtProcessEvents();
    auto focused = [&] { return list->GetNextItem(-1, LVNI_FOCUSED); };
    for (int i = 0; i < 25; ++i) AfxQtPressKey(&d, VK_DOWN);
    EXPECT_EQ(focused(), 25);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 25);
    int page = list->GetCountPerPage();
    EXPECT_GT(page, 0);
    // Row 25 is in view when top <= 25 < top + page. With a page of 5, for instance, a top row of
    // 21 shows rows 21 to 25.
    EXPECT_LE(list->GetTopIndex(), 25);
    EXPECT_GT(list->GetTopIndex() + page, 25);
    AfxQtPressKey(&d, VK_UP);
    EXPECT_EQ(focused(), 24);
    AfxQtPressKey(&d, VK_HOME);
    EXPECT_EQ(focused(), 0);
    // The page keys move by a whole page, to row page from 0 and to 29 - page from the last row.
    // The expectations use the measured page, so they hold at whatever row height the display
    // gives.
    AfxQtPressKey(&d, VK_NEXT);
    EXPECT_EQ(focused(), page);
    AfxQtPressKey(&d, VK_END);
    EXPECT_EQ(focused(), 29);
    AfxQtPressKey(&d, VK_PRIOR);
    EXPECT_EQ(focused(), 29 - page);
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(&d, shot.c_str()));
    // Tab is not a list key: the focus goes on to the OK button, where Enter then ends the dialog.
    AfxQtPressKey(&d, VK_TAB);
    EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(IDOK));
    AfxQtPressKey(&d, VK_RETURN);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  CDialog::SetModalHook(nullptr);
  struct stat st;
  ASSERT_EQ(stat(shot.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 100);
}

TEST(QtBackEnd, AWindowsOwnScrollBarIsDrawnBesideItsClientArea) {
  CWnd w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "bars", WS_POPUP | WS_CAPTION | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE,
                         CRect(40, 40, 240, 200), nullptr, 0));
  // Range 0 to 99, page 20, position 40: the page is a fifth of the range. Both bars take the same
  // values.
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 99, 20, 40, 0};
  w.SetScrollInfo(SB_VERT, &info);
  w.SetScrollInfo(SB_HORZ, &info);
  std::string shot = "win_scrollbars.png";
  EXPECT_TRUE(AfxQtGrab(&w, shot.c_str()));
  struct stat st;
  ASSERT_EQ(stat(shot.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 100);
}

class MenuOwner : public CWnd {
 public:
  std::vector<UINT> commands;

 protected:
  // The mapped range 500 to 510 is wider than the two ids in the menu, so a wrong id within it
  // would be recorded too.
  void OnCommandRange(UINT id) { commands.push_back(id); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MenuOwner, CWnd)
  ON_COMMAND_RANGE(500, 510, OnCommandRange)
END_MESSAGE_MAP()

TEST(QtBackEnd, APopupMenuOpensAndClosesAndItsChoiceArrives) {
  MenuOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "menus", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(50, 50, 250, 200), nullptr, 0));
  AfxQtProcessEvents();
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, 501, "&First");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, 502, "Second");
  // The choice is made from inside the menu's own loop, once it is open.
  std::function<void(UINT)> choose = [&](UINT id) {
    // The posted task tries to choose and, while no menu is open to take the id, posts itself
    // again. The id is captured by value because the task runs after this call has returned;
    // choose is captured by reference and must outlive the tasks.
    AfxGetGuiLoop()->Post([&, id] {
      if (!AfxQtChoosePopupCommand(id)) choose(id);
    });
  };
  // Queued before the menu opens, as TrackPopupMenu runs its own loop and returns when the menu
  // has closed.
  choose(502);
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 80, 80, &owner));
  AfxGetGuiLoop()->RunUntil([&] { return !owner.commands.empty(); });
  EXPECT_EQ(owner.commands, std::vector<UINT>{502});
  choose(0);  // closed without a choice
  EXPECT_FALSE(menu.TrackPopupMenu(TPM_LEFTALIGN, 80, 80, &owner));
}


class Throwing : public CWnd {
 public:
  int pings = 0;
  int ticks = 0;

 protected:
  LRESULT OnPing(WPARAM w, LPARAM) {
    // Counted before the throw, so the waits on pings also end for a message whose handler fails.
    ++pings;
    if (w == 1) AfxThrowInvalidArgException();
    return 0;
  }
  void OnTimer(UINT_PTR) {
    ++ticks;
    // The timer ends itself at its first tick, which leaves no timer pending.
    KillTimer(1);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Throwing, CWnd)
  ON_MESSAGE(WM_PING, OnPing)
  ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(QtBackEnd, AnExceptionInAHandlerIsReportedOnceAndTheWindowGoesOn) {
  Boxes boxes;
  Throwing w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "throws", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(10, 10, 200, 100), nullptr, 0));
  w.PostMessage(WM_PING, 1);
  // The second message throws nothing; its arrival shows that the loop goes on after the first.
  w.PostMessage(WM_PING, 0);
  AfxGetGuiLoop()->RunUntil([&] { return w.pings == 2; });
  EXPECT_EQ(boxes.texts.size(), 1u);
  // A worker's send whose handler throws comes back with 0.
  LRESULT answer = -1;
  std::thread worker([&] { answer = w.SendMessage(WM_PING, 1); });
  AfxGetGuiLoop()->RunUntil([&] { return w.pings == 3; });
  worker.join();
  // answer began as -1, so 0 is a reply that came back and not the untouched start value.
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(boxes.texts.size(), 2u);
  // Timers run through Qt's loop, woken at their deadline.
  w.SetTimer(1, 30);
  AfxGetGuiLoop()->RunUntil([&] { return w.ticks == 1; });
  // -1 stands for no timer pending.
  EXPECT_EQ(AfxNextTimerDelay(), -1);
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
