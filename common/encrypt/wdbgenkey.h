// Generated keys: the 19-character key of a list of texts, shared by the
// loader's GENKEY and the server's, so that a key computed while loading
// equals the key a query computes over the stored values. The digest is
// RFC 1321's MD5 (OpenSSL's), each text followed by the byte 0xFF and an
// empty text counted as one blank (strings are stored trimmed, so '' and
// ' ' are one value).
#pragma once

#include <cstddef>
#include <cstdint>

namespace wdbgenkey {

constexpr int kKeyLength = 19;

// The key digits: 0-9, A-F, bytes 0x22-0x2F, 0x3A-0x40, 0x47-0x7E, 0x80-0xA2.
extern const char kAlphabet[128];

// RFC 1321's digest of the bytes; false when the digest could not be made.
bool Md5(const void* data, size_t length, uint8_t digest[16]);
// The key text of a digest, read as one little-endian 128-bit number, 7 bits
// a digit from the lowest: 19 bytes, no terminator.
void DigestToText(const uint8_t digest[16], char* out);
// The key of n texts (lengths[i] bytes each) into out (19 bytes); false
// when the digest could not be made.
bool KeyOfTexts(int n, const char* const* texts, const size_t* lengths, char* out);

}  // namespace wdbgenkey
