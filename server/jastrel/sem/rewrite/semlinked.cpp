// Linked and remote tables: each one's remote query built (a SELECT * over
// the table, or the link's stored definition), the tables the same remote
// server reads, the block's one-table conjuncts the remote dialect writes
// and a single-table block moved into it, and its projection narrowed to the
// columns the block reads, whose list it keeps for the plan.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/analysis/semremoteint.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/analysis/semview.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {

using semoptint::argumentOf;
using semoptint::colOf;
using semoptint::linked;
using semoptint::newNode;
using semoptint::nextCol;
using semoptint::outerOf;
using semoptint::setLink;

constexpr XLONG kPassThrough = 679;
// kFolded is kShifted plus the 0x1 bit, so a test for it must compare both bits: a column that was
// only renumbered carries 0x200 as well. kMovedToLink in semjoinnest.cpp uses that same bit.
constexpr XLONG kFirstTabRef = 0x80, kShifted = 0x200, kFolded = 0x201;

int64_t connectNotSetUp(envblock* env, EngApiCA*, int64_t) { excRaiseError(env, -1, "rmtConnect not set up"); }
// The pointer is never null: it starts at a function that raises an error, and semSetRemoteConnect
// puts that function back when it is given null. Callers can therefore invoke it without a test.
std::atomic<semRmtConnectFn> g_connect{connectNotSetUp};

void trace(envblock* env, const char* text) {
  if (XTraced(0x1) && !PCI_Enabled) XTracePrintf(env, "%s", text);
}

[[noreturn]] void remoteTableGone(envblock* env, int64_t id) {
  diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, diagObjectTypes::Table, id, nullptr, nullptr, -1,
              "Remote table does not exist");
  excRaiseError(env, -280, "Remote table does not exist");
}

// Returns an empty string where the link has no target, so the result can be put into SQL text
// directly. headingOf keeps the null, which newField takes to mean no heading.
const char* text(const XLONG* n, XLONG word) {
  const char* s = static_cast<const char*>(semLinkTarget(n, word, semRelativePtr, nullptr));
  return s ? s : "";
}

bool passThrough(const XLONG* R) { return R[0] == kPassThrough; }
bool grouped(const XLONG* R) { return R[semQUERY_rpGroupBy] || R[semQUERY_bHasGroups]; }

XLONG* newField(envblock* env, MOB Mob, XLONG tag, XLONG type, XLONG origtype, XLONG domain, const char* heading) {
  XLONG* f = newNode(env, Mob, semPROJCOL_Size);
  f[semPROJNODE_tag] = tag;
  f[semPROJNODE_type] = type;
  f[semPROJNODE_origtype] = origtype;
  f[semPROJNODE_domain] = domain;
  if (heading) setLink(f, semPROJNODE_rpszHeading, semAn().semCopyText(env, Mob, heading));
  return f;
}

const char* headingOf(XLONG* f) {
  return static_cast<const char*>(semLinkTarget(f, semPROJNODE_rpszHeading, semRelativePtr, nullptr));
}

bool isNullConst(const XLONG* e) { return e && e[0] == semTAG_PCON && e[semPCON_isnull]; }

// The walk record of FindLinkedTableRefs.
struct LinkRefsInfo {
  envblock* envptr;
  MOB Mob;
  XLONG* pcQuery;
  XLONG* pcTable;
  XLONG* R;
  semFedInfo fed;
  XLONG* pcWhere;  // the WHERE root still to be taken apart, or null
  bool bGrouped;
  bool bPassThrough;
  LinkedList_t* list;
};

semWalkDir_t FindLinkedTableRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                 XLONG* pcLink, semOrder_t eMode, void* pInfo);

// Lists the columns under a condition that stays in the block, using the same callback as the main
// walk. This does not lead back into moveConjuncts, because pcWhere is cleared before that
// function runs.
void listRefs(LinkRefsInfo* s, XLONG* node) {
  semWalkTree(s->envptr, reinterpret_cast<char*>(node), semBOOLEANOP, FindLinkedTableRefs, s, semPreOrder,
              semRelativePtr, nullptr);
}

