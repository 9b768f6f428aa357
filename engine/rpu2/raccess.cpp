// The layer's locks and object access: rel_lock's routing to the layer's own
// locks and engine/tst's, the per-connection check of the layer's lock order
// (test builds), and the try-locks on relations and domains with the
// back-off against a running collector unit.
#include <atomic>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

// ---- the lock order ----
// Places in the layer's order, outermost first; mutex 35 is held alone.
enum : int { P_RW10, P_M40, P_M39, P_RW8, P_RW7, P_M38, P_RW6, P_M37, P_M34, P_M35, P_COUNT, P_NONE = -1 };

[[maybe_unused]] constexpr int place_of(UINT mutnum, UINT rwlock) {
  switch (mutnum) {
    case 0: break;
    case 40: return P_M40;
    case 39: return P_M39;
    case 38: return P_M38;
    case 37: return P_M37;
    case 34: return P_M34;
    case 35: return P_M35;
    default: return P_NONE;
  }
  switch (rwlock) {
    case 10: return P_RW10;
    case 8: return P_RW8;
    case 7: return P_RW7;
    case 6: return P_RW6;
    default: return P_NONE;
  }
}

#ifdef CORVANE_LOCKCHECK
constexpr const char* kPlaceName[P_COUNT] = {"read-write lock 10", "mutex 40",           "mutex 39",
                                             "read-write lock 8",  "read-write lock 7",  "mutex 38",
                                             "read-write lock 6",  "mutex 37",           "mutex 34",
                                             "mutex 35"};
constexpr uint32_t kSessions = 127;  // the column layer's session numbers 0-126

// The holds of one connection, or of a thread while it has none: a count
// per place and which places are held shared. A session is used by one
// thread at a time; the atomics only keep the hand-over between threads
// visible to the checkers.
struct HeldLocks {
  std::atomic<uint32_t> cnt[P_COUNT];
  std::atomic<uint32_t> shared;
};
HeldLocks g_conn_held[kSessions];
thread_local HeldLocks t_thread_held;
thread_local bool t_unbound = false;

HeldLocks* conn_record() {
  if (t_unbound) return nullptr;
  const uint32_t s = col_getdbcnum();
  return s < kSessions ? &g_conn_held[s] : nullptr;
}

uint32_t held_mask(const HeldLocks* r, uint32_t* shared) {
  uint32_t m = 0;
  for (int p = 0; p < P_COUNT; p++)
    if (r->cnt[p].load(std::memory_order_relaxed) != 0) m |= 1u << p;
  *shared |= r->shared.load(std::memory_order_relaxed) & m;
  return m;
}

// The caller's holds: its connection's and its thread's (a lock taken before
// attaching stays the thread's).
uint32_t caller_mask(HeldLocks* c, uint32_t* shared) {
  *shared = 0;
  return (c ? held_mask(c, shared) : 0) | held_mask(&t_thread_held, shared);
}

[[noreturn]] void order_fault(const char* name, int p, int q) {
  cor::error("rel_lock(%s): lock order: taking %s while holding %s\n", name ? name : "", kPlaceName[p], kPlaceName[q]);
}

int innermost(uint32_t m) { return 31 - __builtin_clz(m); }

// Before waiting for the lock of place p: every lock held lies before it,
// nothing but read-write lock 10 is held with mutex 35, and a lock is not taken twice (but for a
// second shared hold of read-write lock 6, 7 or 8, which cannot wait).
void check_order(int p, bool shared, const char* name) {
  uint32_t sh;
  const uint32_t m = caller_mask(conn_record(), &sh);
  if (m == 0) return;
  if (m & (1u << P_M35)) order_fault(name, p, P_M35);
  // Lock 10 is held shared for a whole transaction: 35 stands beside it.
  if (p == P_M35 && (m & ~(1u << P_RW10)) != 0) order_fault(name, p, innermost(m & ~(1u << P_RW10)));
  if (m & (1u << p)) {
    const bool tst_rwlock = p == P_RW8 || p == P_RW7 || p == P_RW6;
    if (!(shared && tst_rwlock && (sh & (1u << p)))) order_fault(name, p, p);
  }
  if (m >> (p + 1)) order_fault(name, p, innermost(m));
}

