// Dates and times to the texts the server reads, the three-phase encodings
// of those texts and of decimals, and the text widths of the types.
#include <ctype.h>
#include <string.h>
#include <time.h>

#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"
#include "loader/script/enf.h"
#include "loader/script/userlib.h"

namespace loader {

namespace {

// Set before the reading threads start, read-only while they run.
struct WireSession {
  CliDatePicture date{};
  CliTimePicture time{};
  // Whole hours appended to every time and timestamp text; the zone minutes are written as "00".
  int32_t zoneHours = 0;
  bool bound = false;
};
WireSession g_Wire;

// Until BindWireSession has run, the first call fills in the pictures set from a null text and
// leaves the zone at 0. That first call writes g_Wire without a lock, so the binding must come
// before several threads convert fields.
const WireSession& Wire() {
  if (!g_Wire.bound) {
    CliDatePictureSet(&g_Wire.date, nullptr);
    CliTimePictureSet(&g_Wire.time, nullptr);
    g_Wire.bound = true;
  }
  return g_Wire;
}

// The field, at most max characters, ended and without trailing blanks.
void CutField(const char* text, int32_t length, int32_t max, char* out) {
  // out needs max + 1 bytes, so a caller with a 32-byte field passes 31. A negative length gives
  // an empty text.
  int32_t n = length < max ? length : max;
  if (n < 0) n = 0;
  memcpy(out, text, static_cast<size_t>(n));
  while (n > 0 && isspace(static_cast<unsigned char>(out[n - 1]))) --n;
  out[n] = 0;
}

// 3 to 13 September 1752, the days dropped when Britain changed to the Gregorian calendar.
bool InCalendarGap(int32_t year, int32_t month, int32_t day) {
  return year == 1752 && month == 9 && day >= 3 && day <= 13;
}

// The client's parsers refuse the eleven days that never existed; a text
// that names one is told apart from one that is no date at all by reading
// it a year later, when those days exist.
template <class Parse>
bool NamesCalendarGap(const char* field, Parse parse) {
  // A second "1752" in the text leaves it open which one is the year, so the answer is false.
  const char* at = strstr(field, "1752");
  if (!at || strstr(at + 1, "1752")) return false;
  char later[64];
  snprintf(later, sizeof later, "%s", field);
  // Changes the year's last digit: "1752-09-05" is parsed as "1753-09-05", and 5 September lies
  // within the gap, so the result is true. The field must fit the 64 bytes of later, or the copy
  // is cut.
  later[at - field + 3] = '3';
  int32_t year = 0, month = 0, day = 0;
  return parse(later, &year, &month, &day) && year == 1753 && month == 9 && day >= 3 && day <= 13;
}

// Fills width places from the right with leading zeros, so 7 in width 2 becomes "07". v must not
// be negative, higher digits are lost, and no NUL is written: the callers end the text.
char* Digits(char* p, int64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}
// "%+5.4ld" and "%+3.2ld" for the values that fit their digits.
char* Signed(char* p, int64_t v, int width) {
  *p++ = v < 0 ? '-' : '+';
  if (v < 0) v = -v;
  // limit is 10 to the power of width. A value that reaches it is printed with all its digits,
  // which makes the text longer than its fixed layout; below it, -5 in width 2 gives "-05".
  int64_t limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  if (v >= limit) return p + snprintf(p, 24, "%ld", static_cast<long>(v));
  return Digits(p, v, width);
}
// Signed without the sign character. Values that are negative or too wide go through snprintf, so
// Digits is given nothing it would cut.
char* Unsigned(char* p, int64_t v, int width) {
  int64_t limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  if (v < 0 || v >= limit) return p + snprintf(p, 24, "%*.*ld", width, width, static_cast<long>(v));
  return Digits(p, v, width);
}

// The hook BindWireSession installs for column key texts. A type other than date and time is read
// as a timestamp; on failure the converter's code (89 or 500) is passed on and out is left as it
// was.
int KeyText(int clientType, const char* text, int32_t length, char* out, size_t size) {
  char wire[kWireTextSize];
  int32_t rc = clientType == kSqlDate   ? DateToWire(text, length, wire)
               : clientType == kSqlTime ? TimeToWire(text, length, wire)
                                        : TimestampToWire(text, length, wire);
  if (rc != 0) return rc;
  snprintf(out, size, "%s", wire);
  return 0;
}

}  // namespace

// Prefers the zone the open server session reports. Otherwise it takes this computer's current
// offset, daylight saving included, cut to whole hours toward zero: 19800 seconds give 5.
int32_t GetSessionTimeZone(CDataLoader& l) {
  if (l.m_pSession && l.m_pSession->open) return l.m_pSession->net.Timezone;
  time_t now = time(nullptr);
  struct tm local{};
  localtime_r(&now, &local);
  return static_cast<int32_t>(local.tm_gmtoff / 3600);
}

// Takes the loader's pictures and zone into the state that all the converters share. Run it after
// the login if the server's zone is to be used, and before reading threads start.
void BindWireSession(CDataLoader& l) {
  g_Wire.date = l.m_DatePicture;
  g_Wire.time = l.m_TimePicture;
  // A picture with no width and no text counts as not set and is replaced by the one set from a
  // null text.
  if (g_Wire.date.width == 0 && !g_Wire.date.picture[0]) CliDatePictureSet(&g_Wire.date, nullptr);
  if (g_Wire.time.width == 0 && !g_Wire.time.picture[0]) CliTimePictureSet(&g_Wire.time, nullptr);
  g_Wire.zoneHours = GetSessionTimeZone(l);
  g_Wire.bound = true;
  SetColumnKeyTextHook(KeyText);
}

void CopyClientDatePicture(CliDatePicture* out) { *out = Wire().date; }
void CopyClientTimePicture(CliTimePicture* out) { *out = Wire().time; }
// Copies the session's area even when the session is not open; a loader without a session gets a
// zeroed one.
void CopyEngApiCA(CDataLoader& l, engapica* out) {
  if (l.m_pSession) *out = l.m_pSession->ca;
  else *out = engapica{};
}

// Writes sign, year, month and day: 5 March 2024 becomes "+20240305". Returns 89 for a text that
// is no date and 500 for a day in the calendar gap; out is written on success only.
int32_t DateToWire(const char* text, int32_t length, char* out) {
  char field[32];
  CutField(text, length, 31, field);
  CliDate d{};
  if (!CliDateParse(&d, &Wire().date, field)) {
    auto parse = [](const char* t, int32_t* y, int32_t* m, int32_t* dd) {
      CliDate r{};
      if (!CliDateParse(&r, &Wire().date, t)) return false;
      *y = r.year, *m = r.month, *dd = r.day;
      return true;
    };
    return NamesCalendarGap(field, parse) ? 500 : 89;
  }
  // Covers a parser that does accept one of the missing days, so that the result is 500 either
  // way.
  if (InCalendarGap(d.year, d.month, d.day)) return 500;
  char* p = Signed(out, d.year, 4);
  p = Unsigned(p, d.month, 2);
  p = Unsigned(p, d.day, 2);
  *p = 0;
  return 0;
}

// Writes hhmmss, six zeros for the fraction, and the zone: 14:05:09 with zone 2 becomes
// "140509000000+0200", 17 characters.
int32_t TimeToWire(const char* text, int32_t length, char* out) {
  char field[32];
  CutField(text, length, 31, field);
  CliTimeOfDay t{};
  if (!CliTimeParse(&t, &Wire().time, field)) return 89;
  char* p = Unsigned(out, t.hour, 2);
  p = Unsigned(p, t.minute, 2);
  p = Unsigned(p, t.second, 2);
  memcpy(p, "000000", 6);
  p = Signed(p + 6, Wire().zoneHours, 2);
  // The third byte copied is the terminating NUL.
  memcpy(p, "00", 3);
  return 0;
}

// Joins the date and time layouts with a six-digit fraction: 5 March 2024 14:05:09, fraction
// 250000, zone 1 gives "+20240305140509250000+0100", 26 characters. No picture is used for
// reading, unlike for dates and times.
int32_t TimestampToWire(const char* text, int32_t length, char* out) {
  char field[64];
  CutField(text, length, 63, field);
  CliTimestampUs t{};
  if (!CliTimestampParseUs(&t, field)) {
    auto parse = [](const char* s, int32_t* y, int32_t* m, int32_t* dd) {
      CliTimestampUs r{};
      if (!CliTimestampParseUs(&r, s)) return false;
      *y = r.year, *m = r.month, *dd = r.day;
      return true;
    };
    return NamesCalendarGap(field, parse) ? 500 : 89;
  }
  if (InCalendarGap(t.year, t.month, t.day)) return 500;
  char* p = Signed(out, t.year, 4);
  p = Unsigned(p, t.month, 2);
  p = Unsigned(p, t.day, 2);
  p = Unsigned(p, t.hour, 2);
  p = Unsigned(p, t.minute, 2);
  p = Unsigned(p, t.second, 2);
  p = Unsigned(p, t.fraction, 6);
  p = Signed(p, Wire().zoneHours, 2);
  memcpy(p, "00", 3);
  return 0;
}

// Picks the converter by the column's type. -1 means the column is not a date, time or timestamp;
// *outLength changes only on success.
int32_t ConvertDateTimeField(int32_t column, const char* text, int32_t length, char* out, int32_t* outLength,
                             const sqlda* columns) {
  int32_t rc;
  switch (columns->sqlvar[column].sqltype) {
    case kSqlDate: rc = DateToWire(text, length, out); break;
    case kSqlTime: rc = TimeToWire(text, length, out); break;
    case kSqlTimestamp: rc = TimestampToWire(text, length, out); break;
    default: return -1;
  }
  if (rc == 0) *outLength = static_cast<int32_t>(strlen(out));
  return rc;
}

// *length is both input and output. The text is copied to number before out is written, so out may
// be the same buffer as text. A NULL value (first byte 127) passes through unchanged.
int32_t ConvertToEnf(char* out, const char* text, int32_t* length) {
  if (*length > 0 && static_cast<unsigned char>(text[0]) == 127) {
    if (out != text) memmove(out, text, static_cast<size_t>(*length));
    return 0;
  }
  char number[kEncodedTextSize + 1];
  // Leaves room in number for the terminating NUL.
  if (*length < 0 || *length > kEncodedTextSize) return -1;
  memcpy(number, text, static_cast<size_t>(*length));
  number[*length] = 0;
  // Zero-filled so that strnlen below finds the end of the encoding.
  CNUM value[kEncodedTextSize] = {};
  if (EnfFromText(value, number) & MS_UNDEF) return -1;
  int32_t n = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(value), kEncodedTextSize));
  memcpy(out, value, static_cast<size_t>(n));
  *length = n;
  return 0;
}

