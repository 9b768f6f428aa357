// Table DDL. ddlQuerySysColumns filling 1,000 descriptors from a cached
// column list of 1,000 columns (a hit) against a loop copying the same
// fields out of a std::vector<ddColumn> into a std::vector of descriptors
// with the same name copies (std::string). ddlProcessDefault of an INTEGER
// constant against expCalcExpr, expCreateEngVal and utlQlVal2N called
// directly on the same node, and against every step the default must take
// called directly (adding the type check, the record and the round trip
// through utlNVal2Ql). ddlChkColDef over a CREATE TABLE of 4,096
// INTEGER columns c0001 ... c4096 (its parse nodes) against a loop filling
// the same descriptors and checking the names through a
// std::unordered_set of upper-cased names. All over the dictionary on the
// catalog's test double and the fake engine; the call heap is emptied every
// iteration (every 256 records for the defaults). ddlCreateTable of a
// 100-column table without keys (parsed outside the timing) against its
// catalog floor: the same 101 catRunQuery inserts (5220, then 1020 per
// column) with the same values; both empty the double's tables and columns
// rows outside the timing. ddlDropTable (RESTRICT) of a 20-column table with
// a primary key, 2 NOT NULL keys and 2 defaults, made by ddlCreateTable
// outside the timing each round, against its catalog floor: the same
// queries (checks, selects, deletes) issued as catRunQuery calls on a table
// made the same way; the removal queries delete rows of the double's tables
// in both. ddlCreateView of a SELECT of 50 columns of one table (parsed
// outside the timing) against semQuery of the same SELECT alone, the
// analysis every view needs, and against its floor: that analysis plus
// the same 55 catalog writes (5220, 1020 per column, 5840, 5640, the blob
// of the tree's size and 5810) issued directly; each frees its tree's
// memory inside the timing and the view's rows are emptied outside it.
// ddlCreSelect of a 20-column SELECT of that table (the plan layer's
// double takes the INSERT) against semQuery of the same SELECT alone, both
// compacted, and against its floor: that analysis, the same 21 catalog
// inserts issued directly and the dictionary's first look at the new table
// and its columns; the new table's rows and cached objects are dropped
// outside the timing.
// The row count ALTER TABLE ADD COLUMN takes before it fills or refuses:
// the table's row mask and its count through the bridge (al_rel_info 276,
// al_col_info 39) on the fake engine, against a SELECT * text of the table
// run through catRunUserQuery on the catalog's double, for a table both
// doubles report as 10,000 and as 10,000,000 rows. Neither double reads
// rows, so each figure is its path's own cost; the engine's count must not
// grow with the rows. ALTER TABLE DROP COLUMN of column 2 of a 100-column
// table with a default and a column privilege on every column
// (ddlAltDropColumn on the working copy) against the same catalog calls
// issued directly. ddlBldRmtSelCol over a described remote area of 500
// columns against the same fill with the codes mapped by a switch in the
// loop. REFRESH SNAPSHOT TABLE's INSERT text from 400 stored lines of 80
// characters (ddlRefreshText) against std::string::append of the same
// head and lines. A partition view's text over 64 tables
// (ddlPartitionViewText, names through the quoting helper) against
// std::string concatenation of the same pieces, quotes written around them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/table/testing/plan.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xstring.h"
#include "common/protocol/engrequest.h"

namespace {

// The table id whose column list is loaded into the dictionary cache, and the number of rows that
// the answer to query 1080 in Request gives. Both sides of the first comparison size their output
// by kColumns, so changing it changes them together.
constexpr int64_t kColumns = 1000, kTable = 400;

// Builds by hand the environment that the dictionary, heaps, exception stack and catalog expect.
// The order matters: the exception stack and user are hung on env before anything runs, the heaps
// and the fake catalog come next, and the query answers are defined before the first dictionary
// lookup, which runs 1080.
struct Request {
  Request() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.pstThisThread = &thread;
    env.curusr = 1;
    user.userID = 42;
    user.trncor = 1;
    user.lIsoLevel = 1001;
    if (x_startup.maxusers < 4) x_startup.maxusers = 4;
    utlCreateGlobalHeaps(&env, false);
    fakeReset();
    catFakeInit(&env);
    catMakeBootstrapQeps(&env);
    ddNeighboursReset();
    // The slot is static because the global x_dbdesc may keep pointing at it after the constructor
    // returns. It is used when no descriptor array exists yet. Either way entry 0 is cleared and
    // named, and env.curdb = 0 selects it.
    static dbdesc slots[1];
    if (!x_dbdesc) x_dbdesc = slots;
    x_dbdesc[0] = dbdesc{};
    strcpy(x_dbdesc[0].acLocationName, "maindb");
    env.curdb = 0;
    ddGlobalAlloc(&env);
    ddUserCachesAlloc(&env, &user);
    const WdbDataType name = varcharT | 128;
    // Each definition gives the input types, the output types, a flag and the function that
    // answers. The definitions here follow one pattern: a query returning rows has false and a
    // list of outputs, and one that changes rows has true, an empty output list and a count of
    // affected rows as the second member of its result.
    catFakeDefine(5290, {{integerT}, {name, integerT, integerT, integerT, characterT | 1, integerT}, false,
                         [](envblock*, const CatFakeRow&) { return CatFakeResult{}; }});
    // Answers the same 1,000 columns for whatever table id is asked. The order is name, number,
    // store number, data type, length, scale and domain, so column 1 is COLUMN_1, 1, 1001, 2, 4,
    // 0, -1 and column 2 is COLUMN_2, 2, 1002, 9, 20, 0, -1. DropTable and QueryStatements define
    // this query again with other answers.
    catFakeDefine(1080, {{integerT}, {name, integerT, integerT, integerT, integerT, integerT, integerT}, false,
                         [](envblock*, const CatFakeRow&) {
                           CatFakeResult res;
                           for (int64_t i = 1; i <= kColumns; i++)
                             res.rows.push_back({catFakeBytes("COLUMN_" + std::to_string(i)), catFakeInt(i),
                                                 catFakeInt(1000 + i), catFakeInt(i % 2 ? 2 : 9),
                                                 catFakeInt(i % 2 ? 4 : 20), catFakeInt(0), catFakeInt(-1)});
                           return res;
                         }});
    // Ignores the name it is asked for and always gives domain id 3, _INT_ in SYSTEM.
    // BM_catalog_inserts_100 writes that same 3 as each column's domain, so the two must be
    // changed together.
    catFakeDefine(2420, {{name, name}, {integerT, name, name, varcharT | 9, integerT, smallintT, integerT, integerT,
                                        integerT, integerT, integerT, integerT},
                         false, [](envblock*, const CatFakeRow&) {
                           CatFakeResult res;
                           res.rows.push_back({catFakeInt(3), catFakeBytes("_INT_"), catFakeBytes("SYSTEM"),
                                               catFakeBytes("integer"), catFakeInt(8), catFakeInt(0), catFakeInt(0),
                                               catFakeInt(1), catFakeInt(1), catFakeInt(0), catFakeInt(0),
                                               catFakeInt(0)});
                           return res;
                         }});
    env.defaultDomains = defaultBootDomains;
    catFakeDefine(1400, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow&) { return CatFakeResult{}; }});
    catFakeDefine(2020, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow&) { return CatFakeResult{}; }});
    // The lookup returns the list pinned. The records are copied by value into columns while the
    // pin is held, and the pin is then given back, so BM_vector_copy never depends on what the
    // cache does with the entry later.
    const int64_t key[2] = {kTable, 0};
    ddColumnsOfTable* list = ddLookupColumnsOfTable(&env, key);
    for (int64_t i = 0; i < list->sColCount; i++) columns.push_back(*list->apstColumn[i]);
    caUnpin(&env, list, false);
    desc.TableId = kTable;
    desc.shNcols = kColumns;
    desc.pszSchemaName = schema;
    desc.pszTableName = table;
    // Drops what the setup left in the call heap, so the first timed iteration starts with it
    // empty. Nothing in desc is lost by this, because its name pointers refer to the members
    // schema and table and not to heap memory.
    hpFreeAll(&env, x_CallHeap);
    catFakeLean(true);
    fakeRecord(false);
  }
  // env keeps raw pointers to stack, user and thread, and desc points at schema and table. A
  // Request must therefore stay at one address and must not be copied or moved, which is why
  // request() hands out a reference to a single static object.
  excStack_t stack;
  userctrl user{};
  ThreadInfo thread;
  envblock env{};
  std::vector<ddColumn> columns;
  char schema[2] = "S", table[2] = "T";
  ddlTabDesc desc{};
};

// Built by the first benchmark that runs and shared by all that follow. Catalog rows, query
// answers, cached objects and env settings left by one benchmark are still there for the next, so
// each one has to clear or redefine what it depends on.
Request& request() {
  static Request r;
  return r;
}

// out has room for exactly desc.shNcols descriptors, since the function receives a bare pointer
// and no capacity. Strings a descriptor holds in the call heap are gone after hpFreeAll, so
// between iterations the vector is plain storage to be filled again. The emptying is part of the
// timed work.
void BM_ddlQuerySysColumns(benchmark::State& state) {
  Request& r = request();
  std::vector<ddlColDesc> out(kColumns);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ddlQuerySysColumns(&r.env, &r.desc, out.data(), 0));
    hpFreeAll(&r.env, x_CallHeap);
  }
  state.SetItemsProcessed(state.iterations() * kColumns);
}
BENCHMARK(BM_ddlQuerySysColumns);

// The same fields and name copies, from a vector of the cached records.
struct PlainDesc {
  std::string name, type;
  int64_t colType, domain, colid, len, scale;
};

