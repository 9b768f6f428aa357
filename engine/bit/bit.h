// Compressed bit vectors on registers: the generator that writes them, the
// readers that walk them and the whole-vector queries. The byte code itself
// is bitfmt.h.
//
// A vector is atomic (empty, or its one position), one BIT_TYPE block, or
// the segments of a connect vector (engine/cmp's connect tree, with bits
// and ones per segment).
#pragma once

#include <memory>
#include <vector>

#include "engine/bit/bitfmt.h"
#include "engine/vm/vm.h"

// ---- generator ----
enum : UINT {
  GEN_FROM_READER = 0,   // rewrite from the open reader, tail spliced by gen_flush
  GEN_IN_PLACE = 1,      // the same (appends copy the last segment's head too)
  GEN_THROUGH_TEMP = 2,  // the target is also an operand
  GEN_DIRECT = 3,
};
// Opens the connection's generator for vec. Modes 0 and 1 rewrite vec from
// the place of its open positional reader: the head of the reader's segment
// is copied and the part of the current unit before the reader is put
// again; the caller puts the new units and ends with gen_flush.
BGEN* gen_open(CVID vec, UINT what);
// A complete unit (VRG_ZERO/VRG_ONE, any length >= 1), an open run
// (VRG_ZEROS/VRG_ONES) or the end (VRG_END, 0); units are made canonical
// through the pending unit.
void put_unit(BGEN* g, UINT vrg, BITS len);
// Runs of ones as half-open ranges of bit indexes, ascending, each
// starting at or after the last one's end (from, the first's lower bound):
// the same code as put_unit of each run's zeros and ones, the units
// completed by rule (an open run of ones left pending between calls).
struct OnesSpan {
  POSN lo, hi;
};
void put_spans(BGEN* g, POSN from, const OnesSpan* spans, size_t n);
// The generator's place held in locals by a loop that writes sparse code:
// isolated ones after gaps of 5 to 65,534 zeros, the unit (0, len) each, as
// write_unit writes them (the pending byte first, then a long form of one
// or two length bytes, or a single-unit byte left pending). The
// generator's bits are kept as their distance from at, the end of the
// units written, which a long form moves as far.
struct LoneOnes {
  BYTE* p;
  const BYTE* room;  // the last place with room for a pending byte and a long form
  BITS ones;
  UINT last;
  UINT pend;
  POSN lag;

  void load(const BGEN* g, POSN at) {
    p = g->genp;
    room = g->genend - 4;
    ones = g->curr_ones;
    last = g->last_descr;
    pend = g->pack_buffer;
    lag = g->curr_bits - at;
  }
  void store(BGEN* g, POSN at) const {
    g->genp = p;
    g->curr_bits = at + lag;
    g->curr_ones = ones;
    g->last_descr = last;
    g->pack_buffer = pend;
  }
  // The unit (0, len) where no run is open: false, nothing written, where
  // len is out of range or the segment may end.
  [[gnu::always_inline]] bool put(BITS len) {
    if (!((len - 6 < 65536 - 6) & (p <= room))) [[unlikely]]
      return false;
    if (pend) [[unlikely]] {
      const uint32_t ob = PACK_ONES_BITS[pend];
      lag += ob >> 8;
      ones += ob & 0xFF;
      *p++ = static_cast<BYTE>(pend);
      last = pend;
      pend = 0;
    }
    if (len > 31) [[likely]] {
      // One length byte or two at random: no branch.
      const UINT nb = 1 + static_cast<UINT>((BITS{255} - len) >> 63);
      p[0] = static_cast<BYTE>(nb - 1);
      p[1] = static_cast<BYTE>(len);
      p[2] = static_cast<BYTE>(len >> 8);
      p += nb + 1;
      last = nb - 1;
      ones += 1;
    } else {
      pend = 0x40 | static_cast<UINT>(len - 2);
      lag -= len;
    }
    return true;
  }
};
// The bits of nw words from a generator at the vector's start (bit j of
// w[i] is position 64 i + j + 1): the fresh code put_unit would write,
// packed in batches as the dense OR's coder packs its result.
void put_words(BGEN* g, const uint64_t* w, size_t nw);
// put_words in pieces, for words made a stretch at a time: add() codes the
// next nw words, each piece a whole number of windows (BIT_WINDOW_WORDS
// words) but the last; finish() ends the code. The same code as one
// put_words over all of them.
struct BitWordsState;
class BitWordsCoder {
 public:
  explicit BitWordsCoder(BGEN* g);
  ~BitWordsCoder();
  BitWordsCoder(const BitWordsCoder&) = delete;
  BitWordsCoder& operator=(const BitWordsCoder&) = delete;
  void add(const uint64_t* w, size_t nw);
  void finish();

