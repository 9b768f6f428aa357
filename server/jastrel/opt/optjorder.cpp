// The join-order search of one query block or meta table: a greedy pass
// (block size 2) for a cost bound, then iterative dynamic programming over
// table sets, the cheaper plan winning. Every candidate is a node of one
// preallocated pool and is built and costed in a memory object reset before
// each build, so the search allocates nothing per candidate.
#include <atomic>
#include <cstring>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// The most nodes one pool may have. CalcSizes lowers the block size kk until the pool fits.
constexpr int64_t kMaxPlanNodes = 16129;
constexpr int64_t kSemiJoinReduction = 0x0004;
// aCounts is indexed by iteration number, so JP_MAX_UNITS has to stay above this.
constexpr int32_t kMaxIterations = 127;

// One pass: the join planner's state, the switches as the statement saw them
// and the per-iteration plan counts (counter 0 the running total).
struct Pass {
  JpInfo_t jp;
  envblock* env;
  // The caller's array, borrowed for the length of the pass.
  const TIN* aTins;
  // When false, the "cost" of a plan is the number of a join predicate and no longer a time: see
  // IDPCostPlan.
  bool bIDP;
  int64_t lJoinOptimizations;
  int64_t aCounts[JP_MAX_UNITS];
  // The last iteration reached, for the trace of plan counts.
  int32_t lastIT;
  JpStats_t* stats;
};

[[noreturn]] void internal(envblock* env, const char* what) {
  excJump(env->exceptions, excError(env, -1, what));
  __builtin_unreachable();
}
void check(envblock* env, bool ok, const char* what) {
  if (!ok) internal(env, what);
}

// The cost that plans are compared by. Table access is paid in whatever order the tables are
// joined, so it is taken out: leaves of 10 and 20 under a join of 35 leave 5.
double working(const JoinPlan* p) { return p->ActualCost - p->IgnoredCost; }

void nodeInit(JoinPlan* p) {
  *p = JoinPlan{};
  TablesetInit(&p->Tables);
  p->Table = -1;
  p->IT = -1;
  p->IgnoredCost = -1.0;
  p->ActualCost = -1.0;
}

// New plans go to the front, behind the head, which is a sentinel and no plan. Iterate relies on
// this: the plans of the current iteration come before the older ones. Nodes on the free list are
// not hashed, so HashFind cannot meet them.
void putOnList(Pass* s, JoinPlan* p, JoinPlan* head, bool hash) {
  p->Next = head->Next;
  p->Prev = head;
  if (head->Next) head->Next->Prev = p;
  head->Next = p;
  if (hash) HashStore(s->env, &s->jp, p);
}

// The node must already be off its list and out of the hash table, because its links are
// overwritten here.
void freeNode(Pass* s, JoinPlan* p) {
  p->Table = -1;
  p->SubplanL = p->SubplanR = nullptr;
  p->IgnoredCost = p->ActualCost = 0;
  p->IT = 0;
  putOnList(s, p, &s->jp.Avail, false);
}

// Needs a predecessor, which any listed node has thanks to the sentinel head.
void unlink(JoinPlan* p) {
  p->Prev->Next = p->Next;
  if (p->Next) p->Next->Prev = p->Prev;
  p->Next = p->Prev = nullptr;
}

// Takes a plan out of its list and the hash table. With discard false the node itself stays
// intact, since it may still be a subtree of the plan being kept.
void removePlan(Pass* s, JoinPlan* p, bool discard) {
  if (!p->Prev) internal(s->env, "P should not be first thing on list (since list points intoPList[i] for some i)\n");
  unlink(p);
  HashDelete(s->env, &s->jp, p);
  if (discard) freeNode(s, p);
}

void printTree(envblock* env, const JoinPlan* p) {
  if (!p->SubplanL) {
    XTracePrintf(env, "%lu", static_cast<unsigned long>(p->Table));
    return;
  }
  XTracePrintf(env, "(");
  printTree(env, p->SubplanL);
  XTracePrintf(env, " join ");
  printTree(env, p->SubplanR);
  XTracePrintf(env, ")");
}

void DisplayPlan(envblock* env, const JoinPlan* p) {
  if (!p) {
    XTracePrintf(env, "Plan is empty\n");
    return;
  }
  XTracePrintf(env, "tables:");
  TablesetPrint(env, &p->Tables);
  XTracePrintf(env, " Actual Cost: %f, ", p->ActualCost);
  XTracePrintf(env, " Working Cost: %f, ", working(p));
  XTracePrintf(env, "Plan: ");
  printTree(env, p);
  XTracePrintf(env, "\n");
}

void DisplayPlans(Pass* s) {
  uint64_t total = 0;
  for (int32_t i = 1; i <= s->jp.kk && i < JP_MAX_UNITS; i++) {
    if (!s->jp.PList[i].Next) continue;
    XTracePrintf(s->env, "Plans for level %lu\n", static_cast<unsigned long>(i));
    uint64_t n = 0;
    for (const JoinPlan* p = s->jp.PList[i].Next; p; p = p->Next, n++) DisplayPlan(s->env, p);
    XTracePrintf(s->env, "Total of %lu plans for level %lu\n", static_cast<unsigned long>(n),
                 static_cast<unsigned long>(i));
    total += n;
  }
  uint64_t avail = 0;
  for (const JoinPlan* p = s->jp.Avail.Next; p; p = p->Next) avail++;
  // Nodes that were never taken lie beyond lFreshNode and are not on the free list, so they are
  // added to the count.
  avail += static_cast<uint64_t>(s->jp.JPNodeCount - s->jp.lFreshNode);
  XTracePrintf(s->env, "Total of %lu plans available\n", static_cast<unsigned long>(avail));
  XTracePrintf(s->env, "Total plans: %lu\n\n", static_cast<unsigned long>(total));
}

