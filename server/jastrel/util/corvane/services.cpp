// The table of the bridge's calls up; see corvane.h.
#include <atomic>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"

namespace {

// Keeps the bridge's calls up in one atomically swapped table, whose defaults let it run before a
// server installs its own.
int64_t noDomain(envblock*, const char*, const char*) { return -1; }
bool noSchema(envblock*, const char*) { return false; }
void nothing(envblock*) {}
void nothingWith(envblock*, int64_t) {}
int64_t noCommit(envblock* env, int64_t) { excNotSetUp(env, "internal_xcommit"); }

constexpr alServices kDefaults{noDomain, noSchema, nothing,     nothingWith, nothing,
                               nothing,  nothingWith, nothing, noCommit,    nothingWith};
std::atomic<const alServices*> installed{&kDefaults};

}  // namespace

// Null restores the defaults. The table isn't copied, so it must outlive its use; release pairs
// with the acquire in alUp.
void alSetServices(const alServices* services) {
  installed.store(services ? services : &kDefaults, std::memory_order_release);
}

const alServices& alUp() { return *installed.load(std::memory_order_acquire); }
