// The relation layer's life cycle: its state, start-up and shutdown, mount
// (with the metadata layout of a new database and the clean-up after an
// unclean stop), dismount and emergency stop, attach and detach.
#include <atomic>
#include <ctime>
#include <cstring>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

RDATA rdata = {0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, nullptr, 0};
RPU_PROF rprof{};
RelLock rel_lock40;
RelLock rel_lock10;

namespace {

// Set by the first start-up and never cleared; read without a lock, since
// before it the engine's mutexes do not exist yet.
std::atomic<bool> RPU_INIT{false};

// Row: current state; column: requested state (0 asks).
constexpr bool rpu_state_change[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 0, 0},
    {1, 0, 0, 1, 0, 1, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
};

// Under mutex 34.
int state_locked(ARG new_state, UINT* bad_from) {
  const UINT cur = rdata.rpu_state;
  if (new_state > 6) {
    *bad_from = 8;
    return 0;
  }
  if (cur == 5 && new_state == 5) return RPU_E_BUSY;
  if (cur > 7 || !rpu_state_change[cur][new_state]) {
    *bad_from = cur;
    return 0;
  }
  if (new_state == 0) return static_cast<int>(cur);
  rdata.rpu_state = new_state;
  return static_cast<int>(new_state);
}

// Mutex 40 of a life-cycle call, taken before the thread has the session
// it will work on.
struct Lock40 {
  explicit Lock40(const char* name) : name_(name) {
    rel_lockrec_unbound(1);
    rel_lock(40, 0, 1, name_);
  }
  ~Lock40() {
    rel_unlock(40, 0, name_);
    rel_lockrec_unbound(0);
  }
  Lock40(const Lock40&) = delete;
  Lock40& operator=(const Lock40&) = delete;
  const char* name_;
};

UINT state_now() { return static_cast<UINT>(rpu_state(0)); }

// The value set {v} as a temporary selection.
CID value_set(EID v) {
  const CID s = rcol_get_temp(18);
  rcol_ass1(s, v, 1);
  return s;
}

// The tuples of mask whose value in col is exactly v, into a new temporary.
CID tuples_with(CID col, CID mask, EID v) {
  const CID vals = value_set(v);
  const CID t = rcol_get_temp(18);
  col_select(t, col, mask, vals, 65);
  rcol_free_temp(vals);
  return t;
}

// Ends the quiet connection of the caller: count, state, environment,
// column-layer session.
void detach_plain() {
  {
    RelLockGuard g(34);
    if (--rdata.attach_cnt == 0) rdata.rpu_state = 3;
  }
  rel_env_fini();
  rel_lockrec_to_thread();
  rcol_detach();
}

int rel_attach_i(XID tran) {
  const int dbc = col_attach();
  if (dbc < 0) return dbc;
  rel_lockrec_unbound(0);
  if (tran != 0) {
    const EID inmask = rcol_ent1(rel_mask_col(TRAN_REL), tran);
    const EID count = rcol_ent1(TRAN_REL_CONCOUNT, tran);
    if (rpu_is_status(tran) || inmask != 1 || count != 0) {
      col_detach();
      return RPU_E_NO_TRAN_ATTACH;
    }
    if (rel_env_init(static_cast<UINT>(dbc)) < 0) {
      col_detach();
      return -1;
    }
    rel_env_update(rcol_ent1(TRAN_REL_CURRENTS, tran), 1);
    RPU_ENV* e = rel_get_env();
    // Every writer of the transaction's columns holds mutex 37.
    RelLockGuard g(37);
    const EID atype = rcol_ent1(TRAN_REL_ATYPES, tran);
    if (atype & AT_PARALLEL) {
      rcol_ass1(TRAN_REL_ATYPES, tran, atype & ~AT_PARALLEL);
      e->tran_atype = atype & ~AT_PARALLEL;
    }
    rcol_ass1(TRAN_REL_CONCOUNT, tran, 1);
  } else {
    if (rel_env_init(static_cast<UINT>(dbc)) < 0) {
      col_detach();
      return -1;
    }
    rel_env_update(0, 1);
  }
  RelLockGuard g(34);
  if (rdata.rpu_state == 3) rdata.rpu_state = 4;
  rdata.attach_cnt++;
  return dbc;
}

}  // namespace

