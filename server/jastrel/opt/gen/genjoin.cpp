// Join nodes: the two inputs, the key pairs oriented outer against inner,
// the ON chain, the meta and foreign-key words of both sides, the traverse
// child over the instances joined earlier, and the merge of the two
// correlation groups into one read through the join's result.
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;

namespace {

// Emits a join bottom-up: EmitNjoin emits both inputs, then joinNode writes the node over their
// offsets. The instance table carries state between joins: an offset of 0 there means the word has
// not been allocated, so a first join allocates it and a later one finds it set. The correlation
// lists tell which instances came along from earlier joins. They are read while the node is
// written and merged only at the end, because the merge overwrites the join words and selections
// that the node records.
constexpr int64_t kWord = 8;
constexpr int64_t kTracePlans = 0x100;
constexpr int64_t kEquality = 5;
constexpr int64_t kNotPreGroupSide = 0x4;  // instance flag: its input runs after grouping
constexpr int64_t kPostGroupJoin = 0x4;    // node flag

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

TIN tinOf(const optPlanInfo_t* st, CSN c) { return st->astColSymTab[c].shInstanceNum; }

bool inList(const stCorrTin* l, TIN t) {
  for (; l; l = l->pstNext)
    if (l->sTin == t) return true;
  return false;
}

// The carried list: the instances traversed along with the join.
struct Carried {
  // The order matters: the outer side's instances come first, and the node records how many there
  // are.
  std::vector<int64_t> tins;
  // Does not look for duplicates; the callers leave out instances already in the list.
  void add(optPlanInfo_t* st, envblock* env, TIN t, bool postGroupSide) {
    TableInfo_t& e = st->astTables[t];
    if (postGroupSide) e.sFlags |= kNotPreGroupSide;
    // The join word is allocated once and kept by later joins.
    if (e.lJoinAttOff == 0) e.lJoinAttOff = newWord(env, st);
    tins.push_back(t);
  }
};

// A key operand's column reference, marked when it has no selection of its own.
void keyOperand(envblock* env, optPlanInfo_t* st, char* pcExpr, bool postGroupSide, optNcol* c) {
  // The switch is in force while GetNcol resolves the operand and stays set on return; the caller
  // clears it after both operands.
  st->bMapGroupCols = postGroupSide ? 1 : 0;
  *c = optNcol{};
  GetNcol(env, st, pcExpr, c);
  // A zero selection is replaced by the negated current selection of the column's instance: with
  // lCurSel 40 the key carries -40.
  if (c->lSel == 0) c->lSel = -st->astTables[c->sTin].lCurSel;
}

// Step 12: the inner group joins the outer one; every instance from O's
// old last entry on is read through O's result.
void mergeGroups(envblock* env, optPlanInfo_t* st, TIN O, TIN I) {
  TableInfo_t& o = st->astTables[O];
  auto cell = [&](TIN t) {
    auto* c = static_cast<stCorrTin*>(mobAlloc(env, st->mobMemSrc, sizeof(stCorrTin)));
    *c = stCorrTin{t, nullptr};
    return c;
  };
  stCorrTin* last = o.pstCorrTin;
  while (last && last->pstNext) last = last->pstNext;
  // After this block last is never null: an empty list cannot contain O, so O's own cell is added.
  if (!inList(o.pstCorrTin, O)) {
    stCorrTin* c = cell(O);
    if (last)
      last->pstNext = c;
    else
      o.pstCorrTin = c;
    last = c;
  }
  // The rewrite below starts here: at O's new cell if one was just added, otherwise at the list's
  // former last entry.
  stCorrTin* from = last;
  stCorrTin* inner = st->astTables[I].pstCorrTin;
  if (!inList(inner, I)) {
    stCorrTin* c = cell(I);
    c->pstNext = inner;
    inner = c;
  }
  // The inner cells are linked in, not copied, so both groups share one chain from here on.
  last->pstNext = inner;
  // Each instance from here on takes O's join word, selection and list head, so a later join that
  // starts from any of them finds the whole group.
  for (stCorrTin* c = from; c; c = c->pstNext) {
    TableInfo_t& t = st->astTables[c->sTin];
    t.lJoinAttOff = o.lJoinAttOff;
    t.lCurSel = o.lCurSel;
    t.pstCorrTin = o.pstCorrTin;
  }
}

}  // namespace

