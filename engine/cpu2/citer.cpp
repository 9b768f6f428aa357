// Column information and tuple iterators: col_info's answers by code, and
// the iterator that walks a private copy of a selection run by run.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cvalid.h"

namespace {

uint64_t as_tid(int rc) { return static_cast<uint64_t>(static_cast<int64_t>(rc)); }

// Open iterators per selection, so that the iterating flag goes only with
// the last of them (several sessions may iterate one selection). A leaf
// lock: nothing else is taken under it but read-write lock 3 of the flag.
std::mutex g_itermx;
std::unordered_map<CID, uint32_t> g_itercnt;

void iter_flag_on(uint32_t db, CID sel) {
  std::lock_guard g(g_itermx);
  if (g_itercnt[sel]++ == 0) col_set_flagbit(db, sel, 0x20);
}

void iter_flag_off(uint32_t db, CID sel) {
  std::lock_guard g(g_itermx);
  auto it = g_itercnt.find(sel);
  if (it != g_itercnt.end() && --it->second != 0) return;
  if (it != g_itercnt.end()) g_itercnt.erase(it);
  col_clr_flagbit(db, sel, 0x20);
}

// Ends one iterator: its copy given back (the slot of COL_ITERVEC free
// again), the flag cleared, then the read lock released, so that a writer
// the release lets in finds the flag gone.
void iter_end(uint32_t db, CPU_ENV* env, VID h, CID sel) {
  if (h) {
    breg_closeXL(h->ctxreg);
    env->iters[h->regnum] = {};
    vec_remove(h, 2);
    vec_release(h);
  }
  iter_flag_off(db, sel);
  if (h) col_lockcol_i(db, sel, LK_RELEASE);
}

// A selection of positions 1..n (n > 0), built in batches.
void all_positions(CVID t, ELT n) {
  BITS batch[4096];
  UINT k = 0;
  bool first = true;
  for (ELT p = 1; p <= n; p++) {
    batch[k++] = p;
    if (k == 4096 || p == n) {
      cast_int2bit(t, batch, k, first ? 0 : 1);
      first = false;
      k = 0;
    }
  }
}

// The distinct entities of a function column's EUV.
ELT distinct_entities(uint32_t db, CVID EUV) {
  const ELT n = map_length(EUV);
  if (n == 0) return 0;
  VID all = vec_gettemp(db);
  all_positions(all, n);
  CTXREG* c = EUV->ctxreg;
  mreg_open(c);
  const ELT d = map2cnt_sel(c, all);
  mreg_close(c);
  vec_remove(all, 1);
  vec_freetemp(all);
  return d;
}

BITS ones_of(CVID v) { return v ? bit_ones(v) : 0; }

// The answer of code what for column col (attribute word a), read-locked.
int64_t info_answer(uint32_t db, CID col, uint64_t a, ARG what) {
  uint32_t t = attr_ctype(a);
  uint64_t f = a;
  if ((a & ATTR_HASBASE) && (a & ATTR_LOADFORM)) {
    t = CT_META_F;  // a delta in load form answers as a function column
    f &= ~ATTR_LOADFORM;
  }
  const bool reads = (what >= 35 && what <= 45) || what == 49;
  if (reads && (f & ATTR_LOADFORM)) return COL_SRCLOADFORM;
  if (what >= 35 && what <= 45 && t == CT_EMPTY) return 0;
  switch (what) {
    case 33: return attr_scope(a);
    case 34: return t;
    case 46:
    case 47: {
      const bool group = t == CT_META_G || (t == CT_EMPTY && proto2type[attr_proto(a)] == 23);
      if (group) return -101;
      if (t != CT_EMPTY && t != CT_META && t != CT_META_F) return COL_BADSRCTYPE;
      if (what == 46) return (a & ATTR_HASBASE) ? static_cast<int64_t>(col_get_basecol(db, col)) : 0;
      return (a & ATTR_HASBASE) ? 0 : static_cast<int64_t>(col_delta_cnt(db, nullptr, col));
    }
    case 48: return (f & ATTR_LOADFORM) ? 1 : 0;
    case 50: return proto2type[attr_proto(a)];
    case 49:
      if (t != CT_META_G) return -101;
      break;
    case 43:
      if (t == CT_LOGICAL || t == CT_META_I) return -101;
      break;
    case 44:
    case 45:
      if (t == CT_LOGICAL || t == CT_META_F) return -101;
      break;
    default: break;
  }
  if (what == 37 && t == CT_LOGICAL) return 2;
  CSTATS cs{};
  cs.self = a;
  const uint32_t real = attr_ctype(a);
  col_stats_get(&cs, db, col, type2mask[real - CT_EMPTY] | 0x80);
  int64_t r = 0;
  switch (what) {
    case 35: r = static_cast<int64_t>(vec_size(t == CT_LOGICAL ? cs.RSV : cs.CRV)); break;
    case 36: r = static_cast<int64_t>(ones_of(cs.RSV) + ones_of(cs.NSV)); break;
    case 37: r = static_cast<int64_t>(t == CT_META_F ? distinct_entities(db, cs.EUV) : ones_of(cs.ESV)); break;
    case 38: r = t == CT_LOGICAL || t == CT_META_G ? 0 : static_cast<int64_t>(ones_of(cs.NSV)); break;
    case 39: r = static_cast<int64_t>(ones_of(cs.RSV)); break;
    case 40: r = static_cast<int64_t>(bit_index2(cs.RSV, 1)); break;
    case 41: r = static_cast<int64_t>(bit_final(cs.RSV)); break;
    case 42: r = static_cast<int64_t>(vec_framecnt(cs.RSV)); break;
    case 43: r = cs.EUV ? static_cast<int64_t>(vec_framecnt(cs.EUV)) : 0; break;
    case 44: r = cs.ESV ? static_cast<int64_t>(vec_framecnt(cs.ESV)) : 0; break;
    case 45: r = cs.RUS ? static_cast<int64_t>(vec_framecnt(cs.RUS)) : 0; break;
    case 49: r = static_cast<int64_t>(vec_size(cs.CRV)); break;
    default: break;
  }
  col_stats_free(&cs);
  return r;
}

}  // namespace

