// The plan generation driver and its entries, the plan header and blob, the
// result-column descriptions.
#include <cstdint>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kBlobStore = 2;
constexpr int64_t kPlanStore = 3410;
constexpr int64_t kMapStep = 64 << 10;  // growth of the statement's memory object: few blocks for big plans
using Words2 = int64_t __attribute__((vector_size(16)));
constexpr int64_t kVarEntryWords = 3;  // variable table: type, number, offset

bool isQuery(int64_t tag) { return tag == semTAG_QUERY || tag == semTAG_SELECT_INTO; }

optSwitches_t snapshot() {
  constexpr auto r = std::memory_order_relaxed;
  return {x_lJoinOptimizations.load(r), x_bIDP.load(r),         x_UseJoinIndexes.load(r),
          x_lRuntimeOptimizations.load(r), x_PressGroupBy.load(r), bExplainPlan.load(r)};
}

[[noreturn]] void noPlan(envblock* env) {
  static constexpr char kText[] = "GenerateQEP: the optimizer found no plan for the statement";
  diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, 0, nullptr, nullptr, 0, kText);
  excJump(env->exceptions, excError(env, -213, kText));
  __builtin_unreachable();
}

}  // namespace

char optKindLetter(int64_t rootTag) {
  switch (rootTag) {
    case semTAG_QUERY:
    case semTAG_SELECT_INTO:
      return 'Q';
    case semTAG_INSERT:
    case semTAG_INSERT_SELECT:
      return 'I';
    case semTAG_UPDATE:
      return 'U';
    case semTAG_DELETE:
      return 'D';
    default:
      XASSERT(0);
      return 0;
  }
}

char* GenerateQEP(envblock* env, char* pcRoot, int64_t qepid, int64_t* size, int64_t bCatalogPlan) {
  // The generator asks every operator of an expression for its first
  // column: each node answers once.
  semCaseExprMemo firstColumns;
  optPlanInfo_t st{};
  QEP_t* plan = nullptr;
  if (XTraced(OPT_TRACE)) XTracePrintf(env, "\n>>>> Begin QEP Generation\n");
  const int64_t tag = word(pcRoot, 0);
  XCHECK(env, isQuery(tag) || tag == semTAG_INSERT || tag == semTAG_INSERT_SELECT || tag == semTAG_UPDATE ||
                  tag == semTAG_DELETE);
  const int64_t nIn = word(pcRoot, semQUERY_nVars);
  const int64_t nOut = isQuery(tag) ? word(pcRoot, semQUERY_nProjFields) : 0;
  const int64_t nTins = word(pcRoot, semQUERY_nTins);
  const int64_t nCols = word(pcRoot, semQUERY_nCols);
  st.nVariables = nIn;
  st.nColumns = nCols;
  st.nTables = nTins;
  st.nSubqueries = word(pcRoot, semQUERY_nSubqueries);
  st.astColSymTab = reinterpret_cast<semCST_t*>(linked(pcRoot, semQUERY_rpCST));
  st.astVarSymTab = linked(pcRoot, semQUERY_rpVST);
  st.astAggTab = reinterpret_cast<optAST_t*>(linked(pcRoot, semQUERY_rpAST));
  st.astSubQTab = reinterpret_cast<semQST_t*>(linked(pcRoot, semQUERY_rpQST));
  st.lHdrSize = qepHeaderSize(nIn, nOut, nCols, nTins);
  st.bUseMatJoins = 1;
  st.stSwitches = snapshot();
  char* pcResult = nullptr;

  excStatus_t es;
  excTry(
      env->exceptions, es,
      [&] {
        st.mobMemSrc = mobInstantiate(env, st.lHdrSize + 440 * nTins + 4000, kMapStep, x_CallHeap);
        st.pstHeader = static_cast<optQepHeader_t*>(mobAlloc(env, st.mobMemSrc, st.lHdrSize));
        memset(st.pstHeader, 0, static_cast<size_t>(st.lHdrSize));
        psmInitSegment(env, &st.Code, SEG_QEP_CODE, st.lHdrSize);
        psmInitSegment(env, &st.Data, SEG_QEP_DATA, 0);
        psmInitSegment(env, &st.Thread, SEG_QEP_THREAD, 0);
        plan = optOptimizeKind(env, &st, pcRoot, &pcResult);
        if (!plan) noPlan(env);
        if (XTraced(OPT_TRACE)) {
          XTracePrintf(env, "-- Final Query Plan --\n");
          optDumpOptimizerPlan(env, plan, &st, nullptr, pcRoot, false);
        }
        if (st.stSwitches.bExplainPlan && !bCatalogPlan) optDumpOptimizerPlan(env, plan, &st, nullptr, pcRoot, true);
        st.pstHeader->QEPId = qepid;
        st.pstHeader->lVersion = QEP_VERSION;
        if (qepid != QEP_TRANSIENT_ID && !bCatalogPlan)
          st.mobDepends = mobInstantiate(env, static_cast<int64_t>(sizeof(depElement)) * (nTins > 0 ? nTins : 1),
                                         2 * static_cast<int64_t>(sizeof(depElement)), x_CallHeap);
        st.bCollectMultiOps = bCatalogPlan ? 0 : 1;
        EmitQep(env, &st, plan, pcRoot);
        FillQepHeader(env, &st, nIn, st.astVarSymTab, nOut, pcResult);
      },
      [&](excStatus_t& s) {
        if (s.peType->eType != excDATA) return;
        auto* d = reinterpret_cast<struct excDATA*>(s.peType);
        d->aObjs[0] = st.astColSymTab;
        if (d->eDataObjectType == trcOptimizerPlan) {
          d->Object = plan;
          d->aObjs[1] = st.astSubQTab;
        } else {
          d->aObjs[1] = st.astVarSymTab;
        }
      },
      // What the emitters have not taken over of a data-change root (a raise
      // before or during emission) goes back here.
      [&](excStatus_t& s) {
        optReleaseChangeRecords(env, plan);
        if (s.peType && st.pcBlob) hpFree(env, x_CallHeap, st.pcBlob);  // a raise after the header was begun
      });

  char* blob = BuildQepBlob(env, &st, size, st.lHdrSize);
  if (st.mobDepends) {
    depStoreDep(env, st.mobDepends, st.sDepCount, qepid);
    mobFree(env, st.mobDepends, false);
  }
  mobFree(env, st.mobMemSrc, false);
  if (XTraced(OPT_TRACE)) XTracePrintf(env, ">>>> End QEP Generation\n\n");
  return blob;
}

