// Doubles of what DROP TABLE calls before its owners exist: the dimension
// command (records table id, copy count and text, then answers `answer`;
// with failSqlstate set it adds that condition with failText and raises
// -1), the removal of materialized joins (records the table) and DROP VIEW
// (records the call). Tests only; programs link ddl/table/pending.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DropDoubles {
  struct Command {
    int64_t table, count;
    std::string text;
  };
  std::vector<Command> commands;
  int64_t answer = 1;
  std::string failSqlstate, failText;
  std::vector<int64_t> joinTables;
  int64_t viewDrops = 0;
};
DropDoubles& dropDoubles();