namespace {

// Takes exactly count digits and moves p past them. On failure *value keeps its old content but p
// may already have moved, so the callers give up at once.
bool ReadDigits(const char*& p, const char* end, int count, int32_t* value) {
  int32_t v = 0;
  for (int i = 0; i < count; ++i, ++p) {
    if (p >= end || !isdigit(static_cast<unsigned char>(*p))) return false;
    v = v * 10 + (*p - '0');
  }
  *value = v;
  return true;
}

// count digits of v (0 <= v < 10^count) at p, leading zeros kept.
char* PutDigits(char* p, int count, int32_t v) {
  for (int i = count - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  return p + count;
}

}  // namespace

// Encodes a text in the layout of the three converters above as one decimal number. The parts are
// told apart by position: a sign with 8 digits is the date, 12 digits the time, a sign with 4
// digits the zone.
int32_t ConvertWireDateTime(char* out, const char* text, int32_t* length) {
  if (*length > 0 && static_cast<unsigned char>(text[0]) == 127) {
    if (out != text) memmove(out, text, static_cast<size_t>(*length));
    return 0;
  }
  const char* p = text;
  const char* end = text + (*length > 0 ? *length : 0);
  bool hasDate = false, hasTime = false, hasZone = false;
  bool negative = false;
  // Hour 99 stays when the text has no time, which keeps a plain date apart from midnight of that
  // day: "+20240305" is encoded from "20240305990000.000000".
  int32_t year = 0, month = 0, day = 0, hour = 99, minute = 0, second = 0, fraction = 0;
  int32_t zoneHours = 0, zoneMinutes = 0;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p++ == '-';
    if (!ReadDigits(p, end, 4, &year) || !ReadDigits(p, end, 2, &month) || !ReadDigits(p, end, 2, &day)) return -1;
    hasDate = true;
  }
  if (p < end && isdigit(static_cast<unsigned char>(*p))) {
    if (!ReadDigits(p, end, 2, &hour) || !ReadDigits(p, end, 2, &minute) || !ReadDigits(p, end, 2, &second) ||
        !ReadDigits(p, end, 6, &fraction))
      return -1;
    hasTime = true;
  }
  if (p < end && (*p == '+' || *p == '-')) {
    ++p;
    if (!ReadDigits(p, end, 2, &zoneHours) || !ReadDigits(p, end, 2, &zoneMinutes)) return -1;
    hasZone = true;
  }
  if (p != end) return -1;
  // A zone alone, a date with a zone, and nothing at all have no kind.
  if (!hasTime && (hasZone || !hasDate)) return -1;
  // The number has no place for a zone, so any offset but zero is refused with -1 rather than
  // dropped.
  if (hasZone && (zoneHours != 0 || zoneMinutes != 0)) return -1;
  // A leap second at the end of June or December is stored as second 59; at any other moment
  // second 60 goes into the number as it is.
  if (hasDate && hasTime && second == 60 && hour == 23 && minute == 59 &&
      ((month == 6 && day == 30) || (month == 12 && day == 31)))
    second = 59;
  // "[-]YYYYMMDDhhmmss.ffffff": every field was read as exactly its digits.
  char number[48];
  char* at = number;
  if (negative) *at++ = '-';
  at = PutDigits(at, 4, year);
  at = PutDigits(at, 2, month);
  at = PutDigits(at, 2, day);
  at = PutDigits(at, 2, hour);
  at = PutDigits(at, 2, minute);
  at = PutDigits(at, 2, second);
  *at++ = '.';
  at = PutDigits(at, 6, fraction);
  *at = 0;
  CNUM value[kEncodedTextSize] = {};
  if (EnfFromText(value, number) & MS_UNDEF) return -1;
  if (value[0] < 56 || value[0] > 200) return -1;
  int32_t n = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(value), kEncodedTextSize));
  memcpy(out, value, static_cast<size_t>(n));
  *length = n;
  return 0;
}

