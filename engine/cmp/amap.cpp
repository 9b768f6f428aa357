// Map vectors of one block: creation, length, element reads and writes,
// widening, zeroing, adjusting, appending and range moves.
#include <algorithm>
#include <cstring>

#include "engine/cmp/cmp.h"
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

// The map of one block, or fatal with the routine's message.
void plain_map(CVID vec, const char* who) {
  if (vec->vtype != MAP_TYPE) cor::error("%s(): wrong VTYPE: REGNUM: %u\n", who, vec->regnum);
}

}  // namespace

UINT map_mval2esiz(MVAL v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFF ? 4 : 8; }

void map_create(CVID vec, ELT elts, UINT eltsiz) {
  vec->vflag |= ZERO_VFLAG | NOADDR_VFLAG;
  if (vec_maxlen(vec, eltsiz) < elts) {
    vec_create(vec, MAP_TYPE, 0, eltsiz);
    insertelt(vec, 1, elts);
    return;
  }
  vec_create(vec, MAP_TYPE, static_cast<PELT>(elts), eltsiz);
}

void map_createf(CVID vec, ELT elts, MVAL fillval, UINT eltsiz) {
  UINT w = fillval && elts ? std::max(eltsiz, map_mval2esiz(fillval)) : eltsiz;
  map_create(vec, elts, w);
  if (!fillval || !elts) return;
  BYTE* base = data_base(getaddr(vec), w);
  for (ELT k = 1; k <= elts; k++) store(base, w, k, fillval);
  dirtyaddr(vec);
  freeaddr(vec);
}

ELT map_length(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return 0;
  plain_map(vec, "map_length");
  return vec->physlen;
}

UINT map_maxesiz(CVID vec) {
  plain_map(vec, "map_maxesiz");
  return vec->eltsiz;
}

void map_zero(CVID vec) {
  plain_map(vec, "map_zero");
  VHDR* h = getaddr(vec);
  std::memset(data_base(h, vec->eltsiz) + vec->eltsiz, 0, size_t{h->length()} << h->elt_siz());
  dirtyaddr(vec);
  freeaddr(vec);
}

MVAL map_get(CVID vec, ELT elt) {
  if (elt == 0 || elt > map_length(vec))
    cor::error("map_get(): out-of-range: elt: %lu REGNUM: %u\n", static_cast<ul>(elt), vec->regnum);
  return getpelt(vec, static_cast<PELT>(elt));
}

void map_put(CVID vec, ELT elt, MVAL mapval) {
  if (elt == 0) cor::error("map_put(): elt=0: REGNUM: %u\n", vec->regnum);
  if (elt > map_length(vec)) insertelt(vec, elt, 1);
  plain_map(vec, "map_put");
  if (mapval > max_of(vec->eltsiz)) map_upgrade(vec, vec, map_mval2esiz(mapval));
  putpelt(vec, static_cast<PELT>(elt), mapval);
}

void map_upgrade(CVID vec, CVID seg, UINT eltsiz) {
  if (seg != vec) cor::error("map_upgrade(): wrong VTYPE: REGNUM: %u\n", vec->regnum);
  plain_map(seg, "map_upgrade");
  UINT from = seg->eltsiz;
  if (eltsiz <= from) return;
  ELT n = seg->physlen;
  if (n > vec_maxlen(vec, eltsiz))
    cor::error("map_upgrade(): REGNUM: %u length %lu GT maxlen %u: wrong VTYPE\n", vec->regnum, static_cast<ul>(n),
               vec_maxlen(vec, eltsiz));
  VID temp = vec_gettemp(vec->dbcnum);
  temp->vflag = (temp->vflag & ~SMALLSEG_VFLAG) | (vec->vflag & SMALLSEG_VFLAG);
  temp->pool = seg->pool;
  map_create(temp, n, eltsiz);
  const BYTE* s = data_base(getaddr(seg), from);
  BYTE* d = data_base(getaddr(temp), eltsiz);
  for (ELT k = 1; k <= n; k++) store(d, eltsiz, k, load(s, from, k));
  dirtyaddr(temp);
  freeaddr(temp);
  freeaddr(seg);
  vec_move(seg, temp);
  vec_freetemp(temp);
}

void map_adjust(CVID vec, MVAL thresh, MVAL delta) {
  if (vec->vtype == ATOMIC_TYPE) return;
  plain_map(vec, "map_adjust");
  ELT n = vec->physlen;
  UINT w = vec->eltsiz;
  BYTE* base = data_base(getaddr(vec), w);
  bool changed = false;
  for (ELT k = 1; k <= n; k++) {
    MVAL v = load(base, w, k);
    if (v == 0 || v < thresh) continue;
    MVAL r = v + delta;
    if (r > max_of(w)) {
      if (changed) dirtyaddr(vec);
      freeaddr(vec);
      map_upgrade(vec, vec, map_mval2esiz(r));
      w = vec->eltsiz;
      base = data_base(getaddr(vec), w);
    }
    store(base, w, k, r);
    changed = true;
  }
  if (changed) dirtyaddr(vec);
  freeaddr(vec);
}

void map_append(CVID map, const MVAL* list, UINT N) {
  if (map->vtype != MAP_TYPE)
    cor::error("mreg_open(): wrong VTYPE: REGS: %u/%u\n", map->regnum, map->regnum);
  if (N == 0) return;
  ELT L = map->physlen;
  insertelt(map, L + 1, N);
  MVAL top = *std::max_element(list, list + N);
  if (top > max_of(map->eltsiz)) map_upgrade(map, map, map_mval2esiz(top));
  UINT w = map->eltsiz;
  BYTE* base = data_base(getaddr(map), w);
  for (UINT i = 0; i < N; i++) store(base, w, L + 1 + i, list[i]);
  dirtyaddr(map);
  freeaddr(map);
}

void map_move_range(CVID dst, CVID src, ELT dstelt, ELT srcelt, ELT elts) {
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
    const UINT dw = dst->eltsiz;
    BYTE* d = data_base(getaddr(dst), dw);
    for (ELT i = 0; i < cnt; i++) store(d, dw, dstelt + off + i, buf[i]);
    dirtyaddr(dst);
    freeaddr(dst);
    done += cnt;
  }
}
