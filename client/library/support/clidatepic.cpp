// Date pictures: presets, picture sections, the text form, parse and format.
#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/library/support/clipicture.h"

namespace {

// The 19 names share one index: 0 to 6 are the days from Sunday, 7 to 18 the months from January.
// nameSlot turns it into a slot of the record, index 8 being month[1], February. The other name
// tables and the items in applySystem must keep this order.
const char* const kEnglish[19] = {"Sunday",    "Monday",   "Tuesday",  "Wednesday", "Thursday",
                                  "Friday",    "Saturday", "January",  "February",  "March",
                                  "April",     "May",      "June",     "July",      "August",
                                  "September", "October",  "November", "December"};
// UTF-8; where the codeset cannot hold the accented letter a blank stands.
// clang-format off
const char* const kFrench[19][2] = {
    {"dimanche", nullptr},  {"lundi", nullptr},   {"mardi", nullptr},
    {"mercredi", nullptr},  {"jeudi", nullptr},   {"vendredi", nullptr},
    {"samedi", nullptr},    {"janvier", nullptr}, {"f\303\251vrier", "f vrier"},
    {"mars", nullptr},      {"avril", nullptr},   {"mai", nullptr},
    {"juin", nullptr},      {"juillet", nullptr}, {"ao\303\273t", "ao t"},
    {"septembre", nullptr}, {"octobre", nullptr}, {"novembre", nullptr},
    {"d\303\251cembre", "d cembre"}};
// clang-format on
const char* const kGerman[19][2] = {
    {"Sonntag", nullptr},    {"Montag", nullptr},     {"Dienstag", nullptr}, {"Mittwoch", nullptr},
    {"Donnerstag", nullptr}, {"Freitag", nullptr},    {"Samstag", nullptr},  {"Januar", nullptr},
    {"Februar", nullptr},    {"M\xc3\xa4rz", "M rz"}, {"April", nullptr},    {"Mai", nullptr},
    {"Juni", nullptr},       {"Juli", nullptr},       {"August", nullptr},   {"September", nullptr},
    {"Oktober", nullptr},    {"November", nullptr},   {"Dezember", nullptr}};

char* nameSlot(CliDatePicture* r, int i) { return i < 7 ? r->day[i] : r->month[i - 7]; }
const char* nameSlot(const CliDatePicture* r, int i) { return i < 7 ? r->day[i] : r->month[i - 7]; }

// Leaves a filled slot alone, which makes the order of the fill calls the order of precedence:
// names already set stay, then come those of the locale or a name table, and English ones last.
void fillEmpty(CliDatePicture* r, int i, const char* name) {
  char* slot = nameSlot(r, i);
  if (slot[0] == '\0') CliPicCopy(slot, name, kCliPictureNameSize);
}

void fillNames(CliDatePicture* r, const char* const (*set)[2]) {
  for (int i = 0; i < 19; ++i) {
    std::string local;
    if (CliUtf8ToCodeset(set[i][0], &local)) {
      fillEmpty(r, i, local.c_str());
    } else {
      fillEmpty(r, i, set[i][1]);
    }
  }
}

void fillEnglish(CliDatePicture* r) {
  for (int i = 0; i < 19; ++i) fillEmpty(r, i, kEnglish[i]);
}

void applySystem(CliDatePicture* r) {
  // A locale object of its own, taken from the environment, leaves the locale of the process
  // untouched.
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) {
    CliPicCopy(r->picture, "yyyy-mm-dd", kCliPictureSize);
    return;
  }
  std::string picture;
  static constexpr CliPicConversion conversions[] = {{'d', "dd"},   {'e', "d"},    {'m', "mm"},
                                                     {'y', "yy"},   {'Y', "yyyy"}, {'b', "mmm"},
                                                     {'B', "mmmm"}, {'a', "www"},  {'A', "wwww"}};
  // The picture is tried on a scratch record, because a compile that meets a bad token resets the
  // record it is given and would wipe names already in r.
  CliDatePicture scratch = {};
  if (!CliPicFromFormat(nl_langinfo_l(D_FMT, loc), conversions, 9, &picture) ||
      CliDatePictureCompile(&scratch, picture.c_str()) < 0)
    picture = "yyyy-mm-dd";
  CliPicCopy(r->picture, picture.c_str(), kCliPictureSize);
  static constexpr nl_item items[19] = {DAY_1, DAY_2, DAY_3,  DAY_4,  DAY_5, DAY_6, DAY_7,
                                        MON_1, MON_2, MON_3,  MON_4,  MON_5, MON_6, MON_7,
                                        MON_8, MON_9, MON_10, MON_11, MON_12};
  for (int i = 0; i < 19; ++i) {
    const char* name = nl_langinfo_l(items[i], loc);
    if (name && *name) fillEmpty(r, i, name);
  }
  // Freed last: the strings from nl_langinfo_l belong to loc and are in the record by now.
  freelocale(loc);
}

