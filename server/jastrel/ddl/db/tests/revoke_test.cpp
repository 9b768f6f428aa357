// REVOKE over the real parser and dictionary on the catalog's double: the
// holdings are planted as privilege rows, the dictionary loads the revoker's
// and the revokees' privileges from them; each statement's rows left or
// refusal are compared.
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/ddl/db/tests/priv_fixture.h"
#include "server/jastrel/ddl/db/tests/querytexts.h"
#include "server/jastrel/ddl/table/testing/dispatch.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace revoke_test {

namespace {

using namespace priv_test;

// Short names for the tables the holdings use most. With kCol, hold() needs a column number other
// than 0, because it sets ColNo only then.
constexpr const char* kTab = "tabprivs";
constexpr const char* kCol = "colprivs";

// Adds to the grant fixture what revokes need: DBA rows with a free choice of grantor, a restart
// from ADMIN's row alone, the rows left in sorted form, and a look into the session's dictionary
// cache.
class Revoke : public Priv {
 protected:
  // hold() cannot plant these, since it fills an object and a privilege column and a DBA row is
  // written without either.
  static void dba(int64_t grantor, int64_t grantee, const char* grantable) {
    plant("dbaprivs",
          {{"Grantor", catFakeInt(grantor)}, {"Grantee", catFakeInt(grantee)}, {"Grantable", catFakeBytes(grantable)}});
  }
  // The privilege rows but the planted DBA row of ADMIN, sorted.
  static std::vector<std::string> left() {
    std::vector<std::string> got = rows();
    // Matches the full text only, so a DBA row of ADMIN with another grantor or grant option would
    // stay visible.
    std::erase(got, std::string("dbaprivs 1>60 N"));
    std::sort(got.begin(), got.end());
    return got;
  }
  // Empties the six privilege tables and puts back ADMIN's row, the one left() filters out.
  // Holdings have to be planted after this call.
  static void fresh() {
    for (const char* t : kPrivTables) catFakeTable(t).clear();
    dba(1, kDbaUser, "N");
  }
  // Tells whether the session's cache holds the privilege object of auth on obj. The key is four
  // 64-bit numbers in the order user, object, object type, column, and must match the dictionary's
  // own key. With any other layout the answer would be false throughout, so a test expecting false
  // should first see a true.
  bool cachedPriv(int64_t auth, int64_t obj, int64_t type, int64_t col) {
    const int64_t key[4] = {auth, obj, type, col};
    return caLookup(&env_, user_.pDictCache, sizeof key, key, ddPRIV_OBJ, caNOPIN) != nullptr;
  }
};

// One REVOKE case: holdings plants the rows, sql runs as revoker, and left is everything that
// remains apart from ADMIN's DBA row. A refused case repeats its holdings in left, which shows
// that nothing was removed or changed.
struct Scenario {
  const char* what;
  int64_t revoker;
  std::function<void()> holdings;
  const char* sql;
  int64_t code;          // 1: revoked
  const char* sqlstate;  // of the refusal
  const char* cond;      // the condition's text (kind Message), else its object name
  std::vector<std::string> left;  // privilege rows after the statement
};

// Runs each case from freshly planted rows. The cases cover who may revoke, whose rows a revoke
// reaches, when a privilege that was passed on blocks it, and what becomes of the grant option.
TEST_F(Revoke, Scenarios) {
  // Gives DAVE the same privilege twice, once from BOB and once from CAROL, so the rows left tell
  // which grantors a revoke reached. BOB removes only 50>52, while ME as creator and ADMIN as DBA
  // remove 51>52 too.
  const auto bobAndCarolGaveDave = [] {
    hold(kTab, kBob, kTableT, "S", "Y");
    hold(kTab, kCarol, kTableT, "S", "Y");
    hold(kTab, kDave, kTableT, "S", "N", 0, kBob);
    hold(kTab, kDave, kTableT, "S", "N", 0, kCarol);
  };
  // What remains once both of DAVE's rows are gone.
  const std::vector<std::string> bobAndCarol = {"tabprivs 42>50 400 S Y", "tabprivs 42>51 400 S Y"};
  // Only the DBA case compares this text, because its condition is a Message. On a table or domain
  // the cases compare the object's name, and RefusalsNameTheObject looks at the text.
  const char* const restrictText =
      "REVOKE RESTRICT cannot be done. One or more privileges have been delegated to another user(s)";
  // A statement without RESTRICT or CASCADE is refused like one with RESTRICT, as the second case
  // shows. With several revokees, one who lacks the privilege makes the whole statement fail: BOB
  // keeps his row when CAROL has none.
  const std::vector<Scenario> cases = {
      {"passed on: RESTRICT refuses", kMe,
       [] {
         hold(kTab, kBob, kTableT, "S", "Y");
         // BOB is the grantor of this row, so taking SELECT from him would leave CAROL with a
         // privilege whose giver no longer has it.
         hold(kTab, kCarol, kTableT, "S", "N", 0, kBob);
       },
       "revoke select on t from bob restrict", -91, "2B000", "T", {"tabprivs 42>50 400 S Y", "tabprivs 50>51 400 S N"}},
      {"passed on as a column row", kMe,
       [] {
         hold(kTab, kBob, kTableT, "U", "Y");
         // BOB holds UPDATE on the whole table but passed it on for C1 only. The search for
         // passed-on privileges therefore has to cover colprivs as well as tabprivs.
         hold(kCol, kCarol, kTableT, "U", "N", 1, kBob);
       },
       "revoke update on t from bob", -91, "2B000", "T", {"colprivs 50>51 400#1 U N", "tabprivs 42>50 400 U Y"}},
      {"grant option taken back by the creator", kMe, [] { hold(kTab, kBob, kTableT, "S", "Y"); },
       "revoke grant option for select on t from bob", 1, "", "", {"tabprivs 42>50 400 S N"}},
      {"not held", kMe, [] {}, "revoke select on t from bob", -280, "54509", "T", {}},
      {"the second revokee does not hold it", kMe, [] { hold(kTab, kBob, kTableT, "S", "N"); },
       "revoke select on t from bob, carol", -280, "54509", "T", {"tabprivs 42>50 400 S N"}},
      {"ALL takes what is held, column rows too", kMe,
       [] {
         // BOB's three rows lie in two tables and differ in grant option, and ALL takes each of
         // them. CAROL's row for the same privilege must survive.
         hold(kTab, kBob, kTableT, "S", "N");
         hold(kTab, kBob, kTableT, "D", "Y");
         hold(kCol, kBob, kTableT, "U", "N", 2);
         hold(kTab, kCarol, kTableT, "S", "N");
       },
       "revoke all privileges on t from bob", 1, "", "", {"tabprivs 42>51 400 S N"}},
      {"ALL by a holder takes what it may grant", kBob,
       [] {
         hold(kTab, kBob, kTableT, "S", "Y");
         hold(kCol, kBob, kTableT, "U", "Y", 2);
         hold(kTab, kCarol, kTableT, "S", "N", 0, kBob);
         hold(kCol, kCarol, kTableT, "U", "N", 2, kBob);
         // This row comes from ME, and BOB cannot grant DELETE. ALL skips it instead of refusing,
         // and removes only the S and U rows that BOB gave.
         hold(kTab, kCarol, kTableT, "D", "N");
       },
       "revoke all privileges on t from carol", 1, "", "",
       {"colprivs 42>50 400#2 U Y", "tabprivs 42>50 400 S Y", "tabprivs 42>51 400 D N"}},
      {"ALL when nothing is held", kMe, [] {}, "revoke all privileges on t from bob", -280, "54509", "T", {}},
      {"grant option by neither DBA nor creator", kBob,
       [] {
         hold(kTab, kBob, kTableT, "S", "Y");
         // BOB granted this row himself and could revoke it whole, yet taking back just the grant
         // option is reserved to a DBA or the creator.
         hold(kTab, kCarol, kTableT, "S", "Y", 0, kBob);
       },
       "revoke grant option for select on t from carol", -91, "54500", "T",
       {"tabprivs 42>50 400 S Y", "tabprivs 50>51 400 S Y"}},
      {"revoker cannot grant it", kCarol, [] { hold(kTab, kBob, kTableT, "S", "N"); }, "revoke select on t from bob",
       -91, "54500", "T", {"tabprivs 42>50 400 S N"}},
      {"CASCADE", kMe, [] { hold(kTab, kBob, kTableT, "S", "N"); }, "revoke select on t from bob cascade", -91,
       "0A000", " REVOKE CASCADE is not supported in current version. ", {"tabprivs 42>50 400 S N"}},
      {"from DBA", kMe, [] {}, "revoke select on t from dba", -91, "54501", "DBA", {}},
      {"from oneself", kMe, [] {}, "revoke select on t from me", -91, "54502", "ME", {}},
      {"unknown user", kMe, [] {}, "revoke select on t from nobody", -280, "50400", "NOBODY", {}},
      {"unknown table", kMe, [] {}, "revoke select on table nosuch from bob", -280, "54504", "NOSUCH", {}},
      {"OWNER on a table", kMe, [] {}, "revoke owner on table t from bob", -91, "54509",
       "Specific privilege OWNER is valid only for schemas", {}},
      {"DBA: every row of the revokee", kBob,
       [] {
         // CAROL's DBA privilege has two grantors, 1 and BOB. BOB's revoke removes both rows,
         // unlike a table privilege, where a mere holder reaches only the rows he granted.
         dba(1, kBob, "Y");
         dba(1, kCarol, "N");
         dba(kBob, kCarol, "N");
       },
       "revoke dba from carol", 1, "", "", {"dbaprivs 1>50 Y"}},
      {"DBA passed on", kBob,
       [] {
         dba(1, kBob, "Y");
         dba(1, kCarol, "Y");
         // CAROL has made DAVE a DBA, so her own privilege cannot go and all three rows stay.
         dba(kCarol, kDave, "N");
       },
       "revoke dba from carol", -91, "2B000", restrictText, {"dbaprivs 1>50 Y", "dbaprivs 1>51 Y", "dbaprivs 51>52 N"}},
      {"DBA by a DBA without grant option", kDbaUser, [] { dba(1, kCarol, "N"); }, "revoke dba from carol", -91,
       "54500", "User doesn't have all appropriate privileges for REVOKE ", {"dbaprivs 1>51 N"}},
      {"DBA's grant option", kBob,
       [] {
         dba(1, kBob, "Y");
         // BOB did not grant this row, but as a DBA with grant option he may turn its Y into N.
         // CAROL remains a DBA.
         dba(1, kCarol, "Y");
       },
       "revoke grant option for dba from carol", 1, "", "", {"dbaprivs 1>50 Y", "dbaprivs 1>51 N"}},
      {"two columns named, one held", kMe,
       [] {
         // One held column out of those named is enough for success: C1 goes, and C2, which BOB
         // lacks, raises no error. CAROL's row on C2 shows that the revokee is matched as well as
         // the column.
         hold(kCol, kBob, kTableT, "U", "N", 1);
         hold(kCol, kCarol, kTableT, "U", "N", 2);
       },
       "revoke update (c1, c2) on t from bob", 1, "", "", {"colprivs 42>51 400#2 U N"}},
      {"two columns named, the other one held", kMe, [] { hold(kCol, kBob, kTableT, "U", "Y", 2); },
       "revoke update (c1, c2) on t from bob", 1, "", "", {}},
      {"a table row is no column privilege", kMe, [] { hold(kTab, kBob, kTableT, "U", "N"); },
       "revoke update (c1) on t from bob", -280, "54509", "T", {"tabprivs 42>50 400 U N"}},
      {"grantor: a holder takes back its own rows", kBob, bobAndCarolGaveDave, "revoke select on t from dave", 1, "", "",
       {"tabprivs 42>50 400 S Y", "tabprivs 42>51 400 S Y", "tabprivs 51>52 400 S N"}},
      {"grantor: the creator takes back every grantor's", kMe, bobAndCarolGaveDave, "revoke select on t from dave", 1,
       "", "", bobAndCarol},
      {"grantor: a DBA takes back every grantor's", kDbaUser, bobAndCarolGaveDave, "revoke select on t from dave", 1,
       "", "", bobAndCarol},
      {"column grant option", kMe, [] { hold(kCol, kBob, kTableT, "U", "Y", 1); },
       "revoke grant option for update (c1) on t from bob", 1, "", "", {"colprivs 42>50 400#1 U N"}},
      {"grantor: a holder's own column rows", kBob,
       [] {
         hold(kTab, kBob, kTableT, "U", "Y");
         // CAROL holds UPDATE on C1 twice, from BOB and from ME. BOB's revoke removes 50>51 and
         // leaves 42>51.
         hold(kCol, kCarol, kTableT, "U", "N", 1, kBob);
         hold(kCol, kCarol, kTableT, "U", "N", 1);
       },
       "revoke update (c1) on t from carol", 1, "", "", {"colprivs 42>51 400#1 U N", "tabprivs 42>50 400 U Y"}},
      {"grantor: a holder's own routine rows", kBob,
       [] {
         hold("routineprivs", kBob, kRoutineB, "E", "Y");
         // The same rule for routines: of CAROL's two EXECUTE rows only the one from BOB goes.
         hold("routineprivs", kCarol, kRoutineB, "E", "N", 0, kBob);
         hold("routineprivs", kCarol, kRoutineB, "E", "N");
       },
       "revoke execute on routine b.r from carol", 1, "", "",
       {"routineprivs 42>50 801 E Y", "routineprivs 42>51 801 E N"}},
      {"routine grant option", kMe, [] { hold("routineprivs", kBob, kRoutineB, "E", "Y"); },
       "revoke grant option for execute on routine b.r from bob", 1, "", "", {"routineprivs 42>50 801 E N"}},
      {"domain grant option", kMe, [] { hold("domainprivs", kBob, kDomainD, "G", "Y"); },
       "revoke grant option for usage on domain d from bob", 1, "", "", {"domainprivs 42>50 700 G N"}},
      {"routine EXECUTE", kMe, [] { hold("routineprivs", kBob, kRoutineB, "E", "N"); },
       "revoke execute on routine b.r from bob", 1, "", "", {}},
      {"domain USAGE from PUBLIC", kMe, [] { hold("domainprivs", 0, kDomainD, "G", "Y"); },
       "revoke usage on domain d from public", 1, "", "", {}},
      {"schema OWNER", kMe, [] { hold("schemaprivs", kBob, kSchemaS, "A", "N"); }, "revoke owner on schema s from bob", 1,
       "", "", {}},
      {"schema USAGE's grant option", kMe, [] { hold("schemaprivs", kBob, kSchemaS, "G", "Y"); },
       "revoke grant option for usage on schema s from bob", 1, "", "", {"schemaprivs 42>50 20 G N"}},
      {"domain USAGE passed on", kMe,
       [] {
         hold("domainprivs", kBob, kDomainD, "G", "Y");
         // Passed-on privileges block a revoke on domains as on tables, here with D as the object
         // named.
         hold("domainprivs", kCarol, kDomainD, "G", "N", 0, kBob);
       },
       "revoke usage on domain d from bob", -91, "2B000", "D", {"domainprivs 42>50 700 G Y", "domainprivs 50>51 700 G N"}},
  };
  for (const Scenario& c : cases) {
    SCOPED_TRACE(c.what);
    // Must precede holdings, which it would otherwise wipe out.
    fresh();
    c.holdings();
    // statement() renews the session's caches afterwards, so the next case starts from its own
    // rows. The error text is added to the output because the code alone seldom tells two refusals
    // apart.
    EXPECT_EQ(statement(c.revoker, c.sql), c.code) << c.sql << ": " << last_.text;
    if (c.code != 1) {
      EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
      const StandinCond& last = standinLastCond();
      EXPECT_EQ(last.objtype == diagObjectTypes::Message ? last.text : standinLastCondObjname(), c.cond);
    }
    // Copied because the case is const, and sorted because left() returns sorted rows.
    std::vector<std::string> want = c.left;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left(), want) << c.sql;
  }
  expectClean();
}