// Does by hand what the descriptor fill needs from each cached record: bounded name copy, blank
// trimming, upper-casing and the translation of the engine type. Building and destroying the
// vector is timed, in place of the heap emptying on the other side.
void BM_vector_copy(benchmark::State& state) {
  Request& r = request();
  for (auto _ : state) {
    std::vector<PlainDesc> out;
    out.reserve(r.columns.size());
    for (const ddColumn& c : r.columns) {
      PlainDesc d;
      // strnlen stops at 128 in case the name fills its field without a terminator. The next line
      // cuts trailing blanks; for a name of nothing but blanks find_last_not_of gives npos, adding
      // 1 wraps it to 0, and the whole string is erased.
      d.name.assign(c.acName, strnlen(c.acName, 128));
      d.name.erase(d.name.find_last_not_of(' ') + 1);
      for (char& ch : d.name) ch = static_cast<char>(xtoupper(ch));
      int64_t length = 0;
      d.colType = utlEngToUserType(&r.env, static_cast<WdbDataType>(c.stype), &length);
      // Two names are enough because the 1080 rows alternate between data type 2 and data type 9.
      // A third type in those rows would be labelled VARCHAR here.
      d.type = d.colType == 2 ? "INTEGER" : "VARCHAR";
      d.len = length;
      d.scale = 0;
      d.domain = c.lDomainId;
      d.colid = c.TableId[0];
      out.push_back(std::move(d));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kColumns);
}
BENCHMARK(BM_vector_copy);

// The parse node of the constant 5, as an array of 8-byte words. Word 1 is its type, which
// BM_default_required_steps reads for the type check, and the last word is the value. The default
// benchmarks cast this one array to the pointer type they need, so it has to stay aligned for
// int64_t.
alignas(8) int64_t kFive[4] = {1043, static_cast<int64_t>(integerT), 0, 5};

// The column is rebuilt in each iteration so that nothing the previous call stored in it is
// carried over. The name and type are writable arrays because the descriptor holds them as char
// pointers.
void BM_ddlProcessDefault(benchmark::State& state) {
  Request& r = request();
  char colName[2] = "C", colType[8] = "INTEGER";
  int64_t records = 0;
  for (auto _ : state) {
    ddlColDesc col{};
    col.pszColName = colName;
    col.pszColType = colType;
    col.lColType = 2;
    col.shLen = 8;
    ddlColDefault* d = ddlProcessDefault(&r.env, kFive, &col, 10, kTable, "T", "S", -1, nullptr);
    benchmark::DoNotOptimize(d->acData[0]);
    // Emptying the heap after records 256, 512 and so on spreads that cost over 256 calls, where
    // doing it every time would weigh heavily on so short an operation. acData is read above this
    // line because the record may not be touched once the heap is emptied.
    if (++records % 256 == 0) hpFreeAll(&r.env, x_CallHeap);
  }
}
BENCHMARK(BM_ddlProcessDefault);

// The shortest path from the node to its text: evaluate into a d_type, turn that into an engine
// value in slot, then print slot into a stack buffer. It makes no record, so unlike the two
// benchmarks beside it it has no heap to empty.
void BM_expCalcExpr_utlQlVal2N(benchmark::State& state) {
  Request& r = request();
  for (auto _ : state) {
    d_type value{};
    expCalcExpr(&r.env, reinterpret_cast<const char*>(kFive), nullptr, &value, integerT);
    char slot[16] = {};
    expCreateEngVal(&r.env, &value, slot, integerT);
    char text[32];
    benchmark::DoNotOptimize(utlQlVal2N(&r.env, integerT, text, slot));
  }
}
BENCHMARK(BM_expCalcExpr_utlQlVal2N);

// Every step a constant default must take, called directly: the type check,
// the evaluation, the engine value and its text, the record, and the text's
// round trip back through utlNVal2Ql under the frame that swallows a
// refusal. ddlProcessDefault's ratio to this is its own overhead.
void BM_default_required_steps(benchmark::State& state) {
  Request& r = request();
  int64_t records = 0;
  for (auto _ : state) {
    if (!semIsAssignmentCompatible(&r.env, integerT, static_cast<WdbDataType>(kFive[1]))) state.SkipWithError("type");
    d_type value{};
    expCalcExpr(&r.env, reinterpret_cast<const char*>(kFive), nullptr, &value, integerT);
    alignas(8) char slot[16] = {};
    expCreateEngVal(&r.env, &value, slot, integerT);
    // The record is cleared as a whole before use. utlQlVal2N then writes the text straight into
    // acData and returns its length for shDefLen, so the text is not copied a second time.
    auto* d = static_cast<ddlColDefault*>(hpAlloc(&r.env, x_CallHeap, sizeof(ddlColDefault)));
    memset(d, 0, sizeof *d);
    d->shDefLen = utlQlVal2N(&r.env, integerT, d->acData, slot);
    alignas(8) char back[64] = {};
    excStatus_t st;
    excTry(
        r.env.exceptions, st, [&] { utlNVal2Ql(&r.env, integerT, back, d->acData, 0); },
        [&](excStatus_t& s) { s.peType = nullptr; }, excNoHandler);
    benchmark::DoNotOptimize(back[0]);
    if (++records % 256 == 0) hpFreeAll(&r.env, x_CallHeap);
  }
}
BENCHMARK(BM_default_required_steps);

// The element list of CREATE TABLE t (c0001 INTEGER, ..., c4096 INTEGER).
constexpr int64_t kWide = 4096;
// Each column is five words in nodes: a code, the address of the next node, the name node, the
// type node and a zero. Column i starts at word 5 * i, so the first links to word 5 and the last,
// at word 20475, has 0 to end the chain.
struct WideTable {
  WideTable() : names(kWide), nodes(kWide * 5) {
    // Both vectors get their full size in the constructor and must not grow afterwards, because
    // the nodes store the addresses of their elements. The nodes also point at the member type, so
    // a copied WideTable would still refer to the original.
    for (int64_t i = 0; i < kWide; i++) {
      snprintf(names[i].symbol, sizeof names[i].symbol, "c%04lld", static_cast<long long>(i + 1));
      int64_t* n = &nodes[i * 5];
      n[0] = 1008;
      n[1] = i + 1 < kWide ? reinterpret_cast<int64_t>(&nodes[(i + 1) * 5]) : 0;
      n[2] = reinterpret_cast<int64_t>(&names[i]);
      n[3] = reinterpret_cast<int64_t>(type);
      n[4] = 0;
    }
    // The first word matches the code passed as the last argument of ddlChkColDef, and the third
    // word is the head of the column chain.
    root[0] = 2010;
    root[2] = reinterpret_cast<int64_t>(nodes.data());
  }
  std::vector<tnode> names;
  std::vector<int64_t> nodes;
  int64_t type[3] = {static_cast<int64_t>(integerT), 0, 0};
  int64_t root[3] = {};
};

// The node list is static and built once, outside the timing, as the check is run over the same
// input each time. The descriptor d starts empty in every iteration, so no column array from
// before hpFreeAll can be reached through it.
void BM_ddlChkColDef_4096(benchmark::State& state) {
  Request& r = request();
  static WideTable wide;
  for (auto _ : state) {
    ddlTabDesc d{};
    d.pszSchemaName = r.schema;
    d.pszTableName = r.table;
    ddlChkColDef(&r.env, wide.root, &d, nullptr, "", 2010);
    benchmark::DoNotOptimize(d.pstColDesc);
    hpFreeAll(&r.env, x_CallHeap);
  }
  state.SetItemsProcessed(state.iterations() * kWide);
}
BENCHMARK(BM_ddlChkColDef_4096);

// The same descriptors, the default domain looked up once per column, the
// names through a hash set.
void BM_hashed_fill_4096(benchmark::State& state) {
  Request& r = request();
  static WideTable wide;
  for (auto _ : state) {
    std::vector<ddlColDesc> cols(kWide);
    std::unordered_set<std::string> seen;
    for (int64_t i = 0; i < kWide; i++) {
      std::string upper(wide.names[i].symbol);
      // Folded to upper case before the insert, so that names differing only in case would count
      // as the same column. The generated names c0001 to c4096 are all different, so the set grows
      // to 4,096 entries in each iteration.
      for (char& c : upper) c = static_cast<char>(xtoupper(c));
      if (!seen.insert(upper).second) state.SkipWithError("duplicate");
      ddlColDesc& c = cols[i];
      c.pszSchemaName = r.schema;
      // Points at the name inside the static wide table without copying it. That is sound as long
      // as wide outlives cols, which it does.
      c.pszColName = wide.names[i].symbol;
      c.shColid = i + 1;
      c.pszColType = const_cast<char*>("INTEGER");
      c.lColType = 2;
      c.shLen = 8;
      // The lookup returns the domain pinned. Its id has to be copied out before caUnpin gives the
      // pin back, after which dom may no longer be used.
      ddDomain* dom = ddLookupDomainByName(&r.env, nullptr, "SYSTEM", "_INT_");
      c.lDomId = dom->DomId;
      caUnpin(&r.env, dom, false);
    }
    benchmark::DoNotOptimize(cols.data());
  }
  state.SetItemsProcessed(state.iterations() * kWide);
}
BENCHMARK(BM_hashed_fill_4096);

// CREATE TABLE s.t (c001 INTEGER, ..., c100 INTEGER) and its catalog floor.
constexpr int64_t kCreateColumns = 100;

// Holds the statement text and the column names that the floor benchmark writes. The unused
// Request parameter makes the caller build the Request first, and with it the catFakeInit call
// that has to come before any catFakeDefine.
struct CreateTable {
  explicit CreateTable(Request& /*r*/) {
    // Every schema name resolves to schema 20 owned by user 42. The 42 is the user id set in
    // Request, so the statements run as the schema's owner, and the 20 is the schema id the direct
    // inserts use.
    catFakeDefine(5070, {{varcharT | 128}, {integerT, integerT}, false, [](envblock*, const CatFakeRow&) {
                           return CatFakeResult{{{catFakeInt(20), catFakeInt(42)}}};
                         }});
    catFakeDefine(5320, {{varcharT | 128, integerT}, {integerT, integerT}, false,
                         [](envblock*, const CatFakeRow&) { return CatFakeResult{}; }});
    sql = "create table s.t (";
    for (int64_t i = 1; i <= kCreateColumns; i++) {
      char name[8];
      // Three digits give c001 to c100, so every name has four characters. BM_catalog_inserts_100
      // relies on that fixed width when it copies and binds the names.
      snprintf(name, sizeof name, "c%03lld", static_cast<long long>(i));
      names.emplace_back(name);
      sql += std::string(i > 1 ? ", " : "") + name + " integer";
    }
    sql += ")";
  }
  // The caller owns the returned chunks and must hand them to memDestroyChunkSource. The parse
  // block is dropped here because a plain CREATE TABLE needs nothing else from it.
  CHUNK parse(Request& r) {
    CHUNK chunks = nullptr;
    parsecb pcb{};
    ParseSQL(&r.env, sql.c_str(), &chunks, &pcb);
    return chunks;
  }
  std::string sql;
  std::vector<std::string> names;
};

// A CREATE TABLE without keys leaves one tables row and 100 columns rows. Without this the fake
// catalog would grow by 101 rows in each iteration, and later rounds would run against ever larger
// tables.
void emptyTables() {
  catFakeTable("tables").clear();
  catFakeTable("columns").clear();
}

void BM_ddlCreateTable_100(benchmark::State& state) {
  Request& r = request();
  static CreateTable t(r);
  {  // a refusal ends the run with its text
    // The trial run has its own exception frame because the timed loop below calls ddlCreateTable
    // without one. A statement that is refused therefore shows up here as a message, before any
    // timing starts.
    std::string refused;
    CHUNK chunks = t.parse(r);
    excStatus_t st;
    excTry(
        r.env.exceptions, st, [&] { ddlCreateTable(&r.env, chunks, t.sql.c_str()); },
        [&](excStatus_t& s) {
          refused = s.peType->acMessage;
          s.peType = nullptr;
        },
        excNoFinally);
    memDestroyChunkSource(&r.env, chunks);
    emptyTables();
    if (!refused.empty()) {
      state.SkipWithError(refused.c_str());
      return;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    // ParseSQL is kept out of the timing. The clock has to be resumed again before the iteration
    // ends, because the next round opens with PauseTiming, which expects it to be running.
    CHUNK chunks = t.parse(r);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ddlCreateTable(&r.env, chunks, t.sql.c_str()));
    state.PauseTiming();
    memDestroyChunkSource(&r.env, chunks);
    emptyTables();
    hpFreeAll(&r.env, x_CallHeap);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCreateColumns);
}
BENCHMARK(BM_ddlCreateTable_100);

void BM_catalog_inserts_100(benchmark::State& state) {
  Request& r = request();
  static CreateTable t(r);
  for (auto _ : state) {
    char name[] = "T", type[] = "B";
    int64_t tableId = 1, schemaId = 20, tupleSize = 0, creator = 42;
    // The arguments are the query id, the number of inputs, then each input as a type and a
    // pointer. An integer is followed by its size 8, while a character type carries its width in
    // the type code and takes no size. Getting this wrong shifts every later argument, and the
    // compiler can't notice.
    catRunQuery(&r.env, 5220, 6, varcharT | 1, name, integerT, &tableId, 8, integerT, &schemaId, 8, characterT | 1,
                type, integerT, &tupleSize, 8, integerT, &creator, 8);
    for (int64_t i = 0; i < kCreateColumns; i++) {
      char col[8];
      // Five bytes are the four characters and the terminator. The loop then upper-cases just the
      // four, giving C001 from c001, and the bound type varcharT | 4 names the same width.
      memcpy(col, t.names[static_cast<size_t>(i)].c_str(), 5);
      for (int k = 0; k < 4; k++) col[k] = static_cast<char>(xtoupper(col[k]));
      int64_t colNo = i + 1, aid = 1, dt = 2, length = 8, scale = 0, domain = 3;
      catRunQuery(&r.env, 1020, 9, varcharT | 4, col, integerT, &colNo, 8, integerT, &aid, 8, integerT, &dt, 8,
                  integerT, &length, 8, integerT, &scale, 8, integerT, &tableId, 8, integerT, &domain, 8, integerT,
                  &creator, 8);
    }
    state.PauseTiming();
    emptyTables();
    hpFreeAll(&r.env, x_CallHeap);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCreateColumns);
}
BENCHMARK(BM_catalog_inserts_100);

// CREATE TABLE s.d (20 columns: a primary key, 2 named NOT NULL, 2 defaults).
struct DropTable {
  // The member create is constructed first and defines the schema queries. The body then adds the
  // answers a drop needs, computed from the rows that ddlCreateTable has written, so the drop
  // finds and deletes real rows of the fake catalog.
  explicit DropTable(Request& r) : create(r) {
    sql = "create table s.d (k integer primary key, a integer constraint nn_a not null, "
          "b integer constraint nn_b not null, c integer default 1, e integer default 2";
    // The text above already has five columns: k, a, b, c and e. Adding x6 to x20 makes fifteen
    // more and so the 20 that the benchmark's name promises.
    for (int i = 6; i <= 20; i++) sql += ", x" + std::to_string(i) + " integer";
    sql += ")";
    drop = "drop table s.d";
    // Builds the answer of a delete query: it erases the rows whose key column equals the first
    // input and returns no rows, only how many went. A null key never matches. The lambda keeps
    // just the two name pointers, which is sound because they are string literals.
    auto del = [](const char* table, const char* key) {
      return [=](envblock*, const CatFakeRow& in) {
        auto& rows = catFakeTable(table);
        const int64_t k = catColumnIndex(catTableDef(table), key);
        const auto before = rows.size();
        std::erase_if(rows, [&](const CatFakeRow& row) { return !row[k].null && row[k].i == in[0].i; });
        return CatFakeResult{{}, static_cast<int64_t>(before - rows.size())};
      };
    };
    const std::vector<WdbDataType> i1{integerT};
    for (auto [q, table, key] : {std::tuple{400, "blobs", "BlobId"}, {1000, "columns", "TableId"},
                                 {1230, "constraintcols", "ConstraintId"}, {1405, "constraints", "ConstraintId"},
                                 {2000, "defaults", "TableId"}, {5210, "tables", "TableId"}})
      catFakeDefine(q, {i1, {}, true, del(table, key)});
    // Builds the answer of a select query: for each row whose key equals the first input it
    // returns the columns named in outs, in that order. The order has to agree with the output
    // types given to catFakeDefine beside it.
    auto of = [](const char* table, const char* key, std::vector<const char*> outs) {
      return [=](envblock*, const CatFakeRow& in) {
        CatFakeResult res;
        const int64_t k = catColumnIndex(catTableDef(table), key);
        for (const CatFakeRow& row : catFakeTable(table)) {
          if (row[k].null || row[k].i != in[0].i) continue;
          CatFakeRow out;
          for (const char* o : outs) out.push_back(row[catColumnIndex(catTableDef(table), o)]);
          res.rows.push_back(out);
        }
        return res;
      };
    };
    // What finds nothing here: no other constraint of the name, no dependant.
    auto none = [](envblock*, const CatFakeRow&) { return CatFakeResult{}; };
    const WdbDataType kName = varcharT | 128, kChar1 = characterT | 1;
    catFakeDefine(1465, {{kName}, i1, false, none});
    catFakeDefine(1466, {{integerT, kName}, i1, false, none});
    catFakeDefine(1415, {i1, {characterT | 129}, false, none});
    for (int64_t q : {465, 5670, 710, 2020}) catFakeDefine(q, {i1, i1, false, none});
    // Returns the table's primary and unique keys and leaves out its other constraints. Only the
    // first two characters of Type are compared because the column is three wide, as query 1445
    // declares it. Query 1490 below counts by the same test, so the two have to agree.
    catFakeDefine(1460, {i1, {integerT, integerT, kChar1}, false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           const CatTableDef* t = catTableDef("constraints");
                           for (const CatFakeRow& row : catFakeTable("constraints")) {
                             const std::string type = row[catColumnIndex(t, "Type")].s.substr(0, 2);
                             if (row[catColumnIndex(t, "TableId")].i == in[0].i && (type == "PK" || type == "UK"))
                               res.rows.push_back({row[catColumnIndex(t, "ConstraintId")],
                                                   row[catColumnIndex(t, "EnforceId")], row[catColumnIndex(t, "Enabled")]});
                           }
                           return res;
                         }});
    catFakeDefine(1455, {i1, {integerT, integerT}, false, none});
    for (int64_t q : {3830, 3260}) catFakeDefine(q, {{kChar1, integerT}, i1, false, none});
    catFakeDefine(3420, {{integerT, kChar1}, {integerT, integerT}, false, none});
    for (int64_t q : {3400, 3600, 3200, 3480}) catFakeDefine(q, {{integerT, kChar1}, {}, true, none});
    for (int64_t q : {580, 5420, 820, 5200, 5620, 4720}) catFakeDefine(q, {i1, {}, true, none});
    // Counts the rows that are really in the fake columns table, 20 once s.d has been made, so the
    // number stays in step with what 1080 lists for the same table.
    catFakeDefine(1050, {i1, i1, false, [](envblock*, const CatFakeRow& in) {
                           int64_t n = 0;
                           const int64_t k = catColumnIndex(catTableDef("columns"), "TableId");
                           for (const CatFakeRow& row : catFakeTable("columns")) n += row[k].i == in[0].i;
                           return CatFakeResult{{{catFakeInt(n)}}};
                         }});
    catFakeDefine(1490, {i1, i1, false, [](envblock*, const CatFakeRow& in) {
                           int64_t n = 0;
                           const CatTableDef* t = catTableDef("constraints");
                           for (const CatFakeRow& row : catFakeTable("constraints")) {
                             const std::string type = row[catColumnIndex(t, "Type")].s.substr(0, 2);
                             n += row[catColumnIndex(t, "TableId")].i == in[0].i && (type == "PK" || type == "UK");
                           }
                           return CatFakeResult{{{catFakeInt(n)}}};
                         }});
    catFakeDefine(1300, {i1, i1, false, [](envblock*, const CatFakeRow& in) {
                           int64_t n = 0;
                           const int64_t k = catColumnIndex(catTableDef("constraintcols"), "ConstraintId");
                           for (const CatFakeRow& row : catFakeTable("constraintcols")) n += row[k].i == in[0].i;
                           return CatFakeResult{{{catFakeInt(n)}}};
                         }});
    catFakeDefine(1280, {i1, i1, false, of("constraintcols", "ConstraintId", {"ColNo"})});
    // The table's own columns (the 1,000 of the column benchmarks are another table's).
    catFakeDefine(1080, {i1, {kName, integerT, integerT, integerT, integerT, integerT, integerT}, false,
                         of("columns", "TableId", {"Name", "ColNo", "Storeno", "Datatype", "Length", "Scale", "DomainId"})});
    catFakeDefine(2040, {i1, i1, false, of("defaults", "TableId", {"Expr"})});
    catFakeDefine(1462, {i1, {integerT, integerT}, false, of("constraints", "TableId", {"ConstraintId", "EnforceId"})});
    catFakeDefine(1445, {i1, {characterT | 3, characterT | 129, characterT | 129, integerT}, false,
                         [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           const CatTableDef* t = catTableDef("constraints");
                           for (const CatFakeRow& row : catFakeTable("constraints"))
                             if (row[catColumnIndex(t, "TableId")].i == in[0].i)
                               res.rows.push_back({row[catColumnIndex(t, "Type")], catFakeBytes("S"),
                                                   row[catColumnIndex(t, "Name")], row[catColumnIndex(t, "ConstraintId")]});
                           return res;
                         }});
    catFakeDefine(5280, {{varcharT | 128, integerT}, {varcharT | 128, integerT, integerT, characterT | 1, integerT},
                         false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           const CatTableDef* t = catTableDef("tables");
                           for (const CatFakeRow& row : catFakeTable("tables")) {
                             // Trailing blanks are cut from both the stored and the wanted name
                             // before they are compared, so that a blank-padded value and a plain
                             // one still match. The schema id must match as well.
                             std::string name = row[catColumnIndex(t, "Name")].s;
                             name.erase(name.find_last_not_of(' ') + 1);
                             std::string want = in[0].s;
                             want.erase(want.find_last_not_of(' ') + 1);
                             if (name == want && row[catColumnIndex(t, "SchemaId")].i == in[1].i)
                               res.rows.push_back({row[catColumnIndex(t, "Name")], row[catColumnIndex(t, "TableId")],
                                                   row[catColumnIndex(t, "Creator")], row[catColumnIndex(t, "Type")],
                                                   row[catColumnIndex(t, "TupleSize")]});
                           }
                           return res;
                         }});
    // The row is made with the full number of columns first, because its fields are then set by
    // index. DropTable::clear() does not touch schemas, so the row is still there for every later
    // make().
    catFakeTable("schemas").push_back(CatFakeRow(static_cast<size_t>(catTableDef("schemas")->count)));
    CatFakeRow& schema = catFakeTable("schemas").back();
    schema[catColumnIndex(catTableDef("schemas"), "Name")] = catFakeBytes("S");
    schema[catColumnIndex(catTableDef("schemas"), "SchemaId")] = catFakeInt(20);
    schema[catColumnIndex(catTableDef("schemas"), "AuthId")] = catFakeInt(42);
  }
  // Runs f; the text of a refusal with the last catalog query, else empty.
  template <class F>
  static std::string caught(Request& r, F&& f) {
    std::string refused;
    excStatus_t st;
    excTry(
        r.env.exceptions, st, f,
        [&](excStatus_t& s) {
          // The message has to be copied before peType is set to null, since it is read through
          // that pointer. The id of the last query is added because it points at the catalog
          // answer the statement stumbled on; the test for an empty list keeps back() from being
          // called on nothing.
          refused = std::string(s.peType->acMessage) + " (last query " +
                    (catFakeRunIds().empty() ? std::string("none") : std::to_string(catFakeRunIds().back())) + ")";
          // Clearing peType marks the refusal as handled, so it goes no further and caught()
          // returns its text in the normal way.
          s.peType = nullptr;
        },
        excNoFinally);
    return refused;
  }
  // Makes the table (untimed); false with the refusal's text.
  bool make(Request& r, std::string* refused) {
    // Rows from an earlier round go first, so that s.d is the one table in the fake catalog. The
    // floor benchmark depends on this when it takes the table's id from the first row.
    clear();
    fakeReset();
    for (int i = 0; i < 4; i++) fakeQueue("dom_info", 0);  // the key's domain is indexed
    CHUNK chunks = parse(r, sql);
    *refused = caught(r, [&] { ddlCreateTable(&r.env, chunks, sql.c_str()); });
    // Reached whether the statement worked or was refused, because caught() turns a refusal into
    // text and returns. The chunks are therefore destroyed on both paths.
    memDestroyChunkSource(&r.env, chunks);
    return refused->empty();
  }
  static CHUNK parse(Request& r, const std::string& text) {
    CHUNK chunks = nullptr;
    parsecb pcb{};
    ParseSQL(&r.env, text.c_str(), &chunks, &pcb);
    return chunks;
  }
  // Empties the six tables that hold the rows of s.d. A statement that writes to another table
  // needs that table cleared separately, as DropColumn::plant does for colprivs.
  static void clear() {
    for (const char* t : {"tables", "columns", "constraints", "constraintcols", "defaults", "blobs"})
      catFakeTable(t).clear();
  }
  CreateTable create;
  std::string sql, drop;
};

