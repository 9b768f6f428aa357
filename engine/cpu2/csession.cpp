// Sessions of the column layer: attach and detach, the binding of a session
// to its thread and the check every call makes, the per-session settings,
// deadlines and interrupts, the expanded-key buffer.
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cpuint.h"
#include "engine/mm/mm.h"
#include "engine/str2/sblob.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

void (*g_keywipe_hook)(const uint8_t*, UINT) = nullptr;

// Each key is preceded by the life of its domain id it was set in (16
// bytes keep the heap's alignment for the key).
constexpr UINT kKeyHead = 16;

// Removal counts of domain ids (a leaf mutex: nothing is taken under it).
std::mutex g_life_mu;
std::unordered_map<CID, uint64_t> g_lives;
std::atomic<uint64_t> g_removals{0};

// After every change of what col_envptr answers from (never before it).
void bump_bindstamp() { col_bindstamp.fetch_add(1, std::memory_order_acq_rel); }

// Session dbcnum's environment is taken over by the calling thread.
void bind_session(uint32_t dbcnum, CPU_ENV* env, UINT thrndx) {
  corkey_set(0, dbcnum + 1);
  env->self.store(corthr_self(), std::memory_order_release);
  bump_bindstamp();
  vec_set_user(dbcnum);
  env->thrndx = thrndx;
  col_sessdl[dbcnum].thrndx.store(thrndx, std::memory_order_relaxed);
  vec_nclkinit(dbcnum);
}

}  // namespace

// ---- the session check ----

namespace {

// Inlined into the callers below: col_envptr runs on every relation-layer
// lookup.
[[gnu::always_inline]] inline uint32_t caller_session(CPU_ENV** envp) {
  const auto n = static_cast<uint32_t>(corkey_get(0) - 1);
  if (n >= COL_NSESS) return COL_NOSESS;
  CPU_ENV* env = cdata.sesstbl[n].load(std::memory_order_acquire);
  if (!env) return COL_NOSESS;
  const pthread_t me = pthread_self();
  const pthread_t owner = env->self.load(std::memory_order_acquire);
  if (!pthread_equal(me, owner))
    cor::error("col_getdbcnum(): dbcnum: %u invalid thread: %lu/%lu\n", n, static_cast<unsigned long>(me),
               static_cast<unsigned long>(owner));
  corthr_check_as(me);
  if (envp) *envp = env;
  return n;
}

[[gnu::always_inline]] inline int caller_session_checked(CPU_ENV** envp) {
  if (cdata.cpu_state.load(std::memory_order_acquire) != CPU_ATTACHED) return COL_NOTATTACHED;
  const uint32_t n = caller_session(envp);
  return n == COL_NOSESS ? COL_NOSESSION : static_cast<int>(n);
}

}  // namespace

uint32_t col_session(CPU_ENV** envp) { return caller_session(envp); }

int col_session_checked(CPU_ENV** envp) { return caller_session_checked(envp); }

// ---- attach and detach ----

void col_attach_objvec(CPU_ENV* env) {
  env->COL_ROOTVEC = vec_get(env->DB_ROOTVEC, DBR_OBJECTS);
  env->COL_ROOTVEC->vflag |= REREAD_VFLAG;
}

