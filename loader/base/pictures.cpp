// Date, time and timestamp pictures: defaults, caches of compiled pictures,
// timestamp pictures, zone-free timestamp arithmetic.
#include <ctype.h>

#include <algorithm>
#include <string>

#include "loader/base/base.h"

namespace loader {

namespace {

// Compiles, caches and applies date, time and timestamp pictures, and shifts timestamps by amounts
// of time. Date and time calls take the default descriptor or one from a cache and hand it to the
// client library. Timestamps go two ways: ParseTimestampPicture and FormatTimestampPicture work on
// the picture text at fixed positions, while ConvertTimestampText uses a compiled descriptor to
// split the text into date, time and fraction. ConvertTimestampText writes the built-in form, and
// so does AdjustTimestamp once there is something to add.
constexpr const char* kDefaultTimestamp = "yyyy-mm-dd-HH.MM.SS.NNNNNN";
// ConvertTimestampText refuses longer texts, which keeps the part buffers of this size plus one
// large enough.
constexpr int kMaxTimestampText = 159;

bool CompileDate(const char* picture, DATEPIC* out) {
  CliDatePictureSet(out, nullptr);
  return CliDatePictureCompile(out, picture) >= 0;
}
bool CompileTime(const char* picture, TIMEPIC* out) {
  CliTimePictureSet(out, nullptr);
  return CliTimePictureCompile(out, picture) >= 0;
}

// Supplies the compile step for the cache; FindDatePicture passes on a null from Lookup, which its
// callers take as an invalid picture.
class CDatePicCache : public CPicCache<DATEPIC> {
 public:
  using CPicCache::CPicCache;
  bool Compile(const char* picture, DATEPIC* out) override { return CompileDate(picture, out); }
};
class CTimePicCache : public CPicCache<TIMEPIC> {
 public:
  using CPicCache::CPicCache;
  bool Compile(const char* picture, TIMEPIC* out) override { return CompileTime(picture, out); }
};
class CTimeStampPicCache : public CPicCache<TS_PICT_DESC> {
 public:
  using CPicCache::CPicCache;
  bool Compile(const char* picture, TS_PICT_DESC* out) override {
    return CompileTimestampPicture(out, picture);
  }
};

// Text and compiled form must change together: FindDatePicture and FindTimePicture compare the
// text and then hand out the descriptor beside it. The timestamp default has text alone, since the
// fixed-position functions read it directly.
struct Defaults {
  char dateText[kCliPictureSize] = "yyyy-mm-dd";
  DATEPIC date;
  char timeText[kCliPictureSize] = "hh:mm:ss";
  TIMEPIC time;
  char timestampText[256] = "yyyy-mm-dd-HH.MM.SS.NNNNNN";
  Defaults() {
    CompileDate(dateText, &date);
    CompileTime(timeText, &time);
  }
};
Defaults& TheDefaults() {
  // Built on first use, so code that runs during static initialisation elsewhere also finds it
  // ready.
  static Defaults d;
  return d;
}

const char* TimestampPictureOrDefault(const char* picture) {
  return picture && *picture ? picture : TheDefaults().timestampText;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last. January 1970 counts as month 10 of
  // 1969: era 4, year 369, day 306, together 719468, so 1970-01-01 gives 0.
  y -= m <= 2;
  // Shifted by 399 because division rounds toward zero and negative years need rounding down.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // (153 * month + 2) / 5 gives the days before a month counted from March: 0, 31, 61, 92.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The corrections take out leap days first, so that the last day of a leap year does not count
  // as the next year.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

bool AddFits(int64_t value, int64_t amount, int64_t unit) {
  // Bounds the sum times its unit to about the 32-bit range. From day 1, adding 24854 days gives
  // 2147472000 seconds and passes; 24855 gives 2147558400 and fails.
  int64_t r = (value + amount) * unit;
  return r >= -2147483647LL && r <= 2147483646LL;
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",
                               "June",    "July",     "August",    "September", "October",
                               "November", "December"};
const char* const kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};

// Length of the first name that text begins with, case ignored: "MAY-2" gives 3, no match 0.
// Abbreviations do not match.
int MatchNamePrefix(const char* text, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    size_t n = strlen(names[i]);
    if (strncasecmp(text, names[i], n) == 0) return static_cast<int>(n);
  }
  return 0;
}

}  // namespace

