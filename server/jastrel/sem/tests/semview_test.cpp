// View expansion: stored view trees loaded and checked, merged into their
// referencing block or kept as nested tables, view columns replaced, the
// limits of tables and symbols; derived tables and WITH elements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

// A test that needs a view beyond the stock ones stores it under an upper-case name before
// analysing a query, which then refers to it in lower case.
class Views : public QueryCatalog {
 protected:
  // The base class has to build the catalog first, since the views are stored into that catalog
  // and read its tables.
  void SetUp() override {
    QueryCatalog::SetUp();
    storeCatalogViews();
  }
};

TEST_F(Views, ExpansionGoldens) {
  // Views whose stored trees hold an expanded view and a derived table.
  storeView("VV", 58, "select id, dbl from vord where id > 3");
  // VV above reads from vord, itself a view, so expanding it goes through two levels. VD keeps a
  // grouped derived table under a filter of its own. Both have to be stored before the goldens
  // run, because the last three queries name them.
  storeView("VD", 59, "select x from (select id as x from orders group by id) d where x < 9");
  checkGoldenFile("views", goldens({
                               {"select id, dbl from vord where id = 1", true},
                               {"select dbl from vord", false},
                               {"select dbl, dbl + 1 from vord", false},
                               {"select sum(dbl) from vord", false},
                               {"select customer from vgrp", true},
                               {"select customer from vdist", false},
                               {"select id from vfetch", false},
                               {"select id from vunion", false},
                               {"select n from vagg", false},
                               {"select o.id from vord o left join customers c on o.id = c.id", false},
                               {"select k from vconst", false},
                               {"select count(k) from vconst", false},
                               {"select id from voj where name = 'x'", false},
                               {"select id, name from vjoin", false},
                               {"select a.customer from vgrp a, vgrp b", false},
                               {"select id from vord order by customer", false},
                               {"select id from vord where exists (select 1 from customers c where c.id = vord.id)",
                                false},
                               {"select id from vord where exists (select 1 from customers c where c.id = vord.dbl)",
                                false},
                               {"select dbl from vv where id < 7", true},
                               {"select x from vd", true},
                               {"select v.x, w.x from vd v, vd w", false},
                           }));
}

// A list of n references "<what> a1, <what> a2, ...".
std::string refs(const char* what, int n) {
  // refs("orders", 3) gives "orders a1, orders a2, orders a3", and n = 0 gives an empty string.
  // The numbered aliases let one table stand in a list many times, and a1 is the name the stored
  // views select from.
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::string(i > 1 ? ", " : "") + what + " a" + std::to_string(i);
  return s;
}

// Follows the block's table list and picks the entries whose first word is the nested-table tag,
// in list order. The pointers lead into the analysed tree, so the vector has to be filled again
// after the next analyse. The result is the first nested table, or null when there is none.
const XLONG* nestedTables(const XLONG* q, std::vector<const XLONG*>& out) {
  out.clear();
  for (const XLONG* t = semLinked(q, semQUERY_rpTableList); t; t = semLinked(t, semTABLE_rpNextTable))
    if (t[0] == semTAG_NESTEDTABLE) out.push_back(t);
  return out.empty() ? nullptr : out[0];
}

// A view nested twice is marked on both nested tables; a derived table never.
TEST_F(Views, RepeatedNestedViews) {
  std::vector<const XLONG*> n;
  Analysis a = analyse("select a.customer from vgrp a, vgrp b");
  ASSERT_NE(a.query, nullptr) << a.message;
  nestedTables(a.query, n);
  ASSERT_EQ(n.size(), 2u);
  // Both instances of vgrp carry the same non-zero number, which ties the two nested tables to one
  // view.
  EXPECT_EQ(n[0][semNESTEDTABLE_DupId], 41);
  EXPECT_EQ(n[1][semNESTEDTABLE_DupId], 41);
  a = analyse("select 1 from vgrp a, vdist b");
  ASSERT_NE(a.query, nullptr) << a.message;
  nestedTables(a.query, n);
  ASSERT_EQ(n.size(), 2u);
  // Two different views, each nested once, stay unmarked. A sum of 0 checks both words in one go.
  EXPECT_EQ(n[0][semNESTEDTABLE_DupId] + n[1][semNESTEDTABLE_DupId], 0);
  a = analyse("select 1 from (select id from orders group by id) a, (select id from orders group by id) b");
  ASSERT_NE(a.query, nullptr) << a.message;
  nestedTables(a.query, n);
  ASSERT_EQ(n.size(), 2u);
  // The two derived tables have the same text, yet equal text alone does not mark them.
  EXPECT_EQ(n[0][semNESTEDTABLE_DupId] + n[1][semNESTEDTABLE_DupId], 0);
}