int col_attach_locked(UINT thrndx, bool objvec) {
  const UINT n = vec_attach();
  if (n == VM_NOMEMORY) return COL_NOMEMORY;
  if (n >= VM_MAXCONN) return COL_NOSESSION;
  auto* env = static_cast<CPU_ENV*>(mm_malloc(sizeof(CPU_ENV)));
  std::construct_at(env);
  COL_TRACE(6, "col_attach(): attach count: %u\n", cdata.attach_cnt);
  if (cdata.attach_cnt++ == 0) cdata.cpu_state = CPU_ATTACHED;
  env->pplndx = COL_NOPPL;
  env->dbz_err = 1;
  env->joinmax = COL_JOINMAX;
  env->lgenp = nullptr;
  env->rpuenv = nullptr;
  // A new session never inherits its predecessor's deadline or parent.
  col_sessdl_reset(n, thrndx);
  bind_session(n, env, thrndx);
  cdata.sesstbl[n].store(env, std::memory_order_release);
  bump_bindstamp();
  cpu_clearstats(env);

  env->DB_ROOTVEC = vec_get(vec_getroot(n), VM_COLROOT_ELT);
  getaddr(env->DB_ROOTVEC);
  // The root's children (free list, maps, object vector) change under other
  // sessions: each is loaded afresh when taken.
  env->DB_ROOTVEC->vflag |= REREAD_VFLAG;
  if (objvec) col_attach_objvec(env);
  env->COL_ITERVEC = vec_gettemp(n);
  c_create(env->COL_ITERVEC, 0);
  env->reg0 = vec_reg0(n);
  col_keybuf_init(env);
  env->COL_KDOMVEC = vec_gettemp(n);
  env->COL_KVALVEC = vec_gettemp(n);
  map_create(env->COL_KVALVEC, 0, 8);
  return static_cast<int>(n);
}

void col_detach_locked(uint32_t dbcnum, CPU_ENV* env) {
  col_keybuf_fini(env);
  vec_freetemp(env->COL_KVALVEC);
  vec_freetemp(env->COL_KDOMVEC);
  vec_freetemp(env->COL_ITERVEC);
  vec_release(env->COL_ROOTVEC);
  freeaddr(env->DB_ROOTVEC);
  vec_release(env->DB_ROOTVEC);
  if (env->lgenp) mm_free(env->lgenp);
  // Out of the table before the environment goes: nothing reaches it after.
  cdata.sesstbl[dbcnum].store(nullptr, std::memory_order_release);
  if (--cdata.attach_cnt == 0) cdata.cpu_state = CPU_MOUNTED;
  bump_bindstamp();
  std::destroy_at(env);
  mm_free(env);
  vec_detach(dbcnum);
  corkey_set(0, COR_NOCONN_KEY);
}

int col_attach() {
  // A thread already bound (to a slot of its own, or to other sessions)
  // keeps its slot when the attach fails.
  const bool wasbound = corkey_get(1) != 0;
  const UINT thr = corthr_bind();
  int n;
  {
    CorMutexGuard g(CPU_STATEMUT);
    const uint32_t st = cdata.cpu_state;
    if ((st != CPU_MOUNTED && st != CPU_ATTACHED) || cdata.dismountf)
      n = COL_NOTMOUNTED;
    else
      n = col_attach_locked(thr, false);
  }
  if (n >= 0) {
    // The object vector's header is read under read-write lock 4, which a
    // session growing the vector holds (not under mutex 30).
    ColRwl g(CPU_ROOTRWL, false);
    col_attach_objvec(cdata.sesstbl[n].load());
  }
  if (n < 0 && !wasbound) corthr_free(thr);
  return n;
}

int col_detach() {
  CPU_ENV* env = nullptr;
  const int n = col_session_checked(&env);
  if (n < 0) return n;
  COL_TRACE(3, "col_detach(): dbcnum: %u\n", static_cast<UINT>(n));
  // Iterators left open would keep their selections locked and flagged.
  col_iter_finish_all(static_cast<uint32_t>(n), env);
  const UINT thr = env->thrndx;
  {
    CorMutexGuard g(CPU_STATEMUT);
    col_detach_locked(static_cast<uint32_t>(n), env);
  }
  corthr_free(thr);
  return 0;
}

// ---- binding and settings ----

uint32_t col_getdbcnum() { return col_session(nullptr); }

int col_dbcnum() { return col_session_checked(nullptr); }

