#include "tasks/flatimporttask/FFImportSettings.h"

#include "tasks/flatimporttask/FFImport.h"
#include "tasks/flatimporttask/FFImportTask.h"

namespace {
constexpr const char* kUnit = "FFImportSettings";

// The module's one editor; deleted by any settings object's destructor.
CFFImportCORVLOADSettingsDlg* g_pSettingsDlg = nullptr;

void DeleteSettingsDlg() {
  CFFImportCORVLOADSettingsDlg* dialog = g_pSettingsDlg;
  g_pSettingsDlg = nullptr;
  if (dialog == nullptr) return;
  if (dialog->GetSafeHwnd() != nullptr) dialog->DestroyWindow();
  afx_delete(dialog);
}

}  // namespace

CFFImportCORVLOADSettingsDlg* FFImportSettingsDlg() { return g_pSettingsDlg; }

CCORVLOADSettings* CFFImportCORVLOADSettingsDlgItem::GetSettings() { return &m_pOwner->GetWorkingCopy(); }

bool CFFImportCORVLOADSettingsDlgItem::IsDestTableExist() {
  CFFImportTask* task = m_pOwner->GetImportTask();
  if (task == nullptr) {
    FF_INTERNAL_ERROR(kUnit);
    return false;
  }
  return task->IsDestTableExist();
}

CFFImportSettings::CFFImportSettings(CFFImportTask* task) : CTaskSettings(task) {}

CFFImportSettings::~CFFImportSettings() { DeleteSettingsDlg(); }

CFFImportTask* CFFImportSettings::GetImportTask() { return DYNAMIC_DOWNCAST(CFFImportTask, GetTask()); }

bool CFFImportSettings::SaveAsDefault() {
  if (!CTaskSettings::SaveAsDefault()) return false;
  CFFImportTask* task = GetImportTask();
  if (task == nullptr || task->GetSetupDefault() == nullptr) {
    FF_INTERNAL_ERROR(kUnit);
    return false;
  }
  CCORVLOADSettingsDefault* defaults = task->GetSetupDefault();
  // The default keeps its own options default text.
  const char* optionsDefault = defaults->AddOptions_GetDefaultValue();
  static_cast<CCORVLOADSettings&>(*defaults) = m_Setup;
  defaults->AddOptions_SetDefaultValue(optionsDefault);
  return true;
}

bool CFFImportSettings::RestoreDefault() {
  if (!CTaskSettings::RestoreDefault()) return false;
  CFFImportTask* task = GetImportTask();
  if (task == nullptr || task->GetSetupDefault() == nullptr) {
    FF_INTERNAL_ERROR(kUnit);
    return false;
  }
  m_Setup = *task->GetSetupDefault();
  return true;
}

bool CFFImportSettings::ApplyChanges() {
  if (!CTaskSettings::ApplyChanges()) return false;
  CFFImportTask* task = GetImportTask();
  if (task == nullptr) {
    FF_INTERNAL_ERROR(kUnit);
    return false;
  }
  task->GetSetup() = m_Setup;
  task->SetDirty(true);
  task->InitTYLDScript(true);
  return true;
}

bool CFFImportSettings::RollBack() {
  if (!CTaskSettings::RollBack()) return false;
  CFFImportTask* task = GetImportTask();
  if (task == nullptr) {
    FF_INTERNAL_ERROR(kUnit);
    return false;
  }
  m_Setup = task->GetSetup();
  return true;
}

CMainSetupItemDlgA* CFFImportSettings::GetSetupDlg() {
  if (g_pSettingsDlg == nullptr) g_pSettingsDlg = afx_new<CFFImportCORVLOADSettingsDlg>();
  g_pSettingsDlg->SetTask(GetImportTask());
  return g_pSettingsDlg;
}

bool CFFImportSettings::InitFromTask(CFFImportTask* task) {
  if (task == nullptr || task != GetTask() || !InitTaskSetup()) {
    FF_INTERNAL_ERROR(kUnit);
    return false;
  }
  m_Setup = task->GetSetup();
  return true;
}

CCORVLOADSettingsDlgItem* CFFImportCORVLOADSettingsDlg::GetSettingsDlgItem(CTaskSettingsI* item) {
  auto* settings = dynamic_cast<CFFImportSettings*>(item);
  if (settings == nullptr) {
    FF_INTERNAL_ERROR(kUnit);
    return nullptr;
  }
  return settings->GetDlgItem();
}

bool CFFImportCORVLOADSettingsDlg::IsParallelLoaderLocked() { return m_pTask != nullptr && m_pTask->IsKVFDestination(); }

bool CFFImportCORVLOADSettingsDlg::CreateAllPages() {
  if (!CCORVLOADSettingsDlg::CreateAllPages()) {
    FF_INTERNAL_ERROR(kUnit);
    return false;
  }
  if (GetGeneralPage() != nullptr && m_pTask != nullptr && !m_pTask->IsEnableGeneralPage())
    GetGeneralPage()->SetEnableFlags(4);
  return true;
}
