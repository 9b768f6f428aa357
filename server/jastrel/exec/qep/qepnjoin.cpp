// The join node: two inputs joined on all their key pairs by one engine
// join per fetch. The result is a pair of meta attributes (per result row
// the tuple of each side) and the join selector, handed to the traversal
// sub-tree, which maps every table to the result rows. An outer join with an
// ON sub-plan is asked of the engine as an inner join and completed here:
// the rows compacted into dense meta columns, the unmatched tuples of the
// preserved side(s) appended with a null partner.
#include <algorithm>
#include <array>
#include <atomic>
#include <vector>
#include <cstddef>
#include <cstdlib>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptojoin.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kMetaFKind = 20;
constexpr ARG kPairList = 272;
constexpr ARG kRefine = 100, kLinearizeGroups = 132;
constexpr int64_t kJoinTraced = 0x8;  // envblock::shUseNewEngine
constexpr int64_t kStackKeys = 32;
constexpr int64_t kTooLargeCode = -169;

bool infoTraced() { return xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000); }
bool joinTraced(envblock* env) { return infoTraced() && (env->shUseNewEngine & kJoinTraced); }

qepNjto* threadRecord(qepSo* so, const qepNjso* s) { return reinterpret_cast<qepNjto*>(so->pcThrmem + s->lThread); }
// Offset 0 is the plan handle, never a slot: no slot.
uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
uint64_t get(const uint64_t* p) { return p ? *p : 0; }
void put(uint64_t* p, uint64_t v) {
  if (p) *p = v;
}
CID attColumn(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }
CID selColumn(envblock* env, SID sel) { return sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0; }

// Multi-key and compound joins keep their meta attributes in an engine
// relation of their own, with a selector for the compacted rows.
bool needsMetaRel(const qepNjso* s) { return s->sNKeys > 1 || (s->pstOnSub && s->CompoundType != QEP_JOIN_INNER); }

[[noreturn]] void tooLarge(envblock* env) {
  const char* text = "join intermediate too large";
  diagAddCond(env, SQLSTATE_ENGINE_INCOMPLETE, -1, -1, nullptr, nullptr, -1, nullptr);
  excHead* rec = excError(env, kTooLargeCode, text);
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

// Runs the sub-tree with another action, the current one back on every way out.
void runWith(envblock* env, qepSo* so, qepNode* child, int64_t op) {
  if (!child) return;
  const int64_t was = so->sOp;
  so->sOp = op;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { qepRunChild(env, so, child); }, [](excStatus_t&) {}, [&](excStatus_t&) { so->sOp = was; });
}

// The serial member's common decision: a fetch, not a catalog plan, not in
// a statement block; the nested line inside a parallel section.
bool mayRunWorkers(envblock* env, qepSo* so) {
  return so->sOp == QEPFETCH && !(so->sFlags & QEP_FLAG_NO_WORKERS) && !env->bInStmtBlock;
}
bool enoughProcessors(envblock* env) {
  return std::atomic_ref<int64_t>(x_CpuCount).load(std::memory_order_relaxed) >=
         std::max<int64_t>(utlParaThreadCount(env), 2);
}
void traceMember(envblock* env, const char* tag, int64_t num, int64_t subs) {
  if (!infoTraced()) return;
  XTracePrintf(env, "%s Num: %ld  Subs: %ld\n", tag, static_cast<long>(num), static_cast<long>(subs));
  if (env->pParaCtrl) XTracePrintf(env, "%s Nested Split\n", tag);
}

