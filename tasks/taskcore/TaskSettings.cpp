/*
 * Carries a task's general attributes between the task and a working copy. InitTaskSetup reads
 * them in, the dialogs change the copy through GetData, and ApplyChanges writes it back through
 * the task's setters. The remaining queries go straight to the task and need one to be set.
 */
#include "tasks/taskcore/TaskSettings.h"

bool CTaskSettings::InitTaskSetup() {
  if (m_pTask == nullptr) {
    ST_INTERNAL_ERROR("TaskSettings");
    return false;
  }
  // RollBack is a call to this function, so these lines overwrite edits that have not been applied
  // with the task's current values.
  m_data.m_strName = m_pTask->GetName();
  m_data.m_strShortDescription = m_pTask->GetShortDescription();
  m_data.m_strAliasName = m_pTask->GetAliasName();
  m_data.m_strExpression = m_pTask->GetExpression();
  m_data.m_bEnableExpression = m_pTask->IsEnableExpression();
  m_data.m_strLongDescription = m_pTask->GetLongDescription();
  return true;
}

// Without a task the number is 0xFFFFFFFF, so IsEqualTypeID then matches that value alone.
unsigned int CTaskSettings::GetTypeID() const { return m_pTask != nullptr ? m_pTask->GetTypeID() : 0xFFFFFFFFu; }
bool CTaskSettings::IsSelected() const { return m_pTask != nullptr && m_pTask->IsSelected(); }
bool CTaskSettings::IsGroup() const { return m_pTask != nullptr && m_pTask->IsGroup(); }
int CTaskSettings::GetCountSubItems() const { return m_pTask != nullptr ? m_pTask->GetCountSubTask() : 0; }

CTaskSettingsI* CTaskSettings::GetSubItem(int index) {
  CTaskA* sub = m_pTask != nullptr ? m_pTask->GetSubTask(index) : nullptr;
  if (sub == nullptr) {
    ST_INTERNAL_ERROR("TaskSettings");
    return nullptr;
  }
  return sub->GetTaskSettings();
}

bool CTaskSettings::ApplyChanges() {
  if (m_pTask == nullptr) {
    ST_INTERNAL_ERROR("TaskSettings");
    return false;
  }
  m_pTask->SetName(m_data.m_strName);
  m_pTask->SetShortDescription(m_data.m_strShortDescription);
  m_pTask->SetAliasName(m_data.m_strAliasName);
  m_pTask->SetExpression(m_data.m_strExpression);
  m_pTask->EnableExpression(m_data.m_bEnableExpression);
  return true;
}
