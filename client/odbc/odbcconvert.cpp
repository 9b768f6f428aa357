// Fetched values into the application's C buffers: the fetch matrix, one
// rule per pair of server type and C type, written straight from the result
// area's row buffers into the bound rows. Character output is always
// terminated when the buffer has room for it, a cut value posts 01004 and
// reports its full length; numbers out of the C type's range fail with 22003.
// Large values go piece by piece through the statement's staging buffer,
// which reads ahead so that the last piece is known as the last.
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/odbc/odbcdriver.h"

namespace {

// Floor for the staging buffer, and the amount largeValue asks for in each round of text
// conversion. Small application buffers are thus served from reads of up to this size, and
// stageFill allocates more when one piece wants more.
constexpr int32_t kStagingSize = 32768;

// One column's conversion: what every row of it shares.
struct OdbcconvertColumn {
  DiagArea* area;
  OdbcStatement* stmt;
  OdbcConnection* dbc;
  // Index of the column in the result area. It also goes into posted diagnostics and marks the
  // owner of the staging buffer in LongDataColumn.
  int32_t number;
  const sqlvar* entry;
  // Its LongDataOffset is the state that outlives a call: 0 for a value not yet started, a
  // positive source position while pieces are being read, and -1 once the value is fully
  // delivered, after which the piecewise paths answer SQL_NO_DATA.
  DescRecord* ird;
  // Bytes from one source row to the next; for VARCHAR and VARBINARY this takes in the 4-byte
  // length in front of the data.
  int32_t rowWidth;
  int32_t cType;
  int64_t bufferLength;  // B
  // Cap on the delivered length, applied on top of B by textOut, binaryOut and binaryValue; 0 sets
  // no cap.
  int64_t limit;         // L
  int32_t precision;
  int32_t scale;
  // Indexed from the first row of the current call, so row j of the loop is status[j] even when
  // the bound rows start at r.
  SQLUSMALLINT* status;  // per-row outcome of a fetch, or null
  // SQLGetData of a text or bytes held in the row: successive calls go on
  // from the IRD record's LongDataOffset (source bytes already returned).
  bool pieces;
};

// Picks the converter in convertValue. Timestamps of both server types share a kind, so code that
// reads the fraction has to look at sqltype again.
enum class Kind { Integer, Float, Text, Date, Time, Timestamp, Binary, Large, Null, Unknown };

Kind kindOf(int32_t serverType) {
  switch (serverType) {
    case CORVANE_TYPE_SMALLINT:
    case CORVANE_TYPE_INTEGER:
    case CORVANE_TYPE_BIGINT:
      return Kind::Integer;
    case CORVANE_TYPE_DOUBLE:
    case CORVANE_TYPE_REAL:
      return Kind::Float;
    case CORVANE_TYPE_CHAR:
    case CORVANE_TYPE_VARCHAR:
    // The server delivers a decimal as characters, so it takes the text route and is parsed there
    // for the numeric C types.
    case CORVANE_TYPE_DECIMAL:
      return Kind::Text;
    case CORVANE_TYPE_DATE:
      return Kind::Date;
    case CORVANE_TYPE_TIME:
      return Kind::Time;
    case CORVANE_TYPE_TIMESTAMP:
    case CORVANE_TYPE_QELTIMESTAMP:
      return Kind::Timestamp;
    case CORVANE_TYPE_VARBINARY:
      return Kind::Binary;
    case CORVANE_TYPE_BLOB:
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB:
      return Kind::Large;
    case CORVANE_TYPE_NULL:
      return Kind::Null;
    default:
      return Kind::Unknown;
  }
}


// Posts one diagnostic for the column and gives the return code that belongs to it: 01004 is a
// warning, while another state makes the conversion an error. Converters can therefore end with
// return post(...).
SQLRETURN post(const OdbcconvertColumn& c, uint32_t state, const char* text = nullptr) {
  DiagPost(c.area, state, nullptr, text, c.number);
  return state == kState01004 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

SQLRETURN unsupported(const OdbcconvertColumn& c) { return post(c, kState22500, "Unsupported conversion"); }

// ---------------------------------------------------------------- numbers

// A whole number into an integer C type; false when it does not fit.
bool storeSigned(int32_t cType, int64_t v, void* data) {
  switch (cType) {
    case SQL_C_STINYINT:
      if (v < INT8_MIN || v > INT8_MAX) return false;
      StoreValue(data, int8_t(v));
      return true;
    case SQL_C_UTINYINT:
      if (v < 0 || v > UINT8_MAX) return false;
      StoreValue(data, uint8_t(v));
      return true;
    case SQL_C_SSHORT:
      if (v < INT16_MIN || v > INT16_MAX) return false;
      StoreValue(data, int16_t(v));
      return true;
    case SQL_C_USHORT:
      if (v < 0 || v > UINT16_MAX) return false;
      StoreValue(data, uint16_t(v));
      return true;
    case SQL_C_SLONG:
      if (v < INT32_MIN || v > INT32_MAX) return false;
      StoreValue(data, int32_t(v));
      return true;
    case SQL_C_ULONG:
      if (v < 0 || v > int64_t(UINT32_MAX)) return false;
      StoreValue(data, uint32_t(v));
      return true;
    case SQL_C_SBIGINT:
      StoreValue(data, v);
      return true;
    case SQL_C_UBIGINT:
      if (v < 0) return false;
      StoreValue(data, uint64_t(v));
      return true;
    default:
      return false;
  }
}

// A double truncated toward zero into an integer C type; false out of range.
bool storeTruncated(int32_t cType, double v, void* data) {
  if (std::isnan(v)) return false;
  double t = std::trunc(v);
  // Unsigned 64-bit is handled apart because storeSigned takes an int64_t, which cannot carry
  // values from 2^63 upward.
  if (cType == SQL_C_UBIGINT) {
    if (t < 0 || t >= 18446744073709551616.0) return false;
    StoreValue(data, uint64_t(t));
    return true;
  }
  // The upper bound is exclusive because 2^63 is an exact double while INT64_MAX is not. Casting a
  // double outside this range to int64_t is undefined, so the test must stay ahead of the cast.
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return false;
  return storeSigned(cType, int64_t(t), data);
}

// For SQL_C_FLOAT, finite values beyond FLT_MAX are refused, while infinities and NaN pass through
// as float infinities and NaN. Loss of precision is not reported.
bool storeFloating(int32_t cType, double v, void* data) {
  if (cType == SQL_C_DOUBLE) {
    StoreValue(data, v);
    return true;
  }
  if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX)) return false;
  StoreValue(data, float(v));
  return true;
}

// ---------------------------------------------------------------- text output

// An ASCII text (at most 255 characters) into a CHAR or WCHAR buffer.
SQLRETURN asciiOut(const OdbcconvertColumn& c, const char* text, int64_t length, void* data,
                   int64_t* reported) {
  int64_t unit = c.cType == SQL_C_WCHAR ? 2 : 1;
  int64_t units = c.bufferLength / unit;
  // One unit is kept back for the terminator. With "12345" and a 4-byte CHAR buffer, room is 3,
  // "123" and a NUL are written, 5 is reported and 01004 posted. As WCHAR in 8 bytes the same
  // three characters fit and 10 is reported, since lengths are in bytes without the terminator.
  int64_t room = units > 0 ? units - 1 : 0;
  int64_t n = length < room ? length : room;
  auto* out = static_cast<char*>(data);
  if (unit == 1) {
    std::memcpy(out, text, size_t(n));
    if (units > 0) out[n] = 0;
  } else {
    // Going through uint8_t keeps a byte above 127 from being sign-extended into a 0xFFxx code
    // unit.
    for (int64_t i = 0; i < n; ++i) StoreValue(out + 2 * i, uint16_t(uint8_t(text[i])));
    if (units > 0) StoreValue(out + 2 * n, uint16_t(0));
  }
  *reported = length * unit;
  return n < length ? post(c, kState01004) : SQL_SUCCESS;
}

