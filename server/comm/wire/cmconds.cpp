// The conditions of the SQL layer's diagnostics area as the reply packer
// and the in-process interface read them.
#include <algorithm>

#include "server/comm/wire/cmwire.h"
#include "server/jastrel/util/envblock.h"

namespace {

// Walks the chain from its head on each call; index 0 is the first condition, and an index past
// the last one gives null.
const diagCond* diagAt(const diagHeader* h, int32_t index) {
  const diagCond* c = h->pstFirstCond;
  for (int32_t i = 0; i < index && c; ++i) c = c->pstNext;
  return c;
}

// The dereference has no null check, so index must be below the count CmCondsOverDiag found. The
// view points into the diagnostics area, which must outlive it.
void diagCondAt(const void* context, int32_t index, CmCondView* out) {
  const diagCond& c = *diagAt(static_cast<const diagHeader*>(context), index);
  *out = CmCondView{static_cast<int16_t>(c.sConditionNumber),
                    c.acReturnedSqlstate,
                    {c.pszConstraintSchema, c.pszConstraintName, c.pszDomainSchema, c.pszDomainName,
                     c.pszTriggerSchema, c.pszTriggerName, c.pszAuthorization, c.pszSchemaName, c.pszTableName,
                     c.pszColumnName, c.pszCursorName, c.pszRoutineSchema, c.pszRoutineName, c.pszMessageText},
                    c.lMessageLength,
                    c.pszParameterName,
                    c.pszDatabaseName};
}

}  // namespace

CmCondSource CmCondsOverDiag(const diagHeader* header, int32_t count) {
  // Counts only conditions that exist: a chain of 3 with count 5 gives 3, one of 250 with count
  // 250 stops at 100.
  int32_t n = 0;
  if (header)
    while (n < std::min(count, CM_MAX_CONDITIONS) && diagAt(header, n)) ++n;
  return CmCondSource{header, n, diagCondAt};
}
