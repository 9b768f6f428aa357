// Thread table and numbered locks.
#include "engine/tst/tmutex.h"

#include <errno.h>
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define COR_HAVE_SANSTACK 1
#endif
#include <sched.h>
#include <time.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

const char* const where_tbl[IO_NKINDS] = {"RD", "RT", "RF", "WR", "WT", "WC", "WF", "UP", "BK"};

corthr* corthrs;
cormut* cormuts;
cor_cv* cor_cvs;
corrwl* corrwls;
corrwl* chlocks;
corkey* corkeys;
corpgl* corpgls;
UINT chlcnt;
UINT pglcnt;
UINT thrcnt;

namespace {

pthread_mutex_t thrtbl_mutex = PTHREAD_MUTEX_INITIALIZER;
constexpr size_t kThreadStack = 524288;
thread_local UINT t_rw0_shared;  // shared holds of read-write lock 0 by this thread

void unlock_quit(void* m) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m)); }

// Condition variables wait on the monotonic clock so a clock step does not
// stretch or cut a timed wait.
int init_cond(pthread_cond_t* cv) {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setpshared(&a, PTHREAD_PROCESS_PRIVATE);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  int rc = pthread_cond_init(cv, &a);
  pthread_condattr_destroy(&a);
  return rc;
}

timespec deadline_after(UINT sec, UINT usec) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t nsec = static_cast<uint64_t>(ts.tv_nsec) + static_cast<uint64_t>(usec) * 1000;
  ts.tv_sec += sec + static_cast<time_t>(nsec / 1000000000);
  ts.tv_nsec = static_cast<long>(nsec % 1000000000);
  return ts;
}

UINT own_slot() { return static_cast<UINT>(corkey_get(1)); }

// A cleared slot fails its thread's binding check: the generation bump makes
// the answers mirrored from that check (col_envptr) be found again.
void clear_slot(corthr& s) {
  s.thrid = 0;
  s.what = 0;
  s.busyf = 0;
  s.sleepf = 0;
  s.record = 0;
  s.errcode = 0;
  s.where = COR_NOIO;
  s.start = nullptr;
  s.args = nullptr;
  s.held = nullptr;
  corkey_gen.fetch_add(1, std::memory_order_acq_rel);
}

void destroy_sleep(corthr& s) {
  if (s.sleepf) {
    pthread_mutex_destroy(&s.sleepm);
    pthread_cond_destroy(&s.sleepcv);
  }
}

// Every thread the engine creates is bound to its slot and serves no
// connection until the column layer says otherwise.
void* thread_trampoline(void* p) {
  // pthread_create stored the handle in the slot before the thread ran.
  auto* slot = static_cast<corthr*>(p);
  corkey_set(0, COR_NOCONN_KEY);
  corkey_set(1, static_cast<UINT>(slot - corthrs));
  return slot->start(slot->args);
}

void* aligned_table(size_t bytes) {
  size_t rounded = (bytes + COR_TBLALIGN - 1) / COR_TBLALIGN * COR_TBLALIGN;
  void* p = std::aligned_alloc(COR_TBLALIGN, rounded ? rounded : COR_TBLALIGN);
  if (!p) cor::error("cor_tables_standalone(): out of memory: %lu bytes\n", static_cast<unsigned long>(bytes));
  std::memset(p, 0, rounded);
  return p;
}

}  // namespace

// ---- lock-order checker ----

// Ranks of the order table in engine/tst/README.md: a thread takes locks in
// rising rank. Equal ranks are one class (page locks, chain locks, PP-lists)
// whose members the holders order among themselves.
namespace {
constexpr UINT RANK_FREE = 0xFFFF;  // never checked (see cor_lockrank)

constexpr UINT mutex_rank(UINT n) {
  switch (n) {
    case 0: return RANK_FREE;  // the crash report: taken anywhere, ends the process
    // Relation layer, in its own order (engine/rpu2/README.md); mutex 40 and
    // read-write lock 10 are its own locks, ranked here for completeness.
    case 40: return 101;
    case 39: return 102;
    case 38: return 105;
    case 37: return 107;
    case 34: return 108;
    case 35: return 109;  // held alone
    case 30: case 31: case 32: case 33: return 200 + n;  // column layer
    case 29: return 300;  // vector manager: attach, detach
    case 11: return 405;  // page manager: engine heap (mm_malloc)
    case 12: return 420;  // data fault-in
    case 13: return 430;  // frame creation and deletion
    case 15: return 440;  // pool frame lists
    case 24: return 450;  // header frames
    case 8: return 460;   // ageing list, frame bindings
    case 9: return 492;   // free pages (page locks under it are tries)
    case 14: return 495;  // pdb
    case 16: case 17: case 18: case 19: case 20: case 21: case 22: return 500;  // PP-lists
    case 23: return 520;  // read-ahead queue
    case 7: return 525;   // mount state, service threads
    case 28: return 530;  // statistics
    case 5: return 600;   // record-file manager: backup file
    case 3: return 610;   // FMDATA, CONFIG, free records
    case 4: return 620;   // temporary records
    case 2: return 700;   // snapshot file system
    case 6: return 710;   // data-file transfers
    case 42: return 900;  // mapped-memory total
    case 1: return 950;   // trace and console output
    // Operation mutexes: a call's shared counter or destination domain,
    // whose adds take the column layer's locks and what lies below them.
    default: return n >= 43 && n <= 170 ? 150 : 990;  // unassigned numbers 990
  }
}

constexpr UINT rwlock_rank(UINT n) {
  switch (n) {
    // Shared around a data-file transfer, after mutex 3 or without it: the
    // crash report waits for it exclusively, so a holder waits for nothing
    // the failing thread may hold but the snapshot file system's own mutexes.
    case 0: return 650;
    case 10: return 100;  // relation layer, as its mutexes above
    case 8: return 103;
    case 7: return 104;
    case 6: return 106;
    case 2: case 3: case 4: case 5: return 200 + n;   // column layer
    case 1: return 410;  // the cache as a whole
    default: return 990;
  }
}
}  // namespace

UINT cor_lockrank(UINT kind, UINT n) {
  switch (kind) {
    case CORLK_MUTEX: return mutex_rank(n);
    case CORLK_RWLOCK: return rwlock_rank(n);
    case CORLK_CHAIN: return 470;
    default: return 490;
  }
}

#ifdef CORVANE_LOCKCHECK

constexpr UINT kLockSetCap = 192;
constexpr UINT kLockSetReserve = 32;  // entries page locks never take

struct corlockentry {
  const char* file;
  const char* func;
  UINT line;
  UINT n;
  uint16_t rank;
  uint8_t kind;
  uint8_t flags;  // LKF_*
};

