// Deletion from a string domain: the trie's entries of the deleted values
// go, the survivors are renumbered in their order, and the trie left behind
// is the canonical one of the remaining keys. In place (str_delete_sel) or
// by rebuilding the domain from its survivors (str_rebuild_trie);
// str_delete chooses.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/str2/c0trie.h"

// Deletes the values of L_s (value ids) from the trie and the value store.
// resL_s: the ids kept plus one past the last; runX_s: gen_run_positions.
// 1 when the trie was flattened to 2 levels, or lost a repeated level, and
// must be split again (str_split with the survivors), else 0.
UINT str_delete_sel(VMREG* VSV, VMREG* VXV, CVID L_s, CVID resL_s, CVID runX_s);

// The trie part of an in-place deletion: the trie keys (1-based among the
// trie's own LIDs, ascending, not all of them) leave the trie of the open
// context; only the stretches around their runs are read and rewritten.
// Blocks keep every boundary whose entry stays; the stretches where
// boundaries went get the boundaries the block rule forces and cuts while a
// piece outgrows c0_blockmax. Counters follow.
void c0_delete(OGEN* gen, const std::vector<uint64_t>& keys);
// Tests: caps the deletion's change buffer at entries (0: the vector
// layer's auxiliary buffer size).
void c0_set_delbuf(UINT entries);

// One bit per run of consecutive ids of L_s in X_s, at the id, in the new
// numbering, of the first value kept after the run (the remaining count + 1
// for a run at the end). Returns the number of runs.
uint64_t gen_run_positions(CVID X_s, CVID L_s, CVID resL_s, uint64_t valcnt);

// Fills the empty domain dstVSV/dstVXV (str_create; an AES-keyed one with
// its key in place) with the values of srcVSV at the ids of L_s, in order,
// and builds its trie.
void str_rebuild_trie(VMREG* dstVSV, VMREG* dstVXV, VMREG* srcVSV, CVID L_s);

// Deletes the values of L_s; the survivors are renumbered 1, 2, ... in
// their order. In place, or by a rebuild when most values go in many runs.
void str_delete(VMREG* VSV, VMREG* VXV, CVID L_s);
