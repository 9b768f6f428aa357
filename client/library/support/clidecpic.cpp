// Decimal pictures: presets, picture sections, the text form, width, format
// and the reading back into a plain decimal text.
#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/clipicture.h"

namespace {

// Returned for a key value that cannot be read, an unknown REGION name and symbols that check
// refuses.
constexpr int32_t kErrDecimal = -404;

// Zeroes the whole record first, so leadingZeros starts at 0 and nothing set earlier survives. The
// -1 in maxFractionDigits means no cap: shownFraction then uses the full scale.
void set(CliDecimalPicture* r, const char* decimal, const char* grouping, int32_t group,
         int32_t trailing) {
  std::memset(r, 0, sizeof *r);
  CliPicCopy(r->decimalSymbol, decimal, 4);
  CliPicCopy(r->groupingSymbol, grouping, 4);
  CliPicCopy(r->negativeSymbol, "-", 4);
  r->groupSize = group;
  r->maxFractionDigits = -1;
  r->negativeFormat = kCliNegativeLeft;
  r->trailingZeros = trailing;
}

// An empty symbol passes, which is how a picture goes without a grouping symbol.
bool allSeparators(const char* symbol) {
  for (const char* p = symbol; *p; ++p)
    if (!CliPictureSeparator(static_cast<unsigned char>(*p))) return false;
  return true;
}

void applySystem(CliDecimalPicture* r) {
  // These iso values stay in place when no locale can be opened. Region 0 takes the default branch
  // there, so the call does not lead back here.
  CliDecimalPresetByRegion(r, 0);
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char* group = nl_langinfo_l(THOUSEP, loc);
  const char* sizes = nl_langinfo_l(GROUPING, loc);
  // A symbol a picture cannot hold (such as a narrow no-break space) keeps the
  // iso decimal symbol; a grouping symbol becomes a blank.
  if (radix && *radix && std::strlen(radix) < 4 && allSeparators(radix))
    CliPicCopy(r->decimalSymbol, radix, 4);
  // A locale without a thousands separator gives "", which is kept as an empty symbol and not
  // turned into a blank.
  if (group)
    CliPicCopy(r->groupingSymbol, std::strlen(group) < 4 && allSeparators(group) ? group : " ", 4);
  // GROUPING is a string of group sizes, one per byte, and only the first is used. With 0 or
  // CHAR_MAX the locale does not group, and groupSize keeps the 0 of the iso preset.
  if (sizes && *sizes > 0 && *sizes != CHAR_MAX) r->groupSize = *sizes;
  // The strings from nl_langinfo_l belong to the locale, so they must be copied before it is
  // freed.
  freelocale(loc);
}

// The region numbers must match the switch in CliDecimalPresetByRegion. An unknown name returns
// false and leaves the record as it was, so the caller can go on to look for a section.
bool applyPreset(CliDecimalPicture* r, const char* name) {
  static constexpr struct {
    const char* name;
    int32_t region;
  } presets[] = {{"iso", 0}, {"us", 1}, {"uk", 2},    {"ca", 3},    {"qc", 4},
                 {"fr", 5},  {"de", 6}, {"enf", 100}, {"system", 7}};
  for (const auto& p : presets) {
    if (CliPicNameEqual(p.name, name)) {
      CliDecimalPresetByRegion(r, p.region);
      return true;
    }
  }
  return false;
}

int32_t check(const CliDecimalPicture* r) {
  if (!allSeparators(r->decimalSymbol) || !allSeparators(r->groupingSymbol) ||
      !allSeparators(r->negativeSymbol))
    return kErrDecimal;
  // CliDecimalParse tells the symbols apart by their text alone, so no two may be equal. Two empty
  // symbols count as equal too: a picture with no grouping symbol needs a negative symbol.
  if (std::strcmp(r->decimalSymbol, r->groupingSymbol) == 0 ||
      std::strcmp(r->decimalSymbol, r->negativeSymbol) == 0 ||
      std::strcmp(r->groupingSymbol, r->negativeSymbol) == 0)
    return kErrDecimal;
  return 0;
}

// Reads the keys of a picture section after its REGION.
int32_t readKeys(CliDecimalPicture* r, const char* section) {
  // One buffer serves all the lookups, so a value must be used before the next call of found.
  // After an error the keys read so far stay in the record.
  char value[kCliIniArgSize];
  // A key counts only when it is there: a result of 0 (no CORVANE) keeps the value.
  auto found = [&](const char* key) { return CliPicLookup(value, section, key) >= 1; };
  if (found("DECIMALSYMBOL")) CliPicCopy(r->decimalSymbol, value, 4);
  if (found("GROUPINGSYMBOL")) CliPicCopy(r->groupingSymbol, value, 4);
  if (found("NEGATIVESYMBOL")) CliPicCopy(r->negativeSymbol, value, 4);
  int64_t n = 0;
  if (found("DIGITGROUPING")) {
    if (CliParseInt64(&n, value) < 0 || n < 0 || n > INT32_MAX) return kErrDecimal;
    r->groupSize = static_cast<int32_t>(n);
  }
  if (found("MAXFRACTIONDIGITS")) {
    // Negative values are allowed here, unlike for the group size: each of them means no cap, just
    // as -1 does.
    if (CliParseInt64(&n, value) < 0 || n < INT32_MIN || n > INT32_MAX) return kErrDecimal;
    r->maxFractionDigits = static_cast<int32_t>(n);
  }
  if (found("NEGATIVEFORMAT")) {
    // The index in this table is stored as negativeFormat, so the order must agree with the
    // kCliNegative constants.
    static constexpr const char* formats[] = {"left", "right", "around", "none"};
    int32_t f = -1;
    for (int32_t i = 0; i < 4; ++i)
      if (CliPicNameEqual(formats[i], value)) f = i;
    if (f < 0) return kErrDecimal;
    r->negativeFormat = f;
  }
  int32_t* flags[] = {&r->leadingZeros, &r->trailingZeros};
  const char* keys[] = {"LEADINGZEROS", "TRAILINGZEROS"};
  for (int i = 0; i < 2; ++i) {
    if (!found(keys[i])) continue;
    if (CliPicNameEqual(value, "false") || std::strcmp(value, "0") == 0) {
      *flags[i] = 0;
    } else if (CliPicNameEqual(value, "true") || std::strcmp(value, "1") == 0) {
      *flags[i] = 1;
    } else {
      return kErrDecimal;
    }
  }
  return 0;
}

// With scale 5, a maximum of 2 gives 2, while a maximum of 8 or -1 gives 5.
int32_t shownFraction(const CliDecimalPicture* r, int32_t scale) {
  return r->maxFractionDigits >= 0 && r->maxFractionDigits < scale ? r->maxFractionDigits : scale;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWith(const char* text, const char* symbol) {
  size_t n = std::strlen(symbol);
  // Without the test of n, an empty symbol would match everywhere, and an empty negative symbol
  // would make every number negative.
  return n > 0 && std::strncmp(text, symbol, n) == 0;
}

// The caller owns iso and must keep it alive as long as the returned pointer is used.
const CliDecimalPicture* orIso(const CliDecimalPicture* r, CliDecimalPicture* iso) {
  if (r) return r;
  CliDecimalPresetByRegion(iso, 0);
  return iso;
}

}  // namespace

void CliDecimalPresetByRegion(CliDecimalPicture* record, int32_t region) {
  if (!record) return;
  switch (region) {
    case 1:
    case 2:
    case 3:
      set(record, ".", ",", 3, 0);
      break;
    case 4:
    case 5:
      set(record, ",", " ", 3, 0);
      break;
    case 6:
      set(record, ",", ".", 3, 0);
      break;
    case 7:
      applySystem(record);
      break;
    case 100:
      set(record, ",", ".", 3, 1);
      break;
    // Region 0 and all numbers without a case of their own end here, as the iso picture: no
    // grouping, and fractions filled with zeros.
    default:
      set(record, ".", "", 0, 1);
  }
}

// Built-in names are tried first, so a section that bears one of them is not reached. With a null
// record the work is done on a local one, which lets a caller just test a setting.
int32_t CliDecimalPictureSet(CliDecimalPicture* record, const char* setting) {
  CliDecimalPicture local;
  if (!record) record = &local;
  if (!setting || !*setting) {
    CliDecimalPresetByRegion(record, 0);
    return 0;
  }
  if (!applyPreset(record, setting)) {
    std::string section = "PICTURE " + std::string(setting, CliStrnLen(setting, 256));
    char value[kCliIniArgSize];
    int32_t r = CliPicLookup(value, section.c_str(), "REGION");
    // Without a REGION the section builds on iso; other negative results go back to the caller
    // unchanged.
    if (r == -104 || r == 0) {
      CliDecimalPresetByRegion(record, 0);
    } else if (r < 0) {
      return r;
    } else if (!applyPreset(record, value)) {
      return kErrDecimal;
    }
    // The keys must come after the region, because a preset overwrites the whole record.
    if ((r = readKeys(record, section.c_str())) < 0) return r;
  }
  return check(record);
}

int32_t CliDecimalPictureFromText(CliDecimalPicture* record, const char* text) {
  CliDecimalPicture local;
  if (!record) record = &local;
  // Keys missing from the text leave 0 or an empty symbol, not the iso values. A missing
  // max_decimal_digits therefore means no fraction digits at all.
  std::memset(record, 0, sizeof *record);
  if (!text) return 0;
  char value[kCliIniArgSize];
  char* symbols[] = {record->decimalSymbol, record->groupingSymbol, record->negativeSymbol};
  const char* symbolKeys[] = {"decimal_symbol", "grouping_symbol", "negative_symbol"};
  for (int i = 0; i < 3; ++i)
    if (CliKeyValueGet(value, text, symbolKeys[i]) == 0) CliPicCopy(symbols[i], value, 4);
  int32_t* numbers[] = {&record->groupSize, &record->maxFractionDigits, &record->negativeFormat,
                        &record->leadingZeros, &record->trailingZeros};
  const char* numberKeys[] = {"digit_grouping", "max_decimal_digits", "negative_format",
                              "leading_zeros", "trailing_zeros"};
  for (int i = 0; i < 5; ++i)
    if (CliKeyValueGet(value, text, numberKeys[i]) == 0)
      *numbers[i] = static_cast<int32_t>(std::strtol(value, nullptr, 10));
  return 0;
}

// Returns the size including the terminator. A null out asks for that size only. The key names are
// those that CliDecimalPictureFromText looks up, so both must change together.
int32_t CliDecimalPictureText(char* out, const CliDecimalPicture* record) {
  CliDecimalPicture iso;
  const CliDecimalPicture* r = orIso(record, &iso);
  char text[256];
  int n = std::snprintf(text, sizeof text,
                        "decimal_symbol='%s';grouping_symbol='%s';negative_symbol='%s';"
                        "digit_grouping=%ld;max_decimal_digits=%ld;negative_format=%ld;"
                        "leading_zeros=%ld;trailing_zeros=%ld;",
                        r->decimalSymbol, r->groupingSymbol, r->negativeSymbol,
                        static_cast<long>(r->groupSize), static_cast<long>(r->maxFractionDigits),
                        static_cast<long>(r->negativeFormat), static_cast<long>(r->leadingZeros),
                        static_cast<long>(r->trailingZeros));
  if (out) std::memcpy(out, text, static_cast<size_t>(n) + 1);
  return n + 1;
}

// Returns the longest text CliDecimalFormat can write for this precision and scale, without the
// terminator. For the us picture with precision 9 and scale 2 that is 3 for ".89", 1 for the sign,
// 7 digits and 2 commas, so 13, as in "-1,234,567.89".
int32_t CliDecimalPictureWidth(const CliDecimalPicture* record, int32_t precision, int32_t scale) {
  CliDecimalPicture iso;
  const CliDecimalPicture* r = orIso(record, &iso);
  if (scale < 0) scale = 0;
  if (precision <= scale) precision = scale;
  int32_t f = shownFraction(r, scale);
  int32_t width = f > 0 ? static_cast<int32_t>(std::strlen(r->decimalSymbol)) + f : 0;
  if (r->negativeFormat == kCliNegativeLeft || r->negativeFormat == kCliNegativeRight)
    width += static_cast<int32_t>(std::strlen(r->negativeSymbol));
  if (r->negativeFormat == kCliNegativeAround) width += 2;
  int32_t digits = precision - scale;
  // A number without integer digits still shows a 0 before the decimal symbol.
  width += digits > 0 ? digits : 1;
  if (r->groupSize > 0) {
    // A full leading group has no separator before it: 7 digits in groups of 3 need 2 separators,
    // 6 digits only 1. With 0 digits the result is -1, hence the test below.
    int32_t n = digits / r->groupSize - (digits % r->groupSize == 0 ? 1 : 0);
    if (n > 0) width += n * static_cast<int32_t>(std::strlen(r->groupingSymbol));
  }
  return width;
}

int32_t CliDecimalFormat(char* out, const CliDecimalPicture* record, const char* number,
                         int32_t precision, int32_t scale) {
  // The number must be plain text with '.' as its decimal point, whatever the picture says. Room
  // for CliDecimalPictureWidth plus the terminator is needed in out, as nothing below checks a
  // size.
  if (!out) return 1;
  CliDecimalPicture iso;
  const CliDecimalPicture* r = orIso(record, &iso);
  if (scale < 0) scale = 0;
  if (!number || precision < scale) {
    std::strcpy(out, "0");
    return 1;
  }
  int32_t f = shownFraction(r, scale);
  const char* p = number;
  while (*p && *p != '-' && *p != '+' && *p != '.' && !isDigit(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  while (*p && *p != '+' && *p != '.' && *p != '-' && !isDigit(*p)) ++p;
  const char* digits = p;
  while (isDigit(*p) && p - digits < 256) ++p;
  int32_t count = static_cast<int32_t>(p - digits);
  // Leading zeros of the number say nothing; at most precision - scale
  // integer digits fit the width the caller reserved.
  while (count > 1 && *digits == '0') ++digits, --count;
  int32_t room = precision - scale > 0 ? precision - scale : 1;
  // With leadingZeros the whole room is filled. Otherwise only the digits present are shown, and
  // ".5" with no integer digits still gets one position, giving "0.5".
  int32_t positions = r->leadingZeros ? room : (count < room ? count : room);
  if (positions < 1) positions = 1;
  // Written in place: the caller's room is the picture's width, and every
  // DECIMAL of a fetch converted to text comes through here.
  char* o = out;
  auto put = [&o](const char* symbol) {
    while (*symbol) *o++ = *symbol++;
  };
  if (negative && r->negativeFormat == kCliNegativeLeft) put(r->negativeSymbol);
  if (negative && r->negativeFormat == kCliNegativeAround) *o++ = '(';
  for (int32_t i = 0; i < positions; ++i) {
    int32_t remaining = positions - i;
    // Counting from the right puts separators where they belong: with 7 positions and groups of 3
    // they come before i = 1 and i = 4, as in 1,234,567.
    if (i > 0 && r->groupSize > 0 && remaining % r->groupSize == 0) put(r->groupingSymbol);
    // Negative for positions left of the first digit, which are padding: 2 digits in 5 positions
    // start at -3 and give three zeros.
    int32_t from = count - remaining;  // index into the digits read
    *o++ = from >= 0 ? digits[from] : '0';
  }
  const char* fraction = f > 0 && *p == '.' && isDigit(p[1]) ? p + 1 : nullptr;
  int32_t shown = 0;
  // Digits beyond f are cut, not rounded: 1.239 with f = 2 shows 1.23. Zeros at the end are then
  // dropped, and the trailingZeros step puts back as many as the picture wants, so 1.50 at scale 3
  // is "1.5" for us and "1.500" for iso.
  if (fraction)
    while (shown < f && isDigit(fraction[shown])) ++shown;
  while (shown > 0 && fraction[shown - 1] == '0') --shown;
  if (shown > 0 || (f > 0 && r->trailingZeros)) {
    put(r->decimalSymbol);
    for (int32_t i = 0; i < shown; ++i) *o++ = fraction[i];
    if (r->trailingZeros)
      for (int32_t i = shown; i < f; ++i) *o++ = '0';
  }
  if (negative && r->negativeFormat == kCliNegativeRight) put(r->negativeSymbol);
  if (negative && r->negativeFormat == kCliNegativeAround) *o++ = ')';
  *o = '\0';
  return 1;
}

int32_t CliDecimalParse(char* out, const CliDecimalPicture* record, const char* text,
                        int32_t precision, int32_t scale) {
  if (!out) return 0;
  // This clears out before text is read, so the two must not share a buffer.
  out[0] = '\0';
  CliDecimalPicture iso;
  const CliDecimalPicture* r = orIso(record, &iso);
  // A null text reads like an empty one, which CliDecimalNormalize turns into zero.
  if (!text) text = "";
  const char* p = text;
  bool negative = false;
  switch (r->negativeFormat) {
    case kCliNegativeLeft:
      if ((negative = startsWith(p, r->negativeSymbol))) p += std::strlen(r->negativeSymbol);
      break;
    case kCliNegativeRight: {
      size_t n = std::strlen(text), m = std::strlen(r->negativeSymbol);
      // The sign is only detected here, not removed: the digit loop ends when it reaches it.
      negative = m > 0 && n >= m && std::strcmp(text + n - m, r->negativeSymbol) == 0;
      break;
    }
    case kCliNegativeAround:
      // The closing bracket is not required; it merely ends the loop. For the us symbols with this
      // format, "(1,234.50)" becomes -1234.50.
      if ((negative = *p == '(')) ++p;
      break;
    default:
      break;
  }
  std::string plain = negative ? "-" : "";
  bool fraction = false;
  for (;;) {
    if (isDigit(*p)) {
      plain.push_back(*p++);
    } else if (!fraction && startsWith(p, r->decimalSymbol)) {
      // With scale 0 reading ends at the decimal symbol and the fraction is dropped.
      if (scale <= 0) break;
      plain.push_back('.');
      p += std::strlen(r->decimalSymbol);
      fraction = true;
    } else if (!fraction && startsWith(p, r->groupingSymbol) && !plain.empty() &&
               isDigit(plain.back()) && isDigit(p[std::strlen(r->groupingSymbol)])) {
      p += std::strlen(r->groupingSymbol);  // what the format writes reads back whole
    } else {
      break;
    }
    // Up to 255 characters and the terminator are copied to out before the normalizing shortens
    // them, so out needs 256 bytes.
    if (plain.size() > 255) return 0;
  }
  std::memcpy(out, plain.c_str(), plain.size() + 1);
  return CliDecimalNormalize(out, precision, scale);
}

// Works in place and can lengthen the text: "5" at scale 2 becomes "5.00", so the buffer must hold
// kCliDecimalTextSize bytes. The result is built apart, and a return of 0 leaves the text
// unchanged.
int32_t CliDecimalNormalize(char* text, int32_t precision, int32_t scale) {
  if (!text) return 0;
  if (scale < 0) scale = 0;
  const char* p = text;
  std::string out;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  while (*p == '0') ++p;
  const char* digits = p;
  while (isDigit(*p)) ++p;
  int32_t count = static_cast<int32_t>(p - digits);
  // Leading zeros are already gone and do not count. With precision 5 and scale 2, "0012.345" has
  // 2 integer digits and becomes "12.34", while "1234" has 4 where 3 are allowed and is refused.
  if (count > precision - scale) return 0;
  if (count == 0) {
    out.push_back('0');
  } else {
    out.append(digits, static_cast<size_t>(count));
  }
  if (scale > 0) {
    std::string fraction;
    if (*p == '.')
      for (const char* q = p + 1; isDigit(*q) && static_cast<int32_t>(fraction.size()) < scale; ++q)
        fraction.push_back(*q);
    fraction.append(static_cast<size_t>(scale) - fraction.size(), '0');
    out += '.';
    out += fraction;
  }
  if (out.size() > kCliDecimalTextSize - 1) return 0;
  std::memcpy(text, out.c_str(), out.size() + 1);
  return 1;
}
