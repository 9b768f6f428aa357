// A routine catalogue for the tests of routine calls in expressions: the
// dictionary's routine lookups over routines a test registers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/sem/analysis/semexprint.h"

struct FakeParm {
  int64_t stype;
  int64_t mode;       // 1 IN, 2 OUT, 3 INOUT
  std::string expr = {};  // the stored default expression's bytes, empty for none
};
// Registers a routine (schema and name compare upper-case); a result type
// of -1 makes it a procedure. Returns its identifier.
int64_t fakeRoutine(const std::string& schema, const std::string& name, int64_t resultType,
                    const std::vector<FakeParm>& parms);
void fakeRoutinesReset();
// Cache records the lookups hold pinned (each lookup releases its own).
int64_t fakeRoutinePins();
