// The frame of an aggregation: the grouping it reads and the merge of a
// delta source over its base.
#include "engine/cpu2/caggr.h"

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"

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
