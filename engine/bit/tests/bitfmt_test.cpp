// The bit vector's byte code against a model built from the descriptor
// layouts and the unit decomposition of bit strings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/bit/bitfmt.h"
#include "engine/tst/harness/harness.h"

namespace {

struct Unit {
  UINT g;
  BITS len;
  bool operator==(const Unit&) const = default;
};
using Units = std::vector<Unit>;
using Bytes = std::vector<uint8_t>;

// Units of a bit string: the longest run of equal bits plus the opposite bit
// that ends it; a final run of ones ends virtually; final zeros are dropped.
Units units_of(const std::string& bits) {
  Units u;
  size_t i = 0;
  while (i < bits.size()) {
    size_t k = i;
    while (k < bits.size() && bits[k] == bits[i]) k++;
    const UINT g = bits[i] == '1';
    if (k == bits.size() && !g) break;
    u.push_back({g, k - i + 1});
    i = k + 1;
  }
  return u;
}

std::string bits_of_positions(std::initializer_list<int> ones) {
  std::string s;
  for (int p : ones) {
    if (s.size() < static_cast<size_t>(p)) s.resize(p, '0');
    s[p - 1] = '1';
  }
  return s;
}

std::string expand(const Units& us) {
  std::string s;
  for (auto u : us) {
    s.append(u.len - 1, u.g ? '1' : '0');
    s.push_back(u.g ? '0' : '1');
  }
  return s;
}

// The units of a one-byte descriptor read straight from its layout.
Units byte_units(UINT d) {
  if (d >= 0xC0)
    return {{(d >> 5) & 1, (d & 1) + 2ull}, {(d >> 4) & 1, ((d >> 2) & 1) + 2ull}, {(d >> 3) & 1, ((d >> 1) & 1) + 2ull}};
  if (d >= 0x80) return {{(d >> 5) & 1, (d & 3) + 2ull}, {(d >> 4) & 1, ((d >> 2) & 3) + 2ull}};
  if (d >= 0x40) return {{(d >> 5) & 1, (d & 0x1F) + 2ull}};
  return {};
}

Bytes pack(const Units& us) {
  Bytes out(us.size() * 10 + 2);
  BITPACK bp;
  bitpack_open(&bp, out.data());
  for (auto u : us) bitpack_unit(&bp, u.g, u.len);
  bitpack_flush(&bp);
  *bp.genp++ = BIT_ENDVEC;
  out.resize(bp.genp - out.data());
  return out;
}

// Units up to the end marker; stops on anything else.
Units unpack(const Bytes& code, int* last = nullptr) {
  Units us;
  const uint8_t* p = code.data();
  UINT rem = BIT_NOREM;
  BITUNIT u;
  int r;
  while ((r = bit_decode(&p, code.data() + code.size(), &rem, &u)) == BITDEC_UNIT) us.push_back({u.uVRG, u.ulength});
  if (last) *last = r;
  return us;
}

TEST(BitCode, WriterExamples) {
  const struct {
    const char* name;
    Units units;
    Bytes code;
  } cases[] = {
      {"ones at 1 and 2", units_of(bits_of_positions({1, 2})), {0x61, 0x3F}},
      {"ones at 4 and 5", units_of(bits_of_positions({4, 5})), {0x92, 0x3F}},
      {"three short units share a byte", {{0, 2}, {1, 3}, {0, 2}}, {0xD4, 0x3F}},
      {"a fourth starts a new byte", {{0, 2}, {1, 3}, {0, 2}, {1, 2}}, {0xD4, 0x60, 0x3F}},
      {"length 4 after two packed units", {{0, 2}, {1, 2}, {0, 4}}, {0x90, 0x42, 0x3F}},
      {"6..31 single, 32 long", {{1, 6}, {0, 31}, {1, 32}}, {0x64, 0x5D, 0x20, 0x20, 0x3F}},
      {"mask of 40 from 1", {{1, 41}}, {0x20, 0x29, 0x3F}},
      {"two-byte long form", {{0, 0x1234}}, {0x01, 0x34, 0x12, 0x3F}},
      {"longest", {{1, ~0ull}}, {0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}},
      {"empty", {}, {0x3F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pack(c.units), c.code);
    EXPECT_EQ(unpack(c.code), c.units);
  }
  EXPECT_EQ(units_of(bits_of_positions({4, 5})), (Units{{0, 4}, {1, 2}}));
  EXPECT_EQ(units_of(bits_of_positions({1, 2})), (Units{{1, 3}}));
}

TEST(BitCode, TablesFollowTheLayouts) {
  EXPECT_EQ(UNPK_TABLE[0x92], 0x00600004u);
  EXPECT_EQ(PACK_ONES_BITS[0x92], 0x602u);
  for (UINT d = 0; d < 256; d++) {
    SCOPED_TRACE(d);
    const uint32_t e = UNPK_TABLE[d];
    EXPECT_EQ((e >> 30) & 1, d == 0x3E || d == 0x3F ? 1u : 0u);
    EXPECT_EQ(e >> 31, d < 0x40 && d != 0x0F ? 1u : 0u);
    Units us = byte_units(d);
    if (us.empty()) {
      EXPECT_EQ(PACK_ONES_BITS[d], 0u);
      const bool long_form = (d & 0x18) == 0;
      uint32_t want = 0xA00F0000u;
      if (long_form) want = 0x800F0000u + (((d >> 5) & 1) << 28) + (d & 7) + 1;
      if (d == 0x0F) want = 0x000F0000u;
      if (d == 0x3E) want = 0xD00F0000u;
      if (d == 0x3F) want = 0xF00F0000u;
      EXPECT_EQ(e, want);
      continue;
    }
    // The byte decodes to its units through the remainder chain.
    EXPECT_EQ(unpack(Bytes{static_cast<uint8_t>(d), 0x3F}), us);
    // The first unit and the remainder: the rest of the units as one byte.
    EXPECT_EQ(e >> 28, us[0].g);
    EXPECT_EQ(e & 0x3F, us[0].len);
    const UINT rem = (e >> 16) & 0xFF;
    EXPECT_EQ(byte_units(rem == 0x0F ? 0 : rem), Units(us.begin() + 1, us.end()));
    BITS bits = 0, ones = 0;
    for (auto u : us) {
      bits += u.len;
      ones += u.g ? u.len - 1 : 1;
    }
    EXPECT_EQ(PACK_ONES_BITS[d], bits << 8 | ones);
    EXPECT_EQ(DESC_GENDER[d >> 3], us.back().g);
  }
  // Long forms: their gender; markers and never-written bytes: 0.
  for (UINT i = 0; i < 8; i++) EXPECT_EQ(DESC_GENDER[i], i == 4 ? 1u : 0u);
  EXPECT_EQ(DESC_GENDER[BIT_NODESCR >> 3], 0u);
}

// A short unit merges into the pending byte exactly when the next wider form
// still has room for it.
TEST(BitCode, PackTableIsTheMergeRule) {
  EXPECT_EQ(PACK_TABLE[0], 2u);
  EXPECT_EQ(PACK_TABLE[256], 2u);
  for (UINT b = 1; b < 0x40; b++) {
    EXPECT_EQ(PACK_TABLE[b], 15u);
    EXPECT_EQ(PACK_TABLE[256 + b], 15u);
  }
  for (UINT b = 0x40; b < 256; b++) {
    Units in = byte_units(b);
    for (UINT len = 2; len <= 5; len++) {
      bool fits = false;
      if (in.size() == 1) fits = in[0].len <= 5;
      if (in.size() == 2) fits = in[0].len <= 3 && in[1].len <= 3 && len <= 3;
      EXPECT_EQ(PACK_TABLE[(len >= 4 ? 256 : 0) + b], fits ? 4u : 3u) << std::hex << b << " len " << len;
    }
  }
}

// Random unit sequences survive packing and decoding; the counts of the code
// match the units, and the last descriptor tells the last gender.
TEST(BitCode, RandomUnitsRoundTrip) {
  std::mt19937_64 rng(42);
  for (int round = 0; round < 400; round++) {
    Units us(rng() % 60);
    for (auto& u : us) {
      u.g = rng() & 1;
      switch (rng() % 8) {
        case 0: u.len = 6 + rng() % 28; break;
        case 1: u.len = 32 + rng() % 2000; break;
        case 2: u.len = 2 + (rng() >> (rng() % 63)); break;
        default: u.len = 2 + rng() % 4; break;
      }
    }
    SCOPED_TRACE(round);
    Bytes code = pack(us);
    int last = -1;
    ASSERT_EQ(unpack(code, &last), us);
    EXPECT_EQ(last, BITDEC_END);
    UINT last_descr = BIT_NODESCR;
    CUMVAL c = ones_bits(&last_descr, code.data(), code.data() + code.size());
    BITS bits = 0, ones = 0;
    for (auto u : us) {
      bits += u.len;
      ones += u.g ? u.len - 1 : 1;
    }
    EXPECT_EQ(c.bits, bits);
    EXPECT_EQ(c.ones, ones);
    EXPECT_EQ(DESC_GENDER[last_descr >> 3], us.empty() ? 0u : us.back().g);
  }
}

// Bit strings go to units and come back, up to the last one.
TEST(BitCode, BitStringsRoundTrip) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    std::string s(rng() % 200, '0');
    for (auto& c : s) c = (rng() % (1 + round % 5)) ? c : '1';
    if (rng() % 3 == 0)
      for (size_t k = rng() % (s.size() + 1); k < s.size(); k++) s[k] = '1';
    std::string want = s.substr(0, s.find_last_of('1') + 1);
    if (s.find('1') == std::string::npos) want.clear();
    std::string got = expand(unpack(pack(units_of(s))));
    // A final gender-1 unit ends in a virtual terminator past the last one.
    if (!got.empty() && got.back() == '0') got.pop_back();
    EXPECT_EQ(got, want) << s;
  }
}