// Bytes as lowercase hexadecimal digits (two per byte).
void hexOut(const OdbcconvertColumn& c, const uint8_t* bytes, int64_t count, int64_t total, void* data,
            int64_t* reported, bool* cut) {
  static constexpr char kHex[] = "0123456789abcdef";
  int64_t unit = c.cType == SQL_C_WCHAR ? 2 : 1;
  int64_t units = c.bufferLength / unit;
  // Room is counted in whole source bytes, so a byte's two digits are not split. An 8-byte CHAR
  // buffer gives (8 - 1) / 2 = 3 bytes, that is six digits with the NUL at index 6.
  int64_t room = units > 0 ? (units - 1) / 2 : 0;
  int64_t n = count < room ? count : room;
  auto* out = static_cast<char*>(data);
  for (int64_t i = 0; i < n; ++i) {
    char hi = kHex[bytes[i] >> 4], lo = kHex[bytes[i] & 15];
    if (unit == 1) {
      out[2 * i] = hi, out[2 * i + 1] = lo;
    } else {
      StoreValue(out + 4 * i, uint16_t(hi));
      StoreValue(out + 4 * i + 2, uint16_t(lo));
    }
  }
  if (units > 0) {
    if (unit == 1)
      out[2 * n] = 0;
    else
      StoreValue(out + 4 * n, uint16_t(0));
  }
  *cut = n < count;
  *reported = total * 2 * unit;
}

// ---------------------------------------------------------------- row values

const uint8_t* rowAt(const OdbcconvertColumn& c, int32_t u) {
  // The multiplication is done in 64 bits because row number times row width can exceed int32_t in
  // a large result area.
  return static_cast<const uint8_t*>(c.entry->sqldata) + int64_t(u) * c.rowWidth;
}

// The text of a CHAR, VARCHAR or DECIMAL row as the server holds it.
const char* rawText(const OdbcconvertColumn& c, int32_t u, int32_t* length) {
  // Returns a pointer into the row buffer without a terminator, so callers must go by *length. The
  // length is the shorter of the field's maximum and the distance to the first NUL.
  const uint8_t* p = rowAt(c, u);
  int32_t max = c.entry->sqllen;
  const char* text = reinterpret_cast<const char*>(p);
  if (c.entry->sqltype == CORVANE_TYPE_VARCHAR) {
    // The stored length is clamped to 0..sqllen, so a negative or oversized prefix cannot lead the
    // scan out of the field.
    int32_t stored = LoadValue<int32_t>(p);
    text += 4;
    max = stored < 0 ? 0 : stored < max ? stored : max;
  } else if (c.entry->sqltype == CORVANE_TYPE_DECIMAL) {
    // For a decimal, sqllen packs precision and scale instead of a byte count, so the row width
    // bounds the scan.
    max = c.rowWidth;
  }
  int32_t n = 0;
  while (n < max && text[n]) ++n;
  // CHAR columns of catalog results lose their trailing blanks here. convertBulk declines the same
  // case, so both routes give the same text.
  if (c.entry->sqltype == CORVANE_TYPE_CHAR && c.stmt->CatalogFunction != 0)
    while (n > 0 && text[n - 1] == ' ') --n;
  *length = n;
  return text;
}

// The text capped at 255 characters and terminated, for the number parsers.
void cappedText(const OdbcconvertColumn& c, int32_t u, char* out) {
  // The caller's buffer must hold 256 bytes. Characters past the 255th are dropped without a
  // diagnostic.
  int32_t length = 0;
  const char* text = rawText(c, u, &length);
  if (length > 255) length = 255;
  std::memcpy(out, text, size_t(length));
  out[length] = 0;
}

const CliDecimalPicture* decimalPicture(const OdbcConnection* dbc) {
  // An empty decimal symbol means the session has no picture, which is passed on to the decimal
  // formatter as null.
  return dbc->Netinfo.stDecimalPicture.decimalSymbol[0] ? &dbc->Netinfo.stDecimalPicture
                                                        : nullptr;
}

int32_t sourceKindOf(const OdbcconvertColumn& c) {
  // Decimal text is treated as ANSI whatever the session encoding; other text follows the
  // session's UTF-8 flag.
  if (c.entry->sqltype == CORVANE_TYPE_DECIMAL) return kOdbcAnsi;
  return c.dbc->Netinfo.bUTF8 ? kOdbcUtf8 : kOdbcAnsi;
}

// Back to the start of a UTF-8 character.
int64_t wholeUtf8(const char* text, int64_t n) {
  // Reads text[n], the first byte left out, so n must be below the length of the text. If that
  // byte is a continuation byte, the cut falls inside a character: for C3 A9 and n = 1 the result
  // is 0, and the whole character is left for later.
  int64_t k = n;
  while (k > 0 && (uint8_t(text[k]) & 0xC0) == 0x80) --k;
  return k;
}

// A text value into CHAR or WCHAR through the session's encodings.
SQLRETURN textOut(const OdbcconvertColumn& c, const char* text, int64_t length, int32_t sourceKind,
                  void* data, int64_t* reported) {
  // For SQLGetData the offset carries the text from call to call. Eight bytes "abcdefgh" in an
  // unchanged encoding with a 5-byte CHAR buffer: the first call writes "abcd", reports 8, posts
  // 01004 and sets the offset to 4; the second writes "efgh", reports 4 and sets it to -1; the
  // third returns SQL_NO_DATA.
  int32_t targetKind = c.cType == SQL_C_WCHAR ? kOdbcUtf16 : kOdbcAnsi;
  int64_t unit = c.cType == SQL_C_WCHAR ? 2 : 1;
  int64_t units = c.bufferLength / unit;
  int64_t roomBytes = units > 0 ? (units - 1) * unit : 0;
  // The cap is rounded down to whole code units, so a cap of 7 allows 6 bytes of WCHAR and leaves
  // no half unit.
  if (c.limit > 0 && c.limit < roomBytes) roomBytes = c.limit - c.limit % unit;
  auto* out = static_cast<char*>(data);
  int64_t skipped = 0;
  if (c.pieces) {
    if (c.ird->LongDataOffset < 0) return SQL_NO_DATA;
    skipped = c.ird->LongDataOffset < length ? c.ird->LongDataOffset : length;
    text += skipped;
    length -= skipped;
  }
  int32_t src = CliResolveEncoding(sourceKind), dst = CliResolveEncoding(targetKind);
  int64_t full = 0, written = 0, taken = 0;
  // Compared after resolving, since two different kind names can stand for the same encoding; the
  // text is then copied without conversion.
  if (src == dst) {
    full = length;
    written = length < roomBytes ? length : roomBytes;
    // A cut may fall inside a UTF-8 character. Moving it back keeps the piece valid and lets the
    // next one begin at a character start.
    if (written < full && src == kOdbcUtf8) written = wholeUtf8(text, written);
    std::memcpy(out, text, size_t(written));
    taken = written;
  } else {
    int32_t sourceLength = int32_t(length);
    // The first conversion has no output buffer and just measures the full target length, which is
    // needed for the reported length and for noticing a cut. An empty text skips it, because a
    // result of 0 counts as a failure for a text that is not empty.
    full = length == 0 ? 0
                       : CliConvertEncoding(nullptr, nullptr, 0, nullptr, targetKind, text,
                                            sourceLength, nullptr, sourceKind, nullptr, 0);
    if (full < 0 || (length > 0 && full == 0)) return post(c, kState22500, "Conversion error");
    if (full > 0 && roomBytes > 0) {
      int32_t w = 0, consumed = 0;
      int32_t r = CliConvertEncoding(nullptr, out, int32_t(roomBytes > INT32_MAX ? INT32_MAX : roomBytes),
                                     &w, targetKind, text, sourceLength, &consumed, sourceKind,
                                     nullptr, 0);
      // A result of -2 is let through: w and consumed still tell how much was converted, and the
      // comparison with full below then posts 01004.
      if (r < 0 && r != -2) return post(c, kState22500, "Conversion error");
      written = w;
      taken = consumed;
    }
  }
  // Room for this terminator was set aside in roomBytes, so it fits even after a full piece. For
  // WCHAR both bytes of the unit are cleared.
  if (units > 0) std::memset(out + written, 0, size_t(unit));
  *reported = full;
  // The offset advances by source bytes taken, not target bytes written, because the two differ
  // once an encoding conversion is involved. The value -1 also marks an empty text as delivered,
  // so the next call returns SQL_NO_DATA.
  if (c.pieces) c.ird->LongDataOffset = written < full ? skipped + taken : -1;
  return written < full ? post(c, kState01004) : SQL_SUCCESS;
}

