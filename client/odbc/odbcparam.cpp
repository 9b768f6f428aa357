// Bound parameter values into the statement's parameter area: one rule per
// pair of C type and server type, written straight into the area's row
// buffers. A value that does not fit its marker fails its parameter set
// (22001 for texts and bytes, 22003 for numbers, NaN and infinities
// included); nothing is narrowed or cut silently. The bulk-text mode turns
// every value into the text a CHAR marker carries.
#include <algorithm>
#include <array>
#include <charconv>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "client/odbc/odbcdriver.h"

namespace {

constexpr int32_t kWorkSize = 256;

enum class Target {
  Integer,
  Float,
  Decimal,
  Char,
  Varchar,
  Date,
  Time,
  Timestamp,
  Varbinary,
  Other
};

Target targetOf(int32_t serverType) {
  switch (serverType) {
    case CORVANE_TYPE_SMALLINT:
    case CORVANE_TYPE_INTEGER:
    case CORVANE_TYPE_BIGINT:
      return Target::Integer;
    case CORVANE_TYPE_DOUBLE:
    case CORVANE_TYPE_REAL:
      return Target::Float;
    case CORVANE_TYPE_DECIMAL:
      return Target::Decimal;
    case CORVANE_TYPE_CHAR:
      return Target::Char;
    case CORVANE_TYPE_VARCHAR:
      return Target::Varchar;
    case CORVANE_TYPE_DATE:
      return Target::Date;
    case CORVANE_TYPE_TIME:
      return Target::Time;
    case CORVANE_TYPE_TIMESTAMP:
    case CORVANE_TYPE_QELTIMESTAMP:
      return Target::Timestamp;
    case CORVANE_TYPE_VARBINARY:
      return Target::Varbinary;
    default:
      return Target::Other;
  }
}

// One parameter's conversion: what every row of it shares.
struct Param {
  DiagArea* area;
  OdbcStatement* stmt;
  OdbcConnection* dbc;
  int32_t number;
  sqlvar* entry;
  Target target;
  int32_t rowWidth;
  int32_t cType;
  int64_t maxUnits;      // M: 0 for no limit
  int32_t scale;         // of SQL_C_NUMERIC
  int64_t bufferLength;  // Lb
  int32_t precision;     // the IPD's, fraction digits of a timestamp text
};

SQLRETURN post(const Param& p, uint32_t state, const char* text = nullptr) {
  DiagPost(p.area, state, nullptr, text, p.number);
  return SQL_ERROR;
}

SQLRETURN unsupported(const Param& p) { return post(p, kState22500, "Unsupported conversion"); }
SQLRETURN tooLong(const Param& p, const char* text = nullptr) { return post(p, kState22001, text); }

// ---------------------------------------------------------------- stores by server type

SQLRETURN storeInteger(const Param& p, int64_t v, uint8_t* value) {
  switch (p.entry->sqltype) {
    case CORVANE_TYPE_SMALLINT:
      if (v < INT16_MIN || v > INT16_MAX) return post(p, kState22003);
      StoreValue(value, int16_t(v));
      return SQL_SUCCESS;
    case CORVANE_TYPE_INTEGER:
      if (v < INT32_MIN || v > INT32_MAX) return post(p, kState22003);
      StoreValue(value, int32_t(v));
      return SQL_SUCCESS;
    default:
      StoreValue(value, v);
      return SQL_SUCCESS;
  }
}

SQLRETURN storeFloat(const Param& p, double v, uint8_t* value) {
  if (p.entry->sqltype == CORVANE_TYPE_REAL) {
    if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX)) return post(p, kState22003);
    StoreValue(value, float(v));
  } else {
    StoreValue(value, v);
  }
  return SQL_SUCCESS;
}

// A double into an integer marker: the fraction dropped toward zero; beyond
// the marker's range, NaN and infinities fail.
SQLRETURN storeIntegerFromDouble(const Param& p, double v, uint8_t* value) {
  if (!std::isfinite(v) || v <= -9223372036854775809.0 || v >= 9223372036854775808.0)
    return post(p, kState22003);
  return storeInteger(p, int64_t(v), value);
}

// A text into a CHAR (blank padded) or VARCHAR (length word, zero padded)
// value; 22001 when it is longer than the marker.
SQLRETURN storeText(const Param& p, const char* text, int64_t length, uint8_t* value) {
  int32_t size = p.entry->sqllen;
  if (length > size) return tooLong(p);
  if (p.target == Target::Char) {
    std::memcpy(value, text, size_t(length));
    std::memset(value + length, ' ', size_t(size - length));
  } else {
    StoreValue(value, int32_t(length));
    std::memcpy(value + 4, text, size_t(length));
    std::memset(value + 4 + length, 0, size_t(p.rowWidth - 4 - length));
  }
  return SQL_SUCCESS;
}

SQLRETURN storeBytes(const Param& p, const void* bytes, int64_t length, uint8_t* value,
                     const char* text = nullptr) {
  if (length > p.entry->sqllen) return tooLong(p, text);
  StoreValue(value, int32_t(length));
  std::memcpy(value + 4, bytes, size_t(length));
  std::memset(value + 4 + length, 0, size_t(p.rowWidth - 4 - length));
  return SQL_SUCCESS;
}

// A number's text into a DECIMAL value: fraction digits beyond the marker's
// scale go first, then the point; what still does not fit fails with 22003.
SQLRETURN storeDecimalText(const Param& p, const char* text, int64_t length, uint8_t* value,
                           bool dropFraction) {
  int32_t width = p.rowWidth;
  char work[kWorkSize + 1];
  if (length > kWorkSize) length = kWorkSize;
  std::memcpy(work, text, size_t(length));
  work[length] = 0;
  if (length > width && dropFraction) {
    if (char* point = std::strchr(work, '.')) {
      int32_t scale = p.entry->sqllen & 0xFF;
      int64_t keep = (point - work) + (scale > 0 ? 1 + scale : 0);
      if (keep < length) length = keep;
      if (length > 0 && work[length - 1] == '.') --length;
      if (length == 0) work[length++] = '0';
      work[length] = 0;
    }
  }
  if (length > width) return post(p, kState22003);
  std::memcpy(value, work, size_t(length));
  std::memset(value + length, 0, size_t(width - length));
  return SQL_SUCCESS;
}

// A text made by the driver (numbers, dates, bits) into a text or DECIMAL marker.
SQLRETURN fitText(const Param& p, const char* text, int64_t length, uint8_t* value) {
  if (p.target == Target::Decimal) return storeDecimalText(p, text, length, value, true);
  return storeText(p, text, length, value);
}

void storeDate(uint8_t* value, int32_t y, int32_t m, int32_t d) {
  int32_t f[3] = {y, m, d};
  std::memcpy(value, f, 12);
}

void storeTimestamp(const Param& p, uint8_t* value, const int32_t f[6], int64_t picoseconds) {
  // Field by field: a row assembled on the stack and copied whole stalls
  // on reading back what was just stored.
  for (int i = 0; i < 6; ++i) StoreValue(value + 4 * i, f[i]);
  if (p.entry->sqltype == CORVANE_TYPE_QELTIMESTAMP)
    StoreValue(value + 24, picoseconds);
  else
    StoreValue(value + 24, int32_t(picoseconds / 1000000));
}

// ---------------------------------------------------------------- sources

// A character source's text: at most M units, up to its first zero unit.
struct CharSource {
  const uint8_t* bytes;
  int64_t units;
  int32_t unit;
};

CharSource charSource(const Param& p, const void* data, int64_t length) {
  int32_t unit = p.cType == SQL_C_WCHAR ? 2 : 1;
  int64_t units = length / unit;
  if (p.maxUnits != 0 && p.maxUnits <= units) units = p.maxUnits;
  const auto* b = static_cast<const uint8_t*>(data);
  int64_t n = 0;
  if (unit == 1) {
    const void* zero = std::memchr(b, 0, size_t(units));
    n = zero ? static_cast<const uint8_t*>(zero) - b : units;
  } else {
    while (n < units && (b[2 * n] | b[2 * n + 1])) ++n;
  }
  return {b, n, unit};
}

// The ASCII text of a character source for numbers, dates and times (blank
// and control characters before it skipped when `skipLeading`); -1 after 22003.
int32_t asciiText(const Param& p, CharSource s, char* work, bool skipLeading) {
  if (skipLeading) {
    while (s.units > 0) {
      uint32_t c = s.unit == 2 ? uint32_t(s.bytes[0] | s.bytes[1] << 8) : s.bytes[0];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      s.bytes += s.unit;
      --s.units;
    }
  }
  int64_t bytes = s.units * s.unit;
  int32_t n = CopyAsciiDigits(p.area, p.number, work, kWorkSize, s.bytes,
                              int32_t(bytes > INT32_MAX ? INT32_MAX : bytes), s.unit, true);
  if (n < 0) return -1;
  work[n] = 0;
  return n;
}

