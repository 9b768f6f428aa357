// The run interface every runnable task hands out, its running and result
// states, and the notification records a run passes up to its owner.
#pragma once

#include "mfc/standard/standard.h"

class CTaskA;
class CTaskRunAddOptions;
class CTaskTextStreamA;
class CWndSPtr;

enum TRunningState : int32_t { READY = 0, RUNNING = 1, DONE = 2 };
// Conditions compare these as numbers: FAILED is 10, not 4.
enum TResultState : int32_t { OK = 0, PARTIAL = 1, SKIPPED = 2, CANCELED = 3, FAILED = 10 };
enum TTaskRunNotification : int32_t { NOTIFY_STATE = 0, NOTIFY_PROGRESS = 1, NOTIFY_START = 2, NOTIFY_FINISH = 3 };

class CTaskRunI;

struct CTaskRunNotification {
  CTaskRunI* m_pRun = nullptr;
  TTaskRunNotification m_nNotification = NOTIFY_STATE;
};

// Each run a notification passes through pushes its own entry: the bottom is
// the first sender's, the top the latest sender's.
class CTaskRunNotificationStack : public CArray<CTaskRunNotification, const CTaskRunNotification&> {
 public:
  bool Push(const CTaskRunNotification& n);
  // Pop and GetTop on an empty stack: internal-error report and false.
  bool Pop(CTaskRunNotification& n);
  bool GetTop(CTaskRunNotification& n);
};

class CTaskRunFeedbackA {
 public:
  virtual ~CTaskRunFeedbackA() = default;
  virtual bool OnNotify(CTaskRunNotificationStack& stack) = 0;
};

class CTaskRunI {
 public:
  virtual ~CTaskRunI() = default;
  virtual const CTaskA* GetTask() const = 0;
  virtual CString GetName() = 0;
  virtual CString GetDescription() = 0;
  virtual unsigned int GetTypeID() = 0;
  virtual CTime GetStartTime() = 0;
  virtual CTime GetFinishTime() = 0;
  virtual TRunningState GetRunningState() = 0;
  virtual bool SetStartTime(const CTime& time) = 0;
  virtual bool SetStopTime(const CTime& time) = 0;
  virtual bool SetStateRun(TRunningState state, bool recursive) = 0;
  virtual bool SetStateResult(TResultState state, bool recursive) = 0;
  virtual bool SetResultDescription(const CString& text) = 0;
  virtual bool SetPercentOfWorkDone(double percent) = 0;
  virtual CTaskRunAddOptions* GetAddOptions() = 0;
  virtual bool SetAddOptions(CTaskRunAddOptions* options) = 0;
  virtual bool IsReadyToStart() = 0;
  virtual double GetPercentOfWorkDone() = 0;
  virtual TResultState GetResultState() = 0;
  virtual CString GetResultDescription() = 0;
  virtual bool IsGroup() = 0;
  virtual int GetCountSubTaskRun() = 0;
  virtual CTaskRunI* GetSubTaskRun(int index) = 0;
  virtual bool Start(CTaskTextStreamA& log) = 0;
  virtual bool Stop() = 0;
  virtual bool SetFeedback(CTaskRunFeedbackA* feedback) = 0;
  virtual CWndSPtr GetRunningStateWnd() = 0;
  virtual bool StartSubTask(CTaskRunI* run, CTaskTextStreamA& log) = 0;

  // The enumerator's name; any other value: internal-error report and
  // "INTERNAL ERROR".
  static CString StateToStr(TRunningState state);
  static CString StateToStr(TResultState state);
};
