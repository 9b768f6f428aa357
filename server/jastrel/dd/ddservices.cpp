// The table of the dictionary's calls up; see ddservices.h.
#include "server/jastrel/dd/ddservices.h"

#include <atomic>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/except.h"

namespace {

// Holds the one table of function pointers through which the dictionary calls the layers above it.
// ddSetServices swaps the installed pointer and ddUp reads it, and until a table is installed the
// constant defaults below answer.
int64_t explain_only = 0;

// The comparison is exact, so "public" is no system schema; callers pass the name already
// upper-cased, as the schema loader does.
bool schemaSystem(const char* name) {
  return strcmp(name, "SYSTEM") == 0 || strcmp(name, "PUBLIC") == 0 || strcmp(name, "DBA") == 0;
}

// Reads the type into a local before giving back the pin that the lookup took.
bool tableSystem(envblock* env, int64_t tableId, int64_t locId) {
  const int64_t key[2] = {tableId, locId};
  ddTable* t = ddLookupTableById(env, key);
  if (!t) return true;
  const bool system = t->cType == ddTABLE_SYSTEM;
  caUnpin(env, t, false);
  return system;
}

// Returned by the three EngApi defaults, which receive no envblock and so cannot raise an
// exception as the others do.
constexpr int64_t kNoServer = -363;

// The entries are matched to the members of ddServices by position alone. xopen0, ProcCmd and
// apiCompileQep share one signature, so swapping them would still compile, and an entry left off
// the end would become a null pointer. A new member needs its default at the same place.
constexpr ddServices kDefaults{
    [](envblock* env, const char*) -> int64_t { excNotSetUp(env, "xopen0"); },
    [](envblock* env, int64_t) -> int64_t { excNotSetUp(env, "xclose0"); },
    [](envblock* env, const char*) -> int64_t { excNotSetUp(env, "ProcCmd"); },
    &explain_only,
    [](envblock* env, const void*, uint32_t, void*, uint32_t) -> int64_t { excNotSetUp(env, "utlHostConvertInto"); },
    [](envblock* env, const char*) -> int64_t { excNotSetUp(env, "apiCompileQep"); },
    [](envblock* env, const char*, sqlda*) -> int64_t { excNotSetUp(env, "new_internal_WdbPrepareVar"); },
    [](envblock* env, int64_t, sqlda*) -> int64_t { excNotSetUp(env, "new_internal_xdescrib"); },
    [](envblock* env, int64_t, sqlda*, int64_t) -> int64_t { excNotSetUp(env, "new_internal_xexecvar"); },
    [](envblock* env, int64_t) -> int64_t { excNotSetUp(env, "new_internal_xnext"); },
    schemaSystem,
    [](envblock* env, int64_t) { excNotSetUp(env, "ddlPopulateCache"); },
    tableSystem,
    [](envblock* env, int64_t, int64_t, uint64_t*, int64_t*) { excNotSetUp(env, "SizeTable"); },
    [](envblock* env, stColStats*, int64_t, int64_t, int64_t) { excNotSetUp(env, "GetColStats"); },
    [](envblock* env, int64_t, char*, int64_t*) -> int64_t { excNotSetUp(env, "optRecompileQep"); },
    [](envblock* env, EngApiCA*, int64_t) -> int64_t { excNotSetUp(env, "rmtConnect"); },
    [](envblock* env, EngApiCA*) -> bool { excNotSetUp(env, "rmtCheckCycle"); },
    [](envblock* env, EngApiCA*, char*, char*, const char*, const int64_t*) { excNotSetUp(env, "rmtLookupLink"); },
    [](envblock* env, EngApiCA*, int32_t) -> sqlda* { excNotSetUp(env, "rmtDCDesc"); },
    [](EngApiCA*, const char*) -> int64_t { return kNoServer; },
    [](EngApiCA*, int32_t) -> int64_t { return kNoServer; },
    [](EngApiCA*, const char*) -> int64_t { return kNoServer; },
    [](envblock* env, const char*, char*, const uint8_t*) { excNotSetUp(env, "XSecEncryptPassword"); },
    [](envblock* env, int64_t, rtnParms*, mobCB*) -> int64_t { excNotSetUp(env, "rtnCallRoutine"); },
    [](envblock* env, memChunkSource*) -> int64_t { excNotSetUp(env, "psmCodeGenerator"); },
    [](envblock* env, int64_t, const int64_t*) { excNotSetUp(env, "xSyncGC"); },
    [](envblock* env, const int64_t*) -> int64_t { excNotSetUp(env, "qepEvalChk"); },
    [](envblock*) {},
    [](envblock* env, int64_t, qepDimensionArgs*, const char*, sqlda*, bool) { excNotSetUp(env, "XApiDimLoadbegin"); },
    [](envblock* env, int64_t, qepDimensionArgs*, sqlda*, int64_t) { excNotSetUp(env, "XApiDimLoaddata"); },
    [](envblock* env, int64_t, qepDimensionArgs*) -> int64_t { excNotSetUp(env, "XApiDimLoadindex"); },
    [](envblock* env, int64_t, int64_t, const char*) -> int64_t { excNotSetUp(env, "XApiDimensionCommand"); },
    [](envblock* env, char*, const char*) -> int64_t { excNotSetUp(env, "XApiPartitionCreate"); },
    [](envblock* env, char*, int64_t, const char*, const char*) -> int64_t { excNotSetUp(env, "XApiPartitionCreSel"); },
    [](envblock* env, int64_t, int64_t) -> int64_t { excNotSetUp(env, "XApiPartitionDrop"); },
};
// Starts at the defaults and is never set to null, so ddUp can dereference it without a test.
std::atomic<const ddServices*> installed{&kDefaults};

}  // namespace

// The release store pairs with the acquire load in ddUp: a thread that sees the new pointer also
// sees the entries written before the call. Only the address is kept, so the table must outlive
// its use.
void ddSetServices(const ddServices* services) {
  installed.store(services ? services : &kDefaults, std::memory_order_release);
}

const ddServices& ddUp() { return *installed.load(std::memory_order_acquire); }
// A copy of this table still points at the same explain_only, so both share one switch.
const ddServices& ddDefaultServices() { return kDefaults; }
