// Query translation: the per-statement words, then the root (the result
// node of a query, gen2ql.cpp; the data-change node of an INSERT, DELETE or
// UPDATE).
#include <cstring>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::word;

namespace {

// Starts the translation of a statement: optTranslate resets the shared plan info, reserves words
// for tables and columns, and dispatches on the root operator. The reset has to be complete before
// a root is emitted, since the emitters read these offsets and add to the counts and lists. Data
// changes go through changeRoot, which reserves the state object first; other roots become a query
// result.
constexpr int64_t kWord = 8;
// The optimizer's table flags that the plan header still reads: a meta or
// nested table has no relation of its own to mask.
constexpr int64_t kKeptFlags = META_OUTERJOIN | NESTEDTABLE;

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

int64_t* callArray(envblock* env, int64_t n) {
  // A count of 0 still allocates one word, so a statement without columns gets a valid array too.
  const int64_t bytes = (n > 0 ? n : 1) * kWord;
  auto* p = static_cast<int64_t*>(hpAlloc(env, x_CallHeap, bytes));
  memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

int64_t changeRoot(envblock* env, optPlanInfo_t* st, QEP_t* root, int64_t kind, char* pcSem) {
  // The insert and update state objects hold a record per value.
  int64_t v = 0;
  // Data is cast according to the root's kind, so kind must be the node's own operator; a DELETE
  // keeps v at 0.
  if (kind == INSERT_NODE) v = static_cast<InsertInfo_t*>(root->Data)->sNumInsertValues;
  if (kind == UPDATE_NODE) v = static_cast<UpdateInfo_t*>(root->Data)->sNumUpdateValues;
  const int64_t state = EmitStateObj(env, st, kind, {.v = v});
  // Set before the child is emitted, as emitters below may require a state from 1 to 5, as
  // EmitNsemi does.
  st->lCompileState = 1;
  QEP_t* child = root->nChilds > 0 ? root->apstChildNodes[0] : nullptr;
  if (kind == DELETE_NODE) return EmitNDelete(env, st, state, child, root->Data);
  if (kind == UPDATE_NODE) return EmitNUpdate(env, st, state, child, root->Data);
  return EmitNInsert(env, st, state, child, root->Data, pcSem);
}

}  // namespace

// Classifies a projection item for the result columns. The index is the item's position unless it
// is a bare aggregate or column, whose own number then replaces it; an unlisted tag gives flags 0
// and keeps the position.
void optResultItemKind(char* item, int64_t i, int64_t* flags, int64_t* index) {
  const int64_t tag = word(item, semPROJNODE_tag);
  *index = i;
  switch (tag) {
    case semTAG_PROJEXPR:
      *flags = 0x8 | (optProjIsCon(reinterpret_cast<const XLONG*>(item)) ? 0x1 : 0);
      break;
    case semTAG_OPT_PROJAGG:
      *flags = 0x8;
      *index = word(item, semPROJNODE_rpArg);
      break;
    case semTAG_PROJEXPR_AGG:
      *flags = 0x8;
      break;
    case semTAG_OPT_PROJCOL:
      *flags = 0x10;
      *index = word(item, semPROJNODE_rpArg);
      break;
    case semTAG_PROJCON:
      *flags = 0x1;
      break;
    case semTAG_PROJVAR:
      *flags = 0x5;
      break;
    default:
      *flags = 0;
      break;
  }
}

void optTranslate(envblock* env, optPlanInfo_t* st, QEP_t* pstTree, char* pcSem) {
  st->pcSem = pcSem;
  // Here -1 means none, since 0 is a usable number; EmitNSubquery tests sOuterGroupTin against it.
  st->sCurQsn = -1;
  st->sOuterGroupTin = -1;
  st->bMapGroupCols = 0;
  st->plExprSel = nullptr;
  st->bMapCaseExpr = 0;
  st->lQryRidOff = st->lGrpPressOff = st->lGrpOrderOff = 0;
  for (int64_t t = 0; t < st->nTables; t++) {
    TableInfo_t& e = st->astTables[t];
    e.sJoin = 0;
    e.pstCorrTin = nullptr;
    e.lSelOff = newWord(env, st);
    e.lJoinAttOff = e.lMetaAttOff = e.lFkAttOff = e.lPressAttOff = 0;
    // The current selection begins as the table's own word, while the other offsets are 0 until
    // something assigns them.
    e.lCurSel = e.lSelOff;
    e.sFlags &= kKeptFlags;
  }
  st->pstMapList = nullptr;
  // Fresh zeroed counters, which the map list's pruning later compares with each column's sRefs.
  st->pasColRef = callArray(env, st->nColumns);
  st->pasColMap = callArray(env, st->nColumns);
  st->stMultiInfo = optMultiInfo_t{};
  for (int64_t c = 0; c < st->nColumns; c++) {
    semCST_t& col = st->astColSymTab[c];
    col.lBaseAttOff = newWord(env, st);
    // The current offset starts equal to the base offset, so a column not moved elsewhere is read
    // from its own word.
    col.lAttOff = col.lBaseAttOff;
    col.lMapGrpAtt = -1;
    col.lPressAttOff = 0;
  }
  switch (pstTree->eOpType) {
    case DELETE_NODE:
    case UPDATE_NODE:
    case INSERT_NODE:
      changeRoot(env, st, pstTree, pstTree->eOpType, pcSem);
      return;
    default:
      EmitN2QL(env, st, pstTree, pcSem);
      return;
  }
}