// The smallest predicate id among the top merge join's keys (0 without a
// merge join, the predicate count + 1 for one without predicates).
double GetMinJoinPred(const OptimizerInfo_t* info, const QEP_t* q) {
  while (q && (q->eOpType == FILTER || q->eOpType == GROUP_NODE) && q->nChilds > 0) q = q->apstChildNodes[0];
  if (!q || q->eOpType != MERGE_JOIN) return 0;
  const auto* m = static_cast<const MergeInfo_t*>(q->Data);
  // One more than the predicate count puts a join without predicates behind the joins that have
  // one.
  if (!m || !m->aPredIds) return static_cast<double>(pmGetNumPreds(info->Predmgr) + 1);
  PREDID best = m->aPredIds[0];
  for (int64_t i = 1; i < m->sNumKeys; i++) best = m->aPredIds[i] < best ? m->aPredIds[i] : best;
  return static_cast<double>(best);
}

// With bIDP, the cost is the expected time, and the ignored part is the whole cost for a leaf and
// the sum of both sides for a join. Without it, the cost is the lowest predicate number in the top
// join, so joins follow the order of the predicates.
void IDPCostPlan(Pass* s, JoinPlan* p, const QEP_t* q) {
  if (s->bIDP) {
    p->ActualCost = q ? q->stCost.dExpectedTime : 0.0;
    p->IgnoredCost =
        (!q || !p->SubplanL) ? p->ActualCost : p->SubplanL->IgnoredCost + p->SubplanR->IgnoredCost;
  } else {
    p->ActualCost = q ? GetMinJoinPred(s->jp.pstInfo, q) : 0.0;
    p->IgnoredCost = 0;
  }
}

// Builds and costs the join of l and r with j as its node, or l as it stands when j is null. The
// result lives in BuildMob until the next call, so a caller must take the cost from it before
// building again.
QEP_t* BuildQEP(Pass* s, JoinPlan* j, JoinPlan* l, JoinPlan* r) {
  JoinPlan* plan = l;
  if (j) {
    MakeJoinPlan(j, l, r);
    plan = j;
  }
  mobReset(s->env, s->jp.BuildMob, 0);
  OptimizerInfo_t* info = s->jp.pstInfo;
  // The previous candidate marked the predicates it applied. Without this reset the new one would
  // find them already covered.
  RestoreCoveredInComponent(info->Predmgr);
  info->nPredicates = 0;
  QEP_t* q = BuildPlan(s->env, plan, info, s->jp.BuildMob, s->jp.Mob, s->jp.JndxMob);
  if (q && !q->bCosted) CostPlan(s->env, info->Predmgr, info->astSQT, q);
  if (s->stats) s->stats->nBuilds++;
  return q;
}

// True when one connected group of tables has members in both plans.
bool touchesSameComponent(const Pass* s, const JoinPlan* p, const JoinPlan* q) {
  for (int64_t c = 0; c < s->jp.nComponents; c++)
    if (TablesetIntersect(&p->Tables, &s->jp.aComponents[c]) && TablesetIntersect(&q->Tables, &s->jp.aComponents[c]))
      return true;
  return false;
}

// Whether a Cartesian product of p and q may be dropped. With one component, predicates can join
// everything. Two plans that touch the same component are left to be joined through its
// predicates. In the second pass, an input already dearer than the greedy plan is not worth a
// product either. MaxCost 0 means there is no bound.
bool IgnoreCartesian(const Pass* s, const JoinPlan* p, const JoinPlan* q) {
  if (s->jp.nComponents == 1) return true;
  if (!s->jp.Greedy && s->jp.MaxCost != 0 &&
      (p->ActualCost > s->jp.MaxCost || q->ActualCost > s->jp.MaxCost))
    return true;
  return touchesSameComponent(s, p, q);
}

// The plan's instances with the members of its meta tables.
TABLESET withMembers(const Pass* s, const JoinPlan* p) {
  // Members are added to a copy while the loop reads the bits of p itself, so tables just added
  // are not visited. w & (w - 1) clears the lowest bit. Bit 3 of word 1 is table 67.
  TABLESET all = p->Tables;
  for (int k = 0; k < 8; k++)
    for (uint64_t w = p->Tables.aWords[k]; w; w &= w - 1)
      CalcConstituentTables(s->env, s->jp.pstInfo, k * 64 + __builtin_ctzll(w), &all);
  return all;
}

// True when some predicate (covered or not) refers to a table of each side:
// only then can the join of p and q be anything but a Cartesian product.
bool predicateConnects(const Pass* s, const JoinPlan* p, const JoinPlan* q) {
  const PREDMGR* pm = s->jp.pstInfo->Predmgr;
  const TABLESET inP = withMembers(s, p), inQ = withMembers(s, q);
  // Goes over the statement's predicates in full, which is still cheaper than building a plan that
  // would be thrown away.
  for (PREDID id = 0; pm && id < pm->NumPreds; id++) {
    const semPredicate* pr = pmGetPredicate(pm, id);
    bool seenP = false, seenQ = false;
    for (int64_t i = 0; i < pr->nPredTins && !(seenP && seenQ); i++) {
      seenP = seenP || TablesetIsIn(&inP, pr->pTinList[i]);
      seenQ = seenQ || TablesetIsIn(&inQ, pr->pTinList[i]);
    }
    if (seenP && seenQ) return true;
  }
  return false;
}

