// Splitting a batch: a table of texts and the statements they give.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "worksheet/results/sxsplit.h"

namespace {

// Reduces the pieces to their texts, so that a whole batch can be compared with a list in one
// step.
std::vector<std::string> Texts(const std::vector<SxPiece>& pieces) {
  std::vector<std::string> out;
  for (const SxPiece& p : pieces) out.push_back(p.text);
  return out;
}

TEST(SxSplit, StatementsFromABatch) {
  // Outside literals, runs of blanks become one blank and control characters and byte 255 are
  // dropped; inside quotes the text is kept as typed. A comment swallows a semicolon inside it, so
  // "select 1 -- x; select 2" is one statement, "select 1 ;". The literal with \x01 is split
  // because the e after it would be read as another hex digit.
  struct Case {
    const char* name;
    std::string batch;
    std::vector<std::string> statements;
  } cases[] = {
      {"two on a line, a literal with ';'", "select 'a;b' from t; select 2", {"select 'a;b' from t;", "select 2;"}},
      {"literals kept as typed", "select 'a  b', 'x;y' from t; select 2", {"select 'a  b', 'x;y' from t;", "select 2;"}},
      {"a comment to the end", "select 1 -- x; select 2", {"select 1 ;"}},
      {"a comment ends at the line", "select 1 -- x\r\nfrom t;", {"select 1 from t;"}},
      {"blanks outside collapse", "select   1,\t\t2\r\n\r\nfrom   t", {"select 1, 2 from t;"}},
      {"a literal across lines", "insert into t values ('a\r\n\tb')", {"insert into t values ('a\r\n\tb');"}},
      {"double quotes", "select \"a; b\"  from t", {"select \"a; b\" from t;"}},
      {"byte 255 and controls", std::string("sel\x01" "ect '\xFF' \xFF" "x"), {"select '\xFF' x;"}},
      {"empty pieces skipped", " ;; ;\r\n select 1 ;", {"select 1 ;"}},
      {"a lone dash", "select 1-2", {"select 1-2;"}},
      {"';' added once", "select 2", {"select 2;"}},
      {"nothing", "  \r\n-- only a comment", {}},
  };
  // The name in the message tells which row of the table failed.
  for (const Case& c : cases) EXPECT_EQ(Texts(SxSplitBatch(c.batch, nullptr, 0)), c.statements) << c.name;
}

TEST(SxSplit, DirectivesAreFoundAndMatched) {
  ResultViewDirective list[2]{};
  snprintf(list[0].name, sizeof list[0].name, "%s", "refresh");
  snprintf(list[1].name, sizeof list[1].name, "%s", "run");
  // Matching ignores case and needs only the beginning: ".RUN now" gives index 1, and
  // ".refreshTree" gives 0 through "refresh". ".x" is still a directive but has no entry, so its
  // index is -1.
  auto pieces = SxSplitBatch(".RUN now; .refreshTree; .x; . y; select 1", list, 2);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_TRUE(pieces[0].directive);
  EXPECT_EQ(pieces[0].matched, 1);
  EXPECT_EQ(pieces[0].text, ".RUN now;");  // the case kept for the user
  EXPECT_EQ(pieces[1].matched, 0);
  EXPECT_TRUE(pieces[2].directive);
  EXPECT_EQ(pieces[2].matched, -1);
  EXPECT_FALSE(pieces[3].directive);  // a dot, then a blank
  EXPECT_FALSE(pieces[4].directive);
  // Without a list the piece is still split off and given its semicolon, just never matched.
  auto none = SxSplitBatch(".run x", nullptr, 0);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].text, ".run x;");
  EXPECT_EQ(none[0].matched, -1);
}

}  // namespace