void open(envblock* env, qepSo* so, qepNjso* s, qepNjto* t) {
  if (s->sNKeys < 1) qepMapFailure(env);  // a blob is outside input: the first key is read throughout
  for (int64_t i = 0; i < s->sNKeys; i++) {
    const qepNjKeyso& k = s->astKeys()[i];
    qepNjKeyto& kt = t->astKeys()[i];
    kt.plOuterAtt = slot(so, k.lOuterAttOff);
    kt.plInnerAtt = slot(so, k.lInnerAttOff);
    kt.plOuterSel = slot(so, std::abs(k.lOuterSelOff));
    kt.plInnerSel = slot(so, std::abs(k.lInnerSelOff));
  }
  t->plMetaOutrAtt = slot(so, s->lMetaOutrOff);
  t->plMetaInnrAtt = slot(so, s->lMetaInnrOff);
  t->plFkOutrAtt = slot(so, s->lFkOutrOff);
  t->plFkInnrAtt = slot(so, s->lFkInnrOff);
  t->plFkJoinAtt = slot(so, s->lFkJoinOff);
  for (uint64_t* p : {t->plMetaOutrAtt, t->plMetaInnrAtt, t->plFkOutrAtt, t->plFkInnrAtt, t->plFkJoinAtt}) put(p, 0);
  qepRunChild(env, so, s->pstNtrav);
  t->astTables = reinterpret_cast<qepNjTabto*>(t->astKeys() + s->sNKeys);
  for (int64_t i = 0; i < s->sNtravs; i++) {
    t->astTables[i].plMetaAtt = slot(so, s->astTables[i].lMetaAtt);
    t->astTables[i].plSel = slot(so, s->astTables[i].lSel);
  }
  t->lRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  if (needsMetaRel(s)) {
    t->lMetaRel = al_rel_create_rel(env, REL_CREATE_TEMPORARY);
    t->lSelRel = qep_rel_create_sel(env);
  }
}

// The result into the tables: the first sNOutr take the outer meta
// attribute, the others the inner; the foreign-key slots the join's
// foreign key; the first key's and every table's selector slot sel.
void handOver(qepNjso* s, qepNjto* t, SID sel) {
  const uint64_t outer = get(t->plMetaOutrAtt), inner = get(t->plMetaInnrAtt);
  for (int64_t i = 0; i < s->sNtravs; i++) {
    const uint64_t meta = i < s->sNOutr ? outer : inner;
    if (meta) put(t->astTables[i].plMetaAtt, meta);
  }
  const uint64_t fk = get(t->plFkJoinAtt);
  put(t->plFkOutrAtt, fk);
  put(t->plFkInnrAtt, fk);
  put(t->astKeys()[0].plOuterSel, sel);
  put(t->astKeys()[0].plInnerSel, sel);
  for (int64_t i = 0; i < s->sNtravs; i++) put(t->astTables[i].plSel, sel);
}

struct LastKey {
  AID outer = 0, inner = 0;
  SID outerSel = 0, innerSel = 0;
};

// The key pairs: each key's attributes and selectors from their slots
// (negative offsets cleared first), brought into one domain unless this
// is a cross product.
LastKey buildPairs(envblock* env, qepNjso* s, qepNjto* t, RPAIRS* pairs) {
  LastKey last;
  pairs->argc = static_cast<ARG>(s->sNKeys);
  pairs->what = kPairList;
  pairs->lndxatt = 0;
  pairs->rndxatt = 0;
  for (int64_t i = 0; i < s->sNKeys; i++) {
    const qepNjKeyso& k = s->astKeys()[i];
    qepNjKeyto& kt = t->astKeys()[i];
    if (k.lOuterSelOff < 0) put(kt.plOuterSel, 0);
    if (k.lInnerSelOff < 0) put(kt.plInnerSel, 0);
    AID outer = get(kt.plOuterAtt), inner = get(kt.plInnerAtt);
    const SID outerSel = get(kt.plOuterSel), innerSel = get(kt.plInnerSel);
    last = {outer, inner, outerSel, innerSel};
    if (s->JoinType != REL_JOIN_CP) {
      if (!utlChkXlateNoIndex(env, t->lRid, &outer, outerSel)) utlChkXlateNoIndex(env, t->lRid, &inner, innerSel);
      if (qep_rel_info(env, outer, WHAT_ATT_REL_DOMS) != qep_rel_info(env, inner, WHAT_ATT_REL_DOMS))
        utlDomainTranslate(env, &outer, outerSel, &inner, innerSel, t->lRid);
    }
    pairs->pairs[i] = RPAIR{outer, inner, 0, 0, static_cast<ARG>(k.lOp), 0};
  }
  return last;
}

