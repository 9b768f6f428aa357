// The table of the catalog queries' calls up; see cat.h.
#include <atomic>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/util/except.h"

namespace {

// Holds a pointer to the table of services the catalog calls, starting at defaults whose entries
// raise a not-set-up error naming the call, save the last, which returns null. catSetServices
// swaps the table and catUp reads it, so a working table must be installed before a query runs.
constexpr catServices kDefaults{
    [](envblock* env, int64_t*) { excNotSetUp(env, "qepQdGetAvailSlot"); },
    [](envblock* env, int64_t, int64_t) { excNotSetUp(env, "qepQdFreeQep"); },
    [](envblock* env, int64_t, int64_t) -> int64_t { excNotSetUp(env, "QepAction"); },
    [](envblock* env, const char*, void*, MOB*) { excNotSetUp(env, "apiParseAndSem"); },
    [](envblock* env, const char*, void*) -> int64_t { excNotSetUp(env, "new_internal_WdbPrepareVar"); },
    [](envblock* env, int64_t, void*, int64_t) -> int64_t { excNotSetUp(env, "new_internal_xexecvar"); },
    [](envblock* env, int64_t, int64_t, int64_t, values*) -> int64_t { excNotSetUp(env, "new_internal_xmoveget"); },
    [](envblock* env, char*, int64_t, int64_t*, int64_t) -> char* { excNotSetUp(env, "GenerateQEP"); },
    [](envblock* env, char**, MOB) -> qepHdr* { excNotSetUp(env, "qepProcHdr"); },
    [](envblock* env, int64_t, qepSo*) -> char* { excNotSetUp(env, "qepThreadMemAlloc"); },
    [](int64_t) -> qepSo* { return nullptr; },
};
std::atomic<const catServices*> installed{&kDefaults};

}  // namespace

void catSetServices(const catServices* services) {
  // The release store pairs with the acquire load in catUp, so a reader sees the table filled;
  // null restores the defaults.
  installed.store(services ? services : &kDefaults, std::memory_order_release);
}

const catServices& catUp() { return *installed.load(std::memory_order_acquire); }
