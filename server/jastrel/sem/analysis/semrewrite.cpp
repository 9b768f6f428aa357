// The partition table a union member of a partitioned view reads.
#include "server/jastrel/sem/analysis/semrewrite.h"

#include <cstring>

#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"

XLONG* semGetPartitionTable(XLONG* pcMetaTable, int64_t iUnion) {
  XLONG* q = semLinked(pcMetaTable, semNESTEDTABLE_rpQuery);
  XLONG* u = q ? semLinked(q, semQUERY_rpUnionExpr) : nullptr;
  XLONG* slots = u ? semLinked(u, semUNION_rpQueryTable) : nullptr;
  if (!slots || iUnion < 0 || iUnion >= u[semUNION_nItems]) {
    assert_warn("pcTable != NULL");
    return nullptr;
  }
  // Members of one level only: a member that is itself a union is refused.
  XLONG* m = semLinked(&slots[iUnion], 0);
  if (!m) m = q;
  if (m[0] != semTAG_QUERY) {
    assert_warn("GET_TAG(pcSubOrd) == QUERY");
    return nullptr;
  }
  XLONG* table = semLinked(m, semQUERY_rpFrom);
  if (!table) {
    assert_warn("pcTable != NULL");
    return nullptr;
  }
  if (table[semTABLE_next]) assert_warn("pcNext == NULL");
  return table;
}
