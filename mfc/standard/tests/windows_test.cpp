// The library's windows without a display: list controls, the size grip,
// placement memory, the running log's text model, log frames and help.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "mfc/standard/tests/recording.h"

namespace {

class WindowsTest : public ::testing::Test {
 protected:
  // The store is pointed at a fresh folder before a window is created, so placements saved by one
  // test cannot reach the next. The host is a borderless popup at the origin, which makes its
  // client and screen coordinates agree; several rectangle checks rely on that.
  void SetUp() override {
    AfxWinInit();
    char tmpl[] = "/tmp/stwinXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
  }
  // The host goes while the store still points at the temporary folder; only then are the setting
  // and the folder removed.
  void TearDown() override {
    host_.DestroyWindow();
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  CWnd host_;
  // Collects the message boxes the library raises. Tests check the count, so a call that adds or
  // drops a report changes the expected numbers.
  RecordingBoxes boxes_;
};

// Makes exactly one key look pressed for as long as the object lives. The constructor installs it
// and keeps the former source, which the destructor puts back, so nested objects must end in
// reverse order.
class KeysDown final : public CKeyStateA {
 public:
  explicit KeysDown(int vk) : m_vk(vk) { m_prev = AfxSetKeyState(this); }
  ~KeysDown() { AfxSetKeyState(m_prev); }
  bool IsKeyDown(int vk) override { return vk == m_vk; }

 private:
  int m_vk;
  CKeyStateA* m_prev;
};

// Adds rows through the index that InsertItem returns, so the other cells land in the right row.
// Every row needs at least one cell, because the first is read without a check. Row i gets the
// item data 100 + i.
void FillList(CListCtrl& list, const std::vector<std::vector<const char*>>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    int row = list.InsertItem(static_cast<int>(i), rows[i][0]);
    for (size_t c = 1; c < rows[i].size(); ++c) list.SetItemText(row, static_cast<int>(c), rows[i][c]);
    list.SetItemData(row, 100 + i);
  }
}

TEST_F(WindowsTest, CheckingASelectedRowChecksEverySelectedRow) {
  CListCtrlSmartCheck list;
  ASSERT_TRUE(list.Create("SysListView32", "", WS_CHILD | LVS_REPORT, CRect(0, 0, 200, 200), &host_, 5));
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  list.InsertColumn(0, "Name");
  FillList(list, {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}});
  // Three of five rows are selected, with a gap at row 2, so a change that spreads by range
  // instead of by selection would show.
  for (int row : {1, 3, 4}) list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  list.SetCheck(3, TRUE);
  for (int row = 0; row < 5; ++row) EXPECT_EQ(list.GetCheck(row), row == 1 || row == 3 || row == 4) << row;
  list.SetCheck(2, TRUE);  // not selected: alone
  EXPECT_TRUE(list.GetCheck(2));
  // The point lies below the header and four rows, 3 pixels into row 4 and near the left edge, on
  // its check box. Row 4 is checked and selected, so the click clears rows 1, 3 and 4 together;
  // row 2, checked alone before, stays checked.
  list.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(5, CHeaderCtrl::Height() + 4 * CListCtrl::RowHeight() + 3));
  for (int row = 0; row < 5; ++row) EXPECT_EQ(list.GetCheck(row), row == 2) << "click on row 4's box";
  EXPECT_TRUE(list.CheckAll(true));
  for (int row = 0; row < 5; ++row) EXPECT_TRUE(list.GetCheck(row));

  // Ctrl+A selects all; the character alone does not.
  list.SelectAll(false);
  // Character 1 is what Ctrl+A produces. With no control key reported as down it must select
  // nothing.
  list.SendMessage(WM_CHAR, 1, 1);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
  {
    // The block limits the pretended key to this one message.
    KeysDown ctrl(VK_CONTROL);
    list.SendMessage(WM_CHAR, 1, 1);
  }
  for (int row = 0; row < 5; ++row) EXPECT_TRUE(list.GetItemState(row, LVIS_SELECTED)) << row;

  CListCtrlSmartCheck windowless;
  EXPECT_FALSE(windowless.SelectAll(true));
  EXPECT_FALSE(windowless.CheckAll(true));
  // SelectAll and CheckAll on a list without a window each raise one report.
  EXPECT_EQ(boxes_.boxes.size(), 2u);
}

// Keeps what the parent saw of column clicks: the list sorts first.
class ListHost : public CWnd {
 public:
  // Text of the top row in the sort column at the moment of each notification. It matches the
  // sorted order only if the list sorts before it tells the parent.
  std::vector<std::string> seen;
  CSortedListCtrl* list = nullptr;