// Applies a preset; false when the name is none of them.
bool applyPreset(CliDatePicture* r, const char* name) {
  struct Preset {
    const char* name;
    const char* picture;
    int names;  // 0 English, 1 French, 2 German, 3 the locale's
  };
  static constexpr Preset presets[] = {{"iso", "yyyy-mm-dd", 0}, {"us", "m/d/yyyy", 0},
                                       {"uk", "dd/mm/yyyy", 0},  {"ca", "dd/mm/yyyy", 0},
                                       {"qc", "yyyy-mm-dd", 1},  {"fr", "dd/mm/yyyy", 1},
                                       {"de", "dd.mm.yyyy", 2},  {"system", nullptr, 3}};
  for (const Preset& p : presets) {
    if (!CliPicNameEqual(p.name, name)) continue;
    if (p.names == 3) {
      applySystem(r);
    } else {
      CliPicCopy(r->picture, p.picture, kCliPictureSize);
    }
    if (p.names == 1) fillNames(r, kFrench);
    if (p.names == 2) fillNames(r, kGerman);
    // Fills what the locale or a name table left empty; after a full French or German set it
    // changes nothing.
    fillEnglish(r);
    r->pivotYear = 50;
    return true;
  }
  return false;
}

// -1 marks the pivot year as not given and the width as not compiled. Zero would not do for the
// pivot, because 0 is a legal setting.
void clear(CliDatePicture* r) {
  std::memset(r, 0, sizeof *r);
  r->pivotYear = -1;
  r->width = -1;
}

// Picture tokens, each the longest run the token table names.
enum ClidatepicToken {
  kBad,
  kDayOfYear,
  kDay2,
  kDay1,
  kWeekName,
  kWeekNameUp,
  kWeek3,
  kWeek3Up,
  kWeekNumber,
  kMonthName,
  kMonthNameUp,
  kMonth3,
  kMonth3Up,
  kMonth2,
  kMonth1,
  kYear4,
  kYear2,
  kYear1,
  kNothing,
  kAny,
  kLiteral
};

// The longest run wins and the rest starts a new token: "ddddd" is kDayOfYear then kDay2, "yyy" is
// kYear2 then kYear1. *p must not be NUL, or counting the run would go past the end of the text.
ClidatepicToken nextToken(const char* p, int32_t* length) {
  char c = *p;
  int32_t run = 1;
  while (p[run] == c) ++run;
  *length = 1;
  auto take = [&](int32_t n, ClidatepicToken t) {
    *length = n;
    return t;
  };
  switch (c) {
    case 'd':
      return run >= 3 ? take(3, kDayOfYear) : run == 2 ? take(2, kDay2) : kDay1;
    case 'w':
      return run >= 4   ? take(4, kWeekName)
             : run == 3 ? take(3, kWeek3)
             : run == 2 ? take(2, kWeekNumber)
                        : kBad;
    // Capitals stand for names in upper case, so runs shorter than three have no token, here and
    // for 'M'.
    case 'W':
      return run >= 4 ? take(4, kWeekNameUp) : run == 3 ? take(3, kWeek3Up) : kBad;
    case 'm':
      return run >= 4   ? take(4, kMonthName)
             : run == 3 ? take(3, kMonth3)
             : run == 2 ? take(2, kMonth2)
                        : kMonth1;
    case 'M':
      return run >= 4 ? take(4, kMonthNameUp) : run == 3 ? take(3, kMonth3Up) : kBad;
    case 'y':
      return run >= 4 ? take(4, kYear4) : run >= 2 ? take(2, kYear2) : kYear1;
    case '%':
      return kNothing;
    case '_':
      return kAny;
    default:
      return CliPictureSeparator(static_cast<unsigned char>(c)) ? kLiteral : kBad;
  }
}

