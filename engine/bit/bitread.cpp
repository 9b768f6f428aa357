// The positional reader and the unit reader of a bit vector, in its
// register's context; a connect vector is read segment by segment, far
// moves found through the tree's counts. Stored code comes from the
// database: a byte no writer produces, a long form shorter than 2 or past
// the block, a segment marker in a single block or in the last segment, or
// a block or segment that does not end in its marker is fatal, checked when
// a segment is entered and on long forms.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/terror.h"

namespace {

BITS unit_ones(UINT g, BITS len) { return g ? len - 1 : 1; }

// Ones among the first k bits (1..len) of the unit (g, len).
BITS prefix_ones(UINT g, BITS len, BITS k) {
  if (g) return k < len ? k : len - 1;
  return k == len ? 1 : 0;
}

VMREG* bitread_reg_at(const VMREG* v, REGNUM r) { return const_cast<VMREG*>(v) - v->regnum + r; }

const BYTE* code_start(CCTX ctx) { return reinterpret_cast<const BYTE*>(ctx->ptr_vhdr) + 4; }
const BYTE* code_end(CCTX ctx) {
  VMREG* v = ctx->base_vec;
  if (v->vtype == ATOMIC_TYPE) return ctx->bit_lit + BIT_LITLEN;
  return code_start(ctx) + ctx->ptr_vhdr->length();
}

bool is_connect(CCTX ctx) { return ctx->base_vec->vtype == CONNECT_TYPE; }
VMREG* segment(CCTX ctx) { return bitread_reg_at(ctx->base_vec, ctx->seg_vec); }

// Pins a held segment of a connect vector and checks its code as a whole;
// the bounds become beg (bits, ones before it) plus its node counts, or the
// last-segment values when it ends the vector.
void pin_segment(CCTX ctx, VMREG* seg, POSN beg_index, BITS beg_count, const char* who) {
  VMREG* v = ctx->base_vec;
  if (seg->vtype != BIT_TYPE) {
    const REGNUM sr = seg->regnum;
    con_free_seg(seg);
    cor::error("%s(): wrong VTYPE: REGS: %u/%u\n", who, v->regnum, sr);
  }
  VHDR* h = getaddr(seg);
  const UINT len = h->length();
  const BYTE* c = reinterpret_cast<const BYTE*>(h) + 4;
  const UINT last = len ? c[len - 1] : 0;
  if (len == 0 || last >= 0x40 || !(last & 0x08)) {
    const REGNUM sr = seg->regnum;
    freeaddr(seg);
    con_free_seg(seg);
    cor::error("%s(): REGS: %u/%u segment does not end in a marker\n", who, v->regnum, sr);
  }
  ctx->ptr_vhdr = h;
  ctx->seg_vec = seg->regnum;
  ctx->beg_index = beg_index;
  ctx->beg_count = beg_count;
  if (last == BIT_ENDVEC) {
    ctx->end_index = BIT_LASTSEG_POSN;
    ctx->end_count = BIT_LASTSEG_COUNT;
  } else {
    ctx->end_index = beg_index + con_node_bits(seg);
    ctx->end_count = beg_count + con_node_ones(seg);
  }
}

void unpin_segment(CCTX ctx) {
  VMREG* seg = segment(ctx);
  freeaddr(seg);
  con_free_seg(seg);
}

// The segment that holds position p (by_count false) or the p-th one.
void seek_segment(CCTX ctx, BITS p, bool by_count, const char* who) {
  unpin_segment(ctx);
  ELT pri = p, sec = 0;
  VMREG* v = ctx->base_vec;
  VMREG* seg = by_count ? con_cnt2seg(v, &pri, &sec) : con_ndx2seg(v, &pri, &sec);
  if (!seg) cor::error("%s(): REGNUM: %u connect vector without segments\n", who, v->regnum);
  if (by_count)
    pin_segment(ctx, seg, sec, pri, who);
  else
    pin_segment(ctx, seg, pri, sec, who);
}

// Pins the vector's code: its block, its synthesised code, or for a
// connect vector its first segment (at_posn 0) or the segment holding
// at_posn.
void enter(CCTX ctx, const char* who, POSN at_posn) {
  VMREG* v = ctx->base_vec;
  if (v->vtype == ATOMIC_TYPE) {
    bit_literal(ctx->bit_lit, v->vvalue);
    // The synthesised code reads like a block whose header lies just before it.
    ctx->ptr_vhdr = reinterpret_cast<VHDR*>(ctx->bit_lit - 4);
    ctx->seg_vec = v->regnum;
    return;
  }
  if (v->vtype == CONNECT_TYPE) {
    ELT pri = at_posn, sec = 0;
    VMREG* seg = at_posn ? con_ndx2seg(v, &pri, &sec) : con_get_first_seg(v);
    if (!seg) cor::error("%s(): REGNUM: %u connect vector without segments\n", who, v->regnum);
    pin_segment(ctx, seg, pri, sec, who);
    return;
  }
  if (v->vtype != BIT_TYPE) cor::error("%s(): wrong VTYPE: REGNUM: %u\n", who, v->regnum);
  VHDR* h = getaddr(v);
  const UINT len = h->length();
  const BYTE* c = reinterpret_cast<const BYTE*>(h) + 4;
  if (len == 0 || c[len - 1] != BIT_ENDVEC) {
    freeaddr(v);
    cor::error("%s(): REGNUM: %u code does not end in its marker\n", who, v->regnum);
  }
  ctx->ptr_vhdr = h;
  ctx->seg_vec = v->regnum;
}

void leave(CCTX ctx) {
  VMREG* v = ctx->base_vec;
  if (v->vtype == CONNECT_TYPE)
    unpin_segment(ctx);
  else if (v->vtype != ATOMIC_TYPE)
    freeaddr(v);
}

// At a segment-end marker: on to the next segment, whose frame after it is
// queued for read-ahead. The old end bounds become the begin bounds.
void get_spl_element(CCTX ctx) {
  VMREG* seg = segment(ctx);
  freeaddr(seg);
  VMREG* next = con_it_next_seg(seg);
  if (!next)
    cor::error("bit reader: REGNUM: %u segment marker in the last segment\n", ctx->base_vec->regnum);
  pin_segment(ctx, next, ctx->end_index, ctx->end_count, "bit reader");
  ctx->ptr_data = const_cast<BYTE*>(code_start(ctx));
  ctx->phys_len = 0;
  ctx->unpk_descr = BIT_NOREM;
  VMREG* leaf = bitread_reg_at(next, next->parent);
  if (next->elt < leaf->physlen) {
    const UELT e{getcmpelt(leaf, next->elt + 1)};
    if (e.etype()) nextaddr(e.frame());
  }
}

int next_unit_slow(CCTX ctx, BITUNIT* u);

// The next unit after the current one; ptr_data and phys_len follow the
// descriptor it came from.
[[gnu::always_inline]] inline int next_unit(CCTX ctx, BITUNIT* u) {
  // Packed bytes, the common case, decode inline through the table; the
  // block always ends in a marker, so the byte after a unit is in it.
  uint32_t e;
  if (ctx->unpk_descr != BIT_NOREM) {
    e = UNPK_TABLE[ctx->unpk_descr];
  } else {
    const BYTE* p = ctx->ptr_data + ctx->phys_len;
    const UINT d = *p;
    if (d < 0x40) {
      // A long form with room for its bytes and a marker after them; the
      // slow path reports what is not.
      const UINT n = (d & 7) + 1;
      const BYTE* end = code_end(ctx);
      if ((d & 0x18) || end - p <= static_cast<ptrdiff_t>(n) + 1) return next_unit_slow(ctx, u);
      BITS len = 0;
      if (end - p > 9) {
        std::memcpy(&len, p + 1, 8);
        if (n < 8) len &= (BITS{1} << (8 * n)) - 1;
      } else {
        for (UINT k = n; k > 0; k--) len = len << 8 | p[k];
      }
      if (len < 2) return next_unit_slow(ctx, u);
      ctx->ptr_data = const_cast<BYTE*>(p);
      ctx->phys_len = n + 1;
      u->uVRG = (d >> 5) & 1;
      u->ulength = len;
      return BITDEC_UNIT;
    }
    e = UNPK_TABLE[d];
    ctx->ptr_data = const_cast<BYTE*>(p);
    ctx->phys_len = 1;
  }
  ctx->unpk_descr = (e >> 16) & 0xFF;
  u->uVRG = (e >> 28) & 1;
  u->ulength = e & 0x3F;
  return BITDEC_UNIT;
}

// Long forms and markers.
int next_unit_slow(CCTX ctx, BITUNIT* u) {
  for (;;) {
    const uint8_t* p = ctx->ptr_data + ctx->phys_len;
    const uint8_t* start = p;
    int r = bit_decode(&p, code_end(ctx), &ctx->unpk_descr, u);
    ctx->ptr_data = const_cast<BYTE*>(start);
    ctx->phys_len = static_cast<UINT>(p - start);
    if (r == BITDEC_UNIT) {
      if (u->ulength < 2)
        cor::error("bit reader: REGNUM: %u unit of length %llu at offset %u\n", ctx->base_vec->regnum,
                   static_cast<unsigned long long>(u->ulength), static_cast<UINT>(start - code_start(ctx)));
      return r;
    }
    if (r == BITDEC_END) return r;
    if (r == BITDEC_SEGEND && is_connect(ctx)) {
      get_spl_element(ctx);
      continue;
    }
    cor::error("bit reader: REGNUM: %u %s at offset %u\n", ctx->base_vec->regnum,
               r == BITDEC_SEGEND ? "segment marker in a single block" : "bad code byte",
               static_cast<UINT>(start - code_start(ctx)));
  }
}

// Positional state of the current unit: bits and ones before it.
struct Walk {
  POSN pos0;
  BITS cnt0;
  UINT g;
  BITS len;
};

// ---- count index ----
// Random rank and select would walk a segment's code from its start (up to
// 64 KiB). A segment's index marks a descriptor start every MARK_SPACING
// bytes with the bits and ones before it, so a walk starts at most that
// far before its target. It lives in memory only, per register: it is
// dropped whenever the register's context becomes valid afresh (a valid
// context vouches that the code has not changed since, as the reader's own
// kept place does) and is keyed by the segment's begin position. A
// register opened afresh keeps its index unvouched with a copy of the code
// it was built from: the first read after compares the bytes (far quicker
// than marking them again) and keeps the marks while they match, so a
// stored vector read once per statement is not marked again each time.
constexpr UINT MARK_SPACING = 128;
constexpr size_t INDEX_MAX_MARKS = size_t{1} << 20;  // per connection; then all dropped
constexpr size_t INDEX_MAX_COPY = size_t{16} << 20;  // code copies per connection; then all dropped

struct SegMark {
  UINT off;   // descriptor start
  BITS bits;  // before it, from the segment's start
  BITS ones;
};

struct SegIndex {
  UINT len;  // code bytes of the segment
  std::vector<SegMark> marks;
  // The whole descriptors' counts and the last of them, when they run up
  // to the final marker.
  bool whole = false;
  CUMVAL total{0, 0};
  UINT last = BIT_NODESCR;
  // The code the marks were taken from; empty when an edit moved them.
  std::vector<BYTE> code;
  bool vouched = true;
};

// An edit that leaves more than this between two marks drops the
// segment's index, so that walks stay short; it is built again when read.
constexpr UINT EDIT_GAP_MAX = 3 * MARK_SPACING;

struct RegIndex {
  std::unordered_map<POSN, SegIndex> segs;
};

struct ConnIndex {
  size_t marks = 0;
  size_t copied = 0;  // bytes of the segments' code copies
  std::array<RegIndex, VM_NREGS> regs;
};

// One slot per connection, touched only by the connection's thread.
std::array<std::unique_ptr<ConnIndex>, VM_MAXCONN> g_count_index;

ConnIndex* conn_index(const VMREG* v, bool create) {
  if (v->dbcnum >= VM_MAXCONN || v->regnum >= VM_NREGS) return nullptr;
  std::unique_ptr<ConnIndex>& c = g_count_index[v->dbcnum];
  if (!c && create) c = std::make_unique<ConnIndex>();
  return c.get();
}

// Marks of the code in [c, c + len), up to the first byte that is not a
// whole descriptor (a marker, or bad code the reader reports when it gets
// there).
// An index whose last mark lies far before the end (code appended since)
// goes on from that mark.
void build_marks(SegIndex* si, const BYTE* c, UINT len) {
  BITS bits = 0, ones = 0;
  UINT off = 0, next = MARK_SPACING, last = BIT_NODESCR;
  if (!si->marks.empty()) {
    const SegMark& m = si->marks.back();
    off = m.off;
    bits = m.bits;
    ones = m.ones;
    next = off + MARK_SPACING;
  }
  si->len = len;
  si->whole = false;
  while (off < len) {
    const UINT d = c[off];
    UINT step = 1;
    BITS b, o;
    if (d >= 0x40) {
      const uint32_t ob = PACK_ONES_BITS[d];
      b = ob >> 8;
      o = ob & 0xFF;
    } else {
      if (d & 0x18) break;
      const UINT n = (d & 7) + 1;
      if (len - off <= n + 1) break;
      BITS l = 0;
      for (UINT k = n; k > 0; k--) l = l << 8 | c[off + k];
      if (l < 2) break;
      b = l;
      o = (d & 0x20) ? l - 1 : 1;
      step = n + 1;
    }
    if (off >= next) {
      si->marks.push_back(SegMark{off, bits, ones});
      next = off + MARK_SPACING;
    }
    bits += b;
    ones += o;
    last = d;
    off += step;
  }
  // A resumed walk saw a descriptor after its mark (marks lie at least a
  // spacing before the end).
  if (off + 1 == len && last != BIT_NODESCR) {
    si->whole = true;
    si->total = CUMVAL{ones, bits};
    si->last = last;
  }
}

// The segment's index, built when build is set and the segment is long
// enough to need one.
const SegIndex* seg_index(CCTX ctx, bool build) {
  if (ctx->base_vec->vtype == ATOMIC_TYPE) return nullptr;
  const UINT len = ctx->ptr_vhdr->length();
  if (len < 4 * MARK_SPACING) return nullptr;
  ConnIndex* ci = conn_index(ctx->base_vec, build);
  if (!ci) return nullptr;
  RegIndex& ri = ci->regs[ctx->base_vec->regnum];
  auto it = ri.segs.find(ctx->beg_index);
  const BYTE* c = reinterpret_cast<const BYTE*>(ctx->ptr_vhdr) + 4;
  if (it != ri.segs.end() && !it->second.vouched) {
    SegIndex& si = it->second;
    if (si.len == len && si.code.size() == len && std::memcmp(si.code.data(), c, len) == 0) {
      si.vouched = true;
    } else {
      ci->marks -= si.marks.size();
      ci->copied -= si.code.size();
      ri.segs.erase(it);
      it = ri.segs.end();
    }
  }
  if (it != ri.segs.end()) {
    SegIndex& si = it->second;
    if (si.len != len) {
      if (!build) return nullptr;
      ci->marks -= si.marks.size();
      ci->copied -= si.code.size();
      ri.segs.erase(it);
    } else {
      const UINT last = si.marks.empty() ? 0 : si.marks.back().off;
      if (len - last > EDIT_GAP_MAX) {
        ci->marks -= si.marks.size();
        build_marks(&si, c, len);
        ci->marks += si.marks.size();
        ci->copied -= si.code.size();
        si.code.assign(c, c + len);
        ci->copied += len;
      }
      return &si;
    }
  }
  if (!build) return nullptr;
  if (ci->marks > INDEX_MAX_MARKS || ci->copied + len > INDEX_MAX_COPY) {
    for (RegIndex& r : ci->regs) r.segs.clear();
    ci->marks = 0;
    ci->copied = 0;
  }
  SegIndex& si = ri.segs[ctx->beg_index];
  build_marks(&si, c, len);
  ci->marks += si.marks.size();
  si.code.assign(c, c + len);
  ci->copied += len;
  return &si;
}

// The last mark before target t of the segment (a position, or a count
// when by_count, both absolute): its first unit starts at or before t.
const SegMark* mark_before(CCTX ctx, const SegIndex* si, BITS t, bool by_count) {
  const BITS rel = t - (by_count ? ctx->beg_count : ctx->beg_index);
  auto it = std::partition_point(si->marks.begin(), si->marks.end(),
                                 [&](const SegMark& m) { return (by_count ? m.ones : m.bits) < rel; });
  return it == si->marks.begin() ? nullptr : &*(it - 1);
}

void set_end(CCTX ctx, POSN total, BITS ones, UINT last_g) {
  ctx->bit_final = total - last_g;
  ctx->bit_index = total + 1;
  ctx->bit_count = ones;
  ctx->left_len = ctx->right_len = 0;
  ctx->unit_VRG = VRG_END;
  ctx->phys_len = 0;
}

void split(CCTX ctx, const Walk& w, POSN p) {
  ctx->left_len = p - w.pos0 - 1;
  ctx->right_len = w.len - ctx->left_len;
  ctx->bit_index = p;
  ctx->bit_count = w.cnt0 + prefix_ones(w.g, w.len, ctx->left_len + 1);
  ctx->unit_VRG = w.g;
}

bool on_one(CCTX ctx) {
  if (ctx->unit_VRG == VRG_END) return false;
  return ctx->unit_VRG ? ctx->right_len > 1 : ctx->right_len == 1;
}

// Back to the first unit of the current segment, positions counted from
// its begin bounds, or to the unit at mark m: false when the code ends
// there (then at the end).
bool seg_start(CCTX ctx, Walk* w, const SegMark* m = nullptr) {
  ctx->ptr_data = const_cast<BYTE*>(code_start(ctx)) + (m ? m->off : 0);
  ctx->phys_len = 0;
  ctx->unpk_descr = BIT_NOREM;
  BITUNIT u;
  *w = m ? Walk{ctx->beg_index + m->bits, ctx->beg_count + m->ones, 0, 0} : Walk{ctx->beg_index, ctx->beg_count, 0, 0};
  if (next_unit(ctx, &u) == BITDEC_END) {
    set_end(ctx, w->pos0, w->cnt0, 0);
    return false;
  }
  w->g = u.uVRG;
  w->len = u.ulength;
  return true;
}

// To the start of the unit walk toward target p (a position, or a count
// when by_count): the current segment again, or for a connect vector the
// segment the tree names when p lies outside the current one; from the
// segment's last mark before p.
bool reposition(CCTX ctx, BITS p, bool by_count, Walk* w, const char* who) {
  if (is_connect(ctx)) {
    const bool outside = by_count ? p <= ctx->beg_count || p > ctx->end_count
                                  : p <= ctx->beg_index || p > ctx->end_index;
    if (outside) seek_segment(ctx, p, by_count, who);
  }
  const SegIndex* si = seg_index(ctx, true);
  return seg_start(ctx, w, si ? mark_before(ctx, si, p, by_count) : nullptr);
}

// Far ahead in the same segment: on from the last mark before p when the
// segment has an index and the mark lies past the current unit.
constexpr BITS JUMP_BITS = 1024;
constexpr BITS JUMP_ONES = 64;
void jump_ahead(CCTX ctx, BITS p, bool by_count, Walk* w) {
  const SegIndex* si = seg_index(ctx, true);
  if (!si) return;
  const SegMark* m = mark_before(ctx, si, p, by_count);
  if (!m) return;
  const bool past = by_count ? ctx->beg_count + m->ones >= w->cnt0 + unit_ones(w->g, w->len)
                             : ctx->beg_index + m->bits >= w->pos0 + w->len;
  if (past) seg_start(ctx, w, m);
}

Walk current(CCTX ctx) {
  Walk w;
  w.g = ctx->unit_VRG;
  w.len = ctx->left_len + ctx->right_len;
  w.pos0 = ctx->bit_index - ctx->left_len - 1;
  w.cnt0 = ctx->bit_count - prefix_ones(w.g, w.len, ctx->left_len + 1);
  return w;
}

// Steps past the current unit; false at the end (then in the end state).
bool advance(CCTX ctx, Walk* w) {
  BITUNIT u;
  const POSN pos = w->pos0 + w->len;
  const BITS cnt = w->cnt0 + unit_ones(w->g, w->len);
  if (next_unit(ctx, &u) == BITDEC_END) {
    set_end(ctx, pos, cnt, w->g);
    return false;
  }
  *w = Walk{pos, cnt, u.uVRG, u.ulength};
  return true;
}

}  // namespace

