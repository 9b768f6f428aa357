// Placeholders of the dispatch: the handlers other issues build, each named
// after the issue that points its rows at the real handler and deletes it
// here; the remote-connection calls of the bracket (no session has a remote
// connection before S22a).
#include <cstdio>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/util/diagmng.h"

namespace {

int64_t notBuilt(envblock* env, int64_t cmd) {
  char text[96];
  snprintf(text, sizeof text, "%s is not built yet", GetFuncNameByNum(cmd));
  diagAddCond(env, "0A000", diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
  return -101;
}

}  // namespace

// S21g: query descriptors, prepare, execute, describe, fetch (1, 4, 24, 25, 27, 28, 30, 52, 53).
int64_t apiPendingS21g(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// S21h: select into, table description, block and super fetch (33, 34, 35, 58).
int64_t apiPendingS21h(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// S21i: the statement front end, commit and rollback (2, 8, 23, 54, 60, 61).
int64_t apiPendingS21i(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// The status commands' issue (not filed yet): 11, 16, 17, 19, 20, 31, 37.
int64_t apiPendingStatus(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// The catalog function's issue (not filed yet): 59.
int64_t apiPendingCatalog(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// S22: bulk load, three-phase load, column export, column load (38 to 44, 47 to 51, 62).
int64_t apiPendingS22(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// S22: no bulk load runs before the loader exists.
bool apiLoadInProgress() { return false; }

// S22a: no session holds a remote connection yet.
void rmtTransPrep(envblock*) {}
void rmtTransEnd(envblock*, int64_t) {}
void rmtDisconnect(envblock*) {}
