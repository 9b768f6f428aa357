// col_aggr and col_olap: one aggregate per group, one window function value
// per tuple. Checked against aggrtbl and olaptbl, locked, counted, handed to
// the kernels, and the result column assembled from what they computed.
#include <algorithm>
#include <optional>
#include <vector>

#include "engine/bit/broom.h"
#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/ccalc.h"

namespace {

unsigned long ul(uint64_t v) { return static_cast<unsigned long>(v); }
// Id 0 stands for an absent object, so two absent arguments never count as the same one. The
// aliasing checks below rely on this: a call without src and without grps is not refused for
// naming one object twice.
bool same(CID a, CID b) { return a != 0 && a == b; }
// Takes the column types from CT_META to CT_META_I as one run of codes. EMPTY passes too, so
// callers have to deal with a column without tuples themselves.
bool is_meta(int t) { return t == CT_EMPTY || (t >= static_cast<int>(CT_META) && t <= static_cast<int>(CT_META_I)); }
bool rank_family(uint32_t op) { return op >= 1025 && op <= 1030; }
bool lag_lead(uint32_t op) { return op == COL_OLAP_LAG || op == COL_OLAP_LEAD; }
// Type 0 (no domain) and codes outside the table give class 0, which the class 1 test for numbers
// in valid_doms then rejects.
uint32_t equiv_of(uint32_t dtyp) { return dtyp >= 161 && dtyp <= DT_UTF8C ? dom_equiv[dtyp - 161] : 0; }

// row[ndx] says whether the domain is looked at and row[ndx + 1] holds its mask. Requirement
// values 1 and 2 are treated alike; whether domain 0 is acceptable depends on the mask alone.
int valid_dom(uint32_t db, CID dom, const uint32_t* row, uint32_t ndx) {
  const uint32_t r = row[ndx], m = row[ndx + 1];
  if (r != 1 && r != 2) return 0;
  if (dom != 0) return calc_dom_type(db, dom, m);
  // Mask 60 (4+8+16+32) contains the no-domain bit, so domain 0 passes as type 0. Mask 32, used by
  // codes 1026 and 1029, lacks it, so domain 0 is refused there.
  return (m & DMASK_NODOM) ? 0 : COL_DOMREQUIRED;
}

// Result and source domain of one call, with the agreement test.
int valid_doms(uint32_t db, CID ddom, CID sdom, const uint32_t* row, int* ddt, int* sdt) {
  *sdt = valid_dom(db, sdom, row, 5);
  // The source domain is checked first, so its status is the one returned when both domains are
  // bad.
  if (*sdt < 0) return *sdt;
  *ddt = valid_dom(db, ddom, row, 3);
  // Only the result domain has this status replaced; the same status for the source domain is
  // returned unchanged above.
  if (*ddt == COL_NOTDOM) return COL_NOTDOMAIN;
  if (*ddt < 0) return *ddt;
  if (row[7]) {
    // A missing domain compares as NATURAL. No domain against NATURAL therefore agrees by equal
    // type, and no domain against INTEGER or NUMSTR agrees because both are class 1.
    const uint32_t d = *ddt != 0 ? static_cast<uint32_t>(*ddt) : DT_NATURAL;
    const uint32_t s = *sdt != 0 ? static_cast<uint32_t>(*sdt) : DT_NATURAL;
    // Outside the numbers the types must be identical, not merely of one class: DATETIME (class 2)
    // against DATETIME+TZ (class 3) fails, and so do two different string types although both are
    // class 5.
    if (d != s && !(equiv_of(d) == 1 && equiv_of(s) == 1)) return COL_TYPEMISFIT;
  }
  return 0;
}

// On success *scope holds dst's scope. When the object itself is refused, the function returns
// before *scope is written, so callers must test the result first.
int valid_dst(uint32_t db, CID dst, uint32_t* scope) {
  const int64_t a = col_valid_obj(db, dst);
  if (a < 0) return static_cast<int>(a);
  *scope = attr_scope(static_cast<uint64_t>(a));
  return col_valid_dst(db, dst, static_cast<uint64_t>(a), 3);
}

// A column read through the source rule: its type or a status.
int valid_read(uint32_t db, CID col) {
  // A non-negative answer is the object's attribute word, which goes straight to the source check
  // without a second lookup.
  const int64_t a = col_valid_obj(db, col);
  if (a < 0) return static_cast<int>(a);
  return col_valid_src(static_cast<uint64_t>(a));
}

// Splits a column for the kernels and the lock set. For an ordinary column delta stays 0 and base
// is the column; for col 0 both end up 0 and no attributes are read.
void delta_base(uint32_t db, CID col, CID* delta, CID* base) {
  *delta = 0;
  *base = col;
  if (col != 0 && (col_get_attrval(db, col) & ATTR_HASBASE)) {
    *delta = col;
    *base = col_get_basecol(db, col);
  }
}

// The call record of one aggregate or window call (the source's delta
// and base worked out) and its up-front locks: the result domain written
// (read when ddom_read), the source's delta and base, the groups and a
// source domain other than the result domain read.
AIV call_record(uint32_t db, uint32_t op, int st, int ddt, int sdt, CID src, CID grps, CID ddom, CID sdom, VID E_s) {
  // Value-initialised, so what is not set here starts out empty. col_olap adds cap and T_s itself,
  // and after the kernel has run the callers read grpcnt and nullf back from the record.
  AIV a{};
  a.dbcnum = db;
  a.aggrop = op;
  a.stype = static_cast<uint32_t>(st);
  a.ddtype = static_cast<uint32_t>(ddt);
  a.sdtype = static_cast<uint32_t>(sdt);
  delta_base(db, src, &a.delta, &a.base);
  a.grps = grps;
  a.ddom = ddom;
  a.sdom = sdom;
  a.E_s = E_s;
  return a;
}

// Collects every lock first and requests them in one call. dst is not among them: fill_dst locks
// it later, once the results are complete. On a negative result the callers return at once without
// unlocking.
int lock_args(uint32_t db, ColLockSet& locks, const AIV& a, bool ddom_read) {
  locks.add(a.ddom, ddom_read ? LK_READ : LK_WRITE);
  locks.add(a.delta, LK_READ);
  locks.add(a.base, LK_READ);
  locks.add(a.grps, LK_READ);
  // When both domains are one object, the entry added for the result domain already covers reading
  // it, so it is not entered a second time in another mode.
  if (!same(a.sdom, a.ddom)) locks.add(a.sdom, LK_READ);
  return col_lockobjs_current(db, locks);
}

// The result domain's index brought up to date for n new values.
int index_ddom(uint32_t db, CID ddom, int ddt, uint64_t n) {
  // NATURAL and INTEGER are value-coded and are opened with the smaller mask. Callers skip this
  // function when there is no result domain, so ddt is a real type here.
  ColOpen d(db, ddom, ddt == DT_NATURAL || ddt == DT_INTEGER ? 0x01 : 0x7D);
  return col_gen_indexdom(db, &d.cs, n, static_cast<uint32_t>(ddt));
}

// dst write-locked, emptied to META_F, and the body's tuples stored.
template <class Body>
int fill_dst(uint32_t db, CID dst, Body&& body) {
  // The write lock on dst is taken only now, with the results already in temporaries, so the
  // computation does not run under it.
  int rc = col_lockcol_i(db, dst, LK_WRITE);
  if (rc < 0) return rc;
  {
    // Held across both the emptying and the filling, so a checkpoint cannot catch a permanent dst
    // between the two. The enclosing block closes the column and ends this hold before the lock on
    // dst is released.
    ColChange ch(attr_scope(col_get_attrval(db, dst)));
    // The old contents are gone before body runs, so body must not read dst. This is one reason
    // the calls refuse a dst that is also the source or the grouping.
    col_empty_i(db, dst, CT_META_F);
    ColOpen d(db, dst, 0x15);
    rc = body(&d.cs);
    // A failed store leaves dst EMPTY rather than partly filled; its former contents are not
    // restored.
    if (rc != 0) col_reshape(db, &d.cs, CT_EMPTY);
  }
  col_lockcol_i(db, dst, LK_RELEASE);
  return rc;
}

// The objects an expression reads, checked and added to the locks read:
// each column, its domain, each node's selection. false: a form or a
// number of objects col_aggr_expr does not take.
bool expr_objects(uint32_t db, const AGGREX* ex, ColLockSet& locks) {
  // Returning false may leave some entries already added to the set. Nothing is locked at that
  // point, and the callers then give up without requesting the set.
  if (ex == nullptr || ex->n == 0 || ex->n > AGGREX_MAXNODES || ex->nodes == nullptr || !locks.room(1)) return false;
  if (ex->press != 0) {
    if (valid_read(db, ex->press) != CT_LOGICAL) return false;
    locks.add(ex->press, LK_READ);
  }
  for (uint32_t k = 0; k < ex->n; k++) {
    const AGGREXNODE& e = ex->nodes[k];
    // Five entries cover a selection plus two column operands with a domain each.
    if (!locks.room(5)) return false;
    if (e.sel != 0) {
      if (valid_read(db, e.sel) != CT_LOGICAL) return false;
      locks.add(e.sel, LK_READ);
    }
    for (const AGGREXSRC& c : e.src) {
      // Operands of other kinds name no stored object, so they need neither a check nor a lock.
      if (c.kind != AGGREX_COLUMN) continue;
      const int ct = valid_read(db, c.col);
      // A delta column is turned down here; only a plain META or META_F column is read directly.
      if ((ct != CT_META && ct != CT_META_F) || (col_get_attrval(db, c.col) & ATTR_HASBASE)) return false;
      // A number's domain (NATURAL, INTEGER or NUMSTR) in the clear.
      const int dt = calc_dom_type(db, c.dom, 8 | 16 | 32);
      // The lower bound also catches the negative statuses of calc_dom_type, so a refused domain
      // and an unsuitable type take the same exit.
      if (dt < static_cast<int>(DT_NATURAL) || dt > static_cast<int>(DT_NUMSTR) || (col_get_attrval(db, c.dom) & ATTR_CRYPT))
        return false;
      locks.add(c.col, LK_READ);
      locks.add(c.dom, LK_READ);
    }
  }
  return true;
}

}  // namespace

