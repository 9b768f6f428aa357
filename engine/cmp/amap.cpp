// Map vectors of one block: creation, length, element reads and writes,
// widening, zeroing, adjusting, appending and range moves.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/cmp/cmpint.h"
#include "engine/tst/terror.h"

namespace {

using ul = unsigned long;

constexpr MVAL max_of(UINT w) { return w == 8 ? ~MVAL{0} : (MVAL{1} << (8 * w)) - 1; }

// Element k of a block of w-byte elements lies at base + k * w.
BYTE* data_base(VHDR* h, UINT w) { return reinterpret_cast<BYTE*>(h) + (w == 8 ? 0 : 4 - w); }

MVAL load(const BYTE* base, UINT w, ELT k) {
  MVAL v = 0;
  std::memcpy(&v, base + k * w, w);
  return v;
}
void store(BYTE* base, UINT w, ELT k, MVAL v) { std::memcpy(base + k * w, &v, w); }

bool widen_old = false;

// map_adjust's pass over elements from..len of one block of T elements: the
// element it stopped at (len + 1 when none overflowed), r the last result.
// Typed so that the pass over a large map is a plain loop (a new value in
// the middle of a domain shifts every later position).
template <class T>
ELT adjust_block(BYTE* base, ELT from, ELT len, MVAL thresh, MVAL delta, MVAL& r, bool& changed) {
  constexpr MVAL top = max_of(sizeof(T));
  for (ELT k = from; k <= len; k++) {
    T v;
    std::memcpy(&v, base + k * sizeof(T), sizeof(T));
    if (v == 0 || v < thresh) continue;
    r = v + delta;
    if (r > top) return k;
    const T t = static_cast<T>(r);
    std::memcpy(base + k * sizeof(T), &t, sizeof(T));
    changed = true;
  }
  return len + 1;
}

// Elements 1..n of s (F-byte) into d (T-byte), each value fitting T.
template <class F, class T>
void convert_t(BYTE* d, const BYTE* s, ELT n) {
  for (ELT k = 1; k <= n; k++) {
    F v;
    std::memcpy(&v, s + k * sizeof(F), sizeof(F));
    const T t = static_cast<T>(v);
    std::memcpy(d + k * sizeof(T), &t, sizeof(T));
  }
}

template <class F>
void convert_from(BYTE* d, UINT to, const BYTE* s, ELT n) {
  switch (to) {
    case 1: return convert_t<F, std::uint8_t>(d, s, n);
    case 2: return convert_t<F, std::uint16_t>(d, s, n);
    case 4: return convert_t<F, std::uint32_t>(d, s, n);
    default: return convert_t<F, std::uint64_t>(d, s, n);
  }
}

// Elements 1..n of a from-byte block s into the to-byte block d: one
// fixed-width kernel a pair of widths (the old path: a load and a store
// an element).
void convert(BYTE* d, UINT to, const BYTE* s, UINT from, ELT n) {
  if (widen_old) {
    for (ELT k = 1; k <= n; k++) store(d, to, k, load(s, from, k));
    return;
  }
  switch (from) {
    case 1: return convert_from<std::uint8_t>(d, to, s, n);
    case 2: return convert_from<std::uint16_t>(d, to, s, n);
    case 4: return convert_from<std::uint32_t>(d, to, s, n);
    default: return convert_from<std::uint64_t>(d, to, s, n);
  }
}

// The map of one block, or fatal with the routine's message.
void plain_map(CVID vec, const char* who) {
  if (vec->vtype != MAP_TYPE) cor::error("%s(): wrong VTYPE: REGNUM: %u\n", who, vec->regnum);
}

// A map, plain or connect, or fatal with the routine's message.
void any_map(CVID vec, const char* who) {
  if (vec->vtype != MAP_TYPE && (vec->vtype != CONNECT_TYPE || cmpint::logic_kind(vec) != MAP_TYPE))
    cor::error("%s(): wrong VTYPE: REGNUM: %u\n", who, vec->regnum);
}

using cmpint::block_of;
using cmpint::unblock;

// Sets one element of a block that is wide enough.
void put_in(CVID blk, ELT p, MVAL v) { putpelt(blk, static_cast<PELT>(p), v); }

}  // namespace