// 512 table instances and 8192 column symbols per statement, counted as
// the views' tables and symbols come in.
TEST_F(Views, Limits) {
  // The two views lie on either side of the limit. The view reference takes an instance number
  // itself, so 499 plain tables, the reference and 12 view tables make exactly 512, while 13 view
  // tables make 513.
  storeView("V13", 50, "select a1.id from " + refs("orders", 13));
  storeView("V12", 51, "select a1.id from " + refs("orders", 12));
  const std::string many = "select 1 from " + refs("orders", 499) + ", ";
  Analysis a = analyse(many + "v13");
  EXPECT_EQ(a.raised, -20) << a.message;
  EXPECT_EQ(a.message, "query has too many table refs");
  EXPECT_EQ(a.sqlstate, "O0200");
  EXPECT_EQ(a.text, "unable to add in the tables from a view");
  // The refusal comes in the middle of an expansion, and even then no catalog pin may stay behind.
  EXPECT_EQ(a.pinsLeft, 0);
  a = analyse(many + "v12");
  ASSERT_NE(a.query, nullptr) << a.message;
  EXPECT_EQ(a.query[semQUERY_nTins], 512);
  const XLONG* t = semLinked(a.query, semQUERY_rpFrom);
  EXPECT_EQ(t[semTABLE_tin], 0);
  // The view's tables take the numbers from the count at integration.
  int64_t last = -1;
  // The loop leaves the number of the last table in the FROM chain. With 0 at the head and 511 at
  // the end, the numbering spans the full range of 512. Starting from -1 makes an empty chain fail
  // the check.
  for (; t; t = semLinked(t, semTABLE_next)) last = t[semTABLE_tin];
  EXPECT_EQ(last, 511);

  storeView("VWIDE", 52, "select * from " + refs("wide", 8));  // 256 symbols
  // Each vwide reference accounts for 257 symbols, as the count further down shows: 32 of them
  // would need 8224, above 8192, while 31 need 7967 and fit.
  a = analyse("select 1 from " + refs("vwide", 32));
  EXPECT_EQ(a.raised, -20) << a.message;
  EXPECT_EQ(a.message, "query has too many column refs");
  EXPECT_EQ(a.sqlstate, "O0201");
  EXPECT_EQ(a.text, "unable to add in the columns from a view");
  a = analyse("select 1 from " + refs("vwide", 31));
  ASSERT_NE(a.query, nullptr) << a.message;
  EXPECT_EQ(a.query[semQUERY_nCols], 31 * 257);
}

// A view stored from a memory object of many blocks loads and analyses as
// one stored from a single block.
TEST_F(Views, StoredTreesOfManyBlocksAndOfOne) {
  const char* view = "select o.id, c.name, o.amount + 1 as more from orders o, customers c where o.id = c.id";
  const char* query = "select id, more from vmany where name = 'n' and id > 2";
  std::string dumps[2];
  // Each round starts from an emptied catalog and blob store, so the same view can be stored again
  // under id 53 and only the way its tree is stored differs. The stock views are not put back, as
  // the query needs just VMANY and its two base tables.
  for (const bool small : {false, true}) {
    ddFakeReset(&env_);
    ddFakeInit(&env_);
    ddFakeCatReset();
    standinBlobReset();
    registerCatalog();
    storeView("VMANY", 53, view, 'R', small);
    Analysis a = analyse(query);
    ASSERT_NE(a.query, nullptr) << a.message;
    // The bool serves as the index: false fills the first dump and true the second.
    dumps[small] = dump(a.query);
  }
  EXPECT_EQ(dumps[0], dumps[1]);
}

