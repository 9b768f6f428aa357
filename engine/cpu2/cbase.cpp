// The leaf of the column layer: its version line and the per-session
// deadline table that col_abort reads without a lock.
#include "engine/cpu2/cbase.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "engine/cpu2/cpu_abort.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

// Null means the system clock.
std::atomic<int64_t (*)()> g_clock{nullptr};

int64_t system_clock() { return static_cast<int64_t>(time(nullptr)); }

std::mutex g_fullmut;  // g_fullpath
char g_fullpath[512];

}  // namespace

CSESSDL col_sessdl[COL_NSESS];

void cpu_ver() { tst_verline("CPU"); }

int64_t col_now() {
  // Loaded once, so the pointer tested is the one called even if the clock is replaced in between.
  int64_t (*c)() = g_clock.load(std::memory_order_relaxed);
  return c ? c() : system_clock();
}

void col_set_clock(int64_t (*clock)()) { g_clock.store(clock, std::memory_order_relaxed); }

// The deadline second itself still passes: with a limit of 100 this gives 0 at time 100 and 1 at
// 101.
int col_abort(uint32_t dbcnum) {
  if (dbcnum >= COL_NSESS) return 0;
  const int64_t lim = col_sessdl[dbcnum].timeout.load(std::memory_order_relaxed);
  return lim != 0 && lim < col_now() ? 1 : 0;
}

void col_set_timelimit(uint32_t dbcnum, time_t limit) {
  if (dbcnum < COL_NSESS) col_sessdl[dbcnum].timeout.store(static_cast<int64_t>(limit), std::memory_order_relaxed);
}

int64_t col_deadline_after(uint32_t delta) {
  if (delta == 0) return 0;
  const int64_t now = col_now();
  // Compared by subtraction, as now + delta could overflow before it was tested.
  return now > COL_MAXDEADLINE - int64_t{delta} ? COL_MAXDEADLINE : now + int64_t{delta};
}

// The index is not checked here, so dbcnum must be below COL_NSESS. The wakes count is not reset
// and runs on from one session to the next.
void col_sessdl_reset(uint32_t dbcnum, uint32_t thrndx) {
  CSESSDL& s = col_sessdl[dbcnum];
  s.timeout.store(0, std::memory_order_relaxed);
  s.parnum.store(COL_NOSESS, std::memory_order_relaxed);
  s.thrndx.store(thrndx, std::memory_order_relaxed);
  s.diskfull.store(0, std::memory_order_relaxed);
}

void col_sessdl_interrupt(uint32_t dbcnum, int64_t deadline) {
  CSESSDL& s = col_sessdl[dbcnum];
  s.timeout.store(deadline, std::memory_order_relaxed);
  // Released after the deadline is stored, so a sleeper that reads the new count with acquire also
  // sees the deadline.
  s.wakes.fetch_add(1, std::memory_order_release);
  const uint32_t thr = s.thrndx.load(std::memory_order_relaxed);
  if (thr >= 1 && thr <= COR_MAXTHR) corthr_wake(thr);
}

void col_note_diskfull(uint32_t dbcnum, const char* path) {
  {
    std::lock_guard<std::mutex> g(g_fullmut);
    snprintf(g_fullpath, sizeof g_fullpath, "%s", path ? path : "");
  }
  // Marks the session and, on the second hop, the one that started it; COL_NOSESS ends the loop
  // early. A timeout of 1 lies far in the past, so col_abort stops both.
  for (int hop = 0; hop < 2 && dbcnum < COL_NSESS; hop++) {
    CSESSDL& s = col_sessdl[dbcnum];
    s.diskfull.store(1, std::memory_order_release);
    s.timeout.store(1, std::memory_order_relaxed);
    dbcnum = s.parnum.load(std::memory_order_relaxed);
  }
}

int col_take_diskfull(uint32_t dbcnum, char* buf, size_t n) {
  // The exchange clears the flag, so one report is taken once. The path is shared by all sessions
  // and is the latest one noted.
  if (dbcnum >= COL_NSESS || col_sessdl[dbcnum].diskfull.exchange(0, std::memory_order_acq_rel) == 0) return 0;
  std::lock_guard<std::mutex> g(g_fullmut);
  if (n) snprintf(buf, n, "%s", g_fullpath);
  return 1;
}
