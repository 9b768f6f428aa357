// Seeded random-number contexts: two multiplicative congruential generators
// behind a 32-slot shuffle table, bounded integers, and exponential and
// normal deviates in the engine's decimal type.
#pragma once

#include <cstdint>

struct RANCTX {
  uint32_t ran_x;   // state of the first generator
  uint32_t ran_y;   // state of the second generator
  uint32_t ranval;  // last output; its top bits pick the shuffle slot
  uint32_t mult1;
  uint32_t mult2;
  uint32_t modulus1;
  uint32_t modulus2;
  uint32_t gasdevf;  // 1 while a saved normal deviate waits in gasgset
  uint32_t ranary[32];
  unsigned char gasgset[28];
};

void cor_ran_init(RANCTX* ctx, uint32_t seed);
// First generator through the shuffle table: 1 .. 2147483646.
uint32_t cor_ran1(RANCTX* ctx);
// Both generators combined through the shuffle table: 1 .. 2147483647.
uint32_t cor_ran2(RANCTX* ctx);
// Uniform 0 .. i - 1; i = 0 is fatal.
uint64_t cor_ran_bint(RANCTX* ctx, uint64_t i);

// Exponential deviate of mean 1 and standard normal deviate, into `ans` (28
// bytes). Built in trand_dev.cpp on the decimal routines of engine/math; a
// program that calls them links that library.
void cor_ran_expdev(unsigned char* ans, RANCTX* ctx);
void cor_ran_gasdev(unsigned char* ans, RANCTX* ctx);
