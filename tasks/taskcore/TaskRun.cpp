#include "tasks/taskcore/TaskRun.h"

#include "tasks/taskcore/GroupTask.h"
#include "tasks/taskcore/Taskcore.h"
#include "tasks/taskcore/expression/expressionmgr.h"

bool CTaskRunFeedback::OnNotify(CTaskRunNotificationStack& stack) { return m_pRun->OnNotify(stack); }

CTaskRun::CTaskRun()
    : m_pOwnFeedback(std::make_unique<CTaskRunFeedback>(this)), m_timeStart(g_timeError), m_timeFinish(g_timeError) {}

CTaskRun::CTaskRun(const CTaskRun& o)
    : CTaskRunI(o),
      m_pSyncObject(o.m_pSyncObject),
      m_pFeedbackTarget(o.m_pFeedbackTarget),
      m_pOwnFeedback(std::make_unique<CTaskRunFeedback>(this)),
      m_timeStart(o.m_timeStart),
      m_timeFinish(o.m_timeFinish),
      m_nRunningState(o.m_nRunningState),
      m_nResultState(o.m_nResultState),
      m_dPercentOfWorkDone(o.m_dPercentOfWorkDone),
      m_nCurrentSubTask(o.m_nCurrentSubTask),
      m_bStopRequest(o.m_bStopRequest.load()) {}

CTaskRun& CTaskRun::operator=(const CTaskRun& o) {
  if (this == &o) return *this;
  m_pSyncObject = o.m_pSyncObject;
  m_pFeedbackTarget = o.m_pFeedbackTarget;
  m_timeStart = o.m_timeStart;
  m_timeFinish = o.m_timeFinish;
  m_nRunningState = o.m_nRunningState;
  m_nResultState = o.m_nResultState;
  m_dPercentOfWorkDone = o.m_dPercentOfWorkDone;
  m_nCurrentSubTask = o.m_nCurrentSubTask;
  m_bStopRequest = o.m_bStopRequest.load();
  return *this;
}

CTaskRun::~CTaskRun() = default;

namespace {

// Reads one field under the run's lock; a failed lock reports and answers
// the fallback.
template <class T, class F>
T Locked(CTaskRun& run, const T& fallback, F read) {
  if (!run.Lock()) {
    ST_INTERNAL_ERROR("TaskRun");
    return fallback;
  }
  T value = read();
  run.Unlock();
  return value;
}

template <class F>
bool LockedSet(CTaskRun& run, F write) {
  if (!run.Lock()) {
    ST_INTERNAL_ERROR("TaskRun");
    return false;
  }
  write();
  return run.Unlock();
}

}  // namespace

CTime CTaskRun::GetStartTime() { return Locked(*this, g_timeError, [&] { return m_timeStart; }); }
CTime CTaskRun::GetFinishTime() { return Locked(*this, g_timeError, [&] { return m_timeFinish; }); }
TRunningState CTaskRun::GetRunningState() { return Locked(*this, READY, [&] { return m_nRunningState; }); }
TResultState CTaskRun::GetResultState() { return Locked(*this, CANCELED, [&] { return m_nResultState; }); }
CString CTaskRun::GetResultDescription() {
  return Locked(*this, CString("INTERNAL ERROR"), [&] { return m_strResultDescription; });
}
double CTaskRun::GetPercentOfWorkDone() { return Locked(*this, 0.0, [&] { return m_dPercentOfWorkDone; }); }
CTaskRunFeedbackA* CTaskRun::GetFeedback() {
  return Locked(*this, static_cast<CTaskRunFeedbackA*>(nullptr),
                [&] { return static_cast<CTaskRunFeedbackA*>(m_pOwnFeedback.get()); });
}

