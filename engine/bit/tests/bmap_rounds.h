// Rounds of the differential tests of the casts from maps, shared by the
// short and the long runs.
#pragma once

#include "engine/bit/tests/bmap_model.h"

namespace bmaptest {

class Map2BitTest : public MapCastTest {
 protected:
  // Values that are positions: small, mid or up to 2^40 (some past 2^32),
  // with zeros and repeats.
  static std::vector<MVAL> values(std::mt19937_64& rng, ELT L, int width) {
    static const MVAL top[] = {200, 60000, 5000000, MVAL{1} << 40};
    std::vector<MVAL> v(L);
    for (MVAL& x : v) x = rng() % 7 == 0 ? 0 : 1 + rng() % top[width % 4];
    return v;
  }

  // One round of every cast but map2bit_val.
  void casts_round(int seed) {
    VMREG *bit = r_[0], *map = r_[1], *xs = r_[2], *sel = r_[3];
    std::mt19937_64 rng(seed);
    // Seeds 7 and 11: connect maps of 8-byte values in small segments.
    const ELT L = seed % 3 == 0 ? 1 + rng() % 20 : seed % 4 == 3 && seed > 3 ? 9000 + rng() % 8000 : 200 + rng() % 4000;
    const std::vector<MVAL> vals = values(rng, L, seed);
    const UINT limit = seed % 4 == 0 ? 0 : seed % 4 == 1 ? 4 : 50;
    SCOPED_TRACE(testing::Message() << "seed " << seed << " L " << L << " limit " << limit);
    cast_set_batch_limit(limit);
    make_map(map, vals, seed % 3 != 0);
    const int p0 = pins(), u0 = in_use();
    map2bit(bit, map);
    check_structure(bit, set_of(vals));

    const Posns x = subset(rng, L, seed);
    make_bits(xs, x);
    std::vector<MVAL> at;
    for (POSN p : x) at.push_back(vals[p - 1]);
    // Flat: the values in a bitmap while they stay below its limit (values
    // up to 5,000,000 pass it in some batches of a round and not others).
    // In one batch both store the same bytes (over several, the sorted
    // route's parts are ORed, the flat one codes its bitmap once).
    std::vector<bitmodel::Seg> form[2];
    for (const bool flat : {true, false}) {
      SCOPED_TRACE(flat ? "flat" : "sorted");
      const bool was = map2bit_ndx_flat_set(flat);
      map2bit_ndx(bit, map, xs);
      check_structure(bit, set_of(at));
      form[flat] = stored(bit);
      map2bit_ndx_flat_set(was);
    }
    if (limit == 0) {
      EXPECT_TRUE(form[0] == form[1]);
    }

    CTXREG* mc = map->ctxreg;
    mreg_open(mc);
    EXPECT_EQ(map2bit_grp(bit, mc, xs), x.size());
    check_structure(bit, set_of(at));
    EXPECT_EQ(map2cnt_sel(mc, xs), set_of(at).size());
    mreg_close(mc);

    // map2bit_sel: X_s over a wider space, map indexed by its ordinals.
    Posns xw, s;
    std::vector<MVAL> want;
    for (ELT k = 1; k <= L; k++) xw.push_back(k * 3 + rng() % 3);
    for (ELT k = 1; k <= L; k++)
      if (rng() % 3 == 0) {
        s.push_back(xw[k - 1]);
        want.push_back(vals[k - 1]);
      }
    s.push_back(xw.back() + 1);  // not in X_s
    make_bits(xs, xw);
    make_bits(sel, s);
    vec_atomic(bit, 0);
    map2bit_sel(bit, xs, map, sel);
    check_structure(bit, set_of(want));
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
  }

  // One round of map2bit_val.
  // flat: the flat route allowed (taken where the entities' span is
  // narrow), else the sorting workers.
  void val_round(int seed, bool flat) {
    const bool was = map2bit_val_flat_set(flat);
    VMREG *bit = r_[0], *rsv = r_[1], *euv = r_[2], *sel = r_[3], *vals = r_[4];
    std::mt19937_64 rng(100 + seed);
    const UINT limit = seed % 3 == 0 ? 0 : seed % 3 == 1 ? 6 : 80;
    cast_set_batch_limit(limit);
    // Tuples spread past 2^32 in some rounds: ordinals stay small. Every
    // tuple from 1 in others: the ordinals are the tuples.
    const POSN spread = seed % 4 == 0 ? (POSN{1} << 33) : seed % 3 == 0 ? 1 : 7;
    Posns tuples;
    POSN t = 0;
    const ELT n = 1 + rng() % 3000;
    for (ELT i = 0; i < n; i++) tuples.push_back(t += 1 + rng() % spread);
    const MVAL ent = seed % 5 == 0 ? (MVAL{1} << 35) : seed % 5 == 1 ? 300 : 100000;
    std::vector<MVAL> e(n);
    for (MVAL& x : e) x = rng() % 10 == 0 ? 0 : 1 + rng() % ent;
    std::set<MVAL> vs;
    for (MVAL x : e)
      if (x && rng() % 3 == 0) vs.insert(x);
    Posns s;
    std::set<POSN> want;
    bool wide = false;
    for (ELT i = 0; i < n; i++) {
      if (rng() % 2) continue;
      s.push_back(tuples[i]);
      wide |= e[i] > 0xFFFFFFFF;
      if (e[i] && vs.count(e[i])) want.insert(tuples[i]);
      // A tuple without a value in the column.
      if (rng() % 4 == 0 && (i + 1 == n || tuples[i + 1] != tuples[i] + 1)) s.push_back(tuples[i] + 1);
    }
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    SCOPED_TRACE(testing::Message() << "seed " << seed << " n " << n << " limit " << limit << " flat " << flat);
    make_bits(rsv, tuples);
    make_map(euv, e, seed % 2 == 0);
    make_bits(sel, s);
    make_bits(vals, Posns(vs.begin(), vs.end()));
    const int p0 = pins(), u0 = in_use();
    EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
    check_structure(bit, Posns(want.begin(), want.end()));
    // The other route stores the same bytes.
    const std::vector<bitmodel::Seg> form = stored(bit);
    map2bit_val_flat_set(!flat);
    EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
    EXPECT_TRUE(stored(bit) == form);
    map2bit_val_flat_set(flat);
    EXPECT_EQ(map2bit_val(bit, rsv, euv, sel, vals), 0u);
    // Ordinals stay small however far the tuples spread: the entities
    // decide.
    // (No value wanted, or one tuple or none selected: answered before
    // any worker.)
    if (!vs.empty() && s.size() > 1) {
      EXPECT_EQ(map2bit_val_last_worker(), flat && ent < (MVAL{1} << 29) ? 2u : wide ? 1u : 0u);
    }
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
    map2bit_val_flat_set(was);
  }
};

}  // namespace bmaptest
