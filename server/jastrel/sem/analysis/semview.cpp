// View expansion: every view and derived table of a statement spliced into
// it (tables, symbols, sub-queries renumbered), then merged into its
// referencing block or kept as a nested table; and the loading of a view's
// stored tree, checked before anything follows its links.
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/analysis/semview.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xtrace.h"

namespace {


// Turns a statement's view references and derived tables into plain structure in one pre-order
// walk. At a query block FindViewsInQueryBlock obtains the tree behind a reference, IntegrateView
// moves its tables, symbols, aggregates and sub-queries into the master block's lists, and the
// reference is then either nested or merged. Merged references go on the chain in semViewInfo,
// which the same walk searches when it later reaches column symbols, so a block's FROM has to be
// expanded before its expressions are visited. The master's counters supply the new numbers and
// must grow in step with the lists. Outer references and repeated nested views are settled after
// the walk.
[[noreturn]] void refuse(envblock* env, const char* sqlstate, const char* condText, int64_t code, const char* message) {
  diagAddCond(env, sqlstate, 6, 0, nullptr, nullptr, 0, condText);
  excJump(env->exceptions, excError(env, code, message));
  excTerminate(nullptr, nullptr);
}

semCSTNode_t* nextCol(semCSTNode_t* c) { return reinterpret_cast<semCSTNode_t*>(semLinked(reinterpret_cast<XLONG*>(c), 1)); }
XLONG* asNode(semCSTNode_t* c) { return reinterpret_cast<XLONG*>(c); }
semCSTNode_t* asCol(XLONG* n) { return reinterpret_cast<semCSTNode_t*>(n); }
bool isUnion(const XLONG* n) { return n && (n[0] == semTAG_UNION || n[0] == semTAG_UNION_ALL); }

// The projection node at position pos (from 1) of a block.
XLONG* projAt(XLONG* v, int64_t pos) {
  XLONG* p = semLinked(v, semQUERY_rpProj);
  // A position past the end of the list gives null; 1 or anything lower gives the first node.
  for (int64_t i = 1; p && i < pos; ++i) p = semLinked(p, semPROJNODE_next);
  return p;
}

// The column a symbol's outer references end at, through meta references.
semCSTNode_t* outermost(semCSTNode_t* c, int64_t* depth) {
  int64_t d = 0;
  while (c->rpOuterCol) {
    XLONG* o = semLinked(asNode(c), 2);
    // The link may land on a meta reference wrapped around the symbol, so it is unwrapped before
    // the next step. A symbol without an outer link is returned itself, with depth 0.
    if (o[0] == semTAG_METAREF) o = semLinked(o, semMETAREF_rpCol);
    c = asCol(o);
    ++d;
  }
  if (depth) *depth = d;
  return c;
}

}  // namespace

void JoinLists(envblock* /*envptr*/, XLONG* pcViewDefn, XLONG* pcMaster, XLONG Query_rpList, XLONG item_next) {
  XLONG* first = semLinked(pcViewDefn, Query_rpList);
  if (!first) return;
  XLONG* last = first;
  while (XLONG* n = semLinked(last, item_next)) last = n;
  // The old master list is hung on the view's last item before the head is overwritten; in the
  // other order the master's items would be lost. The view's own head word is left as it was, so
  // the caller has to clear it.
  semSetLink(last, item_next, semLinked(pcMaster, Query_rpList));
  semSetLink(pcMaster, Query_rpList, first);
}

void UpdateUnionQSNs(XLONG* pcUnion, XLONG* pcQuery, XLONG* pcMaster) {
  XLONG* table = semLinked(pcUnion, semUNION_rpQueryTable);
  for (XLONG i = 0; table && i < pcUnion[semUNION_nItems]; ++i) {
    XLONG* op = semLinked(&table[i], 0);
    // pcQuery is itself an operand of its union and gets its number from the caller, so numbering
    // it here would use up two numbers.
    if (!op || op == pcQuery) continue;
    if (isUnion(op)) {
      UpdateUnionQSNs(op, pcQuery, pcMaster);
      continue;
    }
    // Takes the master's current number and leaves the next lower one: with the word at 7, two
    // operands get 7 and 6. A nested union takes no number itself, just its operand blocks.
    op[semQUERY_qsn] = pcMaster[semQUERY_qsn]--;
    semSetLink(op, semQUERY_rpMaster, pcMaster);
  }
}