// The test on c is needed because strchr() also finds the closing zero.
bool IsPictureLetter(char c) { return c && strchr("HMNSdhmswy", c) != nullptr; }

int RunLength(const char* p) {
  int n = 0;
  while (p[n] && p[n] == p[0]) ++n;
  return n;
}

int SetDefaultDatePicture(const char* text) {
  Defaults& d = TheDefaults();
  snprintf(d.dateText, sizeof d.dateText, "%s", text);
  CliDatePictureSet(&d.date, nullptr);
  return CliDatePictureCompile(&d.date, text);
}
int SetDefaultTimePicture(const char* text) {
  Defaults& d = TheDefaults();
  snprintf(d.timeText, sizeof d.timeText, "%s", text);
  CliTimePictureSet(&d.time, nullptr);
  return CliTimePictureCompile(&d.time, text);
}
void SetDefaultTimestampPicture(const char* text) {
  Defaults& d = TheDefaults();
  snprintf(d.timestampText, sizeof d.timestampText, "%s", text);
}
const char* GetDefaultTimestampPicture() { return TheDefaults().timestampText; }

CPicCache<DATEPIC>& DatePicCache() {
  static CDatePicCache cache(1024, 512 * 1024, 256 * 1024);
  return cache;
}
CPicCache<TIMEPIC>& TimePicCache() {
  static CTimePicCache cache(1024, 512 * 1024, 256 * 1024);
  return cache;
}
CPicCache<TS_PICT_DESC>& TimeStampPicCache() {
  static CTimeStampPicCache cache(1024, 512 * 1024, 256 * 1024);
  return cache;
}

namespace {

// The default or the cached compiled picture, never copied on the hot path.
const DATEPIC* FindDatePicture(const char* picture) {
  // A null picture means the default, and the default's own text skips the cache too. The pointer
  // refers to shared storage; GetCompiledDatePicture copies the descriptor for callers that need
  // their own.
  Defaults& d = TheDefaults();
  if (!picture || strcmp(picture, d.dateText) == 0) return &d.date;
  return DatePicCache().Lookup(picture);
}
const TIMEPIC* FindTimePicture(const char* picture) {
  Defaults& d = TheDefaults();
  if (!picture || strcmp(picture, d.timeText) == 0) return &d.time;
  return TimePicCache().Lookup(picture);
}

}  // namespace

DATEPIC* GetCompiledDatePicture(const char* picture, DATEPIC* out) {
  const DATEPIC* p = FindDatePicture(picture);
  if (!p) return nullptr;
  *out = *p;
  return out;
}

TIMEPIC* GetCompiledTimePicture(const char* picture, TIMEPIC* out) {
  const TIMEPIC* p = FindTimePicture(picture);
  if (!p) return nullptr;
  *out = *p;
  return out;
}

bool IsValidDatePicture(const char* picture) { return FindDatePicture(picture) != nullptr; }
bool IsValidTimePicture(const char* picture) { return FindTimePicture(picture) != nullptr; }

int ParseDateWithPicture(const char* picture, const char* text, int* year, int* month, int* day) {
  // The outputs are set only on success, which lets ParseDateAnyPicture try one picture after
  // another.
  const DATEPIC* p = text ? FindDatePicture(picture) : nullptr;
  CliDate date;
  if (!p || CliDateParse(&date, p, text) <= 0) return 0;
  *year = date.year;
  *month = date.month;
  *day = date.day;
  return 1;
}

int ParseTimeWithPicture(const char* picture, const char* text, int* hour, int* minute,
                         int* second) {
  const TIMEPIC* p = text ? FindTimePicture(picture) : nullptr;
  CliTimeOfDay t;
  if (!p || CliTimeParse(&t, p, text) <= 0) return 0;
  *hour = t.hour;
  *minute = t.minute;
  *second = t.second;
  return 1;
}

// The first picture that fits wins, so order decides doubtful texts. A null picture is skipped
// here and not replaced by the default; the fixed pictures follow at once.
int ParseDateAnyPicture(const char* picture, const char* text, int* year, int* month, int* day) {
  for (const char* p : {picture, "yyyy-mm-dd", "mm/dd/yyyy", "dd.mm.yyyy"})
    if (p && ParseDateWithPicture(p, text, year, month, day)) return 1;
  return 0;
}