// Raw bytes into a BINARY buffer, as many as fit.
SQLRETURN binaryOut(const OdbcconvertColumn& c, const void* bytes, int64_t length, void* data,
                    int64_t* reported) {
  // Works in pieces like textOut but without a terminator. Ten bytes through a 4-byte buffer in
  // SQLGetData come as 4, 4 and 2 with reported lengths 10, 6 and 2; the first two calls post
  // 01004.
  int64_t room = c.bufferLength;
  if (c.limit > 0 && c.limit < room) room = c.limit;
  int64_t skipped = 0;
  if (c.pieces) {
    if (c.ird->LongDataOffset < 0) return SQL_NO_DATA;
    skipped = c.ird->LongDataOffset < length ? c.ird->LongDataOffset : length;
    bytes = static_cast<const char*>(bytes) + skipped;
    length -= skipped;
  }
  int64_t n = length < room ? length : room;
  std::memcpy(data, bytes, size_t(n));
  *reported = length;
  if (c.pieces) c.ird->LongDataOffset = n < length ? skipped + n : -1;
  return n < length ? post(c, kState01004) : SQL_SUCCESS;
}

SQLRETURN numericOut(const OdbcconvertColumn& c, const char* text, void* data) {
  SQL_NUMERIC_STRUCT value;
  // The struct is filled locally and copied bytewise, so the application's buffer need not be
  // aligned for it. The date and time writers below do the same.
  NumericStructFromText(&value, c.precision, c.scale, text);
  std::memcpy(data, &value, sizeof value);
  return SQL_SUCCESS;
}

void dateOut(void* data, int32_t y, int32_t m, int32_t d) {
  SQL_DATE_STRUCT v{SQLSMALLINT(y), SQLUSMALLINT(m), SQLUSMALLINT(d)};
  std::memcpy(data, &v, sizeof v);
}
void timeOut(void* data, int32_t h, int32_t m, int32_t s) {
  SQL_TIME_STRUCT v{SQLUSMALLINT(h), SQLUSMALLINT(m), SQLUSMALLINT(s)};
  std::memcpy(data, &v, sizeof v);
}
void timestampOut(void* data, int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s,
                  uint32_t nanoseconds) {
  SQL_TIMESTAMP_STRUCT v{SQLSMALLINT(y),  SQLUSMALLINT(mo), SQLUSMALLINT(d),
                         SQLUSMALLINT(h), SQLUSMALLINT(mi), SQLUSMALLINT(s),
                         nanoseconds};
  std::memcpy(data, &v, sizeof v);
}

// A whole-number value into any C type.
SQLRETURN integerValue(const OdbcconvertColumn& c, int32_t u, void* data, int64_t* reported) {
  const uint8_t* p = rowAt(c, u);
  // The server type fixes how many bytes are read; widening to int64_t lets a single range check
  // in storeSigned serve the three widths.
  int64_t v = c.entry->sqltype == CORVANE_TYPE_SMALLINT  ? LoadValue<int16_t>(p)
              : c.entry->sqltype == CORVANE_TYPE_INTEGER ? LoadValue<int32_t>(p)
                                                         : LoadValue<int64_t>(p);
  int32_t t = c.cType;
  if (t == SQL_C_CHAR || t == SQL_C_WCHAR) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%" PRId64, v);
    return asciiOut(c, text, n, data, reported);
  }
  if (t == SQL_C_BIT) {
    StoreValue(data, uint8_t(v != 0));
    *reported = 1;
    return SQL_SUCCESS;
  }
  if (IsIntegerCType(t)) return storeSigned(t, v, data) ? SQL_SUCCESS : post(c, kState22003);
  if (t == SQL_C_FLOAT || t == SQL_C_DOUBLE) {
    // The result can be ignored: an int64_t is at most about 9.2e18 in magnitude, far below
    // FLT_MAX, so the range test cannot fail.
    storeFloating(t, double(v), data);
    return SQL_SUCCESS;
  }
  if (t == SQL_C_NUMERIC) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, v);
    return numericOut(c, text, data);
  }
  return unsupported(c);
}

// A floating-point value into any C type.
SQLRETURN floatValue(const OdbcconvertColumn& c, int32_t u, void* data, int64_t* reported) {
  const uint8_t* p = rowAt(c, u);
  bool real = c.entry->sqltype == CORVANE_TYPE_REAL;
  double v = real ? double(LoadValue<float>(p)) : LoadValue<double>(p);
  // Significant digits shown: 6 for REAL and 15 for DOUBLE. One digit stands before the point,
  // hence w - 1 decimals in the exponent format, for example 1.50000e+00 for a REAL of 1.5.
  int32_t w = real ? 6 : 15;
  int32_t t = c.cType;
  if (t == SQL_C_CHAR || t == SQL_C_WCHAR) {
    char text[400];
    std::snprintf(text, sizeof text, "%*.*e", w + 7, w - 1, v);
    char normalized[400];
    // Normalizing works on a copy, so the plain exponent form is still intact when the normalizer
    // returns 0.
    std::strcpy(normalized, text);
    const char* shown = CliNormalizeFloatText(normalized, w + 7, w - 1, 1) ? normalized : text;
    int64_t n = int64_t(std::strlen(shown));
    return asciiOut(c, shown, n > 255 ? 255 : n, data, reported);
  }
  if (t == SQL_C_BIT) {
    StoreValue(data, uint8_t(v != 0 || std::isnan(v)));
    *reported = 1;
    return SQL_SUCCESS;
  }
  if (IsIntegerCType(t)) return storeTruncated(t, v, data) ? SQL_SUCCESS : post(c, kState22003);
  if (t == SQL_C_FLOAT || t == SQL_C_DOUBLE)
    return storeFloating(t, v, data) ? SQL_SUCCESS : post(c, kState22003);
  if (t == SQL_C_NUMERIC) {
    // SQL_NUMERIC_STRUCT has no form for infinity or NaN, so these fail as out of range before
    // being printed as text.
    if (!std::isfinite(v)) return post(c, kState22003);
    char text[400];
    std::snprintf(text, sizeof text, "%*.*f", w, c.scale > 0 ? c.scale : 0, v);
    SQL_NUMERIC_STRUCT value;
    NumericStructFromText(&value, w, c.scale, text);
    std::memcpy(data, &value, sizeof value);
    return SQL_SUCCESS;
  }
  return unsupported(c);
}

