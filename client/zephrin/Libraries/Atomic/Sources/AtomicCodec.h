// Text codec primitives: one code point in UTF-8, UTF-16 (either byte order)
// and UCS-4; byte order; counting and conversion loops; small functions on
// zero-terminated texts. No state; nothing allocates except the two
// conversions given no output.
//
// A decoder takes a position (advanced past what it consumes) and a byte
// budget (lowered by as much); on failure it returns NoChar and leaves
// both unchanged. Counts of WholeText mean: up to the terminator.
// The UTF-8 forms are the six-byte forms of RFC 2279, without checks for
// surrogates; continuation bytes' top bits and unpaired surrogates are
// accepted as they come.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Atomic::Codec {

inline constexpr uint32_t NoChar = 0xFFFFFFFF;

// One code point.
uint32_t Utf8Length(uint32_t c);                    // 1..6, 0 from 0x80000000
uint32_t Utf8Encode(uint32_t c, uint8_t* out);      // bytes written (0 from 0x80000000)
uint32_t Utf8Decode(const uint8_t*& position, uint32_t& budget);
uint32_t Utf8Peek(const uint8_t* position);         // budget 8
uint32_t Utf16EncodeLE(uint32_t c, uint8_t* out);   // units written, 1 or 2
uint32_t Utf16EncodeBE(uint32_t c, uint8_t* out);
uint32_t Utf16Encode(uint32_t c, char16_t* out);    // host order
uint32_t Utf16Units(uint32_t c);
uint32_t Utf16DecodeLE(const uint8_t*& position, uint32_t& budget);
uint32_t Utf16DecodeBE(const uint8_t*& position, uint32_t& budget);
uint32_t Utf16PeekLE(const uint8_t* position);
uint32_t Utf16PeekBE(const uint8_t* position);

// Byte order (the host is little-endian).
inline uint16_t ToLE16(uint16_t v) { return v; }
inline uint16_t ToBE16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }
inline uint32_t ToLE32(uint32_t v) { return v; }
inline uint32_t ToBE32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Widen64(uint32_t v) { return v; }
inline uint16_t Low16(uint32_t v) { return static_cast<uint16_t>(v); }
inline uint16_t Read16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint16_t Read16BE(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint16_t Read16Host(const uint8_t* p) { return Read16LE(p); }
inline uint32_t Read32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t Read32BE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

// Loops over texts.
uint32_t Ucs4Length(const uint32_t* text);
uint32_t WideLength(const char16_t* text);
uint32_t NarrowLength(const char* text);
uint32_t ResolveUcs4Count(const uint32_t* text, uint32_t count);
uint32_t Ucs4Utf8Bytes(const uint32_t* text, uint32_t count);
uint32_t Ucs4Utf16Units(const uint32_t* text, uint32_t count);
// Up to count code points or the first zero one, terminated; with a null
// output, a new AllocatePlain block of (units + 1) * 2 bytes. An output of
// size units keeps at most size - 1 and the terminator.
char16_t* Ucs4ToUtf16(const uint32_t* text, uint32_t count, char16_t* out, uint32_t size);
// Characters in count units (a pair counts once).
uint32_t Utf16CodePoints(const char16_t* text, uint32_t count);
// The units decoded into code points (a whole-text count includes the
// terminator, which becomes a zero code point), and a zero behind them when
// room is left; with a null output, a new block of (code points + 1) * 4
// bytes.
uint32_t* Utf16ToUcs4(const char16_t* text, uint32_t count, uint32_t* out, uint32_t size);
uint32_t CountUtf16LE(const uint8_t* text);
uint32_t CountUtf16BE(const uint8_t* text);
uint32_t CountUtf16LE(const uint8_t* text, uint32_t bytes);
uint32_t CountUtf16BE(const uint8_t* text, uint32_t bytes);
uint32_t CountUtf16Host(const char16_t* text);
uint32_t CountUtf8(const uint8_t* text, uint32_t bytes);
uint32_t CountUtf8(const uint8_t* text);

// Zero-terminated texts. Hashes: h = h * 31 + element from 0; narrow
// elements are signed bytes.
uint32_t Hash(const char* text);
uint32_t Hash(const char16_t* text);
uint32_t Hash(const uint32_t* text);
// The last position of t in s (tried from len(s) - len(t) down to 0); null
// when t is longer or absent; an empty t gives the terminator of s.
const char* LastOccurrence(const char* s, const char* t);
const char16_t* LastOccurrence(const char16_t* s, const char16_t* t);
bool StartsWith(const char* s, const char* t);
bool StartsWith(const char16_t* s, const char16_t* t);
bool EndsWith(const char* s, const char* t);
bool EndsWith(const char16_t* s, const char16_t* t);
// Ignoring case: A to Z only, as the default run-time locale folds.
bool StartsWithIgnoreCase(const char* s, const char* t);
bool StartsWithIgnoreCase(const char16_t* s, const char16_t* t);
bool EndsWithIgnoreCase(const char* s, const char* t);
bool EndsWithIgnoreCase(const char16_t* s, const char16_t* t);
void Reverse(char* text);
void Reverse(char16_t* text);

// The first (or last) index at or after start where the tn units of t
// stand within the n units of s; 0xFFFFFFFF when none; a non-zero start at
// or past n finds nothing; an empty t is found at start (or at n).
uint32_t FindUnits(const char16_t* s, uint32_t n, const char16_t* t, uint32_t tn, uint32_t start, bool last);

// The run-time library's case-insensitive comparisons in the default locale
// (A to Z folded to lower case): negative, 0 or positive; n bounds the units.
int CompareIgnoreCase(const char* a, const char* b, size_t n = SIZE_MAX);
int CompareIgnoreCase(const char16_t* a, const char16_t* b, size_t n = SIZE_MAX);

}  // namespace Atomic::Codec
