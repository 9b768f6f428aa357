// A TPC-H data generator of our own, after the public TPC-H specification:
// the eight tables with their keys, value distributions and text grammar,
// scaled by the scale factor, written as one text file per table
// ("lineitem.tbl", ...) with fields separated by '|' and a line feed after
// each row (no separator after the last field). Every value comes from a
// hash of its table, column and row, so the files are the same whatever
// the number of threads that write them.
//
// tpchTables() gives each table's name, its columns and types (the same
// declaration serves corvaned and DuckDB; every column NOT NULL but the
// comments of nation and region, as the benchmark's own schema declares
// them), and its expected row count for a scale factor; tpchGenerate
// writes the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpch {

struct Column {
  const char* name;
  const char* type;  // SQL type as both systems read it
};

struct Table {
  const char* name;
  std::vector<Column> columns;
  // Rows at scale factor sf (lineitem's is the expected count: its lines
  // per order are random; tpchGenerate reports the exact one).
  int64_t rows(double sf) const;
};

// The eight tables in the order of the specification: part, supplier,
// partsupp, customer, orders, lineitem, nation, region.
const std::vector<Table>& tpchTables();

// "CREATE TABLE <name> (<column> <type>, ...)".
std::string tpchCreate(const Table& t);

struct Generated {
  std::string why;                 // empty on success
  std::vector<int64_t> rows;       // per table of tpchTables()
  int64_t bytes = 0;
};

// Writes the eight files of scale factor sf (> 0) into the folder dir
// (made when absent), with up to `threads` threads (0: the processors).
Generated tpchGenerate(double sf, const std::string& dir, int threads = 0);

// The days since 1970-01-01 of a civil date, and back as "YYYY-MM-DD".
int32_t tpchDays(int y, int m, int d);
std::string tpchDate(int32_t days);

}  // namespace tpch
