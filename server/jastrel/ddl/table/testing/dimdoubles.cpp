/*
 * Stands in for the loads of a dimension table's copies and writes what it was given into one
 * static record. dimDoublesReset clears that record and puts the doubles into the dictionary's
 * neighbours, through which the DDL reaches them. The row numbers come from the plan double's
 * record, which this reset leaves alone.
 */
#include "server/jastrel/ddl/table/testing/dimdoubles.h"

#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/ddl/table/testing/plan.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

DimDoubles& dimDoubles() {
  static DimDoubles d;
  return d;
}

namespace {

[[noreturn]] void copyFails(envblock* env, const char* what) {
  diagAddCond(env, SQLSTATE_REMOTE_FAILED, 6, -1, nullptr, nullptr, -1, dimDoubles().failText.c_str());
  excJump(env->exceptions, excError(env, -169, what));
  excTerminate(nullptr, nullptr);
}

void dimLoadbegin(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, const char* pszName,
                      sqlda* pstSqlda, bool bDeleteFlag) {
  DimDoubles& d = dimDoubles();
  DimDoubles::Begin b;
  for (int64_t i = 0; i < DimCount; i++) b.conns.push_back(pstArgs[i].ConnId);
  b.name = pszName ? pszName : "";
  if (pstSqlda) {
    // The identifier is taken as exactly 8 bytes, with no terminator expected.
    b.areaId.assign(pstSqlda->sqldaid, 8);
    b.sqln = pstSqlda->sqln;
    b.sqld = pstSqlda->sqld;
  }
  b.deleteFlag = bDeleteFlag;
  d.begins.push_back(b);
  // The begin is already recorded when it fails, so begins counts the refused call too.
  if (d.failCall == "begin") copyFails(env, "Dimension Load Begin error");
}

void dimLoaddata(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, sqlda*, int64_t) {
  DimDoubles& d = dimDoubles();
  ++d.dataCalls;
  for (int64_t i = 0; i < DimCount; i++) {
    // With failAt 2, failCopy 1 and three copies, the second call records a row for copy 0, raises
    // at copy 1 and never reaches copy 2.
    if (d.failCall == "data" && d.dataCalls == d.failAt && i == d.failCopy)
      copyFails(env, "Dimension Load Data error");
    d.rowsSent[pstArgs[i].ConnId].push_back(ddlPlanRecord().fetched);
  }
}

int64_t dimLoadindex(envblock*, int64_t DimCount, qepDimensionArgs* pstArgs) {
  DimDoubles& d = dimDoubles();
  std::vector<int64_t> conns;
  for (int64_t i = 0; i < DimCount; i++) conns.push_back(pstArgs[i].ConnId);
  d.ended.push_back(conns);
  return d.indexAnswer;
}

}  // namespace

void dimDoublesReset() {
  dimDoubles() = DimDoubles{};
  DdNeighbours& n = ddNeighbours();
  n.dimLoadbegin = dimLoadbegin;
  n.dimLoaddata = dimLoaddata;
  n.dimLoadindex = dimLoadindex;
  n.partitionCreSel = [](envblock*, char* pcQuery, int64_t PartnId, const char* pszSchema, const char* pszName) {
    // The query is kept as the caller's pointer, not as a copy, so it can be read only while that
    // buffer lives.
    dimDoubles().partitionCreSels.push_back({pcQuery, PartnId, pszSchema ? pszSchema : "", pszName ? pszName : ""});
    return int64_t{1};
  };
}
