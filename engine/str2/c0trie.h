// The string trie of a string domain (VXV): a blind binary trie over the
// collated bits of the stored values, kept as one depth sequence plus block
// levels that let a walk skip most of it. Value ids (LIDs) are the values'
// ranks in collation order. This header holds every trie record, the limits,
// the working context, keys and their comparison, the search and the batch
// insertion; the check and the block split have their own headers.
//
// Depth entry edep = 2 * rdep + flag: flag 0 a real entry (one per LID, rdep
// the bit of difference to the next LID, 0 for the last), flag 1 a dummy (a
// 1-bit on a key path where the trie does not branch). An empty trie is the
// single entry 1. README: the stored format and its invariants.
#pragma once

#include <cstdint>

#include "engine/cmp/cmp.h"
#include "engine/sort/sort.h"
#include "engine/str2/sops.h"
#include "engine/str2/vsval.h"

constexpr UINT C0_MAXLEVEL = 10;    // levels a trie may have
constexpr UINT C0_LEVELSLOTS = 11;  // per-level arrays, indexed 0..10
constexpr UINT C0_NOBIT = 0xFFFFFFFF;
constexpr UINT C0_CDEP_MAX = 8190;  // change entries one bulk insertion takes

// ---- limits ----
// K * (max - 1)^2 in 32-bit arithmetic: K 8,000,000 (split, block),
// 2,000,000 (merge min), 3,000,000 (merge max).
UINT c0_splitmax(UINT max);
UINT c0_blockmax(UINT max);
UINT c0_mergemin(UINT max);
UINT c0_mergemax(UINT max);
// The real entries from which a batch of a few keys is looked up by
// bisection over the values before the insertion pass walks (65,536).
UINT c0_bisectmin();
// For tests: replaces the three constants K and the bisection's minimum
// (0 restores a constant); stays until changed.
void c0_set_limits(UINT split_k, UINT mergemin_k, UINT mergemax_k, UINT bisect_min = 0);

// ---- the working context ----
struct OVEC {
  VID VUV, LOV, SDV;
  VID depths;
  VID BDVparent;  // per-level scratch of a split, else null
  VID CTRparent, SELparent;
  VID BDVs[C0_LEVELSLOTS];
  VID ctrs[C0_LEVELSLOTS];
  VID sels[C0_LEVELSLOTS];
  VID newsels[C0_LEVELSLOTS];
};

struct OCTX {
  uint32_t max;        // levels
  uint32_t level;      // level of the block walked; its sub-blocks are level - 1
  uint32_t prev_lids;  // LIDs before the current block
  uint32_t collation;
  uint64_t ppos;  // depth position of the boundary before the sub-block found (0 none)
  uint64_t bpos;  // depth position of the boundary of the sub-block found
  uint64_t base;  // level-`level` boundaries before the current block
  uint64_t smrts;  // real entries met in the current block (level 2)
  int64_t elid;
  int64_t delta_posns;
  uint64_t chng_posns;
  uint64_t act_base;  // level-(level-1) boundaries before the block; at level 2 a depth position
  uint64_t ind;       // 1-based index of the current block in its parent
  uint64_t sub;       // 1-based index of the sub-block found
  uint64_t prev_pos;  // depth position of the previous block's boundary (0 none)
  uint64_t boun_pos;  // depth position of the current block's boundary
  uint32_t prev_rdep;
  uint32_t boun_rdep;
};

struct OGEN {
  OVEC vecs;
  OCTX tctx;
  VSET own;   // the handles c0_ctx_init took itself (vsetp null)
  bool ownf;
};

// The search key: bytes as given (not collated); the walk positions itself
// on the key's next 1-bit, key_bit (C0_NOBIT: none left).
struct OKEY {
  const uint8_t* valp;
  uint32_t len;
  int64_t max_key_bit_offset;  // 8 * len - 1
  int64_t key_bit_offset;      // -2: not started
  uint32_t key_word;           // the 32 key bits from key_bit_offset on
  uint32_t collation;
  uint32_t key_bit;
};

// Where a walk stopped.
struct OSDEP {
  uint64_t place;
  uint32_t prdep;
  uint64_t edep;
};

// Buffer of changed depth entries (insertion): entries waiting and their
// chunks (start position and count of each run of consecutive new entries).
struct OCDEP {
  MVAL* edepsbuf;
  uint64_t dlen;
  ELT* begelt;
  ELT* numelt;
  UINT Nchunks;
  uint64_t numchunk;
  uint64_t start_pos;
  VID depths;
  uint64_t bufmax;
};

struct OSRCH {
  OKEY key;
  OSDEP sdep;
  OCDEP cdep;
  int64_t* ELIDs;
};

// A counting search (deletion, merging): the sub-block holding LID elid.
struct OSCTR {
  uint64_t lsf;  // LIDs counted before the sub-block reached
  uint64_t bef_sub, bef2_sub, bef_cnt;
  uint64_t sub, sub_cnt;
  uint32_t bigbeff;
  uint64_t bpos, ppos;
};

