// The external-program task's settings object and the property dialog the
// workflow's common settings dialog shows for it (one per module, shared
// by every settings object, deleted when any of them goes).
#pragma once

#include "tasks/taskcore/taskcore.h"

class CCustomTask;

class CCustomSettingsDlg final : public CBasicPropertyDlg {
 public:
  CCustomSettingsDlg() = default;
  ~CCustomSettingsDlg() override = default;
  bool DoesSupportMultiItemSetup() const override { return true; }
};

class CCustomSettings : public CTaskSettings {
 public:
  explicit CCustomSettings(CCustomTask* task);
  CCustomSettings(const CCustomSettings&) = delete;
  CCustomSettings& operator=(const CCustomSettings&) = delete;
  // Also deletes the module's shared dialog.
  ~CCustomSettings() override;
  // The module's dialog, made on the first call.
  CMainSetupItemDlgA* GetSetupDlg() override;
};

// The module's dialog, or null before the first GetSetupDlg.
CCustomSettingsDlg* CustomSettingsDlg();
