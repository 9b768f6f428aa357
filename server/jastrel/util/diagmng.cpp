// Forwarding of the diagnostics entries to the installed table; see diagmng.h.
#include "server/jastrel/util/diagmng.h"

#include <atomic>

#include "server/jastrel/util/except.h"

namespace {

diagHeader* area(envblock* env) { return env->xactive ? env->xactive->pstDiag : nullptr; }

void countCond(envblock* env, const char*, int64_t, int64_t, const char*, const char*, int64_t, const char*) {
  if (diagHeader* d = area(env)) d->sNumber++;
}
void clearArea(envblock* env, int64_t) {
  if (diagHeader* d = area(env)) d->sNumber = 0;
}
const DiagCondition* noCondition(envblock*) { return nullptr; }
[[noreturn]] void plainConflict(envblock* env, int64_t) {
  countCond(env, "23000", -1, 0, nullptr, nullptr, 0, nullptr);
  excJump(env->exceptions, excError(env, -1, "integrity constraint violation"));
  __builtin_unreachable();
}
void clearOnly(envblock* env) { clearArea(env, -1); }

constexpr diagServices kDefaults{countCond, clearArea, noCondition, plainConflict, clearOnly};
std::atomic<const diagServices*> installed{&kDefaults};

}  // namespace

void diagSetServices(const diagServices* services) {
  installed.store(services ? services : &kDefaults, std::memory_order_release);
}

const diagServices& diagCurrentServices() { return *installed.load(std::memory_order_acquire); }

void diagAddCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                 const char* schema, int64_t optid, const char* text) {
  diagCurrentServices().addCond(env, sqlstate, objtype, objid, objname, schema, optid, text);
}
void diagInit(envblock* env, int64_t kind) { diagCurrentServices().init(env, kind); }
const DiagCondition* diagFirstCondition(envblock* env) { return diagCurrentServices().firstCondition(env); }
void diagConflict(envblock* env, int64_t sOpcode) {
  diagCurrentServices().conflict(env, sOpcode);
  plainConflict(env, sOpcode);  // an entry that returned still raises
}
void XResInitDiag(envblock* env) { diagCurrentServices().resInitDiag(env); }