bool CTaskRun::SetStartTime(const CTime& time) { return LockedSet(*this, [&] { m_timeStart = time; }); }
bool CTaskRun::SetStopTime(const CTime& time) { return LockedSet(*this, [&] { m_timeFinish = time; }); }
bool CTaskRun::SetResultDescription(const CString& text) {
  return LockedSet(*this, [&] { m_strResultDescription = text; });
}
bool CTaskRun::SetPercentOfWorkDone(double percent) {
  return LockedSet(*this, [&] { m_dPercentOfWorkDone = percent; });
}
bool CTaskRun::SetFeedback(CTaskRunFeedbackA* feedback) {
  return LockedSet(*this, [&] { m_pFeedbackTarget = feedback; });
}

bool CTaskRun::SetStateRun(TRunningState state, bool recursive) {
  if (!LockedSet(*this, [&] { m_nRunningState = state; })) return false;
  if (recursive && IsGroup()) {
    const int n = GetCountSubTaskRun();
    for (int i = 0; i < n; ++i)
      if (CTaskRunI* sub = GetSubTaskRun(i)) sub->SetStateRun(state, recursive);
  }
  SendNotification(NOTIFY_STATE);
  return true;
}

bool CTaskRun::SetStateResult(TResultState state, bool recursive) {
  if (!LockedSet(*this, [&] { m_nResultState = state; })) return false;
  if (recursive && IsGroup()) {
    const int n = GetCountSubTaskRun();
    for (int i = 0; i < n; ++i)
      if (CTaskRunI* sub = GetSubTaskRun(i)) sub->SetStateResult(state, recursive);
  }
  SendNotification(NOTIFY_STATE);
  return true;
}

bool CTaskRun::SetAddOptions(CTaskRunAddOptions* options) {
  if (!LockedSet(*this, [&] { m_pAddOptions = options; })) return false;
  if (!IsGroup()) return true;
  const int n = GetCountSubTaskRun();
  for (int i = 0; i < n; ++i) {
    CTaskRunI* sub = GetSubTaskRun(i);
    if (sub == nullptr || !sub->SetAddOptions(options)) return false;
  }
  return true;
}

bool CTaskRun::IsReadyToStart() {
  if (IsGroup()) {
    const int n = GetCountSubTaskRun();
    for (int i = 0; i < n; ++i) {
      CTaskRunI* sub = GetSubTaskRun(i);
      if (sub == nullptr || !sub->IsReadyToStart()) return false;
    }
  }
  return GetRunningState() == READY;
}

bool CTaskRun::PrepareToStart() {
  m_bStopRequest = false;
  return true;
}

bool CTaskRun::Reset() {
  return LockedSet(*this, [&] {
    m_nRunningState = READY;
    m_nResultState = FAILED;
    m_dPercentOfWorkDone = 0.0;
    m_timeStart = g_timeError;
    m_timeFinish = g_timeError;
    m_bStopRequest = false;
    m_nCurrentSubTask = -1;
  });
}

bool CTaskRun::SetCurrentSubTask(int index) { return LockedSet(*this, [&] { m_nCurrentSubTask = index; }); }
int CTaskRun::GetCurrentSubTask() { return Locked(*this, -1, [&] { return m_nCurrentSubTask; }); }

bool CTaskRun::Stop() {
  m_bStopRequest = true;
  const int current = GetCurrentSubTask();
  if (IsGroup() && current >= 0) {
    CTaskRunI* sub = GetSubTaskRun(current);
    return sub != nullptr && sub->Stop();
  }
  return true;
}

bool CTaskRun::Start(CTaskTextStreamA&) {
  ST_INTERNAL_ERROR("TaskRun");
  return false;
}

bool CTaskRun::SetSyncObject(CSyncObject* sync) {
  m_pSyncObject = sync;
  return true;
}

bool CTaskRun::Lock() { return m_pSyncObject == nullptr || m_pSyncObject->Lock(3000) != FALSE; }
bool CTaskRun::Unlock() { return m_pSyncObject == nullptr || m_pSyncObject->Unlock() != FALSE; }

