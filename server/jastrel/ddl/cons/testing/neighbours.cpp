// The constraint DDL's neighbours for its tests.
#include "server/jastrel/ddl/cons/testing/neighbours.h"

#include <cctype>
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/testing/standin.h"

namespace {
ConsNeighbours state;
}  // namespace

ConsNeighbours& consNeighbours() { return state; }
void consNeighboursReset() { state = ConsNeighbours{}; }

void ddlInsertConstraints(envblock* env, const char* pszConstrName, const char* pszConstrType, int64_t ConstrId,
                          int64_t SchemaId, const char* /*pszName*/, int64_t TableId, int64_t creator,
                          int64_t QepId) {
  char name[129] = {};
  strncpy(name, pszConstrName ? pszConstrName : "", 128);
  for (char* p = name; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  int64_t found = 0;
  if (catRunQuery(env, 1466, 2, integerT, &TableId, 8, characterT | static_cast<WdbDataType>(strlen(name)), name, 1,
                  integerT, &found, 8) != 0) {
    diagAddCond(env, "J0400", 10, TableId, nullptr, nullptr, -1, nullptr);
    excJump(env->exceptions, excError(env, -18, "Duplicate constraint name"));
  }
  char type[3] = {};
  strncpy(type, pszConstrType, 2);
  catRunQuery(env, 1430, 7, varcharT | 128, name, characterT | 2, type, integerT, &ConstrId, 8, integerT, &SchemaId,
              8, integerT, &TableId, 8, integerT, &QepId, 8, integerT, &creator, 8);
  state.inserted.emplace_back(name);
}

int64_t qepEvalChk(envblock* /*env*/, const int64_t* QepId) {
  state.checksRun.push_back(QepId[0]);
  auto it = state.checkResult.find(QepId[0]);
  return it == state.checkResult.end() ? 0 : it->second;
}
