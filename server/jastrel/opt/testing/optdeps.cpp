// The dependency store over the dictionary double; see optdeps.h.
#include "server/jastrel/opt/testing/optdeps.h"

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

namespace {
// Keeps what the plan generator stores in process-wide lists that tests read back: dependency
// rows, a count of removals, and executables with their bytes.
std::vector<OptDepRow>& rows() {
  static std::vector<OptDepRow> r;
  return r;
}
int64_t removals = 0;
}  // namespace

const std::vector<OptDepRow>& optDepRows() { return rows(); }
int64_t optDepRemovals() { return removals; }
void optDepReset() {
  rows().clear();
  removals = 0;
}

void depStoreDep(envblock* env, MOB mobDeps, int64_t sDepCount, int64_t Id) {
  if (!mobDeps || sDepCount < 1) return;
  // The division rounds down, so the extra element leaves room for a tail that is no whole
  // depElement.
  std::vector<depElement> e(static_cast<size_t>(mobVirtualSize(mobDeps)) / sizeof(depElement) + 1);
  mobCopy(env, mobDeps, e.data());
  // sDepCount decides how many elements are read, not the object's size, so it must not exceed
  // what was copied.
  for (int64_t i = 0; i < sDepCount; i++) {
    const depElement& d = e[static_cast<size_t>(i)];
    rows().push_back({Id, d.cType, d.Id[0]});
  }
}

void depRemoveDeps(envblock*, const int64_t*, char) { removals++; }

std::vector<OptStoredExecutable>& optStoredExecutables() {
  static std::vector<OptStoredExecutable> v;
  return v;
}

void utlUpdateExecutable(envblock*, int64_t Id, int64_t lSize, const void* pvExecutable, bool bIsQep,
                         int64_t* plBlobHandle) {
  // Built from pointer and length, so zero bytes inside the blob are kept.
  optStoredExecutables().push_back(
      {Id, std::string(static_cast<const char*>(pvExecutable), static_cast<size_t>(lSize)), bIsQep, *plBlobHandle});
}
