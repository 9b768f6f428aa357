// The frame of an aggregation: the grouping it reads and the merge of a
// delta source over its base.
#include "engine/cpu2/caggr.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/broom.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalues.h"
#include "engine/sort/sort.h"
#include "engine/tst/tmutex.h"

namespace {

// One group over the tuples of T: start positions 1 and n + 1.
void one_group(GRPINFO* g) {
  const BITS n = set_ones(g->grpT_s);
  vec_atomic(g->grpP_s, 1);
  bit_setclr(g->grpP_s, n + 1, 1);
  g->gtype = CT_LOGICAL;
  g->grpcnt = 1;
  g->grpmax = g->tupcnt = n;
}

}  // namespace

uint32_t col_gen_grpvecs(GRPINFO* g, CID grps, CID delta, CID base) {
  const uint32_t db = g->grpT_s->dbcnum;
  vec_remove(g->grpEUV, 2);
  map_create(g->grpEUV, 0, 4);
  vec_atomic(g->grpESV, 1);
  vec_remove(g->grpRUS, 2);
  c_create(g->grpRUS, 0);
  g->grpO_s = nullptr;
  const uint32_t kind = grps == 0 ? 0 : attr_ctype(col_get_attrval(db, grps));
  if (kind == CT_LOGICAL) {
    ColOpen s(db, grps, 0x01);
    set_assign(g->grpT_s, s.cs.RSV);
    one_group(g);
    return 0;
  }
  if (kind != CT_META_G && kind != CT_META_I) {
    col_meta_allset(g->grpT_s, delta, base);
    one_group(g);
    return 0;
  }
  col_stats_get(&g->gstat, db, grps, kind == CT_META_G ? 0x7F : 0x1B);
  g->gtype = kind;
  g->grpRUS = g->gstat.RUS;
  g->grpT_s = g->gstat.RSV;
  g->grpESV = g->gstat.ESV;
  g->grpcnt = set_ones(g->gstat.ESV);
  g->tupcnt = set_ones(g->gstat.RSV);
  g->grpmax = 0;
  if (kind == CT_META_G) {
    g->grpP_s = g->gstat.NSV;
    g->grpO_s = g->gstat.VSV;
    g->grpEUV = g->gstat.EUV;
    g->grpmax = g->gstat.VXV->vvalue;
  } else {
    vec_atomic(g->grpP_s, 0);
  }
  return 1;
}

int col_gen_metaf(uint32_t dbcnum, CID* srcp, CID delta, CID base, CVID T_s) {
  *srcp = base;
  if (delta == 0) return 0;
  *srcp = 0;
  const CID tmp = col_create_i(dbcnum, OBJ_COLUMN, CT_EMPTY, 3);
  int rc = col_empty_i(dbcnum, tmp, CT_META_F);
  if (rc == 0) {
    CSTATS cs;
    col_stats_get(&cs, dbcnum, tmp, 0x15);
    rc = col_build_func_i(cs.NSV, cs.RSV, cs.EUV, delta, base, T_s);
    col_stats_free(&cs);
  }
  if (rc != 0) {
    col_remove_i(dbcnum, tmp, OBJ_COLUMN);
    return rc;
  }
  *srcp = tmp;
  return 1;
}