 private:
  std::unique_ptr<BitWordsState> s_;
};
// Whether two compressed operands that both pass this are merged in the
// dense OR's windows (their result fresh code, an OR into one of them too):
// code of at least BIT_DENSE_MIN_BYTES, at most BIT_DENSE_BITS_PER_BYTE
// bits a code byte past the leading zeros (a block judged by its first
// BIT_DENSE_MIN_BYTES).
constexpr BITS BIT_DENSE_BITS_PER_BYTE = 64;
constexpr BITS BIT_DENSE_MIN_BYTES = 2048;
bool bit_dense_operand(CVID v);
// A compressed vector's bits laid in windows of words as the dense OR lays
// its operands (bit j of w[i] is position base + 64 i + j + 1), for other
// word-wide walks of dense code. Windows are asked in ascending order, each
// base a multiple of BIT_WINDOW_BITS, and a window may be skipped only up
// to the one next_set names. The reader is closed with the object.
constexpr UINT BIT_WINDOW_WORDS = 512;
constexpr BITS BIT_WINDOW_BITS = 64 * BIT_WINDOW_WORDS;
struct BitWindowReader;
class BitWindows {
 public:
  explicit BitWindows(CVID v);
  ~BitWindows();
  BitWindows(const BitWindows&) = delete;
  BitWindows& operator=(const BitWindows&) = delete;
  // w (BIT_WINDOW_WORDS + 2 words, the last two scratch) = the window at base.
  void fill(uint64_t* w, POSN base);
  // The bit index (from 0) of the first bit a window from base on may
  // hold; ~0 once every one is laid.
  POSN next_set(POSN base) const;

 private:
  std::unique_ptr<BitWindowReader> r_;
};
// A complete unit of length >= 2, bypassing the pending unit.
void put_impulse(BGEN* g, UINT gender, BITS len);
// The same written as a byte of its own (a long form above 31), never
// packed with a neighbour: the quick form for short-lived vectors.
void put_direct(BGEN* g, UINT gender, BITS len);
// Finishes the code, installs it in the target and returns its class. The
// target's reader context is left valid at the end.
BTYPE gen_close(BGEN* g);
// Ends a rewrite: the source's units pending in the reader's byte, then the
// rest of its segment as bytes; the new segments replace the rewritten
// ones. The context is left invalid; returns the class.
BTYPE gen_flush(BGEN* g, CCTX ctx);
// Puts the reader's next units until one of more than 2 bits or the end:
// the pending unit is then complete and the tail can follow as bytes.
void gen_follow(BGEN* g, CCTX ctx);
// Ones and bits of the code in [begin, end) of the reader's segment, from
// the segment's counts when that scans less.
CUMVAL cum_ones_bits(CCTX ctx, const BYTE* begin, const BYTE* end);
// Closes the current segment (writing marker m when not 0, then k raw tail
// bytes) and records it in the generator's connect vector; the buffers go
// to blocks when all 16 are filled or m is not the segment marker.
void put_segment(BGEN* g, UINT m, const BYTE* tail, UINT k);
// The filled buffers become the blocks of the last segments, in one
// multi-create when there are several.
void put_segdata(BGEN* g);

// vec = ones at start .. start+len-1 (cut at the readers' end bound).
BTYPE bit_mask(CVID vec, POSN start, BITS len);
// vec = num periods of length bits from start, each ones ones then zeros.
BTYPE bit_pattern(CVID vec, POSN start, BITS length, BITS ones, BITS num);
// Re-encodes vec canonically unless it is atomic or a block shorter than
// genbufsiz - 4 bytes; 1 when it did.
UINT bit_regen(CVID vec, UINT genbufsiz);

