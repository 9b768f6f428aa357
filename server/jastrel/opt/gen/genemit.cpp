// The plan emission entry: preparation before the first node, the dispatch
// over optimizer node kinds, postponement of post-grouping joins and
// filters, and the join and filter entries.
#include <cstring>
#include <type_traits>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/util/xtrace.h"

// Every emitter qepnodes.def names is declared here.
#define QEP_NODE_EMITTER_CHECK(...) __VA_OPT__(static_assert(std::is_function_v<decltype(__VA_ARGS__)>);)
// The emitter column carries its own parentheses, so placing it after the macro name forms the
// call. An empty pair expands to nothing, while a name that is not a declared function stops the
// build.
#define QEP_NODE(kind, opcode, name, record, member, thread, executor, rows, emitter) QEP_NODE_EMITTER_CHECK emitter
#include "server/jastrel/exec/qep/qepnodes.def"
#undef QEP_NODE_EMITTER_CHECK

namespace {

constexpr int64_t kWord = 8;
// Either bit marks an instance that is not a plain base table, so it gets neither a shared
// restriction nor a dependency row.
constexpr int64_t kDerived = META_OUTERJOIN | NESTEDTABLE;

constexpr int64_t kTracePlans = 0x100;

[[noreturn]] void badPlan(envblock* env, const char* message) {
  excJump(env->exceptions, excData(env, nullptr, trcOptimizerPlan, message, nullptr, nullptr, nullptr));
  __builtin_unreachable();
}

// Copies of one derived table (same DupId) share the word their link nodes write.
void shareDuplicates(envblock* env, optPlanInfo_t* st, int64_t i) {
  TableInfo_t& t = st->astTables[i];
  if (!(t.sFlags & NESTEDTABLE) || !t.pvData) return;
  auto* meta = static_cast<MetaTabInfo_t*>(t.pvData);
  // A non-zero lDuplOff means an earlier copy already handed out the word. With DupId 7 on
  // instances 0, 2 and 5, the pass for 0 reserves one word and stores it in all three, and the
  // pass for 2 returns here.
  if (meta->DupId == 0 || meta->lDuplOff != 0) return;
  meta->lDuplOff = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord);
  for (int64_t j = i + 1; j < st->nTables; j++) {
    TableInfo_t& u = st->astTables[j];
    if (!(u.sFlags & NESTEDTABLE) || !u.pvData) continue;
    auto* other = static_cast<MetaTabInfo_t*>(u.pvData);
    if (other->DupId == meta->DupId) other->lDuplOff = meta->lDuplOff;
  }
}


// The restriction set of a plain table scanned under one filter, or null.
optPredInfo_t* restrictionOf(const TableInfo_t& t) {
  if (t.sFlags & kDerived) return nullptr;
  const QEP_t* a = t.pstAccess;
  if (!a || a->eOpType != FILTER || a->nChilds < 1 || a->apstChildNodes[0]->eOpType != TABLE_SCAN) return nullptr;
  auto* p = static_cast<optPredInfo_t*>(a->Data);
  // HAVING sets are left out because they test groups, not the rows of the scan.
  if (!p || p->sPreds < 1 || (p->sFlags & PRED_IS_HAVING)) return nullptr;
  return p;
}

const char* firstExpr(const optPlanInfo_t* st, const optPredInfo_t* p) {
  return pmGetPredicate(st->Predmgr, p->aPredIds[0])->pcExpr;
}

// Identical restrictions on different instances compute their selection once.
void shareRestrictions(envblock* env, optPlanInfo_t* st, int64_t i) {
  optPredInfo_t* p = restrictionOf(st->astTables[i]);
  if (!p || !st->Predmgr) return;
  const char* e = firstExpr(st, p);
  const int64_t tag = e ? *reinterpret_cast<const int64_t*>(e) : 0;
  if (tag != semTAG_PREDEXPR && tag != semTAG_PREDINLIST && tag != semTAG_PREDRANGE) return;
  for (int64_t j = i + 1; j < st->nTables; j++) {
    optPredInfo_t* q = restrictionOf(st->astTables[j]);
    // A set that already has a word was matched by an earlier instance and keeps it. For three
    // equal restrictions, the first pass serves the other two and the second pass finds nothing
    // left to do.
    if (!q || q->DuplSelOff) continue;
    const char* f = firstExpr(st, q);
    if (!f || *reinterpret_cast<const int64_t*>(f) != tag || semPredCompare(env, e, f, st->astColSymTab) != 0) continue;
    // Reserved at the first match, so a restriction without a twin takes no thread memory.
    if (!p->DuplSelOff) p->DuplSelOff = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord);
    q->DuplSelOff = p->DuplSelOff;
  }
}