// Has to run while the view still owns its table and sub-query lists, because IntegrateView
// empties both heads afterwards.
void UpdateViewQSNs(XLONG* pcViewDefn, XLONG* pcMaster, XLONG* pcParent) {
  if (XLONG* u = semLinked(pcViewDefn, semQUERY_rpUnionExpr)) UpdateUnionQSNs(u, pcViewDefn, pcMaster);
  for (XLONG* t = semLinked(pcViewDefn, semQUERY_rpTableList); t; t = semLinked(t, semTABLE_rpNextTable)) {
    if (t[0] != semTAG_NESTEDTABLE) continue;
    XLONG* n = semLinked(t, semNESTEDTABLE_rpQuery);
    if (XLONG* u = semLinked(n, semQUERY_rpUnionExpr)) UpdateUnionQSNs(u, n, pcMaster);
    n[semQUERY_qsn] = pcMaster[semQUERY_qsn]--;
    semSetLink(n, semQUERY_rpMaster, pcMaster);
  }
  // Sub-queries continue from the master's present count: with 3 there, the view's get 3, 4 and so
  // on. The count itself is raised by IntegrateView, after the lists are joined.
  XLONG number = pcMaster[semQUERY_nSubqueries];
  for (XLONG* s = semLinked(pcViewDefn, semQUERY_rpQSL); s; s = semLinked(s, semQUERY_rpQSL)) {
    s[semQUERY_qsn] = number++;
    // Direct children of the view's block move under the referencing block; deeper ones keep their
    // parent, which is spliced in along with them.
    if (semLinked(s, semQUERY_rpParentQuery) == pcViewDefn) semSetLink(s, semQUERY_rpParentQuery, pcParent);
    semSetLink(s, semQUERY_rpMaster, pcMaster);
  }
}

void IntegrateView(envblock* envptr, MOB /*Mob*/, XLONG* pcQuery, XLONG* pcView, XLONG nIncr,
                   semCSTNode_t** ppstLastCol) {
  XLONG* v = semLinked(pcView, semTABLE_rpViewTree);
  XLONG* m = semMasterOf(pcQuery);
  // Only a derived table, type 'Q', may bring variables of its own; a stored view must have none.
  XASSERT(v[semQUERY_nVars] == 0 || pcView[semTABLE_type] == 'Q');
  UpdateViewQSNs(v, m, pcQuery);

  JoinLists(envptr, v, m, semQUERY_rpASL, semAGGRLIST_next);
  m[semQUERY_nAggs] += v[semQUERY_nAggs];
  // The items now belong to the master. Clearing head and count matters because the view's block
  // may live on as a nested table, and would otherwise still lead into the statement's list.
  v[semQUERY_rpASL] = v[semQUERY_nAggs] = 0;
  // The same word serves as list head and as next link, because the items of the sub-query list
  // are query blocks themselves.
  JoinLists(envptr, v, m, semQUERY_rpQSL, semQUERY_rpQSL);
  m[semQUERY_nSubqueries] += v[semQUERY_nSubqueries];
  v[semQUERY_rpQSL] = v[semQUERY_nSubqueries] = 0;

  if (XLONG* first = semLinked(v, semQUERY_rpTableList)) {
    // The end is used without a null test: the master's table list holds at least pcView, the
    // reference being expanded.
    XLONG* end = semLinked(m, semQUERY_rpTableListEnd);
    semSetLink(end, semTABLE_rpNextTable, first);
    semSetLink(first, semTABLE_rpPrevTable, end);
    XLONG* last = first;
    for (XLONG* t = first; t; t = semLinked(t, semTABLE_rpNextTable)) {
      // References V's own expansion merged keep V's numbering.
      if (!(t[0] == semTAG_TABLE && !IsTableBase(static_cast<char>(t[semTABLE_type])))) t[semTABLE_tin] += nIncr;
      last = t;
    }
    XASSERT(last == semLinked(v, semQUERY_rpTableListEnd));
    semSetLink(m, semQUERY_rpTableListEnd, last);
  }
  // Raised after the renumbering, so the next view spliced in starts above these tables. The limit
  // itself still passes: 500 tables plus 12 make 512 and are accepted, 513 are refused.
  m[semQUERY_nTins] += v[semQUERY_nTins];
  v[semQUERY_rpTableList] = v[semQUERY_rpTableListEnd] = v[semQUERY_nTins] = 0;
  if (m[semQUERY_nTins] > semMAX_TINS)
    refuse(envptr, SQLSTATE_TOO_MANY_TABLES, "unable to add in the tables from a view", -20,
           "query has too many table refs");

  if (auto* first = asCol(semLinked(v, semQUERY_rpCSL))) {
    // Appending at the remembered tail avoids a walk of the whole list for each view. It also
    // keeps symbols in ascending instance order, since nIncr lifts the view's numbers above those
    // in use; ReplaceViewTable relies on that order.
    if (*ppstLastCol)
      semSetLink(asNode(*ppstLastCol), 1, asNode(first));
    else
      semSetLink(m, semQUERY_rpCSL, asNode(first));
    for (semCSTNode_t* c = first; c; c = nextCol(c)) {
      c->shInstanceNum += nIncr;
      // Bit 0x01 may be left from the view's own expansion; semResolveColumnRef sets it again
      // where the symbol becomes a projected column of this statement.
      c->lFlag &= ~XLONG{0x41};
      c->pcEquiv = nullptr;  // a stored tree's cache belongs to another request
      *ppstLastCol = c;
    }
  }
  m[semQUERY_nCols] += v[semQUERY_nCols];
  v[semQUERY_rpCSL] = v[semQUERY_nCols] = 0;
  if (m[semQUERY_nCols] > SEM_MAX_COL_REFS)
    refuse(envptr, SQLSTATE_TOO_MANY_COLUMN_REFERENCES, "unable to add in the columns from a view", -20,
           "query has too many column refs");
}