void note_taken(int p, bool shared) {
  HeldLocks* c = conn_record();
  HeldLocks* r = c ? c : &t_thread_held;
  r->cnt[p].fetch_add(1, std::memory_order_relaxed);
  if (shared)
    r->shared.fetch_or(1u << p, std::memory_order_relaxed);
  else
    r->shared.fetch_and(~(1u << p), std::memory_order_relaxed);
}

void drop(HeldLocks* r, int p) {
  if (r->cnt[p].fetch_sub(1, std::memory_order_relaxed) == 1) r->shared.fetch_and(~(1u << p), std::memory_order_relaxed);
}

// The caller's connection, then its thread; an exclusive hold found in
// neither belongs to the one connection recording it (a thread that left
// the session it took the lock on).
void note_released(int p) {
  HeldLocks* c = conn_record();
  for (HeldLocks* r : {c, &t_thread_held})
    if (r != nullptr && r->cnt[p].load(std::memory_order_relaxed) != 0) return drop(r, p);
  for (HeldLocks& r : g_conn_held)
    if (r.cnt[p].load(std::memory_order_relaxed) != 0 && !(r.shared.load(std::memory_order_relaxed) & (1u << p)))
      return drop(&r, p);
}
#endif

// ---- object access ----
constexpr UINT LOCK_RELEASE = 308, LOCK_SHARED = 309, LOCK_EXCL = 310;
constexpr ARG SETOP_INTERSECT = 81;
constexpr uint32_t kLastSleep = 64;  // seconds: 1 + 2 + ... + 64 = 127 in all

std::atomic<int (*)(uint32_t)> g_sleeper{nullptr};

int backoff_sleep(uint32_t sec) {
  int (*s)(uint32_t) = g_sleeper.load(std::memory_order_acquire);
  return s ? s(sec) : col_sleep(sec);
}

bool holds(CID conn, EID obj) { return rcol_ent1(conn, obj) == 1; }

bool is_collector(const RPU_ENV* e) { return rdata.bggc_dbc >= 0 && static_cast<UINT>(rdata.bggc_dbc) == e->dbc; }

bool in_statement(const RPU_ENV* e) {
  if (e->tran == 0) return false;
  const EID at = rel_info_i(0, e->tran, WHAT_TRAN_REL_ATYPES);
  return !rpu_is_status(at) && (at & AT_STATEMENT) != 0;
}

// The set tuples of sel in ascending order.
std::vector<EID> members(CID sel) {
  std::vector<EID> v;
  ITERCTX c{};
  for (TID t = rcol_foreach_init(sel, &c); t != 0; t = rcol_foreach_next(&c)) v.push_back(t);
  return v;
}

// No caller asks for exclusive access to an object it holds shared: the set
// does not record the mode, so such a request would answer 0 and leave the
// lock shared. The lock word tells: a count of readers, or 0x80 and the
// writer's session.
void check_not_shared([[maybe_unused]] CID lockcol, [[maybe_unused]] EID obj) {
#ifndef NDEBUG
  const EID w = rcol_ent1(lockcol, obj);
  if (!rpu_is_status(w) && (w & 0x80) == 0 && (w & 0x7F) != 0)
    cor::error("rel_access_i(%lu): exclusive request over the connection's shared hold\n", obj);
#endif
}

void mark(CID conn, CID sel, const std::vector<EID>& os, size_t n, EID val) {
  for (size_t k = 0; k < n; k++) {
    rcol_ass1(conn, os[k], val);
    if (sel != 0) rcol_ass1(sel, os[k], 1);
  }
}

// Locks os in order; a failure gives back what this call took.
int take(CID lockcol, CID conn, const std::vector<EID>& os, UINT mode, CID sel) {
  for (size_t i = 0; i < os.size(); i++) {
    const int rc = col_lockcol(lockcol, os[i], mode);
    if (rc < 0) {
      for (size_t k = 0; k < i; k++) col_lockcol(lockcol, os[k], LOCK_RELEASE);
      return rc == COL_LOCKBUSY ? RPU_E_LOCKED : rc;
    }
  }
  mark(conn, sel, os, os.size(), 1);
  return 0;
}