// Measured in bytes, from the names now in the record. Names changed after a compile leave the
// stored width out of date.
int32_t longest(const CliDatePicture* r, int first, int count, bool three) {
  int32_t best = 0;
  for (int i = first; i < first + count; ++i) {
    const char* name = nameSlot(r, i);
    int32_t n = three ? CliPicPrefixBytes(name, 3) : static_cast<int32_t>(std::strlen(name));
    if (n > best) best = n;
  }
  return best;
}

// Before 1800 the Julian rule holds, so 1700 is a leap year. No century year lies between the
// change of calendar in September 1752 and 1800, so this limit gives the same answers as the exact
// date would. Later, 1900 is not a leap year and 2000 is.
bool clidatepic_leap(int32_t year) {
  if (year % 4 != 0) return false;
  if (year < 1800) return true;
  return year % 100 != 0 || year % 400 == 0;
}

// September 1752 has 19 days, because the 3rd to the 13th were left out when the calendar changed.
// month must be 1 to 12, as it indexes the table.
int32_t monthLength(int32_t year, int32_t month) {
  static constexpr int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && clidatepic_leap(year)) return 29;
  if (year == 1752 && month == 9) return 19;
  return days[month - 1];
}

// Matches one of the names [first, first + count) at the text; the longest
// that matches wins. Returns its index or -1.
int matchName(const CliDatePicture* r, int first, int count, bool three, const char* text,
              int32_t* used) {
  int found = -1;
  int32_t best = 0;
  for (int i = first; i < first + count; ++i) {
    const char* name = nameSlot(r, i);
    int32_t n = three ? CliPicPrefixBytes(name, 3) : static_cast<int32_t>(std::strlen(name));
    // Asking for more than best lets the first of equally long names win, and keeps empty names,
    // with n = 0, from matching.
    if (n > best && CliPicPrefixEqual(text, name, n)) {
      best = n;
      found = i - first;
    }
  }
  *used = best;
  return found;
}

// The fixed pictures: number, literal, number, literal, number.
bool parseFixed(const CliDatePicture* r, const char* text, int32_t* pos, int32_t* year,
                int32_t* month, int32_t* day) {
  // A negative count allows fewer digits, so 3/4/2024 fits m/d/yyyy, while the other fixed
  // pictures want their leading zeros.
  struct Field {
    int32_t* value;
    int32_t count, minimum, maximum;
  };
  Field f[3];
  char separator = '-';
  // The kinds are those that CliDatePictureCompile assigns; a new one has to be added there, here
  // and in CliDateFormat. Without a record the default case, yyyy-mm-dd, applies.
  switch (r ? r->kind : 1) {
    case 2:
      f[0] = {month, -2, 1, 12}, f[1] = {day, -2, 1, 31}, f[2] = {year, 4, 1, 9999};
      separator = '/';
      break;
    case 3:
    case 7:
      f[0] = {day, 2, 1, 31}, f[1] = {month, 2, 1, 12}, f[2] = {year, 4, 1, 9999};
      separator = r->kind == 3 ? '/' : '.';
      break;
    default:
      f[0] = {year, 4, 1, 9999}, f[1] = {month, 2, 1, 12}, f[2] = {day, 2, 1, 31};
  }
  for (int i = 0; i < 3; ++i) {
    // At the end of the text the NUL differs from the separator, so the parse fails before it
    // could read further.
    if (i > 0 && text[(*pos)++] != separator) return false;
    int32_t v = CliPictureReadNumber(text, pos, f[i].count, f[i].minimum, f[i].maximum);
    if (v < 0) return false;
    *f[i].value = v;
  }
  return true;
}

// Three numbers, each as "%0<width>ld" writes it, a separator between them.
void fields(char* out, long a, int32_t aWidth, long b, int32_t bWidth, long c, int32_t cWidth, char separator) {
  // CliPicNumber returns the place behind its digits, where the separator goes.
  out = CliPicNumber(out, a, aWidth);
  *out++ = separator;
  out = CliPicNumber(out, b, bWidth);
  *out++ = separator;
  CliPicNumber(out, c, cWidth);
}

}  // namespace

