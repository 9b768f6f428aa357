// Table descriptors, the catalog readers, the name and privilege checks and
// the tests' statement dispatch, over the real dictionary, the catalog's
// test double and the real parser.
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/ddl/table/testing/dispatch.h"
#include "server/jastrel/ddl/table/tests/table_fixture.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

using namespace table_test;

// Pins down ddlInitData byte by byte, then ddlChkExist, whose last argument sets how many columns
// are searched.
TEST_F(Table, InitDataAndChkExist) {
  ddlTabDesc d;
  // The fill with a nonzero pattern makes each byte that ddlInitData leaves untouched show up in
  // the memcmp below, so the test proves a full reset and not just a few assignments.
  memset(&d, 0x5a, sizeof d);
  ddlInitData(&env_, &d);
  ddlTabDesc zero{};
  // memcmp compares the pointer, not the text behind it, so the descriptor must point at
  // acLocationName itself; a copy with equal text would fail.
  zero.pszDatabaseName = x_dbdesc[0].acLocationName;
  EXPECT_EQ(memcmp(&d, &zero, sizeof d), 0);
  EXPECT_STREQ(d.pszDatabaseName, "maindb");

  ddlColDesc cols[2]{};
  cols[0].pszColName = text("X");
  cols[1].pszColName = text("A");
  // With a count of 0 or 1 the column A at index 1 is out of reach and the answer is null; with 2
  // it is found. Lower-case "a" and "x" match A and X, so the comparison ignores case, and the
  // result is the address of the matching element.
  EXPECT_EQ(ddlChkExist(cols, "a", 0), nullptr);
  EXPECT_EQ(ddlChkExist(cols, "a", 1), nullptr);
  EXPECT_EQ(ddlChkExist(cols, "a", 2), &cols[1]);
  EXPECT_EQ(ddlChkExist(cols, "x", 2), &cols[0]);
}

TEST_F(Table, QuerySysTables) {
  ddlTabDesc d = named("S", "P");
  EXPECT_EQ(ddlQuerySysTables(&env_, &d), 1);
  EXPECT_EQ(d.TableId, kTableP);
  EXPECT_EQ(d.lTabLen, 24);
  EXPECT_EQ(d.shNcols, 3);
  EXPECT_EQ(d.SchemaId, kSchemaS);

  ddlTabDesc missing = named("S", "Q");
  // A missing table is a returned -28 here, not a raised error, so a caller has to test the
  // result.
  EXPECT_EQ(ddlQuerySysTables(&env_, &missing), -28);
  // While this flag is set, even the table found a moment ago is answered with -28, before a
  // catalog query starts. It is cleared again because the lookups below use the same env_.
  env_.lFlagsMask |= ddlCATALOG_BUILD;
  const int64_t runs = catFakeRunIds().size();
  EXPECT_EQ(ddlQuerySysTables(&env_, &d), -28);
  EXPECT_EQ(static_cast<int64_t>(catFakeRunIds().size()), runs);  // nothing asked
  env_.lFlagsMask &= ~ddlCATALOG_BUILD;

  // ddlGetTable keeps the same contract: 1 with the descriptor filled, cType included, or a
  // returned -28.
  ddlTabDesc cached = named("S", "P");
  EXPECT_EQ(ddlGetTable(&env_, &cached), 1);
  EXPECT_EQ(cached.TableId, kTableP);
  EXPECT_EQ(cached.cType, 'B');
  EXPECT_EQ(cached.lTabLen, 24);
  EXPECT_EQ(ddlGetTable(&env_, &missing), -28);
  expectClean();
}

