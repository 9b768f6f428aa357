// Expression matching over the compacted tree: a sub-expression that occurs
// again in a block's projection list or HAVING clause is linked to its first
// occurrence, and the block's expression list names it for the plan, which
// computes it once. The tree becomes a DAG; each block keeps its own table.
#include <cstdint>
#include <cstring>
#include <vector>

#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/except.h"

using semoptint::linked;
using semoptint::newNode;
using semoptint::setLink;

namespace {

constexpr XLONG kInsert = 2015, kPlainColumn = 2107, kColumnSymbol = 2167, kConstant = 1043, kNullTag = 1019;
constexpr XLONG kAggRef = 2166, kNotCounted = 1207;
constexpr XLONG kProjExpr = 2125, kProjExprAgg = 2164, kProjAggOpt = 2163;
constexpr XLONG kCountAll = 21;
constexpr uint64_t kHashFactor = 1299877;
constexpr int kBuckets = 256;

uint64_t nodeValue(const XLONG* n);

struct hash_record {
  XLONG* pcNode;
  hash_record* next_inlist;
};

struct hashInfo {
  envblock* envptr;
  MOB Mob;
  XLONG* pcQuery;
  hash_record* tableA;
  uint32_t hash_sofar;
  uint32_t case_depth;
  uint32_t subq_num;
  // The running hash of each node open on the walk's path: a node's hash is
  // the sum over its nodes, so it is complete at its post-order visit.
  std::vector<uint32_t> open;
  void add(const XLONG* n) { open.back() += static_cast<uint32_t>(nodeValue(n) * kHashFactor); }
};

char* asChars(XLONG* n) { return reinterpret_cast<char*>(n); }

// The bytes of a constant's value its hash reads.
size_t constantBytes(const XLONG* con) {
  const auto type = static_cast<uint64_t>(con[semPCON_type]);
  const auto* value = reinterpret_cast<const unsigned char*>(con + semPCON_value);
  const uint64_t top = type >> 28;
  size_t n;
  if (top == 0x1 || top == 0x2) {
    n = 0;
    while (n < 8 && value[n]) n++;
  } else if (type < 0x10000000) {
    n = (type >> 16) & 0xFF;
  } else {
    n = type & 0x0FFFFFFF;
  }
  return n < 8 ? n : 8;
}

uint64_t nodeValue(const XLONG* n) {
  switch (n[0]) {
    case kConstant: {
      if (n[semPCON_isnull]) return kNullTag;
      uint64_t v = kConstant;
      memcpy(&v, n + semPCON_value, constantBytes(n));
      return v;
    }
    case kPlainColumn:
      return static_cast<uint64_t>(n[semPCOL_csn]);
    case kColumnSymbol:
      return static_cast<uint64_t>(reinterpret_cast<const semCSTNode_t*>(n)->lAid);
    case kAggRef:
      return static_cast<uint64_t>(n[optPAGG_asn]);
    default:
      return static_cast<uint64_t>(n[0]);
  }
}

bool comCheckNodeType(semNodeType_t eType, bool PSMokf) {
  switch (eType) {
    case semPROJEXPR:
    case semPROJAGG:
    case semPROJEXPR_AGG:
    case semPREDEXPR:
    case semASL:
    case semAGGRLIST:
    case semOP_DATE:
    case semBINARY_FUNC:
    case semUNARY_FUNC:
    case semATOMIC_FUNC:
    case semTERNARY_FUNC:
    case case_expr:
      return true;
    case semPSM_EXPR:
      return PSMokf;
    default:
      return false;
  }
}

void comFoundDupExpr(XLONG* earlier, XLONG* pcParent, XLONG* pcLink, hashInfo* h) {
  if (earlier[0] == kConstant || earlier[0] == kColumnSymbol) return;
  arithParentConnect(h->envptr, pcParent, pcLink, earlier, nullptr);
  XLONG* last = nullptr;
  for (XLONG* e = linked(h->pcQuery, semQUERY_rpExprList); e; e = linked(e, semEXPRLIST_next)) {
    if (linked(e, semEXPRLIST_rpExpr) == earlier) return;
    last = e;
  }
  XLONG* entry = newNode(h->envptr, h->Mob, 3);
  setLink(entry, semEXPRLIST_rpExpr, earlier);
  if (last)
    setLink(last, semEXPRLIST_next, entry);
  else
    setLink(h->pcQuery, semQUERY_rpExprList, entry);
}

void comMatchExpr(XLONG* pcNode, XLONG* pcParent, XLONG* pcLink, hashInfo* h) {
  if (h->case_depth) return;
  hash_record* bucket = &h->tableA[(h->hash_sofar >> 13) & 0xFF];
  if (!bucket->pcNode) {
    bucket->pcNode = pcNode;
    return;
  }
  for (hash_record* r = bucket;; r = r->next_inlist) {
    // An aggregate's parameter is walked at every reference to it: a node
    // met again is its own first occurrence, not a duplicate.
    if (r->pcNode == pcNode) return;
    if (semExprCompare(h->envptr, asChars(pcNode), asChars(r->pcNode), semRelativePtr) == 0) {
      comFoundDupExpr(r->pcNode, pcParent, pcLink, h);
      return;
    }
    if (!r->next_inlist) {
      auto* added = static_cast<hash_record*>(mobAlloc(h->envptr, h->Mob, sizeof(hash_record)));
      added->pcNode = pcNode;
      added->next_inlist = nullptr;
      r->next_inlist = added;
      return;
    }
  }
}

void walkAggregateParameter(XLONG index, hashInfo* h);

// The hash of a node is taken bottom-up on this walk: leaves and nodes
// without a post-order visit add their value to the innermost open node.
// Windows and sub-queries count their own word only (neither ever compares
// equal, so their insides need no hash).
semWalkDir_t comExprMatchCheck(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                               XLONG* pcLink, semOrder_t eMode, void* pInfo) {
  auto* h = static_cast<hashInfo*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  if (eMode == semPostOrder) {
    h->hash_sofar = h->open.back();
    h->open.pop_back();
    h->open.back() += h->hash_sofar;
    if (eType == case_expr) {
      h->case_depth--;
      if (h->case_depth == 0 && h->subq_num) {
        h->subq_num = 0;
        return semContinue;
      }
    }
    if (pcParent && comCheckNodeType(eType, false) && comCheckNodeType(eParent, true))
      comMatchExpr(n, reinterpret_cast<XLONG*>(pcParent), pcLink, h);
    return semContinue;
  }
  switch (eType) {
    case semPCOL:
    case semPCON:
    case semATOMIC_FUNC:
    case semHOSTVAR:
    case window_expr:
      h->add(n);
      return semStopDescent;
    case optPAGG:
      h->add(n);
      walkAggregateParameter(n[optPAGG_asn], h);
      return semStopDescent;
    case semPSM_EXPR:
    case semPREDEXPR:
    case semBOOLEANOP:
    case semPNOT:
    case semPANDN:
    case semPOR:
    case semEXPR:
    case semPREDINLIST:
    case semREDUNDANT:
      h->add(n);
      return semContinue;
    case semBUILTIN_FUNCTION:
      h->add(n);
      return n[0] == kNotCounted ? semStopDescent : semContinue;
    case optPREDEXISTS:
    case optSCALARSUBQ:
      h->add(n);
      if (h->case_depth) h->subq_num++;
      return semStopDescent;
    case case_expr:
      h->case_depth++;
      h->open.push_back(static_cast<uint32_t>(nodeValue(n) * kHashFactor));
      return semRevisit;
    default:
      h->open.push_back(static_cast<uint32_t>(nodeValue(n) * kHashFactor));
      return semRevisit;
  }
}

// An aggregate's parameter of a constant or a column is not wrapped.
// Each walk sums into a slot of its own: an aggregate's parameter, walked
// at a reference inside another expression, adds nothing to that one.
void walkExpression(XLONG* expr, hashInfo* h) {
  if (!expr) return;
  const semNodeType_t kind = expr[0] == semTAG_PSM_EXPR ? semPSM_EXPR : semEXPR;
  h->open.push_back(0);
  semWalkTree(h->envptr, asChars(expr), kind, comExprMatchCheck, h, semPreOrder, semRelativePtr, h->Mob);
  h->open.pop_back();
}

// The parameter of aggregate index of the master's table, unless it is a
// plain column or COUNT(*).
void walkAggregateParameter(XLONG index, hashInfo* h) {
  XLONG* master = linked(h->pcQuery, semQUERY_rpMaster);
  if (!master) master = h->pcQuery;
  auto* table = reinterpret_cast<optAST_t*>(linked(master, semQUERY_rpAST));
  if (!table || index < 0) return;
  optAST_t* e = table + index;
  if (e->lParmType == kPlainColumn || e->lAggFun == kCountAll || !e->lParm) return;
  walkExpression(reinterpret_cast<XLONG*>(reinterpret_cast<char*>(e) + e->lParm), h);
}

void comExprMatchQuery(XLONG* pcQuery, semOptimizeInfo* s) {
  hash_record buckets[kBuckets] = {};
  hashInfo h{s->envptr, s->Mob, pcQuery, buckets, 0, 0, 0, {}};
  for (XLONG* p = linked(pcQuery, semQUERY_rpProj); p; p = linked(p, semPROJNODE_next)) {
    if (p[0] == kProjAggOpt)
      walkAggregateParameter(p[optPROJAGG_asn], &h);
    else if (p[0] == kProjExpr || p[0] == kProjExprAgg)
      walkExpression(linked(p, semPROJNODE_rpArg), &h);
  }
  if (XLONG* having = linked(pcQuery, semQUERY_rpHaving)) {
    h.open.push_back(0);
    semWalkTree(s->envptr, asChars(having), semBOOLEANOP, comExprMatchCheck, &h, semPreOrder, semRelativePtr, s->Mob);
  }
}

}  // namespace

void semOptExpressionMatch(envblock* envptr, char* pcRoot, MOB Mob) {
  auto* root = reinterpret_cast<XLONG*>(pcRoot);
  if (!root || root[0] == kInsert) return;
  semOptimizeInfo s{};
  s.envptr = envptr;
  s.Mob = Mob;
  s.pcMaster = linked(root, semQUERY_rpMaster);
  if (!s.pcMaster) s.pcMaster = root;
  // The blocks of the compacted statement are the root and the sub-queries
  // of its table, which the plan reads block by block.
  comExprMatchQuery(root, &s);
  auto* subqueries = reinterpret_cast<semQST_t*>(linked(root, semQUERY_rpQST));
  for (XLONG i = 0; subqueries && i < root[semQUERY_nSubqueries]; i++)
    if (XLONG* block = linked(reinterpret_cast<XLONG*>(subqueries + i), semQST_rpSubquery))
      comExprMatchQuery(block, &s);
}
