// An outer join whose block WHERE rejects the NULL-extended rows anyway is
// an inner join. The test reads the parse form of the WHERE condition.
#include <strings.h>

#include <vector>

#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr XLONG kInnerJoin = 2207, kFullJoin = 2208;

struct semRefInfo {
  XLONG pcCommonSpace;  // the walk's base: parse links are addresses
  envblock* envptr;
  XLONG* pcTabList;
  int64_t RefCnt;
  bool bFound;
  // Something the predicate holds can make it true for a NULL-extended row
  // whatever its columns: a CASE (COALESCE, NVL and the like are CASE
  // trees) or a sub-query.
  bool bMayPassNulls;
};

bool sameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Operators evaluated as the complement of a comparison: true for NULL.
bool passesNull(XLONG op) {
  return (op >= NOT_EQCOMP && op <= NOT_GECOMP) || op == SOUNDNMATCH || op == REGEXPNMATCH || op == SPELLNMATCH ||
         op == TEXTNMATCH;
}

semWalkDir_t semCheckRefsInTabs(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                                void* pstDataInfo) {
  auto* r = static_cast<semRefInfo*>(pstDataInfo);
  if (r->RefCnt > 0 && !r->bFound) return semStopDescent;
  switch (eType) {
    case case_expr:
    case nested_query:
    case scalar_subquery:
    case basic_subquery_predicate:
    case exists_predicate: r->bMayPassNulls = true; return semStopDescent;
    case field_name:
      ++r->RefCnt;
      r->bFound = false;
      semTravTinList(r->envptr, &r->bFound, reinterpret_cast<tnode*>(pcNode), r->pcTabList);
      return r->bFound ? semContinue : semStopDescent;
    default: return semContinue;
  }
}

bool predicateIsFilter(envblock* env, XLONG* pred, XLONG* tables) {
  const XLONG op = pred[predicate_op];
  if (op == NULLEQCOMP || passesNull(op)) return false;
  semRefInfo r{0, env, tables, 0, false, false};
  semWalkTree(env, reinterpret_cast<char*>(pred), semBOOLEANOP, semCheckRefsInTabs, &r, semPreOrder, semBasedPtr,
              nullptr);
  return r.bFound && !r.bMayPassNulls;
}

}  // namespace

void semTravTinList(envblock* envptr, bool* pbFound, tnode* pstTnode, XLONG* pcTabList) {
  *pbFound = false;
  if (pstTnode->typesymb & 0x20) return;
  std::vector<XLONG*> lists{pcTabList};
  while (!lists.empty()) {
    XLONG* list = lists.back();
    lists.pop_back();
    for (XLONG* e = list; e; e = semLinked(e, semTINLIST_next)) {
      XLONG* t = semLinked(e, semTINLIST_rpTable);
      if (t[0] == semTAG_METATABLE) {
        lists.push_back(semLinked(t, semMETATABLE_rpFirstTin));
        continue;
      }
      XASSERT(t[0] == semTAG_TABLE);
      bool found = false;
      if (!pstTnode->corrname) {
        const int64_t key[2] = {t[semTABLE_obid], semCurrentLocation(envptr)};
        if (ddColumn* c = ddLookupColumnByName(envptr, key, pstTnode->symbol)) {
          caUnpin(envptr, c, false);
          found = true;
        }
      } else if (const char* corr = semTableText(t, semTABLE_rpszCorrName)) {
        found = !pstTnode->uSchemaName && sameName(pstTnode->corrname, corr);
      } else {
        found = sameName(pstTnode->corrname, semTableText(t, semTABLE_rpszTableName)) &&
                (!pstTnode->uSchemaName || sameName(pstTnode->uSchemaName, semTableText(t, semTABLE_rpszAuthId)));
      }
      if (found) {
        *pbFound = true;
        return;
      }
    }
  }
}

bool TravForFilterOnTabs(envblock* envptr, XLONG* pcExpr, XLONG* pcTables) {
  // A work list on the heap: the grammar chains ORs and ANDs one level per
  // term. An OR is a filter when every operand is one, an AND when any is.
  struct Frame {
    XLONG* node;
    int64_t next;
  };
  std::vector<Frame> todo{{pcExpr, 0}};
  bool last = false;
  while (!todo.empty()) {
    Frame& f = todo.back();
    const XLONG tag = f.node[0];
    if (tag == semTAG_OR || tag == semTAG_AND) {
      const int64_t count = tag == semTAG_OR ? 2 : f.node[1];
      const int64_t first = tag == semTAG_OR ? 1 : 2;
      if ((f.next > 0 && last != (tag == semTAG_OR)) || f.next == count) {
        todo.pop_back();
        continue;
      }
      auto* child = reinterpret_cast<XLONG*>(f.node[first + f.next++]);
      todo.push_back({child, 0});
    } else {
      last = (tag == semTAG_PREDICATE || tag == semTAG_INLIST_PREDICATE) && predicateIsFilter(envptr, f.node, pcTables);
      todo.pop_back();
    }
  }
  return last;
}

XLONG semCheckOuterIsInner(envblock* envptr, semExprInfo* pstExprInfo, XLONG lKindOfJoin, XLONG* pcLeftTables,
                           XLONG* pcRightTables) {
  auto* parse = reinterpret_cast<XLONG*>(pstExprInfo->pstParseTree->pcRoot);
  if (!parse[query_rpWhere]) return lKindOfJoin;
  NotsProcessing(envptr, reinterpret_cast<XLONG*>(parse[query_rpWhere]), false, parse, query_rpWhere, 0,
                 pstExprInfo->Mob);
  auto* where = reinterpret_cast<XLONG*>(parse[query_rpWhere]);
  if (!where) return lKindOfJoin;
  if (!TravForFilterOnTabs(envptr, where, pcRightTables)) return lKindOfJoin;
  if (lKindOfJoin == kFullJoin && !TravForFilterOnTabs(envptr, where, pcLeftTables)) return lKindOfJoin;
  if ((xTraceLevel & 0x8000) && !xSuppressTrace && !PCI_Enabled)
    XTracePrintf(envptr, "Semantic Optimization of OUTERJOIN to INNERJOIN\n");
  return kInnerJoin;
}
