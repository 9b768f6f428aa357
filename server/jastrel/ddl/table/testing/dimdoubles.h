// Doubles of what the dimension-table DDL calls of the distributed layer:
// the copies' loads (through the dictionary's service table) and the
// partitioned create from a query. Loadbegin records each copy's connection, the table name, the
// area's identifier and count and the delete flag; Loaddata records, per
// copy, the local row the plan double's fetch stands on; Loadindex records
// the copies it ended and answers indexAnswer. A call named by failCall
// ("begin", or "data" at its failAt-th call from 1) adds "Q0200" with
// failText for copy failCopy and raises -169. XApiPartitionCreSel records
// its query, partition, schema and name. Tests only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DimDoubles {
  struct Begin {
    std::vector<int64_t> conns;
    std::string name, areaId;
    int64_t sqln = 0, sqld = 0;
    bool deleteFlag = false;
  };
  std::vector<Begin> begins;
  std::map<int64_t, std::vector<int64_t>> rowsSent;  // connection -> local row numbers
  std::vector<std::vector<int64_t>> ended;            // the copies of each Loadindex
  int64_t indexAnswer = 1;
  std::string failCall, failText = "copy refused";
  int64_t failAt = 1, failCopy = 0, dataCalls = 0;
  struct CreSel {
    char* query;
    int64_t partition;
    std::string schema, name;
  };
  std::vector<CreSel> partitionCreSels;
};
DimDoubles& dimDoubles();
// Clears the record and installs the load doubles in the dictionary's
// neighbours (dd/testing/neighbours.h).
void dimDoublesReset();