TEST_F(Table, QuerySysColumnsAppendsAfterDefinedColumns) {
  ddlTabDesc like = named("S", "P");
  // The column reader works from the TableId and shNcols that this lookup stores in the
  // descriptor, so the lookup has to come first.
  ASSERT_EQ(ddlQuerySysTables(&env_, &like), 1);
  ddlColDesc cols[5]{};
  cols[0].pszColName = text("X");
  cols[1].pszColName = text("Y");
  // The last argument is the number of columns already defined. P's three columns therefore land
  // in cols[2] to cols[4], and the result counts only those added: 3, not 5.
  EXPECT_EQ(ddlQuerySysColumns(&env_, &like, cols, 2), 3);
  const struct {
    const char* name;
    const char* type;
    int64_t colType, len, scale;
  } want[] = {{"A", "INTEGER", 2, 8, 0}, {"B", "DECIMAL", 8, 9, 2}, {"C", "FLOAT", 3, 8, 10}};
  for (int i = 0; i < 3; i++) {
    const ddlColDesc& c = cols[2 + i];
    EXPECT_STREQ(c.pszColName, want[i].name);
    EXPECT_STREQ(c.pszColType, want[i].type);
    // Column ids continue after the defined columns: A, which is column 1 in the catalog, becomes
    // 3 here, B becomes 4 and C becomes 5.
    EXPECT_EQ(c.shColid, 3 + i);
    EXPECT_EQ(c.lColType, want[i].colType) << i;
    EXPECT_EQ(c.shLen, want[i].len) << i;
    EXPECT_EQ(c.shScale, want[i].scale) << i;
    EXPECT_EQ(c.lAid, 0);
    EXPECT_EQ(c.shFlag, 0);
    EXPECT_EQ(c.pstDefaultVal, nullptr);
    EXPECT_STREQ(c.pszSchemaName, "S");
  }
  // A built-in domain becomes the type's default domain; a real one stays.
  EXPECT_EQ(cols[2].lDomId, bootDomain("_INT_"));
  EXPECT_EQ(cols[3].lDomId, 100);
  EXPECT_EQ(cols[4].lDomId, 0);

  // Catalog numbers kept.
  ddlColDesc own[3]{};
  EXPECT_EQ(ddlQuerySysColumns(&env_, &like, own, 0), 3);
  EXPECT_EQ(own[0].shColid, 1);
  EXPECT_EQ(own[2].shColid, 3);
  expectClean();
}

TEST_F(Table, QuerySysColumnsRefusals) {
  ddlTabDesc like = named("S", "P");
  ASSERT_EQ(ddlQuerySysTables(&env_, &like), 1);
  ddlColDesc cols[5]{};
  cols[0].pszColName = text("x");
  cols[1].pszColName = text("b");
  // P's column B collides with the "b" defined by the caller although the case differs. The error
  // token is the upper-case B, not the caller's spelling.
  Raised r = run([&] { ddlQuerySysColumns(&env_, &like, cols, 2); });
  EXPECT_EQ(r.code, -55);
  EXPECT_EQ(r.text, "duplicate column names");
  EXPECT_EQ(standinLastCond().sqlstate, "K0200");
  EXPECT_STREQ(env_.errvl1, "B");
  expectClean();  // the list released

  ddlTabDesc gone = like;
  // The reader goes by TableId: the descriptor is otherwise a good copy of P's, yet id 999 finds
  // nothing. The name only supplies the error token GONE.
  gone.TableId = 999;
  gone.pszTableName = text("GONE");
  r = run([&] { ddlQuerySysColumns(&env_, &gone, cols, 0); });
  EXPECT_EQ(r.code, -28);
  EXPECT_EQ(r.text, "table doesn't exist");
  EXPECT_EQ(standinLastCond().sqlstate, "90400");
  EXPECT_EQ(standinLastCond().objtype, 10);
  EXPECT_STREQ(env_.errvl1, "GONE");

  // More columns cached than counted: a damaged catalog.
  ddlTabDesc few = like;
  // P has three cached columns, so the third exceeds the lowered count of 2. That is raised as a
  // catalog error on system.columns with the table's id, not cut off silently at two.
  few.shNcols = 2;
  Catalog c = catalogError([&] { ddlQuerySysColumns(&env_, &few, cols, 0); });
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.table, "system.columns");
  EXPECT_EQ(c.obid, static_cast<uint64_t>(kTableP));
  expectClean();
}

