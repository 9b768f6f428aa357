// Running a transaction down (rollback, rollback to a savepoint, commit),
// the write access it needs first, and rollback, the public call that ends
// a transaction, or its work since a savepoint, short of commit.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG CLASS_ROLLBACK = 50, CLASS_ROLLBACK_SP = 51;
constexpr ARG EXIST_ANY = 49, RRUNDOWN_MULTI_REMOVE_TEMP = 117;
constexpr ARG RD_ROLLBACK = 145, RD_TO_SAVEPOINT = 146, RD_COMMIT = 149;
constexpr UINT RCC_CHECK_COLS = 8;
constexpr ARG OP_TRAN_END = 4;  // the profile's "Tranend"

bool rrundown_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rrundown_val_or0(EID v) { return rrundown_is_value(v) ? v : 0; }

UINT layer_state() {
  RelLockGuard g(34);
  return rdata.rpu_state;
}

void count_tran_end() {
  RelLockGuard g(34);
  rprof.op_count_since_mount[OP_TRAN_END]++;
  rprof.op_count_since_gcinit[OP_TRAN_END]++;
}

CID gen_col(GID gen, AID att) { return rrundown_val_or0(rel_info_i(gen, att, WHAT_ATT_REL_COLS)); }

// Whether sp is a generation older than the current one in the chain of
// the connection's transaction.
bool older_in_chain(const RPU_ENV* e, GID sp) {
  for (GID g = rrundown_val_or0(rcol_ent1(GEN_REL_PREDS, e->gen)); g != 0; g = rrundown_val_or0(rcol_ent1(GEN_REL_PREDS, g)))
    if (g == sp) return true;
  return false;
}

// The reads made since the savepoint count at commit: the current
// generation's read sets (tuples, values by equality, whole attributes)
// replace the savepoint's. Each private generation has its own columns of
// the three; the selections they name are shared or the current one's.
void keep_reads(GID cur, GID sp) {
  rel_bggc_access(0, 133, "rel_rundown_tran");
  for (AID a : {ATT_REL_TREADS, ATT_REL_VREADEQS, ATT_REL_ALLBITS}) {
    const CID from = gen_col(cur, a), to = gen_col(sp, a);
    if (from == 0 || to == 0 || from == to) continue;
    rcol_delete(to, 0);
    col_subset(to, from, 0);
  }
  rel_bggc_access(0, 139, "rel_rundown_tran");
}

void check_cols(GID gen, const char* em) {
  if (gen != 0) rel_check_cols(gen, 0, em);
}

}  // namespace

int rel_remove_temps_and_cols(GID gen) {
  const CID garb = rcol_get_temp(RPU_ETYPE_SEL);
  int rc = 0;
  if (rel_has_temps(gen)) {
    RelLockGuard g(38, 0, 0, "rel_remove_temps_and_cols");
    rc = rel_remove_temps(garb, gen);
  } else {
    rel_env_reset_cache_temps();
  }
  if (!rcol_empty(garb)) {
    const RPU_ENV* e = rel_get_env();
    rcol_multi(garb, 0, 0, 0, 0, e != nullptr ? static_cast<ARG>(e->conn_gcing_mode) : 0, RRUNDOWN_MULTI_REMOVE_TEMP,
               RCOL_MULTI_FIXED);
  }
  rcol_free_temp(garb);
  return rc;
}

