// The governor's table of limits (command 37) and the users' priority names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/util/envblock.h"

// One row of SYSTEM.GOVERNOR; counts of requests or fetches, times in
// seconds, 0 no limit.
struct stSysGovernor {
  char acPriority[9];  // cut to 8, blank-padded to 8 and a NUL; empty for an empty or blank-led name
  char pad1[7];
  int64_t lMaxNoApiCalls;
  int64_t lMaxTotalTmInEng;
  int64_t iMaxTmPerApi;
  int64_t lMaxIdleTime;
  int64_t lMaxFetches;
  uint8_t acStartFreeTime[3];  // hour, minute, second
  uint8_t acEndFreeTime[3];
  char pad2[2];
};
static_assert(sizeof(stSysGovernor) == 64 && offsetof(stSysGovernor, lMaxNoApiCalls) == 16 &&
              offsetof(stSysGovernor, lMaxTotalTmInEng) == 24 && offsetof(stSysGovernor, iMaxTmPerApi) == 32 &&
              offsetof(stSysGovernor, lMaxIdleTime) == 40 && offsetof(stSysGovernor, lMaxFetches) == 48 &&
              offsetof(stSysGovernor, acStartFreeTime) == 56 && offsetof(stSysGovernor, acEndFreeTime) == 59);
constexpr int64_t GOVERNOR_MAX_ROWS = 2000;

// Reads SYSTEM.GOVERNOR ordered by priority into at most room (and at most
// 2000) records over the system database, opened for the read and closed
// again; *count the rows read. 0, or the open's, the statement's or the
// fetch's code; the session's current database is restored on every path.
int64_t XFillGovernorStruct(envblock* envptr, stSysGovernor* pstSysGovernor, int64_t room, int64_t* count);
// The common end of the read: the query ended when lQueryId >= 0 (its failure
// replaces a non-negative lRetCode), the system database closed when
// lSystemLocId >= 0, the current slot lCurLocId restored. lRetCode.
int64_t GetRetCode(envblock* envptr, int64_t lQueryId, int64_t lRetCode, int64_t lSystemLocId, int64_t lCurLocId);
// Every user has the empty priority name. 0.
int64_t XGetUserPriority(envblock* envptr, char* pcUserPriority, const char* pcUserName);