// The value is NULL: its indicator says so, the bytes stay.
constexpr SQLRETURN kSendNull = 100;

SQLRETURN fromChar(const Param& p, const void* data, int64_t length, uint8_t* value) {
  CharSource s = charSource(p, data, length);
  char work[kWorkSize + 1];
  switch (p.target) {
    case Target::Integer: {
      int32_t n = asciiText(p, s, work, true);
      if (n < 0) return SQL_ERROR;
      if (n == 0) return kSendNull;
      int64_t v = 0;
      if (!CliParseInt64(&v, work)) return post(p, kState22003);
      return storeInteger(p, v, value);
    }
    case Target::Float: {
      int32_t n = asciiText(p, s, work, true);
      if (n < 0) return SQL_ERROR;
      if (n == 0) return kSendNull;
      double v = 0;
      if (!CliParseDouble(&v, work)) return post(p, kState22003);
      return storeFloat(p, v, value);
    }
    case Target::Decimal: {
      int32_t n = asciiText(p, s, work, false);
      if (n < 0) return SQL_ERROR;
      if (n == 0) return kSendNull;
      return storeDecimalText(p, work, n, value, false);
    }
    case Target::Char:
    case Target::Varchar: {
      int32_t source = s.unit == 2 ? kOdbcUtf16 : kOdbcAnsi;
      int32_t targetKind = p.dbc->Netinfo.bUTF8 ? kOdbcUtf8 : kOdbcAnsi;
      int64_t bytes = s.units * s.unit;
      if (source == kOdbcUtf16 || (targetKind == kOdbcUtf8 && !p.dbc->AnsiIsUtf8)) {
        if (bytes == 0) return storeText(p, "", 0, value);
        int32_t size = p.entry->sqllen;
        uint8_t* out = p.target == Target::Char ? value : value + 4;
        int32_t need = CliConvertEncoding(nullptr, nullptr, 0, nullptr, targetKind, s.bytes,
                                          int32_t(bytes), nullptr, source, nullptr, 0);
        if (need <= 0 || need > size) return tooLong(p);
        int32_t written = CliConvertEncoding(nullptr, out, size, nullptr, targetKind, s.bytes,
                                             int32_t(bytes), nullptr, source, nullptr, 0);
        if (written < 0) return tooLong(p);
        if (p.target == Target::Char) {
          std::memset(value + written, ' ', size_t(size - written));
        } else {
          StoreValue(value, written);
          std::memset(value + 4 + written, 0, size_t(p.rowWidth - 4 - written));
        }
        return SQL_SUCCESS;
      }
      return storeText(p, reinterpret_cast<const char*>(s.bytes), bytes, value);
    }
    case Target::Date:
    case Target::Time: {
      int32_t n = asciiText(p, s, work, false);
      if (n < 0) return SQL_ERROR;
      if (n == 0) return kSendNull;
      if (p.target == Target::Date) {
        CliDate d{};
        if (!CliDateParse(&d, SessionDatePicture(p.dbc), work)) return post(p, kState22018);
        storeDate(value, d.year, d.month, d.day);
      } else {
        CliTimeOfDay t{};
        if (!CliTimeParse(&t, SessionTimePicture(p.dbc), work)) return post(p, kState22018);
        storeDate(value, t.hour, t.minute, t.second);
      }
      return SQL_SUCCESS;
    }
    case Target::Timestamp: {
      int32_t n = asciiText(p, s, work, false);
      if (n < 0) return SQL_ERROR;
      if (n == 0) return kSendNull;
      if (n > 10 && work[10] == ' ') {
        work[10] = '-';
      } else if (char* blank = std::strchr(work, ' ')) {
        *blank = '-';
      }
      if (p.entry->sqltype == CORVANE_TYPE_QELTIMESTAMP) {
        CliTimestamp t{};
        if (!CliTimestampParse(&t, work)) return post(p, kState22018);
        int32_t f[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
        storeTimestamp(p, value, f, t.fraction);
      } else {
        CliTimestampUs t{};
        if (!CliTimestampParseUs(&t, work)) return post(p, kState22018);
        int32_t f[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
        storeTimestamp(p, value, f, int64_t(t.fraction) * 1000000);
      }
      return SQL_SUCCESS;
    }
    case Target::Varbinary:
      // A wide text goes as its UTF-16 bytes, two a character.
      return storeBytes(p, s.bytes, s.units * s.unit, value);
    case Target::Other:
      break;
  }
  return unsupported(p);
}

SQLRETURN fromNumeric(const Param& p, const void* data, int64_t length, uint8_t* value) {
  SQL_NUMERIC_STRUCT n{};
  std::memcpy(&n, data, sizeof n);
  char text[176];
  NumericStructToText(text, &n, p.scale);
  int64_t size = int64_t(std::strlen(text));
  switch (p.target) {
    case Target::Integer: {
      int64_t v = 0;
      // The integer part only: the fraction is dropped toward zero.
      char whole[176];
      std::memcpy(whole, text, size_t(size) + 1);
      if (char* point = std::strchr(whole, '.')) *point = 0;
      if (!CliParseInt64(&v, whole)) return post(p, kState22003);
      return storeInteger(p, v, value);
    }
    case Target::Float: {
      double v = 0;
      if (!CliParseDouble(&v, text)) return post(p, kState22003);
      return storeFloat(p, v, value);
    }
    case Target::Decimal:
      return storeDecimalText(p, text, size, value, false);
    case Target::Char:
    case Target::Varchar:
      return storeText(p, text, size, value);
    case Target::Varbinary:
      (void)length;
      return storeBytes(p, &n, int64_t(sizeof n), value, "Structure too large for binary field");
    default:
      return unsupported(p);
  }
}

SQLRETURN fromDouble(const Param& p, double v, bool isFloat, uint8_t* value) {
  char text[kWorkSize + 64];
  int n = 0;
  switch (p.target) {
    case Target::Integer:
      return storeIntegerFromDouble(p, v, value);
    case Target::Float:
      return storeFloat(p, v, value);
    case Target::Decimal:
      if (!std::isfinite(v)) return post(p, kState22003);
      n = std::snprintf(text, sizeof text, "%.*f", isFloat ? 6 : 15, v);
      break;
    case Target::Char:
    case Target::Varchar:
      n = std::snprintf(text, sizeof text, "%*.*e", isFloat ? 13 : 22, isFloat ? 6 : 15, v);
      break;
    default:
      return unsupported(p);
  }
  if (n < 0 || n > kWorkSize) return post(p, kState22003);
  return fitText(p, text, n, value);
}

SQLRETURN fromInteger(const Param& p, const void* data, uint8_t* value) {
  bool isUnsigned = false;
  int64_t s = 0;
  uint64_t u = 0;
  switch (p.cType) {
    case SQL_C_STINYINT:
      s = LoadValue<int8_t>(data);
      break;
    case SQL_C_UTINYINT:
      u = LoadValue<uint8_t>(data), isUnsigned = true;
      break;
    case SQL_C_SSHORT:
      s = LoadValue<int16_t>(data);
      break;
    case SQL_C_USHORT:
      u = LoadValue<uint16_t>(data), isUnsigned = true;
      break;
    case SQL_C_SLONG:
      s = LoadValue<int32_t>(data);
      break;
    case SQL_C_ULONG:
      u = LoadValue<uint32_t>(data), isUnsigned = true;
      break;
    case SQL_C_SBIGINT:
      s = LoadValue<int64_t>(data);
      break;
    default:
      u = LoadValue<uint64_t>(data), isUnsigned = true;
      break;
  }
  switch (p.target) {
    case Target::Integer:
      if (isUnsigned && u > uint64_t(INT64_MAX)) return post(p, kState22003);
      return storeInteger(p, isUnsigned ? int64_t(u) : s, value);
    case Target::Float:
      return storeFloat(p, isUnsigned ? double(u) : double(s), value);
    case Target::Decimal:
    case Target::Char:
    case Target::Varchar: {
      char text[32];
      int n = isUnsigned ? std::snprintf(text, sizeof text, "%" PRIu64, u)
                         : std::snprintf(text, sizeof text, "%" PRId64, s);
      return fitText(p, text, n, value);
    }
    default:
      return unsupported(p);
  }
}

SQLRETURN fromDate(const Param& p, const SQL_DATE_STRUCT& d, uint8_t* value) {
  if (!CliDateIsValid(d.year, d.month, d.day)) return post(p, kState22008, "Invalid date");
  switch (p.target) {
    case Target::Date:
      storeDate(value, d.year, d.month, d.day);
      return SQL_SUCCESS;
    case Target::Char:
    case Target::Varchar: {
      char text[kCliDateTextSize];
      CliDate date{d.year, d.month, d.day};
      int32_t n = CliDateFormat(text, SessionDatePicture(p.dbc), &date);
      return fitText(p, text, n > 0 ? int32_t(std::strlen(text)) : 0, value);
    }
    case Target::Timestamp: {
      int32_t f[6] = {d.year, d.month, d.day, 0, 0, 0};
      storeTimestamp(p, value, f, 0);
      return SQL_SUCCESS;
    }
    default:
      return unsupported(p);
  }
}

SQLRETURN fromTime(const Param& p, const SQL_TIME_STRUCT& t, uint8_t* value) {
  if (!CliTimeIsValid(t.hour, t.minute, t.second)) return post(p, kState22008, "Invalid time");
  switch (p.target) {
    case Target::Time:
      storeDate(value, t.hour, t.minute, t.second);
      return SQL_SUCCESS;
    case Target::Char:
    case Target::Varchar: {
      char text[kCliTimeTextSize];
      CliTimeOfDay time{t.hour, t.minute, t.second};
      int32_t n = CliTimeFormat(text, SessionTimePicture(p.dbc), &time);
      return fitText(p, text, n > 0 ? int32_t(std::strlen(text)) : 0, value);
    }
    case Target::Timestamp: {
      int32_t f[6] = {0, 0, 0, t.hour, t.minute, t.second};
      storeTimestamp(p, value, f, 0);
      return SQL_SUCCESS;
    }
    default:
      return unsupported(p);
  }
}

SQLRETURN fromTimestamp(const Param& p, const SQL_TIMESTAMP_STRUCT& t, uint8_t* value) {
  int64_t picoseconds = int64_t(t.fraction) * 1000;
  if (!CliTimestampIsValid(t.year, t.month, t.day, t.hour, t.minute, t.second, picoseconds))
    return post(p, kState22008, "Invalid timestamp");
  switch (p.target) {
    case Target::Date:
      storeDate(value, t.year, t.month, t.day);
      return SQL_SUCCESS;
    case Target::Time:
      storeDate(value, t.hour, t.minute, t.second);
      return SQL_SUCCESS;
    case Target::Char:
    case Target::Varchar: {
      char text[kCliTimestampTextSize];
      CliTimestamp s{t.year, t.month, t.day, t.hour, t.minute, t.second, picoseconds};
      CliTimestampFormat(text, &s, p.precision);
      return fitText(p, text, int32_t(std::strlen(text)), value);
    }
    case Target::Timestamp: {
      int32_t f[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
      storeTimestamp(p, value, f, picoseconds);
      return SQL_SUCCESS;
    }
    default:
      return unsupported(p);
  }
}

SQLRETURN fromBit(const Param& p, const void* data, uint8_t* value) {
  bool on = LoadValue<uint8_t>(data) != 0;
  switch (p.target) {
    case Target::Integer:
      return storeInteger(p, on ? 1 : 0, value);
    case Target::Float:
      return storeFloat(p, on ? 1.0 : 0.0, value);
    case Target::Decimal:
    case Target::Char:
    case Target::Varchar:
      return fitText(p, on ? "1" : "0", 1, value);
    default:
      return unsupported(p);
  }
}

SQLRETURN fromBinary(const Param& p, const void* data, int64_t length, uint8_t* value) {
  if (p.target != Target::Varbinary) return unsupported(p);
  int64_t count = p.maxUnits != 0 && p.maxUnits < length ? p.maxUnits : length;
  if (count < 0) return tooLong(p, "Invalid BINARY buffer length");
  return storeBytes(p, data, count, value);
}

// One value of the ordinary mode; kSendNull for a value that goes as NULL.
SQLRETURN convertValue(const Param& p, const void* data, int64_t length, uint8_t* value) {
  switch (p.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
      if (length / (p.cType == SQL_C_WCHAR ? 2 : 1) < 0 || p.maxUnits < 0)
        return tooLong(p, "Invalid (W)CHAR buffer length");
      return fromChar(p, data, length, value);
    case SQL_C_NUMERIC:
      return fromNumeric(p, data, length, value);
    case SQL_C_FLOAT:
      return fromDouble(p, double(LoadValue<float>(data)), true, value);
    case SQL_C_DOUBLE:
      return fromDouble(p, LoadValue<double>(data), false, value);
    case SQL_C_TYPE_DATE:
      return fromDate(p, LoadValue<SQL_DATE_STRUCT>(data), value);
    case SQL_C_TYPE_TIME:
      return fromTime(p, LoadValue<SQL_TIME_STRUCT>(data), value);
    case SQL_C_TYPE_TIMESTAMP:
      return fromTimestamp(p, LoadValue<SQL_TIMESTAMP_STRUCT>(data), value);
    case SQL_C_BIT:
      return fromBit(p, data, value);
    case SQL_C_BINARY:
      return fromBinary(p, data, length, value);
    default:
      if (IsIntegerCType(p.cType)) return fromInteger(p, data, value);
      return post(p, kStateHY003);
  }
}

// ---------------------------------------------------------------- bulk-text mode

SQLRETURN bulkFail(const Param& p, const char* text) { return post(p, kStateHY000, text); }

// The C value as text: 0 and the text, or SQL_ERROR posted.
SQLRETURN bulkSourceText(const Param& p, int32_t sqlType, const void* data, int64_t length,
                         std::string* out) {
  char text[kWorkSize + 64];
  switch (p.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      CharSource s = charSource(p, data, length);
      if (s.unit == 1 && !p.dbc->Netinfo.bUTF8) {
        out->assign(reinterpret_cast<const char*>(s.bytes), size_t(s.units));
        return SQL_SUCCESS;
      }
      int64_t bytes = s.units * s.unit;
      if (bytes == 0) {
        out->clear();
        return SQL_SUCCESS;
      }
      int32_t source = s.unit == 2 ? kOdbcUtf16 : kOdbcAnsi;
      int32_t target = p.dbc->Netinfo.bUTF8 ? kOdbcUtf8 : kOdbcAnsi;
      int32_t need = CliConvertEncoding(nullptr, nullptr, 0, nullptr, target, s.bytes,
                                        int32_t(bytes), nullptr, source, nullptr, 0);
      if (need <= 0) return post(p, kState22026);
      out->resize(size_t(need));
      int32_t written = CliConvertEncoding(nullptr, out->data(), need, nullptr, target, s.bytes,
                                           int32_t(bytes), nullptr, source, nullptr, 0);
      if (written < 0) return post(p, kState22026);
      out->resize(size_t(written));
      return SQL_SUCCESS;
    }
    case SQL_C_BIT: {
      if (sqlType != SQL_CHAR && sqlType != SQL_VARCHAR && sqlType != SQL_VARBINARY)
        return post(p, kStateHY003);
      const auto* b = static_cast<const uint8_t*>(data);
      out->clear();
      for (int64_t i = 0; i < length && (b[i] == 0 || b[i] == 1); ++i)
        out->push_back(char('0' + b[i]));
      return SQL_SUCCESS;
    }
    case SQL_C_NUMERIC: {
      SQL_NUMERIC_STRUCT n{};
      std::memcpy(&n, data, sizeof n);
      NumericStructToText(text, &n, p.scale);
      break;
    }
    case SQL_C_FLOAT:
      FormatExponent(text, sizeof text, 13, 6, double(LoadValue<float>(data)));
      break;
    case SQL_C_DOUBLE:
      FormatExponent(text, sizeof text, 22, 15, LoadValue<double>(data));
      break;
    case SQL_C_TYPE_DATE: {
      auto d = LoadValue<SQL_DATE_STRUCT>(data);
      if (!CliDateIsValid(d.year, d.month, d.day)) return bulkFail(p, "Invalid date");
      CliDate date{d.year, d.month, d.day};
      CliDateFormat(text, nullptr, &date);
      break;
    }
    case SQL_C_TYPE_TIME: {
      auto t = LoadValue<SQL_TIME_STRUCT>(data);
      if (!CliTimeIsValid(t.hour, t.minute, t.second)) return bulkFail(p, "Invalid time");
      CliTimeOfDay time{t.hour, t.minute, t.second};
      CliTimeFormat(text, nullptr, &time);
      break;
    }
    case SQL_C_TYPE_TIMESTAMP: {
      auto t = LoadValue<SQL_TIMESTAMP_STRUCT>(data);
      int64_t picoseconds = int64_t(t.fraction) * 1000;
      if (!CliTimestampIsValid(t.year, t.month, t.day, t.hour, t.minute, t.second, picoseconds))
        return bulkFail(p, "Invalid timestamp");
      CliTimestampUs s{
          t.year, t.month, t.day, t.hour, t.minute, t.second, int32_t(t.fraction / 1000)};
      CliTimestampFormatUs(text, &s, 6);
      break;
    }
    case SQL_C_STINYINT:
      std::snprintf(text, sizeof text, "%d", int(LoadValue<int8_t>(data)));
      break;
    case SQL_C_SSHORT:
      std::snprintf(text, sizeof text, "%d", int(LoadValue<int16_t>(data)));
      break;
    case SQL_C_SLONG:
      *std::to_chars(text, text + sizeof text - 1, LoadValue<int32_t>(data)).ptr = 0;
      break;
    case SQL_C_UTINYINT:
      std::snprintf(text, sizeof text, "%lu", (unsigned long)LoadValue<uint8_t>(data));
      break;
    case SQL_C_USHORT:
      std::snprintf(text, sizeof text, "%lu", (unsigned long)LoadValue<uint16_t>(data));
      break;
    case SQL_C_ULONG:
      std::snprintf(text, sizeof text, "%lu", (unsigned long)LoadValue<uint32_t>(data));
      break;
    case SQL_C_SBIGINT:
      std::snprintf(text, sizeof text, "%" PRId64, LoadValue<int64_t>(data));
      break;
    case SQL_C_UBIGINT:
      std::snprintf(text, sizeof text, "%" PRIu64, LoadValue<uint64_t>(data));
      break;
    default:
      return post(p, kStateHY003);
  }
  out->assign(text);
  return SQL_SUCCESS;
}

// DECIMAL text: optional sign, digits, an optional point with at most
// `scale` digits, no more digits than the precision.
bool decimalTextFits(const char* s, int32_t precision, int32_t scale) {
  if (*s == '+' || *s == '-') ++s;
  int32_t digits = 0, fraction = 0;
  while (*s >= '0' && *s <= '9') ++s, ++digits;
  if (*s == '.') {
    ++s;
    while (*s >= '0' && *s <= '9') ++s, ++fraction, ++digits;
  }
  return *s == 0 && digits > 0 && fraction <= scale && digits <= precision;
}

// The IPD's SQL type turns the text into the server's bulk form.
SQLRETURN bulkValue(const Param& p, const DescRecord* ipd, const void* data, int64_t length,
                    uint8_t* value) {
  std::string text;
  if (bulkSourceText(p, ipd->ConciseType, data, length, &text) != SQL_SUCCESS) return SQL_ERROR;
  char out[kWorkSize + 64];
  int32_t timezone = p.dbc->Netinfo.Timezone;
  auto skipBlanks = [](const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
  };
  bool isNull = false;
  switch (ipd->ConciseType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      break;
    case SQL_DECIMAL: {
      std::string t = skipBlanks(text);
      if (t.empty()) {
        isNull = true;
        break;
      }
      if (!decimalTextFits(t.c_str(), ipd->Precision, ipd->Scale))
        return bulkFail(p, "Value out of range");
      text = t;
      break;
    }
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_BIGINT: {
      std::string t = skipBlanks(text);
      if (t.empty()) {
        isNull = true;
        break;
      }
      int64_t v = 0;
      if (!CliParseInt64(&v, t.c_str())) return bulkFail(p, "Unable to convert integer value");
      int32_t t0 = ipd->ConciseType;
      if ((t0 == SQL_BIGINT && v < 0) ||
          (t0 == SQL_INTEGER && (v < -2147483647 || v > 2147483647)) ||
          (t0 == SQL_SMALLINT && (v < -32768 || v > 32767)))
        return bulkFail(p, "Value out of range");
      *std::to_chars(out, out + sizeof out - 1, v).ptr = 0;
      text = out;
      break;
    }
    case SQL_REAL:
    case SQL_DOUBLE: {
      std::string t = skipBlanks(text);
      if (t.empty()) {
        isNull = true;
        break;
      }
      double v = 0;
      if (!CliParseDouble(&v, t.c_str()))
        return bulkFail(p, "Unable to convert floating point value");
      bool real = ipd->ConciseType == SQL_REAL;
      if (real && (std::fabs(v) > 3.4028234663852886e38 ||
                   (v != 0 && std::fabs(v) < 1.1754943508222875e-38)))
        return bulkFail(p, "Value out of range");
      FormatExponent(out, sizeof out, real ? 13 : 22, real ? 6 : 15, v);
      char* start = out;
      while (*start == ' ') ++start;
      if (char* blank = std::strchr(start, ' ')) *blank = 0;
      // The exponent limit of the server's float text.
      const char* e = std::strpbrk(start, "eE");
      if (e && std::abs(std::atoi(e + 1)) > 123)
        return post(p, kState22003, "Exponent of floating point value exceeds 123");
      char normal[kWorkSize + 64];
      std::memcpy(normal, start, std::min(std::strlen(start), sizeof normal - 1) + 1);
      normal[sizeof normal - 1] = 0;
      int32_t width = p.entry->sqllen < kWorkSize ? p.entry->sqllen : kWorkSize;
      if (CliNormalizeFloatText(normal, width, real ? 5 : 14, 0)) {
        text = normal;
        while (!text.empty() && text.back() == ' ') text.pop_back();
      } else {
        text = start;
      }
      break;
    }
    case SQL_TYPE_DATE: {
      CliDate d{};
      if (!CliDateParse(&d, SessionDatePicture(p.dbc), text.c_str()) ||
          !CliDateIsValid(d.year, d.month, d.day))
        return bulkFail(p, "Invalid date");
      std::snprintf(out, sizeof out, "%+5.4ld%2.2ld%2.2ld", long(d.year), long(d.month),
                    long(d.day));
      text = out;
      break;
    }
    case SQL_TYPE_TIME: {
      CliTimeOfDay t{};
      if (!CliTimeParse(&t, SessionTimePicture(p.dbc), text.c_str()) ||
          !CliTimeIsValid(t.hour, t.minute, t.second))
        return bulkFail(p, "Invalid time");
      std::snprintf(out, sizeof out, "%2.2ld%2.2ld%2.2ld000000%+3.2ld00", long(t.hour),
                    long(t.minute), long(t.second), long(timezone));
      text = out;
      break;
    }
    case SQL_TYPE_TIMESTAMP: {
      CliTimestampUs t{};
      std::string s = text;
      if (s.size() > 10 && s[10] == ' ') s[10] = '-';
      if (!CliTimestampParseUs(&t, s.c_str())) return bulkFail(p, "Invalid timestamp");
      std::snprintf(out, sizeof out, "%+5.4ld%2.2ld%2.2ld%2.2ld%2.2ld%2.2ld%6.6ld%+3.2ld00",
                    long(t.year), long(t.month), long(t.day), long(t.hour), long(t.minute),
                    long(t.second), long(t.fraction), long(timezone));
      text = out;
      break;
    }
    default:
      return post(p, kStateHY003);
  }
  int32_t size = p.entry->sqllen;
  if (isNull) {
    std::memset(value, 0, size_t(size));
    value[0] = 127;
    return kSendNull;
  }
  if (int64_t(text.size()) > size) return post(p, kState22026);
  std::memcpy(value, text.data(), text.size());
  std::memset(value + text.size(), 0, size_t(size) - text.size());
  return SQL_SUCCESS;
}

// The bytes of a NUL-ended text, read no further than the limit or the
// buffer the binding names.
int64_t terminatedLength(const Param& p, const uint8_t* data) {
  int32_t unit = p.cType == SQL_C_WCHAR ? 2 : 1;
  int64_t limit = p.bufferLength > 0 ? p.bufferLength / unit : INT64_MAX;
  if (p.maxUnits > 0 && p.maxUnits < limit) limit = p.maxUnits;
  int64_t units = 0;
  if (unit == 1) {
    size_t scan =
        limit == INT64_MAX ? std::strlen(reinterpret_cast<const char*>(data)) : size_t(limit);
    const void* zero = std::memchr(data, 0, scan);
    units = zero ? static_cast<const uint8_t*>(zero) - data : int64_t(scan);
  } else {
    while (units < limit && (data[2 * units] | data[2 * units + 1])) ++units;
  }
  return units * unit;
}

// Where element `row` of a bound array lies.
const uint8_t* elementAt(const void* base, int64_t offset, int64_t row, int64_t bindType,
                         int64_t width) {
  return static_cast<const uint8_t*>(base) + offset + row * (bindType != 0 ? bindType : width);
}

// The common pairs of column-wise bound rows in a tight loop. It stops at
// the first row it does not take (data at execution, a value that fails or
// needs the general rules), which the general path then converts. The rows
// done.
enum class Pair { Integer, Double, Timestamp, Text };

// A column-wise bound parameter's arrays and the area's rows from row d.
struct ColumnRows {
  const uint8_t* lengths;
  const uint8_t* indicators;
  const uint8_t* data;
  uint8_t* values;
  int32_t* nulls;
};
ColumnRows columnRows(const Param& p, const DescRecord* a, int64_t offset, int32_t d) {
  return {a->OctetLengthPtr ? reinterpret_cast<const uint8_t*>(a->OctetLengthPtr) + offset : nullptr,
          a->IndicatorPtr ? reinterpret_cast<const uint8_t*>(a->IndicatorPtr) + offset : nullptr,
          static_cast<const uint8_t*>(a->DataPtr) + offset,
          static_cast<uint8_t*>(p.entry->sqldata) + int64_t(d) * p.rowWidth, p.entry->sqlind + d};
}

// One pair's loop, compiled for each pair.
template <Pair pair>
int32_t fastLoop(const Param& p, const DescRecord* a, int64_t offset, int32_t r, int32_t d,
                 int32_t k) {
  auto [lengths, indicators, data, values, nulls] = columnRows(p, a, offset, d);
  int64_t width = p.bufferLength;
  int32_t size = p.entry->sqllen;
  for (int32_t j = 0; j < k; ++j) {
    int64_t row = int64_t(r) + j;
    SQLLEN length = lengths ? LoadValue<SQLLEN>(lengths + 8 * row) : SQL_NTS;
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET) return j;
    if (indicators && LoadValue<SQLLEN>(indicators + 8 * row) == SQL_NULL_DATA) {
      nulls[j] = -1;
      continue;
    }
    const uint8_t* source = data + row * width;
    uint8_t* value = values + int64_t(j) * p.rowWidth;
    if constexpr (pair == Pair::Integer) {
      std::memcpy(value, source, 4);
    } else if constexpr (pair == Pair::Double) {
      std::memcpy(value, source, 8);
    } else if constexpr (pair == Pair::Timestamp) {
      auto t = LoadValue<SQL_TIMESTAMP_STRUCT>(source);
      int64_t picoseconds = int64_t(t.fraction) * 1000;
      // Days up to the 28th of a year past the calendar change are valid in
      // every month; anything else asks the full check.
      bool plain = t.year > 1752 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                   t.day <= 28 && t.hour <= 23 && t.minute <= 59 && t.second <= 59 &&
                   t.fraction <= 999999999;
      if (!plain &&
          !CliTimestampIsValid(t.year, t.month, t.day, t.hour, t.minute, t.second, picoseconds))
        return j;
      int32_t f[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
      storeTimestamp(p, value, f, picoseconds);
    } else {
      CharSource text{source, 0, 1};
      if (length >= 0 && lengths)
        text = charSource(p, source, length);
      else if (length == SQL_NTS)
        text.units = terminatedLength(p, source);  // already within M and before any zero
      else
        return j;
      if (text.units > size) return j;
      StoreValue(value, int32_t(text.units));
      std::memcpy(value + 4, text.bytes, size_t(text.units));
      std::memset(value + 4 + text.units, 0, size_t(p.rowWidth - 4 - text.units));
    }
    nulls[j] = 0;
  }
  return k;
}

int32_t fastRows(const Param& p, const DescRecord* a, int64_t offset, int32_t r, int32_t d,
                 int32_t k) {
  if (!a->DataPtr || p.maxUnits < 0) return 0;
  int32_t type = p.entry->sqltype;
  if (p.cType == SQL_C_SLONG && type == CORVANE_TYPE_INTEGER)
    return fastLoop<Pair::Integer>(p, a, offset, r, d, k);
  if (p.cType == SQL_C_DOUBLE && type == CORVANE_TYPE_DOUBLE)
    return fastLoop<Pair::Double>(p, a, offset, r, d, k);
  if (p.cType == SQL_C_TYPE_TIMESTAMP && type == CORVANE_TYPE_TIMESTAMP)
    return fastLoop<Pair::Timestamp>(p, a, offset, r, d, k);
  if (p.cType == SQL_C_CHAR && type == CORVANE_TYPE_VARCHAR &&
      (!p.dbc->Netinfo.bUTF8 || p.dbc->AnsiIsUtf8))
    return fastLoop<Pair::Text>(p, a, offset, r, d, k);
  return 0;
}

constexpr uint64_t kPow5[28] = {
    1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull, 1953125ull,
    9765625ull, 48828125ull, 244140625ull, 1220703125ull, 6103515625ull, 30517578125ull,
    152587890625ull, 762939453125ull, 3814697265625ull, 19073486328125ull, 95367431640625ull,
    476837158203125ull, 2384185791015625ull, 11920928955078125ull, 59604644775390625ull,
    298023223876953125ull, 1490116119384765625ull, 7450580596923828125ull};
constexpr uint64_t kPow10[17] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull,
    1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull,
    100000000000000ull, 1000000000000000ull, 10000000000000000ull};

// A normal double's magnitude as m * 2^b, the implicit bit in m; false for
// zero, subnormals, infinities and NaN.
bool normalParts(double v, uint64_t* m, int32_t* b) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  int32_t field = int32_t(bits >> 52) & 0x7FF;
  if (field == 0 || field == 0x7FF) return false;
  *m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  *b = field - 1075;
  return true;
}

