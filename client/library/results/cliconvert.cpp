// One value of a served row, from the fetch buffer's column into the
// caller's entry: NULLs, type checks and the conversions between types. A
// number that does not fit its target, or whose text does not fit a CHAR
// target, is refused (22003) rather than cut into another value.
#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"
#include "client/library/wire/cliwireio.h"

namespace {

// Formats the column number into the translated message. Every message passed here needs exactly
// one %ld, which is why the column is cast to long. A null ca drops the text but still returns
// -10000, and without an sqlstate the caller's szSQLState keeps its earlier content.
int32_t fail(engapica* ca, const char* message, int32_t column, const char* sqlstate = nullptr) {
  if (ca) {
    std::snprintf(ca->szError, sizeof ca->szError, CliMessageTranslate(message), static_cast<long>(column));
    if (sqlstate) std::snprintf(ca->szSQLState, sizeof ca->szSQLState, "%s", sqlstate);
  }
  return -10000;
}

int32_t outOfRange(engapica* ca, int32_t column) {
  return fail(ca, "Numeric value out of range (column %ld)", column, "22003");
}

bool isText(int32_t t) { return t == CORVANE_TYPE_CHAR || t == CORVANE_TYPE_VARCHAR; }
bool isInteger(int32_t t) {
  return t == CORVANE_TYPE_SMALLINT || t == CORVANE_TYPE_INTEGER || t == CORVANE_TYPE_BIGINT;
}
bool isFloat(int32_t t) { return t == CORVANE_TYPE_DOUBLE || t == CORVANE_TYPE_REAL; }
bool isLarge(int32_t t) {
  return t == CORVANE_TYPE_VARBINARY || t == CORVANE_TYPE_BLOB || t == CORVANE_TYPE_CLOB || t == CORVANE_TYPE_UDCLOB;
}

// Decides by type alone, before any value is read. CHAR takes everything except the large types,
// while the other targets stay within their own family: INTEGER into BIGINT passes, INTEGER into
// DOUBLE or VARCHAR is refused, and a CLOB goes only into a CLOB. The switch in convertValue
// relies on this, since its branches for differing types assume a CHAR target.
bool accepts(int32_t target, int32_t source) {
  if (target == source) return true;
  if (target == CORVANE_TYPE_CHAR) return !isLarge(source);
  if (isText(target) && isText(source)) return true;
  if (isInteger(target) && isInteger(source)) return true;
  return isFloat(target) && isFloat(source);
}

// Elements lie in plain byte buffers at computed offsets, so a value is moved with memcpy instead
// of through a cast pointer that might be misaligned for T.
template <typename T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A text into a CHAR element, blank-padded.
void charText(uint8_t* to, int32_t length, const char* text, size_t n) {
  std::memset(to, ' ', static_cast<size_t>(length));
  std::memcpy(to, text, std::min(n, static_cast<size_t>(length)));
}

// A number's text into a CHAR element: its leading blanks are layout and
// go when the number would not fit otherwise; a number never gets cut.
int32_t charNumber(engapica* ca, uint8_t* to, int32_t length, const char* text, int32_t column) {
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(length)) {
    while (*text == ' ') ++text, --n;
    if (n > static_cast<size_t>(length)) return outOfRange(ca, column);
  }
  charText(to, length, text, n);
  return 0;
}

// Source integers of each width arrive widened to 64 bits, so one range check per target covers
// them all. The check has to come before the narrowing cast: 70000 for a SMALLINT exceeds 32767
// and is refused, where the cast alone would store a different number.
int32_t integerInto(engapica* ca, uint8_t* to, const sqlvar* target, int64_t value, int32_t column) {
  switch (target->sqltype) {
    case CORVANE_TYPE_BIGINT:
      store<int64_t>(to, value);
      return 0;
    case CORVANE_TYPE_INTEGER:
      if (value < INT32_MIN || value > INT32_MAX) return outOfRange(ca, column);
      store<int32_t>(to, static_cast<int32_t>(value));
      return 0;
    case CORVANE_TYPE_SMALLINT:
      if (value < INT16_MIN || value > INT16_MAX) return outOfRange(ca, column);
      store<int16_t>(to, static_cast<int16_t>(value));
      return 0;
    // Only CHAR gets here, as accepts lets no other type take an integer. The longest 64-bit value
    // needs 20 characters with its sign, and to_chars writes no terminator, so the zero is added
    // by hand for the strlen in charNumber.
    default: {
      char text[32];
      *std::to_chars(text, text + sizeof text - 1, value).ptr = 0;
      return charNumber(ca, to, target->sqllen, text, column);
    }
  }
}

