// A column's vectors and their inverted lists against models: the tuples
// (RSV) as a sorted list, the entities (EUV) as a vector by ordinal, the
// lists as a map from entity to its sorted tuples.
#pragma once

#include <map>

#include "engine/bit/tests/bitvec_model.h"
#include "engine/cpu2/cpu_abort.h"

namespace bitmodel {

using Vals = std::vector<MVAL>;
using Lists = std::map<POSN, Posns>;

struct Column {
  Posns rsv;
  Vals euv;  // euv[k - 1]: entity of the k-th tuple
};

// n tuples, dense (1..n) or sparse; entities from a pool of `ents` values,
// lifted above 2^32 when high.
inline Column random_column(std::mt19937_64& rng, size_t n, bool dense, size_t ents, bool high) {
  Column c;
  POSN t = 0;
  for (size_t i = 0; i < n; i++) c.rsv.push_back(t += dense ? 1 : 1 + rng() % 6);
  Vals pool;
  POSN e = high ? (POSN{1} << 32) - 3 : 0;
  for (size_t i = 0; i < ents; i++) pool.push_back(e += 1 + rng() % 9);
  for (size_t i = 0; i < n; i++) c.euv.push_back(pool[rng() % ents]);
  return c;
}

// The selection is sorted in every test, so one walk along the tuples finds
// its entities; the lists are then gathered by entity and each added at the
// map's end. (Millions of tuples: a search and a map insertion for each
// dominated the tests.)
inline Lists model_lists(const Column& c, const Posns& sel) {
  std::vector<std::pair<MVAL, POSN>> et;
  const POSN* rsv = c.rsv.data();
  const size_t n = c.rsv.size();
  size_t k = 0;
  POSN last = 0;
  for (POSN t : sel) {
    if (t < last) k = 0;  // out of order: the walk starts again
    last = t;
    while (k < n && rsv[k] < t) k++;
    if (k == n || rsv[k] != t) continue;
    if (const MVAL e = c.euv[k]) et.emplace_back(e, t);
  }
  std::stable_sort(et.begin(), et.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  Lists m;
  for (size_t i = 0; i < et.size();) {
    size_t j = i;
    Posns ts;
    while (j < et.size() && et[j].first == et[i].first) ts.push_back(et[j++].second);
    m.emplace_hint(m.end(), et[i].first, std::move(ts));
    i = j;
  }
  return m;
}

// A random part of the set, in order.
inline Posns pick_some(std::mt19937_64& rng, const Posns& from, int percent) {
  Posns out;
  for (POSN p : from)
    if (static_cast<int>(rng() % 100) < percent) out.push_back(p);
  return out;
}

class RusTest : public BitTest {
 protected:
  // The body of a test whose full size runs in its Long twin.
  void bulk_writer_as_list_writer(bool full);
  void TearDown() override {
    col_set_timelimit(conn_, 0);
    BitTest::TearDown();
  }
  VID temp() { return vec_gettemp(conn_); }
  void make_bits(CVID v, const Posns& ps) { cast_int2bit(v, ps.data(), static_cast<UINT>(ps.size()), 0); }
  void make_map(CVID v, const Vals& vals) {
    map_create(v, 0, 1);
    if (!vals.empty()) map_append(v, vals.data(), static_cast<UINT>(vals.size()));
  }
  // A block at a time: a map_get an element is most of a large cast test's time.
  Vals map_vals(CVID v) { return map_values(v); }
  Posns ones_of(CVID v) {
    if (v->vtype == ATOMIC_TYPE) return v->vvalue ? Posns{v->vvalue} : Posns{};
    Posns got;
    POSN pos;
    CTXREG* c = v->ctxreg;
    for (BITS r = breg_openXL(c, &pos); r; r = breg_nextXL(c, &pos)) {
      if (r == 1) {
        got.push_back(pos);
      } else {
        for (BITS k = 0; k + 1 < r; k++) got.push_back(pos + k);
        pos += r - 1;
      }
    }
    breg_closeXL(c);
    return got;
  }
  // The lists by entity; RUS has one list per one of ESV, none empty.
  Lists lists_of(CVID ESV, CVID RUS) {
    const Posns es = ones_of(ESV);
    const ELT n = RUS->vtype == ATOMIC_TYPE ? 0 : c_length(RUS);
    EXPECT_EQ(n, es.size());
    Lists m;
    for (ELT k = 1; k <= std::min<ELT>(n, es.size()); k++) {
      VID r = vec_get(RUS, k);
      m[es[k - 1]] = ones_of(r);
      vec_free(r);
    }
    return m;
  }
  // A list's stored form: its kind and value, or its code.
  std::vector<uint8_t> stored(CVID v) {
    std::vector<uint8_t> out{static_cast<uint8_t>(v->vtype)};
    if (v->vtype == ATOMIC_TYPE)
      for (int b = 0; b < 8; b++) out.push_back(static_cast<uint8_t>(v->vvalue >> (8 * b)));
    if (v->vtype == BIT_TYPE) out = code(v);
    if (v->vtype == CONNECT_TYPE)
      for (const Seg& g : segs(v)) out.insert(out.end(), g.code.begin(), g.code.end());
    return out;
  }
  // Two builds store the same ESV and the same lists.
  void expect_same_store(CVID ESV, CVID RUS, CVID ESV2, CVID RUS2) {
    EXPECT_EQ(stored(ESV), stored(ESV2));
    ASSERT_EQ(c_length(RUS), c_length(RUS2));
    for (ELT j = 1; j <= c_length(RUS); j++) {
      VID la = vec_get(RUS, j), lb = vec_get(RUS2, j);
      // Most lists are single tuples: those compare without copying.
      const bool atoms = la->vtype == ATOMIC_TYPE && lb->vtype == ATOMIC_TYPE;
      if (!atoms || la->vvalue != lb->vvalue) {
        EXPECT_EQ(stored(la), stored(lb)) << "list " << j;
      }
      vec_free(lb);
      vec_free(la);
      if (HasFailure()) return;
    }
  }
  // The column's vectors in four temporaries, freed in reverse.
  struct Vecs {
    VID RSV, EUV, ESV, RUS;
  };
  Vecs open_column(const Column& c) {
    Vecs v{temp(), temp(), temp(), temp()};
    make_bits(v.RSV, c.rsv);
    make_map(v.EUV, c.euv);
    c_create(v.RUS, 0);
    return v;
  }
  void close_column(const Vecs& v) {
    vec_freetemp(v.RUS);
    vec_freetemp(v.ESV);
    vec_freetemp(v.EUV);
    vec_freetemp(v.RSV);
  }
  // cast_map2rus over sel cut into `parts` consecutive calls.
  void build_in_parts(const Vecs& v, const Posns& sel, int parts, UINT iterf) {
    VID s = temp();
    const size_t step = (sel.size() + parts - 1) / std::max(parts, 1);
    for (size_t i = 0; i < sel.size(); i += std::max<size_t>(step, 1)) {
      Posns part(sel.begin() + i, sel.begin() + std::min(sel.size(), i + std::max<size_t>(step, 1)));
      make_bits(s, part);
      if (iterf) mreg_open(v.EUV->ctxreg);
      if (iterf >= 3) breg_open(v.RSV->ctxreg);
      cast_map2rus(v.ESV, v.RUS, v.RSV, v.EUV, s, iterf);
      if (iterf >= 3) breg_close(v.RSV->ctxreg);
      if (iterf) mreg_close(v.EUV->ctxreg);
    }
    vec_freetemp(s);
  }
  // One random column built by cast_map2rus and checked against the model.
  void run_build(uint64_t seed, size_t n) {
    std::mt19937_64 rng(seed);
    const bool dense = rng() % 2, high = rng() % 4 == 0;
    const size_t ents = rng() % 2 ? 1 + rng() % 8 : 1 + rng() % n;
    const Column c = random_column(rng, n, dense, ents, high);
    const Posns sel = pick_some(rng, c.rsv, 1 + static_cast<int>(rng() % 100));
    const int parts = 1 + static_cast<int>(rng() % 4);
    std::vector<UINT> ways{0};
    if (dense) ways.push_back(high ? 2 : 1);
    ways.push_back(high ? 4 : 3);
    for (UINT iterf : ways) {
      Vecs v = open_column(c);
      build_in_parts(v, sel, parts, iterf);
      EXPECT_EQ(lists_of(v.ESV, v.RUS), model_lists(c, sel)) << "seed " << seed << " iterf " << iterf;
      close_column(v);
      if (HasFailure()) return;
    }
  }
};

}  // namespace bitmodel