// The condition of a refusal on an object names its kind and schema; 2B000
// also carries the text.
TEST_F(Revoke, RefusalsNameTheObject) {
  fresh();
  hold(kTab, kBob, kTableT, "S", "Y");
  hold(kTab, kCarol, kTableT, "S", "N", 0, kBob);
  EXPECT_EQ(statement(kMe, "revoke select on s.t from bob"), -91);
  // The refusals below leave the rows alone, so the three statements do not depend on each other.
  EXPECT_EQ(standinLastCond().sqlstate, "2B000");
  EXPECT_EQ(standinLastCond().objtype, diagObjectTypes::Table);
  EXPECT_EQ(standinLastCond().schema, "S");
  EXPECT_EQ(standinLastCond().text,
            "REVOKE RESTRICT cannot be done. One or more privileges have been delegated to another user(s)");
  // R exists in A and B but not in S, so the object itself is unknown and the code is -280.
  EXPECT_EQ(statement(kMe, "revoke execute on procedure s.r from bob"), -280);
  EXPECT_EQ(last_.text, "unknown PROCEDURE for REVOKE");
  EXPECT_EQ(standinLastCond().sqlstate, "54504");
  EXPECT_EQ(standinLastCond().objtype, diagObjectTypes::Routine);
  // Here the domain exists and CAROL simply has no privilege on it. The code is -280 again, so the
  // error text is what separates this from an unknown object.
  EXPECT_EQ(statement(kMe, "revoke usage on domain d from carol"), -280);
  EXPECT_EQ(last_.text, "Unexistent privilege can't be revoked ");
  EXPECT_EQ(standinLastCond().objtype, diagObjectTypes::Domain);
  EXPECT_EQ(standinLastCondObjname(), "D");
  expectClean();
}

