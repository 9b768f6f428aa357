// Whole-vector queries: counts and positions through the positional reader,
// answered at once from a context that already stands at the place asked.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/terror.h"

namespace {

// Counts of blocks read cold (no context at the end), kept per register
// with a copy of the code they were taken from: a kept count answers only
// while the block holds the same bytes, so no change of the vector can go
// unseen, and comparing bytes is far quicker than decoding them. Small
// blocks are decoded each time.
constexpr UINT KEEP_MIN_BYTES = 1024;
constexpr size_t KEEP_MAX_BYTES = size_t{8} << 20;  // per connection; then all dropped

// The copy lies at the block's code's offset within a cache line: the
// compare then loads both a line at a time (a third quicker than with
// loads split across lines on one side).
constexpr uintptr_t KEEP_ALIGN = 64;

struct KeptCount {
  std::vector<BYTE> buf;
  size_t off = 0;  // of the copy in buf
  size_t len = 0;
  BITS ones = 0;
  POSN final = 0;
  const BYTE* code() const { return buf.data() + off; }
};

struct ConnCounts {
  size_t bytes = 0;
  std::array<KeptCount, VM_NREGS> regs;
};

// One slot per connection, touched only by the connection's thread.
std::array<std::unique_ptr<ConnCounts>, VM_MAXCONN> g_kept;

bool keeps(const VMREG* v) {
  return v->vtype == BIT_TYPE && v->physlen >= KEEP_MIN_BYTES && v->dbcnum < VM_MAXCONN && v->regnum < VM_NREGS;
}

// The kept count of vec's block, when it was taken from the same bytes.
const KeptCount* kept_count(CVID vec) {
  if (!keeps(vec)) return nullptr;
  const ConnCounts* cc = g_kept[vec->dbcnum].get();
  if (!cc) return nullptr;
  const KeptCount& k = cc->regs[vec->regnum];
  if (k.len == 0 || k.len != vec->physlen) return nullptr;
  const VHDR* h = getaddr(vec);
  const bool same = h->length() == k.len && std::memcmp(reinterpret_cast<const BYTE*>(h) + 4, k.code(), k.len) == 0;
  freeaddr(vec);
  return same ? &k : nullptr;
}

const KeptCount* keep_count(CVID vec, BITS ones, POSN final) {
  if (!keeps(vec)) return nullptr;
  std::unique_ptr<ConnCounts>& cc = g_kept[vec->dbcnum];
  if (!cc) cc = std::make_unique<ConnCounts>();
  KeptCount& k = cc->regs[vec->regnum];
  cc->bytes -= k.len;
  if (cc->bytes + vec->physlen > KEEP_MAX_BYTES) {
    for (KeptCount& o : cc->regs) o = KeptCount{};
    cc->bytes = 0;
  }
  const VHDR* h = getaddr(vec);
  const BYTE* c = reinterpret_cast<const BYTE*>(h) + 4;
  k.len = h->length();
  k.buf.resize(k.len + KEEP_ALIGN - 1);
  k.off = (reinterpret_cast<uintptr_t>(c) - reinterpret_cast<uintptr_t>(k.buf.data())) & (KEEP_ALIGN - 1);
  std::memcpy(k.buf.data() + k.off, c, k.len);
  freeaddr(vec);
  k.ones = ones;
  k.final = final;
  cc->bytes += k.len;
  return &k;
}

// The counts of a block of kept size read cold: kept, or taken by a scan
// of whole descriptors (by table, quicker than the reader's walk) that
// must end on the block's final marker; null otherwise (a small block, or
// code the walk is left to report).
const KeptCount* cold_count(CVID vec) {
  if (const KeptCount* k = kept_count(vec)) return k;
  if (!keeps(vec)) return nullptr;
  const VHDR* h = getaddr(vec);
  const BYTE* code = reinterpret_cast<const BYTE*>(h) + 4;
  const UINT len = h->length();
  CUMVAL cv{0, 0};
  UINT last = BIT_NODESCR;
  const BYTE* stop = ones_bits_within(code, code + len, ~BITS{0}, &cv, &last);
  const bool whole = len > 0 && stop == code + len - 1 && *stop == BIT_ENDVEC;
  freeaddr(vec);
  if (!whole) return nullptr;
  // A last unit of gender 1 ends in a virtual terminator.
  return keep_count(vec, cv.ones, cv.bits - DESC_GENDER[last >> 3]);
}

bool at_end(CVID vec) { return vec->ctx_valid && vec->ctxreg->unit_VRG == VRG_END; }

bool g_end_walk = false;

// Reads to the end, leaving the context there: a block without a valid
// context counted by table (a scan of its bytes, far quicker than the
// reader's walk unit by unit), else walked.
CTXREG* to_end(CVID vec) {
  CTXREG* c = vec->ctxreg;
  if (!at_end(vec) && (g_end_walk || !breg_end_by_count(c))) {
    breg_open(c);
    breg_nextcnt(c, BIT_LASTSEG_POSN);
    breg_close(c);
  }
  return c;
}

}  // namespace