// A text, CHAR, VARCHAR or DECIMAL value into any C type.
SQLRETURN textValue(const OdbcconvertColumn& c, int32_t u, void* data, int64_t* reported) {
  int32_t t = c.cType;
  if (t == SQL_C_CHAR || t == SQL_C_WCHAR) {
    int32_t length = 0;
    const char* text = rawText(c, u, &length);
    if (c.entry->sqltype != CORVANE_TYPE_DECIMAL)
      return textOut(c, text, length, sourceKindOf(c), data, reported);
    // The digits are copied out of the row because the formatter needs a terminated string.
    // Formatting is repeated on every call, so in SQLGetData the offset kept by textOut counts
    // bytes of the formatted text, not of the server's digits.
    char number[512];
    int32_t n = length > 511 ? 511 : length;
    std::memcpy(number, text, size_t(n));
    number[n] = 0;
    // Precision sits in the second-lowest byte of sqllen and scale in the lowest: 0x0902 gives
    // precision 9 and scale 2.
    int32_t precision = (c.entry->sqllen >> 8) & 0xFF, scale = c.entry->sqllen & 0xFF;
    const CliDecimalPicture* picture = decimalPicture(c.dbc);
    char formatted[1024];
    // The width is checked before formatting into the fixed buffer. If the picture is too wide or
    // formatting fails, the digits go out as the server sent them.
    if (CliDecimalPictureWidth(picture, precision, scale) < int32_t(sizeof formatted) &&
        CliDecimalFormat(formatted, picture, number, precision, scale) > 0)
      return textOut(c, formatted, int64_t(std::strlen(formatted)), kOdbcAnsi, data, reported);
    return textOut(c, number, n, kOdbcAnsi, data, reported);
  }
  if (t == SQL_C_BINARY) {
    int32_t length = 0;
    const char* text = rawText(c, u, &length);
    // The characters go out as stored, with no encoding conversion, and for a decimal without the
    // session's picture.
    return binaryOut(c, text, length, data, reported);
  }
  char text[256];
  // The C types from here on parse a terminated string. They take the value whole, so repeated
  // SQLGetData calls for them do not use the offset.
  cappedText(c, u, text);
  if (t == SQL_C_BIT) {
    StoreValue(data, uint8_t(std::strcmp(text, "0") != 0));
    *reported = 1;
    return SQL_SUCCESS;
  }
  if (IsIntegerCType(t)) {
    int64_t v = 0;
    if (!CliParseInt64(&v, text)) {
      // Digits that do not fit are a range fault; anything else is no number.
      const char* p = text;
      while (*p == ' ') ++p;
      if (*p == '-' || *p == '+') ++p;
      return post(c, *p >= '0' && *p <= '9' ? kState22003 : kState22018);
    }
    return storeSigned(t, v, data) ? SQL_SUCCESS : post(c, kState22003);
  }
  if (t == SQL_C_FLOAT || t == SQL_C_DOUBLE) {
    double v = 0;
    if (!CliParseDouble(&v, text)) {
      char* end = nullptr;
      // After a rejected parse, strtod separates the two failures: if it consumes something, as
      // with 1e999, the text counts as a number out of range (22003); if it consumes nothing, as
      // with "abc", it is no number (22018).
      std::strtod(text, &end);
      return post(c, end != text ? kState22003 : kState22018);
    }
    return storeFloating(t, v, data) ? SQL_SUCCESS : post(c, kState22003);
  }
  if (t == SQL_C_NUMERIC) return numericOut(c, text, data);
  if (t == SQL_C_TYPE_DATE) {
    CliDate d{};
    if (!CliDateParse(&d, SessionDatePicture(c.dbc), text)) return post(c, kState22018);
    dateOut(data, d.year, d.month, d.day);
    return SQL_SUCCESS;
  }
  if (t == SQL_C_TYPE_TIME) {
    CliTimeOfDay d{};
    if (!CliTimeParse(&d, SessionTimePicture(c.dbc), text)) return post(c, kState22018);
    timeOut(data, d.hour, d.minute, d.second);
    return SQL_SUCCESS;
  }
  if (t == SQL_C_TYPE_TIMESTAMP) {
    CliTimestamp s{};
    if (!CliTimestampParse(&s, text)) return post(c, kState22018);
    timestampOut(data, s.year, s.month, s.day, s.hour, s.minute, s.second,
                 uint32_t(s.fraction / 1000));
    return SQL_SUCCESS;
  }
  return post(c, kStateHY003);
}

// A date, time or timestamp value into any C type.
SQLRETURN datetimeValue(const OdbcconvertColumn& c, Kind kind, int32_t u, void* data, int64_t* reported) {
  const uint8_t* p = rowAt(c, u);
  // Fields are year, month, day, hour, minute, second. A date row fills the first three and a time
  // row the last three, so the parts not supplied remain zero.
  int32_t f[6] = {0, 0, 0, 0, 0, 0};
  int64_t fraction = 0;  // 10^-12 s
  if (kind == Kind::Date) {
    std::memcpy(f, p, 12);
  } else if (kind == Kind::Time) {
    std::memcpy(f + 3, p, 12);
  } else {
    std::memcpy(f, p, 24);
    // TIMESTAMP carries microseconds in 32 bits and QELTIMESTAMP picoseconds in 64; both are
    // brought to picoseconds. A stored 123456 becomes 123456000000, which prints as .123456 at
    // precision 6 and gives 123456000 nanoseconds in the C struct.
    fraction = c.entry->sqltype == CORVANE_TYPE_TIMESTAMP ? int64_t(LoadValue<int32_t>(p + 24)) * 1000000
                                                         : LoadValue<int64_t>(p + 24);
  }
  int32_t t = c.cType;
  if (t == SQL_C_CHAR || t == SQL_C_WCHAR) {
    char text[kCliDateTextSize > kCliTimeTextSize ? kCliDateTextSize : kCliTimeTextSize];
    text[0] = 0;
    if (kind == Kind::Date) {
      CliDate d{f[0], f[1], f[2]};
      CliDateFormat(text, SessionDatePicture(c.dbc), &d);
    } else if (kind == Kind::Time) {
      CliTimeOfDay d{f[3], f[4], f[5]};
      CliTimeFormat(text, SessionTimePicture(c.dbc), &d);
    } else {
      int n = std::snprintf(text, 64, "%04d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3],
                            f[4], f[5]);
      int32_t digits = c.precision > 64 ? 64 : c.precision;
      if (digits > 0 && n > 0) {
        char twelve[16];
        // Twelve zero-padded digits keep leading zeros, so 5 microseconds read 000005000000. The
        // loop takes the first digits without rounding and pads with zeros past the twelfth. A
        // negative fraction prints as zeros.
        std::snprintf(twelve, sizeof twelve, "%012" PRId64, fraction < 0 ? 0 : fraction % 1000000000000);
        char* w = text + n;
        *w++ = '.';
        for (int32_t i = 0; i < digits; ++i) *w++ = i < 12 ? twelve[i] : '0';
        *w = 0;
      }
    }
    int64_t n = int64_t(std::strlen(text));
    return asciiOut(c, text, n > 255 ? 255 : n, data, reported);
  }
  if (kind == Kind::Date && t == SQL_C_TYPE_DATE) {
    dateOut(data, f[0], f[1], f[2]);
    return SQL_SUCCESS;
  }
  if (kind == Kind::Date && t == SQL_C_TYPE_TIMESTAMP) {
    timestampOut(data, f[0], f[1], f[2], 0, 0, 0, 0);
    return SQL_SUCCESS;
  }
  if (kind == Kind::Time && t == SQL_C_TYPE_TIME) {
    timeOut(data, f[3], f[4], f[5]);
    return SQL_SUCCESS;
  }
  if (kind == Kind::Time && t == SQL_C_TYPE_TIMESTAMP) {
    // ODBC completes a time with the current date when the target is a timestamp. The date is
    // fetched separately for each row.
    CliDate today{};
    CliDateToday(&today);
    timestampOut(data, today.year, today.month, today.day, f[3], f[4], f[5], 0);
    return SQL_SUCCESS;
  }
  if (kind == Kind::Timestamp && t == SQL_C_TYPE_DATE) {
    dateOut(data, f[0], f[1], f[2]);
    return SQL_SUCCESS;
  }
  if (kind == Kind::Timestamp && t == SQL_C_TYPE_TIME) {
    timeOut(data, f[3], f[4], f[5]);
    return SQL_SUCCESS;
  }
  if (kind == Kind::Timestamp && t == SQL_C_TYPE_TIMESTAMP) {
    timestampOut(data, f[0], f[1], f[2], f[3], f[4], f[5], uint32_t(fraction / 1000));
    return SQL_SUCCESS;
  }
  // Reached by pairs without a rule, such as a date into SQL_C_TYPE_TIME or a time into
  // SQL_C_TYPE_DATE.
  return unsupported(c);
}

