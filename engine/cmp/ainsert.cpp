// Element insertion, deletion and moves over vectors of one block: maps and
// compound vectors. The kind dispatch of each routine lies here, so that
// the connect layer only fills in its branch.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cmp/cmpint.h"
#include "engine/tst/terror.h"

namespace {

using ull = unsigned long long;

constexpr UINT max_vec_len[9] = {0, 1048572, 524286, 0, 262143, 0, 0, 0, 131071};
constexpr UINT msg_vec_len[9] = {0, 65532, 32766, 0, 16383, 0, 0, 0, 8191};

// Existing elements between two bulk insertions that still form one group.
constexpr ELT BULK_GAP = 4096;
// The auxiliary buffer of a bulk insertion: data entries, then run lengths
// in its last 2,048 entries.
constexpr UINT BULK_DATA = 129024;
constexpr UINT BULK_RUNS = 4096;

bool plain_kind(CVID vec) { return vec->vtype == MAP_TYPE || vec->vtype == CMPND_TYPE; }

// A map or compound vector, plain or connect.
bool logic_plain_kind(CVID vec) {
  if (vec->vtype != CONNECT_TYPE) return plain_kind(vec);
  VTYPE k = cmpint::logic_kind(vec);
  return k == MAP_TYPE || k == CMPND_TYPE;
}

size_t elt_off(UINT w, PELT e) { return w == 8 ? size_t{8} * e : 4 + size_t{e - 1} * w; }

// insertpelt and deletepelt leave an unaddressed register addressed: the
// caller's pins are what is kept.
void unaddress_to(CVID vec, UINT xrefs) {
  while (vec->xrefs > xrefs) freeaddr(vec);
}

// Positions the bulk iterator on element e for writing and returns it.
UBINT* bulk_at(CCTX ctx, ELT e) {
  creg_next(ctx, e, CREG_WRITE);
  return creg_elt(ctx);
}

}  // namespace

UINT vec_maxlen(CVID vec, UINT vsize) {
  if (vsize > 8) return 0;
  return (vec->vflag & SMALLSEG_VFLAG) ? msg_vec_len[vsize] : max_vec_len[vsize];
}

void insertelt(CVID vec, ELT elt, ELT elts) {
  if (elt == 0) cor::error("insertelt(): REGNUM: %u elt=0\n", vec->regnum);
  if (!logic_plain_kind(vec)) cor::error("insertelt(): REGNUM: %u wrong VTYPE\n", vec->regnum);
  if (vec->vtype == CONNECT_TYPE) {
    con_insertelt(vec, elt, elts);
    return;
  }
  ELT n = vec->physlen;
  if (elt > n + 1) {
    // Past the end: the gap is filled with zeros too.
    if (elts > ~ELT{0} - (elt - n - 1)) cor::error("insertelt(): REGNUM: %u elts overflow\n", vec->regnum);
    elts += elt - n - 1;
    elt = n + 1;
  }
  if (elts == 0) return;
  UINT maxlen = vec_maxlen(vec, vec->eltsiz);
  if (elts > maxlen || n + elts > maxlen) {
    con_plain_insertelt(vec, elt, elts);
    return;
  }
  UINT pins = vec->xrefs;
  insertpelt(vec, static_cast<PELT>(elt), static_cast<PELT>(elts));
  unaddress_to(vec, pins);
}

void deletelt(CVID vec, ELT elt, ELT elts) {
  if (elt == 0) cor::error("deletelt(): REGNUM: %u elt=0\n", vec->regnum);
  if (vec->vtype == ATOMIC_TYPE) return;
  if (!logic_plain_kind(vec)) cor::error("deletelt(): REGNUM: %u wrong VTYPE\n", vec->regnum);
  if (vec->vtype == CONNECT_TYPE) {
    con_deletelt(vec, elt, elts);
    return;
  }
  ELT n = vec->physlen;
  // A start past the length deletes nothing: the clamp n - elt + 1 would
  // wrap and the block would be read and cut past its end.
  if (elt > n || elts == 0) return;
  if (elts > n - elt + 1) elts = n - elt + 1;
  UINT pins = vec->xrefs;
  deletepelt(vec, static_cast<PELT>(elt), static_cast<PELT>(elts));
  unaddress_to(vec, pins);
}