// What the catalog gives is checked: no row, no blob, a link out of the
// blob, a root that is no query block, each an error and never a crash.
TEST_F(Views, StoredTreeRefusals) {
  // These bytes are the pattern for the damaged copies below. An empty string would make the
  // memcpy calls write outside it, hence the ASSERT.
  const std::string good = storeView("VGOOD", 54, "select id, customer from orders where id > 1");
  ASSERT_FALSE(good.empty());
  // Registers a view by hand, so that its catalog row or its blob can be left out. The row names
  // the blob as id + 5000, such as 5072 for view 72, and gives the length of the bytes passed in,
  // so a shortened tree still agrees with its row.
  auto put = [&](const char* name, int64_t id, std::string bytes, bool row = true, bool blob = true) {
    ddFakeAddTable(&env_, "SALES", name, 'R', id, 0);
    ddFakeAddTypedColumn(&env_, id, 0, "ID", integerT, 200, 9000 + id, 0x3);
    if (blob) standinBlobPut(id + 5000, bytes);
    if (row) ddFakeCatRow(5820, {id}, {id + 5000, static_cast<int64_t>(bytes.size())});
  };
  std::string outside = good;
  const int64_t far = int64_t{1} << 30;
  // Tree words are eight bytes wide, so a word index times 8 is the byte offset of the link to
  // overwrite. The rest of the tree stays intact, which leaves the bad link as the one reason for
  // refusal.
  std::memcpy(&outside[semQUERY_rpWhere * 8], &far, 8);
  std::string back = good;  // the projection's link leads before the copy
  const int64_t before = -64;
  std::memcpy(&back[semQUERY_rpProj * 8], &before, 8);
  std::string notQuery = good;
  const int64_t tag = 2015;
  // Word 0 holds the block's tag. Size and links are left as they were, so the check of the root
  // has to catch this one.
  std::memcpy(&notQuery[0], &tag, 8);
  put("VNOROW", 70, good, false);
  put("VNOBLOB", 71, good, true, false);
  put("VOUT", 72, outside);
  put("VBACK", 73, back);
  put("VNOTQ", 74, notQuery);
  // Only the first eight words are kept, and the size check has to refuse them before the tree is
  // used.
  put("VSHORT", 75, good.substr(0, 64));
  // The last row is the control: the unchanged tree has to analyse without error, which shows that
  // the refusals come from the damage and not from the way the views are set up.
  const struct {
    const char* text;
    int64_t code;
    const char* message;
  } cases[] = {
      {"select id from vnorow", -1, "semGetViewDefn: no blob for view"},
      {"select id from vnoblob", -213, "Could not fetch blob"},
      {"select id from vout", -1, "stored view tree with a link outside it"},
      {"select id from vback", -1, "stored view tree with a link outside it"},
      {"select id from vnotq", -1, "stored view tree without its query block"},
      {"select id from vshort", -1, "stored view tree of a bad size"},
      {"select id from vgood", 0, ""},
  };
  for (const auto& c : cases) {
    Analysis a = analyse(c.text);
    EXPECT_EQ(a.raised, c.code) << c.text << ": " << a.message;
    EXPECT_EQ(a.message, c.message) << c.text;
    EXPECT_EQ(a.sqlstate, c.code ? "0H000" : "") << c.text;
    // Pins have to be back at zero on the failing paths as well as on the good one.
    EXPECT_EQ(a.pinsLeft, 0) << c.text;
  }
}