uint32_t col_aggr_genids(CVID srcE_s, CVID grpT_s, CVID grpEUV, const CSTATS* src, CID sdom, uint32_t op) {
  const uint32_t db = srcE_s->dbcnum;
  ColTemp req(db), X(db);
  bit_boolop(req, src->RSV, grpT_s, BOOL_AND);
  uint32_t rusf = 0, took = 0;
  const ELT glen = grpEUV->vtype == ATOMIC_TYPE ? 0 : map_length(grpEUV);
  vec_remove(srcE_s, 2);
  if (glen != 0) {
    took = col_remap_alloc(db, glen, 0);
    map_createf(srcE_s, glen, 0, 4);
    // The ordinals of the tuples to read in the source's map (X) and in the
    // positions map (G); all of them in order when every one is taken.
    const BITS n = set_ones(req);
    const bool xall = n == set_ones(src->RSV), gall = n == set_ones(grpT_s);
    ColTemp G(db), Xm(db), Gm(db);
    if (!xall) {
      bit_cntndx(X, src->RSV, req, 0);
      bit2map(Xm, X);
    }
    if (!gall) {
      bit_cntndx(G, grpT_s, req, 0);
      bit2map(Gm, G);
    }
    // Up to regroup_mem positions the batches scatter into memory and the
    // map is written once in order; beyond, each batch is sorted by
    // position and written there.
    const bool inmem = glen <= col_limits.regroup_mem && col_limits.work_recs == 0;
    // Batches of half the larger work buffer's 16-byte records.
    UINT bufcap = 0;
    cast_batchbuf(db, &bufcap);
    UINT cap = inmem ? 65536 : std::max<UINT>(bufcap / 4, 2) - 1;
    if (col_limits.work_recs != 0) cap = std::min<UINT>(cap, static_cast<UINT>(col_limits.work_recs));
    // A source map on disk: its segments named by X read ahead, in rounds
    // of a batch for many positions, else at once for a wide spread.
    CVID EUV = src->EUV;
    ELT rahnext = 0;
    if (EUV->vtype == CONNECT_TYPE && !(EUV->vflag & FETCHED_VFLAG) && n > 128) {
      if (xall) bit_mask(X, 1, n);
      if (n > col_limits.rah_rounds) {
        rahnext = 1;
        for (int r = 0; r < 20 && rahnext <= n; r++, rahnext += cap) map_rah(EUV, X, rahnext, cap);
      } else if (bit_final(X) - bit_index2(X, 1) > col_limits.rah_span) {
        map_rah(EUV, X, 0, 0);
      }
    }
    std::vector<UBINT> xs(cap), gs(cap);
    std::vector<SORTWORK8> work(inmem ? 0 : cap + 1);
    // The positions scattered in memory, four bytes each where the source's
    // values fit; only a map that not every position reaches starts zeroed.
    const bool narrow = map_maxesiz(src->EUV) <= 4;
    WorkRoom<uint32_t> res4;
    WorkRoom<MVAL> res8;
    if (inmem && narrow) {
      res4 = work_room<uint32_t>(glen);
      if (n < glen) std::fill_n(res4.get(), glen, 0u);
    } else if (inmem) {
      res8 = work_room<MVAL>(glen);
      if (n < glen) std::fill_n(res8.get(), glen, MVAL{0});
    }
    CCTX xc = static_cast<VID>(Xm)->ctxreg, gc = static_cast<VID>(Gm)->ctxreg, ec = src->EUV->ctxreg, pc = grpEUV->ctxreg, dc = srcE_s->ctxreg;
    auto ordinals = [](CCTX c, bool all, UBINT* v, ELT a, UINT N) {
      for (UINT i = 0; i < N; i++) v[i] = a + i + 1;
      if (all) return;
      mreg_open(c);
      mreg_get_multi_u8(c, v, N);
      mreg_close(c);
    };
    bool stopped = false;
    for (ELT a = 0; a < n; a += cap) {
      const UINT N = static_cast<UINT>(std::min<ELT>(cap, n - a));
      ordinals(xc, xall, xs.data(), a, N);
      ordinals(gc, gall, gs.data(), a, N);
      mreg_open(ec);
      mreg_get_multi_u8(ec, xs.data(), N);
      mreg_close(ec);
      mreg_open(pc);
      mreg_get_multi_u8(pc, gs.data(), N);
      mreg_close(pc);
      if (inmem && narrow) {
        for (UINT i = 0; i < N; i++) res4[gs[i] - 1] = static_cast<uint32_t>(xs[i]);
      } else if (inmem) {
        for (UINT i = 0; i < N; i++) res8[gs[i] - 1] = xs[i];
      } else {
        for (UINT i = 0; i < N; i++) work[i] = SORTWORK8{xs[i], gs[i]};  // sorted by position
        corsort_s8(work.data(), N, 1);
        mreg_open(dc);
        for (UINT i = 0; i < N; i++) mreg_putnext(dc, work[i].eid, work[i].tid);
        mreg_close(dc);
      }
      if (N == cap && col_abort(db)) {
        stopped = true;
        break;
      }
      if (N == cap && rahnext != 0 && rahnext <= n) {
        map_rah(EUV, X, rahnext, cap);
        rahnext += cap;
      }
    }
    if (inmem && !stopped) {
      mreg_open(dc);
      for (ELT a = 0; a < glen; a += cap) {
        const UINT N = static_cast<UINT>(std::min<ELT>(cap, glen - a));
        if (narrow) std::copy_n(res4.get() + a, N, xs.data());
        mreg_fill_u8(dc, a + 1, narrow ? xs.data() : res8.get() + a, N);
      }
      mreg_close(dc);
    }
  } else if (src->RUS != nullptr && src->ESV != nullptr && src->rus_len >= 1 && src->rus_len <= 2047) {
    bit2map(srcE_s, src->ESV);
    rusf = 1;
  } else if (set_ones(req) == 0) {
    map_createf(srcE_s, 1, 0, 4);
  } else {
    bit_cntndx(X, src->RSV, req, 0);
    map_sel(srcE_s, src->EUV, X);
  }
  if (sdom != 0) {
    if (glen == 0) took = col_remap_alloc(db, map_length(srcE_s), map_maxesiz(srcE_s) == 8);
    if (!col_abort(db)) {
      ColOpen d(db, sdom, 0x3D);
      const CSTATS& c = d.cs;
      if (op == 773 || op == 774 || op == 781 || op == 1033 || op == 1034) {
        val_dom_E2L(srcE_s, c.RSV, c.EUV, c.RUS);
      } else if (c.cflag & 0x10) {
        cast_T2E(srcE_s, c.RSV, c.EUV);
      } else {
        VID VUV = vec_get(c.VSV, 1);
        val_dom_E2V(srcE_s, c.RSV, c.EUV, c.RUS, VUV);
        vec_release(VUV);
      }
    }
  }
  if (took) col_bigbuf_free(db);
  return rusf;
}

