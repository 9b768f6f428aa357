// Dictionary hits on the same 1,000 keys: ddLookupSchemaById + caUnpin in
// the shared cache against std::unordered_map<int64_t>::find under a
// std::mutex, and ddLookupDomainByName (copies of both names trimmed and
// upper-cased, then the hash lookup) against std::unordered_map<std::string>
// ::find after the same normalisation. Over a catalog of 50 tables of 20
// columns: ddLookupColumnByName + caUnpin hitting the user's cache against
// std::unordered_map<std::string>::find on the same (table, name) keys and
// against SQLite's sqlite3_table_column_metadata on an in-memory database
// holding the same tables and columns. ddGetRoutineId hitting
// x_RoutineCache (the caller's lower-case, blank-padded names copied, trimmed
// and upper-cased, the key formed, the lookup, the unpin) and
// ddGetSqlstateFromSqlcode + caUnpin hitting x_DDCache, each against
// std::unordered_map::find on the same 1,000 keys after the same work.
// Constraint sets: ddLookupChildConstraintsOnTable + caUnpin hitting the
// user's cache for 1,000 tables against std::unordered_map::find on the same
// table keys, and ddLookupChildConstraintsOnColumns (16 foreign keys of 4
// columns, 3 given) against the same matching and copying over a
// std::vector<std::vector<int64_t>>.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddobj.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xstring.h"

namespace {

constexpr int64_t kKeys = 1000;
constexpr int64_t kFirstId = 5000;

struct Payload {
  int64_t id;
  int64_t auth;
};

std::string domainName(int64_t i) { return "_D" + std::to_string(i) + "_"; }

void insert(envblock* env, CAOBJ kind, std::vector<char>& image, const caKeyInfo* keys) {
  int64_t status = 0;
  void* obj = caInsert(env, x_DDCache, 2, keys, kind, static_cast<int64_t>(image.size()), image.data(), &status, 0);
  caUnpin(env, obj, false);
}

struct Request {
  Request() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.curusr = 1;
    env.curdb = -1;
    if (x_startup.maxusers < 4) x_startup.maxusers = 4;
    utlCreateGlobalHeaps(&env, false);
    ddGlobalAlloc(&env);
    ddUserCachesAlloc(&env, &user);
    for (int64_t i = 0; i < kKeys; i++) {
      const std::string name = "S" + std::to_string(i);
      std::vector<char> s(static_cast<size_t>(ddSchemaSize(name.c_str())));
      ddFillSchema(s.data(), kFirstId + i, name.c_str(), i);
      const caKeyInfo sk[2] = {{8, 0}, {static_cast<int64_t>(name.size() + 1), DD_SCHEMA_NAME_OFFSET}};
      insert(&env, ddSCHEMA_OBJ, s, sk);
      schemas[kFirstId + i] = Payload{kFirstId + i, i};
    }
  }
  // The domains join the cache after the schema runs: each run's cache holds
  // its own 1,000 objects and the boot-sized rest, not the other run's.
  void addDomains() {
    if (!given.empty()) return;
    for (int64_t i = 0; i < kKeys; i++) {
      const std::string dn = domainName(i);
      const ddDomainDesc d{kFirstId + i, dn.c_str(), "SYSTEM", "integer", 0, 0, 0, 2, 1, nullptr, 0, 0};
      std::vector<char> img(static_cast<size_t>(ddDomainSize(d)));
      ddFillDomain(img.data(), d);
      const caKeyInfo dk[2] = {{8, 0}, {ddDomainNameKeySize(d.name, d.schema), DD_DOMAIN_NAME_OFFSET}};
      insert(&env, ddDOMAIN_OBJ, img, dk);
      domains[dn + std::string(1, '\0') + "SYSTEM" + std::string(1, '\0')] = Payload{kFirstId + i, 0};
      // What callers pass: lower case, blank-padded.
      std::string lower = dn;
      for (char& c : lower) c = static_cast<char>(xtolower(c));
      given.push_back(lower + "  ");
    }
  }
  excStack_t stack;
  userctrl user{};
  envblock env{};
  std::unordered_map<int64_t, Payload> schemas;
  std::unordered_map<std::string, Payload> domains;
  std::vector<std::string> given;
};

