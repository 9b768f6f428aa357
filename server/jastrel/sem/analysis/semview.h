// View expansion and view columns: what the phase entry, the DDL of views and
// semantic rewriting call, and the steps between them.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/envblock.h"

// The expansion walk's context.
struct semViewInfo {
  envblock* envptr;
  XLONG* pcViews;  // merged view references, chained through semTABLE_next, latest first
  XLONG* pcProj;   // the projection node being walked, or null
  semNodeType_t eProj;
  MOB Mob;
  semCSTNode_t* pstLastCol;  // the last symbol of the statement's column list
};

// Expands every view and derived table of the statement whose outermost
// block is pcQuery: merged into the referencing block or kept as a nested
// table; outer references to view columns resolved, repeated nested views
// marked (semNESTEDTABLE_DupId).
void semViewExpand(envblock* envptr, XLONG* pcQuery, MOB Mob);
semWalkDir_t semResolveViewRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                XLONG* pcLink, semOrder_t eMode, void* pInfo);
// Expands the non-base tables of one block; their number.
int64_t FindViewsInQueryBlock(semViewInfo* pInfo, XLONG* pcQuery);
// A copy, in Mob (32 bytes larger), of the view's stored tree: catalog query
// 5820 with the view's table number, then its blob. The copy is checked
// before use: every node the walk reaches and every link it follows lie
// inside it, and its root is a query block of the semantic form; anything
// else is a catalog inconsistency ("system.viewsem").
char* semGetViewDefn(envblock* envptr, const int64_t* ViewObid, MOB Mob);
// Splices the tree of the view reference pcView (its semTABLE_rpViewTree)
// into the statement of block pcQuery: blocks numbered, aggregate and
// sub-query lists joined, tables renumbered by nIncr (at most 512 in all,
// "O0200") and column symbols appended after *ppstLastCol (at most 8192,
// "O0201").
void IntegrateView(envblock* envptr, MOB Mob, XLONG* pcQuery, XLONG* pcView, XLONG nIncr,
                   semCSTNode_t** ppstLastCol);
void UpdateViewQSNs(XLONG* pcViewDefn, XLONG* pcMaster, XLONG* pcParent);
void UpdateUnionQSNs(XLONG* pcUnion, XLONG* pcQuery, XLONG* pcMaster);
// Puts the list at word Query_rpList of pcViewDefn in front of pcMaster's.
void JoinLists(envblock* envptr, XLONG* pcViewDefn, XLONG* pcMaster, XLONG Query_rpList, XLONG item_next);
// Conditions against merging.
bool CheckViewColRefs(envblock* envptr, XLONG* pcMaster, XLONG* pcTable);
bool IsViewColInGrpOrd(XLONG* pcQuery, XLONG* pcTable);
bool CheckViewMetas(const XLONG* pcView);
// The nested table standing for the view reference pcTable of pcQuery, in
// the block's meta-table chain; ReplaceViewTable puts it in the reference's
// place in the statement's table chain.
XLONG* CreateMetaForView(envblock* envptr, XLONG* pcQuery, XLONG* pcTable, semViewInfo* pInfo);
bool ReplaceMetaRef(XLONG* pcMeta, XLONG* pcTable, XLONG* pcNest);
bool FollowTinList(XLONG* pcTinList, XLONG* pcTable, XLONG* pcNest);
void ReplaceViewTable(XLONG* pcMaster, XLONG* pcTable, XLONG* pcNested);
// ANDs the view's WHERE into the block's.
void ViewConjoin(envblock* envptr, MOB Mob, XLONG* pcQuery, XLONG* pcView);
void semCheckDuplNested(envblock* envptr, XLONG* pcQuery);

// View columns. The node replacing a reference to pColSym held by pcParent,
// or null when the reference stays.
XLONG* semResolveColumnRef(semViewInfo* pInfo, semCSTNode_t* pColSym, char* pcParent, semNodeType_t eParent);
// The projection node of the merged view column the symbol addresses.
XLONG* semFindViewCol(semCSTNode_t* pColSym, XLONG* pcViews);
void semResolveOuterViewRefs(envblock* envptr, XLONG* pcQuery, XLONG* pcViews);
// The default lists (semVIEWINFO) of a view being defined over one base
// table: an INTO and a projection node for each column it does not show.
void semViewDefaults(envblock* envptr, semTreeInfo* pstSemanticTree);