// ---- positional reader ----
void breg_open(CCTX ctx);
// Ordinal of the one at p when bit p is set, else 0; the reader moves to p.
BITS breg_nextcnt(CCTX ctx, POSN p);
// Position of the n-th one, 0 when there are fewer than n.
POSN breg_nextpos(CCTX ctx, BITS n);
void breg_close(CCTX ctx);
// The reader's count index (marks in each segment's code, in memory only)
// is dropped when a register gets new code, and unvouched whenever its
// context becomes valid afresh (kept while the code's bytes match a copy
// taken with the marks). Reset frees every connection's.
void bit_index_drop(const VMREG* v);
void bit_index_unvouch(const VMREG* v);
void bit_index_reset();
// Counts of the reader's segment's first off code bytes (whole
// descriptors), walked from the index's last mark before off.
CUMVAL bit_index_prefix(CCTX ctx, UINT off, UINT* last_descr);
// A rewrite from a reader replaced bytes [head, tail) of the segment that
// began at key by bytes [head, new_tail), the rest kept as bytes; the
// counts are those of the code before tail and before new_tail.
struct BitIndexEdit {
  POSN key;
  UINT head, tail, new_tail, old_len, new_len;
  CUMVAL old_before, new_before;
  UINT new_last;  // the last descriptor before new_tail
};
// The index follows such an edit: marks before it kept, marks after it
// moved, later segments rekeyed; a segment whose marks would lie too far
// apart is dropped.
void bit_index_edit(const VMREG* v, const BitIndexEdit& e);
// Counts of the reader's segment's code from byte off (a descriptor start
// before its final marker, before it the counts before) to its end, and its
// last descriptor, from the index; false when it cannot tell.
bool bit_index_rest(CCTX ctx, UINT off, CUMVAL before, CUMVAL* rest, UINT* last_descr);
// The context valid afresh at the first bit, the index kept: for a writer
// that kept the index current.
void bit_ctx_restart(CCTX ctx);
// A block's context, not valid, put at the end as the walk there leaves it
// (the index dropped), from its whole descriptors counted by table; false,
// the context untouched, for another kind of vector or where the count
// stops before the final marker (the walk reports what it meets there).
bool breg_end_by_count(CCTX ctx);
// bit_ones, bit_onesXL and bit_final of a block read cold answer from a
// count kept with a copy of the block's code while the code is the same;
// reset frees every connection's.
void bit_kept_reset();
// Tests: bit_ones and bit_final put a block's context at the end by the
// positional walk (true) rather than by breg_end_by_count (false, the
// default); returns the setting before. Both leave the same context.
bool bit_end_walk_set(bool on);

// ---- unit reader ----
// Run convention: a gender-0 unit (0, L) moves *pos by L (its one) and
// returns 1; a gender-1 unit (1, L) moves *pos by 1 (its first one) and
// returns L, the run holding L-1 ones from *pos. The caller leaves *pos on
// the unit's last bit before the next call. 0 at the end.
BITS breg_openXL(CCTX ctx, POSN* pos);
// Long forms, markers and segment ends.
BITS breg_nextXL_slow(CCTX ctx, POSN* pos);
// What the unit reader does with a packed descriptor's first unit, by
// byte: the value it returns (bits 0..7: L for a unit of ones, else 1), how
// far it moves the position (8..15: 1 for ones, else L), the remainder
// descriptor (16..23). A step then costs two fields and no arithmetic on
// the gender, which the caller's loop would wait on.
namespace bit_detail {
constexpr uint32_t xl_step_entry(UINT d) {
  const uint32_t e = bitfmt_detail::unpk_entry(d);
  const UINT len = e & 0x3F, g = (e >> 28) & 1;
  return (g ? len : 1) | (g ? 1 : len) << 8 | ((e >> 16) & 0xFF) << 16;
}
}  // namespace bit_detail
inline constexpr std::array<uint32_t, 256> XL_STEP = bitfmt_detail::build<256>(bit_detail::xl_step_entry);