uint64_t col_gen_bufwant(uint64_t n) {
  const uint64_t f = n > 0x8000000 ? 20 : n > 0x2000000 ? 10 : n > 0x800000 ? 6 : n > 0x100000 ? 4 : 0;
  return f == 0 ? 0 : n / f;
}

int col_gen_loaddom(CID dom, CVID E_s, CVID vals, uint32_t dtype, uint32_t len, uint32_t mutnum) {
  if (dom == 0) return 0;
  const uint32_t db = E_s->dbcnum;
  // A partition worker's adds to a shared domain, one at a time: the
  // operation mutexes rank below the layer's locks that the add takes.
  if (dtype == DT_NATURAL || dtype == DT_INTEGER) {
    std::optional<CorMutexGuard> guard;
    if (mutnum != 0) guard.emplace(mutnum);
    qbd_dom_add(dom, E_s);
    return 0;
  }
  const uint64_t n = vals->vtype == ATOMIC_TYPE ? 0 : c_length(vals);
  const uint64_t want = col_gen_bufwant(n);
  const bool took = want != 0 && col_bigbuf_alloc(db, want, 0) == 1;
  const int rc = val_dom_add(E_s, dom, vals, len, 8, mutnum);
  vec_remove(vals, 2);
  if (took) col_bigbuf_free(db);
  return rc;
}

int col_gen_indexdom(uint32_t dbcnum, CSTATS* ddom, uint64_t newvals, uint32_t dtype) {
  if (ddom == nullptr || dtype == DT_NATURAL || dtype == DT_INTEGER) return 0;
  const uint64_t want = col_gen_bufwant(newvals);
  const bool took = want != 0 && col_bigbuf_alloc(dbcnum, want, 0) == 1;
  const int rc = col_RUS2EUV(dbcnum, ddom);
  if (took) col_bigbuf_free(dbcnum);
  return rc;
}

namespace {
int col_aggr_run(AIV* a);

// Whether a group column keeps its block starts and each grouped tuple's
// position, as a linearization with bit 16 leaves them.
bool kept_positions(uint32_t db, const GRPINFO& g, CID grps) {
  if (g.gtype != CT_META_G || (col_get_attrval(db, grps) & ATTR_BYPOS)) return false;
  const ELT len = g.grpEUV->vtype == ATOMIC_TYPE ? 0 : map_length(g.grpEUV);
  return len == g.tupcnt && set_ones(g.grpP_s) != 0;
}

// Whether an aggregation reads only what its grouping keeps (positions,
// block starts, list sizes, the groups' first tuples), no big buffer: the
// by-tuple sums, COUNT(*), and FIRST of a group column with its first
// tuples. A many-column worker's big buffer sizes the batches of the other
// routes.
bool kept_only(uint32_t op, const GRPINFO& g, bool bytuple) {
  if (bytuple || op == 769) return true;
  if (op != 775 || g.gtype != CT_META_G || g.grpO_s == nullptr || g.grpO_s->vtype == ATOMIC_TYPE) return false;
  return map_length(g.grpO_s) == g.grpcnt && g.grpcnt < 0x100000;
}

// A grouping by lists (an inverted-only one, or a group column linearized
// without positions or with the tuples by position) read in positions: its
// block starts into P and each grouped tuple's position into E, made from
// its block markers (ESV) and lists. The largest block, or a negative
// status.
int64_t grp_positions(GRPINFO* g, CVID P, CVID E) {
  CSTATS view = g->gstat;
  view.ctype = CT_META_I;
  ColTemp O(P->dbcnum);
  const int64_t r = col_linearize_i(P, O, E, &view, 2 | 16);
  if (r < 0) return r;
  g->grpP_s = P;
  g->grpEUV = E;
  g->grpmax = static_cast<uint64_t>(r);
  return r;
}
}  // namespace

