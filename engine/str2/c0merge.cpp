// Level clean-up and block merging after a deletion, on the trie's image.
//
// A small block absorbs neighbours inside its parent block: a left
// neighbour when their common boundary is deeper than the block's own
// boundary and than the neighbour's left boundary, a right one when the
// block's boundary is deeper than the neighbour's and than the block's left
// boundary. The boundary that goes becomes an inner entry deeper than both
// boundaries of the merged block, so the block rule holds. An empty
// neighbour is taken whatever the sizes; any other only while the merged
// size stays below c0_mergemax.
#include "engine/str2/c0merge.h"

#include <algorithm>

namespace {

// Sizes of the level-L blocks in the merge rules: LIDs at level 2, else
// their sub-blocks holding any LID.
std::vector<uint64_t> sizes(const C0Image& t, UINT L) {
  if (L == 2) return t.ctr[2];
  std::vector<uint64_t> out;
  size_t i = 0;
  for (uint64_t b : t.sel[L]) {
    uint64_t nne = 0;
    for (; i < t.sel[L - 1].size() && t.sel[L - 1][i] <= b; i++) nne += t.ctr[L - 1][i] != 0;
    out.push_back(nne);
  }
  return out;
}

// Merges level-S blocks j and j + 1 (the boundary of j goes).
void join(C0Image& t, UINT S, std::vector<uint64_t>& size, size_t j) {
  t.ctr[S][j + 1] += t.ctr[S][j];
  size[j + 1] += size[j];
  t.ctr[S].erase(t.ctr[S].begin() + static_cast<int64_t>(j));
  t.sel[S].erase(t.sel[S].begin() + static_cast<int64_t>(j));
  size.erase(size.begin() + static_cast<int64_t>(j));
}

// Merges around level-S block j inside its level-(S+1) parent; returns the
// index of the merged block and counts the merges.
size_t merge_child(C0Image& t, UINT S, std::vector<uint64_t>& size, size_t j, uint64_t mergemax, UINT& merges) {
  auto edep = [&](size_t i) { return t.dep[t.sel[S][i] - 1]; };
  // The parent's sub-block range [first, last].
  const auto& up = t.sel[S + 1];
  const uint64_t bpos = t.sel[S][j];
  const size_t pk = static_cast<size_t>(std::lower_bound(up.begin(), up.end(), bpos) - up.begin());
  auto first_of = [&]() -> size_t {
    if (pk == 0) return 0;
    return static_cast<size_t>(std::upper_bound(t.sel[S].begin(), t.sel[S].end(), up[pk - 1]) - t.sel[S].begin());
  };
  size_t first = first_of();
  bool moved = true;
  while (moved) {
    moved = false;
    // Leftwards as far as allowed.
    while (j > first) {
      const MVAL p = edep(j - 1), e = edep(j);
      const bool shape = p > e && (j - 1 == first || p > edep(j - 2));
      const bool fits = size[j - 1] == 0 || size[j] + size[j - 1] < mergemax;
      if (!shape || !fits) break;
      join(t, S, size, j - 1);
      j--;
      merges++;
      moved = true;
    }
    // Rightwards while the block's boundary is not the parent's.
    while (t.sel[S][j] != up[pk]) {
      const MVAL e = edep(j), nx = edep(j + 1);
      const MVAL p = j == 0 ? 0 : edep(j - 1);
      const bool shape = e > nx && e > p;
      const bool fits = size[j + 1] == 0 || size[j] + size[j + 1] < mergemax;
      if (!shape || !fits) break;
      join(t, S, size, j);
      merges++;
      moved = true;
    }
    first = first_of();
    if (j > first) {
      const MVAL p = edep(j - 1), e = edep(j);
      const bool shape = p > e && (j - 1 == first || p > edep(j - 2));
      const bool fits = size[j - 1] == 0 || size[j] + size[j - 1] < mergemax;
      moved = moved && shape && fits;
    } else {
      moved = false;
    }
  }
  return j;
}

}  // namespace

UINT c0_dup_levels(C0Image& t) {
  UINT removed = 0;
  for (UINT L = 2; L <= t.max && t.max > 2;) {
    const uint64_t below = L == 2 ? t.dep.size() : t.sel[L - 1].size();
    if (t.sel[L].size() != below) {
      L++;
      continue;
    }
    t.sel.erase(t.sel.begin() + L);
    t.ctr.erase(t.ctr.begin() + L);
    t.max--;
    removed++;
  }
  return removed;
}

void c0_flatten_image(C0Image& t) {
  const uint64_t reals = t.ctr[t.max].empty() ? 0 : t.ctr[t.max][0];
  t.max = 2;
  t.sel.resize(3);
  t.ctr.resize(3);
  t.sel[2] = {t.dep.size()};
  t.ctr[2] = {reals};
}

UINT c0_merge_image(C0Image& t, const std::vector<uint64_t>& runX, uint64_t prev_lids) {
  UINT removed = c0_dup_levels(t);
  for (UINT L = 3; L <= t.max;) {
    const UINT S = L - 1;
    const uint64_t mergemin = c0_mergemin(t.max), mergemax = c0_mergemax(t.max);
    std::vector<uint64_t> size = sizes(t, S);
    UINT merges = 0;
    size_t j = 0;
    uint64_t lsf = 0;  // LIDs in the blocks before j
    for (uint64_t lid : runX) {
      if (lid <= prev_lids) continue;
      const uint64_t x = lid - prev_lids;
      while (j < t.ctr[S].size() && lsf + t.ctr[S][j] < x) lsf += t.ctr[S][j++];
      if (j == t.ctr[S].size()) break;
      if (size[j] >= mergemin) continue;
      j = merge_child(t, S, size, j, mergemax, merges);
      lsf = 0;
      for (size_t i = 0; i < j; i++) lsf += t.ctr[S][i];
    }
    if (merges) {
      const UINT r = c0_dup_levels(t);
      removed += r;
      if (r) continue;
    }
    L++;
  }
  return removed;
}
