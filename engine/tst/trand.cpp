// Random-number contexts: integer generators.
#include "engine/tst/trand.h"

#include <cstring>

#include "engine/tst/terror.h"

namespace {

constexpr uint32_t M1 = 2147483647u;  // 2^31 - 1
constexpr uint32_t M2 = 2147483399u;
constexpr uint32_t SLOT_DIV = 67108864u;  // top 5 bits of a 31-bit value

// The product needs 64 bits: 100000 * 48271 = 4827100000 already exceeds 32 bits, and modulo
// 2147483647 it gives 532132706.
uint32_t step(uint32_t x, uint32_t mult, uint32_t mod) {
  return static_cast<uint32_t>(static_cast<uint64_t>(x) * mult % mod);
}

// One digit 0 .. lim - 1 (lim <= M1) by rejection of the uneven top.
uint64_t digit(RANCTX* ctx, uint64_t lim) {
  uint64_t bound = lim * (M1 / lim);
  for (;;) {
    uint64_t d = cor_ran2(ctx);
    if (d < bound) return d % lim;
  }
}

}  // namespace

void cor_ran_init(RANCTX* ctx, uint32_t seed) {
  memset(ctx, 0, sizeof(*ctx));
  ctx->mult1 = 48271;
  ctx->mult2 = 40692;
  ctx->modulus1 = M1;
  ctx->modulus2 = M2;
  // Maps the seed to 1 .. 2147483646, because a state of 0 would keep the first generator at 0 for
  // good. Seeds 0 and 2147483646 therefore start alike.
  uint32_t s = seed % (M1 - 1) + 1;
  uint32_t x = s;
  for (int k = 1; k <= 40; k++) {
    x = step(x, ctx->mult1, ctx->modulus1);
    // The first 8 values are discarded; k = 9 fills slot 31 and k = 40 fills slot 0.
    if (k >= 9) ctx->ranary[40 - k] = x;
  }
  ctx->ranval = x;
  ctx->ran_x = x;
  ctx->ran_y = s;
}

uint32_t cor_ran1(RANCTX* ctx) {
  ctx->ran_x = step(ctx->ran_x, ctx->mult1, ctx->modulus1);
  // The previous call's value picks the slot. It is at most 2147483647, so j is at most 31;
  // storing r + 1 keeps that bound, as table entries never exceed 2147483646.
  uint32_t j = ctx->ranval / SLOT_DIV;
  uint32_t r = ctx->ranary[j];
  ctx->ranary[j] = ctx->ran_x;
  ctx->ranval = r + 1;
  return r;
}

uint32_t cor_ran2(RANCTX* ctx) {
  ctx->ran_y = step(ctx->ran_y, ctx->mult2, ctx->modulus2);
  ctx->ran_x = step(ctx->ran_x, ctx->mult1, ctx->modulus1);
  uint32_t j = ctx->ranval / SLOT_DIV;
  int64_t z = static_cast<int64_t>(ctx->ranary[j]) - ctx->ran_y;
  // A slot of 5 less a ran_y of 12 gives -7, which wraps to 2147483640. The 64-bit type keeps the
  // difference signed.
  if (z <= 0) z += M1;
  ctx->ranary[j] = ctx->ran_x;
  ctx->ranval = static_cast<uint32_t>(z);
  return static_cast<uint32_t>(z);
}

uint64_t cor_ran_bint(RANCTX* ctx, uint64_t i) {
  // Must come first, since digit() divides by its limit.
  if (i == 0) cor::error("cor_ran_bint(): empty range\n");
  if (i <= M1) return digit(ctx, i);
  constexpr unsigned __int128 M = M1;
  unsigned levels = i / (static_cast<uint64_t>(M1) * M1) ? 3 : 2;
  uint64_t top = levels == 3 ? i / (static_cast<uint64_t>(M1) * M1) : i / M1;
  // Builds a number in base M1 and redraws when it is not below i. For i = 5000000000 there are 2
  // levels and top = 2, so v stays below 3 * 2147483647 = 6442450941. With 3 levels v can pass 64
  // bits, hence the 128-bit type.
  for (;;) {
    unsigned __int128 v = digit(ctx, top + 1);
    for (unsigned l = 1; l < levels; l++) v = v * M + digit(ctx, M1);
    if (v < i) return static_cast<uint64_t>(v);
  }
}
