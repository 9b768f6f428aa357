/*
 * Records the check plans' compiles in one static record and hands out plan ids from it.
 */
#include "server/jastrel/ddl/table/testing/compile.h"

#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

int64_t compile(envblock* env, const char* sql) {
  DdlCompileRecord& r = ddlCompileRecord();
  // Recorded before the failure test, so a refused compile leaves a text but no plan.
  r.texts.emplace_back(sql);
  if (r.failCode != 0) {
    const int64_t code = r.failCode;
    // Cleared before the jump, which does not come back here.
    r.failCode = 0;
    diagAddCond(env, r.failSqlstate.c_str(), 0, -1, nullptr, nullptr, -1, nullptr);
    excJump(env->exceptions, excError(env, code, r.failText.c_str()));
  }
  r.plans.push_back(r.nextPlan);
  return r.nextPlan++;
}

}  // namespace

DdlCompileRecord& ddlCompileRecord() {
  static DdlCompileRecord record;
  return record;
}

void ddlCompileReset() {
  ddlCompileRecord() = DdlCompileRecord{};
  ddNeighbours().compile = compile;
}