bool CTaskRun::SendNotification(TTaskRunNotification kind) {
  if (kind == NOTIFY_START) SetStartTime(CTime::GetCurrentTime());
  if (kind == NOTIFY_FINISH) SetStopTime(CTime::GetCurrentTime());
  CTaskRunFeedbackA* target =
      Locked(*this, static_cast<CTaskRunFeedbackA*>(nullptr), [&] { return m_pFeedbackTarget; });
  if (target == nullptr) return false;
  CTaskRunNotificationStack stack;
  // Room for the entries of a few enclosing groups in one allocation.
  stack.SetSize(4);
  stack.SetSize(0);
  stack.Push(CTaskRunNotification{this, kind});
  target->OnNotify(stack);
  UpdateRunningStateWnd();
  return true;
}

bool CTaskRun::OnNotify(CTaskRunNotificationStack& stack) {
  CTaskRunFeedbackA* target = nullptr;
  int current = -1;
  if (!LockedSet(*this, [&] {
        target = m_pFeedbackTarget;
        current = m_nCurrentSubTask;
      }))
    return false;
  if (target == nullptr) return false;
  CTaskRunNotification top;
  if (current != -1 && stack.GetSize() > 0 && stack.GetTop(top) && top.m_pRun != nullptr) {
    const int n = GetCountSubTaskRun();
    if (n >= 1) {
      const double s = top.m_pRun->GetPercentOfWorkDone();
      SetPercentOfWorkDone(s * (1.0 / n) + static_cast<double>(current) / n);
    }
    UpdateRunningStateWnd();
  }
  stack.Push(CTaskRunNotification{this, NOTIFY_STATE});
  target->OnNotify(stack);
  return true;
}

bool CTaskRun::UpdateRunningStateWnd() {
  // Most runs have no window: no shared copy then.
  if (Locked(*this, true, [&] { return !m_pRunningStateWnd; })) return true;
  CWndSPtr wnd = aGetRunningStateWnd();
  if (!!wnd && wnd->GetSafeHwnd() != nullptr) wnd->SendMessage(WM_TASKRUN_UPDATE_STATE, 0, 0);
  return true;
}

bool CTaskRun::aSetRunningStateWnd(CWnd* wnd) {
  return LockedSet(*this, [&] {
    if (wnd == nullptr)
      m_pRunningStateWnd = static_cast<const CExObjectCreator*>(nullptr);
    else
      m_pRunningStateWnd = wnd;
  });
}

CWndSPtr CTaskRun::aGetRunningStateWnd() {
  CWndSPtr copy(static_cast<const CExObjectCreator*>(nullptr));
  LockedSet(*this, [&] { copy = m_pRunningStateWnd; });
  return copy;
}

TResultState CTaskRun::GetGroupStateResult(CString* text) {
  if (!IsGroup()) {
    ST_INTERNAL_ERROR("TaskRun");
    return OK;
  }
  const int n = GetCountSubTaskRun();
  int done = 0, skipped = 0, failed = 0;
  for (int i = 0; i < n; ++i) {
    CTaskRunI* sub = GetSubTaskRun(i);
    const TResultState r = sub != nullptr ? sub->GetResultState() : static_cast<TResultState>(-1);
    switch (r) {
      case OK:
      case PARTIAL: ++done; break;
      case SKIPPED: ++skipped; break;
      case FAILED: ++failed; break;
      case CANCELED:
        if (text != nullptr) *text = GetTaskcoreMsg(88);
        return CANCELED;
      default:
        ST_INTERNAL_ERROR("TaskRun");
        if (text != nullptr) *text = "INTERNAL ERROR";
        return FAILED;
    }
  }
  if (skipped == n) {
    if (text != nullptr) text->Empty();
    return SKIPPED;
  }
  if (done == n) {
    if (text != nullptr) text->Empty();
    return OK;
  }
  if (skipped + failed != n) {
    if (text != nullptr) *text = GetTaskcoreMsg(90);
    return PARTIAL;
  }
  if (text != nullptr) *text = GetTaskcoreMsg(89);
  return FAILED;
}

