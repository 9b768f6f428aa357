// Stand-ins of the cost model's selectivity and expression cost until the
// cost model lands: every selectivity 1.0, every expression costs 0.
#include "server/jastrel/cost/costpm.h"

double GetPredicateSelectivity(envblock*, PREDMGR*, PREDID) { return 1.0; }

void cosCostExpr(envblock*, char*, COST_t* pstCost, bool bIsJoin) {
  *pstCost = COST_t{};
  if (bIsJoin) pstCost->sTabCount = 2;
}