// mode 1: the search; mode 2: the semi-join reduction.
JoinPlan* CreateJoin(Pass* s, JoinPlan* p, JoinPlan* q, int mode) {
  // Answers a costed node on no list, or null when the pair is skipped, cannot be built, is a
  // product to be ignored or, in mode 2, is no semi-join. The caller either lists the node or
  // frees it.
  const JoinPlan* end = s->jp.JPMem + s->jp.JPNodeCount;
  check(s->env, p < end, "P < pJp->JPMem + pJp->JPNodeCount");
  check(s->env, q < end, "Q < pJp->JPMem + pJp->JPNodeCount");
  check(s->env, !s->jp.Avail.Next || s->jp.Avail.Next < end, "pJp->Avail.Next < pJp->JPMem + pJp->JPNodeCount");
  // A product the search would ignore is not worth building.
  if (mode == 1 && IgnoreCartesian(s, p, q) && !predicateConnects(s, p, q)) {
    if (s->stats) s->stats->nSkipped++;
    return nullptr;
  }
  // The trial uses a node on the stack, so a rejected candidate takes nothing from the pool.
  JoinPlan temp;
  nodeInit(&temp);
  QEP_t* built = BuildQEP(s, &temp, p, q);
  const QEP_t* top = built;
  // A filter may sit over the join, whose flags are the ones that matter.
  if (top && top->eOpType == FILTER && top->nChilds > 0) top = top->apstChildNodes[0];
  bool cartesian = false, semi = false;
  if (top && top->eOpType == MERGE_JOIN && top->Data) {
    const int64_t flags = static_cast<const MergeInfo_t*>(top->Data)->sFlags;
    semi = flags & qepSEMIJOIN;
    cartesian = (flags & qepCARTESIAN) && !semi;
  }
  // The test before the build spared products that could be foreseen. A join may still turn out to
  // be one, which shows in its flags once it is built.
  if (!built || (mode == 2 && !semi) || (cartesian && IgnoreCartesian(s, p, q))) return nullptr;
  // Returned nodes are used first, then untouched ones. Running out of both is an internal error,
  // as CalcSizes sized the pool for the search.
  JoinPlan* np = s->jp.Avail.Next;
  if (np) {
    unlink(np);
  } else {
    check(s->env, s->jp.lFreshNode < s->jp.JPNodeCount, "NP");
    np = &s->jp.JPMem[s->jp.lFreshNode++];
    nodeInit(np);
    np->IgnoredCost = np->ActualCost = 0;
    np->IT = 0;
  }
  // The sides are read back from temp and not taken from p and q, so the order in which the build
  // left them is kept.
  MakeJoinPlan(np, temp.SubplanL, temp.SubplanR);
  IDPCostPlan(s, np, built);
  return np;
}

// Every plan sharing a table with best leaves lists 1..k (those inside it
// only unlinked: its own subtree stays in use); best becomes a unit.
void MakePlanLevel1(Pass* s, JoinPlan* best, int32_t IT, int32_t k) {
  for (int32_t i = 1; i <= k; i++) {
    for (JoinPlan* p = s->jp.PList[i].Next; p;) {
      // Taken before removePlan, which clears the links of p.
      JoinPlan* next = p->Next;
      // A plan inside best is only unlinked, best itself included. One that merely overlaps it can
      // no longer be part of an answer and goes back to the pool.
      if (TablesetIntersect(&p->Tables, &best->Tables)) removePlan(s, p, TablesetNotSubset(&p->Tables, &best->Tables));
      p = next;
    }
    // Marks where the surviving plans begin. Plans added in the coming iteration go in front of
    // this point.
    s->jp.FirstOld[i] = s->jp.PList[i].Next;
  }
  best->IT = IT;
  putOnList(s, best, &s->jp.PList[1], true);
  // Best joins k units into one: with 7 units and k = 4, 4 are left.
  s->jp.n -= k - 1;
}

// The plans of list k cover different tables, which is why working costs are compared. Null when
// the list is empty, and on a tie the one nearer the front wins.
JoinPlan* PickBestPlan(Pass* s, int32_t k) {
  JoinPlan* best = nullptr;
  for (JoinPlan* p = s->jp.PList[k].Next; p; p = p->Next)
    if (!best || working(p) < working(best)) best = p;
  return best;
}

// Compares the effort of the search with its possible gain: with a greedy cost of 5, the search is
// cut short after more than 5000 plans. It does not apply without a bound or with a block size of
// 2.
bool HurryUpMode(const Pass* s) {
  return s->jp.kk > 2 && s->jp.MaxCost != 0 && static_cast<double>(s->aCounts[0]) * 0.001 > s->jp.MaxCost;
}