// Releases os in order up to the first failure; the set follows the locks.
int give(CID lockcol, CID conn, const std::vector<EID>& os, CID sel) {
  size_t done = 0;
  int rc = 0;
  for (; done < os.size(); done++)
    if ((rc = col_lockcol(lockcol, os[done], LOCK_RELEASE)) < 0) break;
  mark(conn, sel, os, done, 0);
  return rc < 0 ? rc : 0;
}

// One try under mutex 34: nothing outside states 4 and 5; a release's
// positive answer counts as 0.
int access_once(CID objs, EID obj, ARG type, ARG what) {
  if (rdata.rpu_state != 4 && rdata.rpu_state != 5) return 0;
  const int rc = rel_access_trusted(objs, obj, type, what);
  return what == REL_ACC_RELEASE && rc > 0 ? 0 : rc;
}

}  // namespace

// ---- locks ----

void rel_lock(UINT mutnum, UINT rwlock, BOOL wlockf, const char* name COR_SITE_DEF) {
  [[maybe_unused]] const int p = place_of(mutnum, rwlock);
  [[maybe_unused]] const bool shared = mutnum == 0 && !wlockf;
  (void)name;
  // Before the first start-up the engine's locks do not exist.
  if (!cor_tables_ready()) cor::error("rpu_state(): bad state change from 0 to 0\n");
#ifdef CORVANE_LOCKCHECK
  if (p != P_NONE) check_order(p, shared, name);
#endif
  if (mutnum == 40)
    rel_lock40.wrlock();
  else if (mutnum != 0)
    cormut_lock(mutnum COR_SITE_PASS);
  else if (rwlock == 10)
    wlockf ? rel_lock10.wrlock() : rel_lock10.rdlock();
  else if (rwlock != 0)
    wlockf ? corrwl_wrlock(rwlock COR_SITE_PASS) : corrwl_rdlock(rwlock COR_SITE_PASS);
  else
    return;
  if (mutnum != 0 && mutnum != 40) cor_assert_held(CORLK_MUTEX, mutnum);
  if (mutnum == 0 && rwlock != 10) cor_assert_held(CORLK_RWLOCK, rwlock);
#ifdef CORVANE_LOCKCHECK
  if (p != P_NONE) note_taken(p, shared);
#endif
}

BOOL rel_tryrdlock10(const char* name) {
  (void)name;
#ifdef CORVANE_LOCKCHECK
  check_order(P_RW10, true, name);
#endif
  if (!rel_lock10.try_rdlock()) return 0;
#ifdef CORVANE_LOCKCHECK
  note_taken(P_RW10, true);
#endif
  return 1;
}

void rel_unlock(UINT mutnum, UINT rwlock, const char* name) {
  (void)name;
#ifdef CORVANE_LOCKCHECK
  if (const int p = place_of(mutnum, rwlock); p != P_NONE) note_released(p);
#endif
  if (mutnum == 40)
    rel_lock40.unlock();
  else if (mutnum != 0)
    cormut_unlock(mutnum);
  else if (rwlock == 10)
    rel_lock10.unlock();
  else if (rwlock != 0)
    corrwl_unlock(rwlock);
}

void rcormut_lock(UINT mutnum, const char* name COR_SITE_DEF) {
  if (mutnum != 0) rel_lock(mutnum, 0, 0, name COR_SITE_PASS);
}

void rcormut_unlock(UINT mutnum, const char* name) {
  if (mutnum != 0) rel_unlock(mutnum, 0, name);
}

void rel_bggc_access(GID gen, ARG what, const char* msg) {
  (void)gen;
  if (what >= 129 && what <= 134) {
    static constexpr UINT lock_of[] = {7, 8, 6};
    const UINT n = lock_of[(what - 129) / 2];
    rel_lock(0, n, (what - 129) % 2, msg);
  } else if (what >= 135 && what <= 140) {
    static constexpr UINT lock_of[] = {7, 8, 6};
    rel_unlock(0, lock_of[(what - 135) / 2], msg);
  }
}