namespace {

struct TypeWidth {
  int32_t type, width;
};
// The widths hold the longest text: -32767 takes 6 characters, -2147483647 takes 11, and the time
// and timestamp widths are those of the texts built above.
constexpr TypeWidth kTextWidths[] = {
    {kSqlDate, 10}, {kSqlTime, 17},    {kSqlTimestamp, 26}, {kSqlSmallint, 6}, {kSqlInteger, 11},
    {kSqlDouble, 24}, {kSqlReal, 16}, {kSqlUnsigned, 19},  {kSqlBinary, 8192},
};

}  // namespace

// Replaces sqllen with a text width; types neither decimal nor in the table keep theirs. Call it
// once per variable: a decimal's new width would be misread as precision and scale the second
// time.
void TextWidthOfType(sqlvar* variable) {
  if (variable->sqltype == kSqlDecimal) {
    // Precision is in the high byte, scale in the low one: DECIMAL(10,2) has 0x0A02 and becomes
    // 13. When both are equal one more place is added, so DECIMAL(5,5) becomes 9.
    int32_t precision = (variable->sqllen >> 8) & 0xFF, scale = variable->sqllen & 0xFF;
    variable->sqllen = precision + 3 + (precision == scale ? 1 : 0);
    return;
  }
  for (const TypeWidth& w : kTextWidths)
    if (w.type == variable->sqltype) variable->sqllen = w.width;
}

}  // namespace loader
