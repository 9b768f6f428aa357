// Doubles of what ALTER TABLE calls before its owners reach the table DDL's
// tests: the session layer's foreground collection (altSyncGC, for
// the dictionary's service table: records level and relations, raises
// `syncGcCode` when non-zero) and the bridge's rollback (altRollback), and the executor's check evaluation (records
// each call's constraint ids and answers `violations`).
// Tests only; programs link ddl/table/pending.cpp and the executor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AltDoubles {
  struct SyncGc {
    int64_t level;
    std::vector<int64_t> relations;  // up to the terminating 0
  };
  std::vector<SyncGc> syncGcs;
  std::vector<int64_t> rollbacks;  // query descriptors, in call order
  size_t rollbacksAtSyncGc = 0;    // rollbacks made before the last collection
  int64_t syncGcCode = 0;
  std::vector<int64_t> checksEvaluated;  // constraint ids, in call order
  int64_t violations = 0;
};
AltDoubles& altDoubles();

struct envblock;
void altSyncGC(envblock* env, int64_t level, const int64_t* relations);
// The bridge's transaction rollback (alServices): records the descriptor.
void altRollback(envblock* env, int64_t qd);