// aggrop indexes the table unchecked, so the caller must already have confined it to the aggregate
// codes. The same holds for the two domain checks that follow.
int col_aggr_valid_src(uint32_t dbcnum, CID col, uint32_t aggrop, uint32_t ndx) {
  const uint32_t t = aggrtbl[aggrop - COL_AGGR_FIRST][ndx];
  // Requirement 1 means optional: an id of 0 is then accepted as absent and answers 0, while a
  // given id is checked in full.
  if (!(t == 2 || (t == 1 && col != 0))) return 0;
  const int ct = valid_read(dbcnum, col);
  if (ct < 0) return ct;
  // A LOGICAL column is accepted only as the grouping; as a source it falls through to the
  // refusal.
  if (ndx == 2 && ct == CT_LOGICAL) return ct;
  return is_meta(ct) ? ct : COL_BADSRCTYPE;
}

int col_aggr_valid_dom(uint32_t dbcnum, CID dom, uint32_t aggrop, uint32_t ndx) {
  return valid_dom(dbcnum, dom, aggrtbl[aggrop - COL_AGGR_FIRST], ndx);
}

int col_olap_valid_dom(uint32_t dbcnum, CID dom, uint32_t olapop, uint32_t ndx) {
  return valid_dom(dbcnum, dom, olaptbl[olapop - COL_OLAP_FIRST], ndx);
}

