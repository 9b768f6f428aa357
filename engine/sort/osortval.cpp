// Kernels over index arrays of variable-length values under a collation table.
#include <cstring>

#include "engine/sort/okernel.h"
#include "engine/sort/osort.h"

// Orders values by weight, or by raw byte when ct is null, and wraps that order as ByVal for the
// index kernels, which permute ndx and leave the values in place.
int compare_vals(const VAL& a, const VAL& b, const uint8_t* ct) {
  const UINT la = static_cast<UINT>(a.len), lb = static_cast<UINT>(b.len);
  const UINT n = la < lb ? la : lb;
  if (ct) {
    for (UINT k = 0; k < n; k++) {
      const uint8_t wa = ct[a.val[k]], wb = ct[b.val[k]];
      if (wa != wb) return wa < wb ? -1 : 1;
    }
  } else if (n > 0) {
    // Skipped when n is 0, so an empty value's pointer is never read.
    if (int c = std::memcmp(a.val, b.val, n)) return c < 0 ? -1 : 1;
  }
  // A shared prefix puts the shorter value first: "ab" before "abc". Equal weights and lengths
  // tie, even if bytes differ.
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

using sortk::ByVal;

UINT partition_vals(const VAL* vals, UINT* ndx, UINT lo, UINT hi, const uint8_t* ct, UINT* ls, UINT* rs) {
  return sortk::partition_od(ndx, lo, hi, ByVal{vals, ct}, ls, rs);
}

void shellsort_vals(const VAL* vals, UINT* ndx, UINT N, const uint8_t* ct) { sortk::shellsort(ndx, N, ByVal{vals, ct}); }

UINT presort_vals(const VAL* valary, UINT* ndx, UINT N, const uint8_t* ct, UINT* ls, UINT* rs) {
  return sortk::presort(ndx, N, ByVal{valary, ct}, ls, rs);
}

void quicksort_vals(const VAL* vals, UINT* ndx, UINT N, const uint8_t* ct) { sortk::quicksort_fast(ndx, N, ByVal{vals, ct}); }
