// Query blocks over named tables: the analysed and compacted trees of select
// lists, FROM lists and column references as goldens, and the limits,
// refusals and pins checked one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "server/jastrel/sem/semsym.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"

namespace {

class Query : public QueryCatalog {};

std::string goldens(QueryCatalog* t, const std::vector<std::pair<const char*, bool>>& cases,
                    const std::function<std::string(const std::string&, bool)>& one) {
  (void)t;
  std::string all;
  for (const auto& [text, compacted] : cases) all += one(text, compacted);
  return all;
}

// Columns named (headed by name), expressions (by position), AS names,
// stars over one and several tables, DISTINCT and the select-list refusals.
TEST_F(Query, SelectListGoldens) {
  auto one = [&](const std::string& text, bool compacted) { return golden(text, compacted); };
  checkGoldenFile("select_lists", goldens(this, {
      {"select id, amount + 1, customer as who from orders", true},
      {"select 'x', 1 + 2, id from orders", true},
      {"select * from orders", false},
      {"select o.* from orders o", false},
      {"select * from orders, customers", true},
      {"select * from orders o, customers", false},
      {"select c.*, o.id from orders o, customers c", false},
      {"select distinct customer, tag from orders", false},
      {"select tag, photo from orders", false},
      {"select distinct photo from orders", false},
      {"select distinct * from orders", false},
      {"select ? from orders", false},
      {"select :a + 1 from orders", false},
  }, one));
}

// Table instances, exposed names, schemas, the first column of each table,
// tables of every type letter and the FROM items not analysed yet.
TEST_F(Query, FromListGoldens) {
  auto one = [&](const std::string& text, bool compacted) { return golden(text, compacted); };
  checkGoldenFile("from_lists", goldens(this, {
      {"select 1 from orders, orders", false},
      {"select 1 from orders, orders o", true},
      {"select 1 from orders o, orders", false},
      {"select 1 from orders, customers orders", false},
      {"select 1 from orders o, customers o", false},
      {"select * from sales.orders, hr.orders", false},
      {"select clerk from hr.orders", false},
      {"select id from orders", false},
      {"select * from gappy", true},
      {"select 1 from systab, remote, snap, viewro, viewup", false},
      {"select * from nosuch", false},
      {"select * from nodb.sales.orders", false},
      {"select * from (select id from orders) d", false},
      {"select * from orders o join customers c on o.id = c.id", false},
      {"with w as (select id from orders) select * from w", false},
  }, one));
}

// Names resolved into the column symbol list: ambiguity, qualifiers, one
// symbol for two references, the other database's table.
TEST_F(Query, ColumnReferenceGoldens) {
  auto one = [&](const std::string& text, bool compacted) { return golden(text, compacted); };
  checkGoldenFile("column_refs", goldens(this, {
      {"select id from orders, customers", false},
      {"select orders.id, customers.id, name from orders, customers", true},
      {"select o.id, sales.customers.name from orders o, customers", false},
      {"select o.*, o.id, id + 1 from orders o", true},
      {"select nosuch from orders", false},
      {"select x.id from orders", false},
      {"select z.* from orders", false},
      {"select fyear, h.total from archive.sales.history h", true},
  }, one));
}

// The subject table of a data change, and the clauses not analysed yet.
TEST_F(Query, DataChangeGoldens) {
  auto one = [&](const std::string& text, bool compacted) { return golden(text, compacted); };
  checkGoldenFile("data_change", goldens(this, {
      {"delete from orders", true},
      {"delete from remote", false},
      {"delete from viewro", false},
      {"delete from viewup", false},
      {"delete from snap", false},
      {"delete from nosuch", false},
      {"delete from orders where id = 1", false},
      {"insert into orders (id) values (1)", false},
      {"update orders set id = 1", false},
      {"select id from orders order by id", false},
      {"select id from orders group by id", false},
      {"select id from orders union select id from customers", false},
  }, one));
}

}  // namespace
