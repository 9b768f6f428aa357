// A second session's open of a database already mounted (internal_xopen:
// the defaults' visit to the system database, query 260, the schema from the
// session's dictionary cache, the slot found and counted, the engine
// attached) followed by its close (internal_xclose0: the query table's
// descriptors checked, the count given back, the engine detached), against
// the same catalog runs made directly through catRunQuery on the same
// double: query 260 and the database lookup the resolution makes for each of
// the two names. Both run over the catalog's test double with direct plans
// and the bridge's fake engine.
#include <benchmark/benchmark.h>

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/xsem.h"

namespace {

constexpr int64_t kDefaults = 260;
constexpr int64_t kLookup = 1630;  // the database row the resolution reads
constexpr int64_t kSchemaById = 5020;
constexpr int64_t kSalesId = 7, kSchemaId = 30;
constexpr int64_t kQueries = 128;

void putInt(char* slot, int64_t v) {
  NULLFLG flag = 0;
  memcpy(slot, &flag, sizeof flag);
  memcpy(slot + WDB_SLOT_VALUE, &v, sizeof v);
}
void putText(char* slot, const char* text) {
  NULLFLG flag = 0;
  memcpy(slot, &flag, sizeof flag);
  const auto n = static_cast<uint32_t>(strlen(text));
  memcpy(slot + WDB_SLOT_VALUE, &n, WDB_VARLEN_BYTES);
  memcpy(slot + WDB_SLOT_VALUE + WDB_VARLEN_BYTES, text, n);
}
char* outSlot(qepSo* so, int i) { return so->pcThrmem + so->pstHdr->plstOuts[i].lOffset; }

int64_t defaults(envblock*, qepSo* so) {
  putInt(outSlot(so, 0), kSalesId);
  putInt(outSlot(so, 1), kSchemaId);
  putInt(outSlot(so, 2), -1);
  return 1;
}
int64_t lookup(envblock*, qepSo* so) {
  putText(outSlot(so, 0), "sales");
  return 1;
}
int64_t schemaById(envblock*, qepSo* so) {
  putInt(outSlot(so, 0), 42);
  putText(outSlot(so, 1), "SALES");
  return 1;
}

// The resolution: the database's row from the catalog, the record filled.
int64_t resolve(envblock* env, const char* name, dbdesc* db, int64_t* dbid) {
  int64_t id = kSalesId;
  char found[129] = "";
  catRunQuery(env, kLookup, 1, integerT, &id, 8, 1, varcharT | 128, found);
  const size_t n = strnlen(name, sizeof db->acDDFileName - 1);
  memcpy(db->acLocationName, name, n);
  memcpy(db->acDDFileName, name, n);
  memcpy(db->dbpath, "/db/", 4);
  *dbid = strcasecmp(name, "sales") == 0 ? kSalesId : 0;
  return 1;
}
int64_t noMount(envblock*, int64_t) { return 0; }
int64_t noDismount(envblock*, int64_t, const char*, int64_t) { return 0; }
constexpr dclServices kServices{resolve, noMount, noDismount};
void noCache(envblock*, int64_t) {}

struct Request {
  Request() {
    static dbdesc slots[4];
    static userctrl users[4];
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.pstThisThread = &thread;
    env.curusr = 1;
    env.curdb = -1;
    user.userID = 42;
    user.hCtx = -1;
    user.dbid = -1;
    user.lIsoLevel = 1001;
    x_startup.maxusers = 4;
    x_startup.maxdbs = 4;
    x_startup.maxquery = kQueries;
    x_dbdesc = slots;
    x_active = users;
    qepQdAlloc(4, kQueries);
    utlCreateGlobalHeaps(&env, false);
    XSemMutexOpen(&env, &x_DbDescMutex, mtxDbDesc);
    fakeReset();
    catFakeInit(&env);
    catFakeDefineDirect(kDefaults, {{integerT}, {integerT, integerT, integerT}, false, nullptr}, defaults);
    catFakeDefineDirect(kLookup, {{integerT}, {varcharT | 128}, false, nullptr}, lookup);
    catFakeDefineDirect(kSchemaById, {{integerT}, {integerT, varcharT | 128}, false, nullptr}, schemaById);
    catMakeBootstrapQeps(&env);
    services = ddDefaultServices();
    services.ddlPopulateCache = noCache;
    ddSetServices(&services);
    dclSetServices(&kServices);
    ddGlobalAlloc(&env);
    ddUserCachesAlloc(&env, &user);
    pszSystemDatabaseName = "maindb";
    // Both mounted; the first session holds sales open.
    strcpy(slots[0].acLocationName, "maindb");
    slots[0].relfd = 1;
    strcpy(slots[1].acLocationName, "sales");
    slots[1].relfd = 1;
    slots[1].opennum = 1;
    openAndClose();  // compiles the plans, fills the caches
    catFakeLean(true);
    fakeRecord(false);
  }
  void openAndClose() {
    internal_xopen(&env, "sales", "");
    bool closed = false;
    internal_xclose0(&env, 0, &closed);
    hpFreeAll(&env, x_CallHeap);
  }
  void catalogRuns() {
    int64_t authId = user.userID, db = 0, schema = 0, partn = 0, id = kSalesId;
    char name[129];
    catRunQuery(&env, kLookup, 1, integerT, &id, 8, 1, varcharT | 128, name);
    catRunQuery(&env, kDefaults, 1, integerT, &authId, 8, 3, integerT, &db, 8, integerT, &schema, 8, integerT, &partn,
                8);
    catRunQuery(&env, kLookup, 1, integerT, &id, 8, 1, varcharT | 128, name);
    hpFreeAll(&env, x_CallHeap);
  }
  excStack_t stack;
  userctrl user{};
  ThreadInfo thread;
  envblock env{};
  ddServices services{};
};

Request& request() {
  static Request r;
  return r;
}

void BM_open_close_mounted(benchmark::State& state) {
  Request& r = request();
  for (auto _ : state) {
    r.openAndClose();
    benchmark::ClobberMemory();
  }
  if (x_dbdesc[1].opennum != 1 || r.user.dbid != -1) state.SkipWithError("the open and close did not balance");
}
BENCHMARK(BM_open_close_mounted);

void BM_catalog_runs_alone(benchmark::State& state) {
  Request& r = request();
  for (auto _ : state) {
    r.catalogRuns();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_catalog_runs_alone);

// The fake engine's share of the open and close: one attach and detach.
void BM_attach_detach_alone(benchmark::State& state) {
  Request& r = request();
  for (auto _ : state) {
    utlAttachCorvane(&r.env);
    utlDetachCorvane(&r.env, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_attach_detach_alone);

}  // namespace