// Letters and digits lie outside these ranges, and so do '%' and '_', which have tokens of their
// own. What is neither a token nor accepted here makes a picture invalid in nextToken.
int32_t CliPictureSeparator(int32_t c) {
  if (c == 9 || c == 32 || c == 34 || c == 36 || c == 96) return 1;
  if ((c >= 38 && c <= 47) || (c >= 58 && c <= 60) || (c >= 62 && c <= 64)) return 1;
  if ((c >= 91 && c <= 94) || (c >= 123 && c <= 125)) return 1;
  return 0;
}

// A positive count asks for exactly that many digits. A negative one allows up to that many and
// stops before a digit that would pass the maximum: with count -2 and maximum 12, "15" reads 1 and
// leaves the 5. Characters before the first digit are skipped. -1 means no digit, -2 a wrong count
// or range; *position then stays where it was.
int32_t CliPictureReadNumber(const char* text, int32_t* position, int32_t count, int32_t minimum,
                             int32_t maximum) {
  int32_t p = *position;
  while (text[p] && !(text[p] >= '0' && text[p] <= '9')) ++p;
  if (!(text[p] >= '0' && text[p] <= '9')) return -1;
  int64_t value = 0;
  int32_t digits = 0;
  int32_t limit = count > 0 ? count : -count;
  while (digits < limit && text[p] >= '0' && text[p] <= '9') {
    int64_t next = value * 10 + (text[p] - '0');
    if (count < 0 && digits > 0 && next > maximum) break;
    value = next;
    ++digits, ++p;
  }
  if ((count > 0 && digits != count) || value < minimum || value > maximum) return -2;
  *position = p;
  return static_cast<int32_t>(value);
}

// Checks a picture token by token, stores it and returns the number of bytes a formatted date can
// take: yyyy-mm-dd gives 4 + 1 + 2 + 1 + 2 = 10. With a null picture it returns the stored width,
// or compiles the record's own picture if there is none.
int32_t CliDatePictureCompile(CliDatePicture* record, const char* picture) {
  if (!record) return -2;
  if (!picture) {
    if (record->width >= 0) return record->width;
    picture = record->picture;
  }
  std::string source(picture);  // the record's own picture is rewritten below
  char compiled[kCliPictureSize] = {};
  int32_t used = 0, width = 0, dayNames = 0, day3 = 0, monthNames = 0, month3 = 0;
  for (const char* p = source.c_str(); *p;) {
    int32_t length = 0;
    ClidatepicToken t = nextToken(p, &length);
    if (t == kBad) {
      // Sets the record anew from the default setting, which also drops its names and pivot year.
      // The caller still gets -2.
      CliDatePictureSet(record, nullptr);
      return -2;
    }
    // The record is still untouched at this point, as the picture is gathered in compiled and
    // copied after the loop.
    if (used + length > kCliPictureSize - 1) return -401;
    std::memcpy(compiled + used, p, static_cast<size_t>(length));
    used += length;
    p += length;
    switch (t) {
      case kDayOfYear:
        width += 3;
        break;
      case kWeekName:
      case kWeekNameUp:
        ++dayNames;
        break;
      case kWeek3:
      case kWeek3Up:
        ++day3;
        break;
      case kMonthName:
      case kMonthNameUp:
        ++monthNames;
        break;
      case kMonth3:
      case kMonth3Up:
        ++month3;
        break;
      case kYear4:
      case kYear1:
        width += 4;
        break;
      case kNothing:
        break;
      case kWeekNumber:
      case kAny:
      case kLiteral:
        width += 1;
        break;
      default:
        // The short forms kDay1 and kMonth1 count 2 as well, for days and months from 10 on.
        width += 2;
    }
  }
  std::memcpy(record->picture, compiled, sizeof compiled);
  // Each use of a name counts as the longest one possible. With English names "wwww, d" takes 9
  // for Wednesday, 1 + 1 for the comma and the blank and 2 for the day, 13 in sum.
  width += dayNames * longest(record, 0, 7, false) + day3 * longest(record, 0, 7, true);
  width += monthNames * longest(record, 7, 12, false) + month3 * longest(record, 7, 12, true);
  static constexpr struct {
    const char* picture;
    int32_t kind;
  } kinds[] = {{"yyyy-mm-dd", 1}, {"m/d/yyyy", 2}, {"dd/mm/yyyy", 3}, {"dd.mm.yyyy", 7}};
  // A picture that equals one of these exactly takes the direct way through parseFixed and fields.
  // Kind 0 is walked token by token.
  record->kind = 0;
  for (const auto& k : kinds)
    if (std::strcmp(compiled, k.picture) == 0) record->kind = k.kind;
  record->width = width;
  return width;
}

