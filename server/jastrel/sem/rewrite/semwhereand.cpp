// The WHERE clause of every block of the query symbol list as an AND, also
// of a single conjunct: the form the optimizer reads.
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtags.h"

using semoptint::linked;
using semoptint::newNode;
using semoptint::setLink;
using semoptint::walk;

namespace {
}  // namespace

semWalkDir_t semOptSubQSem(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                           semOrder_t /*eMode*/, void* pInfo) {
  // The query symbol list's blocks have walks of their own.
  if (eType == semSUBQUERY) return semStopDescent;
  if (eType != semBOOLEANOP || (eParent != semQUERY && eParent != semSUBQUERYEXPR) || !pcParent ||
      pcLink != reinterpret_cast<XLONG*>(pcParent) + semQUERY_rpWhere)
    return semContinue;
  const auto* clause = reinterpret_cast<const XLONG*>(pcNode);
  if (clause[0] == semTAG_AND) return semContinue;
  auto* s = static_cast<semOptSubQSemInfo*>(pInfo);
  XLONG* one = newNode(s->envptr, s->Mob, semPANDN_rpFirst + 1);
  one[semPANDN_tag] = semTAG_AND;
  one[semPANDN_nItems] = 1;
  setLink(one, semPANDN_rpFirst, clause);
  *pcLink = semLinkWord(pcParent, one, semRelativePtr, nullptr);
  return semContinue;
}

void semOptQSL(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  semOptSubQSemInfo s{envptr, Mob};
  for (XLONG* q = linked(pcQuery, semQUERY_rpQSL); q; q = linked(q, semQUERY_rpQSL)) walk(envptr, q, semOptSubQSem, &s, Mob);
}
