// Doubles of what DROP TABLE and DROP VIEW call before their owners exist:
// the dimension command (the dictionary neighbours' entry, installed by
// every dropDoubles() call: records table id, copy count and text, then
// answers `answer`; with failSqlstate set it adds that condition with
// failText and raises -1), the removal of materialized joins (records the
// table), the drop of a partition's tables (records view and partition,
// answers 1) and the column-definition partition create (records root and
// text, answers 1), all through the dictionary's service table. Tests only;
// programs link the real commands.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DropDoubles {
  struct Command {
    int64_t table, count;
    std::string text;
  };
  std::vector<Command> commands;
  int64_t answer = 1;
  std::string failSqlstate, failText;
  std::vector<std::pair<int64_t, int64_t>> partitionDrops;  // (view, partition)
  struct Create {
    const char* root;
    std::string text;
  };
  std::vector<Create> partitionCreates;
};
DropDoubles& dropDoubles();
// Clears the record and installs the dimension and partition doubles in the
// dictionary's neighbours (dd/testing/neighbours.h).
void dropDoublesReset();
