// The query language's checking pass: its error codes and examples, the
// stack bound, and a fuzz run.
#include <gtest/gtest.h>

#include <string>

#include "engine/tpu/equery.h"
#include "engine/tpu/tests/equery_fuzz.h"

namespace {

int32_t parse(const std::string& q, uint32_t stemf = 1, QTREE* out = nullptr) {
  QTREE t;
  const int32_t r = qry_parse(out ? out : &t, reinterpret_cast<const uint8_t*>(q.data()), q.size(), cpw_tab[1], stemf);
  return r;
}

std::string chain(int operands, const char* op) {
  std::string s = "\"a\"";
  for (int k = 1; k < operands; k++) s += std::string(" ") + op + " \"a\"";
  return s;
}

TEST(Query, ErrorCodesAndExamples) {
  struct {
    std::string q;
    int32_t r;
  } cases[] = {
      {"\"black cat\"", 0},
      {"\"cat\" near/0 \"cat\"", 0},
      {"\"cat\" before/1 \"dog\"", 0},
      {"\"a\" near/2 (\"b\" and \"c\")", -2},
      {"(not \"a\") near/1 \"b\"", -2},
      {"(\"a\") near/1 \"b\"", 0},
      {"not not \"a\"", 0},
      {"\"a\" and not \"b\"", 0},
      {"\"a\" near/2 not \"b\"", -1},
      {"\"a\" near/12 \"b\"", 0},
      {"\"a\" NeAr / 3 \"b\"", 0},
      {"\"a\" near \"b\"", -1},
      {"\"a\" near/x \"b\"", -1},
      {"fuzzy/0 \"a\"", -1},
      {"fuzzy/9 \"a\"", 0},
      {"fuzzy \"a\"", -1},
      {"\"abc", -2},
      {"\"a\\\"b\"", 0},
      {"between 10 and 5", 0},
      {"between --5 and +-7", 0},
      {"between \"a\"", -2},
      {"between 1 and", -2},
      {"between 1 or 2", -2},
      {"between x and 2", -1},
      {"between 1 and 2 \"a\"", -1},
      {"\"a\" or between 1 and 2", 0},
      {"and \"a\"", -1},
      {"(or \"a\")", -1},
      {"\"a\" and", -2},
      {"(\"a\"", -2},
      {"\"a\")", -2},
      {"\"a\" \"b\"", -1},
      {"\"a\" (\"b\")", -1},
      {"\"a\" not \"b\"", -2},
      {"search and", -1},
      {"search", -1},
      {"search (\"a\")", -1},
      {"()", -2},
      {"(\"a\" and)", -1},
      {"not)", -1},
      {"\"a\" @", -1},
      {"\"a\" 5", 0},
      {"-x", -2},
      {"concept\"x\"", 0},
      {"\"a\"and\"b\"", 0},
      {"\"a\" andy \"b\"", -1},
      {"", -2},
      {std::string("\"a\"\0", 4), -1},
      {chain(25, "and"), 0},
      {"not " + chain(25, "and"), -3},
      {chain(50, "near/1"), 0},
      {std::string(48, '(') + "\"a\"" + std::string(48, ')'), 0},
      {std::string(49, '(') + "\"a\"" + std::string(49, ')'), -3},
      {std::string(300, '(') + "\"a\"", -3},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.q), c.r) << c.q;
  EXPECT_EQ(parse("stem \"running\"", 0), -4);
  EXPECT_EQ(parse("stem \"running\"", 1), 0);
  EXPECT_EQ(parse("\"a\" or stem \"x", 0), -2);
}

TEST(Query, TreeBindsProximityThenNotThenAndThenOr) {
  QTREE t;
  ASSERT_EQ(parse("not \"a\" near/3 \"b\" and \"c\" or \"d\"", 1, &t), 0);
  const QNODE& orn = t.nodes[t.root];
  ASSERT_EQ(orn.tok, uint32_t{QT_OR});
  const QNODE& andn = t.nodes[orn.l];
  ASSERT_EQ(andn.tok, uint32_t{QT_AND});
  const QNODE& notn = t.nodes[andn.l];
  ASSERT_EQ(notn.tok, uint32_t{QT_NOT});
  const QNODE& near = t.nodes[notn.l];
  EXPECT_EQ(near.tok, uint32_t{QT_NEAR});
  EXPECT_EQ(near.arg, 3u);
  EXPECT_EQ(near.docf, 0u);
  EXPECT_EQ(t.nodes[orn.r].tok, uint32_t{QT_SEARCH});
}

TEST(Query, FuzzAnswersOnlyKnownCodes) {
  EXPECT_GT(run_query_fuzz(20261218, 4000), 100);
}

}  // namespace