namespace {

// The reader at the vector's first bit, its context valid.
void open_fresh(CCTX ctx) {
  enter(ctx, "breg_open", 0);
  if (!is_connect(ctx)) {
    ctx->beg_index = ctx->beg_count = 0;
    ctx->end_index = BIT_LASTSEG_POSN;
    ctx->end_count = BIT_LASTSEG_COUNT;
  }
  Walk w;
  ctx->bit_final = 0;
  if (seg_start(ctx, &w)) split(ctx, w, 1);
  ctx->base_vec->ctx_valid = 1;
}

}  // namespace

void breg_open(CCTX ctx) {
  VMREG* v = ctx->base_vec;
  if (v->ctx_valid) {
    // The place is kept; a connect vector's segment is found again by the
    // position, which also gives its bounds.
    enter(ctx, "breg_open", v->vtype == CONNECT_TYPE ? ctx->bit_index : 0);
    ctx->ptr_data = const_cast<BYTE*>(code_start(ctx)) + ctx->curr_element;
    return;
  }
  open_fresh(ctx);
  bit_index_unvouch(v);
}

CUMVAL bit_index_prefix(CCTX ctx, UINT off, UINT* last_descr) {
  const BYTE* c = code_start(ctx);
  if (const SegIndex* si = off ? seg_index(ctx, false) : nullptr) {
    auto it = std::partition_point(si->marks.begin(), si->marks.end(), [&](const SegMark& m) { return m.off < off; });
    if (it != si->marks.begin()) {
      const SegMark& m = *(it - 1);
      const CUMVAL cv = ones_bits(last_descr, c + m.off, c + off);
      return CUMVAL{m.ones + cv.ones, m.bits + cv.bits};
    }
  }
  return ones_bits(last_descr, c, c + off);
}