void deletelt_runs(CVID vec, const ELT* at, const ELT* lens, size_t k) {
  ELT deleted = 0;
  std::vector<PELT> pa, pl;
  for (size_t i = 0; i < k;) {
    if (vec->vtype == ATOMIC_TYPE) return;
    if (!logic_plain_kind(vec)) cor::error("deletelt_runs(): REGNUM: %u wrong VTYPE\n", vec->regnum);
    const ELT n = vec->vtype == CONNECT_TYPE ? cmpint::total_len(vec) : vec->physlen;
    const ELT cur = at[i] - deleted;
    if (cur > n) return;
    size_t g = 0;
    if (vec->vtype == CONNECT_TYPE) {
      g = con_deletelt_group(vec, at, lens, i, k, deleted);
    } else {
      // The runs that end inside the block, while there are two or more.
      size_t j = i;
      while (j < k && at[j] - deleted + lens[j] - 1 <= n) j++;
      if (j - i >= 2) {
        pa.resize(j - i);
        pl.resize(j - i);
        for (size_t r = i; r < j; r++) {
          pa[r - i] = static_cast<PELT>(at[r] - deleted);
          pl[r - i] = static_cast<PELT>(lens[r]);
        }
        const UINT pins = vec->xrefs;
        deletepelt_runs(vec, pa.data(), pl.data(), static_cast<UINT>(pa.size()));
        unaddress_to(vec, pins);
        g = j - i;
      }
    }
    if (g == 0) {
      deletelt(vec, cur, lens[i]);
      g = 1;
    }
    for (size_t r = i; r < i + g; r++) deleted += lens[r];
    i += g;
  }
}

void insertelt_bulk(CVID vec, ELT* begelt, ELT* numelt, UINT N) {
  const VTYPE kind = cmpint::logic_kind(vec);
  if (kind != CMPND_TYPE && kind != MAP_TYPE)
    cor::error("insertelt_bulk(): bad VTYPE: %u: REGNUM: %u\n", vec->vtype, vec->regnum);
  UINT first = 0;
  for (UINT j = 1; j <= N; j++) {
    if (j < N && begelt[j] - begelt[j - 1] - numelt[j - 1] <= BULK_GAP) continue;
    if (kind == MAP_TYPE)
      insertelt_bulk_map(vec->ctxreg, begelt + first, numelt + first, j - first);
    else
      insertelt_bulk_cmp(vec->ctxreg, begelt + first, numelt + first, j - first);
    first = j;
  }
}

