// The import task's settings object for the task library's setup dialogs:
// a working copy of the task's loader settings, applied, rolled back, saved
// as or restored from the per-user default; the item through which the
// loader settings editor reaches it; and the import's variant of that
// editor, one per module.
#pragma once

#include "tasks/taskcore/taskcore.h"

class CFFImportTask;
class CFFImportSettings;

class CFFImportCORVLOADSettingsDlgItem final : public CCORVLOADSettingsDlgItem {
 public:
  explicit CFFImportCORVLOADSettingsDlgItem(CFFImportSettings* owner) : m_pOwner(owner) {}
  // The owner's working copy.
  CCORVLOADSettings* GetSettings() override;
  bool IsDestTableExist() override;

 private:
  CFFImportSettings* m_pOwner;
};

class CFFImportSettings : public CTaskSettings {
 public:
  explicit CFFImportSettings(CFFImportTask* task);
  CFFImportSettings(const CFFImportSettings&) = delete;
  CFFImportSettings& operator=(const CFFImportSettings&) = delete;
  // Also deletes the module's shared editor.
  ~CFFImportSettings() override;

  // Each calls the base first; false there ends with false.
  bool SaveAsDefault() override;
  bool RestoreDefault() override;
  // The working copy into the task, the task dirty, its script regenerated.
  bool ApplyChanges() override;
  bool RollBack() override;
  // The module's editor, pointed at this object's task.
  CMainSetupItemDlgA* GetSetupDlg() override;

  // The general and loader working copies from the task, which must be
  // this object's.
  bool InitFromTask(CFFImportTask* task);
  CCORVLOADSettings& GetWorkingCopy() { return m_Setup; }
  CFFImportCORVLOADSettingsDlgItem* GetDlgItem() { return &m_Item; }
  CFFImportTask* GetImportTask();

 private:
  CFFImportCORVLOADSettingsDlgItem m_Item{this};
  CCORVLOADSettings m_Setup;
};

class CFFImportCORVLOADSettingsDlg final : public CCORVLOADSettingsDlg {
 public:
  CFFImportCORVLOADSettingsDlg() = default;
  bool SetTask(CFFImportTask* task) {
    m_pTask = task;
    return true;
  }
  CFFImportTask* GetTask() const { return m_pTask; }

  CCORVLOADSettingsDlgItem* GetSettingsDlgItem(CTaskSettingsI* item) override;
  // The skip rows stay: false.
  bool IsReducedSetup() override { return false; }
  // A KVF destination keeps the parallel loader as the task needs it.
  bool IsParallelLoaderLocked() override;

 protected:
  // A task whose general page is off may edit only its description there.
  bool CreateAllPages() override;

 private:
  CFFImportTask* m_pTask = nullptr;
};

// The module's editor, null before the first GetSetupDlg and after a
// settings object went.
CFFImportCORVLOADSettingsDlg* FFImportSettingsDlg();
