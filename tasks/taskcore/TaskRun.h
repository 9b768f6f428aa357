// Task runs: the base run with its locked state, notifications and state
// window, and the task-bound run the plug-ins derive from, which also runs
// a group's sub-tasks with their conditions.
#pragma once

#include <memory>

#include "tasks/taskcore/TaskLog.h"
#include "tasks/taskcore/TaskRunI.h"
#include "tasks/taskcore/TaskSettings.h"

class CTaskRun;

// Posted (synchronously) to a run's state window after each change.
constexpr UINT WM_TASKRUN_UPDATE_STATE = 27109;

class CTaskRunFeedback : public CTaskRunFeedbackA {
 public:
  explicit CTaskRunFeedback(CTaskRun* run) : m_pRun(run) {}
  bool OnNotify(CTaskRunNotificationStack& stack) override;

 private:
  CTaskRun* m_pRun;
};

// Every state field is read and written under the run's lock; a group run
// stores its own value, releases its lock, and only then recurses into its
// sub-task runs and notifies, so that a state window read on the GUI thread
// never waits for a lock the run thread holds while it waits for the window.
class CTaskRun : public CTaskRunI {
 public:
  CTaskRun();
  CTaskRun(const CTaskRun& o);
  CTaskRun& operator=(const CTaskRun& o);
  ~CTaskRun() override;

  CTime GetStartTime() override;
  CTime GetFinishTime() override;
  TRunningState GetRunningState() override;
  bool SetStartTime(const CTime& time) override;
  bool SetStopTime(const CTime& time) override;
  bool SetStateRun(TRunningState state, bool recursive) override;
  bool SetStateResult(TResultState state, bool recursive) override;
  bool SetResultDescription(const CString& text) override;
  bool SetPercentOfWorkDone(double percent) override;
  CTaskRunAddOptions* GetAddOptions() override { return m_pAddOptions; }
  const CTaskRunAddOptions* GetAddOptions() const { return m_pAddOptions; }
  bool SetAddOptions(CTaskRunAddOptions* options) override;
  bool IsReadyToStart() override;
  double GetPercentOfWorkDone() override;
  TResultState GetResultState() override;
  CString GetResultDescription() override;
  bool Start(CTaskTextStreamA& log) override;
  // Sets the flag and forwards it to the current sub-task run.
  bool Stop() override;
  bool SetFeedback(CTaskRunFeedbackA* feedback) override;
  CWndSPtr GetRunningStateWnd() override { return aGetRunningStateWnd(); }

  virtual bool PrepareToStart();
  virtual bool SetSyncObject(CSyncObject* sync);
  // The sync object's Lock(3000), or true without one.
  virtual bool Lock();
  virtual bool Unlock();
  virtual bool SendNotification(TTaskRunNotification kind);
  // A sub-task run's notification: the group's share, then up to the host.
  virtual bool OnNotify(CTaskRunNotificationStack& stack);
  virtual bool UpdateRunningStateWnd();

  CTaskRunFeedbackA* GetFeedback();
  bool Reset();
  bool SetCurrentSubTask(int index);
  int GetCurrentSubTask();
  bool IsStopRequest() const { return m_bStopRequest.load(std::memory_order_relaxed); }
  // Shares the window's ownership; null empties it.
  bool aSetRunningStateWnd(CWnd* wnd);
  CWndSPtr aGetRunningStateWnd();
  // Not a group: internal-error report and OK.
  TResultState GetGroupStateResult(CString* text);

 private:
  CSyncObject* m_pSyncObject = nullptr;
  CTaskRunFeedbackA* m_pFeedbackTarget = nullptr;
  std::unique_ptr<CTaskRunFeedback> m_pOwnFeedback;
  CTime m_timeStart;
  CTime m_timeFinish;
  TRunningState m_nRunningState = READY;
  TResultState m_nResultState = FAILED;
  CString m_strResultDescription;
  double m_dPercentOfWorkDone = 0.0;
  int m_nCurrentSubTask = -1;
  std::atomic<bool> m_bStopRequest{false};
  CWndSPtr m_pRunningStateWnd{static_cast<const CExObjectCreator*>(nullptr)};
  CTaskRunAddOptions* m_pAddOptions = nullptr;
};

class CTaskRunTempl : public CTaskRun {
 public:
  explicit CTaskRunTempl(const CTaskA* task) : m_pTask(task) {}
  CTaskRunTempl(const CTaskRunTempl& o) : CTaskRun(o), m_pTask(o.m_pTask) {}

  bool Lock() override { return m_cs.Lock() != FALSE; }
  bool Unlock() override { return m_cs.Unlock() != FALSE; }

  const CTaskA* GetTask() const override { return m_pTask; }
  CString GetName() override;
  CString GetDescription() override;
  unsigned int GetTypeID() override;
  bool IsGroup() override;
  // The selected sub-tasks; -1 when the walk fails.
  int GetCountSubTaskRun() override;
  CTaskRunI* GetSubTaskRun(int index) override;
  // Checks the sub-task's condition; a false one skips it with the log
  // lines and without calling its Start.
  bool StartSubTask(CTaskRunI* run, CTaskTextStreamA& log) override;

 protected:
  bool GetExpressionResult(CTaskRunI* run, CTaskTextStreamA& log);

 private:
  const CTaskA* m_pTask;
  CCriticalSection m_cs;
};
