// The governor's limit table read from the system database, and the users'
// priority names.
#include "server/jastrel/session/security/remtsec.h"

#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kColumns = 9;  // the ninth is read and not used
constexpr int64_t kFetchFirst = 4, kFetchNext = 0;

// A number column's value (NULL: 0).
int64_t number(const values& v) {
  int64_t n = 0;
  if (v.type != 0 && v.data) memcpy(&n, v.data, static_cast<size_t>(v.length < 8 ? v.length : 8));
  return n;
}

void clock(const values& v, uint8_t* out) {
  memset(out, 0, 3);
  if (v.type != 0 && v.data) memcpy(out, v.data, static_cast<size_t>(v.length < 3 ? v.length : 3));
}

void fill(stSysGovernor& g, const values* row) {
  g = stSysGovernor{};
  const values& p = row[0];
  const auto* name = static_cast<const char*>(p.data);
  if (p.type != 0 && name && p.length > 0 && name[0] != ' ') {
    const int64_t n = p.length < 8 ? p.length : 8;
    memset(g.acPriority, ' ', 8);
    memcpy(g.acPriority, name, static_cast<size_t>(n));
    g.acPriority[8] = '\0';
  }
  g.lMaxNoApiCalls = number(row[1]);
  g.lMaxTotalTmInEng = number(row[2]);
  g.iMaxTmPerApi = number(row[3]);
  g.lMaxIdleTime = number(row[4]);
  g.lMaxFetches = number(row[5]);
  clock(row[6], g.acStartFreeTime);
  clock(row[7], g.acEndFreeTime);
}

}  // namespace

int64_t GetRetCode(envblock* envptr, int64_t lQueryId, int64_t lRetCode, int64_t lSystemLocId, int64_t lCurLocId) {
  if (lQueryId >= 0) {
    excStatus_t st;
    excTry(
        envptr->exceptions, st, [&] { catUp().qepQdFreeQep(envptr, lQueryId, 0); },
        [&](excStatus_t& s) {
          if (lRetCode >= 0) lRetCode = -213;
          s.peType = nullptr;
        },
        excNoFinally);
  }
  if (lSystemLocId >= 0) {
    envptr->curdb = lSystemLocId;
    ddUp().xclose0(envptr, lSystemLocId);
  }
  envptr->curdb = lCurLocId;
  return lRetCode;
}

int64_t XFillGovernorStruct(envblock* envptr, stSysGovernor* pstSysGovernor, int64_t room, int64_t* count) {
  const int64_t current = envptr->curdb;
  *count = 0;
  const int64_t opened = ddUp().xopen0(envptr, pszSystemDatabaseName ? pszSystemDatabaseName : "");
  if (opened < 0) return GetRetCode(envptr, -1, opened, -1, current);
  const int64_t system = envptr->curdb;
  const int64_t qd = SysExec(envptr, "SELECT * FROM system.governor ORDER BY Priority");
  if (qd < 0) return GetRetCode(envptr, -1, qd, system, current);
  const int64_t most = room < GOVERNOR_MAX_ROWS ? room : GOVERNOR_MAX_ROWS;
  values row[kColumns] = {};
  int64_t rc = 0;
  for (int64_t n = 0; n < most; n++) {
    rc = catUp().new_internal_xmoveget(envptr, qd, n == 0 ? kFetchFirst : kFetchNext, kColumns, row);
    if (rc <= 0) break;
    fill(pstSysGovernor[n], row);
    ++*count;
  }
  return GetRetCode(envptr, qd, rc < 0 ? rc : 0, system, current);
}

int64_t XGetUserPriority(envblock*, char* pcUserPriority, const char*) {
  pcUserPriority[0] = '\0';
  return 0;
}