// A range predicate names its column: in the remote query that column must
// be projected as a plain column.
bool rangeStaysOnAColumn(XLONG* R, XLONG* item) {
  if (item[0] != semTAG_PREDRANGE) return true;
  const semCSTNode_t* c = colOf(linked(item, semPREDRANGE_rpCol));
  XLONG* f = c ? GetProjItem(linked(R, semQUERY_rpProj), c->sColId) : nullptr;
  XLONG* arg = f ? linked(f, semPROJNODE_rpArg) : nullptr;
  return f && f[semPROJNODE_tag] == semTAG_PROJCOL && arg && arg[0] == semTAG_CSL;
}

// The block's WHERE conjuncts that read only the table and that the remote
// server can be sent move into the remote query; the others stay, in order.
void moveConjuncts(LinkRefsInfo* s, XLONG* where) {
  envblock* env = s->envptr;
  const int64_t tin = s->pcTable[semTABLE_tin];
  std::vector<XLONG*> items;
  if (where[0] == semTAG_AND) {
    where[0] = semTAG_AND;
    for (XLONG i = 0; i < where[semPANDN_nItems]; ++i) items.push_back(linked(where, semPANDN_rpFirst + i));
  } else {
    items.push_back(where);
  }
  // A remote query that limits its rows takes no condition from outside.
  const bool open = !semBlockLimitsRows(s->R);
  NodeInfo_t* moved = nullptr;
  NodeInfo_t* movedTail = nullptr;
  std::vector<XLONG*> kept;
  for (XLONG* item : items) {
    int64_t nSub = 0;
    // The order of the tests matters: semIsOneTabPred sets nSub, which semQueryProjectionsAreOK
    // then takes. The last call tries to write the condition in the remote dialect, and zero means
    // that it cannot be written.
    const bool move = open && rangeStaysOnAColumn(s->R, item) && semIsOneTabPred(env, tin, item, &nSub, -1) &&
                      semQueryProjectionsAreOK(env, nullptr, s->R, nSub, false) &&
                      semAn().semAllExpr2String(env, nullptr, &s->fed, reinterpret_cast<const char*>(item)) != 0;
    if (!move) {
      kept.push_back(item);
      listRefs(s, item);
      continue;
    }
    auto* e = static_cast<NodeInfo_t*>(mobAlloc(env, s->Mob, sizeof(NodeInfo_t)));
    *e = NodeInfo_t{};
    e->stype = semPREDEXPR;
    e->left = item;
    (movedTail ? movedTail->TopLevelNext : moved) = e;
    movedTail = e;
  }
  if (!moved) return;
  if (XTraced(0x1) && !PCI_Enabled)
    XTracePrintf(env, "MPP Sem (%ld/%ld) Predicates To Link Table: %ld\n",
                 static_cast<long>(items.size() - kept.size()), static_cast<long>(items.size()),
                 static_cast<long>(s->pcTable[semTABLE_obid]));
  // If the remote query groups, the block's condition applies to the grouped result and must
  // become a HAVING; as a WHERE it would filter rows before they are grouped.
  const int64_t clause = s->bGrouped ? semQUERY_rpHaving : semQUERY_rpWhere;
  setLink(s->R, clause, semBoolExprForInnerQuery(env, s->R, moved, clause, s->Mob, &s->fed));
  // With nothing left the WHERE link is cleared, and BuildColListForLink relies on this to see
  // that the block has no condition of its own any more.
  if (kept.empty()) {
    s->pcQuery[semQUERY_rpWhere] = 0;
    return;
  }
  // A fresh AND node is built even for one remaining conjunct: of three conjuncts with two moved,
  // it holds a single item. Its size is the header up to semPANDN_rpFirst plus one word per item.
  XLONG* w = newNode(env, s->Mob, semPANDN_rpFirst + static_cast<int64_t>(kept.size()));
  w[semPANDN_tag] = semTAG_AND;
  w[semPANDN_nItems] = static_cast<XLONG>(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) setLink(w, semPANDN_rpFirst + static_cast<XLONG>(i), kept[i]);
  setLink(s->pcQuery, semQUERY_rpWhere, w);
}