 protected:
  // Reads through the list pointer, which must therefore be set before the first click.
  void OnColumn(NMHDR*, LRESULT*) { seen.push_back(list->GetItemText(0, list->GetSortColumn()).str()); }
  DECLARE_MESSAGE_MAP()
};
// The number 6 in the map must equal the control number the list is created with, or the handler
// is never called.
BEGIN_MESSAGE_MAP(ListHost, CWnd)
  ON_NOTIFY(LVN_COLUMNCLICK, 6, OnColumn)
END_MESSAGE_MAP()

TEST_F(WindowsTest, SortsByTheClickedColumnAndTogglesTheDirection) {
  ListHost parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
  CSortedListCtrl list;
  parent.list = &list;
  ASSERT_TRUE(list.Create("SysListView32", "", WS_CHILD | LVS_REPORT, CRect(0, 0, 300, 200), &parent, 6));
  for (int c = 0; c < 3; ++c) list.InsertColumn(c, "col", 0, 80);
  FillList(list, {{"b", "x", "Beta"}, {"a", "y", "alpha"}, {"c", "z", "Gamma"}});
  auto column = [&](int c) {
    std::string s;
    for (int row = 0; row < list.GetItemCount(); ++row) s += list.GetItemText(row, c).str() + ",";
    return s;
  };
  // Columns are 80 pixels wide, so c * 80 + 5 falls just inside column c, and y = 5 is within the
  // header.
  auto click = [&](int c) { list.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(static_cast<WORD>(c * 80 + 5), 5)); };
  // The steps build on each other: a first click sorts upwards, a second on the same column
  // reverses, and a new column starts upwards again. "alpha" before "Beta" shows that case is
  // ignored; by character code the capital would come first.
  struct Step {
    int column;
    bool ascending;
    std::string texts;
  } steps[] = {{2, true, "alpha,Beta,Gamma,"}, {2, false, "Gamma,Beta,alpha,"}, {0, true, "a,b,c,"}};
  for (const Step& s : steps) {
    click(s.column);
    EXPECT_EQ(list.GetSortColumn(), s.column);
    EXPECT_EQ(list.IsAscending(), s.ascending);
    EXPECT_EQ(column(s.column), s.texts);
  }
  EXPECT_EQ(parent.seen, (std::vector<std::string>{"alpha", "Gamma", "a"}));

  CSortedListCtrl fresh;
  ASSERT_TRUE(fresh.Create("SysListView32", "", WS_CHILD | LVS_REPORT, CRect(0, 0, 300, 200), &parent, 7));
  fresh.InsertColumn(0, "col");
  FillList(fresh, {{"b"}, {"c"}, {"a"}});
  fresh.Sort(-1, false);  // the stored column 0, ascending
  EXPECT_EQ(fresh.GetItemText(0, 0), "a");
  EXPECT_TRUE(fresh.IsAscending());
}

TEST_F(WindowsTest, AnEmptyListSaysSoBelowItsHeader) {
  CEmptyListCtrl list;
  ASSERT_TRUE(list.Create("SysListView32", "", WS_CHILD | LVS_REPORT, CRect(0, 0, 200, 100), &host_, 5));
  list.InsertColumn(0, "Name");
  CRecordingDC empty;
  // Paints into a recorder instead of a screen; Of("text") then gives the recorded text calls, and
  // the empty notice must be the last of them.
  list.PaintTo(empty);
  auto texts = empty.Of("text");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().text, "There are no items.");
  // The notice fills the client area from the header's lower edge down, so it cannot cover the
  // column captions.
  EXPECT_EQ(texts.back().rect, CRect(0, CHeaderCtrl::Height(), 200, 100));
  EXPECT_EQ(texts.back().format, 0x935u);
  list.InsertItem(0, "row");
  CRecordingDC full;
  list.PaintTo(full);
  for (const auto& t : full.Of("text")) EXPECT_NE(t.text, "There are no items.");
}