void bit_index_edit(const VMREG* v, const BitIndexEdit& e) {
  ConnIndex* ci = conn_index(v, false);
  if (!ci) return;
  RegIndex& ri = ci->regs[v->regnum];
  auto it = ri.segs.find(e.key);
  if (it != ri.segs.end()) {
    SegIndex& si = it->second;
    bool keep = si.len == e.old_len;
    std::vector<SegMark> kept;
    if (keep) {
      kept.reserve(si.marks.size());
      for (const SegMark& m : si.marks) {
        if (m.off < e.head) {
          kept.push_back(m);
        } else if (m.off >= e.tail) {
          // Unsigned arithmetic: the counts before the tail may shrink.
          kept.push_back(SegMark{m.off - e.tail + e.new_tail, m.bits - e.old_before.bits + e.new_before.bits,
                                 m.ones - e.old_before.ones + e.new_before.ones});
        }
      }
      // The gap around the rewritten bytes.
      auto nx = std::partition_point(kept.begin(), kept.end(), [&](const SegMark& m) { return m.off < e.head; });
      // Code appended after the last mark is marked when next read.
      const UINT from = nx == kept.begin() ? 0 : (nx - 1)->off;
      keep = nx == kept.end() || nx->off - from <= EDIT_GAP_MAX;
    }
    ci->marks -= si.marks.size();
    ci->copied -= si.code.size();
    si.code.clear();
    if (keep) {
      si.marks = std::move(kept);
      si.len = e.new_len;
      si.total = CUMVAL{si.total.ones - e.old_before.ones + e.new_before.ones,
                        si.total.bits - e.old_before.bits + e.new_before.bits};
      // A tail of the marker alone: the last descriptor is the rewrite's.
      if (e.tail + 1 == e.old_len) {
        si.last = e.new_last;
        if (e.new_last == BIT_NODESCR) si.whole = false;
      }
      ci->marks += si.marks.size();
    } else {
      ri.segs.erase(it);
    }
  }
  // Later segments begin where they did, moved by the change of this one's bits.
  const POSN shift = e.new_before.bits - e.old_before.bits;
  if (shift == 0) return;
  std::vector<std::pair<POSN, SegIndex>> later;
  for (auto i = ri.segs.begin(); i != ri.segs.end();) {
    if (i->first > e.key) {
      later.emplace_back(i->first + shift, std::move(i->second));
      i = ri.segs.erase(i);
    } else {
      ++i;
    }
  }
  for (auto& [k, si] : later) ri.segs.emplace(k, std::move(si));
}

