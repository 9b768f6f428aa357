// The query language's checking pass: its error codes and examples, the
// stack bound, and a fuzz run.
#include <gtest/gtest.h>

#include <string>

#include "engine/tpu/equery.h"
#include "engine/tpu/tests/equery_fuzz.h"

namespace {

// The size is passed on its own, so a NUL byte inside the query reaches the parser: "a" followed
// by NUL must answer -1, while text cut at the NUL would be a valid query. Without out the tree
// goes into a local and is dropped.
int32_t parse(const std::string& q, uint32_t stemf = 1, QTREE* out = nullptr) {
  QTREE t;
  const int32_t r = qry_parse(out ? out : &t, reinterpret_cast<const uint8_t*>(q.data()), q.size(), cpw_tab[1], stemf);
  return r;
}

// The chain holds one operator fewer than operands: chain(50, "near/1") has 49. One operand or
// fewer gives the bare "a".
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
  // The -3 cases turn on 49 stack entries. chain(25, "and") takes 25 operands and 24 operators, 49
  // in all, and parses; a "not" in front makes 50. In the same way 48 brackets and one word still
  // fit. With 300 unclosed brackets the bound is met first, so the answer is -3 and not the -2 of
  // a missing bracket.
  for (const auto& c : cases) EXPECT_EQ(parse(c.q), c.r) << c.q;
  EXPECT_EQ(parse("stem \"running\"", 0), -4);
  EXPECT_EQ(parse("stem \"running\"", 1), 0);
  // Even with stemming off the open quote decides: -2, not -4.
  EXPECT_EQ(parse("\"a\" or stem \"x", 0), -2);
}

// Long chains and deep brackets of every operator kind: at the bounds they
// parse, past them they answer -3 at once, whatever the length (the tree's
// depth is what the bounds keep small: it is built and evaluated by
// recursion on a thread's stack).
TEST(Query, LongChainsAndDeepBracketsAreBounded) {
  for (const char* op : {"near/1", "notnear/0", "before/9", "after/2", "NEAR / 3"}) {
    // 50 operands are 49 proximity operators, the last count accepted; the next line has 50.
    EXPECT_EQ(parse(chain(50, op)), 0) << op;
    EXPECT_EQ(parse(chain(51, op)), -3) << op;
    EXPECT_EQ(parse(chain(3001, op)), -3) << op;
    EXPECT_EQ(parse(chain(100001, op)), -3) << op;
    // Proximity operators count over the whole query, in groups too.
    EXPECT_EQ(parse("(" + chain(25, op) + ") and (" + chain(26, op) + ")"), 0) << op;
    // The groups hold 24 and 26 operators, 50 together; the pair above has 24 + 25 = 49.
    EXPECT_EQ(parse("(" + chain(25, op) + ") and (" + chain(27, op) + ")"), -3) << op;
    EXPECT_EQ(parse(std::string(47, '(') + chain(50, op) + std::string(47, ')')), 0) << op;
    EXPECT_EQ(parse(std::string(3000, '(') + chain(3000, op) + std::string(3000, ')')), -3) << op;
  }
  auto phrase = [](int words) {
    std::string p = "\"";
    for (int k = 0; k < words; k++) p += "ab ";
    return p + "\"";
  };
  // A phrase is one operand however many words it has, so its length meets no bound.
  EXPECT_EQ(parse(phrase(100000)), 0);
  const std::string word = "\"a%b_c\"", between = "between 1 and 2";
  for (const std::string& operand : {std::string("\"a\""), phrase(100), word, between, std::string("phonic \"smith\""),
                                     std::string("fuzzy/2 \"a\""), std::string("concept \"a\""), std::string("stem \"a\"")}) {
    for (const char* op : {"and", "or"}) {
      std::string q = operand;
      // Any kind of operand must cost one entry: 25 of them and 24 operators fill the 49. The
      // second loop goes on with the same string up to 3000 operands.
      for (int k = 1; k < 25; k++) q += std::string(" ") + op + " " + operand;
      EXPECT_EQ(parse(q), 0) << op;
      for (int k = 25; k < 3000; k++) q += std::string(" ") + op + " " + operand;
      EXPECT_EQ(parse(q), -3) << op;
    }
    std::string nots;
    for (int k = 0; k < 48; k++) nots += "not ";
    EXPECT_EQ(parse(nots + operand), 0);
    for (int k = 48; k < 100000; k++) nots += "not ";
    EXPECT_EQ(parse(nots + operand), -3);
    EXPECT_EQ(parse(std::string(48, '(') + operand + std::string(48, ')')), 0);
    EXPECT_EQ(parse(std::string(100000, '(') + operand + std::string(100000, ')')), -3);
    // Brackets and nots share the bound: 24 + 24 + 1 operand = 49. Each "not " is 4 bytes, hence
    // the substr of 4 * 24.
    EXPECT_EQ(parse(std::string(24, '(') + nots.substr(0, 4 * 24) + operand + std::string(24, ')')), 0);
  }
}

TEST(Query, TreeBindsProximityThenNotThenAndThenOr) {
  QTREE t;
  // The expected grouping is ((not ("a" near/3 "b")) and "c") or "d". The kinds on the way down
  // are asserted, because each next step follows a child link that means something only if the
  // parent has the right kind.
  ASSERT_EQ(parse("not \"a\" near/3 \"b\" and \"c\" or \"d\"", 1, &t), 0);
  const QNODE& orn = t.nodes[t.root];
  ASSERT_EQ(orn.tok, uint32_t{QT_OR});
  const QNODE& andn = t.nodes[orn.l];
  ASSERT_EQ(andn.tok, uint32_t{QT_AND});
  const QNODE& notn = t.nodes[andn.l];
  ASSERT_EQ(notn.tok, uint32_t{QT_NOT});
  // A "not" keeps its single operand in l.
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