EID col_info(CID col, ARG what) {
  ColFrame fr("col_info", false);
  const int n = fr.check();
  if (n < 0) return as_tid(n);
  if (what < 33 || what > 50) return as_tid(COL_BADCODE);
  const uint32_t db = static_cast<uint32_t>(n);
  if (col) {
    const int rc = col_lockcol_i(db, col, LK_READ);
    if (rc < 0) return as_tid(rc);
  }
  int64_t r;
  const int64_t a = col_valid_obj(db, col);
  if (a < 0) {
    r = a;
  } else if (attr_otype(static_cast<uint64_t>(a)) != OBJ_COLUMN) {
    r = COL_SRCNOTCOL;
  } else {
    fr.count(12);
    fr.env()->stats.cinfos[what - 33]++;
    r = info_answer(db, col, static_cast<uint64_t>(a), what);
  }
  if (col) col_lockcol_i(db, col, LK_RELEASE);
  return static_cast<EID>(r);
}

int col_valid_iterctx(const ITERCTX* ictx) {
  if (cdata.cpu_state.load(std::memory_order_acquire) != CPU_ATTACHED) return COL_NOTATTACHED;
  if (!ictx) return COL_NULLARG;
  if (ictx->ctxv != reinterpret_cast<uint64_t>(ictx) || ictx->ctx1 == 0 || ictx->pos == 0 || ictx->len < 0 ||
      ictx->ctx2 >= COL_NSESS)
    return COL_BADITER;
  // The session check of every call, in its cheap form for the common
  // case: the calling thread's session is ctx2 and the thread owns it.
  const uint32_t n = ictx->ctx2;
  CPU_ENV* env = cdata.sesstbl[n].load(std::memory_order_acquire);
  if (corkey_get(0) != n + 1 || !env || !pthread_equal(env->self.load(std::memory_order_acquire), pthread_self())) {
    const uint32_t own = col_session(&env);  // fatal for a foreign thread
    if (own == COL_NOSESS) return COL_NOSESSION;
    if (own != n) return COL_BADITER;
  }
  if (!ictx->handle) {
    for (const CPU_ENV::IterRec& r : env->empty_iters)
      if (r.ctx == ictx && r.sel == ictx->ctx1) return 0;
    return COL_BADITER;
  }
  // One of the session's registers, held once, recorded for this ITERCTX.
  const uintptr_t base = reinterpret_cast<uintptr_t>(env->reg0);
  const uintptr_t h = reinterpret_cast<uintptr_t>(ictx->handle);
  if (h < base || (h - base) % sizeof(VMREG) != 0) return COL_BADITER;
  const uintptr_t r = (h - base) / sizeof(VMREG);
  if (r < VM_FIRSTREG || r >= VM_NREGS) return COL_BADITER;
  const VMREG* v = static_cast<const VMREG*>(ictx->handle);
  if (v->regnum != r || v->inuse != 1) return COL_BADITER;
  const CPU_ENV::IterRec& rec = env->iters[r];
  return rec.ctx == ictx && rec.sel == ictx->ctx1 ? 0 : COL_BADITER;
}