// Fills lists 2 to k with the cheapest plan found for a set of tables, joining plans from pLevel
// and qLevel that add up to the level. Answers k, or a smaller value when the search was cut
// short.
int32_t Iterate(Pass* s, int32_t k, int32_t IT) {
  envblock* env = s->env;
  check(env, k != 0, "k != 0");
  const bool tr = XTraced(OPT_TRACE);
  for (int32_t Level = 2; Level <= k; Level++) {
    // In the first iteration all plans are new, so half the splits are enough: 1+3 also covers
    // 3+1. Later p has to be a new plan, which may be on the larger side, so the splits run up to
    // Level - 1.
    const int32_t pLimit = IT == 1 ? Level / 2 : Level - 1;
    if (tr)
      XTracePrintf(env, "     Level is %lu, pLimit is %lu\n", static_cast<unsigned long>(Level),
                   static_cast<unsigned long>(pLimit));
    for (int32_t pLevel = 1; pLevel <= pLimit; pLevel++) {
      const int32_t qLevel = Level - pLevel;
      if (tr) XTracePrintf(env, "        pLevel is %lu\n", static_cast<unsigned long>(pLevel));
      // New plans are at the front, so the first older one ends the walk.
      for (JoinPlan* p = s->jp.PList[pLevel].Next; p && p->IT >= IT; p = p->Next) {
        if (tr) {
          XTracePrintf(env, "           P: ");
          DisplayPlan(env, p);
        }
        // Avoids trying a pair twice. Within one list, q starts after p. When p is the larger, q
        // is taken from the old plans alone: for level 5, new 4 with new 1 was already tried as 1
        // with 4.
        JoinPlan* q = qLevel == pLevel ? p->Next : pLevel > qLevel ? s->jp.FirstOld[qLevel] : s->jp.PList[qLevel].Next;
        for (; q; q = q->Next) {
          if (TablesetIntersect(&p->Tables, &q->Tables)) continue;
          TABLESET both;
          TablesetUnion(&both, &p->Tables, &q->Tables);
          // The plan held so far for the same set of tables, if there is one.
          JoinPlan* old = HashFind(env, &s->jp, &both);
          JoinPlan* made = CreateJoin(s, p, q, 1);
          if (!made) continue;
          s->aCounts[IT]++;
          s->aCounts[0]++;
          if (s->stats) s->stats->nPlans++;
          if (tr && s->aCounts[IT] % 1024 == 0)
            XTracePrintf(env, "    Iteration %lu, plancount so far %lu, Level %lu, pLevel %lu\n",
                         static_cast<unsigned long>(IT), static_cast<unsigned long>(s->aCounts[IT]),
                         static_cast<unsigned long>(Level), static_cast<unsigned long>(pLevel));
          if (tr) {
            XTracePrintf(env, "              New plan ");
            DisplayPlan(env, made);
          }
          // On equal cost the old plan stays. The node just made goes back to the pool.
          if (old && !(working(made) < working(old))) {
            freeNode(s, made);
            if (tr) XTracePrintf(env, "                 New plan discarded\n");
            continue;
          }
          if (old) {
            // Nothing holds the old plan as a subtree yet, since larger sets are built at later
            // levels. Its node can be used again at once.
            removePlan(s, old, true);
            if (tr) XTracePrintf(env, "                 Old plan discarded\n");
          }
          made->IT = IT;
          putOnList(s, made, &s->jp.PList[Level], true);
        }
      }
      if (HurryUpMode(s)) {
        // The count starts again, so the next cut needs as many plans once more.
        s->aCounts[0] = 0;
        // After the last split the level is complete and can be kept. Otherwise some sets may lack
        // their best plan or any plan, so the level is emptied and the one below becomes the block
        // size. Level 2 has a single split, so k does not fall below 2.
        if (pLevel == pLimit) {
          k = Level;
        } else {
          for (JoinPlan* p = s->jp.PList[Level].Next; p;) {
            JoinPlan* next = p->Next;
            removePlan(s, p, true);
            p = next;
          }
          s->jp.FirstOld[Level] = nullptr;
          k = Level - 1;
        }
        // Later iterations use the smaller block size too.
        s->jp.kk = k;
        if (s->stats) s->stats->nHurries++;
        if (tr) XTracePrintf(env, "Optimization taking too long, hurrying up by reducing k to %lu\n",
                             static_cast<unsigned long>(k));
        return k;
      }
    }
  }
  return k;
}

// Without bIDP a working cost is a predicate number, so a side with a higher number than its
// parent was joined on a later predicate. The result is used just for a trace message.
bool breaksPredicateOrder(const JoinPlan* p) {
  if (!p->SubplanL) return false;
  const auto w = static_cast<int64_t>(working(p));
  return static_cast<int64_t>(working(p->SubplanL)) > w || static_cast<int64_t>(working(p->SubplanR)) > w;
}
void CheckJoinOrder(Pass* s, const JoinPlan* p) {
  if (!s->bIDP && p && breaksPredicateOrder(p))
    XTracePrintf(s->env, "this case doesn't give predicate based join order\n");
}

