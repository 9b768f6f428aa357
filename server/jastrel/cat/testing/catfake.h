// The catalog's test double, for the unit tests that inject rows and
// failures the real path cannot produce. It defines no name a production
// library defines: its functions go into the catalog's service table in
// place of the parser and analysis (apiParseAndSem), GenerateQEP,
// qepProcHdr, qepThreadMemAlloc, qepQdGet, qepQdGetAvailSlot, QepAction,
// qepQdFreeQep and the internal statements, and it answers each query id from
// an in-memory catalog:
// - compiling a query's text gives a blob that records the query id and the
//   declared types of its inputs and outputs (the table in catfake.cpp);
// - mapping gives a plan header whose value slots are sized by the
//   executor's value-slot rule, laid out in thread memory, and leaves the
//   read position on a real root node (an N2QL without columns, or a delete
//   without keys for a data-change plan) that the node mapper maps;
// - running calls the id's rows function over the catalog's tables.
// The catalog outlives a simulated restart (new caches, same rows); the
// double counts compiles, runs and open slots. Tests only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/wdbtype.h"

// A typed nullable value: integers in i, doubles in d, everything else
// (characters, blobs, dates, times, timestamps, booleans) as bytes in s.
struct CatFakeValue {
  bool null = true;
  int64_t i = 0;
  double d = 0;
  std::string s;
};
inline CatFakeValue catFakeInt(int64_t v) { return {false, v, 0, {}}; }
inline CatFakeValue catFakeDouble(double v) { return {false, 0, v, {}}; }
inline CatFakeValue catFakeBytes(std::string v) { return {false, 0, 0, std::move(v)}; }
inline CatFakeValue catFakeNull() { return {}; }
using CatFakeRow = std::vector<CatFakeValue>;

// What a run answers: rows of a query, or the rows a data change changed.
struct CatFakeResult {
  std::vector<CatFakeRow> rows;
  int64_t changed = -1;  // >= 0 for INSERT, UPDATE and DELETE
};
using CatFakeRows = std::function<CatFakeResult(envblock* env, const CatFakeRow& in)>;

// The plan of a query id: declared input and output types and its rows.
struct CatFakePlan {
  std::vector<WdbDataType> ins;
  std::vector<WdbDataType> outs;
  bool change = false;  // a data-change root
  CatFakeRows rows;     // null: a run raises "no rows function"
};
// Benchmarks: in place of the rows function, answers straight into the
// slot's output slots at the open and returns the row count (one at most).
using CatFakeDirect = std::function<int64_t(envblock* env, qepSo* so)>;
void catFakeDefineDirect(int64_t queryId, CatFakePlan plan, CatFakeDirect direct);
// Benchmarks: plan opens neither count nor record.
void catFakeLean(bool on);

// A fresh catalog (no rows), fresh counters and slots, and the globals:
// x_QEPCache, the blob reader and a running object-id sequence in the fake
// engine. Call after the bridge's fake engine is reset.
void catFakeInit(envblock* env);
// The server stops and starts: caches and slots new, rows and ids kept.
void catFakeRestart(envblock* env);
void catFakeFini(envblock* env);
// The double's own hook of the fake engine's calls (it keeps the object-id
// sequence going): a test that puts its own hook in place calls it first.
void catFakeEngineCall(const std::string& name);

// Rows of a catalog table (name without schema, any case); columns in the
// order of catcols.h.
std::vector<CatFakeRow>& catFakeTable(const char* name);
// A test's own plan for an id of the query table (kept until catFakeInit).
void catFakeDefine(int64_t queryId, CatFakePlan plan);
// Stores the plans of the ids in the catalog (system.catalogqeps and
// system.blobs) as a first use would, so that their runs load them and
// nothing is compiled: a program whose GenerateQEP is the real driver runs
// these ids without ever compiling a catalog query.
void catFakePrecompile(envblock* env, const std::vector<int64_t>& queryIds);
// The double's plan generator (testing/catfakeqep.cpp), the service table's
// GenerateQEP: pcRoot holds the query id apiParseAndSem gave.
char* catFakeGenerateQep(envblock* env, char* pcRoot, int64_t qepid, int64_t* size, int64_t bCatalogPlan);
// The words of the blob of an id, and the counting of one compile.
std::vector<int64_t> catFakePlanWords(int64_t queryId, int64_t qepid);
void catFakeCountCompile(int64_t queryId);
// Runs at every compile of an id (after the parse), e.g. to raise.
void catFakeOnCompile(std::function<void(envblock* env, int64_t queryId)> hook);
// Runs at every open of a plan, before its rows function, e.g. to raise.
void catFakeOnRun(std::function<void(envblock* env, int64_t queryId)> hook);

struct CatFakeCounts {
  int64_t compiles;   // GenerateQEP calls
  int64_t runs;       // plan opens
  int64_t openSlots;  // slots taken and not freed
  int64_t lastCompileUser;  // userID of the request at the last compile
  const void* lastCompileDomains;  // default-domain table at the last compile
};
CatFakeCounts catFakeCounts();
// Compiles of one id; ids in the order their runs opened.
int64_t catFakeCompilesOf(int64_t queryId);
const std::vector<int64_t>& catFakeRunIds();
// Raw bytes of the input value slots of the latest run (null flag included).
const std::vector<std::string>& catFakeLastInputSlots();
// The statements catRunUserQuery prepared, and the row count they answer.
const std::vector<std::string>& catFakeUserStatements();
void catFakeSetUserRows(int64_t rows);
// The rows (texts by column) new_internal_xmoveget hands out, one a fetch.
void catFakeSetInternalRows(std::vector<std::vector<std::string>> rows);