uint64_t col_scan_init(CID sel, ITERCTX* ictx) {
  ColFrame fr("col_scan_init", false);
  const int n = fr.check();
  if (n < 0) return as_tid(n);
  if (!ictx) return as_tid(COL_NULLARG);
  if (sel == 0) return as_tid(COL_IDZERO);
  // The ITERCTX keeps 32 bits of the id.
  if (sel > 0xFFFFFFFFull) return as_tid(COL_IDTOOBIG);
  const uint32_t db = static_cast<uint32_t>(n);
  const int lk = col_lockcol_i(db, sel, LK_READ);
  if (lk < 0) return as_tid(lk);
  const int64_t a = col_valid_obj(db, sel);
  // Another iterator on the selection is no obstacle: iterating reads.
  const int t = a < 0 ? static_cast<int>(a) : col_check_sel(sel, COL_CHECKMAX, static_cast<uint64_t>(a) & ~ATTR_ITER, 0);
  if (t < 0) {
    col_lockcol_i(db, sel, LK_RELEASE);
    return as_tid(t);
  }
  fr.count(13);
  CPU_ENV* env = fr.env();
  iter_flag_on(db, sel);
  *ictx = ITERCTX{nullptr, static_cast<uint32_t>(sel), db, reinterpret_cast<uint64_t>(ictx), 0, 0};
  VID h = nullptr;
  if (t == static_cast<int>(CT_LOGICAL)) {
    CSTATS cs{};
    cs.self = static_cast<uint64_t>(a);
    col_stats_get(&cs, db, sel, 0x81);
    const ELT slot = c_find_empty(env->COL_ITERVEC);
    if (slot > c_length(env->COL_ITERVEC)) insertelt(env->COL_ITERVEC, slot, 1);
    h = vec_get(env->COL_ITERVEC, slot);
    vec_copy(h, cs.RSV);
    col_stats_free(&cs);
    if (h->vtype == ATOMIC_TYPE && h->vvalue == 0) {
      // Nothing to walk: the slot stays free, as for an EMPTY selection.
      vec_release(h);
      h = nullptr;
    }
  }
  if (!h) {
    ictx->pos = 1;
    col_lockcol_i(db, sel, LK_RELEASE);
    env->empty_iters.push_back({ictx, sel});
    return 0;
  }
  ictx->handle = h;
  env->iters[h->regnum] = {ictx, sel};
  POSN pos = 0;
  const BITS r = breg_openXL(h->ctxreg, &pos);
  ictx->pos = pos;
  ictx->len = static_cast<int64_t>(r);
  return r ? pos : 0;
}

uint64_t col_scan_next(ITERCTX* ictx) {
  const int rc = col_valid_iterctx(ictx);
  if (rc < 0) return as_tid(rc);
  if (!ictx->handle || ictx->len == 0) return 0;
  // len counts the run's bits from pos: its ones, then a closing zero (a
  // single one counts 1).
  if (ictx->len > 2) {
    ictx->len--;
    return ++ictx->pos;
  }
  if (ictx->pos > (uint64_t{1} << 63) - 3) {
    ictx->len = 0;
    return 0;
  }
  POSN pos = ictx->pos;
  if (ictx->len == 2) pos++;  // the reader goes on from the run's closing zero
  const BITS r = breg_nextXL(static_cast<VID>(ictx->handle)->ctxreg, &pos);
  if (r == 0) {
    ictx->len = 0;
    return 0;
  }
  ictx->pos = pos;
  ictx->len = static_cast<int64_t>(r);
  return pos;
}

int col_scan_fini(ITERCTX* ictx) {
  const int rc = col_valid_iterctx(ictx);
  if (rc < 0) return rc;
  const uint32_t db = ictx->ctx2;
  CPU_ENV* env = col_env(db);
  VID h = static_cast<VID>(ictx->handle);
  if (!h) {
    auto& e = env->empty_iters;
    e.erase(std::find_if(e.begin(), e.end(), [&](const CPU_ENV::IterRec& r) { return r.ctx == ictx; }));
  }
  iter_end(db, env, h, ictx->ctx1);
  ictx->handle = nullptr;
  ictx->len = 0;
  return 0;
}

void col_iter_finish_all(uint32_t dbcnum, CPU_ENV* env) {
  VMREG* base = vec_reg0(dbcnum);
  for (UINT r = 0; r < VM_NREGS; r++)
    if (env->iters[r].ctx) iter_end(dbcnum, env, base + r, env->iters[r].sel);
  for (const CPU_ENV::IterRec& r : env->empty_iters) iter_end(dbcnum, env, nullptr, r.sel);
  env->empty_iters.clear();
}

void col_iter_reset() {
  std::lock_guard g(g_itermx);
  g_itercnt.clear();
}
