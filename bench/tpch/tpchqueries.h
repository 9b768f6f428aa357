// The 22 TPC-H queries, with the substitution parameters of the public
// TPC-H specification, in two spellings: our dialect (DATE('1998-12-01'),
// "+ 90 DAYS", "FETCH FIRST n ONLY", a derived table's column names given
// inside it) and DuckDB's standard SQL. Q15's view is made before its
// query and dropped after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpch {

struct Params {
  int q1Delta;
  int q2Size;
  std::string q2Type, q2Region;
  std::string q3Segment, q3Date;
  std::string q4Date;
  std::string q5Region, q5Date;
  std::string q6Date, q6Discount;
  int q6Quantity;
  std::string q7Nation1, q7Nation2;
  std::string q8Nation, q8Region, q8Type;
  std::string q9Color;
  std::string q10Date;
  std::string q11Nation, q11Fraction;
  std::string q12Mode1, q12Mode2, q12Date;
  std::string q13Word1, q13Word2;
  std::string q14Date;
  std::string q15Date;
  std::string q16Brand, q16Type;
  int q16Sizes[8];
  std::string q17Brand, q17Container;
  int q18Quantity;
  int q19Quantity[3];
  std::string q19Brand[3];
  std::string q20Color, q20Date, q20Nation;
  std::string q21Nation;
  int q22Codes[7];
};

// Seed 0: the specification's validation parameters (scaled by sf where it
// scales them: Q11's fraction); another seed draws them from the
// specification's ranges.
Params tpchParams(uint64_t seed, double sf);

enum class Dialect { kOurs, kDuckDb };

struct Query {
  int number;                       // 1 to 22
  std::vector<std::string> before;  // statements run first (Q15's view)
  std::string text;
  std::vector<std::string> after;   // statements run after (the view dropped)
  bool ordered;                     // the rows' order is the query's
};

std::vector<Query> tpchQueries(const Params& p, Dialect d);

// The benchmarks' choices: CORVANE_TPCH_SF (1 unless set), CORVANE_TPCH_ROUNDS
// (3), the query numbers CORVANE_TPCH_QUERIES names ("1,6,14"; all 22).
double tpchScaleFactor();
int tpchRounds();
std::vector<int> tpchChosen();

}  // namespace tpch