// A VARBINARY value into CHAR or WCHAR (as hex digits) or BINARY.
SQLRETURN binaryValue(const OdbcconvertColumn& c, int32_t u, void* data, int64_t* reported) {
  const uint8_t* p = rowAt(c, u);
  int32_t stored = LoadValue<int32_t>(p);
  // The stored length is clamped to 0..sqllen, as in rawText; the data itself starts 4 bytes into
  // the row.
  int64_t length = stored < 0 ? 0 : stored < c.entry->sqllen ? stored : c.entry->sqllen;
  if (c.cType == SQL_C_BINARY) return binaryOut(c, p + 4, length, data, reported);
  if (c.cType != SQL_C_CHAR && c.cType != SQL_C_WCHAR) return unsupported(c);
  int64_t count = length;
  // Here the cap counts hex digits, two per byte: a cap of 10 lets 5 bytes through. The reported
  // length still covers the whole value, and the count < length test below posts 01004 even if the
  // buffer was large enough.
  if (c.limit > 1 && c.limit / 2 < count) count = c.limit / 2;
  bool cut = false;
  hexOut(c, p + 4, count, length, data, reported, &cut);
  return cut || count < length ? post(c, kState01004) : SQL_SUCCESS;
}

// ---------------------------------------------------------------- large values

// The staging buffer for column n's value: another column's staged bytes
// are given back to it (its offset moves back over them), a fresh value
// starts empty.
int32_t stageFor(const OdbcconvertColumn& c) {
  OdbcStatement* s = c.stmt;
  // LongDataOffset is the position read from the server, which runs ahead of what the application
  // has received. If column A was read to 32768 and 1000 bytes were consumed, switching to column
  // B sets A back to 1000, so its next piece continues there. This must happen before the counters
  // are reset, since they hold the difference.
  if (s->LongDataColumn != c.number || c.ird->LongDataOffset == 0) {
    if (s->LongDataColumn >= 0 && s->LongDataColumn != c.number) {
      DescRecord* previous = DescRecordPeek(s->Ird, s->LongDataColumn);
      if (previous && previous->LongDataOffset > 0)
        previous->LongDataOffset -= s->LongDataFilled - s->LongDataConsumed;
    }
    s->LongDataColumn = c.number;
    s->LongDataFilled = s->LongDataConsumed = 0;
    s->LongDataAtEnd = 0;
  }
  return 0;
}

// At least `want` unconsumed bytes staged (all there are when fewer remain).
int32_t stageFill(const OdbcconvertColumn& c, const uint8_t* reference, int64_t want) {
  OdbcStatement* s = c.stmt;
  // Needs stageFor first, so that the staged bytes belong to this column. Returns -1 after a
  // failure; on 0 the caller must still look at Filled - Consumed, which can be below want at the
  // end of the value.
  int64_t size = want > kStagingSize ? want : kStagingSize;
  if (s->LongDataSize < size) {
    // A piece is staged whole: a buffer of 2 GiB or more cannot be served.
    auto* grown = size < INT32_MAX ? static_cast<char*>(CliMemAlloc(int32_t(size))) : nullptr;
    if (!grown) {
      post(c, kStateHY001);
      return -1;
    }
    // Unconsumed bytes move to the front of the new buffer before the old one is freed; the server
    // position is already past them, so they would otherwise be lost.
    if (s->LongDataFilled > s->LongDataConsumed)
      std::memcpy(grown, s->LongDataBuffer + s->LongDataConsumed,
                  size_t(s->LongDataFilled - s->LongDataConsumed));
    CliMemFree(s->LongDataBuffer);
    s->LongDataBuffer = grown;
    s->LongDataSize = size;
    s->LongDataFilled -= s->LongDataConsumed;
    s->LongDataConsumed = 0;
  }
  while (!s->LongDataAtEnd && s->LongDataFilled - s->LongDataConsumed < want) {
    // Closing the gap left by consumed bytes gives the next read the largest possible space. The
    // ranges may overlap, hence memmove.
    if (s->LongDataConsumed > 0) {
      std::memmove(s->LongDataBuffer, s->LongDataBuffer + s->LongDataConsumed,
                   size_t(s->LongDataFilled - s->LongDataConsumed));
      s->LongDataFilled -= s->LongDataConsumed;
      s->LongDataConsumed = 0;
    }
    uint64_t offset = uint64_t(c.ird->LongDataOffset);
    uint64_t before = offset;
    if (BridgeGetData(c.area, s, reference, uint32_t(c.entry->sqllen), &offset,
                      s->LongDataBuffer + s->LongDataFilled,
                      uint32_t(s->LongDataSize - s->LongDataFilled)) < 0)
      return -1;
    // A successful read that does not move the offset is the end mark. A short read is not, so the
    // loop goes on until want is met or the offset stands still.
    if (offset == before) {
      s->LongDataAtEnd = 1;
      break;
    }
    s->LongDataFilled += int64_t(offset - before);
    c.ird->LongDataOffset = int64_t(offset);
  }
  return 0;
}

// The whole characters among the staged bytes (a UTF-8 character may be
// split between two reads; its start waits for the rest).
int64_t convertible(const OdbcconvertColumn& c, int32_t sourceKind) {
  OdbcStatement* s = c.stmt;
  int64_t n = s->LongDataFilled - s->LongDataConsumed;
  // At the end of the data an incomplete character is passed on as it is, since no further bytes
  // will complete it. Other encodings are not held back here.
  if (s->LongDataAtEnd || CliResolveEncoding(sourceKind) != kOdbcUtf8 || n == 0) return n;
  const char* p = s->LongDataBuffer + s->LongDataConsumed;
  int64_t start = wholeUtf8(p, n - 1);
  auto lead = uint8_t(p[start]);
  // The lead byte tells the length of the last character. If the staged bytes end in E2 82, the
  // lead E2 needs 3 bytes and 2 are present, so the result stops before E2.
  int64_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return start + need <= n ? n : start;
}