const char* answerText(int64_t answer) {
  switch (answer) {
    case QEP_JOIN_NORMAL: return "Normal Join\n";
    case QEP_JOIN_STAR_LEFT: return "Star Join (selector on left)\n";
    case QEP_JOIN_STAR_RIGHT: return "Star Join (selector on right)\n";
    case QEP_JOIN_STAR_LEFT_DELAYED: return "Star Join, delayed compose (selector on left)\n";
    case QEP_JOIN_STAR_RIGHT_DELAYED: return "Star Join, delayed compose (selector on right)\n";
    default: return nullptr;
  }
}

// One side's unmatched tuples appended after position pos: the candidates
// (the key's selection, or every tuple of the key attribute's column) less
// the tuples already in the side's result column; the other side's column
// gets the null entity there. Answers the new last position.
uint64_t appendUnmatched(envblock* env, CID K, CID res, CID other, AID keyAtt, SID keySel, uint64_t pos) {
  const SID present = qep_rel_create_sel(env);
  const CID U = selColumn(env, present);
  al_col_entities(env, U, res, 0);
  SID all = 0;
  CID candidates = selColumn(env, keySel);
  if (!candidates) {
    all = qep_rel_create_sel(env);
    candidates = selColumn(env, all);
    al_col_exist(env, candidates, attColumn(env, keyAtt), COL_EXIST_ALL);
  }
  al_col_setop(env, U, candidates, U, COL_SETOP_MINUS);
  const auto n = static_cast<uint64_t>(al_col_info(env, U, COL_INFO_SET));
  if (n > 0) {
    al_col_mask(env, K, pos + 1, pos + n);
    al_col_assign(env, res, K, U, 0);
    al_col_assign1(env, other, K, 0, 0);
  }
  qep_rel_remove(env, present, REL_REMOVE_SELECTOR);
  if (all) qep_rel_remove(env, all, REL_REMOVE_SELECTOR);
  return pos + n;
}

void fetch(envblock* env, qepSo* so, qepNjso* s, qepNjto* t) {
  runWith(env, so, s->pstNtrav, QEPTRAVR);
  if ((s->sFlags & QEP_JOIN_POST_GROUPING) && infoTraced()) XTracePrintf(env, "Post Grouping Join\n");
  if (t->lJSid) qep_rel_remove(env, t->lJSid, REL_REMOVE_SELECTOR);  // the previous fetch's
  t->lJSid = 0;
  // Decided on the slots as the join finds them: the join replaces them.
  const bool post = qepNeedsCompoundJoinPostProcess(s, t);
  const int64_t n = s->sNKeys;
  alignas(RPAIRS) std::array<std::byte, rpairs_size(kStackKeys)> local;
  const bool heap = n > kStackKeys;
  auto* pairs = heap ? static_cast<RPAIRS*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(rpairs_size(static_cast<ARG>(n)))))
                     : reinterpret_cast<RPAIRS*>(local.data());
  LastKey last;
  SID joinSel = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        last = buildPairs(env, s, t, pairs);
        qepRunChild(env, so, s->pstOnSub);
        qepNJoinMetas(env, s, t, pairs, &joinSel);
      },
      [](excStatus_t&) {}, [&](excStatus_t&) {
        if (heap) hpFree(env, x_CallHeap, pairs);
      });
  const bool star = get(t->plMetaOutrAtt) == QEPNJ_ATT_REF || get(t->plMetaInnrAtt) == QEPNJ_ATT_REF;
  handOver(s, t, joinSel);
  qepRunChild(env, so, s->pstNtrav);
  if (!star && post) CompoundJoin(env, so, s, t, last.outer, last.inner, last.outerSel, last.innerSel);
}

