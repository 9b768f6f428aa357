// Helpers the rewriting units share; not for callers outside jastrel_semopt.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/mob.h"

namespace semoptint {
// The node a self-relative link word names, or null.
inline XLONG* linked(const XLONG* node, XLONG word) {
  return static_cast<XLONG*>(semLinkTarget(node, word, semRelativePtr, nullptr));
}
// Links word of node to target (0 for none).
inline void setLink(XLONG* node, XLONG word, const void* target) {
  node[word] = target ? semLinkWord(node, target, semRelativePtr, nullptr) : 0;
}
// A zeroed node of the given words in the statement's memory object.
inline XLONG* newNode(envblock* env, MOB Mob, int64_t words) {
  auto* n = static_cast<XLONG*>(mobAlloc(env, Mob, words * 8));
  std::memset(n, 0, static_cast<size_t>(words * 8));
  return n;
}
inline bool isUnionNode(const XLONG* n) { return n && (n[0] == semTAG_UNION || n[0] == semTAG_UNION_ALL); }
// The members of a union in slot order, a zero slot standing for the
// holding block; stops at the first member fn answers false for.
template <typename Fn>
bool eachMember(XLONG* pcUnion, XLONG* pcQuery, Fn&& fn) {
  XLONG* slots = linked(pcUnion, semUNION_rpQueryTable);
  for (XLONG i = 0; slots && i < pcUnion[semUNION_nItems]; ++i) {
    XLONG* m = linked(&slots[i], 0);
    if (!fn(m ? m : pcQuery, i)) return false;
  }
  return true;
}
inline semCSTNode_t* colOf(XLONG* n) { return reinterpret_cast<semCSTNode_t*>(n); }
inline XLONG* nodeOf(semCSTNode_t* c) { return reinterpret_cast<XLONG*>(c); }
inline semCSTNode_t* nextCol(semCSTNode_t* c) { return colOf(linked(nodeOf(c), offsetof(semCSTNode_t, rpNext) / 8)); }
inline XLONG* outerOf(semCSTNode_t* c) { return linked(nodeOf(c), offsetof(semCSTNode_t, rpOuterCol) / 8); }
// The master's column symbols of instance tin, in list order (the list is
// ordered by instance); stops at the first fn answers false for.
template <typename Fn>
void eachColumnOf(XLONG* master, int64_t tin, Fn&& fn) {
  auto* c = colOf(linked(master, semQUERY_rpCSL));
  while (c && c->shInstanceNum != tin) c = nextCol(c);
  for (; c && c->shInstanceNum == tin; c = nextCol(c))
    if (!fn(c)) return;
}
// A range entry of a node list: a column compared with a constant.
inline bool isRange(const NodeInfo_t* e) { return e->stype == semPCON; }
inline bool isBlockKind(semNodeType_t t) { return t == semQUERY || t == semSUBQUERYEXPR || t == semQUERY_ARG; }
// A pre-order walk of the statement tree from root.
inline void walk(envblock* env, XLONG* root, USER_WALK_FUN fn, void* info, MOB Mob) {
  semWalkTree(env, reinterpret_cast<char*>(root), semQUERY, fn, info, semPreOrder, semRelativePtr, Mob);
}
// The predicate of one range entry: its column compared with its constant,
// both wrapped as analysis wraps operands.
XLONG* rangeComparison(envblock* env, const NodeInfo_t* m, MOB Mob);
// The block's FROM list: first to last table of the block.
template <typename Fn>
XLONG* findInFrom(XLONG* pcQuery, Fn&& match) {
  XLONG* last = linked(pcQuery, semQUERY_rpLastTableOfBlock);
  for (XLONG* t = linked(pcQuery, semQUERY_rpFrom); t; t = t == last ? nullptr : linked(t, semTABLE_next))
    if (match(t)) return t;
  return nullptr;
}
// The projected expression of item pos (from 1) of the block, null past the
// end. A host variable's item has none.
inline XLONG* projectedAt(XLONG* pcQuery, int64_t pos) {
  XLONG* item = GetProjItem(linked(pcQuery, semQUERY_rpProj), pos);
  return item && item[semPROJNODE_tag] != semTAG_PROJVAR ? linked(item, semPROJNODE_rpArg) : nullptr;
}
// The master block of a block: its master link, or itself.
inline XLONG* masterOf(XLONG* q) {
  XLONG* m = linked(q, semQUERY_rpMaster);
  return m ? m : q;
}

// The argument record analysis would have built for an aggregate's argument
// x: an expression (2105) with its type, a column (2167) with its own.
inline semResult_t argumentOf(XLONG* x) {
  semResult_t r{0, 0, x};
  if (x && x[0] == semTAG_PSM_EXPR) {
    r.stype = static_cast<WdbDataType>(x[semPSM_EXPR_dataType]);
    XLONG* inner = linked(x, semPSM_EXPR_rpExpr);
    if (inner && inner[0] == semTAG_CSL) {
      r.stype = static_cast<WdbDataType>(colOf(inner)->stype);
      r.sFlags |= semRESULT_COLUMN;
    }
    r.pcExpr = inner;
  } else if (x && x[0] == semTAG_CSL) {
    r.stype = static_cast<WdbDataType>(colOf(x)->stype);
    r.sFlags |= semRESULT_COLUMN;
  }
  return r;
}
}  // namespace semoptint

