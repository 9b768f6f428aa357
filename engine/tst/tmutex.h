// Engine thread table and numbered locks.
//
// Every engine thread holds a slot of one thread table; every lock is named by
// a small number in one of a few fixed tables. Any failure of a primitive is an
// internal inconsistency and ends the process through cor::error.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The lock-order checker of the test builds (CORVANE_LOCKCHECK, set with the
// sanitizers). Every lock call then carries its caller's place, so a fault
// names where both locks were taken; the release build passes nothing.
#ifdef CORVANE_LOCKCHECK
#include <source_location>
using cor_site = std::source_location;
#define COR_SITE , cor_site site = cor_site::current()
#define COR_SITE_DEF , cor_site site
#define COR_SITE_PASS , site
#else
#define COR_SITE
#define COR_SITE_DEF
#define COR_SITE_PASS
#endif

using UINT = uint32_t;

constexpr UINT COR_MAXTHR = 512;   // thread slots 1..512
constexpr UINT COR_NMUT = 171;     // mutexes 0..170
constexpr UINT COR_NOMUTEX = 171;  // callers pass this to mean "no mutex"
constexpr UINT COR_NCV = 4;        // condition variables 0..3
constexpr UINT COR_NRWL = 12;      // read-write locks 0..11
constexpr UINT COR_NKEY = 2;       // thread-specific keys 0 and 1
constexpr UINT COR_TBLALIGN = 128; // every table starts on this boundary

constexpr UINT COR_NOIO = 99;              // `where` of a slot with no I/O recorded
constexpr UINT COR_IOACTIVE = 0xDEADBABE;  // `errcode` while an I/O is in flight
constexpr UINT CORTHR_BOUND = 4;           // `what` of a slot taken by corthr_bind
constexpr UINT COR_NOCONN_KEY = 128;       // key 0 of a thread that serves no connection

// Record I/O kinds, index into where_tbl.
enum : UINT { IO_RD = 0, IO_RT, IO_RF, IO_WR, IO_WT, IO_WC, IO_WF, IO_UP, IO_BK, IO_NKINDS };
extern const char* const where_tbl[IO_NKINDS];

struct corthr {
  pthread_mutex_t sleepm;
  pthread_t thrid;
  UINT what;
  UINT busyf;
  UINT sleepf;
  UINT record;
  UINT errcode;
  UINT where;
  pthread_cond_t sleepcv;
  // Start routine handed from corthr_create to the new thread.
  void* (*start)(void*);
  void* args;
  // The locks the slot's thread holds (test builds: the lock-order checker's
  // set, which `cor_lockcheck_dump` prints; null otherwise).
  struct corlockset* held;
};

struct cormut {
  pthread_mutex_t mutex;
  int64_t cnt;  // held: negative; magnitude = acquisitions since start
  UINT dbcnum;
  UINT retrys;
};

struct cor_cv {
  pthread_cond_t cv;
  UINT waiters;
};

struct corrwl {
  pthread_rwlock_t rwlock;
};

struct corkey {
  pthread_key_t key;
};

// A page lock per cache line: lookups of disjoint frames lock and unlock
// neighbouring page locks at once. The lock word (0 free, 1 held, 2 held
// with waiters) and the wake count of pglock_wait are futexes (tmutex.cpp).
struct alignas(64) corpgl {
  uint32_t futex_state;
  uint32_t futex_seq;
  UINT waiters;
};

// The tables; valid once cor_settables has run.
extern corthr* corthrs;
extern cormut* cormuts;
extern cor_cv* cor_cvs;
extern corrwl* corrwls;
extern corrwl* chlocks;
extern corkey* corkeys;
extern corpgl* corpgls;
extern UINT chlcnt;
extern UINT pglcnt;
extern UINT thrcnt;

size_t corthr_size();
size_t cormut_size();
size_t cor_cv_size();
size_t corrwl_size();
size_t corkey_size();
size_t pglock_size();

// Hands the table areas to the support layer and initialises every entry:
// slots 1..512, mutexes 0..170, condition variables 0..3, read-write locks
// 0..11, chained locks 0..nchl-1, keys 0 and 1, page locks 0..npages.
// `thrs` holds COR_MAXTHR + 1 entries (entry 0 unused).
struct cortables {
  corthr* thrs;
  cormut* muts;
  cor_cv* cvs;
  corrwl* rwls;
  corrwl* chls;
  UINT nchl;
  corkey* keys;
  corpgl* pgls;
  UINT npages;
};
void cor_settables(const cortables& t);

