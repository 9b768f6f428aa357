// The compression is OpenSSL's; its low-level interface is deprecated but
// the only one that takes a block of ours and shows the chaining words.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "common/encrypt/wdbmd5.h"

#include <openssl/md5.h>

#include <cstring>

namespace wdbmd5 {

void MD5_xform(uint32_t state[4], const uint8_t block[64]) {
  ::MD5_CTX c;
  memset(&c, 0, sizeof c);
  // Only the four chaining words are carried in and out; the context itself lasts for one block.
  c.A = state[0];
  c.B = state[1];
  c.C = state[2];
  c.D = state[3];
  ::MD5_Transform(&c, block);
  state[0] = c.A;
  state[1] = c.B;
  state[2] = c.C;
  state[3] = c.D;
}

void MD5_open(MD5_CTX* ctx) {
  ctx->count = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void MD5_next(MD5_CTX* ctx, const void* inbuf, uint32_t inlen) {
  if (inlen == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(inbuf);
  // Bytes waiting in the buffer. The count may wrap at 2^32 bits, but that is a multiple of a
  // block's 512, so this position stays right.
  uint32_t index = (ctx->count / 8) % 64;
  ctx->count += inlen * 8u;
  uint32_t i = 0;
  if (index > 0) {
    uint32_t take = inlen < 64 - index ? inlen : 64 - index;
    memcpy(ctx->buffer + index, in, take);
    i = take;
    if (index + take < 64) return;
    MD5_xform(ctx->state, ctx->buffer);
  }
  for (; i + 64 <= inlen; i += 64) MD5_xform(ctx->state, in + i);
  // Fewer than 64 bytes are left; they wait here for the next call.
  memcpy(ctx->buffer, in + i, inlen - i);
}

void MD5_close(MD5_CTX* ctx, uint8_t digest[16]) {
  uint8_t bits[4];
  // Taken before the padding, because MD5_next counts the padding too.
  for (int k = 0; k < 4; k++) bits[k] = (uint8_t)(ctx->count >> (8 * k));
  uint32_t index = (ctx->count / 8) % 64;
  uint8_t pad[124] = {0x80};
  // Pads to byte 60 of a block, leaving four for the count: index 10 adds 50 bytes, index 61 adds
  // 63 and spills into another block.
  MD5_next(ctx, pad, index < 60 ? 60 - index : 124 - index);
  MD5_next(ctx, bits, 4);
  for (int w = 0; w < 4; w++)
    for (int k = 0; k < 4; k++) digest[4 * w + k] = (uint8_t)(ctx->state[w] >> (8 * k));
}

}  // namespace wdbmd5