bool bit_index_rest(CCTX ctx, UINT off, CUMVAL before, CUMVAL* rest, UINT* last_descr) {
  const SegIndex* si = seg_index(ctx, false);
  if (!si || !si->whole || off + 1 >= si->len) return false;
  *rest = CUMVAL{si->total.ones - before.ones, si->total.bits - before.bits};
  *last_descr = si->last;
  return true;
}

void bit_ctx_restart(CCTX ctx) {
  open_fresh(ctx);
  breg_close(ctx);
}

bool breg_end_by_count(CCTX ctx) {
  VMREG* v = ctx->base_vec;
  if (v->vtype != BIT_TYPE || v->ctx_valid) return false;
  // The code ends in its final marker (checked here), which stops the count.
  enter(ctx, "breg_open", 0);
  const BYTE* c = code_start(ctx);
  const UINT len = ctx->ptr_vhdr->length();
  CUMVAL cv{0, 0};
  UINT last = BIT_NODESCR;
  if (ones_bits_within(c, c + len, ~BITS{0}, &cv, &last) != c + len - 1) {
    leave(ctx);
    return false;
  }
  ctx->beg_index = ctx->beg_count = 0;
  ctx->end_index = BIT_LASTSEG_POSN;
  ctx->end_count = BIT_LASTSEG_COUNT;
  ctx->ptr_data = const_cast<BYTE*>(c) + (len - 1);
  ctx->unpk_descr = BIT_NOREM;
  // A last unit of gender 1 ends in a virtual terminator.
  set_end(ctx, cv.bits, cv.ones, DESC_GENDER[last >> 3]);
  breg_close(ctx);
  v->ctx_valid = 1;
  bit_index_unvouch(v);
  return true;
}