void close(envblock* env, qepSo* so, qepNjso* s, qepNjto* t) {
  qepRunChild(env, so, s->pstNtrav);
  if (t->lMetaRel) al_rel_remove(env, t->lMetaRel, REL_REMOVE_RELATION);
  if (t->lSelRel) qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
  if (t->lRid) qep_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
  if (t->lJSid) qep_rel_remove(env, t->lJSid, REL_REMOVE_SELECTOR);
  t->lMetaRel = t->lSelRel = t->lRid = t->lJSid = 0;
}

}  // namespace

bool qepNeedsCompoundJoinPostProcess(const qepNjso* s, const qepNjto* t) {
  if (s->pstOnSub && s->CompoundType != QEP_JOIN_INNER) return true;
  return s->sNKeys > 1 && (get(t->plMetaOutrAtt) == QEPNJ_TUP_REF || get(t->plMetaInnrAtt) == QEPNJ_TUP_REF);
}

void qepNJoinMetas(envblock* env, qepNjso* s, qepNjto* t, RPAIRS* pairs, uint64_t* plSemiSid) {
  const uint64_t outer = get(t->plMetaOutrAtt), inner = get(t->plMetaInnrAtt);
  const bool post = qepNeedsCompoundJoinPostProcess(s, t);
  ARG how = QEP_JOIN_HOW_ANY;
  if ((outer == QEPNJ_TUP_REF && inner == QEPNJ_TUP_REF) || post)
    how = QEP_JOIN_HOW_COMPLETE;
  else if (outer == QEPNJ_TUP_REF)
    how = QEP_JOIN_HOW_OUTER_TUP;
  else if (inner == QEPNJ_TUP_REF)
    how = QEP_JOIN_HOW_INNER_TUP;
  if (s->sNKeys == 1 && outer && inner) {
    for (AID att : {pairs->pairs[0].fst, pairs->pairs[0].snd}) {
      const CID col = attColumn(env, att);
      if (al_col_info(env, col, COL_INFO_TYPE) != kMetaFKind) continue;
      al_check_retcode(env, al_col_index(env, col), "meta_f index");
      if (joinTraced(env)) XTracePrintf(env, "Meta_F Index (%lu)\n", static_cast<unsigned long>(att));
    }
  }
  AID mo = 0, mi = 0;
  if (!needsMetaRel(s)) {
    if (outer) mo = qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL);
    if (inner) mi = qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL);
  } else {
    mo = al_rel_create_att(env, t->lMetaRel, 0, REL_ATT_FUNCTION);
    mi = al_rel_create_att(env, t->lMetaRel, 0, REL_ATT_FUNCTION);
  }
  put(t->plMetaOutrAtt, mo);
  put(t->plMetaInnrAtt, mi);
  t->lJSid = qep_rel_create_sel(env);
  *plSemiSid = t->lJSid;
  const ARG type = static_cast<ARG>(post && s->JoinType != REL_JOIN_CP ? QEP_JOIN_INNER : s->JoinType);
  const qepNjKeyto& k0 = t->astKeys()[0];
  const int64_t answer = al_rel_join(env, mo, mi, t->lJSid, pairs, get(k0.plOuterSel), get(k0.plInnerSel), type, how);
  if (answer < 0) tooLarge(env);  // the bridge raised every other failure
  if (joinTraced(env))
    if (const char* text = answerText(answer)) XTracePrintf(env, "%s", text);
  if ((how == QEP_JOIN_HOW_OUTER_TUP && (answer == QEP_JOIN_STAR_LEFT || answer == QEP_JOIN_STAR_LEFT_DELAYED)) ||
      (how == QEP_JOIN_HOW_INNER_TUP && (answer == QEP_JOIN_STAR_RIGHT || answer == QEP_JOIN_STAR_RIGHT_DELAYED)))
    XCHECK(env, !"Column should be meta but isn't");
  const bool oneKey = s->sNKeys == 1;
  if (answer == QEP_JOIN_STAR_RIGHT_DELAYED) put(t->plFkJoinAtt, oneKey ? pairs->pairs[0].snd : mi);
  if (answer == QEP_JOIN_STAR_LEFT_DELAYED) put(t->plFkJoinAtt, oneKey ? pairs->pairs[0].fst : mo);
  if (answer == QEP_JOIN_STAR_LEFT || (answer == QEP_JOIN_STAR_LEFT_DELAYED && mo)) put(t->plMetaOutrAtt, QEPNJ_ATT_REF);
  if (answer == QEP_JOIN_STAR_RIGHT || (answer == QEP_JOIN_STAR_RIGHT_DELAYED && mi)) put(t->plMetaInnrAtt, QEPNJ_ATT_REF);
}

