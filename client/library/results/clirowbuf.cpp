// The row arrays of a multi-row descriptor area and the accessors through
// which the rest of the library reads and writes single values of them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"
#include "client/library/wire/cliwireio.h"

namespace {

// Entries of element size 0, or of an area allocated with no rows, have neither array; the
// accessors treat them as NULL or do nothing.
bool hasArrays(const sqlvar* v) { return v && v->sqldata && v->sqlind; }

// Callers check hasArrays first and must pass a row inside the allocated range, as neither is
// tested here. A negative size counts as 0, so no address lies before the array.
uint8_t* element(const sqlvar* v, int32_t row) {
  int64_t size = CliRowElementSize(v->sqltype, v->sqllen);
  return static_cast<uint8_t*>(v->sqldata) + static_cast<int64_t>(row) * (size > 0 ? size : 0);
}

// VARCHAR and VARBINARY: a 32-bit length, then the bytes.
int32_t varCapacity(const sqlvar* v) { return static_cast<int32_t>(CliVarRowStride(v->sqllen) - 4); }

}  // namespace

// Releases the old arrays before making new ones, so both pointers of each entry must be null or
// come from the matching allocator. It covers all sqln entries, not just the sqld in use.
int32_t CliRowBufferAlloc(engapica* ca, sqlda* area, int32_t rows) {
  if (!area) return 0;
  for (int32_t i = 0; i < area->sqln; ++i) {
    sqlvar* v = &area->sqlvar[i];
    CliMemFree(v->sqldata);
    CliMemFree(v->sqlind);
    // Cleared at once so that an early return leaves no dangling pointer that the next call would
    // free again.
    v->sqldata = nullptr;
    v->sqlind = nullptr;
    int64_t size = CliRowElementSize(v->sqltype, v->sqllen);
    if (size < 0) {
      char text[80];
      std::snprintf(text, sizeof text, "Internal error: invalid datatype (column %ld)", static_cast<long>(i));
      if (ca) std::snprintf(ca->szError, sizeof ca->szError, "%s", text);
      return -10000;
    }
    // Calling with rows of 0 thus frees the arrays of every valid entry and leaves the pointers
    // null.
    if (size == 0 || rows <= 0) continue;
    // Computed in 64 bits and limited before the cast, because the allocator takes a 32-bit size.
    int64_t bytes = size * rows;
    if (bytes > 0x7FFFFFF0) return -10001;
    v->sqldata = CliMemAlloc(static_cast<int32_t>(bytes));
    v->sqlind = static_cast<int32_t*>(CliMemAlloc(static_cast<int32_t>(sizeof(int32_t) * rows)));
    // If just one of the two succeeded it stays attached to the entry, and the next call frees it.
    if (!v->sqldata || !v->sqlind) return -10001;
    std::memset(v->sqldata, 0, static_cast<size_t>(bytes));
    // Indicator 0 means not null, so fresh rows read as zero values until they are set to NULL.
    std::memset(v->sqlind, 0, sizeof(int32_t) * static_cast<size_t>(rows));
  }
  // Set only after all entries succeeded; a failure leaves the former row count.
  area->sqlrows = rows;
  return 0;
}

// Copies the same row number from source to target, as character data only. A source that is
// missing, has no arrays or holds NULL makes the target NULL.
void CliColumnCopy(sqlvar* target, int32_t row, const sqlvar* source) {
  if (!target || !target->sqlind) return;
  if (!hasArrays(source) || source->sqlind[row] < 0) {
    target->sqlind[row] = -1;
    return;
  }
  target->sqlind[row] = 0;
  if (!target->sqldata) return;
  bool toChar = target->sqltype == CORVANE_TYPE_CHAR;
  bool toVar = target->sqltype == CORVANE_TYPE_VARCHAR;
  if (!toChar && !toVar) return;
  const char* from = nullptr;
  int32_t available = 0;
  if (source->sqltype == CORVANE_TYPE_CHAR) {
    from = reinterpret_cast<const char*>(element(source, row));
    available = source->sqllen;
  } else if (source->sqltype == CORVANE_TYPE_VARCHAR) {
    const uint8_t* e = element(source, row);
    int32_t length = 0;
    std::memcpy(&length, e, 4);
    from = reinterpret_cast<const char*>(e + 4);
    // The length comes from the data itself, so it is clamped to the element before it is used for
    // reading.
    available = std::clamp(length, 0, varCapacity(source));
  }
  uint8_t* to = element(target, row);
  // Longer text is cut silently: eight available bytes into a CHAR of 5 give a count of 5.
  int32_t room = toChar ? target->sqllen : std::min(target->sqllen, varCapacity(target));
  int32_t count = from ? std::max(0, std::min(room, available)) : 0;
  char* text = reinterpret_cast<char*>(toVar ? to + 4 : to);
  // The length is the count before the search for a zero byte, so "ab", a zero and "cd" are stored
  // as "ab" and three zeros with length 5.
  if (toVar) std::memcpy(to, &count, 4);
  if (!from) {
    if (toChar && target->sqllen > 0) text[0] = 0;
    return;
  }
  // Up to the first zero byte; the rest of the count zero-filled.
  int32_t n = static_cast<int32_t>(strnlen(from, static_cast<size_t>(count)));
  std::memcpy(text, from, static_cast<size_t>(n));
  std::memset(text + n, 0, static_cast<size_t>(count - n));
}