void bit_index_drop(const VMREG* v) {
  ConnIndex* ci = conn_index(v, false);
  if (!ci) return;
  RegIndex& ri = ci->regs[v->regnum];
  for (const auto& [beg, si] : ri.segs) {
    ci->marks -= si.marks.size();
    ci->copied -= si.code.size();
  }
  ri.segs.clear();
}

void bit_index_unvouch(const VMREG* v) {
  ConnIndex* ci = conn_index(v, false);
  if (!ci) return;
  for (auto& [beg, si] : ci->regs[v->regnum].segs) si.vouched = false;
}

void bit_index_reset() {
  for (auto& c : g_count_index) c.reset();
}

void breg_close(CCTX ctx) {
  ctx->curr_element = static_cast<PELT>(ctx->ptr_data - code_start(ctx));
  leave(ctx);
}

BITS breg_nextcnt(CCTX ctx, POSN p) {
  if (p == 0) return 0;
  if (ctx->unit_VRG == VRG_END) {
    if (p >= ctx->bit_index) return 0;
  } else if (p == ctx->bit_index) {
    return on_one(ctx) ? ctx->bit_count : 0;
  }
  Walk w;
  if (ctx->unit_VRG == VRG_END || p < ctx->bit_index || p > ctx->end_index) {
    if (!reposition(ctx, p, false, &w, "breg_nextcnt")) return 0;
  } else {
    w = current(ctx);
    if (p - ctx->bit_index > JUMP_BITS) jump_ahead(ctx, p, false, &w);
  }
  while (p > w.pos0 + w.len)
    if (!advance(ctx, &w)) return 0;
  split(ctx, w, p);
  return on_one(ctx) ? ctx->bit_count : 0;
}