void rel_lockrec_to_thread() {
#ifdef CORVANE_LOCKCHECK
  // The caller is bound to the session it ends, whatever the life-cycle
  // call it runs in.
  const uint32_t s = col_getdbcnum();
  if (s >= kSessions) return;
  HeldLocks* c = &g_conn_held[s];
  for (int p = 0; p < P_COUNT; p++)
    if (const uint32_t n = c->cnt[p].exchange(0, std::memory_order_relaxed)) {
      t_thread_held.cnt[p].fetch_add(n, std::memory_order_relaxed);
      if (c->shared.load(std::memory_order_relaxed) & (1u << p))
        t_thread_held.shared.fetch_or(1u << p, std::memory_order_relaxed);
    }
  c->shared.store(0, std::memory_order_relaxed);
#endif
}

void rel_lockrec_unbound([[maybe_unused]] BOOL on) {
#ifdef CORVANE_LOCKCHECK
  t_unbound = on != 0;
#endif
}

UINT rel_locks_held() {
#ifdef CORVANE_LOCKCHECK
  uint32_t sh;
  return caller_mask(conn_record(), &sh);
#else
  return 0;
#endif
}

// ---- object access ----

void rel_set_sleep_for_test(int (*sleeper)(uint32_t)) { g_sleeper.store(sleeper, std::memory_order_release); }

int rel_access_i(CID lockcol, CID conn, CID objs, EID obj, ARG what, BOOL loadf, CID sel) {
  if (what == REL_ACC_SHARED || what == REL_ACC_EXCL) {
    // A load's shared requests lock nothing.
    if (loadf && what == REL_ACC_SHARED) return 0;
    const UINT mode = what == REL_ACC_SHARED ? LOCK_SHARED : LOCK_EXCL;
    if (objs == 0) {
      if (holds(conn, obj)) {
        if (what == REL_ACC_EXCL) check_not_shared(lockcol, obj);
        return 0;
      }
      return take(lockcol, conn, {obj}, mode, sel);
    }
    const CID todo = rcol_get_temp(18);
    rcol_difference(todo, objs, conn);
    if (what == REL_ACC_EXCL) {
      const CID had = rcol_get_temp(18);
      rcol_setop(had, objs, conn, SETOP_INTERSECT);
      for (EID o : members(had)) check_not_shared(lockcol, o);
      rcol_free_temp(had);
    }
    const int rc = take(lockcol, conn, members(todo), mode, sel);
    rcol_free_temp(todo);
    return rc;
  }
  if (what != REL_ACC_RELEASE) return RPU_E_BAD_CODE;
  // A load's shared requests were not recorded: their releases find
  // nothing held and are no error.
  if (objs == 0 && obj != 0) {
    if (!holds(conn, obj)) return loadf ? 0 : RPU_E_NOT_HELD;
    return give(lockcol, conn, {obj}, sel);
  }
  if (objs == 0) return give(lockcol, conn, members(conn), sel);
  const CID held = rcol_get_temp(18);
  rcol_setop(held, objs, conn, SETOP_INTERSECT);
  const bool all_held = rcol_included(objs, conn) != 0;
  const int rc = give(lockcol, conn, members(held), sel);
  rcol_free_temp(held);
  if (rc < 0) return rc;
  return all_held || loadf ? 0 : RPU_E_NOT_HELD;
}

int rel_access_trusted(CID objs, EID obj, ARG type, ARG what) {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return RPU_E_NOT_ATTACHED;
  const BOOL loadf = rel_tran_loading();
  if (type == 0 && what == REL_ACC_RELEASE && objs == 0 && obj == 0) {
    const int r = rel_access_i(rdata.lockcol_rels_access, e->conn_rels_access, 0, 0, what, loadf, 0);
    const int d = rel_access_i(rdata.lockcol_doms_access, e->conn_doms_access, 0, 0, what, loadf, 0);
    return r < 0 ? r : d;
  }
  if (type == REL_ACC_REL) return rel_access_i(rdata.lockcol_rels_access, e->conn_rels_access, objs, obj, what, loadf, 0);
  if (type == REL_ACC_DOM) return rel_access_i(rdata.lockcol_doms_access, e->conn_doms_access, objs, obj, what, loadf, 0);
  return RPU_E_BAD_CODE;
}