// The groups become the tuples of the result. With grpcnt 3, dst gets tuples 1, 2 and 3 holding
// the first, second and third element of E_s.
int col_aggr_gencol(uint32_t dbcnum, CID dst, uint32_t aggrop, CVID E_s, uint64_t grpcnt, uint32_t nullf) {
  CALC_TRACE(3, "col_aggr_gencol(%lu %u %lu %u): enter\n", ul(dst), aggrop, ul(grpcnt), nullf);
  const int rc = fill_dst(dbcnum, dst, [&](CSTATS* d) {
    // Without groups dst stays as fill_dst emptied it, and no tuple mask is built.
    if (grpcnt == 0) return 0;
    ColTemp T(dbcnum);
    bit_mask(T, 1, grpcnt);
    return col_assigncol(d, T, E_s, nullf);
  });
  CALC_TRACE(4, "col_aggr_gencol(): exit\n");
  return rc;
}

// Builds R, one entity per tuple of grps in tuple order, then stores it over those tuples. For
// each tuple a position in E_s is found first: by inverting T_s for the rank family, through the
// entity map for a META_G grouping, or as the tuple's ordinal.
int col_olap_gencol(uint32_t dbcnum, CID dst, const CSTATS* grps, uint32_t olapop, CVID E_s, CVID T_s,
                    uint32_t nullf) {
  const uint32_t db = dbcnum;
  const uint32_t gtype = grps->ctype;
  const bool rank = rank_family(olapop);
  CALC_TRACE(3, "col_olap_gencol(%lu %u %u %u %u %u): enter\n", ul(dst), olapop, gtype, static_cast<unsigned>(rank),
             attr_scope(col_get_attrval(db, dst)), nullf);
  const BITS n = set_ones(grps->RSV);
  // A vector still of ATOMIC_TYPE is taken as having no elements; every position is then without a
  // result and the whole column becomes null.
  const ELT elen = E_s->vtype == ATOMIC_TYPE ? 0 : map_length(E_s);
  ColTemp R(db);
  // As wide as the results need: the entities of E_s.
  map_create(R, 0, elen != 0 ? map_maxesiz(E_s) : 1);
  uint64_t nuls = 0;
  // The result position of each tuple of grps, in tuple order.
  std::vector<UBINT> inv;
  if (rank && n != 0) {
    // The runs of RSV are expanded in ascending order. Both the range test and the binary search
    // below depend on that order.
    std::vector<BITS> tups;
    tups.reserve(n);
    set_runs(grps->RSV, [&](POSN s, ELT len) {
      for (ELT j = 0; j < len; j++) tups.push_back(s + j);
    });
    // 0 marks a tuple that T_s does not name. Real positions start at 1, so the two cannot be
    // confused.
    inv.assign(n, 0);
    // Tuples that are one range (a whole table's) are their own ordinals:
    // no search per position.
    const BITS lo = tups.front();
    // For tuples 5, 6, 7, 8: lo is 5 and 8 - 5 + 1 equals n = 4, so tuple 7 has index 7 - 5 = 2
    // directly. For 5, 6, 9 the sum gives 5 against n = 3, and each tuple is searched for.
    const bool range = tups.back() - lo + 1 == n;
    const ELT tlen = T_s->vtype == ATOMIC_TYPE ? 0 : map_length(T_s);
    CCTX tc = T_s->ctxreg;
    if (tlen != 0) {
      constexpr UINT kRead = 8192;
      std::vector<UBINT> got(kRead);
      mreg_open(tc);
      for (ELT a = 0; a < tlen; a += kRead) {
        const UINT N = static_cast<UINT>(std::min<ELT>(kRead, tlen - a));
        mreg_get_range_u8(tc, a + 1, got.data(), N);
        // Turns "position names tuple" into "tuple has position". With tuples 5, 6, 7 and T_s
        // holding 7, 5, inv becomes 2, 0, 1, so tuple 6 gets a null.
        for (UINT i = 0; i < N; i++) {
          const MVAL t = got[i];
          const ELT k = a + i + 1;
          if (range) {
            // A tuple outside grps is skipped instead of being written past inv. If T_s names one
            // tuple twice, the later position stays.
            if (t >= lo && t - lo < n) inv[static_cast<size_t>(t - lo)] = k;
            continue;
          }
          const auto it = std::lower_bound(tups.begin(), tups.end(), t);
          if (it != tups.end() && *it == t) inv[static_cast<size_t>(it - tups.begin())] = k;
        }
      }
      mreg_close(tc);
    }
  }
  // Only a META_G grouping maps tuples to groups through EUV. col_olap admits an inverted-only
  // grouping for the rank family alone, so the remaining case is a LOGICAL one, whose ordinals
  // serve as positions.
  const bool group_map = !rank && gtype == CT_META_G;
  constexpr UINT kBatch = 8192;
  std::vector<UBINT> pos(kBatch);
  std::vector<uint8_t> hole(kBatch);
  CCTX gc = group_map ? grps->EUV->ctxreg : nullptr;
  CCTX ec = elen != 0 ? E_s->ctxreg : nullptr;
  // Results of up to 2^20 positions (one per group), or a rank's one per
  // tuple up to the regrouping's bound, are read once into memory, position
  // 0 holding the null: the rank's gather by tuple order through the map
  // looked each position up.
  WorkRoom<MVAL> ev;
  const bool inmem = elen <= (rank ? std::max<ELT>(ELT{1} << 20, col_limits.regroup_mem) : ELT{1} << 20);
  if (inmem) {
    // One slot more than there are results, so that result k sits at index k and index 0 is free
    // for the null.
    ev = work_room<MVAL>(static_cast<size_t>(elen) + 1);
    ev[0] = 0;
    if (elen != 0) {
      constexpr UINT kRead = 8192;
      mreg_open(ec);
      for (ELT a = 0; a < elen; a += kRead)
        mreg_get_range_u8(ec, a + 1, ev.get() + a + 1, static_cast<UINT>(std::min<ELT>(kRead, elen - a)));
      mreg_close(ec);
    }
  }
  for (BITS a = 0; a < n; a += kBatch) {
    const UINT N = static_cast<UINT>(std::min<BITS>(kBatch, n - a));
    if (rank) {
      // inv already holds the positions in tuple order, so a batch is a plain copy.
      std::copy(inv.begin() + static_cast<long>(a), inv.begin() + static_cast<long>(a + N), pos.begin());
    } else {
      // Ordinals count from 1 across batches: the second batch, with a = 8192, begins at 8193.
      for (UINT i = 0; i < N; i++) pos[i] = a + i + 1;
      if (group_map) {
        mreg_open(gc);
        // The buffer is read and overwritten in place: ordinals go in, group positions come out.
        mreg_get_multi_u8(gc, pos.data(), N);
        mreg_close(gc);
      }
    }
    if (inmem) {
      // A position without a result is a null.
      for (UINT i = 0; i < N; i++) {
        // A position beyond the results is sent to slot 0, where it reads as null. A 0 stored in
        // E_s itself counts as a null in the same way.
        const UBINT p = pos[i] <= elen ? pos[i] : 0;
        pos[i] = ev[p];
        nuls += pos[i] == 0;
      }
      map_append(R, pos.data(), N);
      continue;
    }
    for (UINT i = 0; i < N; i++) {
      // Position 0 and positions past the end cannot be read from the map. They are remembered as
      // holes and replaced by 1, which exists because this path runs only with more than 2^20
      // results. The value fetched for them is discarded below.
      hole[i] = pos[i] == 0 || pos[i] > elen;
      if (hole[i]) pos[i] = 1;
    }
    if (ec != nullptr) {
      mreg_open(ec);
      mreg_get_multi_u8(ec, pos.data(), N);
      mreg_close(ec);
    }
    for (UINT i = 0; i < N; i++) {
      if (hole[i] || ec == nullptr) pos[i] = 0;
      nuls += pos[i] == 0;
    }
    // Batches are appended in tuple order, which is what lets R line up with grps->RSV when it is
    // stored.
    map_append(R, pos.data(), N);
  }
  CALC_TRACE(3, "col_olap_gencol(): T_s: %lu N_s: %lu\n", ul(n), ul(nuls));
  const int rc = fill_dst(db, dst, [&](CSTATS* d) {
    if (n == 0) return 0;
    // The kernel's nullf is not enough by itself: a tuple without a result position becomes a null
    // only in this function, and the count of nulls covers it.
    return col_assigncol(d, grps->RSV, R, nullf != 0 || nuls != 0);
  });
  CALC_TRACE(4, "col_olap_gencol(): exit\n");
  return rc;
}

// Checks come first, in an order that decides which status wins, then the locks, the kernel, the
// upkeep of the result domain, and last the result column. The kernel leaves its results in the
// temporary E, so dst is untouched until the input locks are gone.
int col_aggr(CID dst, CID ddom, CID src, CID grps, CID sdom, ARG aggrop) {
  CALC_TRACE(3, "col_aggr(%lu %lu %lu %lu %lu %u): enter\n", ul(dst), ul(ddom), ul(src), ul(grps), ul(sdom), aggrop);
  ColFrame fr("col_aggr", false);
  const auto ret = [](int rc) {
    CALC_TRACE(4, "col_aggr(): return %d\n", rc);
    return rc;
  };
  const int n = fr.check();
  if (n < 0) return ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  // Must come before any table access, since the code is used as an index from here on.
  if (aggrop < COL_AGGR_FIRST || aggrop > COL_AGGR_LAST) return ret(COL_AGGRCODE);
  if (same(dst, src) || same(dst, grps)) return ret(COL_SAMEOBJ);
  if (same(src, grps)) return ret(COL_SELISARG);
  const uint32_t* row = aggrtbl[aggrop - COL_AGGR_FIRST];
  uint32_t dscope = 0;
  const int dt = valid_dst(db, dst, &dscope);
  if (dt < 0) return ret(dt);
  const int st = col_aggr_valid_src(db, src, aggrop, 1);
  if (st < 0) return ret(st);
  // Grouped and inverted-only columns pass the general source check but are not aggregated as a
  // source.
  if (st == CT_META_G || st == CT_META_I) return ret(COL_UNSUPPORTED);
  const int gt = col_aggr_valid_src(db, grps, aggrop, 2);
  if (gt < 0) return ret(gt);
  if (gt == CT_META || gt == CT_META_F) return ret(COL_BADTYPE);
  // An inverted-only grouping serves every code: the aggregation reads it
  // in positions as a linearization would leave them.
  int ddt = 0, sdt = 0;
  int rc = valid_doms(db, ddom, sdom, row, &ddt, &sdt);
  if (rc < 0) return ret(rc);

  // Counted only once every argument has been accepted, so refused calls do not show up in the
  // statistics.
  fr.count(33);
  fr.env()->stats.aggrops[aggrop - COL_AGGR_FIRST]++;
  // An EMPTY source is not enough to stop: a delta without tuples of its own may stand over a base
  // that has some, and calc_no_tuples tells the two apart.
  if ((st == CT_EMPTY && calc_no_tuples(db, src)) || gt == CT_EMPTY) return ret(calc_empty_dst(db, dst));

  // The table says which of the arguments the code uses.
  const CID usrc = row[1] != 0 ? src : 0, ugrps = row[2] != 0 ? grps : 0;
  const CID uddom = row[3] != 0 ? ddom : 0, usdom = row[5] != 0 ? sdom : 0;
  // Minimum, maximum, first and any value into the source's own domain
  // store existing entities: the domain is only read.
  const bool readonly = aggrop >= 773 && aggrop <= 776 && same(uddom, usdom);
  ColTemp E(db);
  AIV a = call_record(db, aggrop, st, ddt, sdt, usrc, ugrps, uddom, usdom, E);
  ColLockSet locks;
  rc = lock_args(db, locks, a, readonly);
  if (rc < 0) return ret(rc);
  // The kernel adds values to the result domain and makes temporaries (ids
  // and words in the permanent column root).
  std::optional<ColChange> change(std::in_place, 1);
  col_work_step("col_aggr");
  rc = col_aggr_i(&a);
  // The source and the groups are no longer needed and are given back early. The domain locks
  // stay, because the index and the stamp below still work on the result domain.
  calc_release(db, locks, false);
  if (rc == 0 && uddom != 0 && !readonly) rc = index_ddom(db, uddom, ddt, a.grpcnt);
  // The results entered their values, which take new entities or find
  // their own: every entity in use keeps its value.
  if (rc == 0 && uddom != 0 && !readonly) col_stamp_adds_only(uddom);
  // Ended before col_aggr_gencol, which takes its own hold according to dst's scope.
  change.reset();
  col_unlockobjs(db, locks);
  if (rc == 0) rc = col_aggr_gencol(db, dst, aggrop, E, a.grpcnt, a.nullf);
  return ret(rc);
}

// Aggregates the values of an expression without first making a column of them. Apart from a
// negative status of the opening check, the answer is 0 when dst has been stored and 1 when the
// caller has to take the other way.
int col_aggr_expr(CID dst, CID ddom, const AGGREX* ex, CID grps, ARG aggrop) {
  CALC_TRACE(3, "col_aggr_expr(%lu %lu %lu %u): enter\n", ul(dst), ul(ddom), ul(grps), aggrop);
  ColFrame fr("col_aggr_expr", false);
  const auto ret = [](int rc) {
    CALC_TRACE(4, "col_aggr_expr(): return %d\n", rc);
    return rc;
  };
  const int c = fr.check();
  if (c < 0) return ret(c);
  const uint32_t db = static_cast<uint32_t>(c);
  // Whatever this route does not take goes by the expression's column,
  // which gives each refusal and failure as it always did.
  constexpr int kNotTaken = 1;
  if ((aggrop != 777 && aggrop != 779) || ex == nullptr || same(dst, grps)) return ret(kNotTaken);
  const uint32_t* row = aggrtbl[aggrop - COL_AGGR_FIRST];
  uint32_t dscope = 0;
  // The status itself is dropped: the other route repeats the check and reports it.
  if (valid_dst(db, dst, &dscope) < 0) return ret(kNotTaken);
  const int gt = grps == 0 ? 0 : col_aggr_valid_src(db, grps, aggrop, 2);
  if (gt < 0 || gt == CT_EMPTY || gt == CT_META || gt == CT_META_F) return ret(kNotTaken);
  int ddt = 0, sdt = 0;
  if (valid_doms(db, ddom, ex->dom, row, &ddt, &sdt) < 0 || row[3] == 0 || row[5] == 0) return ret(kNotTaken);
  ColLockSet locks;
  locks.add(ddom, LK_WRITE);
  locks.add(grps, LK_READ);
  locks.add(ex->dom, LK_READ);
  for (uint32_t k = 0; k < ex->n && k < AGGREX_MAXNODES; k++)
    for (const AGGREXSRC& s : ex->nodes[k].src)
      if (s.kind == AGGREX_COLUMN && same(s.col, dst)) return ret(kNotTaken);
  if (!expr_objects(db, ex, locks)) return ret(kNotTaken);
  if (col_lockobjs_current(db, locks) < 0) return ret(kNotTaken);
  ColTemp E(db);
  // No source column is given: the record says META_F with id 0, and the values reach the kernel
  // through vals instead.
  AIV a = call_record(db, aggrop, CT_META_F, ddt, sdt, 0, grps, ddom, ex->dom, E);
  int rc;
  {
    std::optional<ColChange> change(std::in_place, 1);
    col_work_step("col_aggr_expr");
    ExprValues vals(db);
    rc = col_expr_values(db, ex, &vals);
    if (rc == 0) rc = col_aggr_expr_i(&a, &vals);
    if (rc == 0) rc = index_ddom(db, ddom, ddt, a.grpcnt);
    if (rc == 0) col_stamp_adds_only(ddom);
  }
  col_unlockobjs(db, locks);
  // Failures of the evaluation, the kernel or the index all become "not taken". The counting comes
  // after this line, so a call that falls back at this point is not counted here.
  if (rc != 0) return ret(kNotTaken);
  fr.count(33);
  fr.env()->stats.aggrops[aggrop - COL_AGGR_FIRST]++;
  rc = col_aggr_gencol(db, dst, aggrop, E, a.grpcnt, a.nullf);
  return ret(rc == 0 ? 0 : kNotTaken);
}

