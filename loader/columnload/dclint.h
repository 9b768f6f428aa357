// The inside of a DCL session: the handle, the domain states, the error
// record's one rule, the trace writers, the chunk checks and the calls to the
// two targets.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "loader/columnload/columnload.h"

namespace loader {

struct DCL_DOMAIN_STATE {
  char Name[132];
  int32_t NumConv;
  int32_t ServerDomainId;
  int64_t Count;        // values checked since the last reset
  int32_t MaxValueLen;  // 81 with NumConv, else the domain's MaxLen + 1
  int32_t DomainType;
  int32_t ImportKind;
  int32_t ExportKind;
  std::vector<char> PrevValue;  // MaxValueLen bytes, the last value checked
  int32_t ColumnSeen;
  uint64_t BlobOffset;
};

struct DCL_HANDLE {
  std::mutex mutex;
  int32_t Receipt = 0;
  int32_t OwnsLogin = 0;
  int32_t ServerType = 0;
  int32_t ServerVersion[4] = {};
  int32_t QelTimestamp = 0;
  int64_t StartTime = 0;  // µs
  int32_t CallerTable = 0;
  int32_t ExportQuery = 0;
  int32_t Export = 0;
  int32_t Import = 0;
  int32_t KvfTarget = 0;
  int32_t ServerTarget = 0;
  int32_t KvfStarted = 0;
  int32_t LoadBegun = 0;
  char KvfPath[256] = {};
  uint8_t Key[32] = {};
  int32_t KeyBits = 0;
  int32_t KeyLevel = 0;
  std::unique_ptr<char[]> ExportBuffer;
  std::vector<int32_t> ColumnMap;
  int32_t BeginRetries = 0;
  int32_t BeginResult = 0;
  char BeginError[513] = {};
  char BeginState[6] = {};
  int32_t DomainCount = 0;
  std::vector<DCL_DOMAIN_STATE> Domains;
  int32_t TableBuilt = 0;  // Table is DCL's own, freed with the handle
};

// ---------------------------------------------------------------- error record
// What one step of an operation reports: a server request's communication
// area, or DCL's own failure text. Any field may be NULL.
struct DclStepReport {
  const char* error;
  const char* state;
  const char* message;
};
// Folds one step's result into the session's error record (the first failure
// of a call wins; a "00000" record gives way to any other state). trace: write
// the level-1 message and error lines.
void DclRecordStep(SESSION_PARAMS* session, int64_t result, const DclStepReport* report, bool trace);
// DCL's own failure: the text and state (HY000 when NULL) go into the record
// under the same rule; kDclFailure.
int32_t DclFail(SESSION_PARAMS* session, const char* text, const char* state = nullptr);
int32_t DclFailf(SESSION_PARAMS* session, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DclClearRecord(SESSION_PARAMS* session);
// A failed server request: its communication area's texts into the record;
// rc back.
int32_t DclServerFail(SESSION_PARAMS* session, const engapica& ca, int32_t rc);

// ---------------------------------------------------------------- trace
CliTraceFile* DclTrace();  // opens the trace (and the client library) at the first call
bool DclTraceOn(int32_t level);
void DclTraceText(int32_t level, const std::string& text);
std::string DclPointer(const void* p);  // "0x" and the pointer's digits
std::string DclPointerDigits(const void* p);
void DclBanner(const char* operation);
std::string DclSessionDump(const char* label, const SESSION_PARAMS* session, bool withDomains);
std::string DclDomainDump(const char* label, const DOMAIN_HEADER* domain, bool withColumns);
std::string DclColumnDump(const char* label, const COLUMN_HEADER* column);
int64_t DclNowMicros();

// Server and file time of one operation, traced at its end under the mutex.
struct DclTiming {
  int64_t serverMicros = 0;
  int64_t kvfMicros = 0;
  bool serverCalled = false;
  bool kvfCalled = false;
};
void DclTraceTiming(DCL_HANDLE* handle, const char* operation, const char* object, const DclTiming& t,
                    bool mutexHeld);

// ---------------------------------------------------------------- checks
int32_t DCL_CheckDomainChunk(SESSION_PARAMS* session, DCL_HANDLE* handle, const DOMAIN_HEADER* chunk,
                             int32_t domainIndex);
int32_t DCL_CheckColumnChunk(SESSION_PARAMS* session, DCL_HANDLE* handle, const COLUMN_HEADER* chunk,
                             int32_t domainIndex, int32_t kind);
int32_t DCL_DumpTokens(SESSION_PARAMS* session, DCL_HANDLE* handle, const COLUMN_HEADER* chunk);
int32_t DCL_DumpDomainValues(SESSION_PARAMS* session, DCL_HANDLE* handle, const DOMAIN_HEADER* chunk);

// ---------------------------------------------------------------- targets
// The login, the table description and the server requests; each answers
// like the operation it serves.
// Flag 0x1: the caller's client session (its connection block asked for),
// else a login of DCL's own (OwnsLogin) with the exclusive load transaction
// under 0x10000; the password texts are cleared in every case.
int32_t DCL_Connect(SESSION_PARAMS* session, DCL_HANDLE* handle, const DCL_PARAMS* params, const int32_t* pbCancel);
void DCL_Disconnect(SESSION_PARAMS* session, DCL_HANDLE* handle);
int32_t DCL_BuildTableHeader(SESSION_PARAMS* session, DCL_HANDLE* handle, const DCL_PARAMS* params);
void DCL_FreeTableHeader(TABLE_HEADER* table);

// ---------------------------------------------------------------- descriptions
// A description DCL allocates, freed by DCL_FreeTableHeader: the header,
// the domain array and each pColHdr come from calloc.
TABLE_HEADER* DclAllocTable(int32_t domains);
// The DDL file of szDDLFile (read whole, at most 128 MiB) and its parse;
// both set Table only on success.
int32_t DCL_ReadDdlFile(SESSION_PARAMS* session, DCL_HANDLE* handle, const DCL_PARAMS* params);
int32_t DCL_ParseDdl(SESSION_PARAMS* session, DCL_HANDLE* handle, const DCL_PARAMS* params, const char* text);
// The type of a DDL column or domain whose type name was just read; position
// moves past its parameters.
struct DCL_DDL_TYPE {
  int32_t code;
  int32_t length;  // length or precision
  int32_t scale;
};
int32_t DCL_ParseDdlType(SESSION_PARAMS* session, DCL_HANDLE* handle, DCL_DDL_TYPE* type, const char* text,
                         int32_t* position, const char* typeName);
// The description's fields of one column type (both builders): Precision,
// Scale and DataLen, the domain's NumConv and the column's TokenSize; false
// for a type outside the table. In: DataType, DataLen (the declared length),
// and for DECIMAL Precision and Scale. The server's own timestamp (32)
// becomes 11.
bool DclDescribeType(COLUMN_HEADER* column, int32_t domainType, int32_t* numConv);
// The description from the server's describe and catalog.
int32_t DclDescribeFromServer(SESSION_PARAMS* session, DCL_HANDLE* handle, const DCL_PARAMS* params);
// The texts of an import: the parsed [schema.]table, the count query and the
// SELECT (column list or *), every name doubled inside its quotes; false for
// an invalid table text or (badColumn) a column entry that begins with a
// double quote but is no one quoted identifier.
struct DclImportTexts {
  std::string schema, table, count, select;
  bool badColumn;
};
bool DclImportText(const char* tableText, const DCL_COLUMN_LIST* list, bool oldCount, DclImportTexts* out);
// The partition lookup of a table, the names doubled inside '...'.
std::string DclPartitionQuery(const std::string& schema, const std::string& table);
// The partition description of a table (NULL when not partitioned).
int32_t DclReadPartitions(SESSION_PARAMS* session, DCL_HANDLE* handle, const std::string& schema,
                          const std::string& table, DCL_PARTITIONS** out);
// The description from a described SQLDA (sqld entries): the name, Rows,
// the domains grouped by domain id and their columns; into Table (made when
// NULL).
int32_t DclDescribeArea(SESSION_PARAMS* session, DCL_HANDLE* handle, const DCL_PARAMS* params, const sqlda* area,
                        const char* name, int64_t rows);
// The count query's one non-negative row; *count -2 until one was read.
int32_t DCL_RunCountQuery(SESSION_PARAMS* session, engapica* ca, int64_t* count, const char* szSQL);
// The catalog fill-in of old servers (NOT NULL flags, names, domains) for
// the described columns; any failure ends it silently.
void DCL_ReadCatalogColumns(uint32_t receipt, const char* tableText, sqlda* area);

// ---------------------------------------------------------------- SQLDA helpers
// A zeroed SQLDA of n entries (sqln = n), NULL when n <= 0 or out of memory.
sqlda* SqldaAlloc(int32_t n);
// Frees it; with data, each entry's sqlind and sqldata first (malloc'd).
void SqldaFree(sqlda* area, bool withData);
// Entry i's first value as a number: SMALLINT, INTEGER and 64-bit as they
// are; CHAR, DECIMAL and VARCHAR text as decimal digits after leading
// blanks; -1 for other types or text that is no number.
int64_t SqldaGetInt64(const sqlda* area, int32_t i);
int32_t SqldaGetInt(const sqlda* area, int32_t i);  // -1 from 2147483648 on
// Entry i's value as text, cut to size - 1 (DECIMAL without trailing blanks).
void SqldaGetText(const sqlda* area, int32_t i, char* buffer, int32_t size);

// The server calls (server.cpp). The chunk calls refuse "Invalid session",
// a missing record and the wrong mode; the first chunk with data begins the
// load under the handle's mutex (SRV_LoadBegin), and a failed begin is
// returned again by every later chunk without a request. SRV_LoadEnd's
// option: 0 none, 1 rollback (also after a failed end), 2 commit (only when
// everything succeeded). The export calls fill the record from the session's
// 64 MiB buffer, valid until the next export call.
int32_t SRV_LoadBegin(SESSION_PARAMS* session, DCL_HANDLE* handle);
int32_t SRV_LoadDomain(SESSION_PARAMS* session, DCL_HANDLE* handle, DOMAIN_HEADER* chunk, int32_t domainIndex);
int32_t SRV_LoadTokens(SESSION_PARAMS* session, DCL_HANDLE* handle, COLUMN_HEADER* chunk, int32_t domainIndex,
                       int32_t kind);
int32_t SRV_LoadIndex(SESSION_PARAMS* session, DCL_HANDLE* handle);
int32_t SRV_LoadEnd(SESSION_PARAMS* session, DCL_HANDLE* handle, int32_t option);
// The reply's row count (0 when negative) or the failure.
int32_t SRV_Command(SESSION_PARAMS* session, DCL_HANDLE* handle, const char* szSQL);
int32_t SRV_Execute(SESSION_PARAMS* session, DCL_HANDLE* handle, void* SQLDA);
int32_t SRV_ExportValues(SESSION_PARAMS* session, DCL_HANDLE* handle, DOMAIN_HEADER* domain);
int32_t SRV_ExportTokens(SESSION_PARAMS* session, DCL_HANDLE* handle, COLUMN_HEADER* column);
int32_t SRV_GetData(SESSION_PARAMS* session, DCL_HANDLE* handle, DOMAIN_HEADER* domain, int32_t domainIndex,
                    void* BID, int32_t cbBID);
int32_t SRV_ImportBlob(SESSION_PARAMS* session, DCL_HANDLE* handle, DOMAIN_HEADER* domain);
// The waits of the load-begin and login retries (default: sleep); tests
// replace it, NULL puts the sleep back.
using DclWaitFn = void (*)(int32_t milliseconds);
void DclSetWait(DclWaitFn wait);
void DclWait(int32_t milliseconds);
// The compressed column file (dclkvf.cpp). KVF_BeginWrite opens the writer
// under the handle's mutex (the DCL settings VERBOSE and KVFCODER applied
// first); the chunk calls open it when needed. KVF_Finish ends it with its
// check (CHECK_KVF) and final name; KVF_EndTransaction: 0 and 1 discard an
// open file, 2 finishes it. The export calls and KVF_ImportBlob refuse.
int32_t KVF_BeginWrite(SESSION_PARAMS* session, DCL_HANDLE* handle);
int32_t KVF_ImportDomain(SESSION_PARAMS* session, DCL_HANDLE* handle, DOMAIN_HEADER* chunk);
int32_t KVF_ImportColumn(SESSION_PARAMS* session, DCL_HANDLE* handle, COLUMN_HEADER* chunk);
int32_t KVF_Finish(SESSION_PARAMS* session, DCL_HANDLE* handle);
int32_t KVF_EndTransaction(SESSION_PARAMS* session, DCL_HANDLE* handle, int32_t option);
int32_t KVF_ExportDomain(SESSION_PARAMS* session, DCL_HANDLE* handle, DOMAIN_HEADER* domain);
int32_t KVF_ExportColumn(SESSION_PARAMS* session, DCL_HANDLE* handle, COLUMN_HEADER* column);
int32_t KVF_ExportBlob(SESSION_PARAMS* session, DCL_HANDLE* handle, DOMAIN_HEADER* domain);
int32_t KVF_ImportBlob(SESSION_PARAMS* session, DCL_HANDLE* handle);

}  // namespace loader
