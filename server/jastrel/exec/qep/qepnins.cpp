// The insert node: adds the one row of a VALUES list or every row of a
// source query to a table with one engine assignment. Values are converted
// into the target columns' engine form, numbers the column type cannot hold
// as they are rounded, attribute values of another domain translated; then
// the table's check constraints run, the unique keys go into the read set,
// the table's cached statistics are dropped and the row count is reported.
// The statement time-out is on only around the assignment.
#include <algorithm>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptodml.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/exec/riem/riem.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr ARG kAttributeList = 272, kValueList = 273;
constexpr ARG kAssignSource = 465, kAssignValues = 466;
constexpr int64_t kDiagTable = 10;
constexpr int64_t kCheckViolatedCode = -144;

[[noreturn]] void raise(envblock* env, excHead* rec) {
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

qepNinsto* threadRecord(qepSo* so, const qepNinsertso* s) {
  return reinterpret_cast<qepNinsto*>(so->pcThrmem + s->lThread);
}

uint64_t* slotAt(char* thr, int64_t off) { return off ? reinterpret_cast<uint64_t*>(thr + off) : nullptr; }

// Runs f with the statement time-out off; the time-out is back on every way out.
template <class F>
void withoutTimeout(envblock* env, F&& f) {
  const int64_t saved = env->lTimeout;
  env->lTimeout = 0;
  excStatus_t st;
  excTry(env->exceptions, st, [&] { f(); }, excNoHandler, [&](excStatus_t&) { env->lTimeout = saved; });
}

// ---- Rounding ---------------------------------------------------------------------

constexpr uint32_t typeClass(int64_t type) {
  const auto t = static_cast<uint32_t>(type);
  return (t & 0xF0000000u) ? (t & 0xF0000000u) : t;
}
constexpr bool isDecimalClass(uint32_t cls) { return cls == decimalT || cls == intervalT; }
constexpr int64_t precisionOf(int64_t type) { return (type >> 8) & 0xFF; }
constexpr int64_t scaleOf(int64_t type) { return type & 0xFF; }

// A decimal or interval destination against a source class.
bool roundIntoDecimal(int64_t dst, uint32_t srcClass, int64_t src) {
  const int64_t dp = precisionOf(dst), ds = scaleOf(dst);
  const int64_t digits = dp != 0 ? dp - ds : ds;
  switch (srcClass) {
    case smallintT: return digits < 5;
    case integerT: return digits < 10;
    case unsignedT: return digits < 19;
    case floatT: return dp != 0 || ds < 8;
    case double_floatT: return dp != 0 || ds < 16;
    default: break;
  }
  if (!isDecimalClass(srcClass)) return false;
  const int64_t sp = precisionOf(src), ss = scaleOf(src);
  if (dp != 0) return sp == 0 || sp - ss > dp - ds || ss > ds;
  return sp == 0 && ss > ds;
}

// A decimal or interval source against an integer or floating destination.
bool roundFromDecimal(uint32_t dstClass, int64_t src) {
  const int64_t p = precisionOf(src), s = scaleOf(src);
  switch (dstClass) {
    case smallintT: return !(p < 5 && s == 0);
    case integerT: return !(p < 10 && s == 0);
    case floatT: return p != 0 ? p - s >= 38 : s >= 9;
    case double_floatT: return p == 0 && s >= 17;
    default: return false;
  }
}

// ---- Open ---------------------------------------------------------------------

void open(envblock* env, qepSo* so, qepNinsertso* s, qepNinsto* t) {
  ddNoteTableWrite(env, s->lTabId);
  char* thr = so->pcThrmem;
  memset(static_cast<void*>(t), 0, sizeof *t);
  if (s->lTempOff) {
    t->plTemp = slotAt(thr, s->lTempOff);
    *t->plTemp = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  }
  if (s->pstSub) {
    // The source query runs to completion now, its result in temporary
    // relations.
    withoutTimeout(env, [&] {
      excStatus_t st;
      excTry(
          env->exceptions, st,
          [&] {
            qepRunChild(env, so, s->pstSub);
            so->sOp = QEPFETCH;
            qepRunChild(env, so, s->pstSub);
          },
          excNoHandler, [&](excStatus_t&) { so->sOp = QEPSTART; });
    });
    t->lInsertRows = static_cast<int64_t>(env->rows);
    env->rows = 0;
  } else {
    t->lInsertRows = 1;
  }

  t->pstAeps = static_cast<RPAIRS*>(hpAlloc(env, x_SessHeap, static_cast<int64_t>(rpairs_size(static_cast<ARG>(s->sNvals)))));
  memset(static_cast<void*>(t->pstAeps), 0, rpairs_size(static_cast<ARG>(s->sNvals)));
  t->pstAeps->argc = static_cast<ARG>(s->sNvals);
  t->pstAeps->what = kValueList;
  if (s->pstSub) {
    t->pstAeps->what = kAttributeList;
    t->lTmpSel = qep_rel_create_sel(env);
    t->lSelRel = qep_rel_create_sel(env);
  }
  int64_t bufSize = 0, exprSize = 0;
  for (int64_t i = 0; i < s->sNvals; i++) {
    const qepNcolsso& c = s->astCols()[i];
    qepNinsColto& tc = t->astCols()[i];
    t->pstAeps->pairs[i].fst = c.lAid;
    tc.pcVal = nullptr;
    if (!s->pstSub) {
      tc.pcVal = ((c.sFlags & QEP_INSCOL_HOSTVAR) ? thr : so->pstHdr->pcDataSegment) + c.lOffset;
      bufSize = std::max(bufSize, utlGetDispSize(static_cast<WdbDataType>(c.lType)));
      if (c.sFlags & QEP_INSCOL_EXPR) exprSize = std::max(exprSize, expSlotSize(c.lType));
    }
    tc.plValAtt = slotAt(thr, c.lValAttOff);
    tc.plValSel = slotAt(thr, c.lValSelOff);
  }
  if (bufSize) t->pcBuf = static_cast<char*>(hpAlloc(env, x_SessHeap, bufSize));
  if (exprSize) t->pcExprBuf = static_cast<char*>(hpAlloc(env, x_SessHeap, exprSize));
  so->sState = QEP_STATE_OPENED;
}

// ---- Run ----------------------------------------------------------------------

// The VALUES value of column i entered into the target domain's column:
// its entity, 0 for NULL.
EID valuesEntity(envblock* env, qepSo* so, qepNinsto* t, const qepNcolsso& c, const qepNinsColto& tc, DID dom) {
  const char* value = tc.pcVal;
  if (c.sFlags & QEP_INSCOL_EXPR) {
    expEvalExpression(env, tc.pcVal, t->pcExprBuf, so->pcThrmem);
    value = t->pcExprBuf;
  }
  return qepSlotEntity(env, c.lType, t->pcBuf, value, qep_rel_info(env, dom, WHAT_DOM_REL_COLS));
}

// The source query's column i as an attribute over the target domain dom.
AID sourceAttribute(envblock* env, qepNinsto* t, const qepNcolsso& c, const qepNinsColto& tc, DID dom) {
  const AID att = tc.plValAtt ? *tc.plValAtt : 0;
  const SID sel = (tc.plValSel && !(c.sFlags & QEP_INSCOL_SINGLE)) ? *tc.plValSel : 0;
  const AID into = qepRoundAndTranslate(env, &t->lXlatRid, qepMaskedAttribute, c.lType, c.lValType, att, sel, dom);
  if (tc.plValAtt) *tc.plValAtt = into;
  return into;
}

// The engine reads a source query's values on the rows selection through
// the mask of a permanent source relation, or, without one, through the
// mask of every source's relation; temporary relations have none. Without a
// permanent source every value is brought into the translation relation
// (rounded and translated values already are), whose tuples are then
// allocated up to the last row.
void gatherSources(envblock* env, qepNinsto* t, int64_t n, CID rows) {
  constexpr EID kPermanentKinds = OT_GLOBAL | OT_PERGEN | OT_PERMANENT | OT_MATERIALIZED;
  for (int64_t i = 0; i < n; i++)
    if (al_rel_info(env, t->pstAeps->pairs[i].snd, WHAT_ATT_REL_OTYPES) & kPermanentKinds) return;
  // The copies' destination selection is a copy of the rows: the engine
  // takes none that is also the source's.
  const CID at = qep_rel_info(env, t->lTmpSel, WHAT_SEL_MASK);
  al_col_subset(env, at, rows, 0);
  for (int64_t i = 0; i < n; i++) {
    AID& src = t->pstAeps->pairs[i].snd;
    if (t->lXlatRid && static_cast<uint64_t>(al_rel_info(env, src, WHAT_ATT_REL_RELS)) == t->lXlatRid) continue;
    const AID copy = qepMaskedAttribute(env, &t->lXlatRid, al_rel_info(env, src, WHAT_ATT_REL_DOMS));
    al_col_assign(env, al_rel_info(env, copy, WHAT_ATT_REL_COLS), at, al_rel_info(env, src, WHAT_ATT_REL_COLS), rows);
    src = copy;
  }
  if (const auto last = static_cast<TID>(al_col_info(env, rows, COL_INFO_LAST)); last > 0)
    al_rel_allocate(env, t->lXlatRid, t->lTmpSel, last);
}

[[noreturn]] void checkViolated(envblock* env, qepSo* so, const qepNinsertso* s) {
  so->sState = QEP_STATE_CHECK_FAILED;
  diagAddCond(env, SQLSTATE_CHECK_VIOLATED, kDiagTable, s->lTabId, nullptr, nullptr, -1, nullptr);
  raise(env, excError(env, kCheckViolatedCode, "Check constraint violated"));
}

void run(envblock* env, qepSo* so, qepNinsertso* s, qepNinsto* t) {
  const int64_t timeout = env->lTimeout;
  env->lTimeout = 0;
  if (t->lInsertRows == 0) return;
  if (s->pstSub && s->sNvals > 0) {
    const qepNcolsso& c0 = s->astCols()[0];
    const qepNinsColto& t0 = t->astCols()[0];
    const CID rows = qep_rel_info(env, t->lSelRel, WHAT_SEL_MASK);
    const SID firstSel = (t0.plValSel && !(c0.sFlags & QEP_INSCOL_SINGLE)) ? *t0.plValSel : 0;
    if (firstSel)
      al_col_subset(env, rows, qep_rel_info(env, firstSel, WHAT_SEL_MASK), 0);
    else
      al_col_exist(env, rows, qep_rel_info(env, t0.plValAtt ? *t0.plValAtt : 0, WHAT_ATT_REL_COLS), COL_EXIST_ALL);
  }
  for (int64_t i = 0; i < s->sNvals; i++) {
    const qepNcolsso& c = s->astCols()[i];
    const qepNinsColto& tc = t->astCols()[i];
    const DID dom = qep_rel_info(env, c.lAid, WHAT_ATT_REL_DOMS);
    t->pstAeps->pairs[i].snd = s->pstSub ? sourceAttribute(env, t, c, tc, dom) : valuesEntity(env, so, t, c, tc, dom);
  }
  if (s->pstSub && s->sNvals > 0) gatherSources(env, t, s->sNvals, qep_rel_info(env, t->lSelRel, WHAT_SEL_MASK));
  if (s->sNcheck && !env->bInStmtBlock) {
    // Undone alone by the request's driver when the statement fails.
    al_rel_begin_statement(env);
    env->bInStmtBlock = 1;
  }
  {
    env->lTimeout = timeout;
    excStatus_t st;
    excTry(
        env->exceptions, st,
        [&] { al_rel_assign(env, 0, s->pstSub ? t->lSelRel : 0, t->pstAeps, s->pstSub ? kAssignSource : kAssignValues); },
        excNoHandler, [&](excStatus_t&) { env->lTimeout = 0; });
  }
  if (s->sNcheck && !(s->sFlags & QEP_INS_NO_CHECKS) && qepEvalCheck(env, s->sNcheck, so, s->pastCheckDesc) > 0 &&
      !(s->sFlags & QEP_INS_KEEP_VIOLATED))
    checkViolated(env, so, s);
  if (s->sFlags & QEP_INS_READ_SET) ucReadSet(env, s->lTabId, s->sNunique, s->pastUniqDesc);
  ddFlushStats(env, s->lTabId);
  env->rows = static_cast<uint64_t>(t->lInsertRows);
}

// ---- Close --------------------------------------------------------------------

void close(envblock* env, qepSo* so, qepNinsertso* s, qepNinsto* t) {
  qepRunChild(env, so, s->pstSub);
  if (t->plTemp && *t->plTemp) {
    qep_rel_remove(env, *t->plTemp, REL_REMOVE_RELATION);
    *t->plTemp = 0;
  }
  if (t->pstAeps) hpFree(env, x_SessHeap, t->pstAeps);
  t->pstAeps = nullptr;
  if (t->lTmpSel) qep_rel_remove(env, t->lTmpSel, REL_REMOVE_SELECTOR);
  if (t->lSelRel) qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
  if (t->lXlatRid) al_rel_remove(env, t->lXlatRid, REL_REMOVE_RELATION);
  t->lTmpSel = t->lSelRel = t->lXlatRid = 0;
  if (t->pcBuf) hpFree(env, x_SessHeap, t->pcBuf);
  if (t->pcExprBuf) hpFree(env, x_SessHeap, t->pcExprBuf);
  t->pcBuf = t->pcExprBuf = nullptr;
  so->sState = QEP_STATE_CLOSED;
}

}  // namespace

