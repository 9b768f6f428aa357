// The projection node: runs the nodes that compute one query block in their
// fixed order, counts the block's rows into envblock.rows, and puts the
// columns that have one value for every row into temporary attributes, so
// that every result column reads like an engine column. Also the domain
// queries (COUNT, MIN, MAX, VALUE over a domain).
#include <algorithm>
#include <atomic>
#include <vector>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptoqry.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Gives qepNodeAction one step that runs the block's child nodes and one that does the block's own
// work for the phase in so->sOp. At start, offsets become pointers into thread memory, and
// single-valued and domain columns get temporary attributes. At fetch, one reference column
// decides the row count, and the single-valued columns are then filled over those rows, so the
// count has to come first. Building a domain column can publish a selector that changes the count,
// and both steps use lSelRel as their working selector. Close removes that selector and the
// block's relation.
constexpr ARG kAscendNullsLast = 114, kDescendNullsLast = 116;
constexpr ARG kMapCompose = 98, kLinearize = 136;
constexpr int64_t kDiagMessage = 6;
constexpr int64_t kNotIndexedCode = -64;
constexpr char kNotIndexed[] = "Domain is not indexed";

// Must not return: the MIN and MAX branch of qepBuildDomainAttr goes on to read the index right
// after the test that ends here.
[[noreturn]] void raise(envblock* env, excHead* rec) {
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

qepNqryto* threadRecord(qepSo* so, qepNqryso* s) {
  return reinterpret_cast<qepNqryto*>(so->pcThrmem + s->lThread);
}

// The opcode is tested before op is read as a pstNgrpso, and a block without a group node gives
// false.
bool pipelined(const qepNode* group) {
  return group && group->sOpcode == QEP_OP_GRP && (group->op.pstNgrpso->AggFlags & QEP_GRP_PIPELINED);
}

// The sequence is the same in every phase. A pipelined group node runs before pstMultiMap and
// pstPJoinExp, another one after them; the two tests on early exclude each other, so the group
// node runs once per phase. The links are optional, since qepRunChild returns at once on null.
void children(envblock* env, qepSo* so, qepNqryso* s) {
  qepRunChild(env, so, s->pstSub);
  const bool early = pipelined(s->pstGroup);
  if (early) qepRunChild(env, so, s->pstGroup);
  qepRunChild(env, so, s->pstMultiMap);
  qepRunChild(env, so, s->pstPJoinExp);
  if (!early) qepRunChild(env, so, s->pstGroup);
  qepRunChild(env, so, s->pstMultiAgg);
  qepRunChild(env, so, s->pstHaving);
  qepRunChild(env, so, s->pstPHaveExp);
  qepMthreadProject(env, so, s);
  qepRunChild(env, so, s->pstPostSub);
  qepRunChild(env, so, s->pstSelDst);
  qepRunChild(env, so, s->pstSample);
  qepRunChild(env, so, s->pstOrderby);
  qepRunChild(env, so, s->pstFirst);
  qepRunChild(env, so, s->pstSemij);
}

AID tempAttribute(envblock* env, const qepNqryto* t, DID dom) {
  return qep_rel_create_att(env, t->plQryRid ? *t->plQryRid : 0, dom, REL_ATT_NORMAL);
}

void open(envblock* env, qepSo* so, qepNqryso* s, qepNqryto* t) {
  char* thr = so->pcThrmem;
  // lConvOff marks a block that converts single values. The selector made here is the one fetch
  // fills when the reference column has none of its own.
  if (s->lConvOff) {
    t->pcConvBuff = thr + s->lConvOff;
    t->lSelRel = qep_rel_create_sel(env);
  }
  for (int64_t i = 0; i < s->sNCols; i++) {
    const qepNqryColso& c = s->astCols()[i];
    qepNqryColto& tc = t->astCols()[i];
    tc.plAtt = reinterpret_cast<uint64_t*>(thr + c.lAttOff);
    // Offset 0 means the column has no selector cell; the null pointer carries that on to fetch
    // and qepBuildDomainAttr.
    tc.plSel = c.lSelOff ? reinterpret_cast<uint64_t*>(thr + c.lSelOff) : nullptr;
    if (c.sFlags & QEP_QRYCOL_SINGLE) {
      tc.plConAtt = reinterpret_cast<uint64_t*>(thr + c.lConOff);
      *tc.plConAtt = tempAttribute(env, t, c.lDomId);
      if (c.sFlags & QEP_QRYCOL_EXPR) {
        tc.pcBuffer = thr + c.lResOff;
        tc.pcExpr = so->pstHdr->pcDataSegment + c.lExprOff;
      } else {
        // A host variable's value lies in thread memory, while a constant is read straight from
        // the plan's data segment. Neither has an expression to evaluate, so pcBuffer already
        // points at the value.
        tc.pcBuffer = ((c.sFlags & QEP_QRYCOL_HOSTVAR) ? thr : so->pstHdr->pcDataSegment) + c.lResOff;
      }
    } else if (c.sFlags & QEP_QRYCOL_DOMAIN) {
      // One selector serves the whole block: it is created here unless the conversion branch above
      // or an earlier domain column already did so.
      if (!t->lSelRel) t->lSelRel = qep_rel_create_sel(env);
      // A count is a number whatever the domain holds, so its attribute is over the unsigned
      // domain; the other functions return values of the queried domain itself.
      const DID dom = c.lExprOff == QEP_DOM_COUNT ? utlGetDomainId(env, unsignedT) : c.lDomId;
      *tc.plAtt = tempAttribute(env, t, dom);
      if (tc.plSel) *tc.plSel = 0;
    }
  }
  t->lNumRecs = 0;
}

// The single-valued column's value entered into its temporary attribute's
// domain: its identifier, 0 for NULL.
EID singleValue(envblock* env, qepSo* so, const qepNqryColso& c, qepNqryColto& tc, char* conv) {
  if (c.sFlags & QEP_QRYCOL_EXPR) expEvalExpression(env, tc.pcExpr, tc.pcBuffer, so->pcThrmem);
  int64_t indicator;
  // The buffer starts with an eight-byte indicator. Any value but 0 means NULL, and the conversion
  // below is then skipped.
  memcpy(&indicator, tc.pcBuffer, sizeof indicator);
  if (indicator != 0) return 0;
  const int64_t n = utlQlVal2N(env, static_cast<WdbDataType>(c.lDataType), conv, tc.pcBuffer);
  const DID dom = qep_rel_info(env, *tc.plConAtt, WHAT_ATT_REL_DOMS);
  VAL v{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(conv)};
  return al_dom_ent1(env, qep_rel_info(env, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &v);
}

void fetch(envblock* env, qepSo* so, qepNqryso* s, qepNqryto* t) {
  if (s->sNCols == 0) {
    t->lNumRecs = 0;
    env->rows = 0;
    return;
  }
  // The reference column is the first one that is not single-valued, or the last column when all
  // are. With the kinds single, single, plain, single it is index 2; with two single columns it is
  // index 1.
  int64_t ref = s->sNCols - 1;
  for (int64_t i = 0; i < s->sNCols; i++)
    if (!(s->astCols()[i].sFlags & QEP_QRYCOL_SINGLE)) {
      ref = i;
      break;
    }
  const qepNqryColso& rc = s->astCols()[ref];
  qepNqryColto& rt = t->astCols()[ref];
  if (rc.sFlags & QEP_QRYCOL_DOMAIN) qepBuildDomainAttr(env, s, t, ref);

  // Read after qepBuildDomainAttr, which stores lSelRel in this cell for a MIN or MAX of several
  // values. Read earlier, it would still be 0 and the rows would be counted from the column
  // instead.
  const SID sel = rt.plSel ? *rt.plSel : 0;
  CID attCol = 0;
  if (sel) {
    t->lNumRecs = al_col_info(env, qep_rel_info(env, sel, WHAT_SEL_MASK), COL_INFO_SET);
  } else {
    attCol = qep_rel_info(env, *rt.plAtt, WHAT_ATT_REL_COLS);
    t->lNumRecs = al_col_info(env, attCol, COL_INFO_ROWS);
  }
  // With no rows the single-valued expressions are not evaluated at all, so an error one of them
  // would raise does not appear.
  if (t->lNumRecs == 0) {
    env->rows = 0;
    return;
  }
  SID rows = sel;
  // Without a selector, the rows the reference column has are marked in lSelRel, so that the
  // single values land on just those rows.
  if (s->lConvOff && !sel) {
    al_col_exist(env, qep_rel_info(env, t->lSelRel, WHAT_SEL_MASK), attCol, COL_EXIST_ALL);
    rows = t->lSelRel;
  }
  for (int64_t i = 0; i < s->sNCols; i++) {
    const qepNqryColso& c = s->astCols()[i];
    if (!(c.sFlags & QEP_QRYCOL_SINGLE)) continue;
    qepNqryColto& tc = t->astCols()[i];
    // Evaluated and entered into the domain once; the one identifier is then assigned to all the
    // rows.
    const EID e = singleValue(env, so, c, tc, t->pcConvBuff);
    al_col_assign1(env, qep_rel_info(env, *tc.plConAtt, WHAT_ATT_REL_COLS), rows ? qep_rel_info(env, rows, WHAT_SEL_MASK) : 0, 0,
                   e);
  }
  env->rows = t->lNumRecs;
}

void close(envblock* env, qepNqryso* s, qepNqryto* t) {
  // This may be the same selector a domain column published through plSel. It is removed here
  // once, and the 0 keeps a second close from removing it again.
  if (t->lSelRel) {
    qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
    t->lSelRel = 0;
  }
  if (s->lQryRidOff && t->plQryRid && *t->plQryRid) {
    qep_rel_remove(env, *t->plQryRid, REL_REMOVE_RELATION);
    *t->plQryRid = 0;
  }
}

// A temporary attribute of the block over dom and its column.
CID tempColumn(envblock* env, const qepNqryto* t, DID dom) {
  return qep_rel_info(env, tempAttribute(env, t, dom), WHAT_ATT_REL_COLS);
}

// Enters text into the attribute's domain and makes it the value of row 1.
void assignText(envblock* env, AID att, CID attCol, const char* text) {
  const DID dom = qep_rel_info(env, att, WHAT_ATT_REL_DOMS);
  VAL v{strlen(text), reinterpret_cast<const uint8_t*>(text)};
  al_col_assign1(env, attCol, 0, 1, al_dom_ent1(env, qep_rel_info(env, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &v));
}

}  // namespace

bool qepPlanTraced() { return xSuppressTrace == 0 && (xTraceLevel & QEP_TRACE_PLANS); }

// qepTraverse finds its node in so->pstCurNode, so the child is put there for the call. The parent
// is put back in the last callback, which also runs when the child raises; the empty handler lets
// the error travel on.
void qepRunChild(envblock* env, qepSo* so, qepNode* child) {
  if (!child) return;
  qepNode* self = so->pstCurNode;
  so->pstCurNode = child;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { qepTraverse(env, so); }, [](excStatus_t&) {},
      [&](excStatus_t&) { so->pstCurNode = self; });
}

bool qepMthreadProject(envblock* env, qepSo* so, qepNqryso* s) {
  // Workers are considered for a fetch outside a statement block, with no parallel control already
  // in env, and with more than one processor. At least two columns must then have a node of their
  // own: three columns with one node run in sequence.
  bool parallel = so->sOp == QEPFETCH && !(so->sFlags & QEP_FLAG_NO_WORKERS) && !env->bInStmtBlock &&
                  !env->pParaCtrl && std::atomic_ref<int64_t>(x_CpuCount).load(std::memory_order_relaxed) > 1;
  if (parallel) {
    int64_t nodes = 0;
    for (int64_t i = 0; i < s->sNCols; i++)
      if (s->astCols()[i].pstNode) nodes++;
    if (xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000))
      XTracePrintf(env, "qepPARAPROJ Num: %ld  Subs: %ld\n", static_cast<long>(s->sNCols), static_cast<long>(nodes));
    parallel = nodes >= 2;
  }
  if (parallel) {
    std::vector<qepNode*> nodes;
    // Columns without a node are passed as null, so a position in the list stays the column's
    // number.
    for (int64_t i = 0; i < s->sNCols; i++) nodes.push_back(s->astCols()[i].pstNode);
    qepParaRunNodes(env, so, QEP_PARA_PROJ, nodes.data(), s->sNCols);
    return true;
  }
  for (int64_t i = 0; i < s->sNCols; i++) qepRunChild(env, so, s->astCols()[i].pstNode);
  return false;
}