// If CliPicResolve leaves a section name, the picture, names and pivot year are read from that
// section of the settings. If it returns 0, setting itself is compiled as the picture. With a null
// record a temporary one is filled, so the caller gets just the width or an error.
int32_t CliDatePictureSet(CliDatePicture* record, const char* setting) {
  CliDatePicture local;
  if (!record) record = &local;
  clear(record);
  std::string section;
  auto apply = [](void* r, const char* name) {
    return applyPreset(static_cast<CliDatePicture*>(r), name);
  };
  int32_t produced = CliPicResolve(setting, record, apply, &section);
  if (produced < 0) return produced;
  if (!section.empty()) {
    const char* name = section.c_str();
    int32_t r = CliPicReadKey(record->picture, kCliPictureSize, name, "DATEPICTURE");
    for (int i = 0; i < 19 && r >= 0; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, i < 7 ? "DAY%d" : "MONTH%d", i < 7 ? i + 1 : i - 6);
      // i = 0 gives DAY1, i = 7 gives MONTH1 and i = 18 gives MONTH12. The loop stops at the first
      // failing key, whose code is returned below.
      r = CliPicReadKey(nameSlot(record, i), kCliPictureNameSize, name, key);
    }
    char value[kCliIniArgSize];
    if (r >= 0 && (r = CliPicReadKey(value, sizeof value, name, "PIVOTYEAR")) > 0) {
      int64_t pivot = -1;
      if (CliParseInt64(&pivot, value) < 0 || pivot < 0 || pivot > 100) return -106;
      record->pivotYear = static_cast<int32_t>(pivot);
    }
    if (r < 0) return r;
  }
  // Comes after the section has been read, so that the section's names win over the English ones.
  fillEnglish(record);
  if (record->pivotYear < 0) record->pivotYear = 50;
  // Without a stored width, CliDatePictureCompile has to work it out even if it is handed a null
  // picture.
  record->width = -1;
  return CliDatePictureCompile(record, produced ? record->picture : setting);
}

int32_t CliDatePictureWidth(CliDatePicture* record) {
  if (record) return CliDatePictureCompile(record, nullptr);
  return CliDatePictureSet(nullptr, nullptr);
}

// Reads the form that CliDatePictureText writes. If none of its keys is found, the whole text, up
// to 256 bytes, is the picture; if there are keys but no DatePicture, the picture is yyyy-mm-dd.
int32_t CliDatePictureFromText(CliDatePicture* record, const char* text) {
  CliDatePicture local;
  if (!record) record = &local;
  clear(record);
  char value[kCliIniArgSize];
  bool any = false;
  if (text && CliKeyValueGet(value, text, "PivotYear") == 0) {
    record->pivotYear = static_cast<int32_t>(std::strtol(value, nullptr, 10));
    any = true;
  }
  for (int i = 0; i < 19 && text; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, i < 7 ? "Day%d" : "Month%d", i < 7 ? i + 1 : i - 6);
    // A name that the text lacks leaves its slot empty for fillEnglish.
    if (CliKeyValueGet(value, text, key) == 0) {
      CliPicCopy(nameSlot(record, i), value, kCliPictureNameSize);
      any = true;
    }
  }
  std::string picture;
  if (text && CliKeyValueGet(value, text, "DatePicture") == 0) {
    picture = value;
  } else if (!any && text) {
    picture.assign(text, CliStrnLen(text, 256));
  }
  fillEnglish(record);
  if (record->pivotYear == -1) record->pivotYear = 50;
  if (picture.empty()) picture = "yyyy-mm-dd";
  return CliDatePictureCompile(record, picture.c_str());
}