// Packed bytes, the common case, decode inline in the caller's loop; the
// block always ends in a marker, so the byte after a unit lies in it (and
// may be read while the current byte still holds units). Whether a byte
// holds one unit or more changes at random in dense code; GCC makes the
// selects on it a branch, cheaper than masks that put the next byte's load
// on every step's chain. The units' genders come by table. PREV, for the
// test that compares the two unit by unit: the step as it was before
// XL_STEP (every gender masked into the unit's length, a long form's bound
// by its length bytes).
template <bool PREV>
inline BITS breg_nextXL_step(CCTX ctx, POSN* pos) {
  const UINT rem = ctx->unpk_descr;
  const bool fresh = rem == BIT_NOREM;
  BYTE* p = ctx->ptr_data + ctx->phys_len;
  const UINT d = fresh ? *p : rem;
  // Remainders are packed descriptors: below 0x40 is a fresh long form or
  // marker. Long forms of one or two length bytes (one a one in sparse
  // code) here too, where a marker follows them in the block.
  if (d < 0x40) {
    if ((d & 0xDE) == 0 && ctx->base_vec->vtype != ATOMIC_TYPE) {
      // One length byte or two at random (sparse gaps either side of 256):
      // the second masked in, not branched on (a branch is learnt only
      // where the same few thousand units are read again and again).
      // Room for two length bytes and a marker whatever the form: one
      // bound, not one by its length.
      const UINT nb = (d & 1) + 1;
      const BYTE* end = reinterpret_cast<const BYTE*>(ctx->ptr_vhdr) + 4 + ctx->ptr_vhdr->length();
      if (end - p > (PREV ? static_cast<ptrdiff_t>(nb) + 1 : 3)) {
        const BITS len = (BITS{p[1]} | BITS{p[2]} << 8) & (0xFF | (0xFF00 & (0 - static_cast<BITS>(d & 1))));
        if (len >= 2) {
          ctx->ptr_data = p;
          ctx->phys_len = nb + 1;
          if constexpr (PREV) {
            const BITS r = 1 + ((len - 1) & (0 - static_cast<BITS>((d >> 5) & 1)));
            *pos += len + 1 - r;
            return r;
          }
          // Long units' genders rarely change at random (sparse code's are
          // zeros, runs and gaps alternate): a branch.
          if (d & 0x20) {
            *pos += 1;
            return len;
          }
          *pos += len;
          return 1;
        }
      }
    }
    return breg_nextXL_slow(ctx, pos);
  }
  const uint32_t e = PREV ? UNPK_TABLE[d] : XL_STEP[d];
  ctx->ptr_data = fresh ? p : ctx->ptr_data;
  ctx->phys_len = fresh ? 1 : ctx->phys_len;
  ctx->unpk_descr = (e >> 16) & 0xFF;
  if constexpr (PREV) {
    // A gender-1 unit returns its length and moves by 1, a gender-0 one the
    // other way round: the two add up to len + 1.
    const BITS len = e & 0x3F;
    const BITS r = 1 + ((len - 1) & (0 - static_cast<BITS>((e >> 28) & 1)));
    *pos += len + 1 - r;
    return r;
  }
  *pos += (e >> 8) & 0xFF;
  return e & 0xFF;
}
inline BITS breg_nextXL(CCTX ctx, POSN* pos) { return breg_nextXL_step<false>(ctx, pos); }
inline BITS breg_nextXL_prev(CCTX ctx, POSN* pos) { return breg_nextXL_step<true>(ctx, pos); }
void breg_closeXL(CCTX ctx);
// Runs of ones, a batch at a time: the same reader without its first unit
// decoded (*pos 0), then up to cap runs (first position, ones) a call, the
// ones of adjacent units joined; a run may go on in the next batch. *pos
// and the reader's place follow the last unit read, as breg_nextXL leaves
// them, so the two may alternate. 0 at the end.
struct OnesRun {
  POSN first;
  BITS count;
};
void breg_openrunsXL(CCTX ctx, POSN* pos);
UINT breg_runsXL(CCTX ctx, POSN* pos, OnesRun* out, UINT cap);
// The positions of vec's first cap ones, ascending, into out; returns how
// many (cap bit_ones(vec) takes them all). Slots of out past the count but
// below cap may be written. Clears the context, as the unit reader does.
BITS bit_positions(CVID vec, POSN* out, BITS cap);

// ---- queries ----
// Each leaves vec's context valid where it stopped, so that ascending
// requests continue from there.
// Ones at positions 1..posn.
BITS bit_count2(CVID vec, POSN posn);
// Position of the ones-th one; 0 when ones is 0 or there are fewer.
POSN bit_index2(CVID vec, BITS ones);
// Ordinal of the one at posn when bit posn is set, else 0.
BITS bit_pos2cnt(CVID vec, POSN posn);
// Position of the last one, 0 for an empty vector.
POSN bit_final(CVID vec);
BITS bit_ones(CVID vec);
// The number of ones, counted without moving the reader.
BITS bit_onesXL(CVID vec);
// 1 when posn lies beyond the last one (0 for posn 0).
UINT bit_iseov(CVID vec, POSN posn);
// The same through an open reader, which is left at posn (an appender
// goes on from there without a second walk).
UINT breg_iseov(CTXREG* c, POSN posn);
// Smallest position set in both, 0 when none; both contexts are left
// invalid.
POSN bit_exist(CVID src1, CVID src2);

