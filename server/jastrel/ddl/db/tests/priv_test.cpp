// GRANT over the real parser and dictionary on the catalog's double: users,
// schemas, a table, a domain, routines and privilege rows are planted; the
// dictionary loads the grantor's privileges from them; each statement's
// written rows or refusal are compared.
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/ddl/db/tests/priv_fixture.h"
#include "server/jastrel/ddl/db/tests/querytexts.h"
#include "server/jastrel/ddl/table/testing/dispatch.h"
#include "server/jastrel/sem/analysis/seman.h"

namespace {

using namespace priv_test;

// One row of the table that GrantScenarios walks. The privilege tables are emptied, ADMIN's DBA
// row is put back and holdings adds what the case needs; then sql runs as grantor, and its code,
// its condition and the rows are compared.
struct Scenario {
  const char* what;
  int64_t grantor;
  std::function<void()> holdings;
  const char* sql;
  // The value statement() returns: 1 when nothing was raised, otherwise the code of the raised
  // error.
  int64_t code;               // 1: granted
  const char* sqlstate;       // of the refusal; "" when none is added
  const char* cond;           // the condition's text (kind Message), else its object name; "": unchecked
  // Rows planted by holdings belong in this list too, since the comparison drops ADMIN's DBA row
  // and nothing else. A refused case therefore lists exactly its holdings, which shows that the
  // refusal wrote nothing.
  std::vector<std::string> written;  // privilege rows besides the planted ones
};

// Runs every case against the same fixture, so each one must rebuild its own starting rows. A
// refusal is checked twice, by its condition and by the rows being as they were before.
TEST_F(Priv, GrantScenarios) {
  // A row text reads table, grantor>grantee, object, privilege, grantable: "schemaprivs 60>52 20 G
  // N" is USAGE on schema S from ADMIN to DAVE without grant option. The creator asking for SELECT
  // and EXECUTE on a table gets the S row alone, whereas BOB, who may pass on SELECT but not
  // UPDATE, is refused both. A grantable table-wide UPDATE is enough to grant UPDATE on a column,
  // but a table-wide REFERENCES is not enough for REFERENCES on a column.
  const std::vector<Scenario> cases = {
      {"DBA to PUBLIC", kDbaUser, [] {}, "grant dba to public", -91, "54500", " cannot GRANT DBA privilege to PUBLIC", {}},
      {"to DBA", kMe, [] {}, "grant select on t to dba", -91, "54501", "DBA", {}},
      {"to oneself", kMe, [] {}, "grant select on t to me", -91, "54502", "ME", {}},
      {"DBA without grant option grants DBA", kDbaUser, [] {}, "grant dba to bob", -91, "54500",
       "User doesn't have all appropriate GRANT privileges for current object", {}},
      {"DBA with grant option grants DBA", kBob,
       [] { plant("dbaprivs", {{"Grantor", catFakeInt(1)}, {"Grantee", catFakeInt(kBob)}, {"Grantable", catFakeBytes("Y")}}); },
       "grant dba to carol with grant option", 1, "", "", {"dbaprivs 1>50 Y", "dbaprivs 50>51 Y"}},
      {"OWNER on a table", kMe, [] {}, "grant owner on table t to bob", -91, "54509",
       "Specific privilege OWNER is valid only for schemas", {}},
      {"OWNER with grant option", kMe, [] {}, "grant owner on schema s to bob with grant option", -91, "54505",
       " OWNER privilege cannot be combined with GRANT OPTION", {}},
      {"OWNER on a schema", kMe, [] {}, "grant owner on schema s to bob", 1, "", "", {"schemaprivs 42>50 20 A N"}},
      {"grant option to PUBLIC", kMe, [] {}, "grant select on t to public with grant option", -91, "54500",
       "not able to GRANT privileges to PUBLIC WITH GRANT OPTION", {}},
      {"unknown user", kMe, [] {}, "grant select on t to nobody", -280, "50400", "NOBODY", {}},
      {"unknown table", kMe, [] {}, "grant select on table nosuch to bob", -280, "54503", "NOSUCH", {}},
      {"unknown column", kMe, [] {}, "grant update (c9) on table t to bob", -280, "K0400", "C9", {}},
      {"creator drops what a table does not admit", kMe, [] {}, "grant select, execute on table t to bob", 1, "", "",
       {"tabprivs 42>50 400 S N"}},
      {"SELECT grantable only, asks SELECT and UPDATE", kBob, [] { hold("tabprivs", kBob, kTableT, "S", "Y"); },
       "grant select, update on t to carol", -91, "54500", "T", {"tabprivs 42>50 400 S Y"}},
      {"SELECT held without grant option", kBob, [] { hold("tabprivs", kBob, kTableT, "S", "N"); },
       "grant select on t to carol", -91, "54500", "T", {"tabprivs 42>50 400 S N"}},
      {"ALL PRIVILEGES by the creator", kMe, [] {}, "grant all privileges on table t to bob", 1, "", "",
       {"tabprivs 42>50 400 I N", "tabprivs 42>50 400 D N", "tabprivs 42>50 400 U N", "tabprivs 42>50 400 S N",
        "tabprivs 42>50 400 R N", "tabprivs 42>50 400 T N"}},
      {"ALL PRIVILEGES by a holder of grantable rows", kBob,
       [] {
         // ALL PRIVILEGES shrinks to what BOB may pass on: SELECT on the whole table and UPDATE on
         // C2 only. CAROL thus gets one tabprivs and one colprivs row, both N because the
         // statement has no grant option.
         hold("tabprivs", kBob, kTableT, "S", "Y");
         hold("colprivs", kBob, kTableT, "U", "Y", 2);
       },
       "grant all privileges on t to carol", 1, "", "",
       {"tabprivs 42>50 400 S Y", "tabprivs 50>51 400 S N", "colprivs 42>50 400#2 U Y", "colprivs 50>51 400#2 U N"}},
      {"column UPDATE by the creator", kMe, [] {}, "grant update (c1, c2) on table t to bob, carol", 1, "", "",
       {"colprivs 42>50 400#2 U N", "colprivs 42>50 400#1 U N", "colprivs 42>51 400#2 U N",
        "colprivs 42>51 400#1 U N"}},
      {"column UPDATE through grantable UPDATE", kBob, [] { hold("tabprivs", kBob, kTableT, "U", "Y"); },
       "grant update (c1) on t to carol with grant option", 1, "", "",
       {"tabprivs 42>50 400 U Y", "colprivs 50>51 400#1 U Y"}},
      {"column REFERENCES needs the column privilege", kBob, [] { hold("tabprivs", kBob, kTableT, "R", "Y"); },
       "grant references (c1) on t to carol", -91, "54500", "C1", {"tabprivs 42>50 400 R Y"}},
      {"column REFERENCES through the column privilege", kBob, [] { hold("colprivs", kBob, kTableT, "R", "Y", 1); },
       "grant references (c1) on t to carol", 1, "", "", {"colprivs 42>50 400#1 R Y", "colprivs 50>51 400#1 R N"}},
      {"grantable OWNER of the schema", kBob, [] { hold("schemaprivs", kBob, kSchemaS, "A", "Y"); },
       "grant select on s.t to carol", 1, "", "", {"schemaprivs 42>50 20 A Y", "tabprivs 50>51 400 S N"}},
      {"OWNER of the schema without grant option", kBob, [] { hold("schemaprivs", kBob, kSchemaS, "A", "N"); },
       "grant select on s.t to carol", -91, "54500", "T", {"schemaprivs 42>50 20 A N"}},
      {"grantable schema SELECT covers its tables", kBob, [] { hold("schemaprivs", kBob, kSchemaS, "S", "Y"); },
       "grant select on t to carol", 1, "", "", {"schemaprivs 42>50 20 S Y", "tabprivs 50>51 400 S N"}},
      {"ALL through a schema's grantable rows keeps what a table admits", kBob,
       [] {
         // Both schema rows are grantable, but EXECUTE is not admitted on a table, so ALL leaves
         // CAROL with the S row only.
         hold("schemaprivs", kBob, kSchemaS, "S", "Y");
         hold("schemaprivs", kBob, kSchemaS, "E", "Y");
       },
       "grant all privileges on t to carol", 1, "", "",
       {"schemaprivs 42>50 20 S Y", "schemaprivs 42>50 20 E Y", "tabprivs 50>51 400 S N"}},
      {"domain USAGE to PUBLIC", kMe, [] {}, "grant usage on domain d to public", 1, "", "",
       {"domainprivs 42>0 700 G N"}},
      {"routine of the schema written", kMe, [] {}, "grant execute on routine b.r to bob", 1, "", "",
       {"routineprivs 42>50 801 E N"}},
      {"procedure of another schema", kMe, [] {}, "grant execute on procedure a.r to bob", 1, "", "", {"routineprivs 42>50 800 E N"}},
      {"schema USAGE by a DBA", kDbaUser, [] {}, "grant usage on schema s to dave", 1, "", "",
       {"schemaprivs 60>52 20 G N"}},
  };
  // Taken before the loop empties the tables. SetUp plants a single privilege row, so planted[0]
  // is ADMIN's "dbaprivs 1>60 N".
  const std::vector<std::string> planted = rows();
  for (const Scenario& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows written by the previous case would otherwise give this one's users extra privileges.
    // ADMIN's DBA row goes as well and has to be planted again.
    for (const char* t : kPrivTables) catFakeTable(t).clear();
    // The values must equal those in SetUp, or the erase of planted[0] below would not find the
    // row.
    plant("dbaprivs", {{"Grantor", catFakeInt(1)}, {"Grantee", catFakeInt(kDbaUser)}, {"Grantable", catFakeBytes("N")}});
    // Has to come after the clearing and before the statement, because the grantor's privileges
    // are loaded from these rows.
    c.holdings();
    std::vector<std::string> written = c.written;
    // grant() renews the session's caches after the statement, so privileges loaded for this case
    // cannot decide the next one.
    EXPECT_EQ(grant(c.grantor, c.sql), c.code) << c.sql;
    if (c.code != 1) {
      EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
      // An empty cond leaves this check out.
      if (*c.cond) {
        const StandinCond& last = standinLastCond();
        // A Message condition is compared by its text, such as the one on DBA to PUBLIC; other
        // kinds are compared by object name, such as T or NOBODY.
        EXPECT_EQ(last.objtype == diagObjectTypes::Message ? last.text : standinLastCondObjname(), c.cond);
      }
    }
    std::vector<std::string> got = rows();
    std::erase(got, planted[0]);
    // rows() lists table by table and in order of insertion, for example tabprivs before colprivs.
    // Sorting both sides makes the comparison independent of the order in which rows are written.
    std::sort(got.begin(), got.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(got, written) << c.sql;
  }
  expectClean();
}

// Unknown objects are refused by kind, as the statement names it, before any row.
TEST_F(Priv, UnknownObjectsNameTheirKind) {
  // What one refusal must show: error is the text of the raised error, while objtype, name and
  // schema are fields of the condition.
  struct U {
    const char* sql;
    const char* error;
    int64_t objtype;
    const char* name;
    const char* schema;
  };
  // R exists in schemas A and B but not in S, so s.r is unknown although the name is in the
  // catalog. Domain NOSUCH is written without a schema and is reported under S, the current schema
  // set in SetUp. An unknown schema fills both the name and the schema.
  for (const U& u : std::vector<U>{
           {"grant select on table s.nosuch to bob", "unknown TABLE for GRANT", diagObjectTypes::Table, "NOSUCH", "S"},
           {"grant usage on domain nosuch to bob", "unknown DOMAIN for GRANT", diagObjectTypes::Domain, "NOSUCH", "S"},
           {"grant execute on procedure s.r to bob", "unknown PROCEDURE for GRANT", diagObjectTypes::Routine, "R", "S"},
           {"grant execute on function b.nosuch to bob", "unknown FUNCTION for GRANT", diagObjectTypes::Routine,
            "NOSUCH", "B"},
           {"grant usage on schema nosuch to bob", "unknown SCHEMA for GRANT", diagObjectTypes::Schema, "NOSUCH",
            "NOSUCH"},
       }) {
    SCOPED_TRACE(u.sql);
    EXPECT_EQ(grant(kMe, u.sql), -280);
    // last_ is set by statement(), so it still holds the error of the grant just run.
    EXPECT_EQ(last_.text, u.error);
    EXPECT_EQ(standinLastCond().sqlstate, "54503");
    EXPECT_EQ(standinLastCond().objtype, u.objtype);
    EXPECT_EQ(standinLastCondObjname(), u.name);
    EXPECT_EQ(standinLastCond().schema, u.schema);
  }
  EXPECT_EQ(rows().size(), 1u);  // the planted DBA row alone
  EXPECT_EQ(grant(kMe, "grant select on t to bob, nobody"), -280);  // the second grantee fails: nothing written
  EXPECT_EQ(rows().size(), 1u);
  expectClean();
}

// The statement dispatch runs GRANT and answers its completion code.
TEST_F(Priv, Dispatch) {
  // Needed before the first ddlTestDispatch call of this test.
  ddlTestDispatchInstall();
  // The dispatch takes no user argument, so the session's user is set here; statement() does this
  // by itself.
  user_.userID = kMe;
  EXPECT_EQ(ddlTestDispatch(&env_, "grant select on t to bob"), 10015);
  EXPECT_EQ(ddlTestDispatch(&env_, "grant select on t to me"), -91);
  // Compared unsorted: rows() puts tabprivs before dbaprivs. The refused second statement added
  // nothing.
  EXPECT_EQ(rows(), (std::vector<std::string>{"tabprivs 42>50 400 S N", "dbaprivs 1>60 N"}));
}

// Analysis' privilege check reads the rows written: a named grantee, then
// PUBLIC for everyone.
TEST_F(Priv, AnalysisSeesTheGrant) {
  EXPECT_FALSE(canRead(kCarol));
  EXPECT_EQ(grant(kMe, "grant select on t to carol"), 1);
  EXPECT_TRUE(canRead(kCarol));
  // The row names CAROL as grantee and must not help anyone else.
  EXPECT_FALSE(canRead(kDave));
  EXPECT_EQ(grant(kMe, "grant select on t to public"), 1);
  // DAVE has no row of his own and can read only through the one for PUBLIC.
  EXPECT_TRUE(canRead(kDave));
  // The last canRead left DAVE as the session's user, so this asks about him: SELECT for PUBLIC
  // brings no UPDATE.
  EXPECT_FALSE(semFindPriv(&env_, ddPRIV_UPDATE, semTableObj, kTableT, 0));
  expectClean();
}

// Takes the lookup through a known name, an unknown name and a failing open of the database. Each
// path must leave curdb as it was and close exactly what it opened.
TEST_F(Priv, LoadAuthIdByName) {
  user_.userID = kMe;
  env_.curdb = 1;
  int64_t id = 0;
  // Emptied so that the comparison below sees the opens of this call alone.
  ddNeighbours().opens.clear();
  // The name is given in lower case while the planted one is BOB, so the lookup has to fold it.
  Raised r = run([&] { id = ddlLoadAuthIdByName(&env_, "bob"); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(id, kBob);
  // maindb is the database name that SetUp puts in the startup configuration.
  EXPECT_EQ(ddNeighbours().opens, std::vector<std::string>{"maindb"});
  EXPECT_EQ(ddNeighbours().closes, std::vector<int64_t>{0});
  EXPECT_EQ(env_.curdb, 1);

  r = run([&] { id = ddlLoadAuthIdByName(&env_, "nobody"); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(standinLastCond().sqlstate, "50400");
  EXPECT_STREQ(env_.errvl1, "NOBODY");
  // The second close shows that the database is closed on the error path too.
  EXPECT_EQ(ddNeighbours().closes.size(), 2u);
  EXPECT_EQ(env_.curdb, 1);

  // Makes the open itself fail; the caller sees this as error -123, not as an unknown name.
  ddNeighbours().openResult = -5;
  r = run([&] { id = ddlLoadAuthIdByName(&env_, "bob"); });
  EXPECT_EQ(r.code, -123);
  EXPECT_EQ(ddNeighbours().closes.size(), 2u);  // nothing opened, nothing closed
  EXPECT_EQ(env_.curdb, 1);
}

// The new catalog query texts are statements the parser takes.
TEST_F(Priv, CatalogQueryTextsParse) {
  // The lambda passes each callable on to the fixture's run, which the free template cannot reach
  // by itself. An id absent from CatQueries ends the check at once, while a text that fails to
  // parse still lets the following ids be tried. SetUp answers query 840 with a C++ function, so
  // its real text is exercised here.
  expectQueryTextsParse(&env_, [&](auto&& f) { return run(f); }, {250, 830, 840, 2240, 4250, 4740, 4850, 5430});
}

// Pins the mapping from a statement's tag to its entry in ddlPrivKinds, along with the mask of
// that entry. Index and mask are checked separately because several entries share a mask: 802, 681
// and 680 all have 0x40 but lie at 3, 4 and 5.
TEST_F(Priv, KindTable) {
  struct K {
    int64_t tag, index, admissible;
  };
  // Tag 0 lands on the same entry as 273, index 8, whose mask is empty.
  for (const K& k : std::vector<K>{{2238, 0, 0}, {278, 1, 0x3C013E}, {759, 2, 0x80}, {802, 3, 0x40}, {681, 4, 0x40},
                                   {680, 5, 0x40}, {748, 6, 0x101FE}, {377, 7, 0x3C0100}, {273, 8, 0}, {0, 8, 0}}) {
    EXPECT_EQ(idx(k.tag), k.index) << k.tag;
    EXPECT_EQ(ddlPrivKinds[idx(k.tag)].lAdmissible, k.admissible) << k.tag;
  }
}

}  // namespace
