// The bracket of a bulk load: alone (state 6) or beside queries that keep
// reading (state 5, relation lock 10 held exclusively by the loader from
// rel_load_init to rel_load_fini, across calls).
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr UINT RELATION_LOCK = 10;
constexpr ARG LOAD_WITH_QUERIES = 481, LOAD_EXCLUSIVE = 482;

UINT state_now() {
  RelLockGuard g(34);
  return rdata.rpu_state;
}

int may_start(ARG mode) {
  const UINT state = state_now();
  if (state < 4 || rel_get_env() == nullptr) return RPU_E_NOT_ATTACHED;
  if (state > 4) return RPU_E_BUSY;
  if (rel_db_active(0)) return RPU_E_DB_ACTIVE;
  if (mode != LOAD_WITH_QUERIES && mode != LOAD_EXCLUSIVE) return RPU_E_BAD_CODE;
  return 0;
}

int may_end(UINT state) {
  if (state < 4) return RPU_E_NOT_ATTACHED;
  if (state != 5 && state != 6) return RPU_E_NO_LOAD;
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return RPU_E_NOT_ATTACHED;
  if (!e->conn_init_loading_f) return RPU_E_NOT_LOADER;
  if (e->tran != 0) return RPU_E_HAS_TRAN;
  if (state == 6 && rel_db_active(0)) return RPU_E_DB_ACTIVE;
  return 0;
}

}  // namespace

// Lock 10 is taken before mutex 40 (the layer's order): a load beside
// queries waits until every working connection has reached a quiet period.
int rel_load_init(ARG mode) {
  col_timeout(0);
  // The collecting connection of a 435/436 pass holds mutex 40 already.
  if (rel_gcing_holds40()) return RPU_E_GCING;
  const bool with_queries = mode != LOAD_EXCLUSIVE;
  if (with_queries) rel_lock(0, RELATION_LOCK, 1, "rel_load_init");
  rel_lock(40, 0, 1, "rel_load_init");
  int rc = may_start(mode);
  if (rc == 0) {
    rc = rpu_state(with_queries ? 5 : 6);
    if (rc > 0) {
      rel_get_env()->conn_init_loading_f = 1;
      rc = 0;
    }
  }
  rel_unlock(40, 0, "rel_load_init");
  if (rc < 0 && with_queries) rel_unlock(0, RELATION_LOCK, "rel_load_init");
  return rc;
}

// A failed check leaves the load open (state, lock 10, the loading flag)
// for the loader to index and end again; mutex 40 is given up on every
// path, or every later begin, commit, attach and detach would wait for it.
int rel_load_fini() {
  col_timeout(0);
  rel_lock(40, 0, 1, "rel_load_fini");
  const UINT state = state_now();
  if (const int rc = may_end(state); rc < 0) {
    rel_unlock(40, 0, "rel_load_fini");
    return rc;
  }
  RPU_ENV* e = rel_get_env();
  rel_bggc_access(0, 131, "rel_load_fini");
  rel_env_update(rel_get_CPG(), 1);
  e->conn_quiet_f = 0;
  const int rc = rel_check_indexing(0, 0);
  if (rc < 0) {
    rel_env_update(0, 1);
    rel_bggc_access(0, 137, "rel_load_fini");
    e->conn_quiet_f = 1;
    rel_unlock(40, 0, "rel_load_fini");
    return rc;
  }
  rel_access_vec(0, 0, 0, REL_ACC_RELEASE);
  e->conn_init_loading_f = 0;
  rpu_state(4);
  rel_bggc_access(0, 137, "rel_load_fini");
  e->conn_quiet_f = 1;
  rel_unlock(40, 0, "rel_load_fini");
  if (state == 5) rel_unlock(0, RELATION_LOCK, "rel_load_fini");
  return 0;
}