// ---- edits ----
// Each returns the class of the result; a rewrite leaves the context invalid.
// posn 0 is a caller fault (fatal).
// what 1 sets, 0 clears bit posn.
BTYPE bit_setclr(CVID vec, POSN posn, UINT what);
// The same on a compressed vector through its context.
BTYPE set_clr_bit(CCTX ctx, POSN posn, UINT what);
// Sets bit posn; returns its ordinal afterwards.
BITS bit_tst_set(CVID vec, POSN posn);
// Inserts bits zeros before posn, shifting the rest up.
BTYPE bit_insert_00s(CVID vec, POSN posn, BITS bits);
// Inserts a one and bits-1 zeros before posn.
BTYPE bit_insert_10s(CVID vec, POSN posn, BITS bits);
// Deletes positions posn .. posn+bits-1, shifting the rest down.
BTYPE bit_delete_xx(CVID vec, POSN posn, BITS bits);

// ---- boolean operations (bitbool.cpp) ----
enum : UINT {
  BOOL_XOR = 0,
  BOOL_OR = 32,
  BOOL_AND = 64,
  BOOL_ANDNOT = 72,  // src1 and not src2
};
// dst = src1 op src2; dst may be either operand, src1 may be src2. Returns
// the class of the result. Operand contexts are left invalid.
BTYPE bit_boolop(CVID dst, CVID src1, CVID src2, UINT what);
// The same for two compressed operands.
BTYPE bitbit(UINT opcode, CVID dvec, CVID avec, CVID bvec);

// ---- builders (barray.cpp) ----
// Ascending positions into a bit vector; equal neighbours count once, 0 at
// the start is skipped. Temporary and flat-relation pools get one byte per
// unit, other pools packed code.
struct SORTWORK4;
struct SORTWORK8;
// appendf 0 rebuilds bit; 1 extends it (the first position not below its
// last one).
void cast_int2bit(CVID bit, const BITS* list, UINT N, UINT appendf);
// Adds the tid of records first .. final-1 to what bit holds.
void cast_ary2bit_s4(CVID bit, const SORTWORK4* list, UINT first, UINT final);
void cast_ary2bit_s8(CVID bit, const SORTWORK8* list, UINT first, UINT final);
// Adds the N positions of list to what bit holds.
void cast_ary2bit_u4(CVID bit, const UINT* list, UINT N);
// Rebuild bit from the N entries (the eid of records), one byte per unit;
// the record forms return the number of distinct positions.
void ary2bit_u4(CVID bit, const UINT* list, UINT N);
ELT ary2bit_s4(CVID bit, const SORTWORK4* list, UINT N);
ELT ary2bit_s8(CVID bit, const SORTWORK8* list, UINT N);
// bit = the values of map, which ascend with the element number (0 at the
// start skipped).
void map2bit_mis(CVID bit, CVID map);

// ---- ordinal and random selection (bitsel.cpp) ----
struct RANCTX;
// what 0: dst = the ordinals in src of the ones of req that src has; what
// 1: dst = the positions of src's k-th ones for the ones k of req. dst may
// be src or req; another what gives 0 and leaves dst alone.
BTYPE bit_cntndx(CVID dst, CVID src, CVID req, UINT what);
// Tests: rank walks src piece by piece also under long stretches of req's
// zeros (true), rather than counting its code there by table.
bool bit_cntndx_pieces_set(bool on);
// Tests: rank through the merge of the two's pieces (true) rather than
// through req's runs and src's counts before and through each; the same
// code either way.
bool bit_cntndx_merge_set(bool on);
// Tests: rank over dense src counts its ones in windows of words (true,
// the default) rather than unit by unit; the same code either way.
bool bit_cntndx_windows_set(bool on);
// sel = positions of 1..N drawn by a shift register seeded from the clock.
void bit_random(CVID sel, UINT N);
// sel = exactly n distinct positions of 1..N (n <= N), uniform.
void bit_sample(CVID sel, uint64_t n, uint64_t N);
// The same from a given random context (tests seed it).
void bit_random_ctx(CVID sel, UINT N, RANCTX* ran);
void bit_sample_ctx(CVID sel, uint64_t n, uint64_t N, RANCTX* ran);
// Whether candidate t of N is chosen when left of the sample remain and u
// is the draw.
bool bit_sample_pick(uint64_t N, uint64_t t, uint32_t u, uint64_t left);
void bit_ver();

