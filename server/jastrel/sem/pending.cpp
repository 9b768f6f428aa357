// Stand-ins for the rewrites of the driver's other passes, each deleted by
// the issue that builds it. They change nothing; a pass's walk stops at the
// root.
#include "server/jastrel/sem/semopt.h"

// The aggregate-query split (Q11d).
semWalkDir_t semOptTpchQ1(char*, semNodeType_t, char*, semNodeType_t, XLONG*, semOrder_t, void*) {
  return semStopDescent;
}
