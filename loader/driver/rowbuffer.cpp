// The row buffer's conversions: one column value checked against its target
// column and written into its slot of the chunk.
#include <string.h>

#include "loader/base/base.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"
#include "loader/script/expr.h"
#include "loader/script/enf.h"

namespace loader {

namespace {

constexpr int32_t kNumberRoom = 512;

bool IsNumericClass(uint32_t c) { return c == 2 || c == 4 || c == 8 || c == 16; }

int32_t DigitCount(const char* text, int32_t length) {
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] >= '0' && text[i] <= '9') ++n;
  return n;
}

// Digits after the point (before an exponent mark).
int32_t FractionDigits(const char* text, int32_t length) {
  const char* point = static_cast<const char*>(memchr(text, '.', static_cast<size_t>(length)));
  if (!point) return 0;
  int32_t n = 0;
  for (const char* p = point + 1; p < text + length && *p >= '0' && *p <= '9'; ++p) ++n;
  return n;
}

void PutU32(char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

int32_t StoreNull(const RowColumn& c, bool columnLayout, char* slot, ValueResult* r) {
  if (!c.check.nullable) return 94;
  if (c.check.typeClass == 64 || (columnLayout && c.check.lastWord != 0 && IsNumericClass(c.check.typeClass))) {
    PutU32(slot, 0);
    r->stored = 4;
  } else {
    slot[0] = kNullMarker;
    r->stored = 1;
  }
  return 0;
}

int32_t ConvertNumber(const RowColumn& c, bool columnLayout, const char* text, int32_t length, char* slot,
                      ValueResult* r) {
  char number[kNumberRoom];
  if (length >= kNumberRoom) return 96;
  memcpy(number, text, static_cast<size_t>(length));
  number[length] = 0;
  if (length > c.check.limit) length = FitNumberText(number, length, c.check.limit);
  if (length > c.check.limit) return 96;
  if (c.check.typeClass == 4) {
    int32_t fraction = FractionDigits(number, length);
    if (fraction > c.check.scale) r->roundedFrom = fraction;
  }
  char encoded[kEncodedTextSize + 1] = {};
  int32_t encodedLength = length;
  int32_t rc = ConvertNumericField(c.check, encoded, number, &encodedLength);
  if (rc != 0) return rc;
  if (columnLayout) {
    if (c.check.lastWord != 0) {
      int32_t v = 0;
      if (EnfToInt(&v, reinterpret_cast<const CNUM*>(encoded)) & (MS_UNDEF | MS_OVERFLOW)) return 96;
      PutU32(slot, static_cast<uint32_t>(v) - 0x80000000u);
      r->stored = 4;
      return 0;
    }
    if (encodedLength > c.width) return 96;
    memcpy(slot, encoded, static_cast<size_t>(encodedLength));
    r->stored = encodedLength;
    return 0;
  }
  if (c.check.typeClass == 4 && DigitCount(number, length) > c.check.limit) {
    while (length > 0 && number[length - 1] == '0' && memchr(number, '.', static_cast<size_t>(length))) --length;
    if (length > 0 && number[length - 1] == '.') --length;
    if (DigitCount(number, length) > c.check.limit) return 96;
  }
  if (length > c.width) return 96;
  memcpy(slot, number, static_cast<size_t>(length));
  r->stored = length;
  return 0;
}

}  // namespace

RowColumn RowColumnOf(const DATA_DESC& layout, int32_t type, int32_t columnLength, int32_t targetLength) {
  RowColumn c;
  c.check.typeClass = layout.alignment;
  c.check.nullable = (layout.precision & 0x8000) != 0;
  const bool numeric = IsNumericClass(c.check.typeClass);
  c.check.limit = numeric ? (layout.precision >> 8) & 0x7F : targetLength;
  c.check.scale = numeric ? layout.precision & 0xFF : 0;
  c.check.lastWord = layout.reserved2;
  c.type = type;
  c.length = columnLength;
  c.width = layout.width;
  c.name.assign(layout.name, strnlen(layout.name, sizeof layout.name));
  return c;
}

int32_t ConvertColumnValue(const RowColumn& c, bool columnLayout, const char* text, int32_t length,
                           const uint8_t* trim, char* slot, ValueResult* r) {
  *r = ValueResult{};
  memset(slot, 0, static_cast<size_t>(c.width));
  if (length < 0) length = 0;
  if (length == 1 && text[0] == kNullMarker) return StoreNull(c, columnLayout, slot, r);
  const uint32_t cls = c.check.typeClass;
  if (IsNumericClass(cls)) {
    if (length == 0) return StoreNull(c, columnLayout, slot, r);
    return ConvertNumber(c, columnLayout, text, length, slot, r);
  }
  if (cls == 64) {
    r->fullLength = length;
    if (length > c.length) {
      length = c.length;
      r->cut = true;
    }
    if (length > c.check.limit || length + 4 > c.width) return 98;
    PutU32(slot, static_cast<uint32_t>(length));
    memcpy(slot + 4, text, static_cast<size_t>(length));
    r->stored = length + 4;
    return 0;
  }
  if (trim)
    while (length > 0 && trim[static_cast<unsigned char>(text[length - 1])]) --length;
  char wire[kWireTextSize];
  if (cls == 32 && length > 0) {
    int32_t rc = 0;
    switch (c.type) {
      case kSqlDate: rc = DateToWire(text, length, wire); break;
      case kSqlTime: rc = TimeToWire(text, length, wire); break;
      case kSqlTimestamp: rc = TimestampToWire(text, length, wire); break;
      default: rc = -1; break;
    }
    // A calendar-gap date is refused as an unparsable one: storing NULL
    // would lose the value without a word.
    if (rc == 500) rc = 89;
    if (rc > 0) return rc;
    if (rc == 0) {
      text = wire;
      length = static_cast<int32_t>(strlen(wire));
    }
  }
  if (length == 0) return StoreNull(c, columnLayout, slot, r);
  r->fullLength = length;
  if (length > c.length) {
    length = c.length;
    r->cut = true;
  }
  if (memchr(text, 0, static_cast<size_t>(length))) return 76;
  if (length > c.check.limit || length > c.width) return 75;
  memcpy(slot, text, static_cast<size_t>(length));
  r->stored = length;
  return 0;
}

}  // namespace loader
