// The open, close and commit of a creation over the real engine; see
// catalogfake.h.
#include "server/jastrel/ddl/db/testing/catalogfake.h"

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

// Supplies the two service tables through which a database creation reaches the engine. The
// dictionary table is a copy of the defaults with open and close of slot 0 replaced; in the commit
// table only the commit does work, while the other hooks do nothing or answer no. Both are
// constants, reached through the two accessors at the end.
constexpr ARG kPrepareAndCommit = 3;

int64_t openSlot0(envblock* env, const char* /*name*/) {
  const int64_t rc = ddlOpenCorDatabase(env, 0);
  if (rc < 0) return rc;
  utlAttachCorvane(env);
  // Counted only after the engine's open has succeeded, so a failed open leaves nothing for
  // closeSlot to take back.
  x_dbdesc[0].opennum++;
  return 0;
}

int64_t closeSlot(envblock* env, int64_t dbIndex) {
  if (env->curdb < 0) return -15;
  x_dbdesc[dbIndex].opennum--;
  return 0;
}

int64_t commit(envblock* env, int64_t /*qd*/) {
  al_rel_commit(env, REL_COMMIT_PLAIN, kPrepareAndCommit);
  env->xactive->trncor = 0;
  return 0;
}

int64_t noDomain(envblock*, const char*, const char*) { return -1; }
bool noSchema(envblock*, const char*) { return false; }
void nothing(envblock*) {}
void nothingRaised(envblock*, int64_t) {}
void noRollback(envblock*, int64_t) {}

ddServices openTable() {
  ddServices t = ddDefaultServices();
  t.xopen0 = openSlot0;
  t.xclose0 = closeSlot;
  return t;
}
const ddServices kOpen = openTable();
constexpr alServices kCommit{noDomain, noSchema, nothing, nothingRaised, nothing,
                             nothing,  nothingRaised, nothing, commit, noRollback};

}  // namespace

const ddServices* ddlEngineOpenServices() { return &kOpen; }
const alServices* ddlEngineCommitServices() { return &kCommit; }