TEST_F(Table, BldColDefReadsAnExistingTable) {
  int64_t* root = parse("create table t (like s.p)");
  const int64_t* likeNode = at(root[2]);
  // Slot 0 of a parse node holds its node code. Asserting it first makes sure that slot 2, read
  // below as a pointer, belongs to the expected kind of node.
  ASSERT_EQ(likeNode[0], 2184);
  ddlTabDesc d;
  ddlInitData(&env_, &d);
  ddlBldColDef(&env_, at(likeNode[2]), &d, 1);
  EXPECT_EQ(d.shNcols, 3);
  EXPECT_EQ(d.lTabLen, 24);
  // ddlInitData left this pointer null, so the array was set by ddlBldColDef. The assertion also
  // keeps the next line from reading through a null pointer.
  ASSERT_NE(d.pstColDesc, nullptr);
  EXPECT_STREQ(d.pstColDesc[1].pszColName, "B");

  int64_t* none = parse("create table t (like s.nothere)");
  ddlTabDesc n;
  ddlInitData(&env_, &n);
  // Unlike ddlQuerySysTables, which returns -28, ddlBldColDef raises it, with the upper-cased
  // table name as the token.
  Raised r = run([&] { ddlBldColDef(&env_, at(at(none[2])[2]), &n, 1); });
  EXPECT_EQ(r.code, -28);
  EXPECT_EQ(standinLastCond().sqlstate, "90400");
  EXPECT_STREQ(env_.errvl1, "NOTHERE");
  expectClean();
}

// The table name and the creator's right, one case per row.
TEST_F(Table, NamesAndRights) {
  addPriv(10, 0, "S");  // PUBLIC may select on SALES: no right to create
  addSchema("PUB", 30, 5);
  addPriv(30, 0, "A");  // PUBLIC owns PUB
  addSchema("MINE", 31, 5);
  addPriv(31, 42, "A");  // the user owns MINE
  const std::string longSchema(129, 'q');
  // A row with code 0 is checked for its schema id, the others for their SQLSTATE and token. On
  // schema 10, for example, user 5 passes as owner and user 42 gets -201, since PUBLIC's select
  // right is not enough; setting secuoff or sysman alone lets user 42 through.
  const struct {
    std::string sql;
    const char* schema;  // null: as parsed
    int64_t user, secuoff, sysman;
    int64_t code;
    const char* sqlstate;
    std::string token;
    int64_t schemaId;
  } cases[] = {
      {"create table t (a int)", nullptr, 5, 0, 0, 0, "", "", 10},  // the current schema, its owner
      {"create table s.t (a int)", nullptr, 42, 0, 0, 0, "", "", kSchemaS},
      {"create table maindb.s.t (a int)", nullptr, 42, 0, 0, 0, "", "", kSchemaS},
      {"create table MainDB.s.t (a int)", nullptr, 42, 0, 0, 0, "", "", kSchemaS},
      {"create table otherdb.s.t (a int)", nullptr, 42, 0, 0, -288, "O0100", "", 0},
      {"create table s.t (a int)", longSchema.c_str(), 42, 0, 0, -273, "42000", "authorization name too long", 0},
      {"create table nos.t (a int)", nullptr, 42, 0, 0, -280, "70400", "NOS", 0},
      {"create table t (a int)", nullptr, 42, 0, 0, -201, "42545", "", 10},
      {"create table sales.t (a int)", nullptr, 42, 1, 0, 0, "", "", 10},
      {"create table sales.t (a int)", nullptr, 42, 0, 1, 0, "", "", 10},
      {"create table pub.t (a int)", nullptr, 42, 0, 0, 0, "", "", 30},
      {"create table mine.t (a int)", nullptr, 42, 0, 0, 0, "", "", 31},
  };
  // The current schema is given in lower case, yet rows without a schema name are expected to
  // resolve to schema 10.
  strcpy(user_.achCurrentSqlid, "sales");
  for (const auto& c : cases) {
    int64_t* root = parse(c.sql);
    auto* node = at(root[1]);
    // Slot 1 of the name node points to the schema's text. Replacing it after the parse hands the
    // 129-character name straight to ddlChkTableStuff, without the parser seeing it.
    if (c.schema) node[1] = reinterpret_cast<int64_t>(text(c.schema));
    user_.userID = c.user;
    env_.secuoff = c.secuoff;
    env_.sysman = c.sysman;
    // Rows with an empty token expect nothing in errvl1. Without this reset the -201 row would
    // still find NOS from the row before it.
    env_.errvl1[0] = '\0';
    ddlTabDesc d;
    ddlInitData(&env_, &d);
    Raised r = run([&] { ddlChkTableStuff(&env_, node, &d); });
    EXPECT_EQ(r.code, c.code) << c.sql << r.text;
    // The check must hand sysman back as it found it, whether it succeeds or raises.
    EXPECT_EQ(env_.sysman, c.sysman) << c.sql;
    if (c.code != 0) {
      EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate) << c.sql;
      EXPECT_EQ(std::string(env_.errvl1), c.token) << c.sql;
    } else {
      EXPECT_STREQ(d.pszTableName, "T");
      EXPECT_EQ(d.SchemaId, c.schemaId) << c.sql;
    }
  }
  user_.userID = 42;
  env_.secuoff = env_.sysman = 0;
  expectClean();
}

