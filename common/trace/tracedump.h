// Trace dumps of request records, descriptor areas, communication areas and
// SQL communication areas, field by field, as DETL lines (byte dumps as DUMP
// lines) under the caller's subsystem name. Passwords are withheld: the data
// blocks of the login, get-receipt and change-password requests, the strings
// of change password, and any string naming AUTHORIZATION or PASSWORD.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/protocol/engrequest.h"

struct stLookUpParameter {
  const char* pzParamValueName;
  int64_t ulParamValue;
};

// The bytes a dumped request owns (its packet and decoded areas). A
// descriptor area, and each variable's data and indicator, is followed only
// when it lies wholly inside them: after a handler ran, an area's pointers
// may be markers or the handler's own memory. Null: the caller's own
// request, every pointer followed.
struct TraceDumpOwned {
  struct Span {
    const void* begin;
    size_t bytes;
  } spans[2];
};

void DumpQueryValues(const QueryValues* pstQV, const char* pcSubSys, const TraceDumpOwned* owned = nullptr);
void DumpSqlda(const sqlda* pstSqlda, const char* pcSubSys, const TraceDumpOwned* owned = nullptr);
void DumpWdbca(const EngApiCA* pstCA, const char* pcSubSys);
void DumpSqlca(const sqlca* pstSqlca, const char* pcSubSys);

// The command's name ("NegIndex" below 0, "Unknown" above 45) into pcOut
// (at least 32 bytes).
void LookupCommand(char* pcOut, int64_t iCommand);
// The names of the set notice bits, each followed by a comma ("Overflow"
// when they do not fit).
void LookupEngineNotices(char* pcOut, size_t size, uint64_t ulNotices);