// The pass's final plan (built last, so the predicate marks are its own),
// or none; *ppFinal its join tree.
QEP_t* DynamicSearch(Pass* s, JoinPlan** ppFinal) {
  // Repeats until one block spans the remaining units: Iterate finds plans of k units, the best
  // becomes a single unit, and the count drops by k - 1. With 10 units and kk = 4, the count goes
  // 10, 7, 4, and the third iteration ends the search.
  envblock* env = s->env;
  const bool tr = XTraced(OPT_TRACE);
  std::memset(s->aCounts, 0, sizeof s->aCounts);
  check(env, s->jp.kk > 1 || s->jp.n == 1, "pJp->kk > 1 || pJp->n == 1");
  if (s->jp.n < s->jp.kk) s->jp.kk = s->jp.n;
  int32_t k = s->jp.kk;
  int32_t IT = 0;
  JoinPlan* best = nullptr;
  *ppFinal = nullptr;
  if (s->jp.n != 1) {
    for (IT = 1; IT <= kMaxIterations; IT++) {
      if (best) {
        if (tr) XTracePrintf(env, "     Making best plan level 1, removing overlapping plans\n");
        MakePlanLevel1(s, best, IT, k);
        best = nullptr;
      }
      // The last block may be smaller than kk.
      k = s->jp.kk < s->jp.n ? s->jp.kk : s->jp.n;
      if (tr) XTracePrintf(env, "  Join optimization, Iteration %lu\n", static_cast<unsigned long>(IT));
      if (s->stats) s->stats->nIterations++;
      k = Iterate(s, k, IT);
      if (k == s->jp.n) break;
      best = PickBestPlan(s, k);
      if (tr) {
        XTracePrintf(env, "     best level-%u plan: ", static_cast<unsigned>(k));
        DisplayPlan(env, best);
      }
      // No join of k units was possible. k then differs from n, and the test after the loop
      // answers null.
      if (!best) break;
      CheckJoinOrder(s, best);
    }
  }
  s->lastIT = IT > kMaxIterations ? kMaxIterations : IT;
  if (k != s->jp.n || !s->jp.PList[s->jp.n].Next) return nullptr;
  // List n holds plans that span the remaining units, so its head is the answer. With a single
  // unit this is the leaf or the merged plan on list 1.
  JoinPlan* final = s->jp.PList[s->jp.n].Next;
  // BuildMob holds whatever candidate was tried last, so the winner must be built once more.
  QEP_t* q = BuildQEP(s, nullptr, final, nullptr);
  CheckJoinOrder(s, final);
  if (tr && s->jp.TableCount > 1) {
    XTracePrintf(env, "\n");
    for (int32_t i = 1; i <= s->lastIT; i++)
      XTracePrintf(env, "%6lu Plans generated for iteration %lu\n", static_cast<unsigned long>(s->aCounts[i]),
                   static_cast<unsigned long>(i));
    int64_t total = 0;
    for (int32_t i = 1; i <= s->lastIT; i++) total += s->aCounts[i];
    XTracePrintf(env, "Total plans generated: %ld, ", static_cast<long>(total));
    HashPrintStats(env, &s->jp);
    XTracePrintf(env, "\n");
    XTracePrintf(env, s->jp.Greedy ? "Greedy " : "IDP ");
    XTracePrintf(env, "best plan ");
    DisplayPlan(env, final);
    XTracePrintf(env, "\n");
    if (s->jp.LongestHS > 200)
      XTracePrintf(env, "IDP Longest hash search: %d, Avg HS %d\n", s->jp.LongestHS,
                   s->jp.CountHS ? s->jp.SumHS / s->jp.CountHS : 0);
  }
  *ppFinal = final;
  return q;
}

// The pool and hash sizes; kk lowered until levels 2..kk fit the pool.
void CalcSizes(Pass* s) {
  envblock* env = s->env;
  const int64_t N = s->jp.TableCount, T = s->jp.pstInfo->nTables;
  if (s->jp.kk > N) s->jp.kk = static_cast<int32_t>(N);
  int64_t P = T;
  bool lowered = false;
  if (N > 1) {
    // One node for each table of the statement and two to spare, then for level i one for each
    // choice of i tables and one more, since a new plan exists beside the old one before either is
    // freed. With N = T = 4 and kk = 3 that is 6 + 7 + 5 = 18.
    P = T + 2;
    for (int64_t i = 2; i <= s->jp.kk; i++) {
      const int64_t add = Choose(N, i) + 1;
      if (P + add > kMaxPlanNodes) {
        if (XTraced(OPT_TRACE)) {
          XTracePrintf(env, "    PlanSpace larger than max ");
          XTracePrintf(env, "kk reduced from %lu to %lu\n", static_cast<unsigned long>(s->jp.kk),
                       static_cast<unsigned long>(i - 1));
        }
        // For 15 tables and kk = 9 the pool has reached 9955 nodes after level 6. Level 7 would
        // bring it to 16391, over the limit, so kk becomes 6.
        s->jp.kk = static_cast<int32_t>(i - 1);
        lowered = true;
        break;
      }
      P += add;
    }
  }
  check(env, s->jp.kk > 1 || s->jp.MaxCost != 0 || N == 1, "pJp->kk > 1 || MaxCost != 0");
  if (XTraced(OPT_TRACE) && (!lowered || s->jp.kk == N))
    XTracePrintf(env, "  Join Plan Initialization: n %d, kk %d, Max Total Plans to be generated: %lu\n",
                 static_cast<int>(N), static_cast<int>(s->jp.kk),
                 static_cast<unsigned long>(JoinPlanEstimate(N, T, s->jp.kk)));
  s->jp.JPNodeCount = P;
  s->jp.HTSize = HashTableSize(N, P);
}