int64_t optBuildAndStoreQep(envblock* env, char* pcRoot) {
  const char letter[2] = {optKindLetter(word(pcRoot, 0)), 0};
  int64_t qepId = utlCorObid(env, nullptr, nullptr);
  int64_t size = 0;
  char* blob = GenerateQEP(env, pcRoot, qepId, &size, 0);
  int64_t blobId = utlCorObid(env, nullptr, nullptr);
  excStatus_t es;
  excTry(
      env->exceptions, es,
      [&] {
        CapBlobData data{size, blob};
        catRunQuery(env, kBlobStore, 3, integerT, &blobId, 8, integerT, &size, 8, binaryT, &data);
      },
      excNoHandler, [&](excStatus_t&) { hpFree(env, x_CallHeap, blob); });
  catRunQuery(env, kPlanStore, 4, integerT, &qepId, 8, characterT | 1, letter, integerT, &blobId, 8, integerT, &size,
              8);
  return qepId;
}

int64_t optRecompileQep(envblock* env, int64_t qepId, char* pcSem, int64_t* plQepBlobHandle) {
  const int64_t fullId[2] = {qepId, 0};
  depRemoveDeps(env, fullId, depALL);
  int64_t size = 0;
  char* blob = GenerateQEP(env, pcSem, qepId, &size, 0);
  excStatus_t es;
  excTry(
      env->exceptions, es, [&] { utlUpdateExecutable(env, qepId, size, blob, true, plQepBlobHandle); }, excNoHandler,
      [&](excStatus_t&) { hpFree(env, x_CallHeap, blob); });
  return size;
}

