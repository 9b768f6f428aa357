// The check plans' compiler (the dictionary's apiCompileQep entry, through
// the neighbours' compile hook, which each reset sets): records each text
// and answers a new plan id (7001, 7002, ... after each reset), or raises the
// error a test set (its SQLSTATE condition, code and message), once. Tests
// only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/util/sqlstate.h"

struct DdlCompileRecord {
  std::vector<std::string> texts;
  std::vector<int64_t> plans;
  int64_t nextPlan = 7001;
  // The next compile raises this code (0: none), then the field is cleared.
  int64_t failCode = 0;
  std::string failSqlstate = SQLSTATE_SYNTAX_OR_ACCESS;
  std::string failText = "compile failed";
};
DdlCompileRecord& ddlCompileRecord();
void ddlCompileReset();
