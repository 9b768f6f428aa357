// Statements through the request entry as a client sends them, and the SQL
// script files of the executor's fixed cases.
//
// A script is a sequence of records separated by blank lines; a line that
// starts with "#" is a comment. A record is a header line, the statement
// (one or more lines), and for a query "----" and its rows:
//
//   statement ok              the statement succeeds
//   statement count N         a data change of N rows
//   statement error STATE     it fails with SQLSTATE STATE
//                             (each may end in "params V ...", as below)
//   query [ordered] [params V ...]
//                             the rows after "----", one a line, values
//                             joined by "|", NULL for a null; as a multiset
//                             unless ordered; V: integer parameter values
//                             for the statement's markers, in order
//   query error STATE         the query fails (at its run or its fetch)
//
// A line "known: why" before a header marks a case that does not give its
// answer yet: it must still fail, and the mark goes once it passes.
// Numbers compare with 9 significant digits; texts without trailing blanks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"

namespace qep_script {

// What a statement gave: its failure, or a query's rows or a change's count.
struct Outcome {
  std::string state;  // the SQLSTATE of a failure; "" when it ran
  std::string error;  // the failure's code, state and message
  bool atPrepare = false;  // the failure came from the prepare
  bool atFetch = false;  // the failure came while its rows were fetched
  bool query = false;
  std::vector<std::string> rows;  // "v|v" in the shared form
  std::vector<std::string> sent;  // the same rows as the server wrote them
  int64_t count = -1;
};

// Runs sql on the session (prepare and execute when there are parameters
// or when asked, else command 23); a query's rows are fetched to the end
// and it is closed.
Outcome run(api_test::Session& s, const std::string& sql, const std::vector<int64_t>& params = {},
            bool prepared = false);

// A row in the shared form: each value that reads as a number written with
// 9 significant digits, texts without trailing blanks.
std::string normalRow(const std::string& row);

struct Record {
  std::string file;
  int line = 0;
  std::string kind;  // "statement" or "query"
  std::string expect;  // "ok", "count", "error" or "rows"
  int64_t count = -1;
  std::string state;
  bool ordered = false;
  std::vector<int64_t> params;
  std::string sql;
  std::vector<std::string> rows;
  std::string known;
};

// The records of one script; a malformed header is a record of kind "bad".
std::vector<Record> parse(const std::string& file, const std::string& text);

// "" when the outcome is what the record expects, else what differs.
std::string check(const Record& r, const Outcome& o);

}  // namespace qep_script