// Allocates the tables on their own (no page cache) and hands them over. The
// areas live as long as the process. Returns false when tables already exist.
bool cor_tables_standalone(UINT nchl, UINT npages);
bool cor_tables_ready();

// Thread table.
void corthr_init(UINT thrnum);
UINT corthr_create(UINT what, void* (*start)(void*), void* args);
// As corthr_create, but only while more than `reserve` slots stay free, and
// never fatal: 0 when no thread was started (the caller does the work).
UINT corthr_trycreate(UINT what, void* (*start)(void*), void* args, UINT reserve);
// The calling thread's slot: the one its key names (a created thread's, or
// one bound before), else a free one taken as bound.
UINT corthr_bind();
void corthr_free(UINT thrnum);
void corthr_join(UINT thrnum, void** rcp);
void corthr_sleep(UINT sec, UINT usec);
void corthr_wake(UINT thrnum);
void corthr_cancel(UINT thrnum);
// Fatal unless the calling thread is bound to the slot its key names (inline:
// every column-layer call makes it).
void corthr_check_failed(UINT thrnum);
inline void corthr_check_as(pthread_t self);
inline void corthr_check() { corthr_check_as(pthread_self()); }
pthread_t corthr_self();
void corthr_yield();
// Gives slot thrnum's thread the system name shown by ps -L and in /proc:
// at most 15 bytes, a longer name first losing its word "_thread". A free
// slot or a null name is left alone.
void corthr_name(UINT thrnum, const char* name);

// Pooled threads: engine threads that, their routine done, wait for the
// next instead of ending, so a partitioned call pays a hand-over, not a
// thread's creation, per worker. corthr_pool_start hands start(args) to an
// idle pooled thread, or to a new one while fewer than COR_POOLMAX exist
// and more than `reserve` slots stay free; 0 when none was given it (the
// caller does the work). The answer (the thread's slot) is given back to
// corthr_pool_join, which waits for the routine's end and hands back its
// result; the thread is idle again after that. Before each routine a
// pooled thread's keys are those of a created thread (key 0 = 128, key 1 =
// its slot) and it holds no lock; a routine must end holding none. Idle
// pooled threads are named "corpool" and live until corthr_pool_drain or
// the process ends; a forked child starts with none.
constexpr UINT COR_POOLMAX = 64;
UINT corthr_pool_start(void* (*start)(void*), void* args, UINT reserve);
void corthr_pool_join(UINT thrnum, void** rcp);
// In place of the join: takes the routine back if its thread has not begun
// it (true: it never runs, the thread is idle again), else false (join it).
bool corthr_pool_cancel(UINT thrnum);
// Pooled threads that exist, idle or at work.
UINT corthr_pool_size();
// Ends the idle pooled threads and waits for their ends (tests, shutdown).
void corthr_pool_drain();
void corthr_record(UINT record, UINT where);
void corthr_errcode(UINT record, UINT errcode);
void corthr_io_dump();
void corthr_stk();

// Numbered mutexes.
void cormut_init(UINT n);
void cormut_lock(UINT n COR_SITE);
void cormut_unlock(UINT n);
int cormut_trylock(UINT n COR_SITE);
void cormut_dump();

// Numbered condition variables.
void cor_cv_init(UINT n);
void cor_cv_wait(UINT mutnum, UINT cvnum);
void cor_cv_signal(UINT cvnum, UINT what);
// As cor_cv_wait for at most msec milliseconds (monotonic clock): 1 when the
// time ran out, 0 when woken (spurious wakes included; waiters test their
// condition again either way).
int cor_cv_timedwait(UINT mutnum, UINT cvnum, UINT msec);
constexpr UINT COR_CV_ONE = 17;
constexpr UINT COR_CV_ALL = 18;

// Numbered read-write locks.
void corrwl_init(UINT n);
void corrwl_rdlock(UINT n COR_SITE);
void corrwl_wrlock(UINT n COR_SITE);
// As corrwl_wrlock, for a lock its holders keep for a few operations: the
// taker spins briefly before it sleeps.
void corrwl_wrlock_brief(UINT n COR_SITE);
void corrwl_unlock(UINT n);
int corrwl_tryrdlock(UINT n COR_SITE);
int corrwl_trywrlock(UINT n COR_SITE);

// Chained read-write locks (the cache's hash chains).
void corchl_init(UINT n);
void corchl_rdlock(UINT n COR_SITE);
void corchl_wrlock(UINT n COR_SITE);
void corchl_unlock(UINT n);

