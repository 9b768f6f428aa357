// The statements that are not a plain query block: a UNION over its
// branches' plans, and INSERT, UPDATE and DELETE as a data-change node over
// the plan of their query part, carrying the target's constraint and trigger
// descriptions (pinned; the plan generator takes them over).
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

using opt::linked;
using opt::word;

namespace {

// The executor's flag 8: record the unique keys in the read set (a unique
// key or a system table).
constexpr int64_t kInconsistUniq = 0x8;

// Tells a nested union from a plain query block by the word at semUNION_op. unionOf asks this of
// each branch, since a branch may be either.
bool isUnion(const char* node) {
  const int64_t tag = word(node, semUNION_op);
  return tag == semTAG_UNION || tag == semTAG_UNION_ALL;
}

// The zero fill matters beyond tidy defaults: heldOf may read a record before its look-ups have
// run, and a description not yet looked up must then read as null.
template <class T>
T* zeroed(envblock* env, MOB mob) {
  auto* r = static_cast<T*>(mobAlloc(env, mob, sizeof(T)));
  memset(static_cast<void*>(r), 0, sizeof(T));
  return r;
}

// Puts a one-input node on top of a finished plan. A null child gives a node with no child slots,
// and bPreGroupOp then stays as CreateNode left it.
QEP_t* over(envblock* env, optPlanInfo_t* st, optNodeType kind, QEP_t* child, void* data) {
  QEP_t* n = CreateNode(env, st->mobMemSrc, kind, child ? 1 : 0);
  if (child) {
    n->apstChildNodes[0] = child;
    n->bPreGroupOp = child->bPreGroupOp;
  }
  n->Data = data;
  return n;
}

// Plans one union level and recurses for branches that are unions themselves. The same optimizer
// info serves all branches and levels, so it must be set up before the first call; nothing here
// creates it.
QEP_t* unionOf(envblock* env, MOB mob, char* pcUnion, char* pcMaster, OptimizerInfo_t* info) {
  XCHECK(env, pcMaster);
  const int64_t n = word(pcUnion, semUNION_nItems);
  auto* u = zeroed<UnionInfo_t>(env, mob);
  u->sFlags = word(pcUnion, semUNION_op) == semTAG_UNION ? 5 : 6;
  u->pcProjList = linked(pcUnion, semUNION_rpProj);
  u->sSubs = n;
  // At least one slot is requested, so an empty union does not ask for zero bytes.
  u->apcSubOrds = static_cast<char**>(mobAlloc(env, mob, 8 * (n > 0 ? n : 1)));
  QEP_t* node = CreateNode(env, mob, UNION_NODE, n);
  auto* slots = reinterpret_cast<XLONG*>(linked(pcUnion, semUNION_rpQueryTable));
  // Starts at 1 and drops to 0 at the first branch whose plan is missing or lacks bPreGroupOp, so
  // the union node has it only when all its branches do.
  int64_t pre = 1;
  for (int64_t i = 0; i < n; i++) {
    char* branch = linked(&slots[i], 0);
    // A null link in the branch table stands for the master block itself, which is why pcMaster is
    // required even when the other branches have links of their own.
    if (!branch) branch = pcMaster;
    u->apcSubOrds[i] = branch;
    QEP_t* plan = nullptr;
    if (isUnion(branch)) {
      plan = unionOf(env, mob, branch, pcMaster, info);
    } else {
      plan = OptimizeQuery(env, info, branch, mob);
      // The projection count comes from the first plain branch with a nonzero one. A nested union
      // sets only its own record, so with branches (union, block of 3 columns) the outer count
      // becomes 3 on the second pass.
      if (u->sProjItems == 0) u->sProjItems = word(branch, semQUERY_nProjFields);
    }
    node->apstChildNodes[i] = plan;
    if (!plan || !plan->bPreGroupOp) pre = 0;
  }
  node->bPreGroupOp = pre;
  node->Data = u;
  return node;
}

// The descriptions a data-change record holds, in its field order.
struct Held {
  // Addresses of the record's pointer fields, not the pointers themselves, so that releasing can
  // also clear the field in the record. The largest kinds, insert and update, fill five entries.
  void** fields[6];
  int64_t n = 0;
};

// Yields an empty list for a null node, a node without data and any kind other than the three data
// changes, so callers need not test the node first. A description added to one of the records must
// be added here too, or its pin is not released.
Held heldOf(QEP_t* node) {
  Held h{};
  if (!node || !node->Data) return h;
  auto add = [&h](auto*& f) { h.fields[h.n++] = reinterpret_cast<void**>(&f); };
  switch (node->eOpType) {
    case INSERT_NODE: {
      auto* r = static_cast<InsertInfo_t*>(node->Data);
      add(r->pstUniqConstInfo), add(r->astChildConstInfo), add(r->astParentConstInfo), add(r->astCheckConst),
          add(r->astTriggers);
      break;
    }
    case DELETE_NODE: {
      auto* r = static_cast<DeleteInfo_t*>(node->Data);
      add(r->pstUniqConstInfo), add(r->astChildConstInfo), add(r->astParentConstInfo), add(r->astTriggers);
      break;
    }
    case UPDATE_NODE: {
      auto* r = static_cast<UpdateInfo_t*>(node->Data);
      // The record's astTriggers is left out on purpose: it is a heap-built selection pointing
      // into astAllTriggers, not a pinned object. It must not be used once astAllTriggers is
      // released.
      add(r->pstUniqConstInfo), add(r->astChildConstInfo), add(r->astParentConstInfo), add(r->astCheckConst),
          add(r->astAllTriggers);
      break;
    }
    default:
      break;
  }
  return h;
}

// Each field is cleared before its unpin, so a second release of the same node finds nulls and
// does nothing, and no field is left pointing at an unpinned description.
void releaseHeld(envblock* env, Held h) {
  for (int64_t i = 0; i < h.n; i++) {
    void* d = *h.fields[i];
    if (!d) continue;
    *h.fields[i] = nullptr;
    caUnpin(env, d, false);
  }
}

// Runs the look-ups; on a raise releases what they already pinned.
template <class Body>
void lookUp(envblock* env, QEP_t* node, Body&& body) {
  // The handler finds the pins through node->Data, so the record must be attached and the body
  // must store each result in it at once. If the fourth look-up raises, the first three are
  // released and the later fields are still null.
  excStatus_t es{};
  excTry(
      env->exceptions, es, body, [&](excStatus_t&) { releaseHeld(env, heldOf(node)); }, excNoFinally);
}

// A null description counts as no unique key; the system-table test then decides alone. id is the
// pair of table id and location id.
bool uniqueOrSystem(envblock* env, const ddUniqConstraintsOnTable* uniq, const int64_t* id) {
  return (uniq && uniq->sNumConstraints > 0) || IsTableSystem(env, id[0], id[1]);
}

// The referenced keys of the table with a column among the updated ones, as
// the table's pinned set when one is (the emitter releases only pinned
// records), else none.
ddParentConstraintsOnTable* parentsOnColumns(envblock* env, const int64_t* id, int64_t n, const int64_t* cols) {
  // The look-up pins the set. It is either handed to the caller still pinned or unpinned here
  // before null is returned.
  ddParentConstraintsOnTable* all = ddLookupParentConstraintsOnTable(env, id);
  if (!all) return nullptr;
  // One match keeps the whole set. With keys on columns (1) and (2, 3) and an update of column 3,
  // both constraints are returned, so a user of the result cannot assume that each one is
  // affected.
  for (int64_t c = 0; c < all->NumConstraints; c++) {
    ddParentConstraint* k = all->apConstraints[c];
    const int64_t* keyCols = k->aColumnNumbers();
    for (int64_t i = 0; i < k->NumColumns; i++)
      for (int64_t g = 0; g < n; g++)
        if (keyCols[i] == cols[g]) return all;
  }
  caUnpin(env, all, false);
  return nullptr;
}

}  // namespace