// printf's 16 significant digits of a normal double whose decimal exponent
// lies in -12 .. 42, rounded half to even on its exact value: the digits as
// an integer in [10^15, 10^16) and the decimal exponent. The value is
// m * 2^b; scaled by 10^(15 - e) = 5^k * 2^k it is num / den exactly, in
// 128 bits: below 10^16 den is a power of two and the division a shift.
// False outside that range. With exact, also whether a correctly rounded
// parse of those digits gives v back: their distance from num / den against
// half the gap to v's neighbour on that side (a quarter below a power of
// two), ties going to v when its mantissa is even.
bool exponentDigits16(double v, uint64_t* digits, int32_t* exponent, bool* exact = nullptr) {
  constexpr uint64_t kLow = 1000000000000000ull, kHigh = 10000000000000000ull;
  uint64_t m = 0;
  int32_t b = 0;
  if (!normalParts(v, &m, &b)) return false;
  // floor((52 + b) * log10(2)) is the exponent or one below; a comparison
  // with the next power mostly settles which, and the exact quotient below
  // moves it where a power's double is not exact.
  static constexpr double kTens[57] = {
      1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1,
      1e0,   1e1,   1e2,   1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12,  1e13,  1e14,  1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
      1e24,  1e25,  1e26,  1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35,
      1e36,  1e37,  1e38,  1e39, 1e40, 1e41, 1e42, 1e43, 1e44};
  int32_t e = ((52 + b) * 78913) >> 18;
  if (e >= -13 && e <= 43 && std::fabs(v) >= kTens[e + 13]) ++e;
  for (int tries = 0; tries < 4; ++tries) {
    int32_t k = 15 - e;
    if (k < -27 || k > 27) return false;
    int32_t t = b + k;
    if (t > 64 || t < -100) return false;
    unsigned __int128 num = m, den = 1;
    if (k >= 0)
      num *= kPow5[k];
    else
      den = kPow5[-k];
    if (t >= 0)
      num <<= t;
    else
      den <<= -t;
    unsigned __int128 q, r;
    if (k >= 0) {
      q = t >= 0 ? num : num >> -t;
      r = num - (q << (t >= 0 ? 0 : -t));
    } else {
      q = num / den;
      r = num - q * den;
    }
    if (q >= kHigh) {
      ++e;
      continue;
    }
    if (q < kLow) {
      --e;
      continue;
    }
    bool up = 2 * r > den || (2 * r == den && (q & 1));
    if (exact) {
      // In units of 1 / den half the upper gap 2^b * 10^k is G / 2, with
      // G = 5^max(k, 0) * 2^max(t, 0); a non-zero distance means den > 1,
      // so k and t are not both positive and G fits.
      unsigned __int128 distance = up ? den - r : r;
      if (distance == 0) {
        *exact = true;
      } else {
        unsigned __int128 g = k > 0 ? kPow5[k] : 1;
        g <<= t > 0 ? t : 0;
        unsigned __int128 twice = (!up && m == (uint64_t(1) << 52) ? 4 : 2) * distance;
        *exact = twice < g || (twice == g && (m & 1) == 0);
      }
    }
    if (up) ++q;
    if (q == kHigh) {
      q = kLow;
      ++e;
    }
    *digits = uint64_t(q);
    *exponent = e;
    return true;
  }
  return false;
}