// One piece of a BLOB, CLOB or UDCLOB (L1, L2, L3). A piece after which data
// remains posts 01004 and reports SQL_NO_TOTAL (the remaining total when the
// server has delivered it all); the last piece succeeds with its own length;
// the call after it answers SQL_NO_DATA.
SQLRETURN largeValue(const OdbcconvertColumn& c, int32_t u, void* data, int64_t* reported) {
  int32_t t = c.cType;
  bool text = c.entry->sqltype != CORVANE_TYPE_BLOB;
  bool hex = !text && (t == SQL_C_CHAR || t == SQL_C_WCHAR);
  if (t != SQL_C_BINARY && t != SQL_C_CHAR && t != SQL_C_WCHAR) return unsupported(c);
  OdbcStatement* s = c.stmt;
  const uint8_t* reference = rowAt(c, u);
  if (c.ird->LongDataOffset < 0) return SQL_NO_DATA;
  // Must precede the first stageFill: it discards or gives back what another value left in the
  // shared buffer.
  stageFor(c);
  int64_t unit = t == SQL_C_WCHAR ? 2 : 1;
  int64_t written = 0;
  auto* out = static_cast<char*>(data);
  if (t == SQL_C_BINARY || hex) {
    int64_t units = c.bufferLength / unit;
    int64_t take = t == SQL_C_BINARY ? c.bufferLength : (units > 0 ? (units - 1) / 2 : 0);
    // One byte more than the piece is requested. If it arrives, data remains after this piece; if
    // not, the end is already known and the piece can be reported as the last.
    if (stageFill(c, reference, take + 1) < 0) return SQL_ERROR;
    int64_t staged = s->LongDataFilled - s->LongDataConsumed;
    int64_t n = staged < take ? staged : take;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s->LongDataBuffer + s->LongDataConsumed);
    if (t == SQL_C_BINARY) {
      std::memcpy(out, bytes, size_t(n));
      written = n;
    } else {
      bool cut = false;
      int64_t ignored = 0;
      hexOut(c, bytes, n, n, data, &ignored, &cut);
      written = n * 2 * unit;
    }
    s->LongDataConsumed += n;
  } else {
    int32_t sourceKind = c.dbc->Netinfo.bUTF8 ? kOdbcUtf8 : kOdbcAnsi;
    int32_t targetKind = t == SQL_C_WCHAR ? kOdbcUtf16 : kOdbcAnsi;
    int64_t units = c.bufferLength / unit;
    int64_t capacity = units > 0 ? (units - 1) * unit : 0;
    for (;;) {
      // Staging is topped up in every round because a large application buffer may take more text
      // than one staging buffer holds.
      if (stageFill(c, reference, kStagingSize) < 0) return SQL_ERROR;
      int64_t ready = convertible(c, sourceKind);
      // Ends the loop when no whole character is left or when not even one target unit fits beside
      // the terminator.
      if (ready == 0 || capacity - written < unit) break;
      int32_t w = 0, consumed = 0;
      int64_t room = capacity - written;
      int32_t r = CliConvertEncoding(nullptr, out + written, int32_t(room > INT32_MAX ? INT32_MAX : room),
                                     &w, targetKind, s->LongDataBuffer + s->LongDataConsumed,
                                     int32_t(ready), &consumed, sourceKind, nullptr, 0);
      // Covers bytes that cannot be converted at the end of the value. With at least 4 bytes of
      // room the next character would have fitted, so no progress means it is not valid text.
      // Without this test the tail would stay staged and each further call would again announce
      // more data.
      if ((r < 0 && r != -2) || (consumed == 0 && w == 0 && s->LongDataAtEnd &&
                                 ready == s->LongDataFilled - s->LongDataConsumed &&
                                 room >= 4)) {
        // Staged bytes are dropped and the buffer is released from this column, so that a later
        // stageFor does not subtract them from an offset.
        s->LongDataFilled = s->LongDataConsumed = 0;
        s->LongDataColumn = -1;
        return post(c, kState22500, "Conversion error");
      }
      if (consumed == 0) break;  // the next character does not fit
      s->LongDataConsumed += consumed;
      written += w;
    }
    if (units > 0) std::memset(out + written, 0, size_t(unit));
  }
  // Text conversion may have used up the staged bytes exactly, so one more byte is requested
  // before deciding whether this piece is the last.
  if (stageFill(c, reference, 1) < 0) return SQL_ERROR;
  int64_t left = s->LongDataFilled - s->LongDataConsumed;
  if (left > 0) {
    // The remaining total is known once the server delivered all of it,
    // for bytes; converted text tells no total.
    *reported = s->LongDataAtEnd && t == SQL_C_BINARY ? written + left
                : s->LongDataAtEnd && hex             ? written + left * 2 * unit
                                                      : SQL_NO_TOTAL;
    return post(c, kState01004);
  }
  // The offset of -1 makes the next call return SQL_NO_DATA. Clearing the owner matters as well,
  // since the next column's stageFor would otherwise look for bytes to give back.
  c.ird->LongDataOffset = -1;
  s->LongDataFilled = s->LongDataConsumed = 0;
  s->LongDataColumn = -1;
  *reported = written;
  return SQL_SUCCESS;
}

SQLRETURN convertValue(const OdbcconvertColumn& c, Kind kind, int32_t u, void* data, int64_t* reported) {
  switch (kind) {
    case Kind::Integer:
      return integerValue(c, u, data, reported);
    case Kind::Float:
      return floatValue(c, u, data, reported);
    case Kind::Text:
      return textValue(c, u, data, reported);
    case Kind::Date:
    case Kind::Time:
    case Kind::Timestamp:
      return datetimeValue(c, kind, u, data, reported);
    case Kind::Binary:
      return binaryValue(c, u, data, reported);
    case Kind::Large:
      return largeValue(c, u, data, reported);
    default:
      // Reached for server types kindOf does not know; Kind::Null is settled in ConvertColumnToC
      // before a converter is chosen.
      return post(c, kStateHY004);
  }
}

// ---------------------------------------------------------------- fast paths

// The common pairs bound column-wise with one length/indicator array (as
// SQLBindCol binds), converted by tight loops over the rows. A NULL row
// needs the indicator array; without it the general loop reports 22002.
struct Bulk {
  const uint8_t* rows;     // the first source row
  const int32_t* nulls;    // the first source indicator, or null
  char* data;              // bound row r
  SQLLEN* lengths;         // bound row r's length/indicator, or null
  int32_t count;
};

template <typename T>
void bulkSame(const Bulk& b) {
  // T stands for a width, not a meaning: a DOUBLE is copied as uint64_t. The restrict qualifiers
  // promise that rows, indicators, data and lengths do not overlap, which lets the compiler
  // vectorize the loops.
  auto* __restrict out = reinterpret_cast<T*>(b.data);
  const auto* __restrict in = reinterpret_cast<const T*>(b.rows);
  SQLLEN* __restrict lengths = b.lengths;
  const int32_t* __restrict nulls = b.nulls;
  constexpr auto size = SQLLEN(sizeof(T));
  const int32_t count = b.count;  // a local: the stores below cannot change it
  // Most rowsets hold no NULL: one scan (indicators are 0 for a value),
  // then plain copies.
  uint32_t anyNull = 0;
  if (nulls)
    for (int32_t j = 0; j < count; ++j) anyNull |= uint32_t(nulls[j]);
  if (!anyNull) {
    if (!lengths) {
      std::memcpy(out, in, sizeof(T) * size_t(count));
      return;
    }
    for (int32_t j = 0; j < count; ++j) {
      T value;
      std::memcpy(&value, in + j, sizeof value);
      std::memcpy(out + j, &value, sizeof value);
      lengths[j] = size;
    }
    return;
  }
  // A NULL row keeps its buffer.
  for (int32_t j = 0; j < count; ++j) {
    // lengths is not tested here because convertBulk clears nulls when there is no length array.
    // The old buffer content is read and written back for a NULL row, so the loop body has no
    // branch.
    bool null = nulls[j] == -1;
    T value;
    std::memcpy(&value, in + j, sizeof value);
    T kept;
    std::memcpy(&kept, out + j, sizeof kept);
    value = null ? kept : value;
    std::memcpy(out + j, &value, sizeof value);
    lengths[j] = null ? SQL_NULL_DATA : size;
  }
}

void bulkTimestamp(const Bulk& b, bool qel) {
  auto* out = reinterpret_cast<SQL_TIMESTAMP_STRUCT*>(b.data);
  // Source row size: six 4-byte fields followed by an 8-byte fraction (32) or a 4-byte one (28).
  int32_t width = qel ? 32 : 28;
  const int32_t count = b.count;
  for (int32_t j = 0; j < count; ++j) {
    if (b.nulls && b.nulls[j] == -1) {
      b.lengths[j] = SQL_NULL_DATA;
      continue;
    }
    const uint8_t* p = b.rows + int64_t(j) * width;
    int32_t f[7];
    std::memcpy(f, p, 24);
    // Both forms become nanoseconds: picoseconds are divided by 1000, microseconds multiplied by
    // 1000.
    int64_t fraction = qel ? LoadValue<int64_t>(p + 24) / 1000 : int64_t(LoadValue<int32_t>(p + 24)) * 1000;
    SQL_TIMESTAMP_STRUCT v{SQLSMALLINT(f[0]),  SQLUSMALLINT(f[1]), SQLUSMALLINT(f[2]),
                           SQLUSMALLINT(f[3]), SQLUSMALLINT(f[4]), SQLUSMALLINT(f[5]),
                           SQLUINTEGER(fraction)};
    std::memcpy(out + j, &v, sizeof v);
    if (b.lengths) b.lengths[j] = SQLLEN(sizeof v);
  }
}