TEST_F(WindowsTest, SizeGripSitsInTheCornerAndReportsAMissingParent) {
  CSizeBox grip;
  EXPECT_FALSE(grip.Create(WS_VISIBLE, nullptr, 32000));
  EXPECT_EQ(boxes_.boxes.size(), 2u);
  ASSERT_TRUE(grip.Create(WS_VISIBLE, &host_, 32000));
  CRect r;
  grip.GetWindowRect(&r);
  // The grip is 16 pixels square: 400 - 16 = 384 and 300 - 16 = 284.
  EXPECT_EQ(r, CRect(384, 284, 400, 300));
  EXPECT_EQ(grip.SendMessage(WM_NCHITTEST), HTBOTTOMRIGHT);
  // The window region leaves out the upper left: a point near the lower right corner belongs to
  // the grip, one near the upper left does not.
  EXPECT_TRUE(grip.GetWindowRgn().PtInRegion(CPoint(14, 14)));
  EXPECT_FALSE(grip.GetWindowRgn().PtInRegion(CPoint(2, 2)));
  host_.MoveWindow(0, 0, 300, 200);
  // Moving the parent is followed by an explicit UpdatePosition, which puts the grip into the new
  // corner: 300 - 16 = 284, 200 - 16 = 184.
  EXPECT_TRUE(grip.UpdatePosition());
  grip.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(284, 184, 300, 200));
}

// One complete life of a frame: create, note where it opened, optionally move it, close it. The
// result is the rectangle before the move, so a caller sees what the previous life stored, while
// moveTo decides what the next one will find. The frame must come from afx_new, since closing
// frees it, and must not be touched afterwards.
CRect OpenAndCloseFrame(const CRect* moveTo) {
  auto* frame = afx_new<CMiniFrameWndEx>();
  EXPECT_TRUE(frame->CreateEx(0, nullptr, "f", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, CRect(0, 0, 50, 50), nullptr, 0));
  CRect opened;
  frame->GetWindowRect(&opened);
  if (moveTo) frame->MoveWindow(*moveTo);
  frame->SendMessage(WM_CLOSE);  // frees the frame
  return opened;
}

TEST_F(WindowsTest, MiniFramesRememberTheirPlacementAcrossRuns) {
  // The default place wins over the 50 x 50 rectangle passed to CreateEx, as nothing is stored
  // yet.
  EXPECT_EQ(OpenAndCloseFrame(nullptr), CRect(100, 100, 400, 400));
  // The first run moves the frame and ends; the next run opens it there.
  CRect moved(30, 40, 330, 240);
  // A child process plays the first run, so the parent can learn the new place only from the store
  // and not from its own memory.
  pid_t run = fork();
  ASSERT_GE(run, 0);
  // The child reports through its exit code: 0 if the frame opened at the default place. Leaving
  // by _exit keeps it from returning to the test runner, where TearDown would remove the folder
  // the parent still needs.
  if (run == 0) _exit(OpenAndCloseFrame(&moved) == CRect(100, 100, 400, 400) ? 0 : 1);
  int status = -1;
  // Waiting here ensures that the child has finished writing before the parent opens its frame.
  ASSERT_EQ(waitpid(run, &status, 0), run);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(OpenAndCloseFrame(nullptr), moved);
  // Under the product's key, never at the root of the store.
  CRegItem reg(HKEY_CURRENT_USER, "Software\\Corvane\\CMiniFrameWndEx");
  ASSERT_TRUE(reg.CreateKey(""));
  CRect stored;
  EXPECT_TRUE(reg.QueryValue("RectWnd", &stored));
  EXPECT_EQ(stored, moved);
  reg.CloseKey();
  // Off the screen and larger than it: pulled back and cut to its size.
  CRect far(2000, 2000, 4000, 3000);
  // Stores a rectangle of 2000 x 1000 outside the 1024 x 768 screen. Reopened, it is cut to 1024 x
  // 768, its left edge at 1024 - 512 = 512 and its top at 768 - 20 = 748.
  OpenAndCloseFrame(&far);
  // Half its width stays on the screen, and its caption.
  EXPECT_EQ(OpenAndCloseFrame(nullptr), CRect(512, 748, 1536, 1516));
}