bool col_aggr_by_tuple(uint32_t db, const GRPINFO& g, uint32_t op, uint32_t sdtype, CID src, CID merged) {
  if (!col_limits.group_direct || (op != 777 && op != 779) || merged != 0 || src == 0 || g.gtype == CT_LOGICAL)
    return false;
  if (sdtype != 0 && sdtype != DT_NATURAL && sdtype != DT_INTEGER && sdtype != DT_NUMSTR) return false;
  const uint32_t st = attr_ctype(col_get_attrval(db, src));
  if (st != CT_META && st != CT_META_F) return false;
  const ELT len = g.grpEUV->vtype == ATOMIC_TYPE ? 0 : map_length(g.grpEUV);
  if (len != g.tupcnt || len == 0 || set_ones(g.grpP_s) != g.grpcnt + 1 ||
      bit_final(g.grpP_s) - bit_index2(g.grpP_s, 1) != g.tupcnt)
    return false;
  ColOpen s(db, src, 0x05);
  return s.cs.EUV != nullptr && s.cs.EUV->vtype != ATOMIC_TYPE && map_length(s.cs.EUV) == set_ones(s.cs.RSV);
}

bool col_aggr_whole(uint32_t db, const GRPINFO& g, uint32_t op, uint32_t sdtype, CID src, CID merged) {
  if (!col_limits.group_direct || (op != 777 && op != 779) || merged != 0 || src == 0 || g.gtype != CT_LOGICAL)
    return false;
  if (sdtype != 0 && sdtype != DT_NATURAL && sdtype != DT_INTEGER && sdtype != DT_NUMSTR) return false;
  const uint32_t st = attr_ctype(col_get_attrval(db, src));
  if (st != CT_META && st != CT_META_F) return false;
  ColOpen s(db, src, 0x05);
  return s.cs.EUV != nullptr && s.cs.EUV->vtype != ATOMIC_TYPE && map_length(s.cs.EUV) == set_ones(s.cs.RSV);
}

int aggr_traced(int minor, const char* name, AIV* a, int (*body)(AIV*)) {
  printd(cor_debugary['C'] - 1, minor, 3, "%s(%u %lu %lu %lu %lu %lu): enter\n", name, a->aggrop,
         static_cast<unsigned long>(a->delta), static_cast<unsigned long>(a->base), static_cast<unsigned long>(a->grps),
         static_cast<unsigned long>(a->sdom), static_cast<unsigned long>(a->ddom));
  const int rc = body(a);
  printd(cor_debugary['C'] - 1, minor, 4, "%s(): return %d (groups: %lu nullf: %u)\n", name, rc,
         static_cast<unsigned long>(a->grpcnt), a->nullf);
  return rc;
}

int col_aggr_i(AIV* a) { return aggr_traced('A', "col_aggr_i", a, col_aggr_run); }