// Copies a text of at most n bytes up to its first NUL into out, at most
// room bytes, eight bytes at a time and never reading past n; the text's
// length comes back, the bytes copied in *copied.
inline int32_t copyTextUpToNul(char* out, const char* in, int32_t n, int64_t room,
                               int64_t* copied) {
  // Example with 13 bytes, no NUL and room for 10: the word loop copies bytes 0 to 7, the tail
  // step bytes 2 to 9, *copied is 10 and the result 13. The caller sees the cut from the copied
  // count being smaller than the result.
  int32_t limit = room < n ? int32_t(room) : n;
  int32_t i = 0;
  for (; i + 8 <= limit; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    // The expression is nonzero exactly when one of the eight bytes is zero. The word holding the
    // NUL is not copied here; the byte loop below finishes it.
    if ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) break;
    std::memcpy(out + i, &w, 8);
  }
  // The tail as the last eight bytes (overlapping what is copied) when the
  // text is that long and holds no NUL there.
  if (i < limit && limit >= 8 && i + 8 > limit) {
    uint64_t w;
    std::memcpy(&w, in + limit - 8, 8);
    if (!((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)) {
      std::memcpy(out + limit - 8, &w, 8);
      i = limit;
    }
  }
  while (i < limit && in[i]) {
    out[i] = in[i];
    ++i;
  }
  *copied = i;
  // Stopping before the limit means a NUL was found. Otherwise the rest of the text is counted
  // without copying, to give the full length for the length array.
  if (i < limit) return i;
  while (i < n && in[i]) ++i;
  return i;
}

// VARCHAR or CHAR text copied as it stands (source and target in the same
// byte encoding); false when a row would need the general rules.
bool bulkText(const OdbcconvertColumn& c, const Bulk& b, int64_t stride) {
  bool varchar = c.entry->sqltype == CORVANE_TYPE_VARCHAR;
  int32_t width = c.rowWidth;
  int32_t max = c.entry->sqllen;
  bool cut = false;
  const int32_t count = b.count;
  bool utf8 = CliResolveEncoding(kOdbcAnsi) == kOdbcUtf8;
  for (int32_t j = 0; j < count; ++j) {
    if (b.nulls && b.nulls[j] == -1) {
      b.lengths[j] = SQL_NULL_DATA;
      continue;
    }
    const uint8_t* p = b.rows + int64_t(j) * width;
    const char* text = reinterpret_cast<const char*>(p);
    int32_t stored = max;
    if (varchar) {
      stored = LoadValue<int32_t>(p);
      text += 4;
      stored = stored < 0 ? 0 : stored < max ? stored : max;
    }
    char* out = b.data + int64_t(j) * stride;
    int64_t written = 0;
    int32_t n = copyTextUpToNul(out, text, stored, c.bufferLength - 1, &written);
    if (written < n) {
      cut = true;
      // Moves the cut to a character start as textOut does; the terminator written below then
      // overwrites the first dropped byte.
      if (utf8) written = wholeUtf8(text, written);
      if (c.status) c.status[j] = SQL_ROW_SUCCESS_WITH_INFO;
    }
    out[written] = 0;
    if (b.lengths) b.lengths[j] = n;
  }
  // One 01004 covers the whole batch; the rows it concerns are marked in the status array.
  if (cut) post(c, kState01004);
  return true;
}

// 1 done, 0 not a fast pair (nothing written).
int32_t convertBulk(const OdbcconvertColumn& c, const DescRecord* bound, int64_t offset, int64_t bindType,
                    int32_t r, int32_t k) {
  // Row-wise binding, separate length and indicator arrays, and a missing data pointer are left to
  // the general loop, because the bulk loops step through plain arrays with a single length array.
  if (bindType != 0 || !bound->DataPtr || bound->IndicatorPtr != bound->OctetLengthPtr) return 0;
  const sqlvar& e = *c.entry;
  OdbcStatement* s = c.stmt;
  Bulk b;
  b.rows = static_cast<const uint8_t*>(e.sqldata) + int64_t(s->CurrentRow) * c.rowWidth;
  b.nulls = e.sqlind ? e.sqlind + s->CurrentRow : nullptr;
  // The bind offset is in bytes and is added before the pointer is treated as an SQLLEN array; r
  // then counts elements.
  b.lengths = bound->IndicatorPtr
                  ? reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(bound->IndicatorPtr) + offset) + r
                  : nullptr;
  b.count = k;
  if (b.nulls && !b.lengths) {
    // Without an indicator array one NULL sends the batch to the general loop. If there is none,
    // nulls is cleared, and the bulk loops may take a non-null nulls to imply a non-null lengths.
    for (int32_t j = 0; j < k; ++j)
      if (b.nulls[j] == -1) return 0;  // 22002 is the general loop's
    b.nulls = nullptr;
  }
  int32_t t = c.cType;
  int32_t fixed = CTypeSize(t);
  int64_t stride = bound->OctetLength ? bound->OctetLength : fixed;
  b.data = static_cast<char*>(bound->DataPtr) + offset + int64_t(r) * stride;
  // An application may set an element length different from the C type's size. The loops assume
  // densely packed elements, so such a binding goes the general way.
  auto same = [&](int32_t size) { return stride == size; };
  switch (e.sqltype) {
    case CORVANE_TYPE_INTEGER:
      if (t != SQL_C_SLONG || !same(4)) return 0;
      bulkSame<uint32_t>(b);
      return 1;
    case CORVANE_TYPE_SMALLINT:
      if (t != SQL_C_SSHORT || !same(2)) return 0;
      bulkSame<uint16_t>(b);
      return 1;
    case CORVANE_TYPE_BIGINT:
      if (t != SQL_C_SBIGINT || !same(8)) return 0;
      bulkSame<uint64_t>(b);
      return 1;
    case CORVANE_TYPE_DOUBLE:
      if (t != SQL_C_DOUBLE || !same(8)) return 0;
      bulkSame<uint64_t>(b);  // copied as bit patterns
      return 1;
    case CORVANE_TYPE_REAL:
      if (t != SQL_C_FLOAT || !same(4)) return 0;
      bulkSame<uint32_t>(b);
      return 1;
    case CORVANE_TYPE_TIMESTAMP:
    case CORVANE_TYPE_QELTIMESTAMP:
      if (t != SQL_C_TYPE_TIMESTAMP || !same(16)) return 0;
      bulkTimestamp(b, e.sqltype == CORVANE_TYPE_QELTIMESTAMP);
      return 1;
    case CORVANE_TYPE_VARCHAR:
    case CORVANE_TYPE_CHAR:
      if (t != SQL_C_CHAR || c.bufferLength < 1 || stride != c.bufferLength) return 0;
      if (e.sqltype == CORVANE_TYPE_CHAR && s->CatalogFunction != 0) return 0;
      // A cap tighter than the buffer is not known to bulkText, which cuts by buffer length alone;
      // textOut has to apply it.
      if (c.limit > 0 && c.limit < c.bufferLength - 1) return 0;
      if (CliResolveEncoding(sourceKindOf(c)) != CliResolveEncoding(kOdbcAnsi)) return 0;
      return bulkText(c, b, stride) ? 1 : 0;
    default:
      return 0;
  }
}

