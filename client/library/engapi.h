// The records that the ODBC driver, the console, the loader and extension
// libraries share with the client library: the communication area of a call,
// the client descriptor areas, the request record, type codes, command
// numbers and the control bits of a request's items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/library/clisupport.h"
#include "common/protocol/protocol.h"

// ---------------------------------------------------------------- engapica
// Extension libraries read and write this area, so its layout is fixed: no
// gaps, integers in the machine's order.
struct engapica {
  uint32_t Receipt;
  int32_t bExportFetch;
  int32_t bExtension;
  int32_t bIndex;
  int32_t bMetadata;
  int32_t bMetadataQuery;
  int32_t bLimitTrace;
  int32_t Autocommit;
  int32_t AutoRefresh;
  int32_t ReadOnly;
  int32_t Isolation;
  int32_t Duration;
  int64_t MaxRows;
  int64_t nRows;
  int32_t nColumns;
  int32_t nParameters;
  char szMessage[513];
  char szError[513];
  char szSQLState[6];
  int32_t Function;
  int32_t Notices;
};
static_assert(offsetof(engapica, bExportFetch) == 4);
static_assert(offsetof(engapica, bExtension) == 8);
static_assert(offsetof(engapica, bIndex) == 12);
static_assert(offsetof(engapica, bMetadata) == 16);
static_assert(offsetof(engapica, bMetadataQuery) == 20);
static_assert(offsetof(engapica, bLimitTrace) == 24);
static_assert(offsetof(engapica, Autocommit) == 28);
static_assert(offsetof(engapica, AutoRefresh) == 32);
static_assert(offsetof(engapica, ReadOnly) == 36);
static_assert(offsetof(engapica, Isolation) == 40);
static_assert(offsetof(engapica, Duration) == 44);
static_assert(offsetof(engapica, MaxRows) == 48);
static_assert(offsetof(engapica, nRows) == 56);
static_assert(offsetof(engapica, nColumns) == 64);
static_assert(offsetof(engapica, nParameters) == 68);
static_assert(offsetof(engapica, szMessage) == 72);
static_assert(offsetof(engapica, szError) == 585);
static_assert(offsetof(engapica, szSQLState) == 1098);
static_assert(offsetof(engapica, Function) == 1104);
static_assert(offsetof(engapica, Notices) == 1108);
static_assert(sizeof(engapica) == 1112);

// ---------------------------------------------------------------- types
constexpr int32_t CORVANE_TYPE_NULL = 0;
constexpr int32_t CORVANE_TYPE_SMALLINT = 1;
constexpr int32_t CORVANE_TYPE_INTEGER = 2;
constexpr int32_t CORVANE_TYPE_DOUBLE = 3;
constexpr int32_t CORVANE_TYPE_DATE = 4;
constexpr int32_t CORVANE_TYPE_CHAR = 6;
constexpr int32_t CORVANE_TYPE_TIME = 7;
constexpr int32_t CORVANE_TYPE_DECIMAL = 8;
constexpr int32_t CORVANE_TYPE_VARCHAR = 9;
constexpr int32_t CORVANE_TYPE_TIMESTAMP = 11;
constexpr int32_t CORVANE_TYPE_REAL = 15;
constexpr int32_t CORVANE_TYPE_BIGINT = 21;
constexpr int32_t CORVANE_TYPE_VARBINARY = 23;
constexpr int32_t CORVANE_TYPE_BLOB = 24;
constexpr int32_t CORVANE_TYPE_CLOB = 25;
constexpr int32_t CORVANE_TYPE_UDCLOB = 26;
constexpr int32_t CORVANE_TYPE_QELTIMESTAMP = 32;

// sqlvar.sqlflags
constexpr int32_t NULLABLE = 0x01;
constexpr int32_t UPDATABLE = 0x02;
constexpr int32_t SEARCHABLE = 0x04;
constexpr int32_t REFERENCE = 0x08;
constexpr int32_t HASDEFAULT = 0x10;
constexpr int32_t QUASIBINARY = 0x20;
constexpr int32_t NATURAL = 0x40;