int ParseTimeAnyPicture(const char* picture, const char* text, int* hour, int* minute,
                        int* second) {
  for (const char* p : {picture, "hh:mm:ss", "hh.mm.ss"})
    if (p && ParseTimeWithPicture(p, text, hour, minute, second)) return 1;
  return 0;
}

// Null when the picture does not compile or the library formats nothing. No size is passed, so
// buffer must suit the picture.
char* FormatDateWithPicture(const char* picture, char* buffer, int year, int month, int day) {
  DATEPIC p;
  if (!GetCompiledDatePicture(picture, &p)) return nullptr;
  CliDate date{year, month, day};
  return CliDateFormat(buffer, &p, &date) > 0 ? buffer : nullptr;
}

char* FormatTimeWithPicture(const char* picture, char* buffer, int hour, int minute, int second) {
  TIMEPIC p;
  if (!GetCompiledTimePicture(picture, &p)) return nullptr;
  CliTimeOfDay t{hour, minute, second};
  return CliTimeFormat(buffer, &p, &t) > 0 ? buffer : nullptr;
}

// ----------------------------------------------------------- fixed positions

char* FormatPaddedNumber(char* buffer, int width, long value) {
  // Every row's timestamp passes here: digits by hand, "%0*ld" for the rest.
  if (value >= 0 && width > 0 && width <= 32) {
    // Higher digits fall away when width is too small: 1987 in width 2 becomes "87". width + 1
    // bytes are written.
    unsigned long v = static_cast<unsigned long>(value);
    for (int i = width - 1; i >= 0; --i, v /= 10) buffer[i] = static_cast<char>('0' + v % 10);
    buffer[width] = 0;
    return buffer;
  }
  char tmp[64];
  int n = snprintf(tmp, sizeof tmp, "%0*ld", width, value);
  // The same cut from the left, here for texts that snprintf() made longer than width.
  const char* from = n > width ? tmp + (n - width) : tmp;
  memcpy(buffer, from, strlen(from) + 1);
  return buffer;
}

// The field sits in text where the first run of letter sits in picture: 'm' of "yyyy-mm" in
// "2024-07" gives "07". An empty out means the picture lacks the letter, null means text does not
// fit.
const char* FindPictureField(const char* picture, const char* text, char letter, char* out) {
  const char* at = strchr(picture, letter);
  out[0] = 0;
  if (!at) return out;
  size_t p = static_cast<size_t>(at - picture);
  size_t n = static_cast<size_t>(RunLength(at));
  if (strlen(text) < p + n) return nullptr;
  char after = picture[p + n];
  // After a field that ends the picture the text must end as well, because after is then the
  // closing zero.
  if (!IsPictureLetter(after) && text[p + n] != after) return nullptr;
  memcpy(out, text + p, n);
  out[n] = 0;
  return out;
}

int ParseTimestampPicture(const char* picture, const char* text, int* year, int* month, int* day,
                          int* hour, int* minute, int* second, int* fraction) {
  picture = TimestampPictureOrDefault(picture);
  if (!text) return 0;
  const char letters[] = "ymdHMSN";
  int values[7] = {};
  bool present[7] = {};
  int fractionDigits = 0;
  for (int i = 0; i < 7; ++i) {
    char field[256];
    // No run can be longer than the picture, so a picture below 256 characters keeps the field
    // inside its buffer.
    if (strlen(picture) >= sizeof field || !FindPictureField(picture, text, letters[i], field))
      return 0;
    if (!strchr(picture, letters[i])) continue;
    // Digits only: "12a" or a blank is no field value.
    size_t n = strlen(field);
    // Nine digits at most keep atoi() inside int.
    if (n == 0 || n > 9 || strspn(field, "0123456789") != n) return 0;
    present[i] = true;
    values[i] = atoi(field);
    if (letters[i] == 'N') fractionDigits = static_cast<int>(n);
  }
  // The calendar is checked only with year, month and day all in the picture; absent fields stay
  // 0.
  if (present[0] && present[1] && present[2] && !CliDateIsValid(values[0], values[1], values[2]))
    return 0;
  if (values[3] > 23 || values[4] > 59 || values[5] > 59) return 0;
  if (present[6]) {
    long limit = 1;
    for (int i = 0; i < fractionDigits; ++i) limit *= 10;
    if (values[6] >= limit) return 0;
  }
  *year = values[0];
  *month = values[1];
  *day = values[2];
  *hour = values[3];
  *minute = values[4];
  *second = values[5];
  *fraction = values[6];
  return 1;
}