bool CheckViewMetas(const XLONG* pcView) {
  // Looks for a join that is not inside another one. Nested tables share this chain but carry
  // another tag, so they do not count.
  for (const XLONG* t = semLinked(pcView, semQUERY_rpFirstMetaTable); t; t = semLinked(t, semMETATABLE_next))
    if (t[0] == semTAG_METATABLE && t[semMETATABLE_rpMetaRef] == 0) return true;
  return false;
}

// True if some reference to a column of pcTable forbids merging. It scans the statement-wide
// symbol list, which by now includes the view's own symbols; their raised instance numbers keep
// them from being taken for references to pcTable.
bool CheckViewColRefs(envblock* envptr, XLONG* pcMaster, XLONG* pcTable) {
  XLONG* v = semLinked(pcTable, semTABLE_rpViewTree);
  const XLONG tin = pcTable[semTABLE_tin];
  const bool metas = CheckViewMetas(v);
  for (auto* c = asCol(semLinked(pcMaster, semQUERY_rpCSL)); c; c = nextCol(c)) {
    if (c->rpOuterCol) {
      semCSTNode_t* f = outermost(c, nullptr);
      if (f->shInstanceNum == tin && f->sViewColId >= 0) {
        const XLONG* p = projAt(v, f->sViewColId);
        // semResolveOuterViewRefs can redirect an outer reference only to a plain column and
        // raises an error for anything else, so such a view has to stay nested.
        if (p && p[semPROJNODE_tag] != semTAG_PROJCOL) return true;
      }
      continue;
    }
    if (c->shInstanceNum != tin || c->sViewColId < 0) continue;
    const XLONG* p = projAt(v, c->sViewColId);
    if (!p) continue;
    const XLONG tag = p[semPROJNODE_tag];
    // Merging puts the view's one expression node in place of the reference. With c defined as
    // a*b, a query using c twice has a count of 2 and would hang the same node under two parents.
    if (tag == semTAG_PROJEXPR && c->iNumRef > 1) return true;
    if (optProjIsCon(p)) return true;
    // In semResolveColumnRef only a plain column can be wrapped in a meta reference, so a computed
    // one would lose its tie to the view's join.
    if (tag != semTAG_PROJCOL && metas) return true;
    if (semProjHasOlapWindow(envptr, p)) return true;
    if (tag == semTAG_PROJCOL) {
      const auto* u = reinterpret_cast<const semCSTNode_t*>(semLinked(p, semPROJNODE_rpArg));
      if (u && (u->lFlag & 0x800)) return true;
    }
  }
  return false;
}