AID qepRoundAndTranslate(envblock* env, uint64_t* plXlatRid, qepXlatAttFn newAttribute, int64_t lType, int64_t lValType, AID att,
                         SID sel, DID dom) {
  auto xlatAttribute = [&](DID over) { return newAttribute(env, plXlatRid, over); };
  if (RoundResult(lType, lValType)) {
    // Rounded values over the target domain, or over the source type's own
    // domain when the value already is over the target's (the engine
    // assigns within one domain only by translation below).
    const DID over = qep_rel_info(env, att, WHAT_ATT_REL_DOMS) == dom ? utlGetDomainId(env, static_cast<WdbDataType>(lValType)) : dom;
    const AID rounded = xlatAttribute(over);
    utlAssignNumeric(env, static_cast<WdbDataType>(lType), rounded, att, sel);
    att = rounded;
  }
  if (qep_rel_info(env, att, WHAT_ATT_REL_DOMS) != dom) utlDomTrans(env, &att, sel, xlatAttribute(dom));
  return att;
}

AID qepMaskedAttribute(envblock* env, uint64_t* plXlatRid, DID dom) {
  if (!*plXlatRid) {
    *plXlatRid = al_rel_create_rel(env, REL_CREATE_TEMPORARY);
    al_rel_allocate(env, *plXlatRid, 0, 0);  // no tuples yet: gives it its mask
  }
  // A built-in domain (a type's values rounded through it) stands for a
  // temporary domain of its kind.
  if (WdbTempDomOf(dom)) dom = utlTempDomCreate(env, dom);
  return al_rel_create_att(env, *plXlatRid, dom, REL_ATT_NORMAL);
}

bool RoundResult(int64_t lDstType, int64_t lSrcType) {
  const uint32_t dst = typeClass(lDstType), src = typeClass(lSrcType);
  if (dst == unsignedT) return static_cast<uint32_t>(lSrcType) != unsignedT;
  if (isDecimalClass(dst)) return roundIntoDecimal(lDstType, src, lSrcType);
  if (isDecimalClass(src)) return roundFromDecimal(dst, lSrcType);
  switch (dst) {
    case smallintT: return src == integerT || src == unsignedT || src == floatT || src == double_floatT;
    case integerT: return src == unsignedT || src == floatT || src == double_floatT;
    case floatT: return src == double_floatT;
    default: return false;
  }
}

void qepNinsert(envblock* env, qepSo* so) {
  qepNinsertso* s = so->pstCurNode->op.pstNinsso;
  qepNinsto* t = threadRecord(so, s);
  qepNodeAction(
      env, so, [] {},
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: run(env, so, s, t); break;
          case QEPCLOSE: close(env, so, s, t); break;
          default: break;
        }
      });
}