int rel_access_vec(CID objs, EID obj, ARG type, ARG what) {
  RPU_ENV* e = rel_get_env();
  if (what == REL_ACC_RELEASE) {
    // Inside a statement the access stays until the statement ends.
    if ((e != nullptr && in_statement(e)) || rel_conn_updating_mv()) return 0;
  } else if (what == REL_ACC_SHARED || what == REL_ACC_EXCL) {
    if (e == nullptr) return RPU_E_NOT_ATTACHED;
    if (!e->conn_keep_access_f) return 0;
  } else {
    return RPU_E_BAD_CODE;
  }
  rel_lock(34, 0, 0, "rel_access_vec");
  int rc = access_once(objs, obj, type, what);
  // Only a running collection is waited out, and only after interrupting
  // its unit: then at once, and after sleeps of 1, 2, 4 ... 64 seconds. The
  // caller may hold mutex 40 meanwhile; mutex 34 is given up for each sleep.
  if (rc == RPU_E_LOCKED && what != REL_ACC_RELEASE && !is_collector(e) && rdata.bggc_dbc != -1) {
    rel_abort_trusted(0, REL_TO_INTERRUPT_GC);
    rc = access_once(objs, obj, type, what);
    for (uint32_t sec = 1; rc == RPU_E_LOCKED && sec <= kLastSleep; sec *= 2) {
      if (rel_abort_trusted(0, REL_TO_CHECK)) break;
      rel_unlock(34, 0, "rel_access_vec");
      backoff_sleep(sec);
      rel_lock(34, 0, 0, "rel_access_vec");
      rc = access_once(objs, obj, type, what);
    }
  }
  rel_unlock(34, 0, "rel_access_vec");
  return rc;
}

int rel_access(EID obj, ARG type, ARG what) {
  // The relations every private generation sets up need no access.
  if (type == REL_ACC_REL && rel_init_in_pri(obj)) return 0;
  return rel_access_vec(0, obj, type, what);
}

int rel_access_rel_and_deps(RID rel, ARG what) {
  const EID mvd = rel_lookup_info(0, MVD_REL, WHAT_REL_REL_MASKS);
  if (rpu_is_status(mvd) || mvd == 0 || rcol_empty(mvd)) return rel_access(rel, REL_ACC_REL, what);
  // A view comes with its base relations, a base with the views over it:
  // one request, so the set is taken in ascending order or not at all.
  const EID otype = rel_info_i(0, rel, WHAT_REL_REL_OTYPES);
  const bool view = !rpu_is_status(otype) && otype != RPU_UNSET && (otype & OT_MATERIALIZED) != 0;
  const CID deps = rcol_get_temp(18), objs = rcol_get_temp(18);
  rel_select1(deps, view ? MVD_REL_DEPRELS : MVD_REL_BASERELS, 0, rel);
  if (!rcol_empty(deps)) {
    const EID other = rel_info_i(0, view ? MVD_REL_BASERELS : MVD_REL_DEPRELS, WHAT_ATT_REL_COLS);
    if (!rpu_is_status(other) && other != 0) rcol_entities(objs, other, deps);
  }
  if (!rel_init_in_pri(rel)) rcol_ass1(objs, rel, 1);
  const int rc = rcol_empty(objs) ? 0 : rel_access_vec(objs, 0, REL_ACC_REL, what);
  rcol_free_temp(deps);
  rcol_free_temp(objs);
  return rc;
}

void rel_assign_loadbit(EID obj, ARG type, BOOL val) {
  const bool relf = type == REL_ACC_REL;
  const EID otype = rel_info_i(0, obj, relf ? WHAT_REL_REL_OTYPES : WHAT_DOM_REL_OTYPES);
  if (rpu_is_status(otype) || (otype & OT_ANY_PERMANENT) == 0) return;
  const AID att = relf ? REL_REL_LOADBITS : DOM_REL_LOADBITS;
  // A relation's bits are per generation: the transaction's own copy (a
  // fresh column where its parent had none), so a rollback leaves the
  // public generation's bits as they were.
  if (relf) rel_make_own(att);
  const EID col = rel_info_i(0, att, WHAT_ATT_REL_COLS);
  if (rpu_is_status(col) || col == 0) {
    if (!val) return;
    cor::error("rel_assign_loadbit(%lu %u): no column\n", obj, type);
  }
  rcol_ass1(col, obj, val ? 1 : 0);
}
