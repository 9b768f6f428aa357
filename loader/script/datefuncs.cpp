// Dates, times and timestamps through the loader's pictures, their day
// counts and intervals, and the European number texts ("." between groups
// of three digits, "," before the fraction).
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "loader/base/base.h"
#include "loader/script/functions.h"

namespace loader {

namespace {

constexpr uint32_t I = kTypeInt, F = kTypeFloat, C = kTypeChar;

// Value limits of the argument texts (a longer one does not fit: status 2).
constexpr int32_t kDateTextLimit = 63;
constexpr int32_t kTimeTextLimit = 23;
constexpr int32_t kTimestampTextLimit = 159;
constexpr int32_t kPictureLimit = 255;
// Only ValEnf uses this limit, because it builds the plain number in a local array. EnfToNf writes
// straight to the result.
constexpr int32_t kEnfTextLimit = 511;

// Set before any evaluation starts; read without a lock afterwards.
struct LoaderPictures {
  char date[kCliPictureSize] = "yyyy-mm-dd";
  char time[kCliPictureSize] = "hh:mm:ss";
  LoaderPictures() {
    char value[kCliIniArgSize];
    auto take = [&value](const char* key, char* to, bool (*valid)(const char*)) {
      // A configured picture replaces the default when it is non-empty, fits with its closing zero
      // and is valid. Otherwise the default above stays in force.
      if (CliConfigGetString(value, "Client", key) > 0 && value[0] &&
          strlen(value) < static_cast<size_t>(kCliPictureSize) && valid(value))
        memcpy(to, value, strlen(value) + 1);
    };
    take("DatePic", date, IsValidDatePicture);
    take("TimePic", time, IsValidTimePicture);
  }
};
LoaderPictures& Pictures() {
  // Built on the first call, and C++ guarantees that this happens once even when threads arrive
  // together.
  static LoaderPictures p;
  return p;
}

// The text as a C string in `out` (limit + 1 bytes); false when longer.
bool CopyText(const CEValue* v, char* out, int32_t limit) {
  if (v->length < 0 || v->length > limit) return false;
  // An empty value may have no text pointer, and memcpy must not be given a null one even for zero
  // bytes.
  if (v->length) memcpy(out, v->value.pText, static_cast<size_t>(v->length));
  out[v->length] = 0;
  return true;
}

// Stores the characters without a closing zero, as the length carries the size. The result's
// buffer must already have room for them.
inline int SetText(CEValue* r, const char* p) {
  const size_t n = strlen(p);
  memmove(r->value.pText, p, n);
  r->length = static_cast<int32_t>(n);
  return kEvalOk;
}

// ------------------------------------------------------------ day numbers
inline bool LeapYear(int64_t y) {
  // Up to 1752 each fourth year is a leap year, and from 1753 the Gregorian rule holds: 1700 has
  // 366 days here, 1900 has 365.
  return y <= 1752 ? y % 4 == 0 : (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}
// Days of the years 1 to y - 1 (1752 has 355).
int64_t DaysBefore(int64_t y) {
  // n is the number of full years before y. Up to 1751 of them follow the plain four-year rule.
  // Beyond that the sum is 1751 such years, the 355 days of 1752, and the years since: for y =
  // 1753 that is 639115 + 437 + 355 = 639907.
  const int64_t n = y - 1;
  if (n < 1752) return 365 * n + n / 4;
  const auto gregorianLeaps = [](int64_t k) { return k / 4 - k / 100 + k / 400; };
  // Subtracting the count for 1752 leaves the Gregorian leap years after 1752. Those before it are
  // already in 1751 / 4.
  return 365 * 1751 + 1751 / 4 + 355 + 365 * (n - 1752) + gregorianLeaps(n) - gregorianLeaps(1752);
}
// Adds the day, the full years before and the full months before. Results are meant to be
// subtracted from each other: 1 March 2024 less 28 February 2024 is (31 + 29 + 1) - (31 + 28) = 2.
// The date is expected to be valid already.
int64_t DayNumber(int y, int m, int d) {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t n = d + DaysBefore(y);
  for (int i = 1; i < m && i <= 12; ++i) {
    int days = kMonthDays[i - 1];
    if (i == 2 && LeapYear(y)) days = 29;
    // September 1752 lost eleven days in the change of calendar, so dates from October of that
    // year on count 19 for it. This matches the 355 days used in DaysBefore.
    if (i == 9 && y == 1752) days = 19;
    n += days;
  }
  return n;
}

// ------------------------------------------------------------ DATE, TIME
// A run of one letter is a field of at most `max` digits: the value's last
// digits, zero-padded to the run's width.
int WritePictureFields(CEValue* r, const CEValue* pic, const char* letters, const int* values,
                       const int* maxima) {
  // letters, values and maxima run in parallel: the position of a letter selects its value and its
  // width limit. For 5 March 2024, "yyyy-mm-dd" gives "2024-03-05" and "yy" gives "24". The output
  // is at most as long as the picture.
  const char* p = pic->value.pText;
  const int32_t n = pic->length;
  if (n < 0) return kEvalInvalidArg;
  char* o = r->value.pText;
  for (int32_t i = 0; i < n;) {
    // strchr also finds the closing zero of letters, so a zero byte in the picture is kept out. It
    // would otherwise give an index past the end of values.
    const char* letter = p[i] ? strchr(letters, p[i]) : nullptr;
    if (!letter) {
      *o++ = p[i++];
      continue;
    }
    int32_t run = 1;
    while (i + run < n && p[i + run] == p[i]) ++run;
    const int k = static_cast<int>(letter - letters);
    // The whole run is consumed below even when the width is capped, so "yyyyy" gives one
    // four-digit year and no extra character.
    const int width = run < maxima[k] ? static_cast<int>(run) : maxima[k];
    int v = values[k];
    // Digits are filled from the right. That pads short values with zeros and cuts long ones to
    // their last digits: 12 in a width of 1 gives "2".
    for (int w = width - 1; w >= 0; --w, v /= 10) o[w] = static_cast<char>('0' + v % 10);
    o += width;
    i += run;
  }
  r->length = static_cast<int32_t>(o - r->value.pText);
  return kEvalOk;
}

int Date(CEValue* r, CEValue* const* a) {
  CliTimeb now;
  CliFtime(&now);
  struct tm t = {};
  if (!CliLocalTime(now.time, &t)) return kEvalPicture;
  // The order must match the letters "dmy" passed below. struct tm counts months from 0 and years
  // from 1900, hence the corrections.
  const int values[] = {t.tm_mday, t.tm_mon + 1, t.tm_year + 1900};
  const int maxima[] = {2, 2, 4};
  return WritePictureFields(r, a[0], "dmy", values, maxima);
}

int Time(CEValue* r, CEValue* const* a) {
  CliTimeb now;
  CliFtime(&now);
  struct tm t = {};
  if (!CliLocalTime(now.time, &t)) return kEvalPicture;
  // The fourth letter, "t", takes the milliseconds. A shorter run keeps the last digits, as for
  // other fields: 123 under "tt" gives "23".
  const int values[] = {t.tm_hour, t.tm_min, t.tm_sec, now.millitm};
  const int maxima[] = {2, 2, 2, 3};
  return WritePictureFields(r, a[0], "hmst", values, maxima);
}

// ------------------------------------------------------------ conversions
int ConvertDate(CEValue* r, CEValue* const* a) {
  // Reads the value by the picture in the second argument and writes it by the loader's own date
  // picture. An argument that is too long, does not parse or cannot be formatted gives
  // kEvalPicture in each case.
  char value[kDateTextLimit + 1], picture[kPictureLimit + 1];
  if (!CopyText(a[0], value, kDateTextLimit) || !CopyText(a[1], picture, kPictureLimit))
    return kEvalPicture;
  int y, m, d;
  if (!ParseDateAnyPicture(picture, value, &y, &m, &d)) return kEvalPicture;
  char out[kCliDateTextSize];
  if (!FormatDateWithPicture(Pictures().date, out, y, m, d)) return kEvalPicture;
  return SetText(r, out);
}

int ConvertTime(CEValue* r, CEValue* const* a) {
  char value[kTimeTextLimit + 1], picture[kPictureLimit + 1];
  if (!CopyText(a[0], value, kTimeTextLimit) || !CopyText(a[1], picture, kPictureLimit))
    return kEvalPicture;
  int h, m, s;
  if (!ParseTimeAnyPicture(picture, value, &h, &m, &s)) return kEvalPicture;
  char out[kCliTimeTextSize];
  if (!FormatTimeWithPicture(Pictures().time, out, h, m, s)) return kEvalPicture;
  return SetText(r, out);
}

int ConvertTS(CEValue* r, CEValue* const* a) {
  const CEValue* v = a[0];
  const CEValue* p = a[1];
  // Text and picture go on with their lengths and are not copied to C strings, so the limits are
  // checked here. An empty picture is refused.
  if (v->length < 0 || v->length > kTimestampTextLimit || p->length <= 0 || p->length > kPictureLimit)
    return kEvalPicture;
  char out[32];
  if (!ConvertTimestampText(v->value.pText, v->length, p->value.pText, p->length, out))
    return kEvalPicture;
  return SetText(r, out);
}

int AdjustTS(CEValue* r, CEValue* const* a) {
  char text[kDateTextLimit + 1];
  if (!CopyText(a[0], text, kDateTextLimit)) return kEvalPicture;
  // The timestamp is changed in place in the local copy, so the argument itself stays as it was.
  if (!AdjustTimestamp(nullptr, text, a[1]->value.nInt, a[2]->value.nInt, a[3]->value.nInt,
                       a[4]->value.nInt, a[5]->value.nInt))
    return kEvalPicture;
  return SetText(r, text);
}

// ------------------------------------------------------------ intervals
int DateInterval(CEValue* r, CEValue* const* a) {
  char x[kDateTextLimit + 1], y[kDateTextLimit + 1];
  if (!CopyText(a[0], x, kDateTextLimit) || !CopyText(a[1], y, kDateTextLimit)) return kEvalPicture;
  int xy, xm, xd, yy, ym, yd;
  // Both dates must follow the loader's date picture. A date in another form has to go through
  // ConvertDate first, which produces that form.
  const char* picture = Pictures().date;
  if (!ParseDateAnyPicture(picture, x, &xy, &xm, &xd) || !ParseDateAnyPicture(picture, y, &yy, &ym, &yd))
    return kEvalPicture;
  // First date minus second, in days, so the result is negative when the first is earlier.
  r->value.nInt = static_cast<int32_t>(DayNumber(xy, xm, xd) - DayNumber(yy, ym, yd));
  return kEvalOk;
}

int TimeInterval(CEValue* r, CEValue* const* a) {
  char x[kDateTextLimit + 1], y[kDateTextLimit + 1];
  if (!CopyText(a[0], x, kDateTextLimit) || !CopyText(a[1], y, kDateTextLimit)) return kEvalPicture;
  int xh, xm, xs, yh, ym, ys;
  const char* picture = Pictures().time;
  if (!ParseTimeAnyPicture(picture, x, &xh, &xm, &xs) || !ParseTimeAnyPicture(picture, y, &yh, &ym, &ys))
    return kEvalPicture;
  // Seconds within one day, with no wrap at midnight: 00:01:00 less 23:59:00 is 60 - 86340 =
  // -86280.
  r->value.nInt = (xh * 3600 + xm * 60 + xs) - (yh * 3600 + ym * 60 + ys);
  return kEvalOk;
}

// Counts whole seconds on the DayNumber scale. The microseconds are parsed but do not enter the
// result. The day number is 64 bits wide, so multiplying it by 86400 does not overflow.
bool TimestampSeconds(const CEValue* v, int64_t* seconds) {
  char text[kDateTextLimit + 1];
  if (!CopyText(v, text, kDateTextLimit)) return false;
  int y, mo, d, h, mi, s, us;
  if (!ParseTimestampPicture(nullptr, text, &y, &mo, &d, &h, &mi, &s, &us)) return false;
  *seconds = DayNumber(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

int TSInterval(CEValue* r, CEValue* const* a) {
  // The difference is exact in 64 bits, then rounded to a float, which holds whole numbers exactly
  // up to 16777216. Intervals beyond about 194 days may therefore be off by some seconds: 16777217
  // becomes 16777216.
  int64_t x, y;
  if (!TimestampSeconds(a[0], &x) || !TimestampSeconds(a[1], &y)) return kEvalPicture;
  // Single precision, as the interval has always been given.
  r->value.dFloat = static_cast<double>(static_cast<float>(x - y));
  return kEvalOk;
}

// ------------------------------------------------------------ European numbers
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads an ENF number from p; writes its plain form to out (when given) and
// returns the end of the number, or null when the text does not start with one.
const char* ScanEnf(const char* p, const char* end, char* out, int32_t* outLength) {
  // "-1.234,5E2" comes out as "-1234.5E2". Text after the number is not judged here: the caller
  // compares the returned pointer with its own end. When null is returned, out may already hold
  // part of a number.
  char* o = out;
  auto emit = [&o](char c) {
    if (o) *o++ = c;
  };
  while (p < end && IsSpace(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) emit(*p++);
  int32_t mantissa = 0;
  // The integer part: up to three digits, then groups of three after ".".
  int32_t first = 0;
  while (p < end && IsDigit(*p)) emit(*p++), ++first;
  // More than three digits before the first point means the groups are missing: "1234" is refused
  // and "1.234" accepted.
  if (first > 3) return nullptr;
  mantissa += first;
  if (first > 0) {
    while (p < end && *p == '.') {
      if (end - p < 4 || !(IsDigit(p[1]) && IsDigit(p[2]) && IsDigit(p[3]))) return nullptr;
      // A fourth digit makes the group too long, so "1.2345" is refused.
      if (end - p > 4 && IsDigit(p[4])) return nullptr;
      emit(p[1]), emit(p[2]), emit(p[3]);
      p += 4;
      mantissa += 3;
    }
  }
  // Digits are needed on one side of the comma only: "1," gives "1." and ",5" gives ".5", while a
  // lone comma fails the mantissa test below.
  if (p < end && *p == ',') {
    ++p;
    emit('.');
    while (p < end && IsDigit(*p)) emit(*p++), ++mantissa;
  }
  if (mantissa == 0) return nullptr;
  if (p < end && (*p == 'E' || *p == 'e')) {
    emit(*p++);
    if (p < end && (*p == '+' || *p == '-')) emit(*p++);
    // Reads up to four digits so that an exponent of more than three is seen and refused, not cut
    // short.
    int32_t digits = 0;
    while (p < end && IsDigit(*p) && digits < 4) emit(*p++), ++digits;
    if (digits < 1 || digits > 3) return nullptr;
  }
  if (outLength) *outLength = o ? static_cast<int32_t>(o - out) : 0;
  return p;
}

int IsEnf(CEValue* r, CEValue* const* a) {
  const char* p = a[0]->value.pText;
  if (a[0]->length < 0) return kEvalInvalidArg;
  const char* end = p + a[0]->length;
  const char* q = ScanEnf(p, end, nullptr, nullptr);
  // Spaces after the number are accepted in this test, whereas EnfToNf and ValEnf require the
  // number to end exactly where the text does.
  if (q)
    while (q < end && IsSpace(*q)) ++q;
  r->value.nInt = q == end ? 1 : 0;
  return kEvalOk;
}

int EnfToNf(CEValue* r, CEValue* const* a) {
  const char* p = a[0]->value.pText;
  if (a[0]->length < 0) return kEvalInvalidArg;
  const char* end = p + a[0]->length;
  int32_t n = 0;
  // Scans straight into the result. Dropping the group points can only shorten the text, so the
  // result needs no more room than the argument has.
  if (ScanEnf(p, end, r->value.pText, &n) != end) return kEvalInvalidArg;
  r->length = n;
  return kEvalOk;
}

template <bool ToInt>
int ValEnf(CEValue* r, CEValue* const* a) {
  const char* p = a[0]->value.pText;
  if (a[0]->length < 0 || a[0]->length > kEnfTextLimit) return kEvalInvalidArg;
  const char* end = p + a[0]->length;
  char plain[kEnfTextLimit + 1];
  int32_t n = 0;
  // Goes through the plain form so that the number is read by the same routine as other float
  // arguments.
  if (ScanEnf(p, end, plain, &n) != end) return kEvalInvalidArg;
  double d = 0;
  if (ReadFloatArgument(plain, n, &d) != kEvalOk) return kEvalInvalidArg;
  // The int form leaves the range check to FloatToInt and returns its status. The float form
  // refuses infinity and NaN itself.
  if constexpr (ToInt) {
    return FloatToInt(d, &r->value.nInt);
  } else {
    if (!isfinite(d)) return kEvalOverflow;
    r->value.dFloat = d;
    return kEvalOk;
  }
}

// A plain number text in ENF form into out, or only its length when out
// is null.
int NfToEnfText(const char* p, const char* end, char* out, int32_t* length) {
  // One routine both measures and writes, so the two passes cannot disagree on the length. length
  // is set on success only.
  int32_t written = 0;
  auto emit = [&](char c) {
    if (out) out[written] = c;
    ++written;
  };
  while (p < end && IsSpace(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) emit(*p++);
  const char* digits = p;
  while (p < end && IsDigit(*p)) ++p;
  const int32_t n = static_cast<int32_t>(p - digits);
  for (int32_t i = 0; i < n; ++i) {
    // A point goes before each digit that has a multiple of three digits from itself to the end.
    // "1234567" gets one at i = 1 (6 left) and at i = 4 (3 left): "1.234.567".
    if (i > 0 && (n - i) % 3 == 0) emit('.');
    emit(digits[i]);
  }
  int32_t fraction = 0;
  if (p < end && *p == '.') {
    ++p;
    emit(',');
    while (p < end && IsDigit(*p)) emit(*p++), ++fraction;
  }
  if (n + fraction == 0) return kEvalInvalidArg;  // a lone point or no digits
  if (p < end && (*p == 'E' || *p == 'e')) {
    emit(*p++);
    if (p < end && (*p == '+' || *p == '-')) emit(*p++);
    int32_t e = 0;
    while (p < end && IsDigit(*p) && e < 4) emit(*p++), ++e;
    if (e < 1 || e > 3) return kEvalInvalidArg;
  }
  // The whole text must be used up, so trailing spaces or letters make it invalid.
  if (p != end) return kEvalInvalidArg;
  *length = written;
  return kEvalOk;
}

int NfToEnf(CEValue* r, CEValue* const* a) {
  const int32_t n = a[0]->length;
  if (n < 0) return kEvalInvalidArg;
  const char* p = a[0]->value.pText;
  // Separators add at most one byte per three digits: measure a long text first.
  if (static_cast<int64_t>(n) + n / 3 > kMaxResultText) {
    int32_t length = 0;
    if (const int status = NfToEnfText(p, p + n, nullptr, &length)) return status;
    // Too long for a result: the needed length is returned with kEvalOk and no text is written, so
    // a length above kMaxResultText must not be read as the size of stored text.
    if (length > kMaxResultText) {
      r->length = length;
      return kEvalOk;
    }
  }
  return NfToEnfText(p, p + n, r->value.pText, &r->length);
}

int StrEnfInt(CEValue* r, CEValue* const* a) {
  char t[16];
  const int n = snprintf(t, sizeof t, "%d", a[0]->value.nInt);
  return NfToEnfText(t, t + n, r->value.pText, &r->length);
}
int StrEnfFloat(CEValue* r, CEValue* const* a) {
  char t[64];
  // The float's text must be a plain number. Text without digits, such as that of an infinity,
  // ends as kEvalInvalidArg in NfToEnfText.
  const int n = WriteFloatText(a[0]->value.dFloat, t);
  return NfToEnfText(t, t + n, r->value.pText, &r->length);
}

// Each case gives the argument types, the function and the result type. The variadic form is
// needed because the braces contain commas, at which the preprocessor would split the argument.
#define CASES(name, ...) constexpr CEFuncCase name[] = {__VA_ARGS__};
CASES(kDate, {{C}, Date, C})
CASES(kTime, {{C}, Time, C})
CASES(kConvertDate, {{C, C}, ConvertDate, C})
CASES(kConvertTime, {{C, C}, ConvertTime, C})
CASES(kConvertTS, {{C, C, C}, ConvertTS, C})
CASES(kAdjustTS, {{C, I, I, I, I, I}, AdjustTS, C})
CASES(kDateInterval, {{C, C}, DateInterval, I})
CASES(kTimeInterval, {{C, C}, TimeInterval, I})
CASES(kTSInterval, {{C, C}, TSInterval, F})
CASES(kIsEnf, {{C}, IsEnf, I})
CASES(kValEnf, {{C}, ValEnf<false>, F})
CASES(kValEni, {{C}, ValEnf<true>, I})
CASES(kStrEnf, {{I}, StrEnfInt, C}, {{F}, StrEnfFloat, C})
CASES(kNfToEnf, {{C}, NfToEnf, C})
CASES(kEnfToNf, {{C}, EnfToNf, C})
#undef CASES

template <size_t K>
constexpr CEFuncSpec Spec(const char* name, int32_t args, const CEFuncCase (&cases)[K]) {
  // K is deduced from the array, so adding a case to a CASES line updates the count by itself.
  return {name, args, false, cases, static_cast<int32_t>(K)};
}
// DateFunctionSpec indexes this table by id - kFnDate, so the entries must stand in the order of
// the function ids.
const CEFuncSpec kSpecs[] = {
    Spec("Date", 1, kDate),
    Spec("Time", 1, kTime),
    Spec("ConvertDate", 2, kConvertDate),
    Spec("ConvertTime", 2, kConvertTime),
    Spec("ConvertTS", 3, kConvertTS),
    Spec("AdjustTS", 6, kAdjustTS),
    Spec("DateInterval", 2, kDateInterval),
    Spec("TimeInterval", 2, kTimeInterval),
    Spec("TSInterval", 2, kTSInterval),
    Spec("IsENF", 1, kIsEnf),
    Spec("ValENF", 1, kValEnf),
    Spec("ValENI", 1, kValEni),
    Spec("StrENF", 1, kStrEnf),
    Spec("NFtoENF", 1, kNfToEnf),
    Spec("ENFtoNF", 1, kEnfToNf),
};
// Catches a missing or extra entry, but not two entries that changed places.
static_assert(sizeof kSpecs / sizeof kSpecs[0] == kFnGenKey - kFnDate);

}  // namespace

// The id must lie from kFnDate up to, but not including, kFnGenKey. The index is not checked.
const CEFuncSpec& DateFunctionSpec(int id) { return kSpecs[id - kFnDate]; }

void SetScriptDateTimePictures(const char* datePicture, const char* timePicture) {
  // Fetching the pictures first loads the configured values, so the ones given here replace them
  // and are not overwritten later. A null argument leaves that picture unchanged.
  LoaderPictures& p = Pictures();
  if (datePicture) snprintf(p.date, sizeof p.date, "%s", datePicture);
  if (timePicture) snprintf(p.time, sizeof p.time, "%s", timePicture);
}

}  // namespace loader
