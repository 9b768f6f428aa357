// The result view driven by messages without a display, with a scripted
// worker: text and options messages, runs and their progress, tabs by
// view type, History rows and copies, the statement log, directives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/ctrls.h"
#include "platform/win/dragimg.h"
#include "platform/win/menu.h"
#include "platform/win/win.h"
#include "worksheet/results/resultview.h"
#include "worksheet/results/testing/scriptedworker.h"
#include "worksheet/results/tests/viewhost.h"

namespace {
using namespace viewhost;

TEST(ResultView, TheBatchTextAndItsSizeRules) {
  View v;
  char buffer[16] = "x";
  EXPECT_EQ(v.Send(SRVM_GETSQL, 0, 0), 0);  // none stored
  // With no text stored the call still succeeds and writes the terminator, so the "x" in the
  // buffer is replaced by an empty string.
  EXPECT_EQ(v.Send(SRVM_GETSQL, sizeof buffer, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_STREQ(buffer, "");
  // A length of -1 takes the text up to its terminator; the call with 6 further down takes just
  // the first six characters.
  v.Send(SRVM_SETSQL, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("select 1;"));
  // The size counts the terminator: nine characters and one make 10. A buffer of 9 is refused with
  // the needed size as the answer, and one of 10 is filled and answered with 0.
  EXPECT_EQ(v.Send(SRVM_GETSQL, 0, 0), 10);
  EXPECT_EQ(v.Send(SRVM_GETSQL, 9, reinterpret_cast<LPARAM>(buffer)), 10);
  EXPECT_EQ(v.Send(SRVM_GETSQL, 10, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_STREQ(buffer, "select 1;");
  v.Send(SRVM_SETSQL, 6, reinterpret_cast<LPARAM>("select 1;"));
  v.Send(SRVM_GETSQL, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
  EXPECT_STREQ(buffer, "select");
  EXPECT_EQ(v.Send(SRVM_GETVIEWTYPE), 1);
  v.Send(SRVM_SETVIEWTYPE, 2);
  EXPECT_EQ(v.Send(SRVM_GETVIEWTYPE), 2);
  // No run is started in this test, so an invented handle is enough to see that the view gives
  // back what it was given.
  v.Send(SRVM_SETCONNECTION, 0, 0x1234);
  EXPECT_EQ(v.Send(SRVM_GETCONNECTION), 0x1234);
}

TEST(ResultView, ProgressOfABatchAndTheStateAtItsEnd) {
  ScriptedWorker worker;
  worker.statements = {{"select a", false, 2, "2 rows", 10, 5}, {"update t", false, -1, "1 row changed", 3, 0},
                       {"select b", false, 5, "5 rows", 1, 1}};
  ScriptedWorkerScope scope(&worker);
  View v;
  // Unless hold is set, the scripted worker ends its run inside this call, so the notes are
  // complete when it returns.
  v.Send(SRVM_EXECUTE);
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // kind, ordinal
  for (const Note& n : g_notes)
    if (n.code == SRVN_PROGRESS) seen.emplace_back(n.progress.kind, n.progress.ordinal);
  // Kind 0 opens the batch with ordinal 0, 1 starts a statement, 2 reports rows and 3 ends the
  // statement. Ordinals count from 1. Statement 2 has -1 rows, no result set, and so goes from 1
  // straight to 3.
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{
                      {0, 0}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(g_notes[0].progress.statements, 3u);
  EXPECT_EQ(g_notes[3].progress.rows, 2u);
  ASSERT_EQ(g_notes.back().code, SRVN_DONE);
  EXPECT_EQ(g_notes.back().done.error, 0u);
  EXPECT_EQ(g_notes.back().done.cancelled, 0u);
  // 2 and 5 rows make 7; the -1 of the update is not added in.
  EXPECT_EQ(g_notes.back().done.totalRows, 7u);
  EXPECT_EQ(g_notes.back().stateDuringDone, 0);  // already idle inside the handler
  // A run while running changes nothing.
  worker.hold = true;
  v.Send(SRVM_EXECUTE);
  EXPECT_EQ(v.Send(SRVM_GETSTATE), 1);
  // The worker's count of created batches shows whether the second execute was ignored: a new
  // batch would raise it.
  int created = worker.created;
  v.Send(SRVM_EXECUTE);
  EXPECT_EQ(worker.created, created);
  worker.Finish();
  EXPECT_EQ(v.Send(SRVM_GETSTATE), 0);
}

TEST(ResultView, TabsByViewTypeAndTheGridTabAtTheEnd) {
  ScriptedWorker worker;
  ScriptedWorkerScope scope(&worker);
  View v;
  worker.statements = {{"select a", false, 3, "", 0, 0}};
  v.Send(SRVM_EXECUTE);
  // A new view has view type 1, whose layout has no Messages tab.
  EXPECT_EQ(v.Tabs(), (std::vector<std::string>{"Results", "History"}));
  EXPECT_EQ(v.Send(SRVM_GETACTIVEPANEID), kRvResults);
  v.Send(SRVM_SETVIEWTYPE, 2);
  v.Send(SRVM_EXECUTE);  // rows, no failure: Grid
  EXPECT_EQ(v.Tabs(), (std::vector<std::string>{"Grid", "Messages", "History"}));
  EXPECT_EQ(v.Selected(), 0);
  // The first statement still gives rows, so it is the failure alone that keeps the Grid tab from
  // being selected.
  worker.statements = {{"select a", false, 3, "", 0, 0}, {"bad", true, -1, "syntax", 0, 0}};
  v.Send(SRVM_EXECUTE);  // a failure: Messages stays
  EXPECT_EQ(v.Selected(), 1);
  worker.statements = {{"select a", false, 0, "", 0, 0}};
  v.Send(SRVM_EXECUTE);  // no rows: Messages stays
  EXPECT_EQ(v.Selected(), 1);
  v.Send(SRVM_SETVIEWTYPE, 3);
  v.Send(SRVM_EXECUTE);
  EXPECT_EQ(v.Tabs(), (std::vector<std::string>{"Messages", "History"}));
  v.Send(SRVM_SETHISTORY, 0);
  // View type 3 is still set here, yet a parse uses the Results layout. History is missing because
  // it was switched off just before.
  v.Send(SRVM_PARSE);  // parse: the Results layout
  EXPECT_EQ(v.Tabs(), (std::vector<std::string>{"Results"}));
  // Starting a run lets go of the batch before it, so exactly one created batch is still
  // undestroyed after any number of runs.
  EXPECT_EQ(worker.destroyed, worker.created - 1);  // the last batch stays
}

TEST(ResultView, HistoryRowsNewestFirstAndCtrlCCopiesTheirStatements) {
  ScriptedWorker worker;
  ScriptedWorkerScope scope(&worker);
  View v;
  // 3661000 milliseconds are one hour, one minute and one second, shown below as 01:01:01.
  worker.statements = {{"select 1", false, 1, "1 row\r\n", 3661000, 0}};
  v.Send(SRVM_EXECUTE);
  worker.statements = {{"select 2", true, -1, "bad\r\nthing", 5000, 0}};
  v.Send(SRVM_EXECUTE);
  // The second argument is the column: 0 the state, 1 the statement, 2 the message without its
  // line breaks, 3 the duration.
  EXPECT_EQ(v.HistoryText(0, 1), "select 2");
  EXPECT_EQ(v.HistoryText(0, 0), "Error");
  EXPECT_EQ(v.HistoryText(0, 2), "badthing");
  // The failed statement was given 5000 milliseconds, but a failed row shows zero whatever its
  // times are.
  EXPECT_EQ(v.HistoryText(0, 3), "0 Seconds");
  EXPECT_EQ(v.HistoryText(1, 1), "select 1");
  EXPECT_EQ(v.HistoryText(1, 0), "Information");
  EXPECT_EQ(v.HistoryText(1, 3), "01:01:01");
  // Select both, Ctrl+C in the list: the statements, one a line.
  v.Send(WM_COMMAND, 251);
  // Key state that reports Ctrl as held. It installs itself when constructed and puts the previous
  // one back when destroyed, so Ctrl stays down for the rest of this test.
  struct HeldCtrl final : CKeyStateA {
    CKeyStateA* prev = AfxSetKeyState(this);
    ~HeldCtrl() { AfxSetKeyState(prev); }
    bool IsKeyDown(int vk) override { return vk == VK_CONTROL; }
  } ctrl;
  SendMessageA(v.Pane(kRvHistory), WM_KEYDOWN, 'C', 0);
  CString clip;
  ASSERT_TRUE(AfxGetClipboardText(clip));
  // The clipboard form ends each statement with CR LF, the last one too, whereas the drag form
  // below ends each with a semicolon. Both follow the list's order, newest first.
  EXPECT_EQ(clip.str(), "select 2\r\nselect 1\r\n");
  char* drag = nullptr;
  // The view hands over an allocated string that the caller has to release with free.
  v.Send(SRVM_GETDRAGTEXT, 0, reinterpret_cast<LPARAM>(&drag));
  ASSERT_NE(drag, nullptr);
  EXPECT_STREQ(drag, "select 2;select 1;");
  free(drag);
  v.Send(WM_COMMAND, 244);
  EXPECT_EQ(SendMessageA(v.Pane(kRvHistory), LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST(ResultView, OptionsByMaskDirectivesAndTheLog) {
  ScriptedWorker worker;
  ScriptedWorkerScope scope(&worker);
  View v;
  ResultViewSettings set{};
  set.mask = 0xFFFFF;
  set.ExportFormat = 6;
  snprintf(set.ExportDelimiter, sizeof set.ExportDelimiter, "%s", ";");
  set.GenerateTyld = 1;
  set.MaxRows = 77;
  // With both handles at none, the view has to open the log itself, by the temporary file's name.
  set.historyHandle = set.tempHandle = kNoLogHandle;
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/rvviewXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string temp = std::string(dir) + "/log";
  snprintf(set.tempFileName, sizeof set.tempFileName, "%s", temp.c_str());
  v.Send(SRVM_SETOPTIONS, 0, reinterpret_cast<LPARAM>(&set));
  ResultViewSettings get{};
  // The mask chooses which fields are copied out. MaxRows was stored as 77 but is outside this
  // group, so it keeps the 0 it was initialised with.
  get.mask = RVS_EXPORT;
  v.Send(SRVM_GETOPTIONS, 0, reinterpret_cast<LPARAM>(&get));
  EXPECT_EQ(get.ExportFormat, 6u);
  EXPECT_STREQ(get.ExportDelimiter, ";");
  EXPECT_EQ(get.GenerateTyld, 0u);
  EXPECT_EQ(get.MaxRows, 0u);
  // The opposite choice: the flag comes back and the export format, stored as 6, stays 0.
  ResultViewSettings only{};
  only.mask = RVS_GENERATETYLD;
  v.Send(SRVM_GETOPTIONS, 0, reinterpret_cast<LPARAM>(&only));
  EXPECT_EQ(only.GenerateTyld, 1u);
  EXPECT_EQ(only.ExportFormat, 0u);
  // Directives: a name is needed.
  ResultViewDirective d{};
  // A zeroed directive has an empty name and is refused with 1, as is a null pointer; 0 means it
  // was added.
  EXPECT_EQ(v.Send(SRVM_ADDDIRECTIVE, 0, reinterpret_cast<LPARAM>(&d)), 1);
  EXPECT_EQ(v.Send(SRVM_ADDDIRECTIVE, 0, 0), 1);
  snprintf(d.name, sizeof d.name, "%s", "refresh");
  EXPECT_EQ(v.Send(SRVM_ADDDIRECTIVE, 0, reinterpret_cast<LPARAM>(&d)), 0);
  // Each finished statement goes to the log (both handles none: the
  // temporary file opened).
  worker.statements = {{"select 1", false, 1, "", 0, 0}, {"select 2", false, 1, "", 0, 0}};
  v.Send(SRVM_EXECUTE);
  std::ifstream in(temp, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "select 1\r\nselect 2\r\n");
  // The view keeps the log file open after the run and stores its handle in the options. The test
  // fetches it from there in order to close it.
  ResultViewSettings handles{};
  handles.mask = RVS_TEMPHANDLE;
  v.Send(SRVM_GETOPTIONS, 0, reinterpret_cast<LPARAM>(&handles));
  EXPECT_GE(handles.tempHandle, 0);
  close(handles.tempHandle);
  // The file goes first, since rmdir removes only an empty directory.
  unlink(temp.c_str());
  rmdir(dir);
}

TEST(ResultView, FocusMenusDragsClientEdgesAndTheEndWhileRunning) {
  ScriptedWorker worker;
  ScriptedWorkerScope scope(&worker);
  // Held by pointer so that the view can be destroyed in the middle of the test, while the worker
  // is still there to be examined.
  auto v = std::make_unique<View>();
  worker.statements = {{"select 1", false, 1, "", 0, 0}};
  v->Send(SRVM_EXECUTE);
  // A pane's focus: the view hears it and tells its parent.
  g_notes.clear();
  SetFocus(v->Pane(kRvHistory));
  ASSERT_FALSE(g_notes.empty());
  EXPECT_EQ(g_notes.back().code, SRVN_FOCUS);
  auto menu = reinterpret_cast<HMENU>(v->Send(SRVM_GETCONTEXTMENU));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(CMenu::FromHandle(menu)->GetMenuItemID(0), 240u);
  // The tab control's focus goes on to the active pane.
  SetFocus(v->Pane(kRvTabs));
  EXPECT_EQ(GetFocus(), v->Pane(kRvResults));
  // The History drag.
  EXPECT_EQ(v->Send(SRVM_ENDDRAG), 1);  // none on
  // The notification is built by hand, with the sender, its id and the code that a list control
  // gives when a drag begins.
  NMHDR begin{v->Pane(kRvHistory), kRvHistory, LVN_BEGINDRAG};
  v->Send(WM_NOTIFY, kRvHistory, reinterpret_cast<LPARAM>(&begin));
  EXPECT_EQ(v->Send(SRVM_ISDRAGGING), 1);
  EXPECT_TRUE(AfxGetDragImage().dragging);
  // Ending a drag answers 0 and clears both the view's state and the shared drag image; without a
  // drag it answered 1 above.
  EXPECT_EQ(v->Send(SRVM_ENDDRAG), 0);
  EXPECT_EQ(v->Send(SRVM_ISDRAGGING), 0);
  EXPECT_FALSE(AfxGetDragImage().dragging);
  // Client edges on every descendant, and back.
  v->Send(SRVM_SETCLIENTEDGES, 1);
  EXPECT_EQ(v->Send(SRVM_GETCLIENTEDGES), 1);
  EXPECT_NE(GetWindowLongA(v->Pane(kRvTabs), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  RECT pane;
  GetWindowRect(v->Pane(kRvResults), &pane);
  EXPECT_EQ(pane.bottom - pane.top, 300 - 28);
  v->Send(SRVM_SETCLIENTEDGES, 0);
  EXPECT_EQ(GetWindowLongA(v->Pane(kRvResults), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  // The view ends while a batch runs: the worker is asked to stop and the
  // view lets go of the batch (the worker keeps its own).
  worker.hold = true;
  v->Send(SRVM_EXECUTE);
  // Read after the execute, because starting that run has already let go of the previous batch.
  // The one further destroy expected below is then that of the running batch.
  int destroyed = worker.destroyed;
  v.reset();
  EXPECT_EQ(worker.cancels, 1);
  EXPECT_EQ(worker.destroyed, destroyed + 1);
}

}  // namespace