// printf's "%<width>.<precision>e" without printf's cost per value.
void scientific(char* text, size_t size, double value, int width, int precision) {
  char digits[64];
  char* end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, precision).ptr;
  auto n = static_cast<int>(end - digits);
  int pad = std::max(0, width - n);
  if (static_cast<size_t>(pad + n) >= size) pad = 0;
  std::memset(text, ' ', static_cast<size_t>(pad));
  std::memcpy(text + pad, digits, static_cast<size_t>(n));
  text[pad + n] = 0;
}

// The width and precision matter only for a CHAR target, and the caller picks them by the source
// type, so a REAL prints fewer digits than a DOUBLE.
int32_t floatInto(engapica* ca, uint8_t* to, const sqlvar* target, double value, int width, int precision,
                  int32_t column) {
  switch (target->sqltype) {
    case CORVANE_TYPE_DOUBLE:
      store<double>(to, value);
      return 0;
    case CORVANE_TYPE_REAL:
      // Infinities and NaN pass through, since a float can represent them. A finite double beyond
      // FLT_MAX is refused before the cast, whose result would be undefined. Rounding to float
      // precision is not treated as an error.
      if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return outOfRange(ca, column);
      store<float>(to, static_cast<float>(value));
      return 0;
    default: {
      char text[96];
      scientific(text, sizeof text, value, width, precision);
      return charNumber(ca, to, target->sqllen, text, column);
    }
  }
}

// Bytes of an element that a value of the same type and length copies
// whole (a DECIMAL's text is NUL-filled, a CHAR's blank-padded); 0 for the
// types that convert value by value.
int32_t copyWidth(int32_t type, int32_t sqllen) {
  if (type == CORVANE_TYPE_DECIMAL) return CliDecimalTextWidth(sqllen);
  // A negative length yields 0 here, which makes copied decline the value; convertValue then
  // reports the invalid sqllen.
  if (type == CORVANE_TYPE_CHAR) return sqllen > 0 ? sqllen : 0;
  return CliFixedElementSize(type);
}

// The stored length comes out of the buffer and is clamped to the bytes behind the 4-byte prefix,
// so a bad length cannot lead a copy beyond the element. The stride may leave more room than
// sqllen, so callers also take the minimum with sqllen.
int32_t varLength(const uint8_t* element, const sqlvar* v) {
  int32_t n = load<int32_t>(element);
  int32_t room = static_cast<int32_t>(CliVarRowStride(v->sqllen) - 4);
  return n < 0 ? 0 : n > room ? room : n;
}

// A copy of 1 to 32 bytes in at most two moves of a known size each.
inline void copySmall(uint8_t* to, const uint8_t* from, int32_t n) {
  auto two = [&](auto word) {
    constexpr int32_t w = sizeof word;
    std::memcpy(&word, from, w);
    decltype(word) last;
    std::memcpy(&last, from + n - w, w);
    std::memcpy(to, &word, w);
    std::memcpy(to + n - w, &last, w);
  };
  struct Block16 {
    uint64_t a, b;
  };
  if (n >= 16) return two(Block16{});
  if (n >= 8) return two(uint64_t{});
  if (n >= 4) return two(uint32_t{});
  std::memcpy(to, from, static_cast<size_t>(n));
}