int rel_rundown_tran(GID fin_gen, ARG what) {
  RPU_ENV* e = rel_get_env();
  const GID cur = e->gen;
  const XID tran = e->tran;
  const bool loading = rel_tran_loading() != 0;
  const GID parent = rrundown_val_or0(rcol_ent1(TRAN_REL_PARENTS, tran));
  const EID atype = e->tran_atype;
  UINT rcc = 0;
  if (!loading && get_parm("RCC:%u", &rcc) != 1) rcc = 0;
  const bool commit = what == RD_COMMIT;

  const bool lock8 = rcc != 0 || commit || (atype & AT_INSTANTIATING) != 0 ||
                     rrundown_val_or0(rcol_ent1(GEN_REL_PREDS, cur)) != 0;
  if (lock8) rel_bggc_access(0, 131, "rel_rundown_tran");
  rel_bggc_access(0, 129, "rel_rundown_tran");
  GID cpg = 0;
  if (rcc & RCC_CHECK_COLS) {
    cpg = rel_get_CPG();
    if (!commit) check_cols(cur, "before rollback");
  }
  if (what == RD_TO_SAVEPOINT)
    rel_set_atype(AT_SP_ROLLBACK);
  else if (!commit && (atype & AT_MUST_ROLLBACK) == 0)
    rel_set_atype(AT_MUST_ROLLBACK);

  const int rc = rel_remove_temps_and_cols(cur);
  rel_env_unset_cache();
  if (what == RD_TO_SAVEPOINT) keep_reads(cur, fin_gen);
  rel_delete_gens_and_maintain_meta_data(tran, cur, 0, fin_gen, what);
  if (what == RD_TO_SAVEPOINT) rel_clr_atype(AT_SP_ROLLBACK);

  if (rcc & RCC_CHECK_COLS) {
    if (commit) check_cols(cur, "after commit");
    check_cols(parent, "parent after commit");
    check_cols(cpg, "cpg after commit");
  }
  rel_bggc_access(0, 135, "rel_rundown_tran");
  if (lock8) rel_bggc_access(0, 137, "rel_rundown_tran");
  return rc;
}

int rel_access_tran_rundown() {
  rel_access_vec(0, 0, 0, REL_ACC_RELEASE);
  if (rel_tran_loading()) return 0;
  const CID maskchs = gen_col(0, REL_REL_MASKCHS);
  if (maskchs == 0 || rcol_empty(maskchs)) return 0;
  const CID rels = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_exist(rels, maskchs, EXIST_ANY);
  if (const CID garbs = gen_col(0, REL_REL_TRANGARBS); garbs != 0 && !rcol_empty(garbs)) {
    const CID more = rcol_get_temp(RPU_ETYPE_SEL);
    rcol_exist(more, garbs, EXIST_ANY);
    rcol_union(rels, more);
    rcol_free_temp(more);
  }
  // The relations every private generation sets up need no access.
  for (RID r : {REL_REL, ATT_REL, DOM_REL}) rcol_ass1(rels, r, 0);
  const int rc = rcol_empty(rels) ? 0 : rel_access_vec(rels, 0, REL_ACC_REL, REL_ACC_SHARED);
  rcol_free_temp(rels);
  return rc;
}

int rel_rollback(GID sp) {
  col_timeout(0);
  const UINT state = layer_state();
  if (state < 4) return RPU_E_NOT_ATTACHED;
  const bool whole = sp == 0;
  if (const int rc = rel_valid_tran(whole ? CLASS_ROLLBACK : CLASS_ROLLBACK_SP); rc < 0) return rc;
  if (rel_tran_loading()) {
    if (state != 6)
      if (const int rc = rel_check_indexing(0, 0); rc < 0) return rc;
    if (const int rc = rel_check_indexing(0, 1); rc < 0) return rc;
  }
  if (const int rc = rel_access_tran_rundown(); rc < 0) return rc;
  RPU_ENV* e = rel_get_env();
  const bool readonly = rel_tran_readonly(0) != 0;
  int rc;
  {
    RelLockGuard l40(40, 0, 0, "rel_rollback");
    rel_env_unset_cache();
    // Only the conflict check of a writing transaction records conflicts.
    if (!readonly) rel_clear_conflicts();
    if (!whole) {
      if (readonly) return sp == e->gen ? 0 : RPU_E_BAD_SAVEPOINT;
      if (!older_in_chain(e, sp) || rel_valid_sp(sp) != 0) return RPU_E_BAD_SAVEPOINT;
      return rel_rundown_tran(sp, RD_TO_SAVEPOINT);
    }
    count_tran_end();
    rc = rel_rundown_tran(0, RD_ROLLBACK);
  }
  if (rc >= 0) {
    rel_group_writer(e, false);
    rel_tran_quiet_init_i();
  }
  return rc;
}