TEST_F(Table, SysmanIsRestoredAfterARaisedLookup) {
  addSchema("BAD", 32, 5);
  addPriv(32, 0, "?");  // a letter the catalog should not hold
  ddlTabDesc d;
  ddlInitData(&env_, &d);
  // The unknown letter makes the privilege lookup itself raise. A sysman value left set by that
  // raise would let later statements pass the schema check, just as the sysman row of the previous
  // test passes.
  Catalog c = catalogError([&] { ddlCheckPrivOnSchema(&env_, text("bad"), nullptr); });
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(env_.sysman, 0);
}

TEST_F(Table, ChkTabDefRefusesAnExistingTable) {
  int64_t* root = parse("create table s.p (a int)");
  ddlTabDesc d;
  ddlInitData(&env_, &d);
  // ddlChkTabDef takes the root of the statement, not the name node under root[1], and adds the
  // check that the name is still free.
  Raised r = run([&] { ddlChkTabDef(&env_, root, &d); });
  EXPECT_EQ(r.code, -56);
  EXPECT_EQ(r.text, "duplicate table name");
  EXPECT_EQ(standinLastCond().sqlstate, "90100");
  EXPECT_STREQ(env_.errvl1, "P");

  int64_t* fresh = parse("create table s.new (a int)");
  ddlTabDesc n;
  ddlInitData(&env_, &n);
  EXPECT_FALSE(run([&] { ddlChkTabDef(&env_, fresh, &n); }).raised);
  EXPECT_STREQ(n.pszTableName, "NEW");
  // A free name is filled in, but TableId keeps the 0 from ddlInitData: no id has been assigned at
  // this point.
  EXPECT_EQ(n.TableId, 0);
  expectClean();
}

TEST_F(Table, DefaultDomainIndex) {
  const struct {
    WdbDataType type;
    int64_t index;
  } cases[] = {{nullT, 2},        {integerT, 2},         {unsignedT, 21},     {smallintT, 1},
               {floatT, 15},      {timeT, 7},            {dateT, 4},          {timestampT, 11},
               {decimalT | 0x0902, 8}, {decimalT | 0x000a, 3}, {double_floatT, 3}, {intervalYMT, 5},
               {characterT | 3, 6}, {binaryT, 23},        {varbinaryT | 9, 23}, {varcharT | 20, 9},
               {booleanT, -1}};
  // The low bits of a type code take part in the choice: decimalT with 0x0902 gives index 8, with
  // 0x000a it gives 3, the same as double_floatT. A type without a default domain, such as
  // booleanT, gives -1.
  for (const auto& c : cases) EXPECT_EQ(ddlDefaultDomainIndex(c.type), c.index) << std::hex << c.type;
  ddlColDesc col{};
  // This id has its top bit set, so it is negative as int64_t, and it is replaced by the default
  // domain of the type. The 77 further down is an ordinary id and stays, although integerT has a
  // default too.
  col.lDomId = static_cast<int64_t>(0x8000000000000003ULL);
  ddlSetBaseDomid(&env_, varcharT | 20, &col);
  EXPECT_EQ(col.lDomId, bootDomain("_STR_"));
  col.lDomId = 0;
  ddlSetBaseDomid(&env_, intervalYMT, &col);  // the bootstrap table has no interval entry
  EXPECT_EQ(col.lDomId, 0);
  col.lDomId = 77;
  ddlSetBaseDomid(&env_, integerT, &col);
  EXPECT_EQ(col.lDomId, 77);
}

TEST_F(Table, TestDispatchRunsSetTransaction) {
  ddlTestDispatchInstall();
  EXPECT_EQ(ddUp().ProcCmd(&env_, "set transaction isolation read committed"), 10027);
  EXPECT_EQ(env_.xactive->lIsoLevel, 1007);
  // Isolation is given twice, so the statement is refused with -284. The level still being 1007
  // afterwards shows that the second clause, serializable, was not applied.
  EXPECT_EQ(ddUp().ProcCmd(&env_, "start transaction isolation read committed read write isolation serializable"),
            -284);
  EXPECT_EQ(env_.xactive->lIsoLevel, 1007);
}

}  // namespace
