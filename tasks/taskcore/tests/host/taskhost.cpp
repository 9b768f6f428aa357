/*
 * Records what task runs report and plays scripted runs, so that a test can look at both
 * afterwards. Log messages and notification stacks are copied in under a mutex and handed out as
 * copies, whichever thread asks. A group run is driven from a thread of its own while the calling
 * thread pumps messages until that thread sets a flag. The setup tasks give their type ID to a
 * callback to get the editor for their settings.
 */
#include "tasks/taskcore/tests/host/taskhost.h"

bool CHostSink::AddMsg(const CTaskMsg& msg) {
  std::lock_guard<std::mutex> g(m_mutex);
  m_msgs.push_back(msg);
  return true;
}

std::vector<CTaskMsg> CHostSink::Messages() {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_msgs;
}

bool CHostFeedback::OnNotify(CTaskRunNotificationStack& stack) {
  std::vector<CTaskRunNotification> entries;
  // Copying into a local vector needs no lock; the mutex is held just for the move into m_stacks.
  for (INT_PTR i = 0; i < stack.GetSize(); ++i) entries.push_back(stack[i]);
  std::lock_guard<std::mutex> g(m_mutex);
  m_stacks.push_back(std::move(entries));
  return true;
}

std::vector<std::vector<CTaskRunNotification>> CHostFeedback::Stacks() {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_stacks;
}

CHostRun::CHostRun(CHostTask* task) : CTaskRunTempl(task), m_pHostTask(task) {}

bool CHostRun::Start(CTaskTextStreamA& log) {
  ++m_nStarts;
  const CHostScript& script = m_pHostTask->m_script;
  SetStateRun(RUNNING, false);
  SendNotification(NOTIFY_START);
  CTaskLogNToRN out(log, this);
  out.AddString(GetStartTaskNameForLog(GetName()));
  for (const CString& line : script.lines) out.AddString(line);
  bool stopped = false;
  for (double share : script.shares) {
    if (script.onStep) script.onStep();
    // The stop is looked at after onStep and before the share is set. With shares 0, 0.5, 1 and a
    // stop on the second call, 0 is the last share reported.
    if (IsStopRequest()) {
      stopped = true;
      break;
    }
    SetPercentOfWorkDone(share);
    SendNotification(NOTIFY_PROGRESS);
  }
  // The result goes in before DONE, so whoever sees the run done finds its result.
  SetStateResult(stopped ? CANCELED : script.result, false);
  SetStateRun(DONE, false);
  SendNotification(NOTIFY_FINISH);
  return true;
}

std::atomic<int> CStateWnd::s_nDeleted{0};

CStateWnd::~CStateWnd() { ++s_nDeleted; }

bool CStateWnd::CreateHidden() {
  return CreateEx(0, nullptr, "run state", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0) != FALSE;
}

BEGIN_MESSAGE_MAP(CStateWnd, CWnd)
  ON_MESSAGE(WM_TASKRUN_UPDATE_STATE, OnUpdateState)
END_MESSAGE_MAP()

LRESULT CStateWnd::OnUpdateState(WPARAM, LPARAM) {
  seen.push_back({m_pRun->GetRunningState(), m_pRun->GetResultState(), m_pRun->GetPercentOfWorkDone(),
                  std::this_thread::get_id()});
  return 0;
}

CHostGroupResult RunGroupOnThread(CHostGroupTask& group, CHostSink& sink, CHostFeedback& feedback) {
  CHostGroupResult out;
  group.GetExpressionMgr()->Init();
  std::atomic<bool> finished{false};
  std::thread runner([&] {
    CTaskRun& run = group.m_run;
    run.SetFeedback(&feedback);
    const int n = run.GetCountSubTaskRun();
    // The sub-runs report to the same feedback as the group.
    for (int i = 0; i < n; ++i) run.GetSubTaskRun(i)->SetFeedback(run.GetFeedback());
    run.PrepareToStart();
    run.SetStateRun(RUNNING, false);
    for (int i = 0; i < n; ++i) {
      run.SetCurrentSubTask(i);
      run.StartSubTask(run.GetSubTaskRun(i), sink);
    }
    run.SetCurrentSubTask(-1);
    out.result = run.GetGroupStateResult(&out.text);
    run.SetStateResult(out.result, false);
    run.SetResultDescription(out.text);
    run.SetStateRun(DONE, false);
    // Set last: the loop below ends on this flag.
    finished = true;
  });
  // The GUI thread never waits for the run thread: it serves its sends.
  while (!finished) {
    if (AfxPumpMessages() == 0) std::this_thread::yield();
  }
  runner.join();
  // Serves what was posted between the last pump and the thread's end.
  AfxPumpMessages();
  return out;
}

CHostSetupTask::CHostSetupTask(UINT typeID, const char* alias, const char* name, CHostEditorChoice editorFor)
    : m_editorFor(std::move(editorFor)) {
  SetTypeID(typeID);
  SetAliasName(alias);
  SetName(name);
  SetSelected(true);
}

bool CHostSetupTask::InitTaskSettings() {
  // Uses the type ID stored by the constructor.
  m_pSettings = std::make_unique<CHostSettings>(this, m_editorFor(GetTypeID()));
  return true;
}

CHostSetupGroup::CHostSetupGroup(const char* alias, const char* name, CHostEditorChoice editorFor)
    : m_editorFor(std::move(editorFor)) {
  SetTypeID(0);
  SetAliasName(alias);
  SetName(name);
  SetSelected(true);
}

bool CHostSetupGroup::InitTaskSettings() {
  m_pSettings = std::make_unique<CHostSettings>(this, m_editorFor(0));
  return true;
}
