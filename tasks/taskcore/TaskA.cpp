/*
 * Holds the attributes that simple tasks share and moves them to and from an archive. The text
 * setters mark the task dirty even when the value is the same, EnableExpression does so on a real
 * change, and the setters for IDs, selection and validity leave the mark alone. Switches return
 * their previous value, so a caller can restore it.
 */
#include "tasks/taskcore/TaskA.h"

IMPLEMENT_SERIAL(CTaskA, CObject, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CSimpleTask, CTaskA, VERSIONABLE_SCHEMA | 1)

void CTaskA::Serialize(CArchive&) {}

void CSimpleTask::Serialize(CArchive& ar) {
  // The calls carry no field names, so their order is the stored layout and must not change. The
  // dirty mark and the general-page switch are not stored.
  CIOStorage io(ar);
  io(m_nID, 0xFFFFFFFFu);
  io(m_nTypeID, 0xFFFFFFFFu);
  io(m_strName, CString());
  io(m_strShortDescription, CString());
  io(m_strAliasName, CString());
  io(m_strExpression, CString());
  io(m_bEnableExpression, false);
  io(m_bSelected, false);
  m_validState.Serialize(ar);
}

bool CSimpleTask::Reset() {
  // The fields below are assigned directly because the setters would mark the task dirty again.
  // Both IDs and the general-page switch keep their values.
  ResetDirty();
  m_strName.Empty();
  m_strShortDescription.Empty();
  m_strAliasName.Empty();
  m_strExpression.Empty();
  m_bEnableExpression = false;
  m_bSelected = false;
  m_validState = CValidState(true, CString());
  return true;
}

bool CSimpleTask::SetID(UINT id) {
  m_nID = id;
  return true;
}

bool CSimpleTask::SetName(const CString& s) {
  m_strName = s;
  SetDirty(true);
  return true;
}

bool CSimpleTask::SetShortDescription(const CString& s) {
  m_strShortDescription = s;
  SetDirty(true);
  return true;
}

bool CSimpleTask::SetAliasName(const CString& s) {
  m_strAliasName = s;
  SetDirty(true);
  return true;
}

bool CSimpleTask::SetExpression(const CString& s) {
  m_strExpression = s;
  SetDirty(true);
  return true;
}

bool CSimpleTask::EnableExpression(bool enable) {
  const bool old = m_bEnableExpression;
  m_bEnableExpression = enable;
  if (old != enable) SetDirty(true);
  return old;
}

bool CSimpleTask::SetSelected(bool selected) {
  const bool old = IsSelected();
  m_bSelected = selected;
  return old;
}

bool CSimpleTask::SetDirty(bool dirty) {
  const bool old = m_bDirty;
  m_bDirty = dirty;
  return old;
}

bool CSimpleTask::SetValid(bool valid) {
  const bool old = m_validState.IsValid();
  // Keeps the old reason text, even when the task becomes valid; SetValidState replaces both.
  m_validState = CValidState(valid, m_validState.GetReason());
  return old;
}

bool CSimpleTask::GetValidState(CValidState& state) const {
  state = m_validState;
  return true;
}

bool CSimpleTask::SetValidState(const CValidState& state) {
  m_validState = state;
  return true;
}

bool CSimpleTask::operator==(const CSimpleTask& o) const {
  // The dirty mark and the general-page switch do not take part in the comparison.
  return m_nID == o.m_nID && m_nTypeID == o.m_nTypeID && m_strName == o.m_strName &&
         m_strShortDescription == o.m_strShortDescription && m_strAliasName == o.m_strAliasName &&
         m_strExpression == o.m_strExpression && m_bEnableExpression == o.m_bEnableExpression &&
         m_bSelected == o.m_bSelected && !(m_validState != o.m_validState);
}

bool CSimpleTask::CopyGeneralAttributes(const CSimpleTask& o) {
  // Name, IDs, selection and validity stay the target's own. The dirty mark is not set here, so
  // that is left to the caller.
  m_strShortDescription = o.m_strShortDescription;
  m_strAliasName = o.m_strAliasName;
  m_strExpression = o.m_strExpression;
  m_bEnableExpression = o.m_bEnableExpression;
  return true;
}

bool CSimpleTask::SetTypeID(UINT id) {
  m_nTypeID = id;
  return true;
}

bool CSimpleTask::EnableGeneralPage(bool enable) {
  const bool old = m_bEnableGeneralPage;
  m_bEnableGeneralPage = enable;
  return old;
}
