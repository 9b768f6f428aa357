// Time, locks, semaphores, named threads, per-thread objects, console control
// handlers and the retry helper.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "loader/base/base.h"

namespace loader {

// ---------------------------------------------------------- time and identity

namespace {

// Milliseconds of the monotonic clock, which setting the system time does not move. The sum is
// formed in 64 bits and then cut to 32, so the value wraps about every 49.7 days. Callers must
// compare ticks by subtraction, not by size.
uint32_t ClockTicks() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void ClockSleep(uint32_t ms) {
  struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time still left back into ts, so a sleep broken off by a signal goes on
  // with the rest instead of starting again.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// GetTicks and SleepTicks go through these two pointers, so tests can replace time. The
// semaphores' timed waits do not use them: they read the real clock.
std::atomic<TickSourceFn> g_Ticks{ClockTicks};
std::atomic<SleepFn> g_Sleep{ClockSleep};

// Makes the absolute deadline for a timed wait. It must use the same clock that the CSemaphore
// constructor sets on its condition variable.
struct timespec DeadlineAfter(uint32_t ms) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // The nanoseconds must stay below one second or the timed wait rejects the deadline. Both parts
  // are below that before the addition, so one carry is enough: 10.7 s plus 1500 ms gives 11 s and
  // 1200000000 ns, which becomes 12.2 s.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

uint32_t GetTicks() { return g_Ticks.load()(); }
void SleepTicks(uint32_t ms) { g_Sleep.load()(ms); }
void SetTickSource(TickSourceFn ticks, SleepFn sleep) {
  // A null pointer brings back the real clock or sleep. The two are stored separately, so a
  // replacement should be made while no other thread is using them.
  g_Ticks = ticks ? ticks : ClockTicks;
  g_Sleep = sleep ? sleep : ClockSleep;
}
// The kernel's thread id, the number listed under /proc/self/task, not the pthread handle.
uint32_t GetThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
uint32_t GetProcessId() { return static_cast<uint32_t>(getpid()); }
void YieldThread() { sched_yield(); }

// ----------------------------------------------------------------- CCritSect

CCritSect::CCritSect() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // A thread may enter a section it already holds, as long as it leaves it equally often. With a
  // default mutex a nested Enter would block forever.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_Mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

CCritSect::~CCritSect() { pthread_mutex_destroy(&m_Mutex); }

// ---------------------------------------------------------------- CSemaphore
// The closed flag, the count and the waiters share one mutex, so a Close can
// never miss a waiter that is about to block.

CSemaphore::CSemaphore(int32_t initial) : m_Count(initial) {
  pthread_mutex_init(&m_Mutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Timed waits get their deadline from the monotonic clock, so the condition variable has to
  // measure with it as well.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&m_Cond, &attr);
  pthread_condattr_destroy(&attr);
}

CSemaphore::~CSemaphore() {
  pthread_cond_destroy(&m_Cond);
  pthread_mutex_destroy(&m_Mutex);
}

void CSemaphore::Release() {
  pthread_mutex_lock(&m_Mutex);
  // A closed semaphore ignores releases, and a count at the largest 32-bit value stays there
  // instead of overflowing.
  if (!m_Closed && m_Count < 0x7FFFFFFF) {
    ++m_Count;
    if (m_Waiters) pthread_cond_signal(&m_Cond);
  }
  pthread_mutex_unlock(&m_Mutex);
}

// Blocks until there is a count to take or the semaphore is closed. The condition is tested again
// after each wake-up, because a wake-up can be spurious or another thread may have taken the count
// first.
void CSemaphore::Wait(bool& closed) {
  pthread_mutex_lock(&m_Mutex);
  ++m_Waiters;
  while (!m_Closed && m_Count == 0) pthread_cond_wait(&m_Cond, &m_Mutex);
  --m_Waiters;
  closed = m_Closed;
  // A waiter released by Close takes nothing from the count, so callers must look at closed before
  // they treat the wait as a success.
  if (!m_Closed) --m_Count;
  pthread_mutex_unlock(&m_Mutex);
}

bool CSemaphore::TimedWait(uint32_t ms, bool& closed) {
  struct timespec deadline = ms ? DeadlineAfter(ms) : timespec{};
  pthread_mutex_lock(&m_Mutex);
  ++m_Waiters;
  int rc = 0;
  // A wait of 0 ms only tests the count: no sleep, no system call.
  while (ms != 0 && !m_Closed && m_Count == 0 && rc != ETIMEDOUT)
    rc = pthread_cond_timedwait(&m_Cond, &m_Mutex, &deadline);
  --m_Waiters;
  closed = m_Closed;
  // The count is tested again after a timeout, so a release that came in at the last moment is
  // still taken. False with closed unset means that the time ran out.
  bool got = !m_Closed && m_Count > 0;
  if (got) --m_Count;
  pthread_mutex_unlock(&m_Mutex);
  return got;
}

void CSemaphore::Close() {
  pthread_mutex_lock(&m_Mutex);
  m_Closed = true;
  // Every waiter has to leave, so one signal would not be enough.
  pthread_cond_broadcast(&m_Cond);
  pthread_mutex_unlock(&m_Mutex);
}

// Opens the semaphore again with a new count, where a negative one becomes 0. A waiter woken by
// Close that gets the mutex only after this call finds the flag cleared and goes on waiting. Join
// such threads first if they have to see the close.
void CSemaphore::Reset(int32_t count) {
  pthread_mutex_lock(&m_Mutex);
  m_Count = count > 0 ? count : 0;
  m_Closed = false;
  // The new count may satisfy several waiters, so they are all woken, and those that find nothing
  // left wait again.
  if (m_Count && m_Waiters) pthread_cond_broadcast(&m_Cond);
  pthread_mutex_unlock(&m_Mutex);
}

bool CSemaphore::IsClosed() {
  pthread_mutex_lock(&m_Mutex);
  bool c = m_Closed;
  pthread_mutex_unlock(&m_Mutex);
  return c;
}

// Counts the threads inside Wait or TimedWait, including those already woken that have not got the
// mutex back yet.
int32_t CSemaphore::Waiters() {
  pthread_mutex_lock(&m_Mutex);
  int32_t n = m_Waiters;
  pthread_mutex_unlock(&m_Mutex);
  return n;
}

// ---------------------------------------------------------------- CThreadMan

struct CThreadMan::Record {
  ThreadFn fn;
  void* arg;
  // Decides who cleans up the thread. Whoever changes it from 0 to 1 has the claim: the thread
  // itself then detaches, while WaitForAll joins.
  std::atomic<int32_t> finished{0};
  pthread_t thread{};
  // Linux allows thread names of 15 characters plus the terminating zero and refuses longer ones,
  // so Start cuts the name to this size.
  char name[16];
};

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackFactor = 4;  // sanitizers enlarge frames
#else
constexpr size_t kStackFactor = 1;
#endif

void* ThreadEntry(void* p) {
  auto* rec = static_cast<CThreadMan::Record*>(p);
  pthread_setname_np(pthread_self(), rec->name);
  rec->fn(rec->arg);
  // The thread's objects go first: a WaitForAll that sees the record
  // finished may let its caller destroy what they use.
  ThreadExitCleanup();
  int32_t expected = 0;
  // After this exchange the record may be deleted by WaitForAll, so it must not be touched again.
  // If the exchange fails, WaitForAll has the claim and is going to join, so detaching here would
  // be wrong.
  if (rec->finished.compare_exchange_strong(expected, 1)) pthread_detach(pthread_self());
  return nullptr;
}

}  // namespace

// Raises small requests to the system's minimum, below which the thread attribute would refuse the
// size. With a minimum of 16384, a request of 8192 gives 16384, or 65536 when the sanitizer factor
// is 4.
size_t ThreadStackSize(size_t requested) {
  size_t size = requested < static_cast<size_t>(PTHREAD_STACK_MIN)
                    ? static_cast<size_t>(PTHREAD_STACK_MIN)
                    : requested;
  return size * kStackFactor;
}

CThreadMan::CThreadMan() {
  m_pRecords = static_cast<Record**>(calloc(16, sizeof(Record*)));
  if (!m_pRecords) AllocFailure("threadmng", 36);
  m_Capacity = 16;
}

CThreadMan::~CThreadMan() {
  // A thread still running would go on using a record that is freed below, so the process is ended
  // instead.
  if (CountRunning() != 0) {
    fputs("Internal Error: The destructor ~CThreadMan - is calling before WaitForAll terminated\n",
          stderr);
    EndProcess(-1, true);
  }
  // Frees the records of threads that finished by themselves with no WaitForAll after them.
  for (int32_t i = 0; i < m_Count; ++i) delete m_pRecords[i];
  free(m_pRecords);
}

int32_t CThreadMan::Start(ThreadFn fn, void* arg, const char* name, size_t stackSize) {
  auto* rec = new Record;
  rec->fn = fn;
  rec->arg = arg;
  snprintf(rec->name, sizeof rec->name, "%s", name ? name : "");
  m_Flag.Take();
  if (m_Count == m_Capacity) {
    // The table holds pointers, so moving it while growing leaves each record where it is. Running
    // threads keep a pointer to theirs.
    auto* grown = static_cast<Record**>(realloc(m_pRecords, sizeof(Record*) * 2 * m_Capacity));
    if (!grown) AllocFailure("threadmng", 50);
    m_pRecords = grown;
    m_Capacity *= 2;
  }
  int32_t pos = m_Count++;
  // The record is in the table before its thread exists, so CountRunning includes the thread as
  // soon as Start returns.
  m_pRecords[pos] = rec;
  m_Flag.Release();

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, ThreadStackSize(stackSize));
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, ThreadEntry, rec);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread will ever finish this record, so it is marked here. Otherwise CountRunning would
    // count it and WaitForAll would wait for a handle that is not coming. It keeps its place in
    // the table until the next cleanup.
    rec->finished = 1;
    return 0;
  }
  // The record's handle is read by WaitForAll only after it claims the record.
  m_Flag.Take();
  rec->thread = tid;
  m_Flag.Release();
  return pos + 1;
}