struct corlockset {
  UINT count;
  UINT overflow;  // page locks past the set's page share, counted only
  UINT waived;    // CorLockOrderWaiver depth
  UINT slot;
  bool crash;     // holds mutex 0: the crash report checks nothing
  corlockentry e[kLockSetCap];
  ~corlockset() {
    if (slot && corthrs && corthrs[slot].held == this) corthrs[slot].held = nullptr;
  }
};

namespace {

enum : uint8_t { LKF_SHARED = 1, LKF_TRY = 2 };

thread_local corlockset t_locks;

void lock_name(char* buf, size_t size, UINT kind, UINT n, uint8_t flags) {
  const char* what = kind == CORLK_MUTEX ? "mutex" : kind == CORLK_RWLOCK ? "read-write lock" : kind == CORLK_CHAIN ? "chain lock" : "page lock";
  const char* mode = (kind == CORLK_RWLOCK || kind == CORLK_CHAIN) ? ((flags & LKF_SHARED) ? " shared" : " exclusive") : "";
  snprintf(buf, size, "%s %u%s%s", what, n, mode, (flags & LKF_TRY) ? " (try)" : "");
}

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void attach_slot(UINT slot) {
  t_locks.slot = slot;
  if (slot >= 1 && slot <= COR_MAXTHR) corthrs[slot].held = &t_locks;
}

[[noreturn]] void order_fault(const char* why, UINT kind, UINT n, uint8_t flags, const cor_site& site, const corlockentry& h) {
  char taken[64], held[64];
  lock_name(taken, sizeof taken, kind, n, flags);
  lock_name(held, sizeof held, h.kind, h.n, h.flags);
  fprintf(stderr,
          "lock order: %s %s (rank %u) at %s:%u in %s while holding %s (rank %u) taken at %s:%u in %s\n", why, taken,
          cor_lockrank(kind, n), base_name(site.file_name()), static_cast<UINT>(site.line()), site.function_name(), held,
          static_cast<UINT>(h.rank), base_name(h.file), h.line, h.func);
#ifdef COR_HAVE_SANSTACK
  __sanitizer_print_stack_trace();  // the whole path to the second lock
#endif
  fflush(stderr);
  cor::error("lock order: %s %s at %s:%u while holding %s taken at %s:%u\n", why, taken, base_name(site.file_name()),
             static_cast<UINT>(site.line()), held, base_name(h.file), h.line);
}

bool holds_mutex(const corlockset& t, UINT n) {
  for (UINT i = 0; i < t.count; i++)
    if (t.e[i].kind == CORLK_MUTEX && t.e[i].n == n) return true;
  return false;
}

// Mutex 8 was taken before held entry i: a lock tried under 8 (mutex 24 by
// getpage and bfalloc) cannot make a holder of 8 wait.
bool under_mutex8(const corlockset& t, UINT i) {
  for (UINT k = 0; k < i; k++)
    if (t.e[k].kind == CORLK_MUTEX && t.e[k].n == 8) return true;
  return false;
}

// The allowed pair of the order table: placing and freeing blocks run under
// the data page's lock and keep the pool frame list (mutex 15) and the
// neighbours' headers (mutex 24) in step.
//
// And a chain lock under page locks while holding mutex 8 (`bfalloc` unhashes
// the pages it took by tries): the only wait for a page lock under a chain
// lock (`oldpage`) holds mutex 8 too.
//
// And the column layer's read-write locks 2-5 and mutexes 31-33 under
// read-write lock 1 held shared (a change of a permanent column): a shared
// hold never waits behind a waiting writer (the reader-first lock), and the
// one exclusive holder, the checkpoint, takes no lock of the column layer.
// Never mutex 30: mount and dismount take lock 1 exclusive under it.
bool allowed_pair(const corlockset& t, const corlockentry& held, UINT kind, UINT n) {
  if (held.kind == CORLK_RWLOCK && held.n == 1 && (held.flags & LKF_SHARED))
    return (kind == CORLK_RWLOCK && n >= 2 && n <= 5) || (kind == CORLK_MUTEX && n >= 31 && n <= 33) ||
           (kind == CORLK_MUTEX && n == 11);
  if (held.kind != CORLK_PAGE) return false;
  if (kind == CORLK_MUTEX) return n == 15 || n == 24;
  return kind == CORLK_CHAIN && holds_mutex(t, 8);
}

// Before a blocking acquisition: the lock must rank at or above every lock
// held, and a lock the thread holds is never taken again (but shared twice).
void check_order(UINT kind, UINT n, uint8_t flags, const cor_site& site) {
  corlockset& t = t_locks;
  if (t.crash || t.waived) return;
  UINT rank = cor_lockrank(kind, n);
  if (rank == RANK_FREE) return;
  // What keeps that pair harmless: from mutex 15 or 24 on to mutex 8 or a
  // chain lock only under mutex 13 (fault-in and pool scans), so such a
  // thread never meets a holder of 8 that waits for a page lock (which
  // holds 13 too, or waits by a try).
  bool to_cache = (kind == CORLK_MUTEX && n == 8) || kind == CORLK_CHAIN;
  for (UINT i = 0; i < t.count; i++) {
    const corlockentry& h = t.e[i];
    if (h.kind == kind && h.n == n) {
      if ((flags & LKF_SHARED) && (h.flags & LKF_SHARED)) continue;
      order_fault("re-taking", kind, n, flags, site, h);
    }
    if (h.rank > rank && !allowed_pair(t, h, kind, n)) order_fault("taking", kind, n, flags, site, h);
    if (to_cache && h.kind == CORLK_MUTEX && (h.n == 15 || h.n == 24) && !holds_mutex(t, 13) && !under_mutex8(t, i))
      order_fault("taking (without mutex 13)", kind, n, flags, site, h);
    // Chain locks have no order among themselves: a second one is taken
    // only under mutex 8 (getpage: the stolen page's old chain), which
    // every thread that holds two at once holds.
    if (kind == CORLK_CHAIN && h.kind == CORLK_CHAIN && !holds_mutex(t, 8))
      order_fault("taking (a second chain lock without mutex 8)", kind, n, flags, site, h);
  }
}

void note_taken(UINT kind, UINT n, uint8_t flags, const cor_site& site) {
  corlockset& t = t_locks;
  UINT rank = cor_lockrank(kind, n);
  if (kind == CORLK_MUTEX && n == 0) t.crash = true;
  if (rank == RANK_FREE) return;
  UINT slot = static_cast<UINT>(corkey_get(1));
  if (slot != t.slot) attach_slot(slot);
  // A checkpoint holds every page it wrote until its commit (thousands after
  // a large load) and takes the record files' locks meanwhile: page locks
  // past the set's page share are counted only, so the family never takes
  // the room of the other kinds.
  if (kind == CORLK_PAGE && t.count >= kLockSetCap - kLockSetReserve) {
    t.overflow++;
    return;
  }
  if (t.count == kLockSetCap) cor::error("lock order: more than %u locks held\n", kLockSetCap);
  t.e[t.count++] = corlockentry{site.file_name(), site.function_name(), static_cast<UINT>(site.line()), n,
                                static_cast<uint16_t>(rank), static_cast<uint8_t>(kind), flags};
}

void note_released(UINT kind, UINT n) {
  corlockset& t = t_locks;
  if (kind == CORLK_MUTEX && n == 0) t.crash = false;
  if (cor_lockrank(kind, n) == RANK_FREE) return;
  for (UINT i = t.count; i-- > 0;) {
    if (t.e[i].kind == kind && t.e[i].n == n) {
      std::memmove(&t.e[i], &t.e[i + 1], (t.count - i - 1) * sizeof(corlockentry));
      t.count--;
      return;
    }
  }
  if (kind == CORLK_PAGE && t.overflow > 0) t.overflow--;
}

}  // namespace

