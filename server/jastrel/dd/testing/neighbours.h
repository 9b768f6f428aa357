// Doubles of the layers the dictionary calls up: the dispatch (xopen0,
// xclose0, ProcCmd, the explain-only switch, utlHostConvertInto), the
// optimizer (SizeTable, GetColStats), the remote tables (rmtConnect,
// rmtCheckCycle, rmtLookupLink), the routine executor (rtnCallRoutine) and
// the check plans' compiler (apiCompileQep).
// Each records its
// calls and answers as the test sets it; ddNeighboursReset installs them in
// the dictionary's service table with the DDL's real boot entries
// (ddlPopulateCache, IsSchemaSystem; IsTableSystem keeps the table's
// default). Tests only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct envblock;
struct ddServices;
struct sqlda;
struct qepDimensionArgs;

struct DdNeighbours {
  // xopen0 opens the x_dbdesc slot (of the first four) whose acLocationName
  // equals the name ignoring case, or answers -2; openResult < 0 forces it.
  int64_t openResult = 0;
  std::vector<std::string> opens;
  std::vector<int64_t> closes;  // database slots closed
  // SizeTable: the cardinality and pages it sets.
  uint64_t card = 0;
  int64_t pages = 1;
  std::vector<std::pair<int64_t, int64_t>> sized;  // (table id, location id)
  // GetColStats: the two selectivities it sets.
  double selOfVal = 1.0 / 24;
  double selOfNul = 1.0 / 12;
  int64_t statsCalls = 0;
  // Remote calls.
  std::vector<int64_t> connects;  // connection ids
  bool connectRaises = false;     // rmtConnect raises -1 "cannot connect"
  int64_t serverType = 1;         // what rmtConnect answers
  bool cycle = false;             // rmtCheckCycle's answer
  std::string linkSchema;         // what rmtLookupLink fills in ("" leaves a buffer)
  std::string linkName;
  std::string linkError;  // non-empty: the remote call fails with this text
  int64_t linkLookups = 0;
  std::string lastHost;
  // ProcCmd: the texts and the settings each saw, and its answer.
  struct Statement {
    std::string text;
    int64_t sysman, lDuration, explainOnly, quiet;
  };
  std::vector<Statement> statements;
  int64_t procResult = 0;
  // When set, ProcCmd answers what it answers for the text (a statement
  // dispatch for tests, e.g. the table DDL's), after recording it.
  std::function<int64_t(envblock*, const char*)> dispatch;
  // utlHostConvertInto: converts between integer types and copies equal
  // types; the call numbered failConversion (from 1) fails.
  int64_t conversions = 0;
  int64_t failConversion = 0;
  // rtnCallRoutine: the routine ids called and each call's first integer
  // parameter; it adds 1 to every integer parameter (a call without a
  // parameter block only loads the image).
  std::vector<int64_t> routineCalls;
  std::vector<int64_t> firstArgs;
  // optRecompileQep's double (recompile.h): the plans and statement texts
  // it saw; it stores the plan blob "PLAN2" through utlUpdateExecutable
  // unless recompileFails, with a "T" dependency on each table of
  // recompileTables.
  std::vector<int64_t> recompileTables;
  std::vector<int64_t> recompiled;
  std::vector<std::string> sems;
  bool recompileFails = false;
  // qepEvalChk: runs evalChk when set, else answers 0 (no violating row).
  std::function<int64_t(envblock* env, const int64_t* QepId)> evalChk;
  // apiCompileQep: runs compile when set, else raises -1 "apiCompileQep
  // not set up".
  std::function<int64_t(envblock* env, const char* sql)> compile;
  // The internal statement of a local read (new_internal_*): each runs its
  // hook when set, else raises "... not set up".
  std::function<int64_t(envblock* env, const char* sql, sqlda* da)> prepareVar;
  std::function<int64_t(envblock* env, int64_t qd, sqlda* da)> describe;
  std::function<int64_t(envblock* env, int64_t qd, sqlda* da, int64_t network)> execute;
  std::function<int64_t(envblock* env, int64_t qd)> next;
  // The copies' loads (XApiDimLoadbegin, XApiDimLoaddata, XApiDimLoadindex);
  // unset: the defaults, which raise.
  std::function<void(envblock*, int64_t, qepDimensionArgs*, const char*, sqlda*, bool)> dimLoadbegin;
  std::function<void(envblock*, int64_t, qepDimensionArgs*, sqlda*, int64_t)> dimLoaddata;
  std::function<int64_t(envblock*, int64_t, qepDimensionArgs*)> dimLoadindex;
  // The command on every copy (XApiDimensionCommand); unset: the default,
  // which raises.
  std::function<int64_t(envblock*, int64_t, int64_t, const char*)> dimCommand;
  // The partitioned commands (XApiPartitionCreate, XApiPartitionCreSel,
  // XApiPartitionDrop); unset: the defaults, which raise.
  std::function<int64_t(envblock*, char*, const char*)> partitionCreate;
  std::function<int64_t(envblock*, char*, int64_t, const char*, const char*)> partitionCreSel;
  std::function<int64_t(envblock*, int64_t, int64_t)> partitionDrop;
};
DdNeighbours& ddNeighbours();
// The recording remote connection of the service table; a test of the
// optimizer installs it as the cost model's remote table's rmtConnect too
// (costSetRemoteServices).
int64_t ddNeighboursConnect(envblock* env, struct EngApiCA* ca, int64_t connId);
// Sets the table's SizeTable and GetColStats to the doubles (an object of
// their own, stats.cpp, so that a program with the cost model installs its
// real ones over them).
void ddStatsDoubles(ddServices* t);
// Forgets what the doubles recorded and installs them (ddSetServices).
void ddNeighboursReset();
// The table's xopen0 and xclose0: the doubles above (neighbours_open.cpp,
// jastrel_ddneighbours), or the real open and close for programs that link
// it (jastrel_dcl_testing; such programs link jastrel_ddneighbours_core).
void ddNeighboursOpenEntries(ddServices& t);

// Domain ids and the schema id of the boot objects (ddl/db/ddlboot.h).
constexpr int64_t DD_BOOT_SCHEMA_ID = 2;
constexpr int64_t DD_BOOT_DOMAIN_ID0 = 1;  // "_STR_", then 2 to 6