// The count of decimal digits of n, 1 <= n < 10^16.
int32_t decimalDigits(uint64_t n) {
  int32_t t = ((64 - __builtin_clzll(n)) * 1233) >> 12;  // floor(log10(n)) or one above
  return t + 1 - (n < kPow10[t] ? 1 : 0);
}

// A double that is an integer or a binary fraction whose exact decimal form
// has at most 16 significant digits (counts, quarters, halves) as that form,
// n / 10^fraction: being exact it is the correctly rounded one, so it reads
// back to v and no quotient is needed. False for every other value.
bool shortExactValue(double v, uint64_t* n, int32_t* fraction) {
  uint64_t m = 0;
  int32_t b = 0;
  if (!normalParts(v, &m, &b)) return false;
  int32_t zeros = __builtin_ctzll(m);
  m >>= zeros;
  b += zeros;
  // m * 2^b, or m * 5^-b / 10^-b.
  if (b >= 0) {
    if (b > 53 || m > (kPow10[16] - 1) >> b) return false;
    *n = m << b;
    *fraction = 0;
  } else {
    if (b < -27) return false;
    unsigned __int128 x = static_cast<unsigned __int128>(m) * kPow5[-b];
    if (x >= kPow10[16]) return false;
    *n = uint64_t(x);
    *fraction = -b;
  }
  return true;
}

