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
