// The diagnostics doubles of the bridge's tests, linked into each test
// program as an object so they install themselves: a recorder that notes
// XResInitDiag in the fake engine's call list and keeps standinLastCond,
// and a conflict reader that notes diagConflict and records "23000". Tests
// that link the real readers (session/misc) do not link this file.
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

void addCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
             const char* schema, int64_t optid, const char* text) {
  standinRecorder().addCond(env, sqlstate, objtype, objid, objname, schema, optid, text);
}
void init(envblock* env, int64_t kind) { standinRecorder().init(env, kind); }
void resInit(envblock* env) {
  fakeNote("XResInitDiag", {});
  standinRecorder().resInit(env);
}

void conflict(envblock* env, int64_t sOpcode) {
  fakeNote("diagConflict", {static_cast<uint64_t>(sOpcode)});
  diagAddCond(env, SQLSTATE_INTEGRITY, -1, 0, nullptr, nullptr, 0, nullptr);
  excJump(env->exceptions, excError(env, -1, "integrity constraint violation"));
}

constexpr diagRecorder kRecorder{addCond, init, resInit};
constexpr diagServices kConflict{nullptr, nullptr, nullptr, nullptr, conflict, nullptr, nullptr};
const bool installed = (diagSetRecorder(&kRecorder), diagSetServices(&kConflict), true);

}  // namespace