Pass* JoinPlanInit(envblock* env, OptimizerInfo_t* info, MOB Mob, const TIN* aTins, int64_t n, int32_t kk,
                   MOB build, float bound, bool greedy, bool bIDP, int64_t lJoinOpt, JpStats_t* stats) {
  auto* s = static_cast<Pass*>(hpAlloc(env, x_CallHeap, sizeof(Pass)));
  std::memset(static_cast<void*>(s), 0, sizeof(Pass));
  s->env = env;
  s->aTins = aTins;
  s->bIDP = bIDP;
  s->lJoinOptimizations = lJoinOpt;
  s->stats = stats;
  JpInfo_t& jp = s->jp;
  jp.TableCount = jp.n = static_cast<int32_t>(n);
  jp.kk = kk;
  jp.pstInfo = info;
  jp.BuildMob = build;
  jp.Mob = Mob;
  jp.MaxCost = bound;
  jp.Greedy = greedy;
  jp.LongestHS = 0;

  // Components over a copy: the search keeps the given order.
  TIN* order = static_cast<TIN*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(sizeof(TIN)) * n));
  std::memcpy(order, aTins, sizeof(TIN) * static_cast<size_t>(n));
  int64_t* bounds = nullptr;
  jp.nComponents = FindComponents(env, info, order, n, &bounds, info->qsn);
  jp.aComponents = static_cast<TABLESET*>(
      hpAlloc(env, x_CallHeap, static_cast<int64_t>(sizeof(TABLESET)) * (jp.nComponents ? jp.nComponents : 1)));
  for (int64_t c = 0; c < jp.nComponents; c++) {
    TablesetInit(&jp.aComponents[c]);
    // Component c owns the entries of order from bounds[c] up to, but not including, bounds[c +
    // 1].
    for (int64_t i = bounds[c]; i < bounds[c + 1]; i++) TablesetSetTable(&jp.aComponents[c], order[i]);
  }
  hpFree(env, x_CallHeap, bounds);
  hpFree(env, x_CallHeap, order);

  // Must come before the allocations below, which use the sizes it sets.
  CalcSizes(s);
  jp.HashTab = static_cast<JoinPlan**>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(sizeof(JoinPlan*)) * jp.HTSize));
  std::memset(static_cast<void*>(jp.HashTab), 0, sizeof(JoinPlan*) * static_cast<size_t>(jp.HTSize));
  jp.JPMem = static_cast<JoinPlan*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(sizeof(JoinPlan)) * jp.JPNodeCount));
  MatJInitialize(env, info, n, &jp.JndxMob);
  for (int32_t i = 0; i < JP_MAX_UNITS; i++) {
    nodeInit(&jp.PList[i]);
    jp.FirstOld[i] = nullptr;
  }
  nodeInit(&jp.Avail);
  // The leaves, last to first: list 1 holds the tables in the given order.
  // The other nodes are free; each is made ready when first taken.
  for (int64_t i = n - 1; i >= 0; i--) {
    JoinPlan* p = &jp.JPMem[i];
    nodeInit(p);
    MakeJoinPlanLeaf(p, aTins[i]);
    putOnList(s, p, &jp.PList[1], true);
  }
  // The first n nodes are the leaves, so fresh nodes are taken from index n on.
  jp.lFreshNode = n;
  // Access paths in the given order: the first table that cannot be
  // accessed is the one reported.
  for (int64_t i = 0; i < n; i++) IDPCostPlan(s, &jp.JPMem[i], BuildQEP(s, nullptr, &jp.JPMem[i], nullptr));
  if (XTraced(OPT_TRACE) && n > 2) {
    XTracePrintf(env, greedy ? "\nThe plans after Greedy initialization:\n" : "\nThe plans after IDP initialization:\n");
    DisplayPlans(s);
  }
  return s;
}

// Frees the pool and with it the join trees of the pass, so a tree that is still needed must be
// copied first. BuildMob, where the finished plan lives, belongs to the caller and stays.
void JoinPlanFini(envblock* env, Pass* s) {
  hpFree(env, x_CallHeap, s->jp.HashTab);
  hpFree(env, x_CallHeap, s->jp.JPMem);
  hpFree(env, x_CallHeap, s->jp.aComponents);
  if (s->jp.JndxMob) mobFree(env, s->jp.JndxMob, false);
  hpFree(env, x_CallHeap, s);
}

// Units of list 1 merged with the first later unit they make a semi-join
// with; answers how many were merged.
uint64_t SemiJoinReduction(Pass* s) {
  if (!(s->lJoinOptimizations & kSemiJoinReduction) || !s->bIDP) return 0;
  JoinPlan* head = &s->jp.PList[1];
  // Starts at the last unit and works towards the head, so p is tried with the units behind it.
  JoinPlan* p = head->Next;
  while (p && p->Next) p = p->Next;
  uint64_t merged = 0;
  while (p && p != head) {
    JoinPlan* made = nullptr;
    for (JoinPlan* q = p->Next; q && !made; q = q->Next) made = CreateJoin(s, p, q, 2);
    // Taken before p is unlinked by MakePlanLevel1.
    JoinPlan* prev = p->Prev;
    if (made) {
      putOnList(s, made, &s->jp.PList[2], false);
      unlink(made);
      MakePlanLevel1(s, made, 1, 2);
      // The semi-join now counts like a table: its own cost is no longer part of the comparison of
      // join orders.
      made->IgnoredCost = made->ActualCost;
      merged++;
      // The merged unit was put at the front, so when p was the first unit, the walk goes on with
      // it. This lets the merged unit be tried with the rest of the list.
      if (prev == head) prev = made;
    }
    p = prev;
  }
  if (s->jp.n < s->jp.kk) s->jp.kk = s->jp.n;
  return merged;
}

// The block size of the IDP pass.
int32_t idpBlockSize(bool bIDP, bool haveGreedy, double greedyCost, int64_t nComponents, int64_t n) {
  if (!bIDP) return 2;
  if (haveGreedy && greedyCost < 1e-6) return 2;
  if (nComponents > 1) return n > 15 ? 2 : 4;
  if (n > 25) return 2;
  if (n >= 16) return 4;
  return 9;
}