TEST_F(WindowsTest, ABrokenStoreStillOpensTheFrameAtTheDefaultPlace) {
  // The stream is a temporary, so the broken text is flushed and the file closed at the end of
  // this statement, before the frame reads the store.
  std::ofstream(dir_ + "/user.reg") << "not a registry";
  EXPECT_EQ(OpenAndCloseFrame(nullptr), CRect(100, 100, 400, 400));
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(WindowsTest, AlignWndToScreen) {
  // The screen is 1024 x 768. Mode 0 moves a window only as far as needed: 100 pixels wide at x =
  // 1000, it goes to 1024 - 100 = 924, while its top may stay as low as 748, leaving 20 pixels in
  // view. A 400 pixel window keeps only 204 pixels in view. Mode 1 brings the whole height in, 768
  // - 100 = 668, and mode 2 cuts an oversized window to the screen.
  struct Case {
    CRect in;
    int mode;
    CRect out;
  } cases[] = {
      {{10, 10, 110, 110}, 0, {10, 10, 110, 110}},
      {{-50, -5, 50, 95}, 0, {0, 0, 100, 100}},
      {{1000, 760, 1100, 860}, 0, {924, 748, 1024, 848}},
      {{1000, 0, 1400, 100}, 0, {820, 0, 1220, 100}},
      {{1000, 760, 1100, 860}, 1, {924, 668, 1024, 768}},
      {{0, 0, 2000, 900}, 2, {0, 0, 1024, 768}},
  };
  for (const Case& c : cases) {
    CRect r = c.in;
    // The result tells whether the rectangle was changed, so an untouched one must give false.
    EXPECT_EQ(AlignWndToScreen(r, c.mode), !(c.in == c.out));
    EXPECT_EQ(r, c.out) << c.in.left << "," << c.in.top << " mode " << c.mode;
  }
}

TEST_F(WindowsTest, RunningLogTextModel) {
  // A carriage return takes effect only when the next character is known. Followed by a line feed
  // it is part of a line end; followed by other text it clears the last line first; at the end of
  // the input it changes nothing, which is why "50%\r" still shows "50%". The undecided return
  // must survive from one AddString to the next, as the split cases show.
  struct Case {
    std::vector<const char*> pieces;
    const char* text;
  } cases[] = {
      {{"10%", "\r20%"}, "20%"},
      {{"line\n10%\r20%\r30%"}, "line\n30%"},
      {{"abc\b\bd"}, "ad"},
      {{"one\r\ntwo"}, "one\ntwo"},
      {{"one\r", "\ntwo"}, "one\ntwo"},  // a CR LF split across pieces loses nothing
      {{"50%\r", "60%"}, "60%"},
      {{"50%\r"}, "50%"},
      {{"a\r\r\rb"}, "b"},
      {{"x\n", "\b\by"}, "x\ny"},  // backspace stops at the start of the last line
  };
  for (const Case& c : cases) {
    // A new page for each case, so that a return left pending by one case cannot affect the next.
    CRunningLogDlg page;
    ASSERT_TRUE(page.CreateDlg(&host_));
    for (const char* p : c.pieces) ASSERT_TRUE(page.AddString(p));
    EXPECT_EQ(page.GetLogCtrl().GetText(), c.text) << c.pieces[0];
  }
}

TEST_F(WindowsTest, RunningLogKeepsTheUsersPlaceAndReplacesLines) {
  CRunningLogDlg page;
  ASSERT_TRUE(page.CreateDlg(&host_));
  page.MoveWindow(0, 0, 200, 13 * 3);
  CRichEditCtrl& log = page.GetLogCtrl();
  for (int i = 0; i < 6; ++i) page.AddString("line\n");
  EXPECT_EQ(log.GetFirstVisibleLine(), 4);  // following the end
  log.SetSel(5, 7);                          // the user reads line 1
  page.AddString("more\nmore\n");
  long s, e;
  log.GetSel(s, e);
  EXPECT_EQ(s, 5);
  EXPECT_EQ(e, 7);
  EXPECT_EQ(log.GetFirstVisibleLine(), 4);

  page.Reset();
  page.AddString("l0\nl1\nl2\nl3\nl4\nl5");
  log.SetSel(13, 14);  // "4" of l4
  page.ReplaceLines(2, 4, "new\n");
  EXPECT_EQ(log.GetText(), "l0\nl1\nnew\nl4\nl5");
  log.GetSel(s, e);
  EXPECT_EQ(log.GetTextRange(s, e), "4");
  // Position -1 means no position: it has no line number, and as the current position it stands
  // for the end of the text.
  EXPECT_EQ(page.GetLineNumber(PosFromInt(-1)), -1);
  EXPECT_EQ(page.GetLineNumber(page.GetLinePosition(3)), 3);
  page.SetCurrentPosition(PosFromInt(-1));
  log.GetSel(s, e);
  EXPECT_EQ(s, log.GetTextLength());

  CMemFile file;
  EXPECT_TRUE(page.Store(&file));
  // The text has four line ends, each one character in the control and two bytes in the file,
  // hence the 4 extra.
  EXPECT_EQ(file.GetLength(), static_cast<ULONGLONG>(log.GetTextLength() + 4));

  CRunningLogDlg windowless;
  EXPECT_FALSE(windowless.AddString("x"));
}

TEST_F(WindowsTest, RunningLogPositionsAfterAChange) {
  // Positions up to the start of the change stay. Later ones shift by delta but never fall before
  // start: 6 - 3 = 3 is raised to 5, while 9 - 3 = 6 stands. A position inside removed text thus
  // ends where the removal began.
  struct Case {
    int pos, start, delta, out;
  } cases[] = {{5, 5, 3, 5}, {6, 5, 3, 9}, {6, 5, -3, 5}, {8, 5, -3, 5}, {9, 5, -3, 6}, {9, 5, 0, 9}};
  for (const Case& c : cases)
    EXPECT_EQ(IntFromPos(CRunningLogDlg::CorrectPosition(PosFromInt(c.pos), c.start, c.delta)), c.out)
        << c.pos << " " << c.start << " " << c.delta;
}

TEST_F(WindowsTest, LogFrameKeepsAboutAThousandLinesAndHidesOnClose) {
  // Creating with false succeeds but leaves no window, so later text is refused without a report.
  ASSERT_TRUE(CLog::Create(false));
  EXPECT_EQ(CLog::GetInstance(), nullptr);
  EXPECT_FALSE(CLog::AddStr("x"));
  ASSERT_TRUE(CLog::Create(true));
  CLogFrame* first = CLog::GetInstance();
  HWND firstWindow = first->GetSafeHwnd();
  ASSERT_TRUE(CLog::Create(true));  // the first window ends, not left behind
  CLogFrame* frame = CLog::GetInstance();
  // A handle is the window's address: the new frame may take the old one's.
  EXPECT_TRUE(!CWnd::IsWindow(firstWindow) || firstWindow == frame->GetSafeHwnd());
  ASSERT_TRUE(CLog::Show(true));
  // A thousand line ends and "last" would make 1001 lines; 501 remain, so 500 have been dropped.
  // Trimming goes in large steps, not line by line.
  for (int i = 0; i < 1001; ++i) ASSERT_TRUE(CLog::AddStr(i == 1000 ? "last" : "line\n", i));
  CRichEditCtrl& log = frame->GetPage()->GetLogCtrl();
  EXPECT_EQ(log.GetLineCount(), 501);
  // Closing only hides the frame: the same object, its page and the log reference taken above stay
  // valid, and the text is still there when it is shown again.
  frame->SendMessage(WM_CLOSE);
  EXPECT_FALSE(frame->IsWindowVisible());
  ASSERT_TRUE(CLog::Show(true));
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_EQ(log.GetLineCount(), 501);
  EXPECT_TRUE(CLog::Destroy());
  // A second Destroy finds nothing, answers false and raises no report.
  EXPECT_FALSE(CLog::Destroy());
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(WindowsTest, LogFrameTakesTextFromWorkers) {
  ASSERT_TRUE(CLog::Create(true));
  // The worker only hands its text over; it appears in the control while this thread pumps
  // messages, so the loop below must run on the thread that owns the window.
  std::thread worker([] { CLog::AddStr("from a worker\n"); });
  while (CLog::GetInstance()->GetPage()->GetLogCtrl().GetTextLength() == 0) AfxPumpMessages();
  // The join comes after the pumping, so the wait cannot hold up the message handling that
  // delivers the text.
  worker.join();
  EXPECT_EQ(CLog::GetInstance()->GetPage()->GetLogCtrl().GetText(), "from a worker\n");
  CLog::Destroy();
}

TEST_F(WindowsTest, SimpleLogFrameShowsTheLastLineAtTheBottom) {
  auto* frame = afx_new<CLogFrame1>();
  ASSERT_TRUE(frame->CreateFrame(nullptr));
  CSize extra = frame->GetFrameExtra();
  // Adding the frame's extra size makes the inner area exactly 200 x 150, where ten whole lines
  // fit.
  frame->MoveWindow(0, 0, 200 + extra.cx, 150 + extra.cy);
  EXPECT_EQ(frame->GetVisibleLines(), 10);
  for (int i = 0; i < 30; ++i) frame->AddStr(i < 29 ? "line\n" : "last", 0);
  CRichEditCtrl* field = frame->GetField();
  // Thirty lines end at index 29; with ten visible the top one is 20, which puts "last" on the
  // bottom row.
  EXPECT_EQ(field->GetFirstVisibleLine(), 29 - 9);
  EXPECT_TRUE(frame->CloseFrame());  // frees the frame
}

// Stands in for the help service while it lives and puts the previous one back at its end. Show
// records the request and answers true, so callers go on as if help had opened.
class HelpRecorder final : public CHtmlHelpServiceA {
 public:
  HelpRecorder() { m_prev = AfxSetHtmlHelpService(this); }
  ~HelpRecorder() { AfxSetHtmlHelpService(m_prev); }
  bool Show(HWND caller, const char* file, UINT command, DWORD_PTR data) override {
    calls.push_back({caller, file, command, data});
    return true;
  }
  struct Call {
    HWND caller;
    // Kept as a string, since the pointer passed to Show need not outlive the call.
    std::string file;
    UINT command;
    DWORD_PTR topic;
    // Memberwise comparison lets a test check the whole list of calls at once, including their
    // order and number.
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;

 private:
  CHtmlHelpServiceA* m_prev;
};

// Maps 5 to 0 and shifts other numbers by 1000. Zero stands for no topic, so ShowContext opens the
// table of contents for 5 and topic 1007 for 7.
class ZeroForFive final : public CHelpIDMapA {
 public:
  DWORD MapHelpID(DWORD id) override { return id == 5 ? 0 : id + 1000; }
};

TEST_F(WindowsTest, HelpFindsItsFileAndOpensTopics) {
  if (geteuid() != 0) GTEST_SKIP() << "the machine store is written by the superuser only";
  // The stored value is a folder: trailing blanks go, and a backslash is added if there is none.
  // Without a value the bare file name is used.
  struct Case {
    const char* stored;  // null: no value
    const char* path;
  } cases[] = {{"C:\\Help\\  ", "C:\\Help\\x.chm"}, {"C:\\Help", "C:\\Help\\x.chm"}, {nullptr, "x.chm"}};
  for (const Case& c : cases) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the closing zero, which a string value is expected to include.
    if (c.stored) RegSetValueEx(key, "x.chm", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.stored), strlen(c.stored) + 1);
    else RegDeleteValue(key, "x.chm");
    RegCloseKey(key);
    ASSERT_TRUE(CHelp::Init("x.chm", "K", "x.chm"));
    EXPECT_EQ(CHelp::GetHelpFileName(), c.path);
  }
  ASSERT_TRUE(CHelp::Init("x.chm", "Missing", "x.chm"));
  EXPECT_EQ(CHelp::GetHelpFileName(), "x.chm");
  HKEY missing;
  EXPECT_NE(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Missing", 0, KEY_READ, &missing), ERROR_SUCCESS);  // not made
  // An empty file name is refused, and the name set before stays in force.
  EXPECT_FALSE(CHelp::Init("", "K", "V"));
  EXPECT_EQ(CHelp::GetHelpFileName(), "x.chm");

  HelpRecorder help;
  ZeroForFive map;
  CHelp::RegisterHelpIDMap(&map);
  EXPECT_TRUE(CHelp::ShowContext(&host_, 5));
  EXPECT_TRUE(CHelp::ShowContext(&host_, 7));
  EXPECT_FALSE(CHelp::ShowContext(nullptr, 7));
  // CHelp was given a pointer to a local object, so the map is taken out again before it goes out
  // of scope.
  CHelp::RegisterHelpIDMap(nullptr);
  HWND h = host_.GetSafeHwnd();
  EXPECT_EQ(help.calls, (std::vector<HelpRecorder::Call>{{h, "x.chm", HH_DISPLAY_TOC, 0},
                                                          {h, "x.chm", HH_HELP_CONTEXT, 1007}}));
  // The page path is built from the help file: backslashes turn into slashes, the extension is
  // dropped, and the topic number names the page in that folder.
  EXPECT_EQ(AfxHtmlHelpPage("C:\\Help\\x.chm", HH_HELP_CONTEXT, 7), "C:/Help/x/7.html");
}

// A page inside a dialog passes F1 to the dialog around it.
class OuterDlg : public CDlgWithHelp {
 public:
  OuterDlg() : CDlgWithHelp(27401, nullptr) {}
  CTemplateHelpDlg inner{27402, nullptr};
  // The base class initialises first; the page is then created as a child of the finished dialog.
  BOOL OnInitDialog() override {
    CDlgWithHelp::OnInitDialog();
    return inner.Create(27402, this);
  }
};

TEST_F(WindowsTest, F1InAnEmbeddedPageReachesTheOuterDialog) {
  HelpRecorder help;
  OuterDlg outer;
  ASSERT_TRUE(outer.Create(27401, nullptr));
  CWnd* field = outer.inner.GetDlgItem(27402);
  ASSERT_NE(field, nullptr);
  // The key goes to a control inside the inner page. Since the request is posted, nothing is
  // recorded until messages are pumped, and the recorded caller must be the outer window.
  CWnd::AfxDispatchInput(field, WM_KEYDOWN, VK_F1, 0);
  EXPECT_TRUE(help.calls.empty());  // posted to the outer dialog
  AfxPumpMessages();
  ASSERT_EQ(help.calls.size(), 1u);
  EXPECT_EQ(help.calls[0].caller, outer.GetSafeHwnd());
  EXPECT_EQ(help.calls[0].command, HH_DISPLAY_TOC);
  outer.DestroyWindow();
}

TEST_F(WindowsTest, WindowsMovingBatches) {
  CWindowsMoving empty;
  EXPECT_TRUE(empty.Move());
  CWnd child, windowless;
  ASSERT_TRUE(child.Create(nullptr, "", WS_CHILD, CRect(0, 0, 10, 10), &host_, 1));
  CWindowsMoving batch;
  // A window that was never created is refused with one report and is not kept, so the later Move
  // still succeeds.
  EXPECT_FALSE(batch.Add(&windowless, CRect(0, 0, 1, 1)));
  EXPECT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_TRUE(batch.Add(&child, CRect(5, 6, 25, 36)));
  EXPECT_TRUE(batch.Move());
  CRect r;
  child.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(5, 6, 25, 36));
  child.DestroyWindow();
  // The batch keeps its entries after a move, so the second Move tries the destroyed child again
  // and fails.
  EXPECT_FALSE(batch.Move());  // a window that is gone fails its move

  // Adds nothing to its base class and so has no window to offer; Show must fail with two reports,
  // bringing the count from 1 to 3.
  class Unfinished : public CSimpleWnd {};
  Unfinished u;
  EXPECT_FALSE(u.Show(true));
  EXPECT_EQ(boxes_.boxes.size(), 3u);  // GetSafeHwnd and Show both report
}

// Runs DetailsMsgBox with a user who acts in the hook.
int RunDetails(UINT type, const char* details, const std::function<void(CDetailsMsgDlg&)>& user) {
  // The hook runs in place of waiting for a user. The cast holds only because DetailsMsgBox opens
  // this dialog type, and the hook must be cleared before returning, since it refers to the user
  // argument.
  CDialog::SetModalHook([&](CDialog& d) { user(static_cast<CDetailsMsgDlg&>(d)); });
  int r = DetailsMsgBox("Message", details, "", type);
  CDialog::SetModalHook(nullptr);
  return r;
}

TEST_F(WindowsTest, DetailsBoxButtonSetsAndKeys) {
  struct Case {
    UINT type;
    std::vector<std::string> captions;  // visible, left to right
    int enter, escape;                   // escape 0: nothing happens
  } cases[] = {
      {MB_OK, {"&OK"}, IDOK, IDCANCEL},
      {MB_OKCANCEL, {"&OK", "&Cancel"}, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {"&Abort", "&Retry", "&Ignore"}, IDRETRY, 0},
      {MB_YESNOCANCEL, {"&Yes", "&No", "&Cancel"}, IDYES, IDCANCEL},
      {MB_YESNO, {"&Yes", "&No"}, IDYES, 0},
      {MB_RETRYCANCEL, {"&Retry", "&Cancel"}, IDRETRY, IDCANCEL},
  };
  for (const Case& c : cases) {
    // First run: read the visible captions from left to right, then let Enter choose the default
    // button. For Abort, Retry, Ignore that is the middle one.
    int enter = RunDetails(c.type, "d", [&](CDetailsMsgDlg& d) {
      std::vector<std::string> shown;
      for (int i = 0; i < 3; ++i)
        if (d.GetAnswerButton(i).IsWindowVisible()) shown.push_back(d.GetAnswerButton(i).GetWindowText().str());
      EXPECT_EQ(shown, c.captions) << c.type;
      EXPECT_EQ(d.GetWindowText(), "Error");
      // The system menu, and with it the close button, exists only in sets where Escape gives an
      // answer.
      EXPECT_EQ((d.GetStyle() & WS_SYSMENU) != 0, c.escape != 0) << c.type;
      CWnd::AfxDispatchInput(&d, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(enter, c.enter) << c.type;
    int escape = RunDetails(c.type, "d", [&](CDetailsMsgDlg& d) {
      CWnd::AfxDispatchInput(&d, WM_KEYDOWN, VK_ESCAPE, 0);
      d.SendMessage(WM_CLOSE);
      // Here neither Escape nor closing may end the box; a click on the first button ends it.
      if (c.escape == 0) {
        EXPECT_FALSE(d.IsModalEnded()) << c.type;
        d.GetAnswerButton(0).Click();
      }
    });
    // Where Escape is ignored, the expected answer is that of the first button: Abort in the
    // three-button set, Yes in the other.
    EXPECT_EQ(escape, c.escape ? c.escape : c.enter == IDRETRY && c.type == MB_ABORTRETRYIGNORE ? IDABORT : IDYES)
        << c.type;
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(WindowsTest, DetailsBoxFoldsOut) {
  std::string tall;
  for (int i = 0; i < 100; ++i) tall += "line\n";
  // The field allows one line more than the text, plus 2 pixels: four lines give 5 * 13 + 2 = 67.
  // One line would give 28, so 42 is the lower limit, and a hundred lines stop at (768 - 20) / 2 =
  // 374.
  struct Case {
    std::string details;
    int fieldHeight;
  } cases[] = {{"one line", 42}, {tall, (768 - 20) / 2}, {"a\nb\nc\nd", 5 * 13 + 2}};
  for (const Case& c : cases) {
    RunDetails(MB_OK, c.details.c_str(), [&](CDetailsMsgDlg& d) {
      CRect field, client;
      d.GetClientRect(&client);
      EXPECT_EQ(client.Size(), d.GetFoldedSize());
      EXPECT_FALSE(d.GetDetailsField().IsWindowVisible());
      EXPECT_EQ(d.GetStyle() & WS_THICKFRAME, 0u);
      // Each click on the toggle switches the state: unfolding shows the field and makes the
      // border sizable, and folding must restore the original client size.
      d.GetDetailsToggle().Click();
      d.GetClientRect(&client);
      EXPECT_EQ(client.Size(), d.GetUnfoldedSize());
      EXPECT_TRUE(d.GetDetailsField().IsWindowVisible());
      EXPECT_NE(d.GetStyle() & WS_THICKFRAME, 0u);
      d.GetDetailsField().GetWindowRect(&field);
      EXPECT_EQ(field.Height(), c.fieldHeight);
      MINMAXINFO mmi{};
      d.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      EXPECT_EQ(mmi.ptMinTrackSize, CPoint(d.GetMinTrackSize().cx, d.GetMinTrackSize().cy));
      d.GetDetailsToggle().Click();
      d.GetClientRect(&client);
      EXPECT_EQ(client.Size(), d.GetFoldedSize());
      d.GetAnswerButton(0).Click();
    });
  }
  // The edit field needs CR LF. A lone LF is expanded, while an existing pair must not gain a
  // second CR.
  CDetailsMsgDlg lf("m", "a\nb", "c", MB_OK, nullptr), crlf("m", "a\r\nb", "c", MB_OK, nullptr);
  EXPECT_EQ(lf.GetDetails(), "a\r\nb");
  EXPECT_EQ(crlf.GetDetails(), "a\r\nb");
}

TEST_F(WindowsTest, StringPreviewKeepsItsPlacementWhereItIsTold) {
  struct Case {
    const char* folder;
    const char* key;
  } cases[] = {{nullptr, "Software\\Corvane\\CStringPreviewDlg"}, {"Software\\Tool", "Software\\Tool\\CStringPreviewDlg"}};
  for (const Case& c : cases) {
    CRect moved(50, 60, 450, 360);
    // The first run opens at the default place and leaves the window at the moved one; the second
    // must open there. The second folder starts from the default again, so the two keys do not
    // share a placement.
    for (int run = 0; run < 2; ++run) {
      CStringPreviewDlg dlg;
      // The folder has to be set before opening, when the stored placement is read.
      if (c.folder) dlg.SetRegistry(c.folder);
      dlg.SetTitle("Script");
      dlg.SetMainMsg("select 1;\r\nselect 2;\tx");
      ASSERT_TRUE(dlg.OpenDlg(true, nullptr));
      CRect r;
      dlg.GetWindowRect(&r);
      EXPECT_EQ(r, run == 0 ? CRect(100, 100, 400, 400) : moved) << c.key;
      EXPECT_EQ(dlg.GetWindowText(), "Script");
      EXPECT_EQ(dlg.GetPreviewCtrl().GetLineCount(), 2);
      MINMAXINFO mmi{};
      dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      EXPECT_EQ(mmi.ptMinTrackSize, CPoint(200, 200));
      // Closing saves the place the window has at that time, so the move must come first.
      dlg.MoveWindow(moved);
      EXPECT_TRUE(dlg.CloseDlg());
      EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
      EXPECT_FALSE(dlg.CloseDlg());
    }
    CRegItem reg(HKEY_CURRENT_USER, c.key);
    ASSERT_TRUE(reg.CreateKey(""));
    CRect stored;
    EXPECT_TRUE(reg.QueryValue("RectWnd", &stored));
    EXPECT_EQ(stored, moved);
    reg.CloseKey();
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace
