// The partitioned expression: the evaluated rows cut into equal ranges, each
// evaluated by a worker session as one partition (its values added to the
// shared destination domain under one operation mutex), the partitions'
// entity maps concatenated in row order.
#include <functional>
#include <vector>

#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cmpart.h"

#define MP_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'Z', level, __VA_ARGS__)

namespace {

uint32_t ctype_of(uint32_t db, CID id) { return attr_ctype(col_get_attrval(db, id)); }

// One partition in the worker's session: its rows become the private
// record's selection; the entity map goes back into the partition column
// (a null result marked by NSV position rows + 1).
int expr_part(uint32_t db, CMP_DATA* o, CID part) {
  if (ctype_of(db, part) != CT_LOGICAL) return 0;
  const EXPRINFO* e = static_cast<const EXPRINFO*>(o->infop);
  ColTemp T(db), E(db), V(db), U(db);
  {
    ColOpen pc(db, part, 0x01);
    vec_move(T, pc.cs.RSV);
  }
  EXPRINFO mine = *e;
  mine.dbcnum = db;
  mine.mutnum = o->what;
  mine.selRSV = T, mine.E_s = E, mine.vals = V, mine.genRUS = U;
  mine.cntT_s = set_ones(T);
  mine.rusndx = 0;
  mine.maxlen = mine.nullf = 0;
  for (SRC& s : mine.s) {
    s.colf = s.domf = 0;
    s.EUV = s.VUV = s.LOV = s.SDV = nullptr;
    s.valbuf = nullptr;
    s.blen = 0;
  }
  // The literal decimals point into the record: into the copy's own.
  for (uint32_t k = 1; k <= 3; k++)
    if (e->s[k].styp == 0 && e->s[k].val.val == e->s[k].numbuf) mine.s[k].val.val = mine.s[k].numbuf;
  if (mine.cntT_s == 0) return 0;
  const int rc = col_expr_ii(&mine);
  if (rc != 0) return rc;
  col_empty_i(db, part, CT_META_F);
  ColOpen pc(db, part, 0x15);
  bit_mask(pc.cs.RSV, 1, mine.cntT_s);
  vec_move_into(pc.cs.EUV, E);
  if (mine.nullf) bit_setclr(pc.cs.NSV, mine.cntT_s + 1, 1);
  return 0;
}

void* expr_wt(void* p) { return col_part_worker(p, "col_expr_mpart_wt", expr_part); }

}  // namespace

int col_expr_mpart(EXPRINFO* e) {
  const uint32_t db = e->dbcnum;
  MP_TRACE(3, "col_expr_mpart(%p): enter\n", static_cast<void*>(e));
  const uint64_t cnt = e->cntT_s;
  const uint32_t thrcnt = col_mpart_thrcnt(MP_EXPR, cnt, 0, std::max<uint32_t>(1, cdata.mop_cnt));
  MP_TRACE(6, "col_expr_mpart(): rows: %lu thrcnt: %u\n", static_cast<unsigned long>(cnt), thrcnt);
  std::vector<CID> ids(thrcnt);
  std::vector<int> rcs(thrcnt, COL_MPARTFAIL);
  for (CID& id : ids) {
    id = col_create_i(db, OBJ_COLUMN, CT_EMPTY, 3);
    col_lockcol_i(db, id, LK_WRITE);
  }
  int rc = COL_MPARTFAIL;
  const uint32_t m = col_get_mutex();
  if (m == 0) {
    MP_TRACE(4, "col_expr_mpart(): no operation mutex\n");
    for (CID id : ids) col_lockcol_i(db, id, LK_RELEASE);
  } else {
    CMP_DATA t{};
    t.parnum = db;
    t.what = m;
    t.dstary = ids.data();
    t.rcary = rcs.data();
    t.infop = e;
    std::vector<CMP_DATA> orders(thrcnt);
    std::vector<UINT> thr(thrcnt);
    col_mpart_begop(expr_wt, &t, orders.data(), thr.data(), thrcnt);
    col_mpart_gensel(ids.data(), e->selRSV, cnt, CT_LOGICAL, thrcnt, db);
    rc = col_mpart_endop(thr.data(), thrcnt, db);
    col_free_mutex(m);
    for (uint32_t k = 0; k < thrcnt; k++)
      if (rcs[k] != 0) {
        MP_TRACE(4, "col_expr_mpart(): ndx: %u trc: %d\n", k, rcs[k]);
        rc = COL_MPARTFAIL;
      }
    if (rc == 0) {
      uint32_t nullf = 0;
      col_aggr_concat(db, e->E_s, thrcnt, [&](size_t k, const std::function<void(CVID)>& use) {
        if (ctype_of(db, ids[k]) != CT_META_F) return;
        ColOpen pc(db, ids[k], 0x15);
        if (set_ones(pc.cs.NSV) != 0) nullf = 1;
        use(pc.cs.EUV);
      });
      e->nullf = nullf;
    }
  }
  for (CID id : ids) col_remove_i(db, id, OBJ_COLUMN);
  MP_TRACE(4, "col_expr_mpart(): return %d\n", rc);
  return rc;
}
