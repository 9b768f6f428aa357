// Doubles of what ALTER TABLE calls before its owners reach the table DDL's
// tests: the partition hand-off (records view, partition, offset and text,
// answers 1), the actions still to be built (each records its kind and
// raises "0A000" -64 like the placeholder), and the executor's check
// evaluation (records each call's constraint ids and answers `violations`).
// Tests only; programs link ddl/table/pending.cpp and the executor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AltDoubles {
  struct Partition {
    int64_t view, partition, offset;
    std::string text;
  };
  std::vector<Partition> partitions;
  std::vector<std::string> pending;      // "rename", "drop column", "drop constraint", "renumber"
  std::vector<int64_t> checksEvaluated;  // constraint ids, in call order
  int64_t violations = 0;
};
AltDoubles& altDoubles();
