// Sub-queries of expressions (comparisons, EXISTS, scalar sub-queries), IN
// lists of values, and the outer-reference table that ties a sub-query to
// its parent block.
#include <cstring>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

constexpr XLONG kValueItem = 1007;
constexpr XLONG kQExists = 1195, kQOne = 1196;
constexpr int64_t kProfileFlags = 0x11;  // nullable, the type follows the values

[[noreturn]] void refuse(envblock* env, const char* sqlstate, int64_t ids, int64_t code, const char* text) {
  diagAddCond(env, sqlstate, 6, ids, nullptr, nullptr, ids, text);
  excJump(env->exceptions, excError(env, code, text));
  excTerminate(nullptr, nullptr);
}

void requireTrees(const semExprInfo* info) {
  if (!info->pstParseTree || !info->pstSemanticTree)
    refuse(info->envptr, SQLSTATE_NOT_SUPPORTED, -1, -20, "Unsupported use of a sub-query");
}

// The sub-query's block, analysed with the context's block as parent.
XLONG* analyse(semExprInfo* info, const XLONG* pcSubquery, ddColumn** profile) {
  semTreeInfo parse = *info->pstParseTree;
  parse.pcRoot = reinterpret_cast<char*>(const_cast<XLONG*>(pcSubquery));
  semTreeInfo tree = *info->pstSemanticTree;
  return semPsmQuery(info->envptr, &parse, profile, nullptr, info->pVSL, info->pcQuery, &tree);
}

void onlyOneItem(envblock* env, const XLONG* sub) {
  if (sub[semQUERY_nProjFields] != 1) semBareError(env, -71, "subquery may select only one item");
}

WdbDataType firstType(envblock* env, const XLONG* sub) {
  const XLONG* p = semGetNextProjNode(env, sub, nullptr);
  return static_cast<WdbDataType>(p[semPROJNODE_type]);
}

void asPredicate(semResult_t* r, XLONG* node) {
  r->stype = booleanT;
  r->pcExpr = node;
  r->sFlags &= ~(semRESULT_COLUMN | semRESULT_AGGREGATE | semRESULT_LEAF);
}

// A string constant of a temporal IN list as a constant of the list's type.
void bindTemporal(semExprInfo* info, XLONG* proj, WdbDataType type) {
  if (proj[semPROJNODE_tag] == semTAG_PROJVAR) return;
  XLONG* holder = proj;
  XLONG word = semPROJCON_rpExpr;
  XLONG* c = semLinked(proj, word);
  if (c && c[0] == semTAG_PSM_EXPR) {
    holder = c;
    word = semPSM_EXPR_rpExpr;
    c = semLinked(holder, word);
  }
  if (!c || c[0] != semTAG_PCON) return;
  const auto ctype = static_cast<WdbDataType>(c[semPCON_type]);
  if (TypeType(ctype) != characterT && TypeType(ctype) != varcharT) return;
  // The text: after a 32-bit length for VARCHAR, NUL-terminated in the node.
  const char* text = reinterpret_cast<const char*>(&c[semPCON_value]);
  int64_t len = semTypeLength(ctype);
  if (TypeType(ctype) == varcharT) {
    int32_t n = 0;
    memcpy(&n, text, 4);
    text += 4;
    len = n;
  }
  char buf[96] = {};
  const size_t n = static_cast<size_t>(len) < sizeof buf - 1 ? static_cast<size_t>(len) : sizeof buf - 1;
  memcpy(buf, text, n);
  XLONG* out = semNewNodeBytes(info, semPconSize(type));
  out[semPCON_tag] = semTAG_PCON;
  out[semPCON_type] = type;
  if (expBindChar(info->envptr, buf, reinterpret_cast<char*>(&out[semPCON_isnull]), type,
                  characterT | static_cast<WdbDataType>(n), static_cast<int64_t>(n)) != 0) {
    diagAddCond(info->envptr, SQLSTATE_BAD_PICTURE, 6, -1, nullptr, nullptr, -1, nullptr);
    excJump(info->envptr->exceptions, excError(info->envptr, -11, "type mismatch"));
  }
  semSetLink(holder, word, out);
}

}  // namespace

void semAddSubqOuterTable(envblock* envptr, semExprInfo* pstExprInfo) {
  XLONG* q = pstExprInfo->pcQuery;
  XLONG* t = semAddTable(envptr, pstExprInfo->pstSemanticTree, nullptr, nullptr, q, nullptr);
  XLONG* parent = semLinked(q, semQUERY_rpParentQuery);
  XLONG* pt = semLinked(parent, semQUERY_rpFrom);
  if (pt && parent[semQUERY_rpParentQuery]) pt = semLinked(pt, semTABLE_next);
  if (!pt) refuse(envptr, SQLSTATE_NOT_SUPPORTED, 0, -64, "a constant expression list has a subquery");
  q[semQUERY_nOuterRefDepth] = 0;
  bool held = false;
  for (auto* e = reinterpret_cast<semCSTNode_t*>(semLinked(semMasterOf(q), semQUERY_rpCSL)); e && !held;
       e = semNextCol(e))
    held = e->shInstanceNum == pt[semTABLE_tin];
  auto* col = reinterpret_cast<semCSTNode_t*>(semLinked(parent, semQUERY_rpCSLBlock));
  if (!held || !col) refuse(envptr, SQLSTATE_NOT_SUPPORTED, 0, -64, "a subquery has an unsupported reference");
  ++col->iNumRef;
  const int64_t key[2] = {col->TableId, col->LocId};
  ddColumn desc{};
  ddColumn* pDesc = semOuterColumnDesc(col, 0, &desc);
  XLONG* outer = reinterpret_cast<XLONG*>(col);
  if (pt[semTABLE_rpMetaRef]) {
    outer = semNewNode(pstExprInfo, semMETAREF_Size);
    outer[semMETAREF_tag] = semTAG_METAREF;
    semSetLink(outer, semMETAREF_rpCol, col);
    semSetLink(outer, semMETAREF_rpTable, semLinked(pt, semTABLE_rpMetaRef));
  }
  char name[sizeof col->ColName];
  memcpy(name, col->ColName, sizeof name);
  semResult_t r{};
  semPutColumnInCSL(envptr, key, t[semTABLE_tin], name, outer, q, 0x80, pstExprInfo->Mob, pDesc, &r);
}

