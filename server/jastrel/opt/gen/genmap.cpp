// Column map nodes, and the expression operators of the column-expression
// node.
#include <iterator>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

// Writes map nodes into the code segment and translates operator codes for expression nodes.
// EmitNMap counts the thread-segment slots to reserve, takes them in one run, then fills the
// node's words while handing out the offsets in the same order. It also records in the plan state
// where each base column now lives. While a query block collects multi-operations, a base map is
// queued on the block's list, from which EmitNmultiOp builds a single node.
constexpr int64_t kMapWhat = 98;
constexpr int64_t kMultiMapArea = 40;
constexpr int64_t kWord = 8;

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

}  // namespace

// Returns the node's offset in the code segment, or 0 when the map was queued for the
// multi-operation node, so 0 does not mean failure.
int64_t EmitNMap(envblock* env, optPlanInfo_t* st, int64_t sNcols, optColMap* pstCols, int64_t lSubOff,
                 int64_t lMapType) {
  // Six header words, six per column and two trailing words: two columns make 20 words, 160 bytes.
  const int64_t size = (8 + 6 * sNcols) * 8;
  const bool base = lMapType == optMAP_BASE;
  const bool collect = base && st->stMultiInfo.QueryState;
  int64_t off = 0;
  optSegMem_t* m = psmAppendMember(env, st->mobMemSrc, &st->Code, QEP_OP_MAP, size, &off);
  // The node's thread members in the order it takes them: statistics, state
  // and, for a base map (whose columns emit nothing else), each column's new
  // word, the relation-id word and the multi-map area where first needed.
  // One run for all.
  const int64_t runLen = 2 + (base ? sNcols + (st->lQryRidOff == 0) + (collect && !st->stMultiInfo.lMultiMapOff) : 0);
  psmReservation small[8];
  std::vector<psmReservation> big;
  psmReservation* run = small;
  // A base map of four columns needs at most 2 + 4 + 1 + 1 = 8 entries and stays on the stack;
  // five columns with both optional slots need 9 and take the vector.
  if (runLen > static_cast<int64_t>(std::size(small))) {
    big.resize(static_cast<size_t>(runLen));
    run = big.data();
  }
  int64_t k = 0;
  run[k++] = {SEGMEM_BUFFER, QEP_STATS_SIZE, 0};
  run[k++] = {QEP_OP_MAP, qepStateObjSize(QEP_OP_MAP, sNcols), 0};
  if (base) {
    for (int64_t i = 0; i < sNcols; i++) run[k++] = {SEGMEM_BUFFER, kWord, 0};
    if (st->lQryRidOff == 0) run[k++] = {SEGMEM_BUFFER, kWord, 0};
    if (collect && !st->stMultiInfo.lMultiMapOff) run[k++] = {SEGMEM_BUFFER, kMultiMapArea, 0};
  }
  psmEmitReservations(env, st->mobMemSrc, &st->Thread, run, runLen);
  const psmReservation* next = run + 2;
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_MAP;
  *w++ = run[0].lOffset;
  *w++ = sNcols;
  *w++ = run[1].lOffset;
  *w++ = lSubOff;
  *w++ = kMapWhat;
  for (optColMap* c = pstCols; c; c = c->pstNext) {
    if (base) {
      semCST_t& col = st->astColSymTab[c->sCsn];
      TableInfo_t& t = st->astTables[c->sTin];
      st->pasColMap[c->sCsn] = t.sJoin;
      *w++ = col.lBaseAttOff;
      *w++ = t.lMetaAttOff;
      *w++ = t.lFkAttOff;
      *w++ = t.lCurSel;
      // The new offset goes into the symbol table as well as the node. One reservation is used per
      // list entry, so the list must hold exactly sNcols columns.
      col.lAttOff = (next++)->lOffset;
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
  // A base map reserved this word above under the same condition; the other map types reserve just
  // two entries, so they emit it here.
  if (st->lQryRidOff == 0) st->lQryRidOff = base ? (next++)->lOffset : newWord(env, st);
  *w++ = st->lQryRidOff;
  int64_t result = off;
  if (collect) {
    auto* cell = static_cast<optSubList*>(hpAlloc(env, x_CallHeap, sizeof(optSubList)));
    cell->lSubOff = off;
    // Pushed at the head, so the multi-operation node lists the maps in reverse order of emission.
    cell->pstNext = st->stMultiInfo.pstMultiMaps;
    st->stMultiInfo.pstMultiMaps = cell;
    if (st->stMultiInfo.lMultiMapOff == 0) st->stMultiInfo.lMultiMapOff = (next++)->lOffset;
    *w++ = st->stMultiInfo.lMultiMapOff;
    result = 0;
  } else {
    *w++ = 0;
  }
  // Fails when the conditions that count slots in runLen and those that hand them out no longer
  // agree.
  XCHECK(env, next == run + runLen);
  XCHECK(env, reinterpret_cast<char*>(w) - m->aData == size);
  return result;
}

// Unlisted codes come back unchanged: 5723 gives 526, while 71 stays 71.
int64_t MapExpOperator(int64_t lOp) {
  switch (lOp) {
    case 5723: return 526;
    case 5724: return 527;
    case 5725: return 528;
    case 5726: return 529;
    case 5722: return 530;
    case 5734: return 531;
    case 5731: return 532;
    case 5737: return 533;
    case 5735: return 534;
    case 5732: return 535;
    case 5738: return 536;
    case 5743: return 537;
    case 5740: return 538;
    case 5746: return 539;
    case 5744: return 540;
    case 5741: return 541;
    case 5747: return 542;
    case 5736: return 543;
    case 5733: return 544;
    case 5739: return 545;
    case 5745: return 546;
    case 5742: return 547;
    case 5748: return 548;
    case 5714: return 549;
    case 5709: return 550;
    case 5713: return 552;
    case 5727: return 553;
    case 5703: return 555;
    case 5702: return 556;
    case 5701: return 557;
    case 5704: return 558;
    case 5705: return 559;
    case 5706: return 560;
    case 5707: return 561;
    case 5712: return 565;
    case 1082: return 576;
    case 1087: return 577;
    case 51: return 578;
    case 52: return 579;
    case 53: return 580;
    case 54: case 85: return 581;
    case 5685: return 582;
    case 5686: return 583;
    case 1205: return 584;
    case 1075: return 585;
    case 5689: return 586;
    case 5687: return 587;
    case 5688: return 588;
    case 1166: return 590;
    case 1175: return 593;
    case 1162: return 595;
    case 1203: return 596;
    case 1126: return 597;
    case 1078: return 598;
    case 1200: return 599;
    case 1079: return 600;
    case 1204: return 601;
    default: return lOp;
  }
}