// ---- dataflow machine and unions (bitdfm.cpp, bitunion.cpp) ----
// The union of many bit vectors streams their units through a fixed
// two-way tree of processing elements: leaves merge two input vectors,
// inner elements the output queues of two children, the root feeds the
// generator. Elements are used from index 1: for n leaves (at most 40),
// 1..n are leaves, n+k takes the queues of 2k-1 and 2k, 2n-1 is the root.
struct BITUNITQ {
  UINT count;  // units queued
  UINT head;   // oldest
  UINT tail;   // next free slot
  UINT pad;
  BITUNIT fifo[128];
};
struct PE {
  VMREG* Avec;  // a leaf's input vectors
  VMREG* Bvec;
  BITUNITQ* Afifo;  // an inner element's children's queues
  BITUNITQ* Bfifo;
  UINT EOV;  // the end unit was emitted
  BITUNIT A;  // current unit of each input, bits left in ulength
  BITUNIT B;
  BITUNITQ Cq;  // output
};
// Bytes of the machine: 80 elements (index 0 unused).
UINT bit_dfm_size();
// Resets elements 1..2n-1, opens the 2n leaf inputs (bit vectors in any
// form; another kind is fatal) and wires the inner elements.
void PE_initialize(PE* PEs, UINT n);
// Runs the machine until the root's end unit reached the generator.
void PE_process(PE* PEs, BGEN* g, UINT n);
// Closes the leaf inputs' readers and releases their registers.
void PE_terminate(PE* PEs, UINT n);
// dst = union of the elements of the compound (or connect) vector array
// whose numbers are the ones of sel (at least three); the class of dst.
BTYPE bit_dataflow_machine(CVID dst, CVID array, CVID sel);
// array (a compound vector of bit vectors) becomes the OR of its elements;
// no elements gives the empty vector.
void array_or(CVID array);
// bit = OR of the elements of RUS whose numbers are the ones of sel; an
// empty selection gives the empty vector.
void rus2bit_sel(CVID bit, CVID RUS, CVID sel);
// The same by copy (one element), one OR (two) or the machine.
void dfm_rus2bit(CVID bit, CVID RUS, CVID sel);
// dst = dst OR srcRUV[0] OR ... OR srcRUV[cnt-1]. With three or more,
// sources may be left empty (their contents moved); at most 32 operands of
// each form (single positions, blocks, segmented), dst included.
void merge_bit(CVID dst, const VID* srcRUV, UINT cnt);