// Thread-specific keys. Each thread mirrors its values of the keys beside the
// generation of keys they belong to, so a read costs no pthread_getspecific.
// Every corkey_init (a start-up) bumps the generation: a thread whose mirror
// is of an older generation reads the new keys again (0 until set) and never
// a value set under a deleted key. A cleared thread slot bumps it as well.
struct corkey_mirror {
  uint64_t gen;
  uintptr_t vals[COR_NKEY];
};
extern std::atomic<uint64_t> corkey_gen;
extern constinit thread_local corkey_mirror corkey_tls;
void corkey_init(UINT n);
void corkey_set(UINT n, uintptr_t value);
uintptr_t corkey_reread(UINT n);
inline uintptr_t corkey_get(UINT n) {
  if (corkey_tls.gen == corkey_gen.load(std::memory_order_acquire)) return corkey_tls.vals[n];
  return corkey_reread(n);
}

inline void corthr_check_as(pthread_t self) {
  const auto thrnum = static_cast<UINT>(corkey_get(1));
  if (thrnum - 1 < COR_MAXTHR) {
    const corthr& s = corthrs[thrnum];
    if (s.busyf && pthread_equal(s.thrid, self)) return;
  }
  corthr_check_failed(thrnum);
}

// Page locks, one per cache page.
void pglock_init(UINT page);
#ifdef CORVANE_LOCKCHECK
void pglock_get(UINT page COR_SITE);
void pglock_free(UINT page);
#else
// Without the checker an uncontended page lock is taken and given back
// inline: the slow halves wait for it and wake a waiter.
void pglock_get_contended(UINT page);
void pglock_wake(UINT page);
inline void pglock_get(UINT page) {
  uint32_t free = 0;
  if (!std::atomic_ref<uint32_t>(corpgls[page].futex_state)
           .compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
    pglock_get_contended(page);
}
inline void pglock_free(UINT page) {
  if (std::atomic_ref<uint32_t>(corpgls[page].futex_state).exchange(0, std::memory_order_release) == 2)
    pglock_wake(page);
}
#endif
int pglock_tryget(UINT page COR_SITE);
void pglock_wait(UINT page);
void pglock_signal(UINT page);

// Read-write lock 0 holds taken shared by the calling thread; the crash report
// must not wait for these.
UINT corrwl0_own_shared();

// Lock-order checker (test builds; every call is empty otherwise). The order
// table is engine/tst/README.md; a blocking acquisition of a lock ranked
// below one the thread holds ends the process naming both locks and both
// call sites. Try-locks are never refused (they do not wait) but count as
// held. `cor_lockcheck_dump` prints every thread's held locks.
enum : UINT { CORLK_MUTEX = 0, CORLK_RWLOCK, CORLK_CHAIN, CORLK_PAGE };
UINT cor_lockrank(UINT kind, UINT n);
bool cor_lockcheck_on();
void cor_lockcheck_dump();
// Locks the calling thread holds (test builds; 0 otherwise).
UINT cor_lockcheck_held();
// Lock-held assertions (test builds; nothing otherwise): a function that
// expects a lock held on entry, or returns holding one, states it, and a
// violation ends the process naming the lock and the call site. Locks the
// checker does not rank, and page locks past its capacity, pass.
#ifdef CORVANE_LOCKCHECK
void cor_assert_held(UINT kind, UINT n COR_SITE);
void cor_assert_not_held(UINT kind, UINT n COR_SITE);
#else
inline void cor_assert_held(UINT, UINT) {}
inline void cor_assert_not_held(UINT, UINT) {}
#endif
// Test hook (test builds; ignored otherwise): called with the lock's kind and
// number by a thread that finds a numbered mutex or page lock taken and is
// about to wait for it, so a test can act once a thread is sure to wait.
// Null removes it.
void cor_lockcheck_set_wait_hook(void (*fn)(UINT kind, UINT n));

// A scope in which the calling thread may take locks out of order: only for
// phases in which no other thread can take the locks involved (mount-time
// rollback, before the page manager's threads start). Each use is a row of
// the order table.
class CorLockOrderWaiver {
 public:
  CorLockOrderWaiver();
  ~CorLockOrderWaiver();
  CorLockOrderWaiver(const CorLockOrderWaiver&) = delete;
  CorLockOrderWaiver& operator=(const CorLockOrderWaiver&) = delete;
};

// RAII guard for a numbered mutex.
class CorMutexGuard {
 public:
  explicit CorMutexGuard(UINT n COR_SITE) : n_(n) { cormut_lock(n_ COR_SITE_PASS); }
  ~CorMutexGuard() { cormut_unlock(n_); }
  CorMutexGuard(const CorMutexGuard&) = delete;
  CorMutexGuard& operator=(const CorMutexGuard&) = delete;

 private:
  UINT n_;
};
