// Catalog queries: the SQL layer reads and writes its own catalog only
// through numbered entries of the catalog query table. A caller passes a
// query id and typed value pointers; the first use of an id compiles its SQL
// into a plan, stores the plan in the catalog (system.catalogqeps and
// system.blobs) and keeps it mapped in the server-wide plan cache x_QEPCache,
// so later runs, also after a restart, go straight to the plan executor.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"

using TID = uint64_t;

// ---- Query table ----------------------------------------------------------------
struct CatQuery {
  int64_t QueryId;
  int64_t shIn;   // placeholders in the text
  int64_t shOut;  // output columns; 0 for INSERT, UPDATE and DELETE
  const char* pcQuery;
};

// Both in ascending id order; the last entries are 6000 and 12044.
extern const CatQuery CatQueries[];
extern const int64_t CatQueriesCount;
extern const CatQuery ConversionQueries[];
extern const int64_t ConversionQueriesCount;
constexpr int64_t CAT_LAST_QUERY = 6000;
constexpr int64_t CAT_LAST_CONVERSION_QUERY = 12044;
constexpr int64_t CAT_BOOTSTRAP_QUERIES = 4;  // ids 1 to 4

// The entry of an id; an id its table lacks is fatal.
const CatQuery* catGetQueryInfo(int64_t queryId);

// ---- Default-domain tables --------------------------------------------------------
// Indexed by the parser's base type number; entries not listed hold nulls.
struct DefaultDomainStruct {
  const char* domainName;
  const char* baseTypeName;
  const char* description;
};
constexpr int64_t DEFAULT_DOMAIN_ENTRIES = 24;
extern const DefaultDomainStruct defaultBootDomains[DEFAULT_DOMAIN_ENTRIES];
extern const DefaultDomainStruct defaultSoupDomains[DEFAULT_DOMAIN_ENTRIES];

// ---- Cached plans ----------------------------------------------------------------
constexpr CAOBJ ddCATQEP_OBJ = 23;

struct CachedCatQep {
  int64_t QueryId;  // also the cache key
  int64_t QepId;    // stored plan's object id
  qepNode* pstRoot;
  qepHdr* pstHdr;
  std::atomic<int64_t> lQepSlot;  // slot of the latest run, for the trace only
  int64_t shIn;
  int64_t shOut;
};
static_assert(sizeof(CachedCatQep) == 56);

// A compiled plan on its way into the catalog and the cache (call heap).
struct QepInfo {
  int64_t QueryId;
  int64_t QepId;
  char* pcBlob;
  int64_t lSize;
};

// The server-wide catalog plan cache.
extern CACHEID x_QEPCache;
constexpr int64_t CAT_QEPCACHE_MAX = 2 * 1024 * 1024;
constexpr int64_t CAT_QEPCACHE_INIT = 128 * 1024;
constexpr int64_t CAT_QEPCACHE_STEP = 8 * 1024;
// ---- Calls up ------------------------------------------------------------------
// What the catalog queries ask of the layers above them: the dispatch's query
// slots, statement analysis and internal statements (api/api.h), the plan
// generator (opt/opt.h) and the executor's plan mapping and runs (exec/qep.h).
// The server's start-up fills the table with those entries, tests with their
// doubles; the members carry the names of the calls they stand for.
// One value of an internal statement's row: client type code (0 for NULL),
// byte length and the bytes (valid until the next fetch); fldnum the plan
// output it comes from (the fetch fills it from the result columns).
struct values {
  int64_t type;
  int64_t length;
  const char* data;
  int64_t fldnum = 0;
};
struct catServices {
  void (*qepQdGetAvailSlot)(envblock* env, int64_t* slot);
  void (*qepQdFreeQep)(envblock* env, int64_t slot, int64_t client);
  int64_t (*QepAction)(envblock* env, int64_t slot, int64_t action);
  void (*apiParseAndSem)(envblock* env, const char* sql, void* unused, MOB* out);
  int64_t (*new_internal_WdbPrepareVar)(envblock* env, const char* sql, void* unused);
  int64_t (*new_internal_xexecvar)(envblock* env, int64_t slot, void* unused, int64_t flags);
  int64_t (*new_internal_xmoveget)(envblock* env, int64_t slot, int64_t orientation, int64_t count, values* row);
  char* (*GenerateQEP)(envblock* env, char* pcRoot, int64_t qepid, int64_t* size, int64_t bCatalogPlan);
  qepHdr* (*qepProcHdr)(envblock* env, char** pos, MOB mob);
  char* (*qepThreadMemAlloc)(envblock* env, int64_t size, qepSo* so);
  qepSo* (*qepQdGet)(int64_t slot);  // the executor's run-time handle of a query slot
};
// Installs the table (kept by address, every entry set); null restores the
// defaults, each of which raises -1 "<entry> not set up" (no slots: the
// handle reader answers null).
void catSetServices(const catServices* services);
const catServices& catUp();

// The global allocation's share: creates x_QEPCache and makes blobFetch read
// through query 3. catGlobalFree undoes both.
void catGlobalAlloc(envblock* env);
void catGlobalFree(envblock* env);

// ---- Running queries -------------------------------------------------------------
// Arguments after the input count: per input its type code (unsigned int), a
// pointer to the value and, when the plan declares the input as smallint,
// integer or unsigned, the int width of the caller's integer (2, 4 or 8); a
// float input takes a double_floatT value, narrowed.
// Then, only when the entry has outputs: the int output count, and per output
// a type code, a target pointer and, for integerT, the target's int width.
// A NULL output reads as -1 for numbers, blanks for texts, length -1 for a
// blob and all zero bytes for dates, times and timestamps.
// Returns the request's row count: non-zero when a row was found (copied into
// the targets), or the rows a data-change query changed.
TID catRunQuery(envblock* env, int64_t queryId, int64_t nIn, ...);

struct QepColInfo {
  WdbDataType lType;
  void* pcVal;
};
struct QueryHandle {
  int64_t lSlot;
  int64_t lRows;
  int64_t bFirstRow;  // the first row is fetched but not yet handed out
  QepColInfo* pastColInfo;
};
using QUERYH = QueryHandle*;

// A SELECT for several rows: null when it finds none (no slot kept).
QUERYH catRunQueryMultRows(envblock* env, int64_t queryId, int64_t nIn, ...);
// Copies the next row into the targets; FALSE at the end, when handle and
// slot are gone. A caller that stops early frees lSlot with qepQdFreeQep.
bool catGetNextRow(envblock* env, QUERYH handle);

// Prepares, executes and releases an arbitrary statement; its row count.
TID catRunUserQuery(envblock* env, const char* sql);

// The cached plan of an id, pinned (the caller unpins it): on a miss the
// stored plan is mapped, or the text compiled, stored and mapped.
CachedCatQep* catLookupCatQep(envblock* env, int64_t queryId);

// ---- Compiling -------------------------------------------------------------------
// Compiles and stores the plan of every id from 200 to 6000 that has none;
// an error exception of one id is traced and skipped.
void catCompileAllQeps(envblock* env);
// Compiles the four bootstrap plans into protected cache objects and stores
// them when the catalog has no stored plans yet.
void catMakeBootstrapQeps(envblock* env);
void catCacheBootstrapQeps(envblock* env, const CatQuery* entry, QepInfo* info);

// Trace dumps.
void catPrintHdr(envblock* env, const qepHdr* hdr);
void catPrintCachedQep(envblock* env, const CachedCatQep* qep);