void semCheckSubQueryPredicate(const XLONG* pcNode, semExprInfo* info) {
  requireTrees(info);
  envblock* env = info->envptr;
  semResult_t* left = semTopResult(info, 0);
  ddColumn profile{};
  profile.stype = left->stype;
  profile.sFlags = kProfileFlags;
  ddColumn* profiles[2] = {&profile, nullptr};
  XLONG* node = semNewNode(info, semPREDSUBQUERY_Size);
  node[semPREDEXPR_tag] = semTAG_PREDSUBQUERY;
  XLONG* sub = analyse(info, semParseLink(info, pcNode, basic_subquery_predicate_rpSubQuery), profiles);
  onlyOneItem(env, sub);
  sub[semQUERY_quantifier] = pcNode[basic_subquery_predicate_quantifier];
  node[semPREDSUBQUERY_quantifier] = pcNode[basic_subquery_predicate_quantifier];
  node[semPREDEXPR_op] = pcNode[predicate_op];
  left->stype = firstType(env, sub);
  XLONG* wrapper = semWrapInPsmExpr(env, info->Mob, left);
  XLONG* ref = semNewNode(info, semSUBQUERYREF_Size);
  ref[semSUBQUERYREF_tag] = semTAG_SUBQUERYREF;
  semSetLink(ref, semSUBQUERYREF_rpSubQuery, sub);
  ref[semSUBQUERYREF_type] = left->stype;
  semSetLink(node, semPREDEXPR_rpLeftExpr, wrapper);
  semSetLink(node, semPREDSUBQUERY_rpSubQueryRef, ref);
  asPredicate(left, node);
}

void semCheckExistsPredicate(const XLONG* pcNode, semExprInfo* info) {
  requireTrees(info);
  semResult_t* r = semPushResult(info, booleanT, semRESULT_KNOWN | semRESULT_LEAF, nullptr);
  XLONG* node = semNewNode(info, semPREDEXISTS_Size);
  node[0] = semTAG_PREDEXISTS;
  r->pcExpr = node;
  XLONG* sub = analyse(info, semParseLink(info, pcNode, exists_predicate_rpSubQuery), nullptr);
  semSetLink(node, semPREDEXISTS_rpSubquery, sub);
  sub[semQUERY_quantifier] = kQExists;
}

void semCheckScalarSubq(const XLONG* pcNode, semExprInfo* info) {
  requireTrees(info);
  semResult_t* r = semPushResult(info, nullT, 0, nullptr);
  XLONG* node = semNewNode(info, semSCALARSUBQ_Size);
  node[semSCALARSUBQ_tag] = semTAG_SCALARSUBQ;
  r->pcExpr = node;
  XLONG* sub = analyse(info, semParseLink(info, pcNode, scalar_subquery_rpQuery), nullptr);
  semSetLink(node, semSCALARSUBQ_rpSubQuery, sub);
  sub[semQUERY_quantifier] = kQOne;
  // More than one item would be dropped unseen: refused as for a comparison.
  onlyOneItem(info->envptr, sub);
  r->stype = firstType(info->envptr, sub);
  node[semSCALARSUBQ_type] = r->stype;
}

void semCheckInListPredicate(const XLONG* pcNode, semExprInfo* info) {
  envblock* env = info->envptr;
  semResult_t* left = semTopResult(info, 0);
  if (left->stype == undeterminedT)
    refuse(env, SQLSTATE_BAD_PICTURE, -1, -243, "cannot compare a host variable to a constant list");
  ddColumn profile{};
  profile.stype = left->stype;
  profile.sFlags = kProfileFlags;
  profile.lDomainId = static_cast<int64_t>(utlGetDomainId(env, left->stype));
  XLONG* node = semNewNode(info, semPREDINLIST_Size);
  node[semPREDEXPR_tag] = semTAG_PREDINLIST;
  node[semPREDEXPR_op] = pcNode[predicate_op];
  node[semPREDINLIST_quantifier] = pcNode[inlist_predicate_quantifier];
  XLONG* wrapper = semWrapInPsmExpr(env, info->Mob, left);
  left->pcExpr = wrapper;
  semSetLink(node, semPREDEXPR_rpLeftExpr, wrapper);

  semExprInfo values = *info;
  values.ePurpose = semProjection;
  values.lGregFlag = 0x40;
  values.ResultStack = mobInstantiate(env, 120, 48, x_CallHeap);
  XLONG* last = nullptr;
  int64_t count = 0;
  for (const XLONG* v = semParseLink(info, pcNode, inlist_predicate_rpConstList); v;
       v = semParseLink(info, v, sel_setname_next)) {
    XASSERT(v[sel_setname_tag] == kValueItem);
    XLONG* proj = semCheckProjectedField(env, v, &profile, nullptr, ++count, &values);
    const auto t = static_cast<WdbDataType>(profile.stype);
    if (t == dateT || t == timeT || t == timestampT) bindTemporal(info, proj, t);
    if (last)
      semSetLink(last, semPROJNODE_next, proj);
    else
      semSetLink(node, semPREDINLIST_rpConstList, proj);
    last = proj;
  }
  asPredicate(left, node);
}
