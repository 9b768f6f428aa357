// Random-number contexts: decimal deviates.
#include <cstring>

#include "engine/tst/trand.h"
#include "engine/tst/trand_cnum.h"

namespace {

// u = (d - 1) / 2147483647 for a draw d of the first generator, not zero.
void uniform(CNUM* u, RANCTX* ctx) {
  CNUM num[28], den[28];
  bin2ctml(den, 2147483647);
  do {
    // A draw of 1 gives 0 and is repeated, because both callers depend on a logarithm that has no
    // value at 0. The largest numerator, 2147483645, fits an int.
    bin2ctml(num, static_cast<int>(cor_ran1(ctx) - 1));
    cdiv(u, num, den);
  } while (u[0] == CNUM_ZERO_BYTE);
}

}  // namespace

void cor_ran_expdev(unsigned char* ans, RANCTX* ctx) {
  CNUM u[28], l[28];
  uniform(u, ctx);
  // u lies strictly between 0 and 1, so its logarithm is negative and the negation yields a
  // positive deviate.
  celem(l, u, CELEM_LN);
  cneg(ans, l);
}

void cor_ran_gasdev(unsigned char* ans, RANCTX* ctx) {
  if (ctx->gasdevf) {
    ctx->gasdevf = 0;
    memcpy(ans, ctx->gasgset, sizeof(ctx->gasgset));
    return;
  }
  CNUM one[28], two[28], mtwo[28], v1[28], v2[28], r[28], t[28], f[28];
  bin2ctml(one, 1);
  bin2ctml(two, 2);
  bin2ctml(mtwo, -2);
  // Polar method: 2u - 1 places a point in the square from -1 to 1, and points outside the unit
  // circle are redrawn.
  for (;;) {
    uniform(t, ctx);
    cmul(v1, two, t);
    csub(v1, v1, one);
    uniform(t, ctx);
    cmul(v2, two, t);
    csub(v2, v2, one);
    cmul(r, v1, v1);
    cmul(t, v2, v2);
    cadd(r, r, t);
    // Byte order is numeric order: r < 1 and r != 0.
    if (r[0] != CNUM_ZERO_BYTE && strcmp(reinterpret_cast<char*>(r), reinterpret_cast<char*>(one)) < 0) break;
  }
  // f = sqrt(-2 ln r / r); r = 0.25 gives about 3.33. One point yields two deviates: v1 * f is
  // kept in ctx for the next call, which then draws nothing.
  celem(t, r, CELEM_LN);
  cmul(t, mtwo, t);
  cdiv(t, t, r);
  celem(f, t, CELEM_SQRT);
  cmul(ctx->gasgset, v1, f);
  cmul(ans, v2, f);
  ctx->gasdevf = 1;
}