// A drop uses up its table, so every round makes a new one and parses the statement with the clock
// stopped. The timed part includes the exception frame of caught(), a small cost that the direct
// queries of the floor do not have.
void BM_ddlDropTable_20(benchmark::State& state) {
  Request& r = request();
  static DropTable t(r);
  for (auto _ : state) {
    state.PauseTiming();
    std::string refused;
    if (!t.make(r, &refused)) {
      state.SkipWithError(refused.c_str());
      return;
    }
    CHUNK chunks = DropTable::parse(r, t.drop);
    state.ResumeTiming();
    refused = DropTable::caught(r, [&] { ddlDropTable(&r.env, chunks, t.drop.c_str()); });
    state.PauseTiming();
    memDestroyChunkSource(&r.env, chunks);
    // Checks the effect as well as the absence of a refusal. A drop that returned early without
    // deleting anything would otherwise be reported as a very fast one.
    if (!refused.empty() || !catFakeTable("tables").empty()) {
      state.SkipWithError(refused.empty() ? "rows left" : refused.c_str());
      return;
    }
    DropTable::clear();
    hpFreeAll(&r.env, x_CallHeap);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ddlDropTable_20);

// The catalog work of that drop, query by query, in its order.
void BM_drop_catalog_floor_20(benchmark::State& state) {
  Request& r = request();
  static DropTable t(r);
  const WdbDataType kChar1 = characterT | 1, kType3 = characterT | 3, kName129 = characterT | 129;
  for (auto _ : state) {
    state.PauseTiming();
    std::string refused;
    if (!t.make(r, &refused)) {
      state.SkipWithError(refused.c_str());
      return;
    }
    // The id was given out while the table was being made, so it is read back from the catalog.
    // front() is the right row because make() emptied the table first.
    const int64_t id = catFakeTable("tables").front()[catColumnIndex(catTableDef("tables"), "TableId")].i;
    char name[] = "D";
    int64_t schemaId = 20;
    state.ResumeTiming();
    // The outputs of the checks are not looked at, so several of them share found and v, and one
    // call may overwrite its own earlier output. found is 130 bytes to hold the widest of them,
    // 129 characters, with one to spare.
    char found[130] = {}, kind[2] = "T";
    int64_t v = 0;
    int64_t table = id;
    // The checks.
    catRunQuery(&r.env, 5280, 2, varcharT | 1, name, integerT, &schemaId, 8, 5, varcharT | 128, found, integerT, &v,
                8, integerT, &v, 8, kChar1, found, integerT, &v, 8);
    catRunQuery(&r.env, 1415, 1, integerT, &table, 8, 1, kName129, found);
    catRunQuery(&r.env, 5670, 1, integerT, &table, 8, 1, integerT, &v, 8);
    catRunQuery(&r.env, 465, 1, integerT, &table, 8, 1, integerT, &v, 8);
    catRunQuery(&r.env, 3830, 2, kChar1, kind, integerT, &table, 8, 1, integerT, &v, 8);
    catRunQuery(&r.env, 3260, 2, kChar1, kind, integerT, &table, 8, 1, integerT, &v, 8);
    // The engine keys, then the catalog rows.
    std::vector<int64_t> keys;
    int64_t cons = 0, enforce = 0;
    // The output variables are bound once and overwritten by each catGetNextRow, so a value that
    // is needed later must be copied inside the loop. Testing q first makes a null handle count as
    // no rows.
    QUERYH q = catRunQueryMultRows(&r.env, 1462, 1, integerT, &table, 8, 2, integerT, &cons, 8, integerT, &enforce, 8);
    while (q && catGetNextRow(&r.env, q)) keys.push_back(enforce);
    catRunQuery(&r.env, 710, 1, integerT, &table, 8, 1, integerT, &v, 8);
    for (int64_t query : {5210, 1000, 580}) catRunQuery(&r.env, query, 1, integerT, &table, 8);
    std::vector<int64_t> constraints;
    char type[4] = {}, schema[130] = {};
    q = catRunQueryMultRows(&r.env, 1445, 1, integerT, &table, 8, 4, kType3, type, kName129, schema, kName129, found,
                            integerT, &cons, 8);
    while (q && catGetNextRow(&r.env, q)) constraints.push_back(cons);
    char c[2] = "C";
    // The constraint ids were read to the end before this loop, because it runs query 1405, which
    // deletes from the very table they were listed from. For each one the constraintcols rows go
    // before the constraint itself.
    for (int64_t k : constraints) {
      int64_t exec = 0, sem = 0;
      q = catRunQueryMultRows(&r.env, 3420, 2, integerT, &k, 8, kChar1, c, 2, integerT, &exec, 8, integerT, &sem, 8);
      while (q && catGetNextRow(&r.env, q)) {
      }
      for (int64_t query : {3400, 3600, 3200}) catRunQuery(&r.env, query, 2, integerT, &k, 8, kChar1, c);
      for (int64_t query : {1230, 1405}) catRunQuery(&r.env, query, 1, integerT, &k, 8);
    }
    for (int64_t query : {5420, 820, 5200, 5620}) catRunQuery(&r.env, query, 1, integerT, &table, 8);
    // The blob ids are stored in the defaults rows, so they have to be collected before query 2000
    // deletes those rows. Query 400 then removes one blob for each id.
    std::vector<int64_t> blobs;
    q = catRunQueryMultRows(&r.env, 2040, 1, integerT, &table, 8, 1, integerT, &v, 8);
    while (q && catGetNextRow(&r.env, q)) blobs.push_back(v);
    for (int64_t b : blobs) catRunQuery(&r.env, 400, 1, integerT, &b, 8);
    for (int64_t query : {2000, 4720}) catRunQuery(&r.env, query, 1, integerT, &table, 8);
    catRunQuery(&r.env, 3480, 2, integerT, &table, 8, kChar1, kind);
    benchmark::DoNotOptimize(keys.data());
    state.PauseTiming();
    if (!catFakeTable("tables").empty()) {
      state.SkipWithError("rows left");
      return;
    }
    DropTable::clear();
    hpFreeAll(&r.env, x_CallHeap);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_drop_catalog_floor_20);

}  // namespace

namespace {

// A SELECT of columns 1 to n of table S.T (kViewTable, 50 columns), the
// statements made of it, and what they share.
constexpr int64_t kViewColumns = 50, kViewTable = 401, kSelectColumns = 20, kSelectTable = 7000;

// Rows of query 1080: the new table's from the double's rows, kViewTable's
// 50 and every other table's 1,000.
CatFakeResult columnRows(envblock*, const CatFakeRow& in) {
  CatFakeResult res;
  // For the new table the answer comes from the rows the statement has just inserted, so a lookup
  // sees what was really written. The columns are picked by name in the order of query 1080's
  // outputs, the same order the generated rows below use.
  if (in[0].i == kSelectTable) {
    const CatTableDef* t = catTableDef("columns");
    for (const CatFakeRow& row : catFakeTable("columns")) {
      if (row[catColumnIndex(t, "TableId")].i != kSelectTable) continue;
      CatFakeRow out;
      for (const char* c : {"Name", "ColNo", "Storeno", "Datatype", "Length", "Scale", "DomainId"})
        out.push_back(row[catColumnIndex(t, c)]);
      res.rows.push_back(out);
    }
    return res;
  }
  // The generated columns alternate as in Request: odd ones have data type 2 and length 4, even
  // ones data type 9 and length 20. Query 1050 counts the rows of this function, so the count and
  // the list can't drift apart.
  const int64_t n = in[0].i == kViewTable ? kViewColumns : kColumns;
  for (int64_t i = 1; i <= n; i++)
    res.rows.push_back({catFakeBytes("COLUMN_" + std::to_string(i)), catFakeInt(i), catFakeInt(1000 + i),
                        catFakeInt(i % 2 ? 2 : 9), catFakeInt(i % 2 ? 4 : 20), catFakeInt(0), catFakeInt(-1)});
  return res;
}

struct QueryStatements {
  explicit QueryStatements(Request& r) : create(r) {
    const WdbDataType kName = varcharT | 128;
    // T is the 50-column table; any other table is found among the double's rows.
    catFakeDefine(5280, {{kName, integerT}, {kName, integerT, integerT, characterT | 1, integerT}, false,
                         [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           // Tables are told apart by their first letter here and in the search
                           // below. That works because the names in use, T, N and V, all begin
                           // differently; another table in these statements needs a first letter
                           // of its own.
                           if (in[0].s.substr(0, 1) == "T") {
                             res.rows.push_back({catFakeBytes("T"), catFakeInt(kViewTable), catFakeInt(42),
                                                 catFakeBytes("B"), catFakeInt(8)});
                             return res;
                           }
                           const CatTableDef* t = catTableDef("tables");
                           for (const CatFakeRow& row : catFakeTable("tables"))
                             if (row[catColumnIndex(t, "Name")].s.substr(0, 1) == in[0].s.substr(0, 1))
                               res.rows.push_back({row[catColumnIndex(t, "Name")], row[catColumnIndex(t, "TableId")],
                                                   catFakeInt(42), catFakeBytes("B"), catFakeInt(0)});
                           return res;
                         }});
    catFakeDefine(1080, {{integerT}, {kName, integerT, integerT, integerT, integerT, integerT, integerT}, false,
                         columnRows});
    catFakeDefine(1050, {{integerT}, {integerT}, false, [](envblock* env, const CatFakeRow& in) {
                           return CatFakeResult{{{catFakeInt(static_cast<int64_t>(columnRows(env, in).rows.size()))}}};
                         }});
    // The default domain asked for, under its own name: found once, then cached as a server's are.
    catFakeDefine(2420, {{kName, kName}, {integerT, kName, kName, varcharT | 9, integerT, smallintT, integerT, integerT,
                                          integerT, integerT, integerT, integerT},
                         false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           const std::string& n = in[0].s;  // one id per name: a domain is cached by its id
                           // The id is made from the second and third characters of the name.
                           // _INT_ gives 300 + 73 * 256 + 78 = 19066. Names that share those two
                           // characters would get the same id and so the same cached domain, and a
                           // name of one or two characters gets 300.
                           const int64_t id = 300 + (n.size() > 2 ? n[1] * 256 + n[2] : 0);
                           res.rows.push_back({catFakeInt(id), in[0], catFakeBytes("SYSTEM"), catFakeBytes("integer"),
                                               catFakeInt(8), catFakeInt(0), catFakeInt(0), catFakeInt(1),
                                               catFakeInt(1), catFakeInt(0), catFakeInt(0), catFakeInt(0)});
                           return res;
                         }});
    catFakeDefine(710, {{integerT}, {integerT}, false,
                        [](envblock*, const CatFakeRow&) { return CatFakeResult{{{catFakeInt(0)}}}; }});
    // env belongs to the shared Request and nothing sets this back, so it also holds for the
    // benchmarks that run after this object is built.
    r.env.secuoff = 1;  // rights are the same work in every variant
  }
  // For n = 2 the text is "select column_1, column_2 from s.t". The names are those the 1080
  // answer generates, in lower case, so n may not be larger than the 50 columns of kViewTable.
  static std::string select(int64_t n) {
    std::string q = "select ";
    for (int64_t i = 1; i <= n; i++) q += std::string(i > 1 ? ", " : "") + "column_" + std::to_string(i);
    return q + " from s.t";
  }
  struct Parsed {
    CHUNK chunks = nullptr;
    char* headings = nullptr;
  };
  static Parsed parse(Request& r, const std::string& text) {
    Parsed p;
    parsecb pcb{};
    ParseSQL(&r.env, text.c_str(), &p.chunks, &pcb);
    // The headings are collected in a memory object that may be in pieces. The terminator is added
    // first and the object compacted after, which yields one contiguous string that can be passed
    // on as a char pointer.
    mobPutChar(&r.env, pcb.Headings, '\0');
    p.headings = static_cast<char*>(mobCompact(&r.env, pcb.Headings, 0));
    return p;
  }
  // Every row the statements write and the new table's cached objects gone.
  static void emptyRows(Request& r) {
    for (const char* t : {"tables", "columns", "viewtext", "viewdeps", "viewsem", "blobs"}) catFakeTable(t).clear();
    const int64_t key[2] = {kSelectTable, 0};
    // The new table has the same id in every round, so its cached entries must go together with
    // its rows. Otherwise the next statement would find the previous round's table in the cache
    // and skip the catalog work being measured.
    for (CAOBJ kind : {ddTABLE_OBJ, ddCOLUMNSOFTABLE_OBJ}) caDelete(&r.env, r.env.pDDCache, sizeof key, key, kind);
    // Makes the next relation created on the fake engine get id 7000. The cache key above,
    // columnRows and the floor benchmark all assume that id, so this has to run before the first
    // CREATE TABLE AS as well as after each one.
    fakeQueue("rel_create_rel", kSelectTable);
  }
  // The text of a refusal of f (with the last catalog query), or empty.
  template <class F>
  static std::string refusal(Request& r, F&& f) {
    std::string refused;
    excStatus_t st;
    excTry(
        r.env.exceptions, st, f,
        [&](excStatus_t& s) {
          refused = std::string(s.peType->acMessage) + " (query " +
                    std::to_string(catFakeRunIds().empty() ? 0 : catFakeRunIds().back()) + ")";
          s.peType = nullptr;
        },
        excNoFinally);
    // Done after a success and after a refusal alike, so the timed loop starts from the state that
    // every later round also starts from.
    emptyRows(r);
    return refused;
  }
  // The rows of a table of n columns as CREATE TABLE writes them (5220, 1020 each).
  static void tableRows(Request& r, int64_t tableId, int64_t n) {
    char name[] = "N", type[] = "B";
    int64_t schemaId = 20, tupleSize = 0, creator = 42;
    catRunQuery(&r.env, 5220, 6, varcharT | 1, name, integerT, &tableId, 8, integerT, &schemaId, 8, characterT | 1,
                type, integerT, &tupleSize, 8, integerT, &creator, 8);
    for (int64_t i = 0; i < n; i++) {
      const std::string col = "COLUMN_" + std::to_string(i + 1);
      // The columns follow the pattern of the source table: the first gets type 2 with length 8,
      // the second type 9 with length 20, and so on in turn. The width of each name goes into its
      // type code, 8 for COLUMN_1 and 9 for COLUMN_10.
      int64_t colNo = i + 1, aid = 1, dt = i % 2 ? 9 : 2, length = i % 2 ? 20 : 8, scale = 0, domain = -2;
      catRunQuery(&r.env, 1020, 9, varcharT | static_cast<WdbDataType>(col.size()), col.c_str(), integerT, &colNo, 8,
                  integerT, &aid, 8, integerT, &dt, 8, integerT, &length, 8, integerT, &scale, 8, integerT, &tableId, 8,
                  integerT, &domain, 8, integerT, &creator, 8);
    }
  }
  CreateTable create;  // the schema's answer
};

// The query answers are defined once, by the first call. A later call returns the same object and
// defines nothing, so answers that another fixture has since set for the same query ids are not
// put back by it.
QueryStatements& statements(Request& r) {
  static QueryStatements q(r);
  return q;
}

// Each variant over a parsed text, timed without the parse and the clean-up.
template <class F>
void timed(benchmark::State& state, Request& r, const std::string& text, int64_t items, F&& run) {
  for (auto _ : state) {
    state.PauseTiming();
    QueryStatements::Parsed p = QueryStatements::parse(r, text);
    state.ResumeTiming();
    // run is called without an exception frame, so callers that can be refused try the statement
    // once beforehand. It must also free its own analysis tree: the clean-up below covers the
    // parse chunks, the rows and the call heap.
    run(p);
    state.PauseTiming();
    memDestroyChunkSource(&r.env, p.chunks);
    QueryStatements::emptyRows(r);
    hpFreeAll(&r.env, x_CallHeap);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * items);
}

// The analysis alone (flag 4: as a view keeps it; 0: compacted).
void analyseOnly(benchmark::State& state, int64_t columns, int64_t flags) {
  Request& r = request();
  // Called for its effect, the query answers the analysis needs; the returned object is not used.
  statements(r);
  timed(state, r, QueryStatements::select(columns), columns, [&](QueryStatements::Parsed& p) {
    MOB mob = nullptr;
    benchmark::DoNotOptimize(semQuery(&r.env, p.chunks, p.headings, flags, &mob, nullptr));
    mobFree(&r.env, mob, false);
  });
}

// Kept in a static so that c_str() stays valid for as long as a statement may hold it, and so that
// building the text is not part of any timed round after the first call.
const std::string& viewText() {
  static const std::string t = "create view s.v as " + QueryStatements::select(kViewColumns);
  return t;
}
const std::string& selectText() {
  static const std::string t = "create table s.n as " + QueryStatements::select(kSelectColumns);
  return t;
}

void BM_ddlCreateView_50(benchmark::State& state) {
  Request& r = request();
  statements(r);
  auto create = [&](QueryStatements::Parsed& p) {
    benchmark::DoNotOptimize(ddlCreateView(&r.env, p.chunks, viewText().c_str(), p.headings));
  };
  // One untimed run under an exception frame, since timed() has none. Its chunks are destroyed
  // before the result is looked at, so a refusal leaves nothing behind, and refusal() has already
  // emptied the rows it wrote.
  QueryStatements::Parsed probe = QueryStatements::parse(r, viewText());
  const std::string refused = QueryStatements::refusal(r, [&] { create(probe); });
  memDestroyChunkSource(&r.env, probe.chunks);
  if (!refused.empty()) {
    state.SkipWithError(refused.c_str());
    return;
  }
  timed(state, r, viewText(), kViewColumns, create);
}
BENCHMARK(BM_ddlCreateView_50);

void BM_semQuery_50(benchmark::State& state) { analyseOnly(state, kViewColumns, 4); }
BENCHMARK(BM_semQuery_50);

void BM_view_floor_50(benchmark::State& state) {
  Request& r = request();
  statements(r);
  timed(state, r, QueryStatements::select(kViewColumns), kViewColumns, [&](QueryStatements::Parsed& p) {
    MOB mob = nullptr;
    benchmark::DoNotOptimize(semQuery(&r.env, p.chunks, p.headings, 4, &mob, nullptr));
    // The ids are fixed values that no other row uses at that moment. The size is taken before the
    // tree is compacted and is then used three times: in the blob descriptor, in the blob insert
    // and in the last insert.
    int64_t viewId = 9000, line = 1, table = kViewTable, blobId = 101, size = mobVirtualSize(mob);
    // Writes 51 rows, one for the view and 50 for its columns. With the four calls below, 5840,
    // 5640, 2 and 5810, that makes the 55 writes of the floor.
    QueryStatements::tableRows(r, viewId, kViewColumns);
    catRunQuery(&r.env, 5840, 3, integerT, &viewId, 8, integerT, &line, 8, varcharT | 80, viewText().c_str());
    catRunQuery(&r.env, 5640, 2, integerT, &viewId, 8, integerT, &table, 8);
    // Query 2 takes the blob as one pointer and a size, so the tree has to be contiguous first.
    // The tree is freed only after the insert has run, as blob points into it.
    CapBlobData blob{size, static_cast<char*>(mobCompact(&r.env, mob, 0))};
    catRunQuery(&r.env, 2, 3, integerT, &blobId, 8, integerT, &size, 8, binaryT, &blob);
    catRunQuery(&r.env, 5810, 3, integerT, &viewId, 8, integerT, &blobId, 8, integerT, &size, 8);
    mobFree(&r.env, mob, false);
  });
}
BENCHMARK(BM_view_floor_50);

void BM_ddlCreSelect_20(benchmark::State& state) {
  Request& r = request();
  statements(r);
  // Run before the trial statement because it queues the id 7000 for the new relation. The trial
  // uses that id up, and the emptyRows inside refusal() queues the next.
  QueryStatements::emptyRows(r);
  auto create = [&](QueryStatements::Parsed& p) {
    semTreeInfo tree{};
    tree.psnProjNames = p.headings;
    // Resets the record in each call, so it describes just the latest statement. The check on the
    // number of INSERT columns below therefore reads what the trial run left.
    ddlPlanReset();
    benchmark::DoNotOptimize(ddlCreSelect(&r.env, p.chunks, &tree, selectText().c_str()));
  };
  QueryStatements::Parsed probe = QueryStatements::parse(r, selectText());
  std::string refused = QueryStatements::refusal(r, [&] { create(probe); });
  memDestroyChunkSource(&r.env, probe.chunks);
  // The INSERT goes to a test double, which would accept a wrong column list without complaint.
  // Comparing its size with 20 makes sure the statement being timed is the full one; the test for
  // an empty list has to come first because of back().
  if (refused.empty() && (ddlPlanRecord().maps.empty() || ddlPlanRecord().maps.back().into.size() != kSelectColumns))
    refused = "the INSERT does not have the table's columns";
  if (!refused.empty()) {
    state.SkipWithError(refused.c_str());
    return;
  }
  timed(state, r, selectText(), kSelectColumns, create);
}
BENCHMARK(BM_ddlCreSelect_20);

void BM_semQuery_compacted_20(benchmark::State& state) { analyseOnly(state, kSelectColumns, 0); }
BENCHMARK(BM_semQuery_compacted_20);

void BM_cre_select_floor_20(benchmark::State& state) {
  Request& r = request();
  statements(r);
  QueryStatements::emptyRows(r);
  timed(state, r, QueryStatements::select(kSelectColumns), kSelectColumns, [&](QueryStatements::Parsed& p) {
    MOB mob = nullptr;
    benchmark::DoNotOptimize(semQuery(&r.env, p.chunks, p.headings, 0, &mob, nullptr));
    QueryStatements::tableRows(r, kSelectTable, kSelectColumns);
    char schema[] = "S", name[] = "N";
    // Found through query 5280 by the first letter of the row that tableRows has just written
    // under the name N. Both objects come back pinned, and the pins are given back here before
    // emptyRows deletes them from the cache.
    ddTable* t = ddLookupTableByName(&r.env, nullptr, schema, name);
    const int64_t key[2] = {kSelectTable, 0};
    ddColumnsOfTable* cols = ddLookupColumnsOfTable(&r.env, key);
    benchmark::DoNotOptimize(cols);
    if (cols) caUnpin(&r.env, cols, false);
    if (t) caUnpin(&r.env, t, false);
    mobFree(&r.env, mob, false);
  });
}
BENCHMARK(BM_cre_select_floor_20);

}  // namespace

