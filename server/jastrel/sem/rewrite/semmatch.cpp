// Expression matching over the compacted tree: a sub-expression that occurs
// again in a block's projection list or HAVING clause is linked to its first
// occurrence, and the block's expression list names it for the plan, which
// computes it once. The tree becomes a DAG; each block keeps its own table.
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/except.h"

using semoptint::linked;
using semoptint::newNode;
using semoptint::setLink;

namespace {

constexpr XLONG kCountAll = 21;
constexpr uint64_t kHashFactor = 1299877;

uint64_t nodeValue(const XLONG* n);

// A node's hash folds its own value and then each child's hash in order, so
// sub-trees of one shape and one set of leaves but another order differ
// (a sum would give every prefix of a chain of the same operator one
// bucket's worth of company); equal trees hash alike.
uint64_t fold(uint64_t h, uint64_t v) {
  h = (h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2))) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

struct hash_record {
  XLONG* pcNode;
  hash_record* next_inlist;
};

struct hashInfo {
  envblock* envptr;
  MOB Mob;
  XLONG* pcQuery;
  // The first occurrence of each hash, and the unequal nodes that share it.
  std::unordered_map<uint64_t, hash_record*> table;
  uint64_t hash_sofar;
  uint32_t case_depth;
  uint32_t subq_num;
  // The running hash of each node open on the walk's path, complete at its
  // post-order visit.
  std::vector<uint64_t> open;
  void add(const XLONG* n) { open.back() = fold(open.back(), nodeValue(n) * kHashFactor); }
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
    case semTAG_PCON: {
      if (n[semPCON_isnull]) return semTAG_NULL_CONSTANT;
      uint64_t v = semTAG_PCON;
      memcpy(&v, n + semPCON_value, constantBytes(n));
      return v;
    }
    case semTAG_PCOL:
      return static_cast<uint64_t>(n[semPCOL_csn]);
    case semTAG_CSL:
      return static_cast<uint64_t>(reinterpret_cast<const semCSTNode_t*>(n)->lAid);
    case semTAG_OPT_PAGG:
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
  if (earlier[0] == semTAG_PCON || earlier[0] == semTAG_CSL) return;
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

hash_record* newRecord(hashInfo* h, XLONG* pcNode) {
  auto* r = static_cast<hash_record*>(mobAlloc(h->envptr, h->Mob, sizeof(hash_record)));
  r->pcNode = pcNode;
  r->next_inlist = nullptr;
  return r;
}

// Only nodes of one hash are compared: the work is the size of the
// duplicates found, not of every earlier node.
void comMatchExpr(XLONG* pcNode, XLONG* pcParent, XLONG* pcLink, hashInfo* h) {
  if (h->case_depth) return;
  hash_record*& first = h->table[h->hash_sofar];
  if (!first) {
    first = newRecord(h, pcNode);
    return;
  }
  for (hash_record* r = first;; r = r->next_inlist) {
    // An aggregate's parameter is walked at every reference to it: a node
    // met again is its own first occurrence, not a duplicate.
    if (r->pcNode == pcNode) return;
    if (semExprCompare(h->envptr, asChars(pcNode), asChars(r->pcNode), semRelativePtr) == 0) {
      comFoundDupExpr(r->pcNode, pcParent, pcLink, h);
      return;
    }
    if (!r->next_inlist) {
      r->next_inlist = newRecord(h, pcNode);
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
    h->open.back() = fold(h->open.back(), h->hash_sofar);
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
      return n[0] == semTAG_SCALAR ? semStopDescent : semContinue;
    case optPREDEXISTS:
    case optSCALARSUBQ:
      h->add(n);
      if (h->case_depth) h->subq_num++;
      return semStopDescent;
    case case_expr:
      h->case_depth++;
      h->open.push_back(nodeValue(n) * kHashFactor);
      return semRevisit;
    default:
      h->open.push_back(nodeValue(n) * kHashFactor);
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
  if (e->lParmType == semTAG_PCOL || e->lAggFun == kCountAll || !e->lParm) return;
  walkExpression(reinterpret_cast<XLONG*>(reinterpret_cast<char*>(e) + e->lParm), h);
}

void comExprMatchQuery(XLONG* pcQuery, semOptimizeInfo* s) {
  hashInfo h{s->envptr, s->Mob, pcQuery, {}, 0, 0, 0, {}};
  for (XLONG* p = linked(pcQuery, semQUERY_rpProj); p; p = linked(p, semPROJNODE_next)) {
    if (p[0] == semTAG_OPT_PROJAGG)
      walkAggregateParameter(p[optPROJAGG_asn], &h);
    else if (p[0] == semTAG_PROJEXPR || p[0] == semTAG_PROJEXPR_AGG)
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
  if (!root || root[0] == semTAG_INSERT) return;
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