// A referenced-column list: scratch entries in the tree MOB, in ascending
// sColId, one entry per position.
struct LinkedList_t {
  void* pcPtr;  // the column symbol
  LinkedList_t* next;
};
// pCol into the list at its position; nothing when the position is listed.
void InsertColListRef(envblock* envptr, LinkedList_t** ppList, MOB Mob, semCSTNode_t* pCol);

// A new column symbol of instance Tin for field ProjCount of the table's
// query (name "_ttt_pppp", the type's built-in domain, one reference, flag
// word lFlag), inserted into pCSL behind the instance's others. Always a
// fresh symbol: the old ones keep what they stood for.
semCSTNode_t* InitNewCol(envblock* envptr, XLONG* pcQuery, int64_t Tin, XLONG type, XLONG ProjCount,
                         semCSTNode_t* pCSL, MOB Mob, XLONG lFlag = 0x100);

// ---- Joins moved into partitioned views (semjoinnest.cpp) ------------------------------
// Table or partitioned view pcTable (its instance's column symbols, which
// lie together, cut out of pcMaster's list) joined inside every member of
// the union of the nested table pcMetaTab: each member reads its own
// partition of a view. The symbols become columns of pcMetaTab's instance
// named "_ddd_cccc" (old instance, old position), flag 0x100.
void MoveTableToNested(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, XLONG* pcMetaTab, XLONG* pcTable,
                       MOB Mob);

// Joins moved into the remote query of linked table pcRemoteTab over
// connection ConnId: the block's tables without a meta reference that the
// same remote server reads (linked tables over ConnId, base tables it links
// back to; a sub-query block keeps its first table). Each becomes a table
// of the remote query ('Y', named as the remote server names it), its
// column symbols columns of pcRemoteTab's instance ("_ddd_cccc", 0x200).
void semOptJoinToLinked(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, XLONG* pcRemoteTab, MOB Mob,
                        int64_t ConnId);

// ---- UNION ALL rewrites (semunionall.cpp) ------------------------------------------
// The column, of the nested table over pcNestQuery's view, is a partition
// column of that view (catalog query 5597); false for a query of no view.
bool ChkDistinctPartn(envblock* envptr, semCSTNode_t* pCol, XLONG* pcNestQuery);
// One of the block's grouping columns is a partition column of the view.
bool IsGroupByPartnKey(envblock* envptr, XLONG* pcQuery, XLONG* pcNestQuery);
// The block's grouping, aggregates, HAVING, sample and fetch-first clause
// computed in two levels, in every member of pcUnion and over their
// results (with partition-key grouping, wholly in the members). The block
// has one table instance, Tin, and no WHERE. False leaves the tree as it
// was.
bool FoldGroupsToNestedUnions(envblock* envptr, MOB Mob, XLONG* pcQuery, XLONG* pcUnion, XLONG* pcNestQuery,
                              semCSTNode_t* pCSL, int64_t Tin, bool bGroupByPartnKey);

// The comparison parameter of a column's values: 0, except for a string
// column with a domain, which compares by its domain's value type (169 for
// the built-in domains; a user domain's asks the engine).
int64_t columnComparisonParameter(envblock* env, const semCSTNode_t* col);
// A constant's value slot as the evaluator reads it: null flag, then value.
const char* constantSlot(const XLONG* con);

// ---- Constants and arithmetic nodes (semarith.cpp) -----------------------------
// Numeric types are UNSIGNED, SMALLINT, INTEGER, REAL, FLOAT and decimals.
// A constant one or minus one of a numeric type (no minus one for UNSIGNED).
bool arithMakeSignedOne(envblock* envptr, XLONG** ppcNode, int sign, WdbDataType type, MOB Mob);
// 5 the constant is zero, 6 one, 7 below zero, 0 anything else (NULL, not a
// constant).
int64_t arithCheckValue(envblock* envptr, const XLONG* pcNode, MOB Mob);
// A numeric type; with precf a decimal of at most 16 digits, with nonintf
// not an integer type, with exactf an integer type or a decimal of stated
// precision.
bool arithCheckDataType(envblock* envptr, WdbDataType type, bool precf, bool nonintf, bool exactf);
// Digits of a numeric type (0 for nullT); any other raises -213.
int64_t arithFindPrecision(WdbDataType type, semOptimizeInfo* pInfo);
// precision(type2) >= precision(type1).
bool arithCheckCompatible(WdbDataType type1, WdbDataType type2, semOptimizeInfo* pInfo);
// The type an expression's root node keeps; nullT for a function outside the
// four arithmetic operators (a rewrite then counts it not numeric). Constant
// work: no walk of the operands.
WdbDataType arithGetExprType(const XLONG* pcExpr, semOptimizeInfo* pInfo);
// A new operator node over the two operands, typed by semExprsltype.
void arithCreateBinary(XLONG** ppcNode, XLONG* pcLeft, XLONG* pcRight, XLONG op, semOptimizeInfo* pInfo);
// c1 op1 c2 evaluated into a new constant; with e, inside c1 op1 (c2 op2 e)
// whose type tests take e's type in. False, the tree and the request's
// error untouched, for a division, a refused type or an evaluation error
// (an overflow is first tried again in a wider type).
bool arithCombineConstants(XLONG** ppcNew, XLONG* c1, XLONG* c2, XLONG* e, XLONG op1, XLONG op2,
                           semOptimizeInfo* pInfo);
