// The value store: variable-length byte values in three vectors, an
// optional unit map VUV (value id -> element), the offset map LOV (element
// -> offset in its segment) and the segmented data vector SDV, whose key
// word says how the bytes are kept: plain, XOR-masked or AES-128 keyed.
//
// The stored bytes are a disk format. An XOR mask is obfuscation only (the
// mask lies beside the data); AES keying is ECB over zero-padded 16-byte
// blocks with one key per store (README: what it protects and what not).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cmp/cmp.h"
#include "engine/str2/vsval.h"

// The key word of an AES-keyed data vector.
constexpr UBINT VS_AESMARK = 0x7FFFFFFFFFFFFFFF;
// Longest value of a plain or masked store (a page less the block header)
// and of an AES-keyed one (padding adds up to 15 bytes).
constexpr UINT VS_MAXLEN = 1048572;
constexpr UINT VS_MAXLEN_AES = 1048560;
// vs_put's refusal of a value longer than its store's limit.
constexpr int VS_TOOLONG = -1;

// 176: the eleven round keys of AES-128.
UINT vs_expkey_len();
// The AES-128 key schedule of the 16-byte key; no copy of the key stays
// behind in the routine's frame.
void vs_expkey(uint8_t* expkey, const uint8_t* key);

// An empty store: VUV (may be null) and LOV empty maps of 1-byte entries,
// SDV one empty segment with the key word bit_count when not 0.
void vs_create(CVID VUV, CVID LOV, CVID SDV, UINT bit_count);
// 1 when value id 1 exists and holds 0 stored bytes.
UINT vs_mtystr(CVID VUV, CVID LOV, CVID SDV);
// ans = the elements of V_s whose stored length equals len (eqf not 0) or
// is at least len (eqf 0). Stored lengths of an AES-keyed store are padded.
void vs_lenchk(CVID ans, CVID LOV, CVID SDV, CVID V_s, UINT len, UINT eqf);

// Opens the contexts (ctxVUV may be null) and answers the number of values.
// An AES-keyed store needs its expanded key's address in the key slot
// (vvalue) of SDV's parent register; without one it is fatal.
ELT vs_open(CTXREG* ctxVUV, CCTX ctxLOV, CCTX ctxSDV);
// Closes them; the work buffer that held restored values is wiped.
void vs_close(CTXREG* ctxVUV, CCTX ctxLOV, CCTX ctxSDV);
// Value lid; valid until the next vs_next, vs_put or vs_close. A damaged
// offset or length is fatal, naming the element.
VSVAL vs_next(CTXREG* ctxVUV, CCTX ctxLOV, CCTX ctxSDV, ELT lid);
// Reads of one pass over an unchanging store whose values come out of
// element order (a trie walk): up to holds segments of the offset map and
// of an unkeyed data vector stay pinned in contexts of their own, the least
// recently used moved on a miss, so a read that lands in a held segment
// takes neither a search nor a page lock. The contexts given are vs_open's
// and take part; nothing may write the store until the reader is gone.
// next(lid) answers what vs_next does, valid as long.
class VsReads {
 public:
  VsReads(CTXREG* ctxVUV, CTXREG* ctxLOV, CTXREG* ctxSDV, UINT holds);
  ~VsReads();
  VsReads(const VsReads&) = delete;
  VsReads& operator=(const VsReads&) = delete;
  VSVAL next(ELT lid);

  struct Held {
    CTXREG* primary = nullptr;
    bool bytes = false;
    std::vector<CTXREG> extra;
    std::vector<uint64_t> used;  // [0] the primary's, then the extras'
  };

 private:
  CTXREG* cu_;
  CTXREG* cs_;
  Held lov_, sdv_;
  uint64_t clock_ = 0;
  UINT granted_ = 0;  // the segments this reader may hold (vs_read_holds)
};
// The segments a reader of one pass may hold per vector now: a share of
// the pages no one references, at most 16 (each held segment also takes
// a register of the connection's 256). Readers side by side (loads into
// other domains) hold a quarter of those pages and of their own in all,
// so that the cache keeps pages for their loads' other work.
UINT vs_read_holds();
// Appends the value as a new element (with a unit map: held by value id
// lid). 0, or VS_TOOLONG with nothing changed.
int vs_put(CTXREG* ctxVUV, CCTX ctxLOV, CCTX ctxSDV, ELT lid, const uint8_t* bp, UINT len);
// Deletes the values of L_s (value ids) and compacts the data: segments
// left empty are removed (one empty segment stays when nothing survives),
// partly emptied ones are compacted in place and shrunk, and the surviving
// elements are renumbered 1, 2, ... in their order. A unit map then maps
// the surviving value ids, renumbered 1, 2, ... in their order, to the
// renumbered elements; outside the temporary pool it is copied into a
// fitting block when under 90 % of its capacity (vec_maxlen 4-byte
// entries per segment). Every element must hold one value id (a unit map
// as long as LOV), else the store is damaged (fatal).
void vs_delete(CVID VUV, CVID LOV, CVID SDV, CVID L_s);
// 1 when vs_delete would copy this unit map: outside the temporary pool,
// its length times 10 below 9 times its capacity.
bool vs_unitmap_sparse(CVID VUV);
