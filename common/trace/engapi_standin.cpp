// The diagnostics request as the trace library sees it: the in-process
// engine call interface installs its command 18 here (at its first call,
// and the program at start). Processes without that interface (utilities,
// this library's own tests) answer -101 unless a test sets a hook.
#include <atomic>

#include "common/protocol/engrequest.h"

namespace {
std::atomic<EngApiSqlstatesFn> g_hook{nullptr};
}

void EngApiSqlstatesSetHook(EngApiSqlstatesFn fn) { g_hook.store(fn, std::memory_order_release); }

int64_t EngApiSqlstates(EngApiCA* pstCA, EngApiCond* pstConds) {
  EngApiSqlstatesFn fn = g_hook.load(std::memory_order_acquire);
  return fn ? fn(pstCA, pstConds) : -101;
}
