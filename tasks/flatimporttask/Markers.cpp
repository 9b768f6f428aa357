/*
 * Counts the columns between markers: 0, 10 and 25 give two, provided the marker at 0 comes first.
 */
#include "tasks/flatimporttask/Markers.h"

#include <algorithm>

int CMarkers::GetColumnCount() const {
  if (GetSize() == 0) return 0;
  const int count = static_cast<int>(GetSize()) - ((*this)[0].m_nPosition == 0 ? 1 : 0);
  return std::max(count, 0);
}
