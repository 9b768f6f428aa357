// The column layer's services to the layers below it, until the column layer
// itself is built: its version line and the per-connection time limit.
#include <atomic>

#include "engine/cpu2/cpu.h"
#include "engine/tst/terror.h"

namespace {
constexpr uint32_t kConns = 128;
std::atomic<time_t> timelimit[kConns];
}  // namespace

void cpu_ver() { tst_verline("CPU"); }

int col_abort(uint32_t dbcnum) {
  if (dbcnum >= kConns) return 0;
  time_t lim = timelimit[dbcnum].load(std::memory_order_relaxed);
  return lim != 0 && lim < time(nullptr) ? 1 : 0;
}

void col_set_timelimit(uint32_t dbcnum, time_t limit) {
  if (dbcnum < kConns) timelimit[dbcnum].store(limit, std::memory_order_relaxed);
}