// After an unclean stop: a domain whose column reports unfinished changes
// (domain information 184) gets its garbage bit and is marked clean.
void rel_mount_dom_marks() {
  const CID doms = rel_tusc_col(DOM_REL);
  if (rcol_empty(doms)) return;
  ITERCTX c{};
  for (TID t = rcol_foreach_init(doms, &c); t != 0; t = rcol_foreach_next(&c)) {
    const EID col = rel_info_i(0, t, WHAT_DOM_REL_COLS);
    if (rpu_is_status(col) || col == 0 || col == RPU_UNSET) continue;
    if (rdom_info(col, 184) != 1) continue;
    rel_set_doms_garbits(DOM_REL, 0, t);
    rcol_dom_markclean(col);
  }
}

void RelLock::wrlock() {
  std::unique_lock<std::mutex> l(m);
  writers_waiting++;
  cv.wait(l, [this] { return !writer && readers == 0; });
  writers_waiting--;
  writer = true;
}

void RelLock::rdlock() {
  std::unique_lock<std::mutex> l(m);
  cv.wait(l, [this] { return !writer && writers_waiting == 0; });
  readers++;
}

bool RelLock::try_rdlock() {
  std::lock_guard<std::mutex> l(m);
  if (writer || writers_waiting != 0) return false;
  readers++;
  return true;
}

void RelLock::unlock() {
  {
    std::lock_guard<std::mutex> l(m);
    if (writer)
      writer = false;
    else if (readers > 0)
      readers--;
    else
      cor::error("rel_unlock(): lock not held\n");
  }
  cv.notify_all();
}

int rpu_state(ARG new_state) {
  // State 0 allows nothing, not even a question.
  if (!RPU_INIT.load(std::memory_order_acquire))
    cor::error("rpu_state(): bad state change from 0 to %u\n", static_cast<UINT>(new_state));
  UINT bad = 9;
  int r;
  {
    RelLockGuard g(34);
    r = state_locked(new_state, &bad);
  }
  if (bad == 8) cor::error("rpu_state(): bad state change\n");
  if (bad != 9) cor::error("rpu_state(): bad state change from %u to %u\n", bad, new_state);
  return r;
}

void rpu_state_set_for_test(UINT state) {
  RelLockGuard g(34);
  rdata.rpu_state = state;
}

int rel_startup() {
  std::memset(&rprof, 0, sizeof rprof);
  rprof.time_at_mount = static_cast<int64_t>(time(nullptr));
  const int rc = col_startup();
  if (rc < 0) return rc == COL_STARTED ? RPU_E_STARTED : rc;
  Lock40 l("rel_startup");
  if (!RPU_INIT.load()) {
    {
      RelLockGuard g(34);
      rdata.rpu_state = 1;
    }
    RPU_INIT.store(true, std::memory_order_release);
  }
  if (state_now() != 1) {
    col_shutdown();
    return RPU_E_STARTED;
  }
  rpu_state(2);
  rel_plug_crash_lines(1);
  return rc;
}

int rel_shutdown() {
  Lock40 l("rel_shutdown");
  if (state_now() != 2) return RPU_E_NOT_STARTED;
  rpu_state(1);
  rel_plug_crash_lines(0);
  return col_shutdown();
}

