// Giving back exclusive use from a session that does not hold it (what every
// commit and rollback does) against the bare comparison of dblock with the
// session number plus 1.
// ddLookupTableByName of TABLES in SYSTEM (the caller's lower-case,
// blank-padded names copied, then trimmed and upper-cased, the key formed, the
// lookup in the boot entries ddlPopulateCache made, the unpin) against
// std::unordered_map<std::string, int>::find after the same work.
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
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/tst/tenv.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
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
