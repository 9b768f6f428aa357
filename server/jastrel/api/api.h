// The request dispatch: the entry of every engine API request, the command
// table, the reply fill; and the query slots, plan actions and internal
// statements as the catalog queries use them (until their issues land the
// catalog's test double defines those names: ParseSQL:
// prs/testing/parsesql.cpp; the plug-in manager: the system database's
// testing library).
#pragma once

#include <cstdint>
#include <ctime>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"
#include "server/lib/trace/engapi.h"

struct parsecb;
struct QueryValues;
struct EngApiCA;
struct excHead;

// ---- Request entry and dispatch ----------------------------------------------------

// Command numbers of the engine API (6, 18, 21 and 55 are engapi.h's).
enum : int64_t {
  EngApiQendCmd = 1, EngApiRollbakCmd = 2, EngApiOpenCmd = 3, EngApiFetchCmd = 4, EngApiGblallocCmd = 5,
  EngApiGblfreeCmd = 7, EngApiCommitCmd = 8, EngApiQutrcptCmd = 9, EngApiEnduserCmd = 10,
  EngApiAllusrCmd = 11, EngApiCachestatsCmd = 12, EngApiChkprivCmd = 13, EngApiCloseCmd = 14, EngApiMemstatsCmd = 15,
  EngApiResourcesCmd = 16, EngApiSinfoutCmd = 17, EngApiGetstatCmd = 19, EngApiStatusCmd = 20,
  EngApiRollfwdCmd = 22, EngApiCommandCmd = 23, EngApiExecvarCmd = 24, EngApiPrepareCmd = 25,
  EngApiDeleteCmd = 26, EngApiDescribCmd = 27, EngApiMovefetchCmd = 28, EngApiUpdcurCmd = 29, EngApiQnameCmd = 30,
  EngApiNumuserCmd = 31, EngApiRdbaFunctionCmd = 32, EngApiSelectintoCmd = 33, EngApiDesctableCmd = 34,
  EngApiBlockfetchCmd = 35, EngApiProcedureCmd = 36, EngApiFillgovCmd = 37, EngApiLoadbeginCmd = 38,
  EngApiLoaddataCmd = 39, EngApiLoadindexCmd = 40, EngApi3PhazeBeginCmd = 41, EngApi3PhazeDomainCmd = 42,
  EngApi3PhazeTokensCmd = 43, EngApi3PhazeIndexCmd = 44, EngApi3PhazeCheckCmd = 45, EngApi3PhazeFailsCmd = 46,
  EngApi3PhazeEndCmd = 47, EngApiDCDescribeCmd = 48, EngApiDCExecCmd = 49, EngApiDCValuesCmd = 50, EngApiDCTokensCmd = 51,
  EngApiPrepvarCmd = 52, EngApiDescvarCmd = 53, EngApiSyntaxCmd = 54, EngApiLogoutCmd = 56,
  EngApiCancelCmd = 57, EngApiSuperFetchCmd = 58, EngApiCatalogCmd = 59, EngApiPrepCommitCmd = 60,
  EngApiExecCommitCmd = 61, EngApiLoadcolumnCmd = 62,
};
constexpr int64_t ENGAPI_MAX_COMMAND = 62;
constexpr int64_t API_NO_QUERY = 10000;   // a request that names no query descriptor
constexpr int64_t API_END_OF_DATA = 100;  // a fetch ran past the last row

// Engine notices of a reply.
constexpr int64_t NOTICE_END_OF_DATA = 1;
constexpr int64_t NOTICE_OPEN_QUERY = 2;