// out needs one byte more than the entry can hold: sqllen + 1 for CHAR, the capacity + 1 for
// VARCHAR. NULL and non-character types give "".
char* CliColumnGetText(const sqlvar* entry, int32_t row, char* out) {
  out[0] = 0;
  if (!hasArrays(entry) || entry->sqlind[row] < 0) return out;
  int32_t n = 0;
  const char* from = nullptr;
  if (entry->sqltype == CORVANE_TYPE_CHAR) {
    from = reinterpret_cast<const char*>(element(entry, row));
    n = entry->sqllen;
  } else if (entry->sqltype == CORVANE_TYPE_VARCHAR) {
    const uint8_t* e = element(entry, row);
    std::memcpy(&n, e, 4);
    n = std::clamp(n, 0, varCapacity(entry));
    from = reinterpret_cast<const char*>(e + 4);
  }
  if (!from) return out;
  std::memcpy(out, from, static_cast<size_t>(n));
  // Terminated first, then trailing blanks are removed, so a padded "ab   " comes back as "ab" and
  // an all-blank value as "".
  out[n] = 0;
  while (n > 0 && out[n - 1] == ' ') out[--n] = 0;
  return out;
}

int32_t CliColumnGetIndicator(const sqlvar* entry, int32_t row) {
  return hasArrays(entry) ? entry->sqlind[row] : -1;
}

// -1 stands for NULL, missing arrays and other types as well as for a stored -1;
// CliColumnGetIndicator tells NULL from a real value.
int32_t CliColumnGetInt(const sqlvar* entry, int32_t row) {
  if (!hasArrays(entry) || entry->sqlind[row] < 0) return -1;
  const uint8_t* e = element(entry, row);
  switch (entry->sqltype) {
    case CORVANE_TYPE_SMALLINT: {
      int16_t v;
      std::memcpy(&v, e, 2);
      return v;
    }
    case CORVANE_TYPE_INTEGER: {
      int32_t v;
      std::memcpy(&v, e, 4);
      return v;
    }
    case CORVANE_TYPE_BIGINT: {
      int64_t v;
      std::memcpy(&v, e, 8);
      // Only the low 32 bits survive: 4294967301 is returned as 5.
      return static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    default:
      return -1;
  }
}

void CliColumnSetText(sqlvar* entry, int32_t row, const char* text) {
  if (!hasArrays(entry)) return;
  entry->sqlind[row] = 0;
  size_t length = std::strlen(text);
  uint8_t* e = element(entry, row);
  if (entry->sqltype == CORVANE_TYPE_CHAR) {
    // Blanks fill the whole field first and the text is laid over them; text beyond sqllen is
    // dropped.
    std::memset(e, ' ', static_cast<size_t>(std::max(entry->sqllen, 0)));
    std::memcpy(e, text, std::min(length, static_cast<size_t>(std::max(entry->sqllen, 0))));
  } else if (entry->sqltype == CORVANE_TYPE_VARCHAR) {
    int32_t room = std::min(entry->sqllen, varCapacity(entry));
    int32_t n = static_cast<int32_t>(std::min(length, static_cast<size_t>(std::max(room, 0))));
    // The length counts the text alone, not the padding: "abc" with room for 10 has length 3 and
    // seven blanks behind it.
    std::memcpy(e, &n, 4);
    std::memset(e + 4, ' ', static_cast<size_t>(std::max(room, 0)));
    std::memcpy(e + 4, text, static_cast<size_t>(n));
  } else {
    // Other types cannot take text, so the value becomes NULL again, undoing the indicator set
    // above.
    entry->sqlind[row] = -1;
  }
}

void CliColumnSetDouble(sqlvar* entry, int32_t row, double value) {
  if (!hasArrays(entry)) return;
  entry->sqlind[row] = 0;
  uint8_t* e = element(entry, row);
  if (entry->sqltype == CORVANE_TYPE_DOUBLE) {
    std::memcpy(e, &value, 8);
  } else if (CliRowElementSize(entry->sqltype, entry->sqllen) >= 4) {
    // Any type but DOUBLE with at least 4 bytes receives the bits of a float, so the caller must
    // have chosen a floating-point column.
    float f = static_cast<float>(value);
    std::memcpy(e, &f, 4);
  }
}

void CliColumnSetInt(sqlvar* entry, int32_t row, int64_t value) {
  if (!hasArrays(entry)) return;
  entry->sqlind[row] = 0;
  uint8_t* e = element(entry, row);
  if (entry->sqltype == CORVANE_TYPE_BIGINT) {
    std::memcpy(e, &value, 8);
  } else if (entry->sqltype == CORVANE_TYPE_INTEGER) {
    int32_t v = static_cast<int32_t>(value);
    std::memcpy(e, &v, 4);
  } else if (CliRowElementSize(entry->sqltype, entry->sqllen) >= 2) {
    // The cast drops the high bits without notice, 70000 becoming 4464, so callers check the range
    // beforehand as storeValue does.
    int16_t v = static_cast<int16_t>(value);
    std::memcpy(e, &v, 2);
  }
}

void CliColumnSetNotNull(sqlvar* entry, int32_t row) {
  if (hasArrays(entry)) entry->sqlind[row] = 0;
}

void CliColumnSetNull(sqlvar* entry, int32_t row) {
  // Only the indicator changes; the old bytes of the value remain in the data array.
  if (hasArrays(entry)) entry->sqlind[row] = -1;
}
