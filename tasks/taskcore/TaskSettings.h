// Task settings: a working copy of a task's general attributes that the
// setup dialogs edit and then apply or roll back; the option records the
// host passes into setup and runs. Used on the GUI thread only.
#pragma once

#include "tasks/taskcore/TaskA.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

class CDescriptionTaskArr;

class CTaskSettingsI {
 public:
  CTaskSettingsI() = default;
  CTaskSettingsI(const CTaskSettingsI&) {}
  CTaskSettingsI& operator=(const CTaskSettingsI&) { return *this; }
  virtual CTaskA* GetTask() = 0;
  virtual unsigned int GetTypeID() const = 0;
  virtual bool IsEqualTypeID(unsigned int id) const = 0;
  virtual CString GetName() = 0;
  virtual bool IsSelected() const = 0;
  virtual bool IsGroup() const = 0;
  virtual int GetCountSubItems() const = 0;
  virtual CTaskSettingsI* GetSubItem(int index) = 0;
  virtual bool SaveAsDefault() = 0;
  virtual bool RestoreDefault() = 0;
  virtual bool ApplyChanges() = 0;
  virtual bool RollBack() = 0;
  virtual CMainSetupItemDlgA* GetSetupDlg() = 0;

 protected:
  ~CTaskSettingsI() = default;
};

class CTaskSettingsObject {
 public:
  CString m_strName{"Task"};
  CString m_strShortDescription;
  CString m_strAliasName{"t"};
  CString m_strExpression;
  bool m_bEnableExpression = false;
  CString m_strLongDescription;  // shown, never written back
};

class CMultiEditFlag {
 public:
  bool m_bSame = false;     // one common value for all edited items
  bool m_bChanged = false;  // the user changed the field
};

class CTaskSetupAddOptions {
 public:
  uint32_t m_nWizardValue = 0;
  const CDescriptionTaskArr* m_pTaskTypes = nullptr;  // a pointer, so 64-bit here
};

class CTaskRunAddOptions {
 public:
  CFileManager* m_pFileManager = nullptr;
  void* m_pHostValue1 = nullptr;
  void* m_pHostValue2 = nullptr;
};

// Plug-ins own their settings objects and delete them through this class.
class CTaskSettings : public CTaskSettingsI {
 public:
  explicit CTaskSettings(CTaskA* task) : m_pTask(task) {}
  CTaskSettings(const CTaskSettings&) = default;
  CTaskSettings& operator=(const CTaskSettings&) = default;
  virtual ~CTaskSettings() = default;

  // Fills the working copy from the task; without a task the internal-error
  // report and false.
  bool InitTaskSetup();
  CTaskSettingsObject& GetData() { return m_data; }

  CTaskA* GetTask() override { return m_pTask; }
  unsigned int GetTypeID() const override;
  bool IsEqualTypeID(unsigned int id) const override { return id == GetTypeID(); }
  CString GetName() override { return m_data.m_strName; }
  bool IsSelected() const override;
  bool IsGroup() const override;
  int GetCountSubItems() const override;
  // The sub-task's settings; no such sub-task: internal-error report, null.
  CTaskSettingsI* GetSubItem(int index) override;
  bool SaveAsDefault() override { return true; }
  bool RestoreDefault() override { return true; }
  // Calls all five setters even when nothing changed.
  bool ApplyChanges() override;
  bool RollBack() override { return InitTaskSetup(); }
  CMainSetupItemDlgA* GetSetupDlg() override { return nullptr; }

 private:
  CTaskA* m_pTask;
  CTaskSettingsObject m_data;
};
