// The records of an engine API request as the trace dumps and the client
// error texts read them: request record, communication area, diagnostics
// condition, descriptor area and SQL communication area. Defined here, below
// the trace library and the connection manager, with the fields used so far;
// the connection manager completes them here. They live in memory only: the
// wire encodes them field by field (server/comm/wire/cmwire.h), so every field
// has a fixed width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/protocol/protocol.h"

// Communication area, returned with every reply.
struct EngApiCA {
  int64_t lServerId;
  int64_t lThreadId;
  int64_t receipt;
  const char* pszPriority;
  char acHardError[128];  // from another server: may arrive unterminated
  int16_t sNumber;        // conditions waiting on the remote side; parameters after a prepare
  int16_t sMore;          // column count
  int16_t sBulkFlag;
  int16_t sReserved;
  const char* pszCommandFunction;  // null: none (the reply sends an empty text)
  int64_t lCommandFunctionCode;
  int64_t lRowCount;
  int64_t lTransactionActive;
  uint8_t acFiller[32];
};
static_assert(sizeof(EngApiCA) == 232 && offsetof(EngApiCA, sNumber) == 160 && offsetof(EngApiCA, acFiller) == 200);

// One diagnostics condition (texts terminated; empty when not set).
struct EngApiCond {
  int16_t sConditionNumber;
  const char* pcReturnedSqlstate;
  const char* pszConstraintSchema;
  const char* pszConstraintName;
  const char* pszDomainSchema;
  const char* pszDomainName;
  const char* pszTriggerSchema;
  const char* pszTriggerName;
  const char* pszAuthorization;
  const char* pszSchemaName;
  const char* pszTableName;
  const char* pszColumnName;
  const char* pszCursorName;
  const char* pszRoutineSchema;
  const char* pszRoutineName;
  const char* pszMessageText;
  int64_t lMessageLength;
  const char* pszParameterName;
  const char* pszDatabaseName;
};

struct sqlvar {
  int16_t sqlflags;
  int16_t sqltype;
  int32_t sqllen;  // a decimal: precision * 256 + scale
  char* sqldata;
  int16_t* sqlind;    // one indicator, or one per row of a multi-row area
  char* sqlname;      // NUL-terminated, in a buffer of sqlnamecap bytes; null: none
  int32_t sqlnamecap;
};

// Descriptor area with sqln entries following the header.
struct sqlda {
  char sqldaid[8];
  int32_t sqlabc;
  int16_t sqln;
  int16_t sqld;
  struct sqlvar sqlvar[1];
};
constexpr size_t SQLDASIZE(int n) { return offsetof(sqlda, sqlvar) + (size_t)(n > 0 ? n : 1) * sizeof(sqlvar); }
// Entry i of a descriptor area, past the declared bound of the array.
inline sqlvar* sqlda_var(sqlda* d, int i) {
  return reinterpret_cast<sqlvar*>(reinterpret_cast<char*>(d) + offsetof(sqlda, sqlvar)) + i;
}
inline const sqlvar* sqlda_var(const sqlda* d, int i) {
  return reinterpret_cast<const sqlvar*>(reinterpret_cast<const char*>(d) + offsetof(sqlda, sqlvar)) + i;
}

struct sqlca {
  char sqlcaid[8];
  int32_t sqlcabc;
  int32_t sqlcode;
  int16_t sqlerrml;
  char sqlerrmc[70];
  char sqlerrp[8];
  int64_t sqlerrd[6];
  char sqlwarn[11];
  char sqlstate[5];
};

// Request record: one engine API call.
struct QueryValues {
  int32_t iStructVersion;
  int32_t iQueryId;
  int32_t iRealQueryId;
  int32_t iCommand;
  int64_t lLong1;
  int64_t engine_notices;
  int32_t iReturnCode;
  int32_t iInteger1;
  char* pcString1;
  char* pcString2;
  char* pcString3;
  sqlda* pstSqlda;
  sqlda* pstSqlda2;
  int32_t iData1Size;
  int32_t iData2Size;
  void* pvData1;
  void* pvData2;
  uint8_t byControlString1;
  uint8_t byControlString2;
  uint8_t byControlString3;
  uint8_t byControlData1;
  uint8_t byControlData2;
  uint8_t byControlSqlda;
  uint8_t byControlSqlda2;
  EngApiCA stApiCA;
};


// Diagnostics request (command 18) for pstCA->sNumber conditions, through the
// in-process engine call interface (server/comm/memres), which installs
// itself as the hook: its return code, negative on failure. Without a hook
// (a process without that interface) -101.
int64_t EngApiSqlstates(EngApiCA* pstCA, EngApiCond* pstConds);
using EngApiSqlstatesFn = int64_t (*)(EngApiCA*, EngApiCond*);
void EngApiSqlstatesSetHook(EngApiSqlstatesFn fn);

// One readable message (at most 1023 characters) for a failed request to
// another server, into a 1024-byte buffer. Returns 1.
int x_dgeterr(EngApiCA* pstCA, int64_t iRetcode, char* pcSqlErrMsg);