// The eight digits of a number below 10^8 in one word, the first in its
// lowest byte, as values 0 to 9 and as ASCII: split into halves of four,
// pairs and digits lane by lane (a multiplication and shift is an exact
// division in these ranges). Leading zero digits are the lowest zero bytes.
uint64_t digitValues(uint32_t v) {
  uint64_t x = (v / 10000) | (uint64_t(v % 10000) << 32);
  uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = hundreds | ((x - hundreds * 100) << 16);
  uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
  return tens | ((x - tens * 10) << 8);
}
uint64_t eightDigits(uint32_t v) { return digitValues(v) | 0x3030303030303030ull; }

// The 16 digits of a number below 10^16, each half in one store.
void sixteenDigits(char* out, uint64_t v) {
  uint64_t high = eightDigits(uint32_t(v / 100000000));
  uint64_t low = eightDigits(uint32_t(v % 100000000));
  std::memcpy(out, &high, 8);
  std::memcpy(out + 8, &low, 8);
}

// A CHAR value of `size` bytes set to zeros by a few fixed stores.
void clearValue(uint8_t* value, int32_t size) {
  static constexpr uint8_t kZeros[16] = {};
  if (size >= 16 && size <= 32) {
    std::memcpy(value, kZeros, 16);
    std::memcpy(value + size - 16, kZeros, 16);
  } else if (size >= 8 && size < 16) {
    std::memcpy(value, kZeros, 8);
    std::memcpy(value + size - 8, kZeros, 8);
  } else {
    std::memset(value, 0, size_t(size));
  }
}