// One 'T' row per base table the plan reads, each table once.
void recordTables(envblock* env, optPlanInfo_t* st) {
  if (!st->mobDepends) return;
  for (int64_t i = 0; i < st->nTables; i++) {
    const TableInfo_t& t = st->astTables[i];
    if ((t.sFlags & (kDerived | REMOTE_LINK)) || t.u.TableId == 0) continue;
    bool seen = false;
    // The earlier instances pass through the same exclusions as t, so a skipped instance cannot
    // hide a table that still needs its row. The location counts too: table 5 read twice at
    // location 1 and once at location 2 gives two rows.
    for (int64_t j = 0; j < i && !seen; j++) {
      const TableInfo_t& u = st->astTables[j];
      seen = !(u.sFlags & (kDerived | REMOTE_LINK)) && u.u.TableId == t.u.TableId && u.LocId == t.LocId;
    }
    if (seen) continue;
    const int64_t id[2] = {t.u.TableId, t.LocId};
    depInsertDep(env, st->mobDepends, id, depTABLE);
    st->sDepCount++;
  }
}

bool isSemi(const QEP_t* n) { return (static_cast<const MergeInfo_t*>(n->Data)->sFlags & qepSEMIJOIN) != 0; }

}  // namespace

void EmitQep(envblock* env, optPlanInfo_t* st, QEP_t* pstTree, char* pcStmt) {
  // Must stay the first reservation, since the plan handle is expected at thread offset 0; the
  // returned offset is therefore not kept.
  psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord);
  st->lCompileState = -1;
  // The table is walked as three words per variable: word 0 goes to psmEmitVar and word 2 receives
  // the slot. Variable 2 thus reads word 6 and writes word 8.
  auto* vars = reinterpret_cast<int64_t*>(st->astVarSymTab);
  for (int64_t v = 0; v < st->nVariables; v++)
    vars[3 * v + 2] = psmEmitVar(env, st->mobMemSrc, &st->Thread, vars[3 * v]);
  // Each pass pairs an instance with later ones only, so the last needs no pass. The shared words
  // must be in place before optTranslate emits the nodes.
  for (int64_t i = 0; i + 1 < st->nTables; i++) {
    shareDuplicates(env, st, i);
    shareRestrictions(env, st, i);
  }
  recordTables(env, st);
  optTranslate(env, st, pstTree, pcStmt);
}

void optCheckStack(envblock* env) {
  // EmitNode recurses once per plan level, so testing at each level turns a very deep plan into an
  // SQL error instead of a stack overflow.
  if (excStackRoom() < optSTACK_RESERVE) excTooComplex(env);
}

int64_t EmitNode(envblock* env, optPlanInfo_t* st, QEP_t* n) {
  if (!n) badPlan(env, "EmitNode: Pointer to this node is NULL.");
  optCheckStack(env);
  switch (n->eOpType) {
    case TABLE_SCAN:
      return 0;
    case MERGE_JOIN:
      return EmitJoin(env, st, n);
    case FILTER:
      return EmitFilter(env, st, n);
    case GROUP_NODE:
      // Past state 1 the descent ends at the grouping, so what lies below it is not emitted a
      // second time by the post-grouping pass.
      return st->lCompileState > 1 ? 0 : EmitNode(env, st, n->apstChildNodes[0]);
    case SUBQUERY:
      return EmitNode(env, st, n->apstChildNodes[0]);
    case optNESTED_LINK:
      return ProcessLink(env, st, n->apstChildNodes[0], static_cast<NestTabLinkInfo_t*>(n->Data));
    case optREMOTE_LINK:
      return ProcessRemote(env, st, static_cast<RemoteLinkInfo_t*>(n->Data));
    case optMAT_JOIN:
      return EmitNmatJoin(env, st, static_cast<JndxInfo_t*>(n->Data), n->nChilds, n->apstChildNodes);
    default:
      badPlan(env, "EmitNode: Corrupted node or previous has bad ptr.");
  }
}