namespace {
std::atomic<void (*)(UINT, UINT)> wait_hook{nullptr};

// Tells the test hook that the calling thread found the lock taken and is
// about to wait for it.
void note_wait(UINT kind, UINT n) {
  if (auto fn = wait_hook.load(std::memory_order_acquire)) fn(kind, n);
}
}  // namespace

void cor_lockcheck_set_wait_hook(void (*fn)(UINT kind, UINT n)) { wait_hook.store(fn, std::memory_order_release); }

#define LOCK_CHECK(kind, n, flags) check_order(kind, n, flags, site)
#define LOCK_WAIT_HOOKED() (wait_hook.load(std::memory_order_relaxed) != nullptr)
#define LOCK_WAITS(kind, n) note_wait(kind, n)
#define LOCK_TAKEN(kind, n, flags) note_taken(kind, n, flags, site)
#define LOCK_RELEASED(kind, n) note_released(kind, n)
// A thread that gives its slot back no longer names it: the slot's next
// owner sets `held`, and this thread's exit must not read it.
#define LOCK_SLOT_FREED() (t_locks.slot = 0)

namespace {
const corlockentry* held_entry(const corlockset& t, UINT kind, UINT n) {
  for (UINT i = 0; i < t.count; i++)
    if (t.e[i].kind == kind && t.e[i].n == n) return &t.e[i];
  return nullptr;
}
[[noreturn]] void held_fault(const char* why, UINT kind, UINT n, const cor_site& site) {
  char name[64];
  lock_name(name, sizeof name, kind, n, 0);
  fprintf(stderr, "lock held: %s %s at %s:%u in %s\n", name, why, base_name(site.file_name()),
          static_cast<UINT>(site.line()), site.function_name());
  fflush(stderr);
  cor::error("lock held: %s %s at %s:%u\n", name, why, base_name(site.file_name()), static_cast<UINT>(site.line()));
}
}  // namespace

void cor_assert_held(UINT kind, UINT n, cor_site site) {
  const corlockset& t = t_locks;
  if (t.crash || cor_lockrank(kind, n) == RANK_FREE || held_entry(t, kind, n)) return;
  if (kind == CORLK_PAGE && t.overflow > 0) return;
  held_fault("expected held", kind, n, site);
}

void cor_assert_not_held(UINT kind, UINT n, cor_site site) {
  const corlockset& t = t_locks;
  if (t.crash || !held_entry(t, kind, n)) return;
  held_fault("expected free", kind, n, site);
}

bool cor_lockcheck_on() { return true; }
UINT cor_lockcheck_held() { return t_locks.count + t_locks.overflow; }
CorLockOrderWaiver::CorLockOrderWaiver() { t_locks.waived++; }
CorLockOrderWaiver::~CorLockOrderWaiver() { t_locks.waived--; }

// Read without the holders' consent, like cormut_dump: a snapshot.
void cor_lockcheck_dump() {
  bool first = true;
  for (UINT i = 1; i <= COR_MAXTHR; i++) {
    const corlockset* t = corthrs[i].busyf ? corthrs[i].held : nullptr;
    if (!t || t->count == 0) continue;
    if (first) {
      test_print("\nLOCKS HELD\n");
      first = false;
    }
    for (UINT k = 0; k < t->count && k < kLockSetCap; k++) {
      const corlockentry& h = t->e[k];
      char name[64];
      lock_name(name, sizeof name, h.kind, h.n, h.flags);
      test_print("%3u %s at %s:%u\n", i, name, base_name(h.file), h.line);
    }
    if (t->overflow) test_print("%3u and %u page locks more\n", i, t->overflow);
  }
}

#else

#define LOCK_CHECK(kind, n, flags) ((void)0)
#define LOCK_WAIT_HOOKED() false
#define LOCK_WAITS(kind, n) ((void)0)
#define LOCK_TAKEN(kind, n, flags) ((void)0)
#define LOCK_RELEASED(kind, n) ((void)0)
#define LOCK_SLOT_FREED() ((void)0)

bool cor_lockcheck_on() { return false; }
UINT cor_lockcheck_held() { return 0; }
CorLockOrderWaiver::CorLockOrderWaiver() {}
CorLockOrderWaiver::~CorLockOrderWaiver() {}
void cor_lockcheck_dump() {}
void cor_lockcheck_set_wait_hook(void (*)(UINT, UINT)) {}

#endif

size_t corthr_size() { return sizeof(corthr); }
size_t cormut_size() { return sizeof(cormut); }
size_t cor_cv_size() { return sizeof(cor_cv); }
size_t corrwl_size() { return sizeof(corrwl); }
size_t corkey_size() { return sizeof(corkey); }
size_t pglock_size() { return sizeof(corpgl); }

void cor_settables(const cortables& t) {
  corthrs = t.thrs;
  cormuts = t.muts;
  cor_cvs = t.cvs;
  corrwls = t.rwls;
  chlocks = t.chls;
  corkeys = t.keys;
  corpgls = t.pgls;
  chlcnt = 0;
  pglcnt = 0;
  thrcnt = 0;
  for (UINT i = 0; i <= COR_MAXTHR; i++) clear_slot(corthrs[i]);
  for (UINT i = 0; i < COR_NMUT; i++) cormut_init(i);
  for (UINT i = 0; i < COR_NCV; i++) cor_cv_init(i);
  for (UINT i = 0; i < COR_NRWL; i++) corrwl_init(i);
  for (UINT i = 0; i < t.nchl; i++) corchl_init(i);
  for (UINT i = 0; i < COR_NKEY; i++) corkey_init(i);
  for (UINT i = 0; i <= t.npages; i++) pglock_init(i);
}

