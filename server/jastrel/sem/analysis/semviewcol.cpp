// View columns: references to a merged view's columns replaced by what the
// view projects, outer references to view columns resolved, and the default
// lists of a view over one table.
#include <cstring>

#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/analysis/semview.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"

namespace {


// Resolves references to the columns of merged views, whose trees hang on the chain built during
// expansion. During the walk semResolveColumnRef looks up the projection behind a symbol and
// returns its argument, which the walk links in place of the symbol, while the enclosing
// projection or aggregate is adjusted to the new kind of operand. Outer references are skipped
// there and repaired in one pass afterwards, once the chain is complete. Separately,
// semViewDefaults prepares the lists for the columns a view over one base table leaves out.
[[noreturn]] void unsupported(envblock* env, const char* text) {
  excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -64, text);
}

XLONG* asNode(semCSTNode_t* c) { return reinterpret_cast<XLONG*>(c); }
semCSTNode_t* asCol(XLONG* n) { return reinterpret_cast<semCSTNode_t*>(n); }

// The meta table governing the column of instance tin inside the view, or null.
XLONG* governingMeta(XLONG* v, XLONG tin) {
  XLONG* last = semLinked(v, semQUERY_rpLastTableOfBlock);
  // Stops at the view's own last table: after the merge its next link leads on into the
  // referencing block's FROM.
  for (XLONG* t = semLinked(v, semQUERY_rpFrom); t; t = t == last ? nullptr : semLinked(t, semTABLE_next))
    if (t[semTABLE_tin] == tin) return semLinked(t, semTABLE_rpMetaRef);
  // The symbol may belong to a nested table inside the view, which is no longer in FROM but in the
  // meta-table chain.
  for (XLONG* m = semLinked(v, semQUERY_rpFirstMetaTable); m; m = semLinked(m, semMETATABLE_next))
    if (m[semMETATABLE_tin] == tin) return semLinked(m, semMETATABLE_rpMetaRef);
  return nullptr;
}

}  // namespace

// Null means that the instance is not a merged view, so the symbol belongs to a base or nested
// table, or that the position lies past the projection list.
XLONG* semFindViewCol(semCSTNode_t* pColSym, XLONG* pcViews) {
  // The result is cached in the symbol as a raw pointer, which is why expansion clears this field
  // in the symbols it takes in. A null result is not remembered and is searched for again.
  if (pColSym->pcEquiv) return reinterpret_cast<XLONG*>(pColSym->pcEquiv);
  for (XLONG* t = pcViews; t; t = semLinked(t, semTABLE_next)) {
    if (t[semTABLE_tin] != pColSym->shInstanceNum) continue;
    XLONG* p = semLinked(semLinked(t, semTABLE_rpViewTree), semQUERY_rpProj);
    // Positions count from 1, so column 3 is two steps from the first node.
    for (XLONG i = 1; p && i < pColSym->sViewColId; ++i) p = semLinked(p, semPROJNODE_next);
    pColSym->pcEquiv = reinterpret_cast<char*>(p);
    return p;
  }
  return nullptr;
}

XLONG* semResolveColumnRef(semViewInfo* pInfo, semCSTNode_t* pColSym, char* pcParent, semNodeType_t eParent) {
  // Outer references wait for semResolveOuterViewRefs; a negative number means no view column, or
  // one already settled by ReplaceViewTable.
  if (pColSym->sViewColId < 0 || pColSym->rpOuterCol) return nullptr;
  XLONG* p = semFindViewCol(pColSym, pInfo->pcViews);
  if (!p) return nullptr;
  // One reference to the view's symbol disappears with this replacement.
  --pColSym->iNumRef;
  XLONG* r = semLinked(p, semPROJNODE_rpArg);
  const XLONG kind = p[semPROJNODE_tag];
  if (eParent == semCOLAGGR) {
    if (kind == semTAG_PROJCON)
      unsupported(pInfo->envptr, "Aggregate of a view column that is defined as a projected constant");
    // The aggregate's operand is no longer a column but an expression, and its parameter type has
    // to say so.
    if (kind == semTAG_PROJEXPR) reinterpret_cast<XLONG*>(pcParent)[semAGGRLIST_parameterType] = semTAG_PSM_EXPR;
  }
  if (XLONG* proj = pInfo->pcProj) {
    if (pInfo->eProj == semPROJCOL) {
      // The symbol was the whole projection, so the node takes over the tag of the view's:
      // selecting c, defined as a+b, turns a PROJCOL node into PROJEXPR. eProj follows, since it
      // describes the node still being walked.
      proj[semPROJNODE_tag] = kind;
      pInfo->eProj = kind == semTAG_PROJEXPR  ? semPROJEXPR
                     : kind == semTAG_PROJAGG ? semPROJAGG
                     : kind == semTAG_PROJEXPR_AGG ? semPROJEXPR_AGG
                     : kind == semTAG_PROJCON     ? semPROJCON
                                            : semPROJCOL;
      if (kind == semTAG_PROJCOL) asCol(r)->lFlag |= 0x01;
    } else if (pInfo->eProj == semPROJEXPR && (kind == semTAG_PROJAGG || kind == semTAG_PROJEXPR_AGG)) {
      proj[semPROJNODE_tag] = semTAG_PROJEXPR_AGG;
      pInfo->eProj = semPROJEXPR_AGG;
    }
    return r;
  }
  // Outside projections, a plain column under an outermost join of the view is wrapped in a meta
  // reference, so that a predicate still knows which join its column comes from. A join inside
  // another one, or a nested table, gets no wrapper.
  if (!(pColSym->lFlag & (0x04 | 0x08 | 0x20)) && kind == semTAG_PROJCOL) {
    XLONG* v = nullptr;
    for (XLONG* t = pInfo->pcViews; t && !v; t = semLinked(t, semTABLE_next))
      if (t[semTABLE_tin] == pColSym->shInstanceNum) v = semLinked(t, semTABLE_rpViewTree);
    XLONG* meta = v ? governingMeta(v, asCol(r)->shInstanceNum) : nullptr;
    if (meta && meta[0] == semTAG_METATABLE && meta[semMETATABLE_rpMetaRef] == 0) {
      auto* m = static_cast<XLONG*>(mobAlloc(pInfo->envptr, pInfo->Mob, semMETAREF_Size * 8));
      m[semMETAREF_tag] = semTAG_METAREF;
      semSetLink(m, semMETAREF_rpCol, r);
      semSetLink(m, semMETAREF_rpTable, meta);
      r = m;
    }
  }
  return r;
}