// Computes up to five aggregates over one key column in a single kernel call, with one group count
// for all of them. All checks and locks are gathered before anything is computed, so one
// unsuitable aggregate turns down the whole set.
int col_aggr_keyed(uint32_t n, const CID* dsts, const CID* ddoms, const CID* srcs, const CID* sdoms, const ARG* aggrops,
                   CID key, const AGGREX* const* exprs) {
  CALC_TRACE(3, "col_aggr_keyed(%u %lu): enter\n", n, ul(key));
  ColFrame fr("col_aggr_keyed", false);
  const auto ret = [](int rc) {
    CALC_TRACE(4, "col_aggr_keyed(): return %d\n", rc);
    return rc;
  };
  const int c = fr.check();
  if (c < 0) return ret(c);
  const uint32_t db = static_cast<uint32_t>(c);
  // Whatever this route does not take, or would refuse, goes by the group
  // column, which gives each refusal as it always did.
  constexpr int kNotTaken = 1;
  // The limit of five matches the fixed slot array below; raising it means enlarging that array
  // too.
  if (n == 0 || n > 5 || dsts == nullptr || ddoms == nullptr || srcs == nullptr || sdoms == nullptr || aggrops == nullptr)
    return ret(kNotTaken);
  const int kt = valid_read(db, key);
  if ((kt != CT_META && kt != CT_META_F) || (col_get_attrval(db, key) & ATTR_HASBASE)) return ret(kNotTaken);
  std::vector<KEYAGGR> ag(n);
  // Each aggregate's temporaries, given back in the reverse order of
  // their making.
  struct Slot {
    // Filled only for the aggregates that need them. The records in ag refer to these temporaries,
    // so the slots have to live until the last result column is stored.
    std::optional<ColTemp> E;
    std::optional<ExprValues> vals;
  } slot[5];
  std::vector<uint8_t> readonly(n, 0);
  ColLockSet locks;
  locks.add(key, LK_READ);
  for (uint32_t k = 0; k < n; k++) {
    const ARG op = aggrops[k];
    if (op != 769 && op != 772 && op != 775 && op != 777) return ret(kNotTaken);
    const AGGREX* ex = exprs != nullptr ? exprs[k] : nullptr;
    if (ex != nullptr) {
      // A SUM of an expression's values.
      const CID dst = dsts[k];
      if (op != 777 || same(dst, key)) return ret(kNotTaken);
      for (uint32_t j = 0; j < k; j++)
        if (same(dst, dsts[j])) return ret(kNotTaken);
      uint32_t dscope = 0;
      if (valid_dst(db, dst, &dscope) < 0) return ret(kNotTaken);
      int ddt = 0, sdt = 0;
      if (valid_doms(db, ddoms[k], ex->dom, aggrtbl[op - COL_AGGR_FIRST], &ddt, &sdt) < 0 || ddoms[k] == 0)
        return ret(kNotTaken);
      if (!locks.room(2) || !expr_objects(db, ex, locks)) return ret(kNotTaken);
      slot[k].E.emplace(db);
      slot[k].vals.emplace(db);
      ag[k] = KEYAGGR{777, static_cast<uint32_t>(ddt), static_cast<uint32_t>(sdt), 0, ddoms[k], ex->dom, *slot[k].E, 0};
      ag[k].ex = &*slot[k].vals;
      locks.add(ddoms[k], LK_WRITE);
      locks.add(ex->dom, LK_READ);
      continue;
    }
    const CID dst = dsts[k], src = op == 769 ? 0 : srcs[k];
    // The key may also be the source only for code 775; the other codes leave that combination to
    // the group column.
    if (same(dst, key) || same(dst, src) || (same(src, key) && op != 775)) return ret(kNotTaken);
    // Two aggregates with one destination are turned down, since the later store would empty the
    // earlier result.
    for (uint32_t j = 0; j < k; j++)
      if (same(dst, dsts[j])) return ret(kNotTaken);
    uint32_t dscope = 0;
    if (valid_dst(db, dst, &dscope) < 0) return ret(kNotTaken);
    const int st = col_aggr_valid_src(db, src, static_cast<uint32_t>(op), 1);
    if (st < 0 || (op != 769 && st != CT_META && st != CT_META_F) ||
        (src != 0 && (col_get_attrval(db, src) & ATTR_HASBASE)))
      return ret(kNotTaken);
    const uint32_t* row = aggrtbl[op - COL_AGGR_FIRST];
    int ddt = 0, sdt = 0;
    if (valid_doms(db, ddoms[k], sdoms[k], row, &ddt, &sdt) < 0) return ret(kNotTaken);
    const CID uddom = row[3] != 0 ? ddoms[k] : 0, usdom = row[5] != 0 ? sdoms[k] : 0;
    readonly[k] = op == 775 && same(uddom, usdom);
    slot[k].E.emplace(db);
    ag[k] = KEYAGGR{static_cast<uint32_t>(op), static_cast<uint32_t>(ddt), static_cast<uint32_t>(sdt), src, uddom, usdom,
                    *slot[k].E, 0};
    // Room for the three entries added next. Running out is no error, only a reason to use the
    // other route.
    if (!locks.room(3)) return ret(kNotTaken);
    locks.add(uddom, readonly[k] ? LK_READ : LK_WRITE);
    locks.add(src, LK_READ);
    locks.add(usdom, LK_READ);
  }
  int rc = col_lockobjs_current(db, locks);
  if (rc < 0) return ret(kNotTaken);
  uint64_t groups = 0;
  {
    std::optional<ColChange> change(std::in_place, 1);
    col_work_step("col_aggr_keyed");
    // The expressions' values first: one the route does not take leaves
    // every aggregate to the group column.
    for (uint32_t k = 0; k < n && rc == 0; k++)
      if (slot[k].vals && col_expr_values(db, exprs[k], &*slot[k].vals) != 0) rc = kNotTaken;
    if (rc == 0) rc = col_aggr_keyed_i(db, key, ag.data(), n, &groups);
    for (uint32_t k = 0; k < n && rc == 0; k++) {
      // Each written domain gets its own index update, sized by the common group count. The loop
      // ends at the first failure, and a domain that was only read is passed over.
      if (ag[k].ddom != 0 && !readonly[k]) {
        rc = index_ddom(db, ag[k].ddom, static_cast<int>(ag[k].ddtype), groups);
        if (rc == 0) col_stamp_adds_only(ag[k].ddom);
      }
    }
  }
  col_unlockobjs(db, locks);
  // Unlike the refusals above, a status of the kernel or the index update is passed on as it is.
  if (rc != 0) return ret(rc);
  fr.count(33);
  for (uint32_t k = 0; k < n; k++) {
    fr.env()->stats.aggrops[aggrops[k] - COL_AGGR_FIRST]++;
    // Every destination is a change of its own under its own lock. If one fails, the loop stops
    // and the destinations before it keep their new results.
    rc = col_aggr_gencol(db, dsts[k], ag[k].aggrop, ag[k].E_s, groups, ag[k].nullf);
    if (rc != 0) return ret(rc);
  }
  return ret(0);
}

