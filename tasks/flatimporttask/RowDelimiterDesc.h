// The row delimiters a user can choose, in the order of the drop-down list,
// with the weights the detection scores them by. Never stored: a flat-file
// description keeps the bytes and finds its entry by comparing them.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDTools.h"

class CRowDelimiterDesc {
 public:
  CNameID m_nameID;
  CFFRowDelimiter m_delimiter;
  double m_dWeight = 0;
};

// The table is never stored.
template <>
inline void SerializeElements<CRowDelimiterDesc>(CArchive&, CRowDelimiterDesc*, INT_PTR) {
  AfxThrowNotSupportedException();
}

class CRowDelimiterDescArr : public CSafeArray<CRowDelimiterDesc, const CRowDelimiterDesc&> {
 public:
  // The seven entries, {CR}{LF} first.
  bool Init();
  // The index of the entry with these bytes, or -1.
  int FindByDelimiter(const CStrItem& bytes) const;
};
