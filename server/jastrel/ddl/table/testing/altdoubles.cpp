/*
 * Collection, rollback and check doubles append to one process-wide record, which also holds the
 * answers they give, so a test sets those before the statement runs and reads the calls
 * afterwards.
 */
#include "server/jastrel/ddl/table/testing/altdoubles.h"

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

AltDoubles& altDoubles() {
  static AltDoubles d;
  return d;
}

void altSyncGC(envblock* env, int64_t level, const int64_t* relations) {
  // Taken on entry, so the count survives a raise: two rollbacks before the collection leave 2
  // here.
  altDoubles().rollbacksAtSyncGc = altDoubles().rollbacks.size();
  AltDoubles::SyncGc call{level, {}};
  for (const int64_t* r = relations; r && *r; r++) call.relations.push_back(*r);
  altDoubles().syncGcs.push_back(call);
  if (altDoubles().syncGcCode == 0) return;
  diagAddCond(env, SQLSTATE_OPERATION_FAILED, 6, 0, nullptr, nullptr, -1, "Foreground GC or Renumber Error");
  excJump(env->exceptions, excError(env, altDoubles().syncGcCode, "Foreground GC or Renumber Error"));
}

void altRollback(envblock*, int64_t qd) { altDoubles().rollbacks.push_back(qd); }

int64_t qepEvalCheck(envblock*, int64_t sNchecks, qepSo*, const qepCheckDesc* pastCheckDesc) {
  // Only the first CheckId element is recorded, and the same violations answer is given however
  // many checks come in.
  for (int64_t i = 0; i < sNchecks; i++) altDoubles().checksEvaluated.push_back(pastCheckDesc[i].CheckId[0]);
  return altDoubles().violations;
}
