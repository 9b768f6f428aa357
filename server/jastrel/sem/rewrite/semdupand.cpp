// Duplicate conjunct elimination, pass 8: a conjunct of a block's top-level
// AND equal to an earlier one, or the mirror of an earlier comparison, is
// dropped. Only items whose hashes agree are compared (a comparison and its
// mirror hash alike), and one scratch comparison serves every mirrored
// pair, so a WHERE of many conjuncts costs neither quadratic time nor
// memory per pair.
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using semoptint::linked;
using semoptint::setLink;

constexpr int64_t kTraceBit = 0x2000;


bool neverCompared(const XLONG* n) {
  const XLONG t = n[0];
  return t == semTAG_PREDRANGE || t == semTAG_OR || t == semTAG_NOT || t == semTAG_QUERY_SHAPED;
}
bool orderedComparison(const XLONG* n) {
  return n[0] == semTAG_PREDEXPR && n[semPREDEXPR_op] >= 5 && n[semPREDEXPR_op] <= 10;
}

// A comparison and its mirror hash alike: the operator's pair, the sides unordered.
uint64_t itemHash(const XLONG* n) {
  if (n[0] != semTAG_PREDEXPR) return semExprHash(reinterpret_cast<const char*>(n));
  XLONG op = n[semPREDEXPR_op];
  if (op == 7) op = 6;
  if (op == 10) op = 9;
  const uint64_t sides = semExprHash(reinterpret_cast<const char*>(linked(n, semPREDEXPR_rpLeftExpr))) +
                         semExprHash(reinterpret_cast<const char*>(linked(n, semPREDEXPR_rpRightExpr)));
  return (sides ^ static_cast<uint64_t>(op)) * 0x9e3779b97f4a7c15ULL;
}

void banner(envblock* env, const char* middle) {
  XTracePrintf(env, "*******************************************\n");
  XTracePrintf(env, "%s", middle);
  XTracePrintf(env, "*******************************************\n");
}

}  // namespace

void EliminateDupANDs(XLONG* pcNode, semOptimizeInfo* s) {
  if (!pcNode || pcNode[0] != semTAG_AND || pcNode[semPANDN_nItems] < 2) return;
  envblock* env = s->envptr;
  const auto items = static_cast<uint32_t>(pcNode[semPANDN_nItems]);
  auto* flags = static_cast<uint32_t*>(mobAlloc(env, s->Mob, (items * 4 + 7) & ~7u));
  memset(flags, 0, items * 4);
  std::vector<XLONG*> item(items);
  std::vector<uint64_t> hash(items);
  // The comparable items by hash, each bucket in item order.
  std::unordered_map<uint64_t, std::vector<uint32_t>> buckets;
  for (uint32_t i = 0; i < items; ++i) {
    item[i] = linked(pcNode, semPANDN_rpFirst + i);
    if (neverCompared(item[i])) continue;
    hash[i] = itemHash(item[i]);
    buckets[hash[i]].push_back(i);
  }
  XLONG* scratch = nullptr;
  uint32_t dups = 0;
  for (uint32_t j = 0; j < items; ++j) {
    if (flags[j] || neverCompared(item[j])) continue;
    const std::vector<uint32_t>& same = buckets[hash[j]];
    XLONG* r = item[j];
    for (uint32_t k : same) {
      if (k <= j || flags[k]) continue;
      XLONG* c = item[k];
      if (semExprCompare(env, reinterpret_cast<const char*>(r), reinterpret_cast<const char*>(c), semRelativePtr) == 0) {
        flags[k] = 1;
        ++dups;
        continue;
      }
      if (!orderedComparison(r) || !orderedComparison(c) || arithFlipCompOp(env, c) != r[semPREDEXPR_op]) continue;
      if (!scratch) scratch = static_cast<XLONG*>(mobAlloc(env, s->Mob, 6 * 8));
      memset(scratch, 0, 6 * 8);
      scratch[0] = semTAG_PREDEXPR;
      setLink(scratch, semPREDEXPR_rpLeftExpr, linked(c, semPREDEXPR_rpRightExpr));
      setLink(scratch, semPREDEXPR_rpRightExpr, linked(c, semPREDEXPR_rpLeftExpr));
      scratch[semPREDEXPR_op] = r[semPREDEXPR_op];
      scratch[semPREDEXPR_kindOfJoin] = r[semPREDEXPR_kindOfJoin];
      scratch[semPREDEXPR_JoinOnPred] = r[semPREDEXPR_JoinOnPred];
      if (semExprCompare(env, reinterpret_cast<const char*>(r), reinterpret_cast<const char*>(scratch),
                         semRelativePtr) == 0) {
        flags[k] = 1;
        ++dups;
      }
    }
  }
  if (!dups) return;
  if (XTraced(kTraceBit)) XTracePrintf(env, "EliminateDupANDs(): num dups: %u\n", dups);
  uint32_t kept = 1;
  for (uint32_t i = 1; i < items; ++i)
    if (!flags[i]) setLink(pcNode, semPANDN_rpFirst + kept++, item[i]);  // the links behind stay
  pcNode[semPANDN_nItems] = kept;
  s->bDidAnything = true;
  if (kept != items - dups) {
    if (XTraced(kTraceBit))
      XTracePrintf(env, "EliminateDupANDs(): items: %u dups: %u j: %u\n", items, dups, kept);
    excRaiseError(env, -213, "EliminateDupANDs():items - dups != what's left!\n");
  }
}

void semOptANDs(XLONG* pcQuery, semOptimizeInfo* s) {
  XLONG* where = linked(pcQuery, semQUERY_rpWhere);
  if (!where) return;
  envblock* env = s->envptr;
  if (XTraced(kTraceBit)) {
    banner(env, "* semPANDN - before predicate elimination *\n");
    ShowExprNode(env, reinterpret_cast<char*>(where));
  }
  s->bDidAnything = false;
  EliminateDupANDs(where, s);
  if (XTraced(kTraceBit) && s->bDidAnything) {
    banner(env, "* semPANDN - after predicate elimination  *\n");
    ShowExprNode(env, reinterpret_cast<char*>(where));
  }
}

semWalkDir_t semOptimizePreds(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                              XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  if (eType == semQUERY || eType == semSUBQUERY || eType == semQUERY_ARG)
    semOptANDs(reinterpret_cast<XLONG*>(pcNode), static_cast<semOptimizeInfo*>(pInfo));
  // A condition's sub-query blocks come through the query symbol list.
  return eType == semSUBQUERY || eType == semBOOLEANOP ? semStopDescent : semContinue;
}
