// Client error texts of requests to other servers.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

namespace {

constexpr size_t kMsgMax = 1023;

bool set(const char* s) { return s && *s; }
const char* txt(const char* s) { return s ? s : ""; }

// Appends a part only when the whole part fits within 1023 characters.
void append(char* msg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(char* msg, const char* fmt, ...) {
  char part[kMsgMax + 2];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(part, sizeof part, fmt, ap);
  va_end(ap);
  size_t have = strlen(msg);
  // vsnprintf returns the untruncated length, so a part cut in the buffer is turned away here too.
  // msg stays as it was, and a shorter part can still follow.
  if (n < 0 || have + (size_t)n > kMsgMax) return;
  memcpy(msg + have, part, (size_t)n + 1);
}

}  // namespace

int x_dgeterr(EngApiCA* pstCA, int64_t iRetcode, char* pcSqlErrMsg) {
  // The hard error comes from another server: at most its 128 characters.
  char hard[sizeof pstCA->acHardError + 1];
  size_t hn = strnlen(pstCA->acHardError, sizeof pstCA->acHardError);
  memcpy(hard, pstCA->acHardError, hn);
  hard[hn] = 0;
  // A hard error decides the text alone; no diagnostics are requested.
  if (hn > 0) {
    snprintf(pcSqlErrMsg, kMsgMax + 1, "Error code %ld.  %s", (long)iRetcode, hard);
    return 1;
  }
  int n = pstCA->sNumber;
  // No conditions and a failed allocation both end in the code-only message.
  EngApiCond* conds = n > 0 ? static_cast<EngApiCond*>(WdbMalloc(sizeof(EngApiCond) * n)) : nullptr;
  if (!conds) {
    snprintf(pcSqlErrMsg, kMsgMax + 1, "Error code %ld.", (long)iRetcode);
    return 1;
  }
  // A text the request leaves unset then reads as null, which set and txt accept.
  memset(conds, 0, sizeof(EngApiCond) * n);
  int64_t rc = EngApiSqlstates(pstCA, conds);
  if (rc < 0) {
    // Read again, because the request may have written a new hard error.
    hn = strnlen(pstCA->acHardError, sizeof pstCA->acHardError);
    memcpy(hard, pstCA->acHardError, hn);
    hard[hn] = 0;
    // The diagnostics request's own code is shown here in place of iRetcode.
    snprintf(pcSqlErrMsg, kMsgMax + 1, "Error code %d.  %s", (int)rc, hard);
    WdbFree(conds);
    return 1;
  }
  // Whatever sNumber says, only the first condition goes into the message.
  const EngApiCond& c = conds[0];
  snprintf(pcSqlErrMsg, kMsgMax + 1, "Error state %s.  %s", txt(c.pcReturnedSqlstate), txt(c.pszMessageText));
  // One of the two names is enough: PK without a schema gives "Constraint: .PK".
  if (set(c.pszConstraintSchema) || set(c.pszConstraintName))
    append(pcSqlErrMsg, "  Constraint: %s.%s", txt(c.pszConstraintSchema), txt(c.pszConstraintName));
  if (set(c.pszDomainSchema) || set(c.pszDomainName))
    append(pcSqlErrMsg, "  Domain: %s.%s", txt(c.pszDomainSchema), txt(c.pszDomainName));
  if (set(c.pszTriggerSchema) || set(c.pszTriggerName))
    append(pcSqlErrMsg, "  Trigger: %s.%s", txt(c.pszTriggerSchema), txt(c.pszTriggerName));
  if (set(c.pszAuthorization)) append(pcSqlErrMsg, "  Authorization: %s", c.pszAuthorization);
  // A table is shown only together with its schema; a schema alone gets its own label, and a table
  // name alone adds nothing.
  if (set(c.pszSchemaName) && set(c.pszTableName))
    append(pcSqlErrMsg, "  Table: %s.%s", c.pszSchemaName, c.pszTableName);
  else if (set(c.pszSchemaName))
    append(pcSqlErrMsg, "  Schema: %s", c.pszSchemaName);
  if (set(c.pszColumnName)) append(pcSqlErrMsg, "  Column: %s", c.pszColumnName);
  if (set(c.pszCursorName)) append(pcSqlErrMsg, "  Cursor: %s", c.pszCursorName);
  if (set(c.pszRoutineSchema) || set(c.pszRoutineName))
    append(pcSqlErrMsg, "  Routine: %s.%s", txt(c.pszRoutineSchema), txt(c.pszRoutineName));
  if (set(c.pszParameterName)) append(pcSqlErrMsg, "  Parameter: %s", c.pszParameterName);
  // The names are read through conds up to this point, so it is freed last.
  WdbFree(conds);
  return 1;
}