// The revokees' privilege objects leave this session's cache, so that the
// next statement decides on the rows left.
TEST_F(Revoke, CacheHoldsNoRevokedObject) {
  fresh();
  hold(kTab, kBob, kTableT, "S", "N");
  hold(kTab, kCarol, kTableT, "S", "N");
  hold(kCol, kBob, kTableT, "U", "N", 1);
  // Analysis loaded them earlier in the session.
  for (int64_t u : {kBob, kCarol}) {
    user_.userID = u;
    // The answer is dropped on purpose; the call is made for its side effect of loading the user's
    // privilege object into the cache.
    EXPECT_FALSE(run([&] { semFindPriv(&env_, ddPRIV_SELECT, semTableObj, kTableT, 0); }).raised);
  }
  // Proves that the objects were cached under this key, without which the checks for false below
  // would mean nothing.
  EXPECT_TRUE(cachedPriv(kCarol, kTableT, semTableObj, 0));
  // keepCaches is true here and below. With fresh caches after each statement, the test could not
  // tell whether the revoke itself had dropped the objects.
  EXPECT_EQ(statement(kMe, "revoke select on t from bob, carol", true), 1);
  for (int64_t u : {kBob, kCarol}) {
    EXPECT_FALSE(cachedPriv(u, kTableT, semTableObj, 0)) << u;
    EXPECT_FALSE(cachedPriv(u, kTableT, semColumnObj, 0)) << u;
  }
  // CAROL's row is gone, so a second revoke must find nothing. An object left in the cache could
  // still make it look held.
  EXPECT_EQ(statement(kMe, "revoke select on t from carol", true), -280);
  EXPECT_EQ(standinLastCond().sqlstate, "54509");

  // BOB holds only C1, but both named columns must be absent from the cache afterwards.
  EXPECT_EQ(statement(kMe, "revoke update (c1, c2) on t from bob", true), 1);
  EXPECT_FALSE(cachedPriv(kBob, kTableT, semColumnObj, 1));
  EXPECT_FALSE(cachedPriv(kBob, kTableT, semColumnObj, 2));
  EXPECT_EQ(statement(kMe, "revoke update (c1) on t from bob", true), -280);
  EXPECT_TRUE(cachedPriv(kMe, 0, semDBA, 0));  // the revoker's own objects stay
  EXPECT_EQ(left(), std::vector<std::string>{});
  expectClean();
}