int64_t optBuildAndMapQep(envblock* env, char* pcRoot) {
  const bool query = isQuery(word(pcRoot, 0));
  const int64_t nOut = query ? word(pcRoot, semQUERY_nProjFields) : 0;
  // A descriptor area counts its entries in 16 bits.
  if (nOut > INT16_MAX) excTooComplex(env);
  int64_t size = 0;
  char* blob = GenerateQEP(env, pcRoot, QEP_TRANSIENT_ID, &size, 0);
  namelist* names = nullptr;
  int64_t* tids = nullptr;
  int64_t nTids = 0;
  int64_t slot = -1;
  excStatus_t es;
  excTry(
      env->exceptions, es,
      [&] {
        if (query) {
          names = GetProjectInfo(env, linked(pcRoot, semQUERY_rpProj), nOut);
          GetProjectFlags(env, pcRoot, names);
          tids = MakeTidArray(env, linked(pcRoot, semQUERY_rpFrom), &nTids);
        }
        int64_t identity[2] = {QEP_TRANSIENT_ID, env->curdb >= 0 ? x_dbdesc[env->curdb].LocId : 0};
        slot = qepMapQep(env, blob, identity);
      },
      [&](excStatus_t&) {
        // Until the slot owns them, the lists are the caller's to free.
        if (names) hpFree(env, x_SessHeap, names);
        if (tids) hpFree(env, x_SessHeap, tids);
      },
      [&](excStatus_t&) { hpFree(env, x_CallHeap, blob); });
  qepSo* so = qepQdGet(slot);
  so->astSelListNames = names;
  so->nProjCount = nOut;
  so->astTableIds = tids;
  so->nTables = nTids;
  so->astValuelst = nullptr;
  env->cols = nOut;
  return slot;
}

// ---- Plan header and blob ----------------------------------------------------------

void FillQepHeader(envblock* env, optPlanInfo_t* st, int64_t nInputs, char* pcVarTab, int64_t nOutputs,
                   char* pcProjList) {
  optQepHeader_t* fixed = st->pstHeader;
  fixed->lThreadMemReq = st->Thread.lNextOffset;
  fixed->lDataOffset = st->Code.lNextOffset;
  fixed->lDataSegSize = st->Data.lNextOffset;
  // Emission is over, so the blob's size is known: the header goes straight
  // into it, never through a copy in the plan state.
  if (st->pcBlob) hpFree(env, x_CallHeap, st->pcBlob);
  st->pcBlob = static_cast<char*>(hpAlloc(env, x_CallHeap, qepBlobSize(st->Code.lNextOffset, st->Data.lNextOffset)));
  char* const h = st->pcBlob;
  memcpy(h, fixed, sizeof(optQepHeader_t));
  char* cur = h + sizeof(optQepHeader_t);
  auto put = [&cur](int64_t v) {
    memcpy(cur, &v, 8);
    cur += 8;
  };
  put(nInputs);
  for (int64_t i = 0; i < nInputs; i++) {
    const char* v = pcVarTab + i * kVarEntryWords * 8;
    const int64_t type = static_cast<uint32_t>(word(v, semVARIABLE_type));
    // Word by word: a record built on the stack and copied whole stalls on
    // store forwarding at every entry.
    put(type);
    put(qepValueSlotSize(type));
    put(word(v, semVARIABLE_offset));
  }
  put(nOutputs);
  // Counts and tables in locals: the stores through cur could alias st.
  const int64_t nColumns = st->nColumns, nTables = st->nTables;
  const semCST_t* cst = st->astColSymTab;
  const TableInfo_t* tables = st->astTables;
  char* out = cur;
  char* map = cur + 24 * nOutputs + 16;
  auto putAt = [](char*& at, int64_t v) {
    memcpy(at, &v, 8);
    at += 8;
  };
  auto output = [&](char*& item) {
    XCHECK(env, item);
    const int64_t type = static_cast<uint32_t>(word(item, semPROJNODE_type));
    putAt(out, type);
    putAt(out, qepValueSlotSize(type));
    putAt(out, word(item, semPROJNODE_compiler));
    item = linked(item, semPROJNODE_next);
  };
  auto column = [&](const semCST_t& s) {
    // An outer reference maps nothing; two words a store.
    const int64_t own = -static_cast<int64_t>(s.sOuterCsn == -1);
    const Words2 lo = Words2{s.lFlag, s.TableId} & own, hi = Words2{s.lAid, s.lBaseAttOff} & own;
    memcpy(map, &lo, 16);
    memcpy(map + 16, &hi, 16);
    map += 32;
  };
  // The outputs follow the projection list item by item, so each waits for
  // the last; the column maps stream the symbol table. Taken together the
  // two overlap: one output and two columns a round.
  char* item = pcProjList;
  int64_t i = 0, c = 0;
  for (; i < nOutputs && c + 2 <= nColumns; i++, c += 2) {
    output(item);
    column(cst[c]);
    column(cst[c + 1]);
  }
  for (; i < nOutputs; i++) output(item);
  for (; c < nColumns; c++) column(cst[c]);
  putAt(out, nColumns);
  putAt(out, nTables);
  cur = map;
  for (int64_t t = 0; t < nTables; t++) {
    const TableInfo_t& e = tables[t];
    const bool own = !(e.sFlags & (META_OUTERJOIN | NESTEDTABLE));
    put(own ? static_cast<int64_t>(e.u.TableId) : 0);
    put(own ? e.lSelOff : 0);
  }
  XCHECK(env, cur == h + st->lHdrSize);
}