// The first matching flag in table order wins. The cartesian flag replaces the join type but not
// the compound type of a matched row: cartesian with full outer gives 518 and 516. With no row
// matched both results are equal, 518 for cartesian and 513 otherwise.
void MapJoinType(int64_t sFlag, int64_t* plJoinType, int64_t* plCompoundType) {
  static constexpr struct {
    int64_t flag, join, compound;
  } kTypes[] = {{qepMATCH, 517, 517}, {qepFULLOUTER, 516, 516}, {qepOUTERPRESERVED, 514, 514}};
  const bool cartesian = (sFlag & qepCARTESIAN) != 0;
  for (const auto& t : kTypes) {
    if (!(sFlag & t.flag)) continue;
    *plJoinType = cartesian ? 518 : t.join;
    *plCompoundType = t.compound;
    return;
  }
  *plJoinType = *plCompoundType = cartesian ? 518 : 513;
}

// Tells whether the operands must change places to read outer against inner; TinLeft is the outer
// instance. For b.x = a.y with a outer, the first probe finds no a on the left and the second
// finds it on the right, so the answer is true. The last two probes decide by the inner instance
// when neither operand mentions the outer one.
bool EmitNjoinPredIsSwapped(envblock* env, optPlanInfo_t* st, char* pcLeftNode, char* pcRightNode, int64_t TinLeft,
                            int64_t TinRight) {
  const struct {
    char* expr;
    TIN tin;
    bool swapped;
  } probes[] = {{pcLeftNode, TinLeft, false},
                {pcRightNode, TinLeft, true},
                {pcRightNode, TinRight, false},
                {pcLeftNode, TinRight, true}};
  for (const auto& p : probes) {
    stExpression s{env, st->astAggTab, st->astColSymTab, p.tin, 0, 0};
    semWalkTree(env, p.expr, semPSM_EXPR, IsTinInExpr, &s, semPreOrder, semRelativePtr, nullptr);
    if (s.bTinInExpr) return p.swapped;
  }
  XCHECK(env, false && "a key operand of neither instance");
  return false;
}

