/*
 * Takes the place of the optimizer and the plan executor, so that a test sees which plans a
 * statement builds, runs and frees without running them. Mapping and preparing give out slots from
 * one counter, and the later calls record the slot they receive. ddlPlanReset clears the record
 * and hooks the prepare, describe, execute and fetch doubles into the dictionary's neighbours; the
 * optimizer and qepQd functions are replaced by name at link time.
 */
#include "server/jastrel/ddl/table/testing/plan.h"

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "common/protocol/engrequest.h"

DdlPlanRecord& ddlPlanRecord() {
  static DdlPlanRecord r;
  return r;
}

namespace {
// Declared ahead because ddlPlanReset takes their addresses before they are defined.
int64_t prepareVar(envblock*, const char* sql, sqlda*);
int64_t describe(envblock*, int64_t, sqlda* pstSqlda);
int64_t execute(envblock*, int64_t qd, sqlda*, int64_t);
int64_t next(envblock*, int64_t);
}  // namespace

void ddlPlanReset() {
  ddlPlanRecord() = DdlPlanRecord{};
  DdNeighbours& n = ddNeighbours();
  n.prepareVar = prepareVar;
  n.describe = describe;
  n.execute = execute;
  n.next = next;
}

int64_t optBuildAndMapQep(envblock* env, char* pcRoot) {
  DdlPlanRecord& r = ddlPlanRecord();
  const auto* q = reinterpret_cast<const XLONG*>(pcRoot);
  DdlPlanRecord::Insert ins;
  ins.tag = q[semQUERY_tag];
  ins.subjectTable = q[semQUERY_subjectTableId];
  ins.subjectLoc = q[semQUERY_subjectLocId];
  ins.projNames = q[semQUERY_rpProjNames];
  ins.sysman = env->sysman;
  // Links are byte offsets from the node that holds them, and 0 ends the chain. Dividing by 8
  // gives words: an rpInto of 48 leads to the word q + 6, and that node's n[1] counts from the
  // node, not from the root.
  for (const XLONG* n = q[semQUERY_rpInto] ? q + q[semQUERY_rpInto] / 8 : nullptr; n;
       n = n[1] ? n + n[1] / 8 : nullptr)
    ins.into.push_back({n[0], n[1] != 0, n[2], n[3], n[4], n[5]});
  r.maps.push_back(ins);
  if (r.mapFailCode) {
    const int64_t code = r.mapFailCode;
    // Cleared before the jump, so the next mapping succeeds; the refused tree stays in maps.
    r.mapFailCode = 0;
    excJump(env->exceptions, excError(env, code, "the optimizer refused the plan"));
  }
  // A set mapAnswer uses up no slot. Otherwise, after a reset, a mapping gets 11 and a prepare
  // after it 12.
  return r.mapAnswer ? r.mapAnswer : r.nextSlot++;
}

void qepQdExecQep(envblock* env, int64_t qd) {
  DdlPlanRecord& r = ddlPlanRecord();
  r.runs.push_back(qd);
  if (r.failCode == 0) return;
  const int64_t code = r.failCode;
  r.failCode = 0;
  diagAddCond(env, r.failSqlstate.c_str(), 6, 0, nullptr, nullptr, -1, r.failText.c_str());
  excJump(env->exceptions, excError(env, code, r.failText.c_str()));
}

void qepQdFreeQep(envblock*, int64_t qd, int64_t client) { ddlPlanRecord().frees.push_back({qd, client}); }

namespace {

int64_t prepareVar(envblock*, const char* sql, sqlda*) {
  DdlPlanRecord& r = ddlPlanRecord();
  r.prepared.emplace_back(sql ? sql : "");
  return r.nextSlot++;
}

int64_t describe(envblock*, int64_t, sqlda* pstSqlda) {
  const int64_t n = ddlPlanRecord().describedColumns;
  // The count is returned even without an area, so a caller can ask for it first.
  if (pstSqlda) pstSqlda->sqld = static_cast<int16_t>(n);
  return n;
}

int64_t execute(envblock*, int64_t qd, sqlda*, int64_t) {
  ddlPlanRecord().executed.push_back(qd);
  return qd;
}

int64_t next(envblock*, int64_t) {
  DdlPlanRecord& r = ddlPlanRecord();
  // With localRows 2 the calls answer 1, 1 and then 0. The position is shared by all descriptors,
  // and execute does not rewind it.
  if (r.fetched >= r.localRows) return 0;
  r.fetched++;
  return 1;
}

}  // namespace
