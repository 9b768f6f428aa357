// The table of the catalog queries' calls up; see cat.h.
#include <atomic>
#include <cstdio>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/util/except.h"

namespace {

[[noreturn]] void notSetUp(envblock* env, const char* entry) {
  char text[64];
  snprintf(text, sizeof text, "%s not set up", entry);
  excJump(env->exceptions, excError(env, -1, text));
  __builtin_unreachable();
}

qepSo** no_slots = nullptr;

constexpr catServices kDefaults{
    [](envblock* env, int64_t*) { notSetUp(env, "apiGetAvailSlot"); },
    [](envblock* env, int64_t, int64_t) { notSetUp(env, "apiFreeQep"); },
    [](envblock* env, int64_t, int64_t) -> int64_t { notSetUp(env, "QepAction"); },
    [](envblock* env, const char*, void*, MOB*) { notSetUp(env, "apiParseAndSem"); },
    [](envblock* env, const char*, void*) -> int64_t { notSetUp(env, "new_internal_WdbPrepareVar"); },
    [](envblock* env, int64_t, void*, int64_t) -> int64_t { notSetUp(env, "new_internal_xexecvar"); },
    [](envblock* env, int64_t, int64_t, int64_t, values*) -> int64_t { notSetUp(env, "new_internal_xmoveget"); },
    [](envblock* env, MOB, int64_t, int64_t*, int64_t) -> char* { notSetUp(env, "GenerateQEP"); },
    [](envblock* env, char**, MOB) -> qepHdr* { notSetUp(env, "qepProcHdr"); },
    [](envblock* env, char*, char*, qepHdr*) -> qepNode* { notSetUp(env, "qepMapTree"); },
    [](envblock* env, int64_t, qepSo*) -> char* { notSetUp(env, "qepThreadMemAlloc"); },
    &no_slots,
};
std::atomic<const catServices*> installed{&kDefaults};

}  // namespace

void catSetServices(const catServices* services) {
  installed.store(services ? services : &kDefaults, std::memory_order_release);
}

const catServices& catUp() { return *installed.load(std::memory_order_acquire); }
