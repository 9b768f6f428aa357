// The generated TPC-H files into the systems as their users load them:
// corvload (one IMPORT script per table, run as a program beside corvaned)
// and DuckDB's read_csv in process; and the comparison of two answers.
#pragma once

#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "bench/tpch/tpchgen.h"

namespace tpch {

// corvload's control script of one table's file in dir.
std::string tpchScript(const Table& t, const std::string& dir);

// Creates the eight tables through a session of the server that CORVANE
// (the variable `corvane`) names, logs out and loads each file with the
// program corvload (its options before the connection arguments, "-j 4"),
// then counts each table; "" or what failed. The seconds of the loads
// alone into *seconds when given. only, when not empty, names the tables
// loaded (every table is created).
std::string tpchLoadOurs(const std::string& corvload, const std::string& corvane, const std::string& dir,
                         const std::vector<std::string>& options, double* seconds = nullptr,
                         const std::vector<std::string>& only = {});

// The same tables in DuckDB, each by CREATE TABLE and an INSERT from
// read_csv of its file; "" or what failed.
std::string tpchLoadDuck(duckanchor::DuckDb& d, const std::string& dir);

using Answer = std::vector<std::vector<std::string>>;  // NULL as "NULL"

// DuckDB's rows of sql, materialised as texts into *out: the seconds it
// took, or -1 with *err.
double tpchDuckRows(duckanchor::DuckDb& d, const std::string& sql, Answer* out, std::string* err);

// "" when two answers agree, else the first difference. Texts compare
// without trailing blanks (CHAR pads); numbers compare within one unit of
// the fewer decimals of the two (an average printed to two places against
// the same average to six); rows in order when ordered, else as multisets.
std::string tpchCompare(const Answer& ours, const Answer& theirs, bool ordered);

}  // namespace tpch