// Works like col_aggr but yields one value per tuple of grps. It therefore keeps grps locked past
// the kernel, because the result is laid out over those tuples.
int col_olap(CID dst, CID ddom, CID src, CID grps, CID sdom, CAP* argp) {
  CALC_TRACE(3, "col_olap(%lu %lu %lu %lu %lu %p): enter\n", ul(dst), ul(ddom), ul(src), ul(grps), ul(sdom),
             static_cast<void*>(argp));
  ColFrame fr("col_olap", false);
  const auto ret = [](int rc) {
    CALC_TRACE(4, "col_olap(): return %d\n", rc);
    return rc;
  };
  const int n = fr.check();
  if (n < 0) return ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  if (argp == nullptr) return ret(COL_NULLARG);
  const uint32_t op = argp->olapop;
  if (op < COL_OLAP_FIRST || op > COL_OLAP_LAST) return ret(COL_OLAPCODE);
  // A count or distance of zero is refused before the frame is examined: no tiles for 1030, no
  // offset for lag and lead.
  if ((op == 1030 && argp->tilecnt == 0) || (lag_lead(op) && argp->offset == 0)) return ret(COL_ZEROCOUNT);
  const CWF& wf = argp->wframe;
  if (wf.mode < COL_WF_NONE || wf.mode > COL_WF_REFUSED) return ret(COL_FRAMEMODE);
  // A missing frame is accepted only for the rank family and for lag and lead; the other window
  // functions need one.
  if (wf.mode == COL_WF_NONE && !rank_family(op) && !lag_lead(op)) return ret(COL_FRAMEMODE);
  if (wf.mode == COL_WF_REFUSED) return ret(COL_UNSUPPORTED);
  if (wf.mode == COL_WF_TUPLES && wf.upper < wf.lower) return ret(COL_FRAMEBOUNDS);
  if (same(dst, src) || same(dst, grps)) return ret(COL_SAMEOBJ);
  if (same(src, grps)) return ret(COL_SELISARG);
  const uint32_t* row = olaptbl[op - COL_OLAP_FIRST];
  uint32_t dscope = 0;
  if (row[0] == 2 || dst != 0) {
    const int dt = valid_dst(db, dst, &dscope);
    if (dt < 0) return ret(dt);
  }
  int st = 0;
  if (row[1] == 2 || (row[1] == 1 && src != 0)) {
    st = valid_read(db, src);
    if (st < 0) return ret(st);
    if (!is_meta(st)) return ret(COL_BADSRCTYPE);
    if (st == CT_META_G || st == CT_META_I) return ret(COL_UNSUPPORTED);
  }
  // grps is checked whatever the code, since a window call always needs a grouping, unlike
  // col_aggr where it may be optional.
  const int gt = valid_read(db, grps);
  if (gt < 0) return ret(gt);
  if (gt == CT_META || gt == CT_META_F || (gt == CT_META_I && !rank_family(op))) return ret(COL_BADTYPE);
  if (gt != CT_EMPTY && gt != CT_LOGICAL && gt != CT_META_G && gt != CT_META_I) return ret(COL_BADSRCTYPE);
  int ddt = 0, sdt = 0;
  int rc = valid_doms(db, ddom, sdom, row, &ddt, &sdt);
  if (rc < 0) return ret(rc);

  fr.count(34);
  fr.env()->stats.olapops[op - COL_OLAP_FIRST]++;
  if ((st == CT_EMPTY && calc_no_tuples(db, src)) || gt == CT_EMPTY) return ret(calc_empty_dst(db, dst));

  const CID usrc = row[1] != 0 ? src : 0;
  const CID uddom = row[3] != 0 ? ddom : 0, usdom = row[5] != 0 ? sdom : 0;
  ColTemp T(db), E(db);
  AIV a = call_record(db, op, st, ddt, sdt, usrc, grps, uddom, usdom, E);
  a.cap = argp;
  a.T_s = T;
  ColLockSet locks;
  rc = lock_args(db, locks, a, false);
  if (rc < 0) return ret(rc);
  std::optional<ColChange> change(std::in_place, 1);
  col_work_step("col_olap");
  rc = col_olap_i(&a);
  // The group column stays read-locked until the result is assembled.
  const bool existing = lag_lead(op) || ((op == 1033 || op == 1034) && same(uddom, usdom));
  if (rc == 0 && uddom != 0 && !existing) rc = index_ddom(db, uddom, ddt, a.grpcnt);
  change.reset();
  UINT keep = 0;
  // Compacts the set in place: keep never passes i, so no entry is overwritten before it has been
  // looked at. Everything but grps is released, on success and on failure alike.
  for (UINT i = 0; i < locks.n; i++) {
    if (locks.objs[i].id == grps)
      locks.objs[keep++] = locks.objs[i];
    else
      col_lockcol_i(db, locks.objs[i].id, LK_RELEASE);
  }
  locks.n = keep;
  if (rc == 0) {
    // col_olap_gencol reads the entity map only of a META_G grouping, so the others are opened
    // with the smaller mask. The block closes grps again before its lock is released.
    const uint32_t mask = gt == CT_META_G ? 0x05 : 0x01;
    ColOpen g(db, grps, mask);
    rc = col_olap_gencol(db, dst, &g.cs, op, E, T, a.nullf);
  }
  col_unlockobjs(db, locks);
  return ret(rc);
}
