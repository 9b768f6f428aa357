// Column definitions: data types, default domains, the column list, LIKE
// and the column options, from CREATE TABLE text through the real parser.
#include <string>
#include <vector>

#include "server/jastrel/ddl/table/tests/coldef_fixture.h"

namespace {

using namespace table_test;

// Checks what column definitions become in the table descriptor, mostly through define(), which
// parses a CREATE TABLE text and runs the table, column and constraint checks on it. The default
// domain of a built-in type depends on env_.defaultDomains, so tests that care set it before
// defining anything. Refusals are compared by code, text, sqlstate, the token left in errvl1 and
// the object named. The blob test instead patches a parsed tree and calls ddlDataType itself.
TEST_F(ColDef, DataTypes) {
  env_.defaultDomains = defaultSoupDomains;
  // Bare types show the defaults: varchar takes 4056, char 1, decimal precision 5 and scale 0. For
  // float the length stays 8 and the precision goes into the scale field, so float(10) gives 8 and
  // 10.
  const struct {
    const char* type;
    const char* name;
    int64_t colType, len, scale;
    const char* domain;
  } cases[] = {
      {"varchar", "VARCHAR", 9, 4056, 0, "_STRING"},      {"varchar(10)", "VARCHAR", 9, 10, 0, "_STRING"},
      {"char", "CHAR", 6, 1, 0, "_STRING"},               {"char(5)", "CHAR", 6, 5, 0, "_STRING"},
      {"decimal", "DECIMAL", 8, 5, 0, "_NUMBER"},         {"decimal(9)", "DECIMAL", 8, 9, 0, "_NUMBER"},
      {"decimal(50,50)", "DECIMAL", 8, 50, 50, "_NUMBER"}, {"float(10)", "FLOAT", 3, 8, 10, "_NUMBER"},
      {"float", "FLOAT", 3, 8, 0, "_NUMBER"},             {"double precision", "FLOAT", 3, 8, 0, "_NUMBER"},
      {"real", "REAL", 15, 4, 0, "_NUMBER"},              {"smallint", "SMALLINT", 1, 2, 0, "_NUMBER"},
      {"integer", "INTEGER", 2, 8, 0, "_NUMBER"},         {"unsigned", "UNSIGNED", 21, 8, 0, "_NUMBER"},
      {"date", "DATE", 4, 6, 0, "_DATE"},                 {"time", "TIME", 7, 3, 0, "_TIME"},
      {"timestamp", "TIMESTAMP", 11, 12, 0, "_TIME"},     {"blob", "BLOB", 23, 0, 0, "_BLOB"},
  };
  for (const auto& c : cases) {
    Defined t = define(std::string("create table s.t (c ") + c.type + ")");
    // Must stop the test here, since after a refusal the descriptor may hold no column for col(0)
    // to read.
    ASSERT_FALSE(t.r.raised) << c.type << " " << t.r.text;
    ASSERT_EQ(t.d.shNcols, 1);
    const ddlColDesc& col = t.col(0);
    EXPECT_STREQ(col.pszColType, c.name) << c.type;
    EXPECT_EQ(col.lColType, c.colType) << c.type;
    EXPECT_EQ(col.shLen, c.len) << c.type;
    EXPECT_EQ(col.shScale, c.scale) << c.type;
    EXPECT_EQ(col.lDomId, bootDomain(c.domain)) << c.type;
    EXPECT_EQ(col.shColid, 1);
    EXPECT_STREQ(col.pszSchemaName, "S");
  }
  expectClean();
}

TEST_F(ColDef, DefaultDomainFollowsTheTableInForce) {
  env_.defaultDomains = defaultSoupDomains;
  // The same text gives two domains depending on the table in force, so the domain is not fixed by
  // the type alone.
  EXPECT_EQ(define("create table s.t (c integer)").col(0).lDomId, bootDomain("_NUMBER"));
  env_.defaultDomains = defaultBootDomains;
  EXPECT_EQ(define("create table s.t (c integer)").col(0).lDomId, bootDomain("_INT_"));
  // The bootstrap table has no UNSIGNED entry.
  Defined t = define("create table s.t (c unsigned)");
  EXPECT_EQ(t.r.code, -280);
  EXPECT_EQ(t.r.text, "Domain not found");
  EXPECT_EQ(t.sqlstate, "K0100");
  expectClean();
}

TEST_F(ColDef, TypeRefusals) {
  // The limits are tried one step outside: varchar 4057 against 4056, decimal and float 51 against
  // 50, and scale 6 against precision 5. A name that is no built-in type is looked up as a domain,
  // in upper case. The messages are compared letter for letter, so a change of spelling in one
  // must be made here too.
  const struct {
    const char* type;
    const char* sqlstate;
    int64_t code;
    const char* text;
    const char* token;
  } cases[] = {
      {"varchar(4057)", "K0103", -60, "illegal var char size", "invalid varchar length"},
      {"char(0)", "K0103", -60, "illegal var char size", "c"},
      {"char(100000)", "K0103", -60, "illegal var char size", "c"},  // an INTEGER constant
      {"decimal(51)", "K0101", -178, "invalid precision", ""},
      {"decimal(0)", "K0101", -178, "invalid precision", ""},
      {"decimal(5,6)", "K0102", -179, "invalid scale", ""},
      {"float(51)", "K0101", -178, "iinvalid precision", ""},
      {"float(0)", "K0101", -178, "iinvalid precision", ""},
      {"nodomain", "K0100", -280, "Domain not found", "NODOMAIN"},
  };
  for (const auto& c : cases) {
    Defined t = define(std::string("create table s.t (c ") + c.type + ")");
    EXPECT_EQ(t.r.code, c.code) << c.type;
    EXPECT_EQ(t.r.text, c.text) << c.type;
    EXPECT_EQ(t.sqlstate, c.sqlstate) << c.type;
    // An empty token means the refusal wrote nothing to errvl1, because define() clears it before
    // the checks run.
    EXPECT_EQ(t.token, c.token) << c.type;
    EXPECT_EQ(t.object, "C") << c.type;
  }
  expectClean();
}

TEST_F(ColDef, BlobSizes) {
  int64_t* root = parse("create table s.t (c blob)");
  // Walks from the statement to the column and its type, down to the size constant. The loop
  // overwrites that constant's type and value in place, so one parse serves all the cases.
  auto* size = at(at(at(root[2])[3])[1]);
  ASSERT_EQ(size[0], 1043);
  // The largest size accepted is 0x10000000, which is 268435456; one more is refused. A negative
  // size is refused, and so is a constant of type double, whatever its value.
  const struct {
    WdbDataType type;
    int64_t value;
    bool ok;
  } cases[] = {{smallintT, 0, true},        {integerT, 0x10000000, true}, {integerT, 0x10000001, false},
               {smallintT, -1, false},      {double_floatT, 5, false}};
  for (const auto& c : cases) {
    size[1] = c.type;
    size[3] = c.value;
    ddlColDesc col{};
    col.pszColName = text("c");
    // Cleared for each case, so that the message checked below cannot be left over from an earlier
    // one.
    env_.errvl1[0] = '\0';
    Raised r = run([&] { ddlDataType(&env_, at(at(root[2])[3]), &col, "maindb", "T", "S"); });
    EXPECT_EQ(r.raised, !c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(col.shLen, c.value);
      EXPECT_EQ(col.lColType, 23);
    } else {
      EXPECT_EQ(r.code, -60);
      EXPECT_EQ(r.text, "illegal blob size");
      EXPECT_EQ(standinLastCond().sqlstate, "42000");
      EXPECT_STREQ(env_.errvl1, "invalid blob size");
    }
  }
  // A code outside the table.
  int64_t unknown[3] = {static_cast<int64_t>(booleanT), 0, 0};
  // An unknown code raises nothing: the column gets a blank type name, type 0, length 1 and domain
  // -1. A caller cannot count on an error here.
  ddlColDesc col{};
  ASSERT_FALSE(run([&] { ddlDataType(&env_, unknown, &col, "maindb", "T", "S"); }).raised);
  EXPECT_STREQ(col.pszColType, " ");
  EXPECT_EQ(col.lColType, 0);
  EXPECT_EQ(col.shLen, 1);
  EXPECT_EQ(col.lDomId, -1);
  expectClean();
}

TEST_F(ColDef, DomainColumns) {
  // MONEY (100) of SALES, created by 5: an integer of length 20, scale 2.
  catFakeTable("domains").back() = row("domains", {{"Name", catFakeBytes("MONEY")}, {"DomainId", catFakeInt(100)},
                                                   {"SchemaId", catFakeInt(10)}, {"Datatype", catFakeInt(2)},
                                                   {"Length", catFakeInt(20)}, {"Scale", catFakeInt(2)},
                                                   {"Check", catFakeInt(0)}, {"Creator", catFakeInt(5)},
                                                   {"Collation", catFakeInt(0)}});
  // The user's USAGE on the domain; another user without it.
  catFakeTable("domainprivs").push_back(row("domainprivs", {{"DomainId", catFakeInt(100)}, {"Grantee", catFakeInt(42)},
                                                             {"Privilege", catFakeBytes("G")},
                                                             {"Grantable", catFakeBytes("N")}}));
  // With the right to create in S, user 43 can be stopped only by the missing usage on the domain,
  // which is the refusal under test.
  addPriv(kSchemaS, 43, "A");  // 43 may create in S
  user_.userID = 43;
  Defined refused = define("create table s.t (c sales.money)");
  EXPECT_EQ(refused.r.code, -91);
  EXPECT_EQ(refused.r.text, "current user doesn't have usage privilege on the domain");
  EXPECT_EQ(refused.sqlstate, "42545");
  // The same statement by the same user passes once secuoff is set. It is put back before the
  // later definitions, which rely on the grant to user 42.
  env_.secuoff = 1;
  EXPECT_FALSE(define("create table s.t (c sales.money)").r.raised);
  env_.secuoff = 0;
  user_.userID = 42;
  expectClean();
  // One column uses the DOMAIN keyword and the other does not, and the names differ in case; both
  // must resolve to domain 100.
  Defined t = define("create table s.t (c domain SALES.money, d Sales.Money default 7)");
  ASSERT_FALSE(t.r.raised) << t.r.text;
  ddDomain* money = ddLookupDomainByName(&env_, nullptr, "SALES", "MONEY");
  ASSERT_NE(money, nullptr);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(t.col(i).lDomId, 100);
    EXPECT_STREQ(t.col(i).pszColType, "integer");
    EXPECT_EQ(t.col(i).lColType, 2);
    EXPECT_EQ(t.col(i).shLen, money->sLength);
    EXPECT_EQ(t.col(i).shScale, money->sScale);
  }
  // The loop compares the columns with the looked-up domain only; this ties the length to the 20
  // put into the catalog row. It also shows that the domain's length replaces the 8 of a plain
  // integer.
  EXPECT_EQ(t.col(0).shLen, 20);
  // The lookup hands back a pinned entry, so it is released before the final check.
  caUnpin(&env_, money, false);
  expectClean();
}

}  // namespace
