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

namespace {

[[noreturn]] void pendingAction(envblock* env, const char* what) {
  altDoubles().pending.emplace_back(what);
  diagAddCond(env, "0A000", 6, 0, nullptr, nullptr, -1, "not built yet");
  excJump(env->exceptions, excError(env, -64, "not built yet"));
  excTerminate(nullptr, nullptr);
}

}  // namespace

int64_t ddlAlterPartition(envblock*, ddTable* pstTable, int64_t PartnId, int64_t Offset, const char* pszQuery) {
  altDoubles().partitions.push_back({pstTable->Obid[0], PartnId, Offset, pszQuery ? pszQuery : ""});
  return 1;
}

void ddlAltRenameColumn(envblock* env, ddTable*, const char*, const char*) { pendingAction(env, "rename"); }
void ddlAltDropColumn(envblock* env, ddTable*, const char*, int64_t) { pendingAction(env, "drop column"); }
void ddlAltDropConstraint(envblock* env, ddTable*, const char*, int64_t) { pendingAction(env, "drop constraint"); }
void ddlAltRenumber(envblock* env, ddTable*) { pendingAction(env, "renumber"); }

int64_t qepEvalCheck(envblock*, int64_t sNchecks, qepSo*, const qepCheckDesc* pastCheckDesc) {
  for (int64_t i = 0; i < sNchecks; i++) altDoubles().checksEvaluated.push_back(pastCheckDesc[i].CheckId[0]);
  return altDoubles().violations;
}