bool cor_tables_ready() { return cormuts != nullptr; }

bool cor_tables_standalone(UINT nchl, UINT npages) {
  if (cor_tables_ready()) return false;
  cortables t{};
  t.thrs = static_cast<corthr*>(aligned_table(sizeof(corthr) * (COR_MAXTHR + 1)));
  t.muts = static_cast<cormut*>(aligned_table(sizeof(cormut) * COR_NMUT));
  t.cvs = static_cast<cor_cv*>(aligned_table(sizeof(cor_cv) * COR_NCV));
  t.rwls = static_cast<corrwl*>(aligned_table(sizeof(corrwl) * COR_NRWL));
  t.chls = static_cast<corrwl*>(aligned_table(sizeof(corrwl) * (nchl ? nchl : 1)));
  t.nchl = nchl;
  t.keys = static_cast<corkey*>(aligned_table(sizeof(corkey) * COR_NKEY));
  t.pgls = static_cast<corpgl*>(aligned_table(sizeof(corpgl) * (npages + 1)));
  t.npages = npages;
  cor_settables(t);
  return true;
}

// ---- thread table ----

void corthr_init(UINT thrnum) {
  if (thrnum == 0 || thrnum > COR_MAXTHR) return;
  clear_slot(corthrs[thrnum]);
}

namespace {

// Claims the lowest free slot for a new thread while more than `reserve`
// slots stay free; 0 when none may be taken.
UINT claim_slot(UINT what, void* (*start)(void*), void* args, UINT reserve) {
  UINT thrnum = 0, nfree = 0;
  pthread_mutex_lock(&thrtbl_mutex);
  for (UINT i = 1; i <= COR_MAXTHR; i++) {
    if (!corthrs[i].busyf) {
      if (thrnum == 0) thrnum = i;
      nfree++;
    }
  }
  if (thrnum == 0 || nfree <= reserve) {
    pthread_mutex_unlock(&thrtbl_mutex);
    return 0;
  }
  corthr& s = corthrs[thrnum];
  if (s.sleepf) {
    pthread_mutex_unlock(&thrtbl_mutex);
    cor::error("corthr_create(): bad state: %u\n", thrnum);
  }
  s.thrid = 0;
  s.what = what;
  s.busyf = 1;
  s.record = 0;
  s.errcode = 0;
  s.where = COR_NOIO;
  s.start = start;
  s.args = args;
  thrcnt++;
  pthread_mutex_unlock(&thrtbl_mutex);
  return thrnum;
}

void release_claim(UINT thrnum) {
  pthread_mutex_lock(&thrtbl_mutex);
  thrcnt--;
  clear_slot(corthrs[thrnum]);
  pthread_mutex_unlock(&thrtbl_mutex);
}

void thread_attrs(pthread_attr_t* attr, UINT what) {
  pthread_attr_init(attr);
  pthread_attr_setstacksize(attr, kThreadStack);
  pthread_attr_setdetachstate(attr, (what & 1) ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  // Bit 1 asks for process scope, which Linux does not have: system scope always.
}

}  // namespace

UINT corthr_trycreate(UINT what, void* (*start)(void*), void* args, UINT reserve) {
  UINT thrnum = claim_slot(what, start, args, reserve);
  if (thrnum == 0) return 0;
  pthread_attr_t attr;
  thread_attrs(&attr, what);
  int rc = pthread_create(&corthrs[thrnum].thrid, &attr, thread_trampoline, &corthrs[thrnum]);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    release_claim(thrnum);
    return 0;
  }
  return thrnum;
}

UINT corthr_create(UINT what, void* (*start)(void*), void* args) {
  UINT thrnum = claim_slot(what, start, args, 0);
  if (thrnum == 0) cor::error("corthr_create(): out of slots\n");
  corthr& s = corthrs[thrnum];

  pthread_attr_t attr;
  thread_attrs(&attr, what);
  int rc = pthread_create(&s.thrid, &attr, thread_trampoline, &s);
  if (rc == EAGAIN) {
    pthread_mutex_t m;
    pthread_cond_t cv;
    if (int e = pthread_mutex_init(&m, nullptr)) cor::error("corthr_create(): sleep mutex init err: %d\n", e);
    if (int e = init_cond(&cv)) cor::error("corthr_create(): sleep convar init err: %d\n", e);
    for (int countdown = 10;;) {
      if (cor_debugary['T'] && testd('T', 'M', 1)) printd(cor_debugary['T'] - 1, 'M', 1, "corthr_create(): sleep 1 second\n");
      pthread_mutex_lock(&m);
      pthread_cleanup_push(unlock_quit, &m);
      timespec ts = deadline_after(1, 0);
      int w;
      do {
        w = pthread_cond_timedwait(&cv, &m, &ts);
      } while (w != 0 && w != ETIMEDOUT);
      pthread_cleanup_pop(1);
      if (--countdown == 0) break;
      rc = pthread_create(&s.thrid, &attr, thread_trampoline, &s);
      if (rc != EAGAIN) break;
    }
    pthread_cond_destroy(&cv);
    pthread_mutex_destroy(&m);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) cor::error("corthr_create(): thrcnt: %u slot: %u thr create err: %d\n", thrcnt, thrnum, rc);
  return thrnum;
}

UINT corthr_bind() {
  pthread_t self = pthread_self();
  UINT thrnum = 0;
  pthread_mutex_lock(&thrtbl_mutex);
  // Only the slot the thread's key names is its own. A search by handle
  // could find the slot of a thread just joined whose handle this thread
  // reuses, before the joiner clears it.
  const UINT own = own_slot();
  if (own >= 1 && own <= COR_MAXTHR && corthrs[own].busyf && pthread_equal(corthrs[own].thrid, self)) thrnum = own;
  if (thrnum == 0) {
    for (UINT i = 1; i <= COR_MAXTHR; i++) {
      if (!corthrs[i].busyf) {
        thrnum = i;
        break;
      }
    }
    if (thrnum == 0) {
      pthread_mutex_unlock(&thrtbl_mutex);
      cor::error("corthr_bind(): out of slots\n");
    }
    corthr& s = corthrs[thrnum];
    s.thrid = self;
    s.what = CORTHR_BOUND;
    s.busyf = 1;
    s.sleepf = 0;
    s.record = 0;
    s.errcode = 0;
    s.where = COR_NOIO;
  }
  pthread_mutex_unlock(&thrtbl_mutex);
  corkey_set(1, thrnum);
  return thrnum;
}