// Runs the request that the engine thread's record points to on the calling
// thread and stores the return code in the request's return-code field;
// answers that code. Before a successful command 5 every other command
// answers -1 and leaves the request record untouched.
int64_t xeng_wdbres(ThreadInfo* pstThisThread);
// Clears a context: curusr and curdb -1, the calling thread's id, the
// standard default-domain table. Returns 1.
int64_t xinitenv(envblock* env);
// 0 for the commands that run without a receipt (5, 6, 7, 12, 15), else 1.
int64_t XResReceiptCheck(EngApiCA* ca, int64_t cmd, QueryValues* q);
// -16 without a current database or for a negative descriptor; 0 for one
// not below maxquery; 1 when the user's descriptor bit is set; else -16.
// Defined with the database close (dcl), which ends the session's queries.
int64_t xcheckqd(envblock* env, int64_t qd);
// Fills the reply's communication area from the user's diagnostics area (or
// the hard-error text without one) and writes the audit line of commands 1,
// 2, 8, 23, 24, 25 and 61. stmt is the statement text of 23 and 25 (null
// otherwise), fetched the plan's fetched-row count for command 1 (or null).
void XResFillDiag(envblock* env, int64_t rc, int64_t cmd, QueryValues* q, const time_t* start, const char* stmt,
                  const int64_t* fetched);
// Runs the command's handler inside an exception frame; raised exceptions
// become return codes (XResExceptionCode), a foreign C++ exception -213.
int64_t XResProcessFunction(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// The command's name, or "NONE".
const char* GetFuncNameByNum(int64_t cmd);
// Command 32: checks the caller's rights and resolves the target user.
int64_t XRdbaClientOperation(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Command 18: the conditions of the previous command in data block 1.
int64_t internal_sqlstates(envblock* env, QueryValues* q);
// The return code of a raised exception record: memory -10, SQL its code,
// data -213, error its code, catalog -76 (table name into errvl1, row id into
// errvl2), run-time its SQLSTATE record's code. Shared by every front end
// that turns exceptions into codes.
int64_t XResExceptionCode(envblock* env, const excHead* rec);
// Whether command 5 has succeeded and command 7 not run since.
bool XResGlobalAllocated();

// Logged-in users (guarded by x_ReceiptMutex).
extern int64_t x_usernum;

// Takes a free server-wide query slot; raises when none is free.
void apiGetAvailSlot(envblock* env, int64_t* slot);
// Ends the slot's query: closes its plan, frees its thread memory and unpins
// its plan-cache object.
void apiFreeQep(envblock* env, int64_t slot, int64_t client);

// The actions (QEP_OPEN, QEP_EXECUTE, QEP_CLOSE) are the executor's (exec/qep.h).
// Runs the slot's plan from its root.
int64_t QepAction(envblock* env, int64_t slot, int64_t action);

// Parses and analyses a statement; its semantic form goes into *out.
void apiParseAndSem(envblock* env, const char* sql, void* unused, MOB* out);

// Parses and analyses the text with system rights and stores its plan; the
// stored plan's id. Check constraints compile their violation queries here.
int64_t apiCompileQep(envblock* env, const char* sql);

// Parses a statement into chunks in *chunks (a new in-memory chunk source)
// with the parse's memory objects in pcb (the projection names in
// Headings); the statement kind. A refused text raises.
int64_t ParseSQL(envblock* env, const char* sql, CHUNK* chunks, parsecb* pcb);

// The row values of internal statements (values) are the catalog's (cat/cat.h).
// Internal statements: prepare (returns a slot), execute (sets the request's
// row count), fetch the next row into count values (positive when a row came).
int64_t new_internal_WdbPrepareVar(envblock* env, const char* sql, void* unused);
int64_t new_internal_xexecvar(envblock* env, int64_t slot, void* unused, int64_t flags);
int64_t new_internal_xmoveget(envblock* env, int64_t slot, int64_t orientation, int64_t count, values* row);

// The plug-in manager: started once, then the plug-ins stored in the system
// database loaded.
void WexiManagerInit();
void WexiDbInit(envblock* env);

// Parses and runs one statement text inside the current request and turns
// any error of it into its result code.
int64_t ProcCmd(envblock* env, const char* cmdstr);
// Explain-only mode of the server: plans are shown, not run.
extern int64_t bExplainPlanOnly;
// Converts the value at src of type srcType into a value of type destType
// at dest (bare values, no NULL header); negative when it cannot (-58 for a
// negative number into an unsigned type).
int64_t utlHostConvertInto(envblock* env, const void* src, uint32_t srcType, void* dest, uint32_t destType);