// std::to_chars' decimal text of v into a cleared value of `size` bytes,
// the digits in at most two word stores (whose zeros past the last digit
// stay); the length, or -1 when the text is longer than the value.
[[gnu::always_inline]] inline int32_t writeInteger(char* out, int32_t size, int64_t v) {
  int32_t sign = v < 0 ? 1 : 0;
  uint64_t u = sign ? 0 - uint64_t(v) : uint64_t(v);
  if (sign) out[0] = '-';
  char* w = out + sign;
  if (u < kPow10[8] && sign + 8 <= size) {
    uint64_t x = digitValues(uint32_t(u));
    int32_t zeros = x == 0 ? 7 : __builtin_ctzll(x) >> 3;
    uint64_t digits = (x | 0x3030303030303030ull) >> (8 * zeros);
    std::memcpy(w, &digits, 8);
    return sign + 8 - zeros;
  }
  int32_t count = u < kPow10[16] ? decimalDigits(u) : 0;
  if (count > 8 && sign + count <= size) {
    uint64_t high = eightDigits(uint32_t(u / 100000000)) >> (8 * (16 - count));
    uint64_t low = eightDigits(uint32_t(u % 100000000));
    std::memcpy(w, &high, 8);
    std::memcpy(w + count - 8, &low, 8);
    return sign + count;
  }
  std::to_chars_result printed = std::to_chars(out, out + size, v);
  return printed.ec == std::errc() ? int32_t(printed.ptr - out) : -1;
}

// "d.ddddddddddddddde±XX" (one digit, 15 fraction digits, an exponent of at
// least two digits) of the digits and exponent; the length.
int32_t writeExponent16(char* out, bool negative, uint64_t digits, int32_t exponent) {
  char* w = out;
  if (negative) *w++ = '-';
  char d[16];
  sixteenDigits(d, digits);
  *w++ = d[0];
  *w++ = '.';
  std::memcpy(w, d + 1, 15);
  w += 15;
  *w++ = 'e';
  *w++ = exponent < 0 ? '-' : '+';
  int32_t x = exponent < 0 ? -exponent : exponent;
  if (x >= 100) *w++ = char('0' + x / 100);
  *w++ = char('0' + x / 10 % 10);
  *w++ = char('0' + x % 10);
  return int32_t(w - out);
}

// The sign and three digits of each exponent -123 .. 123.
constexpr std::array<std::array<char, 4>, 247> kExponentTexts = [] {
  std::array<std::array<char, 4>, 247> texts{};
  for (int32_t e = -123; e <= 123; ++e) {
    int32_t x = e < 0 ? -e : e;
    texts[size_t(e + 123)] = {e < 0 ? '-' : '+', char('0' + x / 100), char('0' + x / 10 % 10),
                              char('0' + x % 10)};
  }
  return texts;
}();

// The widest bulk text of a double, 22 bytes: the sign or a blank, the
// first digit, the point, 14 digits, "e" and the exponent; high and low are
// the ASCII words of its 16 digits (the last one not shown).
void writeDouble22(char* out, bool negative, uint64_t high, uint64_t low, int32_t exponent) {
  // The digits shifted into place in registers: the first, the point, then
  // the next eight and six (the last word's two extra bytes are written
  // over by the exponent).
  out[0] = negative ? '-' : ' ';
  out[1] = char(high);
  out[2] = '.';
  uint64_t next = (high >> 8) | (low << 56), last = low >> 8;
  std::memcpy(out + 3, &next, 8);
  std::memcpy(out + 11, &last, 8);
  out[17] = 'e';
  std::memcpy(out + 18, kExponentTexts[size_t(exponent + 123)].data(), 4);
}

// The bulk text of a finite DOUBLE for a DOUBLE column, as the general rule
// forms it (printed, parsed back, printed again, exponent checked,
// normalised to the column's width), written without the round trip when
// parsing the printed digits gives the same double. The length, or -1 for a
// value the general rule must take (it reports the exponent limit).
[[gnu::noinline]] int32_t bulkDoubleTextGeneral(double v, int32_t sqllen, char* out) {
  if (!std::isfinite(v)) return -1;
  bool negative = std::signbit(v);
  uint64_t m = 0;
  int32_t exponent = 0;
  bool exact = false;
  if (exponentDigits16(v, &m, &exponent, &exact)) {
    if (!exact) return -1;
  } else {
    if (v == 0) {
      m = 0;
      exponent = 0;
    } else {
      char printed[64];
      std::to_chars_result r =
          std::to_chars(printed, printed + sizeof printed, v, std::chars_format::scientific, 15);
      if (r.ec != std::errc()) return -1;
      const char* p = printed + (negative ? 1 : 0);
      if (p[1] != '.' || p[17] != 'e') return -1;
      m = uint64_t(p[0] - '0');
      for (int i = 2; i < 17; ++i) m = m * 10 + uint64_t(p[i] - '0');
      int32_t x = 0;
      for (const char* c = p + 19; c < r.ptr; ++c) x = x * 10 + (*c - '0');
      exponent = p[18] == '-' ? -x : x;
    }
  }
  if (exponent > 123 || exponent < -123) return -1;
  // The 128-bit digits say exactly whether they read back to v. Digits
  // from to_chars are parsed back, m * 10^q: with m at most 2^53 and |q| at
  // most 22 both are exact doubles and one multiplication or division
  // rounds once, as a correct parse does; else the full parse.
  if (!exact) {
    static constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    int32_t q = exponent - 15;
    double back = 0;
    if (m <= (uint64_t(1) << 53) && q >= -22 && q <= 22) {
      back = q < 0 ? double(m) / kPowers[-q] : double(m) * kPowers[q];
      if (negative) back = -back;
    } else {
      char printed[64];
      int32_t n = writeExponent16(printed, negative, m, exponent);
      std::from_chars_result parsed = std::from_chars(printed, printed + n, back);
      if (parsed.ec != std::errc() || parsed.ptr != printed + n) return -1;
    }
    if (std::memcmp(&back, &v, sizeof v) != 0) return -1;
  }
  int32_t width = sqllen < kWorkSize ? sqllen : kWorkSize;
  int32_t available = width - 8;
  if (available < 0 || available > 30) return -1;
  int32_t shown = available < 14 ? available : 14;
  if (shown == 14) {
    writeDouble22(out, negative, eightDigits(uint32_t(m / 100000000)),
                  eightDigits(uint32_t(m % 100000000)), exponent);
    return 22;
  }
  char* w = out;
  *w++ = negative ? '-' : ' ';
  char d[16];
  sixteenDigits(d, m);
  *w++ = d[0];
  if (shown >= 1) {
    *w++ = '.';
    std::memcpy(w, d + 1, size_t(shown));
    w += shown;
  }
  *w++ = 'e';
  std::memcpy(w, kExponentTexts[size_t(exponent + 123)].data(), 4);
  return int32_t(w + 4 - out);
}

