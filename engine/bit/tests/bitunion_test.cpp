// Unions of bit vectors and the dataflow machine against sorted-set models.
#include "engine/bit/tests/bitunion_model.h"
#include "engine/tst/harness/harness.h"

using namespace bitmodel;

namespace {

// Selections of the sizes around the machine's batch of 80 vectors, over
// one array of mixed forms, through every entry point.
TEST_F(UnionTest, SelectionsAroundTheBatch) {
  std::mt19937_64 rng(3);
  std::vector<Posns> sets;
  for (int k = 0; k < 200; k++) sets.push_back(union_set(rng, k % 40 == 7 ? 6 : 7));
  VID arr = vec_gettemp(conn_);
  make_array(arr, sets);
  for (size_t n : {3, 40, 80, 81, 160, 161}) {
    const std::vector<ELT> elts = random_elts(rng, 1, sets.size(), n);
    for (int how = 0; how < 4; how++) check_union(arr, sets, elts, how);
    if (HasFailure()) break;
  }
  vec_freetemp(arr);
}

TEST_F(UnionTest, RandomCompoundAndConnectArrays) { run_arrays(1, 6); }

// Identical inputs give the input; inputs of very different lengths pass
// the longer through after the shorter ended.
TEST_F(UnionTest, IdenticalAndUnevenInputs) {
  std::mt19937_64 rng(5);
  const Posns one = union_set(rng, 4);
  VID arr = vec_gettemp(conn_);
  make_array(arr, std::vector<Posns>(90, one));
  std::vector<ELT> all;
  for (ELT e = 1; e <= 90; e++) all.push_back(e);
  check_union(arr, std::vector<Posns>(90, one), all, 2);
  std::vector<Posns> uneven;
  for (int k = 0; k < 50; k++) uneven.push_back(k % 2 ? Posns{POSN(k + 1), POSN(k + 3)} : union_set(rng, 6));
  make_array(arr, uneven);
  std::vector<ELT> e50(all.begin(), all.begin() + 50);
  check_union(arr, uneven, e50, 2);
  vec_freetemp(arr);
}

// Four inputs: one batch of two leaves through the generator, byte for
// byte the writer's encoding of the union.
TEST_F(UnionTest, FourInputsGiveTheWritersBytes) {
  std::mt19937_64 rng(9);
  for (int round = 0; round < 6; round++) {
    std::vector<Posns> sets;
    for (int k = 0; k < 4; k++) sets.push_back(union_set(rng, round == 5 ? 6 : 2 + (k + round) % 4));
    VID arr = vec_gettemp(conn_);
    VID sel = vec_gettemp(conn_);
    VID dst = vec_gettemp(conn_);
    make_array(arr, sets);
    make_sel(sel, {1, 2, 3, 4});
    bit_dataflow_machine(dst, arr, sel);
    check_code(dst, union_of(sets));
    vec_freetemp(dst);
    vec_freetemp(sel);
    vec_freetemp(arr);
    if (HasFailure()) return;
  }
  // The smallest case by hand: {4} | {5} | {9, 10} | {} is (0,4) (1,2)
  // (0,3) (1,2), packed two to a byte.
  VID arr = vec_gettemp(conn_);
  VID sel = vec_gettemp(conn_);
  VID dst = vec_gettemp(conn_);
  make_array(arr, {{4}, {5}, {9, 10}, {}});
  make_sel(sel, {1, 2, 3, 4});
  EXPECT_EQ(bit_dataflow_machine(dst, arr, sel), BTYPE{BCLASS_BIT});
  EXPECT_EQ(code(dst), (std::vector<uint8_t>{0x92, 0x91, 0x3F}));
  vec_freetemp(dst);
  vec_freetemp(sel);
  vec_freetemp(arr);
}

// Atomic inputs, position 1 among them (its synthesised code is a long
// form of a gender-1 unit), and empty ones.
TEST_F(UnionTest, TinyInputs) {
  const std::vector<std::vector<Posns>> cases = {
      {{1}, {1}, {1}}, {{1}, {2}, {3}}, {{}, {}, {}}, {{5}, {}, {}}, {{3}, {1}, {}, {2}, {1, 2}},
      {{1}, {POSN{1} << 40}, {2, 3}, {}, {}, {7}, {(POSN{1} << 40) + 1}},
  };
  for (const std::vector<Posns>& sets : cases) {
    std::vector<ELT> all;
    for (ELT e = 1; e <= sets.size(); e++) all.push_back(e);
    VID arr = vec_gettemp(conn_);
    make_array(arr, sets);
    check_union(arr, sets, all, 2);
    check_union(arr, sets, all, 0);
    vec_freetemp(arr);
    if (HasFailure()) return;
  }
}

// More single-tuple lists than one batch buffer holds, in another order
// than their elements: two parts of sorted positions.
TEST_F(UnionTest, SingleTuplesBeyondOneBatchBuffer) {
  std::mt19937_64 rng(11);
  UINT cap;
  vec_sortbuf(conn_, &cap);
  const ELT n = cap + 5000;
  std::vector<POSN> tuples(n);
  for (ELT k = 0; k < n; k++) tuples[k] = 1 + 3 * k + rng() % 2;
  std::shuffle(tuples.begin(), tuples.end(), rng);
  VID arr = vec_gettemp(conn_);
  c_create(arr, n);
  CTXREG* c = arr->ctxreg;
  creg_open(c);
  for (ELT k = 1; k <= n; k++) {
    creg_next(c, k, CREG_WRITE);
    *creg_elt(c) = tuples[k - 1];
  }
  creg_close(c, CREG_WRITE);
  VID sel = vec_gettemp(conn_);
  VID dst = vec_gettemp(conn_);
  bit_mask(sel, 1, n);
  const Balance before = balance();
  rus2bit_sel(dst, arr, sel);
  EXPECT_EQ(balance(), before);
  std::sort(tuples.begin(), tuples.end());
  check_structure(dst, tuples);
  vec_freetemp(dst);
  vec_freetemp(sel);
  vec_freetemp(arr);
}

// A batch of 80 segmented inputs holds their registers and their readers'
// segments at once.
TEST_F(UnionTest, EightySegmentedInputs) {
  std::mt19937_64 rng(13);
  std::vector<Posns> sets;
  for (int k = 0; k < 81; k++) sets.push_back(union_set(rng, 6, POSN(k) * 7));
  VID arr = vec_gettemp(conn_);
  make_array(arr, sets);
  std::vector<ELT> all;
  for (ELT e = 1; e <= 81; e++) all.push_back(e);
  check_union(arr, sets, all, 2);
  vec_freetemp(arr);
}

TEST_F(UnionTest, ArrayOrOfFewElements) {
  VID arr = vec_gettemp(conn_);
  c_create(arr, 0);
  array_or(arr);
  check_structure(arr, {});
  make_array(arr, {{7, 8, 20}});
  array_or(arr);
  check_structure(arr, {7, 8, 20});
  make_array(arr, {{7}, {3, 9}, {}});
  array_or(arr);
  check_structure(arr, {3, 7, 9});
  std::vector<Posns> singles;
  Posns want;
  for (POSN k = 200; k >= 1; k--) {
    singles.push_back({k * 5});
    want.insert(want.begin(), k * 5);
  }
  make_array(arr, singles);
  array_or(arr);
  check_structure(arr, want);
  vec_freetemp(arr);
  // An empty selection gives the empty vector.
  VID dst = vec_gettemp(conn_);
  VID sel = vec_gettemp(conn_);
  arr = vec_gettemp(conn_);
  make_array(arr, {{1, 2}});
  vec_atomic(dst, 5);
  rus2bit_sel(dst, arr, sel);
  check_structure(dst, {});
  vec_freetemp(arr);
  vec_freetemp(sel);
  vec_freetemp(dst);
}

// dst plus up to 16 partial lists over ascending tuple ranges, as the
// column layer merges partial inverted-list sets.
TEST_F(UnionTest, MergeBitOverAscendingRanges) {
  std::mt19937_64 rng(17);
  for (int round = 0; round < 30; round++) {
    const UINT cnt = 1 + rng() % 16;
    std::vector<Posns> sets;
    POSN base = 0;
    for (UINT k = 0; k <= cnt; k++) {
      int shape = static_cast<int>(rng() % 6);
      if (round == 7 && k == 2) shape = 6;
      Posns s = union_set(rng, shape, base);
      if (!s.empty()) base = s.back() + 1;
      sets.push_back(s);
    }
    SCOPED_TRACE(testing::Message() << "round " << round << " sources " << cnt);
    std::vector<VID> src;
    VID dst = vec_gettemp(conn_);
    make(dst, sets[0]);
    for (UINT k = 1; k <= cnt; k++) {
      src.push_back(vec_gettemp(conn_));
      make(src.back(), sets[k]);
    }
    const Balance before = balance();
    merge_bit(dst, src.data(), cnt);
    EXPECT_EQ(balance(), before);
    check_structure(dst, union_of(sets));
    for (UINT k = cnt; k >= 1; k--) vec_freetemp(src[k - 1]);
    vec_freetemp(dst);
    if (HasFailure()) return;
  }
}

TEST_F(UnionTest, MergeBitByHand) {
  VID dst = vec_gettemp(conn_);
  VID s[3] = {vec_gettemp(conn_), vec_gettemp(conn_), vec_gettemp(conn_)};
  vec_atomic(s[0], 12);
  merge_bit(dst, s, 1);
  EXPECT_EQ(dst->vtype, ATOMIC_TYPE);
  EXPECT_EQ(dst->vvalue, 12u);
  vec_atomic(dst, 0);
  vec_atomic(s[0], 4);
  vec_atomic(s[1], 9);
  vec_atomic(s[2], 12);
  merge_bit(dst, s, 3);
  check_structure(dst, {4, 9, 12});
  // Empty sources among positions.
  vec_atomic(s[0], 0);
  vec_atomic(s[2], 0);
  merge_bit(dst, s, 3);
  check_structure(dst, {4, 9, 12});
  for (int k = 2; k >= 0; k--) vec_freetemp(s[k]);
  vec_freetemp(dst);
}

// More than 32 operands of one form end in the routine's fatal error
// before any of its arrays is written.
TEST_F(UnionTest, MergeBitCountsEachForm) {
  std::vector<VID> src;
  for (int k = 0; k < 33; k++) {
    src.push_back(vec_gettemp(conn_));
    vec_atomic(src.back(), 10 + k);
  }
  VID dst = vec_gettemp(conn_);
  EXPECT_FATAL(merge_bit(dst, src.data(), 33), "merge_bit\\(\\): REGNUM: [0-9]+ more than 32 operands");
  // 32 positions with dst holding none, and 16 blocks, are fine.
  Posns want;
  for (int k = 0; k < 32; k++) want.push_back(10 + k);
  merge_bit(dst, src.data(), 32);
  check_structure(dst, want);
  std::mt19937_64 rng(2);
  for (int k = 0; k < 33; k++) write_units(src[k], union_set(rng, 2, POSN(k) * 100000));
  vec_atomic(dst, 0);
  EXPECT_FATAL(merge_bit(dst, src.data(), 33), "merge_bit\\(\\): REGNUM: [0-9]+ more than 32 operands");
  vec_freetemp(dst);
  for (int k = 32; k >= 0; k--) vec_freetemp(src[k]);
}

// Inputs come from the database: a non-bit element, corrupt code, an
// element beyond the array and too small a selection are fatal.
TEST_F(UnionTest, BadInputIsFatal) {
  std::mt19937_64 rng(4);
  std::vector<Posns> sets;
  for (int k = 0; k < 5; k++) sets.push_back(union_set(rng, 2));
  VID arr = vec_gettemp(conn_);
  VID sel = vec_gettemp(conn_);
  VID dst = vec_gettemp(conn_);
  make_array(arr, sets);
  make_sel(sel, {1, 2, 3, 4, 5});
  // Element 3 a map.
  VID kid = vec_get(arr, 3);
  map_create(kid, 4, 4);
  vec_release(kid);
  EXPECT_FATAL(bit_dataflow_machine(dst, arr, sel), "breg_openPE\\(\\): wrong VTYPE: REGNUM: [0-9]+");
  // Element 3 a connect vector of compound segments.
  kid = vec_get(arr, 3);
  kid->vflag |= SMALLSEG_VFLAG;
  c_create(kid, 9000);
  vec_release(kid);
  EXPECT_FATAL(bit_dataflow_machine(dst, arr, sel), "breg_openPE\\(\\): wrong VTYPE: REGS: [0-9]+/[0-9]+");
  // Element 3 with a byte no writer produces: {2, 4, ..., 12} is the
  // three-unit bytes 0xC0 0xC0, then the marker.
  kid = vec_get(arr, 3);
  make(kid, {2, 4, 6, 8, 10, 12});
  ASSERT_EQ(code(kid), (std::vector<uint8_t>{0xC0, 0xC0, 0x3F}));
  reinterpret_cast<uint8_t*>(getaddr(kid))[5] = 0x12;
  kid->vflag |= DIRTY_VFLAG;
  freeaddr(kid);
  vec_release(kid);
  EXPECT_FATAL(bit_dataflow_machine(dst, arr, sel), "bad code byte");
  make_sel(sel, {1, 2, 6});
  EXPECT_FATAL(bit_dataflow_machine(dst, arr, sel), "creg_next\\(\\): REGNUM: [0-9]+ elt: 6 out-of-range");
  make_sel(sel, {1, 2});
  EXPECT_FATAL(bit_dataflow_machine(dst, arr, sel), "bit_dataflow_machine\\(\\): .* fewer than three");
  vec_freetemp(dst);
  vec_freetemp(sel);
  vec_freetemp(arr);
}

}  // namespace
