// Number and character wrappers; the parsers and formatters between numbers
// and text; character classification.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicObject.h"

namespace Atomic {

class String;

class Boolean : public Object {
 public:
  explicit Boolean(bool value) : m_value(value) {}
  bool BooleanValue() const { return m_value; }
  // True for a Boolean of the same value (this object, or another of the class).
  bool Equals(Object* other) override;
  uint32_t HashCode() override { return m_value ? 1 : 0; }

 private:
  bool m_value;
};

// ToString: the decimal text of IntValue; HashCode: IntValue. Byte and
// Short values are the low bits of IntValue unless a class keeps its own.
class Number : public Object {
 public:
  String* ToString() override;
  uint32_t HashCode() override { return static_cast<uint32_t>(IntValue()); }
  virtual int8_t ByteValue() { return static_cast<int8_t>(IntValue()); }
  virtual int16_t ShortValue() { return static_cast<int16_t>(IntValue()); }
  virtual int32_t IntValue() = 0;
  virtual int64_t LongValue() = 0;
  virtual float FloatValue() = 0;
  virtual double DoubleValue() = 0;
};

// Byte, Short, Float and Double keep Object's identity Equals.
class Byte : public Number {
 public:
  explicit Byte(int8_t value) : m_value(value) {}
  int8_t ByteValue() override { return m_value; }
  int32_t IntValue() override { return m_value; }
  int64_t LongValue() override { return m_value; }
  float FloatValue() override { return m_value; }
  double DoubleValue() override { return m_value; }

 private:
  int8_t m_value;
};

class Short : public Number {
 public:
  explicit Short(int16_t value) : m_value(value) {}
  int16_t ShortValue() override { return m_value; }
  int32_t IntValue() override { return m_value; }
  int64_t LongValue() override { return m_value; }
  float FloatValue() override { return m_value; }
  double DoubleValue() override { return m_value; }

 private:
  int16_t m_value;
};

// Parsing: leading space, CR, LF and tab skipped; one "-" for the signed
// forms (never "+"); digits 0-9, then A-Z or a-z as 10-35, up to the first
// unit that is none or not below the radix; the value wraps in the width
// of the result; what follows is ignored. No digit (or a null text) raises
// NumberFormatException.
// Formatting: the radix clamped to 2..16, upper-case digits, "-" and the
// magnitude; shorter than |width|, fill goes behind the sign (width >= 0)
// or at the end (width < 0); never cut.
class Integer : public Number {
 public:
  explicit Integer(int32_t value) : m_value(value) {}
  bool Equals(Object* other) override;
  int32_t IntValue() override { return m_value; }
  int64_t LongValue() override { return m_value; }
  float FloatValue() override { return static_cast<float>(m_value); }
  double DoubleValue() override { return m_value; }

  static int32_t Parse(const String* text, uint32_t radix = 10);
  static uint32_t ParseUnsigned(const String* text, uint32_t radix = 10);
  static String* ToString(int32_t value, uint32_t radix = 10, int32_t width = 0, char16_t fill = u'0');
  static String* ToStringUnsigned(uint32_t value, uint32_t radix = 10, int32_t width = 0, char16_t fill = u'0');
  using Number::ToString;

 private:
  int32_t m_value;
};

class Long : public Number {
 public:
  explicit Long(int64_t value) : m_value(value) {}
  // The decimal text of the 64-bit value.
  String* ToString() override;
  bool Equals(Object* other) override;
  uint32_t HashCode() override { return static_cast<uint32_t>(m_value); }
  int32_t IntValue() override { return static_cast<int32_t>(m_value); }
  int64_t LongValue() override { return m_value; }
  float FloatValue() override { return static_cast<float>(m_value); }
  double DoubleValue() override { return static_cast<double>(m_value); }

  static int64_t Parse(const String* text, uint32_t radix = 10);
  static uint64_t ParseUnsigned(const String* text, uint32_t radix = 10);
  static String* ToString(int64_t value, uint32_t radix = 10, int32_t width = 0, char16_t fill = u'0');
  static String* ToStringUnsigned(uint64_t value, uint32_t radix = 10, int32_t width = 0, char16_t fill = u'0');

 private:
  int64_t m_value;
};

// Truncation toward zero; NaN and values out of range give the integer
// indefinite value (0x80000000, 0x8000000000000000).
int32_t TruncateToInt32(double value);
int64_t TruncateToInt64(double value);

class Float : public Number {
 public:
  explicit Float(float value) : m_value(value) {}
  int32_t IntValue() override { return TruncateToInt32(m_value); }
  int64_t LongValue() override { return TruncateToInt64(m_value); }
  float FloatValue() override { return m_value; }
  double DoubleValue() override { return m_value; }

 private:
  float m_value;
};

class Double : public Number {
 public:
  explicit Double(double value) : m_value(value) {}
  int32_t IntValue() override { return TruncateToInt32(m_value); }
  int64_t LongValue() override { return TruncateToInt64(m_value); }
  float FloatValue() override { return static_cast<float>(m_value); }
  double DoubleValue() override { return m_value; }

  // The "%lf" scan in the "C" numeric rules (leading white space skipped);
  // 0.0 when the text holds no number.
  static double Parse(const String* text);
  static double Parse(const char16_t* text);
  // "-" and the absolute value as "%lf" (six decimals, "C" rules, at most 60
  // characters); fill inserted behind the sign up to width.
  static String* ToString(double value, int32_t width = 0, char16_t fill = u'0');
  using Number::ToString;

 private:
  double m_value;
};

// Letters: XML 1.0 BaseChar up to 30A1-30FA; digits: XML 1.0 Digit;
// white space: tab, LF, CR and space only. The pointer forms test the
// character starting there (a surrogate pair decoded).
class Character : public Object {
 public:
  explicit Character(uint32_t codePoint) : m_value(codePoint) {}
  uint32_t CharValue() const { return m_value; }
  uint32_t HashCode() override { return m_value; }

  static bool IsLetter(uint32_t c);
  static bool IsLetter(const char16_t* at);
  static bool IsDigit(uint32_t c);
  static bool IsDigit(const char16_t* at);
  static bool IsLetterOrDigit(uint32_t c);
  static bool IsLetterOrDigit(const char16_t* at);
  static bool IsWhitespace(uint32_t c);
  static bool IsWhitespace(const char16_t* at);

 private:
  uint32_t m_value;
};

}  // namespace Atomic