POSN breg_nextpos(CCTX ctx, BITS n) {
  if (n == 0) return 0;
  if (ctx->unit_VRG == VRG_END) {
    if (n > ctx->bit_count) return 0;
    if (n == ctx->bit_count) return ctx->bit_final;
  } else if (n == ctx->bit_count && on_one(ctx)) {
    return ctx->bit_index;
  }
  Walk w;
  // A one at or behind the reader: its segment is read again from its start.
  if (ctx->unit_VRG == VRG_END || n <= ctx->bit_count || n > ctx->end_count) {
    if (!reposition(ctx, n, true, &w, "breg_nextpos")) return 0;
  } else {
    w = current(ctx);
    if (n - ctx->bit_count > JUMP_ONES) jump_ahead(ctx, n, true, &w);
  }
  while (w.cnt0 + unit_ones(w.g, w.len) < n)
    if (!advance(ctx, &w)) return 0;
  const POSN p = w.g ? w.pos0 + (n - w.cnt0) : w.pos0 + w.len;
  split(ctx, w, p);
  return p;
}

BITS breg_openXL(CCTX ctx, POSN* pos) {
  VMREG* v = ctx->base_vec;
  v->ctx_valid = 0;
  enter(ctx, "breg_openXL", 0);
  ctx->ptr_data = const_cast<BYTE*>(code_start(ctx));
  ctx->phys_len = 0;
  ctx->unpk_descr = BIT_NOREM;
  ctx->beg_index = ctx->beg_count = 0;
  *pos = 0;
  BITS r = breg_nextXL(ctx, pos);
  if (r == 0) *pos = 1;
  return r;
}

BITS breg_nextXL_slow(CCTX ctx, POSN* pos) {
  BITUNIT u;
  if (next_unit(ctx, &u) == BITDEC_END) return 0;
  const bool one = u.uVRG != VRG_ZERO;
  *pos += one ? 1 : u.ulength;
  return one ? u.ulength : 1;
}

void breg_openrunsXL(CCTX ctx, POSN* pos) {
  ctx->base_vec->ctx_valid = 0;
  enter(ctx, "breg_openrunsXL", 0);
  ctx->ptr_data = const_cast<BYTE*>(code_start(ctx));
  ctx->phys_len = 0;
  ctx->unpk_descr = BIT_NOREM;
  ctx->beg_index = ctx->beg_count = 0;
  *pos = 0;
}