// + and -, * and / swapped; any other raises -213.
XLONG arithFlipBinaryOp(envblock* envptr, XLONG op);
// x + 0, 0 + x, x * 1, 1 * x, x / 1 and a product or quotient of constants
// with a zero replaced in the parent.
void arithCheckSpecials(XLONG* pcNode, semNodeType_t eType, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* pInfo);
// The normal form of one operator node: two constants folded, a sum's or a
// product's constant on the left, a subtraction of a constant an addition
// of its negation, then the identities.
void arithNormalizeBinary(XLONG* pcNode, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* pInfo);
// The merge of two nested operator nodes each with a constant, and of a
// constant with a nested node with a constant, and the step of the second
// walk that tries both. A rule under which a divisor would stop dividing is
// not applied: never for an expression, not for a zero constant.
bool arithCheckBinary2(XLONG* pcNode, semOptimizeInfo* pInfo);
bool arithDoubleBinary(XLONG* pcNode, semOptimizeInfo* pInfo);
bool arithCheckBinary1(XLONG* pcNode, semOptimizeInfo* pInfo);
bool arithSingleBinary(XLONG* pcNode, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* pInfo);
void arithColopsBinary(XLONG* pcNode, semNodeType_t eType, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* pInfo);

// ---- Comparisons (semcompare.cpp) -----------------------------------------------
// The mirror of a comparison predicate's code (> and <, <= and >= swapped);
// a code outside 5 to 10 raises -213 "arithFlipCompOp(): bad comp type".
XLONG arithFlipCompOp(envblock* envptr, const XLONG* pcPred);
// Whether the second walk's normalisation takes the comparison: = < <= > >=,
// each side a constant or an arithmetic node with a constant of one family,
// numeric (non-integer beside * or /), not both constants.
bool arithCheckCompNode(XLONG* pcPred, XLONG* pcParent, semOptimizeInfo* pInfo);
// The rewrites when one side is a constant (both flags telling which), and
// the cross-multiplication of two divisions by constants. Neither side a
// constant raises -213 "arithTopCont(): not a constant on one side".
void arithTopConst(XLONG* pcPred, bool leftConst, bool rightConst, semOptimizeInfo* pInfo);
void arithCompCross(XLONG* pcPred, XLONG* pcLeft, XLONG* pcRight, semOptimizeInfo* pInfo);
// Adds the table instances (0 to 511) of the expression's columns to the
// set; false when one lies outside.
bool arithFindInstances(envblock* envptr, XLONG* pcExpr, std::bitset<512>* pSet);

// ---- Duplicate conjuncts (semdupand.cpp) -------------------------------------------
// Drops from an AND node of two or more items each item equal to an earlier
// one or the mirror of an earlier comparison (ranges, ORs, NOTs and
// query-shaped items are never compared), keeping the order; the links of
// the dropped stay behind the new count. semOptANDs does it to a block's
// WHERE, with the trace under bit 0x2000.
void EliminateDupANDs(XLONG* pcNode, semOptimizeInfo* pInfo);
void semOptANDs(XLONG* pcQuery, semOptimizeInfo* pInfo);

// ---- The AVG split (semavg.cpp) -------------------------------------------------------
// comAvgSplitQuery splits the AVGs of a block's projection items and HAVING
// clause (the block in pInfo->pcMaster); comCheckAvgExpr one AVG symbol
// under its parent's link: an equal SUM of the block taken, with bForce one
// made, and the COUNT reused or made. Without a SUM the AVG stays.
void comAvgSplitQuery(XLONG* pcQuery, semOptimizeInfo* pInfo);
semWalkDir_t comAvgSplitCheck(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                              XLONG* pcLink, semOrder_t eMode, void* pInfo);
void comCheckAvgExpr(XLONG* pcAvg, XLONG* pcParent, semNodeType_t eParent, XLONG* pcLink, semOptimizeInfo* pInfo,
                     bool bForce);