namespace {

// An aggregation's record over the grouping g: the call's fields and g's
// vectors; the source and the route the caller's.
AGGRINFO aggr_info(const AIV* a, const GRPINFO& g, uint32_t op, uint32_t stype) {
  AGGRINFO ai{};
  ai.dbcnum = a->dbcnum;
  ai.aggrop = op;
  ai.stype = stype;
  ai.gtype = g.gtype;
  ai.ddtype = a->ddtype;
  ai.sdtype = a->sdtype;
  ai.ddbias = aggr_bias(a->ddtype);
  ai.sdbias = aggr_bias(a->sdtype);
  ai.grps = a->grps;
  ai.sdom = a->sdom;
  ai.ddom = a->ddom;
  ai.E_s = a->E_s;
  ai.tupcnt = g.tupcnt;
  ai.grpcnt = g.grpcnt;
  ai.grpmax = g.grpmax;
  ai.saf = op >= 777 && op <= 780 ? 1 : 0;
  ai.grpO_s = g.grpO_s;
  ai.grpT_s = g.grpT_s;
  ai.grpP_s = g.grpP_s;
  ai.grpEUV = g.grpEUV;
  ai.grpESV = g.grpESV;
  ai.grpRUS = g.grpRUS;
  return ai;
}

int col_aggr_run(AIV* a) {
  const uint32_t db = a->dbcnum;
  const uint32_t op = a->aggrop;
  ColTemp T(db), P(db), E(db), S(db), R(db);
  GRPINFO g{};
  g.grpT_s = T, g.grpP_s = P, g.grpEUV = E, g.grpESV = S, g.grpRUS = R;
  const uint32_t opened = col_gen_grpvecs(&g, a->grps, a->delta, a->base);
  uint32_t stype = a->stype;
  CID src = 0, merged = 0, regrouped = 0;
  CSTATS kept{};
  bool keptopen = false;
  int rc = col_gen_metaf(db, &src, a->delta, a->base, g.grpT_s);
  if (rc == 1) {
    merged = src;
    stype = CT_META_F;
  }
  uint32_t rusf = 0;
  const bool numeric = op >= 777 && op <= 792;
  const bool regroup = numeric || ((op == 770 || op == 773 || op == 774) && g.gtype != CT_LOGICAL);
  const bool ownpos = g.gtype != CT_LOGICAL && kept_positions(db, g, a->grps);
  if (rc >= 0 && regroup && g.gtype != CT_LOGICAL && !ownpos) {
    col_take_offered_buf(db);
    const int64_t r = grp_positions(&g, P, E);
    if (r < 0) rc = static_cast<int>(r);
  }
  // Where the partitioned kernels are due they keep the work.
  const bool parted = g.grpcnt > 1 && partfns[op - 769];
  const bool big = parted && g.tupcnt >= col_mpart_min(col_limits.aggr_mpart);
  bool bytuple = rc >= 0 && !big && col_aggr_by_tuple(db, g, op, a->sdtype, src, merged);
  const bool whole = rc >= 0 && !bytuple && col_aggr_whole(db, g, op, a->sdtype, src, merged);
  bytuple = bytuple || whole;
  // Decimals whose values all fit 64 bits in a common unit add in binary,
  // each distinct value converted once.
  DecInts ints;
  const bool decints = bytuple && a->sdtype == DT_NUMSTR;
  if (decints) bytuple = col_aggr_dec_ints(db, a->sdom, src, g.tupcnt, &ints, true);
  // The per-group route (a stored decimal's values read and added group by
  // group: some hundreds of ns a value) goes over the workers from far
  // fewer tuples than the partitioned threshold.
  const bool mpart =
      big || (parted && !bytuple && col_aggr_chunking_parts(g.tupcnt, std::max<uint32_t>(1, cdata.mop_cnt)).thrcnt > 1);
  if (mpart || !kept_only(op, g, bytuple)) col_take_offered_buf(db);
  if (rc >= 0) {
    rc = 0;
    if (regroup && !bytuple) {
      const bool stored = a->sdom != 0 && a->sdtype != DT_NATURAL && a->sdtype != DT_INTEGER;
      const CID pass = stored && op != 770 ? a->sdom : 0;
      const bool lists = op >= 777 && op <= 780 && g.gtype == CT_LOGICAL && stype == CT_META;
      col_stats_get(&kept, db, src, lists ? 0x0F : 0x05);
      keptopen = true;
      regrouped = col_create_i(db, OBJ_COLUMN, CT_EMPTY, 3);
      col_empty_i(db, regrouped, CT_META_F);
      {
        ColOpen t(db, regrouped, 0x15);
        vec_atomic(t.cs.RSV, 1);
        rusf = col_aggr_genids(t.cs.EUV, g.grpT_s, g.grpEUV, &kept, pass, op);
        if (g.gtype == CT_LOGICAL) {
          vec_atomic(g.grpP_s, 1);
          bit_setclr(g.grpP_s, map_length(t.cs.EUV) + 1, 1);
        }
      }
      if (rusf) {
        g.grpRUS = kept.RUS;
      } else {
        col_stats_free(&kept);
        keptopen = false;
      }
      src = regrouped;
      stype = CT_META_F;
      if (col_abort(db)) rc = COL_DEADLINE;
    }
  }
  if (rc == 0) {
    AGGRINFO ai = aggr_info(a, g, op, stype);
    ai.src = src;
    ai.RUSf = rusf;
    ai.bytuple = !bytuple ? 0 : whole ? 3 : ownpos ? 2 : 1;
    ai.ints = bytuple && decints ? &ints : nullptr;
    int mp = -901;
    if (mpart) mp = col_aggr_mpart(&ai);
    if (mp == 0) {
      rc = 0;
    } else {
      vec_remove(a->E_s, 2);
      rc = col_aggr_ii(&ai);
    }
    a->grpcnt = g.grpcnt;
    a->nullf = ai.nullf;
  }
  if (opened) col_stats_free(&g.gstat);
  if (keptopen) col_stats_free(&kept);
  if (merged) col_remove_i(db, merged, OBJ_COLUMN);
  if (regrouped) col_remove_i(db, regrouped, OBJ_COLUMN);
  return rc;
}

}  // namespace

