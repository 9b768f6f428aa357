// Placeholders of the dispatch: the handlers other issues build, each named
// after the issue that points its rows at the real handler and deletes it
// here; the remote-connection calls of the bracket (no session has a remote
// connection before S22a).
#include <cstdio>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apidim.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

int64_t notBuilt(envblock* env, int64_t cmd) {
  char text[96];
  snprintf(text, sizeof text, "%s is not built yet", GetFuncNameByNum(cmd));
  diagAddCond(env, "0A000", diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
  return -101;
}

}  // namespace

// S22l: dimension tables do not exist yet, so no descriptor has copies.
void XApiDimensionPrep(envblock* env, const char*, char*, int64_t) {
  diagAddCond(env, "0A000", diagObjectTypes::Message, -1, nullptr, nullptr, -1, "dimension tables are not built yet");
  excJump(env->exceptions, excError(env, -64, "dimension tables are not built yet"));
  excTerminate(nullptr, nullptr);
}
void XApiDimensionExec(envblock* env, int64_t, sqlda*) { XApiDimensionPrep(env, nullptr, nullptr, 0); }
int64_t XApiDimensionQend(envblock*, int64_t) { return 1; }
// S21i: the statement front end, commit and rollback (2, 8, 23, 60, 61).
int64_t apiPendingS21i(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// S21k: the status listings and the session's status record (11, 16, 17, 19, 20, 31, 37).
int64_t apiPendingStatus(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// S21l: the catalog function (59).
int64_t apiPendingCatalog(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// S22c: column load (62); the three-phase load and column export of later S22 issues
// (41 to 44, 47 to 51).
int64_t apiPendingS22(envblock* env, int64_t cmd, int64_t, QueryValues*) { return notBuilt(env, cmd); }
// S22: no bulk load runs before the loader exists.
bool apiLoadInProgress() { return false; }

// S22a: no session holds a remote connection yet.
void rmtTransPrep(envblock*) {}
void rmtTransEnd(envblock*, int64_t) {}
void rmtDisconnect(envblock*) {}