// ---------------------------------------------------------------- descriptor areas
// Client value layouts in sqldata, per row: SMALLINT int16, INTEGER int32,
// DOUBLE double, REAL float, BIGINT int64, DATE and TIME three int32,
// TIMESTAMP seven int32, QELTIMESTAMP six int32 and an int64 fraction, CHAR
// sqllen bytes, DECIMAL text of p + 2 (p + 3 when p = s) bytes, VARCHAR and
// VARBINARY int32 length then the bytes, rows (sqllen + 7) & ~3 apart.
struct sqlvar {
  char sqlcatalog[129];
  char sqldomain[129];
  char sqldomainschema[129];
  char sqlschema[129];
  char sqltable[129];
  char sqlcolumn[129];
  char sqlname[129];
  int32_t sqldomainid;
  int32_t sqldomaintype;
  int32_t sqlcollation;
  int32_t sqltype;
  int32_t sqllen;
  int32_t sqlflags;
  int32_t* sqlind;
  void* sqldata;
};

struct sqlda {
  int32_t sqlrows;
  int32_t sqln;
  int32_t sqld;
  int32_t sqlflags;  // 0x02 and 0x01 from the reply's engine notices 0x20 and 0x40
  ::sqlvar sqlvar[1];  // sqln entries; allocate SQLDASIZE(sqln) bytes
};
constexpr size_t SQLDASIZE(int32_t n) {
  return offsetof(sqlda, sqlvar) + static_cast<size_t>(n > 0 ? n : 1) * sizeof(sqlvar);
}

// ---------------------------------------------------------------- commands
// Command numbers: common/protocol/protocol.h.
// The lLong1 of a GETRCPT that asks for a receipt without a login (the older
// cancel's "Cancelling request", the column load's "Column Load").
constexpr uint32_t CORVANE_RECEIPT_MARKER = 0x43565243;


// ---------------------------------------------------------------- request record
// One call's request in its client form. On the wire the client's Integer1
// travels in the lLong1 slot (lLong1 itself when bUseLong1 is set) and the
// client's iInteger2 in the wire's iInteger1.
struct CliQueryValues {
  uint32_t QueryID;
  uint32_t Command;
  uint32_t Integer1;
  uint32_t iInteger2;
  uint32_t iInteger3;
  int64_t lLong1;
  int32_t bUseLong1;  // set for commands 4, 28, 35, 60 and 63
  uint32_t EngineNotices;
  int32_t Retcode;
  uint32_t Receipt;
  char* szString1;
  char* szString2;
  char* szString3;
  char* szString4;
  char* szString5;
  char* szString6;
  sqlda* sqlda1;
  sqlda* sqlda2;
  uint32_t cbData1;
  uint32_t cbData2;
  void* Data1;
  void* Data2;
  int32_t ControlString1;
  int32_t ControlString2;
  int32_t ControlString3;
  int32_t ControlData1;
  int32_t ControlData2;
  int32_t ControlSqlda;
  int32_t ControlSqlda2;
  // Filled by the reply.
  int64_t nRows;
  int32_t nColumns;
  int32_t nParameters;
  int32_t ReadOnly;
  int32_t Isolation;
  int32_t Duration;
  char szMessage[513];
  char szError[513];
};

// ---------------------------------------------------------------- NETINFO
// The login record: the caller describes the connection it wants and gets it
// back completed with what the server announced. Callers allocate it whole
// and zero it before filling it.
constexpr int32_t CORVANE_SERVER_CORVANE = 1;
constexpr int32_t CORVANE_SERVER_SKARVEL = 2;
constexpr int32_t CORVANE_SERVER_CLIENTCORVANE = 3;  // trace name only
constexpr int32_t CORVANE_SERVER_QEL = 4;
constexpr int32_t CORVANE_SERVER_CLIENTQEL = 5;  // trace name only

struct NETINFO {
  char szConnection[129];
  char szCatalog[129];
  char szUID[129];
  char szPWD[129];
  char szUID2[129];
  char szPWD2[129];
  char szNewPWD[129];
  char szHost[257];
  int32_t Port;
  int32_t LoadFlags;
  char szServer[257];
  int32_t ServerType;
  int32_t ServerVersion[4];
  int32_t bManyLoads;
  int32_t bQELTimestamp;
  int32_t bSSL;
  int32_t bUTF8;
  int32_t Timezone;
  char szDatePicture[1025];
  char szTimePicture[1025];
  char szTimestampPicture[1025];
  char szDecimalPicture[1025];
  char szMoneyPicture[1025];
  CliDatePicture stDatePicture;
  CliTimePicture stTimePicture;
  CliDecimalPicture stDecimalPicture;
};
static_assert(offsetof(NETINFO, szCatalog) == 129);
static_assert(offsetof(NETINFO, szNewPWD) == 774);
static_assert(offsetof(NETINFO, szHost) == 903);
static_assert(offsetof(NETINFO, Port) == 1160);
static_assert(offsetof(NETINFO, szServer) == 1168);
static_assert(offsetof(NETINFO, ServerType) == 1428);
static_assert(offsetof(NETINFO, ServerVersion) == 1432);
static_assert(offsetof(NETINFO, Timezone) == 1464);
static_assert(offsetof(NETINFO, szDatePicture) == 1468);
static_assert(offsetof(NETINFO, szMoneyPicture) == 1468 + 4 * 1025);
static_assert(offsetof(NETINFO, stDatePicture) == 1468 + 5 * 1025 + 3);
static_assert(offsetof(NETINFO, stTimePicture) == 7316);
static_assert(offsetof(NETINFO, stDecimalPicture) == 7472);
static_assert(sizeof(NETINFO) == 7504);