// Default lists of a view over one base table: an INTO and a projection
// node for each column it does not show, in column order.
TEST_F(Views, DefaultLists) {
  ddFakeAddTable(&env_, "SALES", "FIVE", 'B', 55, 0);
  for (const char* c : {"A", "B", "C", "D", "E"}) ddFakeAddTypedColumn(&env_, 55, 0, c, integerT, 200, 0, 0x3);
  flags_ = 4;
  Analysis a = analyse("select d, b from five");
  ASSERT_NE(a.query, nullptr) << a.message;
  // The lists are added to the statement held in sem_, so the call belongs right after the analyse
  // whose tree is examined.
  semViewDefaults(&env_, &sem_);
  const XLONG* vi = semLinked(a.query, semQUERY_rpViewInfo);
  ASSERT_NE(vi, nullptr);
  std::vector<int64_t> into;
  for (const XLONG* i = semLinked(vi, semVIEWINFO_rpFirstInto); i; i = semLinked(i, semINTO_next))
    into.push_back(i[semINTO_sColNo]);
  // Columns are numbered from 1. The query shows D (4) and B (2), in that order, which leaves A, C
  // and E as 1, 3 and 5, ascending whatever the order of the select list.
  EXPECT_EQ(into, (std::vector<int64_t>{1, 3, 5}));
  int64_t projs = 0;
  for (const XLONG* p = semLinked(vi, semVIEWINFO_rpFirstProj); p; p = semLinked(p, semPROJNODE_next)) ++projs;
  // One projection goes with each INTO node, so the two chains have equal length.
  EXPECT_EQ(projs, 3);
  EXPECT_EQ(ddFakePins(), 0);
  a = analyse("select x from systab");
  ASSERT_NE(a.query, nullptr) << a.message;
  semViewDefaults(&env_, &sem_);
  // A link word of 0 is a null link: this statement was given no lists.
  EXPECT_EQ(a.query[semQUERY_rpViewInfo], 0);
  // Views of two tables or with aggregates are not given lists (the caller's rule).
  storeView("VTWO", 56, "select a1.id from orders a1, orders a2");
  storeView("VCNT", 57, "select count(*) as n from five");
  for (const char* v : {"vtwo", "vcnt", "vord"}) {
    Analysis r = analyse(std::string("select 1 from ") + v);
    ASSERT_NE(r.query, nullptr) << r.message;
    const XLONG* views = semLinked(r.query, semQUERY_rpViews);
    const XLONG* nested = nullptr;
    std::vector<const XLONG*> n;
    if (nestedTables(r.query, n)) nested = semLinked(n[0], semNESTEDTABLE_rpQuery);
    // An expanded view's tree is found in one of two places: behind the block's view list if it
    // was merged, or as the query of a nested table if it was kept. The view list is tried first.
    const XLONG* root = views ? semLinked(views, semTABLE_rpViewTree) : nested;
    ASSERT_NE(root, nullptr) << v;
    EXPECT_EQ(root[semQUERY_rpViewInfo] != 0, std::string(v) == "vord") << v;
  }
}

// Derived tables and WITH elements.
TEST_F(Views, DerivedTableGoldens) {
  // Every element joins two copies of the one before, so w1 stands for 2 uses of w0 and w11 for 2
  // to the power 11, or 2048. A short text thus asks for far more than the 512 table instances a
  // statement may hold.
  std::string chain = "with w0 as (select id from orders)";
  for (int i = 1; i < 12; ++i)
    chain += ", w" + std::to_string(i) + " as (select a.id from w" + std::to_string(i - 1) + " a, w" +
             std::to_string(i - 1) + " b)";
  chain += " select 1 from w11";
  const std::string longName =
      "with w (" + std::string(129, 'n') + ") as (select id from orders) select 1 from w";
  // The list takes plain character pointers from chain and longName, so both strings are named
  // variables that outlive the call.
  checkGoldenFile("derived", goldens({
                                 {"with w as (select id from orders) select a.id, b.id from w a, w b", true},
                                 {"with w as (select id from orders) select id from sales.w", false},
                                 {"with w as (select id from w) select id from w", false},
                                 {"with w1 as (select id from orders), w2 as (select id + 1 as n from w1) "
                                  "select n from w2",
                                  false},
                                 {"with w (a) as (select id, customer from orders) select 1 from w", false},
                                 {"with w (a, b) as (select id, customer from orders) select b from w", false},
                                 {longName.c_str(), false},
                                 {"select x from (select a.id as x, b.id as x from orders a, customers b) d", false},
                                 {"select d.x from (select id as x from orders) d, (select id as x from orders) e",
                                  false},
                                 {"select * from (select id, customer from orders group by id, customer) d", false},
                                 {"select d.x from (select id as x from orders) d, (select id as x from orders) d",
                                  false},
                                 {chain.c_str(), false},
                                 {"select * from (::select 1:: with connection c) r", false},
                             }));
}

// Markers inside a derived table share the statement's host-variable table.
TEST_F(Views, MarkerInDerivedTable) {
  Analysis a = analyse("select id from (select id from orders where id = ?) d where id > ?");
  ASSERT_NE(a.query, nullptr) << a.message;
  const XLONG* views = semLinked(a.query, semQUERY_rpViews);
  ASSERT_NE(views, nullptr);
  const XLONG* inner = semLinked(views, semTABLE_rpViewTree);
  // Without this check two null links would pass as equal in the comparison below.
  ASSERT_NE(semLinked(a.query, semQUERY_rpVST), nullptr);
  EXPECT_EQ(semLinked(inner, semQUERY_rpVST), semLinked(a.query, semQUERY_rpVST));
}

}  // namespace