semWalkDir_t FindLinkedTableRefs(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                                 XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<LinkRefsInfo*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  switch (eType) {
    case semBOOLEANOP:
      // If this is not the WHERE root, or the table has rpRstrMeta set, or the query is a
      // pass-through, nothing moves and the walk goes on down, listing the columns of the
      // condition as it finds them.
      if (n != s->pcWhere || s->pcTable[semTABLE_rpRstrMeta] || s->bPassThrough) return semContinue;
      s->pcWhere = nullptr;
      moveConjuncts(s, n);
      // moveConjuncts has already listed what stays, so going further down would also list the
      // columns of the moved conjuncts.
      return semStopDescent;
    // Symbol lists hold columns whether or not they are read, so descending into them would list
    // too much. Subqueries, unions and nested tables are skipped as well; references from inner
    // blocks to this table are picked up through their outer links in BuildColListForLink.
    case semCOLUMN_SYMBOL_LIST:
    case semQUERY_SYMBOL_LIST:
    case semSUBQUERYEXPR:
    case semUNION:
    case semNESTEDTABLE:
      return semStopDescent;
    case semCSL:
    case semCSTNODE: {
      auto* c = reinterpret_cast<semCSTNode_t*>(pcNode);
      if (c->shInstanceNum == s->pcTable[semTABLE_tin]) InsertColListRef(s->envptr, &s->list, s->Mob, c);
      return semContinue;
    }
    default:
      return semContinue;
  }
}