char* FormatTimestampPicture(const char* picture, char* buffer, int year, int month, int day,
                             int hour, int minute, int second, int fraction) {
  picture = TimestampPictureOrDefault(picture);
  char* out = buffer;
  for (const char* p = picture; *p;) {
    if (!IsPictureLetter(*p)) {
      *out++ = *p++;
      continue;
    }
    int n = RunLength(p);
    long v;
    switch (*p) {
      case 'y': v = year; break;
      case 'm': v = month; break;
      case 'd': v = day; break;
      case 'H': v = hour; break;
      case 'M': v = minute; break;
      case 'S': v = second; break;
      default: v = fraction;
    }
    // The terminator written here is overwritten by whatever follows, so the result is exactly as
    // long as the picture.
    FormatPaddedNumber(out, n, v);
    out += n;
    p += n;
  }
  *out = 0;
  return buffer;
}

// Returns null with text unchanged when it does not parse or the result leaves the range. With all
// amounts 0 it comes back as it was; otherwise it is rewritten in the built-in form, for which
// text needs 27 bytes.
char* AdjustTimestamp(const char* picture, char* text, int32_t days, int32_t hours,
                      int32_t minutes, int32_t seconds, int32_t microseconds) {
  int y, mo, d, h, mi, s, frac;
  if (!ParseTimestampPicture(picture, text, &y, &mo, &d, &h, &mi, &s, &frac)) return nullptr;
  if (!days && !hours && !minutes && !seconds && !microseconds) return text;
  int64_t secondsAmount = seconds;
  int64_t newFrac = frac;
  if (microseconds) {
    if (!AddFits(frac, microseconds, 1)) return nullptr;
    int64_t sum = int64_t{frac} + microseconds;
    // Rounds down so the new fraction stays within 0 to 999999: 100 plus -200 is -100, the carry
    // is -1 and the fraction 999900.
    int64_t carry = sum >= 0 ? sum / 1000000 : -((-sum + 999999) / 1000000);
    newFrac = sum - carry * 1000000;
    secondsAmount += carry;
  }
  // An amount is tested with its own field alone, even if the amounts would cancel one another.
  if ((secondsAmount && !AddFits(s, secondsAmount, 1)) || (minutes && !AddFits(mi, minutes, 60)) ||
      (hours && !AddFits(h, hours, 3600)) || (days && !AddFits(d, days, 86400)))
    return nullptr;
  // Calendar arithmetic in 64 bits: no zone, so "+1 day" is the same time of
  // day on the next date everywhere.
  int64_t t = DaysFromCivil(y, mo, d) * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60 + s;
  t += int64_t{days} * 86400 + int64_t{hours} * 3600 + int64_t{minutes} * 60 + secondsAmount;
  // Accepted results run from 1753-01-01 00:00:00 to 9999-12-31 23:59:59.
  const int64_t lo = DaysFromCivil(1753, 1, 1) * 86400;
  const int64_t hi = DaysFromCivil(10000, 1, 1) * 86400 - 1;
  if (t < lo || t > hi) return nullptr;
  // Counting from lo keeps the dividend from going negative, so times before 1970 round down: t =
  // -1 gives day -1 and rest 86399, where t / 86400 would give day 0.
  int64_t dayNumber = (t - lo) / 86400 + lo / 86400;
  int64_t rest = t - dayNumber * 86400;
  CivilFromDays(dayNumber, &y, &mo, &d);
  FormatTimestampPicture(kDefaultTimestamp, text, y, mo, d, static_cast<int>(rest / 3600),
                         static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60),
                         static_cast<int>(newFrac));
  return text;
}

// --------------------------------------------------------- timestamp pictures

int SplitPictureGroups(const char* picture, PictureGroup* groups) {
  // "mm/dd/yyyy" gives three groups: fields at 0, 3 and 6, separators at 2 and 5. At most four are
  // stored, and a separator is a run of one repeated character.
  int count = 0;
  int pos = 0;
  while (count < 4 && picture[pos]) {
    PictureGroup& g = groups[count++];
    g = PictureGroup{};
    g.field = static_cast<int16_t>(pos);
    g.fieldLength = static_cast<int16_t>(RunLength(picture + pos));
    pos += g.fieldLength;
    if (picture[pos] && !IsPictureLetter(picture[pos])) {
      g.separator = static_cast<int16_t>(pos);
      g.separatorLength = static_cast<int16_t>(RunLength(picture + pos));
      pos += g.separatorLength;
    }
  }
  return count;
}

