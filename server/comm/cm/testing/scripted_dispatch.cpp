/*
 * Answers engine requests from a table indexed by command number, 0 to 63. A test fills the table
 * through set(); xeng_wdbres then records the request if recording is on, runs the handler, and
 * stores its result in the request as well as returning it. Without a handler, command 6 falls
 * back to login and other commands to the -101 answer. The mutex guards table writes and the call
 * record but not the handler lookup.
 */
#include "server/comm/cm/testing/scripted_dispatch.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "server/jastrel/util/envblock.h"

namespace cmtest {
namespace {

constexpr int32_t kCommands = 64;

std::mutex g_mu;
DispatchHandler g_handlers[kCommands];
std::vector<DispatchCall> g_calls;
std::atomic<int64_t> g_nextReceipt{0x1000};
std::atomic<bool> g_record{true};

}  // namespace

void ScriptedDispatch::reset() {
  std::lock_guard<std::mutex> g(g_mu);
  for (DispatchHandler& h : g_handlers) h = nullptr;
  g_calls.clear();
  g_record = true;
}

void ScriptedDispatch::record(bool on) { g_record = on; }

void ScriptedDispatch::set(int32_t iCommand, DispatchHandler handler) {
  std::lock_guard<std::mutex> g(g_mu);
  if (iCommand >= 0 && iCommand < kCommands) g_handlers[iCommand] = std::move(handler);
}

std::vector<DispatchCall> ScriptedDispatch::calls() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_calls;
}

int64_t ScriptedDispatch::unmapped(ThreadInfo* pstThisThread) {
  QueryValues* q = pstThisThread->pstQueryValues;
  std::snprintf(q->stApiCA.acHardError, sizeof q->stApiCA.acHardError,
                "Function %d returned unmapped error condition -101.", static_cast<int>(q->iCommand));
  return -101;
}

int64_t ScriptedDispatch::login(ThreadInfo* pstThisThread) {
  QueryValues* q = pstThisThread->pstQueryValues;
  // reset() leaves the counter alone, so receipts stay distinct from one test to the next. The
  // first one drawn is 0x20001000.
  auto* pw = static_cast<mpasswd*>(q->pvData1);
  // Bit 29 set as well, so a test sees the high bits travel.
  pw->receipt = (g_nextReceipt.fetch_add(1) & 0x1FFFFFFF) | (int64_t{1} << 29);
  q->stApiCA.pszPriority = "HIGH";
  return 0;
}

}  // namespace cmtest

int64_t xeng_wdbres(ThreadInfo* pstThisThread) {
  using cmtest::ScriptedDispatch;
  QueryValues* q = pstThisThread->pstQueryValues;
  // The lock is released before the handler runs, so a handler may block or read calls() without a
  // deadlock, and its call is on record while it is still running.
  if (cmtest::g_record) {
    std::lock_guard<std::mutex> g(cmtest::g_mu);
    cmtest::g_calls.push_back({q->iCommand, q->iRealQueryId, q->stApiCA.receipt, pstThisThread->iThreadNum,
                               pstThisThread->iCmArrayIndex, pstThisThread->bFromClient});
  }
  const cmtest::DispatchHandler* handler =
      q->iCommand >= 0 && q->iCommand < cmtest::kCommands && cmtest::g_handlers[q->iCommand]
          ? &cmtest::g_handlers[q->iCommand]
          : nullptr;
  int64_t rc = handler ? (*handler)(pstThisThread)
               : q->iCommand == 6 ? ScriptedDispatch::login(pstThisThread)
                                  : ScriptedDispatch::unmapped(pstThisThread);
  q->iReturnCode = static_cast<int32_t>(rc);
  return rc;
}