void corthr_free(UINT thrnum) {
  if (thrnum == 0) thrnum = own_slot();
  if (thrnum >= 1 && thrnum <= COR_MAXTHR) {
    pthread_mutex_lock(&thrtbl_mutex);
    corthr& s = corthrs[thrnum];
    if (s.what == CORTHR_BOUND) {
      destroy_sleep(s);
      clear_slot(s);
      if (thrnum == own_slot()) LOCK_SLOT_FREED();
    }
    pthread_mutex_unlock(&thrtbl_mutex);
  }
  corkey_set(1, 0);
}

void corthr_join(UINT thrnum, void** rcp) {
  void* rc = nullptr;
  if (int e = pthread_join(corthrs[thrnum].thrid, &rc)) cor::error("corthr_join(): join error: %d\n", e);
  if (rcp) *rcp = rc;
  pthread_mutex_lock(&thrtbl_mutex);
  thrcnt--;
  destroy_sleep(corthrs[thrnum]);
  clear_slot(corthrs[thrnum]);
  pthread_mutex_unlock(&thrtbl_mutex);
}

// ---- pooled threads ----

namespace {

enum : int { POOL_IDLE, POOL_GIVEN, POOL_RUNNING, POOL_DONE, POOL_QUIT };

// One pooled thread's mailbox, by its slot; the condition variables are
// made with the first thread of the slot and kept.
struct PoolEntry {
  pthread_cond_t job;   // the thread waits here for a routine or its end
  pthread_cond_t done;  // the joiner waits here for the routine's end
  bool made;
  int state;
  void* (*start)(void*);
  void* args;
  void* rc;
};

// Guards the entries, the idle stack and the member list; a leaf (nothing
// is taken under it but thrtbl_mutex in a fork's preparation).
pthread_mutex_t pool_mutex = PTHREAD_MUTEX_INITIALIZER;
PoolEntry pool_entries[COR_MAXTHR + 1];
UINT pool_members[COR_POOLMAX];
UINT pool_count;
UINT pool_idle[COR_POOLMAX];
UINT pool_nidle;
std::once_flag pool_fork_once;

void* pool_main(void*) {
  const UINT me = own_slot();
  (void)pthread_setname_np(pthread_self(), "corpool");
  PoolEntry& e = pool_entries[me];
  pthread_mutex_lock(&pool_mutex);
  for (;;) {
    while (e.state != POOL_GIVEN && e.state != POOL_QUIT) pthread_cond_wait(&e.job, &pool_mutex);
    if (e.state == POOL_QUIT) break;
    void* (*const f)(void*) = e.start;
    void* const a = e.args;
    e.state = POOL_RUNNING;
    pthread_mutex_unlock(&pool_mutex);
    void* const rc = f(a);
    // A routine that detached a session cleared the thread's binding.
    corkey_set(0, COR_NOCONN_KEY);
    corkey_set(1, me);
    pthread_mutex_lock(&pool_mutex);
    e.rc = rc;
    e.state = POOL_DONE;
    pthread_cond_signal(&e.done);
  }
  pthread_mutex_unlock(&pool_mutex);
  return nullptr;
}

// A forked child has none of the parent's pooled threads: their slots are
// freed and the pool starts empty.
void pool_prepare_fork() {
  pthread_mutex_lock(&pool_mutex);
  pthread_mutex_lock(&thrtbl_mutex);
}
void pool_parent_fork() {
  pthread_mutex_unlock(&thrtbl_mutex);
  pthread_mutex_unlock(&pool_mutex);
}
void pool_child_fork() {
  for (UINT i = 0; i < pool_count; i++) {
    clear_slot(corthrs[pool_members[i]]);
    thrcnt--;
  }
  for (PoolEntry& e : pool_entries)
    if (e.made) {
      init_cond(&e.job);
      init_cond(&e.done);
      e.state = POOL_IDLE;
    }
  pool_count = 0;
  pool_nidle = 0;
  pthread_mutex_unlock(&thrtbl_mutex);
  pthread_mutex_unlock(&pool_mutex);
}

}  // namespace

UINT corthr_pool_start(void* (*start)(void*), void* args, UINT reserve) {
  std::call_once(pool_fork_once, [] { pthread_atfork(pool_prepare_fork, pool_parent_fork, pool_child_fork); });
  pthread_mutex_lock(&pool_mutex);
  if (pool_nidle > 0) {
    const UINT t = pool_idle[--pool_nidle];
    PoolEntry& e = pool_entries[t];
    e.start = start;
    e.args = args;
    e.state = POOL_GIVEN;
    pthread_cond_signal(&e.job);
    pthread_mutex_unlock(&pool_mutex);
    return t;
  }
  if (pool_count >= COR_POOLMAX) {
    pthread_mutex_unlock(&pool_mutex);
    return 0;
  }
  // The member's place is held while the slot is claimed outside the lock.
  const UINT place = pool_count++;
  pool_members[place] = 0;
  pthread_mutex_unlock(&pool_mutex);
  const UINT t = claim_slot(0, pool_main, nullptr, reserve);
  pthread_mutex_lock(&pool_mutex);
  bool started = false;
  if (t != 0) {
    PoolEntry& e = pool_entries[t];
    if (!e.made) {
      if (init_cond(&e.job) != 0 || init_cond(&e.done) != 0) cor::error("corthr_pool_start(): convar init err\n");
      e.made = true;
    }
    e.start = start;
    e.args = args;
    e.state = POOL_GIVEN;
    pthread_attr_t attr;
    thread_attrs(&attr, 0);
    started = pthread_create(&corthrs[t].thrid, &attr, thread_trampoline, &corthrs[t]) == 0;
    pthread_attr_destroy(&attr);
    if (started) pool_members[place] = t;
  }
  if (!started) {
    // The last place is moved into the unused one.
    pool_members[place] = pool_members[--pool_count];
    if (t != 0) {
      pool_entries[t].state = POOL_IDLE;
      release_claim(t);
    }
  }
  pthread_mutex_unlock(&pool_mutex);
  return started ? t : 0;
}

void corthr_pool_join(UINT thrnum, void** rcp) {
  PoolEntry& e = pool_entries[thrnum];
  pthread_mutex_lock(&pool_mutex);
  while (e.state != POOL_DONE) pthread_cond_wait(&e.done, &pool_mutex);
  if (rcp) *rcp = e.rc;
  e.state = POOL_IDLE;
  pool_idle[pool_nidle++] = thrnum;
  pthread_mutex_unlock(&pool_mutex);
}

bool corthr_pool_cancel(UINT thrnum) {
  PoolEntry& e = pool_entries[thrnum];
  pthread_mutex_lock(&pool_mutex);
  const bool taken_back = e.state == POOL_GIVEN;
  if (taken_back) {
    e.state = POOL_IDLE;
    pool_idle[pool_nidle++] = thrnum;
  }
  pthread_mutex_unlock(&pool_mutex);
  return taken_back;
}

