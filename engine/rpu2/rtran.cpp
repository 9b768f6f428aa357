// Beginning a transaction: its checks, the TRAN_REL tuple and its first
// private generation; the quiet periods between a connection's requests,
// with the shared hold on read-write lock 10 outside them; statements,
// savepoints and parallel reading; the check of a saved public generation
// and the small calls of the transaction bracket.
#include <chrono>
#include <thread>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

// Number of the read-write lock that rel_release_hold10 lets go. The hold itself is taken through
// rel_tryrdlock10, so the number lives in two places.
constexpr UINT RELATION_LOCK = 10;
constexpr ARG SEL_IN = 65;
constexpr ARG CLASS_READ_DEF = 51, CLASS_QUIET = 50, CLASS_RELEASE = 54, CLASS_POLLUTE = 55, CLASS_LEAVE_QUIET = 57;
constexpr ARG MAN_STATEMENT = 1, MAN_PARALLEL = 32;
constexpr ARG SP_CHECKPOINT = 193, SP_PLAIN = 194;
constexpr ARG STMT_KEEP = 497, STMT_UNDO = 498;
constexpr ARG OP_READ = 67;
constexpr EID POLLUTABLE = OT_GLOBAL | OT_PERGEN | OT_PERMANENT | OT_MATERIALIZED;

// A lookup can answer three ways: a value, RPU_UNSET for none, or a negative code wrapped into the
// unsigned type. rtran_val_or0 folds the last two into 0, so use it only where 0 can mean none.
bool rtran_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rtran_val_or0(EID v) { return rtran_is_value(v) ? v : 0; }
XID status_of(int rc) { return static_cast<XID>(static_cast<int64_t>(rc)); }

// Mutex 34 covers only the copy. The state may move on as soon as this returns, so callers treat
// the answer as a snapshot.
UINT layer_state() {
  RelLockGuard g(34);
  return rdata.rpu_state;
}

// Whether some transaction of the database is exclusive.
bool exclusive_exists() {
  // Mutex 37 is the one rel_create_tran holds while it fills in a new TRAN_REL tuple, so no
  // half-written tuple is seen here.
  RelLockGuard g(37, 0, 0, "rel_create_tran");
  const CID vals = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_ass1(vals, XTYPE_EXCLUSIVE, 1);
  const CID found = rcol_get_temp(RPU_ETYPE_SEL);
  col_select(found, TRAN_REL_XTYPES, rel_mask_col(TRAN_REL), vals, SEL_IN);
  const bool any = !rcol_empty(found);
  rcol_free_temp(found);
  rcol_free_temp(vals);
  return any;
}

// The checks of a new transaction made under mutex 40: 0 or a status.
int may_begin(const RPU_ENV* e, GID pub, ARG type, ARG isol, ARG base, ARG perm) {
  // An exclusive transaction must be alone, and the others must not find an exclusive one. Mutex
  // 40, held by the caller until the new tuple is written, keeps two beginners from both passing.
  if (type == XTYPE_EXCLUSIVE) {
    if (rel_db_active(0)) return RPU_E_HAS_TRAN;
  } else if (exclusive_exists()) {
    return RPU_E_EXCLUSIVE_EXISTS;
  }
  // In state 6 an ordinary transaction gets RPU_E_LOADING and XTYPE_LOAD_SHARED gets
  // RPU_E_NOT_ALLOWED, while XTYPE_LOAD goes on to the parameter check. In state 5 an exclusive
  // one gets RPU_E_BUSY. Outside state 6 a load type needs conn_init_loading_f.
  const UINT state = layer_state();
  if (type == XTYPE_ORDINARY || type == XTYPE_EXCLUSIVE) {
    if (state == 6 || e->conn_init_loading_f) return RPU_E_LOADING;
    if (type == XTYPE_EXCLUSIVE && state > 4) return RPU_E_BUSY;
  } else {
    if (state == 6) {
      if (type == XTYPE_LOAD_SHARED) return RPU_E_NOT_ALLOWED;
    } else if (!e->conn_init_loading_f) {
      return RPU_E_NOT_LOADER;
    }
    // Load types accept a single combination: read-write, ISOLA_129, fixed base.
    if (perm != PERM_READWRITE || isol != ISOLA_129 || base != BASE_FIXED) return RPU_E_BAD_CODE;
  }
  return pub != 0 ? rel_valid_savgen(pub) : 0;
}