Request& request() {
  static Request r;
  return r;
}

void BM_ddLookupSchemaById(benchmark::State& state) {
  Request& r = request();
  int64_t i = 0;
  for (auto _ : state) {
    ddSchema* s = ddLookupSchemaById(&r.env, kFirstId + i);
    benchmark::DoNotOptimize(s->lAuthId);
    caUnpin(&r.env, s, false);
    i = i + 1 == kKeys ? 0 : i + 1;
  }
}
BENCHMARK(BM_ddLookupSchemaById);

void BM_unordered_map_under_mutex(benchmark::State& state) {
  Request& r = request();
  std::mutex m;
  int64_t i = 0;
  for (auto _ : state) {
    std::lock_guard<std::mutex> g(m);
    auto it = r.schemas.find(kFirstId + i);
    benchmark::DoNotOptimize(it->second.auth);
    i = i + 1 == kKeys ? 0 : i + 1;
  }
}
BENCHMARK(BM_unordered_map_under_mutex);

void BM_ddLookupDomainByName(benchmark::State& state) {
  Request& r = request();
  r.addDomains();
  size_t i = 0;
  for (auto _ : state) {
    ddDomain* d = ddLookupDomainByName(&r.env, nullptr, "system ", r.given[i].c_str());
    benchmark::DoNotOptimize(d->DomId);
    caUnpin(&r.env, d, false);
    i = i + 1 == kKeys ? 0 : i + 1;
  }
}
BENCHMARK(BM_ddLookupDomainByName);

// The same work a caller of a name map does: copy both names, trim and
// upper-case them, form the key, find.
void BM_unordered_map_string_normalised(benchmark::State& state) {
  Request& r = request();
  r.addDomains();
  size_t i = 0;
  for (auto _ : state) {
    char schema[129];
    char name[129];
    strncpy(schema, "system ", 128);
    schema[128] = '\0';
    strncpy(name, r.given[i].c_str(), 128);
    name[128] = '\0';
    trim(schema);
    trim(name);
    StringUpper(schema);
    StringUpper(name);
    std::string key(name);
    key.push_back('\0');
    key.append(schema);
    key.push_back('\0');
    auto it = r.domains.find(key);
    benchmark::DoNotOptimize(it->second.id);
    i = i + 1 == kKeys ? 0 : i + 1;
  }
}
BENCHMARK(BM_unordered_map_string_normalised);

constexpr int64_t kTables = 50;
constexpr int64_t kColumns = 20;
constexpr int64_t kFirstTable = 3000;

std::string columnName(int64_t c) { return "COLUMN_" + std::to_string(c); }

// The column objects as the loader leaves them in the user's cache, and the
// callers' name buffers (the lookup normalises them in place).
struct Columns {
  explicit Columns(Request& r) {
    for (int64_t t = 0; t < kTables; t++) {
      for (int64_t c = 1; c <= kColumns; c++) {
        ddColumn col{};
        col.stype = integerT;
        col.sFlags = ddCOL_NULLABLE | ddCOL_WRITABLE;
        col.TableId[0] = c;
        col.TableId[1] = kFirstTable + t;
        col.TableId[2] = 0;
        const std::string name = columnName(c);
        memcpy(col.acName, name.c_str(), name.size() + 1);
        const caKeyInfo keys[2] = {
            {3 * sizeof(int64_t), offsetof(ddColumn, TableId)},
            {static_cast<int64_t>(2 * sizeof(int64_t) + name.size() + 1), offsetof(ddColumn, TableId) + 8}};
        int64_t status = 0;
        caUnpin(&r.env, caInsert(&r.env, r.user.pDictCache, 2, keys, ddCOLUMN_OBJ, sizeof col, &col, &status, 0),
                false);
        tables.push_back({kFirstTable + t, 0});
        names.push_back(name);
        std::string key(reinterpret_cast<const char*>(&col.TableId[1]), 16);
        key += name;
        map[key] = col;
        mapKeys.push_back(key);
      }
    }
  }
  std::vector<std::array<int64_t, 2>> tables;
  std::vector<std::string> names;
  std::unordered_map<std::string, ddColumn> map;
  std::vector<std::string> mapKeys;
};

