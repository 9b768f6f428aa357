// Stand-ins of the optimizer's and the plan generator's later parts; see optfake.h.
#include "server/jastrel/opt/testing/optfake.h"

#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/cost/pm/predmgr.h"

using opt::linked;
using opt::word;

namespace {

// Builds small operator trees and data-change records straight from a compacted statement, and
// keeps a fixed table of slots for mapped plans. The shared OptFake record collects what passed
// through: recordArray copies table metadata, qepMapQep copies blobs and ids. optFakeReset has to
// run first, since it installs recordArray as the hook. A slot stays taken until optFakeFreeSlot
// or the next reset gives it back.
constexpr int64_t kSlots = 4;

qepSo handles[kSlots];
qepSo* table[kSlots] = {&handles[0], &handles[1], &handles[2], &handles[3]};
bool used[kSlots];

QEP_t* node(envblock* env, MOB mob, optNodeType kind, void* data, int64_t nChilds) {
  // QEP_t itself has room for one child pointer, so only those past the first add bytes: three
  // children add two pointers, none or one add nothing.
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

// A scan of the block's first FROM table (a FILTER of the table's
// restrictions above it under a WHERE).
QEP_t* scanOf(envblock* env, MOB mob, TableInfo_t* tables, PREDMGR* pm, char* pcQuery) {
  char* from = linked(pcQuery, semQUERY_rpFrom);
  // A block without FROM has no scan, and its union node then holds a null child.
  if (!from) return nullptr;
  const TIN tin = word(from, semTABLE_tin);
  QEP_t* scan = node(env, mob, TABLE_SCAN, &tables[tin], 0);
  if (!linked(pcQuery, semQUERY_rpWhere)) return scan;
  auto* pred = static_cast<optPredInfo_t*>(mobAlloc(env, mob, sizeof(optPredInfo_t)));
  *pred = optPredInfo_t{};
  pred->sTin = tin;
  int64_t* ids = nullptr;
  // Without a predicate manager the FILTER is still made, with no predicates; ids stays null and
  // the copy loop never reads it.
  pred->sPreds = pm ? GetRestrictionsOnTab(pm, tin, &ids, 0) : 0;
  pred->aPredIds = static_cast<PREDID*>(mobAlloc(env, mob, 8 * (pred->sPreds + 1)));
  for (int64_t i = 0; i < pred->sPreds; i++) pred->aPredIds[i] = ids[i];
  QEP_t* filter = node(env, mob, FILTER, pred, 1);
  filter->apstChildNodes[0] = scan;
  return filter;
}

// What the table array holds once InitQEP built it.
void recordArray(TableInfo_t* tables, int64_t n) {
  OptFake& f = optFake();
  f.lastTables = tables;
  f.lastTableCount = n;
  // Every instance gets an entry, so both vectors can be indexed by table instance even where
  // there is no meta record.
  f.metas.assign(static_cast<size_t>(n), MetaTabInfo_t{});
  f.members.assign(static_cast<size_t>(n), {});
  for (int64_t t = 0; t < n; t++) {
    const TableInfo_t& e = tables[t];
    // Only entries with one of these flags have pvData read as a MetaTabInfo_t and their member
    // list walked.
    if (!(e.sFlags & (META_OUTERJOIN | NESTEDTABLE))) continue;
    f.metas[static_cast<size_t>(t)] = *static_cast<MetaTabInfo_t*>(e.pvData);
    for (int64_t i = 0; i < e.sTinCount; i++) f.members[static_cast<size_t>(t)].push_back(e.u.aTins[i]);
  }
}

}  // namespace

// Answers for a free slot as well, with its zeroed handle; only a number outside 0 to 3 gives
// null.
qepSo* qepQdGet(int64_t qd) { return qd >= 0 && qd < kSlots ? table[qd] : nullptr; }

OptFake& optFake() {
  static OptFake f;
  return f;
}

void optFakeReset() {
  // Also turns mapFails off, so a test sets it after the reset.
  optFake() = OptFake{};
  optSetTableArrayHook(recordArray);
  for (int64_t i = 0; i < kSlots; i++) {
    handles[i] = qepSo{};
    used[i] = false;
  }
}

void optFakeFreeSlot(int64_t slot) {
  // The slot number is used as an index unchecked and must be 0 to 3.
  handles[slot] = qepSo{};
  used[slot] = false;
}

QEP_t* optFakeUnionNode(envblock* env, optPlanInfo_t* st, char* pcUnion, char* pcMaster) {
  const int64_t n = word(pcUnion, semUNION_nItems);
  auto* info = static_cast<UnionInfo_t*>(mobAlloc(env, st->mobMemSrc, sizeof(UnionInfo_t)));
  *info = UnionInfo_t{};
  info->sFlags = word(pcUnion, semUNION_op) == semTAG_UNION ? 5 : 6;
  info->pcProjList = linked(pcUnion, semUNION_rpProj);
  info->sSubs = n;
  info->apcSubOrds = static_cast<char**>(mobAlloc(env, st->mobMemSrc, (n > 0 ? n : 1) * 8));
  QEP_t* u = node(env, st->mobMemSrc, UNION_NODE, info, n);
  auto* slots = reinterpret_cast<XLONG*>(linked(pcUnion, semUNION_rpQueryTable));
  for (int64_t i = 0; i < n; i++) {
    // Each link is resolved from the address of its own slot, not from the start of the table.
    char* branch = linked(&slots[i], 0);
    if (!branch) branch = pcMaster;
    info->apcSubOrds[i] = branch;
    const int64_t tag = word(branch, semUNION_op);
    if (tag == semTAG_UNION || tag == semTAG_UNION_ALL) {
      // For (A UNION B) UNION ALL C the outer node gets two children: a UNION_NODE over two scans,
      // then the scan of C.
      u->apstChildNodes[i] = optFakeUnionNode(env, st, branch, pcMaster);
    } else {
      u->apstChildNodes[i] = scanOf(env, st->mobMemSrc, st->astTables, st->Predmgr, branch);
      // The first direct block branch with a nonzero count decides; nested unions do not
      // contribute, so a union made only of unions keeps 0.
      if (info->sProjItems == 0) info->sProjItems = word(branch, semQUERY_nProjFields);
    }
  }
  return u;
}

namespace {
template <class T>
T* zeroedRecord(envblock* env, MOB mob) {
  auto* r = static_cast<T*>(mobAlloc(env, mob, sizeof(T)));
  // Whatever the callers leave unfilled reads as zero or null, such as the constraint sets that
  // PlanBuild looks up afterwards.
  memset(static_cast<void*>(r), 0, sizeof(T));
  return r;
}
}  // namespace

void* optFakeChangeRecord(envblock* env, optPlanInfo_t* st, char* pcRoot, optNodeType kind) {
  if (kind == INSERT_NODE) {
    auto* r = zeroedRecord<InsertInfo_t>(env, st->mobMemSrc);
    r->TableId = word(pcRoot, semQUERY_subjectTableId);
    r->LocationId = word(pcRoot, semQUERY_subjectLocId);
    char* u = linked(pcRoot, semQUERY_rpUnionExpr);
    // Over a union the inserted values are the union's own projection list, not the root's.
    r->pcInsertValues = u ? linked(u, semUNION_rpProj) : linked(pcRoot, semQUERY_rpProj);
    r->pcInsertCols = linked(pcRoot, semQUERY_rpInto);
    r->sNumInsertValues = word(pcRoot, semQUERY_nProjFields);
    return r;
  }
  if (kind == DELETE_NODE) {
    auto* r = zeroedRecord<DeleteInfo_t>(env, st->mobMemSrc);
    r->pstTable = &st->astTables[0];
    r->LocationId = r->pstTable->LocId;
    return r;
  }
  // Any kind other than INSERT_NODE and DELETE_NODE ends up here as an update.
  auto* r = zeroedRecord<UpdateInfo_t>(env, st->mobMemSrc);
  r->pstTable = &st->astTables[0];
  r->LocationId = r->pstTable->LocId;
  r->pcUpdateValues = linked(pcRoot, semQUERY_rpProj);
  r->pcUpdateColumns = linked(pcRoot, semQUERY_rpInto);
  r->sNumUpdateValues = word(pcRoot, semQUERY_nProjFields);
  return r;
}

int64_t qepMapQep(envblock* env, char* pcBlob, const int64_t* qepid) {
  OptFake& f = optFake();
  int64_t slot = -1;
  // The loop stops at the lowest free slot: with 0 and 2 taken it gives 1.
  for (int64_t i = 0; i < kSlots && slot < 0; i++)
    if (!used[i]) slot = i;
  // Raised before anything is recorded, so a failed mapping leaves no blob, no id and no taken
  // slot.
  if (f.mapFails || slot < 0) excJump(env->exceptions, excError(env, -1, "no free query slot"));
  optQepHeader_t h;
  // The header is copied out rather than read through a cast, so pcBlob needs no particular
  // alignment.
  memcpy(&h, pcBlob, sizeof h);
  // The copy's length comes from the header alone: a data offset of 400 and a data size of 100
  // give 516 bytes, all of which must be readable at pcBlob.
  f.mappedBlobs.emplace_back(pcBlob, static_cast<size_t>(h.lDataOffset + h.lDataSegSize + 16));
  f.mappedIds.push_back({qepid[0], qepid[1]});
  used[slot] = true;
  handles[slot] = qepSo{};
  return slot;
}