template <typename T>
T* elementAt(T* base, int64_t offset, int64_t v, int64_t bindType, int64_t columnStride) {
  // With column-wise binding (bindType 0) elements lie columnStride apart; with row-wise binding
  // bindType is the size of the application's row structure. Row 3 of an 8-byte column is at base
  // + 24, or at base + 120 in 40-byte structures, plus the bind offset in both cases.
  auto* p = reinterpret_cast<char*>(base) + offset + v * (bindType ? bindType : columnStride);
  return reinterpret_cast<T*>(p);
}

}  // namespace

SQLRETURN ConvertColumnToC(DiagArea* area, OdbcStatement* stmt, int32_t n, int32_t r, int32_t k,
                           SQLUSMALLINT* rowStatus) {
  sqlda* rows = stmt->ResultSqlda;
  // Converts k rows of column n, from the statement's CurrentRow on, into bound rows r onward.
  // Column and descriptor checks come first, then the shared settings, then the bulk path or the
  // row loop.
  if (!rows) {
    DiagPostState(area, kStateHY000);
    return SQL_ERROR;
  }
  if (n < 0 || n >= rows->sqld || n >= rows->sqln) {
    DiagPost(area, kState07009, nullptr, "Invalid column number", n);
    return SQL_ERROR;
  }
  DescRecord* ird = DescRecordPeek(stmt->Ird, n);
  if (!ird || ird->State == kRecordUnbound) {
    char text[64];
    std::snprintf(text, sizeof text, "Error in IRD record %ld", long(n));
    DiagPost(area, kState07009, nullptr, text, n);
    return SQL_ERROR;
  }
  OdbcDescriptor* ard = stmt->CurrentArd;
  const DescRecord* bound = DescRecordPeek(ard, n);
  // A column the application has not bound is skipped without a diagnostic.
  if (!bound) return SQL_SUCCESS;
  if (bound->State != kRecordBound) {
    char text[64];
    std::snprintf(text, sizeof text, "Error in ARD record %ld", long(n));
    DiagPost(area, kStateHY000, nullptr, text, n);
    return SQL_ERROR;
  }
  DescRecord resolved;
  if (bound->ConciseType == SQL_C_DEFAULT) {
    // The default C type is resolved into a local copy, so the ARD keeps SQL_C_DEFAULT and can
    // resolve differently for another result. The type is set first and the application's own
    // fields are copied afterwards, so they prevail over what setting the type filled in.
    DescRecordSetCType(&resolved, DefaultCType(ird->ConciseType));
    resolved.DataPtr = bound->DataPtr;
    resolved.IndicatorPtr = bound->IndicatorPtr;
    resolved.Length = bound->Length;
    resolved.Precision = bound->Precision;
    resolved.Scale = bound->Scale;
    resolved.OctetLength = bound->OctetLength;
    resolved.OctetLengthPtr = bound->OctetLengthPtr;
    resolved.State = kRecordBound;
    if (!AppRecordConsistent(ard, &resolved)) {
      DiagPost(area, kStateHY021, nullptr, nullptr, n);
      return SQL_ERROR;
    }
    bound = &resolved;
  }
  const sqlvar& entry = rows->sqlvar[n];
  OdbcconvertColumn c{};
  c.area = area;
  c.stmt = stmt;
  c.dbc = stmt->Connection;
  c.number = n;
  c.entry = &entry;
  c.ird = ird;
  c.rowWidth = SqldaRowWidth(entry.sqltype, entry.sqllen);
  c.cType = bound->ConciseType;
  c.status = rowStatus;
  Kind kind = kindOf(entry.sqltype);
  // Large values are absent here because largeValue keeps its own offset and staging; the flag
  // concerns text and bytes already held in the row.
  c.pieces = stmt->CurrentFunction == kApiGetData && (kind == Kind::Text || kind == Kind::Binary);
  if (kind == Kind::Text && !IsValidCType(c.cType)) {
    DiagPost(area, kStateHY003, nullptr, nullptr, n);
    return SQL_ERROR;
  }
  int32_t fixed = CTypeSize(c.cType);
  bool variable = c.cType == SQL_C_CHAR || c.cType == SQL_C_WCHAR || c.cType == SQL_C_BINARY;
  c.bufferLength = variable ? (bound->OctetLength ? bound->OctetLength : fixed) : fixed;
  c.limit = bound->Length ? bound->Length
            : ird->ConciseType == SQL_DECIMAL ? ird->DisplaySize
                                              : ird->Length;
  c.precision = bound->Precision ? bound->Precision : ird->Precision;
  // Scale is taken from the same record as precision, so a bound scale of 0 is honoured when the
  // application has set a precision.
  c.scale = bound->Precision ? bound->Scale : ird->Scale;
  int64_t offset = ard->BindOffsetPtr ? *ard->BindOffsetPtr : 0;
  int64_t bindType = ard->BindType;
  int64_t dataStride = bound->OctetLength ? bound->OctetLength : fixed;
  if (c.cType == SQL_C_BIT && dataStride == 0) dataStride = 1;
  bool large = kind == Kind::Large;
  int32_t available = stmt->RowsHeld - stmt->CurrentRow;
  // The bulk path covers the rows held in memory and, like the loop below, ends with SQL_NO_DATA
  // when fewer than k were available. A result of 0 has written nothing, so the loop can start
  // from the first row.
  if (k > 1 && available > 0 && convertBulk(c, bound, offset, bindType, r, k < available ? k : available))
    return k <= available ? SQL_SUCCESS : SQL_NO_DATA;
  SQLRETURN result = SQL_SUCCESS;
  for (int32_t j = 0; j < k; ++j) {
    int32_t u = stmt->CurrentRow + j, v = r + j;
    if (u >= stmt->RowsHeld) return SQL_NO_DATA;
    SQLLEN* octet =
        bound->OctetLengthPtr ? elementAt(bound->OctetLengthPtr, offset, v, bindType, 8) : nullptr;
    SQLLEN* indicator =
        bound->IndicatorPtr ? elementAt(bound->IndicatorPtr, offset, v, bindType, 8) : nullptr;
    void* data = bound->DataPtr ? elementAt(static_cast<char*>(bound->DataPtr), offset, v,
                                            bindType, dataStride)
                                : nullptr;
    // The order of these stores matters because both pointers are often the same address. Length 0
    // comes first, then the indicator, so SQL_NULL_DATA survives for a NULL; for a value the real
    // length is stored last and replaces the indicator's 0.
    if (octet) *octet = 0;
    bool null = kind == Kind::Null || (entry.sqlind && entry.sqlind[u] == -1);
    if (null) {
      // A NULL needs an indicator to be told to the application. Without one it fails with 22002
      // if data is bound, and passes silently if there is no data pointer either.
      if (indicator) {
        *indicator = SQL_NULL_DATA;
      } else if (data) {
        DiagPost(area, kState22002, nullptr, nullptr, n);
        return SQL_ERROR;
      }
      continue;
    }
    if (indicator) *indicator = 0;
    if (!data) continue;
    // Each row of a rowset reads its own large value from the start.
    if (large && k > 1) ird->LongDataOffset = 0;
    // Converters for fixed-size C types leave this value alone, so the size of the C type is what
    // gets reported; character, binary and bit conversions overwrite it.
    int64_t reported = fixed;
    SQLRETURN rc = convertValue(c, kind, u, data, &reported);
    if (rc == SQL_ERROR || rc == SQL_NO_DATA) {
      if (rc == SQL_NO_DATA && octet) *octet = 0;
      if (rc == SQL_ERROR && rowStatus) rowStatus[j] = SQL_ROW_ERROR;
      // The first failing row ends the call: later rows are not converted, while rows before it
      // keep their data and lengths.
      return rc;
    }
    if (rc == SQL_SUCCESS_WITH_INFO && rowStatus) rowStatus[j] = SQL_ROW_SUCCESS_WITH_INFO;
    if (octet) *octet = SQLLEN(reported);
    (void)result;
  }
  return result;
}
