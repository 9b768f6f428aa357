// Giving back exclusive use from a session that does not hold it (what every
// commit and rollback does) against the bare comparison of dblock with the
// session number plus 1.
// ddLookupTableByName of TABLES in SYSTEM (the caller's lower-case,
// blank-padded names copied, then trimmed and upper-cased, the key formed, the
// lookup in the boot entries ddlPopulateCache made, the unpin) against
// std::unordered_map<std::string, int>::find after the same work.
// ddlGetCorType over every type number (0 to 24) with each collation tag
// (none and 2260 to 2270) against a switch on the same pairs.
// ddlCrtCorDatabase of a 64 MiB seed (1 MiB reads and writes to the side
// file, fsync, rename, folder fsync) against std::filesystem::copy_file of
// the same seed followed by an fsync of the copy, on the same disk; the copy
// is removed outside the timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/tst/tenv.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/db/tests/priv_fixture.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/ddl/db/tests/crcatalog_fixture.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/ddlroutine.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xstring.h"

namespace {

dbdesc slots[1] = {};
userctrl user{};

envblock session() {
  envblock env{};
  env.curusr = 7;
  env.curdb = 0;
  env.xactive = &user;
  x_dbdesc = slots;
  slots[0].dblock = 3;  // another session holds it
  return env;
}

void BM_ddlRelExclusiveUse(benchmark::State& state) {
  envblock env = session();
  for (auto _ : state) {
    ddlRelExclusiveUse(&env);
    benchmark::ClobberMemory();
  }
  x_dbdesc = nullptr;
}
BENCHMARK(BM_ddlRelExclusiveUse);

void BM_PlainComparison(benchmark::State& state) {
  envblock env = session();
  for (auto _ : state) {
    envblock* e = &env;
    benchmark::DoNotOptimize(e);
    bool holds = x_dbdesc[e->curdb].dblock == e->curusr + 1;
    benchmark::DoNotOptimize(holds);
    benchmark::ClobberMemory();
  }
  x_dbdesc = nullptr;
}
BENCHMARK(BM_PlainComparison);

struct TypePair {
  int64_t type, collation;
};
std::vector<TypePair> typePairs() {
  std::vector<TypePair> out;
  for (int64_t t = 0; t <= 24; t++) {
    out.push_back({t, 0});
    for (int64_t c = 2260; c <= 2270; c++) out.push_back({t, c});
  }
  return out;
}

void BM_ddlGetCorType(benchmark::State& state) {
  envblock env{};
  const std::vector<TypePair> pairs = typePairs();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const TypePair& p : pairs) sum += ddlGetCorType(&env, p.type, p.collation, 10, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_ddlGetCorType);

// The anchor: one switch on the type number, one on the collation.
[[gnu::noinline]] int64_t switchCorType(int64_t type, int64_t collation) {
  switch (type) {
    case 1: case 2: return 164;
    case 3: case 8: case 15: return 165;
    case 4: return 166;
    case 7: case 11: return 167;
    case 14: case 21: return 163;
    case 23: return 161;
    case 6: case 9:
      switch (collation) {
        case 2261: return 170;
        case 2262: return 171;
        case 2263: return 172;
        case 2268: return 173;
        case 2269: return 174;
        default: return 169;
      }
    default: return 0;
  }
}

void BM_SwitchCorType(benchmark::State& state) {
  const std::vector<TypePair> pairs = typePairs();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const TypePair& p : pairs) sum += switchCorType(p.type, p.collation);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_SwitchCorType);

// A session on a slot whose boot entries are in the server-wide cache.
struct Booted {
  Booted() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.curusr = 1;
    env.curdb = 0;
    if (x_startup.maxusers < 4) x_startup.maxusers = 4;
    x_dbdesc = slots;
    slots[0] = dbdesc{};
    slots[0].LocId = 7;
    utlCreateGlobalHeaps(&env, false);
    ddGlobalAlloc(&env);
    ddlPopulateCache(&env, 0);
    // The anchor's map holds every boot table under the same key.
    static const char* const kBootTables[] = {"TABLES", "CATALOGQEPS", "BLOBS", "COLUMNS", "CONSTRAINTS",
                                              "CONSTRAINTCOLS"};
    for (int i = 0; i < 6; i++) tables[std::string(kBootTables[i]) + '\0' + "SYSTEM" + '\0'] = 131 + i;
  }
  excStack_t stack;
  envblock env{};
  std::unordered_map<std::string, int> tables;
};

Booted& booted() {
  static Booted b;
  return b;
}