// ---------------------------------------------------------------- catalog lists
// The databases of a connection, sorted by name without regard to case; the
// caller gives the list back with EngApiFreeCatalogs.
struct CatalogNode {
  char szCatalog[129];
  CatalogNode* pNext;
};
static_assert(offsetof(CatalogNode, pNext) == 136);
static_assert(sizeof(CatalogNode) == 144);

struct CatalogList {
  int32_t nCatalogs;
  CatalogNode* pFirst;
};
static_assert(offsetof(CatalogList, pFirst) == 8);

// ---------------------------------------------------------------- engine API
// Every entry takes the caller's communication area first; none: -10000.
int32_t EngApiQend(engapica* ca, uint32_t QueryId);
int32_t EngApiRollback(engapica* ca);
int32_t EngApiFetch(engapica* ca, uint32_t QueryID, sqlda* area, uint32_t Direction, int64_t Row, uint32_t nRows);
int32_t EngApiCommit(engapica* ca);
int32_t EngApiCommand(engapica* ca, const char* szSQL);
int32_t EngApiExecute(engapica* ca, uint32_t QueryID, sqlda* area);
int32_t EngApiPrepare(engapica* ca, const char* szSQL);
int32_t EngApiDescribeColumns(engapica* ca, uint32_t QueryID, sqlda* area);
int32_t EngApiLoadbegin(engapica* ca, const char* szTable, sqlda* sqlda_in, sqlda* sqlda_out);
int32_t EngApiLoaddata(engapica* ca, sqlda* sqlda_in, sqlda* sqlda_out);
int32_t EngApiLoadindex(engapica* ca);
int32_t EngApiLoadbegin3(engapica* ca, const char* szTable, sqlda* sqlda_in, sqlda* sqlda_out);
int32_t EngApiLoaddomain3(engapica* ca, uint32_t DomainID, sqlda* area);
int32_t EngApiLoadtoken3(engapica* ca, uint32_t Index, sqlda* area);
int32_t EngApiLoadindex3(engapica* ca);
int32_t EngApiLoaderror3(engapica* ca, uint32_t nErrors, sqlda* area);
int32_t EngApiLoadend3(engapica* ca);
int32_t EngApiDCExec(engapica* ca, uint32_t QueryID, sqlda* area);
int32_t EngApiDCValues(engapica* ca, uint32_t QueryID, uint32_t Index, sqlda* area);
int32_t EngApiDCTokens(engapica* ca, uint32_t QueryID, uint32_t Index, sqlda* area);
int32_t EngApiDescribeParameter(engapica* ca, uint32_t QueryID, sqlda* area);
int32_t EngApiSyntax(engapica* ca, const char* szSQL);
int32_t EngApiLogin(engapica* ca, NETINFO* pNetinfo, uint32_t Timeout, int32_t* pbCancel);
int32_t EngApiLogout(engapica* ca);
int32_t EngApiCancel(engapica* ca, uint32_t QueryID);
int32_t EngApiCatalog(engapica* ca, int32_t Function, uint32_t iParam1, uint32_t iParam2, uint32_t iParam3,
                      const char* szParam1, const char* szParam2, const char* szParam3, const char* szParam4,
                      const char* szParam5, const char* szParam6);
// A streamed fetch's row callback: session number, query id, columns, rows
// and the first of those rows (values row after row, each a NUL-ended
// text). 0 stops the stream, anything else goes on.
using EngApiRowCallback = int32_t (*)(int32_t session, int32_t statement, int32_t columns, int32_t rows,
                                      const char* first);
// The rows handed to the callback, or a negative code.
int64_t EngApiSuperFetch(engapica* ca, int32_t queryId, const char* text, EngApiRowCallback callback);
int32_t EngApiPrepareFetch(engapica* ca, uint32_t QueryId);
int32_t EngApiLoadcolumn(engapica* ca, int32_t column, sqlda* sqlda_in, int32_t receipt);
int32_t EngApiGetData(engapica* ca, int32_t queryId, const void* ID, uint32_t cbID, uint64_t Offset, void* Data,
                      uint32_t cbData);
