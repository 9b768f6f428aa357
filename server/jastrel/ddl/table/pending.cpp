// What the table DDL calls before its owners exist. Programs link this
// library; the table DDL's tests link the doubles of testing/ instead.
#include "server/jastrel/api/apidim.h"
#include "server/jastrel/api/partition.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

// S22j: a partition's tables are dropped by the distributed layer.
int64_t XApiPartitionDrop(envblock* env, int64_t, int64_t) {
  diagAddCond(env, "0A000", 6, 0, nullptr, nullptr, -1, "partitioned tables are not built yet");
  excJump(env->exceptions, excError(env, -64, "partitioned tables are not built yet"));
  return -64;
}

// S22j: the tables of a column-definition partition view are made on its
// connections, which partitioned tables provide.
int64_t XApiPartitionCreate(envblock* env, char*, const char*) {
  diagAddCond(env, "0A000", 6, 0, nullptr, nullptr, -1, "partitioned tables are not built yet");
  excJump(env->exceptions, excError(env, -64, "partitioned tables are not built yet"));
  return -64;
}

// S22j: a dimension query over a partition view grouped by its key makes a
// partitioned table.
int64_t XApiPartitionCreSel(envblock* env, char*, int64_t, const char*, const char*) {
  diagAddCond(env, "0A000", 6, 0, nullptr, nullptr, -1, "partitioned tables are not built yet");
  excJump(env->exceptions, excError(env, -64, "partitioned tables are not built yet"));
  return -64;
}
