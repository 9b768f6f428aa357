// Recording doubles of the layers above the bridge, installed in its service
// tables at each fakeReset; see fake_engine.h.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xsem.h"

namespace {

userctrl user_slots[64] = {};
std::vector<uint64_t> sleeps;
std::function<void()> sleep_hook;
// The counter runs on across resets, since nothing here sets it back to zero; a test has to
// compare the values before and after.
int64_t rollbacks = 0;
FakeDomainFn domain_fn = nullptr;
FakeSchemaFn schema_fn = nullptr;

// Returns at once instead of waiting. The duration is stored before the hook runs, so the hook
// already finds its own sleep in the list.
void testSleep(uint64_t ms) {
  sleeps.push_back(ms);
  if (sleep_hook) sleep_hook();
}

// With no function set the answer is -1, the "no domain" of this table.
int64_t domainId(envblock* env, const char* schema, const char* name) {
  return domain_fn ? domain_fn(env, schema, name) : -1;
}
bool schemaExists(envblock* env, const char* name) { return schema_fn && schema_fn(env, name); }
void relExclusiveUse(envblock*) { fakeNote("ddlRelExclusiveUse", {}); }
void stopBggc(envblock*, int64_t bRaise) { fakeNote("xStopBggc", {static_cast<uint64_t>(bRaise)}); }
void checkRestartBggc(envblock*) { fakeNote("xCheckRestartBggc", {}); }
void transPrep(envblock*) { fakeNote("rmtTransPrep", {}); }
void transEnd(envblock*, int64_t bCommit) { fakeNote("rmtTransEnd", {static_cast<uint64_t>(bCommit)}); }
void disconnect(envblock*) { fakeNote("rmtDisconnect", {}); }
int64_t commit(envblock*, int64_t qd) {
  fakeNote("internal_xcommit", {static_cast<uint64_t>(qd)});
  return fakeNext("internal_xcommit", 0);
}
void rollback(envblock*, int64_t) { rollbacks++; }

// The entries are matched by position, so their order must follow the fields of alServices.
constexpr alServices kServices{domainId,  schemaExists, relExclusiveUse, stopBggc, checkRestartBggc,
                               transPrep, transEnd,     disconnect,      commit,   rollback};

}  // namespace

void fakeInstallServices() {
  x_active = user_slots;
  standinTables();
  alSetServices(&kServices);
}

void fakeSetDictionary(FakeDomainFn domain, FakeSchemaFn schema) {
  domain_fn = domain;
  schema_fn = schema;
}

int64_t fakeRollbackCount() { return rollbacks; }

void fakeSetLoading(bool on) { x_hLoadCtxGlobal = on ? 99 : -1; }
const std::vector<uint64_t>& fakeSleeps() { return sleeps; }
// Starts a fresh list of sleeps and installs the recording sleep. An empty function still records,
// with no hook run.
void fakeOnSleep(std::function<void()> hook) {
  sleeps.clear();
  sleep_hook = std::move(hook);
  alSetSleep(testSleep);
}

// The mutexes are opened once per process, whichever environment comes first, while the descriptor
// and curdb are set again at each call. The mutex is static because x_dbdesc keeps its address
// after the return.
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