// Picks the planner by the root's tag. *pcResult is written only for the query kinds; for a data
// change it keeps the caller's value.
QEP_t* optOptimizeKind(envblock* env, optPlanInfo_t* st, char* pcRoot, char** pcResult) {
  const int64_t tag = word(pcRoot, 0);
  switch (tag) {
    case semTAG_QUERY:
    case semTAG_SELECT_INTO:
      // When a union hangs off the root block, the result columns are the union's projection, and
      // the block itself goes along as the master that null branch links refer to.
      if (char* u = linked(pcRoot, semQUERY_rpUnionExpr)) {
        *pcResult = linked(u, semUNION_rpProj);
        return OptimizeUnion(env, st, u, pcRoot);
      }
      *pcResult = linked(pcRoot, semQUERY_rpProj);
      return OptimizeQEP(env, st, pcRoot);
    case semTAG_INSERT:
    case semTAG_INSERT_SELECT:
      return OptimizeInsert(env, st, pcRoot);
    case semTAG_UPDATE:
      return OptimizeUpdate(env, st, pcRoot);
    case semTAG_DELETE:
      return OptimizeDelete(env, st, pcRoot);
    default:
      XCHECK(env, 0);
      return nullptr;
  }
}

QEP_t* OptimizeUnion(envblock* env, optPlanInfo_t* st, char* pcUnion, char* pcMaster) {
  XCHECK(env, pcMaster);
  // InitQEP has to come before InitOptimizer, as in the VALUES path of OptimizeInsert. It gets the
  // union as well as the master block.
  InitQEP(env, st, pcMaster, pcUnion);
  return unionOf(env, st->mobMemSrc, pcUnion, pcMaster, InitOptimizer(env, st, pcMaster));
}