namespace {

int FirstOf(const char* p, char c) {
  const char* at = strchr(p, c);
  return at ? static_cast<int>(at - p) : -1;
}
int RunAt(const char* p, int at) { return at < 0 ? 0 : RunLength(p + at); }
int EarliestOf(std::initializer_list<int> positions) {
  int best = -1;
  for (int p : positions)
    if (p >= 0 && (best < 0 || p < best)) best = p;
  return best;
}

// Characters a part with variable-length fields takes in text; -1 or 0 when it
// does not line up.
int PartLength(const PictureGroup* groups, int count, const char* picture, const char* text,
               bool date) {
  // For "d.m.yyyy" and "7.11.2024" the dots end the first two fields: the position goes 2, 5, 9,
  // and 9 is returned.
  int pos = 0;
  for (int i = 0; i < count; ++i) {
    const PictureGroup& g = groups[i];
    char letter = picture[g.field];
    std::string sep(picture + g.separator, static_cast<size_t>(g.separatorLength));
    int length = g.fieldLength;
    bool variable = date ? (letter == 'd' || letter == 'm') : (letter == 'H' || letter == 'm' ||
                                                                letter == 's');
    if (g.fieldLength == 1 && variable) {
      // With no separator nothing marks where the field stops, so it must be the last group and
      // takes up to two digits.
      if (sep.empty()) {
        if (i + 1 < count) return -1;
        length = 0;
        while (length < 2 && isdigit(static_cast<unsigned char>(text[pos + length]))) ++length;
      } else {
        const char* at = strstr(text + pos, sep.c_str());
        if (!at) return -1;
        length = static_cast<int>(at - (text + pos));
      }
    } else if (date && g.fieldLength == 4 && (letter == 'm' || letter == 'w')) {
      length = letter == 'm' ? MatchNamePrefix(text + pos, kMonths, 12)
                             : MatchNamePrefix(text + pos, kWeekdays, 7);
      if (length == 0) return 0;
    }
    pos += length + g.separatorLength;
    // Keeps the next search from starting beyond the end of text.
    if (pos > static_cast<int>(strlen(text))) return -1;
  }
  return pos;
}

// The fraction of text's time part; text is cut to the time fields.
bool ExtractFraction(const TS_PICT_DESC* desc, char* text, int* fraction) {
  int start = 0;
  // With the fraction last, its start is found by walking the time fields. "14.05.09.123456" under
  // "HH.mm.ss" reaches 8, the fraction starts at 9, and text is cut to "14.05.09".
  if (!desc->fractionFirst) {
    int pos = 0;
    for (int i = 0; i < desc->timeGroups && i < 3; ++i) {
      const PictureGroup& g = desc->time[i];
      char letter = desc->timePicture[g.field];
      if (letter != 'H' && letter != 'm' && letter != 's') return false;
      bool last = i + 1 == desc->timeGroups;
      std::string sep = last ? std::string(desc->fractionSeparator)
                             : std::string(desc->timePicture + g.separator,
                                           static_cast<size_t>(g.separatorLength));
      if (sep.empty()) {
        pos += g.fieldLength;
      } else {
        const char* at = strstr(text + pos, sep.c_str());
        if (!at) return false;
        pos = static_cast<int>(at - text) + (last ? 0 : static_cast<int>(sep.size()));
      }
    }
    start = pos + desc->fractionSeparatorLength;
  }
  if (start > static_cast<int>(strlen(text))) return false;
  int digits = static_cast<int>(strspn(text + start, "0123456789"));
  // A separator sets the digits apart, so their number must match exactly; without one, further
  // digits may belong to the time fields.
  if (desc->fractionSeparatorLength && digits != desc->fractionDigits) return false;
  if (digits < desc->fractionDigits) return false;
  int v = 0;
  for (int i = 0; i < desc->fractionDigits; ++i) v = v * 10 + (text[start + i] - '0');
  *fraction = v;
  if (desc->fractionFirst) {
    int drop = desc->fractionDigits + desc->fractionSeparatorLength;
    memmove(text, text + drop, strlen(text + drop) + 1);
  } else {
    text[start - desc->fractionSeparatorLength] = 0;
  }
  return true;
}

int TsPartLength(const TS_PICT_DESC* d, const char* text, bool date) {
  if (date)
    return d->dateVariable ? PartLength(d->date, d->dateGroups, d->datePicture, text, true)
                           : static_cast<int>(strlen(d->datePicture));
  return d->timeVariable ? PartLength(d->time, d->timeGroups, d->timePicture, text, false)
                         : static_cast<int>(strlen(d->timePicture));
}

bool ParseTsDatePart(const TS_PICT_DESC* d, const char* text, int* length, int* y, int* m,
                     int* day) {
  int n = TsPartLength(d, text, true);
  if (n <= 0 || n > static_cast<int>(strlen(text))) return false;
  char part[kMaxTimestampText + 1];
  memcpy(part, text, static_cast<size_t>(n));
  part[n] = 0;
  *length = n;
  // The fallback pictures apply here too, so a text of the right length in one of those forms can
  // pass although the picture differs. *length tells the caller where the part ends.
  return ParseDateAnyPicture(d->datePicture, part, y, m, day) != 0;
}

bool ParseTsTimePart(const TS_PICT_DESC* d, const char* text, int* length, int* h, int* m,
                     int* s) {
  int n = TsPartLength(d, text, false);
  if (n <= 0 || n > static_cast<int>(strlen(text))) return false;
  char part[kMaxTimestampText + 1];
  memcpy(part, text, static_cast<size_t>(n));
  part[n] = 0;
  *length = n;
  return ParseTimeAnyPicture(d->timePicture, part, h, m, s) != 0;
}

}  // namespace

