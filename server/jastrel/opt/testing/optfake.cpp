// Stand-ins of the optimizer's and the plan generator's later parts; see optfake.h.
#include "server/jastrel/opt/testing/optfake.h"

#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kSlots = 4;
constexpr int64_t kOutputBase = 1000;

qepSo handles[kSlots];
qepSo* table[kSlots] = {&handles[0], &handles[1], &handles[2], &handles[3]};
bool used[kSlots];

QEP_t* node(envblock* env, MOB mob, optNodeType kind, void* data, int64_t nChilds) {
  const int64_t room = nChilds > 1 ? nChilds : 1;
  const auto bytes = static_cast<int64_t>(sizeof(QEP_t) + (room - 1) * sizeof(QEP_t*));
  auto* n = static_cast<QEP_t*>(mobAlloc(env, mob, bytes));
  memset(static_cast<void*>(n), 0, static_cast<size_t>(bytes));
  n->eOpType = kind;
  n->Data = data;
  n->nChilds = nChilds;
  n->bPreGroupOp = 1;
  return n;
}

// A scan of the block's first FROM table (a FILTER above it under a WHERE).
QEP_t* scanOf(envblock* env, MOB mob, TableInfo_t* tables, char* pcQuery) {
  char* from = linked(pcQuery, semQUERY_rpFrom);
  if (!from) return nullptr;
  QEP_t* scan = node(env, mob, TABLE_SCAN, &tables[word(from, semTABLE_tin)], 0);
  if (!linked(pcQuery, semQUERY_rpWhere)) return scan;
  auto* pred = static_cast<optPredInfo_t*>(mobAlloc(env, mob, sizeof(optPredInfo_t)));
  *pred = optPredInfo_t{};
  QEP_t* filter = node(env, mob, FILTER, pred, 1);
  filter->apstChildNodes[0] = scan;
  return filter;
}

QEP_t* over(envblock* env, optPlanInfo_t* st, optNodeType kind, QEP_t* child) {
  QEP_t* n = node(env, st->mobMemSrc, kind, nullptr, child ? 1 : 0);
  if (child) n->apstChildNodes[0] = child;
  return n;
}

void emitNode(envblock* env, optPlanInfo_t* st, QEP_t* n) {
  if (!n) return;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, 8);
  m->lType = n->eOpType;
  m->lDataLength = 8;
  const int64_t kind = n->eOpType;
  memcpy(m->aData, &kind, 8);
  psmInsertSegMember(env, &st->Code, m);
  if (n->eOpType == TABLE_SCAN) {
    auto* t = static_cast<TableInfo_t*>(n->Data);
    t->lSelOff = 8 * (st->nColumns + t->sTin + 1);
    if (st->mobDepends) {
      const int64_t id[2] = {t->u.TableId, t->LocId};
      depInsertDep(env, st->mobDepends, id, depTABLE);
      st->sDepCount++;
    }
  }
  for (int64_t i = 0; i < n->nChilds; i++) emitNode(env, st, n->apstChildNodes[i]);
}

}  // namespace

qepSo** x_qeps = table;

OptFake& optFake() {
  static OptFake f;
  return f;
}

void optFakeReset() {
  optFake() = OptFake{};
  for (int64_t i = 0; i < kSlots; i++) {
    handles[i] = qepSo{};
    used[i] = false;
  }
}

void optFakeFreeSlot(int64_t slot) {
  handles[slot] = qepSo{};
  used[slot] = false;
}

OptimizerInfo_t* InitOptimizer(envblock* env, optPlanInfo_t* st, char* pcQuery) {
  auto* info = static_cast<OptimizerInfo_t*>(mobAlloc(env, st->mobMemSrc, sizeof(OptimizerInfo_t)));
  memset(static_cast<void*>(info), 0, sizeof *info);
  info->astTables = st->astTables;
  info->nTables = st->nTables;
  info->nColumns = st->nColumns;
  info->astColSymTab = st->astColSymTab;
  info->astVarSymTab = st->astVarSymTab;
  info->astSQT = st->astSubQTab;
  info->nSubqueries = st->nSubqueries;
  info->Predmgr = st->Predmgr;
  info->astAggTab = st->astAggTab;
  info->qsn = word(pcQuery, semQUERY_qsn);
  info->bUseMatJoins = st->bUseMatJoins;
  info->bUseFkJoins = 1;
  for (int64_t q = 0; q < st->nSubqueries; q++) {
    semQST_t& e = st->astSubQTab[q];
    QEP_t* sub = over(env, st, SUBQUERY, scanOf(env, st->mobMemSrc, st->astTables, linked(&e, semQST_rpSubquery)));
    e.pcPlan = reinterpret_cast<XLONG>(sub);
  }
  return info;
}

QEP_t* OptimizeQuery(envblock* env, OptimizerInfo_t* info, char* pcQuery, MOB mob) {
  if (optFake().noPlan) return nullptr;
  return scanOf(env, mob, info->astTables, pcQuery);
}

bool OptPrefilter(envblock*, OptimizerInfo_t*, QEP_t**) { return false; }

