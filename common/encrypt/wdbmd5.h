// The digest behind generated keys: RFC 1321's compression and initial
// state with a finalisation of its own (the 32-bit bit count in the last
// four bytes of the last block). Generated keys are stored in user tables
// and recomputed to find them, so the digest never changes.
#pragma once

#include <cstdint>

namespace wdbmd5 {

struct MD5_CTX {
  uint32_t count;  // bits fed so far, modulo 2^32
  uint32_t state[4];
  uint8_t buffer[64];
};

void MD5_open(MD5_CTX* ctx);
void MD5_next(MD5_CTX* ctx, const void* inbuf, uint32_t inlen);
void MD5_close(MD5_CTX* ctx, uint8_t digest[16]);

// One 64-byte block into the chaining words.
void MD5_xform(uint32_t state[4], const uint8_t block[64]);

}  // namespace wdbmd5