int32_t CThreadMan::CountRunning() {
  m_Flag.Take();
  int32_t n = 0;
  for (int32_t i = 0; i < m_Count; ++i)
    if (m_pRecords[i]->finished.load() == 0) ++n;
  m_Flag.Release();
  return n;
}

// Joins the threads still unclaimed, frees the records and empties the table. The count is read
// again on each pass, so a thread added while the flag was down is waited for as well.
void CThreadMan::WaitForAll() {
  m_Flag.Take();
  for (int32_t i = 0; i < m_Count; ++i) {
    Record* rec = m_pRecords[i];
    int32_t expected = 0;
    // Losing this exchange means that the thread has finished its work and detaches itself, so
    // there is nothing to join.
    if (rec->finished.compare_exchange_strong(expected, 1)) {
      // Start stores the handle after the thread may already run: wait for it.
      while (true) {
        pthread_t t = rec->thread;
        if (!pthread_equal(t, pthread_t{})) break;
        // Start needs this flag to store the handle, so waiting with the flag held would block
        // both sides for good.
        m_Flag.Release();
        YieldThread();
        m_Flag.Take();
      }
      pthread_t t = rec->thread;
      // The join lasts as long as the thread does. A thread that takes the flag on its way to the
      // end could not finish if it were held here.
      m_Flag.Release();
      pthread_join(t, nullptr);
      m_Flag.Take();
    }
    delete rec;
  }
  m_Count = 0;
  m_Flag.Release();
}

