// Runs, run logs and task settings, driven by the test host.
#include <gtest/gtest.h>

#include <ctime>

#include "mfc/standard/tests/recording.h"
#include "tasks/taskcore/tests/host/taskhost.h"

namespace {

// A group of `n` selected host tasks named "T<i> name" (aliases T1...).
struct HostGroup {
  // tasks[i] is the very object given to AddSubTask, so a test can script a sub-task or read its
  // run by index. Alias T1 is tasks[0], which matters in expressions.
  explicit HostGroup(int n) {
    for (int i = 0; i < n; ++i) {
      auto* t = afx_new<CHostTask>();
      group.AddSubTask(t);
      t->SetName(StringFormat("T%d name", i + 1));
      t->SetSelected(true);
      tasks.push_back(t);
    }
    group.SetName("G");
  }
  CHostGroupTask group;
  std::vector<CHostTask*> tasks;
};

std::string Text(const CTaskMsg& m) { return m.m_strText.str(); }

}  // namespace

TEST(TaskRunHost, GroupRunSkipsAFalseConditionWithItsLogLines) {
  AfxWinInit();
  HostGroup h(3);
  // The expression refers to the first sub-task by alias. T1 ends OK, so the condition is false
  // and T2 is skipped. With OK, SKIPPED and PARTIAL below it, the group ends PARTIAL.
  h.tasks[1]->SetExpression("T1 == FAILED");
  h.tasks[1]->EnableExpression(true);
  h.tasks[0]->m_script.lines = {"one\n"};
  h.tasks[2]->m_script.result = PARTIAL;
  CHostSink sink;
  CHostFeedback feedback;
  const CHostGroupResult r = RunGroupOnThread(h.group, sink, feedback);

  EXPECT_EQ(h.tasks[0]->m_run.GetResultState(), OK);
  // A skipped run is never started, yet it ends as DONE. Only the result state tells it from a run
  // that did its work.
  EXPECT_EQ(h.tasks[1]->m_run.m_nStarts, 0);
  EXPECT_EQ(h.tasks[1]->m_run.GetRunningState(), DONE);
  EXPECT_EQ(h.tasks[1]->m_run.GetResultState(), SKIPPED);
  EXPECT_EQ(h.tasks[1]->m_run.GetResultDescription().str(), "The task was skipped by the condition. See the log.");
  EXPECT_EQ(h.tasks[2]->m_run.GetResultState(), PARTIAL);
  EXPECT_EQ(r.result, PARTIAL);
  EXPECT_EQ(r.text.str(), "Not all tasks completed successfully.");

  const std::vector<CTaskMsg> msgs = sink.Messages();
  const CTaskRunI* t2 = &h.tasks[1]->m_run;
  std::vector<std::string> t2Lines;
  for (const CTaskMsg& m : msgs) {
    const std::string s = Text(m);
    // The length check has to stop the test here: for a shorter text size() - 2 would wrap around
    // and substr would throw.
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n") << s;
    // find gives the first line feed, so it equals the last position only when the message holds
    // exactly one.
    EXPECT_EQ(s.find("\n"), s.size() - 1) << s;  // no bare line feed inside
    if (m.m_pRun == t2) t2Lines.push_back(s);
  }
  EXPECT_EQ(t2Lines, (std::vector<std::string>{"----- Checking the condition of task 'T2 name' -----\r\n",
                                               "The condition 'T1 == FAILED' is FALSE.\r\n",
                                               "The task 'T2 name' is skipped.\r\n", "\r\n"}));
  EXPECT_EQ(Text(msgs.front()), "----- T1 name -----\r\n");
  EXPECT_EQ(msgs.front().m_pRun, &h.tasks[0]->m_run);
}