char* BuildQepBlob(envblock* env, optPlanInfo_t* st, int64_t* plSize, int64_t lHdrSize) {
  const int64_t size = qepBlobSize(st->Code.lNextOffset, st->Data.lNextOffset);
  char* blob = st->pcBlob;
  st->pcBlob = nullptr;
  if (!blob) {
    blob = static_cast<char*>(hpAlloc(env, x_CallHeap, size));
    if (st->pstHeader->lVersion != 0) memcpy(blob, st->pstHeader, static_cast<size_t>(lHdrSize));
  }
  *plSize = size;
  char* cur = blob + lHdrSize;
  psmWriteSegPair(env, &st->Code, lHdrSize, &st->Data, &cur);
  memset(cur, 0, static_cast<size_t>(blob + size - cur));
  return blob;
}

// ---- Result columns ------------------------------------------------------------------

int64_t* MakeTidArray(envblock* env, char* pcFrom, int64_t* pnTables) {
  int64_t n = 0;
  for (char* t = pcFrom; t; t = linked(t, semTABLE_next)) n++;
  *pnTables = n;
  if (n == 0) return nullptr;
  auto* pairs = static_cast<int64_t*>(hpAlloc(env, x_SessHeap, n * 16));
  int64_t i = 0;
  for (char* t = pcFrom; t; t = linked(t, semTABLE_next), i++) {
    pairs[2 * i] = word(t, semTABLE_obid);
    pairs[2 * i + 1] = word(t, semTABLE_locid);
  }
  return pairs;
}

namelist* GetProjectInfo(envblock* env, char* pcProjList, int64_t nItems) {
  if (nItems <= 0) return nullptr;
  int64_t bytes = nItems * static_cast<int64_t>(sizeof(namelist));
  char* item = pcProjList;
  for (int64_t i = 0; i < nItems; i++, item = linked(item, semPROJNODE_next)) {
    XCHECK(env, item);
    if (const char* h = linked(item, semPROJNODE_rpszHeading)) bytes += static_cast<int64_t>(strlen(h)) + 1;
  }
  auto* names = static_cast<namelist*>(hpAlloc(env, x_SessHeap, bytes));
  char* text = reinterpret_cast<char*>(names + nItems);
  item = pcProjList;
  for (int64_t i = 0; i < nItems; i++, item = linked(item, semPROJNODE_next)) {
    namelist& n = names[i];
    n = namelist{};
    if (const char* h = linked(item, semPROJNODE_rpszHeading)) {
      const size_t len = strlen(h) + 1;
      memcpy(text, h, len);
      n.name = text;
      text += len;
    }
    n.fldnum = i;
    const auto type = static_cast<WdbDataType>(word(item, semPROJNODE_type));
    n.type = utlEngToUserType(env, type, &n.length);
    if (type == nullT) n.type = 2;
  }
  return names;
}

void GetProjectFlags(envblock* env, char* pcRoot, namelist* astNames) {
  const auto* cst = reinterpret_cast<const semCST_t*>(linked(pcRoot, semQUERY_rpCST));
  const int64_t nItems = word(pcRoot, semQUERY_nProjFields);
  char* item = linked(pcRoot, semQUERY_rpProj);
  for (int64_t i = 0; i < nItems && item; i++, item = linked(item, semPROJNODE_next)) {
    if (word(item, 0) != semTAG_OPT_PROJCOL) continue;
    const semCST_t& c = cst[word(item, optPROJCOL_csn)];
    namelist& n = astNames[i];
    if (!(c.lFlag & 0x200)) n.flags |= 0x01;
    n.colno = c.sColId;
    n.tid = c.TableId;
    int64_t type = word(item, semPROJNODE_type);
    int64_t ddFlags = 3;
    if (c.TableId) {
      const int64_t key[2] = {c.TableId, c.LocId};
      if (ddColumn* col = ddLookupColumnByNumber(env, key, c.sColId)) {
        type = col->stype;
        ddFlags = col->sFlags;
        caUnpin(env, col, false);
      }
    }
    if (ddFlags & 1) n.flags |= 0x02;
    if (ddFlags & 2) n.flags |= 0x04;
    if (ddFlags & 4) n.flags |= 0x08;
    if ((static_cast<uint32_t>(type) & 0xF0000000u) != binaryT) n.flags |= 0x10;
  }
}