// What a plan compile passes: lower case, blank-padded.
constexpr char kSchemaGiven[] = "system  ";
constexpr char kTableGiven[] = "tables  ";

// The caller's copies, which the lookup trims and upper-cases in place.
struct Names {
  char schema[129];
  char name[129];
};
Names given() {
  Names n;
  strncpy(n.schema, kSchemaGiven, 128);
  n.schema[128] = '\0';
  strncpy(n.name, kTableGiven, 128);
  n.name[128] = '\0';
  return n;
}

void BM_ddLookupTableByName(benchmark::State& state) {
  Booted& b = booted();
  for (auto _ : state) {
    Names n = given();
    ddTable* t = ddLookupTableByName(&b.env, nullptr, n.schema, n.name);
    benchmark::DoNotOptimize(t->Obid[0]);
    caUnpin(&b.env, t, false);
  }
}
BENCHMARK(BM_ddLookupTableByName);

void BM_unordered_map_string_upper(benchmark::State& state) {
  Booted& b = booted();
  for (auto _ : state) {
    Names n = given();
    trim(n.schema);
    trim(n.name);
    StringUpper(n.schema);
    StringUpper(n.name);
    std::string key(n.name);
    key.push_back('\0');
    key.append(n.schema);
    key.push_back('\0');
    auto it = b.tables.find(key);
    benchmark::DoNotOptimize(it->second);
  }
}
BENCHMARK(BM_unordered_map_string_upper);

constexpr size_t kSeedBytes = size_t{64} << 20;

// A seed of 64 MiB in SUPPORT and an empty database folder beside it, in the
// working folder (run from the build folder: the disk the databases live on).
struct Seed {
  Seed() {
    root = std::filesystem::absolute("ddl_db_bench.tmp");
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "support");
    std::filesystem::create_directories(root / "db");
    seed = (root / "support" / "qdb.N00").string();
    std::vector<char> bytes(kSeedBytes);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    std::ofstream(seed, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    setenv("CORVANE", ("SUPPORT:" + (root / "support").string()).c_str(), 1);
    get_parm_reset();
    folder = (root / "db").string() + "/";
    copy = folder + "bench.N00";
  }
  ~Seed() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  std::string seed, folder, copy;
};

Seed& seed() {
  static Seed s;
  return s;
}

void syncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