// Xor-ing every descriptor with its flip mask complements the bits it covers.
TEST(BitCode, FlipMaskComplements) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 200; round++) {
    Units us(1 + rng() % 30);
    for (auto& u : us) {
      u.g = rng() & 1;
      u.len = rng() % 4 ? 2 + rng() % 4 : 2 + rng() % 100;
    }
    Bytes code = pack(us);
    UINT ld = BIT_NODESCR;
    const CUMVAL before = ones_bits(&ld, code.data(), code.data() + code.size());
    for (size_t i = 0; code[i] != BIT_ENDVEC;) {
      const UINT d = code[i];
      code[i] = static_cast<uint8_t>(d ^ flip_mask[d >> 6]);
      i += d < 0x40 ? (d & 7) + 2 : 1;
    }
    Units flipped = unpack(code);
    std::string a = expand(us), b = expand(flipped);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); k++) ASSERT_NE(a[k], b[k]) << round << " bit " << k;
    const CUMVAL after = ones_bits(&ld, code.data(), code.data() + code.size());
    EXPECT_EQ(after.bits, before.bits);
    EXPECT_EQ(after.ones, before.bits - before.ones);
  }
}

// Readers accept every encoding of a unit, not only the writer's, and stop
// cleanly on markers, stray bytes and a long form cut off by the end.
TEST(BitCode, DecoderAcceptsAnyFormAndStopsOnOthers) {
  const struct {
    const char* name;
    Bytes code;
    Units units;
    int stop;
  } cases[] = {
      {"padded long form", {0x07, 5, 0, 0, 0, 0, 0, 0, 0, 0x3F}, {{0, 5}}, BITDEC_END},
      {"single-unit 32 and 33", {0x7E, 0x5F, 0x3F}, {{1, 32}, {0, 33}}, BITDEC_END},
      {"segment end", {0x61, 0x3E, 0x61}, {{1, 3}}, BITDEC_SEGEND},
      {"other segment marker", {0x61, 0x08}, {{1, 3}}, BITDEC_SEGEND},
      {"stray 0x10", {0x61, 0x10, 0x3F}, {{1, 3}}, BITDEC_BAD},
      {"stray 0x37", {0x37, 0x3F}, {}, BITDEC_BAD},
      {"long form cut off", {0x61, 0x03, 1, 2}, {{1, 3}}, BITDEC_BAD},
      {"no marker", {0x61}, {{1, 3}}, BITDEC_BAD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int stop = -1;
    EXPECT_EQ(unpack(c.code, &stop), c.units);
    EXPECT_EQ(stop, c.stop);
  }
  UINT ld = BIT_NODESCR;
  const Bytes cut = {0x61, 0x03, 1, 2};
  CUMVAL c = ones_bits(&ld, cut.data(), cut.data() + cut.size());
  EXPECT_EQ(c.bits, 3u);
  EXPECT_EQ(ld, 0x61u);
}

TEST(BitCode, AtomicLiterals) {
  uint8_t lit[BIT_LITLEN];
  ASSERT_EQ(bit_literal(lit, 0), 1u);
  EXPECT_EQ(lit[0], 0x3F);
  ASSERT_EQ(bit_literal(lit, 1), 10u);
  EXPECT_EQ(Bytes(lit, lit + 10), (Bytes{0x27, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x3F}));
  EXPECT_EQ(unpack(Bytes(lit, lit + 10)), (Units{{1, 2}}));
  const POSN far = 0x0102030405060708ull;
  ASSERT_EQ(bit_literal(lit, far), 10u);
  EXPECT_EQ(Bytes(lit, lit + 10), (Bytes{0x07, 8, 7, 6, 5, 4, 3, 2, 1, 0x3F}));
  EXPECT_EQ(unpack(Bytes(lit, lit + 10)), (Units{{0, far}}));
}

TEST(BitCode, UnitShorterThanTwoIsFatal) {
  uint8_t buf[16];
  BITPACK bp;
  bitpack_open(&bp, buf);
  EXPECT_FATAL(bitpack_unit(&bp, 0, 1), "bitpack_unit\\(\\): bad unit: g=0 len=1");
}

}  // namespace