bool CompileTimestampPicture(TS_PICT_DESC* desc, const char* picture) {
  *desc = TS_PICT_DESC{};
  size_t len = strlen(picture);
  if (len == 0 || len > 255) return false;
  memcpy(desc->picture, picture, len + 1);
  const char* p = desc->picture;
  // Case separates the parts: y, m, d and w are the date, H, M, S and N the time, so 'm' is a
  // month and 'M' a minute. Year, month, hour and minute are required.
  int y = FirstOf(p, 'y'), m = FirstOf(p, 'm'), d = FirstOf(p, 'd'), w = FirstOf(p, 'w');
  if (y < 0 || m < 0) return false;
  int mRun = RunAt(p, m), dRun = RunAt(p, d), wRun = RunAt(p, w);
  int dateStart = EarliestOf({y, m, d, w});
  // Single letters and full names vary in length in the text, so such parts are measured by
  // PartLength.
  desc->dateVariable = dRun == 1 || mRun == 1 || mRun == 4 || wRun == 4;
  int H = FirstOf(p, 'H'), M = FirstOf(p, 'M'), S = FirstOf(p, 'S'), N = FirstOf(p, 'N');
  if (H < 0 || M < 0) return false;
  int timeStart = EarliestOf({H, M, S, N});
  desc->timeVariable = RunAt(p, H) == 1 || RunAt(p, M) == 1 || (S >= 0 && RunAt(p, S) == 1);
  // The picture begins with a letter of its first part.
  if (dateStart != 0 && timeStart != 0) return false;
  int n = static_cast<int>(len);
  int dateEnd, timeEnd;
  desc->dateFirst = dateStart == 0;
  // For "yyyy-mm-dd-HH.MM.SS.NNNNNN" the time starts at 11 and the character at 10 is the gap, so
  // the date runs from 0 up to 10 and the time from 11 up to 26. Just one character between the
  // parts is taken as gap.
  if (desc->dateFirst) {
    dateEnd = timeStart;
    timeEnd = n;
    if (!IsPictureLetter(p[timeStart - 1])) dateEnd--, desc->gap = 1;
  } else {
    timeEnd = dateStart;
    dateEnd = n;
    if (!IsPictureLetter(p[dateStart - 1])) timeEnd--, desc->gap = 1;
  }
  if (dateEnd <= dateStart || timeEnd <= timeStart) return false;
  int fracStart = -1, fracEnd = -1;  // the fraction with its separator
  if (N >= 0) {
    int nRun = RunAt(p, N);
    if (nRun > 6 || N + nRun > timeEnd) return false;
    desc->fractionDigits = nRun;
    int sepFrom, sepTo;
    if (N == timeStart) {
      // A leading fraction owns the separators up to the first H, M or S, and the time part then
      // starts behind them.
      desc->fractionFirst = true;
      sepFrom = N + nRun;
      sepTo = sepFrom;
      while (sepTo < timeEnd && !strchr("HMS", p[sepTo])) ++sepTo;
      fracStart = N;
      fracEnd = sepTo;
      timeStart = sepTo;
    } else {
      sepTo = N;
      sepFrom = N;
      while (sepFrom > timeStart && !strchr("HMS", p[sepFrom - 1])) --sepFrom;
      // The fraction must end the time part.
      if (N + nRun != timeEnd) return false;
      fracStart = sepFrom;
      fracEnd = timeEnd;
      // In the same example the point at 19 joins the fraction, which leaves "HH.MM.SS" as the
      // time.
      timeEnd = sepFrom;
    }
    if (sepTo - sepFrom > 31) return false;
    desc->fractionSeparatorLength = sepTo - sepFrom;
    memcpy(desc->fractionSeparator, p + sepFrom, static_cast<size_t>(sepTo - sepFrom));
  }
  (void)fracStart;
  (void)fracEnd;
  if (dateEnd - dateStart > 127 || timeEnd - timeStart > 127 || timeEnd <= timeStart) return false;
  desc->dateOffset = dateStart;
  desc->timeOffset = timeStart;
  memcpy(desc->timePicture, p + timeStart, static_cast<size_t>(timeEnd - timeStart));
  // Time pictures here write minutes and seconds as m and s, and ExtractFraction and PartLength
  // look for those letters.
  for (char* c = desc->timePicture; *c; ++c) {
    if (*c == 'M') *c = 'm';
    if (*c == 'S') *c = 's';
  }
  memcpy(desc->datePicture, p + dateStart, static_cast<size_t>(dateEnd - dateStart));
  // When reached through the timestamp cache, this check may look in the date cache, so one lookup
  // can nest inside another.
  if (!IsValidDatePicture(desc->datePicture)) return false;
  desc->dateGroups = SplitPictureGroups(desc->datePicture, desc->date);
  if (!IsValidTimePicture(desc->timePicture)) return false;
  desc->timeGroups = SplitPictureGroups(desc->timePicture, desc->time);
  return true;
}

