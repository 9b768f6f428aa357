// Conversions between UTF-16, ANSI, UTF-8 and UCS-4, single ANSI characters.
//
// ANSI is UTF-8 here, fixed (code page 65001), whatever the process locale:
// a "lead byte" is the first byte of a UTF-8 sequence. The conversions are
// strict (no overlong forms, no surrogates, nothing above U+10FFFF, no lone
// surrogate in UTF-16): input that does not convert raises Atomic::Exception
// with code 1113 and the message "MultiByteToWideChar" (to UTF-16) or
// "WideCharToMultiByte" (from it); an output buffer too small raises code 122.
//
// Counts are in units of the source; WholeText (0xFFFFFFFF) means through
// the terminator, which is converted too. A Length function gives the output
// units its conversion needs for the same text and count. Given no buffer,
// a conversion allocates the needed size plus one unit (zeroed) with
// AllocatePlain and returns it; the caller frees it with Atomic::Free.
// Given one, it converts into it and returns it. A count of 0 converts
// nothing and is no failure.
#pragma once

#include <cstdint>

namespace Atomic {

class String;

uint32_t WideToAnsiLength(const char16_t* text, uint32_t count);
char* WideToAnsi(const char16_t* text, uint32_t count, char* buffer, uint32_t size);
uint32_t WideToUtf8Length(const char16_t* text, uint32_t count);
char* WideToUtf8(const char16_t* text, uint32_t count, char* buffer, uint32_t size);
uint32_t Utf8ToWideLength(const char* text, uint32_t count);
char16_t* Utf8ToWide(const char* text, uint32_t count, char16_t* buffer, uint32_t size);
uint32_t AnsiToWideLength(const char* text, uint32_t count);
char16_t* AnsiToWide(const char* text, uint32_t count, char16_t* buffer, uint32_t size);
uint32_t Utf8ToAnsiLength(const char* text, uint32_t count);
char* Utf8ToAnsi(const char* text, uint32_t count, char* buffer, uint32_t size);
uint32_t AnsiToUtf8Length(const char* text, uint32_t count);
char* AnsiToUtf8(const char* text, uint32_t count, char* buffer, uint32_t size);
uint32_t* AnsiToUcs4(const char* text, uint32_t count, uint32_t* buffer, uint32_t size);
// Each value through its UTF-16 form (one unit, or a pair from 0x10000).
uint32_t Ucs4ToAnsiLength(const uint32_t* text, uint32_t count);
char* Ucs4ToAnsi(const uint32_t* text, uint32_t count, char* buffer, uint32_t size);

// One ANSI character at *cursor (a whole UTF-8 sequence, cut short at a zero
// byte), the cursor moved past the bytes read; -1 when they do not convert.
int32_t DecodeAnsiChar(const char** cursor);
// The code point's ANSI bytes into buffer; one question mark (63) when it
// does not convert or does not fit. Returns the bytes written.
uint32_t EncodeAnsiChar(uint32_t codePoint, char* buffer, uint32_t size);
// Characters up to the terminator, a sequence counting once; the second
// form stops after bytes bytes too (a lead byte in the last one counts once).
uint32_t CountAnsiChars(const char* text);
uint32_t CountAnsiChars(const char* text, uint32_t bytes);

// Every unit before the terminator is at most 127.
bool IsAscii(const String* text);
bool IsAscii(const char* text);
bool IsAscii(const char16_t* text);
bool IsAscii(const uint32_t* text);

// Case by the "C.UTF-8" locale (towupper_l, towlower_l), whatever locale the
// host set; a code point it does not map comes back unchanged. The String
// forms map per code point (pairs decoded first), with no special casing,
// and return a new String.
uint32_t ToUpperChar(uint32_t codePoint);
uint32_t ToLowerChar(uint32_t codePoint);
String* ToUpperString(const String* text);
String* ToLowerString(const String* text);

// Copies up to n units, stopping after the terminator; returns the units
// copied without it. When n runs out first the destination is not terminated.
uint32_t CopyBounded(char* destination, uint32_t n, const char* source);
uint32_t CopyBounded(char16_t* destination, uint32_t n, const char16_t* source);
// White space is space, CR, LF and tab. TrimSpace returns the first unit
// that is none and cuts white space at the end in place (zeros over it);
// TrimSpaceEnd only cuts.
char* TrimSpace(char* text);
char16_t* TrimSpace(char16_t* text);
void TrimSpaceEnd(char* text);
void TrimSpaceEnd(char16_t* text);
// A copy in a new Allocate block with room for extra units behind the text
// and its terminator (zeroed); freed with Atomic::Free. Null gives null.
char* DuplicateWithRoom(const char* text, uint32_t extra);
char16_t* DuplicateWithRoom(const char16_t* text, uint32_t extra);
uint32_t* DuplicateWithRoom(const uint32_t* text, uint32_t extra);
// The smallest or largest of the arguments; the list ends with MinMaxEnd,
// which is not one of them.
inline constexpr int32_t MinMaxEnd = -8888;
int32_t Min(int32_t first, ...);
int32_t Max(int32_t first, ...);

}  // namespace Atomic