bool IsViewColInGrpOrd(XLONG* pcQuery, XLONG* pcTable) {
  XLONG* v = semLinked(pcTable, semTABLE_rpViewTree);
  const XLONG tin = pcTable[semTABLE_tin];
  // Both clauses use the same node layout, so one loop serves them.
  for (const XLONG word : {semQUERY_rpGroupBy, semQUERY_rpOrderBy}) {
    for (XLONG* g = semLinked(pcQuery, word); g; g = semLinked(g, semGROUPBY_next)) {
      if (g[semGROUPBY_colSpecd] == semTAG_PCOL) {
        const auto* c = reinterpret_cast<const semCSTNode_t*>(semLinked(g, semGROUPBY_rpCST));
        if (c && c->shInstanceNum == tin) return true;
      } else if (g[semGROUPBY_colSpecd] == semTAG_PROJEXPR) {
        // This item names a position in the block's projection list instead of a symbol. It stands
        // in the way only if that projection is a plain column of pcTable and the view contains an
        // outermost join.
        const XLONG* p = projAt(pcQuery, g[semGROUPBY_projPos]);
        if (p && p[semPROJNODE_tag] == semTAG_PROJCOL && CheckViewMetas(v)) {
          const auto* c = reinterpret_cast<const semCSTNode_t*>(semLinked(p, semPROJNODE_rpArg));
          if (c && c->shInstanceNum == tin) return true;
        }
      }
    }
  }
  return false;
}

// Searches depth first, in mutual recursion with ReplaceMetaRef because a join's operand may be
// another join. The first match is redirected and ends the search; false means pcTable is nowhere
// below.
bool FollowTinList(XLONG* pcTinList, XLONG* pcTable, XLONG* pcNest) {
  for (XLONG* e = pcTinList; e; e = semLinked(e, semTINLIST_next)) {
    XLONG* t = semLinked(e, semTINLIST_rpTable);
    if (t == pcTable) {
      semSetLink(e, semTINLIST_rpTable, pcNest);
      return true;
    }
    if (t && t[0] == semTAG_METATABLE && ReplaceMetaRef(t, pcTable, pcNest)) return true;
  }
  return false;
}

bool ReplaceMetaRef(XLONG* pcMeta, XLONG* pcTable, XLONG* pcNest) {
  return FollowTinList(semLinked(pcMeta, semMETATABLE_rpFirstTin), pcTable, pcNest);
}

XLONG* CreateMetaForView(envblock* envptr, XLONG* pcQuery, XLONG* pcTable, semViewInfo* pInfo) {
  XLONG* v = semLinked(pcTable, semTABLE_rpViewTree);
  XLONG* before = nullptr;  // the meta table the nested one goes in front of
  XLONG* prev = nullptr;
  // Keeps the chain ascending by instance number. With 1 and 4 in the chain and a reference
  // numbered 3, prev is 1 and before is 4, and the new node goes between them.
  for (XLONG* t = semLinked(pcQuery, semQUERY_rpFirstMetaTable); t; prev = t, t = semLinked(t, semMETATABLE_next))
    if (t[semMETATABLE_tin] >= pcTable[semTABLE_tin]) {
      before = t;
      break;
    }
  auto* n = static_cast<XLONG*>(mobAlloc(envptr, pInfo->Mob, semNESTEDTABLE_Size * 8));
  // Words not set below have to read as null links or 0; semCheckDuplNested takes a zero DupId as
  // not yet marked.
  memset(n, 0, semNESTEDTABLE_Size * 8);
  n[0] = semTAG_NESTEDTABLE;
  n[semMETATABLE_tin] = pcTable[semTABLE_tin];
  semSetLink(n, semMETATABLE_rpMetaRef, semLinked(pcTable, semTABLE_rpMetaRef));
  semSetLink(n, semNESTEDTABLE_rpRstrMeta, semLinked(pcTable, semTABLE_rpRstrMeta));
  semSetLink(n, semNESTEDTABLE_rpQuery, v);
  // The enclosing join still lists the reference as an operand. It must point to the nested table
  // instead, as the reference is about to leave the chains.
  if (XLONG* meta = semLinked(pcTable, semTABLE_rpMetaRef)) {
    const bool found = ReplaceMetaRef(meta, pcTable, n);
    XASSERT(found);
  }
  semSetLink(n, semMETATABLE_next, before);
  if (prev)
    semSetLink(prev, semMETATABLE_next, n);
  else
    semSetLink(pcQuery, semQUERY_rpFirstMetaTable, n);
  if (!before) semSetLink(pcQuery, semQUERY_rpLastMetaTable, n);
  // Zero keeps a derived table out of the search for repeated views; a real view is matched by its
  // table number.
  v[semQUERY_subjectTableId] = pcTable[semTABLE_type] == 'Q' ? 0 : pcTable[semTABLE_obid];
  return n;
}