int rel_mount(const char* db, ARG how) {
  Lock40 l("rel_mount");
  if (state_now() != 2) return RPU_E_NOT_STARTED;
  if (how != 417 && how != 418) return RPU_E_BAD_CODE;
  rel_group_writers_reset();
  int rc = col_mount(db);
  if (rc < 0) return rc == COL_OLDROOT ? RPU_E_TOO_OLD : rc;
  rc = col_attach();
  if (rc < 0) {
    col_dismount();
    return rc;
  }
  // A database the column layer has just made holds no object: it gets the
  // metadata at its first mount, written whole by one checkpoint.
  if (col_obj_cnt() == 0) {
    if (rel_make_layout() < 0) {
      col_detach();
      col_crash();
      return -1;
    }
    rcol_checkpoint();
  }
  if (rpu_is_status(col_ent1(STATE_REL_ATT, 1))) {
    col_detach();
    col_dismount();
    return -1;
  }
  const EID major = rcol_ent1(STATE_REL_ATT, 1), minor = rcol_ent1(STATE_REL_ATT, 2);
  int result = 0;
  if (major != RPU_FORMAT_MAJOR || minor != RPU_FORMAT_MINOR) {
    result = rel_convert(major, minor);
    if (result < 0) {
      col_detach();
      col_dismount();
      return result;
    }
    rel_convert_check();
  }
  const CID gc = rcol_create(1, 18), lr = rcol_create(1, 20), ld = rcol_create(1, 20), lc = rcol_create(1, 18);
  {
    RelLockGuard g(34);
    rdata.reduce_colent1s = 1;
    rdata.attach_cnt = 0;
    rdata.bggc_dbc = -1;
    rdata.bggc_interrupted_f = 0;
    rdata.bggc_old_toeval = 0;
    rdata.bggc_env = nullptr;
    rdata.garb_cols_temp_count = rdata.garb_cols_perm_count = 0;
    rdata.garb_cols = gc;
    rdata.lockcol_rels_access = lr;
    rdata.lockcol_doms_access = ld;
    rdata.conns_locking_cols = lc;
  }
  rpu_state(3);
  col_detach();
  rc = rel_attach_i(0);
  if (rc < 0) {
    rpu_state(2);
    rcol_crash();
    return rc;
  }
  if (rcol_ent1(STATE_REL_ATT, 3) == 0) {
    rcol_ass1(STATE_REL_ATT, 3, 1);
  } else {
    {
      RelLockGuard g(34);
      rprof.mountofcrashedf = 1;
    }
    rcol_ass1(STATE_REL_ATT, 3, 0);
    rel_gc_unit_trans();
    rel_mount_trans_cleanup(how);
    rel_mount_dom_marks();
    // Without the whole pass, the sweep still removes the stopped mount's
    // working columns, which nothing names any more.
    if (how == 418)
      rel_gc_i(17, 436);
    else
      rel_gc_sweep_i();
    rcol_ass1(STATE_REL_ATT, 3, 1);
  }
  if (result > 0) rel_gc_i(17, 436);
  // The flag must be on disk for the next mount to see an unclean stop.
  rcol_checkpoint();
  detach_plain();
  return result;
}

int rel_dismount() {
  Lock40 l("rel_dismount");
  if (state_now() != 3) return RPU_E_NOT_MOUNTED;
  const int rc = rel_attach_i(0);
  if (rc < 0) return rc;
  if (rel_db_active(0)) {
    detach_plain();
    return RPU_E_DB_ACTIVE;
  }
  col_timeout(0);
  // A stop must end: the pass runs under a deadline of its own.
  rel_timeout(REL_DISMOUNT_GC_SECONDS);
  rel_gc_i(17, 436);
  rel_timeout(0);
  detach_plain();
  rcol_attach();
  CID cols[4];
  {
    RelLockGuard g(34);
    cols[0] = rdata.lockcol_rels_access;
    cols[1] = rdata.lockcol_doms_access;
    cols[2] = rdata.conns_locking_cols;
    cols[3] = rdata.garb_cols;
    rdata.lockcol_rels_access = rdata.lockcol_doms_access = rdata.conns_locking_cols = rdata.garb_cols = 0;
  }
  for (CID c : cols) rcol_remove_col(c, 1);
  rcol_ass1(STATE_REL_ATT, 3, 0);
  rcol_detach();
  const int d = rcol_dismount();
  if (d == 0) rpu_state(2);
  return d;
}

int rel_crash() {
  Lock40 l("rel_crash");
  if (state_now() != 3) return RPU_E_NOT_MOUNTED;
  const int rc = rel_attach_i(0);
  if (rc < 0) return rc;
  const bool active = rel_db_active(0);
  detach_plain();
  if (active) return RPU_E_DB_ACTIVE;
  const int c = rcol_crash();
  if (c != 0) return c;
  rpu_state(2);
  return 0;
}

int rel_attach(XID tran) {
  int rc;
  {
    Lock40 l("rel_attach");
    if (state_now() < 3) return RPU_E_NOT_MOUNTED;
    rc = rel_attach_i(tran);
  }
  if (rc >= 0 && tran != 0) rel_tran_quiet_fini_i();
  return rc;
}

