// The trie's shape after a deletion, on its stored vectors: flattening to 2
// levels, removal of levels that repeat the level below, and the merging of
// small blocks next to the deleted runs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/str2/c0trie.h"

// Non-empty counts of the blocks of levels 3 to max (slot L, element k - 1
// for block k of level L): how many of its level-(L-1) sub-blocks have a
// counter other than 0. Level 2's sizes are its counters.
struct C0NNV {
  std::vector<uint32_t> lvl[C0_LEVELSLOTS];
};

// The merge walk: the survivors after the deleted runs (runX_s, LIDs of the
// new numbering) and the next one to visit (0 none left).
struct OMRG {
  C0NNV nnv;
  VID runX_s = nullptr;
  uint64_t elid = 0;
};

// Each works on the stored trie through gen (c0_ctx_init: the depths reader
// open, sels current, no level handles held but ctrs and sels, which
// follow when levels go).

// One block of 2 levels over the whole sequence: the top level's counter
// and selector become level 2's, the levels between go. gen's level
// handles follow.
void collapse_heirarchy(OGEN* gen);
// Removes levels with as many boundaries as the level below (never below 2
// levels), the non-empty counts with them when nnv is given; returns the
// number removed.
UINT remove_dup_levels(OGEN* gen, C0NNV* nnv);
void NNV_init(OGEN* gen, C0NNV* nnv);
void NNV_fini(C0NNV* nnv);
// From the block gen->tctx is on (level, prev_pos, boun_pos, prev_lids,
// base + ind its index), levels_togo levels down to the sub-blocks holding
// the survivors up to LID endlid, merging those below c0_mergemin with
// their neighbours. Returns the counter elements removed.
uint64_t c0_nav_merge(OGEN* gen, OMRG* mrg, UINT levels_togo, uint64_t endlid);
// Level by level from the bottom, merges the blocks holding the survivors
// after deleted runs, removing repeated levels before and after every round
// that changed something. prev_lids: LIDs before the trie's own (the empty
// string kept). Returns the levels removed.
UINT c0_merge_levels(OGEN* gen, CVID runX_s, uint64_t prev_lids);