UINT corthr_pool_size() {
  pthread_mutex_lock(&pool_mutex);
  const UINT n = pool_count;
  pthread_mutex_unlock(&pool_mutex);
  return n;
}

void corthr_pool_drain() {
  UINT quit[COR_POOLMAX];
  pthread_mutex_lock(&pool_mutex);
  const UINT n = pool_nidle;
  for (UINT i = 0; i < n; i++) {
    const UINT t = quit[i] = pool_idle[i];
    pool_entries[t].state = POOL_QUIT;
    pthread_cond_signal(&pool_entries[t].job);
    for (UINT k = 0; k < pool_count; k++)
      if (pool_members[k] == t) {
        pool_members[k] = pool_members[--pool_count];
        break;
      }
  }
  pool_nidle = 0;
  pthread_mutex_unlock(&pool_mutex);
  for (UINT i = 0; i < n; i++) {
    corthr_join(quit[i], nullptr);
    pthread_mutex_lock(&pool_mutex);
    pool_entries[quit[i]].state = POOL_IDLE;
    pthread_mutex_unlock(&pool_mutex);
  }
}

void corthr_sleep(UINT sec, UINT usec) {
  UINT thrnum = own_slot();
  if (thrnum < 1 || thrnum > COR_MAXTHR) return;
  corthr& s = corthrs[thrnum];
  // Made under the table mutex: corthr_wake from another thread must never
  // see the sleep mutex half made.
  pthread_mutex_lock(&thrtbl_mutex);
  if (!s.sleepf) {
    int e = pthread_mutex_init(&s.sleepm, nullptr);
    int c = e ? 0 : init_cond(&s.sleepcv);
    if (e || c) {
      pthread_mutex_unlock(&thrtbl_mutex);
      if (e) cor::error("corthr_sleep(): slot: %u mutex init err: %d\n", thrnum - 1, e);
      cor::error("corthr_sleep(): slot: %u convar init err: %d\n", thrnum - 1, c);
    }
    s.sleepf = 1;
  }
  pthread_mutex_unlock(&thrtbl_mutex);
  timespec ts = deadline_after(sec, usec);
  pthread_mutex_lock(&s.sleepm);
  pthread_cleanup_push(unlock_quit, &s.sleepm);
  int w;
  do {
    w = pthread_cond_timedwait(&s.sleepcv, &s.sleepm, &ts);
  } while (w != 0 && w != ETIMEDOUT);
  pthread_cleanup_pop(1);
}

void corthr_wake(UINT thrnum) {
  corthr& s = corthrs[thrnum];
  // The table mutex keeps the sleep mutex from being made or destroyed
  // meanwhile (table mutex before sleep mutex).
  pthread_mutex_lock(&thrtbl_mutex);
  if (s.sleepf) {
    // Under the sleep mutex, so a wake between the sleeper's deadline
    // computation and its wait is not lost.
    pthread_mutex_lock(&s.sleepm);
    pthread_cond_signal(&s.sleepcv);
    pthread_mutex_unlock(&s.sleepm);
  }
  pthread_mutex_unlock(&thrtbl_mutex);
}

void corthr_cancel(UINT thrnum) {
  int rc = pthread_cancel(corthrs[thrnum].thrid);
  if (rc != 0 && rc != ESRCH) cor::error("corthr_cancel(): rc: %d\n", rc);
}

void corthr_check_failed(UINT thrnum) {
  corthr* s = (thrnum >= 1 && thrnum <= COR_MAXTHR) ? &corthrs[thrnum] : nullptr;
  cor::error("corthr_check(): bad binding: thrnum: %u busyf: %u thrid: %p\n", thrnum, s ? s->busyf : 0,
             s ? reinterpret_cast<void*>(s->thrid) : nullptr);
}

pthread_t corthr_self() { return pthread_self(); }
void corthr_yield() { sched_yield(); }
void corthr_name(UINT thrnum, const char* name) {
  if (thrnum < 1 || thrnum > COR_MAXTHR || name == nullptr || !corthrs[thrnum].busyf) return;
  // The system keeps 15 bytes of a thread's name (ps -L, /proc): the word
  // "_thread" goes first, so that numbered threads stay apart.
  std::string n(name);
  if (n.size() > 15)
    if (size_t at = n.find("_thread"); at != std::string::npos) n.erase(at, 7);
  n.resize(std::min<size_t>(n.size(), 15));
  (void)pthread_setname_np(corthrs[thrnum].thrid, n.c_str());
}

void corthr_record(UINT record, UINT where) {
  UINT thrnum = own_slot();
  corthr& s = corthrs[thrnum];
  if (s.errcode == COR_IOACTIVE) cor::error("corthr_record(): I/O in progress: thrnum: %u record: %#x\n", thrnum, s.record);
  s.record = record;
  s.errcode = COR_IOACTIVE;
  s.where = where;
}

void corthr_errcode(UINT record, UINT errcode) {
  UINT thrnum = own_slot();
  corthr& s = corthrs[thrnum];
  if (s.errcode != COR_IOACTIVE || s.record != record) {
    cor::error("corthr_errcode(): bad call: thrnum: %u (%#x,%d)/(%#x,%d)\n", thrnum, record, static_cast<int>(errcode),
               s.record, static_cast<int>(s.errcode));
  }
  s.errcode = errcode;
}

void corthr_io_dump() {
  bool first = true;
  for (UINT i = 1; i <= COR_MAXTHR; i++) {
    const corthr& s = corthrs[i];
    if (!s.busyf || s.where == COR_NOIO) continue;
    if (first) {
      test_print("\nIO STATE\n");
      test_print("thr  w   record err\n");
      test_print("--- -- -------- ---\n");
      first = false;
    }
    const char* kind = s.where < IO_NKINDS ? where_tbl[s.where] : "??";
    if (s.errcode == COR_IOACTIVE)
      test_print("%3u %s %#8x active\n", i, kind, s.record);
    else
      test_print("%3u %s %#8x %d\n", i, kind, s.record, static_cast<int>(s.errcode));
  }
}

void corthr_stk() {
  UINT self = own_slot();
  for (UINT i = 1; i <= COR_MAXTHR; i++)
    if (corthrs[i].busyf && i != self) test_print("\nMACHINE STACK - NOT IMPLEMENTED\n");
}

// ---- numbered mutexes ----

void cormut_init(UINT n) {
  if (n >= COR_NMUT) return;
  cormut& m = cormuts[n];
  m.cnt = 0;
  m.dbcnum = 99999;
  m.retrys = 0;
  if (int e = pthread_mutex_init(&m.mutex, nullptr)) cor::error("cormut_init(): mut: %u init failure: %d\n", n, e);
}