bool map_widen_old_set(bool on) { return std::exchange(widen_old, on); }

UINT map_mval2esiz(MVAL v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFF ? 4 : 8; }

void map_create(CVID vec, ELT elts, UINT eltsiz) {
  vec->vflag |= ZERO_VFLAG | NOADDR_VFLAG;
  if (vec_maxlen(vec, eltsiz) < elts) {
    vec_create(vec, MAP_TYPE, 0, eltsiz);
    insertelt(vec, 1, elts);
    cmpint::raise_maxesiz(vec, eltsiz);
    return;
  }
  vec_create(vec, MAP_TYPE, static_cast<PELT>(elts), eltsiz);
}

void map_createf(CVID vec, ELT elts, MVAL fillval, UINT eltsiz) {
  UINT w = fillval && elts ? std::max(eltsiz, map_mval2esiz(fillval)) : eltsiz;
  map_create(vec, elts, w);
  if (!fillval || !elts) return;
  if (vec->vtype == CONNECT_TYPE) {
    CTXREG* ctx = vec->ctxreg;
    mreg_open(ctx);
    mreg_fillval(ctx, 1, fillval, elts);
    mreg_close(ctx);
    return;
  }
  BYTE* base = data_base(getaddr(vec), w);
  for (ELT k = 1; k <= elts; k++) store(base, w, k, fillval);
  dirtyaddr(vec);
  freeaddr(vec);
}

ELT map_length(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return 0;
  if (vec->vtype == CONNECT_TYPE) return cmpint::total_len(vec);
  plain_map(vec, "map_length");
  return vec->physlen;
}

UINT map_maxesiz(CVID vec) {
  if (vec->vtype == CONNECT_TYPE) {
    VID e2 = vec_get1(vec, 2);
    const UINT w = e2->vtype == ATOMIC_TYPE ? static_cast<UINT>(e2->vvalue) : 0;
    e2->inuse--;
    return w;
  }
  plain_map(vec, "map_maxesiz");
  return vec->eltsiz;
}

namespace {

void zero_block(CVID blk) {
  VHDR* h = getaddr(blk);
  std::memset(data_base(h, blk->eltsiz) + blk->eltsiz, 0, size_t{h->length()} << h->elt_siz());
  dirtyaddr(blk);
  freeaddr(blk);
}

}  // namespace

void map_zero(CVID vec) {
  if (vec->vtype == CONNECT_TYPE) {
    for (VID seg = con_get_first_seg(vec); seg; seg = con_it_next_seg(seg)) zero_block(seg);
    return;
  }
  plain_map(vec, "map_zero");
  zero_block(vec);
}

MVAL map_get(CVID vec, ELT elt) {
  if (elt == 0 || elt > map_length(vec))
    cor::error("map_get(): out-of-range: elt: %lu REGNUM: %u\n", static_cast<ul>(elt), vec->regnum);
  ELT p = 0;
  VID blk = block_of(vec, elt, &p);
  const MVAL v = getpelt(blk, static_cast<PELT>(p));
  unblock(vec, blk);
  return v;
}

void map_put(CVID vec, ELT elt, MVAL mapval) {
  if (elt == 0) cor::error("map_put(): elt=0: REGNUM: %u\n", vec->regnum);
  if (elt > map_length(vec)) insertelt(vec, elt, 1);
  any_map(vec, "map_put");
  ELT p = 0;
  VID blk = block_of(vec, elt, &p);
  if (mapval > max_of(blk->eltsiz)) {
    map_upgrade(vec, blk, map_mval2esiz(mapval));
    blk = block_of(vec, elt, &p);
  }
  put_in(blk, p, mapval);
  unblock(vec, blk);
}

