// Atomic::String: immutable zero-terminated UTF-16 text.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicObject.h"

namespace Atomic {

struct FormatArgList;
namespace IO {
class Reader;
}

// As a count or an end index: up to the terminator; as a search result: not found.
inline constexpr uint32_t WholeText = 0xFFFFFFFF;

// UTF-16 code units (host order, little-endian) and a zero unit; the length
// is counted each time it is needed, so a String holds no zero unit. Owned
// Strings are one AllocatePlain block of object and characters; a literal
// (FromStatic) refers to text its caller keeps alive. No operation changes
// the characters of an existing String: derivations return new Strings the
// caller owns, except ToString and Trim, which may return this String.
// Factories given a null text return null. Every String needs the
// environment: none can be made before InitEnvironment.
class String : public Object {
 public:
  ~String() override;
  // This String itself.
  String* ToString() override;
  // True for this String; false for null or an object that is no String;
  // else unit-by-unit equality.
  bool Equals(Object* other) override;
  // An owned copy; an empty String gives a literal over a static empty text.
  Object* Clone() override;
  // h = h * 31 + unit over the units, from 0 ("abc" is 96354).
  uint32_t HashCode() override;

  // Factories (static). count is in units of the source form, or WholeText
  // (then the terminator is converted too).
  static String* FromWide(const char16_t* text, uint32_t count = WholeText);
  static String* FromStatic(const char16_t* text);
  // ANSI is UTF-8 here. Invalid input raises Atomic::Exception
  // "MultiByteToWideChar" (code 1113).
  static String* FromAnsi(const char* text);
  static String* FromAnsi(const char* text, uint32_t count);
  static String* FromUTF8(const char* text, uint32_t count = WholeText);
  // Code points above U+FFFF become surrogate pairs; stops at a zero code point.
  static String* FromUCS4(const uint32_t* text);
  static String* FromUCS4(const uint32_t* text, uint32_t count);
  // The texts one behind the other; a null first or second String counts
  // as empty; the three-argument form reads further Strings up to a null.
  // The "$N" formatter (AtomicWriter.h) into a new String; arguments as
  // (kind, value) pairs closed by FormatArg_End, or collected.
  static String* Format(const String* pattern, ...);
  static String* FormatV(const String* pattern, const FormatArgList& arguments);
  static String* Concat(const String* first, const String* second);
  static String* Concat(const String* first, const String* second, const String* third, ...);

  // Queries.
  uint32_t Length() const;
  const char16_t* GetChars() const { return m_chars; }
  // Raises StringIndexOutOfBoundsException (code 0, no message) unless i < Length.
  void CheckIndex(uint32_t i) const;
  // The code point starting at unit i (a surrogate pair gives one above U+FFFF).
  uint32_t CharAt(uint32_t i) const;
  // Units (1 or 2) of the character at unit i.
  uint32_t CharSize(uint32_t i) const;
  // Searches give unit indexes from the beginning, or WholeText. A non-zero
  // start at or past the end finds nothing. Code points of 127 and above
  // are searched as their UTF-16 form. The last occurrence is the one that
  // starts last at or after the start; an empty text is found at the start
  // (IndexOf) or at the end (LastIndexOf).
  uint32_t IndexOf(uint32_t codePoint, uint32_t start = 0) const;
  uint32_t IndexOf(const String* text, uint32_t start = 0) const;
  uint32_t IndexOf(const char16_t* text, uint32_t start = 0) const;
  uint32_t LastIndexOf(uint32_t codePoint, uint32_t start = 0) const;
  uint32_t LastIndexOf(const String* text, uint32_t start = 0) const;
  uint32_t LastIndexOf(const char16_t* text, uint32_t start = 0) const;
  bool StartsWith(const String* text, uint32_t start = 0) const;
  bool StartsWith(const char16_t* text, uint32_t start = 0) const;
  bool EndsWith(const String* text) const;
  bool EndsWith(const char16_t* text) const;
  // Ordinal, unit by unit: negative, 0 or positive. A null other is empty.
  int32_t CompareTo(const String* other) const;
  // Folds A to Z only (to lower case), as the default run-time locale does.
  int32_t CompareToIgnoreCase(const String* other) const;
  bool Equals(const String* text) const;
  bool Equals(const char16_t* text) const;
  bool EqualsIgnoreCase(const String* text) const;
  bool EqualsIgnoreCase(const char16_t* text) const;

  // Derivations: new owned Strings unless stated.
  // Units begin to end (exclusive; WholeText: the length). begin must be
  // below the length (so never on an empty String) and end not past it;
  // else StringIndexOutOfBoundsException.
  String* Substring(uint32_t begin, uint32_t end = WholeText) const;
  // Without leading and trailing tab, LF, CR, space; this String itself when
  // neither end is one of those (or when it is empty).
  String* Trim();
  String* Replace(uint32_t oldChar, uint32_t newChar) const;
  String* Replace(const String* oldText, const String* newText) const;
  String* Remove(uint32_t codePoint) const;

  // Conversions: new zero-terminated buffers from AllocatePlain, freed by the
  // caller with Atomic::Free. Raise as the code-page functions do.
  char* ToUTF8() const;
  char* ToAnsi() const;
  uint32_t* ToUCS4() const;
  // A UTF-16LE reader over this String's own characters (not copied): the
  // String must outlive it.
  IO::Reader* OpenReader() const;

 private:
  String() = default;
  // An owned String of room for units characters, the first one zero.
  static String* CreateOwned(uint32_t units);
  char16_t* OwnedChars() const { return const_cast<char16_t*>(m_chars); }
  uint32_t SearchFrom(const char16_t* text, uint32_t textLength, uint32_t start, bool last) const;

  const char16_t* m_chars = nullptr;
};

// The characters of a String; null for a null String.
inline const char16_t* GetChars(const String* s) { return s == nullptr ? nullptr : s->GetChars(); }

}  // namespace Atomic