// The block computed by the remote query: its fields, aggregates, grouping,
// DISTINCT, sample or fetch-first clause; the block then reads the results
// as new columns of the table's instance. False changes nothing.
bool FoldGroupsToRmt(envblock* envptr, MOB Mob, XLONG* pcQuery, XLONG* R, int64_t lSrvType, int64_t ConnId,
                     semCSTNode_t* pCSL, int64_t Tin) {
  semFedInfo fed{lSrvType, ConnId, -1, -1};
  XLONG* order = linked(pcQuery, semQUERY_rpOrderBy);
  for (XLONG* o = order; o; o = linked(o, semORDERBY_next))
    if (o[semORDERBY_colSpecd] == semTAG_PCOL) {
      trace(envptr, "MPP Sem Order By Unprojected Column Return\n");
      return false;
    }
  if (!semQueryProjectionsAreOK(envptr, nullptr, R, 0, false)) {
    trace(envptr, "MPP Sem Remote Query Projection Return\n");
    return false;
  }
  XLONG* proj = linked(pcQuery, semQUERY_rpProj);
  if (!proj) return false;
  for (XLONG* f = proj; f; f = linked(f, semPROJNODE_next)) {
    if (f[semPROJNODE_tag] == semTAG_PROJEXPR_AGG) {
      trace(envptr, "MPP Sem Query Aggregate Expression Return\n");
      return false;
    }
    XLONG* arg = linked(f, semPROJNODE_rpArg);
    // A NULL constant needs no check against the remote dialect. Its field is given an integer
    // type later, when the block's new column is made.
    if (!isNullConst(arg) && !semAn().semAllExpr2String(envptr, nullptr, &fed, reinterpret_cast<const char*>(arg))) {
      trace(envptr, "MPP Sem Query Projection Return\n");
      return false;
    }
  }

  R[semQUERY_bDistinct] = pcQuery[semQUERY_bDistinct];
  XLONG* head = nullptr;
  XLONG* tail = nullptr;
  XLONG n = 0;
  // The new projection is chained up on the side, and R keeps its old one until the list is
  // complete, because R is passed to semInnerProjExpand for each argument.
  auto append = [&](XLONG* f) {
    if (tail)
      setLink(tail, semPROJNODE_next, f);
    else
      head = f;
    tail = f;
    ++n;
  };
  for (XLONG* f = proj; f; f = linked(f, semPROJNODE_next)) {
    const XLONG tag = f[semPROJNODE_tag];
    XLONG* arg = linked(f, semPROJNODE_rpArg);
    XLONG* rf = newField(envptr, Mob, semTAG_PROJEXPR, f[semPROJNODE_type], f[semPROJNODE_origtype], 0, headingOf(f));
    if (tag == semTAG_PROJAGG && arg && arg[0] == semTAG_PAGG) {
      const XLONG op = arg[semAGGRLIST_op];
      semResult_t r{static_cast<WdbDataType>(arg[semAGGRLIST_resultType]), 0, nullptr};
      // An aggregate marked semSPECAGGR has no argument to expand, so r keeps a null expression.
      // For the others, the type of the original argument fills in when the expanded one has none.
      if (arg[semAGGRLIST_parameterType] != semGetTag(semSPECAGGR)) {
        const semResult_t a = argumentOf(linked(arg, semEXPRAGGR_rpExpr));
        r = argumentOf(semInnerProjExpand(envptr, linked(arg, semEXPRAGGR_rpExpr), R, 0, Mob, &fed));
        if (!r.stype) r.stype = a.stype;
      }
      rf[semPROJNODE_tag] = semTAG_PROJAGG;
      setLink(rf, semPROJNODE_rpArg,
              semAn().semInsertAggSym(envptr, op, static_cast<WdbDataType>(arg[semAGGRLIST_resultType]), &r, R, Mob));
      R[semQUERY_bHasGroups] = 1;
      // The counting functions and semONEOFFUN set 0x2 and the rest set 0x1. The bits are added,
      // so a query with COUNT and SUM ends with both.
      R[semQUERY_AggFlags] |= (op == semCOUNTFUN || op == semCOUNTALLFUN || op == semONEOFFUN) ? 0x2 : 0x1;
    } else {
      XLONG* t = semInnerProjExpand(envptr, arg, R, 0, Mob, &fed);
      // A plain column stays one only if R projects a plain column there. If R computes it, the
      // field remains a PROJEXPR and its expression is wrapped, unless it is wrapped already.
      if (tag == semTAG_PROJCOL && t && t[0] == semTAG_CSL) {
        rf[semPROJNODE_tag] = semTAG_PROJCOL;
        colOf(t)->lFlag |= 0x1;
        rf[semPROJNODE_domain] = colOf(t)->DomainId;
      } else if (tag == semTAG_PROJCON) {
        rf[semPROJNODE_tag] = semTAG_PROJCON;
      } else if (t && t[0] != semTAG_PSM_EXPR) {
        const semResult_t w{static_cast<WdbDataType>(f[semPROJNODE_type]), 0, t};
        t = semWrapInPsmExpr(envptr, Mob, &w);
      }
      setLink(rf, semPROJNODE_rpArg, t);
    }
    append(rf);
  }
  // Fields after this count exist only for grouping. In SELECT COUNT(*) grouped by an unprojected
  // x, nOwn is 1, x is appended as field 2, and the group entry is changed to refer to position 2.
  // Groups that were positional already stay valid, because the block's own fields keep their
  // order.
  const XLONG nOwn = n;
  XLONG* groups = linked(pcQuery, semQUERY_rpGroupBy);
  for (XLONG* g = groups; g; g = linked(g, semGROUPBY_next)) {
    if (g[semGROUPBY_colSpecd] != semTAG_PCOL) continue;
    XLONG* t = semInnerProjExpand(envptr, linked(g, semGROUPBY_rpCST), R, 0, Mob, &fed);
    // R has been altered by now, so returning false is no longer possible and the error is raised
    // instead.
    if (!t || t[0] != semTAG_CSL) excRaiseError(envptr, -213, "FoldGroupsToRmt(): a grouping column is no column");
    const semCSTNode_t* c = colOf(t);
    XLONG* rf = newField(envptr, Mob, semTAG_PROJCOL, c->stype, c->stype, c->DomainId, c->ColName);
    colOf(t)->lFlag |= 0x1;
    setLink(rf, semPROJNODE_rpArg, t);
    append(rf);
    g[semGROUPBY_colSpecd] = semTAG_PROJEXPR;
    g[semGROUPBY_projPos] = n;
  }
  setLink(R, semQUERY_rpProj, head);
  R[semQUERY_nProjFields] = n;
  if (groups) {
    // The group entries are handed over, not copied, so the block must give up its link to them;
    // otherwise it would group the already grouped rows again.
    setLink(R, semQUERY_rpGroupBy, groups);
    R[semQUERY_bHasGroups] = 1;
    pcQuery[semQUERY_rpGroupBy] = 0;
    pcQuery[semQUERY_bHasGroups] = 0;
    pcQuery[semQUERY_AggFlags] = 0;
  }
  if (XLONG* sample = linked(pcQuery, semQUERY_rpWithSample)) {
    setLink(R, semQUERY_rpWithSample, sample);
    pcQuery[semQUERY_rpWithSample] = 0;
  } else if (XLONG* fetch = linked(pcQuery, semQUERY_rpFetchFirst)) {
    setLink(R, semQUERY_rpFetchFirst, fetch);
    pcQuery[semQUERY_rpFetchFirst] = 0;
    // The ordering decides which rows come first, so it has to travel with a fetch-first whose
    // semSAMPLE_den is zero. In other cases the block keeps its ORDER BY and sorts what it
    // receives.
    if (!fetch[semSAMPLE_den] && order) {
      setLink(R, semQUERY_rpOrderBy, order);
      pcQuery[semQUERY_rpOrderBy] = 0;
    }
  }

  semCSTNode_t* cursor = nullptr;
  for (semCSTNode_t* c = pCSL; c && !cursor; c = nextCol(c))
    if (c->shInstanceNum == Tin) cursor = c;
  XLONG p = 0;
  for (XLONG* f = proj; f && p < nOwn; f = linked(f, semPROJNODE_next)) {
    ++p;
    XLONG* arg = linked(f, semPROJNODE_rpArg);
    // Field p of the block now reads column p of the remote result. The field nodes stay in place
    // and only their arguments change, so positions used elsewhere in the block still hold.
    semCSTNode_t* c = InitNewCol(envptr, pcQuery, Tin, f[semPROJNODE_type], p, pCSL, Mob, kFolded);
    if (f[semPROJNODE_tag] == semTAG_PROJAGG && arg && arg[0] == semTAG_PAGG)
      arg[semAGGRLIST_parameterType] = semGetTag(semSPECAGGR);
    if (isNullConst(arg)) c->stype = integerT;
    f[semPROJNODE_tag] = semTAG_PROJCOL;
    setLink(f, semPROJNODE_rpArg, c);
  }
  // The old symbols stand for nothing the block reads now.
  for (semCSTNode_t* c = cursor; c && c->shInstanceNum == Tin; c = nextCol(c))
    if ((c->lFlag & kFolded) != kFolded) c->iNumRef = 0;
  return true;
}