namespace {

// One group of bulk insertions: all room made by one insertelt at begelt[0],
// then the runs of existing elements between the insertions moved down to
// their places, batched through the auxiliary buffer. read(src, n, buf)
// takes n elements from src on, write(dst, buf, n) stores them. Returns the
// first element after the moved ones that still holds a moved value (a
// reader that does not clear leaves them) when insertions lay past the old
// end, else 0; they run to the end of the room made.
template <class Read, class Write>
ELT bulk_group(VMREG* vec, const ELT* begelt, const ELT* numelt, UBINT N, Read read, Write write) {
  ELT n = cmpint::total_len(vec);
  ELT total = 0;
  for (UBINT i = 0; i < N; i++) total += numelt[i];
  insertelt(vec, begelt[0], total);
  // Runs past the old length are empty.
  ELT left = begelt[0] <= n ? n - begelt[0] + 1 : 0;
  UINT auxsiz = 0;
  UBINT* data = static_cast<UBINT*>(vec_auxbuf(vec->dbcnum, &auxsiz));
  if (auxsiz < BULK_DATA + BULK_RUNS / 2) cor::error("insertelt_bulk(): auxbuf too small: %u\n", auxsiz);
  UINT* runs = reinterpret_cast<UINT*>(data + BULK_DATA);
  ELT src = begelt[0] + total;
  UINT nruns = 0, buffered = 0;
  UBINT first_run = 0;  // insertion whose run is buffered first
  ELT stale = 0;
  auto flush = [&]() {
    UBINT* p = data;
    for (UINT j = 0; j < nruns; j++) {
      write(begelt[first_run + j] + numelt[first_run + j], p, runs[j]);
      p += runs[j];
    }
    nruns = 0;
    buffered = 0;
  };
  for (UBINT i = 0; i < N; i++) {
    ELT run = i + 1 < N ? begelt[i + 1] - begelt[i] - numelt[i] : 0;
    if (run > left) {
      run = left;
      if (!stale) stale = begelt[i] + numelt[i] + run;
    }
    left -= run;
    if (buffered + run >= BULK_DATA || nruns == BULK_RUNS - 1) flush();
    if (nruns == 0) first_run = i;
    if (run >= BULK_DATA) {
      // Piece by piece: a piece's places lie before the pieces still unread.
      ELT dst = begelt[i] + numelt[i];
      for (ELT done = 0; done < run; done += BULK_DATA) {
        ELT piece = run - done < BULK_DATA ? run - done : BULK_DATA;
        read(src + done, piece, data);
        write(dst + done, data, piece);
      }
      src += run;
      continue;
    }
    read(src, run, data + buffered);
    src += run;
    runs[nruns++] = static_cast<UINT>(run);
    buffered += static_cast<UINT>(run);
  }
  flush();
  return stale;
}

// Insertions past the old end leave the vector as long as one by one.
void bulk_extend(VMREG* vec, const ELT* begelt, const ELT* numelt, UBINT N, ELT n) {
  ELT finlen = n;
  for (UBINT i = 0; i < N; i++) finlen = (begelt[i] > finlen + 1 ? begelt[i] - 1 : finlen) + numelt[i];
  const ELT len = cmpint::total_len(vec);
  if (len < finlen) insertelt(vec, len + 1, finlen - len);
}

// No group: at most one insertion.
bool bulk_single(CVID vec, const ELT* begelt, const ELT* numelt, UBINT N) {
  if (N == 1) insertelt(vec, begelt[0], numelt[0]);
  return N <= 1;
}

}  // namespace

UINT insertelt_bulk_cmp(CCTX ctx, ELT* begelt, ELT* numelt, UBINT N) {
  VMREG* vec = ctx->base_vec;
  if (bulk_single(vec, begelt, numelt, N)) return 0;
  ELT n = cmpint::total_len(vec);
  // The iterator opens after the room is made.
  bool open = false;
  bulk_group(
      vec, begelt, numelt, N,
      [&](ELT src, ELT cnt, UBINT* buf) {
        if (!open) open = (creg_open(ctx), true);
        for (ELT k = 0; k < cnt; k++) {
          UBINT* e = bulk_at(ctx, src + k);
          buf[k] = *e;
          *e = 0;
        }
      },
      [&](ELT dst, const UBINT* buf, ELT cnt) {
        if (!open) open = (creg_open(ctx), true);
        for (ELT k = 0; k < cnt; k++) *bulk_at(ctx, dst + k) = buf[k];
      });
  if (open) creg_close(ctx, CREG_WRITE);
  vec_freefamily(vec, vec->vtype == CONNECT_TYPE ? 1 : static_cast<PELT>(begelt[0] <= n + 1 ? begelt[0] : n + 1));
  bulk_extend(vec, begelt, numelt, N, n);
  return 0;
}

