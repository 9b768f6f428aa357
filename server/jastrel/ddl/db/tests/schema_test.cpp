// CREATE, SET and DROP SCHEMA through the tests' statement dispatch: the
// real parser, dictionary and every element's DDL entry over the catalog's
// double and the fake engine, which records the statement unit's ends.
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/tests/querytexts.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"

namespace {

using namespace table_test;

// Each test sends schema statements as text through ddlTestDispatch and compares the return code,
// the SQLSTATE, the fake catalog's rows, the recorded start and ends of the statement unit, and
// the session's current schema. sql() is the common path: it prepares the fake engine and the
// user, dispatches, and keeps the condition's state in state_. Calls to the engine are judged per
// statement, while catalog rows and the current schema carry over from one statement to the next
// within a test. The order of the case tables therefore matters, and row counts are taken just
// before each statement.
constexpr int64_t kMe = 42, kBob = 50, kAdmin = 60;

class Schema : public CrTable {
 protected:
  // The base fixture must run first, because the schema rows changed here are the ones it seeded.
  // Of the three users added, only ADMIN gets a dbaprivs row, which is what lets it name another
  // authorization. The current schema starts as S, the value later checks expect to find again.
  void SetUp() override {
    CrTable::SetUp();
    strcpy(x_startup.sconfig.acDbName, "maindb");
    for (auto [name, id] : std::vector<std::pair<const char*, int64_t>>{{"ME", kMe}, {"BOB", kBob}, {"ADMIN", kAdmin}})
      catFakeTable("authorizations")
          .push_back(row("authorizations", {{"Name", catFakeBytes(name)}, {"AuthId", catFakeInt(id)}}));
    for (CatFakeRow& r : catFakeTable("schemas")) r[schemaCol("DbId")] = catFakeInt(0);
    catFakeTable("dbaprivs").push_back(row("dbaprivs", {{"Grantor", catFakeInt(1)}, {"Grantee", catFakeInt(kAdmin)},
                                                         {"Grantable", catFakeBytes("N")}}));
    strcpy(user_.achUserName, "ME");
    strcpy(user_.achCurrentSqlid, "S");
  }
  static size_t schemaCol(const char* c) { return static_cast<size_t>(catColumnIndex(catTableDef("schemas"), c)); }
  // The statement as user (ME 42 unless given): its completion or raised
  // code; the condition's SQLSTATE in state_. Ids for eight relations.
  int64_t sql(const std::string& text, int64_t user = kMe, const char* userName = "ME") {
    fakeReset();
    fakeOnCall(catFakeEngineCall);
    for (int i = 0; i < 8; i++) catFakeEngineCall("rel_allocate");
    // Ids are spaced by ten from the relation's offset: the first statement gets 1001, 1011 up to
    // 1071, and the second starts at 1081. nextRel_ moves on by eight even if a statement creates
    // nothing, so two statements in a test never share a relation's ids.
    for (int64_t r = 0; r < 8; r++) queueIds(nextRel_ + r, 1001 + 10 * (nextRel_ + r - kNewTable));
    nextRel_ += 8;
    user_.userID = user;
    snprintf(user_.achUserName, sizeof user_.achUserName, "%s", userName);
    // Cleared so that a name found here afterwards was left by this statement; SetSchema expects
    // it empty on success.
    env_.errvl1[0] = '\0';
    const int64_t rc = ddlTestDispatch(&env_, text.c_str());
    // Completions such as 10066 are positive, so only a negative code has a condition worth
    // reading.
    state_ = rc < 0 ? standinLastCond().sqlstate : "";
    // A statement may run its elements as another authorization, as ADMIN does for BOB. The
    // caller's id and name must be back afterwards, whether it succeeded or failed.
    EXPECT_EQ(user_.userID, user) << text;
    EXPECT_STREQ(user_.achUserName, userName) << text;
    return rc;
  }
  // The result points into the fake table itself, so copy out what is needed before a statement
  // changes that table. The name is given in upper case, as stored: mine is found as MINE.
  static const CatFakeRow* schemaRow(const char* name) {
    for (const CatFakeRow& r : catFakeTable("schemas"))
      if (rtrim(cell("schemas", r, "Name").s) == name) return &r;
    return nullptr;
  }
  static const CatFakeRow* tableRow(const char* name) {
    for (const CatFakeRow& r : catFakeTable("tables"))
      if (rtrim(cell("tables", r, "Name").s) == name) return &r;
    return nullptr;
  }
  static int64_t begins() { return static_cast<int64_t>(calls("rel_begin_statement").size()); }
  std::string state_;
  int64_t nextRel_ = kNewTable;
};

TEST_F(Schema, AnotherAuthorizationIsADbasRight) {
  // Without a schema name the authorization's name is used, so AUTHORIZATION bob makes schema BOB.
  // The refused cases with elements show that the right is checked before any element runs.
  const struct {
    const char* text;
    int64_t user;
    const char* name;
    int64_t rc;
    const char* state;
    const char* schema;  // made, or null
    int64_t owner;
  } cases[] = {
      {"CREATE SCHEMA AUTHORIZATION bob CREATE TABLE t (a INTEGER)", kAdmin, "ADMIN", 10066, "", "BOB", kBob},
      {"CREATE SCHEMA s2 AUTHORIZATION bob CREATE TABLE t2 (a INTEGER)", kMe, "ME", -121, "42505", nullptr, 0},
      {"CREATE SCHEMA AUTHORIZATION bob GRANT DBA TO me", kMe, "ME", -121, "42505", nullptr, 0},
      {"CREATE SCHEMA mine", kMe, "ME", 10066, "", "MINE", kMe},
      {"CREATE SCHEMA AUTHORIZATION me", kMe, "ME", 10066, "", "ME", kMe},
      {"CREATE SCHEMA AUTHORIZATION nobody", kAdmin, "ADMIN", -280, "50400", nullptr, 0},
  };
  for (const auto& c : cases) {
    const size_t tables = catFakeTable("tables").size(), schemas = catFakeTable("schemas").size();
    ASSERT_EQ(sql(c.text, c.user, c.name), c.rc) << c.text;
    EXPECT_EQ(state_, c.state) << c.text;
    EXPECT_STREQ(user_.achCurrentSqlid, "S") << c.text;
    // A refusal must come before the unit is opened, so there is nothing to undo: no new rows and
    // no begin.
    if (!c.schema) {
      EXPECT_EQ(catFakeTable("schemas").size(), schemas) << c.text;
      EXPECT_EQ(catFakeTable("tables").size(), tables) << c.text;
      EXPECT_EQ(begins(), 0) << c.text;
      continue;
    }
    const CatFakeRow* s = schemaRow(c.schema);
    ASSERT_NE(s, nullptr) << c.text;
    EXPECT_EQ(cell("schemas", *s, "AuthId").i, c.owner) << c.text;
  }
  // BOB created the element, in schema BOB; the unit opened once and kept.
  const CatFakeRow* t = tableRow("T");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(intAt("tables", *t, "Creator"), kBob);
  EXPECT_EQ(intAt("tables", *t, "SchemaId"), cell("schemas", *schemaRow("BOB"), "SchemaId").i);
  // Without elements no unit is opened.
  ASSERT_EQ(sql("CREATE SCHEMA empty1"), 10066);
  EXPECT_EQ(begins(), 0);
  EXPECT_TRUE(unitEnds().empty());
  expectClean();
}

TEST_F(Schema, ElementsRunInOneUnitAndViewsAreRetried) {
  ASSERT_EQ(sql("CREATE SCHEMA shop "
                "CREATE TABLE orders (id INTEGER PRIMARY KEY, cust INTEGER REFERENCES customers) "
                "CREATE TABLE customers (id INTEGER PRIMARY KEY) "
                "CREATE VIEW v1 AS SELECT id FROM orders "
                "CREATE VIEW v2 AS SELECT id FROM v1 "
                "GRANT SELECT ON v1 TO PUBLIC"),
            10066)
      << last_.text;
  EXPECT_EQ(begins(), 1);
  EXPECT_EQ(unitEnds(), std::vector<uint64_t>{497});
  EXPECT_STREQ(user_.achCurrentSqlid, "S");
  for (const char* n : {"ORDERS", "CUSTOMERS", "V1", "V2"}) EXPECT_NE(tableRow(n), nullptr) << n;
  // The foreign key of ORDERS reaches the table defined after it.
  const int64_t orders = intAt("tables", *tableRow("ORDERS"), "TableId");
  std::vector<std::string> kinds;
  for (const CatFakeRow& r : rowsWhere("constraints", "TableId", orders)) kinds.push_back(textAt("constraints", r, "Type"));
  // Sorted because the order of the constraint rows is not part of what is tested.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"FK", "PK"}));
  // Each view stores its own text, not the next element's first word.
  const int64_t v1 = intAt("tables", *tableRow("V1"), "TableId");
  std::string text;
  // The text may be spread over several rows; they are joined in table order, and only the padding
  // at the end is trimmed.
  for (const CatFakeRow& r : rowsWhere("viewtext", "ViewID", v1)) text += cell("viewtext", r, "Text").s;
  EXPECT_EQ(rtrim(text), "CREATE VIEW v1 AS SELECT id FROM orders");
  EXPECT_EQ(rowsWhere("tabprivs", "TableId", v1).size(), 1u);
  expectClean();
}

TEST_F(Schema, AFailureUndoesTheUnitAndRestoresTheSession) {
  // An ends list of 498 means the unit was opened and then undone; an empty list means the refusal
  // came before it. In loop1 each view needs the other, so neither can be created first and the
  // result is -169.
  const struct {
    std::string text;
    int64_t partnView;
    int64_t rc;
    const char* state;
    std::vector<uint64_t> ends;
  } cases[] = {
      {"CREATE SCHEMA loop1 CREATE VIEW a AS SELECT x FROM b CREATE VIEW b AS SELECT x FROM a", 0, -169, "", {498}},
      {"CREATE SCHEMA bad1 CREATE TABLE t (a INTEGER) CREATE TABLE t (b INTEGER)", 0, -1, "", {498}},
      // Routines are refused in this system: no pass makes progress.
      {"CREATE SCHEMA r1 CREATE PROCEDURE p () BEGIN END", 0, -169, "", {498}},
      {"CREATE SCHEMA s", 0, -18, "3F500", {}},
      {"CREATE SCHEMA mpp1 GRANT SELECT ON s.p TO PUBLIC", 1, -64, "0A000", {}},
      // The parser refuses a name longer than 128 characters itself.
      {"CREATE SCHEMA " + std::string(129, 'x'), 0, -177, "42000", {}},
  };
  for (const auto& c : cases) {
    user_.PartnView = c.partnView;
    const size_t schemas = catFakeTable("schemas").size();
    const int64_t rc = sql(c.text);
    // Here -1 is a marker, not an expected code: any negative result passes, and the state is not
    // compared.
    if (c.rc == -1) {
      EXPECT_LT(rc, 0) << c.text;
    } else {
      EXPECT_EQ(rc, c.rc) << c.text;
      if (*c.state) {
        EXPECT_EQ(state_, c.state) << c.text;
      }
    }
    EXPECT_EQ(unitEnds(), c.ends) << c.text;
    // The schema count is compared only where no unit was opened; for the others the recorded end
    // is the evidence.
    if (c.ends.empty()) {
      EXPECT_EQ(catFakeTable("schemas").size(), schemas) << c.text;
    }
    EXPECT_STREQ(user_.achCurrentSqlid, "S") << c.text;
    EXPECT_EQ(env_.bInStmtBlock, 0) << c.text;
  }
  // The same setting that refused mpp1 with its GRANT accepts a schema without elements.
  user_.PartnView = 1;
  EXPECT_EQ(sql("CREATE SCHEMA mpp2"), 10066);
  user_.PartnView = 0;
  expectClean();
}

TEST_F(Schema, SetSchema) {
  // The cases build on each other: the first makes SALES current, the two refusals must leave it
  // so, and the last returns to S. A null errvl1 is not compared.
  const struct {
    std::string text;
    int64_t rc;
    const char* state;
    const char* current;
    const char* errvl1;
  } cases[] = {
      {"SET SCHEMA sales", 10042, "", "SALES", ""},
      {"SET SCHEMA nope", -280, "70400", "SALES", "NOPE"},
      {"SET SCHEMA " + std::string(129, 'y'), -177, "42000", "SALES", nullptr},
      {"SET SCHEMA s", 10042, "", "S", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql(c.text), c.rc) << c.text;
    EXPECT_EQ(state_, c.state) << c.text;
    EXPECT_STREQ(user_.achCurrentSqlid, c.current) << c.text;
    if (c.errvl1) {
      EXPECT_STREQ(env_.errvl1, c.errvl1) << c.text;
    }
  }
}

// A name that reaches the entry longer than the session's fields is refused
// before it is copied.
TEST_F(Schema, ALongNameIsRefusedBeforeItIsCopied) {
  const std::string name(129, 'Z');
  int64_t* root = parse("SET SCHEMA s");
  // The parser would refuse 129 characters with -177, so a valid short statement is parsed and its
  // name word is then pointed at the long string. name must outlive the call, since only its
  // address is stored.
  root[1] = reinterpret_cast<int64_t>(name.c_str());
  const Raised r = run([&] { dclSetSchema(&env_, chunks_.back()); });
  // This code differs from the parser's -177, which shows that the entry's own length check
  // refused the name.
  EXPECT_EQ(r.code, -273);
  EXPECT_EQ(r.text, "authid name too big");
  EXPECT_EQ(standinLastCond().sqlstate, "42000");
  EXPECT_STREQ(user_.achCurrentSqlid, "S");
}

TEST_F(Schema, DropSchema) {
  ASSERT_EQ(sql("CREATE SCHEMA gone"), 10066);
  ASSERT_EQ(sql("CREATE SCHEMA held"), 10066);
  const int64_t gone = cell("schemas", *schemaRow("GONE"), "SchemaId").i;
  const int64_t held = cell("schemas", *schemaRow("HELD"), "SchemaId").i;
  // HELD gets a domain, so it is not empty and its drop gives -397. GONE gets a privilege row and
  // is made a default schema, two references that its drop must clear but that must not prevent
  // it.
  addDomain("DH", 777, held);
  addPriv(gone, kBob, "S");
  catFakeTable("authorizations")[1][static_cast<size_t>(catColumnIndex(catTableDef("authorizations"), "DefaultSchema"))] =
      catFakeInt(gone);
  const struct {
    const char* text;
    int64_t user;
    int64_t rc;
    const char* state;
  } cases[] = {
      {"DROP SCHEMA held", kMe, -397, "42531"},
      {"DROP SCHEMA public", kMe, -124, "42530"},
      {"DROP SCHEMA gone", kBob, -91, "42530"},
      {"DROP SCHEMA gone CASCADE", kMe, -64, "0A000"},
      {"DROP SCHEMA nowhere", kMe, -280, "70400"},
  };
  for (const auto& c : cases) {
    const size_t schemas = catFakeTable("schemas").size(), privs = catFakeTable("schemaprivs").size();
    EXPECT_EQ(sql(c.text, c.user, c.user == kBob ? "BOB" : "ME"), c.rc) << c.text;
    EXPECT_EQ(state_, c.state) << c.text;
    EXPECT_EQ(catFakeTable("schemas").size(), schemas) << c.text;
    EXPECT_EQ(catFakeTable("schemaprivs").size(), privs) << c.text;
  }
  // Lower case on purpose of the check: the stored name is GONE, and the drop must still move the
  // session to PUBLIC.
  strcpy(user_.achCurrentSqlid, "gone");
  ASSERT_EQ(sql("DROP SCHEMA gone"), 10072) << last_.text;
  EXPECT_STREQ(user_.achCurrentSqlid, "PUBLIC");
  EXPECT_EQ(schemaRow("GONE"), nullptr);
  EXPECT_TRUE(rowsWhere("schemaprivs", "schemaId", gone).empty());
  // This passes whether the authorization's default was reset or replaced; what matters is that
  // none still names the dropped id.
  EXPECT_TRUE(rowsWhere("authorizations", "DefaultSchema", gone).empty());
  EXPECT_EQ(sql("SET SCHEMA gone"), -280);
  // A dropped schema's name is free again.
  EXPECT_EQ(sql("CREATE SCHEMA gone"), 10066);
  expectClean();
}

TEST_F(Schema, CatalogQueryTextsParse) {
  expectQueryTextsParse(&env_, [&](auto&& f) { return run(f); }, {320, 2450, 4660, 4830, 5000, 5050, 5260});
}

}  // namespace
