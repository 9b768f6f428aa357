// The records a grouping refinement passes between its runs (the serial
// one and the partitioned one of cinter4). Memory only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/cpu2/cpuint.h"

// The major column: its groups, the tuples to group and the major-null ones.
struct TCOLINFO {
  uint32_t allf;    // 1 when the lists are exact for T_s
  uint32_t ecolf;   // 1 when a minor column is given
  uint32_t type;    // partitions working at once (buffer sizing)
  uint32_t what;    // 100 or 102 (101 arrives as 100 with its limit)
  uint64_t grplim;  // the group limit
  VID ESV, RUS;     // block markers (by group ordinal) and one list per group
  uint64_t tupcnt, grpcnt;
  VID T_s, N_s, E_s;  // tuples, major-null tuples, major groups to handle
  VID majESV, majRUS;
  CSTATS cstat;
};

// The minor column (RSV null: no minor; EUV null: inverted-only).
struct ECOLINFO {
  uint32_t unkf;  // 1 when some grouped tuple had neither a value nor a null
  uint32_t type;
  VID RSV, EUV, RUS;
  VID T_s, N_s;  // its valued tuples within T_s, and its nulls
  VID minRSV, minEUV;
  CSTATS cstat;
};

// The inverse of the permutation ord of 1..n (at[ord[i] - 1] = i + 1),
// handed to emit in order, a stretch of its elements at a time. Orders
// made of at most span / 8 increasing runs are inverted a window of span
// tuples at a time, in a buffer of one window; others by one scatter.
void col_invert_windows(const uint32_t* ord, size_t n, size_t span,
                        const std::function<void(const uint32_t* at, size_t count)>& emit);
// The same into at[0 .. n).
void col_invert_order(const uint32_t* ord, uint32_t* at, size_t n, size_t span);
constexpr size_t INVERT_SPAN = size_t{1} << 16;
// The group build's linearization of a META column and its transposed map
// at once, from the column's entity map, where a table over the entities'
// span fits (at most max(2^16, 16 x lists) and 2^24 entities): P and O as col_linearize_i leaves them for flags (4: O), and
// inv per tuple of RSV | NSV its position (the valued tuples in group
// order, then the null ones in tuple order). beside, when given, runs once
// on the calling session once the shape is taken (in parts while workers
// place the positions, or, a function column's, fill inv): work of the
// caller's own vectors. In parts the caller grows inv while the workers
// read the entity map. The largest group; -1
// when the shape is not taken (nothing of use written, beside not run),
// -803 stopped (beside perhaps not run). A function column (CT_META_F, no
// lists) is taken where its entities span at most 2^16 and its tuples are
// below 2^32: its groups are its entities in order, and lists_out becomes
// its lists (a compound, one list of tuples per group, as col_map2rus
// makes them from its map).
int64_t col_group_direct(CVID P, CVID O, CVID inv, CSTATS* col, uint32_t flags,
                         const std::function<void()>& beside = {}, CVID lists_out = nullptr);
// The groups of the group build of a META column with lists: its entities
// with lists in order (group k is ents[k]) and lut[e - lo] the group of
// entity e over their span (COL_GROUP_NONE: none); false where the build's
// arrays refuse the span (it groups by the lists instead).
constexpr uint32_t COL_GROUP_NONE = 0xFFFFFFFFu;
bool col_group_table(const CSTATS* col, std::vector<EID>& ents, EID& lo, std::vector<uint32_t>& lut);
// The composite key of a grouping by several META or function columns
// (srcs[0] the major one): dst (an EMPTY or function column) becomes a
// function column over the tuples of T, each one's entity 1 + the rank of
// its sources' entities in their order (srcs[0]'s first, each one's
// entities ranked in entity order: below 2^16 combinations the place among
// all of them, else among those present), so that its groups are the
// refinement's, in the same order. Taken where every tuple of T is valued
// in every source; else 1, nothing written. 0 or -803.
int col_group_key_i(uint32_t dbcnum, CID dst, const CID* srcs, uint32_t n, CVID T);