// Nothing is read or written past the first refusal: no count, lookup or
// change query runs when the semantic step fails early.
TEST_F(Revoke, RefusedEarlyRunsNoCatalogChange) {
  fresh();
  hold(kTab, kBob, kTableT, "S", "N");
  // Three different reasons: CASCADE is refused outright, ME is the session's own user, and CAROL
  // does not hold the privilege. In the last two BOB comes first and is valid, so nothing may be
  // done for him before the whole list has been checked.
  for (const char* sql : {"revoke select on t from bob cascade", "revoke select on t from bob, me",
                          "revoke select on t from bob, carol"}) {
    SCOPED_TRACE(sql);
    // The returned code is not compared; the query counts and the rows are what matter here.
    statement(kMe, sql);
    for (int64_t id : {5400, 5405, 5480, 5485, 810, 900}) EXPECT_EQ(runsOf(id), 0) << id;
  }
  EXPECT_EQ(left(), std::vector<std::string>{"tabprivs 42>50 400 S N"});
}

// The trace lines of a revoke, only while the trace is not suppressed.
TEST_F(Revoke, Trace) {
  fresh();
  hold(kTab, kBob, kTableT, "S", "Y");
  hold(kCol, kBob, kTableT, "U", "N", 2);
  // Drops earlier trace output so that the comparison sees this statement's lines alone.
  bridge_test::traced.clear();
  // Turns on the trace bit that these lines depend on. The variable is global, so the bit is
  // cleared again at the end.
  xTraceLevel |= 0x4;
  // Takes only the grant option: BOB keeps the row with N, which the last revoke of this test then
  // removes.
  EXPECT_EQ(statement(kMe, "revoke grant option for select on t from bob"), 1);
  EXPECT_EQ(bridge_test::traced, "\n\tPrivilege:[S]\n\tAuth name:[BOB] Id[50]TableId[400] Grant Option  S\n");
  bridge_test::traced.clear();
  EXPECT_EQ(statement(kMe, "revoke update (c2) on t from bob"), 1);
  // The column line gives both the name from the statement and the number found for it, C2 and 2.
  EXPECT_EQ(bridge_test::traced, "\n\tPrivilege:[U]\n\tAuth name:[BOB] Id[50]\n\t\tTableId[400]\tColumn Name[C2] ColNo[2] \t ");
  bridge_test::traced.clear();
  // The trace bit stays set, so the empty output below is due to the suppression alone.
  xSuppressTrace = 1;
  EXPECT_EQ(statement(kMe, "revoke select on t from bob"), 1);
  xSuppressTrace = 0;
  xTraceLevel &= ~0x4;
  EXPECT_EQ(bridge_test::traced, "");
  // The statement run with the trace suppressed has done its work too: BOB's SELECT and UPDATE
  // rows are both gone.
  EXPECT_EQ(left(), std::vector<std::string>{});
}