namespace {

// seg (a held segment of the connect map vec) becomes as many segments of
// eltsiz-byte elements as its values need, in its place; the hold goes.
void upgrade_split(CVID vec, VID seg, UINT eltsiz) {
  const UINT from = seg->eltsiz;
  const ELT n = seg->physlen, maxlen = vec_maxlen(vec, eltsiz);
  const POOL pool = seg->pool;
  std::vector<MVAL> vals(n + 1);
  const BYTE* s = data_base(getaddr(seg), from);
  convert(reinterpret_cast<BYTE*>(vals.data()), 8, s, from, n);
  freeaddr(seg);
  const ELT pieces = (n + maxlen - 1) / maxlen;
  VID cur = seg;
  for (ELT i = 0; i < pieces; i++) {
    if (i == 1) cur = con_append(cur, pieces - 1);
    if (i > 1) cur = con_it_next_seg(cur);
    const ELT first = i * maxlen + 1, cnt = std::min(maxlen, n - i * maxlen);
    cmpint::blk_create(cur, vec, pool, MAP_TYPE, cnt, eltsiz);
    BYTE* d = data_base(getaddr(cur), eltsiz);
    convert(d, eltsiz, reinterpret_cast<const BYTE*>(vals.data() + first - 1), 8, cnt);
    dirtyaddr(cur);
    freeaddr(cur);
    con_update(cur, cnt, 0);
  }
  con_free_seg(cur);
}

}  // namespace

void map_upgrade(CVID vec, CVID seg, UINT eltsiz) {
  plain_map(seg, "map_upgrade");
  UINT from = seg->eltsiz;
  if (eltsiz <= from) {
    if (seg != vec) con_free_seg(seg);
    return;
  }
  ELT n = seg->physlen;
  if (n > vec_maxlen(vec, eltsiz)) {
    // The widened values need several blocks: vec becomes (or stays) a
    // connect map and the segment is split in its place.
    VID held = seg == vec ? vec2con(vec) : seg;
    upgrade_split(vec, held, eltsiz);
    cmpint::raise_maxesiz(vec, eltsiz);
    return;
  }
  VID temp = vec_gettemp(vec->dbcnum);
  temp->vflag = (temp->vflag & ~SMALLSEG_VFLAG) | (vec->vflag & SMALLSEG_VFLAG);
  temp->pool = seg->pool;
  map_create(temp, n, eltsiz);
  const BYTE* s = data_base(getaddr(seg), from);
  BYTE* d = data_base(getaddr(temp), eltsiz);
  convert(d, eltsiz, s, from, n);
  dirtyaddr(temp);
  freeaddr(temp);
  freeaddr(seg);
  vec_move(seg, temp);
  vec_freetemp(temp);
  if (seg != vec) {
    con_free_seg(seg);
    cmpint::raise_maxesiz(vec, eltsiz);
  }
}

void map_adjust(CVID vec, MVAL thresh, MVAL delta) {
  if (vec->vtype == ATOMIC_TYPE) return;
  any_map(vec, "map_adjust");
  const ELT n = map_length(vec);
  // Block by block; a result too wide for its block widens it and the
  // pass resumes at that element in the block now holding it.
  for (ELT e = 1; e <= n;) {
    ELT p = 0;
    VID blk = block_of(vec, e, &p);
    const ELT before = e - p, len = blk->physlen;
    const UINT w = blk->eltsiz;
    BYTE* base = data_base(getaddr(blk), w);
    MVAL r = 0;
    bool changed = false;
    ELT k = p;
    switch (w) {
      case 1: k = adjust_block<uint8_t>(base, p, len, thresh, delta, r, changed); break;
      case 2: k = adjust_block<uint16_t>(base, p, len, thresh, delta, r, changed); break;
      case 4: k = adjust_block<uint32_t>(base, p, len, thresh, delta, r, changed); break;
      case 8: k = adjust_block<uint64_t>(base, p, len, thresh, delta, r, changed); break;
      default:
        for (; k <= len; k++) {
          MVAL v = load(base, w, k);
          if (v == 0 || v < thresh) continue;
          r = v + delta;
          if (r > max_of(w)) break;
          store(base, w, k, r);
          changed = true;
        }
    }
    if (changed) dirtyaddr(blk);
    freeaddr(blk);
    if (k <= len) {
      map_upgrade(vec, blk, map_mval2esiz(r));
      e = before + k;
      continue;
    }
    unblock(vec, blk);
    e = before + len + 1;
  }
}

