// Number wrappers, parsers and formatters.
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>

#include <locale.h>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicNumber.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicString.h"

namespace Atomic {

namespace {

// The digits of one integer parse, in the width of T; raises when none.
template <class T>
T ParseDigits(const String* text, uint32_t radix, bool isSigned) {
  // Null is read as the empty text, so it ends in the same exception as a text without digits.
  const char16_t* p = text != nullptr ? text->GetChars() : u"";
  while (*p == u' ' || *p == u'\r' || *p == u'\n' || *p == u'\t') p++;
  bool negative = false;
  // A plus sign is not accepted, so "+5" raises. With isSigned false a minus sign also stops the
  // scan before any digit, and "-5" raises.
  if (isSigned && *p == u'-') {
    negative = true;
    p++;
  }
  T value = 0;
  bool any = false;
  for (;; p++) {
    uint32_t d;
    if (*p >= u'0' && *p <= u'9') {
      d = *p - u'0';
    } else if (*p >= u'A' && *p <= u'Z') {
      d = *p - u'A' + 10;
    } else if (*p >= u'a' && *p <= u'z') {
      d = *p - u'a' + 10;
    } else {
      break;
    }
    // Letters stand for 10 to 35 whatever the radix, and this test ends the number. In radix 10
    // "12px" stops at p (25) and gives 12; in radix 16 "1F" gives 1 * 16 + 15 = 31.
    if (d >= radix) break;
    // There is no overflow check. T is an unsigned type in each use, so the value wraps:
    // "4294967297" in 32 bits gives 1.
    value = static_cast<T>(value * radix + d);
    any = true;
  }
  // The flag tells "0" from a text with no digit at all, since value is 0 in both cases.
  if (!any) throw new NumberFormatException(THROW_AT);
  return negative ? static_cast<T>(0 - value) : value;
}

// Sign and magnitude come separately, so one routine serves signed and unsigned values of both
// widths. A width of 0 or more pads on the left, a negative one on the right; it is a minimum and
// cuts nothing off.
String* FormatInteger(bool negative, uint64_t magnitude, uint32_t radix, int32_t width, char16_t fill) {
  if (radix < 2) radix = 2;
  if (radix > 16) radix = 16;
  // Radix 2 is the longest case: 64 digits and the terminator.
  char16_t digits[65];
  uint32_t n = 0;
  // The loop body runs once even for 0, which gives "0". Digits come out lowest first and are
  // turned round by Reverse, which needs the terminator set before it.
  do {
    digits[n++] = u"0123456789ABCDEF"[magnitude % radix];
    magnitude /= radix;
  } while (magnitude != 0);
  digits[n] = 0;
  Codec::Reverse(digits);
  uint32_t length = n + (negative ? 1 : 0);
  // Widening to 64 bits before the negation keeps a width of INT32_MIN from overflowing.
  uint64_t wanted = width < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(width)) : static_cast<uint64_t>(width);
  uint32_t pad = wanted > length ? static_cast<uint32_t>(wanted - length) : 0;
  std::u16string text;
  text.reserve(length + pad);
  // The sign goes ahead of the left fill: -5 with width 4 and fill '0' gives "-005". With width -4
  // and a blank fill it gives "-5" and two blanks.
  if (negative) text += u'-';
  if (width >= 0) text.append(pad, fill);
  text.append(digits, n);
  if (width < 0) text.append(pad, fill);
  return String::FromWide(text.c_str(), static_cast<uint32_t>(text.size()));
}

// Numbers must parse alike under any process locale. Under one with a decimal comma, plain strtod
// would read "1.5" as 1. The object is made once and kept.
locale_t NumericC() {
  static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

bool Boolean::Equals(Object* other) {
  if (other == this) return true;
  auto* b = dynamic_cast<Boolean*>(other);
  // The typeid test makes an object of a derived class unequal even when the values match, which
  // keeps the comparison symmetric. A null other fails the cast and gives false.
  return b != nullptr && typeid(*b) == typeid(*this) && b->m_value == m_value;
}

String* Number::ToString() { return Integer::ToString(IntValue(), 10, 0, u'0'); }

bool Integer::Equals(Object* other) {
  if (other == this) return true;
  auto* i = dynamic_cast<Integer*>(other);
  return i != nullptr && typeid(*i) == typeid(*this) && i->m_value == m_value;
}

int32_t Integer::Parse(const String* text, uint32_t radix) {
  // Parsing unsigned lets "-2147483648" through without signed overflow. Larger numbers wrap, so
  // "4294967295" comes back as -1.
  return static_cast<int32_t>(ParseDigits<uint32_t>(text, radix, true));
}

uint32_t Integer::ParseUnsigned(const String* text, uint32_t radix) { return ParseDigits<uint32_t>(text, radix, false); }

String* Integer::ToString(int32_t value, uint32_t radix, int32_t width, char16_t fill) {
  // The value is widened before it is negated, as 2147483648 does not fit in int32_t. Negative
  // numbers keep a sign in every radix: -255 in radix 16 is "-FF".
  uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  return FormatInteger(value < 0, magnitude, radix, width, fill);
}

String* Integer::ToStringUnsigned(uint32_t value, uint32_t radix, int32_t width, char16_t fill) {
  return FormatInteger(false, value, radix, width, fill);
}

String* Long::ToString() { return Long::ToString(m_value, 10, 0, u'0'); }

bool Long::Equals(Object* other) {
  if (other == this) return true;
  auto* l = dynamic_cast<Long*>(other);
  return l != nullptr && typeid(*l) == typeid(*this) && l->m_value == m_value;
}

int64_t Long::Parse(const String* text, uint32_t radix) {
  return static_cast<int64_t>(ParseDigits<uint64_t>(text, radix, true));
}

uint64_t Long::ParseUnsigned(const String* text, uint32_t radix) { return ParseDigits<uint64_t>(text, radix, false); }

String* Long::ToString(int64_t value, uint32_t radix, int32_t width, char16_t fill) {
  // No wider type is at hand here, so the negation is done in unsigned arithmetic, which is
  // defined for INT64_MIN too and gives 2^63.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return FormatInteger(value < 0, magnitude, radix, width, fill);
}

String* Long::ToStringUnsigned(uint64_t value, uint32_t radix, int32_t width, char16_t fill) {
  return FormatInteger(false, value, radix, width, fill);
}

int32_t TruncateToInt32(double value) {
  // The lower bound lies one below INT32_MIN because -2147483648.9 still truncates into range. The
  // negated form also catches NaN, for which both comparisons are false.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int64_t TruncateToInt64(double value) {
  // Doubles of this size have no fraction, so the lower bound is included. The upper one is 2^63
  // because INT64_MAX has no exact double.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(value);
}

double Double::Parse(const String* text) { return Parse(text != nullptr ? text->GetChars() : u""); }

// Unlike the integer parsers this one does not raise: null and a text without a number give 0.0,
// and whatever follows the number is ignored.
double Double::Parse(const char16_t* text) {
  if (text == nullptr) return 0.0;
  // A number is ASCII: the text up to its first other unit is scanned.
  std::string narrow;
  for (const char16_t* p = text; *p != 0 && *p < 0x80; p++) narrow += static_cast<char>(*p);
  return strtod_l(narrow.c_str(), nullptr, NumericC());
}

String* Double::ToString(double value, int32_t width, char16_t fill) {
  bool negative = value < 0.0;
  char digits[400];
  // to_chars pays no heed to the locale, so the decimal sign is always a point: 1.5 gives
  // "1.500000". The longest finite double needs 309 digits, a point and 6 decimals, which fits in
  // 400.
  auto r = std::to_chars(digits, digits + sizeof digits, negative ? -value : value, std::chars_format::fixed, 6);
  size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - digits) : 0;
  if (n > 60) n = 60;
  std::u16string text;
  if (negative) text += u'-';
  text.append(digits, digits + n);
  // Fill goes in after the minus sign: -1.5 with width 10 and fill '0' gives "-01.500000". A
  // negative width adds no padding, unlike in the integer formatters.
  size_t at = negative ? 1 : 0;
  while (width > 0 && text.size() < static_cast<size_t>(width)) text.insert(text.begin() + static_cast<ptrdiff_t>(at), fill);
  return String::FromWide(text.c_str(), static_cast<uint32_t>(text.size()));
}

}  // namespace Atomic
