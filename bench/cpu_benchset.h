// Tuple sets of the column layer's benchmarks: n tuples clustered (shape 0:
// runs of 1,000 with gaps of 1,000) or one in `shape` positions at random,
// as a vector, a LOGICAL temporary column and a run-optimized CRoaring
// bitmap of the same tuples.
#pragma once

#include <roaring/roaring.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cpu2/cpuint.h"

struct BenchSet {
  std::vector<uint64_t> tids;
  CID col = 0;
  roaring_bitmap_t* r = nullptr;
};

inline BenchSet bench_tuple_set(uint32_t db, uint64_t n, uint64_t shape) {
  BenchSet s;
  s.tids.reserve(n);
  if (shape == 0) {
    for (uint64_t run = 0; s.tids.size() < n; run++)
      for (uint64_t k = 1; k <= 1000; k++) s.tids.push_back(run * 2000 + k);
  } else {
    std::mt19937_64 rng(shape);
    for (uint64_t base = 0; s.tids.size() < n; base += shape) s.tids.push_back(base + 1 + rng() % shape);
  }
  VID t = vec_gettemp(db);
  for (size_t i = 0; i < s.tids.size(); i += 65536) {
    const size_t m = std::min<size_t>(65536, s.tids.size() - i);
    cast_int2bit(t, s.tids.data() + i, static_cast<UINT>(m), i ? 1 : 0);
  }
  s.col = col_create_i(db, 1, 17, 3);
  col_gen_logical(db, s.col, t);
  vec_freetemp(t);
  s.r = roaring_bitmap_create();
  std::vector<uint32_t> v32(s.tids.begin(), s.tids.end());
  roaring_bitmap_add_many(s.r, v32.size(), v32.data());
  roaring_bitmap_run_optimize(s.r);
  return s;
}