// A requested level is kept only for ordinary transactions that write or have a varying base. A
// read-only one on a fixed base is stored with ISOLA_NONE, whatever level was asked for.
EID effective_isolation(ARG type, ARG isol, ARG base, ARG perm) {
  if (type == XTYPE_EXCLUSIVE || type == XTYPE_LOAD || (perm == PERM_READONLY && base == BASE_FIXED)) return ISOLA_NONE;
  if (type == XTYPE_LOAD_SHARED) return ISOLA_129;
  return isol;
}

void release_accesses() { rel_access_vec(0, 0, 0, REL_ACC_RELEASE); }

// The opening of a public call: the time-out cleared, the layer attached,
// the transaction checked for class cls.
int opening(ARG cls) {
  col_timeout(0);
  if (layer_state() < 4) return RPU_E_NOT_ATTACHED;
  return rel_valid_tran(cls);
}

}  // namespace

// Ends a quiet period. conn_keep_access_f starts at 1, meaning no hold on lock 10 to give back,
// and drops to 0 only once the hold is really there; rel_tran_quiet_init_i reads it to decide
// whether to release.
void rel_tran_quiet_fini_i() {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  e->conn_keep_access_f = 1;
  e->conn_quiet_f = 0;
  BOOL reduce;
  UINT state;
  {
    // Mutex 34 is released before the waiting loop, which takes it again in each round through
    // layer_state.
    RelLockGuard g(34);
    reduce = rdata.reduce_colent1s;
    state = rdata.rpu_state;
  }
  if (!reduce || state == 5) return;
  // A second end of a quiet period keeps the one hold it has.
  if (!e->conn_holds10) {
    // Lock 10 favours a waiting writer: a load beside queries waiting for
    // it, or holding it on its way to state 5, would keep a blocking request
    // here until the whole load ended. Tries in steps instead, and goes on
    // without the hold once the load runs.
    while (!rel_tryrdlock10("rel_tran_quiet_fini_i")) {
      // Leaves conn_keep_access_f at 1, so the next quiet period will not try to release a lock
      // that was never obtained.
      if (layer_state() == 5) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    e->conn_holds10 = 1;
  }
  e->conn_keep_access_f = 0;
}

// Begins a quiet period: accesses go first, then the shared hold on lock 10. Setting
// conn_keep_access_f back to 1 makes a second call in a row release nothing more.
void rel_tran_quiet_init_i() {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  rel_access_vec(0, 0, 0, REL_ACC_RELEASE);
  e->conn_quiet_f = 1;
  if (e->conn_keep_access_f == 0) {
    e->conn_keep_access_f = 1;
    rel_release_hold10(e);
  }
}

// Can be called at any time: a null environment or a connection without the hold is left alone, so
// lock 10 is unlocked once for each time it was taken.
void rel_release_hold10(RPU_ENV* e) {
  if (e == nullptr || !e->conn_holds10) return;
  e->conn_holds10 = 0;
  rel_unlock(0, RELATION_LOCK, "rel_release_hold10");
}

// Returns 0 only for an existing generation with the OT_SAVED bit. A tuple still present but typed
// OT_GARBAGE counts as missing and answers RPU_E_NO_GEN, not RPU_E_NOT_SAVED.
int rel_valid_savgen(GID gen) {
  if (gen == 0 || gen > RPU_MAXID) return RPU_E_BAD_ID;
  const EID otype = rtran_val_or0(rcol_ent1(GEN_REL_OTYPES, gen));
  if (rtran_val_or0(rcol_ent1(rel_tusc_col(GEN_REL), gen)) == 0 || otype == OT_GARBAGE) return RPU_E_NO_GEN;
  return (otype & OT_SAVED) != 0 ? 0 : RPU_E_NOT_SAVED;
}

// Returns the new transaction's id or a negative status cast to XID. The connection must have no
// transaction yet, which is why the common opening, which demands one, is not used.
XID rel_create_tran(GID pub, ARG type, ARG isol_level, ARG base, ARG perm) {
  col_timeout(0);
  if (layer_state() < 4) return status_of(RPU_E_NOT_ATTACHED);
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return status_of(RPU_E_NOT_ATTACHED);
  if (e->tran != 0) return status_of(RPU_E_HAS_TRAN);
  if (e->conn_gcing_mode) return status_of(RPU_E_GCING);
  if (type < XTYPE_ORDINARY || type > XTYPE_LOAD_SHARED || base < BASE_VARYING || base > BASE_FIXED ||
      perm < PERM_READONLY || perm > PERM_READWRITE || isol_level < ISOLA_129 || isol_level > ISOLA_132)
    return status_of(RPU_E_BAD_CODE);

  // Comes before mutex 40 because it may wait for lock 10; waiting with 40 held would stall the
  // other calls that need it. A refusal by may_begin undoes both steps.
  rel_tran_quiet_fini_i();
  rel_lock(40, 0, 1, "rel_create_tran");
  if (const int rc = may_begin(e, pub, type, isol_level, base, perm); rc < 0) {
    rel_unlock(40, 0, "rel_create_tran");
    rel_tran_quiet_init_i();
    return status_of(rc);
  }
  const EID isola = effective_isolation(type, isol_level, base, perm);
  // The bracket opened with 131 closes with 137, and the inner one opened with 129 closes with
  // 135. The public generation is chosen inside the outer one, which stays open until the private
  // generation is based on it.
  rel_bggc_access(0, 131, "rel_create_tran");
  if (pub == 0) pub = rel_get_CPG();
  rel_bggc_access(0, 129, "rel_create_tran");
  rel_env_update(pub, 1);
  XID tran = 0;
  {
    RelLockGuard g(37, 0, 0, "rel_create_tran");
    // The tuple and its attributes are written under one hold of mutex 37, so exclusive_exists
    // cannot meet a transaction whose type is not yet stored.
    tran = rel_allocate_and_change(TRAN_REL, 0, 1, 466);
    if (rpu_is_status(tran) || tran == 0)
      cor::error("rel_create_tran_i(): tran allocation failed %ld\n", static_cast<long>(tran));
    rel_att_ass1(TRAN_REL_XTYPES, tran, type);
    rel_att_ass1(TRAN_REL_ISOLA, tran, isola);
    rel_att_ass1(TRAN_REL_WRITEBITS, tran, perm == PERM_READWRITE ? 1 : 0);
    rel_att_ass1(TRAN_REL_VARYBITS, tran, base == BASE_VARYING ? 1 : 0);
    // The creating connection counts as one; rel_end_parallel waits for no one but insists on
    // finding this value again.
    rel_att_ass1(TRAN_REL_CONCOUNT, tran, 1);
    rel_att_ass1(TRAN_REL_ATYPES, tran, 0);
  }
  rel_create_pri_gen(tran, pub, perm != PERM_READWRITE);
  rel_bggc_access(0, 135, "rel_create_tran");
  rel_bggc_access(0, 137, "rel_create_tran");
  rel_unlock(40, 0, "rel_create_tran");
  if (perm == PERM_READWRITE) rel_group_writer(e, true);
  return tran;
}

int rel_tran_quiet_init() {
  const int rc = opening(CLASS_QUIET);
  if (rc < 0) return rc;
  if (rel_in_parallel()) return RPU_E_PARALLEL;
  rel_tran_quiet_init_i();
  return rc;
}

// Class 57 is the one class that requires a quiet connection, so a second call in a row is refused
// with RPU_E_NOT_QUIET.
int rel_tran_quiet_fini() {
  const int rc = opening(CLASS_LEAVE_QUIET);
  if (rc < 0) return rc;
  rel_tran_quiet_fini_i();
  // Another connection of the transaction may have moved it on meanwhile.
  GID cur;
  {
    RelLockGuard g(37, 0, 0, "rel_tran_quiet_fini");
    cur = rtran_val_or0(rcol_ent1(TRAN_REL_CURRENTS, rel_get_env()->tran));
  }
  rel_env_update(cur, 1);
  return rc;
}

// A read-only transaction gets a success code without a statement being opened.
int rel_begin_statement() {
  const int rc = opening(CLASS_READ_DEF);
  if (rc < 0 || rel_tran_readonly(0)) return rc;
  rel_clear_conflicts();
  rel_begin_statement_i();
  return rc;
}

// Class checks refuse an open statement, so this uses rel_valid_tran_man, which demands one.
// Accesses are released even when ending the statement fails, and the failure is still returned.
int rel_end_statement(ARG what) {
  col_timeout(0);
  if (layer_state() < 4) return RPU_E_NOT_ATTACHED;
  if (what != STMT_KEEP && what != STMT_UNDO) return RPU_E_BAD_CODE;
  if (const int rc = rel_valid_tran_man(MAN_STATEMENT); rc < 0) return rc;
  const int rc = rel_end_statement_i(what);
  release_accesses();
  return rc;
}

// The savepoint is the generation that was current: with e->gen 12, a new private generation is
// created on top of 12 and 12 is returned. A read-only transaction gets 0, which is neither a
// savepoint nor an error.
GID rel_create_sp(ARG what) {
  col_timeout(0);
  if (rel_gcing_holds40()) return status_of(RPU_E_GCING);
  RelLockGuard l40(40, 0, 0, "rel_create_sp");
  if (layer_state() < 4) return status_of(RPU_E_NOT_ATTACHED);
  if (what != SP_CHECKPOINT && what != SP_PLAIN) return status_of(RPU_E_BAD_CODE);
  if (const int rc = rel_valid_tran(CLASS_READ_DEF); rc < 0) return status_of(rc);
  if (rel_tran_readonly(0)) return 0;
  release_accesses();
  RPU_ENV* e = rel_get_env();
  const GID sp = e->gen;
  rel_remove_temps_and_cols(sp);
  if (what == SP_CHECKPOINT) {
    // Lock 8 keeps a merge of public generations, which re-links their
    // chain tuple by tuple, out of the checkpoint.
    rel_bggc_access(0, 131, "rel_create_sp");
    rcol_checkpoint();
    rel_bggc_access(0, 137, "rel_create_sp");
  }
  rel_bggc_access(0, 129, "rel_create_sp");
  rel_create_pri_gen(e->tran, sp, 0);
  rel_bggc_access(0, 135, "rel_create_sp");
  return sp;
}

int rel_begin_parallel() {
  col_timeout(0);
  if (rel_gcing_holds40()) return RPU_E_GCING;
  RelLockGuard l40(40, 0, 0, "rel_begin_parallel");
  if (layer_state() < 4) return RPU_E_NOT_ATTACHED;
  const int rc = rel_valid_tran(CLASS_READ_DEF);
  if (rc < 0) return rc;
  if (rel_in_parallel()) return RPU_E_PARALLEL;
  rel_set_atype(AT_PARALLEL);
  return rc;
}

int rel_end_parallel(int dbc) {
  if (const int rc = col_setdbcnum(static_cast<uint32_t>(dbc)); rc != 0) return rc;
  col_timeout(0);
  if (rel_gcing_holds40()) return RPU_E_GCING;
  RelLockGuard l40(40, 0, 0, "rel_end_parallel");
  if (layer_state() < 4) return RPU_E_NOT_ATTACHED;
  const int rc = rel_valid_tran_man(MAN_PARALLEL);
  if (rc < 0) return rc;
  EID count;
  {
    RelLockGuard g(37, 0, 0, "rel_end_parallel");
    count = rtran_val_or0(rcol_ent1(TRAN_REL_CONCOUNT, rel_get_env()->tran));
  }
  // Other connections must have left first: a count of 3 means two are still in, and the parallel
  // bit stays set.
  if (count != 1) return RPU_E_WORKERS;
  rel_clr_atype(AT_PARALLEL);
  release_accesses();
  return rc;
}

// Class 54 also passes inside a statement, in a parallel phase and in a prepared transaction.
int rel_end_blocking() {
  const int rc = opening(CLASS_RELEASE);
  if (rc < 0) return rc;
  release_accesses();
  return rc;
}

// Answers 0 when the layer is not attached too, so 0 alone does not prove that a database was
// looked at.
BOOL rel_db_active_writers() {
  col_timeout(0);
  if (layer_state() < 4) return 0;
  RelLockGuard g(37, 0, 0, "rel_db_active_writers");
  return rcol_empty(TRAN_REL_WRITEBITS) ? 0 : 1;
}

// Clears just the one bit; from then on rel_valid_savgen refuses the generation as a base for new
// transactions.
int rel_remove_save_i(GID pub_gen) {
  RelLockGuard g(37, 0, 0, "rel_remove_save_i");
  rel_clr_otype(pub_gen, GEN_REL, OT_SAVED);
  return 0;
}

int rel_dom_polluted(DID dom) {
  const int rc = opening(CLASS_POLLUTE);
  if (rc < 0) return rc;
  const EID otype = rel_valid_obj(DOM_REL, dom, OP_READ);
  if (rpu_is_status(otype)) return static_cast<int>(static_cast<int64_t>(otype));
  // Domains without any of these bits are accepted and left unmarked, and the call still succeeds.
  if (otype & POLLUTABLE) rel_set_doms_garbits(DOM_REL, 0, dom);
  return rc;
}

// Makes no checks of its own: a missing domain reads as type 0, has no bit of the mask, and
// nothing happens.
void rel_dom_polluted_i(DID dom) {
  const EID otype = rtran_val_or0(rel_info_i(0, dom, WHAT_DOM_REL_OTYPES));
  if (otype & POLLUTABLE) rel_set_doms_garbits(DOM_REL, 0, dom);
}
