// Byte strings: delimiters, null strings and flat-file values that may hold
// any byte, zero and control characters included, with their texts for the
// program, the user interface, hexadecimal editors and generated loader
// scripts. The stored form is the byte array's (count, then the bytes).
#pragma once

#include "mfc/standard/standard.h"

class CStrItem : public CByteArray {
 public:
  CStrItem() = default;
  CStrItem(const CStrItem&) = default;
  CStrItem& operator=(const CStrItem&) = default;
  ~CStrItem() override = default;

  bool Set(const CStrItem& other);
  bool Append(const CStrItem& other);
  // A negative count: internal-error report, false, the string unchanged.
  bool Set(const BYTE* data, int count);
  bool Append(const BYTE* data, int count);
  // The text's characters, one byte each, no terminator.
  bool Set(const CString& text);
  bool Reset();

  bool operator==(const CStrItem& other) const;
  bool operator!=(const CStrItem& other) const { return !(*this == other); }

  // Same length; each zero byte becomes the byte 1.
  CString GetStr() const;
  // Same length; each byte below 32 becomes '?'.
  CString GetGUIStr() const;
  // Two upper-case hexadecimal digits per byte.
  CString GetHexStr() const;

  static bool ReplaceInprintableSymbols(char* buffer, int count, char replacement);
  static bool Replace0by1(char* buffer, int count);
};

class CDelimiter : public CStrItem {};

class CFFStrItem : public CStrItem {
 public:
  // Every byte with a backslash: 33 to 126 as itself, any other as "x%02X".
  CString GetASCIIStr() const;
};

class CFFDelimiter : public CStrItem {
 public:
  // 1 to 255 bytes.
  bool IsValid() const;
};

class CFFFieldDelimiter : public CStrItem {};
class CFFRowDelimiter : public CStrItem {};

class CNullValue : public CStrItem {
 public:
  // No byte 0, 10, 13 or 34; the empty value is valid.
  bool IsValid() const;
};

class CFlatFileValue : public CStrItem {};