// ------------------------------------------------------ per-thread objects
// Lock order: a slot's index lock, the slot list's lock, a slot's list lock.

namespace {

// The slots that own a key, walked by each ending thread. The active flag is cleared on
// destruction so that GetObject, Release and ThreadExitCleanup leave the list alone once it has
// been taken down at process exit.
struct TlsSlotList {
  TlsSlotList() { active = true; }
  ~TlsSlotList() {
    lock.Enter();
    active = false;
    slots.RemoveAll();
    lock.Leave();
  }
  CCritSect lock;
  TList<CTlsBase*> slots{10};
  bool active = false;
};

TlsSlotList g_TlsSlots;

}  // namespace

CTlsBase::CTlsBase() : m_Objects(10) {}

CTlsBase::~CTlsBase() {
  // Gives back the key and the list entry. The objects themselves are freed by DeleteAll.
  if (HasIndex()) Release();
}

void CTlsBase::TlsAlloc() {
  // The key has no destructor function. Objects are deleted through ThreadExitCleanup instead, so
  // a thread that ends without calling it leaves its object behind until DeleteAll.
  if (pthread_key_create(&m_Key, nullptr) != 0) {
    fprintf(stderr, "TlsAlloc - failed GetLastError: %u", static_cast<unsigned>(errno));
    EndProcess(-1, false);
  }
}

