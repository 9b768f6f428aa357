// Stand-ins for the parts of semantic rewriting not built yet: expression
// matching, the constant builder, partition tables.
#include "server/jastrel/sem/semrewrite.h"

#include <cstring>

#include "server/jastrel/sem/semexprint.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"

void semOptExpressionMatch(envblock* /*envptr*/, char* /*pcRoot*/, MOB /*Mob*/) {}

bool arithMakeConstNode(envblock* envptr, XLONG** ppcNode, int64_t value, bool bNull, WdbDataType type, MOB Mob) {
  if (type != smallintT && type != integerT && type != unsignedT) return false;
  const auto size = static_cast<int64_t>(semPconSize(type));
  auto* c = static_cast<XLONG*>(mobAlloc(envptr, Mob, (size + 7) & ~int64_t{7}));
  memset(c, 0, static_cast<size_t>((size + 7) & ~int64_t{7}));
  c[semPCON_tag] = semTAG_PCON;
  c[semPCON_type] = type;
  c[semPCON_isnull] = bNull ? 1 : 0;
  if (!bNull) {
    if (type == smallintT) {
      const auto v = static_cast<int16_t>(value);
      memcpy(&c[semPCON_value], &v, sizeof v);
    } else {
      memcpy(&c[semPCON_value], &value, sizeof value);
    }
  }
  *ppcNode = c;
  return true;
}

XLONG* semGetPartitionTable(XLONG* /*pcMetaTable*/, int64_t /*iUnion*/) {
  XASSERT(!"partition tables come with semantic rewriting");
  return nullptr;
}