// The statement dispatch runs REVOKE and answers its completion code.
TEST_F(Revoke, Dispatch) {
  ddlTestDispatchInstall();
  fresh();
  hold(kTab, kBob, kTableT, "S", "N");
  // The dispatch takes no user, so it is set on the session beforehand.
  user_.userID = kMe;
  EXPECT_EQ(ddlTestDispatch(&env_, "revoke select on t from bob"), 10016);
  // The same statement again: the first run removed the row, so there is nothing left to revoke.
  EXPECT_EQ(ddlTestDispatch(&env_, "revoke select on t from bob"), -280);
  EXPECT_EQ(left(), std::vector<std::string>{});
}

// A grant and its revoke as analysis sees them.
TEST_F(Revoke, AnalysisSeesTheRevoke) {
  // canRead switches the session to CAROL, and statement() switches it back to ME for the revoke.
  EXPECT_EQ(statement(kMe, "grant select on t to carol"), 1);
  EXPECT_TRUE(canRead(kCarol));
  EXPECT_EQ(statement(kMe, "revoke select on t from carol"), 1);
  EXPECT_FALSE(canRead(kCarol));
  expectClean();
}

// Another session keeps the privilege it has cached until its transaction
// ends (commit and rollback flush its dictionary cache); a new session reads
// the rows left.
TEST_F(Revoke, OtherSessionKeepsItsCacheUntilItsTransactionEnds) {
  // A second session next to user_. Both share env_, so only one of them is active at a time.
  userctrl carol{};
  carol.userID = kCarol;
  carol.lIsoLevel = 1001;
  // Makes u the active session. User and dictionary cache have to change together, or one user's
  // privileges would be looked up in the other's cache. The cache pointer is copied, so as() must
  // be called again once a session's caches have been allocated anew.
  auto as = [&](userctrl& u) {
    env_.xactive = &u;
    env_.pDDCache = u.pDictCache;
  };
  // Takes the place of the fixture's canRead, which renews the caches of user_ after each check.
  // This one leaves the active session's cache alone, which is what the test is about.
  auto canRead = [&] {
    bool yes = false;
    EXPECT_FALSE(run([&] { yes = semFindPriv(&env_, ddPRIV_SELECT, semTableObj, kTableT, 0); }).raised);
    return yes;
  };
  ddUserCachesAlloc(&env_, &carol);
  as(user_);
  EXPECT_EQ(statement(kMe, "grant select on t to carol"), 1);
  as(carol);
  // Also loads the privilege into carol's cache, where the later checks find it.
  EXPECT_TRUE(canRead());
  as(user_);
  // The revoke runs in the session of ME and drops objects from that session's cache only.
  EXPECT_EQ(statement(kMe, "revoke select on t from carol", true), 1);
  as(carol);
  EXPECT_TRUE(canRead());  // cached in carol's session
  utlCacheFlush(&env_);    // its commit or rollback
  EXPECT_FALSE(canRead());
  // Moves env_ off carol's cache before it is freed, so that env_ does not keep a pointer to it.
  as(user_);
  ddUserCachesFree(&env_, &carol);
  ddUserCachesAlloc(&env_, &carol);  // a new session of carol
  as(carol);
  EXPECT_FALSE(canRead());
  // Hands env_ back to the fixture's own session before carol's caches go for good.
  as(user_);
  ddUserCachesFree(&env_, &carol);
  expectClean();
}

// Besides the parse, this shows that the ids exist in the catalog's query table, among them the
// six whose runs RefusedEarlyRunsNoCatalogChange counts.
TEST_F(Revoke, CatalogQueryTextsParse) {
  expectQueryTextsParse(&env_, [&](auto&& f) { return run(f); },
                        {810, 815, 860, 900, 905, 1800, 1850, 1870, 2230, 2235, 2260, 2290, 2295, 4230, 4235, 4270,
                         4300, 4305, 4820, 4825, 4870, 4900, 4905, 5400, 5405, 5450, 5480, 5485});
}

}  // namespace

}  // namespace revoke_test
