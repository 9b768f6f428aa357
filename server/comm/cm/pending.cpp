// Placeholders until the layers they stand for land.
#include <cstdio>

#include "server/comm/clnpk/wdbredir.h"
#include "server/comm/cm/cm.h"

// S23j replaces this with the server-to-server client: until then no other
// server answers.
int64_t wdbredir(QueryValues* pstQV) {
  // Written here, not through CmSetHardError: the table's users must link
  // without the pool and its dispatch.
  std::snprintf(pstQV->stApiCA.acHardError, sizeof pstQV->stApiCA.acHardError, "%s",
                "Couldn't connect to the server");
  pstQV->iReturnCode = -363;
  return -363;
}
