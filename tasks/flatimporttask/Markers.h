// Column boundaries of a fixed-width file, set in the preview window. A
// marker at p ends the column before p and starts the next; one at 0 ends
// nothing. Never stored with the task.
#pragma once

#include "platform/afx/afx.h"

class CMarker {
 public:
  int32_t m_nPosition = -1;  // character offset in a row; -1 undefined
  bool m_bSelected = false;  // being dragged
};

class CMarkers : public CArray<CMarker, const CMarker&> {
 public:
  // 0 when empty; else the count, less one when the first is at 0.
  int GetColumnCount() const;
};
