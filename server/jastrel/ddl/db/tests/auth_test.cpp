// CREATE, ALTER and DROP AUTHORIZATION through the tests' statement
// dispatch and the session's switch of user: the real parser, dictionary,
// CREATE SCHEMA and stored-password cipher over the catalog's double.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/table/testing/dispatch.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/session/security/security.h"

namespace {

using namespace table_test;

// Runs the authorization statements against rows of the fake catalog and checks completion codes,
// SQLSTATEs and the rows left behind. The fixture seeds the authorizations and registers the
// statements; sql() then runs one text as a chosen user, and setAuthorization() switches the
// session's user. Both leave the SQLSTATE in state_ and append the condition's texts to conds_.
// Statements within one test share the fake tables, so later expectations depend on earlier
// statements and their order matters.
constexpr int64_t kMe = 42, kBob = 50, kAdmin = 60;

// Fits a two-argument entry to the three-argument form of a dispatch row by dropping the text. The
// entry is a template argument, so each instance is an ordinary function whose address the row can
// hold.
template <int64_t (*Entry)(envblock*, memChunkSource*)>
int64_t entry(envblock* envptr, CHUNK Chunkmgr, const char*) {
  return Entry(envptr, Chunkmgr);
}

class Auth : public CrTable {
 protected:
  void SetUp() override {
    CrTable::SetUp();
    // The authorization rows of the dispatch live here: its library stays
    // below the catalog's creation, which the password store is part of.
    ddlTestStatements().push_back({2213, entry<ddlCreateAuth>, 10060});
    ddlTestStatements().push_back({2251, entry<ddlAlterAuth>, 10071});
    ddlTestStatements().push_back({2231, entry<ddlDropAuth>, 10073});
    strcpy(x_startup.sconfig.acDbName, "maindb");
    for (auto [name, id] : std::vector<std::pair<const char*, int64_t>>{
             {"ME", kMe}, {"BOB", kBob}, {"ADMIN", kAdmin}, {"DBA", 1}, {"PUBLIC", 0}})
      catFakeTable("authorizations")
          .push_back(row("authorizations", {{"Name", catFakeBytes(name)}, {"AuthId", catFakeInt(id)}}));
    for (CatFakeRow& r : catFakeTable("schemas")) r[col("schemas", "DbId")] = catFakeInt(0);
    // Gives ADMIN its DBA privilege as a row. sql() sets the supper flag itself and does not look
    // at this row.
    catFakeTable("dbaprivs").push_back(row("dbaprivs", {{"Grantor", catFakeInt(1)}, {"Grantee", catFakeInt(kAdmin)},
                                                         {"Grantable", catFakeBytes("N")}}));
    strcpy(user_.achCurrentSqlid, "S");
    // The stored-password key setting is read from the served database's section.
    std::ofstream(support_.file("corvane.ini")) << "[Database maindb]\n";
    // The ini stream above was a temporary, so the file is already flushed and closed here. The
    // directory has to be set before the key is reloaded, since the reload reads that file.
    harness_setenv(("SUPPORT:" + support_.path()).c_str());
    XSecReloadStoredKey();
  }
  void TearDown() override {
    harness_setenv(nullptr);
    CrTable::TearDown();
  }
  static size_t col(const char* t, const char* c) { return static_cast<size_t>(catColumnIndex(catTableDef(t), c)); }
  // The statement as user (DBA when supper): its completion or raised code,
  // the condition's SQLSTATE in state_.
  int64_t sql(const std::string& text, int64_t user = kAdmin, bool supper = true, bool keepCaches = false) {
    // The reset comes before the hook and the queued numbers, so each statement starts with engine
    // answers of its own.
    fakeReset();
    fakeOnCall(catFakeEngineCall);
    for (int i = 0; i < 8; i++) catFakeEngineCall("rel_allocate");
    // Queues eight relations per statement, with attribute numbers ten apart: 1001, 1011 up to
    // 1071 for the first statement, from 1081 for the second. As nextRel_ then moves on by eight,
    // objects made by different statements of a test do not share numbers.
    for (int64_t r = 0; r < 8; r++) queueIds(nextRel_ + r, 1001 + 10 * (nextRel_ + r - kNewTable));
    nextRel_ += 8;
    user_.userID = user;
    user_.supper = supper ? 1 : 0;
    // An id other than ADMIN's or BOB's runs under the name ME, which includes authorizations that
    // a test has created itself.
    strcpy(user_.achUserName, user == kAdmin ? "ADMIN" : user == kBob ? "BOB" : "ME");
    env_.errvl1[0] = '\0';
    env_.sysman = 0;
    const int64_t rc = ddlTestDispatch(&env_, text.c_str());
    state_ = rc < 0 ? standinLastCond().sqlstate : "";
    // Checked after failures as well as successes: a statement that raises sysman has to lower it
    // again on its error path too.
    EXPECT_EQ(env_.sysman, 0) << text;
    conds_ += standinLastCond().text + "|" + standinLastCondObjname() + "|" + env_.errvl1 + "\n";
    // Fresh user caches keep one statement's lookups from answering the next, which may run as
    // another user. keepCaches leaves them in place for a test that wants to look inside them
    // afterwards.
    if (!keepCaches) {
      ddUserCachesFree(&env_, &user_);
      ddUserCachesAlloc(&env_, &user_);
    }
    return rc;
  }
  // Finds the row by its upper-case name, with the padding trimmed, or answers null. The pointer
  // goes into the table itself, so use it before the table next changes.
  static CatFakeRow* authRow(const char* name) {
    for (CatFakeRow& r : catFakeTable("authorizations"))
      if (rtrim(cell("authorizations", r, "Name").s) == name) return &r;
    return nullptr;
  }
  // The authorization must exist, because the row is dereferenced without a test. Assert on
  // authRow() first where its absence is a possible outcome.
  static const CatFakeValue& authCell(const char* name, const char* c) { return (*authRow(name))[col("authorizations", c)]; }
  // The timestamp's bytes go into the cipher, so the expected value can be formed only after the
  // row's own timestamp has been read. The result is taken by length, as enciphered bytes may
  // include a zero.
  static std::string enciphered(const char* pw, const std::string& ts) {
    char out[XSEC_STORED_PASSWORD + 1];
    XSecEncryptPassword(pw, out, reinterpret_cast<const uint8_t*>(ts.data()));
    return std::string(out, XSEC_STORED_PASSWORD);
  }
  static const CatFakeRow* schemaRow(const char* name) {
    for (const CatFakeRow& r : catFakeTable("schemas"))
      if (rtrim(cell("schemas", r, "Name").s) == name) return &r;
    return nullptr;
  }
  int64_t setAuthorization(const char* name, const char* pw) {
    const char* pair[2] = {name, pw};
    env_.errvl1[0] = '\0';
    // If the call raises, control leaves the lambda before the comparison, so the 1 is demanded
    // only of a normal return. The raised code is handed back below.
    const Raised r = run([&] { EXPECT_EQ(ddlSetAuthorization(&env_, pair), 1); });
    conds_ += standinLastCond().text + "|" + standinLastCondObjname() + "|" + env_.errvl1 + "\n";
    state_ = r.raised ? standinLastCond().sqlstate : "";
    return r.raised ? r.code : 1;
  }
  TempDir support_;
  std::string state_, conds_;
  int64_t nextRel_ = kNewTable;
};

TEST_F(Auth, CreateStoresPasswordExternalNameAndDefaultSchema) {
  ASSERT_EQ(sql("create authorization carol"), 10060);
  const CatFakeValue& created = authCell("CAROL", "Created");
  // Without a password the column is not left null: it holds the empty password enciphered under
  // the row's creation time.
  EXPECT_EQ(authCell("CAROL", "Password").s, enciphered("", created.s));
  EXPECT_EQ(authCell("CAROL", "Creator").i, kAdmin);

  ASSERT_EQ(sql("create authorization dave / s3cret"), 10060);
  EXPECT_EQ(authCell("DAVE", "Password").s, enciphered("s3cret", authCell("DAVE", "Created").s));

  ASSERT_EQ(sql("create authorization erin external name 'ldap:x'"), 10060);
  // An external name is stored readable behind a marker: 8 marker bytes, a zero, the 6 bytes of
  // the name and a closing zero make 16. The length is given because the literal would otherwise
  // end at its first zero.
  EXPECT_EQ(authCell("ERIN", "Password").s, std::string("(#)$WEXI\0ldap:x\0", 16));

  ASSERT_EQ(sql("create authorization fred default schema fs"), 10060);
  const CatFakeRow* fs = schemaRow("FS");
  ASSERT_NE(fs, nullptr);
  // The link runs both ways: the new schema belongs to the new authorization, and the
  // authorization's default is that schema's id.
  EXPECT_EQ(cell("schemas", *fs, "AuthId").i, authCell("FRED", "AuthId").i);
  EXPECT_EQ(authCell("FRED", "DefaultSchema").i, cell("schemas", *fs, "SchemaId").i);

  // A name with an inner quote stays one name of the schema statement.
  ASSERT_EQ(sql("create authorization gina default schema \"a\"\"b\""), 10060);
  // The doubled quote inside the delimited name stands for one quote, and the name is stored in
  // upper case although it was delimited.
  EXPECT_NE(schemaRow("A\"B"), nullptr);
}

TEST_F(Auth, CreateRefusals) {
  EXPECT_EQ(sql("create authorization carol", kMe, false), -121);
  EXPECT_EQ(state_, "42500");
  EXPECT_EQ(authRow("CAROL"), nullptr);

  const int64_t before = catFakeCounts().runs;
  EXPECT_EQ(sql("create authorization bob"), -18);
  EXPECT_EQ(state_, "28500");
  // The run count must have risen, which shows that the catalog was consulted before the duplicate
  // was refused.
  EXPECT_GT(catFakeCounts().runs, before);

  // A failing default-schema step takes the new row away again; the
  // schema it made stays.
  catFakeOnRun([](envblock* env, int64_t id) {
    // Other ids pass untouched, so the statement gets as far as this step before it fails.
    if (id == 300) excJump(env->exceptions, excError(env, -1, "store failed"));
  });
  EXPECT_EQ(sql("create authorization hal default schema hs"), -1);
  catFakeOnRun(nullptr);
  EXPECT_EQ(authRow("HAL"), nullptr);
  EXPECT_NE(schemaRow("HS"), nullptr);
  // Names over 128 characters (the parser refuses them in statements).
  EXPECT_EQ(setAuthorization(std::string(129, 'n').c_str(), ""), -273);
}

TEST_F(Auth, AlterPasswordSchemaAndRights) {
  struct Case {
    const char* sql;
    int64_t user;
    bool dba;
    int64_t code;
    const char* state;
  };
  // ME may not alter BOB without the DBA flag but may alter its own row. A missing authorization
  // and a missing schema share the code -280; only the SQLSTATE, 50400 or 70400, tells them apart.
  const std::vector<Case> cases = {
      {"alter authorization bob set password x", kMe, false, -121, "42505"},
      {"alter authorization nobody set password x", kAdmin, true, -280, "50400"},
      {"alter authorization me set default schema nosuch", kMe, false, -280, "70400"},
      {"alter authorization me set default schema s", kMe, false, 10071, ""},
      {"alter authorization bob set external name 'ldap:b'", kAdmin, true, 10071, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sql(c.sql, c.user, c.dba), c.code) << c.sql;
    EXPECT_EQ(state_, c.state) << c.sql;
  }
  EXPECT_EQ(std::string(env_.errvl1), "");
  sql("alter authorization nobody set password x");
  // Each line of conds_ ends with errvl1, so the newline in the search text pins the match to that
  // field and not to the object name before it.
  EXPECT_NE(conds_.find("|NOBODY\n"), std::string::npos);

  ASSERT_EQ(sql("alter authorization me set password n3w", kMe, false), 10071);
  const CatFakeValue& changed = authCell("ME", "PasswordChange");
  ASSERT_FALSE(changed.null);
  // After ALTER the cipher takes the time of the password change, where CREATE took the creation
  // time.
  EXPECT_EQ(authCell("ME", "Password").s, enciphered("n3w", changed.s));
}

TEST_F(Auth, AlterDefaultPartitionNeedsDistinctConnections) {
  auto partition = [&](int64_t view, int64_t id, std::vector<std::pair<int64_t, int64_t>> tablesOnConnections) {
    catFakeTable("partitions").push_back(row("partitions", {{"PartitionId", catFakeInt(id)}, {"ViewId", catFakeInt(view)}}));
    for (auto [t, c] : tablesOnConnections) {
      catFakeTable("partitiontabs").push_back(row("partitiontabs", {{"PartitionId", catFakeInt(id)}, {"TableId", catFakeInt(t)}}));
      catFakeTable("remotetabs").push_back(row("remotetabs", {{"TableId", catFakeInt(t)}, {"ConnectionId", catFakeInt(c)}}));
    }
  };
  addTable("P1", 901, kSchemaS, "V", 0);
  addTable("P2", 902, kSchemaS, "V", 0);
  addTable("P3", 903, kSchemaS, "V", 0);
  // P1 has one table, P2 has two tables on the same connection 1, and P3 has two tables on
  // connections 1 and 2. Only P3 is accepted.
  partition(901, 11, {{1001, 1}});
  partition(902, 12, {{1002, 1}, {1003, 1}});
  partition(903, 13, {{1004, 1}, {1005, 2}});
  EXPECT_EQ(sql("alter authorization bob set default partition p1"), -64);
  EXPECT_EQ(state_, "0A000");
  EXPECT_EQ(sql("alter authorization bob set default partition p2"), -64);
  EXPECT_EQ(state_, "0A000");
  EXPECT_EQ(sql("alter authorization bob set default partition nosuch"), -28);
  EXPECT_EQ(state_, "90400");
  ASSERT_EQ(sql("alter authorization bob set default partition p3"), 10071);
  EXPECT_EQ(authCell("BOB", "DefaultPartn").i, 903);
  // The statement ran as ADMIN but altered BOB, so the session's own view stays 0. It becomes 903
  // once ADMIN alters itself.
  EXPECT_EQ(user_.PartnView, 0);
  ASSERT_EQ(sql("alter authorization admin set default partition p3"), 10071);
  EXPECT_EQ(user_.PartnView, 903);
}

TEST_F(Auth, DropBehaviours) {
  for (const char* b : {"", " restrict", " cascade", " preserve"}) {
    for (const char* n : {"dba", "public"}) {
      EXPECT_EQ(sql(std::string("drop authorization ") + n + b), -121) << n << b;
      EXPECT_EQ(state_, "42511");
    }
  }
  EXPECT_EQ(sql("drop authorization bob", kMe, false), -121);
  EXPECT_EQ(state_, "42510");
  EXPECT_EQ(sql("drop authorization bob cascade"), -64);

  addSchema("BS", 77, kBob);
  EXPECT_EQ(sql("drop authorization bob"), -397);
  EXPECT_EQ(state_, "42512");
  // The bare DROP gave the same code, so leaving the behaviour out acts as RESTRICT.
  EXPECT_EQ(sql("drop authorization bob restrict"), -397);
  ASSERT_NE(authRow("BOB"), nullptr);

  // PRESERVE: the user's objects stay with a null creator, its privileges go.
  catFakeTable("schemas").pop_back();
  for (CatFakeRow& r : catFakeTable("tables")) r[col("tables", "Creator")] = catFakeInt(kBob);
  catFakeTable("tabprivs").push_back(row("tabprivs", {{"Grantor", catFakeInt(kMe)}, {"Grantee", catFakeInt(kBob)},
                                                       {"TableId", catFakeInt(400)}, {"Privilege", catFakeBytes("S")},
                                                       {"Grantable", catFakeBytes("N")}}));
  // Here BOB is the grantor, while in the row above he is the grantee. PRESERVE treats them
  // differently: the grantee's row is deleted, the grantor's row stays with a null grantor.
  catFakeTable("schemaprivs").push_back(row("schemaprivs", {{"Grantor", catFakeInt(kBob)}, {"Grantee", catFakeInt(kMe)},
                                                             {"schemaId", catFakeInt(kSchemaS)}, {"Privilege", catFakeBytes("S")},
                                                             {"Grantable", catFakeBytes("N")}}));
  EXPECT_EQ(sql("drop authorization bob"), -397);
  const size_t tables = catFakeTable("tables").size();
  // BOB's table privilege, loaded into the caller's cache, leaves it.
  ASSERT_FALSE(run([&] {
    ddPriv* p = ddLookupPriv(&env_, semTableObj, kBob, 400, 0);
    ASSERT_NE(p, nullptr);
    // The lookup returns the entry pinned, so it is released before the DROP has to remove it.
    caUnpin(&env_, p, false);
  }).raised);
  // The last argument keeps the caches. Otherwise sql() would free them, and the probe below would
  // find nothing whatever the DROP had done.
  ASSERT_EQ(sql("drop authorization bob preserve", kAdmin, true, true), 10073);
  const int64_t key[4] = {kBob, 400, semTableObj, 0};
  EXPECT_FALSE(caDelete(&env_, env_.pDDCache, sizeof key, key, ddPRIV_OBJ));
  EXPECT_EQ(authRow("BOB"), nullptr);
  EXPECT_EQ(catFakeTable("tables").size(), tables);
  for (const CatFakeRow& r : catFakeTable("tables")) EXPECT_TRUE(r[col("tables", "Creator")].null);
  EXPECT_TRUE(catFakeTable("tabprivs").empty());
  ASSERT_EQ(catFakeTable("schemaprivs").size(), 1u);
  EXPECT_TRUE(catFakeTable("schemaprivs")[0][col("schemaprivs", "Grantor")].null);
}

TEST_F(Auth, SetAuthorization) {
  ASSERT_EQ(sql("create authorization carol / pw1"), 10060);
  // sql() left ADMIN as the session's user; ME is set so that a refused switch can be seen to
  // change nothing.
  user_.userID = kMe;
  EXPECT_EQ(setAuthorization("carol", "wrong"), -121);
  EXPECT_EQ(state_, "42505");
  EXPECT_EQ(user_.userID, kMe);
  ASSERT_EQ(setAuthorization("carol", "pw1"), 1);
  EXPECT_EQ(user_.userID, authCell("CAROL", "AuthId").i);
  // CAROL has no default schema and no DBA row, so the switch selects PUBLIC and clears the flag
  // that sql() had set. ROOT below has both and gets S and the flag.
  EXPECT_STREQ(user_.achCurrentSqlid, "PUBLIC");
  EXPECT_EQ(user_.supper, 0);

  ASSERT_EQ(sql("create authorization root / pw2"), 10060);
  catFakeTable("dbaprivs").push_back(row("dbaprivs", {{"Grantor", catFakeInt(1)},
                                                       {"Grantee", catFakeInt(authCell("ROOT", "AuthId").i)},
                                                       {"Grantable", catFakeBytes("N")}}));
  ASSERT_EQ(sql("alter authorization root set default schema s"), 10071);
  ASSERT_EQ(setAuthorization("root", "pw2"), 1);
  EXPECT_EQ(user_.supper, 1);
  EXPECT_STREQ(user_.achCurrentSqlid, "S");
}

// The login's own check reads what the statements stored.
TEST_F(Auth, TheLoginChecksTheStoredPasswords) {
  auto login = [&](const char* name, const char* pw) {
    // The control block takes writable character pointers, so the texts are copied into locals
    // that outlive the call.
    std::string n = name, p = pw;
    mpasswd m{};
    m.username = n.data();
    m.password = p.data();
    userctrl u{};
    int64_t rc = 0;
    EXPECT_FALSE(run([&] { rc = XSecVerifyUser_NoWexi(&env_, &m, &u); }).raised);
    return rc;
  };
  ASSERT_EQ(sql("create authorization bert / s3cret"), 10060);
  EXPECT_EQ(login("bert", "s3cret"), 0);
  EXPECT_LT(login("bert", "wrong"), 0);
  ASSERT_EQ(sql("create authorization nopw"), 10060);
  EXPECT_EQ(login("nopw", ""), 0);
  const int64_t bert = authCell("BERT", "AuthId").i;
  // BERT changes his own password without the DBA flag. The old password must then fail, which
  // shows that the login uses the new stored value and its new timestamp.
  ASSERT_EQ(sql("alter authorization bert set password n3w", bert, false), 10071);
  EXPECT_LT(login("bert", "s3cret"), 0);
  EXPECT_EQ(login("bert", "n3w"), 0);
}

TEST_F(Auth, SecretsNeverTracedOrInConditions) {
  sql("create authorization carol / s3cretA external name 'ldap:s3cretB'");
  sql("alter authorization carol set password s3cretC");
  sql("alter authorization nobody set password s3cretD");
  setAuthorization("carol", "s3cretF");
  // The secrets share the prefix s3cret and differ in their last letter, so one search covers them
  // and a hit shows which one leaked. The statements' results are not checked, because refused
  // ones must keep the secrets out as well.
  for (const std::string& where : {bridge_test::traced, conds_}) EXPECT_EQ(where.find("s3cret"), std::string::npos) << where;
}

}  // namespace