// Rebuild source: readers of the source store, of the store being rebuilt,
// of the selection of LIDs kept.
struct OREB {
  CTXREG *sctxVUV, *sctxLOV, *sctxSDV;
  CTXREG *dctxVUV, *dctxLOV, *dctxSDV;
  CTXREG* ctxL_s;
  uint64_t reb_ndx;
  uint32_t alterf;
};

struct OINS2 {
  const VAL* vals;
  const UINT* ndxp;
  int64_t* ELIDs;
  uint64_t cnt;  // keys left
  const uint8_t* pvalp;
  uint64_t ndx;
  uint64_t lsf;
  uint32_t plen;
  VID SCOs;
  int64_t delta_lids;
  uint64_t new_keys;
  int64_t split_pos;
  uint32_t BOD;
  uint32_t newminf;
  uint64_t batch_size;
  uint32_t path_len;
  uint32_t newgtf;
  uint32_t last_subf;
  uint32_t rebuildf;
  uint32_t nil_insertf;
};

struct OINS {
  OKEY key;
  OSDEP sdep;
  OCDEP cdep;
  OREB rbld;
  OINS2 ins2;
};

// The argument of c0_insert: a batch of values in ascending collation order
// through ndxp, or (rebp not null) a rebuild source.
struct IARG {
  OGEN* genp;
  OREB* rebp;
  const uint8_t* valp;  // the first key
  uint32_t len;
  const VAL* vals;
  const UINT* ndxp;
  int64_t* ELIDs;
  uint64_t valcnt;
};

// Fills gen. vsetp null: takes the sub-vectors of VSV and VXV itself and
// gives them back in c0_ctx_fini; else uses *vsetp.
void c0_ctx_init(OGEN* gen, VSET* vsetp, VMREG* VSV, VMREG* VXV);
void c0_ctx_fini(OGEN* gen, VSET* vsetp);

// ---- keys ----
// Starts the key walk at bit bit_pos (1-based): the number of the first
// 1-bit of the collated key at or after it, C0_NOBIT if none. Collated words
// that are all zero are stepped over; no byte past the key is read.
UINT c0_init_key(OKEY* key, UINT bit_pos);
// 0 when equal after zero padding, else the bit of difference p, or with
// compf 2p + 1 (first greater) / 2p (first smaller). Collations ctn1 and
// ctn2 (0 = raw).
UINT c0_compare_keys(const uint8_t* K1p, UINT K1len, const uint8_t* K2p, UINT K2len, UINT ctn1, UINT ctn2,
                     UINT compf);
// A value (collation ctn) against a discriminator (raw bits), compf 1.
UINT c0_compare_disc(const uint8_t* K1p, UINT K1len, const uint8_t* K2p, UINT K2len, UINT ctn);
// The discriminator yp of len bytes: in the 32-bit word holding bit_pos,
// the bits after bit_pos cleared and bit_pos set; bytes between len and the
// word become 0. Writes the whole word (the buffer must reach its end) and
// returns (bit_pos - 1) / 8 + 1. bit_pos 0 is fatal.
UBINT c0_build_key(uint8_t* yp, UBINT len, UINT bit_pos, UINT ctn);

// ---- search ----
// 1 when a value equal to the key exists, else 0; *search->ELIDs gets its
// LID or the LID a new value would take. Key: valp, len, collation set,
// key_bit 1, key_bit_offset -2; sdep.prdep 0; fresh context. Non-empty key.
UINT c0_search(OGEN* gen, OSRCH* search);
// One blind walk over the sub-blocks of the current block from sub-block
// tctx->sub (sel: the selector of the walked level; unused at level 2).
void search_depths(OCTX* tctx, OKEY* key, OSDEP* sdep, int64_t delta_posns, CVID sel, CVID depths);
// Descends into a sub-block.
void estab_context(OGEN* gen, UINT level, uint64_t base, uint64_t ind, UINT prev_lids, UINT get_rdepsf);
// boun_rdep (and with ind >= 2 prev_rdep) of block base + ind of level.
void get_rdeps(OGEN* gen);
// sibs_lids + counters start..finish of an open counter reader (from
// start + 1 when sibs_lids is not 0).
uint64_t tally_counts(CCTX ctx, uint64_t start, uint64_t finish, uint64_t sibs_lids);
// By counting: the sub-block of the current block holding LID elid, from
// sub-block tctx.sub on with sctr->lsf LIDs counted; SCO shifts counter
// indexes. The counter reader of the walked level must be open.
void search_ctr(OGEN* gen, OSCTR* sctr, int64_t SCO);

// ---- batch insertion and lookup ----
// One pass over a sorted batch: insertf 0 looks up (LID or 0), else
// inserts (existing LIDs positive, new ones negative at their first
// occurrence). Returns the number of new LIDs. The value store readers are
// open (vs_open); keys are not empty.
// Rebuild mode (rebp set): the trie is empty and the store being rebuilt,
// open on rebp's dctx readers, already holds the valcnt keys at the LIDs
// after prev_lids in ascending order; the trie is built from them and
// nothing is written to ELIDs.
uint64_t c0_insert(IARG* args, UINT insertf);