namespace {

// A packed byte's ones: the offsets of the first four from the bit after
// the place before it (a byte each, unused ones 0), the mask of any
// further ones by the same offsets, how many bits it covers and how many
// ones (no popcount instruction is assumed).
struct PosStep {
  uint64_t rest;
  uint32_t first4;
  uint16_t bits;
  uint16_t count;
};
static_assert(sizeof(PosStep) == 16);

constexpr PosStep pos_step_entry(UINT d) {
  PosStep e{0, 0, 0, 0};
  UINT bits = 0;
  const uint64_t ones = bitfmt_detail::byte_pattern(d, &bits);
  e.bits = static_cast<uint16_t>(bits);
  for (UINT k = 0; k < 64; k++) {
    if (!((ones >> k) & 1)) continue;
    if (e.count < 4)
      e.first4 |= k << (8 * e.count);
    else
      e.rest |= uint64_t{1} << k;
    e.count++;
  }
  return e;
}

constexpr std::array<PosStep, 256> POS_STEP = [] {
  std::array<PosStep, 256> t{};
  for (UINT d = 0; d < 256; d++) t[d] = pos_step_entry(d);
  return t;
}();
// (0,2)(0,2)(0,2): ones at 1, 3, 5; (1,33): 32 ones from 0.
static_assert(POS_STEP[0xC0].first4 == 0x050301 && POS_STEP[0xC0].count == 3 && POS_STEP[0xC0].bits == 6);
static_assert(POS_STEP[0x7F].first4 == 0x03020100 && POS_STEP[0x7F].rest == 0xFFFFFFF0 && POS_STEP[0x7F].bits == 33);

// A window of 64 bytes of sparse code read as if a descriptor began at
// each: its length (one length byte or two, 0x00 or 0x01 a long form of
// zeros), which of them take two (two) and which are such a form with a
// length of 2 or more (ok).
void sparse_window(const BYTE* at, uint16_t* len, uint64_t* two, uint64_t* ok) {
  const __m128i one = _mm_set1_epi8(1), high7 = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i short_len = _mm_set1_epi16(static_cast<short>(0xFFFE)), zero = _mm_setzero_si128();
  uint64_t t = 0, k = 0;
  for (int i = 0; i < 4; i++) {
    const BYTE* q = at + 16 * i;
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
    const __m128i h = _mm_and_si128(x2, _mm_cmpeq_epi8(_mm_and_si128(x0, one), one));
    const __m128i lo = _mm_unpacklo_epi8(x1, h), hi = _mm_unpackhi_epi8(x1, h);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(len + 16 * i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(len + 16 * i + 8), hi);
    const __m128i bad = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(lo, short_len), zero),
                                        _mm_cmpeq_epi16(_mm_and_si128(hi, short_len), zero));
    const __m128i form = _mm_andnot_si128(bad, _mm_cmpeq_epi8(_mm_and_si128(x0, high7), zero));
    t |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(x0, 7)))} << (16 * i);
    k |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(form))} << (16 * i);
  }
  *two = t;
  *ok = k;
}

// A window read that ends before this many bytes on a longer form sends
// the next WINDOW_REST units through the one-by-one steps (a packed byte
// ends it at no such cost).
constexpr uint64_t WINDOW_WORTH = 12;
constexpr UINT WINDOW_REST = 16;

// The start after the descriptor at s: s + 2, or s + 3 where it takes two
// length bytes. The chain of starts bounds the walk: bt and adc make it two
// cycles a step, where the shift, mask and add compilers write make four.
inline uint64_t next_start(uint64_t s, uint64_t two) {
#if defined(__x86_64__)
  asm("btq %[s], %[two]\n\tadcq $2, %[s]" : [s] "+r"(s) : [two] "r"(two) : "cc");
  return s;
#else
  return s + 2 + ((two >> s) & 1);
#endif
}

}  // namespace

