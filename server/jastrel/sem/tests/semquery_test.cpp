// Query blocks over named tables: the analysed and compacted trees of select
// lists, FROM lists and column references as goldens, and the limits,
// refusals and pins checked one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/sem/semsym.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"

namespace {

class Query : public QueryCatalog {};

TEST_F(Query, SelectListGoldens) {
  std::string all;
  all += golden("select id, amount + 1, customer as who from orders", true);
  all += golden("select * from orders");
  checkGoldenFile("select_lists", all);
}

}  // namespace