// The same text with the common case inline: a short exact value of at most
// eight significant digits in the widest form.
int32_t bulkDoubleText(double v, int32_t sqllen, char* out) {
  uint64_t n = 0;
  int32_t fraction = 0;
  if (sqllen >= 22 && sqllen <= 38 && shortExactValue(v, &n, &fraction) && n < kPow10[8]) {
    uint64_t x = digitValues(uint32_t(n));
    int32_t zeros = __builtin_ctzll(x) >> 3;  // n >= 1
    writeDouble22(out, std::signbit(v), (x >> (8 * zeros)) | 0x3030303030303030ull,
                  0x3030303030303030ull, 7 - zeros - fraction);
    return 22;
  }
  return bulkDoubleTextGeneral(v, sqllen, out);
}

// How many bytes of a terminated text the short-text copy may read: the
// scan limit of terminatedLength, when it covers a value of 16 to 32 bytes
// and the bound buffer's length is known; else -1.
int32_t shortTextLimit(const Param& p, int32_t size) {
#if defined(__SSE2__)
  if (p.cType != SQL_C_CHAR || p.bufferLength <= 0 || size < 16 || size > 32) return -1;
  int64_t limit = p.bufferLength;
  if (p.maxUnits > 0 && p.maxUnits < limit) limit = p.maxUnits;
  return limit >= size ? int32_t(limit > size ? size + 1 : size) : -1;
#else
  (void)p;
  (void)size;
  return -1;
#endif
}

// A terminated text into a value of 16 to 32 bytes, zero padded, as
// terminatedLength, memcpy and memset give it: two loads, a zero search and
// two masked stores. `limit` is size, or size + 1 when one byte more may be
// read to see the text end there. False for a text longer than the value.
bool copyShortText(const uint8_t* source, int32_t size, int32_t limit, uint8_t* value) {
#if defined(__SSE2__)
  // Sixteen bytes of this from 32 - n on keep the first n lanes.
  alignas(64) static constexpr uint8_t kKeep[64] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const __m128i zero = _mm_setzero_si128();
  int32_t tail = size - 16;
  __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
  __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + tail));
  uint32_t zeros = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(head, zero))) |
                   uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(last, zero))) << tail;
  int32_t n = size;
  if (zeros != 0)
    n = __builtin_ctz(zeros);
  else if (limit > size && source[size] != 0)
    return false;
  __m128i keepHead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 32 - n));
  __m128i keepLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 32 - n + tail));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(value + tail), _mm_and_si128(last, keepLast));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(value), _mm_and_si128(head, keepHead));
  return true;
#else
  (void)source;
  (void)size;
  (void)limit;
  (void)value;
  return false;
#endif
}

// The bulk-text mode's common pairs of column-wise bound rows in a tight
// loop, each value's text the one its general rule gives, written straight
// into the CHAR value. It stops at the first row it does not take (data at
// execution, a value out of the plain range, a text too long, a length the
// general rules refuse), which the general path then converts or refuses.
enum class BulkPair { Integer, Double, Text };

template <BulkPair pair, bool plain>
[[gnu::noinline]] int32_t bulkFastLoop(const Param& p, const DescRecord* a, int32_t sqlType, int64_t offset,
                     int32_t r, int32_t d, int32_t k) {
  auto [lengths, indicators, data, values, nulls] = columnRows(p, a, offset, d);
  // Copied out of p: the stores through the value bytes may alias it.
  const int64_t width = p.bufferLength;
  const int64_t rowWidth = p.rowWidth;
  const int32_t size = p.entry->sqllen;
  const bool slong = p.cType == SQL_C_SLONG;
  int64_t low = sqlType == SQL_SMALLINT ? -32768 : sqlType == SQL_INTEGER ? -2147483647 : 0;
  int64_t high = sqlType == SQL_SMALLINT ? 32767 : sqlType == SQL_INTEGER ? 2147483647 : INT64_MAX;
  int32_t shortText = pair == BulkPair::Text ? shortTextLimit(p, size) : -1;
  for (int32_t j = 0; j < k; ++j) {
    int64_t row = int64_t(r) + j;
    uint8_t* value = values + int64_t(j) * rowWidth;
    SQLLEN length = SQL_NTS;
    if constexpr (!plain) {
      if (lengths) length = LoadValue<SQLLEN>(lengths + 8 * row);
      if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET) return j;
      if (indicators && LoadValue<SQLLEN>(indicators + 8 * row) == SQL_NULL_DATA) {
        std::memset(value, 0, size_t(rowWidth));
        value[0] = 127;
        nulls[j] = -1;
        continue;
      }
      if (length < 0 && length != SQL_NTS) return j;
    }
    const uint8_t* source = data + row * width;
    char* out = reinterpret_cast<char*>(value);
    if constexpr (pair == BulkPair::Integer) {
      int64_t v = slong ? LoadValue<int32_t>(source) : LoadValue<int64_t>(source);
      if (v < low || v > high) return j;
      clearValue(value, size);
      if (writeInteger(out, size, v) < 0) return j;
    } else if constexpr (pair == BulkPair::Double) {
      // Never longer than the column's width.
      int32_t n = bulkDoubleText(LoadValue<double>(source), size, out);
      if (n < 0) return j;
      if (n < size) std::memset(value + n, 0, size_t(size - n));
    } else {
      if (length < 0 && shortText >= 0) {
        if (!copyShortText(source, size, shortText, value)) return j;
      } else {
        // A terminated text is already cut at its limits and first zero.
        CharSource s = length >= 0 ? charSource(p, source, length)
                                   : CharSource{source, terminatedLength(p, source), 1};
        if (s.units > size) return j;
        std::memcpy(value, s.bytes, size_t(s.units));
        std::memset(value + s.units, 0, size_t(size - s.units));
      }
    }
    nulls[j] = 0;
  }
  return k;
}

template <BulkPair pair>
int32_t bulkFastLoop(const Param& p, const DescRecord* a, int32_t sqlType, int64_t offset,
                     int32_t r, int32_t d, int32_t k) {
  // Without length and indicator arrays no row needs their checks.
  return a->OctetLengthPtr || a->IndicatorPtr
             ? bulkFastLoop<pair, false>(p, a, sqlType, offset, r, d, k)
             : bulkFastLoop<pair, true>(p, a, sqlType, offset, r, d, k);
}

int32_t bulkFastRows(const Param& p, const DescRecord* a, const DescRecord* ipd, int64_t offset,
                     int32_t r, int32_t d, int32_t k) {
  if (!a->DataPtr || p.maxUnits < 0) return 0;
  int32_t type = ipd->ConciseType;
  if ((p.cType == SQL_C_SLONG || p.cType == SQL_C_SBIGINT) &&
      (type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_BIGINT))
    return bulkFastLoop<BulkPair::Integer>(p, a, type, offset, r, d, k);
  if (p.cType == SQL_C_DOUBLE && type == SQL_DOUBLE)
    return bulkFastLoop<BulkPair::Double>(p, a, type, offset, r, d, k);
  // Characters are copied as they stand where the general rule's encoding
  // step copies them.
  if (p.cType == SQL_C_CHAR && (type == SQL_CHAR || type == SQL_VARCHAR) &&
      (!p.dbc->Netinfo.bUTF8 || p.dbc->AnsiIsUtf8))
    return bulkFastLoop<BulkPair::Text>(p, a, type, offset, r, d, k);
  return 0;
}

}  // namespace