namespace {

// The join node over its emitted subplans; a frame of its own, off the
// recursion through the subplans.
[[gnu::noinline]] int64_t joinNode(envblock* env, optPlanInfo_t* st, QEP_t* pstNode, int64_t outerSub,
                                   int64_t innerSub) {
  auto* m = static_cast<MergeInfo_t*>(pstNode->Data);
  // The first key pair names the two sides, so a join needs at least one pair, even a cartesian
  // one.
  const TIN O = tinOf(st, m->aOuterKeys[0]);
  const TIN I = tinOf(st, m->aInnerKeys[0]);
  const bool outerPost = !pstNode->apstChildNodes[0]->bPreGroupOp;
  const bool innerPost = !pstNode->apstChildNodes[1]->bPreGroupOp;

  Carried carried;
  for (const stCorrTin* c = st->astTables[O].pstCorrTin; c; c = c->pstNext)
    if (c->sTin != O) carried.add(st, env, c->sTin, outerPost);
  // Taken between the two loops, so it counts the outer part only. If O's list is O, A, B and I's
  // is I, C, the carried list is A, B, C with sNOutr 2 and sNtravs 3.
  const int64_t sNOutr = static_cast<int64_t>(carried.tins.size());
  for (const stCorrTin* c = st->astTables[I].pstCorrTin; c; c = c->pstNext)
    if (c->sTin != I && !optIsInTinList(carried.tins.data(), c->sTin, static_cast<int64_t>(carried.tins.size())))
      carried.add(st, env, c->sTin, innerPost);
  const int64_t sNtravs = static_cast<int64_t>(carried.tins.size());
  const int64_t nKeys = m->sNumKeys;

  // Seven words for each key pair and two for each instance carried so far.
  const int64_t size = 168 + 56 * nKeys + 16 * sNtravs;
  optNode n = optBeginNode(env, st, QEP_OP_JOIN, size);
  int64_t*& w = n.pw;
  *w++ = sNtravs;
  *w++ = sNOutr;
  *w++ = nKeys;
  const int64_t equigen = env->xactive ? env->xactive->CompoundJoin : 0;
  // A CompoundJoin setting of 1 or 2 decides directly; otherwise the row estimate does: 2.0 rows
  // give 1 and 3.0 give 2. A post-grouping join then adds 4, turning 2 into 6.
  int64_t flags = equigen == 1 ? 1 : equigen == 2 ? 2 : m->fRows > 2.0f ? 2 : 1;
  if (!m->bPreGroupJoin) flags |= kPostGroupJoin;
  *w++ = flags;
  *w++ = EmitStateObj(env, st, QEP_OP_JOIN, {.n = nKeys, .m = sNtravs});
  *w++ = outerSub;
  *w++ = innerSub;

  // The keys and the ON chain gather their multi-operations in a fresh scope, so those of the
  // enclosing one are not mixed in.
  const optMultiInfo_t kept = st->stMultiInfo;
  st->stMultiInfo = optMultiInfo_t{};
  st->stMultiInfo.QueryState = 2;
  for (int64_t i = 0; i < nKeys; i++) {
    const TIN keyO = tinOf(st, m->aOuterKeys[i]);
    const TIN keyI = tinOf(st, m->aInnerKeys[i]);
    optNcol oc{}, ic{};
    int64_t op = 0;
    // A cartesian join has no predicate to read: its key columns are mapped directly and the
    // operator must be equality.
    if (m->sFlags & qepCARTESIAN) {
      XCHECK(env, m->pasOp[i] == kEquality);
      op = kEquality;
      optGetMapColRef(env, st, m->aOuterKeys[i], &oc);
      optGetMapColRef(env, st, m->aInnerKeys[i], &ic);
    } else {
      if (!m->bPreGroupJoin && st->pcHaving) {
        // The plan is dumped before the check below ends the emission.
        if (XTraced(kTracePlans)) {
          XTracePrintf(env, "EmitNjoin: a HAVING clause exists; the plan follows\n");
          optDumpOptimizerPlan(env, pstNode, st, nullptr, nullptr, false);
          XTracePrintf(env, "EmitNjoin: emitting a post-grouping join\n");
        }
        XCHECK(env, false && "a post-grouping join with a HAVING clause");
      }
      char* e = pmGetPredicate(st->Predmgr, m->aPredIds[i])->pcExpr;
      XCHECK(env, word(e, 0) == semTAG_PREDEXPR);
      const int64_t written = word(e, semPREDEXPR_op);
      char* left = linked(e, semPREDEXPR_rpLeftExpr);
      char* right = linked(e, semPREDEXPR_rpRightExpr);
      op = written;
      // Swapping the operands needs the operator turned as well: b.x < a.y with a outer becomes
      // a.y > b.x.
      if (EmitNjoinPredIsSwapped(env, st, left, right, keyO, keyI)) {
        std::swap(left, right);
        FlipOperator(&op);
      }
      // The merge builder may have oriented the operator already.
      XCHECK(env, m->pasOp[i] == written || m->pasOp[i] == op);
      keyOperand(env, st, left, outerPost, &oc);
      keyOperand(env, st, right, innerPost, &ic);
      st->bMapGroupCols = 0;
    }
    // Each resolved column must belong to the instance its key named, or the pair would be written
    // against the wrong side.
    XCHECK(env, oc.sTin == keyO);
    XCHECK(env, ic.sTin == keyI);
    // Stored back in outer-to-inner form, which the operator check above also accepts.
    m->pasOp[i] = op;
    int64_t negated = 0;
    *w++ = oc.lSub;
    *w++ = ic.lSub;
    *w++ = oc.lAtt;
    *w++ = ic.lAtt;
    *w++ = MapNCompOp(op, &negated);
    *w++ = oc.lSel;
    *w++ = ic.lSel;
  }

  int64_t on = 0;
  for (int64_t i = 0; i < m->nOnIds; i++) {
    const semPredicate* p = pmGetPredicate(st->Predmgr, m->aOnPreds[i]);
    optPredInfo_t preds{};
    preds.sTin = p->hiTin;
    preds.pcExpr = p->pcExpr;
    // Each predicate takes the node before it as input, so the last offset stands for the whole
    // chain. With no ON predicates the word is 0.
    on = TravPred(env, st, p->pcExpr, nullptr, on, &preds);
  }
  *w++ = on;
  // The node has words for maps and aggregates only, so nothing may have been gathered for after
  // the join or after HAVING.
  XCHECK(env, st->stMultiInfo.pstPostJoinExps == nullptr);
  XCHECK(env, st->stMultiInfo.pstPostHaveExps == nullptr);
  *w++ = EmitNmultiOp(env, st, optMULTI_MAPS, 2);
  *w++ = EmitNmultiOp(env, st, optMULTI_AGGS, 2);
  // Restored only after both multi-operation words have been emitted from the inner scope.
  st->stMultiInfo = kept;

  for (int64_t t : carried.tins) st->astTables[t].sJoin++;

  // A side joined before is reached through its join word, and traversed.
  for (const auto& [tin, post] : {std::pair{O, outerPost}, std::pair{I, innerPost}}) {
    TableInfo_t& t = st->astTables[tin];
    if (t.lMetaAttOff == 0) {
      t.lMetaAttOff = newWord(env, st);
      *w++ = t.lMetaAttOff;
    } else {
      // Must come before the join word is written, as add allocates that word if it is still 0.
      carried.add(st, env, tin, post);
      *w++ = t.lJoinAttOff;
    }
    t.sJoin++;
  }

  int64_t joinType = 0, compoundType = 0;
  MapJoinType(m->sFlags, &joinType, &compoundType);
  *w++ = joinType;
  *w++ = compoundType;
  for (TIN tin : {O, I}) {
    TableInfo_t& t = st->astTables[tin];
    // Only an instance's first join allocates and writes its foreign-key word; later ones write 0.
    if (t.lFkAttOff == 0) {
      t.lFkAttOff = newWord(env, st);
      *w++ = t.lFkAttOff;
    } else {
      *w++ = 0;
    }
  }
  const int64_t fkJoin = newWord(env, st);
  *w++ = fkJoin;
  *w++ = carried.tins.empty()
             ? 0
             : EmitNtrav(env, st, static_cast<int64_t>(carried.tins.size()), carried.tins.data(), fkJoin);
  for (int64_t k = 0; k < sNtravs; k++) {
    const TableInfo_t& t = st->astTables[carried.tins[static_cast<size_t>(k)]];
    *w++ = t.lJoinAttOff;
    *w++ = t.lCurSel;
  }

  // Comes last, since the pairs above must hold each instance's join word and selection from
  // before the merge.
  mergeGroups(env, st, O, I);
  XCHECK(env, size >= reinterpret_cast<char*>(w) - n.m->aData);
  return n.off;
}

}  // namespace

int64_t EmitNjoin(envblock* env, optPlanInfo_t* st, QEP_t* pstNode) {
  XCHECK(env, st->lCompileState >= 1 && st->lCompileState <= 5);
  // Both inputs are emitted before the join node, which stores their offsets and reads the
  // instance state they leave behind.
  const int64_t outerSub = EmitNode(env, st, pstNode->apstChildNodes[0]);
  const int64_t innerSub = EmitNode(env, st, pstNode->apstChildNodes[1]);
  return joinNode(env, st, pstNode, outerSub, innerSub);
}
