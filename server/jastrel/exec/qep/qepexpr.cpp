// The column-expression node: one new engine column computed from up to
// three parameters (constants, host variables, trees evaluated at open, or
// columns of child nodes). Engine operators run as one column expression or
// join the queue of an enclosing multi-operation scope; casts, calendar
// functions, keys and encryption go to their own functions.
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

// The node fills the engine's record field by field; its layout is the
// engine's.
static_assert(sizeof(CEX) == 112 && offsetof(CEX, src1) == 16 && offsetof(CEX, src2) == 48 && offsetof(CEX, src3) == 80);
static_assert(sizeof(CEXV) == 32 && sizeof(VAL) == 16 && offsetof(VALS, u) == 16);

namespace {

constexpr int64_t kTextIndexed = 162;
constexpr int64_t kFreshDomainFirst = 170, kFreshDomainLast = 174;
constexpr int64_t kDiagMessage = 6;
constexpr int64_t kNullCode = -86, kTextSearchCode = -280;
constexpr uint32_t kNoRange = 273, kSmallRange = 274, kIntRange = 275;
constexpr char kEmptyText[] = "";

// Result parameters by type kind: 578/579, 580/581, any other operator.
struct ParamRow {
  WdbDataType type;
  qepExprParams cell[3];
};
// Decimal, character and varchar kinds never reach this table, because qepExprResultParams works
// theirs out from precision, scale or length first. Adding a result type means adding a row:
// without one, fetch fails its check and qepExprAggrNode returns false.
constexpr ParamRow kParamRows[] = {
    {smallintT, {{6, 0, kNoRange}, {10, 0, kNoRange}, {5, 0, kSmallRange}}},
    {integerT, {{11, 0, kNoRange}, {20, 0, kNoRange}, {10, 0, kIntRange}}},
    {unsignedT, {{20, 0, kNoRange}, {38, 0, kNoRange}, {19, 0, kNoRange}}},
    {floatT, {{0, 9, kNoRange}, {0, 16, kNoRange}, {0, 8, kNoRange}}},
    {double_floatT, {{0, 17, kNoRange}, {0, 32, kNoRange}, {0, 16, kNoRange}}},
    {timeT, {{0, 20, kNoRange}, {0, 20, kNoRange}, {0, 0, 0}}},
    {dateT, {{0, 20, kNoRange}, {0, 20, kNoRange}, {0, 0, 0}}},
    {timestampT, {{0, 20, kNoRange}, {0, 20, kNoRange}, {0, 0, 0}}},
    {intervalT, {{0, 20, kNoRange}, {0, 20, kNoRange}, {0, 0, 0}}},
};

bool tempDomain(uint64_t dom) { return dom >= TEMP_DOM_INTEGER && dom <= TEMP_DOM_NATURAL; }

// The value-by-value functions read the column's own values: no translation.
bool readsOwnValues(int64_t op) {
  // Each operator accepted here is one that fetch hands to its own function. The reverse does not
  // hold: 71, 72, 73, 1142, 1167, 1201, 1202 and 1206 have their own functions too, yet still take
  // the translated attribute.
  switch (op) {
    case 74: case 87: case 1074: case 1122: case 1141: case 1143: case 1188:
    case 1210: case 1211: case 5710: case 5711: case 5730:
      return true;
    default:
      return op >= 77 && op <= 83;
  }
}

// The plan record s holds offsets only. Adding them to so->pcThrmem gives this thread's own state,
// so nothing here writes to the plan.
qepNexprto* threadRecord(qepSo* so, qepNexprso* s) { return reinterpret_cast<qepNexprto*>(so->pcThrmem + s->lThread); }

void open(envblock* env, qepSo* so, qepNexprso* s, qepNexprto* t) {
  t->plResltAtt = reinterpret_cast<uint64_t*>(so->pcThrmem + s->lResltAttOff);
  t->plResltRid = reinterpret_cast<uint64_t*>(so->pcThrmem + s->lRidOff);
  // Offset 0 means the node has no selection slot. The slot itself may also hold 0, so readers
  // test both the pointer and the value.
  t->plSel = s->lSelOff ? reinterpret_cast<uint64_t*>(so->pcThrmem + s->lSelOff) : nullptr;
  for (int64_t i = 0; i < s->sNParams; i++) {
    const qepNexprparamso& p = s->astParams()[i];
    qepNexprparamto& tp = t->astParams()[i];
    if (p.sFlag) {
      qepOpenValue(env, so, p.sFlag, p.lOffset, p.lType, &tp.pcVal, &tp.pcBuf);
    } else {
      // Only the address of the child's attribute slot is kept. The id is read in source at fetch
      // time, so the child may fill or replace it after this node has opened.
      tp.plAtt = reinterpret_cast<uint64_t*>(so->pcThrmem + p.lAttOff);
    }
  }
  // A null pstMultiExp makes multi_col_expr run the expression at once instead of queueing it.
  t->pstMultiExp = s->lMultiExpOff ? reinterpret_cast<qepMultiExp*>(so->pcThrmem + s->lMultiExpOff) : nullptr;

  DID dom = s->lResltDomId;
  if (!tempDomain(dom)) {
    const int64_t vtype = al_dom_info(env, qep_rel_info(env, dom, WHAT_DOM_REL_COLS), DOM_INFO_TYPE);
    // For value types 170 to 174, both ends included, the result gets a temporary domain of its
    // own instead of the planned one.
    if (vtype >= kFreshDomainFirst && vtype <= kFreshDomainLast) dom = qep_rel_create_dom(env, vtype, REL_CREATE_TEMPORARY);
  }
  *t->plResltAtt = qep_rel_create_att(env, *t->plResltRid, dom, REL_ATT_NORMAL);
}

void close(envblock* env, qepNexprso* s, qepNexprto* t) {
  for (int64_t i = 0; i < s->sNParams; i++) {
    qepNexprparamto& tp = t->astParams()[i];
    // Only the conversion buffer belongs to the session heap. The slot behind pcVal lies in the
    // data segment, thread memory or the call heap and must not be freed here.
    if (tp.pcBuf) hpFree(env, x_SessHeap, tp.pcBuf);
    // Clearing the pointer lets a repeated close find nothing to free.
    tp.pcBuf = nullptr;
  }
}

// Source i of the CEX from parameter i.
void source(envblock* env, qepNexprso* s, qepNexprto* t, int64_t i, CEXV* v) {
  const qepNexprparamso& p = s->astParams()[i];
  qepNexprparamto& tp = t->astParams()[i];
  if (p.sFlag) {
    int64_t indicator;
    // A value slot starts with an eight-byte null indicator, and any nonzero value there counts as
    // NULL.
    memcpy(&indicator, tp.pcVal, sizeof indicator);
    if (indicator != 0) excRaiseState(env, SQLSTATE_NULL_IN_NOT_NULL, kNullCode, "NULL not allowed");
    const auto type = static_cast<WdbDataType>(p.lType);
    // Column 0 marks a constant, and it changes the meaning of dom: for a constant dom is the
    // value type, for a column it is the domain column. Code that reads dom must look at col
    // first.
    v->col = 0;
    v->dom = static_cast<EID>(utlQlType2N(type));
    const int64_t len = utlQlVal2Corvane(env, type, tp.pcBuf, tp.pcVal, 0);
    // A fixed-length binary constant always has bytes. An empty varbinary
    // value is a user's and a large object's descriptor counts 0: neither
    // is checked.
    if (TypeType(type) == binaryT && WdbTypeLength(type) != 0) XCHECK(env, len > 0);
    v->val.len = static_cast<uint64_t>(len);
    // The source points into pcBuf and does not own the bytes. A queued expression still refers to
    // them, so the buffer has to last until the queue has run.
    v->val.val = reinterpret_cast<const uint8_t*>(tp.pcBuf);
    return;
  }
  AID att = *tp.plAtt;
  // The call gets the address of the local copy, so a translated attribute never overwrites the id
  // in the child's slot.
  if (!readsOwnValues(s->lOper)) utlChkXlateNoIndex(env, *t->plResltRid, &att, t->plSel ? *t->plSel : 0);
  v->col = qep_rel_info(env, att, WHAT_ATT_REL_COLS);
  v->dom = qep_rel_info(env, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
  v->val.len = 0;
  v->val.val = nullptr;
}

void fetch(envblock* env, qepNexprso* s, qepNexprto* t) {
  const int64_t op = s->lOper;
  // Key generation and encryption work from the node's records directly, so they leave before the
  // CEX is built and before the result type is checked.
  if (op == QEP_EXPR_GENKEY) {
    expGenKey(env, s, t);
    return;
  }
  if (op == QEP_EXPR_ENCRYPT || op == QEP_EXPR_DECRYPT) {
    expNcrypt(env, s, t, op);
    return;
  }

  CEX cex;
  qepExprParams params{};
  const bool resultTypeInTable = qepExprResultParams(s->lResltType, op, &params);
  XCHECK(env, resultTypeInTable);
  cex.param1 = params.param1;
  cex.param2 = params.param2;
  cex.param3 = params.param3;
  CEXV* srcs[3] = {&cex.src1, &cex.src2, &cex.src3};
  // Clearing all three sources gives unused ones column 0, which the domain test below skips.
  for (CEXV* v : srcs) *v = CEXV{0, 0, VAL{0, nullptr}};
  for (int64_t i = 0; i < s->sNParams && i < 3; i++) source(env, s, t, i, srcs[i]);

  // The engine enters no result into a domain it reads an operand's values
  // from (SET b = b + 1 over b's own domain): such a result goes into a
  // fresh temporary domain of the same value type, once, and its consumer
  // translates it as it translates any other domain.
  CID resDomCol = qep_rel_info(env, qep_rel_info(env, *t->plResltAtt, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
  for (const CEXV* v : srcs) {
    // Constants are skipped because their dom is a value type, which could equal a domain column's
    // number by chance.
    if (v->col == 0 || v->dom != resDomCol) continue;
    const DID fresh = qep_rel_create_dom(env, al_dom_info(env, resDomCol, DOM_INFO_TYPE), REL_CREATE_TEMPORARY);
    *t->plResltAtt = qep_rel_create_att(env, *t->plResltRid, fresh, REL_ATT_NORMAL);
    // The new domain column must replace the old one here, since the code below takes the value
    // type from it and passes it to the engine as the result's domain.
    resDomCol = qep_rel_info(env, fresh, WHAT_DOM_REL_COLS);
    break;
  }
  // Read only after the loop, which may have replaced the result attribute.
  const AID resAtt = *t->plResltAtt;
  const CID resCol = qep_rel_info(env, resAtt, WHAT_ATT_REL_COLS);

  if (op == QEP_EXPR_LTRIM || op == QEP_EXPR_RTRIM || op == QEP_EXPR_TRIM || op == QEP_EXPR_CONCAT) {
    const auto vtype = static_cast<EID>(al_dom_info(env, resDomCol, DOM_INFO_TYPE));
    cex.src3 = CEXV{0, vtype, VAL{0, reinterpret_cast<const uint8_t*>(kEmptyText)}};
    // A constant operand takes the value type of the result's domain in place of its own declared
    // type; a column keeps its domain column.
    if (cex.src1.col == 0) cex.src1.dom = vtype;
    if (cex.src2.col == 0) cex.src2.dom = vtype;
  } else if (op == QEP_EXPR_RELEVANCE) {
    // A column's value type has to be looked up through its domain, while a constant carries it in
    // dom already.
    const int64_t vtype = cex.src1.col ? al_dom_info(env, cex.src1.dom, DOM_INFO_TYPE) : static_cast<int64_t>(cex.src1.dom);
    if (vtype != kTextIndexed)
      excRaiseState(env, SQLSTATE_DOMAIN_NO_TEXT_SEARCH, kTextSearchCode, "Domain not altered for text search");
    // The second operand moves to src3 before src2 is overwritten with the names domain; in the
    // other order it would be lost.
    cex.src3 = cex.src2;
    ddDomain* names = ddLookupDomainByName(env, nullptr, "SYSTEM", "_NAMES");
    if (!names) excRaiseState(env, SQLSTATE_DOMAIN_NO_TEXT_SEARCH, kTextSearchCode, "Names domain not found");
    // The id is copied while the cache entry is still pinned, as the entry must not be read after
    // caUnpin.
    const DID namesDom = names->DomId;
    caUnpin(env, names, false);
    cex.src2 = CEXV{0, qep_rel_info(env, namesDom, WHAT_DOM_REL_COLS), VAL{0, nullptr}};
  }

  VAL sel{0, nullptr};
  // Here sel.len carries the id of the selection's mask column, not a length; 0 means no
  // selection.
  if (t->plSel && *t->plSel) sel.len = qep_rel_info(env, *t->plSel, WHAT_SEL_MASK);

  switch (op) {
    case 71: case 72: case 73: case 1201: case 1202: case 1206:
      expCast2Num(env, t, &cex, &sel, s);
      break;
    case 74: expCast2Time(env, t, &cex, &sel); break;
    case 87: expCast2TS(env, t, &cex, &sel); break;
    case 1074: expInts2Date(env, t, &cex, &sel); break;
    case 1141: case 1143: expCast2Date(env, t, &cex, &sel, op); break;
    case 1142: case 1188: expCast2Char(env, t, &cex, &sel, s); break;
    case 1122: expDigits(env, t, &cex, &sel, s->lResltType); break;
    case 77: case 78: case 79: case 80: case 81: case 82: case 83:
      expCalcDuration(env, t, &cex, &sel, op);
      break;
    case 5710: case 5711: expCalcDay(env, t, &cex, &sel, op); break;
    case 1167: expRoundNum(env, t, &cex, &sel); break;
    case 5730: expInitcap(env, t, &cex, &sel, s->lResltType); break;
    case 1210: case 1211: expPadString(env, s, t, &cex, &sel); break;
    // Any operator without a case goes to the engine under its own number. Apart from 1167, whose
    // final division also goes through multi_col_expr, this is the path that can join the queue.
    default: multi_col_expr(env, t->pstMultiExp, resCol, resDomCol, &cex, &sel, static_cast<ARG>(op)); break;
  }
}

}  // namespace

void qepOpenValue(envblock* env, qepSo* so, int64_t sFlag, int64_t lOffset, int64_t lType, char** pcVal, char** pcBuf) {
  // The flags are tested in this order and the first match wins. One of the three must be set,
  // because *pcVal is written only in these branches.
  if (sFlag & QEP_EXPR_CONSTANT) {
    *pcVal = so->pstHdr->pcDataSegment + lOffset;
  } else if (sFlag & QEP_EXPR_HOSTVAR) {
    *pcVal = so->pcThrmem + lOffset;
  } else if (sFlag & QEP_EXPR_TREE) {
    // Lives in the call heap until the request ends.
    const int64_t size = expSlotSize(lType);
    *pcVal = static_cast<char*>(hpAlloc(env, x_CallHeap, size));
    memset(*pcVal, 0, static_cast<size_t>(size));
    // The tree is evaluated once, at open; each later fetch reads the same slot.
    expEvalExpression(env, so->pstHdr->pcDataSegment + lOffset, *pcVal, so->pcThrmem);
  }
  *pcBuf = static_cast<char*>(hpAlloc(env, x_SessHeap, utlGetDispSize(static_cast<WdbDataType>(lType))));
}

EID qepSlotEntity(envblock* env, int64_t lType, char* pcBuf, const char* pcVal, CID domCol) {
  int64_t indicator;
  memcpy(&indicator, pcVal, sizeof indicator);
  // NULL is never entered into the domain; entity 0 stands for it.
  if (indicator != 0) return 0;
  const auto type = static_cast<WdbDataType>(lType);
  const int64_t n = utlQlVal2N(env, type, pcBuf, pcVal);
  VAL v{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(pcBuf)};
  if (TypeType(type) == binaryT && WdbTypeLength(type) == 0) {
    // A large value: the buffer holds the block, which starts with its length.
    const uint8_t* block;
    // The buffer holds a pointer to the block, not the block's bytes. The value passed on begins
    // at the block's length word, not after it.
    memcpy(&block, pcBuf, sizeof block);
    uint64_t len;
    memcpy(&len, block, sizeof len);
    v = VAL{len, block};
  }
  return al_dom_ent1(env, domCol, DOM_ENT_ENTER, &v);
}

bool qepExprResultParams(int64_t lResltType, int64_t lOper, qepExprParams* out) {
  const auto type = static_cast<WdbDataType>(lResltType);
  // Types with any of the top four bits set keep their parameters in the lower bits, so only the
  // top bits name the kind. Other types are compared whole.
  const WdbDataType kind = (type & 0xF0000000u) ? static_cast<WdbDataType>(type & 0xF0000000u) : type;
  const int col = (lOper == QEP_EXPR_ADD || lOper == QEP_EXPR_SUB) ? 0 : (lOper == QEP_EXPR_MUL || lOper == QEP_EXPR_DIV) ? 1 : 2;
  if (kind == decimalT) {
    const uint32_t p = WdbTypePrecision(type), sc = WdbTypeScale(type);
    // Used only when the precision is 0. Scale 2 gives 3 for add and subtract, 4 for multiply and
    // divide, 2 otherwise; scale 30 doubles to 60 and is held at 51. With precision 10 and scale 2
    // the result is {10, 2, 273} for every operator.
    const uint32_t frac[3] = {sc + 1, 2 * sc < 51 ? 2 * sc : 51, sc};
    *out = p > 49 ? qepExprParams{0, 50, kNoRange} : p > 0 ? qepExprParams{p, sc, kNoRange} : qepExprParams{0, frac[col], kNoRange};
    return true;
  }
  if (kind == characterT || kind == varcharT) {
    *out = {WdbTypeLength(type), 0, 0};
    return true;
  }
  for (const ParamRow& r : kParamRows)
    if (r.type == kind) {
      *out = r.cell[col];
      return true;
    }
  return false;
}

int64_t multi_col_expr(envblock* env, qepMultiExp* m, CID dst, CID ddom, CEX* src, VAL* sel, ARG exprop) {
  if (!m) return al_col_expr(env, dst, ddom, src, sel, exprop);
  const int64_t k = m->Cnt;
  // The queue's engine columns count from 1 and its C arrays from 0: the first expression goes to
  // row 1 of dsts and ddoms but to srcs[0]. The arrays must already have room for entry k.
  al_col_assign1(env, m->dsts, 0, static_cast<TID>(k + 1), dst);
  al_col_assign1(env, m->ddoms, 0, static_cast<TID>(k + 1), ddom);
  // This copies the record but not the constant bytes its sources point to.
  memcpy(m->srcs[k], src, sizeof(CEX));
  *m->sels[k] = *sel;
  m->exprops[k] = exprop;
  // The count moves last, so an entry is counted only once all its parts are stored.
  m->Cnt = k + 1;
  return 0;
}

bool qepExprAggrNode(envblock* env, qepSo* so, qepNode* node, AGGREXNODE* out, CID* resDom) {
  qepNexprso* s = node->op.pstNexprso;
  qepNexprto* t = threadRecord(so, s);
  const int64_t op = s->lOper;
  // The result attribute must exist, so the node has to be open. Operator 581 is turned away
  // although it shares parameters with 580.
  if ((op != 578 && op != 579 && op != 580) || s->sNParams != 2 || !t->plResltAtt || !*t->plResltAtt) return false;
  qepExprParams params{};
  if (!qepExprResultParams(s->lResltType, op, &params)) return false;
  *out = AGGREXNODE{};
  out->exprop = static_cast<uint32_t>(op);
  out->param1 = params.param1;
  out->param2 = params.param2;
  out->param3 = params.param3;
  *resDom = qep_rel_info(env, qep_rel_info(env, *t->plResltAtt, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
  out->rtype = static_cast<uint32_t>(al_dom_info(env, *resDom, DOM_INFO_TYPE));
  if (t->plSel && *t->plSel) out->sel = qep_rel_info(env, *t->plSel, WHAT_SEL_MASK);
  for (int64_t i = 0; i < 2; i++) {
    const qepNexprparamso& p = s->astParams()[i];
    AGGREXSRC& a = out->src[i];
    if (p.sFlag) {
      int64_t indicator;
      memcpy(&indicator, t->astParams()[i].pcVal, sizeof indicator);
      // Tested before source is called, which would raise an error on NULL where this function has
      // to return false.
      if (indicator != 0) return false;  // the column's run refuses it
      CEXV v;
      source(env, s, t, i, &v);
      a = AGGREXSRC{AGGREX_LITERAL, 0, 0, v.dom, v.val};
    } else if (p.pstNode) {
      // Only the kind is set for a child node; the other fields of this source keep the zeros from
      // the reset of *out.
      a.kind = AGGREX_NODE;
    } else {
      CEXV v;
      source(env, s, t, i, &v);
      a = AGGREXSRC{AGGREX_COLUMN, 0, v.col, v.dom, VAL{0, nullptr}};
    }
  }
  return true;
}

void qepNexpr(envblock* env, qepSo* so) {
  qepNexprso* s = so->pstCurNode->op.pstNexprso;
  qepNexprto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        // The buffers are cleared before any child starts, so if a start fails partway, close
        // frees only what was really allocated.
        if (so->sOp == QEPSTART)
          for (int64_t i = 0; i < s->sNParams; i++) t->astParams()[i].pcBuf = nullptr;
        for (int64_t i = 0; i < s->sNParams; i++) qepRunChild(env, so, s->astParams()[i].pstNode);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: fetch(env, s, t); break;
          case QEPCLOSE: close(env, s, t); break;
          default: break;
        }
      });
}
