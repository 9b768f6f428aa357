// Boolean operations against sorted-set models, in every operand form and
// register arrangement.
#include "engine/bit/tests/bitbool_model.h"

using namespace bitmodel;

namespace {

TEST_F(BoolTest, RandomPairsMatchTheModel) { run_pairs(1); }

// Single positions at and across 2^32 in every atomic case.
TEST_F(BoolTest, SinglePositionsAroundTwoToThe32) {
  const POSN big[] = {0xFFFFFFFFull, 0x100000000ull};
  std::mt19937_64 rng(5);
  const Posns block = random_set(rng, 4);
  for (POSN p : big)
    for (POSN q : big) {
      const std::vector<Posns> forms = {{}, {p}, {q}, {3, p}, {q, q + 7}, block};
      for (const Posns& a : forms)
        for (const Posns& b : forms) {
          check_pair(a, b);
          if (HasFailure()) return;
        }
    }
}

TEST_F(BoolTest, HandCheckedCases) {
  struct Case {
    Posns a, b;
    UINT what;
    Posns want;
    BTYPE cls;
  } cases[] = {
      {{3}, {3}, BOOL_AND, {3}, BCLASS_SINGLE},   {{3}, {3}, BOOL_ANDNOT, {}, BCLASS_EMPTY},
      {{3}, {4}, BOOL_ANDNOT, {3}, BCLASS_SINGLE}, {{3}, {3}, BOOL_OR, {3}, BCLASS_SINGLE},
      {{3}, {4}, BOOL_OR, {3, 4}, BCLASS_BIT},     {{3}, {4}, BOOL_XOR, {3, 4}, BCLASS_BIT},
      {{3}, {3}, BOOL_XOR, {}, BCLASS_EMPTY},
  };
  for (const Case& k : cases) {
    VID x = vec_gettemp(conn_);
    VID y = vec_gettemp(conn_);
    make(x, k.a);
    make(y, k.b);
    EXPECT_EQ(bit_boolop(v_, x, y, k.what), k.cls);
    check_code(v_, k.want);
    vec_freetemp(y);
    vec_freetemp(x);
  }
}

// OR into src1 rewrites it from src2's first one only: the code before
// stays byte for byte. src1 is written a byte per unit, which fresh code
// would pack, so a rewrite from the start would show.
TEST_F(BoolTest, OrIntoAnOperandKeepsItsHead) {
  std::mt19937_64 rng(4);
  for (int round = 0; round < 6; round++) {
    const Posns a = random_set(rng, round % 2 ? 7 : 3);
    const POSN p = a[a.size() * 3 / 4] + (round % 3);
    const Posns b = {p, p + 2, p + 40, a.back() + 100 * round + 1};
    // Bytes of the units of a wholly before p, less the last one.
    size_t keep = 0;
    POSN end = 0;
    for (const Unit& u : decompose(a)) {
      if (end + u.len >= p) break;
      end += u.len;
      keep += u.len <= 31 ? 1 : 1 + bit_long_bytes(u.len);
    }
    ASSERT_GT(keep, 100u);
    keep--;
    VID x = vec_gettemp(conn_);
    VID y = vec_gettemp(conn_);
    const std::vector<BITS> l(a.begin(), a.end());
    cast_int2bit(x, l.data(), static_cast<UINT>(l.size()), 0);
    const std::vector<uint8_t> before = code(x);
    make(y, b);
    bit_boolop(x, x, y, BOOL_OR);
    const std::vector<uint8_t> got = code(x);
    ASSERT_GE(got.size(), keep);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + keep, got.begin())) << "round " << round;
    check_structure(x, model_op(a, b, BOOL_OR));
    cast_int2bit(x, l.data(), static_cast<UINT>(l.size()), 0);
    bit_boolop(x, y, x, BOOL_OR);
    check_structure(x, model_op(a, b, BOOL_OR));
    vec_freetemp(y);
    vec_freetemp(x);
  }
}

// A result over several segments; a connect copy reports class 3.
TEST_F(BoolTest, SegmentedOperands) {
  std::mt19937_64 rng(11);
  const Posns big = random_set(rng, 8);
  Posns other = long_runs(rng);
  for (POSN& p : other) p += 200000;
  check_pair(big, other, 2);
  check_op(big, {}, BOOL_OR, 2);
  check_op({7}, big, BOOL_XOR, 1);
  check_op(big, big, BOOL_AND, 3);
}

}  // namespace