UINT insertelt_bulk_map(CCTX ctx, ELT* begelt, ELT* numelt, UBINT N) {
  VMREG* vec = ctx->base_vec;
  if (bulk_single(vec, begelt, numelt, N)) return 0;
  ELT n = cmpint::total_len(vec);
  // The context opens after the room is made: it reads and writes within
  // the length, and sources are not cleared.
  bool open = false;
  ELT stale = bulk_group(
      vec, begelt, numelt, N,
      [&](ELT src, ELT cnt, UBINT* buf) {
        if (!open) open = (mreg_open(ctx), true);
        for (ELT k = 0; k < cnt; k++) buf[k] = src + k;
        mreg_get_multi_u8(ctx, buf, static_cast<UINT>(cnt));
      },
      [&](ELT dst, const UBINT* buf, ELT cnt) {
        if (!open) open = (mreg_open(ctx), true);
        mreg_fill_u8(ctx, dst, buf, static_cast<UINT>(cnt));
      });
  // Elements past the old end are zero, as one by one.
  if (stale && open) mreg_fillval(ctx, stale, 0, cmpint::total_len(vec) - stale + 1);
  if (open) mreg_close(ctx);
  bulk_extend(vec, begelt, numelt, N, n);
  return 0;
}

namespace {

// Element by element between compound vectors of which one at least is a
// connect vector: stored children change owner, overwritten ones are
// removed.
void cmp_move_range(CVID dst, CVID src, ELT dstelt, ELT srcelt, ELT elts) {
  if (elts == 0) return;
  for (auto [v, e] : {std::pair<VMREG*, ELT>{src, srcelt}, std::pair<VMREG*, ELT>{dst, dstelt}})
    if (e == 0 || e - 1 + elts > cmpint::total_len(v) || elts > cmpint::total_len(v))
      cor::error("vec_move_range(): REGS: %u/%u range %llu/%llu+%llu outside\n", src->regnum, dst->regnum,
                 static_cast<ull>(srcelt), static_cast<ull>(dstelt), static_cast<ull>(elts));
  // Between two vectors the elements move a stretch at a time, as far as
  // both blocks reach: one search for each block, not two per element.
  if (src != dst) {
    for (ELT i = 0; i < elts;) {
      ELT sp = 0, dp = 0;
      VID sb = cmpint::block_of(src, srcelt + i, &sp);
      VID db = cmpint::block_of(dst, dstelt + i, &dp);
      const ELT n = std::min({elts - i, ELT{sb->physlen} + 1 - sp, ELT{db->physlen} + 1 - dp});
      vec_move_range(db, sb, dp, sp, n);
      cmpint::unblock(dst, db);
      cmpint::unblock(src, sb);
      i += n;
    }
    vec_freefamily(src, 1);
    vec_freefamily(dst, 1);
    return;
  }
  const bool down = dstelt > srcelt;
  for (ELT i = 0; i < elts; i++) {
    const ELT j = down ? elts - 1 - i : i;
    ELT sp = 0, dp = 0;
    VID sb = cmpint::block_of(src, srcelt + j, &sp);
    UELT x{getcmpelt(sb, static_cast<PELT>(sp))};
    putcmpelt(sb, static_cast<PELT>(sp), UELT{0});
    cmpint::unblock(src, sb);
    VID db = cmpint::block_of(dst, dstelt + j, &dp);
    if (UELT{getcmpelt(db, static_cast<PELT>(dp))}.etype()) {
      VID kid = vec_get1(db, static_cast<PELT>(dp));
      vec_remove(kid, 2);
      kid->inuse--;
    }
    putcmpelt(db, static_cast<PELT>(dp), x);
    vec_freefamily(db, static_cast<PELT>(dp));
    cmpint::unblock(dst, db);
  }
  vec_freefamily(src, 1);
  vec_freefamily(dst, 1);
}

}  // namespace