// CANCELED outranks the other results. Without it, a PARTIAL sub-task counts as a success, while a
// skipped or failed one beside a success makes the group PARTIAL. With no success, one failure is
// enough for FAILED; all skipped, or no sub-tasks, gives SKIPPED.
TEST(TaskRunHost, GroupResultTable) {
  RecordingBoxes boxes;
  const struct {
    std::vector<TResultState> results;
    TResultState expected;
    const char* text;
  } cases[] = {
      {{OK, PARTIAL}, OK, ""},
      {{SKIPPED, SKIPPED}, SKIPPED, ""},
      {{OK, FAILED}, PARTIAL, "Not all tasks completed successfully."},
      {{OK, SKIPPED}, PARTIAL, "Not all tasks completed successfully."},
      {{SKIPPED, FAILED}, FAILED, "All subtasks have FAILED"},
      {{OK, CANCELED, FAILED}, CANCELED, "The execution was CANCELED."},
      {{}, SKIPPED, ""},
  };
  for (const auto& c : cases) {
    HostGroup h(static_cast<int>(c.results.size()));
    // The false keeps the result on this one run; true would pass it on to sub-task runs, as the
    // recursive test further down does.
    for (size_t i = 0; i < c.results.size(); ++i) h.tasks[i]->m_run.SetStateResult(c.results[i], false);
    // The old text shows that the call overwrites the string even when it has nothing to say.
    CString text("stale");
    EXPECT_EQ(h.group.m_run.GetGroupStateResult(&text), c.expected);
    EXPECT_EQ(text.str(), c.text);
  }
  EXPECT_TRUE(boxes.boxes.empty());
  // Asking a task that is no group is an error: it answers OK but raises a box. A null text
  // pointer is accepted.
  CHostTask single;
  EXPECT_EQ(single.m_run.GetGroupStateResult(nullptr), OK);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST(TaskRunHost, GroupShareAndTwoEntryStacks) {
  HostGroup h(4);
  CHostFeedback host;
  CTaskRun& g = h.group.m_run;
  g.SetFeedback(&host);
  // The sub-task runs report to the group's feedback and not to the host directly. That detour is
  // what adds the group's entry to each stack.
  for (CHostTask* t : h.tasks) t->m_run.SetFeedback(g.GetFeedback());
  g.SetCurrentSubTask(2);
  h.tasks[2]->m_run.SetPercentOfWorkDone(0.5);
  EXPECT_TRUE(h.tasks[2]->m_run.SendNotification(NOTIFY_PROGRESS));
  // Two sub-tasks lie before index 2 and the third is half done: (2 + 0.5) / 4 = 0.625.
  EXPECT_DOUBLE_EQ(g.GetPercentOfWorkDone(), 0.625);
  const auto stacks = host.Stacks();
  ASSERT_EQ(stacks.size(), 1u);
  ASSERT_EQ(stacks[0].size(), 2u);
  // Entry 0 is the run where the notification began and keeps its kind. The group lays its own
  // entry on top, as NOTIFY_STATE even though the sub-task sent NOTIFY_PROGRESS.
  EXPECT_EQ(stacks[0][0].m_pRun, &h.tasks[2]->m_run);
  EXPECT_EQ(stacks[0][0].m_nNotification, NOTIFY_PROGRESS);
  EXPECT_EQ(stacks[0][1].m_pRun, &g);
  EXPECT_EQ(stacks[0][1].m_nNotification, NOTIFY_STATE);
  // Without a target a notification goes nowhere.
  CHostTask lone;
  EXPECT_FALSE(lone.m_run.SendNotification(NOTIFY_STATE));
}

TEST(TaskRunHost, StopDuringTheSecondSubTaskCancelsIt) {
  AfxWinInit();
  HostGroup h(3);
  bool groupFlag = false, subFlag = false;
  h.tasks[1]->m_script.onStep = [&] {
    // Later steps return here, so the two flags keep what was read straight after the first Stop.
    // Stopping the group must reach the current sub-task at once, not only when the group next
    // looks.
    if (h.tasks[1]->m_run.IsStopRequest()) return;
    EXPECT_TRUE(h.group.m_run.Stop());
    groupFlag = h.group.m_run.IsStopRequest();
    subFlag = h.tasks[1]->m_run.IsStopRequest();
  };
  CHostSink sink;
  CHostFeedback feedback;
  const CHostGroupResult r = RunGroupOnThread(h.group, sink, feedback);
  EXPECT_TRUE(groupFlag);
  EXPECT_TRUE(subFlag);
  EXPECT_EQ(h.tasks[1]->m_run.GetResultState(), CANCELED);
  EXPECT_EQ(r.result, CANCELED);
  EXPECT_EQ(r.text.str(), "The execution was CANCELED.");
}

TEST(TaskRunHost, FreshRunAndReset) {
  CHostTask t;
  CTaskRun& run = t.m_run;
  EXPECT_EQ(run.GetRunningState(), READY);
  // A run that hasn't finished already reads FAILED, so the result means something only together
  // with the running state.
  EXPECT_EQ(run.GetResultState(), FAILED);
  EXPECT_EQ(run.GetPercentOfWorkDone(), 0.0);
  EXPECT_EQ(run.GetStartTime(), g_timeError);
  EXPECT_EQ(run.GetFinishTime(), g_timeError);
  EXPECT_EQ(run.GetCurrentSubTask(), -1);
  CHostSink sink;
  run.SetResultDescription("kept");
  EXPECT_TRUE(run.Start(sink));
  // The index and the stop request are set just to give Reset something to clear. The result
  // description is the exception: it survives Reset.
  run.SetCurrentSubTask(3);
  run.Stop();
  EXPECT_EQ(run.GetRunningState(), DONE);
  EXPECT_NE(run.GetStartTime(), g_timeError);
  EXPECT_TRUE(run.Reset());
  EXPECT_EQ(run.GetRunningState(), READY);
  EXPECT_EQ(run.GetResultState(), FAILED);
  EXPECT_EQ(run.GetPercentOfWorkDone(), 0.0);
  EXPECT_EQ(run.GetStartTime(), g_timeError);
  EXPECT_EQ(run.GetFinishTime(), g_timeError);
  EXPECT_FALSE(run.IsStopRequest());
  EXPECT_EQ(run.GetCurrentSubTask(), -1);
  EXPECT_EQ(run.GetResultDescription().str(), "kept");
  // 1 January 1973, 01:01:01 local.
  const std::time_t v = static_cast<std::time_t>(g_timeError.GetTime());
  std::tm tm{};
  localtime_r(&v, &tm);
  // tm_year counts from 1900 and tm_yday from 0. The time of day is 1 * 3600 + 1 * 60 + 1 = 3661
  // seconds.
  EXPECT_EQ(tm.tm_year, 73);
  EXPECT_EQ(tm.tm_yday, 0);
  EXPECT_EQ(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec, 3661);
}

TEST(TaskRunHost, StateWindowReadsEveryChangeOnTheGuiThread) {
  AfxWinInit();
  HostGroup h(1);
  auto* wnd = afx_new<CStateWnd>(&h.tasks[0]->m_run);
  ASSERT_TRUE(wnd->CreateHidden());
  h.tasks[0]->m_run.aSetRunningStateWnd(wnd);
  CHostSink sink;
  CHostFeedback feedback;
  RunGroupOnThread(h.group, sink, feedback);
  ASSERT_FALSE(wnd->seen.empty());
  // This test's thread is the GUI thread, so each reading must carry its ID although the run
  // itself works on another thread.
  for (const CStateWnd::Seen& s : wnd->seen) EXPECT_EQ(s.thread, std::this_thread::get_id());
  EXPECT_EQ(wnd->seen.front().state, RUNNING);
  EXPECT_EQ(wnd->seen.back().state, DONE);
  EXPECT_EQ(wnd->seen.back().result, OK);
  EXPECT_EQ(wnd->seen.back().share, 1.0);
}

// The group stores its value and lets its lock go before the sub-task runs
// notify it: a state window reading the group on the GUI thread would
// otherwise wait for the run thread, which waits for the window.
TEST(TaskRunHost, RecursiveResultFromTheRunThreadWithStateWindows) {
  AfxWinInit();
  HostGroup h(3);
  CHostFeedback host;
  CTaskRun& g = h.group.m_run;
  g.SetFeedback(&host);
  auto* gw = afx_new<CStateWnd>(&g);
  ASSERT_TRUE(gw->CreateHidden());
  g.aSetRunningStateWnd(gw);
  std::vector<CStateWnd*> subWnds;
  for (CHostTask* t : h.tasks) {
    t->m_run.SetFeedback(g.GetFeedback());
    auto* w = afx_new<CStateWnd>(&t->m_run);
    ASSERT_TRUE(w->CreateHidden());
    t->m_run.aSetRunningStateWnd(w);
    subWnds.push_back(w);
  }
  // The main thread pumps until the runner is through and joins only then. Joining first would
  // leave the runner waiting for windows whose thread no longer handles messages.
  std::atomic<bool> done{false};
  std::thread runner([&] {
    g.SetCurrentSubTask(0);
    // The true spreads OK to all three sub-task runs, not just to the current one at index 0.
    g.SetStateResult(OK, true);
    done = true;
  });
  while (!done) AfxPumpMessages();
  runner.join();
  for (CHostTask* t : h.tasks) EXPECT_EQ(t->m_run.GetResultState(), OK);
  // One NOTIFY_STATE per run: three through the group, one of its own.
  const auto stacks = host.Stacks();
  ASSERT_EQ(stacks.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(stacks[i].size(), 2u);
    EXPECT_EQ(stacks[i][0].m_pRun, &h.tasks[i]->m_run);
    EXPECT_EQ(stacks[i][0].m_nNotification, NOTIFY_STATE);
  }
  // The group's own notification comes last, after those of its sub-tasks, and has one entry
  // because no run stands above it.
  ASSERT_EQ(stacks[3].size(), 1u);
  EXPECT_EQ(stacks[3][0].m_pRun, &g);
  EXPECT_FALSE(gw->seen.empty());
  for (CStateWnd* w : subWnds) EXPECT_EQ(w->seen.back().result, OK);
}

TEST(TaskRunLog, AdaptersKeepTheRunAndMendLineEnds) {
  CHostSink sink;
  CHostTask t;
  // A line end that is already "\r\n" stays as it is; only the bare line feeds after a and c gain
  // a carriage return.
  CTaskLogNToRN(sink, &t.m_run).AddString("a\nb\r\nc\n");
  // The plain adapter changes nothing in the text, and a null run is passed on as null.
  CTaskLog(sink, nullptr).AddString("x\ny");
  // The inner CTaskLog is a temporary, gone before AddString runs, so the new adapter must have
  // taken over its sink and run while being built.
  CTaskLogNToRN fromLog(CTaskLog(sink, &t.m_run));
  fromLog.AddString("z\n");
  const auto msgs = sink.Messages();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(Text(msgs[0]), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(msgs[0].m_pRun, &t.m_run);
  EXPECT_EQ(Text(msgs[1]), "x\ny");
  EXPECT_EQ(msgs[1].m_pRun, nullptr);
  EXPECT_EQ(Text(msgs[2]), "z\r\n");
  CArrayTextStream plain;
  CTextStreamNtoRN(plain).AddString("p\n");
  ASSERT_EQ(plain.GetStringArray()->GetSize(), 1);
  EXPECT_EQ((*plain.GetStringArray())[0].str(), "p\r\n");
}

TEST(WndSPtr, SharedOwnership) {
  AfxWinInit();
  CStateWnd::s_nDeleted = 0;
  {
    // The cast picks the constructor that takes a creator. A null creator leaves the pointer
    // empty, unlike the default constructor used further down.
    CWndSPtr a(static_cast<const CExObjectCreator*>(nullptr));
    CStateWnd* w = afx_new<CStateWnd>(nullptr);
    a = w;
    {
      CWndSPtr b(a);
      CWndSPtr c(b);
      EXPECT_EQ(a.GetRefCountAddress()->load(), 3);
      // Assigning the raw pointer already held must not start a second count, or the window would
      // be deleted twice.
      a = w;  // the held window: nothing changes
      EXPECT_EQ(a.GetRefCountAddress()->load(), 3);
      EXPECT_TRUE(b == static_cast<CWnd*>(w));
    }
    EXPECT_EQ(CStateWnd::s_nDeleted, 0);
    EXPECT_EQ(a.GetRefCountAddress()->load(), 1);
  }
  EXPECT_EQ(CStateWnd::s_nDeleted, 1);

  CWndSPtr empty(static_cast<const CExObjectCreator*>(nullptr));
  EXPECT_TRUE(!empty);
  // Using an empty pointer throws instead of dereferencing null. The exception is caught by
  // pointer, as MFC throws it.
  EXPECT_THROW(empty->GetSafeHwnd(), CMemoryException*);
  EXPECT_THROW(*empty, CMemoryException*);
  CWndSPtr fresh;  // NEW_OBJECT: a plain window object
  EXPECT_FALSE(!fresh);

  // A last release on a worker deletes the window on the GUI thread.
  CStateWnd::s_nDeleted = 0;
  auto* w = afx_new<CStateWnd>(nullptr);
  ASSERT_TRUE(w->CreateHidden());
  // The smart pointer lives on the heap so that the worker can make the last release at a chosen
  // moment, by deleting it.
  auto* p = new CWndSPtr(static_cast<const CExObjectCreator*>(nullptr));
  *p = w;
  std::atomic<bool> released{false};
  std::thread worker([&] {
    delete p;
    released = true;
  });
  while (!released) AfxPumpMessages();
  worker.join();
  EXPECT_EQ(CStateWnd::s_nDeleted, 1);
}

TEST(TaskSettings, WorkingCopyAppliesAndRollsBack) {
  RecordingBoxes boxes;
  CHostTask t;
  t.SetName("Load");
  t.SetAliasName("T3");
  // Clearing the flag makes the later IsDirty checks show only what the settings object does.
  t.SetDirty(false);
  CTaskSettings s(&t);
  // Until InitTaskSetup copies the task's data, the working copy holds defaults.
  EXPECT_EQ(s.GetName().str(), "Task");  // not initialised yet
  EXPECT_EQ(s.GetData().m_strAliasName.str(), "t");
  ASSERT_TRUE(s.InitTaskSetup());
  EXPECT_EQ(s.GetName().str(), "Load");
  EXPECT_EQ(s.GetData().m_strAliasName.str(), "T3");
  s.GetData().m_strName = "X";
  EXPECT_TRUE(s.RollBack());
  EXPECT_EQ(s.GetName().str(), "Load");
  EXPECT_FALSE(t.IsDirty());
  // Applying marks the task dirty without comparing, whereas the rollback before it left the flag
  // alone.
  EXPECT_TRUE(s.ApplyChanges());  // unchanged, still dirty
  EXPECT_TRUE(t.IsDirty());
  t.SetDirty(false);
  s.GetData().m_strName = "X";
  EXPECT_TRUE(s.ApplyChanges());
  EXPECT_EQ(t.GetName().str(), "X");
  EXPECT_TRUE(t.IsDirty());
  EXPECT_EQ(s.GetSetupDlg(), nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(s.GetSubItem(0), nullptr);
  EXPECT_EQ(boxes.boxes.size(), 1u);
  // Settings without a task can be built, but both calls on them fail and bring the count from 1
  // to 3.
  CTaskSettings none(nullptr);
  EXPECT_FALSE(none.InitTaskSetup());
  EXPECT_FALSE(none.ApplyChanges());
  EXPECT_EQ(boxes.boxes.size(), 3u);
}

TEST(TaskcoreUtils, SpinnerTitlesHeaderAndCatalogue) {
  CProgressString p;
  EXPECT_EQ(p.GetNextChar(), '\\');
  EXPECT_EQ(p.GetNextChar(), '/');
  EXPECT_EQ(p.GetNextChar(), '-');
  // The fourth step starts the cycle of three again. The leading backspace moves back over the
  // character shown before.
  EXPECT_EQ(p.GetProgressString().str(), "\b\\");
  EXPECT_EQ(GetStartTaskNameForLog("abc").str(), "----- abc -----\n");
  // The title, a space and the fill make 50 characters, but the fill is never shorter than 5. So
  // 10 gives 50 - 10 - 1 = 39 and 43 gives 6, while 45 would give 4 and is raised to 5.
  const struct {
    int length;
    int fills;
  } titles[] = {{45, 5}, {10, 39}, {48, 5}, {43, 6}};
  for (const auto& c : titles) {
    CArrayTextStreamEx s;
    const CString title(std::string(static_cast<size_t>(c.length), 'x').c_str());
    ASSERT_TRUE(s.AddTitle(title));
    ASSERT_EQ(s.GetStringArray()->GetSize(), 1);
    EXPECT_EQ((*s.GetStringArray())[0].str(), title.str() + " " + std::string(static_cast<size_t>(c.fills), '#') + "\n");
  }
  EXPECT_EQ(GetTaskcoreMsg(88).str(), "The execution was CANCELED.");
  EXPECT_EQ(GetTaskcoreMsg(41).str(), "Unknown error in TyldDriver.dll\n");
  EXPECT_EQ(GetTaskcoreMsg(99).str(), "Multiple settings, can't make command line.");
  // Numbers without a text fall back to this one. The next has its top bit set, so it would turn
  // negative if handled as a signed int.
  EXPECT_EQ(GetTaskcoreMsg(60).str(), "INTERNAL ERROR");
  EXPECT_EQ(GetTaskcoreMsg(0x80000000u).str(), "INTERNAL ERROR");
}
