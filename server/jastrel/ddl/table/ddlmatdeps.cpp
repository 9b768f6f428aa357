// The removal of a materialized join's rows and engine index, and of every
// join depending on a table: apart from the statements, so that the table
// DDL reaches it without linking the optimizer.
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {
constexpr int64_t kJoinsOfTable = 465, kJoinDelete = 470, kDepsDelete = 475;
}  // namespace

void ddlMatJoinRemove(envblock* env, int64_t JoinId) {
  int64_t id = JoinId;
  catRunQuery(env, kJoinDelete, 1, integerT, &id, 8);
  catRunQuery(env, kDepsDelete, 1, integerT, &id, 8);
  // The engine removes an index the statement did not make only outside its unit.
  alOutsideStatement(env, [&] { al_rel_remove(env, static_cast<EID>(id), REL_REMOVE_RELATION); });
}

void ddlDelDepJoins(envblock* envptr, int64_t TableId) {
  // The ids first: the removal's own catalog queries end the multi-row one.
  std::vector<int64_t> joins;
  int64_t table = TableId, join = 0;
  QUERYH h = catRunQueryMultRows(envptr, kJoinsOfTable, 1, integerT, &table, 8, 1, integerT, &join, 8);
  while (catGetNextRow(envptr, h)) joins.push_back(join);
  for (int64_t id : joins) ddlMatJoinRemove(envptr, id);
}
