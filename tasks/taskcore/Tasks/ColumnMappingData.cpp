/*
 * Caches one check result per relation, with entry i belonging to relation i. Compute fills an
 * entry on its first query through the virtual GetStatusColumnRelate, and later queries reuse it.
 * Editing a relation in place does not reset its entry; that takes UpdateColumnRelateStatus.
 */
#include "tasks/taskcore/Tasks/ColumnMappingData.h"

bool CColumnMappingData::Init() {
  const CColumnRelateArray* relates = GetColumnRelates();
  // Without this, SetSize would keep the old results of the entries that remain.
  m_arrStatus.RemoveAll();
  m_arrStatus.SetSize(relates ? relates->GetSize() : 0);
  return true;
}

int CColumnMappingData::AddColumnRelate(const CColumnRelate& relate) {
  CColumnRelateArray* relates = GetColumnRelates();
  if (relates == nullptr) AfxThrowInvalidArgException();
  const int index = static_cast<int>(relates->Add(relate));
  m_arrStatus.Add(CColumnRelateStatus());
  return index;
}

bool CColumnMappingData::DelColumnRelate(int index) {
  CColumnRelateArray* relates = GetColumnRelates();
  // Both arrays are checked before either is changed, so a bad index cannot leave them out of
  // step.
  if (relates == nullptr || index < 0 || index >= relates->GetSize() || index >= m_arrStatus.GetSize())
    AfxThrowInvalidArgException();
  relates->RemoveAt(index);
  m_arrStatus.RemoveAt(index);
  return true;
}

bool CColumnMappingData::UpdateColumnRelateStatus(int index) {
  m_arrStatus.ElementAt(index) = CColumnRelateStatus();
  return true;
}

CColumnMappingData::CColumnRelateStatus& CColumnMappingData::Compute(int index) {
  CColumnRelateStatus& entry = m_arrStatus.ElementAt(index);
  // If the check leaves the status at crsNotComputed, the next query runs it again.
  if (entry.m_eStatus == crsNotComputed) {
    EColumnRelateStatus status = crsNotComputed;
    CString explanation;
    entry.m_bUsable = GetStatusColumnRelate(index, &status, &explanation);
    entry.m_eStatus = status;
    entry.m_strExplanation = explanation;
  }
  return entry;
}

bool CColumnMappingData::GetColumnRelateStatusCached(int index, EColumnRelateStatus* status, CString* explanation) {
  const CColumnRelateStatus& entry = Compute(index);
  if (status) *status = entry.m_eStatus;
  if (explanation) *explanation = entry.m_strExplanation;
  return entry.m_bUsable;
}

bool CColumnMappingData::CheckColumnRelates() {
  // Entries after the first unusable one are not computed here.
  for (INT_PTR i = 0; i < m_arrStatus.GetSize(); ++i)
    if (!Compute(static_cast<int>(i)).m_bUsable) return false;
  return true;
}
