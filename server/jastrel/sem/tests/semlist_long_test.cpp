// The long twin of the long-list analysis: a CASE and a COALESCE of
// 100,000 items each (label long).
#include <gtest/gtest.h>

#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/long_lists.h"

namespace {

class LongLists : public QueryCatalog {};

TEST_F(LongLists, CaseAndCoalesceOfAHundredThousandItemsAnalyse) {
  for (const std::string& sql : {longCase(100000), longCoalesce(100000)}) {
    const Analysis a = analyse(sql);
    EXPECT_EQ(a.raised, 0) << a.message;
    EXPECT_NE(a.query, nullptr);
  }
}

}  // namespace
