// Differential checks of the boolean operations against sorted-set models.
#pragma once

#include "engine/bit/bitsparse.h"
#include "engine/bit/tests/bitvec_model.h"

namespace bitmodel {

constexpr UINT BOOL_OPS[4] = {BOOL_XOR, BOOL_OR, BOOL_AND, BOOL_ANDNOT};

// A merge of the two sorted sets by plain pointers (see bitvec_model.h).
inline Posns model_op(const Posns& a, const Posns& b, UINT what) {
  Posns r(what == BOOL_AND || what == BOOL_ANDNOT ? a.size() : a.size() + b.size());
  const POSN *x = a.data(), *xe = x + a.size(), *y = b.data(), *ye = y + b.size();
  POSN* out = r.data();
  // Any other code is the difference.
  const bool both = what == BOOL_AND, only_a = both || (what != BOOL_XOR && what != BOOL_OR);
  while (x != xe && y != ye) {
    if (*x < *y) {
      if (!both) *out++ = *x;
      x++;
    } else if (*y < *x) {
      if (!only_a) *out++ = *y;
      y++;
    } else {
      if (what == BOOL_OR || both) *out++ = *x;
      x++, y++;
    }
  }
  if (!both)
    while (x != xe) *out++ = *x++;
  if (!only_a)
    while (y != ye) *out++ = *y++;
  r.resize(static_cast<size_t>(out - r.data()));
  return r;
}

// Operand forms beyond random_set's shapes: long runs of ones between long
// runs of zeros, so that one operand's run decides whole stretches.
inline Posns long_runs(std::mt19937_64& rng) {
  Posns ps;
  POSN p = 1 + rng() % 1000;
  for (int i = 0; i < 6; i++) {
    const BITS n = 1 + rng() % 60000;
    for (BITS k = 0; k < n; k++) ps.push_back(p + k);
    p += n + 1 + rng() % 200000;
  }
  return ps;
}

class BoolTest : public BitTest {
 protected:
  // Bodies of tests whose full size runs in their Long twins.
  void against_croaring(bool widest);
  void dense_code_decodes_alike(bool every_round);
  void long_run_pairs(bool every_pair);
  // One operation in one register arrangement: 0 dst distinct, 1 dst =
  // src1, 2 dst = src2, 3 src1 = src2 into a distinct dst, 4 all three one.
  void check_op(const Posns& a, const Posns& b, UINT what, int how) {
    SCOPED_TRACE(testing::Message() << "op " << what << " how " << how << " |a| " << a.size() << " |b| " << b.size());
    VID x = vec_gettemp(conn_);
    VID y = vec_gettemp(conn_);
    VID d = vec_gettemp(conn_);
    make(x, a);
    VID s1 = x, s2 = y, dst = d;
    Posns want;
    if (how >= 3) {
      s2 = x;
      if (how == 4) dst = x;
      want = model_op(a, a, what);
    } else {
      make(y, b);
      if (how == 1) dst = x;
      if (how == 2) dst = y;
      want = model_op(a, b, what);
    }
    if (dst == d) make(d, b.size() > 1 ? a : b);  // old contents to replace
    const BTYPE cls = bit_boolop(dst, s1, s2, what);
    const BTYPE vcls = dst->vtype == CONNECT_TYPE ? BTYPE{BCLASS_CONNECT} : dst->vtype == BIT_TYPE ? BTYPE{BCLASS_BIT} : BTYPE{99};
    EXPECT_EQ(cls, want.size() < 2 ? class_of(want) : vcls);
    check_structure(dst, want);
    if (!HasFailure() && rng_() % 4 == 0) check_units(dst, want);
    // The operands that are not dst are unchanged.
    if (s1 != dst) check_structure(s1, a);
    if (s2 != dst && how < 3) check_structure(s2, b);
    vec_freetemp(d);
    vec_freetemp(y);
    vec_freetemp(x);
  }
  // v made from ps as the merge's OR of two halves of it (every other
  // three ones to each, through t), so that its code holds the merge's
  // copies of operand bytes, which pack otherwise than fresh code.
  void make_merged(CVID v, CVID t, const Posns& ps) {
    Posns h1, h2;
    for (size_t i = 0; i < ps.size(); i++) ((i / 3) % 2 ? h1 : h2).push_back(ps[i]);
    make(v, h1);
    make(t, h2);
    const bool fresh = bit_fresh_runs_set(false);
    bit_boolop(v, v, t, BOOL_OR);
    bit_fresh_runs_set(fresh);
    check_structure(v, ps);
  }
  // Every operation on x (holding a) and y (b), in both orders or in this
  // one: the default way stores what the older way stores (old_way(true)
  // selects it), and the result is the model's. Returns how many results
  // the default way sent by route.
  int same_bytes_both_ways(CVID x, CVID y, const Posns& a, const Posns& b, void (*old_way)(bool), int route,
                           bool both_orders = true) {
    int routed = 0;
    for (int order = 0; order < (both_orders ? 2 : 1); order++) {
      CVID s1 = order ? y : x, s2 = order ? x : y;
      const Posns& m1 = order ? b : a;
      const Posns& m2 = order ? a : b;
      for (UINT what : BOOL_OPS) {
        SCOPED_TRACE(testing::Message() << "order " << order << " op " << what);
        old_way(true);
        bit_boolop(v_, s1, s2, what);
        const std::vector<Seg> older = stored(v_);
        old_way(false);
        bit_boolop(v_, s1, s2, what);
        routed += bit_boolop_route() == route;
        EXPECT_EQ(stored(v_), older);
        const Posns want = model_op(m1, m2, what);
        check_structure(v_, want);
        // The generator's counts, which the result's context answers from.
        EXPECT_EQ(bit_ones(v_), want.size());
        EXPECT_EQ(bit_final(v_), want.empty() ? 0 : want.back());
      }
    }
    return routed;
  }
  static void piece_merge(bool on) { bit_piece_merge_set(on); }
  static void merge_not_long_runs(bool on) { bit_long_runs_set(!on); }
  void check_pair(const Posns& a, const Posns& b, int hows = 5) {
    for (UINT what : BOOL_OPS)
      for (int how = 0; how < hows; how++) {
        check_op(a, b, what, how);
        if (HasFailure()) return;
      }
  }
  // Pairs of the shapes within one segment and of long runs of both
  // genders, drawn near each other so that they overlap.
  void run_pairs(int seed) {
    std::mt19937_64 rng(seed);
    for (int sa = 0; sa <= 8; sa++)
      for (int sb = 0; sb <= 8; sb++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " shapes " << sa << " " << sb);
        Posns a = sa == 8 ? long_runs(rng) : random_set(rng, sa);
        Posns b = sb == 8 ? long_runs(rng) : random_set(rng, sb);
        if (rng() % 3 == 0)  // share some ones
          for (POSN p : a)
            if (rng() % 4 == 0) b.push_back(p);
        std::sort(b.begin(), b.end());
        b.erase(std::unique(b.begin(), b.end()), b.end());
        check_pair(a, b);
        if (HasFailure()) return;
      }
  }
  std::mt19937_64 rng_{1};
};

}  // namespace bitmodel
