// The traverse node: after a join, each table reached through it gets its
// selection, meta and foreign-key words.
#include <iterator>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

// Writes a single node of six fixed words and five per table in asTin, so two tables take 16
// words, or 128 bytes. The table words are copied as they stand at this moment, so joins that set
// these offsets must be emitted beforehand.
int64_t EmitNtrav(envblock* env, optPlanInfo_t* st, int64_t sNtabs, const int64_t* asTin, int64_t lFkOffset) {
  const int64_t size = (6 + 5 * sNtabs) * 8;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = QEP_OP_TRAV;
  m->lDataLength = size;
  const int64_t off = psmInsertSegMember(env, &st->Code, m);
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_TRAV;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = sNtabs;
  *w++ = EmitStateObj(env, st, QEP_OP_TRAV, {.n = sNtabs});
  *w++ = 0;
  *w++ = lFkOffset;
  for (int64_t i = 0; i < sNtabs; i++) {
    const TableInfo_t& t = st->astTables[asTin[i]];
    *w++ = t.lJoinAttOff;
    *w++ = t.lMetaAttOff;
    *w++ = t.lFkAttOff;
    *w++ = t.lCurSel;
    *w++ = t.sFlags;
  }
  // Requires an exact fit, so the size formula and the words written must change together.
  XCHECK(env, reinterpret_cast<char*>(w) - m->aData == size);
  return off;
}