// R's projection narrowed to the listed columns and R's positional groups;
// the listed columns and group positions behind a dropped field move up.
void SqueezeLinkProj(envblock* /*envptr*/, XLONG* R, LinkedList_t* pstList) {
  XLONG pos = 1;
  XLONG* last = nullptr;
  XLONG* groups = linked(R, semQUERY_rpGroupBy);
  for (XLONG* f = linked(R, semQUERY_rpProj); f;) {
    XLONG* next = linked(f, semPROJNODE_next);
    bool keep = false;
    for (LinkedList_t* e = pstList; e && !keep; e = e->next) keep = static_cast<semCSTNode_t*>(e->pcPtr)->sColId == pos;
    // A field that a positional group refers to is kept even if the block does not read it, since
    // the remote GROUP BY would otherwise point at another field.
    for (XLONG* g = groups; g && !keep; g = linked(g, semGROUPBY_next))
      keep = g[semGROUPBY_colSpecd] != semTAG_PCOL && g[semGROUPBY_projPos] == pos;
    if (keep) {
      if (last)
        setLink(last, semPROJNODE_next, f);
      else
        setLink(R, semQUERY_rpProj, f);
      last = f;
      ++pos;
    } else {
      for (LinkedList_t* e = pstList; e; e = e->next) {
        auto* c = static_cast<semCSTNode_t*>(e->pcPtr);
        if (c->sColId > pos) {
          --c->sColId;
          c->lFlag |= kShifted;
        }
      }
      for (XLONG* g = groups; g; g = linked(g, semGROUPBY_next))
        if (g[semGROUPBY_colSpecd] != semTAG_PCOL && g[semGROUPBY_projPos] > pos) --g[semGROUPBY_projPos];
    }
    f = next;
  }
  if (last)
    last[semPROJNODE_next] = 0;
  else
    R[semQUERY_rpProj] = 0;
  R[semQUERY_nProjFields] = pos - 1;
}