// A copy of a join tree in mob (the plan the greedy pass chose outlives its pool).
JoinPlan* copyTree(envblock* env, MOB mob, const JoinPlan* p) {
  auto* c = static_cast<JoinPlan*>(mobAlloc(env, mob, sizeof(JoinPlan)));
  *c = *p;
  // The copy is on no list, and its list links would point into a pool about to be freed.
  c->Next = c->Prev = nullptr;
  if (p->SubplanL) {
    c->SubplanL = copyTree(env, mob, p->SubplanL);
    c->SubplanR = copyTree(env, mob, p->SubplanR);
  }
  return c;
}

}  // namespace

// The number of ways to choose k of n, for 0 <= k <= n. Answers too large for int64_t become
// INT64_MAX.
int64_t Choose(int64_t n, int64_t k) {
  if (n - k < k) k = n - k;
  if (k == 0) return 1;
  // Each running product is a binomial below the next: once one passes
  // INT64_MAX, so does the answer. The wide product keeps a step whose
  // answer fits from overflowing on its way.
  unsigned __int128 r = static_cast<unsigned __int128>(n);
  for (int64_t i = 2; i <= k; i++) {
    // After step i, r is the exact number of ways to choose i of n, so the division leaves no
    // remainder. For 5 and 3, k becomes 2 and r goes from 5 to 5 * 4 / 2 = 10.
    r = r * static_cast<unsigned __int128>(n - i + 1) / static_cast<unsigned __int128>(i);
    if (r > static_cast<unsigned __int128>(INT64_MAX)) return INT64_MAX;
  }
  return static_cast<int64_t>(r);
}

// Estimates the plans a search will try, for the trace. For N = T = 4 and kk = 3 the answer is 19.
uint64_t JoinPlanEstimate(int64_t N, int64_t T, int64_t kk) {
  double e = static_cast<double>(T - N);
  for (int64_t i = 2; i <= kk; i++) {
    // The ways to split i tables into two non-empty sides, order aside: 3 for i = 3 and 7 for i =
    // 4.
    const double pairs = static_cast<double>((int64_t{1} << (i - 1)) - 1);
    e = static_cast<double>(static_cast<int64_t>(e + static_cast<double>(Choose(N, i)) * pairs));
    for (int64_t m = 1; (kk - 1) * m <= N - i; m++) {
      // The units left after m iterations. The next line counts the sets of i units that contain
      // the newly made one, since the others were tried before.
      const int64_t a = N - (kk - 1) * m;
      e = static_cast<double>(static_cast<int64_t>(
          e + static_cast<double>(i) * pairs * static_cast<double>(Choose(a, i)) / static_cast<double>(a)));
    }
  }
  return static_cast<uint64_t>(e);
}

void MakeJoinPlanLeaf(JoinPlan* p, TIN t) {
  p->SubplanL = p->SubplanR = nullptr;
  TablesetInit(&p->Tables);
  TablesetSetTable(&p->Tables, t);
  p->Table = t;
  p->IT = 1;
  p->bLeftUnreferenced = p->bRightUnreferenced = 0;
}

// Takes l and r by pointer, so a subtree may be shared by several plans. Costs and list links are
// left untouched.
void MakeJoinPlan(JoinPlan* p, JoinPlan* l, JoinPlan* r) {
  p->SubplanL = l;
  p->SubplanR = r;
  TablesetUnion(&p->Tables, &l->Tables, &r->Tables);
  p->Table = -1;
  p->IT = 1;
  p->bLeftUnreferenced = p->bRightUnreferenced = 0;
}

namespace {
std::atomic<optTableArrayHook> tableArrayHook{nullptr};
}  // namespace

void optSetTableArrayHook(optTableArrayHook hook) { tableArrayHook.store(hook); }

JpStats_t& optJoinStats() {
  // One record per thread, so searches on different threads do not mix their counts.
  static thread_local JpStats_t stats;
  return stats;
}

