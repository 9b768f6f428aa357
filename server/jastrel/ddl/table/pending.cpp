// What the table DDL calls before its owners exist. Programs link this
// library; the table DDL's tests link the doubles of testing/ instead.
#include "server/jastrel/api/apidim.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

// S22l: no dimension copy exists before the dimension tables.
int64_t XApiDimensionCommand(envblock* env, int64_t, int64_t, const char*) {
  diagAddCond(env, "0A000", 6, 0, nullptr, nullptr, -1, "dimension tables are not built yet");
  excJump(env->exceptions, excError(env, -64, "dimension tables are not built yet"));
  return -64;
}