int32_t EngApiFreeCatalogs(engapica* ca, CatalogList* pCatalogs);
int32_t EngApiGetCatalogs(engapica* ca, const char* szConnection, uint32_t bSSL, CatalogList* pCatalogs,
                          int32_t* pbODDB);
int32_t EngApiNetinfo(engapica* ca, NETINFO* pNetinfo);

// ---------------------------------------------------------------- extension libraries
// An extension library exports these four names; its Entry and Exit hooks
// run around every request whose caller's bExtension is 0.
constexpr const char* kVornExtensionInit = "VornExtensionInit";
constexpr const char* kVornExtensionDestroy = "VornExtensionDestroy";
constexpr const char* kVornExtensionEntry = "VornExtensionEntry";
constexpr const char* kVornExtensionExit = "VornExtensionExit";
constexpr int32_t kExtensionVersion = 8100;

struct ExtensionBlock;
using VornExtensionInitFn = int32_t (*)(ExtensionBlock* block);
using VornExtensionDestroyFn = void (*)();
using VornExtensionEntryFn = int32_t (*)(engapica* ca, CliQueryValues* request);
using VornExtensionExitFn = int32_t (*)(engapica* ca, CliQueryValues* request);

// What Init receives: the version, the hooks in force before this library
// (so that it can chain to them) and the 28 entries it may call itself.
struct ExtensionBlock {
  int32_t Version;
  void* hPrevious;
  VornExtensionInitFn pInit;
  VornExtensionDestroyFn pDestroy;
  VornExtensionEntryFn pEntry;
  VornExtensionExitFn pExit;
  decltype(&EngApiCancel) pEngApiCancel;
  decltype(&EngApiCatalog) pEngApiCatalog;
  decltype(&EngApiCommand) pEngApiCommand;
  decltype(&EngApiCommit) pEngApiCommit;
  decltype(&EngApiDCExec) pEngApiDCExec;
  decltype(&EngApiDCTokens) pEngApiDCTokens;
  decltype(&EngApiDCValues) pEngApiDCValues;
  decltype(&EngApiDescribeColumns) pEngApiDescribeColumns;
  decltype(&EngApiDescribeParameter) pEngApiDescribeParameter;
  decltype(&EngApiExecute) pEngApiExecute;
  decltype(&EngApiFetch) pEngApiFetch;
  decltype(&EngApiLoadbegin) pEngApiLoadbegin;
  decltype(&EngApiLoadbegin3) pEngApiLoadbegin3;
  decltype(&EngApiLoadcolumn) pEngApiLoadcolumn;
  decltype(&EngApiLoaddata) pEngApiLoaddata;
  decltype(&EngApiLoaddomain3) pEngApiLoaddomain3;
  decltype(&EngApiLoaderror3) pEngApiLoaderror3;
  decltype(&EngApiLoadend3) pEngApiLoadend3;
  decltype(&EngApiLoadindex) pEngApiLoadindex;
  decltype(&EngApiLoadindex3) pEngApiLoadindex3;
  decltype(&EngApiLoadtoken3) pEngApiLoadtoken3;
  decltype(&EngApiLogin) pEngApiLogin;
  decltype(&EngApiLogout) pEngApiLogout;
  decltype(&EngApiNetinfo) pEngApiNetinfo;
  decltype(&EngApiPrepare) pEngApiPrepare;
  decltype(&EngApiQend) pEngApiQend;
  decltype(&EngApiRollback) pEngApiRollback;
  decltype(&EngApiSyntax) pEngApiSyntax;
};
static_assert(offsetof(ExtensionBlock, hPrevious) == 8);
static_assert(offsetof(ExtensionBlock, pExit) == 40);
static_assert(offsetof(ExtensionBlock, pEngApiCancel) == 48);
static_assert(offsetof(ExtensionBlock, pEngApiSyntax) == 48 + 27 * 8);
static_assert(sizeof(ExtensionBlock) == 48 + 28 * 8);

// ---------------------------------------------------------------- start-up
// The first entry call of a process starts the library once (traces,
// extension libraries); CliTerminate undoes it and unloads the newest
// extension, whose hooks then leave the library.
void CliInitialize();
void CliTerminate();
int32_t CliExtensionLoad(const char* name);  // 1 loaded and in force, 0 not