// ---- inverted lists (brus.cpp) ----
// A column's inverted lists: ESV the used entities, RUS one list of tuples
// per one of ESV, in entity order. Batches of pair records (tid a tuple,
// eid first its ordinal in RSV, then its entity) are sorted by entity and
// written into the lists; _s4 workers hold numbers below 2^32 only. The
// batch buffer is the one of bbatch.h; a batch leaves one record free for
// the end marker (tid 0, eid 0).
using FP_CMR = void (*)(CCTX ctxESV, CCTX ctxRUS, CCTX ctxX, CCTX ctxEUV, CVID sel);
using FP_MRS = UINT (*)(CCTX ctxESV, CCTX ctxRUS, CCTX ctxX_s, CCTX ctxEUV, CVID sel);
using FP_MRV = UINT (*)(CCTX ctxESV, CCTX ctxRUS, CCTX ctxRSV, CCTX ctxEUV, CCTX ctxE_s, CCTX ctxX_s);
using FP_RRM = UINT (*)(CVID dst, CVID ESV, CVID RUS, CVID T_s, CVID X_s, POSN first);
// Adds every tuple of sel (ones of RSV, entities not 0) to its entity's
// list, creating lists for new entities. iterf 0 opens what it needs and
// checks first that every tuple is in RSV (fatal otherwise); 1..4 run
// cmrary[iterf - 1] on contexts the caller opened (EUV's map context; for 3
// and 4 RSV's positional reader; 1 and 2 need an RSV of all tuples 1..last).
void cast_map2rus(CVID ESV, CVID RUS, CVID RSV, CVID EUV, CVID sel, UINT iterf);
// Tests: true writes every list through its child register and reads ahead
// also lists just made, as before (the same bytes); returns the old setting.
bool rus_list_writer_old_set(bool on);
// Workers: ordinals read in step from X_s (null: the tuples themselves), or
// counted in RSV (ctxX is RSV's reader).
void cmr_gen_s4_ndx(CCTX ctxESV, CCTX ctxRUS, CCTX ctxX_s, CCTX ctxEUV, CVID sel);
void cmr_gen_s8_ndx(CCTX ctxESV, CCTX ctxRUS, CCTX ctxX_s, CCTX ctxEUV, CVID sel);
void cmr_gen_s4_cnt(CCTX ctxESV, CCTX ctxRUS, CCTX ctxRSV, CCTX ctxEUV, CVID sel);
void cmr_gen_s8_cnt(CCTX ctxESV, CCTX ctxRUS, CCTX ctxRSV, CCTX ctxEUV, CVID sel);
extern const FP_CMR cmrary[4];
// One gathered batch (N records, room for one more): grows ESV and RUS,
// then adds the tuples to their lists.
void cmr_ruvs_s4(CCTX ctxESV, CCTX ctxRUS, SORTWORK4* list, UINT N);
void cmr_ruvs_s8(CCTX ctxESV, CCTX ctxRUS, SORTWORK8* list, UINT N);
// Inserts into RUS an empty list for every eid of the sorted list that is a
// one of E_s (ESV grown) but not of ESV, at its ordinal in E_s: runs of new
// entities go in by insertelt_bulk through the connection's data page, runs
// past RUS's end in one append. No generator may be open meanwhile.
void expand_rus_s4(CVID ESV, CVID RUS, CVID E_s, const SORTWORK4* list, UINT N);
void expand_rus_s8(CVID ESV, CVID RUS, CVID E_s, const SORTWORK8* list, UINT N);
// ESV |= newE_s, with the new entities' empty lists inserted; returns 0.
int rus_expand(CVID ESV, CVID RUS, CVID newE_s);

// Adds the tuples of sel that are ones of RSV to their entities' lists; an
// empty ESV is built from their entities. A given ESV holds every entity
// met, RUS the lists of its first entities. Returns 0 or the abort answer
// (col_abort, polled after each full batch).
UINT map2rus_sel(CVID ESV, CVID RUS, CVID RSV, CVID EUV, CVID sel);
UINT mrs_gen_s4(CCTX ctxESV, CCTX ctxRUS, CCTX ctxX_s, CCTX ctxEUV, CVID sel);
UINT mrs_gen_s8(CCTX ctxESV, CCTX ctxRUS, CCTX ctxX_s, CCTX ctxEUV, CVID sel);
extern const FP_MRS mrsary[2];
void mrs_ruvs_s4(CCTX ctxESV, CCTX ctxRUS, SORTWORK4* list, UINT N);
void mrs_ruvs_s8(CCTX ctxESV, CCTX ctxRUS, SORTWORK8* list, UINT N);
// The list of every entity of vals that is in ESV becomes exactly its
// tuples in EUV: reset once, in the first batch that meets it, then added
// to. Returns 0 or the abort answer.
UINT map2rus_val(CVID ESV, CVID RUS, CVID RSV, CVID EUV, CVID vals);
// After a deletion of the tuples T_s (RSV without them, ESV the entities
// left): the lists at ordinals X_s (of an ESV before, holding the gone
// entities too) lose T_s's tuples in place, each written as it is read and
// storing what map2rus_val over the column stores for its entity, without
// the pass over the column. The lists left empty become G_s (ordinals
// before) and go by drop(RUS, G_s) afterwards.
void rus_keep_tuples(CVID ESV, CVID RUS, CVID RSV, CVID X_s, CVID T_s, CVID G_s, void (*drop)(CVID RUS, CVID G_s));
// The same for one part of a deletion's lists, each written as it is
// read: the ordinals of the lists left empty are appended to *gone
// (ascending) for the caller to drop with the other parts' after all are
// written. Parts of ordinals apart, in segments apart, may run at once in
// sessions of their own.
void rus_keep_tuples_part(CVID RUS, CVID RSV, CVID X_s, CVID T_s, std::vector<BITS>* gone);
// Tests: the lists read first and all written batch by batch afterwards
// (true), rather than each written as it is read.
bool rus_keep_tuples_old_set(bool on);
bool rus_keep_tuples_old();
// Tests: the deleted tuples' bitmap of an edit in place laid in windows of
// words when they are dense (true, the default) rather than run by run;
// the same lists either way.
bool rus_keep_deleted_windows_set(bool on);
UINT mrv_gen_s4(CCTX ctxESV, CCTX ctxRUS, CCTX ctxRSV, CCTX ctxEUV, CCTX ctxE_s, CCTX ctxX_s);
UINT mrv_gen_s8(CCTX ctxESV, CCTX ctxRUS, CCTX ctxRSV, CCTX ctxEUV, CCTX ctxE_s, CCTX ctxX_s);
extern const FP_MRV mrvary[2];
void mrv_ruvs_s4(CCTX ctxESV, CCTX ctxRUS, SORTWORK4* list, UINT N, CCTX ctxE_s, CCTX ctxX_s);
void mrv_ruvs_s8(CCTX ctxESV, CCTX ctxRUS, SORTWORK8* list, UINT N, CCTX ctxE_s, CCTX ctxX_s);
// dst = RUS's lists restricted to X_s (first 1) or cut before position
// first and shifted down, renumbered through T_s (position -> new tuple),
// entities whose list empties dropped; ESV keeps the entities kept. After
// an abort ESV and dst hold the entities numbered so far. Returns 0 or the
// abort answer.
UINT rus_remap(CVID dst, CVID ESV, CVID RUS, CVID T_s, CVID X_s, POSN first);
UINT rrm_gen_s4(CVID dst, CVID ESV, CVID RUS, CVID T_s, CVID X_s, POSN first);
UINT rrm_gen_s8(CVID dst, CVID ESV, CVID RUS, CVID T_s, CVID X_s, POSN first);
extern const FP_RRM rrmary[2];
void rrm_ruvs_s4(CCTX ctxRUS, SORTWORK4* list, UINT N);
void rrm_ruvs_s8(CCTX ctxRUS, SORTWORK8* list, UINT N);
// Entry of rrmary for ESV's last one, T_s's element size and length: the
// 8-byte worker when any number it holds may reach 2^32.
UINT rrm_width(POSN esv_last, UINT ts_esiz, ELT ts_len);

