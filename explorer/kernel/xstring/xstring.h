// The explorer's string library: IXString objects (a UTF-8 and a UTF-16
// form of one text, the missing one made once on request), the builder
// with field widths, string resources of a module by number, and the
// message formatter. Every COM library of the desktop side links this one
// unit; objects are free-threaded.
//
// The thread's ANSI code page is UTF-8. UTF-8 that does not decode becomes
// U+FFFD in the wide form; a lone surrogate becomes "?" in the 8-bit form.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/afx/afxres.h"
#include "platform/afx/afxstr.h"
#include "platform/com/com.h"

inline constexpr IID IID_IXString = COM_GUID(0x6C0E59FA, 0xF422, 0x4A8C, 0xA9, 0x6A, 0, 0, 0, 0, 0, 0x01);
inline constexpr IID IID_IXStringBuilder = COM_GUID(0x6C0E59FA, 0xF422, 0x4A8C, 0xA9, 0x6A, 0, 0, 0, 0, 0, 0x02);

// A text object. Dispids: Value 0, GetOleString 1, GetAsciiString 2,
// GetUnicodeString 3, GetOleStringDup 5, GetAsciiStringDup 6,
// GetUnicodeStringDup 7, GetBStringDup 8 (through Invoke each answers the
// text as a VT_BSTR). Every getter: E_POINTER for a null out pointer.
class IXString : public IDispatch {
 public:
  // A new BSTR of the wide text; null and the failure on a short memory.
  virtual HRESULT get_Value(BSTR* out) = 0;
  // The wide text, borrowed: valid while the object lives, the same
  // pointer every time. E_FAIL and null when the object holds no text,
  // E_OUTOFMEMORY and null when the conversion cannot be made.
  virtual HRESULT GetOleString(LPOLESTR* out) = 0;
  // The 8-bit text, borrowed, as GetOleString.
  virtual HRESULT GetAsciiString(char** out) = 0;
  virtual HRESULT GetUnicodeString(LPOLESTR* out) = 0;
  // Copies: CoTaskMemAlloc'd (the caller frees with CoTaskMemFree).
  virtual HRESULT GetOleStringDup(LPOLESTR* out) = 0;
  // Copies on malloc's heap (the caller frees with free).
  virtual HRESULT GetAsciiStringDup(char** out) = 0;
  virtual HRESULT GetUnicodeStringDup(LPOLESTR* out) = 0;
  // A new BSTR, as get_Value.
  virtual HRESULT GetBStringDup(BSTR* out) = 0;

 protected:
  IXString() = default;
};

// A text built in place; it belongs to one thread at a time. Every insert
// takes a field width: 0 none, w > 0 the text right-justified in w
// characters, w < 0 left-justified in -w; never narrower than the text;
// blanks pad. A null text inserts as empty (padding only); an insert that
// cannot grow the buffer changes nothing and answers E_OUTOFMEMORY.
// Its IDispatch has no members (GetTypeInfoCount 0, the rest E_NOTIMPL).
class IXStringBuilder : public IDispatch {
 public:
  // A BSTR of the text; null while empty.
  virtual HRESULT get_Value(BSTR* out) = 0;
  // A new string object with a copy of the text.
  virtual HRESULT GetString(IXString** out) = 0;
  // A variant converted to text (one that does not convert inserts only
  // the padding); an object's text (its DISPID_VALUE property, "{object}"
  // without one, "{null}" for null).
  virtual HRESULT AppendVariant(VARIANT value, LONG width) = 0;
  virtual HRESULT AppendObject(IDispatch* object, LONG width) = 0;
  virtual HRESULT AppendOleString(LPOLESTR text, LONG width) = 0;
  virtual HRESULT AppendAsciiString(char* text, LONG width) = 0;
  virtual HRESULT AppendUnicodeString(LPOLESTR text, LONG width) = 0;
  // The same at a position clamped to 0..length.
  virtual HRESULT InsertVariant(LONG position, VARIANT value, LONG width) = 0;
  virtual HRESULT InsertObject(LONG position, IDispatch* object, LONG width) = 0;
  virtual HRESULT InsertOleString(LONG position, LPOLESTR text, LONG width) = 0;
  virtual HRESULT InsertAsciiString(LONG position, char* text, LONG width) = 0;
  virtual HRESULT InsertUnicodeString(LONG position, LPOLESTR text, LONG width) = 0;
  // Not offered: E_NOTIMPL.
  virtual HRESULT Unused(LONG a, LONG b, LONG c) = 0;
  virtual HRESULT GetCapacity(LONG* out) = 0;
  // S_FALSE when the capacity already holds `characters`; else the buffer
  // grows to characters + 8 (S_OK) or stays (E_OUTOFMEMORY).
  virtual HRESULT Reserve(LONG characters) = 0;
  virtual HRESULT GetLength(LONG* out) = 0;
  // Cuts the text at `characters` or pads it there with blanks
  // (E_INVALIDARG below 0).
  virtual HRESULT SetLength(LONG characters) = 0;

 protected:
  IXStringBuilder() = default;
};

// The module whose lock every live string object and builder holds (the
// server module that links this unit sets it at its start); null: none.
void XStringSetModule(ComModule* module);

// Factories: the object with one reference, or null on a short memory.
// NewXString copies the wide text; NewXStringStatic and NewXStringA refer
// to the caller's text (a literal) and never free it. A null text is the
// empty text.
IXString* NewXString(const OLECHAR* text);
IXString* NewXStringStatic(const OLECHAR* text);
IXString* NewXStringA(const char* text);
// The general constructors: copy the text, or take it as it is; an owned
// text is freed with CoTaskMemFree (coTaskMem) or free at the end. A text
// taken and owned passes to the object even when null is answered.
IXString* NewXStringEx(const OLECHAR* text, bool copy, bool owned, bool coTaskMem);
IXString* NewXStringExA(const char* text, bool copy, bool owned, bool coTaskMem);

// An empty builder with one reference (null on a short memory).
IXStringBuilder* CreateXStringBuilder();

// The module's string `id` (an RT_STRING resource: a built-in table or a
// language bundle) as a string object with a reference for the caller, or
// null when the module has none (nothing is kept then, so a later call
// looks again). Found strings are kept for the life of the process.
IXString* LoadXString(HINSTANCE module, UINT id);

// Formats into a new string object (one reference; null on a short memory
// or a format that addresses argument 16 or above). The grammar:
//   %[!index[,unused]!][flags][width][h|l|L|I64]<letter>
// flags any of ' ' '#' '+' '-' '0'; letters s S (wide string, 8-bit with h;
// null prints "(null)"), @ (an IUnknown*: an IXString's text, else an
// IDispatch's text, "{object}" without one, "{null}" for null), d i
// (signed), u o x X (unsigned; # adds 0 or 0x), C E G c e f g n p (nothing);
// other characters before the letter are skipped; "%%" is "%". Without an
// index a conversion takes the argument numbered by the count of
// conversions before it. Each index's kind comes from its first
// conversion: I64 integers are int64_t, s S @ pointers, the rest int; the
// arguments are read in index order.
IXString* XStringFormat(const OLECHAR* format, ...);
IXString* XStringFormatX(IXString* format, ...);
IXString* XStringFormatV(const OLECHAR* format, va_list args);

// The text of an automation object: its DISPID_VALUE property when that is
// a BSTR (an IDispatch value asked once more); false when it has none.
bool XStringObjectText(IDispatch* object, std::u16string* text);