void vec_move_range(CVID dst, CVID src, ELT dstelt, ELT srcelt, ELT elts) {
  auto wrong = [&]() {
    cor::error("vec_move_range(): wrong VTYPES: %u/%u: REGS: %u/%u\n", src->vtype, dst->vtype, src->regnum,
               dst->regnum);
  };
  // A node inside a connect vector moves raw, onto another node.
  const bool nodes = src->vtype == CONNECT_TYPE && con_parent_node(src);
  if (nodes && (dst->vtype != CONNECT_TYPE || !con_parent_node(dst))) wrong();
  if (!nodes && (src->vtype == CONNECT_TYPE || dst->vtype == CONNECT_TYPE)) {
    const VTYPE sk = cmpint::logic_kind(src);
    if (con_parent_node(src) || con_parent_node(dst) || sk != cmpint::logic_kind(dst)) wrong();
    if (sk == MAP_TYPE)
      map_move_range(dst, src, dstelt, srcelt, elts);
    else if (sk == CMPND_TYPE)
      cmp_move_range(dst, src, dstelt, srcelt, elts);
    else
      wrong();
    return;
  }
  if ((!nodes && !plain_kind(src)) || dst->vtype != src->vtype) wrong();
  if (dst->eltsiz != src->eltsiz) {
    if (src->vtype != MAP_TYPE) wrong();
    map_move_range(dst, src, dstelt, srcelt, elts);
    return;
  }
  if (elts == 0) return;
  if (dstelt == 0 || srcelt == 0 || srcelt > src->physlen || dstelt > dst->physlen || elts > src->physlen ||
      srcelt - 1 + elts > src->physlen || dstelt - 1 + elts > dst->physlen)
    cor::error("vec_move_range(): REGS: %u/%u range %llu/%llu+%llu outside %u/%u\n", src->regnum, dst->regnum,
               static_cast<ull>(srcelt), static_cast<ull>(dstelt), static_cast<ull>(elts), src->physlen,
               dst->physlen);
  bool same = src == dst;
  UINT w = src->eltsiz;
  // Children about to be overwritten in dst go with their blocks; in a move
  // within one vector only those outside the source range.
  // The words are looked at under one address pin first (a pinned block's
  // elements read without the page lock): fresh elements hold none.
  bool kids = false;
  if (dst->vtype == CMPND_TYPE || nodes) {
    getaddr(dst);
    for (ELT j = dstelt; j < dstelt + elts && !kids; j++)
      kids = !(same && j >= srcelt && j < srcelt + elts) && UELT{getcmpelt(dst, static_cast<PELT>(j))}.etype();
    freeaddr(dst);
  }
  if (kids) {
    for (ELT j = dstelt; j < dstelt + elts; j++) {
      if (same && j >= srcelt && j < srcelt + elts) continue;
      UELT e{getcmpelt(dst, static_cast<PELT>(j))};
      if (!e.etype()) continue;
      VID kid = vec_get1(dst, static_cast<PELT>(j));
      vec_remove(kid, 2);
      kid->inuse--;
    }
  }
  BYTE* s = reinterpret_cast<BYTE*>(getaddr(src));
  BYTE* d = same ? s : reinterpret_cast<BYTE*>(getaddr(dst));
  std::memmove(d + elt_off(w, static_cast<PELT>(dstelt)), s + elt_off(w, static_cast<PELT>(srcelt)), elts * w);
  for (ELT j = srcelt; j < srcelt + elts; j++)
    if (!same || j < dstelt || j >= dstelt + elts) std::memset(s + elt_off(w, static_cast<PELT>(j)), 0, w);
  dirtyaddr(src);
  freeaddr(src);
  if (!same) {
    dirtyaddr(dst);
    freeaddr(dst);
  }
  // No register may keep naming an element that moved.
  if (src->vtype == CMPND_TYPE || nodes) {
    vec_freefamily(src, static_cast<PELT>(srcelt));
    vec_freefamily(dst, static_cast<PELT>(dstelt));
  }
}