// Chooses the join order of aTins and answers the built plan, or null. The plan lives in *pBestMob
// on return, which may by then be a different memory object from the one passed in. The greedy
// pass supplies both a plan to fall back on and the cost bound for the second pass.
QEP_t* OptChooseJoinPlan(envblock* env, OptimizerInfo_t* pstInfo, MOB Mob, MOB* pBestMob, TIN* aTins, int64_t n) {
  check(env, n <= SEM_MAX_TAB_REFS, "n <= SEM_MAX_TAB_REFS");
  if (n <= 0) return nullptr;
  if (optTableArrayHook hook = tableArrayHook.load()) hook(pstInfo->astTables, pstInfo->nTables);
  const bool bIDP = x_bIDP.load(std::memory_order_relaxed) != 0;
  const int64_t lJoinOpt = x_lJoinOptimizations.load(std::memory_order_relaxed);
  const bool tr = XTraced(OPT_TRACE);
  JpStats_t* stats = &optJoinStats();
  stats->nSearches++;
  // Every merge asks which tables the uncovered predicates reference: walk
  // each predicate's expression at most once for the whole search, when a
  // merge first asks (a statement's predicates are all of its blocks', and
  // a one-table block asks for none).
  TABLESET* const savedRefs = pstInfo->aPredRefs;
  const int64_t savedNRefs = pstInfo->nPredRefs;
  uint8_t* const savedKnown = pstInfo->abPredRefKnown;
  TIN* const savedLeft = pstInfo->aPredLeftTin;
  const int64_t nPreds = pstInfo->Predmgr ? pstInfo->Predmgr->NumPreds : 0;
  TABLESET* refs = nullptr;
  if (nPreds > 0) {
    const auto setBytes = static_cast<int64_t>(sizeof(TABLESET)) * nPreds;
    const auto tinBytes = static_cast<int64_t>(sizeof(TIN)) * nPreds;
    // One block cut into three arrays, the widest element type first, so that each part is
    // aligned.
    refs = static_cast<TABLESET*>(hpAlloc(env, x_CallHeap, setBytes + tinBytes + nPreds));
    pstInfo->aPredRefs = refs;
    pstInfo->nPredRefs = nPreds;
    pstInfo->aPredLeftTin = reinterpret_cast<TIN*>(reinterpret_cast<char*>(refs) + setBytes);
    pstInfo->abPredRefKnown = reinterpret_cast<uint8_t*>(refs) + setBytes + tinBytes;
    // Just the flags are cleared. The other two arrays hold nothing usable for a predicate until
    // its flag is set.
    memset(pstInfo->abPredRefKnown, 0, static_cast<size_t>(nPreds));
  }

  MOB greedyMob = nullptr;
  QEP_t* greedy = nullptr;
  JoinPlan* greedyTree = nullptr;
  double greedyCost = 0;
  int64_t greedyComponents = 1;
  bool runIDP = true;
  if (bIDP) {
    if (tr) XTracePrintf(env, "\nGreedy plan generation\n");
    CreateTreeBufs(env, 8 * n, n, &greedyMob);
    Pass* s = JoinPlanInit(env, pstInfo, Mob, aTins, n, 2, greedyMob, 0, true, bIDP, lJoinOpt, stats);
    if (n > 1) SemiJoinReduction(s);
    const int32_t unitsAtStart = s->jp.n;
    JoinPlan* final = nullptr;
    greedy = DynamicSearch(s, &final);
    greedyComponents = s->jp.nComponents;
    if (greedy) {
      stats->nGreedyPlans++;
      greedyCost = final->ActualCost;
      // Must happen before JoinPlanFini frees the pool that final points into.
      greedyTree = copyTree(env, greedyMob, final);
      // The second pass is left out when it has little to choose from (fewer than 3 tables, or one
      // unit after the semi-join reduction) or would be too large (more than 30). If the greedy
      // pass found no plan, runIDP stays true.
      runIDP = !(n < 3 || n > 30 || unitsAtStart == 1);
    }
    JoinPlanFini(env, s);
  }

  QEP_t* idp = nullptr;
  if (runIDP) {
    if (tr) XTracePrintf(env, "\nIDP plan generation\n");
    int32_t kk = idpBlockSize(bIDP, greedy != nullptr, greedyCost, greedyComponents, n);
    if (n < kk) kk = static_cast<int32_t>(n);
    // The greedy cost becomes the bound. It is 0 when there is no greedy plan, which the search
    // reads as no bound.
    Pass* s = JoinPlanInit(env, pstInfo, Mob, aTins, n, kk, *pBestMob, static_cast<float>(greedyCost), false, bIDP,
                           lJoinOpt, stats);
    stats->lastKK = s->jp.kk;
    if (kk > 1) {
      const uint64_t merged = SemiJoinReduction(s);
      if (tr && merged) {
        XTracePrintf(env, "  Initial semijoin reduction phase found %lu semijoins\n",
                     static_cast<unsigned long>(merged));
        XTracePrintf(env, "  Semijoin plans: ");
        DisplayPlans(s);
      }
    }
    JoinPlan* final = nullptr;
    idp = DynamicSearch(s, &final);
    stats->lastKKEnd = s->jp.kk;
    JoinPlanFini(env, s);
  } else {
    stats->lastKK = 0;
  }

  QEP_t* plan = idp;
  // On equal expected time the plan of the second pass is used.
  if (greedy && (!idp || idp->stCost.dExpectedTime > greedy->stCost.dExpectedTime)) {
    if (tr && n > 2) {
      XTracePrintf(env, "Optimizer using Greedy Plan\n");
      if (idp)
        XTracePrintf(env, "    IDP cost - Greedy cost is %f \n",
                     idp->stCost.dExpectedTime - greedy->stCost.dExpectedTime);
    }
    plan = greedy;
    if (runIDP) {
      // The IDP pass built last: build the greedy plan again so that the
      // predicates' marks are its own.
      JoinPlan* tree = copyTree(env, *pBestMob, greedyTree);  // freed with the IDP pass's memory
      // The tree was copied out first because greedyTree itself lies in greedyMob and is lost
      // here.
      mobReset(env, greedyMob, 0);
      MOB jndx = nullptr;
      MatJInitialize(env, pstInfo, n, &jndx);
      RestoreCoveredInComponent(pstInfo->Predmgr);
      pstInfo->nPredicates = 0;
      plan = BuildPlan(env, tree, pstInfo, greedyMob, Mob, jndx);
      if (plan && !plan->bCosted) CostPlan(env, pstInfo->Predmgr, pstInfo->astSQT, plan);
      if (jndx) mobFree(env, jndx, false);
    }
    stats->bGreedyWon = 1;
    // The two memory objects change places: the caller receives the one with the greedy plan, and
    // the other is freed below.
    MOB other = *pBestMob;
    *pBestMob = greedyMob;
    greedyMob = other;
  } else {
    stats->bGreedyWon = 0;
  }
  if (greedyMob) mobFree(env, greedyMob, false);
  pstInfo->aPredRefs = savedRefs;
  pstInfo->nPredRefs = savedNRefs;
  pstInfo->abPredRefKnown = savedKnown;
  pstInfo->aPredLeftTin = savedLeft;
  if (refs) hpFree(env, x_CallHeap, refs);
  return plan;
}