Columns& columns() {
  static Columns c(request());
  return c;
}

void BM_ddLookupColumnByName(benchmark::State& state) {
  Request& r = request();
  Columns& cols = columns();
  std::vector<std::array<char, 136>> buffers(cols.names.size());
  for (size_t k = 0; k < cols.names.size(); k++)
    memcpy(buffers[k].data(), cols.names[k].c_str(), cols.names[k].size() + 1);
  size_t i = 0;
  for (auto _ : state) {
    ddColumn* c = ddLookupColumnByName(&r.env, cols.tables[i].data(), buffers[i].data());
    benchmark::DoNotOptimize(c->stype);
    caUnpin(&r.env, c, false);
    i = i + 1 == cols.names.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_ddLookupColumnByName);

void BM_unordered_map_table_column(benchmark::State& state) {
  Columns& cols = columns();
  size_t i = 0;
  for (auto _ : state) {
    auto it = cols.map.find(cols.mapKeys[i]);
    benchmark::DoNotOptimize(it->second.stype);
    i = i + 1 == cols.mapKeys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_unordered_map_table_column);

void BM_sqlite3_table_column_metadata(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  for (int64_t t = 0; t < kTables; t++) {
    std::string ddl = "CREATE TABLE T" + std::to_string(kFirstTable + t) + " (";
    for (int64_t c = 1; c <= kColumns; c++) ddl += (c > 1 ? ", " : "") + columnName(c) + " INTEGER";
    ddl += ")";
    sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);
  }
  std::vector<std::string> tables;
  std::vector<std::string> names;
  for (int64_t t = 0; t < kTables; t++)
    for (int64_t c = 1; c <= kColumns; c++) {
      tables.push_back("T" + std::to_string(kFirstTable + t));
      names.push_back(columnName(c));
    }
  size_t i = 0;
  for (auto _ : state) {
    const char* type = nullptr;
    const char* coll = nullptr;
    int notNull = 0, pk = 0, autoinc = 0;
    int rc = sqlite3_table_column_metadata(db, "main", tables[i].c_str(), names[i].c_str(), &type, &coll, &notNull,
                                           &pk, &autoinc);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(type);
    i = i + 1 == names.size() ? 0 : i + 1;
  }
  sqlite3_close(db);
}
BENCHMARK(BM_sqlite3_table_column_metadata);

constexpr int64_t kFirstRoutine = 7000;

// 1,000 procedures of schema SALES in x_RoutineCache, as ddGetRoutineId
// leaves them, and what callers pass. Names that share their first eight
// bytes ("ROUTINE_0" ...) differ in the cache's bucket seed by their digit
// sums only, so they crowd a few dozen buckets; names that differ early
// ("R0_ROUTINE" ...) spread. Argument 0 the first kind, 1 the second.
struct Routines {
  Routines(Request& r, bool spread) {
    for (int64_t i = 0; i < kKeys; i++) {
      const std::string name =
          spread ? "R" + std::to_string(i) + "_ROUTINE" : "ROUTINE_" + std::to_string(i);
      const ddRoutineKey key(name.c_str(), "SALES", 0);
      std::vector<char> obj(sizeof(ddRoutineIdRecord) + static_cast<size_t>(key.size));
      const ddRoutineIdRecord rec{kFirstRoutine + (spread ? kKeys : 0) + i, -1, 1};
      memcpy(obj.data(), &rec, sizeof rec);
      memcpy(obj.data() + sizeof rec, key.data, static_cast<size_t>(key.size));
      const caKeyInfo keys[1] = {{key.size, sizeof rec}};
      int64_t status = 0;
      caUnpin(&r.env, caInsert(&r.env, x_RoutineCache, 1, keys, ddROUTINE_PARM_OBJ, static_cast<int64_t>(obj.size()),
                               obj.data(), &status, 0),
              false);
      map[std::string(key.data, static_cast<size_t>(key.size))] = rec;
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(xtolower(c));
      given.push_back(lower + "  ");
    }
  }
  std::unordered_map<std::string, ddRoutineIdRecord> map;
  std::vector<std::string> given;
};

// The routine ids of one kind of names (kFirstRoutine + i, or + kKeys + i).
Routines& routines(bool spread) {
  static Routines crowded(request(), false);
  static Routines spreadOut(request(), true);
  return spread ? spreadOut : crowded;
}

// What a caller hands over: writable copies of its names.
inline void callerNames(char (&name)[129], char (&owner)[129], const std::string& given) {
  strncpy(name, given.c_str(), 128);
  name[128] = '\0';
  strncpy(owner, "sales ", 128);
  owner[128] = '\0';
}

void BM_ddGetRoutineId(benchmark::State& state) {
  Request& r = request();
  Routines& rs = routines(state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) {
    char name[129];
    char owner[129];
    callerNames(name, owner, rs.given[i]);
    int64_t type = 0, count = 0;
    benchmark::DoNotOptimize(ddGetRoutineId(&r.env, name, owner, &type, &count));
    i = i + 1 == rs.given.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_ddGetRoutineId)->Arg(0)->Arg(1);

void BM_unordered_map_routine_normalised(benchmark::State& state) {
  Routines& rs = routines(state.range(0) != 0);
  const int64_t loc = 0;
  size_t i = 0;
  for (auto _ : state) {
    char name[129];
    char owner[129];
    callerNames(name, owner, rs.given[i]);
    trim(name);
    trim(owner);
    StringUpper(name);
    StringUpper(owner);
    std::string key(name);
    key.push_back('\0');
    key.append(owner);
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(&loc), sizeof loc);
    auto it = rs.map.find(key);
    benchmark::DoNotOptimize(it->second.RoutineId);
    i = i + 1 == rs.given.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_unordered_map_routine_normalised)->Arg(0)->Arg(1);

// The return codes -1 to -1000; their records are made at the first run.
void BM_ddGetSqlstateFromSqlcode(benchmark::State& state) {
  Request& r = request();
  for (int64_t c = 1; c <= kKeys; c++) caUnpin(&r.env, ddGetSqlstateFromSqlcode(&r.env, -c), false);
  for (int64_t c = -1; c >= -kKeys; c--)
    if (!caLookup(&r.env, x_DDCache, sizeof c, &c, ddSQL_STATE_OBJ, caNOPIN)) {
      state.SkipWithError("a record was evicted: the loop would measure loads");
      return;
    }
  int64_t c = 1;
  for (auto _ : state) {
    errSqlstate* s = ddGetSqlstateFromSqlcode(&r.env, -c);
    benchmark::DoNotOptimize(s->sqlstate[0]);
    caUnpin(&r.env, s, false);
    c = c == kKeys ? 1 : c + 1;
  }
}
BENCHMARK(BM_ddGetSqlstateFromSqlcode);

void BM_unordered_map_sqlstate(benchmark::State& state) {
  std::unordered_map<int64_t, errSqlstate> map;
  for (int64_t c = 1; c <= kKeys; c++) map[-c] = errSqlstate{-c, "0H000", "SQL error code"};
  int64_t c = 1;
  for (auto _ : state) {
    auto it = map.find(-c);
    benchmark::DoNotOptimize(it->second.sqlstate[0]);
    c = c == kKeys ? 1 : c + 1;
  }
}
BENCHMARK(BM_unordered_map_sqlstate);

// A child set of n foreign keys of k columns each (columns 1 + k*i ...), in
// the user's cache under (table, 0), laid out as the loader lays it out.
void addChildSet(Request& r, int64_t table, int64_t n, int64_t k) {
  const int64_t rec = static_cast<int64_t>(sizeof(ddChildConstraint)) + k * 8;
  const int64_t size = static_cast<int64_t>(sizeof(ddChildConstraintsOnTable)) + n * (8 + rec);
  const int64_t key[2] = {table, 0};
  int64_t status = 0;
  void* obj = caNew(&r.env, r.user.pDictCache, size, ddCONSTRAINT_RICHILD_OBJ, sizeof key, key, 0, &status, 1);
  auto* set = static_cast<ddChildConstraintsOnTable*>(obj);
  set->TableId[0] = table;
  set->TableId[1] = 0;
  set->NumConstraints = n;
  set->apConstraints = reinterpret_cast<ddChildConstraint**>(set + 1);
  char* records = reinterpret_cast<char*>(set->apConstraints + n);
  for (int64_t i = 0; i < n; i++) {
    auto* c = reinterpret_cast<ddChildConstraint*>(records + i * rec);
    *c = ddChildConstraint{};
    c->ConstraintId[0] = table * 100 + i;
    c->NumColumns = k;
    for (int64_t j = 0; j < k; j++) c->aColumnNumbers()[j] = 1 + k * i + j;
    set->apConstraints[i] = c;
  }
  caValidate(&r.env, obj, 0);
  caUnpin(&r.env, obj, false);
}

constexpr int64_t kFirstConsTable = 9000;

struct TableKeyHash {
  size_t operator()(const std::array<int64_t, 2>& k) const {
    return std::hash<int64_t>()(k[0]) ^ (std::hash<int64_t>()(k[1]) << 1);
  }
};

void BM_ddLookupChildConstraintsOnTable(benchmark::State& state) {
  Request& r = request();
  static bool added = false;
  if (!added)
    for (int64_t t = 0; t < kKeys; t++) addChildSet(r, kFirstConsTable + t, 2, 2);
  added = true;
  std::vector<std::array<int64_t, 2>> keys;
  for (int64_t t = 0; t < kKeys; t++) keys.push_back({kFirstConsTable + t, 0});
  size_t i = 0;
  for (auto _ : state) {
    ddChildConstraintsOnTable* s = ddLookupChildConstraintsOnTable(&r.env, keys[i].data());
    benchmark::DoNotOptimize(s->NumConstraints);
    caUnpin(&r.env, s, false);
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_ddLookupChildConstraintsOnTable);

void BM_unordered_map_table_key(benchmark::State& state) {
  std::unordered_map<std::array<int64_t, 2>, std::vector<int64_t>, TableKeyHash> map;
  std::vector<std::array<int64_t, 2>> keys;
  for (int64_t t = 0; t < kKeys; t++) {
    keys.push_back({kFirstConsTable + t, 0});
    map[keys.back()] = {1, 2};
  }
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(keys[i]);
    benchmark::DoNotOptimize(it->second.size());
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_unordered_map_table_key);

constexpr int64_t kMatchTable = 8999;
const int64_t kGiven[3] = {5, 30, 63};  // keys 1, 7 and 15 of 16

// The per-call set is freed as the end of the call would free it; the
// cached set keeps the pin each call leaves on it.
void BM_ddLookupChildConstraintsOnColumns(benchmark::State& state) {
  Request& r = request();
  static bool added = false;
  if (!added) addChildSet(r, kMatchTable, 16, 4);
  added = true;
  const int64_t key[2] = {kMatchTable, 0};
  for (auto _ : state) {
    ddChildConstraintsOnTable* s = ddLookupChildConstraintsOnColumns(&r.env, key, 3, kGiven);
    benchmark::DoNotOptimize(s->apConstraints[2]);
    hpFree(&r.env, x_CallHeap, s);
  }
  void* cached = ddLookup(&r.env, sizeof key, key, ddCONSTRAINT_RICHILD_OBJ, caNOPIN);
  while (caHeaderOf(cached)->shNumPinners > 0) caUnpin(&r.env, cached, false);
}
BENCHMARK(BM_ddLookupChildConstraintsOnColumns);

void BM_vector_column_matching(benchmark::State& state) {
  std::vector<std::vector<int64_t>> keys(16);
  for (int64_t i = 0; i < 16; i++)
    for (int64_t j = 0; j < 4; j++) keys[static_cast<size_t>(i)].push_back(1 + 4 * i + j);
  std::vector<const std::vector<int64_t>*> out;
  out.reserve(keys.size());
  for (auto _ : state) {
    out.clear();
    for (const auto& k : keys) {
      bool hit = false;
      for (size_t c = 0; c < k.size() && !hit; c++)
        for (int64_t g : kGiven) hit = hit || k[c] == g;
      if (hit) out.push_back(&k);
    }
    benchmark::DoNotOptimize(out[2]);
  }
}
BENCHMARK(BM_vector_column_matching);

}  // namespace
