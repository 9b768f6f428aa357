// Privilege checks of analysed statements: the target's right (or its
// columns'), SELECT on every table and column read, what grants it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/jastrel/ddl/ddlsem.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"

namespace {

// Authorization 5 owns schema MINE and nothing grants it rights, so its row passes by ownership
// alone. Authorization 7 owns nothing here and starts each test without grants, so what it may do
// comes from what a test adds.
constexpr int64_t kSales = 1, kMine = 3, kMineT = 30, kOwner = 5, kUser = 7;

// Passed field by field, in this order, to ddFakeAddPriv. An auth of 0 stands for PUBLIC; col is 0
// for a grant on a whole schema or table and otherwise a column number counted from 1 (ID 1,
// CUSTOMER 2, AMOUNT 3, NOTE 4).
struct Grant {
  int64_t kind, auth, obj, col, mask;
};

class Privileges : public QueryCatalog {
 protected:
  // Both switches must be 0 for the check to run: with sysman at 1 a user without grants is let
  // through, and the refusals expected below would not occur.
  void SetUp() override {
    QueryCatalog::SetUp();
    env_.secuoff = 0;
    env_.sysman = 0;
  }
  // A schema of a user who is not authorization 1.
  void addMine() {
    ddFakeAddSchema(&env_, "MINE", kMine, kOwner);
    ddFakeAddTable(&env_, "MINE", "T", 'B', kMineT, 0);
    ddFakeAddTypedColumn(&env_, kMineT, 0, "A", integerT, 200, 5000, 0x3);
  }
};

TEST_F(Privileges, BitsOfTags) {
  // Several statement tags may share one bit: 273, 2014 and 2128 all give 0x10, the bit of a
  // select block, while 2017, a DELETE, gives 0x4.
  const std::pair<int64_t, int64_t> cases[] = {
      {273, 0x10},   {2014, 0x10},  {2128, 0x10},   {283, 0x2},     {2015, 0x2},     {2033, 0x2},
      {285, 0x4},    {2017, 0x4},   {288, 0x8},     {2016, 0x8},    {406, 0x20},     {483, 0x40},
      {661, 0x100},  {801, 0x80},   {1060, 0x10000}, {2216, 0x100000}, {2217, 0x40000}, {2218, 0x80000},
      {2219, 0x200000}, {2238, 0x1}};
  for (const auto& [tag, bit] : cases) EXPECT_EQ(ddlGetBitPrivFromTag(tag), bit) << tag;
}

// One statement per row, run by a user with the grants of the row (each row
// starts from a dictionary holding none but the fixture's).
TEST_F(Privileges, Table) {
  using ddPrivs = std::vector<Grant>;
  const int64_t O = cat::ORDERS;
  // A refusal is identified by what it names: objtype 10 is a table and 1 a column. An objname is
  // given just for a column being read; a refused target column leaves it empty. The SELECT column
  // rows carry a column 0 grant beside the numbered one, while INSERT and UPDATE rows grant
  // numbered columns alone.
  const struct {
    const char* what;
    int64_t user;
    ddPrivs grants;
    const char* text;
    int64_t code;
    int64_t objtype, objid;
    const char* objname;
  } cases[] = {
      {"schema owner", kOwner, {}, "select a from mine.t", 0, 0, 0, ""},
      {"authorization 1", 1, {}, "select id, note from orders", 0, 0, 0, ""},
      {"nothing held: the select list first", kUser, {}, "select id from orders", -91, 1, O, "ID"},
      {"nothing held: a table", kUser, {}, "select 1 from orders", -91, 10, O, ""},
      {"PUBLIC", kUser, {{semTableObj, 0, O, 0, ddPRIV_SELECT}}, "select id, note from orders", 0, 0, 0, ""},
      {"OWNER on the schema", kUser, {{semSchemaObj, kUser, kSales, 0, ddPRIV_OWNER}},
       "delete from orders where id = 1", 0, 0, 0, ""},
      {"SELECT on the schema", kUser, {{semSchemaObj, kUser, kSales, 0, ddPRIV_SELECT}},
       "select c.name from customers c, orders o", 0, 0, 0, ""},
      {"one-column SELECT: that column", kUser,
       {{semColumnObj, kUser, O, 0, ddPRIV_COL_SELECT}, {semColumnObj, kUser, O, 1, ddPRIV_COL_SELECT}},
       "select id from orders", 0, 0, 0, ""},
      {"one-column SELECT: another column", kUser,
       {{semColumnObj, kUser, O, 0, ddPRIV_COL_SELECT}, {semColumnObj, kUser, O, 1, ddPRIV_COL_SELECT}},
       "select id from orders where note = 'x'", -91, 1, O, "NOTE"},
      {"INSERT on the table", kUser, {{semTableObj, kUser, O, 0, ddPRIV_INSERT}},
       "insert into orders (id, note) values (1, 'n')", 0, 0, 0, ""},
      {"INSERT on the columns given", kUser,
       {{semColumnObj, kUser, O, 1, ddPRIV_COL_INSERT}, {semColumnObj, kUser, O, 2, ddPRIV_COL_INSERT}},
       "insert into orders (id, customer) values (1, 'c')", 0, 0, 0, ""},
      {"INSERT on a column short", kUser,
       {{semColumnObj, kUser, O, 1, ddPRIV_COL_INSERT}, {semColumnObj, kUser, O, 2, ddPRIV_COL_INSERT}},
       "insert into orders (id, note) values (1, 'n')", -91, 1, O, ""},
      {"UPDATE of granted columns", kUser,
       {{semTableObj, 0, O, 0, ddPRIV_SELECT}, {semColumnObj, kUser, O, 3, ddPRIV_COL_UPDATE}},
       "update orders set amount = 1", 0, 0, 0, ""},
      {"UPDATE of one more column", kUser,
       {{semTableObj, 0, O, 0, ddPRIV_SELECT}, {semColumnObj, kUser, O, 3, ddPRIV_COL_UPDATE}},
       "update orders set amount = 1, note = 'n'", -91, 1, O, ""},
      {"DELETE without SELECT", kUser, {{semTableObj, kUser, O, 0, ddPRIV_DELETE}}, "delete from orders", 0, 0, 0,
       ""},
      {"DELETE reading a column", kUser, {{semTableObj, kUser, O, 0, ddPRIV_DELETE}},
       "delete from orders where id = 1", -91, 1, O, "ID"},
      {"DELETE refused", kUser, {{semTableObj, kUser, O, 0, ddPRIV_SELECT}}, "delete from orders", -91, 10, O, ""},
      {"a table of another database", kUser, {{semTableObj, kUser, cat::HISTORY, 0, ddPRIV_SELECT}},
       "select fyear from archive.sales.history", 0, 0, 0, ""},
      {"a sub-query's table", kUser, {{semTableObj, kUser, O, 0, ddPRIV_SELECT}},
       "select id from orders where exists (select 1 from customers)", -91, 10, cat::CUSTOMERS, ""},
  };
  for (const auto& c : cases) {
    ddFakeReset(&env_);
    ddFakeInit(&env_);
    registerCatalog();
    addMine();
    // Grants come last because the reset above drops those of the previous row, and they refer to
    // objects registered just before.
    for (const Grant& g : c.grants) ddFakeAddPriv(&env_, g.kind, g.auth, g.obj, g.col, g.mask);
    user_.userID = c.user;
    Analysis a = analyse(c.text);
    EXPECT_EQ(a.raised, c.code) << c.what << ": " << a.message;
    // Checked for refused rows too: raising an error midway must still release the pins and leave
    // sysman as it was.
    EXPECT_EQ(a.pinsLeft, 0) << c.what;
    EXPECT_TRUE(a.sysmanKept) << c.what;
    // Accepted rows end here; their objtype, objid and objname are fillers.
    if (c.code == 0) continue;
    EXPECT_EQ(a.message, "privilege not found") << c.what;
    EXPECT_EQ(a.sqlstate, "54500") << c.what;
    EXPECT_EQ(a.objtype, c.objtype) << c.what;
    EXPECT_EQ(standinLastCond().objid, c.objid) << c.what;
    EXPECT_EQ(a.objname, c.objname) << c.what;
    // A table: -1; a column read: 0; a target column: its number (NOTE, 4).
    const int64_t optid = c.objtype == 10 ? -1 : *c.objname ? 0 : 4;
    // INSERT without a right on NOTE has objtype 1 and no name, giving 4; DELETE reading ID has a
    // name, giving 0. The 4 holds because both target-column refusals concern NOTE, so a row
    // refused on another target column needs its own number.
    EXPECT_EQ(standinLastCond().optid, optid) << c.what;
  }
}

TEST_F(Privileges, DbaUser) {
  // The DBA right is tied to no object or column, hence the two zeros.
  ddFakeAddPriv(&env_, semDBA, 9, 0, 0, ddPRIV_DBA);
  EXPECT_TRUE(semIsDBAUser(&env_, 9));
  EXPECT_FALSE(semIsDBAUser(&env_, kUser));
  EXPECT_EQ(ddFakePins(), 0);
}

// A view is checked on itself, before expansion: its tables are not the user's business.
TEST_F(Privileges, ViewCheckedOnItself) {
  storeView("PV", 66, "select id from orders");
  user_.userID = kUser;
  Analysis a = analyse("select id from pv");
  EXPECT_EQ(a.raised, -91);
  EXPECT_EQ(standinLastCond().objid, 66);
  // The grant covers the view alone. ORDERS stays ungranted, which the derived-table refusal below
  // depends on.
  ddFakeAddPriv(&env_, semTableObj, kUser, 66, 0, ddPRIV_SELECT);
  a = analyse("select id from pv");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(a.pinsLeft, 0);
  // A derived table's tables are checked by its own analysis.
  a = analyse("select id from (select id from orders) d");
  EXPECT_EQ(a.raised, -91);
  EXPECT_EQ(standinLastCond().objid, cat::ORDERS);
  // A superuser session is not checked inside a derived table either.
  user_.supper = 1;
  // The user is still 7 with no right on ORDERS, so acceptance of the statement just refused comes
  // from these two settings.
  env_.sysman = 1;
  a = analyse("select id from (select id from orders) d");
  EXPECT_EQ(a.raised, 0) << a.message;
  user_.supper = 0;
  env_.sysman = 0;
}

}  // namespace