// Returns the calling thread's object and creates it on first use. The key itself is made by the
// first call from any thread, and created tells whether this call made the object.
void* CTlsBase::GetObject(bool* created) {
  // This acquire pairs with the release store below: a thread that sees the flag set also sees the
  // finished key, so the usual path takes no lock.
  if (!m_HasKey.load(std::memory_order_acquire)) {
    CCritSectGuard g(m_IndexLock);
    // Another thread may have made the key while this one waited for the lock. Without the second
    // test a second key would replace the first.
    if (!m_HasKey.load()) {
      TlsAlloc();
      CCritSectGuard l(g_TlsSlots.lock);
      if (g_TlsSlots.active) g_TlsSlots.slots.AddTail(this);
      m_HasKey.store(true, std::memory_order_release);
    }
  }
  void* obj = pthread_getspecific(m_Key);
  if (created) *created = false;
  // Just the calling thread can read this value, so an existing object is returned without a lock.
  if (obj) return obj;
  obj = Create();
  m_ListLock.Enter();
  // The list lets DeleteAll find the objects of other threads, whose key values cannot be read
  // from here.
  m_Objects.AddTail(obj);
  ++m_AllocCnt;
  m_ListLock.Leave();
  if (pthread_setspecific(m_Key, obj) != 0)
    fprintf(stderr, "TlsSetValue - failed GetLastError: %u", static_cast<unsigned>(errno));
  if (created) *created = true;
  return obj;
}

// Deletes the key but no objects, since pthread_key_delete knows nothing of the values. A later
// GetObject makes a new key.
void CTlsBase::Release() {
  CCritSectGuard g(m_IndexLock);
  if (!m_HasKey.load()) return;
  {
    // The slot leaves the list before its key is deleted. Ending threads walk the list under the
    // same lock, so they do not meet a slot whose key is gone.
    CCritSectGuard l(g_TlsSlots.lock);
    if (g_TlsSlots.active)
      if (auto* n = g_TlsSlots.slots.Find(this)) g_TlsSlots.slots.Remove(n);
  }
  if (pthread_key_delete(m_Key) != 0)
    fprintf(stderr, "TlsFree - failed GetLastError: %u", static_cast<unsigned>(errno));
  m_HasKey.store(false);
}

// Deletes the objects of all threads, including living ones. The key values in those threads are
// not cleared, so this belongs after Release or where no thread will use the slot again.
void CTlsBase::DeleteAll() {
  CCritSectGuard l(m_ListLock);
  for (auto* n = m_Objects.Head(); n; n = n->next) {
    Delete(n->item);
    --m_AllocCnt;
  }
  m_Objects.RemoveAll();
  m_Objects.Pool().FreeAll();
  // Each listed object takes one off the count, so anything but 0 means that the list and the
  // count have come apart.
  if (m_AllocCnt != 0) printf("WARNING: CTlsBase::m_AllocCnt: %d\n", m_AllocCnt);
}

int32_t CTlsBase::AllocCount() {
  CCritSectGuard l(m_ListLock);
  return m_AllocCnt;
}

// Called under the slot list's lock, so the key stays valid.
void CTlsBase::ExitThread() {
  void* obj = pthread_getspecific(m_Key);
  if (!obj) return;
  // Cleared before the object is deleted, so a destructor that asks for this slot again does not
  // get the object that is being destroyed.
  pthread_setspecific(m_Key, nullptr);
  {
    CCritSectGuard l(m_ListLock);
    if (auto* n = m_Objects.Find(obj)) m_Objects.Remove(n);
    --m_AllocCnt;
  }
  // Runs outside the slot's list lock, so a destructor does not hold up other threads creating
  // objects in this slot.
  Delete(obj);
}