// ---- tuple-to-entity and entity-to-index casts (bcast.cpp) ----
// Every element of the map X_s (a tuple) becomes EUV[its ordinal in RSV],
// or with EUV null the ordinal; 0 without one. Returns the elements that
// became 0.
ELT cast_T2E(CVID X_s, CVID RSV, CVID EUV);
// X_s becomes the map S_s cast as cast_T2E casts it, S_s unchanged, when
// RSV spans few tuples beside S_s's length (true, *nulls the elements that
// became 0); else false, X_s untouched. No copy of S_s first.
bool cast_T2E_from(CVID X_s, CVID S_s, CVID RSV, CVID EUV, ELT* nulls);
// Whether cast_T2E_from takes a list of n elements over RSV.
bool cast_T2E_table(CVID RSV, ELT n);
// The table of cast_T2E_from's route, for a caller that casts a map in
// ranges: tbl[t - lo] the result for tuple t (0 for a tuple not in RSV),
// width the element size of a map holding every entry.
struct T2ETable {
  POSN lo = 0;
  std::vector<UBINT> tbl;
  UINT width = 1;
};
// The table over RSV and EUV for a list of n elements: false (t untouched)
// where cast_T2E_from would not take it.
bool cast_T2E_table_make(T2ETable* t, CVID RSV, CVID EUV, ELT n);
// buf[0 .. N - 1], tuples, cast in place through t; returns the elements
// that became 0.
ELT cast_T2E_table_apply(const T2ETable& t, UBINT* buf, UINT N);
// Tests: true sorts every chunk by comparison and walks RSV also when it
// is one run, as before (the same results); returns the old setting.
bool cast_t2e_old_set(bool on);
// Chunk size by list length, larger for a connect RSV.
UINT t2e_chunk(ELT n, bool connect);
// One sorted chunk (records elt .. elt+N-1 of the batch starting at element
// offs): results by batch index through xbuf into X_s; returns its nulls.
UINT build_result(CCTX ctxE_s, CCTX ctxRSV, CCTX ctxEUV, SORTWORK8* list, UBINT* xbuf, ELT offs, UINT elt,
                  UINT N);
// Appends E2I[token] (0 for token 0) for each of the rows tokens in order;
// returns the rows whose appended value is 0.
UINT cast_E2I(CVID E_s, CVID E2I, const UINT* etoks, UINT rows);
