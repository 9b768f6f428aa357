/*
 * Fills, compares and stores the column relations. The order of the calls in IO_Storage is the
 * stored layout, so reordering them would misread existing data.
 */
#include "tasks/taskcore/Tasks/ColumnRelate.h"

bool CColumnRelate::IO_Storage(CIOStorage& io) {
  io(m_nSource, 0);
  io(m_nDestination, 0);
  io(m_bWarningAccepted, false);
  io(m_strExpression, "");
  return true;
}

void CColumnRelate::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  IO_Storage(io);
}

bool CColumnRelateArray::Init(const CColumnArrayWAlias* source) {
  const INT_PTR n = source ? source->GetSize() : 0;
  SetSize(n);
  for (INT_PTR i = 0; i < n; ++i) ElementAt(i) = CColumnRelate(static_cast<int>(i), static_cast<int>(i));
  return true;
}

bool CColumnRelateArray::InitForExistedTable(const CColumnArrayWAlias* source, const CColumnArray* destination) {
  const INT_PTR n = source ? source->GetSize() : 0;
  // Leaving here also keeps the modulo below from dividing by zero.
  if (n == 0) return true;
  const INT_PTR m = destination ? destination->GetSize() : 0;
  SetSize(m);
  // With 2 source and 5 destination columns the sources run 0, 1, 0, 1, 0.
  for (INT_PTR i = 0; i < m; ++i) ElementAt(i) = CColumnRelate(static_cast<int>(i % n), static_cast<int>(i));
  return true;
}

bool CColumnRelateArray::operator==(const CColumnRelateArray& o) const {
  // Equal sizes keep the index valid in both arrays.
  if (GetSize() != o.GetSize()) return false;
  for (INT_PTR i = 0; i < GetSize(); ++i)
    if (GetAt(i) != o.GetAt(i)) return false;
  return true;
}