// breg_nextXL's decoding with the reader's place in locals, stored back
// once a batch (a step would otherwise wait on the last one's stores).
UINT breg_runsXL(CCTX ctx, POSN* pos, OnesRun* out, UINT cap) {
  POSN p = *pos;
  BYTE* cur = ctx->ptr_data;
  UINT plen = ctx->phys_len;
  UINT rem = ctx->unpk_descr;
  const bool atomic = ctx->base_vec->vtype == ATOMIC_TYPE;
  const BYTE* end = atomic ? nullptr : code_end(ctx);
  UINT n = 0;
  UINT skip = 0;  // units to read one by one before the next window
  POSN lf = 0;  // the last run, out[n - 1]
  BITS lc = 0;
  while (n < cap) {
    POSN q;
    BITS k;
    UINT d = rem;
    const BYTE* at = cur + plen;
    if (rem == BIT_NOREM) d = *at;
    // Sparse code a window at a time, as bit_positions reads it.
    if ((d & 0xFE) == 0 && rem == BIT_NOREM && !atomic && end - at >= 66 && cap - n >= 32 && skip-- == 0) {
      skip = 0;
      alignas(16) uint16_t len[64];
      uint64_t two, ok;
      sparse_window(at, len, &two, &ok);
      ok &= (uint64_t{1} << 61) - 1;
      if (ok & 1) {
        uint64_t s = 0, last = 0;
        do {
          p += len[s];
          out[n++] = OnesRun{p, 1};
          last = s;
          s = next_start(s, two);
        } while ((ok >> s) & 1);
        cur = const_cast<BYTE*>(at) + last;
        plen = static_cast<UINT>(s - last);
        lf = p;
        lc = 1;
        // A window that ends within a few descriptors (longer forms among
        // them) costs more than it reads: the next units one by one.
        if (s < WINDOW_WORTH && at[s] < 0x40) skip = WINDOW_REST;
        continue;
      }
      skip = WINDOW_REST;
    }
    // A long form of zeros and its one, of one or two length bytes: the
    // common case of sparse code, its one a run of its own (a unit of zeros
    // holds a zero or more before it), without the masks of the genders.
    if ((d & 0xFE) == 0 && !atomic && end - at >= 4) {
      const BITS len = (BITS{at[1]} | BITS{at[2]} << 8) & (0xFF | (0xFF00 & (0 - static_cast<BITS>(d & 1))));
      if (len >= 2) [[likely]] {
        cur = const_cast<BYTE*>(at);
        plen = (d & 1) + 2;
        p += len;
        lf = p;
        lc = 1;
        out[n++] = OnesRun{p, 1};
        continue;
      }
    }
    if (d >= 0x40) {
      const uint32_t e = UNPK_TABLE[d];
      cur = rem == BIT_NOREM ? const_cast<BYTE*>(at) : cur;
      plen = rem == BIT_NOREM ? 1 : plen;
      rem = (e >> 16) & 0xFF;
      const BITS len = e & 0x3F;
      const BITS gm = 0 - static_cast<BITS>((e >> 28) & 1);
      q = p + 1 + ((len - 1) & ~gm);
      k = 1 + ((len - 2) & gm);
      p += len;
    } else {
      BITS len = 0;
      const UINT nb = (d & 1) + 1;
      if ((d & 0xDE) == 0 && !atomic && end - at > static_cast<ptrdiff_t>(nb) + 1)
        len = (BITS{at[1]} | BITS{at[2]} << 8) & (0xFF | (0xFF00 & (0 - static_cast<BITS>(d & 1))));
      if (len >= 2) {
        cur = const_cast<BYTE*>(at);
        plen = nb + 1;
        const BITS gm = 0 - static_cast<BITS>((d >> 5) & 1);
        q = p + 1 + ((len - 1) & ~gm);
        k = 1 + ((len - 2) & gm);
        p += len;
      } else {
        // Longer forms, markers, segment ends and faults.
        ctx->ptr_data = cur;
        ctx->phys_len = plen;
        ctx->unpk_descr = rem;
        const BITS r = breg_nextXL_slow(ctx, &p);
        cur = ctx->ptr_data;
        plen = ctx->phys_len;
        rem = ctx->unpk_descr;
        end = code_end(ctx);
        if (r == 0) break;
        q = p;
        k = r > 1 ? r - 1 : 1;
        if (r > 1) p += r - 1;
      }
    }
    // Joined to the last run when adjacent (never at n 0: q is at least 1).
    if (q == lf + lc) {
      lc += k;
      out[n - 1].count = lc;
    } else {
      lf = q;
      lc = k;
      out[n++] = OnesRun{lf, lc};
    }
  }
  ctx->ptr_data = cur;
  ctx->phys_len = plen;
  ctx->unpk_descr = rem;
  *pos = p;
  return n;
}

void breg_closeXL(CCTX ctx) { leave(ctx); }


BITS bit_positions(CVID vec, POSN* out, BITS cap) {
  CTXREG* ctx = vec->ctxreg;
  POSN p = 0;
  BITS n = 0;
  breg_openrunsXL(ctx, &p);
  const bool atomic = vec->vtype == ATOMIC_TYPE;
  while (n < cap) {
    if (!atomic && ctx->unpk_descr == BIT_NOREM) {
      BYTE* at = ctx->ptr_data + ctx->phys_len;
      const BYTE* end = code_end(ctx);
      for (bool more = true; more;) {
        more = false;
        // Sparse code, a long form of zeros a one: where each descriptor
        // starts follows from bit 0 of the one before, so the chain of
        // starts stays in registers and the length bytes are read beside
        // it (the reader's chain waits on each descriptor's load).
        while (end - at >= 66 && cap - n >= 32) {
          alignas(16) uint16_t len[64];
          uint64_t two, ok;
          sparse_window(at, len, &two, &ok);
          // Starts from 61 on end the window (a start is at most 63).
          ok &= (uint64_t{1} << 61) - 1;
          if (!(ok & 1)) break;
          uint64_t s = 0;
          do {
            p += len[s];
            out[n++] = p;
            s = next_start(s, two);
          } while ((ok >> s) & 1);
          at += s;
          more = true;
          if (s < 61) break;
        }
        // Packed bytes: each one step of the table, its first four ones
        // written at once (the slots past its count are written over next).
        while (at < end && *at >= 0x40 && cap - n >= 36) {
          const PosStep e = POS_STEP[*at++];
          const POSN b = p + 1;
          POSN* o = out + n;
          o[0] = b + (e.first4 & 0xFF);
          o[1] = b + ((e.first4 >> 8) & 0xFF);
          o[2] = b + ((e.first4 >> 16) & 0xFF);
          o[3] = b + (e.first4 >> 24);
          o += 4;
          for (uint64_t m = e.rest; m; m &= m - 1) *o++ = b + static_cast<POSN>(__builtin_ctzll(m));
          n += e.count;
          p += e.bits;
          more = true;
        }
        if (at >= end || *at < 0x40) break;
        if (cap - n < 36) break;
      }
      ctx->ptr_data = at;
      ctx->phys_len = 0;
    }
    if (n >= cap) break;
    // Remainders, long forms of ones, longer forms, markers, atomic code.
    const BITS r = breg_nextXL(ctx, &p);
    if (r == 0) break;
    if (r == 1) {
      out[n++] = p;
      continue;
    }
    const BITS k = std::min<BITS>(r - 1, cap - n);
    for (BITS i = 0; i < k; i++) out[n + i] = p + i;
    n += k;
    p += r - 1;
  }
  breg_closeXL(ctx);
  return n;
}