void CompoundJoin(envblock* env, qepSo* so, qepNjso* pstSnjso, qepNjto* t, AID lOuterAtt, AID lInnerAtt, SID lOuterSel,
                  SID lInnerSel) {
  XCHECK(env, pstSnjso->CompoundType != REL_JOIN_CP);
  qepNjso* s = pstSnjso;
  const CID Mo = attColumn(env, get(t->plMetaOutrAtt)), Mi = attColumn(env, get(t->plMetaInnrAtt));
  const CID J = selColumn(env, get(t->astKeys()[0].plOuterSel));
  const auto N = static_cast<uint64_t>(al_col_info(env, J, COL_INFO_SET));
  if (s->CompoundType == QEP_JOIN_SINGLE && N == 0) return;
  const AID co = al_rel_create_att(env, t->lMetaRel, 0, REL_ATT_FUNCTION);
  const AID ci = al_rel_create_att(env, t->lMetaRel, 0, REL_ATT_FUNCTION);
  const CID Co = attColumn(env, co), Ci = attColumn(env, ci);
  AID resOuter = co, resInner = ci;
  if (s->CompoundType == QEP_JOIN_SINGLE) {
    // Each result row's outer tuple numbered as a group: one row per group.
    const CID G = attColumn(env, qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL));
    al_col_map(env, G, Mo, 0, J, kRefine);
    al_col_linearize(env, G, kLinearizeGroups);
    al_col_aggr(env, Co, 0, Mo, G, 0, COL_AGG_FIRST);
    al_col_aggr(env, Ci, 0, Mi, G, 0, COL_AGG_FIRST);
  } else {
    const CID K = selColumn(env, t->lSelRel);
    // A side is kept in place only when its values are the rows 1 to N: N
    // values, and the join's rows are 1 to N (a filtered multi-key join or
    // an inner join over a selection leaves holes).
    const bool dense = s->JoinType != REL_JOIN_CP && (N == 0 || static_cast<uint64_t>(al_col_info(env, J, COL_INFO_LAST)) == N);
    const bool outerInPlace = dense && static_cast<uint64_t>(al_col_info(env, Mo, COL_INFO_ROWS)) == N;
    const bool innerInPlace = dense && static_cast<uint64_t>(al_col_info(env, Mi, COL_INFO_ROWS)) == N;
    if (outerInPlace) {
      resOuter = get(t->plMetaOutrAtt);
      if (infoTraced()) XTracePrintf(env, "Compound Outer In Place\n");
    }
    if (innerInPlace) {
      resInner = get(t->plMetaInnrAtt);
      if (infoTraced()) XTracePrintf(env, "Compound Inner In Place\n");
    }
    const CID ro = outerInPlace ? Mo : Co, ri = innerInPlace ? Mi : Ci;
    if (N > 0) {
      al_col_mask(env, K, 1, N);
      if (!outerInPlace) al_col_assign(env, Co, K, Mo, J);
      if (!innerInPlace) al_col_assign(env, Ci, K, Mi, J);
    }
    uint64_t pos = N;
    if (s->CompoundType == QEP_JOIN_LEFT || s->CompoundType == QEP_JOIN_FULL)
      pos = appendUnmatched(env, K, ro, ri, lOuterAtt, lOuterSel, pos);
    if (s->CompoundType == QEP_JOIN_RIGHT || s->CompoundType == QEP_JOIN_FULL)
      pos = appendUnmatched(env, K, ri, ro, lInnerAtt, lInnerSel, pos);
  }
  // The result rows 1 to n as the join's selection, not none: a reader
  // given none takes every tuple of the column it reads, and an expression
  // column computed under a narrower selection later has fewer (the entry
  // of a NOT IN over a narrowed correlated subquery). Without rows the
  // join's own empty selection stays.
  const auto rows = static_cast<uint64_t>(al_col_info(env, attColumn(env, resOuter), COL_INFO_ROWS));
  SID all = get(t->astKeys()[0].plOuterSel);
  if (rows > 0) {
    al_col_mask(env, selColumn(env, t->lSelRel), 1, static_cast<TID>(rows));
    all = t->lSelRel;
  }
  put(t->plMetaOutrAtt, resOuter);
  put(t->plMetaInnrAtt, resInner);
  handOver(s, t, all);
  qepRunChild(env, so, s->pstNtrav);
}