void map_append(CVID map, const MVAL* list, UINT N) {
  if (map->vtype != MAP_TYPE && map->vtype != CONNECT_TYPE)
    cor::error("mreg_open(): wrong VTYPE: REGS: %u/%u\n", map->regnum, map->regnum);
  if (N == 0) return;
  ELT L = map_length(map);
  insertelt(map, L + 1, N);
  const MVAL top = *std::max_element(list, list + N);
  if (map->vtype == MAP_TYPE && top > max_of(map->eltsiz)) map_upgrade(map, map, map_mval2esiz(top));
  if (map->vtype == CONNECT_TYPE) {
    CTXREG* ctx = map->ctxreg;
    mreg_open(ctx);
    mreg_fill_u8(ctx, L + 1, list, N);
    mreg_close(ctx);
    return;
  }
  UINT w = map->eltsiz;
  BYTE* base = data_base(getaddr(map), w);
  for (UINT i = 0; i < N; i++) store(base, w, L + 1 + i, list[i]);
  dirtyaddr(map);
  freeaddr(map);
}

std::vector<MVAL> map_values(CVID map) {
  std::vector<MVAL> out;
  if (map->vtype == ATOMIC_TYPE) return out;
  CTXREG* ctx = map->ctxreg;
  ctx->base_vec = map;
  const ELT n = mreg_open(ctx);
  // A block at a time: a reader call per element costs several times the copy.
  out.resize(n);
  constexpr ELT kChunk = ELT{1} << 30;  // the range reader takes a 32-bit count
  for (ELT e = 0; e < n; e += kChunk)
    mreg_get_range_u8(ctx, e + 1, out.data() + e, static_cast<UINT>(std::min(kChunk, n - e)));
  mreg_close(ctx);
  return out;
}

void map_assign(CVID vec, const std::vector<MVAL>& vals) {
  map_create(vec, 0, 1);
  constexpr size_t CHUNK = 1 << 16;  // map_append takes a 32-bit count
  for (size_t i = 0; i < vals.size(); i += CHUNK)
    map_append(vec, vals.data() + i, static_cast<UINT>(std::min(CHUNK, vals.size() - i)));
}