int64_t EmitPostponeNode(envblock*, optPlanInfo_t* st, QEP_t* n, int64_t* pIndex) {
  *pIndex = -1;
  if (n->eOpType != MERGE_JOIN && n->eOpType != FILTER) return 0;
  const bool join = n->eOpType == MERGE_JOIN;
  const bool post = n->bPreGroupOp == 0;
  // The join test comes first because only a merge node's Data may be read as MergeInfo_t.
  const bool semi = join && isSemi(n);
  // Only post-grouping nodes are postponed: filters and ordinary joins through state 1, semijoins
  // through state 4. At state 3 a post-grouping join is emitted, while a post-grouping semijoin
  // still gives way to its child.
  if (!(post && st->lCompileState <= 1) && !(semi && post && st->lCompileState <= 4)) return 0;
  if (!join || semi) {
    *pIndex = 0;
  } else if (!n->apstChildNodes[0]->bPreGroupOp) {
    *pIndex = 0;
  } else {
    // With child 0 entirely on the pre-grouping side, the grouping has to be reached through child
    // 1. If both children are post-grouping, child 0 is taken.
    XASSERT(!n->apstChildNodes[1]->bPreGroupOp);
    *pIndex = 1;
  }
  return 1;
}

int64_t EmitJoin(envblock* env, optPlanInfo_t* st, QEP_t* n) {
  const auto* merge = static_cast<const MergeInfo_t*>(n->Data);
  // The node and its merge record both hold the grouping side; postponement reads the node's flag,
  // so the two must agree.
  XCHECK(env, (n->bPreGroupOp != 0) == (merge->bPreGroupJoin != 0));
  int64_t child = -1;
  // Each postponed node hands over to one child, which EmitNode dispatches again, so a chain of
  // them is skipped level by level.
  if (EmitPostponeNode(env, st, n, &child)) return EmitNode(env, st, n->apstChildNodes[child]);
  const bool pre = n->bPreGroupOp != 0;
  // Diagnostics only, and wider than the check that follows: a pre-grouping join at state 3 is
  // dumped here yet passes that check.
  if (!(st->lCompileState == 1 && pre) && !(st->lCompileState > 2 && !pre) && XTraced(kTracePlans)) {
    optDumpOptimizerPlan(env, n, st, nullptr, nullptr, false);
    if (st->lCompileState == 1) {
      XTracePrintf(env, "EmitJoin: only pre-grouping nodes should be emitted at this point\n");
    } else {
      XTracePrintf(env, "EmitJoin: the state is past grouping but the node is not a post-grouping node\n");
      XTracePrintf(env, "EmitJoin: joins below a post-grouping join but not below the grouping\n");
    }
  }
  // State 2 is refused for every join, and state 1 admits pre-grouping joins only.
  XCHECK(env, (st->lCompileState == 1 && pre) || st->lCompileState > 2);
  if (merge->sFlags & qepSEMIJOIN) {
    if (!pre && XTraced(kTracePlans)) XTracePrintf(env, "EmitJoin: executing a post-grouping semijoin\n");
    XCHECK(env, pre);
    return EmitNsemi(env, st, n);
  }
  XCHECK(env, pre || st->lCompileState > 2);
  return EmitNjoin(env, st, n);
}

int64_t EmitFilter(envblock* env, optPlanInfo_t* st, QEP_t* n) {
  int64_t child = -1;
  if (EmitPostponeNode(env, st, n, &child)) return EmitNode(env, st, n->apstChildNodes[child]);
  // The final 0 is the input offset, which makes EmitNfilter emit the filter's own child as its
  // input.
  return EmitNfilter(env, st, static_cast<optPredInfo_t*>(n->Data), n, n->nChilds, n->apstChildNodes, 0);
}