void BM_ddlCrtCorDatabase(benchmark::State& state) {
  Seed& s = seed();
  excStack_t stack;
  excStackInit(&stack);
  envblock env{};
  env.exceptions = &stack;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ddlCrtCorDatabase(&env, s.folder.c_str(), "bench"));
    state.PauseTiming();
    if (std::filesystem::file_size(s.copy) != kSeedBytes) state.SkipWithError("copy has the wrong size");
    std::filesystem::remove(s.copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSeedBytes));
}
BENCHMARK(BM_ddlCrtCorDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_filesystem_copy_file(benchmark::State& state) {
  Seed& s = seed();
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::filesystem::copy_file(s.seed, s.copy));
    syncFile(s.copy);
    state.PauseTiming();
    std::filesystem::remove(s.copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSeedBytes));
}
BENCHMARK(BM_filesystem_copy_file)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// GRANT SELECT ON t TO u1, ..., u100 (the statement parsed once, read again
// from its chunks each time; the grantor's privileges cached after the
// first run; parsed again outside the timing) against its floor: the 100 grantee lookups by name and the 100
// tabprivs inserts issued directly. The rows written are dropped outside the
// timing.
namespace {

// The fixture with users U1 to U100 (ids 1001 to 1100), the statement
// head + their names parsed, and the session's user ME.
struct PrivBench : priv_test::Priv {
  void TestBody() override {}
  envblock* env() { return &env_; }
  explicit PrivBench(const char* head) {
    SetUp();
    std::string sql = head;
    for (int i = 1; i <= 100; i++) {
      const std::string name = "U" + std::to_string(i);
      names.push_back(name);
      ids.push_back(1000 + i);
      catFakeTable("authorizations")
          .push_back(dd_test::row("authorizations", {{"Name", catFakeBytes(name)}, {"AuthId", catFakeInt(1000 + i)}}));
      sql += (i > 1 ? ", " : "") + name;
    }
    user_.userID = priv_test::kMe;
    text = sql;
    parsecb pcb{};
    ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
  }
  // Runs the statement once (its first run caches the session's own
  // privileges); a failure is printed.
  void warm(int64_t (*entry)(envblock*, memChunkSource*)) {
    const bridge_test::Raised r = run([&] {
      memBeginReadingChunks(&env_, chunks);
      entry(&env_, chunks);
    });
    if (r.raised) fprintf(stderr, "%s failed: %ld %s\n", text.c_str(), static_cast<long>(r.code), r.text.c_str());
  }
  // The statement's chunks may live on the call heap: parsed again after it is freed.
  void reparse() {
    memDestroyChunkSource(&env_, chunks);
    chunks = nullptr;
    hpFreeAll(&env_, x_CallHeap);
    parsecb pcb{};
    ParseSQL(&env_, text.c_str(), &chunks, &pcb);
  }
  CHUNK chunks = nullptr;
  std::string text;
  std::vector<std::string> names;
  std::vector<int64_t> ids;
};

struct GrantBench : PrivBench {
  GrantBench() : PrivBench("grant select on t to ") {
    warm(ddlGrantPriv);
    catFakeTable("tabprivs").clear();
  }
};

GrantBench& grantBench() {
  static GrantBench* b = [] {
    static GrantBench g;
    return &g;
  }();
  return *b;
}

void BM_ddlGrantPriv(benchmark::State& state) {
  GrantBench& b = grantBench();
  for (auto _ : state) {
    memBeginReadingChunks(b.env(), b.chunks);
    benchmark::DoNotOptimize(ddlGrantPriv(b.env(), b.chunks));
    state.PauseTiming();
    state.counters["rows"] = static_cast<double>(catFakeTable("tabprivs").size());
    b.reparse();
    catFakeTable("tabprivs").clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ddlGrantPriv);

void BM_GrantFloor(benchmark::State& state) {
  GrantBench& b = grantBench();
  for (auto _ : state) {
    int64_t grantor = priv_test::kMe, table = priv_test::kTableT;
    for (const std::string& n : b.names) {
      int64_t grantee = ddlLoadAuthIdByName(b.env(), n.c_str());
      catRunQuery(b.env(), 5430, 5, integerT, &grantor, 8, integerT, &grantee, 8, integerT, &table, 8, characterT | 1,
                  "S", characterT | 1, "N");
    }
    state.PauseTiming();
    state.counters["rows"] = static_cast<double>(catFakeTable("tabprivs").size());
    hpFreeAll(b.env(), x_CallHeap);
    catFakeTable("tabprivs").clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GrantFloor);

}  // namespace

// REVOKE SELECT ON t FROM u1, ..., u100 (each holding SELECT from the
// table's creator; parsed again and the rows planted again outside the
// timing; the revoker's privileges cached after the first run) against its
// floor: the 100 derived-privilege counts (CheckDerivedPriv), the 100
// revokee privilege loads and the 100 tabprivs deletes (5400) issued
// directly, the loaded objects dropped outside the timing.
namespace {

struct RevokeBench : PrivBench {
  RevokeBench() : PrivBench("revoke select on t from ") {
    replant();
    warm(ddlRevokePriv);
    if (!catFakeTable("tabprivs").empty()) fprintf(stderr, "REVOKE left rows\n");
    replant();
  }
  void replant() {
    catFakeTable("tabprivs").clear();
    for (int64_t id : ids) hold("tabprivs", id, priv_test::kTableT, "S", "N");
  }
};

RevokeBench& revokeBench() {
  static RevokeBench* b = [] {
    static RevokeBench r;
    return &r;
  }();
  return *b;
}

void BM_ddlRevokePriv(benchmark::State& state) {
  RevokeBench& b = revokeBench();
  for (auto _ : state) {
    memBeginReadingChunks(b.env(), b.chunks);
    benchmark::DoNotOptimize(ddlRevokePriv(b.env(), b.chunks));
    state.PauseTiming();
    state.counters["left"] = static_cast<double>(catFakeTable("tabprivs").size());
    b.reparse();
    b.replant();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ddlRevokePriv);

void BM_RevokeFloor(benchmark::State& state) {
  RevokeBench& b = revokeBench();
  for (auto _ : state) {
    int64_t table = priv_test::kTableT;
    // In the statement's order: every check before the first delete.
    for (int64_t id : b.ids) {
      benchmark::DoNotOptimize(CheckDerivedPriv(b.env(), 278, table, id, ddPRIV_SELECT));
      ddPriv* p = ddLookupPriv(b.env(), semTableObj, id, table, 0);
      benchmark::DoNotOptimize(p->lPrivMask);
      caUnpin(b.env(), p, false);
    }
    for (int64_t id : b.ids) {
      int64_t grantee = id;
      catRunQuery(b.env(), 5400, 3, characterT | 1, "S", integerT, &grantee, 8, integerT, &table, 8);
    }
    state.PauseTiming();
    state.counters["left"] = static_cast<double>(catFakeTable("tabprivs").size());
    for (int64_t id : b.ids) {
      const int64_t key[4] = {id, table, semTableObj, 0};
      caDelete(b.env(), b.env()->pDDCache, sizeof key, key, ddPRIV_OBJ);
    }
    b.replant();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RevokeFloor);

}  // namespace

// CALL b.r () by a user holding EXECUTE on it (the routine's id and the
// caller's privilege cached after the first run; the statement parsed once,
// read again from its chunks each time; the run itself a stand-in answering
// 1) against ddGetRoutineId alone on the same names.
namespace {

struct CallBench : priv_test::Priv {
  void TestBody() override {}
  envblock* env() { return &env_; }
  CallBench() {
    SetUp();
    std::string image(16, '\0');
    const int64_t size = 20, id = priv_test::kRoutineB, blob = 950;
    memcpy(image.data(), &size, 8);
    memcpy(image.data() + 8, &id, 8);
    catFakeTable("blobs").push_back(dd_test::row("blobs", {{"BlobId", catFakeInt(blob)}, {"BlobSize", catFakeInt(20)},
                                                           {"BlobData", catFakeBytes(image + "BODY")}}));
    for (CatFakeRow& r : catFakeTable("routines"))
      if (dd_test::at("routines", r, "RoutineId").i == id) {
        r[static_cast<size_t>(catColumnIndex(catTableDef("routines"), "exec"))] = catFakeInt(blob);
        r[static_cast<size_t>(catColumnIndex(catTableDef("routines"), "execSize"))] = catFakeInt(20);
        r[static_cast<size_t>(catColumnIndex(catTableDef("routines"), "state"))] = catFakeBytes("A");
      }
    hold("routineprivs", priv_test::kBob, id, "E", "N");
    // The routine's run is the executor's, not the statement's: a stand-in
    // that answers 1.
    static ddServices t;  // kept by address
    t = ddUp();
    t.rtnCallRoutine = [](envblock*, int64_t, rtnParms*, mobCB*) -> int64_t { return 1; };
    ddSetServices(&t);
    user_.userID = priv_test::kBob;
    parsecb pcb{};
    ParseSQL(&env_, "call b.r ()", &chunks, &pcb);
    int64_t result = 0;
    const bridge_test::Raised r = run([&] {
      memBeginReadingChunks(&env_, chunks);
      result = cmdCallRoutine(&env_, chunks);
    });
    if (r.raised || result != 1) fprintf(stderr, "CALL failed: %ld %s\n", static_cast<long>(r.code), r.text.c_str());
  }
  CHUNK chunks = nullptr;
};

CallBench& callBench() {
  static CallBench* b = [] {
    static CallBench c;
    return &c;
  }();
  return *b;
}

void BM_cmdCallRoutine(benchmark::State& state) {
  CallBench& b = callBench();
  for (auto _ : state) {
    memBeginReadingChunks(b.env(), b.chunks);
    benchmark::DoNotOptimize(cmdCallRoutine(b.env(), b.chunks));
  }
}
BENCHMARK(BM_cmdCallRoutine);

void BM_ddGetRoutineId(benchmark::State& state) {
  CallBench& b = callBench();
  for (auto _ : state) {
    char name[129] = "r", schema[129] = "b";
    int64_t type = 0, parms = 0;
    benchmark::DoNotOptimize(ddGetRoutineId(b.env(), name, schema, &type, &parms));
  }
}
BENCHMARK(BM_ddGetRoutineId);

}  // namespace

// CREATE SCHEMA with 20 tables and 20 views (each over its table), through
// the tests' dispatch on the catalog's double and the fake engine, against
// the same 40 statements run one by one into an existing schema. The
// catalog's rows, the caches and the engine's queues are put back outside
// the timing after each run.
namespace {

struct SchemaBench : table_test::CrTable {
  void TestBody() override {}
  SchemaBench() {
    SetUp();
    strcpy(user_.achUserName, "ME");
    strcpy(user_.achCurrentSqlid, "S");
    strcpy(x_startup.sconfig.acDbName, "maindb");
    catFakeTable("authorizations")
        .push_back(dd_test::row("authorizations", {{"Name", catFakeBytes("ME")}, {"AuthId", catFakeInt(42)}}));
    for (CatFakeRow& r : catFakeTable("schemas"))
      r[static_cast<size_t>(catColumnIndex(catTableDef("schemas"), "DbId"))] = catFakeInt(0);
    std::string compound = "CREATE SCHEMA k";
    for (int i = 1; i <= 20; i++) {
      const std::string t = "CREATE TABLE t" + std::to_string(i) + " (a INTEGER, b INTEGER)";
      compound += " " + t;
      single.push_back(t);
    }
    for (int i = 1; i <= 20; i++) {
      const std::string v = "CREATE VIEW v" + std::to_string(i) + " AS SELECT a FROM t" + std::to_string(i);
      compound += " " + v;
      single.push_back(v);
    }
    text = compound;
    for (int64_t i = 0; i < CatTablesCount; i++) saved.emplace_back(CatTables[i].name, catFakeTable(CatTables[i].name));
  }
  // The catalog's rows as they were, the session's caches afresh, ids for
  // 40 relations.
  void restore() {
    for (auto& [name, rows] : saved) catFakeTable(name) = rows;
    ddUserCachesFree(&env_, &user_);
    ddUserCachesAlloc(&env_, &user_);
    hpFreeAll(&env_, x_CallHeap);
    fakeReset();
    fakeOnCall(catFakeEngineCall);
    for (int i = 0; i < 200; i++) catFakeEngineCall("rel_allocate");
    for (int64_t r = 0; r < 40; r++) queueIds(table_test::kNewTable + r, 1001 + 10 * r);
  }
  int64_t run1(const std::string& sql) {
    const int64_t rc = ddlTestDispatch(&env_, sql.c_str());
    if (rc < 0) fprintf(stderr, "%s failed: %ld\n", sql.substr(0, 60).c_str(), static_cast<long>(rc));
    return rc;
  }
  std::string text;
  std::vector<std::string> single;
  std::vector<std::pair<const char*, std::vector<CatFakeRow>>> saved;
};

SchemaBench& schemaBench() {
  static SchemaBench* b = [] {
    static SchemaBench s;
    return &s;
  }();
  return *b;
}

void BM_ddlCreateSchema_20Tables20Views(benchmark::State& state) {
  SchemaBench& b = schemaBench();
  for (auto _ : state) {
    state.PauseTiming();
    b.restore();
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.run1(b.text));
  }
}
BENCHMARK(BM_ddlCreateSchema_20Tables20Views)->Unit(benchmark::kMillisecond);

void BM_FortyStatementsOneByOne(benchmark::State& state) {
  SchemaBench& b = schemaBench();
  for (auto _ : state) {
    state.PauseTiming();
    b.restore();
    state.ResumeTiming();
    for (const std::string& s : b.single) benchmark::DoNotOptimize(b.run1(s));
  }
}
BENCHMARK(BM_FortyStatementsOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace

// A whole catalog creation of the system database (ddlCrtSystemObjects over
// the catalog's double and the fake engine, every statement through the
// tests' dispatch) against its own 44 CREATE TABLE and 14 CREATE VIEW
// statements run one by one through the same dispatch, the first engine
// objects, bootstrap plans and schema rows made outside the anchor's timing.
// Each run starts on a fresh fixture, made outside the timing.
namespace {

struct CatalogBench : catalog_test::Catalog {
  void TestBody() override {}
  CatalogBench() { SetUp(); }
  ~CatalogBench() override { TearDown(); }
  int64_t creation() { return createCatalog(); }
  // What the anchor needs before its statements: catalog mode, the first
  // objects, the bootstrap plans and the three schema rows.
  void prepareStatements() {
    queueCreation();
    env_.lFlagsMask |= ddlCATALOG_BUILD;
    env_.defaultDomains = defaultBootDomains;
    env_.sysman = 1;
    run([&] {
      ddlCrtCorvaneObjects(&env_, 0, 0);
      catMakeBootstrapQeps(&env_);
      ddlInsertSchema(&env_, "SYSTEM", 0, 2, 1);
      ddlInsertSchema(&env_, "PUBLIC", 0, 0, 0);
      ddlInsertSchema(&env_, "DBA", 0, 0, 1);
    });
  }
  int64_t statements() {
    int64_t failed = 0;
    auto one = [&](const std::string& sql) {
      if (ddlTestDispatch(&env_, sql.c_str()) >= 0) return;
      if (!failed++) fprintf(stderr, "failed: %.80s\n", sql.c_str());
    };
    for (int64_t i = 0; i < CatTablesCount; i++) one(ddlCatalogTableText(i));
    for (int64_t v = 0; v < ddlCatalogViewCount(); v++) one(ddlCatalogViewText(v));
    return failed;
  }
};

void BM_ddlCrtSystemObjects(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<CatalogBench>();
    state.ResumeTiming();
    const int64_t rc = b->creation();
    state.PauseTiming();
    b.reset();
    if (rc < 0) {
      state.SkipWithError("creation failed");
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ddlCrtSystemObjects)->Unit(benchmark::kMillisecond);

void BM_CatalogStatementsOneByOne(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<CatalogBench>();
    b->prepareStatements();
    state.ResumeTiming();
    const int64_t failed = b->statements();
    state.PauseTiming();
    b.reset();
    if (failed) {
      state.SkipWithError("a statement failed");
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CatalogStatementsOneByOne)->Unit(benchmark::kMillisecond);

// Loading a names file of 100,000 names (25 loads of up to 4096) into a
// dictionary domain on the fake engine (recording off), against reading and
// splitting the same file with std::getline into a std::vector<std::string>:
// the file work of the loader, the engine's load being its own.
constexpr int kBenchNames = 100000;

std::string benchNamesFile() {
  std::string out = "# generated\n";
  for (int i = 0; i < kBenchNames; i++) {
    char name[8];
    int v = i * 4;
    for (int k = 5; k >= 0; k--) {
      name[k] = static_cast<char>((k ? 'a' : 'A') + v % 26);
      v /= 26;
    }
    name[6] = '\0';
    out += "6 ";
    out += name;
    out += '\n';
  }
  return out;
}

struct NamesBench : catalog_test::Catalog {
  void TestBody() override {}
  NamesBench() {
    SetUp();
    catalog_test::writeFile(support_.file("good_surnames"), benchNamesFile());
    fakeReset();
    fakeRecord(false);
    fakeOnCall(nullptr);
  }
  ~NamesBench() override { TearDown(); }
  std::string path() const { return support_.file("good_surnames"); }
  auto load() {
    return run([&] { ddlProcessNamesFile(&env_, 7001, 0); });
  }
};

void BM_ddlProcessNamesFile_100k(benchmark::State& state) {
  NamesBench b;
  for (auto _ : state) {
    const auto r = b.load();
    if (r.raised) {
      state.SkipWithError(r.text.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBenchNames);
}
BENCHMARK(BM_ddlProcessNamesFile_100k)->Unit(benchmark::kMillisecond);

void BM_GetlineSplitNames_100k(benchmark::State& state) {
  NamesBench b;
  const std::string path = b.path();
  for (auto _ : state) {
    std::ifstream in(path);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const size_t blank = line.find(' ');
      if (blank == std::string::npos || std::stoul(line.substr(0, blank)) != line.size() - blank - 1) continue;
      names.push_back(line.substr(blank + 1));
    }
    benchmark::DoNotOptimize(names.data());
  }
  state.SetItemsProcessed(state.iterations() * kBenchNames);
}
BENCHMARK(BM_GetlineSplitNames_100k)->Unit(benchmark::kMillisecond);

}  // namespace

// DROP AUTHORIZATION's RESTRICT tests of a user that owns, created and
// granted nothing (the twelve counts) against the same counts issued
// directly through catRunQuery.
namespace {

struct RestrictBench : priv_test::Priv {
  void TestBody() override {}
  envblock* env() { return &env_; }
  RestrictBench() { SetUp(); }
};

RestrictBench& restrictBench() {
  static RestrictBench* b = [] {
    static RestrictBench r;
    return &r;
  }();
  return *b;
}

void BM_ddlDropAuthRestrictTests(benchmark::State& state) {
  RestrictBench& b = restrictBench();
  for (auto _ : state) ddlDropAuthRestrictTests(b.env(), b.env()->curdb, priv_test::kDave, "DAVE");
}
BENCHMARK(BM_ddlDropAuthRestrictTests);

void BM_RestrictFloor(benchmark::State& state) {
  RestrictBench& b = restrictBench();
  for (auto _ : state) {
    for (int64_t q : {1610, 5040, 5250, 2440, 4650, 1475, 1030, 4860, 5440, 850, 2250, 4260}) {
      int64_t id = priv_test::kDave, n = 0;
      benchmark::DoNotOptimize(catRunQuery(b.env(), q, 1, integerT, &id, 8, 1, integerT, &n, 8));
    }
  }
}
BENCHMARK(BM_RestrictFloor);

}  // namespace
