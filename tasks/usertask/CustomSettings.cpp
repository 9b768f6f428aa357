#include "tasks/usertask/CustomSettings.h"

#include "tasks/usertask/CustomTask.h"

namespace {
// The module's one dialog; deleted by any settings object's destructor.
CCustomSettingsDlg* g_pSettingsDlg = nullptr;

void DeleteSettingsDlg() {
  CCustomSettingsDlg* dialog = g_pSettingsDlg;
  g_pSettingsDlg = nullptr;
  if (dialog == nullptr) return;
  if (dialog->GetSafeHwnd() != nullptr) dialog->DestroyWindow();
  afx_delete(dialog);
}
}  // namespace

CCustomSettingsDlg* CustomSettingsDlg() { return g_pSettingsDlg; }

CCustomSettings::CCustomSettings(CCustomTask* task) : CTaskSettings(task) {}

CCustomSettings::~CCustomSettings() { DeleteSettingsDlg(); }

CMainSetupItemDlgA* CCustomSettings::GetSetupDlg() {
  if (g_pSettingsDlg == nullptr) g_pSettingsDlg = afx_new<CCustomSettingsDlg>();
  return g_pSettingsDlg;
}
