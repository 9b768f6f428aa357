// Rounds of the differential tests of map reshaping, deletion by a
// selection and frame counts, shared by the short and the long runs: every
// operation against std::vector models, on plain and connect maps of each
// width, selections atomic, one block and connect, one batch and many,
// each repeated with read-ahead off (FETCHED_VFLAG set) for equal results.
#pragma once

#include <set>

#include "engine/bit/tests/bmap_model.h"

namespace bmaptest {

using Vals = std::vector<MVAL>;

class MapShapeTest : public MapCastTest {
 protected:
  // Deletion of a selection's runs together against one by one, over
  // vectors of every length and selection form given.
  void delete_runs_together(std::initializer_list<ELT> lengths, std::initializer_list<int> forms = {0, 1, 2, 3, 4, 5});
  static Vals vals_of(CVID m) {
    Vals out;
    if (m->vtype == ATOMIC_TYPE) return out;
    CTXREG* c = m->ctxreg;
    const ELT L = mreg_open(c);
    for (ELT e = 1; e <= L; e++) out.push_back(mreg_next(c, e));
    mreg_close(c);
    return out;
  }
  // Values of a width class: 1, 2, 4 or 8 bytes, with zeros.
  static Vals values(std::mt19937_64& rng, ELT L, int width) {
    static const MVAL top[] = {250, 60000, 4000000000u, MVAL{1} << 40};
    Vals v(L);
    for (MVAL& x : v) x = rng() % 6 == 0 ? 0 : 1 + rng() % top[width % 4];
    return v;
  }
  // A selection of 1..L in one of several forms: empty, one position,
  // random subsets (dense, sparse, runs), or all.
  static Posns selection(std::mt19937_64& rng, ELT L, int form) {
    switch (form % 7) {
      case 0: return {};
      case 1: return {1 + rng() % L};
      case 6: {
        Posns all(L);
        for (ELT i = 0; i < L; i++) all[i] = i + 1;
        return all;
      }
      default: return subset(rng, L, form);
    }
  }
  // The map made from vals; connect maps in small segments.
  void map_from(CVID m, const Vals& vals, bool smallseg) { make_map(m, vals, smallseg); }
  void no_rah(CVID m) { m->vflag |= FETCHED_VFLAG; }

  // Runs op(read_ahead) twice, on fresh inputs, with and without
  // read-ahead; check compares each result with the model.
  template <class Op>
  void both(Op op) {
    op(true);
    op(false);
  }

  // One round of the map operations over a random map and selection.
  void shape_round(int seed, ELT L, bool smallseg) {
    VMREG *dst = r_[0], *src = r_[1], *sel = r_[2], *tmp = r_[3];
    std::mt19937_64 rng(seed);
    const Vals v = values(rng, L, seed);
    const Posns s = selection(rng, L, seed / 4 + seed);
    const UINT limit = seed % 4 == 0 ? 0 : seed % 4 == 1 ? 4 : seed % 4 == 2 ? 50 : 1000;
    SCOPED_TRACE(testing::Message() << "seed " << seed << " L " << L << " ones " << s.size() << " limit " << limit);
    cast_set_batch_limit(limit);
    Vals at;
    for (POSN p : s) at.push_back(v[p - 1]);
    Vals nulls;
    for (ELT i = 0; i < L; i++)
      if (v[i] == 0) nulls.push_back(i + 1);
    const int p0 = pins(), u0 = in_use();
    both([&](bool rah) {
      map_from(src, v, smallseg);
      if (!rah) no_rah(src);
      make_bits(sel, s);
      map_sel(dst, src, sel);
      EXPECT_EQ(vals_of(dst), at) << "map_sel rah " << rah;
      EXPECT_EQ(vals_of(src), v);

      const MVAL delta = rng() % 3 == 0 ? 0 : rng() % 1000;
      Vals cat = at;
      for (MVAL x : v) cat.push_back(x + delta);
      map_concat(dst, src, delta);
      EXPECT_EQ(vals_of(dst), cat) << "map_concat rah " << rah;

      EXPECT_EQ(map_nulls(dst, src), nulls.size());
      EXPECT_EQ(vals_of(dst), nulls) << "map_nulls rah " << rah;

      make_bits(tmp, s);
      bit2map(dst, tmp);
      EXPECT_EQ(vals_of(dst), Vals(s.begin(), s.end())) << "bit2map";

      EXPECT_EQ(map_compress(src, sel), 0u);
      EXPECT_EQ(vals_of(src), at) << "map_compress rah " << rah;
    });
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
  }

