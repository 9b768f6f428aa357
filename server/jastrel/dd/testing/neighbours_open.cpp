// The database open and close of the dictionary's neighbours; see neighbours.h.
#include <strings.h>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/util/envblock.h"

namespace {

constexpr int64_t kDbSlots = 4;

int64_t xopen0(envblock* env, const char* name) {
  DdNeighbours& n = ddNeighbours();
  // The name is recorded even when the open is then refused.
  n.opens.emplace_back(name);
  if (n.openResult < 0) return n.openResult;
  for (int64_t i = 0; i < kDbSlots; i++) {
    if (strcasecmp(x_dbdesc[i].acLocationName, name) == 0) {
      // Each successful open raises the count that xclose0 lowers, and makes the slot current.
      x_dbdesc[i].opennum++;
      env->curdb = i;
      return 0;
    }
  }
  return -2;
}

int64_t xclose0(envblock* env, int64_t dbIndex) {
  ddNeighbours().closes.push_back(dbIndex);
  // With no current database the close answers -15 and leaves the count alone, though the slot is
  // already recorded. A successful close does not change curdb.
  if (env->curdb < 0) return -15;
  x_dbdesc[dbIndex].opennum--;
  return 0;
}

}  // namespace

void ddNeighboursOpenEntries(ddServices& t) {
  t.xopen0 = xopen0;
  t.xclose0 = xclose0;
}
