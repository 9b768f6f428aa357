// Column map and traverse nodes.
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kMapWhat = 98;
constexpr int64_t kMultiMapArea = 40;
constexpr int64_t kWord = 8;

// Reserves one 8-byte word in the thread segment and returns the offset that psmEmitBuffer gives
// for it.
int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

}  // namespace

// The member holds six header words, six words per column and two trailing words, so three columns
// take (8 + 18) * 8 = 208 bytes. The list pstCols must hold exactly sNcols entries: its length
// drives the writes, while sNcols alone sizes the member.
int64_t EmitNMap(envblock* env, optPlanInfo_t* st, int64_t sNcols, optColMap* pstCols, int64_t lSubOff,
                 int64_t lMapType) {
  const int64_t size = (8 + 6 * sNcols) * 8;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = QEP_OP_MAP;
  m->lDataLength = size;
  const int64_t off = psmInsertSegMember(env, &st->Code, m);
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_MAP;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = sNcols;
  *w++ = EmitStateObj(env, st, QEP_OP_MAP, {.n = sNcols});
  *w++ = lSubOff;
  *w++ = kMapWhat;
  for (optColMap* c = pstCols; c; c = c->pstNext) {
    // A base column gets a new thread word here, and its offset is kept in the symbol table entry
    // as well as in the map. For the other map types the offset comes from GetNProjCol.
    if (lMapType == optMAP_BASE) {
      semCST_t& col = st->astColSymTab[c->sCsn];
      TableInfo_t& t = st->astTables[c->sTin];
      st->pasColMap[c->sCsn] = t.sJoin;
      *w++ = col.lBaseAttOff;
      *w++ = t.lMetaAttOff;
      *w++ = t.lFkAttOff;
      *w++ = t.lCurSel;
      col.lAttOff = newWord(env, st);
      *w++ = col.lAttOff;
      *w++ = col.lDomId;
      continue;
    }
    optNcol pc{};
    GetNProjCol(env, st, c->sType, c->sCsn, &pc, 0);
    if (lMapType == optMAP_ORDER) {
      *w++ = pc.lAtt;
      *w++ = st->lGrpOrderOff;
      *w++ = 0;
      *w++ = pc.lSel;
    } else {
      const TableInfo_t& t = st->astTables[st->pastExprCols[c->sCsn].sTin];
      *w++ = pc.lAtt;
      *w++ = t.lMetaAttOff;
      *w++ = t.lFkAttOff;
      *w++ = t.lCurSel;
    }
    *w++ = pc.lAtt;
    *w++ = pc.lDomId;
  }
  // One word serves the maps emitted with the same st: the first map creates it and later ones
  // write the same offset.
  if (st->lQryRidOff == 0) st->lQryRidOff = newWord(env, st);
  *w++ = st->lQryRidOff;
  int64_t result = off;
  // With a query state set, a base map is pushed on the front of pstMultiMaps and the caller gets
  // 0 instead of the map's offset. The area behind lMultiMapOff is reserved by the first such map
  // and shared by the rest.
  if (lMapType == optMAP_BASE && st->stMultiInfo.QueryState) {
    auto* cell = static_cast<optSubList*>(hpAlloc(env, x_CallHeap, sizeof(optSubList)));
    cell->lSubOff = off;
    cell->pstNext = st->stMultiInfo.pstMultiMaps;
    st->stMultiInfo.pstMultiMaps = cell;
    if (st->stMultiInfo.lMultiMapOff == 0)
      st->stMultiInfo.lMultiMapOff = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kMultiMapArea);
    *w++ = st->stMultiInfo.lMultiMapOff;
    result = 0;
  } else {
    *w++ = 0;
  }
  XASSERT(reinterpret_cast<char*>(w) - m->aData == size);
  return result;
}

// Six header words and five words per table: two tables take (6 + 10) * 8 = 128 bytes. Entries
// follow the order of asTin, which must supply sNtabs table numbers.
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
  XASSERT(reinterpret_cast<char*>(w) - m->aData == size);
  return off;
}