// For a union met while a statement is already being planned: it uses the caller's heap and
// optimizer info and skips the statement set-up that OptimizeUnion does.
QEP_t* optOptimizeUnionWith(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, char* pcUnion, char* pcMaster) {
  return unionOf(env, Mob, pcUnion, pcMaster, pstInfo);
}

QEP_t* OptimizeInsert(envblock* env, optPlanInfo_t* st, char* pcRoot) {
  auto* ins = zeroed<InsertInfo_t>(env, st->mobMemSrc);
  char* u = linked(pcRoot, semQUERY_rpUnionExpr);
  QEP_t* child = nullptr;
  if (word(pcRoot, 0) == semTAG_INSERT_SELECT) {
    child = u ? OptimizeUnion(env, st, u, pcRoot) : OptimizeQEP(env, st, pcRoot);
  } else {
    // The values' sub-queries and the table array still need the statement set up.
    InitQEP(env, st, pcRoot, nullptr);
    InitOptimizer(env, st, pcRoot);
  }
  QEP_t* node = CreateNode(env, st->mobMemSrc, INSERT_NODE, child ? 1 : 0);
  if (child) {
    node->apstChildNodes[0] = child;
    node->bPreGroupOp = child->bPreGroupOp;
  }
  ins->TableId = word(pcRoot, semQUERY_subjectTableId);
  ins->LocationId = word(pcRoot, semQUERY_subjectLocId);
  // With a union the inserted values are described by the union's projection, otherwise by the
  // block's own. The count below is read from the root block in both cases.
  ins->pcInsertValues = u ? linked(u, semUNION_rpProj) : linked(pcRoot, semQUERY_rpProj);
  ins->pcInsertCols = linked(pcRoot, semQUERY_rpInto);
  ins->sNumInsertValues = word(pcRoot, semQUERY_nProjFields);
  // Attached before lookUp runs, because its raise handler reaches the pinned descriptions only
  // through the node.
  node->Data = ins;
  const int64_t id[2] = {ins->TableId, ins->LocationId};
  lookUp(env, node, [&] {
    ins->pstUniqConstInfo = ddLookupUniqConstraintsOnTable(env, id);
    ins->astChildConstInfo = ddLookupChildConstraintsOnTable(env, id);
    ins->astParentConstInfo = ddLookupParentConstraintsOnTable(env, id);
    ins->astCheckConst = ddLookupCheckConstraintsOnTable(env, id);
    ins->astTriggers = ddLookupTriggersOnTable(env, id, ddTRIG_INS);
    // Tests the unique description fetched at the start of this body, so it has to follow that
    // look-up.
    if (uniqueOrSystem(env, ins->pstUniqConstInfo, id)) ins->sInconsistFlags |= kInconsistUniq;
  });
  return node;
}