  // map_inverse: srcT_s's r-th one t_r goes to the ordinal of srcE_s[r]
  // among dstE_s's ones.
  void inverse_round(int seed, ELT n, bool smallseg) {
    VMREG *dT = r_[0], *dE = r_[1], *sT = r_[2], *sE = r_[3];
    std::mt19937_64 rng(seed);
    SCOPED_TRACE(testing::Message() << "inverse seed " << seed << " n " << n);
    cast_set_batch_limit(seed % 3 == 0 ? 0 : seed % 3 == 1 ? 4 : 1000);
    // dstE_s: n values, some past 2^32; srcE_s a permutation of them;
    // srcT_s n or more tuples.
    std::set<POSN> es;
    const POSN span = seed % 2 ? 5 * n : MVAL{1} << 36;
    while (es.size() < n) es.insert(1 + rng() % span);
    const Posns E(es.begin(), es.end());
    Posns pick = E;
    std::shuffle(pick.begin(), pick.end(), rng);
    const Vals se(pick.begin(), pick.begin() + n);
    std::set<POSN> ts;
    while (ts.size() < n + (seed % 2 ? 5 : 0)) ts.insert(1 + rng() % (MVAL{1} << (seed % 2 ? 20 : 34)));
    const Posns T(ts.begin(), ts.end());
    const ELT m0 = seed % 3 == 0 ? 0 : seed % 3 == 1 ? n / 2 : n + 7;
    Vals want(n, 0);
    for (ELT r = 0; r < n; r++) {
      const ELT ord = std::lower_bound(E.begin(), E.end(), se[r]) - E.begin() + 1;
      want[ord - 1] = T[r];
    }
    const int p0 = pins(), u0 = in_use();
    both([&](bool rah) {
      map_from(dT, Vals(m0, 3), smallseg);
      make_bits(dE, E);
      make_bits(sT, T);
      map_from(sE, se, smallseg);
      if (!rah) {
        no_rah(dT);
        no_rah(sE);
      }
      map_inverse(dT, dE, sT, sE);
      const Vals got = vals_of(dT);
      ASSERT_EQ(got.size(), n);
      for (ELT k = 0; k < n; k++)
        if (want[k]) {
          ASSERT_EQ(got[k], want[k]) << "element " << k + 1 << " rah " << rah;
        }
    });
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
  }

  // mreg_join through growing contexts against the cross product.
  void join_round(int seed) {
    VMREG *om = r_[0], *im = r_[1], *os = r_[2], *is = r_[3];
    std::mt19937_64 rng(seed);
    cast_set_batch_limit(seed % 2 ? 4 : 0);
    const Posns o = selection(rng, 50 + rng() % 300, seed);
    const Posns i = selection(rng, 50 + rng() % 3000, seed / 7 + 2);
    SCOPED_TRACE(testing::Message() << "join seed " << seed << " I " << o.size() << " J " << i.size());
    const ELT elt = 1 + rng() % 20;
    Vals wo(elt - 1, 9), wi(elt - 1, 9);
    for (POSN p : o)
      for (POSN q : i) {
        wo.push_back(p);
        wi.push_back(q);
      }
    map_from(om, Vals(elt - 1, 9), false);
    map_from(im, Vals(elt - 1, 9), false);
    make_bits(os, o);
    make_bits(is, i);
    CTXREG *oc = om->ctxreg, *ic = im->ctxreg;
    mreg_open(oc);
    mreg_open(ic);
    oc->end_count = ic->end_count = 1000;
    oc->bit_index = ic->bit_index = elt - 1;
    EXPECT_EQ(mreg_join(oc, seed % 5 == 0 ? nullptr : ic, os, is, elt, ~ELT{0}), elt + o.size() * i.size() - 1);
    mreg_close(ic);
    mreg_close(oc);
    EXPECT_EQ(vals_of(om), wo);
    if (seed % 5 != 0) {
      EXPECT_EQ(vals_of(im), wi);
    }
  }
};

class FrameTest : public MapShapeTest {
 protected:
  // The frames of the segments under a connect node, read from its
  // elements.
  static void seg_frames(CVID node, std::set<FRAME>& out) {
    for (PELT s = 3; s <= node->physlen; s++) {
      getaddr(node);
      const UBINT e = getcmpelt(node, s);
      freeaddr(node);
      if (!(e >> 63)) continue;
      VID k = vec_get1(node, s);
      if (k->vtype == CONNECT_TYPE)
        seg_frames(k, out);
      else
        out.insert(static_cast<FRAME>(e >> 32) & 0x7fffffff);
      k->inuse--;
    }
  }
  // vec's frame, its segments' and the children's at the wanted elements.
  static std::set<FRAME> model(CVID vec, const Posns* want) {
    std::set<FRAME> out;
    if (vec->vtype == ATOMIC_TYPE) return out;
    out.insert(vec->vframe);
    if (vec->vtype == CONNECT_TYPE) seg_frames(vec, out);
    if (vec_logic_type(vec) != CMPND_TYPE) return out;
    const ELT L = c_length(vec);
    for (ELT e = 1; e <= L; e++) {
      if (want && !std::binary_search(want->begin(), want->end(), e)) continue;
      VID k = vec_get(vec, e);
      if (k->vtype == CONNECT_TYPE)
        seg_frames(k, out);
      else if (k->vtype != ATOMIC_TYPE)
        out.insert(k->vframe);
      vec_free(k);
    }
    return out;
  }
  // A compound vector of n children: atomic, small maps (sharing pages),
  // and with big, maps of a page of their own and connect maps.
  void make_children(CVID cmp, ELT n, bool smallseg, bool big = true) {
    cmp->ctx_valid = 0;
    if (smallseg) cmp->vflag |= SMALLSEG_VFLAG;
    else cmp->vflag &= ~SMALLSEG_VFLAG;
    c_create(cmp, n);
    for (ELT i = 1; i <= n; i++) {
      VID k = vec_get(cmp, i);
      switch (i % 5) {
        case 0: vec_atomic(k, i); break;
        case 1:
        case 2: map_create(k, 10 + i % 50, 1); break;
        case 3: if (big && i % 150 == 3) map_create(k, 700000, 1); else map_create(k, 3, 2); break;
        default:
          if (big && i % 200 == 4) make_map(k, Vals(20000, i), true);
          else map_create(k, 5, 4);
      }
      vec_free(k);
    }
  }
};

}  // namespace bmaptest
