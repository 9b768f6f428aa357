// Block split and level growth of the string trie: blocks that hold a
// selected LID and more non-empty sub-blocks than c0_blockmax of the level
// count are cut at the boundaries of smallest edep, so every piece keeps
// the block invariant; a cut top block gets a new level above it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cmp/cmp.h"
#include "engine/str2/c0trie.h"

// State of one block's cutting.
struct OMDEP {
  // Boundary cache of the block being cut (get_BDV): for its sub-blocks
  // base + 1 .. base + size, the boundary's depth position and edep,
  // whether the sub-block is non-empty and its LIDs.
  UBINT base = 0;
  std::vector<POSN> posns;
  std::vector<uint32_t> edeps;
  std::vector<uint8_t> nonempty;
  std::vector<MVAL> lids;
  UBINT min_sub = 0;   // result: sub-block of the minimum (0 = no cut)
  MVAL min_edep = 0;   // its boundary edep
  MVAL bef_edep = 0;   // edep of the last cut; 0 when none
  UBINT smrts = 0;     // non-empty sub-blocks up to the cut
};

// A block of one level and the index range of its sub-blocks (depth
// positions at level 2).
struct SBLOCK {
  UBINT abs_sub = 0;   // index of the block at its level
  POSN prev_pos = 0;   // depth position of the boundary before it (0 none)
  POSN boun_pos = 0;   // depth position of its boundary
  UBINT base = 0;      // sub-blocks before it
  UBINT last = 0;      // its last sub-block
};

// The walk over the selection of LIDs.
struct OSPLT {
  VMREG* L_s = nullptr;  // bit vector of LIDs
  BITS next = 1;         // ordinal in L_s of the next selected LID
  UBINT abs_sub = 0;     // block visited, at its level
  UBINT lsf = 0;         // LIDs before that block
  POSN prev_pos = 0;     // its bounds
  POSN boun_pos = 0;
  UBINT cuts = 0;        // cuts made in the block just visited
};

// Examines and cuts every block that holds a LID of L_s, depth first, each
// after its sub-blocks; the top block always. May raise max.
void c0_split(OGEN* gen, VMREG* L_s);
// Visits block abs_sub of level lvl (lsf LIDs before it, bounds prev_pos
// and boun_pos in split) holding selected LID lid and below it the blocks
// holding the following selected LIDs; returns the first selected LID
// beyond the block (0 when none is left). Boundaries are read in ascending
// order, so each reader goes on from where it stopped.
UBINT branch_split(OGEN* gen, OMDEP* mdep, OSPLT* split, UBINT lid, UINT lvl);
// Cuts block blk of level lvl when it holds more than c0_blockmax of max
// non-empty sub-blocks; grows a level when the top block was cut. A top
// block at C0_MAXLEVEL levels is left as it is: there is no level above.
// Returns the cuts made.
UBINT split_subtrie(OGEN* gen, OMDEP* mdep, const SBLOCK& blk, UINT lvl);
// Fills the boundary cache of level lvl - 1 for the sub-blocks after base
// up to the one ending at boun_pos; returns the last sub-block's index.
UBINT get_BDV(OGEN* gen, OMDEP* mdep, UINT lvl, UBINT base, POSN boun_pos);
// The sub-block of smallest boundary edep among first to last (cache
// indexes). With splitf the piece is bounded: by the first boundary
// shallower than the last cut, or after c0_splitmax non-empty sub-blocks;
// without it the whole range is scanned.
void min_depth(OGEN* gen, OMDEP* mdep, UBINT base, UBINT first, UBINT last, UINT splitf);

// Splits the domain's blocks holding LIDs of L_s once it holds more values
// than c0_splitmax of its level count; nothing for the single LID 1.
void str_split(VMREG* VSV, VMREG* VXV, VMREG* L_s);