// The two cases of nearly every served value, kept inline: a NULL, and a
// value of the type and length the caller asked for, copied whole. False
// leaves the value to the full conversion.
inline bool copied(sqlvar* target, int32_t targetRow, const sqlvar* source, int32_t sourceRow) {
  int32_t t = target->sqltype;
  // Type and length must both match, because one width or stride then serves for the offsets on
  // both sides.
  if (t != source->sqltype || target->sqllen != source->sqllen) return false;
  if (!target->sqlind || !target->sqldata || !source->sqlind || !source->sqldata) return false;
  int32_t width = copyWidth(t, target->sqllen);
  // Zero is tolerated only for a VARCHAR of valid length, which has its own branch below. Any
  // other type without a fixed width goes to the full conversion, so past this line a width of 0
  // means VARCHAR.
  if (width <= 0 && !(t == CORVANE_TYPE_VARCHAR && target->sqllen >= 0)) return false;
  if (source->sqlind[sourceRow] == -1) {
    target->sqlind[targetRow] = -1;
    return true;
  }
  target->sqlind[targetRow] = 0;
  if (width == 0) {
    // VARCHAR: the length and the bytes it counts, the rest zeroed.
    int64_t stride = CliVarRowStride(target->sqllen);
    uint8_t* to = static_cast<uint8_t*>(target->sqldata) + stride * targetRow;
    const uint8_t* from = static_cast<const uint8_t*>(source->sqldata) + stride * sourceRow;
    int32_t count = std::min(target->sqllen, varLength(from, source));
    store<int32_t>(to, count);
    std::memcpy(to + 4, from + 4, static_cast<size_t>(count));
    // The rest is cleared up to the stride, not just up to sqllen, so padding between elements
    // does not keep bytes of an earlier row.
    std::memset(to + 4 + count, 0, static_cast<size_t>(stride - 4 - count));
    return true;
  }
  // The width is widened to 64 bits before it is multiplied by the row, as a large block could
  // overflow a 32-bit offset.
  uint8_t* to = static_cast<uint8_t*>(target->sqldata) + int64_t{width} * targetRow;
  const uint8_t* from = static_cast<const uint8_t*>(source->sqldata) + int64_t{width} * sourceRow;
  if (width <= 32)
    copySmall(to, from, width);
  else
    std::memcpy(to, from, static_cast<size_t>(width));
  return true;
}