void cormut_lock(UINT n COR_SITE_DEF) {
  cormut& m = cormuts[n];
  LOCK_CHECK(CORLK_MUTEX, n, 0);
  if (LOCK_WAIT_HOOKED() && pthread_mutex_trylock(&m.mutex) == 0) {
    m.cnt = ~m.cnt;
    LOCK_TAKEN(CORLK_MUTEX, n, 0);
    return;
  }
  LOCK_WAITS(CORLK_MUTEX, n);
  if (int e = pthread_mutex_lock(&m.mutex)) cor::error("cormut_lock(): mut: %u lock failure: %d\n", n, e);
  m.cnt = ~m.cnt;
  LOCK_TAKEN(CORLK_MUTEX, n, 0);
}

void cormut_unlock(UINT n) {
  cormut& m = cormuts[n];
  LOCK_RELEASED(CORLK_MUTEX, n);
  m.cnt = -m.cnt;
  if (int e = pthread_mutex_unlock(&m.mutex)) cor::error("cormut_unlock(): mut: %u unlock failure: %d\n", n, e);
}

int cormut_trylock(UINT n COR_SITE_DEF) {
  cormut& m = cormuts[n];
  int e = pthread_mutex_trylock(&m.mutex);
  if (e == EBUSY) return 0;
  if (e) cor::error("cormut_trylock(): mut: %u lock failure: %d\n", n, e);
  m.cnt = ~m.cnt;
  LOCK_TAKEN(CORLK_MUTEX, n, 2);
  return 1;
}

void cormut_dump() {
  test_print("mutex      count state owner\n");
  test_print("----- ---------- ----- -----\n");
  for (UINT i = 0; i < COR_NMUT; i++) {
    int64_t cnt = cormuts[i].cnt;  // read without the lock: a snapshot
    if (cnt == 0) continue;
    bool held = cnt < 0;
    test_print("%5u %10ld %5s %5u\n", i, static_cast<long>(held ? -cnt : cnt), held ? "lock" : "free", cormuts[i].dbcnum);
  }
}

// ---- condition variables ----

void cor_cv_init(UINT n) {
  if (n > COR_NCV - 1) return;
  cor_cvs[n].waiters = 0;
  if (int e = init_cond(&cor_cvs[n].cv)) cor::error("cor_cv_init(): convar: %u init failure: %d\n", n, e);
}

namespace {

// Waits on cv with the waiter counted; a cancelled waiter unlocks m.
void counted_wait(pthread_cond_t* cv, pthread_mutex_t* m, UINT* waiters) {
  ++*waiters;
  pthread_cleanup_push(unlock_quit, m);
  while (pthread_cond_wait(cv, m) != 0) {
  }
  pthread_cleanup_pop(0);
  --*waiters;
}

}  // namespace

// The wait gives the mutex up and takes it back; its count stays as it was.
void cor_cv_wait(UINT mutnum, UINT cvnum) {
  counted_wait(&cor_cvs[cvnum].cv, &cormuts[mutnum].mutex, &cor_cvs[cvnum].waiters);
}

int cor_cv_timedwait(UINT mutnum, UINT cvnum, UINT msec) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += msec / 1000;
  until.tv_nsec += static_cast<long>(msec % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000L;
  }
  cor_cv& c = cor_cvs[cvnum];
  ++c.waiters;
  int rc;
  pthread_cleanup_push(unlock_quit, &cormuts[mutnum].mutex);
  rc = pthread_cond_timedwait(&c.cv, &cormuts[mutnum].mutex, &until);
  pthread_cleanup_pop(0);
  --c.waiters;
  return rc == ETIMEDOUT ? 1 : 0;
}

void cor_cv_signal(UINT cvnum, UINT what) {
  if (what == COR_CV_ONE)
    pthread_cond_signal(&cor_cvs[cvnum].cv);
  else
    pthread_cond_broadcast(&cor_cvs[cvnum].cv);
}

// ---- read-write locks ----

void corrwl_init(UINT n) {
  if (n >= COR_NRWL) return;
  if (int e = pthread_rwlock_init(&corrwls[n].rwlock, nullptr)) cor::error("corrwl_init(): rwlock: %u init failure: %d\n", n, e);
}

void corrwl_rdlock(UINT n COR_SITE_DEF) {
  LOCK_CHECK(CORLK_RWLOCK, n, 1);
  if (int e = pthread_rwlock_rdlock(&corrwls[n].rwlock)) cor::error("corrwl_rdlock(): rwlock: %u failure: %d\n", n, e);
  if (n == 0) t_rw0_shared++;
  LOCK_TAKEN(CORLK_RWLOCK, n, 1);
}

void corrwl_wrlock(UINT n COR_SITE_DEF) {
  LOCK_CHECK(CORLK_RWLOCK, n, 0);
  if (int e = pthread_rwlock_wrlock(&corrwls[n].rwlock)) cor::error("corrwl_wrlock(): rwlock: %u failure: %d\n", n, e);
  LOCK_TAKEN(CORLK_RWLOCK, n, 0);
}

void corrwl_wrlock_brief(UINT n COR_SITE_DEF) {
  LOCK_CHECK(CORLK_RWLOCK, n, 0);
  // A sleeper's wake-up on a loaded machine outlasts such a hold many times.
  int e = EBUSY;
  for (int i = 0; i < 256 && (e = pthread_rwlock_trywrlock(&corrwls[n].rwlock)) == EBUSY; i++) __builtin_ia32_pause();
  if (e == EBUSY) e = pthread_rwlock_wrlock(&corrwls[n].rwlock);
  if (e) cor::error("corrwl_wrlock(): rwlock: %u failure: %d\n", n, e);
  LOCK_TAKEN(CORLK_RWLOCK, n, 0);
}

void corrwl_unlock(UINT n) {
  LOCK_RELEASED(CORLK_RWLOCK, n);
  if (n == 0 && t_rw0_shared > 0) t_rw0_shared--;
  if (int e = pthread_rwlock_unlock(&corrwls[n].rwlock)) cor::error("corrwl_unlock(): rwlock: %u failure: %d\n", n, e);
}

int corrwl_tryrdlock(UINT n COR_SITE_DEF) {
  if (pthread_rwlock_tryrdlock(&corrwls[n].rwlock) != 0) return 0;
  if (n == 0) t_rw0_shared++;
  LOCK_TAKEN(CORLK_RWLOCK, n, 3);
  return 1;
}

int corrwl_trywrlock(UINT n COR_SITE_DEF) {
  if (pthread_rwlock_trywrlock(&corrwls[n].rwlock) != 0) return 0;
  LOCK_TAKEN(CORLK_RWLOCK, n, 2);
  return 1;
}

UINT corrwl0_own_shared() { return t_rw0_shared; }