CString CTaskRunTempl::GetName() {
  return Locked(*this, CString("INTERNAL ERROR"), [&] { return m_pTask != nullptr ? m_pTask->GetName() : CString(); });
}
CString CTaskRunTempl::GetDescription() {
  return Locked(*this, CString("INTERNAL ERROR"),
                [&] { return m_pTask != nullptr ? m_pTask->GetShortDescription() : CString(); });
}
unsigned int CTaskRunTempl::GetTypeID() {
  return Locked(*this, 0xFFFFFFFFu, [&] { return m_pTask != nullptr ? m_pTask->GetTypeID() : 0xFFFFFFFFu; });
}
bool CTaskRunTempl::IsGroup() {
  return Locked(*this, false, [&] { return m_pTask != nullptr && m_pTask->IsGroup(); });
}

int CTaskRunTempl::GetCountSubTaskRun() {
  return Locked(*this, -1, [&] {
    if (m_pTask == nullptr) return 0;
    CSelectedTaskListIterator<const CTaskA> it(m_pTask);
    int n = 0;
    for (int pos = it.GetFirstPosition(); pos != 0;) {
      const CTaskA* t = nullptr;
      if (!it.GetNext(t, pos)) {
        ST_INTERNAL_ERROR("TaskRunTempl");
        return -1;
      }
      ++n;
    }
    return n;
  });
}

CTaskRunI* CTaskRunTempl::GetSubTaskRun(int index) {
  return Locked(*this, static_cast<CTaskRunI*>(nullptr), [&]() -> CTaskRunI* {
    if (m_pTask == nullptr || index < 0) return nullptr;
    CTaskA* task = const_cast<CTaskA*>(m_pTask);  // runs are handed out by a const task
    CSelectedTaskListIterator<CTaskA> it(task);
    int i = 0;
    for (int pos = it.GetFirstPosition(); pos != 0; ++i) {
      CTaskA* t = nullptr;
      if (!it.GetNext(t, pos)) {
        ST_INTERNAL_ERROR("TaskRunTempl");
        return nullptr;
      }
      if (i == index) return t->GetRunInterface();
    }
    return nullptr;
  });
}

bool CTaskRunTempl::StartSubTask(CTaskRunI* run, CTaskTextStreamA& log) {
  if (run == nullptr) {
    ST_INTERNAL_ERROR("TaskRunTempl");
    return false;
  }
  const CTaskA* t = run->GetTask();
  if (t == nullptr || !t->IsEnableExpression() || t->GetExpression().IsEmpty()) return run->Start(log);
  CTaskLogNToRN out(log, run);
  out.AddString(GetStartTaskNameForLog(StringFormat("Checking the condition of task '%s'", run->GetName().GetString())));
  const bool truth = GetExpressionResult(run, log);
  out.AddString(StringFormat("The condition '%s' is %s.\n", t->GetExpression().GetString(), truth ? "TRUE" : "FALSE"));
  out.AddString(StringFormat("The task '%s' %s.\n", t->GetName().GetString(), truth ? "will be executed" : "is skipped"));
  if (truth) return run->Start(log);
  out.AddString("\n");
  run->SetStateRun(DONE, false);
  run->SetStateResult(SKIPPED, false);
  run->SetResultDescription("The task was skipped by the condition. See the log.");
  return true;
}

bool CTaskRunTempl::GetExpressionResult(CTaskRunI* run, CTaskTextStreamA& log) {
  const auto* group = dynamic_cast<const CGroupTask*>(m_pTask);
  bool result = false;
  if (group != nullptr && group->GetExpressionMgr() != nullptr &&
      group->GetExpressionMgr()->GetExpressionResult(run->GetTask(), &result))
    return result;
  CTaskLogNToRN out(log, this);
  out.AddString("INTERNAL ERROR");
  out.AddString("\r\n");
  return false;
}