// For a domain column lExprOff holds the function code and lResOff the number of values asked for.
// The branches work from selCol, in which al_dom_exist marks the domain's existing values.
void qepBuildDomainAttr(envblock* env, qepNqryso* pstSnqryso, qepNqryto* pstTnqryso, int64_t i) {
  const qepNqryColso& c = pstSnqryso->astCols()[i];
  qepNqryColto& tc = pstTnqryso->astCols()[i];
  const AID att = *tc.plAtt;
  const CID attCol = qep_rel_info(env, att, WHAT_ATT_REL_COLS);
  const int64_t fn = c.lExprOff;
  const auto asked = static_cast<uint64_t>(c.lResOff);
  const CID domCol = qep_rel_info(env, c.lDomId, WHAT_DOM_REL_COLS);
  const CID selCol = qep_rel_info(env, pstTnqryso->lSelRel, WHAT_SEL_MASK);
  al_dom_exist(env, selCol, domCol);
  const EID noIndex = al_dom_info(env, domCol, DOM_INFO_NOINDEX);
  switch (fn) {
    case QEP_DOM_COUNT: {
      char text[24];
      snprintf(text, sizeof text, "%" PRIu64, static_cast<uint64_t>(al_col_info(env, selCol, COL_INFO_SET)));
      assignText(env, att, attCol, text);
      return;
    }
    case QEP_DOM_MAX:
    case QEP_DOM_MIN: {
      if (noIndex) {
        diagAddCond(env, SQLSTATE_NOT_SUPPORTED, kDiagMessage, -1, nullptr, nullptr, -1, kNotIndexed);
        raise(env, excError(env, kNotIndexedCode, kNotIndexed));
      }
      const uint64_t count = al_col_info(env, selCol, COL_INFO_SET);
      // An empty domain leaves the attribute without rows, and fetch then reports none. COUNT
      // differs: it still delivers one row, with the text 0.
      if (count == 0) return;
      const bool min = fn == QEP_DOM_MIN;
      // One value, or no number given, needs no ordering: the index gives the least or greatest
      // directly, as row 1.
      if (asked <= 1) {
        al_col_assign1(env, attCol, 0, 1, al_dom_info(env, domCol, min ? DOM_INFO_LEAST : DOM_INFO_GREATEST));
        return;
      }
      const CID mask = tempColumn(env, pstTnqryso, 0);
      // The values are first laid out as an ordinary column of count rows, because the ordering
      // below works on rows. For a domain of 5 values and 3 asked, 5 rows are laid out and 3 kept;
      // with 8 asked, 5 remain.
      al_col_mask(env, mask, 1, count);
      const CID values = tempColumn(env, pstTnqryso, c.lDomId);
      al_col_assign(env, values, mask, selCol, 0);
      // Only the first n values are read: their groups alone, without
      // ranking every value.
      const CID map = tempColumn(env, pstTnqryso, 0);
      al_col_order_top(env, map, values, 0, domCol, min ? kAscendNullsLast : kDescendNullsLast, asked);
      al_col_linearize(env, map, kLinearize);
      al_col_map(env, attCol, map, values, 0, kMapCompose);
      // The result's tuples are those of the groups kept, best first.
      al_col_count(env, selCol, attCol, 1, static_cast<uint32_t>(std::min(asked, count)));
      if (tc.plSel) *tc.plSel = pstTnqryso->lSelRel;
      return;
    }
    case QEP_DOM_VALUE: {
      const uint64_t count = al_col_info(env, selCol, COL_INFO_SET);
      if (count == 0) return;
      const CID mask = tempColumn(env, pstTnqryso, 0);
      al_col_mask(env, mask, 1, count);
      al_col_assign(env, attCol, mask, selCol, 0);
      return;
    }
    default: return;
  }
}

void qepNqry(envblock* env, qepSo* so) {
  qepNqryso* s = so->pstCurNode->op.pstNqryso;
  qepNqryto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) {
          // These cells are cleared before the children start, so that close would find 0 and
          // null, not old memory, if open was not reached. The relation is created here too,
          // because open makes its temporary attributes in it.
          t->lSelRel = 0;
          if (s->lQrySelOff) memset(so->pcThrmem + s->lQrySelOff, 0, sizeof(uint64_t));
          t->plQryRid = nullptr;
          if (s->lQryRidOff) {
            t->plQryRid = reinterpret_cast<uint64_t*>(so->pcThrmem + s->lQryRidOff);
            *t->plQryRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
          }
        }
        children(env, so, s);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: fetch(env, so, s, t); break;
          case QEPCLOSE: close(env, s, t); break;
          default: break;
        }
      });
}