// text and picture need no terminator, their lengths count. out receives 26 characters and a zero
// in the built-in form; on false it is untouched.
bool ConvertTimestampText(const char* text, int textLength, const char* picture,
                          int pictureLength, char* out) {
  if (textLength < 0 || textLength > kMaxTimestampText || pictureLength <= 0 ||
      pictureLength > 255)
    return false;
  char pic[256];
  memcpy(pic, picture, static_cast<size_t>(pictureLength));
  pic[pictureLength] = 0;
  const TS_PICT_DESC* d = TimeStampPicCache().Lookup(pic);
  if (!d) return false;
  char work[kMaxTimestampText + 1];
  memcpy(work, text, static_cast<size_t>(textLength));
  work[textLength] = 0;
  int y, mo, day, h = 0, mi = 0, s = 0, frac = 0, length = 0;
  if (d->dateFirst) {
    if (!ParseTsDatePart(d, work, &length, &y, &mo, &day)) return false;
    // For a date of 10 characters and a gap of 1 the time starts at 11.
    int at = length + d->gap;
    if (at > textLength) return false;
    char* timeText = work + at;
    if (d->fractionDigits && !ExtractFraction(d, timeText, &frac)) return false;
    if (!ParseTsTimePart(d, timeText, &length, &h, &mi, &s)) return false;
  } else {
    char timeText[kMaxTimestampText + 1];
    // ExtractFraction cuts or shifts its text, so it works on a copy and the date is still read
    // from work.
    memcpy(timeText, work, static_cast<size_t>(textLength) + 1);
    if (d->fractionDigits && !ExtractFraction(d, timeText, &frac)) return false;
    int timeLength = 0;
    if (!ParseTsTimePart(d, timeText, &timeLength, &h, &mi, &s)) return false;
    int at = timeLength + d->gap + (d->fractionDigits ? d->fractionDigits +
                                                            d->fractionSeparatorLength
                                                      : 0);
    if (at > textLength) return false;
    if (!ParseTsDatePart(d, work + at, &length, &y, &mo, &day)) return false;
  }
  FormatTimestampPicture(kDefaultTimestamp, out, y, mo, day, h, mi, s, frac);
  return true;
}

}  // namespace loader