void ReplaceViewTable(XLONG* pcMaster, XLONG* pcTable, XLONG* pcNested) {
  XLONG* v = semLinked(pcNested, semNESTEDTABLE_rpQuery);
  // Numbered here and not in UpdateViewQSNs, because a merged view's block disappears and needs no
  // number.
  v[semQUERY_qsn] = pcMaster[semQUERY_qsn]--;
  semSetLink(v, semQUERY_rpMaster, pcMaster);
  XLONG* prev = semLinked(pcTable, semTABLE_rpPrevTable);
  XLONG* next = semLinked(pcTable, semTABLE_rpNextTable);
  semSetLink(pcNested, semMETATABLE_rpPrevTable, prev);
  semSetLink(pcNested, semMETATABLE_rpNextTable, next);
  if (prev)
    semSetLink(prev, semTABLE_rpNextTable, pcNested);
  else
    semSetLink(pcMaster, semQUERY_rpTableList, pcNested);
  if (next)
    semSetLink(next, semTABLE_rpPrevTable, pcNested);
  else
    semSetLink(pcMaster, semQUERY_rpTableListEnd, pcNested);
  const XLONG tin = pcTable[semTABLE_tin];
  // Stops at the first higher instance number, which is correct only while the symbol list is
  // ascending.
  for (auto* c = asCol(semLinked(pcMaster, semQUERY_rpCSL)); c && c->shInstanceNum <= tin; c = nextCol(c)) {
    if (c->shInstanceNum != tin || c->sColId != -1) continue;
    // The reference becomes an ordinary column of the nested table, identified by position: view
    // column 3 turns into sColId 3 with TableId 0. The -1 makes semResolveColumnRef leave it alone
    // later.
    c->sColId = c->sViewColId;
    c->TableId = 0;
    c->sViewColId = -1;
  }
}

void ViewConjoin(envblock* envptr, MOB Mob, XLONG* pcQuery, XLONG* pcView) {
  XLONG* vw = semLinked(pcView, semQUERY_rpWhere);
  if (!vw) return;
  XLONG* qw = semLinked(pcQuery, semQUERY_rpWhere);
  if (!qw) {
    semSetLink(pcQuery, semQUERY_rpWhere, vw);
    return;
  }
  // The view's predicate is linked in, not copied. Without a WHERE in the block it is taken over
  // directly, so an AND node always has two operands here.
  auto* a = static_cast<XLONG*>(mobAlloc(envptr, Mob, 4 * 8));
  a[semPANDN_tag] = semTAG_AND;
  a[semPANDN_nItems] = 2;
  semSetLink(a, semPANDN_rpFirst, qw);
  semSetLink(a, semPANDN_rpFirst + 1, vw);
  semSetLink(pcQuery, semQUERY_rpWhere, a);
}