void map_move_range(CVID dst, CVID src, ELT dstelt, ELT srcelt, ELT elts) {
  if (src->vtype == CONNECT_TYPE || dst->vtype == CONNECT_TYPE) {
    any_map(src, "map_move_range");
    any_map(dst, "map_move_range");
    for (auto [v, e] : {std::pair<VMREG*, ELT>{src, srcelt}, std::pair<VMREG*, ELT>{dst, dstelt}})
      if (e == 0 || elts > map_length(v) || e - 1 + elts > map_length(v))
        cor::error("mreg_next(): out-of-range: elt: %lu REGNUM: %u\n", static_cast<ul>(e + elts - 1), v->regnum);
    // Batches through the auxiliary buffer and the maps' own contexts,
    // away from the destination within one map.
    UINT auxsiz = 0;
    MVAL* buf = static_cast<MVAL*>(vec_auxbuf(src->dbcnum, &auxsiz));
    const bool down = src == dst && dstelt > srcelt;
    CTXREG* sc = src->ctxreg;
    CTXREG* dc = dst->ctxreg;
    mreg_open(sc);
    if (dc != sc) mreg_open(dc);
    for (ELT done = 0; done < elts;) {
      const ELT cnt = std::min<ELT>(auxsiz, elts - done);
      const ELT off = down ? elts - done - cnt : done;
      for (ELT i = 0; i < cnt; i++) buf[i] = srcelt + off + i;
      mreg_get_multi_u8(sc, buf, static_cast<UINT>(cnt));
      mreg_fillval(sc, srcelt + off, 0, cnt);
      mreg_fill_u8(dc, dstelt + off, buf, static_cast<UINT>(cnt));
      done += cnt;
    }
    if (dc != sc) mreg_close(dc);
    mreg_close(sc);
    return;
  }
  plain_map(src, "map_move_range");
  plain_map(dst, "map_move_range");
  if (elts == 0) return;
  for (auto [v, e] : {std::pair<VMREG*, ELT>{src, srcelt}, std::pair<VMREG*, ELT>{dst, dstelt}})
    if (e == 0 || e > v->physlen || elts > v->physlen || e - 1 + elts > v->physlen)
      cor::error("mreg_next(): out-of-range: elt: %lu REGNUM: %u\n", static_cast<ul>(e + elts - 1), v->regnum);
  UINT auxsiz = 0;
  MVAL* buf = static_cast<MVAL*>(vec_auxbuf(src->dbcnum, &auxsiz));
  // Within one map, batches run away from the destination so that none
  // overwrites values still to be read.
  bool down = src == dst && dstelt > srcelt;
  for (ELT done = 0; done < elts;) {
    ELT cnt = std::min<ELT>(auxsiz, elts - done);
    ELT off = down ? elts - done - cnt : done;
    const UINT sw = src->eltsiz;
    BYTE* s = data_base(getaddr(src), sw);
    MVAL top = 0;
    for (ELT i = 0; i < cnt; i++) {
      buf[i] = load(s, sw, srcelt + off + i);
      store(s, sw, srcelt + off + i, 0);
      top = std::max(top, buf[i]);
    }
    dirtyaddr(src);
    freeaddr(src);
    if (top > max_of(dst->eltsiz)) map_upgrade(dst, dst, map_mval2esiz(top));
    if (dst->vtype == CONNECT_TYPE) {
      // Widened past one block: this batch and the rest go element-wise.
      for (ELT i = 0; i < cnt; i++) map_put(dst, dstelt + off + i, buf[i]);
      const ELT rest = elts - done - cnt;
      if (down)
        map_move_range(dst, src, dstelt, srcelt, rest);
      else
        map_move_range(dst, src, dstelt + done + cnt, srcelt + done + cnt, rest);
      return;
    }
    const UINT dw = dst->eltsiz;
    BYTE* d = data_base(getaddr(dst), dw);
    for (ELT i = 0; i < cnt; i++) store(d, dw, dstelt + off + i, buf[i]);
    dirtyaddr(dst);
    freeaddr(dst);
    done += cnt;
  }
}

MapBlock map_block_get(CVID map, ELT elt) {
  if (elt == 0 || elt > map_length(map))
    cor::error("map_block_get(): elt %lu past the length: REGNUM: %u\n", static_cast<ul>(elt), map->regnum);
  ELT p = 0;
  VID blk = cmpint::block_of(map, elt, &p);
  if (blk->vtype != MAP_TYPE) {
    cmpint::unblock(map, blk);
    cor::error("map_block_get(): wrong VTYPE: REGNUM: %u\n", map->regnum);
  }
  VHDR* h = getaddr(blk);
  const UINT w = 1u << h->elt_siz();
  return MapBlock{data_base(h, w) + w, elt - p, h->length(), w, blk};
}

void map_block_free(CVID map, const MapBlock& b) {
  dirtyaddr(b.blk);
  freeaddr(b.blk);
  cmpint::unblock(map, b.blk);
}
