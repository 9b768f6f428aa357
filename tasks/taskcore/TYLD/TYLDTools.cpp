/*
 * Keeps byte strings in a CByteArray with an explicit length, so a zero byte is data and ends
 * nothing. The setters and appenders change the array, while the text functions work on a copy and
 * leave the stored bytes alone.
 */
#include "tasks/taskcore/TYLD/TYLDTools.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

bool CStrItem::Set(const CStrItem& other) {
  if (&other != this) Copy(other);
  return true;
}

bool CStrItem::Append(const CStrItem& other) {
  // Appending a string to itself goes through a copy, because the array grows while its source is
  // being read. The bytes 41 42 become 41 42 41 42.
  if (&other == this) {
    const CStrItem copy(other);
    CByteArray::Append(copy);
  } else {
    CByteArray::Append(other);
  }
  return true;
}

bool CStrItem::Set(const BYTE* data, int count) {
  // A null pointer is accepted with a count of 0, which empties the string.
  if (count < 0 || (count > 0 && data == nullptr)) {
    ST_INTERNAL_ERROR("TYLD/TYLDTools");
    return false;
  }
  SetSize(count);
  if (count > 0) memmove(GetData(), data, static_cast<size_t>(count));
  return true;
}

bool CStrItem::Append(const BYTE* data, int count) {
  if (count < 0 || (count > 0 && data == nullptr)) {
    ST_INTERNAL_ERROR("TYLD/TYLDTools");
    return false;
  }
  if (count == 0) return true;
  const INT_PTR at = GetSize();
  // The source may lie inside this array: copy it before growing.
  const CByteArray tail = [&] {
    CByteArray t;
    t.SetSize(count);
    memcpy(t.GetData(), data, static_cast<size_t>(count));
    return t;
  }();
  SetSize(at + count);
  memcpy(GetData() + at, tail.GetData(), static_cast<size_t>(count));
  return true;
}

bool CStrItem::Set(const CString& text) {
  // The length comes from the CString, so zero bytes inside the text are kept.
  return Set(reinterpret_cast<const BYTE*>(text.GetString()), text.GetLength());
}

bool CStrItem::Reset() {
  RemoveAll();
  return true;
}

bool CStrItem::operator==(const CStrItem& other) const {
  // Sizes are compared first; two empty strings are equal without a memcmp on pointers that may be
  // null.
  return GetSize() == other.GetSize() &&
         (GetSize() == 0 || memcmp(GetData(), other.GetData(), static_cast<size_t>(GetSize())) == 0);
}

namespace {

std::string Bytes(const CByteArray& a) {
  return std::string(reinterpret_cast<const char*>(a.GetData()), static_cast<size_t>(a.GetSize()));
}

CString Text(const std::string& s) { return CString(s.data(), static_cast<int>(s.size())); }

}  // namespace

CString CStrItem::GetStr() const {
  std::string s = Bytes(*this);
  Replace0by1(s.data(), static_cast<int>(s.size()));
  return Text(s);
}

CString CStrItem::GetGUIStr() const {
  std::string s = Bytes(*this);
  ReplaceInprintableSymbols(s.data(), static_cast<int>(s.size()), '?');
  return Text(s);
}

CString CStrItem::GetHexStr() const { return MemToHexStr(GetData(), static_cast<int>(GetSize())); }

bool CStrItem::ReplaceInprintableSymbols(char* buffer, int count, char replacement) {
  for (int i = 0; i < count; ++i) {
    // The cast matters where char is signed: byte 0xE9 would be negative, count as below 32 and be
    // replaced. Bytes from 128 up, and 127, stay as they are.
    if (static_cast<unsigned char>(buffer[i]) < 32) buffer[i] = replacement;
  }
  return true;
}

bool CStrItem::Replace0by1(char* buffer, int count) {
  for (int i = 0; i < count; ++i) {
    if (buffer[i] == 0) buffer[i] = 1;
  }
  return true;
}

CString CFFStrItem::GetASCIIStr() const {
  CString text;
  for (INT_PTR i = 0; i < GetSize(); ++i) {
    const BYTE b = GetAt(i);
    text += '\\';
    // The letter A gives \A, while a space (32) gives \x20 and a tab (9) gives \x09.
    if (b >= 33 && b <= 126) {
      text += static_cast<char>(b);
    } else {
      // Two digits and the terminator need three of the four characters.
      char hex[4];
      snprintf(hex, sizeof hex, "%02X", b);
      text += 'x';
      text += hex;
    }
  }
  return text;
}

bool CFFDelimiter::IsValid() const { return GetSize() >= 1 && GetSize() <= 255; }

bool CNullValue::IsValid() const {
  // An empty value skips the loop and is valid.
  for (INT_PTR i = 0; i < GetSize(); ++i) {
    const BYTE b = GetAt(i);
    if (b == 0 || b == 10 || b == 13 || b == 34) return false;
  }
  return true;
}