void semResolveOuterViewRefs(envblock* envptr, XLONG* pcQuery, XLONG* pcViews) {
  for (auto* c = asCol(semLinked(pcQuery, semQUERY_rpCSL)); c; c = asCol(semLinked(asNode(c), 1))) {
    if (c->sViewColId < 0 || !c->rpOuterCol) continue;
    semCSTNode_t* f = c;
    int64_t depth = 0;
    while (f->rpOuterCol) {
      XLONG* o = semLinked(asNode(f), 2);
      if (o[0] == semTAG_METAREF) o = semLinked(o, semMETAREF_rpCol);
      f = asCol(o);
      ++depth;
    }
    // The chain ends at a column that is not, or no longer, a view column, for instance one of a
    // nested table. Its identity is copied and the link stays.
    if (f->sViewColId < 0) {
      c->sColId = f->sColId;
      c->TableId = f->TableId;
      c->sViewColId = -1;
      continue;
    }
    XLONG* p = semFindViewCol(f, pcViews);
    // CheckViewColRefs keeps a view nested when an outer reference meets a computed column, so a
    // merged view should offer a plain column here.
    if (!p || p[semPROJNODE_tag] != semTAG_PROJCOL) unsupported(envptr, "Outer ref to a view is not a simple column reference");
    auto* u = asCol(semLinked(p, semPROJNODE_rpArg));
    // Only a direct reference is relinked to the underlying symbol. At depth 2 the link leads to
    // an intermediate symbol, which must stay in the path and gets its own turn in this list; just
    // the column identity is copied.
    if (depth == 1) {
      XLONG* o = semLinked(asNode(c), 2);
      if (o[0] == semTAG_METAREF)
        semSetLink(o, semMETAREF_rpCol, asNode(u));
      else
        semSetLink(asNode(c), 2, asNode(u));
    }
    c->sColId = u->sColId;
    c->TableId = u->TableId;
    c->lAid = u->lAid;
    c->sViewColId = -1;
  }
}

void semViewDefaults(envblock* envptr, semTreeInfo* pstSemanticTree) {
  auto* root = reinterpret_cast<XLONG*>(pstSemanticTree->pcRoot);
  XLONG* t = semLinked(root, semQUERY_rpFrom);
  XASSERT(root[semQUERY_nTins] == 1 && t != nullptr);
  // Defaults are built for a single table of type 'B'; for any other the root keeps its view
  // information unchanged.
  if (!t || t[semTABLE_type] != 'B') return;
  const int64_t key[2] = {t[semTABLE_obid], t[semTABLE_locid]};
  // Declared outside the protected block so that the cleanup can see it. It stays null if the
  // columns could not be loaded, and nothing is unpinned then.
  ddColumnsOfTable* cols = nullptr;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        cols = semTableColumns(envptr, key);
        auto* marks = static_cast<char*>(hpAlloc(envptr, x_CallHeap, cols->sColCount + 1));
        // One mark per column, 'a' for absent from the view and 'v' for shown: with columns 1, 2,
        // 3 and a view projecting column 2, the marks read "ava".
        memset(marks, 'a', static_cast<size_t>(cols->sColCount));
        for (XLONG* p = semGetNextProjNode(envptr, root, nullptr); p; p = semGetNextProjNode(envptr, root, p)) {
          // A computed projection shows no column as such, so the columns it uses remain marked
          // 'a'.
          if (p[semPROJNODE_tag] != semTAG_PROJCOL) continue;
          const auto* u = asCol(semLinked(p, semPROJNODE_rpArg));
          for (int64_t i = 0; i < cols->sColCount; ++i)
            if (cols->apstColumn[i]->TableId[0] == u->sColId) marks[i] = 'v';
        }
        XLONG *firstInto = nullptr, *lastInto = nullptr, *firstProj = nullptr, *lastProj = nullptr;
        semCreateDefaultLists(envptr, pstSemanticTree, marks, cols, &firstInto, &lastInto, &firstProj, &lastProj);
        auto* vi = static_cast<XLONG*>(mobAlloc(envptr, pstSemanticTree->Mob, semVIEWINFO_Size * 8));
        memset(vi, 0, semVIEWINFO_Size * 8);
        semSetLink(vi, semVIEWINFO_rpFirstInto, firstInto);
        semSetLink(vi, semVIEWINFO_rpLastInto, lastInto);
        semSetLink(vi, semVIEWINFO_rpFirstProj, firstProj);
        semSetLink(vi, semVIEWINFO_rpLastProj, lastProj);
        // Attached last, once its four links are set, so a failure while the lists are built
        // leaves the root without a half-filled node.
        semSetLink(root, semQUERY_rpViewInfo, vi);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (cols) caUnpin(envptr, cols, false);
      });
}
