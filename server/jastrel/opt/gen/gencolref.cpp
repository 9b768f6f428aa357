// Column references of base columns, with the map a join made necessary.
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/util/heap.h"

bool optIsInTinList(const int64_t* asTin, int64_t sTin, int64_t sNtravs) {
  for (int64_t i = 0; i < sNtravs; i++)
    if (asTin[i] == sTin) return true;
  return false;
}

void optGetMapColRef(envblock* env, optPlanInfo_t* st, int64_t sCsn, optNcol* pstCol) {
  st->pasColRef[sCsn]++;
  const semCST_t& col = st->astColSymTab[sCsn];
  const int64_t t = col.shInstanceNum;
  // Read before a map is emitted: a 16-byte load of it with the attribute
  // word the map has just stored would wait for the store.
  const int64_t lDomId = col.lDomId;
  if (st->pasColMap[sCsn] < st->astTables[t].sJoin) {
    auto* map = static_cast<optColMap*>(hpAlloc(env, x_CallHeap, sizeof(optColMap)));
    *map = optColMap{sCsn, t, optMAP_BASE, nullptr};
    pstCol->lSub = EmitNMap(env, st, 1, map, 0, optMAP_BASE);
    map->pstNext = st->pstMapList;
    st->pstMapList = map;
  } else {
    pstCol->lSub = 0;
  }
  pstCol->lAtt = col.lAttOff;
  pstCol->lDomId = lDomId;
  pstCol->lSel = st->astTables[t].lCurSel;
  pstCol->sCsn = sCsn;
  pstCol->sTin = t;
}