void ThreadExitCleanup() {
  CCritSectGuard g(g_TlsSlots.lock);
  if (!g_TlsSlots.active) return;
  // The list is walked once, in the order in which the slots got their keys. An object that a
  // destructor creates in a slot already passed stays until DeleteAll.
  for (auto* n = g_TlsSlots.slots.Head(); n; n = n->next) n->item->ExitThread();
}

// ------------------------------------------------ console control handlers

namespace {

struct CtrlEntry {
  CtrlHandlerFn callback;
  void* context;
  // Compares the callback alone, so RemoveCtrlCHandler can search without knowing the context. A
  // callback added twice needs two removals.
  bool operator==(const CtrlEntry& o) const { return callback == o.callback; }
};

struct CtrlHandlers {
  CCritSect lock;
  TList<CtrlEntry> list{10};
  pthread_t thread{};
  sigset_t set{};
  // Tells the SIGINT that CtrlHandlersDone sends apart from one that comes from outside.
  std::atomic<bool> stopping{false};
};

// Guards the pointer g_Ctrl, while the lock inside the structure guards the handler list. Where
// both are needed, this one is taken first.
CCritSect g_CtrlGlobal;
CtrlHandlers* g_Ctrl = nullptr;

// Receives the blocked signals with sigwait, so the callbacks run in an ordinary thread and are
// not held to the few functions that a signal handler may call.
void* CtrlThread(void* p) {
  auto* ch = static_cast<CtrlHandlers*>(p);
  for (;;) {
    int sig = 0;
    if (sigwait(&ch->set, &sig) != 0) continue;
    if (ch->stopping.load()) return nullptr;
    // SIGINT becomes 0 and SIGQUIT 1. The other two in the set, SIGTERM and SIGHUP, both become 2,
    // after which the process ends.
    int event = sig == SIGINT ? 0 : sig == SIGQUIT ? 1 : 2;
    {
      // The lock is held while the callbacks run, so a removal from another thread waits until
      // they have returned.
      CCritSectGuard g(ch->lock);
      for (auto* n = ch->list.Head(); n; n = n->next) n->item.callback(event, n->item.context);
    }
    if (event == 2) {
      // A closed console ends its process: as by the signal itself.
      fflush(stdout);
      fflush(stderr);
      // The signal is blocked in this thread, so it needs both its default action and an unblocked
      // mask before raise can end the process. The parent then sees a death by that signal instead
      // of an exit code.
      signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(sig);
    }
  }
}

}  // namespace

int CtrlHandlersInit() {
  CCritSectGuard g(g_CtrlGlobal);
  if (g_Ctrl) return 1;
  auto* ch = new CtrlHandlers;
  sigemptyset(&ch->set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&ch->set, s);
  // Must run before the process starts its other threads, as a new thread inherits this mask. In a
  // thread that does not block them, these signals would take their usual action and pass the
  // control thread by.
  pthread_sigmask(SIG_BLOCK, &ch->set, nullptr);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, ThreadStackSize(65536));
  if (pthread_create(&ch->thread, &attr, CtrlThread, ch) != 0) {
    pthread_attr_destroy(&attr);
    // Without the control thread nobody would collect the signals, so they get their usual effect
    // back.
    pthread_sigmask(SIG_UNBLOCK, &ch->set, nullptr);
    delete ch;
    return 0;
  }
  pthread_attr_destroy(&attr);
  g_Ctrl = ch;
  return 1;
}

void CtrlHandlersDone() {
  CCritSectGuard g(g_CtrlGlobal);
  if (!g_Ctrl) return;
  // Set before the signal is sent, so that the woken thread ends instead of reporting event 0.
  g_Ctrl->stopping = true;
  pthread_kill(g_Ctrl->thread, SIGINT);
  // The thread reads its signal set and handler list from this structure, so it must have ended
  // before the structure is deleted.
  pthread_join(g_Ctrl->thread, nullptr);
  // Changes the mask of the calling thread alone. Threads started in the meantime keep the signals
  // blocked.
  pthread_sigmask(SIG_UNBLOCK, &g_Ctrl->set, nullptr);
  delete g_Ctrl;
  g_Ctrl = nullptr;
}