int64_t FindViewsInQueryBlock(semViewInfo* pInfo, XLONG* pcQuery) {
  envblock* env = pInfo->envptr;
  XLONG* m = semMasterOf(pcQuery);
  XLONG* pred = nullptr;
  int64_t count = 0;
  XLONG* next = nullptr;
  for (XLONG* t = semLinked(pcQuery, semQUERY_rpFrom); t; t = next) {
    // Read before anything else, because merging reuses this word of t for the chain of merged
    // views.
    next = semLinked(t, semTABLE_next);
    if (IsTableBase(static_cast<char>(t[semTABLE_type]))) {
      pred = t;
      continue;
    }
    ++count;
    // A derived table already carries its tree from the statement; other views are loaded from the
    // catalog.
    if (t[semTABLE_type] != 'Q') {
      const int64_t id[2] = {t[semTABLE_obid], t[semTABLE_locid]};
      semSetLink(t, semTABLE_rpViewTree, reinterpret_cast<XLONG*>(semGetViewDefn(env, id, pInfo->Mob)));
    }
    XLONG* v = semLinked(t, semTABLE_rpViewTree);
    // Done before the choice between merging and nesting, since even a nested view's tables and
    // symbols live in the statement-wide lists. The table count passed as the increment is the one
    // from before the splice.
    IntegrateView(env, pInfo->Mob, pcQuery, t, m[semQUERY_nTins], &pInfo->pstLastCol);
    // Determined before the chain is relinked, so that the block's end can be corrected on either
    // path.
    const bool last = semLinked(pcQuery, semQUERY_rpLastTableOfBlock) == t;
    // A sample, like a FETCH FIRST, picks the rows of its own block: merged
    // into the referencing block it would be lost.
    const bool nest = CheckViewColRefs(env, m, t) || IsViewColInGrpOrd(pcQuery, t) || t[semTABLE_rpMetaRef] != 0 ||
                      v[semQUERY_bHasGroups] || v[semQUERY_rpGroupBy] || v[semQUERY_bDistinct] ||
                      v[semQUERY_rpFetchFirst] || v[semQUERY_rpWithSample] || v[semQUERY_rpUnionExpr];
    if (nest) {
      XLONG* n = CreateMetaForView(env, pcQuery, t, pInfo);
      ReplaceViewTable(m, t, n);
      // The nested table is reached through the meta-table chain, so the reference just drops out
      // of FROM; pred stays where it is for the next round.
      if (pred)
        semSetLink(pred, semTABLE_next, next);
      else
        semSetLink(pcQuery, semQUERY_rpFrom, next);
      if (last) semSetLink(pcQuery, semQUERY_rpLastTableOfBlock, pred);
      continue;
    }
    JoinLists(env, v, pcQuery, semQUERY_rpFirstMetaTable, semMETATABLE_next);
    // The view's joins went in front, so the last one changes only if the block had none before.
    if (!pcQuery[semQUERY_rpLastMetaTable])
      semSetLink(pcQuery, semQUERY_rpLastMetaTable, semLinked(v, semQUERY_rpLastMetaTable));
    // The reference keeps its instance number and view tree, which semFindViewCol needs to resolve
    // columns later in the walk.
    semSetLink(t, semTABLE_next, pInfo->pcViews);
    pInfo->pcViews = t;
    const auto* rep = reinterpret_cast<const semCSTNode_t*>(semLinked(pcQuery, semQUERY_rpCSLBlock));
    if (rep && rep->shInstanceNum == t[semTABLE_tin])
      semSetLink(pcQuery, semQUERY_rpCSLBlock, semLinked(v, semQUERY_rpCSLBlock));
    // The view's tables take the place of the reference: FROM a, v, b with v over x and y becomes
    // a, x, y, b, and pred moves to y. The loop goes on at b, so x and y are not examined again.
    if (XLONG* vfirst = semLinked(v, semQUERY_rpFrom)) {
      if (pred)
        semSetLink(pred, semTABLE_next, vfirst);
      else
        semSetLink(pcQuery, semQUERY_rpFrom, vfirst);
      XLONG* vlast = semLinked(v, semQUERY_rpLastTableOfBlock);
      semSetLink(vlast, semTABLE_next, next);
      pred = vlast;
    } else if (pred) {
      semSetLink(pred, semTABLE_next, next);
    } else {
      semSetLink(pcQuery, semQUERY_rpFrom, next);
    }
    if (last) semSetLink(pcQuery, semQUERY_rpLastTableOfBlock, pred);
    // The reference itself was counted as one table: 3 tables, one of them a view over 2, make 3 +
    // 2 - 1 = 4.
    pcQuery[semQUERY_nTinsBlock] += v[semQUERY_nTinsBlock] - 1;
    ViewConjoin(env, pInfo->Mob, pcQuery, v);
  }
  return count;
}

