// The trie's shape after a deletion: its image in memory, flattening to 2
// levels, removal of levels that repeat the level below, and the merging of
// small blocks next to the deleted runs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/str2/c0trie.h"

// A trie as held in memory while a deletion reshapes it: dep[p - 1] the
// entry at depth position p; sel[L] the boundary positions of level L,
// ctr[L] the LIDs of each of its blocks (L from 2 to max).
struct C0Image {
  UINT max = 2;
  std::vector<MVAL> dep;
  std::vector<std::vector<uint64_t>> sel, ctr;
};

// The trie keys whose gone flag (1-based, by trie LID) is set leave the
// image: the canonical sequence of the survivors, blocks kept where their
// boundaries survive and re-cut where they vanished, counters recounted.
void c0_delete_image(C0Image& t, const std::vector<uint8_t>& gone);
// One block of 2 levels over the whole sequence (collapse_heirarchy).
void c0_flatten_image(C0Image& t);
// Removes levels with as many boundaries as the level below (never below
// 2 levels); returns the number removed (remove_dup_levels).
UINT c0_dup_levels(C0Image& t);
// Level by level from the bottom, merges the blocks holding the survivors
// after deleted runs (LIDs of the new numbering, runX) that fell below
// c0_mergemin with their neighbours, then removes repeated levels
// (c0_merge_levels). prev_lids: LIDs before the trie's own. Returns the
// levels removed.
UINT c0_merge_image(C0Image& t, const std::vector<uint64_t>& runX, uint64_t prev_lids);