// Everything but NULLs and same-type copies, apart so that the per-value
// path keeps a small frame.
[[gnu::noinline]] int32_t convertValue(engapica* ca, const CliSession* session, const sqlvar* target,
                                       int32_t targetRow, const sqlvar* source, int32_t sourceRow, int32_t column,
                                       int32_t sourceColumn, int32_t tableTypeColumn) {
  int32_t t = target->sqltype;
  int32_t s = source->sqltype;
  // Has to precede the size computation and the copies: these lengths are later cast to size_t,
  // where a negative one would turn into a huge count.
  if (target->sqllen < 0 && (isText(t) || t == CORVANE_TYPE_VARBINARY))
    return fail(ca, "Invalid sqllen for sqltype (column %ld)", column);
  if (!accepts(t, s)) return fail(ca, "Invalid type conversion (column %ld)", column);
  int64_t targetSize = CliRowElementSize(t, target->sqllen);
  if (targetSize < 0) return fail(ca, "Invalid sqltype (column %ld)", column);
  int64_t sourceSize = CliRowElementSize(s, source->sqllen);
  if (sourceSize < 0) return fail(ca, "Internal error: invalid datatype (column %ld)", sourceColumn);
  const uint8_t* from = static_cast<const uint8_t*>(source->sqldata) + sourceSize * sourceRow;
  uint8_t* to = static_cast<uint8_t*>(target->sqldata) + targetSize * targetRow;

  switch (s) {
    case CORVANE_TYPE_SMALLINT:
      return integerInto(ca, to, target, load<int16_t>(from), column);
    case CORVANE_TYPE_INTEGER:
      return integerInto(ca, to, target, load<int32_t>(from), column);
    case CORVANE_TYPE_BIGINT:
      return integerInto(ca, to, target, load<int64_t>(from), column);
    case CORVANE_TYPE_DOUBLE:
      return floatInto(ca, to, target, load<double>(from), 22, 14, column);
    case CORVANE_TYPE_REAL:
      return floatInto(ca, to, target, load<float>(from), 12, 5, column);
    case CORVANE_TYPE_DATE:
      if (t == CORVANE_TYPE_DATE) {
        std::memcpy(to, from, 12);
      } else {
        // accepts leaves CHAR as the only other target for a date. The text follows the session's
        // picture and, unlike a number, is cut when the element is shorter.
        char text[kCliDateTextSize];
        CliDate date = load<CliDate>(from);
        CliDateFormat(text, &session->stDatePicture, &date);
        charText(to, target->sqllen, text, std::strlen(text));
      }
      return 0;
    case CORVANE_TYPE_TIME:
      if (t == CORVANE_TYPE_TIME) {
        std::memcpy(to, from, 12);
      } else {
        char text[kCliTimeTextSize];
        CliTimeOfDay time = load<CliTimeOfDay>(from);
        CliTimeFormat(text, &session->stTimePicture, &time);
        charText(to, target->sqllen, text, std::strlen(text));
      }
      return 0;
    case CORVANE_TYPE_TIMESTAMP:
    case CORVANE_TYPE_QELTIMESTAMP:
      // The two timestamp types do not convert into each other: accepts has refused that pair, so
      // a differing target is CHAR and the text is formatted according to the source's type.
      if (t == s) {
        std::memcpy(to, from, static_cast<size_t>(sourceSize));
      } else {
        char text[kCliTimestampTextSize];
        if (s == CORVANE_TYPE_TIMESTAMP) {
          CliTimestampUs value = load<CliTimestampUs>(from);
          CliTimestampFormatUs(text, &value, 6);
        } else {
          CliTimestamp value = load<CliTimestamp>(from);
          CliTimestampFormat(text, &value, 12);
        }
        charText(to, target->sqllen, text, std::strlen(text));
      }
      return 0;
    case CORVANE_TYPE_DECIMAL: {
      if (t == CORVANE_TYPE_DECIMAL) {
        // What is compared is the width of the two text elements. A narrower target is refused
        // instead of losing digits, and a wider one gets NULs after the copied text.
        if (targetSize < sourceSize)
          return fail(ca, "Cannot convert DECIMAL because of invalid sqllen (column %ld)", column);
        std::memcpy(to, from, static_cast<size_t>(sourceSize));
        std::memset(to + sourceSize, 0, static_cast<size_t>(targetSize - sourceSize));
        return 0;
      }
      // sqllen packs both numbers as precision * 256 + scale: 2562 gives precision 10 and scale 2.
      int32_t precision = source->sqllen / 256;
      int32_t scale = source->sqllen % 256;
      // Rows are served without allocating: both texts fit on the stack
      // unless a picture's grouping makes the formatted one unusually wide.
      char number[272];
      // The text may fill its element without a terminator, so the scan stops at the element's
      // size, and at 271 characters to leave the last byte of number for the NUL.
      size_t digits = strnlen(reinterpret_cast<const char*>(from), std::min<size_t>(sourceSize, sizeof number - 1));
      std::memcpy(number, from, digits);
      number[digits] = 0;
      size_t width = static_cast<size_t>(CliDecimalPictureWidth(&session->stDecimalPicture, precision, scale)) + 2;
      char onStack[512];
      // Declared outside the branch below because text may point into it until charNumber has
      // copied the result.
      std::string onHeap;
      char* text = onStack;
      if (width > sizeof onStack) {
        onHeap.assign(width, '\0');
        text = onHeap.data();
      }
      if (CliDecimalFormat(text, &session->stDecimalPicture, number, precision, scale) < 0)
        return fail(ca, "Unsupported DECIMAL conversion (column %ld)", column);
      return charNumber(ca, to, target->sqllen, text, column);
    }
    case CORVANE_TYPE_CHAR:
    case CORVANE_TYPE_VARCHAR:
    case CORVANE_TYPE_VARBINARY: {
      const uint8_t* bytes = s == CORVANE_TYPE_CHAR ? from : from + 4;
      // The copy is bounded by both declared lengths and, for the prefixed types, by the stored
      // length too. A VARCHAR(20) holding 12 bytes goes into a CHAR(10) as its first 10 bytes,
      // without an error.
      int32_t count = std::min(target->sqllen, source->sqllen);
      if (s != CORVANE_TYPE_CHAR) count = std::min(count, varLength(from, source));
      if (t == CORVANE_TYPE_CHAR) {
        charText(to, target->sqllen, reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        return 0;
      }
      // Without this flag a CHAR arrives in a VARCHAR at its full padded width. For the flagged
      // column the padding goes: "TABLE" padded to 8 characters is stored with length 5.
      if (tableTypeColumn && s == CORVANE_TYPE_CHAR) {
        count = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count)));
        while (count > 0 && bytes[count - 1] == ' ') --count;
      }
      store<int32_t>(to, count);
      std::memcpy(to + 4, bytes, static_cast<size_t>(count));
      std::memset(to + 4 + count, 0, static_cast<size_t>(targetSize - 4 - count));
      return 0;
    }
    case CORVANE_TYPE_BLOB:
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB: {
      // accepts has made sure both sides have the same large type. These elements have no length
      // prefix, so a shorter target cuts the value and a longer one is zero-filled up to its
      // sqllen.
      int32_t count = std::min(target->sqllen, source->sqllen);
      std::memcpy(to, from, static_cast<size_t>(count));
      std::memset(to + count, 0, static_cast<size_t>(target->sqllen - count));
      return 0;
    }
    default:
      return fail(ca, "Internal error: invalid datatype (column %ld)", sourceColumn);
  }
}

}  // namespace