// Must be called in pre-order: a block's views are merged on arrival, so the symbols below it find
// them in the chain.
semWalkDir_t semResolveViewRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                XLONG* pcLink, semOrder_t /*eMode*/, void* pInfo) {
  auto* info = static_cast<semViewInfo*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  switch (eType) {
    case semQUERY:
    case semSUBQUERYEXPR:
    case semQUERY_ARG: FindViewsInQueryBlock(info, n); return semContinue;
    case semTABLE:
    // FROM is done once its block has been visited. Clearing pcProj keeps later symbols, such as
    // those in WHERE, from being treated as part of the last projection.
    case semALLTABLES: info->pcProj = nullptr; return semStopDescent;
    case semINTO:
    case semCOLUMN_SYMBOL_LIST:
    case semQUERY_SYMBOL_LIST:
    case semVIEWINFO:
    case semNESTEDTABLE: return semStopDescent;
    case semPROJCOL:
    case semPROJEXPR:
    case semPROJAGG:
    case semPROJEXPR_AGG:
      info->pcProj = n;
      info->eProj = eType;
      return semContinue;
    case semCSL:
    case semCSTNODE: {
      // The parent's link word is patched in place, which needs both parent and link. A null
      // result leaves the reference as it is.
      if (XLONG* r = semResolveColumnRef(info, asCol(n), pcParent, eParent); r && pcLink && pcParent)
        semSetLink(reinterpret_cast<XLONG*>(pcParent), pcLink - reinterpret_cast<XLONG*>(pcParent), r);
      return semStopDescent;
    }
    default: return semContinue;
  }
}

void semCheckDuplNested(envblock* /*envptr*/, XLONG* pcQuery) {
  auto viewOf = [](const XLONG* t) -> XLONG {
    if (t[0] != semTAG_NESTEDTABLE) return 0;
    const XLONG* q = semLinked(t, semNESTEDTABLE_rpQuery);
    return q[semQUERY_rpUnionExpr] ? 0 : q[semQUERY_subjectTableId];
  };
  for (XLONG* t = semLinked(pcQuery, semQUERY_rpTableList); t; t = semLinked(t, semTABLE_rpNextTable)) {
    const XLONG view = viewOf(t);
    if (view <= 0 || t[semNESTEDTABLE_DupId]) continue;
    // Marks both ends of a pair: three references to view 57 all get DupId 57 in the first pass,
    // and the outer test then skips the later two. A view nested once keeps 0.
    for (XLONG* u = semLinked(t, semTABLE_rpNextTable); u; u = semLinked(u, semTABLE_rpNextTable))
      if (viewOf(u) == view) u[semNESTEDTABLE_DupId] = t[semNESTEDTABLE_DupId] = view;
  }
}

void semViewExpand(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  semViewInfo info{};
  info.envptr = envptr;
  info.Mob = Mob;
  for (auto* c = asCol(semLinked(pcQuery, semQUERY_rpCSL)); c; c = nextCol(c)) {
    XASSERT(c->pcEquiv == nullptr);
    c->pcEquiv = nullptr;
    // Ends up at the tail of the list, where IntegrateView appends; it stays null if the statement
    // has no symbols.
    info.pstLastCol = c;
  }
  semWalkTree(envptr, reinterpret_cast<char*>(pcQuery), semROOT, semResolveViewRefs, &info, semPreOrder,
              semRelativePtr, Mob);
  semSetLink(pcQuery, semQUERY_rpViews, info.pcViews);
  // Follows the walk because it needs the complete chain of merged views, and because it clears
  // the view column numbers that the merge tests still read.
  semResolveOuterViewRefs(envptr, pcQuery, info.pcViews);
  semCheckDuplNested(envptr, pcQuery);
}
