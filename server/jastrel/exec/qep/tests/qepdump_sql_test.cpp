// The plan traces of statements planned and run on the real layers: with
// plan tracing on from the statement's prepare, every header the real
// executors write has its partner, the result node stays silent during
// fetch, the column-expression and CASE nodes' thread blocks follow their
// real thread records, and the result node's close writes the listing.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/testing/sqlcases.h"
#include "server/jastrel/util/xtrace.h"

namespace {

class QepDumpSql : public RealCatalogTest {
 protected:
  void SetUp() override {
    RealCatalogTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(loginAs("DBA", ""), "");
    for (const char* s : qep_sql::kSetup) ASSERT_EQ(command(s), "") << s;
    ASSERT_EQ(commit(), "");
  }
  void TearDown() override {
    xTraceLevel = 0;
    onPrepared_ = nullptr;
    RealCatalogTest::TearDown();
  }
  // What the statement's execution writes under the bits (on from its
  // prepare on, so the compile's own plans are not traced).
  std::string traced(const std::string& sql, int64_t bits, std::vector<std::string>* rows, bool explain = false) {
    onPrepared_ = [bits, explain](int64_t) {
      xTraceLevel = bits;
      bExplainPlan = explain;
    };
    testing::internal::CaptureStdout();
    *rows = textRows(sql);
    xTraceLevel = 0;
    bExplainPlan = 0;
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(QepDumpSql, ExecutorsWriteMatchedHeadersBlocksAndTheListing) {
  const std::string sql = "SELECT a + 1, CASE WHEN b > 15 THEN 'big' ELSE 'small' END FROM t1 WHERE a + b > 12";
  std::vector<std::string> plain;
  const std::string quiet = traced(sql, 0, &plain);
  EXPECT_EQ(quiet, "");
  std::vector<std::string> rows;
  const std::string text = traced(sql, QEP_TRACE_PLANS | 0x10, &rows);
  EXPECT_EQ(rows, plain) << "the dump changes nothing";
  ASSERT_FALSE(rows.empty());

  // Headers: entries and exits pair up per node label and operation, N2QL
  // has none during fetch, one banner and one listing.
  const std::regex header("\\+-\\+-\\+-\\+ [-0-9]+ (->|<-) ([A-Z0-9]+): ([A-Z]+) \\+-\\+-\\+-\\+\n");
  std::map<std::string, int> open;
  int headers = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), header); it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[2].str() + " " + (*it)[3].str();
    open[key] += (*it)[1] == "->" ? 1 : -1;
    EXPECT_GE(open[key], 0) << key;
    EXPECT_NE(key, "N2QL QEPFETCH");
    headers++;
  }
  EXPECT_GT(headers, 10);
  for (const auto& [key, n] : open) EXPECT_EQ(n, 0) << key;
  const std::string banner = "+       QEP Execution Start       +\n";
  ASSERT_NE(text.find(banner), std::string::npos) << text;
  EXPECT_EQ(text.find(banner, text.find(banner) + 1), std::string::npos);
  const size_t listing = text.find("\nDump of Execution tree QEPCLOSE\n  + ");
  ASSERT_NE(listing, std::string::npos) << text;
  EXPECT_LT(text.find("-> N2QL: QEPCLOSE"), listing);
  EXPECT_GT(text.find("<- N2QL: QEPCLOSE +-+-+-+\n\n"), listing);
  EXPECT_NE(text.find("Query: Pregroup\n", listing), std::string::npos);
  EXPECT_NE(text.find("End of Dump of Execution tree\n\n", listing), std::string::npos);

  // The real thread records of the expression and CASE nodes, before their fetch exits.
  EXPECT_TRUE(std::regex_search(
      text, std::regex("------- NEXPR Thread State Object -------\nNode: 0x[0-9a-f]+\nResult Rid: [0-9]+\nResult Att: "
                       "[0-9]+\n(.*\n)*?\\+-\\+-\\+-\\+ [-0-9]+ <- NEXPR: QEPFETCH")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("------- NCASE Thread State Object -------\nNode: 0x[0-9a-f]+\nResult "
                                                 "Rid: [0-9]+\nWhen Sel: [0-9]+\n(.*\n)*?\\+-\\+-\\+-\\+ [-0-9]+ <- "
                                                 "NCASE: QEPFETCH")))
      << text;
  EXPECT_NE(text.find("------- NQRY Shared State Object -------\n"), std::string::npos);
}

TEST_F(QepDumpSql, ExplainAloneWritesTheListingOnly) {
  std::vector<std::string> rows;
  const std::string text = traced("SELECT a, b FROM t1 WHERE b > 15", 0, &rows, true);
  EXPECT_EQ(text.find("+-+-+-+ "), std::string::npos) << text;
  EXPECT_EQ(text.find("\nDump of Execution tree QEPCLOSE\n  + Query"), 0u) << text;
}

// The session setting as a client sets it: the listing at the close of
// each query, whatever the trace bits.
TEST_F(QepDumpSql, TheSessionsExplainSettingListsEachQueryAtItsClose) {
  ASSERT_EQ(command("alter session set explain = 1"), "");
  testing::internal::CaptureStdout();
  const std::vector<std::string> rows = textRows("SELECT a FROM t1 WHERE b > 15");
  const std::string text = testing::internal::GetCapturedStdout();
  ASSERT_EQ(command("alter session set explain = 0"), "");
  EXPECT_EQ(rows, (std::vector<std::string>{"2", "3", "NULL"}));
  const size_t at = text.find("\nDump of Execution tree QEPCLOSE\n  + Query");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("\nDump of Execution tree", at + 1), std::string::npos);
  EXPECT_NE(text.find("\\--+ Restriction acc time: (", at), std::string::npos) << text;
  EXPECT_EQ(text.find("+-+-+-+ "), std::string::npos);
}

}  // namespace