// ---- chained locks ----

void corchl_init(UINT n) {
  if (n + 1 > chlcnt) chlcnt = n + 1;
  if (int e = pthread_rwlock_init(&chlocks[n].rwlock, nullptr)) cor::error("corchl_init(): rwlock: %u init failure: %d\n", n, e);
}

void corchl_rdlock(UINT n COR_SITE_DEF) {
  LOCK_CHECK(CORLK_CHAIN, n, 1);
  if (int e = pthread_rwlock_rdlock(&chlocks[n].rwlock)) cor::error("corchl_rdlock(): rwlock: %u failure: %d\n", n, e);
  LOCK_TAKEN(CORLK_CHAIN, n, 1);
}

void corchl_wrlock(UINT n COR_SITE_DEF) {
  LOCK_CHECK(CORLK_CHAIN, n, 0);
  if (int e = pthread_rwlock_wrlock(&chlocks[n].rwlock)) cor::error("corchl_wrlock(): rwlock: %u failure: %d\n", n, e);
  LOCK_TAKEN(CORLK_CHAIN, n, 0);
}

void corchl_unlock(UINT n) {
  LOCK_RELEASED(CORLK_CHAIN, n);
  if (int e = pthread_rwlock_unlock(&chlocks[n].rwlock)) cor::error("corchl_unlock(): rwlock: %u failure: %d\n", n, e);
}

// ---- thread-specific keys ----

// Generation 0 is "no keys yet": every mirror starts there and reads 0.
std::atomic<uint64_t> corkey_gen{0};
constinit thread_local corkey_mirror corkey_tls{};

void corkey_init(UINT n) {
  if (n > COR_NKEY - 1) return;
  if (int e = pthread_key_create(&corkeys[n].key, nullptr)) cor::error("corkey_init(): key: %u init failure: %d\n", n, e);
  corkey_gen.fetch_add(1, std::memory_order_acq_rel);
}

// The generation is read before the keys: a start-up racing the reread
// leaves the mirror behind, and the next read comes here again.
uintptr_t corkey_reread(UINT n) {
  corkey_mirror& m = corkey_tls;
  const uint64_t gen = corkey_gen.load(std::memory_order_acquire);
  for (UINT i = 0; i < COR_NKEY; i++)
    m.vals[i] = corkeys ? reinterpret_cast<uintptr_t>(pthread_getspecific(corkeys[i].key)) : 0;
  m.gen = gen;
  return m.vals[n];
}

void corkey_set(UINT n, uintptr_t value) {
  pthread_setspecific(corkeys[n].key, reinterpret_cast<void*>(value));
  if (corkey_tls.gen == corkey_gen.load(std::memory_order_acquire))
    corkey_tls.vals[n] = value;
  else
    corkey_reread(n);
}

// ---- page locks ----

namespace {

// A page lock is a lock word and a futex, not a pthread mutex: the release
// build takes and gives back an uncontended one inline (tmutex.h), one atomic
// each, and a row's write takes some thousand of them. ThreadSanitizer sees
// the atomics as synchronisation (every race check stays as it was) but not
// as locks: its lock-order detector keeps at most 64 held locks a thread and
// stops the run past them, and a checkpoint holds every page it wrote until
// its commit. The engine's checker orders them (rank 490, one class).
std::atomic_ref<uint32_t> futex_word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }
void futex_call(uint32_t* w, int op, uint32_t val) { syscall(SYS_futex, w, op, val, nullptr, nullptr, 0); }

// Lock word: 0 free, 1 held, 2 held with waiters.
bool pgl_try(corpgl& p) {
  uint32_t free = 0;
  return futex_word(p.futex_state).compare_exchange_strong(free, 1, std::memory_order_acquire,
                                                           std::memory_order_relaxed);
}
void pgl_lock(corpgl& p) {
  if (pgl_try(p)) return;
  while (futex_word(p.futex_state).exchange(2, std::memory_order_acquire) != 0)
    futex_call(&p.futex_state, FUTEX_WAIT_PRIVATE, 2);
}
void pgl_unlock(corpgl& p) {
  if (futex_word(p.futex_state).exchange(0, std::memory_order_release) == 2)
    futex_call(&p.futex_state, FUTEX_WAKE_PRIVATE, 1);
}
// The wake count is read under the lock, and changed only under it: a
// signal after this wait's read changes it, so the futex wait returns.
void pgl_wait(corpgl& p) {
  uint32_t seq = futex_word(p.futex_seq).load(std::memory_order_relaxed);
  ++p.waiters;
  pgl_unlock(p);
  futex_call(&p.futex_seq, FUTEX_WAIT_PRIVATE, seq);
  pgl_lock(p);
  --p.waiters;
}
void pgl_signal(corpgl& p) {
  futex_word(p.futex_seq).fetch_add(1, std::memory_order_relaxed);
  futex_call(&p.futex_seq, FUTEX_WAKE_PRIVATE, p.waiters == 1 ? 1 : INT32_MAX);
}

}  // namespace

void pglock_init(UINT page) {
  if (page > pglcnt) pglcnt = page;
  corpgl& p = corpgls[page];
  p.waiters = 0;
  p.futex_state = 0;
  p.futex_seq = 0;
}

#ifdef CORVANE_LOCKCHECK
void pglock_get(UINT page COR_SITE_DEF) {
  LOCK_CHECK(CORLK_PAGE, page, 0);
  if (LOCK_WAIT_HOOKED() && pgl_try(corpgls[page])) {
    LOCK_TAKEN(CORLK_PAGE, page, 0);
    return;
  }
  LOCK_WAITS(CORLK_PAGE, page);
  pgl_lock(corpgls[page]);
  LOCK_TAKEN(CORLK_PAGE, page, 0);
}

void pglock_free(UINT page) {
  LOCK_RELEASED(CORLK_PAGE, page);
  pgl_unlock(corpgls[page]);
}
#else
void pglock_get_contended(UINT page) {
  corpgl& p = corpgls[page];
  while (futex_word(p.futex_state).exchange(2, std::memory_order_acquire) != 0)
    futex_call(&p.futex_state, FUTEX_WAIT_PRIVATE, 2);
}

void pglock_wake(UINT page) { futex_call(&corpgls[page].futex_state, FUTEX_WAKE_PRIVATE, 1); }
#endif

int pglock_tryget(UINT page COR_SITE_DEF) {
  if (!pgl_try(corpgls[page])) return 0;
  LOCK_TAKEN(CORLK_PAGE, page, 2);
  return 1;
}

void pglock_wait(UINT page) { pgl_wait(corpgls[page]); }

void pglock_signal(UINT page) {
  corpgl& p = corpgls[page];
  if (p.waiters == 0) return;
  pgl_signal(p);
}