// The table's columns the block reads, never empty; moves the block's
// conjuncts and, when it can, the whole block into the remote query.
LinkedList_t* BuildColListForLink(envblock* envptr, XLONG* pcQuery, MOB Mob, semCSTNode_t* pCSL, XLONG* pcTable,
                                  int64_t lSrvType, int64_t ConnId) {
  XLONG* R = linked(pcTable, semTABLE_rpViewTree);
  const int64_t tin = pcTable[semTABLE_tin];
  LinkRefsInfo s{envptr, Mob, pcQuery, pcTable, R, {lSrvType, ConnId, -1, -1}, linked(pcQuery, semQUERY_rpWhere),
                 grouped(R), passThrough(R), nullptr};
  auto walk = [&] {
    semWalkTree(envptr, reinterpret_cast<char*>(pcQuery), semQUERY, FindLinkedTableRefs, &s, semPreOrder,
                semRelativePtr, nullptr);
  };
  walk();
  // A union's holder carries the union's own ordering and limits: its
  // projection is not the table's alone.
  if (!s.bGrouped && !R[semQUERY_bDistinct] && !s.bPassThrough && !semBlockLimitsRows(R) &&
      !pcQuery[semQUERY_rpUnionExpr] && pcQuery[semQUERY_nTinsBlock] == 1 && !pcQuery[semQUERY_rpWhere] &&
      !pcQuery[semQUERY_rpHaving] && FoldGroupsToRmt(envptr, Mob, pcQuery, R, lSrvType, ConnId, pCSL, tin)) {
    s.pcWhere = nullptr;
    s.bGrouped = grouped(R);
    // The first list names symbols that the block no longer reads after folding, so it is dropped
    // and the walk is repeated to find the new ones. With pcWhere null, no conjunct is moved this
    // time.
    s.list = nullptr;
    walk();
  }
  for (semCSTNode_t* c = pCSL; c; c = nextCol(c)) {
    if (!outerOf(c)) continue;
    semCSTNode_t* at = c;
    // A symbol of an inner block may refer outward through several levels. The chain is followed
    // to its end, passing through a METAREF to the column behind it, and if it ends at this table
    // the column must be fetched although the walk stopped at the subquery.
    while (XLONG* outer = outerOf(at)) {
      if (outer[0] == semTAG_METAREF) outer = linked(outer, semMETAREF_rpCol);
      if (!outer) break;
      at = colOf(outer);
    }
    if (at != c && at->shInstanceNum == tin) InsertColListRef(envptr, &s.list, Mob, at);
  }
  auto* block = colOf(linked(pcQuery, semQUERY_rpCSLBlock));
  if (s.list) {
    // The block's column pointer must start at a symbol that is still fetched, so it is moved to
    // the head of the list.
    if (block && block->shInstanceNum == tin) setLink(pcQuery, semQUERY_rpCSLBlock, s.list->pcPtr);
  } else {
    semCSTNode_t* keep = nullptr;
    semCSTNode_t* first = nullptr;
    for (semCSTNode_t* c = pCSL; c && !keep; c = nextCol(c)) {
      if (c->shInstanceNum != tin) continue;
      if (!first) first = c;
      if (!(c->lFlag & kFirstTabRef)) continue;
      semCSTNode_t* after = nextCol(c);
      // The block reads no column, but the remote query must still return rows with something in
      // them. For symbols a and b with a marked, b is chosen, or the block's own start if that
      // belongs to this table; if a stands alone, a itself is taken.
      keep = after && after->shInstanceNum == tin ? (block && block->shInstanceNum == tin ? block : after) : c;
    }
    if (!keep) keep = first;
    if (keep) InsertColListRef(envptr, &s.list, Mob, keep);
  }
  if (s.list) {
    const void* firstListed = s.list->pcPtr;
    for (semCSTNode_t* c = pCSL; c; c = nextCol(c)) {
      if (c->shInstanceNum != tin) continue;
      if (c == firstListed) break;
      // Symbols of this table before the first listed one are not fetched, so their reference
      // counts are cleared. The scan ends at the listed symbol and does not touch later ones.
      c->iNumRef = 0;
    }
  }
  // Under DISTINCT every projected column helps decide which rows are duplicates, so dropping one
  // could change the number of rows.
  if (!R[semQUERY_bDistinct] && !s.bPassThrough) SqueezeLinkProj(envptr, R, s.list);
  return s.list;
}

