/*
 * Builds the list of row delimiters from a constant table and finds an entry again by its bytes.
 */
#include "tasks/flatimporttask/RowDelimiterDesc.h"

namespace {
struct Entry {
  UINT id;
  const char* name;
  const char* bytes;
  double weight;
};
// Each id equals the entry's position, which FindByDelimiter returns; moving an entry also changes
// which one wins a tie in detection.
constexpr Entry kEntries[] = {
    {0, "{CR}{LF}", "\r\n", 10.0}, {1, "{CR}", "\r", 5.0},  {2, "{LF}", "\n", 5.0},         {3, "Semicolon", ";", 0.1},
    {4, "Comma", ",", 0.1},        {5, "Tab", "\t", 2.0},    {6, "Vertical Bar", "|", 1.0},
};
}  // namespace

bool CRowDelimiterDescArr::Init() {
  RemoveAll();
  for (const Entry& e : kEntries) {
    CRowDelimiterDesc d;
    d.m_nameID.Define(e.id, e.name);
    d.m_delimiter.Set(CString(e.bytes));
    d.m_dWeight = e.weight;
    Add(d);
  }
  return true;
}

int CRowDelimiterDescArr::FindByDelimiter(const CStrItem& bytes) const {
  for (INT_PTR i = 0; i < GetSize(); ++i)
    if ((*this)[i].m_delimiter == bytes) return static_cast<int>(i);
  return -1;
}