QEP_t* OptimizeDelete(envblock* env, optPlanInfo_t* st, char* pcRoot) {
  auto* del = zeroed<DeleteInfo_t>(env, st->mobMemSrc);
  // The query part is planned before the table array is read below. The delete's target is the
  // array's first entry.
  QEP_t* node = over(env, st, DELETE_NODE, OptimizeQEP(env, st, pcRoot), del);
  del->pstTable = &st->astTables[0];
  del->LocationId = del->pstTable->LocId;
  const int64_t id[2] = {del->pstTable->u.TableId, del->LocationId};
  lookUp(env, node, [&] {
    // A delete record has no check constraints, as no new row values arise.
    del->pstUniqConstInfo = ddLookupUniqConstraintsOnTable(env, id);
    del->astChildConstInfo = ddLookupChildConstraintsOnTable(env, id);
    del->astParentConstInfo = ddLookupParentConstraintsOnTable(env, id);
    del->astTriggers = ddLookupTriggersOnTable(env, id, ddTRIG_DEL);
  });
  return node;
}

QEP_t* OptimizeUpdate(envblock* env, optPlanInfo_t* st, char* pcRoot) {
  auto* upd = zeroed<UpdateInfo_t>(env, st->mobMemSrc);
  QEP_t* node = over(env, st, UPDATE_NODE, OptimizeQEP(env, st, pcRoot), upd);
  upd->pcUpdateValues = linked(pcRoot, semQUERY_rpProj);
  upd->pcUpdateColumns = linked(pcRoot, semQUERY_rpInto);
  upd->sNumUpdateValues = word(pcRoot, semQUERY_nProjFields);
  // Entry 0 is the target unless the root names a subject table; a nonzero table id then selects
  // the entry by table and location.
  upd->pstTable = &st->astTables[0];
  const int64_t subject[2] = {word(pcRoot, semQUERY_subjectTableId), word(pcRoot, semQUERY_subjectLocId)};
  if (subject[0] != 0) {
    for (int64_t t = 0; t < st->nTables; t++) {
      const TableInfo_t& e = st->astTables[t];
      // Outer-join and nested-table entries keep a member list in the union u instead of a table
      // id, so they must be passed over before TableId is compared. If the table occurs twice, the
      // first instance wins.
      if (!(e.sFlags & (META_OUTERJOIN | NESTEDTABLE)) && e.u.TableId == subject[0] && e.LocId == subject[1]) {
        upd->pstTable = &st->astTables[t];
        break;
      }
    }
    XCHECK(env, (upd->pstTable->u.TableId == subject[0]) && (upd->pstTable->LocId == subject[1]));
  }
  upd->LocationId = upd->pstTable->LocId;
  const int64_t n = upd->sNumUpdateValues;
  auto* cols = static_cast<int64_t*>(mobAlloc(env, st->mobMemSrc, 8 * (n > 0 ? n : 1)));
  char* into = upd->pcUpdateColumns;
  // Flattens the INTO list to column numbers for the constraint and trigger tests below. A list
  // shorter than the value count fails the check; elements beyond the count are not read.
  for (int64_t i = 0; i < n; i++) {
    XCHECK(env, into);
    cols[i] = word(into, semINTO_sColNo);
    into = linked(into, semINTO_next);
  }
  const int64_t id[2] = {upd->pstTable->u.TableId, upd->LocationId};
  lookUp(env, node, [&] {
    upd->pstUniqConstInfo = ddLookupUniqConstraintsOnTable(env, id);
    upd->astChildConstInfo = ddLookupChildConstraintsOnTable(env, id);
    upd->astParentConstInfo = parentsOnColumns(env, id, n, cols);
    upd->astCheckConst = ddLookupCheckConstraintsOnTable(env, id);
    upd->astAllTriggers = ddLookupTriggersOnTable(env, id, ddTRIG_UPD);
    // Needs astAllTriggers from the line before and selects from it the triggers this column set
    // fires.
    BuildUpdateTriggerInfoOnSet(env, id, n, cols, upd->astAllTriggers, &upd->astTriggers);
    if (uniqueOrSystem(env, upd->pstUniqConstInfo, id)) upd->sInconsistFlags |= kInconsistUniq;
  });
  return node;
}