// The remote query of a linked table: a SELECT * over the table itself,
// analysed here, or (no remote names) the link's stored definition.
XLONG* linkQuery(envblock* envptr, XLONG* pcTable, const ddRemote* d, MOB Mob) {
  // One non-empty remote name is enough for the SELECT; the stored definition is used only when
  // both are null or empty. The statement itself names the table by its local schema and name.
  if (!(d->pszRemoteSchema && d->pszRemoteSchema[0]) && !(d->pszRemoteName && d->pszRemoteName[0])) {
    const int64_t id[2] = {pcTable[semTABLE_obid], pcTable[semTABLE_locid]};
    return reinterpret_cast<XLONG*>(semAn().semGetViewDefn(envptr, id, Mob));
  }
  // Quoted, so that a name holding a blank, a dot or a quote names this
  // table and no other.
  std::string sql = "SELECT * FROM ";
  semAn().semAppendQuoted(sql, text(pcTable, semTABLE_rpszAuthId), '"');
  sql += '.';
  semAn().semAppendQuoted(sql, text(pcTable, semTABLE_rpszTableName), '"');
  return rmtParseAndSem(envptr, sql.c_str(), Mob);
}

}  // namespace

void semSetRemoteConnect(semRmtConnectFn fn) {
  // The release store pairs with the acquire load in semOptLinkedTables, so a thread that sees the
  // new function also sees what was written before it was installed.
  g_connect.store(fn ? fn : connectNotSetUp, std::memory_order_release);
}

// Each 'L' table gets its remote query built here, while a 'Z' table brings its own and is skipped
// if it has none. After that both take the same path. The next table is read only after the body
// has run, so tables that were moved into a link on the way are not visited.
void semOptLinkedTables(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, MOB Mob) {
  for (XLONG* t = linked(pcQuery, semQUERY_rpFrom); t; t = linked(t, semTABLE_next)) {
    const char type = static_cast<char>(t[semTABLE_type]);
    int64_t conn = 0;
    if (type == 'L') {
      const int64_t id[2] = {t[semTABLE_obid], t[semTABLE_locid]};
      ddRemote* d = ddLookupRemoteById(envptr, id);
      if (!d) remoteTableGone(envptr, t[semTABLE_obid]);
      // The connection is copied out first because the descriptor is unpinned as soon as the query
      // is built. The last function given to excTry is the one place where that happens.
      conn = d->ConnId;
      XLONG* R = nullptr;
      excStatus_t st;
      excTry(
          envptr->exceptions, st, [&] { R = linkQuery(envptr, t, d, Mob); }, excNoHandler,
          [&](excStatus_t&) { caUnpin(envptr, d, false); });
      // Has to precede semOptJoinToLinked, which appends its tables and fields to this tree.
      setLink(t, semTABLE_rpViewTree, R);
    } else if (type == 'Z') {
      XLONG* R = linked(t, semTABLE_rpViewTree);
      if (!R) continue;
      conn = R[semQUERY_subjectLocId];
    } else {
      continue;
    }
    EngApiCA ca{};
    const int64_t srvType = g_connect.load(std::memory_order_acquire)(envptr, &ca, conn);
    // Joins move before the column list is built: they append fields to the remote query and lower
    // nTinsBlock, and both the folding and the narrowing depend on the result. The master's list
    // is read afresh afterwards, since its head may have changed.
    if (type == 'L' && !t[semTABLE_rpMetaRef]) semOptJoinToLinked(envptr, pcQuery, pcMaster, t, Mob, conn);
    LinkedList_t* list = BuildColListForLink(envptr, pcQuery, Mob, colOf(linked(pcMaster, semQUERY_rpCSL)), t,
                                             srvType, conn);
    XLONG* R = linked(t, semTABLE_rpViewTree);
    // Compaction reads the head as a link and each entry as (column
    // symbol, address of the next).
    static_assert(offsetof(LinkedList_t, pcPtr) == 0 && offsetof(LinkedList_t, next) == 8);
    setLink(R, semQUERY_rpInto, list);
  }
}
