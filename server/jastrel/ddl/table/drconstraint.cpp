// The removal of one constraint and of the stored plans that depend on an
// object: kept apart from DROP TABLE so that the catalog conversion links
// them without the rest of the table DDL.
#include <cstring>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/util/cache.h"

#include "server/jastrel/ddl/table/tabcommon.h"

using namespace ddltab;

namespace {

constexpr WdbDataType kChar1 = characterT | 1;
constexpr int64_t qBlobDelete = 400, qCheckTextDelete = 600, qConsColsDelete = 1230, qConstraintDelete = 1405,
                  qReferencedTable = 1427, qConstraintTable = 1525, qForeignKeyDelete = 2810, qQepDepsDelete = 3200,
                  qPlanDepsDelete = 3210, qPlansOfObject = 3260,
                  qQepsDelete = 3400, qQepBlobs = 3420, qQepTextDelete = 3600;

void byObject(envblock* env, int64_t query, int64_t id, char kind) {
  char type[2] = {kind, '\0'};
  catRunQuery(env, query, 2, integerT, &id, 8, kChar1, type);
}
bool isType(const char* type, const char* two) { return type && strncmp(type, two, 2) == 0; }

}  // namespace

int64_t ddlTableOfConstraint(envblock* envptr, int64_t ConstraintId) {
  int64_t table = -1;
  if (catRunQuery(envptr, qConstraintTable, 1, integerT, &ConstraintId, 8, 1, integerT, &table, 8) == 0) return -1;
  return table;
}

void ddlDelDepQeps(envblock* envptr, int64_t Obid, char cType) {
  std::vector<int64_t> blobs;
  {
    char type[2] = {cType, '\0'};
    int64_t exec = 0, sem = 0, obid = Obid;
    QUERYH q = catRunQueryMultRows(envptr, qQepBlobs, 2, integerT, &obid, 8, kChar1, type, 2, integerT, &exec, 8,
                                   integerT, &sem, 8);
    while (q && catGetNextRow(envptr, q)) {
      blobs.push_back(exec);
      blobs.push_back(sem);
    }
  }
  // A removed plan's other dependency rows go too: a check plan's row on its
  // table would otherwise count as a plan on the table for ever, and every
  // later DROP COLUMN or DROP TABLE with RESTRICT would be refused.
  std::vector<int64_t> plans;
  {
    char type[2] = {cType, '\0'};
    int64_t plan = 0, obid = Obid;
    QUERYH q = catRunQueryMultRows(envptr, qPlansOfObject, 2, kChar1, type, integerT, &obid, 8, 1, integerT, &plan, 8);
    while (q && catGetNextRow(envptr, q)) plans.push_back(plan);
  }
  for (int64_t b : blobs)
    if (b > 0) byId(envptr, qBlobDelete, b);
  byObject(envptr, qQepsDelete, Obid, cType);
  byObject(envptr, qQepTextDelete, Obid, cType);
  byObject(envptr, qQepDepsDelete, Obid, cType);
  for (int64_t plan : plans) byId(envptr, qPlanDepsDelete, plan);
}

void ddlDelConstraint(envblock* env, const char* type, int64_t ConstrId) {
  ddlDelDepQeps(env, ConstrId, 'C');
  if (isType(type, "CK")) {
    byId(env, qCheckTextDelete, ConstrId);
  } else if (isType(type, "FK")) {
    const int64_t loc = currentLocation(env);
    int64_t parent = 0, consId = ConstrId;
    if (catRunQuery(env, qReferencedTable, 1, integerT, &consId, 8, 1, integerT, &parent, 8) != 0) {
      const int64_t key[2] = {parent, loc};
      caDelete(env, env->pDDCache, sizeof key, key, ddCONSTRAINT_RIPARENT_OBJ);
    }
    // The key's own table keeps no cached child set naming it either.
    const int64_t child = ddlTableOfConstraint(env, ConstrId);
    if (child >= 0) {
      const int64_t key[2] = {child, loc};
      caDelete(env, env->pDDCache, sizeof key, key, ddCONSTRAINT_RICHILD_OBJ);
    }
    byId(env, qForeignKeyDelete, ConstrId);
  }
  byId(env, qConsColsDelete, ConstrId);
  byId(env, qConstraintDelete, ConstrId);
}