// Tries the inline copy first, then settles NULL handling, and only then converts. Returns 0 or a
// negative result with the message in ca.
int32_t CliColumnConvert(engapica* ca, const CliSession* session, sqlvar* target, int32_t targetRow,
                         const sqlvar* source, int32_t sourceRow, int32_t column, int32_t sourceColumn,
                         int32_t tableTypeColumn) {
  if (copied(target, targetRow, source, sourceRow)) return 0;
  // A source column without indicators or data counts as NULL, as does a NULL type on either side,
  // so convertValue has no pointers of the source left to check.
  bool isNull = source->sqltype == CORVANE_TYPE_NULL || target->sqltype == CORVANE_TYPE_NULL ||
                !source->sqlind || !source->sqldata || source->sqlind[sourceRow] == -1;
  if (isNull) {
    if (target->sqltype == CORVANE_TYPE_NULL) return 0;
    // A NULL cannot be reported without an indicator array, and leaving the old data in place
    // would look like a value, so the row fails.
    if (!target->sqlind) return fail(ca, "sqlind is null for NULL data (column %ld)", column);
    target->sqlind[targetRow] = -1;
    return 0;
  }
  // Set before the conversion runs, so after a failed conversion the indicator already says not
  // NULL although the data may be untouched.
  if (target->sqlind) target->sqlind[targetRow] = 0;
  // A caller that passes no data buffer learns only whether the value is NULL; type and length are
  // not checked in that case.
  if (!target->sqldata) return 0;
  return convertValue(ca, session, target, targetRow, source, sourceRow, column, sourceColumn, tableTypeColumn);
}

// Pairs target entry first + i with source entry i; serve passes 1 when entry 0 holds the row
// number. Target entries beyond the source's columns are left alone. The first failing column ends
// the row, with the columns before it already written.
int32_t CliRowConvert(engapica* ca, const CliSession* session, sqlda* target, int32_t targetRow, int32_t first,
                      const sqlda* source, int32_t sourceRow, int32_t catalogKind) {
  int32_t available = std::max(0, std::min(source->sqld, source->sqln));
  for (int32_t k = first, next = 0; k < target->sqld && next < available; ++k, ++next) {
    sqlvar* to = &target->sqlvar[k];
    const sqlvar* from = &source->sqlvar[next];
    if (copied(to, targetRow, from, sourceRow)) continue;
    // The name is compared only for values the inline copy declined, which keeps the string
    // comparison off the common path.
    int32_t tableType = catalogKind == 9 && strcasecmp(from->sqlname, "TABLE_TYPE") == 0;
    // The target column is passed as its zero-based index k and the source column counted from 1,
    // so the two kinds of message number columns differently.
    int32_t result = CliColumnConvert(ca, session, to, targetRow, from, sourceRow, k, next + 1, tableType);
    if (result < 0) return result;
  }
  return 0;
}