BITS bit_count2(CVID vec, POSN posn) {
  if (posn == 0) return 0;
  CTXREG* c = vec->ctxreg;
  if (vec->ctx_valid && (posn == c->bit_index || (c->unit_VRG == VRG_END && posn >= c->bit_index)))
    return c->bit_count;
  breg_open(c);
  breg_nextcnt(c, posn);
  breg_close(c);
  return c->bit_count;
}

POSN bit_index2(CVID vec, BITS ones) {
  if (ones == 0) return 0;
  CTXREG* c = vec->ctxreg;
  if (at_end(vec) && ones > c->bit_count) return 0;
  if (vec->vtype == CONNECT_TYPE && ones > con_ones(vec)) return 0;
  breg_open(c);
  const POSN p = breg_nextpos(c, ones);
  breg_close(c);
  return p;
}

BITS bit_pos2cnt(CVID vec, POSN posn) {
  if (posn == 0) return 0;
  CTXREG* c = vec->ctxreg;
  if (at_end(vec) && posn >= c->bit_index) return 0;
  breg_open(c);
  const BITS n = breg_nextcnt(c, posn);
  breg_close(c);
  return n;
}

// A connect vector's totals are the sums of its root's count maps: the last
// segment's bits stop at the last one.
POSN bit_final(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue;
  if (vec->vtype == CONNECT_TYPE && !at_end(vec)) return con_bits(vec);
  if (!at_end(vec))
    if (const KeptCount* k = cold_count(vec)) return k->final;
  return to_end(vec)->bit_final;
}

BITS bit_ones(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue != 0;
  if (vec->vtype == CONNECT_TYPE && !at_end(vec)) return con_ones(vec);
  if (!at_end(vec))
    if (const KeptCount* k = cold_count(vec)) return k->ones;
  return to_end(vec)->bit_count;
}

BITS bit_onesXL(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue != 0;
  if (at_end(vec)) return vec->ctxreg->bit_count;
  if (vec->vtype == CONNECT_TYPE) return con_ones(vec);
  if (vec->vtype != BIT_TYPE) cor::error("bit_onesXL(): wrong VTYPE: REGNUM: %u\n", vec->regnum);
  if (const KeptCount* k = kept_count(vec)) return k->ones;
  const BYTE* code = reinterpret_cast<const BYTE*>(getaddr(vec)) + 4;
  const BYTE* end = code + vec->physlen;
  UINT last = BIT_NODESCR;
  // Long forms by one load where they can (ones_bits_within), the count of
  // ones_bits taken on from where it stops: the same count, bad code too.
  CUMVAL cv{0, 0};
  const BYTE* stop = ones_bits_within(code, end, ~BITS{0}, &cv, &last);
  const BITS ones = cv.ones + ones_bits(&last, stop, end).ones;
  freeaddr(vec);
  return ones;
}

bool bit_end_walk_set(bool on) { return std::exchange(g_end_walk, on); }

void bit_kept_reset() {
  for (auto& c : g_kept) c.reset();
}

UINT breg_iseov(CTXREG* c, POSN posn) {
  if (posn == 0) return 0;
  breg_nextcnt(c, posn);
  // The virtual terminator of the last unit lies beyond the last one too.
  return c->unit_VRG == VRG_END || (c->unit_VRG == VRG_ONE && c->right_len == 1 && c->unpk_descr == BIT_NOREM &&
                                    c->ptr_data[c->phys_len] == BIT_ENDVEC);
}

UINT bit_iseov(CVID vec, POSN posn) {
  if (posn == 0) return 0;
  CTXREG* c = vec->ctxreg;
  breg_open(c);
  const UINT eov = breg_iseov(c, posn);
  breg_close(c);
  return eov;
}

POSN bit_exist(CVID src1, CVID src2) {
  if (src1 == src2) {
    src1->ctx_valid = 0;
    const POSN p = bit_index2(src1, 1);
    src1->ctx_valid = 0;
    return p;
  }
  src1->ctx_valid = src2->ctx_valid = 0;
  if ((src1->vtype == ATOMIC_TYPE && src1->vvalue == 0) || (src2->vtype == ATOMIC_TYPE && src2->vvalue == 0))
    return 0;
  CTXREG* a = src1->ctxreg;
  CTXREG* b = src2->ctxreg;
  breg_open(a);
  breg_open(b);
  POSN pa = breg_nextpos(a, 1);
  POSN pb = breg_nextpos(b, 1);
  // Leapfrog: the reader behind jumps to the other's one, and on to its own
  // next one when that bit is clear.
  while (pa && pb && pa != pb) {
    if (pa < pb) {
      pa = breg_nextcnt(a, pb) ? pb : breg_nextpos(a, a->bit_count + 1);
    } else {
      pb = breg_nextcnt(b, pa) ? pa : breg_nextpos(b, b->bit_count + 1);
    }
  }
  breg_close(a);
  breg_close(b);
  src1->ctx_valid = src2->ctx_valid = 0;
  return pa && pb ? pa : 0;
}