namespace {

// The by-tuple sums over an expression's values: a selection's or the
// whole of them as one group, a group column's groups in its positions.
// 1 when the grouping does not give them.
int aggr_expr_run(AIV* a, const ExprValues* ex) {
  const uint32_t db = a->dbcnum;
  ColTemp T(db), P(db), E(db), S(db), R(db);
  GRPINFO g{};
  g.grpT_s = T, g.grpP_s = P, g.grpEUV = E, g.grpESV = S, g.grpRUS = R;
  uint32_t opened = 0;
  if (a->grps == 0) {
    // Every tuple of the expression, one group.
    set_assign(g.grpT_s, ex->R);
    one_group(&g);
  } else {
    opened = col_gen_grpvecs(&g, a->grps, 0, 0);
  }
  int rc = 0;
  const bool whole = g.gtype == CT_LOGICAL;
  const bool ownpos = !whole && kept_positions(db, g, a->grps);
  if (!whole && !ownpos) {
    col_take_offered_buf(db);
    const int64_t r = grp_positions(&g, P, E);
    if (r < 0) rc = static_cast<int>(r);
  }
  if (rc == 0 && !whole) {
    const ELT len = g.grpEUV->vtype == ATOMIC_TYPE ? 0 : map_length(g.grpEUV);
    if (len != g.tupcnt || len == 0 || set_ones(g.grpP_s) != g.grpcnt + 1 ||
        bit_final(g.grpP_s) - bit_index2(g.grpP_s, 1) != g.tupcnt)
      rc = 1;
  }
  if (rc == 0) {
    AGGRINFO ai = aggr_info(a, g, a->aggrop, CT_META_F);
    ai.bytuple = whole ? 3 : ownpos ? 2 : 1;
    ai.exvals = ex;
    vec_remove(a->E_s, 2);
    rc = col_aggr_ii(&ai);
    a->grpcnt = g.grpcnt;
    a->nullf = ai.nullf;
  }
  if (opened) col_stats_free(&g.gstat);
  return rc;
}

}  // namespace

int col_aggr_expr_i(AIV* a, const ExprValues* ex) {
  printd(cor_debugary['C'] - 1, 'A', 3, "col_aggr_expr_i(%u %lu %lu %lu): enter\n", a->aggrop,
         static_cast<unsigned long>(a->grps), static_cast<unsigned long>(a->sdom), static_cast<unsigned long>(a->ddom));
  const int rc = aggr_expr_run(a, ex);
  printd(cor_debugary['C'] - 1, 'A', 4, "col_aggr_expr_i(): return %d (groups: %lu nullf: %u)\n", rc,
         static_cast<unsigned long>(a->grpcnt), a->nullf);
  return rc;
}

void AggrEnterTurn::wait(uint32_t k) {
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return next == k; });
}

void AggrEnterTurn::done(uint32_t k) {
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return next == k; });
    next = k + 1;
  }
  cv.notify_all();
}

int col_aggr_ii(AGGRINFO* ai) {
  const uint32_t db = ai->dbcnum;
  ColTemp vals(db);
  ai->vals = vals;
  uint64_t nulcnt = 0;
  uint32_t maxlen = 0;
  int rc = aggrfns[ai->aggrop - 769](ai, &nulcnt, &maxlen);
  const bool same = ai->aggrop >= 773 && ai->aggrop <= 776 && ai->ddom == ai->sdom;
  if (rc == 0 && !same) {
    if (nulcnt == ai->grpcnt) {
      vec_remove(ai->E_s, 2);
      map_createf(ai->E_s, ai->grpcnt, 0, 1);
    } else {
      if (ai->turn) ai->turn->wait(ai->turnk);
      rc = col_gen_loaddom(ai->ddom, ai->E_s, vals, ai->ddtype, maxlen, ai->mutnum);
    }
  }
  ai->vals = nullptr;
  ai->nullf = nulcnt != 0 ? 1 : 0;
  return rc;
}
