/*
 * Checks the engine's random number generators against known values and against Model, which
 * recomputes them in plain 64-bit arithmetic. The tests seed a RANCTX with cor_ran_init, draw from
 * it, and compare the results with fixed numbers, with a Model given the same seed, or with
 * another context. Both generators work on one shared state, so two sides agree only while they
 * take the same kinds of draws in the same order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "engine/tst/trand.h"

namespace {

// Independent model of the generators, straight from their recurrences.
struct Model {
  static constexpr uint64_t M1 = 2147483647, M2 = 2147483399;
  uint64_t x, y, val;
  std::array<uint64_t, 32> tbl;
  explicit Model(uint32_t seed) {
    // Maps the seed into 1..M1-1, because a start of 0 would stay 0 under multiplication. Seeds 0
    // and 2147483646 both give 1, and 4294967295 gives 4.
    uint64_t s = seed % (M1 - 1) + 1;
    x = s;
    for (int k = 1; k <= 40; k++) {
      x = x * 48271 % M1;
      if (k >= 9) tbl[static_cast<size_t>(40 - k)] = x;
    }
    val = x;
    y = s;
  }
  uint64_t ran1() {
    x = x * 48271 % M1;
    // val stays within 1..2147483647, so the shift yields a slot of 0..31.
    size_t j = val >> 26;
    uint64_t r = tbl[j];
    tbl[j] = x;
    val = r + 1;
    return r;
  }
  uint64_t ran2() {
    y = y * 40692 % M2;
    x = x * 48271 % M1;
    size_t j = val >> 26;
    int64_t z = static_cast<int64_t>(tbl[j]) - static_cast<int64_t>(y);
    if (z <= 0) z += M1;
    tbl[j] = x;
    val = static_cast<uint64_t>(z);
    return val;
  }
};

TEST(Random, InitFillsTheShuffleTable) {
  RANCTX c;
  cor_ran_init(&c, 0);
  // s = 1: 48271^k mod (2^31 - 1); steps 9..40 fill slots 31..0.
  EXPECT_EQ(c.ran_y, 1u);
  EXPECT_EQ(c.ran_x, 201068705u);
  EXPECT_EQ(c.ranval, 201068705u);
  EXPECT_EQ(c.ranary[0], 201068705u);
  EXPECT_EQ(c.ranary[31], 564586691u);
  EXPECT_EQ(c.mult1, 48271u);
  EXPECT_EQ(c.mult2, 40692u);
  EXPECT_EQ(c.modulus2, 2147483399u);
  EXPECT_EQ(c.gasdevf, 0u);
  EXPECT_EQ(c.gasgset[0], 0);
}

TEST(Random, FirstDrawsByHand) {
  RANCTX c;
  cor_ran_init(&c, 0);
  EXPECT_EQ(cor_ran1(&c), 1168816941u);
  EXPECT_EQ(cor_ran1(&c), 1931656580u);
  EXPECT_EQ(cor_ran1(&c), 1203428207u);
  cor_ran_init(&c, 0);
  // Reads slot 2, as the first cor_ran1 draw does, and subtracts the first y: 1168816941 - 40692 =
  // 1168776249.
  EXPECT_EQ(cor_ran2(&c), 1168776249u);
  EXPECT_EQ(cor_ran2(&c), 275817716u);
  EXPECT_EQ(cor_ran2(&c), 1740122751u);
}

TEST(Random, GeneratorsFollowTheModel) {
  for (uint32_t seed : {0u, 1u, 12345u, 2147483645u, 2147483646u, 4294967295u}) {
    RANCTX c;
    Model m(seed);
    cor_ran_init(&c, seed);
    for (int i = 0; i < 2000; i++) {
      // Mixing the generators shows whether each leaves the shared table and val as the other
      // needs them.
      if (i % 3 == 0)
        ASSERT_EQ(cor_ran1(&c), m.ran1()) << seed;
      else
        ASSERT_EQ(cor_ran2(&c), m.ran2()) << seed;
    }
  }
}

TEST(Random, SeedsWrapAndRepeat) {
  RANCTX a, b, c;
  cor_ran_init(&a, 0);
  cor_ran_init(&b, 2147483646);
  cor_ran_init(&c, 0);
  for (int i = 0; i < 100; i++) {
    uint32_t va = cor_ran2(&a);
    EXPECT_EQ(va, cor_ran2(&b));
    EXPECT_EQ(va, cor_ran2(&c));
  }
  RANCTX d;
  cor_ran_init(&d, 5);
  cor_ran_init(&a, 0);
  EXPECT_NE(cor_ran2(&a), cor_ran2(&d));
}

TEST(Random, BoundedIntegers) {
  RANCTX c, ref;
  cor_ran_init(&c, 9);
  cor_ran_init(&ref, 9);
  EXPECT_EQ(cor_ran_bint(&c, 1), 0u);
  cor_ran2(&ref);
  EXPECT_EQ(memcmp(&c, &ref, sizeof(c)), 0);  // one draw taken

  // Small ranges: the draw modulo i after rejecting the uneven top.
  Model m(9);
  // Matches the draw spent on the range of 1 above, keeping the model in step with c.
  m.ran2();
  for (uint64_t i : {2ull, 3ull, 10ull, 1000ull, 2147483647ull}) {
    for (int k = 0; k < 200; k++) {
      // For i = 10 the bound is 2147483640, so draws from there up to 2147483647 are rejected and
      // taken again.
      uint64_t bound = i * (2147483647 / i), d;
      do d = m.ran2();
      while (d >= bound);
      ASSERT_EQ(cor_ran_bint(&c, i), d % i);
    }
  }
  // Large ranges stay in range and reach the top part.
  std::vector<uint64_t> ranges = {2147483648ull, 3000000000000ull, 4611686014132420609ull * 3,
                                  18446744073709551615ull};
  for (uint64_t i : ranges) {
    bool high = false;
    for (int k = 0; k < 300; k++) {
      uint64_t v = cor_ran_bint(&c, i);
      ASSERT_LT(v, i);
      high |= v >= i / 2;
    }
    EXPECT_TRUE(high) << i;
  }
  EXPECT_FATAL(cor_ran_bint(&c, 0), "cor_ran_bint\\(\\)");
}

}  // namespace
