// Columns for the calculation benchmarks: a function column or one with
// its lists over tuples 1..n, a group column built from keys, and one
// aggregation through col_aggr_i.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cpuint.h"

inline std::vector<uint32_t> uniform(uint32_t seed, uint64_t n, uint32_t range) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(n);
  for (uint32_t& x : v) x = rng() % range;
  return v;
}

// A column of the type (20 or 21 with its lists) holding entities ents.
inline CID bench_column(uint32_t db, const std::vector<MVAL>& ents, uint32_t type) {
  const CID id = col_create_i(db, 1, type, 3);
  CSTATS cs;
  col_stats_get(&cs, db, id, type2mask[type - CT_EMPTY]);
  bit_mask(cs.RSV, 1, ents.size());
  map_assign(cs.EUV, ents);
  if (cs.RUS) cast_map2rus(cs.ESV, cs.RUS, cs.RSV, cs.EUV, cs.RSV, 0);
  col_stats_free(&cs);
  return id;
}

// A group column over tuples 1..n: the inverted lists of key (0 up) as
// its groups or peer groups, in key order; a partition begins at the keys
// first marks (all keys when empty).
inline CID bench_groups(uint32_t db, const std::vector<uint32_t>& key, uint32_t nkeys, const std::vector<bool>& first) {
  std::vector<MVAL> ents(key.size());
  for (size_t i = 0; i < key.size(); i++) ents[i] = key[i] + 1;
  const CID id = bench_column(db, ents, CT_META_G);
  std::vector<uint64_t> size(nkeys + 1, 0), start(nkeys + 2, 1);
  for (uint32_t k : key) size[k + 1]++;
  for (uint32_t k = 1; k <= nkeys; k++) start[k + 1] = start[k] + size[k];
  std::vector<MVAL> pos(key.size()), O;
  std::vector<uint64_t> at = start;
  for (size_t i = 0; i < key.size(); i++) pos[i] = at[key[i] + 1]++;
  std::vector<BITS> P, esv;
  uint64_t largest = 0, block = 0;
  for (uint32_t k = 1; k <= nkeys; k++) {
    if (first.empty() || first[k - 1]) {
      largest = std::max(largest, block);
      block = 0;
      P.push_back(start[k]);
      esv.push_back(k);
    }
    block += size[k];
  }
  largest = std::max(largest, block);
  P.push_back(key.size() + 1);
  // Each partition's first tuple: the one at its start position.
  O.assign(esv.size(), 0);
  for (size_t i = 0; i < key.size(); i++) {
    const auto it = std::lower_bound(P.begin(), P.end() - 1, pos[i]);
    if (it != P.end() - 1 && *it == pos[i]) O[it - P.begin()] = i + 1;
  }
  CSTATS cs;
  col_stats_get(&cs, db, id, 0x7F);
  vec_remove(cs.NSV, 2);
  cast_int2bit(cs.NSV, P.data(), static_cast<UINT>(P.size()), 0);
  vec_remove(cs.ESV, 2);
  cast_int2bit(cs.ESV, esv.data(), static_cast<UINT>(esv.size()), 0);
  map_assign(cs.EUV, pos);
  map_assign(cs.VSV, O);
  vec_atomic(cs.VXV, largest);
  col_stats_free(&cs);
  return id;
}

inline std::vector<MVAL> plus1(const std::vector<uint32_t>& v) {
  std::vector<MVAL> e(v.size());
  for (size_t i = 0; i < v.size(); i++) e[i] = v[i] + 1;
  return e;
}

// col_aggr_i of op over src grouped by grps into ddom (0: none).
inline int bench_aggr(uint32_t db, uint32_t op, CID src, CID grps, CID ddom, uint32_t ddtype, uint32_t stype) {
  VID E = vec_gettemp(db);
  AIV a{};
  a.dbcnum = db;
  a.aggrop = op;
  a.stype = stype;
  a.sdtype = DT_NATURAL;
  a.ddtype = ddtype;
  a.base = src;
  a.grps = grps;
  a.ddom = ddom;
  a.E_s = E;
  const int rc = col_aggr_i(&a);
  vec_freetemp(E);
  return rc;
}
