// Inside the dispatch: the command table's row and the handlers that have no
// other home yet (pending.cpp answers for the commands other issues build).
#pragma once

#include <atomic>
#include <cstdint>

#include "server/jastrel/api/api.h"
#include "server/jastrel/sem/tree/semtree.h"

// A command's handler: the request context, the command, the descriptor
// (ENGAPI_NO_QUERY when the request names none) and the request record.
using apiHandler = int64_t (*)(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);

struct apiCommand {
  int64_t number;
  const char* name;
  apiHandler handler;
  bool receipt;  // a bound user is needed
  bool noDb;     // allowed without an open database
};

// The trace line of a catalog exception (info trace).
void apiTraceCatalog(envblock* env, const excHead* rec);

// The row of a command number 1 to 62, or null.
const apiCommand* apiCommandRow(int64_t cmd);

// Tests only (api/testing): a handler run in place of the table's for one
// command; null entries run the table. Indexed by command number.
extern std::atomic<apiHandler> apiTestHandlers[ENGAPI_MAX_COMMAND + 1];

// The descriptor commands (prepare.cpp): 1, 24, 25 and 52, 27, 30, 53, 54.
int64_t apiCmdQend(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdExecvar(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdPrepare(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdDescrib(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdQname(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdDescvar(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdSyntax(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);

// Fetch (fetch.cpp): 4 and 28; the direct commands (direct.cpp): 33, 34, 35;
// super fetch (superfetch.cpp): 58.
int64_t apiCmdFetch(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdSelectInto(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdDescTable(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdBlockFetch(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdSuperFetch(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);

// A parse's set-up (parse.cpp): a new in-memory chunk source, the control
// block with its two memory objects on the call heap, error 0,
// shUseNewEngine 3, and a call-heap copy of the text, which it returns.
char* apiParseBegin(envblock* env, const char* sql, CHUNK* chunks, parsecb* pcb);
// The parse's heading list ended by an empty heading and compacted.
char* apiCompactHeadings(envblock* env, MOB headings);

// The transaction commands (commit.cpp): 2, 8, 60, 61; the statement front
// end (front.cpp): 23 (string 1 the text; long argument 1: allowed while
// loading).
int64_t apiCmdRollbak(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdCommit(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdPrepCommit(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdExecCommit(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdCommand(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);

// One parsed statement as a handler of the statement table sees it: the
// text, headings and parse tree only where the row hands them on.
struct apiStmt {
  int64_t kind;
  CHUNK chunks;
  const char* text;
  char* headings;    // compacted, ended by an empty heading
  semTreeInfo* tree;
};
using apiStmtHandler = int64_t (*)(envblock* env, const apiStmt& s);
// What a row hands on besides the chunks.
enum : uint8_t { API_PASS_TEXT = 1, API_PASS_HEADINGS = 2, API_PASS_TREE = 4 };
// What a statement kind is, beside how it runs.
enum : uint8_t {
  API_QUERY = 1,            // reads rows only: a read-only statement transaction begins a new reading
  API_READ_ONLY = 2,        // allowed under a read-only isolation level
  API_CATALOG_NEUTRAL = 4,  // never changes the catalog itself
  API_KEEPS_BUSY = 8,       // the engine transaction is not quiesced after it
  API_COMPACT_NAMES = 16,   // its headings are compacted for the analysis
};
struct apiStmtRow {
  int64_t kind;
  const char* name;
  apiStmtHandler handler;
  int64_t code;  // the completion code; 0: the handler's result
  uint8_t pass;
  bool unit;      // runs in an engine statement unit of its own
  uint8_t props;  // API_QUERY ...
};
// The row of a statement kind, or null.
const apiStmtRow* apiStmtRowOf(int64_t kind);
// Tests only (api/testing): a handler run in place of the row's for a kind
// (null: the row's again); apiResetStmtHandlers forgets them all.
void apiSetStmtHandler(int64_t kind, apiStmtHandler h);
void apiResetStmtHandlers();

// The column export (corexport.cpp): 48, 49, and 50 and 51 (values, tokens;
// long argument 1 the key, integer argument 1 the layout).
int64_t apiCmdDCDescribe(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdDCExec(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiCmdDCFetch(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);

// The catalog function (catalog.cpp): 59, data block 1 its request.
int64_t apiCmdCatalog(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);

