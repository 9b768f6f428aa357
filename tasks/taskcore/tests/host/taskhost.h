// A host program of the task workflow, as far as runs need one: a log sink
// and a feedback that record what reaches them from any thread, a task in
// the style of a plug-in with a scripted run, a group that hands out its
// own run, a running-state window on the GUI thread, the driving loop
// of a group run, and tasks whose settings objects hand out a given item
// editor (the setup dialogs). Plug-in tests reuse it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tasks/taskcore/taskcore.h"

class CHostSink : public CTaskTextStreamA {
 public:
  bool AddMsg(const CTaskMsg& msg) override;
  std::vector<CTaskMsg> Messages();

 private:
  std::mutex m_mutex;
  std::vector<CTaskMsg> m_msgs;
};

class CHostFeedback : public CTaskRunFeedbackA {
 public:
  // Records each stack bottom to top.
  bool OnNotify(CTaskRunNotificationStack& stack) override;
  std::vector<std::vector<CTaskRunNotification>> Stacks();

 private:
  std::mutex m_mutex;
  std::vector<std::vector<CTaskRunNotification>> m_stacks;
};

// What a host task's run does when started.
struct CHostScript {
  std::vector<CString> lines;
  std::vector<double> shares{0.0, 0.5, 1.0};
  TResultState result = OK;
  // Called between the shares (on the run thread), e.g. to stop the run.
  std::function<void()> onStep;
};

class CHostTask;

// The plug-in protocol: RUNNING and NOTIFY_START, log lines, shares with
// NOTIFY_PROGRESS, the result (CANCELED when a stop was asked), DONE and
// NOTIFY_FINISH.
class CHostRun : public CTaskRunTempl {
 public:
  explicit CHostRun(CHostTask* task);
  bool Start(CTaskTextStreamA& log) override;
  std::atomic<int> m_nStarts{0};

 private:
  CHostTask* m_pHostTask;
};

class CHostTask : public CSimpleTask {
 public:
  CHostTask() : m_run(this) {}
  CTaskRunI* GetRunInterface() override { return &m_run; }
  CHostScript m_script;
  CHostRun m_run;
};

class CHostGroupTask : public CGroupTask {
 public:
  CHostGroupTask() : m_run(this) {}
  CTaskRunI* GetRunInterface() override { return &m_run; }
  CTaskRunTempl m_run;
};

// Re-reads its run's state on message 27109, on the GUI thread.
class CStateWnd : public CWnd {
 public:
  struct Seen {
    TRunningState state;
    TResultState result;
    double share;
    std::thread::id thread;
  };
  explicit CStateWnd(CTaskRunI* run) : m_pRun(run) {}
  ~CStateWnd() override;
  bool CreateHidden();
  std::vector<Seen> seen;
  static std::atomic<int> s_nDeleted;

 protected:
  LRESULT OnUpdateState(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  CTaskRunI* m_pRun;
};

// The host's loop for a group on a run thread: wires the feedback, prepares
// the run, starts each selected sub-task in order and takes the group's
// result. The GUI thread serves window work until the run thread ends.
struct CHostGroupResult {
  TResultState result = FAILED;
  CString text;
};
CHostGroupResult RunGroupOnThread(CHostGroupTask& group, CHostSink& sink, CHostFeedback& feedback);

// Settings whose editor is the one given; defaults are counted.
class CHostSettings final : public CTaskSettings {
 public:
  CHostSettings(CTaskA* task, CMainSetupItemDlgA* editor) : CTaskSettings(task), m_pEditor(editor) { InitTaskSetup(); }
  CMainSetupItemDlgA* GetSetupDlg() override { return m_pEditor; }
  bool SaveAsDefault() override { return ++saved, true; }
  bool RestoreDefault() override { return ++restored, true; }
  int saved = 0, restored = 0;

 private:
  CMainSetupItemDlgA* m_pEditor;
};

// A task and a group whose InitTaskSettings makes CHostSettings with the
// editor `editorFor` gives for the task's type ID.
using CHostEditorChoice = std::function<CMainSetupItemDlgA*(UINT typeID)>;
class CHostSetupTask final : public CSimpleTask {
 public:
  CHostSetupTask(UINT typeID, const char* alias, const char* name, CHostEditorChoice editorFor);
  bool InitTaskSettings() override;
  CTaskSettingsI* GetTaskSettings() const override { return m_pSettings.get(); }

 private:
  CHostEditorChoice m_editorFor;
  std::unique_ptr<CHostSettings> m_pSettings;
};
class CHostSetupGroup final : public CGroupTask {
 public:
  CHostSetupGroup(const char* alias, const char* name, CHostEditorChoice editorFor);
  bool InitTaskSettings() override;
  CTaskSettingsI* GetTaskSettings() const override { return m_pSettings.get(); }

 private:
  CHostEditorChoice m_editorFor;
  std::unique_ptr<CHostSettings> m_pSettings;
};
