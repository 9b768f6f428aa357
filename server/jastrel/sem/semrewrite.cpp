// Stand-ins for the parts of semantic rewriting not built yet: expression
// matching and partition tables.
#include "server/jastrel/sem/semrewrite.h"

#include <cstring>

#include "server/jastrel/sem/semexprint.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"

XLONG* semGetPartitionTable(XLONG* /*pcMetaTable*/, int64_t /*iUnion*/) {
  XASSERT(!"partition tables come with semantic rewriting");
  return nullptr;
}
