// The descriptor-area helpers of the description builders: allocation and
// the first value of an entry as a number or as text.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "loader/columnload/dclint.h"

namespace loader {

namespace {

// The bytes of a text entry's first value (CHAR, DECIMAL, VARCHAR); false
// for other types or no data.
bool textOf(const sqlvar& v, const char** text, int32_t* length) {
  // A value whose data pointer is null counts as having no data; sqlind is not looked at here.
  if (!v.sqldata) return false;
  const char* data = static_cast<const char*>(v.sqldata);
  switch (v.sqltype) {
    case CORVANE_TYPE_CHAR:
      *text = data;
      *length = v.sqllen;
      break;
    case CORVANE_TYPE_DECIMAL: {
      // The DECIMAL length packs precision in the high byte and scale in the low one. The text
      // needs two more places, for sign and point, and a third for the leading zero when there are
      // no integer digits: 0x0502 gives 5 + 2 = 7, as in -123.45, and 0x0404 gives 4 + 3 = 7, as
      // in -0.1234.
      int32_t p = (v.sqllen >> 8) & 255, s = v.sqllen & 255;
      *text = data;
      *length = p + (p == s ? 3 : 2);
      break;
    }
    case CORVANE_TYPE_VARCHAR: {
      // The length prefix is copied out because the data need not be aligned, then held to
      // 0..sqllen so that a bad prefix cannot lead past the slot.
      int32_t n;
      memcpy(&n, data, sizeof n);
      if (n < 0) n = 0;
      if (n > v.sqllen) n = v.sqllen;
      *text = data + sizeof n;
      *length = n;
      break;
    }
    default:
      return false;
  }
  if (*length < 0) *length = 0;
  // A value shorter than its slot ends at its NUL.
  *length = static_cast<int32_t>(strnlen(*text, static_cast<size_t>(*length)));
  return true;
}

}  // namespace

sqlda* SqldaAlloc(int32_t n) {
  if (n <= 0) return nullptr;
  // Zeroed memory leaves unset sqlind and sqldata pointers null, which SqldaFree can pass to free.
  auto* area = static_cast<sqlda*>(calloc(1, SQLDASIZE(n)));
  if (area) area->sqln = n;
  return area;
}

void SqldaFree(sqlda* area, bool withData) {
  if (!area) return;
  if (withData)
    for (int32_t i = 0; i < area->sqln; i++) {
      free(area->sqlvar[i].sqlind);
      free(area->sqlvar[i].sqldata);
    }
  free(area);
}

// Returns -1 for a bad index, no data or unusable text, so a stored -1 in an integer column looks
// the same as a failure.
int64_t SqldaGetInt64(const sqlda* area, int32_t i) {
  if (!area || i < 0 || i >= area->sqln) return -1;
  const sqlvar& v = area->sqlvar[i];
  if (!v.sqldata) return -1;
  switch (v.sqltype) {
    case CORVANE_TYPE_SMALLINT: {
      int16_t x;
      memcpy(&x, v.sqldata, sizeof x);
      return x;
    }
    case CORVANE_TYPE_INTEGER: {
      int32_t x;
      memcpy(&x, v.sqldata, sizeof x);
      return x;
    }
    case CORVANE_TYPE_BIGINT: {
      int64_t x;
      memcpy(&x, v.sqldata, sizeof x);
      return x;
    }
    default:
      break;
  }
  const char* text;
  int32_t length;
  if (!textOf(v, &text, &length)) return -1;
  int32_t p = 0;
  while (p < length && text[p] == ' ') p++;
  if (p == length || text[p] < '0' || text[p] > '9') return -1;
  int64_t value = 0;
  for (; p < length && text[p] >= '0' && text[p] <= '9'; p++) {
    // Tests for overflow before multiplying: 922337203685477580 may still take a 7 but not an 8.
    if (value > (INT64_MAX - (text[p] - '0')) / 10) return -1;
    value = value * 10 + (text[p] - '0');
  }
  // Only blanks may follow the digits: " 42 " gives 42, while "42.0" gives -1.
  for (; p < length; p++)
    if (text[p] != ' ') return -1;
  return value;
}

int32_t SqldaGetInt(const sqlda* area, int32_t i) {
  int64_t value = SqldaGetInt64(area, i);
  return value >= 0 && value < 2147483648LL ? static_cast<int32_t>(value) : -1;
}

void SqldaGetText(const sqlda* area, int32_t i, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = '\0';
  if (!area || i < 0 || i >= area->sqln) return;
  const sqlvar& v = area->sqlvar[i];
  if (!v.sqldata) return;
  size_t room = static_cast<size_t>(size);
  switch (v.sqltype) {
    case CORVANE_TYPE_SMALLINT:
    case CORVANE_TYPE_INTEGER:
      snprintf(buffer, room, "%d", static_cast<int32_t>(SqldaGetInt64(area, i)));
      return;
    case CORVANE_TYPE_BIGINT:
      snprintf(buffer, room, "%" PRId64, SqldaGetInt64(area, i));
      return;
    default:
      break;
  }
  const char* text;
  int32_t length;
  if (!textOf(v, &text, &length)) return;
  // Only DECIMAL loses its trailing blanks; CHAR and VARCHAR keep theirs.
  if (v.sqltype == CORVANE_TYPE_DECIMAL)
    while (length > 0 && text[length - 1] == ' ') length--;
  if (length > size - 1) length = size - 1;
  memcpy(buffer, text, static_cast<size_t>(length));
  buffer[length] = '\0';
}

}  // namespace loader