int col_setdbcnum(uint32_t dbcnum) {
  if (cdata.cpu_state.load(std::memory_order_acquire) != CPU_ATTACHED) return COL_NOTATTACHED;
  if (dbcnum >= COL_NSESS) return COL_NOSESSION;
  CPU_ENV* env = cdata.sesstbl[dbcnum].load(std::memory_order_acquire);
  if (!env) return COL_NOSESSION;
  bind_session(dbcnum, env, corthr_bind());
  return 0;
}

std::atomic<uint64_t> col_bindstamp{1};
constinit thread_local COL_ENVMIRROR col_envmirror{};

// What the answer is found under is read before the answer: a change racing
// the check leaves the mirror behind, and the next call comes here again.
void* col_envptr_check() {
  const uint64_t stamp = col_bindstamp.load(std::memory_order_acquire);
  const uint64_t keygen = corkey_gen.load(std::memory_order_acquire);
  CPU_ENV* env = nullptr;
  void* const r = caller_session_checked(&env) < 0 ? nullptr : env->rpuenv;
  const uintptr_t k0 = corkey_get(0), k1 = corkey_get(1);
  col_envmirror = {stamp, keygen, {k0, k1}, r};
  return r;
}

int col_setenvptr(void* rpuenv) {
  CPU_ENV* env = nullptr;
  const int n = col_session_checked(&env);
  if (n < 0) return n;
  env->rpuenv = rpuenv;
  bump_bindstamp();
  return 0;
}

int col_dbz_mode(uint32_t what) {
  CPU_ENV* env = nullptr;
  const int n = col_session_checked(&env);
  if (n < 0) return n;
  if (what != 225 && what != 226) return COL_BADDBZ;
  env->dbz_err = what == 225 ? 1 : 0;
  return 0;
}

int col_join_lim(uint64_t rows) {
  COL_TRACE(3, "col_join_lim(%lu): enter\n", static_cast<unsigned long>(rows));
  ColFrame f("col_join_lim", true);
  if (const int rc = f.check(); rc < 0) return f.ret(rc);
  f.env()->joinmax = rows;
  return f.ret(0);
}

// ---- deadlines, interrupts, sleeping ----

int col_sleep(uint32_t delta) {
  COL_TRACE(3, "col_sleep(%u): enter\n", delta);
  ColFrame f("col_sleep", true);
  const int n = f.check();
  if (n < 0) return f.ret(n);
  const CSESSDL& s = col_sessdl[n];
  const uint32_t wakes = s.wakes.load(std::memory_order_acquire);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(delta);
  // In slices of at most a second: an interrupt whose wake came before the
  // wait began still ends the sleep.
  while (s.wakes.load(std::memory_order_acquire) == wakes) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const auto slice = std::min<int64_t>(left.count(), 1000000);
    corthr_sleep(static_cast<UINT>(slice / 1000000), static_cast<UINT>(slice % 1000000));
  }
  return f.ret(0);
}

int col_timeout(uint32_t delta) {
  const int n = col_session_checked(nullptr);
  if (n < 0) return n;
  CorMutexGuard g(CPU_TIMEOUTMUT);
  col_sessdl[n].timeout.store(col_deadline_after(delta), std::memory_order_relaxed);
  return 0;
}

// Mutex 30 keeps every session it finds attached until it is done; mutex 33
// orders its deadlines against col_timeout's.
int col_interrupt(uint32_t dbcnum) {
  if (cdata.cpu_state.load(std::memory_order_acquire) != CPU_ATTACHED) return COL_NOTATTACHED;
  if (dbcnum >= COL_NSESS) return COL_NOSESSION;
  CorMutexGuard g(CPU_STATEMUT);
  if (!cdata.sesstbl[dbcnum].load(std::memory_order_relaxed)) return COL_NOSESSION;
  {
    CorMutexGuard t(CPU_TIMEOUTMUT);
    const int64_t deadline = col_deadline_after(1);
    for (uint32_t i = 0; i < COL_NSESS; i++) {
      if (!cdata.sesstbl[i].load(std::memory_order_relaxed)) continue;
      if (i == dbcnum || col_sessdl[i].parnum.load(std::memory_order_relaxed) == dbcnum)
        col_sessdl_interrupt(i, deadline);
    }
  }
  // Waiters for an object lock see their interrupt count move.
  col_lock_wakeall();
  return 0;
}

