#include "tasks/taskcore/Setup/MainSetupDlg.h"

namespace {

constexpr char kUnit[] = "Setup/MainSetupDlg";

// Calls the operation on every item (a null item fails) and says whether all succeeded.
template <class Op>
bool ForEveryItem(const CTaskSettingsArray& items, Op op) {
  bool all = true;
  for (INT_PTR i = 0; i < items.GetSize(); ++i) {
    CTaskSettingsI* item = items[i];
    if (item == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      all = false;
      continue;
    }
    if (!op(*item)) all = false;
  }
  return all;
}

}  // namespace

bool CMainSetupItemDlgExA::SetParams(CTaskSettingsArray& items, CFeedbackA* feedback) {
  m_arrItems.Copy(items);
  m_pFeedback = feedback;
  if (!UpdateControls()) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return true;
}

bool CMainSetupItemDlgExA::SaveAsDefault() {
  const bool taken = UpdateSettings();
  const bool saved = ForEveryItem(m_arrItems, [](CTaskSettingsI& i) { return i.SaveAsDefault(); });
  return taken && saved;
}

bool CMainSetupItemDlgExA::RestoreDefault() {
  const bool restored = ForEveryItem(m_arrItems, [](CTaskSettingsI& i) { return i.RestoreDefault(); });
  const bool shown = UpdateControls();
  return restored && shown;
}

bool CMainSetupItemDlgExA::ApplyChanges() {
  if (!UpdateSettings()) return false;
  return ForEveryItem(m_arrItems, [](CTaskSettingsI& i) { return i.ApplyChanges(); });
}

bool CMainSetupItemDlgExA::RollBack() {
  const bool rolled = ForEveryItem(m_arrItems, [](CTaskSettingsI& i) { return i.RollBack(); });
  const bool shown = UpdateControls();
  return rolled && shown;
}