SQLRETURN ConvertParameterToServer(DiagArea* area, OdbcStatement* stmt, int32_t n, int32_t r,
                                   int32_t d, int32_t k) {
  OdbcDescriptor* apd = stmt->CurrentApd;
  OdbcDescriptor* ipd = stmt->Ipd;
  sqlda* params = stmt->ParamSqlda;
  if (n < 0 || n > ipd->Count || !params || n >= params->sqld || n >= params->sqln) {
    DiagPost(area, kStateHY000, nullptr, "Invalid parameter number", n);
    return SQL_ERROR;
  }
  sqlvar* entry = &params->sqlvar[n];
  if (n == 0) {
    int32_t width = entry->sqltype == CORVANE_TYPE_SMALLINT  ? 2
                    : entry->sqltype == CORVANE_TYPE_INTEGER ? 4
                    : entry->sqltype == CORVANE_TYPE_BIGINT  ? 8
                                                             : 0;
    // Only the rows this call fills: the ones before were zeroed by the
    // calls that filled them, and those after are not sent.
    int64_t from = d > 0 ? d : 0, to = int64_t(d) + (k > 0 ? k : 0);
    if (to > params->sqlrows) to = params->sqlrows;
    if (width && entry->sqldata && to > from)
      std::memset(static_cast<uint8_t*>(entry->sqldata) + from * width, 0,
                  size_t(width) * size_t(to - from));
    return SQL_SUCCESS;
  }
  char text[64];
  DescRecord* a = DescRecordPeek(apd, n);
  if (!a) {
    DiagPost(area, kState07001, nullptr, nullptr, n);
    return SQL_ERROR;
  }
  if (a->State == kRecordUnbound) {
    std::snprintf(text, sizeof text, "Error in APD record %ld", long(n));
    DiagPost(area, kStateHY021, nullptr, text, n);
    return SQL_ERROR;
  }
  DescRecord* i = DescRecordPeek(ipd, n);
  if (!i) {
    DiagPost(area, kStateHY000, nullptr, nullptr, n);
    return SQL_ERROR;
  }
  if (i->State == kRecordUnbound) {
    std::snprintf(text, sizeof text, "Error in IPD record %ld", long(n));
    DiagPost(area, kStateHY021, nullptr, text, n);
    return SQL_ERROR;
  }
  if (i->State == kParamConverted) return SQL_SUCCESS;
  int64_t arraySize = apd->ArraySize > 0 ? apd->ArraySize : 1;
  if (k <= 0) {
    if (r == arraySize) i->State = kParamConverted;
    return SQL_SUCCESS;
  }

  Param p{};
  p.area = area;
  p.stmt = stmt;
  p.dbc = stmt->Connection;
  p.number = n;
  p.entry = entry;
  p.target = targetOf(entry->sqltype);
  p.rowWidth = SqldaRowWidth(entry->sqltype, entry->sqllen);
  p.cType = a->ConciseType;
  if (p.cType == SQL_C_DEFAULT) {
    p.cType = DefaultCType(a->ParamSqlType != 0 ? a->ParamSqlType : i->ConciseType);
    if (p.cType == 0) {
      DiagPost(area, kStateHY004, nullptr, nullptr, n);
      return SQL_ERROR;
    }
  }
  if (p.cType == SQL_C_CHAR || p.cType == SQL_C_WCHAR || p.cType == SQL_C_BIT ||
      p.cType == SQL_C_BINARY) {
    if (a->Length != 0)
      p.maxUnits = a->Length;
    else if (a->ParamSqlType == SQL_CHAR || a->ParamSqlType == SQL_VARCHAR)
      p.maxUnits = a->ParamColumnSize;
    else
      p.maxUnits = p.cType == SQL_C_WCHAR ? a->OctetLength / 2 : a->OctetLength;
  }
  p.scale = a->Scale != 0 ? a->Scale : a->ParamDecimalDigits;
  int32_t fixed = CTypeSize(p.cType);
  p.bufferLength = a->OctetLength != 0 || fixed == 0 ? a->OctetLength : fixed;
  p.precision = i->Precision;
  bool bulk = stmt->BulkText != 0;
  if (bulk && entry->sqltype != CORVANE_TYPE_CHAR) {
    DiagPost(area, kStateHY000, nullptr, nullptr, n);
    return SQL_ERROR;
  }
  if (!bulk && p.target == Target::Other) {
    // Large values and unknown types have no parameter form.
    if (!IsValidCType(p.cType) || p.cType == SQL_C_DEFAULT) {
      DiagPost(area, kStateHY003, nullptr, nullptr, n);
      return SQL_ERROR;
    }
    return unsupported(p);
  }

  int64_t offset = apd->BindOffsetPtr ? int64_t(*apd->BindOffsetPtr) : 0;
  int64_t bindType = apd->BindType;
  auto* rows = static_cast<uint8_t*>(entry->sqldata);
  int32_t done = bindType != 0 || i->ConciseType == 0 ? 0
                 : bulk                                ? bulkFastRows(p, a, i, offset, r, d, k)
                                                       : fastRows(p, a, offset, r, d, k);
  for (int32_t j = done; j < k; ++j) {
    int64_t row = int64_t(r) + j;
    uint8_t* value = rows + int64_t(d + j) * p.rowWidth;
    int32_t* indicator = entry->sqlind + d + j;
    bool hasLength = a->OctetLengthPtr != nullptr;
    SQLLEN length = hasLength
                        ? LoadValue<SQLLEN>(elementAt(a->OctetLengthPtr, offset, row, bindType, 8))
                        : SQL_NTS;
    SQLLEN ind = a->IndicatorPtr
                     ? LoadValue<SQLLEN>(elementAt(a->IndicatorPtr, offset, row, bindType, 8))
                     : 0;
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
      if (k == 1 && arraySize == 1) {
        i->State = kParamDataNeeded;
        return SQL_NEED_DATA;
      }
      DiagPost(area, kStateHY021, nullptr,
               "Error in APD record: cannot use DATA AT EXEC for more than one row", n);
      return SQL_ERROR;
    }
    *indicator = ind == SQL_NULL_DATA ? -1 : 0;
    if (!a->DataPtr || ind == SQL_NULL_DATA || i->ConciseType == 0) {
      *indicator = -1;
      if (bulk) {
        std::memset(value, 0, size_t(p.rowWidth));
        value[0] = 127;
      }
      continue;
    }
    const uint8_t* data = elementAt(a->DataPtr, offset, row, bindType, p.bufferLength);
    int64_t bytes = 0;
    if (length >= 0 && hasLength)
      bytes = length;
    else if (length == SQL_NTS && (p.cType == SQL_C_CHAR || p.cType == SQL_C_WCHAR))
      bytes = terminatedLength(p, data);
    else if (length == SQL_NTS || !hasLength)
      bytes = p.bufferLength;
    else {
      DiagPost(area, kStateHY090, nullptr, nullptr, n);
      return SQL_ERROR;
    }
    SQLRETURN rc = bulk ? bulkValue(p, i, data, bytes, value) : convertValue(p, data, bytes, value);
    if (rc == kSendNull) {
      *indicator = -1;
      continue;
    }
    if (rc != SQL_SUCCESS) return SQL_ERROR;
  }
  if (int64_t(r) + k == arraySize) i->State = kParamConverted;
  return SQL_SUCCESS;
}

int FormatExponent(char* out, size_t size, int width, int precision, double v) {
  if (!std::isfinite(v)) return std::snprintf(out, size, "%*.*e", width, precision, v);
  char digits[400];
  uint64_t sixteen = 0;
  int32_t exponent = 0;
  size_t n = 0;
  if (precision == 15 && exponentDigits16(v, &sixteen, &exponent)) {
    n = size_t(writeExponent16(digits, std::signbit(v), sixteen, exponent));
  } else {
    std::to_chars_result r =
        std::to_chars(digits, digits + sizeof digits, v, std::chars_format::scientific, precision);
    if (r.ec != std::errc()) return std::snprintf(out, size, "%*.*e", width, precision, v);
    n = size_t(r.ptr - digits);
  }
  size_t pad = n < size_t(width) ? size_t(width) - n : 0;
  if (pad + n + 1 > size) return std::snprintf(out, size, "%*.*e", width, precision, v);
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, digits, n);
  out[pad + n] = 0;
  return int(pad + n);
}
