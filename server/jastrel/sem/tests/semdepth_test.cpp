// Nesting of whole analyses (WITH elements over each other, derived tables
// inside them, views over views): refused with "54001" before the request's
// exception stack can fill, never the end of the process.
#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/long_lists.h"

namespace {

class Depth : public QueryCatalog {
 protected:
  // wi reads w(i-1); with derived, through a derived table (two blocks a step).
  static std::string withChain(int n, bool derived = false) {
    std::string s = "with w0 as (select id from orders)";
    for (int i = 1; i <= n; i++) {
      const std::string prev = "w" + std::to_string(i - 1);
      s += ", w" + std::to_string(i) + " as (select id from " +
           (derived ? "(select id from " + prev + ") d" : prev) + ")";
    }
    return s + " select id from w" + std::to_string(n);
  }
  void expectTooDeep(const Analysis& a, const std::string& what) {
    EXPECT_EQ(a.raised, -213) << what << ": " << a.message;
    EXPECT_EQ(a.sqlstate, "54001") << what;
    EXPECT_EQ(a.pinsLeft, 0) << what;
    EXPECT_TRUE(a.sysmanKept) << what;
    EXPECT_EQ(stack_.shTop, -1) << what << ": every frame closed";
  }
  // The longest chain accepted, searched upward from `from`.
  int longestAccepted(int from, bool derived) {
    int n = from;
    for (;; n++) {
      Analysis a = analyse(withChain(n + 1, derived));
      if (a.raised) {
        expectTooDeep(a, "one past the limit");
        return n;
      }
      EXPECT_NE(a.query, nullptr);
    }
  }
};

TEST_F(Depth, WithChainsAreRefusedPastTheLimit) {
  Analysis a = analyse(withChain(80));
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_NE(a.query, nullptr);
  const int limit = longestAccepted(150, false);
  EXPECT_GT(limit, 150);
  Analysis at = analyse(withChain(limit));
  EXPECT_EQ(at.raised, 0) << at.message;
  expectTooDeep(analyse(withChain(1000)), "1,000 elements");
}

TEST_F(Depth, DerivedTablesInsideWithElementsCountEveryBlock) {
  EXPECT_EQ(analyse(withChain(40, true)).raised, 0);
  const int limit = longestAccepted(60, true);
  EXPECT_LT(limit, longestAccepted(150, false));  // two blocks a step
  expectTooDeep(analyse(withChain(1000, true)), "1,000 derived elements");
  // After a refusal the next statement analyses as before.
  EXPECT_EQ(analyse("select id from (select id from orders) d").raised, 0);
}

TEST_F(Depth, ViewsOverViewsAnalyseFromTheirStoredTrees) {
  storeView("V0", 100, "select id from orders");
  for (int i = 1; i <= 150; i++)
    storeView(("V" + std::to_string(i)).c_str(), 100 + i, "select id from v" + std::to_string(i - 1));
  Analysis a = analyse("select id from v150");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.pinsLeft, 0);
}

// A CASE or COALESCE of many items analyses (100,000 items: the long twin).
TEST_F(Depth, LongCaseAndCoalesceListsAnalyse) {
  for (int n : {1000, 10000}) {
    for (const std::string& sql : {longCase(n), longCoalesce(n)}) {
      const Analysis a = analyse(sql);
      EXPECT_EQ(a.raised, 0) << n << ": " << a.message;
      EXPECT_NE(a.query, nullptr) << n;
    }
  }
}

}  // namespace