QEP_t* OptimizeUnion(envblock* env, optPlanInfo_t* st, char* pcUnion, char* pcMaster) {
  InitQEP(env, st, pcMaster, pcUnion);
  if (optFake().noPlan) return nullptr;
  const int64_t n = word(pcUnion, semUNION_nItems);
  QEP_t* u = node(env, st->mobMemSrc, UNION_NODE, nullptr, n);
  auto* slots = reinterpret_cast<XLONG*>(linked(pcUnion, semUNION_rpQueryTable));
  for (int64_t i = 0; i < n; i++) {
    char* branch = linked(&slots[i], 0);
    u->apstChildNodes[i] = scanOf(env, st->mobMemSrc, st->astTables, branch ? branch : pcMaster);
  }
  return u;
}

namespace {
QEP_t* change(envblock* env, optPlanInfo_t* st, char* pcRoot, optNodeType kind) {
  InitQEP(env, st, pcRoot, nullptr);
  if (optFake().noPlan) return nullptr;
  return over(env, st, kind, scanOf(env, st->mobMemSrc, st->astTables, pcRoot));
}
}  // namespace

QEP_t* OptimizeInsert(envblock* env, optPlanInfo_t* st, char* pcRoot) { return change(env, st, pcRoot, INSERT_NODE); }
QEP_t* OptimizeUpdate(envblock* env, optPlanInfo_t* st, char* pcRoot) { return change(env, st, pcRoot, UPDATE_NODE); }
QEP_t* OptimizeDelete(envblock* env, optPlanInfo_t* st, char* pcRoot) { return change(env, st, pcRoot, DELETE_NODE); }

void MatJInitialize(envblock*, OptimizerInfo_t*, int64_t, MOB* pMob) { *pMob = nullptr; }

void EmitQep(envblock* env, optPlanInfo_t* st, QEP_t* plan, char* pcMaster) {
  OptFake& f = optFake();
  f.emits++;
  f.lastCollectMultiOps = st->bCollectMultiOps;
  f.lastHadDepends = st->mobDepends != nullptr;
  f.lastSwitches = st->stSwitches;
  f.lastTables = st->astTables;
  f.lastTableCount = st->nTables;
  f.lastPlan = plan;
  f.lastPlanKind = plan->eOpType;
  f.accessKinds.clear();
  for (int64_t t = 0; t < st->nTables; t++)
    f.accessKinds.push_back(st->astTables[t].pstAccess ? int64_t{st->astTables[t].pstAccess->eOpType} : 0);
  f.metas.assign(static_cast<size_t>(st->nTables), MetaTabInfo_t{});
  f.members.assign(static_cast<size_t>(st->nTables), {});
  for (int64_t t = 0; t < st->nTables; t++) {
    const TableInfo_t& e = st->astTables[t];
    if (!(e.sFlags & (META_OUTERJOIN | NESTEDTABLE))) continue;
    f.metas[static_cast<size_t>(t)] = *static_cast<MetaTabInfo_t*>(e.pvData);
    for (int64_t i = 0; i < e.sTinCount; i++) f.members[static_cast<size_t>(t)].push_back(e.u.aTins[i]);
  }
  f.subPlanKinds.clear();
  for (int64_t q = 0; q < st->nSubqueries; q++)
    f.subPlanKinds.push_back(reinterpret_cast<QEP_t*>(st->astSubQTab[q].pcPlan)->eOpType);
  emitNode(env, st, plan);
  optSegMem_t* d = psmMakeSegElem(env, st->mobMemSrc, 16);
  d->lType = SEGMEM_QEP_CONSTANT;
  d->lDataLength = 16;
  const int64_t data[2] = {0x11, 0x22};
  memcpy(d->aData, data, 16);
  psmInsertSegMember(env, &st->Data, d);
  psmEmitBuffer(env, st->mobMemSrc, &st->Thread, 8 * (st->nColumns + st->nTables + 1));
  for (int64_t c = 0; c < st->nColumns; c++) st->astColSymTab[c].lBaseAttOff = st->astColSymTab[c].lAttOff = 8 * (c + 1);
  char* u = linked(pcMaster, semQUERY_rpUnionExpr);
  char* item = u ? linked(u, semUNION_rpProj) : linked(pcMaster, semQUERY_rpProj);
  for (int64_t i = 0; item; i++, item = linked(item, semPROJNODE_next))
    opt::words(item)[semPROJNODE_compiler] = kOutputBase + 32 * i;
  if (f.emitRaisesData)
    excJump(env->exceptions, excData(env, nullptr, trcOptimizerPlan, "emitter: bad plan", nullptr, nullptr, nullptr));
  if (f.emitRaises) excJump(env->exceptions, excError(env, -1, "emitter failed"));
}

int64_t qepMapQep(envblock* env, char* pcBlob, const int64_t* qepid) {
  OptFake& f = optFake();
  int64_t slot = -1;
  for (int64_t i = 0; i < kSlots && slot < 0; i++)
    if (!used[i]) slot = i;
  if (f.mapFails || slot < 0) excJump(env->exceptions, excError(env, -1, "no free query slot"));
  optQepHeader_t h;
  memcpy(&h, pcBlob, sizeof h);
  f.mappedBlobs.emplace_back(pcBlob, static_cast<size_t>(h.lDataOffset + h.lDataSegSize + 16));
  f.mappedIds.push_back({qepid[0], qepid[1]});
  used[slot] = true;
  handles[slot] = qepSo{};
  return slot;
}