void AddCtrlCHandler(CtrlHandlerFn callback, void* context) {
  CCritSectGuard g(g_CtrlGlobal);
  // Before CtrlHandlersInit, or after CtrlHandlersDone, the handler is silently dropped.
  if (!g_Ctrl) return;
  CCritSectGuard l(g_Ctrl->lock);
  g_Ctrl->list.AddTail(CtrlEntry{callback, context});
}

void RemoveCtrlCHandler(CtrlHandlerFn callback) {
  CCritSectGuard g(g_CtrlGlobal);
  if (!g_Ctrl) return;
  CCritSectGuard l(g_Ctrl->lock);
  if (auto* n = g_Ctrl->list.Find(CtrlEntry{callback, nullptr})) g_Ctrl->list.Remove(n);
}

// --------------------------------------------------------------- CRetryAssist

CRetryAssist::CRetryAssist(const char* name, uint32_t totalMs, uint32_t firstDelayMs,
                           uint32_t incrementMs)
    : m_Name(name), m_Start(GetTicks()), m_Total(totalMs), m_Delay(firstDelayMs),
      m_Increment(incrementMs) {}

// These two errors can pass by themselves when a resource is in use for a moment. Anything else
// ends the retries at once.
bool CRetryAssist::IsRetryable(int error) { return error == EAGAIN || error == EBUSY; }

void CRetryAssist::Report(FILE* stream, bool willRetry, const char* name, const char* format,
                          va_list args) {
  // Taken first, because the time and formatting calls below may change errno.
  int err = errno;
  char when[64] = "";
  struct tm t;
  if (LocalTime(time(nullptr), &t)) strftime(when, sizeof when, "%Y-%m-%d, %H:%M:%S", &t);
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  char etext[256];
  StrError(err, etext, sizeof etext);
  char tail[64];
  if (willRetry)
    snprintf(tail, sizeof tail, "Will try again in %ums.\n", m_Delay);
  else
    snprintf(tail, sizeof tail, "The operation failed.\n");
  fprintf(stream, "%s - %s(%s). System error: %d '%s'.\n%s", when, name, text, err, etext, tail);
}

bool CRetryAssist::TryAgainV(FILE* stream, const char* format, va_list args) {
  // The caller's errno decides about the retry. It is kept here because reporting and sleeping can
  // overwrite it.
  int err = errno;
  if (!IsRetryable(err)) {
    if (format) {
      errno = err;
      Report(stream, false, m_Name, format, args);
    }
    return false;
  }
  // The signed difference stays right when the tick counter wraps, as long as the total is below
  // 2^31 ms. From a start of 4294966295 with a total of 2000 the deadline wraps to 999, and at
  // tick 4294966595 the result is still 1700.
  int32_t left = static_cast<int32_t>(m_Start + m_Total - GetTicks());
  if (format) {
    errno = err;
    Report(stream, left > 0, m_Name, format, args);
  }
  if (left <= 0) return false;
  // The last sleep is cut to the time left, so one more try takes place at the deadline: with a
  // delay of 350 and 100 left, it sleeps 100.
  SleepTicks(m_Delay < static_cast<uint32_t>(left) ? m_Delay : static_cast<uint32_t>(left));
  m_Delay += m_Increment;
  // The caller finds the error of its failed operation unchanged, whatever the report and the
  // sleep did to errno.
  errno = err;
  return true;
}

bool CRetryAssist::TryAgain(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // An argument list can be read once. Each path through TryAgainV calls Report at most once, so
  // no copy is needed.
  bool r = TryAgainV(stream, format, args);
  va_end(args);
  return r;
}

bool TryAgainStderr(CRetryAssist& assist, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool r = assist.TryAgainV(stderr, format, args);
  va_end(args);
  return r;
}

}  // namespace loader