// Call it with out null to learn the size, NUL included, then with a buffer of that size. A null
// record is written as the default setting.
int32_t CliDatePictureText(char* out, const CliDatePicture* record) {
  CliDatePicture iso;
  if (!record) {
    CliDatePictureSet(&iso, nullptr);
    record = &iso;
  }
  std::string text = "DatePicture='" + std::string(record->picture) +
                     "';PivotYear=" + std::to_string(record->pivotYear) + ";";
  for (int i = 0; i < 19; ++i) {
    text += i < 7 ? "Day" + std::to_string(i + 1) : "Month" + std::to_string(i - 6);
    text += "='" + std::string(nameSlot(record, i)) + "';";
  }
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int32_t>(text.size()) + 1;
}

// Returns 1 with the date, or 0 with *out at 0, 0, 0; a null text gives today. Parts not read stay
// at -1, so that the end of the method can tell them from read ones and fill them in.
int32_t CliDateParse(CliDate* out, const CliDatePicture* record, const char* text) {
  CliDate result{0, 0, 0};
  if (out) *out = result;
  if (!text) {
    CliDateToday(&result);
    if (out) *out = result;
    return 1;
  }
  int32_t year = -1, month = -1, day = -1, dayOfYear = -1;
  int32_t pos = 0;
  const char* left = "";  // the picture not walked
  int32_t kind = record ? record->kind : 1;
  if (record && record->width < 0) kind = 0;  // not compiled: walk it
  if (kind != 0) {
    if (!parseFixed(record, text, &pos, &year, &month, &day)) return 0;
    left = record ? record->picture : "yyyy-mm-dd";
  } else {
    const char* p = record->picture;
    // Stops when either side ends; what is left of the picture is judged after the loop.
    while (*p && text[pos]) {
      int32_t length = 0;
      ClidatepicToken t = nextToken(p, &length);
      // v holds the outcome of the token: a negative one fails the parse, while tokens that read
      // nothing pass with 0.
      int32_t used = 0, v = 0;
      switch (t) {
        case kDayOfYear:
          v = dayOfYear = CliPictureReadNumber(text, &pos, -3, 1, 366);
          break;
        case kDay2:
          v = day = CliPictureReadNumber(text, &pos, 2, 1, 31);
          break;
        case kDay1:
          v = day = CliPictureReadNumber(text, &pos, -2, 1, 31);
          break;
        case kWeekNumber:
          // A weekday, as a number here or as a name below, must be readable but is not compared
          // with the date.
          v = CliPictureReadNumber(text, &pos, 1, 1, 7);
          break;
        case kMonth2:
          v = month = CliPictureReadNumber(text, &pos, 2, 1, 12);
          break;
        case kMonth1:
          v = month = CliPictureReadNumber(text, &pos, -2, 1, 12);
          break;
        case kYear4:
          v = year = CliPictureReadNumber(text, &pos, 4, 1, 9999);
          break;
        case kYear1:
          v = year = CliPictureReadNumber(text, &pos, -4, 1, 9999);
          break;
        case kYear2:
          v = CliPictureReadNumber(text, &pos, 2, 0, 99);
          // With a pivot year of 50, 49 becomes 2049 and 50 becomes 1950.
          if (v >= 0) year = v + (v < record->pivotYear ? 2000 : 1900);
          break;
        case kWeekName:
        case kWeekNameUp:
        case kWeek3:
        case kWeek3Up:
          v = matchName(record, 0, 7, t == kWeek3 || t == kWeek3Up, text + pos, &used);
          pos += used;
          break;
        case kMonthName:
        case kMonthNameUp:
        case kMonth3:
        case kMonth3Up: {
          int found = matchName(record, 7, 12, t == kMonth3 || t == kMonth3Up, text + pos, &used);
          if (found >= 0) month = found + 1;
          v = found;
          pos += used;
          break;
        }
        case kNothing:
          break;
        case kAny:
          ++pos;
          break;
        case kLiteral:
          v = text[pos] == *p ? 0 : -1, pos += v == 0 ? 1 : 0;
          break;
        case kBad:
          return 0;
      }
      if (v < 0) return 0;
      p += length;
    }
    left = p;
  }
  bool all = year >= 0 && month >= 0 && day >= 0;
  char next = text[pos];
  // A complete date may be followed by a blank or '-' and further text, such as a time of day,
  // which is ignored. Otherwise what follows must start with a separator, '_' or '%', and the rest
  // of the picture may hold nothing but '_' and '%'. For the fixed pictures left is the whole
  // picture, so other trailing characters fail.
  if (!(all && (next == ' ' || next == '-')) && (next != '\0' || kind == 0)) {
    if (next != '\0' && next != '_' && next != '%' &&
        !CliPictureSeparator(static_cast<unsigned char>(next)))
      return 0;
    // "2024" read with yyyy-mm leaves "-mm" unwalked and is refused here.
    for (const char* p = left; *p; ++p)
      if (*p != '_' && *p != '%') return 0;
  }
  if (year < 0) return 0;
  if (dayOfYear >= 0) {
    // Day 60 of 2024 passes the 31 days of January and ends as 29 February. Day 366 of a shorter
    // year runs past December and is refused.
    int32_t m = 1, d = dayOfYear;
    while (m <= 12 && d > monthLength(year, m)) d -= monthLength(year, m++);
    if (m > 12) return 0;
    // Day 247 of 1752: January to August take 244, which leaves 3, and the third day of that
    // September was the 14th.
    if (year == 1752 && m == 9 && d > 2) d += 11;
    // A month or day that the text gives as well must agree with the day of the year.
    if ((month >= 0 && month != m) || (day >= 0 && day != d)) return 0;
    month = m, day = d;
  }
  // Missing parts mean the first: "2024" read with yyyy is 1 January 2024.
  if (month < 0) month = 1;
  if (day < 0) day = 1;
  if (!CliDateIsValid(year, month, day)) return 0;
  if (out) *out = CliDate{year, month, day};
  return 1;
}

