// corvoledb, a small OLE DB consumer: what its units share. It reaches the
// provider only through COM (created by ProgID from the class root), as a
// foreign consumer would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/oledb/oledbiface.h"

// One parameter given as -p TYPE:VALUE.
struct CorvParameter {
  std::string type;  // I4, I8, R8, STR, WSTR, NUMERIC, DBDATE, DBTIMESTAMP
  std::string value;
};

// The value of a parameter at `at` of `data` in its OLE DB type, with its
// binding; false (and `why`) when the text does not read as the type.
bool CorvBindParameter(const CorvParameter& p, DBORDINAL ordinal, std::vector<BYTE>* data, DBBINDING* binding,
                       std::string* why);

// A column's value as text: the provider's conversion to DBTYPE_WSTR, in
// UTF-8; "NULL" for a NULL.
std::string CorvValueText(const BYTE* value, DBSTATUS status);

// The bindings that read every column of a rowset as DBTYPE_WSTR with a
// status part; `rowBytes` the buffer a row needs.
std::vector<DBBINDING> CorvRowBindings(const DBCOLUMNINFO* columns, DBORDINAL count, size_t* rowBytes);

// A result code's name ("0x%08X" when it has none).
std::string CorvResultName(HRESULT hr);