bool qepMthreadJoinSub(envblock* env, qepSo* so, qepNjso* s) {
  bool parallel = mayRunWorkers(env, so);
  if (parallel) {
    const int64_t present = (s->pstLSub ? 1 : 0) + (s->pstRSub ? 1 : 0);
    traceMember(env, "qepPARAJOIN", 2, present);
    parallel = present == 2 && enoughProcessors(env);
  }
  if (parallel) {
    qepNode* const nodes[] = {s->pstLSub, s->pstRSub};
    qepParaRunNodes(env, so, QEP_PARA_JOIN, nodes, 2);
    return true;
  }
  qepRunChild(env, so, s->pstLSub);
  qepRunChild(env, so, s->pstRSub);
  return false;
}

bool qepMthreadKeySub(envblock* env, qepSo* so, qepNjso* s) {
  bool parallel = mayRunWorkers(env, so);
  if (parallel) {
    int64_t present = 0;
    for (int64_t i = 0; i < s->sNKeys; i++) present += (s->astKeys()[i].pstOSub ? 1 : 0) + (s->astKeys()[i].pstISub ? 1 : 0);
    traceMember(env, "qepPARAKEYS", 2 * s->sNKeys, present);
    parallel = present >= 2 && enoughProcessors(env);
  }
  if (parallel) {
    std::vector<qepNode*> nodes;
    for (int64_t i = 0; i < s->sNKeys; i++) {
      nodes.push_back(s->astKeys()[i].pstOSub);
      nodes.push_back(s->astKeys()[i].pstISub);
    }
    qepParaRunNodes(env, so, QEP_PARA_KEYS, nodes.data(), static_cast<int64_t>(nodes.size()));
    return true;
  }
  for (int64_t i = 0; i < s->sNKeys; i++) {
    qepRunChild(env, so, s->astKeys()[i].pstOSub);
    qepRunChild(env, so, s->astKeys()[i].pstISub);
  }
  return false;
}

qepRowSource qepRowsJoin(envblock* env, qepSo* so, qepNode* node) {
  const qepNjso* s = node->op.pstNjso;
  qepNjto* t = threadRecord(so, s);
  if (!t->astTables) return {};  // not opened
  const SID sel = s->sNKeys > 0 ? get(t->astKeys()[0].plOuterSel) : 0;
  if (qepValidId(sel)) return {sel, selColumn(env, sel), false};
  AID meta = get(t->plMetaOutrAtt);
  if (!qepValidId(meta)) meta = get(t->plMetaInnrAtt);
  if (!qepValidId(meta)) return {};
  return {0, attColumn(env, meta), false};
}

void qepNjoin(envblock* env, qepSo* so) {
  qepNjso* s = so->pstCurNode->op.pstNjso;
  qepNjto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) t->lRid = t->lMetaRel = t->lSelRel = t->lJSid = 0;
        qepMthreadJoinSub(env, so, s);
        qepRunChild(env, so, s->pstMultiMap);
        qepRunChild(env, so, s->pstMultiAgg);
        qepMthreadKeySub(env, so, s);
        if (so->sOp != QEPFETCH) qepRunChild(env, so, s->pstOnSub);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: fetch(env, so, s, t); break;
          case QEPCLOSE: close(env, so, s, t); break;
          default: break;
        }
      });
}