void col_set_parnum(uint32_t dbcnum, uint32_t parnum) {
  CorMutexGuard g(CPU_TIMEOUTMUT);
  col_sessdl[dbcnum].parnum.store(parnum, std::memory_order_relaxed);
  const int64_t t = parnum < COL_NSESS ? col_sessdl[parnum].timeout.load(std::memory_order_relaxed) : 0;
  col_sessdl[dbcnum].timeout.store(t, std::memory_order_relaxed);
}

LGEN* col_lgen(uint32_t dbcnum) {
  CPU_ENV* env = cdata.sesstbl[dbcnum].load(std::memory_order_acquire);
  if (!env->lgenp) {
    const UINT bytes = lob_lgen_size();
    env->lgenp = static_cast<LGEN*>(mm_malloc(bytes));
    std::memset(env->lgenp, 0, bytes);
  }
  return env->lgenp;
}

// ---- statistics ----

void cpu_clearstats(CPU_ENV* envp) {
  if (envp) envp->stats = CPU_STATS{};
}

// ---- expanded keys ----

void col_set_keywipe_hook(void (*hook)(const uint8_t*, UINT)) { g_keywipe_hook = hook; }

void col_keybuf_init(CPU_ENV* envp) { envp->akv_heap = nullptr; }

void col_keybuf_fini(CPU_ENV* envp) {
  // Expanded keys decipher the value stores: none may outlive the session
  // in freed memory.
  for (corblk* b = envp->akv_heap; b; b = b->nxt) {
    auto* data = reinterpret_cast<uint8_t*>(b + 1);
    explicit_bzero(data, b->len);
    if (g_keywipe_hook) g_keywipe_hook(data, b->len);
  }
  cor_freehmem(&envp->akv_heap);
}

void* col_keybuf_put(CPU_ENV* envp, const uint8_t* keyval, uint64_t life) {
  auto* p = static_cast<uint8_t*>(cor_gethmem(&envp->akv_heap, kKeyHead + vs_expkey_len()));
  std::memcpy(p, &life, sizeof life);
  vs_expkey(p + kKeyHead, keyval);
  return p + kKeyHead;
}

void col_keybuf_wipe(void* key) {
  auto* p = static_cast<uint8_t*>(key);
  explicit_bzero(p, vs_expkey_len());
  if (g_keywipe_hook) g_keywipe_hook(p, vs_expkey_len());
}

uint64_t col_dom_life(CID dom) {
  if (g_removals.load(std::memory_order_acquire) == 0) return 0;
  std::lock_guard<std::mutex> g(g_life_mu);
  const auto it = g_lives.find(dom);
  return it == g_lives.end() ? 0 : it->second;
}

void col_dom_ended(CID dom) {
  std::lock_guard<std::mutex> g(g_life_mu);
  g_lives[dom]++;
  g_removals.fetch_add(1, std::memory_order_release);
}

void col_dom_lives_reset() {
  std::lock_guard<std::mutex> g(g_life_mu);
  g_lives.clear();
  g_removals.store(0, std::memory_order_release);
}

uint64_t dom_getkey(uint32_t dbcnum, uint64_t dom) {
  CPU_ENV* env = cdata.sesstbl[dbcnum].load(std::memory_order_acquire);
  if (!env || dom == 0) return 0;
  const BITS ord = bit_pos2cnt(env->COL_KDOMVEC, dom);
  const uint64_t h = ord ? map_get(env->COL_KVALVEC, ord) : 0;
  if (h == 0) return 0;
  uint64_t life = 0;
  std::memcpy(&life, reinterpret_cast<const uint8_t*>(h) - kKeyHead, sizeof life);
  return life == col_dom_life(dom) ? h : 0;
}
