// The differential SQL fuzzer: random schemas (2 to 6 tables, declared keys,
// NULLs), rows and statements (joins with and without predicates, outer
// joins, derived tables plain, grouped or DISTINCT, every aggregate over
// constants, parameters, expressions and columns, GROUP BY and HAVING,
// ORDER BY, IN, EXISTS and scalar subqueries,
// UPDATE and DELETE with subqueries), each run through the request entry and
// in SQLite, the answers compared under this dialect's rules: a quotient of
// integers rounded half away from zero, NULLs last in either direction,
// numbers to 9 significant digits. A statement the dialect refuses (its
// prepare fails with a condition of class 42, 0A, 37, 22 or K0) or SQLite
// refuses is made again and not counted; any other failure, and every
// failure of the execution or the fetch, is a disagreement. A disagreement
// is shrunk to a minimal case and written as a script of the executor's
// fixed cases, with SQLite's rows as the expected ones.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"

namespace qep_fuzz {

// Shapes the generator can make that are known to fail now: a statement of
// a shape in Options::skip is not made (in the fixed run every shape of
// kAwaitingMends, in the long run those that end the process).
// The first four are mended on another branch; the rest the fuzzer found.
enum class Shape {
  kSumWithoutColumn,    // SUM of an argument that reads no column: the server ends
  kCartesianFactor,     // a join beside a table no predicate touches: wrong values
  kKeyJoinChain,        // two join predicates through one declared key: -4 at the fetch
  kInListWithMarkers,   // an IN list in a statement with markers: a misaligned read where
                        // analysis compares lists
  kMarkerInCase,        // a marker as a CASE or COALESCE operand: typed apart from its
                        // description, its execution fails with 22500
  kProductBesideSubquery,  // unjoined FROM tables beside a correlated subquery: values lost
  kGroupedJoin,           // GROUP BY over a join: a group lost, a count or sum wrong
  kMarkerQuotientOperand,  // a quotient of a marker: as an operand, N0001 at the execution
  kJoinOfThreeOrMore       // three or more FROM tables (a self-join among them most often):
                           // values of the wrong rows, NULLs, rows lost, 22003 at the fetch
};
const char* shapeName(Shape s);
extern const std::set<Shape> kAwaitingMends;
// Those of them that end the process (an assertion, a sanitizer's report).
extern const std::set<Shape> kEndTheProcess;

struct Options {
  uint64_t seed = 1;
  int firstCase = 0;      // the number of the first case: a case is the same
                          // alone as within a run of the same seed
  int cases = 10;         // schemas with their rows
  int statements = 12;    // compared statements per schema
  std::set<Shape> skip = kAwaitingMends;  // shapes not made
  bool verbose = false;   // each statement and refusal on stdout
};

struct Result {
  int compared = 0, refused = 0;
  std::map<std::string, int> refusals;  // by this system's condition ("" SQLite's refusal)
  std::map<std::string, std::string> firstRefused;  // and the first statement it refused
  std::vector<std::string> failures;  // each a shrunk case as a script
  std::vector<std::string> tried;  // "case n, try k: " and each statement made
};

// Runs the cases on session s (a user who may create tables); every case's
// tables are dropped at its end.
Result fuzz(api_test::Session& s, const Options& o);

}  // namespace qep_fuzz