// Returns 1 for a valid date and 0, with out empty, for others; with out null it just checks the
// date. out has to hold the width of the compiled picture and a NUL.
int32_t CliDateFormat(char* out, const CliDatePicture* record, const CliDate* date) {
  if (out) out[0] = '\0';
  CliDate today;
  if (!date) {
    CliDateToday(&today);
    date = &today;
  }
  if (!CliDateIsValid(date->year, date->month, date->day)) return 0;
  if (!out) return 1;
  long y = date->year, m = date->month, d = date->day;
  int32_t kind = record ? record->kind : 1;
  if (record && record->width < 0) kind = 0;
  switch (kind) {
    case 1:
      fields(out, y, 4, m, 2, d, 2, '-');
      return 1;
    case 2:
      fields(out, m, 0, d, 0, y, 4, '/');
      return 1;
    case 3:
      fields(out, d, 2, m, 2, y, 4, '/');
      return 1;
    case 7:
      fields(out, d, 2, m, 2, y, 4, '.');
      return 1;
    default:
      break;
  }
  // From here on record is not null, since without one kind is 1 and the switch has returned.
  int32_t yday = CliDateDayOfYear(date->year, date->month, date->day);
  int32_t wday = CliDateDayOfWeek(date->year, date->month, date->day);
  if (yday < 0 || wday < 0) return 0;
  std::string text;
  char number[24];
  auto name = [&](const char* n, bool three, bool upper) {
    std::string s(n, three ? static_cast<size_t>(CliPicPrefixBytes(n, 3)) : std::strlen(n));
    if (upper) CliStrUpper(s.data());
    text += s;
  };
  for (const char* p = record->picture; *p;) {
    int32_t length = 0;
    ClidatepicToken t = nextToken(p, &length);
    // Emptied for each token, because number is appended after the switch for names and literals
    // too.
    number[0] = '\0';
    switch (t) {
      case kDayOfYear:
        CliPicNumber(number, static_cast<long>(yday), 0);
        break;
      case kDay2:
        CliPicNumber(number, d, 2);
        break;
      case kDay1:
        CliPicNumber(number, d, 0);
        break;
      case kWeekNumber:
        // wday starts at 0 for Sunday, the written number at 1, which fits the range 1 to 7 that
        // CliDateParse reads.
        CliPicNumber(number, static_cast<long>(wday + 1), 0);
        break;
      case kMonth2:
        CliPicNumber(number, m, 2);
        break;
      case kMonth1:
        CliPicNumber(number, m, 0);
        break;
      case kYear4:
        CliPicNumber(number, y, 4);
        break;
      case kYear2:
        CliPicNumber(number, y % 100, 2);
        break;
      case kYear1:
        CliPicNumber(number, y, 0);
        break;
      case kWeekName:
      case kWeekNameUp:
      case kWeek3:
      case kWeek3Up:
        name(record->day[wday], t == kWeek3 || t == kWeek3Up, t == kWeekNameUp || t == kWeek3Up);
        break;
      case kMonthName:
      case kMonthNameUp:
      case kMonth3:
      case kMonth3Up:
        name(record->month[m - 1], t == kMonth3 || t == kMonth3Up,
             t == kMonthNameUp || t == kMonth3Up);
        break;
      case kLiteral:
        text.push_back(*p);
        break;
      // '_' and '%' write nothing, so text may come out shorter than the width, which counts one
      // byte for '_'.
      default:
        break;
    }
    text += number;
    p += length;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

void CliDateToday(CliDate* out) {
  if (out) CliDateFromMicroseconds(out, CliTime() * 1000000);
}

int32_t CliDateDayOfYear(int32_t year, int32_t month, int32_t day) {
  if (!CliDateIsValid(year, month, day)) return -1;
  int32_t n = day;
  for (int32_t m = 1; m < month; ++m) n += monthLength(year, m);  // September 1752 has 19
  // 14 September 1752 gives 244 + 14 - 11 = 247, the reverse of the step in CliDateParse. Later
  // months need no such step, as the loop counts that September with 19 days.
  if (year == 1752 && month == 9 && day > 2) n -= 11;
  return n;
}

// Returns 0 for Sunday to 6 for Saturday, or -1 for an invalid date. Each calendar counts from a
// day of its own whose weekday is known, so the two counts need not fit together.
int32_t CliDateDayOfWeek(int32_t year, int32_t month, int32_t day) {
  if (!CliDateIsValid(year, month, day)) return -1;
  // Days from 1 March of year 0 in the proleptic calendars.
  auto gregorian = [](int64_t y, int64_t m, int64_t d) {
    if (m <= 2) --y, m += 12;
    // (153 * (m - 3) + 2) / 5 gives the days from 1 March to the start of month m: 31 for April,
    // 61 for May. January and February count as months 13 and 14 of the year before, which puts
    // the leap day at the end.
    return 365 * y + y / 4 - y / 100 + y / 400 + (153 * (m - 3) + 2) / 5 + d;
  };
  auto julian = [](int64_t y, int64_t m, int64_t d) {
    if (m <= 2) --y, m += 12;
    return 365 * y + y / 4 + (153 * (m - 3) + 2) / 5 + d;
  };
  bool isJulian = year < 1752 || (year == 1752 && (month < 9 || (month == 9 && day <= 2)));
  int64_t days = isJulian ? julian(year, month, day) - julian(1752, 9, 2) + 3  // Wednesday
                          : gregorian(year, month, day) - gregorian(1984, 1, 1);
  // Dates before the starting day give a negative remainder: 31 December 1983 is -1, and (-1 + 7)
  // % 7 is 6, Saturday.
  return static_cast<int32_t>(((days % 7) + 7) % 7);
}

int64_t CliDateToMicroseconds(const CliDate* date) {
  if (!date) return 0;
  struct tm local = {};
  local.tm_year = date->year - 1900;
  local.tm_mon = date->month - 1;
  local.tm_mday = date->day;
  // In struct tm, -1 leaves open whether daylight saving time holds on that day. The hours stay 0,
  // so the moment meant is local midnight.
  local.tm_isdst = -1;
  int64_t seconds = CliMakeTime(&local);
  return seconds * 1000000;
}

void CliDateFromMicroseconds(CliDate* out, int64_t micros) {
  if (!out) return;
  // Division rounds toward zero, so a negative remainder takes off one more second: -1 microsecond
  // belongs to second -1, not 0. Otherwise a moment just before midnight could fall into the next
  // day.
  int64_t seconds = micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
  struct tm local = {};
  *out = CliDate{0, 0, 0};
  if (CliLocalTime(seconds, &local))
    *out = CliDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}