int rel_attach_parallel(int dbc, XID tran) {
  Lock40 l("rel_attach_parallel");
  if (state_now() < 4) return RPU_E_NOT_ATTACHED;
  if (tran == 0) return RPU_E_NO_TRAN_ATTACH;
  int rc = col_setdbcnum(static_cast<uint32_t>(dbc));
  if (rc < 0) return rc;
  rel_lockrec_unbound(0);
  RPU_ENV* old_env = rel_get_env();
  if (old_env == nullptr) return -1;
  if (old_env->tran != tran) return RPU_E_NO_TRAN_ATTACH;
  if ((old_env->tran_atype & AT_PARALLEL) == 0) return RPU_E_NOT_PARALLEL;
  rc = col_attach();
  if (rc < 0) return rc;
  if (rel_env_init(static_cast<UINT>(rc)) < 0) {
    col_detach();
    return -1;
  }
  rel_env_copy(old_env);
  {
    RelLockGuard g(37);
    const EID count = rcol_ent1(TRAN_REL_CONCOUNT, tran);
    rcol_ass1(TRAN_REL_CONCOUNT, tran, count + 1);
  }
  RelLockGuard g(34);
  rdata.attach_cnt++;
  return rc;
}

int rel_detach() {
  // A full pass of this connection holds mutex 40 until its end.
  if (rel_gcing_holds40()) return RPU_E_GCING;
  Lock40 l("rel_detach");
  RPU_ENV* e = rel_get_env();
  if (state_now() <= 3 || e == nullptr) return RPU_E_NOT_ATTACHED;
  if (e->conn_gcing_mode) return RPU_E_GCING;
  if (e->conn_init_loading_f) return RPU_E_LOADING;
  const XID tran = e->tran;
  {
    RelLockGuard g(34);
    if (rdata.attach_cnt == 1 && rdata.rpu_state > 4) return RPU_E_BUSY;
  }
  if (tran != 0) {
    RelLockGuard g(37);
    const EID count = rcol_ent1(TRAN_REL_CONCOUNT, tran);
    if (count == 1) return RPU_E_HAS_TRAN;
    rcol_ass1(TRAN_REL_CONCOUNT, tran, count - 1);
  }
  // A hold on lock 10 ends with its connection; it is recorded for the
  // session the thread is bound to.
  if (e->conn_holds10) {
    rel_lockrec_unbound(0);
    rel_release_hold10(e);
    rel_lockrec_unbound(1);
  }
  detach_plain();
  return 0;
}

BOOL rel_db_active(BOOL gc_ok_f) {
  bool active;
  {
    RelLockGuard g(37);
    const CID mask = rel_mask_col(TRAN_REL);
    const CID ended = tuples_with(TRAN_REL_ATYPES, mask, AT_ENDED);
    const CID open = rcol_get_temp(18);
    rcol_difference(open, mask, ended);
    active = !rcol_empty(open);
    rcol_free_temp(open);
    rcol_free_temp(ended);
  }
  if (!active && !gc_ok_f) {
    RelLockGuard g(34);
    active = rdata.bggc_dbc != -1;
  }
  return active ? 1 : 0;
}

namespace {

// Removes from relation rel the tuples whose value of type_att is type:
// their values of type_att and other_att, their mask and tuple-use bits.
bool drop_tuples(RID rel, AID type_att, EID type, AID other_att) {
  const CID mask = rel_mask_col(rel), tusc = rel_tusc_col(rel);
  const CID gone = tuples_with(type_att, mask, type);
  const bool any = !rcol_empty(gone);
  if (any) {
    rcol_delete(other_att, gone);
    rcol_delete(type_att, gone);
    rcol_difference(mask, mask, gone);
    rcol_difference(tusc, tusc, gone);
  }
  rcol_free_temp(gone);
  return any;
}

}  // namespace

BINT rel_gc_unit_trans() {
  rel_lock(0, 7, 1, "rel_gc_unit_trans");
  const bool trans = drop_tuples(TRAN_REL, TRAN_REL_ATYPES, AT_ENDED, TRAN_REL_XTYPES);
  const bool gens = drop_tuples(GEN_REL, GEN_REL_OTYPES, OT_GARBAGE, GEN_REL_SEEDCOLS);
  rel_unlock(0, 7, "rel_gc_unit_trans");
  return trans || gens ? 3 : 1;
}