namespace {

constexpr EID kCountedTable = 900, kCountedMask = 77;

void BM_alter_engine_row_count(benchmark::State& state) {
  Request& r = request();
  // Sets up the two steps of the count. Asking table 900 for item 276 gives the mask 77, and
  // asking the mask for item 39 gives the row count of this run, so the loop makes two calls
  // whatever the number of rows.
  fakeSetRelInfo(kCountedTable, 276, static_cast<int64_t>(kCountedMask));
  fakeSetInfo(kCountedMask, 39, state.range(0));
  for (auto _ : state) {
    const EID mask = al_rel_info(&r.env, kCountedTable, 276);
    benchmark::DoNotOptimize(al_col_info(&r.env, mask, 39));
  }
}
BENCHMARK(BM_alter_engine_row_count)->Arg(10'000)->Arg(10'000'000);

void BM_alter_user_query_row_count(benchmark::State& state) {
  Request& r = request();
  // The number of rows is only a figure the double is told to report. Emptying the heap is timed
  // here, as each query run may leave memory in it.
  catFakeSetUserRows(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(catRunUserQuery(&r.env, "SELECT * FROM \"S\".\"T\""));
    hpFreeAll(&r.env, x_CallHeap);
  }
}
BENCHMARK(BM_alter_user_query_row_count)->Arg(10'000)->Arg(10'000'000);

}  // namespace

namespace {

// DROP COLUMN of column 2 of a 100-column table S.W with a default (and its
// blob) and a column privilege on every column: ddlAltDropColumn (RESTRICT)
// on the statement's working copy against the same catalog calls issued
// directly. The rows are planted and the cached objects dropped outside
// the timing; the column list is loaded before it (ALTER TABLE's frame has
// read it by then).
constexpr int64_t kDropTable = 950, kDropColumns = 100;

// The member drops is built first, so the answers for queries such as 400, 465, 3830 and 5670 come
// from DropTable. The body adds those that take a table and a column number.
struct DropColumn {
  explicit DropColumn(Request& r) : drops(r) {
    const std::vector<WdbDataType> i1{integerT}, i2{integerT, integerT};
    auto none = [](envblock*, const CatFakeRow&) { return CatFakeResult{}; };
    auto zero = [](envblock*, const CatFakeRow&) { return CatFakeResult{{{catFakeInt(0)}}}; };
    auto colNo = [](const char* table) { return catColumnIndex(catTableDef(table), "ColNo"); };
    auto tableId = [](const char* table) { return catColumnIndex(catTableDef(table), "TableId"); };
    auto matches = [=](const char* table, const CatFakeRow& row, const CatFakeRow& in) {
      return row[tableId(table)].i == in[0].i && row[colNo(table)].i == in[1].i;
    };
    // The answers that let the drop go through: 1290 finds no rows and the two below it return a
    // single 0. The drop is a RESTRICT one, so a row or a count here could end in a refusal.
    catFakeDefine(1290, {i2, i1, false, none});
    catFakeDefine(1240, {i2, i1, false, zero});
    catFakeDefine(3250, {i1, i1, false, zero});
    // Reports one changed row without changing any, so TupleSize in the fake tables row keeps its
    // planted value.
    catFakeDefine(5360, {i2, {}, true, [](envblock*, const CatFakeRow&) { return CatFakeResult{{}, 1}; }});
    catFakeDefine(2046, {i2, i1, false, [=](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (const CatFakeRow& row : catFakeTable("defaults"))
                             if (matches("defaults", row, in))
                               res.rows.push_back({row[catColumnIndex(catTableDef("defaults"), "Expr")]});
                           return res;
                         }});
    // Deletes the rows of one column, matched on both table id and column number, and reports how
    // many went.
    for (auto [q, table] : {std::pair{2048, "defaults"}, {825, "colprivs"}, {1010, "columns"}})
      catFakeDefine(q, {i2, {}, true, [=](envblock*, const CatFakeRow& in) {
                          auto& rows = catFakeTable(table);
                          const auto before = rows.size();
                          std::erase_if(rows, [&](const CatFakeRow& row) { return matches(table, row, in); });
                          return CatFakeResult{{}, static_cast<int64_t>(before - rows.size())};
                        }});
    // Closes the gap in the numbering: rows of the table with a higher column number move down by
    // one. After dropping column 2, 3 becomes 2 and 100 becomes 99, which is 98 changed rows in a
    // table with one row for each column.
    for (auto [q, table] : {std::pair{1110, "columns"}, {2050, "defaults"}, {1320, "constraintcols"}, {920, "colprivs"}})
      catFakeDefine(q, {i2, {}, true, [=](envblock*, const CatFakeRow& in) {
                          int64_t n = 0;
                          for (CatFakeRow& row : catFakeTable(table))
                            if (row[tableId(table)].i == in[0].i && row[colNo(table)].i > in[1].i) {
                              row[colNo(table)].i--;
                              n++;
                            }
                          return CatFakeResult{{}, n};
                        }});
  }
  static void set(CatFakeRow& row, const char* table, const char* col, CatFakeValue v) {
    row[catColumnIndex(catTableDef(table), col)] = std::move(v);
  }
  // Appends a row with the full number of columns, ready for set(). The reference points into the
  // table's vector, so it may not be used after the next add() to the same table.
  static CatFakeRow& add(const char* table) {
    catFakeTable(table).push_back(CatFakeRow(static_cast<size_t>(catTableDef(table)->count)));
    return catFakeTable(table).back();
  }
  // The table's rows, its working copy and its column list loaded.
  void plant(Request& r) {
    DropTable::clear();
    // Not among the tables that DropTable::clear() empties. Leaving it would add 100 more
    // privilege rows in each round and make dropped() fail.
    catFakeTable("colprivs").clear();
    CatFakeRow& t = add("tables");
    set(t, "tables", "Name", catFakeBytes("W"));
    set(t, "tables", "TableId", catFakeInt(kDropTable));
    set(t, "tables", "SchemaId", catFakeInt(20));
    set(t, "tables", "Type", catFakeBytes("B"));
    set(t, "tables", "TupleSize", catFakeInt(16 * kDropColumns));
    set(t, "tables", "Creator", catFakeInt(42));
    // Every column gets one row in each of four tables. The default's Expr is the id of its blob,
    // 5000 + i for both, so dropping column 2 has to lead through its defaults row to blob 5002.
    for (int64_t i = 1; i <= kDropColumns; i++) {
      CatFakeRow& c = add("columns");
      set(c, "columns", "Name", catFakeBytes("C" + std::to_string(i)));
      set(c, "columns", "ColNo", catFakeInt(i));
      set(c, "columns", "Storeno", catFakeInt(1000 + i));
      set(c, "columns", "Datatype", catFakeInt(2));
      set(c, "columns", "Length", catFakeInt(4));
      set(c, "columns", "Scale", catFakeInt(0));
      set(c, "columns", "TableId", catFakeInt(kDropTable));
      set(c, "columns", "DomainId", catFakeInt(-1));
      CatFakeRow& d = add("defaults");
      set(d, "defaults", "TableId", catFakeInt(kDropTable));
      set(d, "defaults", "ColNo", catFakeInt(i));
      set(d, "defaults", "Expr", catFakeInt(5000 + i));
      set(d, "defaults", "ExprSize", catFakeInt(8));
      CatFakeRow& b = add("blobs");
      set(b, "blobs", "BlobId", catFakeInt(5000 + i));
      CatFakeRow& p = add("colprivs");
      set(p, "colprivs", "Grantee", catFakeInt(9));
      set(p, "colprivs", "TableId", catFakeInt(kDropTable));
      set(p, "colprivs", "ColNo", catFakeInt(i));
      set(p, "colprivs", "Privilege", catFakeBytes("U"));
      set(p, "colprivs", "Grantable", catFakeBytes("N"));
    }
    const int64_t key[2] = {kDropTable, 0};
    // Removes what the dictionary still holds from the previous round, so the lookup of C2 below
    // loads the list again from the newly planted rows.
    ddEradicateTableInfo(&r.env, key);
    // The frame's working copy of the entry.
    copy = ddTable{};
    // The entry is rebuilt from nothing each time, so changes the last drop made to it do not
    // carry over. Its names point at members of this object, which must therefore not be copied or
    // moved. The record length of 1600 agrees with the planted TupleSize.
    copy.Obid[0] = kDropTable;
    copy.pszName = copyName;
    copy.pszSchema = copySchema;
    copy.cType = 'B';
    copy.CreatorId = 42;
    copy.sColCount = kDropColumns;
    copy.lRecLength = 16 * kDropColumns;
    char column[] = "C2";
    if (ddColumn* c = ddLookupColumnByName(&r.env, key, column)) caUnpin(&r.env, c, false);
    hpFreeAll(&r.env, x_CallHeap);
  }
  // One row must be gone from each of the three tables, leaving 99. Emptiness can't be the test
  // here, as it is for DROP TABLE, because the other columns stay. The blobs are not counted.
  bool dropped() const {
    return catFakeTable("columns").size() == kDropColumns - 1 && catFakeTable("defaults").size() == kDropColumns - 1 &&
           catFakeTable("colprivs").size() == kDropColumns - 1;
  }
  DropTable drops;
  ddTable copy{};
  char copyName[2] = "W", copySchema[2] = "S";
};

void BM_ddlAltDropColumn_100(benchmark::State& state) {
  Request& r = request();
  static DropColumn d(r);
  for (auto _ : state) {
    state.PauseTiming();
    // Planting ends with a dictionary lookup that can raise, so it gets an exception frame too. It
    // runs with the clock stopped and has to be repeated every round, since the drop changes both
    // the rows and the working copy.
    if (const std::string refused = DropTable::caught(r, [&] { d.plant(r); }); !refused.empty()) {
      state.SkipWithError(refused.c_str());
      return;
    }
    state.ResumeTiming();
    const std::string refused = DropTable::caught(r, [&] { ddlAltDropColumn(&r.env, &d.copy, "C2", 2050); });
    state.PauseTiming();
    if (!refused.empty() || !d.dropped()) {
      state.SkipWithError(refused.empty() ? "not dropped" : refused.c_str());
      return;
    }
    hpFreeAll(&r.env, x_CallHeap);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ddlAltDropColumn_100);

// The catalog calls of that drop, in its order.
void BM_drop_column_catalog_floor_100(benchmark::State& state) {
  Request& r = request();
  static DropColumn d(r);
  const WdbDataType kChar1 = characterT | 1;
  for (auto _ : state) {
    state.PauseTiming();
    if (const std::string refused = DropTable::caught(r, [&] { d.plant(r); }); !refused.empty()) {
      state.SkipWithError(refused.c_str());
      return;
    }
    state.ResumeTiming();
    int64_t table = kDropTable, col = 2, v = 0;
    char kind[2] = "T";
    std::vector<int64_t> constraints;
    QUERYH q = catRunQueryMultRows(&r.env, 1290, 2, integerT, &table, 8, integerT, &col, 8, 1, integerT, &v, 8);
    while (q && catGetNextRow(&r.env, q)) constraints.push_back(v);
    // This query takes the column before the table, the reverse of the calls around it. Both are
    // integers, so a swapped pair would not be caught by the types.
    catRunQuery(&r.env, 1240, 2, integerT, &col, 8, integerT, &table, 8, 1, integerT, &v, 8);
    for (int64_t query : {5670, 465}) {
      q = catRunQueryMultRows(&r.env, query, 1, integerT, &table, 8, 1, integerT, &v, 8);
      while (q && catGetNextRow(&r.env, q)) {
      }
    }
    catRunQuery(&r.env, 3830, 2, kChar1, kind, integerT, &table, 8, 1, integerT, &v, 8);
    catRunQuery(&r.env, 3250, 1, integerT, &table, 8, 1, integerT, &v, 8);
    q = catRunQueryMultRows(&r.env, 1290, 2, integerT, &table, 8, integerT, &col, 8, 1, integerT, &v, 8);
    while (q && catGetNextRow(&r.env, q)) constraints.push_back(v);
    // The record length without the dropped column: 1600 - 16 = 1584, since every planted column
    // accounts for 16.
    int64_t size = 16 * kDropColumns - 16;
    catRunQuery(&r.env, 5360, 2, integerT, &size, 8, integerT, &table, 8);
    // The id of the default's blob has to be fetched before query 2048 deletes the defaults row
    // that holds it. It is used only if a row came back and the id is positive; here it is 5002.
    int64_t blob = 0;
    if (catRunQuery(&r.env, 2046, 2, integerT, &table, 8, integerT, &col, 8, 1, integerT, &blob, 8) != 0 && blob > 0)
      catRunQuery(&r.env, 400, 1, integerT, &blob, 8);
    // The three deletes come first and the four renumberings after them. If numbers were shifted
    // first, the old column 3 would already be number 2 and the deletes would remove its rows as
    // well.
    for (int64_t query : {2048, 825, 1010, 1110, 2050, 1320, 920})
      catRunQuery(&r.env, query, 2, integerT, &table, 8, integerT, &col, 8);
    benchmark::DoNotOptimize(constraints.data());
    state.PauseTiming();
    if (!d.dropped()) {
      state.SkipWithError("not dropped");
      return;
    }
    hpFreeAll(&r.env, x_CallHeap);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_drop_column_catalog_floor_100);

}  // namespace

// The descriptors of a described remote area of 500 columns (the ten mapped
// codes in turn, CHAR and VARCHAR of growing lengths, DECIMAL(10,2))
// through ddlBldRmtSelCol, against the same fill with the codes mapped by a
// switch in the loop (the domain, type name, client type and name copies
// taken the same way).
namespace {

constexpr int kRemoteColumns = 500;

struct RemoteArea {
  // names has its full size from the start and must not grow, because each descriptor points at
  // the characters of one of its strings. Short strings keep their characters inside the string
  // object itself, so moving them would leave those pointers dangling.
  RemoteArea() : buf(SQLDASIZE(kRemoteColumns)), names(kRemoteColumns) {
    static const int16_t codes[] = {1, 2, 3, 4, 6, 7, 8, 9, 11, 15, 21};
    auto* d = area();
    memcpy(d->sqldaid, "SQLDA   ", 8);
    d->sqln = d->sqld = kRemoteColumns;
    for (int i = 0; i < kRemoteColumns; i++) {
      sqlvar* v = sqlda_var(d, i);
      // The eleven codes are dealt out in turn. For code 8 the length packs precision 10 in the
      // high byte and scale 2 in the low byte. Codes 6 and 9 get lengths from 1 to 200: i = 4 has
      // code 6 and length 5, i = 7 has code 9 and length 8. The rest get 8.
      v->sqltype = codes[i % 11];
      v->sqllen = v->sqltype == 8 ? 0x0A02 : v->sqltype == 6 || v->sqltype == 9 ? 1 + i % 200 : 8;
      names[i] = "COLUMN_" + std::to_string(i + 1);
      v->sqlname = names[i].data();
    }
  }
  sqlda* area() { return reinterpret_cast<sqlda*>(buf.data()); }
  std::vector<char> buf;
  std::vector<std::string> names;
};

// The descriptor vector is reused without being cleared, while anything the call put in the call
// heap is released after each iteration inside the timing, as in the loop it is compared with.
void BM_ddlBldRmtSelCol_500(benchmark::State& state) {
  Request& r = request();
  RemoteArea a;
  std::vector<ddlColDesc> out(kRemoteColumns);
  for (auto _ : state) {
    ddlBldRmtSelCol(&r.env, a.area(), out.data());
    benchmark::DoNotOptimize(out.data());
    hpFreeAll(&r.env, x_CallHeap);
  }
  state.SetItemsProcessed(state.iterations() * kRemoteColumns);
}
BENCHMARK(BM_ddlBldRmtSelCol_500);

// For character codes the length is added to the base type. For decimals the low 16 bits are
// added, so 0x0A02 carries both precision and scale. Code 21 is the one in the test area that
// reaches the default.
WdbDataType switchType(int16_t code, int32_t len) {
  switch (code) {
    case 1: return smallintT;
    case 2: return integerT;
    case 3: return double_floatT;
    case 4: return dateT;
    case 6: return characterT + static_cast<WdbDataType>(len);
    case 7: return timeT;
    case 8: return decimalT + static_cast<WdbDataType>(len & 0xFFFF);
    case 9: return varcharT + static_cast<WdbDataType>(len);
    case 11: return timestampT;
    case 15: return floatT;
    default: return unsignedT;
  }
}

void BM_switch_mapped_fill_500(benchmark::State& state) {
  Request& r = request();
  RemoteArea a;
  std::vector<ddlColDesc> out(kRemoteColumns);
  for (auto _ : state) {
    const sqlda* d = a.area();
    for (int i = 0; i < d->sqln; i++) {
      const sqlvar* v = sqlda_var(d, i);
      const WdbDataType type = switchType(v->sqltype, v->sqllen);
      ddlColDesc& c = out[static_cast<size_t>(i)];
      c = ddlColDesc{};
      const size_t n = strlen(v->sqlname);
      // One byte more than the length, so that the memcpy below brings the terminator along. The
      // type name further down is copied in the same way.
      c.pszColName = static_cast<char*>(hpAlloc(&r.env, x_CallHeap, static_cast<int64_t>(n) + 1));
      memcpy(c.pszColName, v->sqlname, n + 1);
      c.lDomId = static_cast<int64_t>(utlGetDomainId(&r.env, type));
      const char* name = gettypeinstr(&r.env, type);
      const size_t tn = strlen(name);
      c.pszColType = static_cast<char*>(hpAlloc(&r.env, x_CallHeap, static_cast<int64_t>(tn) + 1));
      memcpy(c.pszColType, name, tn + 1);
      int64_t length = 0;
      c.lColType = utlEngToUserType(&r.env, type, &length);
      // TypeType takes the length off the type code, so that decimals of any precision compare
      // equal to decimalT. For DECIMAL(10,2) the low bits are 0x0A02: the shift by 8 gives 10 for
      // shLen and the mask gives 2 for shScale. Other types take the length utlEngToUserType
      // returned and scale 0.
      const WdbDataType cls = TypeType(type);
      c.shLen = cls == decimalT ? (type >> 8) & 0xFF : length;
      c.shScale = cls == decimalT ? type & 0xFF : 0;
      c.shColid = i + 1;
    }
    benchmark::DoNotOptimize(out.data());
    hpFreeAll(&r.env, x_CallHeap);
  }
  state.SetItemsProcessed(state.iterations() * kRemoteColumns);
}
BENCHMARK(BM_switch_mapped_fill_500);

constexpr int64_t kRefreshLines = 400;

// Each line is one letter repeated 80 times, starting again at a after 26 lines. The 400 lines
// come to 32,000 characters, so copying them dominates the timing on both sides.
std::vector<std::string> refreshLines() {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < kRefreshLines; i++) lines.push_back(std::string(80, static_cast<char>('a' + i % 26)));
  return lines;
}

// The lines are made once before the loop. The text is built and destroyed inside it, and neither
// side reserves space here, so any growth of the string counts as part of its cost. No catalog is
// involved, so request() is not needed.
void BM_ddlRefreshText_400(benchmark::State& state) {
  const std::vector<std::string> lines = refreshLines();
  for (auto _ : state) {
    std::string text = ddlRefreshText("SCHEMA", "SNAPSHOT", lines);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kRefreshLines);
}
BENCHMARK(BM_ddlRefreshText_400);

void BM_string_append_400(benchmark::State& state) {
  const std::vector<std::string> lines = refreshLines();
  for (auto _ : state) {
    // Has to stay the same text as the head that ddlRefreshText writes for these two names,
    // including the blank at the end, or the two benchmarks no longer build the same string.
    std::string text = "insert into \"SCHEMA\".\"SNAPSHOT\" ";
    for (const std::string& l : lines) text.append(l);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kRefreshLines);
}
BENCHMARK(BM_string_append_400);

constexpr int kPartitionTables = 64;

// Gives the names ORDERS_1000 to ORDERS_1063, all in one schema and all equally long, so every
// table adds the same amount of text.
std::vector<ddlPartitionName> partitionTables() {
  std::vector<ddlPartitionName> t;
  for (int i = 0; i < kPartitionTables; i++) t.push_back({"SALES", "ORDERS_" + std::to_string(1000 + i)});
  return t;
}

// The names and the column list are prepared before the loop, so the timing covers just the
// building and freeing of the text. Both sides count one item for each table.
void BM_ddlPartitionViewText_64(benchmark::State& state) {
  const std::vector<ddlPartitionName> tables = partitionTables();
  const std::vector<std::string> columns = {"x", "y"};
  for (auto _ : state) {
    std::string text = ddlPartitionViewText("SALES", "ALL_ORDERS", columns, tables);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kPartitionTables);
}
BENCHMARK(BM_ddlPartitionViewText_64);

void BM_string_concat_64(benchmark::State& state) {
  const std::vector<ddlPartitionName> tables = partitionTables();
  for (auto _ : state) {
    std::string text = std::string("create view \"") + "SALES" + "\".\"" + "ALL_ORDERS" + "\" " + "(" + "x" + ", " + "y" + ") ";
    // The first table follows AS and every later one a union all, which gives (x, y) AS select *
    // from "SALES"."ORDERS_1000" union all select * from "SALES"."ORDERS_1001" and so on. The
    // quotes are written without looking at the names, which suits these because none contains a
    // quote.
    for (size_t i = 0; i < tables.size(); i++)
      text += std::string(i ? " union all select * from " : "AS select * from ") + "\"" + tables[i].schema + "\".\"" +
              tables[i].name + "\"";
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kPartitionTables);
}
BENCHMARK(BM_string_concat_64);

}  // namespace