// False for a trigger without a column list, although such a trigger fires on every update;
// BuildUpdateTriggerInfoOnSet tests for that case first.
bool ColSetUsesTrigger(const ddTrigger* pstTrigger, int64_t nCols, const int64_t* aCols) {
  for (int64_t i = 0; i < pstTrigger->NumCols; i++)
    for (int64_t c = 0; c < nCols; c++)
      if (pstTrigger->aColumns[i] == aCols[c]) return true;
  return false;
}

// Splits the table's update triggers into four timing groups, keeping those that apply to the
// updated columns. A null pstAll gives an empty set with zero counts, not a null result.
void BuildUpdateTriggerInfoOnSet(envblock* env, const int64_t* /*TableId*/, int64_t nCols, const int64_t* aCols,
                                 ddTriggersOnTable* pstAll, TriggersOnColSet_t** ppstOut) {
  const int64_t total =
      pstAll ? pstAll->NumBefStmt + pstAll->NumBefRow + pstAll->NumAftRow + pstAll->NumAftStmt : 0;
  auto* s = static_cast<TriggersOnColSet_t*>(hpAlloc(env, x_CallHeap, sizeof(TriggersOnColSet_t)));
  *s = TriggersOnColSet_t{};
  *ppstOut = s;
  // One array backs all four groups. It is sized for every trigger matching, and each trigger is
  // stored at most once, so k cannot pass its end.
  auto** all = static_cast<ddTrigger**>(hpAlloc(env, x_CallHeap, 8 * (total > 0 ? total : 1)));
  const struct {
    int64_t n;
    ddTrigger* list;
    int64_t* count;
    ddTrigger*** start;
  } timings[4] = {{pstAll ? pstAll->NumBefStmt : 0, pstAll ? pstAll->pstBefStmt : nullptr, &s->NumBefStmt,
                   &s->apstBefStmt},
                  {pstAll ? pstAll->NumBefRow : 0, pstAll ? pstAll->pstBefRow : nullptr, &s->NumBefRow,
                   &s->apstBefRow},
                  {pstAll ? pstAll->NumAftRow : 0, pstAll ? pstAll->pstAftRow : nullptr, &s->NumAftRow,
                   &s->apstAftRow},
                  {pstAll ? pstAll->NumAftStmt : 0, pstAll ? pstAll->pstAftStmt : nullptr, &s->NumAftStmt,
                   &s->apstAftStmt}};
  int64_t k = 0;
  // Each group starts where the previous one ended. With 1 before-statement, 2 before-row of which
  // one matches, and 1 after-row trigger, the starts are 0, 1, 2 and 3, and the last group is
  // empty.
  for (const auto& t : timings) {
    *t.start = all + k;
    for (int64_t i = 0; i < t.n; i++) {
      ddTrigger* tr = &t.list[i];
      if (tr->NumCols == 0 || ColSetUsesTrigger(tr, nCols, aCols)) {
        all[k++] = tr;
        (*t.count)++;
      }
    }
  }
}

// Looks at the given node only, not at its children. The root of a data-change plan is the node
// that holds the pins.
void optReleaseChangeRecords(envblock* env, QEP_t* pstRoot) { releaseHeld(env, heldOf(pstRoot)); }
