// Recording stand-ins for the neighbours the bridge calls by name before they
// are built; see fake_engine.h.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/standin.h"
#include "server/jastrel/util/xsem.h"

dbdesc x_dbdesc[4] = {};
namespace {
userctrl user_slots[64] = {};
}  // namespace
userctrl* x_active = user_slots;
WdbEngMutex x_InServerMutex;

namespace {

std::vector<uint64_t> sleeps;
std::function<void()> sleep_hook;

void testSleep(uint64_t ms) {
  sleeps.push_back(ms);
  if (sleep_hook) sleep_hook();
}

}  // namespace

void fakeSetLoading(bool on) { x_hLoadCtxGlobal = on ? 99 : -1; }
const std::vector<uint64_t>& fakeSleeps() { return sleeps; }
void fakeOnSleep(std::function<void()> hook) {
  sleeps.clear();
  sleep_hook = std::move(hook);
  alSetSleep(testSleep);
}

void fakeOpenDatabase(envblock* env) {
  static WdbEngMutex_t mutex;
  static std::once_flag opened;
  std::call_once(opened, [&] {
    XSemMutexOpen(env, &mutex, 100);
    XSemMutexOpen(env, &x_InServerMutex, 101);
  });
  x_dbdesc[0] = dbdesc{1, &mutex, 0, 1};
  env->curdb = 0;
}

void ddlRelExclusiveUse(envblock* /*env*/) { fakeNote("ddlRelExclusiveUse", {}); }

void diagConflict(envblock* env, int64_t sOpcode) {
  fakeNote("diagConflict", {static_cast<uint64_t>(sOpcode)});
  diagAddCond(env, "23000", -1, 0, nullptr, nullptr, 0, nullptr);
  excJump(env->exceptions, excError(env, -1, "integrity constraint violation"));
  __builtin_unreachable();
}

void XResInitDiag(envblock* env) {
  fakeNote("XResInitDiag", {});
  if (env->xactive && env->xactive->pstDiag) env->xactive->pstDiag->sNumber = 0;
}

void xStopBggc(envblock* /*env*/, int64_t bRaise) { fakeNote("xStopBggc", {static_cast<uint64_t>(bRaise)}); }
void xCheckRestartBggc(envblock* /*env*/) { fakeNote("xCheckRestartBggc", {}); }
void rmtTransPrep(envblock* /*env*/) { fakeNote("rmtTransPrep", {}); }
void rmtTransEnd(envblock* /*env*/, int64_t bCommit) { fakeNote("rmtTransEnd", {static_cast<uint64_t>(bCommit)}); }
void rmtDisconnect(envblock* /*env*/) { fakeNote("rmtDisconnect", {}); }

int64_t internal_xcommit(envblock* /*env*/, int64_t qd) {
  fakeNote("internal_xcommit", {static_cast<uint64_t>(qd)});
  return fakeNext("internal_xcommit", 0);
}
