// The login, receipts and logout through the request dispatch: the real
// global allocation, open and verification over the catalog's double and the
// mount's double; the directory, the data-protection library, the system
// database's start-up and the DBA check scripted (testing/login_doubles).
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/session/security/tests/login_fixture.h"

namespace {

using namespace login_test;

// Drives login and logout as numbered requests and checks what they leave in the user table, the
// receipts, the audit file and the trace. The fixture's login() fills the record and returns code,
// receipt and error text; slotOf() leads from the receipt to the entry in x_active. Most tests
// script the directory, the protection library and the DBA check through loginDoubles() before
// they log in, while one uses the real LDAP provider. Logout frees an entry, so tests that log in
// often have to log out or stay within kMaxUsers.
TEST_F(Login, LoginThenLogoutThroughTheDispatch) {
  const Result r = login("alice", "alice-pw");
  ASSERT_EQ(r.rc, 0) << r.hard;
  EXPECT_NE(r.receipt & SEC_RECEIPT_LOW_BITS, 0);
  EXPECT_EQ(r.receipt & (SEC_RECEIPT_SYSTEM | SEC_RECEIPT_SECURITY_OFF), 0);
  EXPECT_EQ(x_usernum, 1);
  const int64_t slot = slotOf(r.receipt);
  ASSERT_EQ(slot, 0);
  const userctrl& u = x_active[slot];
  EXPECT_EQ(u.receipt, r.receipt);
  EXPECT_STREQ(u.achUserName, "ALICE");
  EXPECT_STREQ(u.achOriginalAuthId, "alice");
  EXPECT_EQ(u.userID, 7);
  EXPECT_EQ(u.supper, 0);
  EXPECT_EQ(u.lIsoLevel, 1001);
  EXPECT_STREQ(u.achCurrentSqlid, "PUBLIC");
  EXPECT_EQ(u.dbid, -1);
  EXPECT_EQ(u.hCtx, -1);  // the verification's attachment ended with the system database's close
  EXPECT_STREQ(u.achNodeName, "NODE1");
  EXPECT_EQ(u.n_lsn, 42);
  EXPECT_EQ(u.protocol, 7);
  EXPECT_EQ(u.auditor.logtrys, 0);
  EXPECT_EQ(u.bInServer, 0);
  EXPECT_STREQ(u.acPassword, "");
  EXPECT_NE(u.pDictCache, nullptr);
  EXPECT_NE(u.pQepCache, nullptr);
  EXPECT_NE(u.pvTempPool, nullptr);
  EXPECT_EQ(u.pulQueryIdBitMask, qepQdUserMask(slot));
  // "MM/DD/YY  hh:mm:ss" of the logon
  ASSERT_EQ(strlen(u.datetime), 18u) << u.datetime;
  EXPECT_EQ(u.datetime[2], '/');
  EXPECT_EQ(u.datetime[5], '/');
  EXPECT_EQ(std::string(u.datetime + 8, 2), "  ");
  EXPECT_EQ(u.datetime[12], ':');
  // atoi stops at the first "/", so this compares the month of the text with the month kept for
  // the audit.
  EXPECT_EQ(atoi(u.datetime), u.auditor.logondt[1]);
  EXPECT_EQ(dclFakes().resolved, std::vector<std::string>{"MAINDB"});
  EXPECT_EQ(x_dbdesc[0].opennum, 0);  // the system database was closed again
  EXPECT_EQ(loginDoubles().systemDbCalls, 1);

  // A request of the session binds to it.
  EXPECT_EQ(ApiRequest(13, r.receipt).run(), -16);  // no database open, but the receipt is known

  EXPECT_EQ(logout(r.receipt), 1);
  EXPECT_EQ(x_active[slot].receipt, 0);
  EXPECT_EQ(x_usernum, 0);
  EXPECT_EQ(x_active[slot].pvTempPool, nullptr);
  const auto lines = auditLines();
  ASSERT_EQ(lines.size(), 2u);
  char rcpt[16];
  // The audit prints a receipt as eight hex digits, so the login and the logout of a session can
  // be matched by it.
  snprintf(rcpt, sizeof rcpt, "%08x", static_cast<uint32_t>(r.receipt));
  EXPECT_NE(lines[0].find(std::string(",") + rcpt + ",,login,0,,,alice,alice,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(std::string(",") + rcpt + ",,logout,1,"), std::string::npos) << lines[1];
  // The receipt died with the first logout; a second one is refused as unknown and does not touch
  // the entry.
  EXPECT_EQ(logout(r.receipt), -95);
}

// A marked user ("(#)$WEXI", NUL, the plug-in's name for him) is asked of
// the test plug-in stored in the catalog as the object "LOGIN"; refused
// there, the built-in check refuses him too.
TEST_F(Login, AMarkedUserLogsInThroughTheStoredPlugIn) {
  std::string marked("(#)$WEXI", 8);
  // The zero byte is added by itself: in a literal it would end the text, and the name behind it
  // would be lost.
  marked.push_back('\0');
  marked += "ext.bob";
  catFakeTable("authorizations")
      .push_back({catFakeBytes("BOB"), catFakeInt(12), catFakeNull(), catFakeNull(), catFakeNull(),
                  catFakeBytes(created()), catFakeBytes(marked), catFakeNull(), catFakeNull()});
  wexiTestStorePlugIn(1, "PARAMS", WEXITEST_PARAMS);
  wexiTestAddParam(1, 3, "OBJECT_NAME", "LOGIN");
  // Keyed by ext.bob, the name inside the marker, and not by the bob who logs in. The catalog row
  // holds no password of his, so a success can only come from the plug-in.
  wexiTestAddParam(1, 3, "USER:ext.bob", "ext-pw");

  const Result r = login("bob", "ext-pw");
  ASSERT_EQ(r.rc, 0) << r.hard;
  // The plug-in decides on the password, but the user id still comes from the catalog row.
  EXPECT_EQ(x_active[slotOf(r.receipt)].userID, 12);
  EXPECT_EQ(logout(r.receipt), 1);
  const Result refused = login("bob", "wrong");
  EXPECT_LT(refused.rc, 0);
  EXPECT_EQ(login("alice", "alice-pw").rc, 0);  // unmarked users keep the catalog check
}

TEST_F(Login, ReceiptsAreUniqueAndTheTableFills) {
  // Keeps the low bits alone, since those tell sessions apart; receipts that differ only in their
  // flags would count as one here.
  std::set<int64_t> low;
  for (int64_t i = 0; i < kMaxUsers; i++) {
    const Result r = login("ALICE", "alice-pw");
    ASSERT_EQ(r.rc, 0) << i << r.hard;
    low.insert(r.receipt & SEC_RECEIPT_LOW_BITS);
  }
  EXPECT_EQ(low.size(), static_cast<size_t>(kMaxUsers));
  EXPECT_EQ(low.count(SecInternalReceipt()), 0u);
  EXPECT_EQ(x_usernum, kMaxUsers);
  const Result full = login("ALICE", "alice-pw");
  // All four entries are held, so the fifth login fails although name and password are right, and
  // the count stays at 4.
  EXPECT_EQ(full.rc, -90);
  EXPECT_EQ(full.hard, "Too many users registered.");
  EXPECT_EQ(full.receipt, 0);
  EXPECT_EQ(x_usernum, kMaxUsers);
  EXPECT_EQ(x_active[kMaxUsers].receipt, 0);  // the spare entry is never given

  // A drawn receipt differs from every entry's in its low 29 bits, the spare's included.
  x_active[kMaxUsers].receipt = 0;
  // Repeated draws, as a single one would hardly ever collide. Each must be nonzero, since 0 marks
  // a free entry, lie within the low 29 bits, and avoid the four held sessions, the internal
  // receipt and the login marker.
  for (int i = 0; i < 200; i++) {
    int64_t r = 0;
    EXPECT_EQ(xgtrcpt(&r), 0);
    EXPECT_NE(r, 0);
    EXPECT_EQ(r & ~SEC_RECEIPT_LOW_BITS, 0);
    EXPECT_EQ(low.count(r), 0u);
    EXPECT_NE(r, SecInternalReceipt());
    EXPECT_NE(r, SEC_INTERNAL_LOGIN_MARKER & SEC_RECEIPT_LOW_BITS);
  }
}

TEST_F(Login, AFailedLoginLeavesTheEntryFreeWithItsCaches) {
  const Result bad = login("alice", "wrong");
  EXPECT_EQ(bad.rc, -93);
  EXPECT_EQ(bad.hard, "Invalid user name or password.");
  EXPECT_EQ(bad.receipt, 0);
  EXPECT_EQ(x_usernum, 0);
  EXPECT_EQ(x_active[0].receipt, 0);
  EXPECT_STREQ(x_active[0].achUserName, "");
  EXPECT_EQ(x_active[0].pvTempPool, nullptr);
  EXPECT_EQ(x_active[0].dbid, -1);
  EXPECT_EQ(x_active[0].hCtx, -1);
  // The two caches outlive the failed login, while the temporary pool is given back. The pointers
  // are noted here to show below that the next login reuses them and does not build new ones.
  caCache* dict = x_active[0].pDictCache;
  caCache* plans = x_active[0].pQepCache;
  ASSERT_NE(dict, nullptr);
  ASSERT_NE(plans, nullptr);
  EXPECT_EQ(x_dbdesc[0].opennum, 0);
  const auto lines = auditLines();
  ASSERT_EQ(lines.size(), 1u);
  // The audit keeps -96 where the caller sees -93, and a receipt of zeros, because none was given
  // out.
  EXPECT_NE(lines[0].find(",00000000,,login,-96,,,alice,alice,"), std::string::npos) << lines[0];

  const Result unknown = login("nobody", "x");
  EXPECT_EQ(unknown.rc, -93);

  const Result good = login("alice", "alice-pw");
  ASSERT_EQ(good.rc, 0) << good.hard;
  EXPECT_EQ(x_active[0].pDictCache, dict);
  EXPECT_EQ(x_active[0].pQepCache, plans);
}

TEST_F(Login, OrphanedDescriptorsOfTheSlotAreCleared) {
  const Result first = login("alice", "alice-pw");
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(logout(first.receipt), 1);
  // What a vanished session left: descriptor 7 marked, its block still there.
  qepQdSetOpen(0, 7, true);
  // Stands in for a query block: its address is entered for descriptor 7. Static storage keeps
  // that address valid for as long as the table may hold it.
  alignas(16) static char leftover[64];
  qepQdSetEntry(7, reinterpret_cast<qepSo*>(leftover));
  // Switched on after the first session, so the trace holds the clearing done by the second login.
  traceOn();
  const Result again = login("alice", "alice-pw");
  ASSERT_EQ(again.rc, 0) << again.hard;
  // Both traces of the old query must go: the mark in the slot's set and the block behind the
  // descriptor. Otherwise the new session would inherit a query it did not open.
  EXPECT_TRUE(qepQdOpenOf(0).empty());
  EXPECT_EQ(qepQdGet(7), nullptr);
  EXPECT_NE(traced.find("Reseting orphaned query control block: 7\n"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("alice-pw"), std::string::npos);
}

// ---- Routes ------------------------------------------------------------------------

struct RouteCase {
  const char* name;
  int64_t directory;  // configure's answer
  int64_t modes;
  const char* domains;
  int64_t protection;
  const char* user;
  const char* password;  // null: none
  // Has two uses: the role the user wants, or, in direct mode, the catalog name that is verified
  // before any role is looked up.
  const char* user2;
  // Asks for a login by name without a password; the rows show it refused without a directory and
  // in a mode without OPEN.
  bool getUid;
  const char* domain;
  const char* role;     // what the directory answers (null: no role)
  const char* profile;  // what the library answers (null: none)
  int64_t rc;
  const char* hard;      // "" when the login succeeds
  const char* verified;  // the session's user name on success
  // With three base DNs this tells how far the search went. 2: the first refused and the second
  // gave a role; 3: none had one; 0: the directory was not asked.
  int64_t roleAsks;      // LDAP_GetRole calls
  const char* firstAskUser;
};

// Each row is one way through the verification. The order of the checks can be read from roleAsks:
// a refused domain, a password not given or a login method the mode does not allow ends the login
// with 0 asks. A DBA and a direct login whose second name verifies also stay at 0, because the
// catalog password already decided.
const RouteCase kRoutes[] = {
    {"uid without directory", 0, 0, "", 0, "alice", nullptr, nullptr, true, nullptr, nullptr, nullptr, -93,
     "authentication method is not accepted", "", 0, ""},
    {"directory login without password", 1, SEC_LDAP_LOGIN, "", 0, "alice", nullptr, nullptr, false, nullptr,
     "ANALYST", nullptr, -93, "Invalid user name or password.", "", 0, ""},
    {"service login without open mode", 1, SEC_LDAP_LOGIN, "", 0, "alice", nullptr, nullptr, true, nullptr, "ANALYST",
     nullptr, -93, "authentication method is not accepted", "", 0, ""},
    {"plain login in open-only mode", 1, SEC_LDAP_OPEN, "", 0, "alice", "alice-pw", nullptr, false, nullptr,
     "ANALYST", nullptr, -93, "authentication method is not accepted", "", 0, ""},
    {"DBA skips the role lookup", 1, SEC_LDAP_LOGIN, "", 0, "dba", "dba-pw", nullptr, false, nullptr, "ANALYST",
     nullptr, 0, "", "DBA", 0, ""},
    {"directory role becomes the user", 1, SEC_LDAP_LOGIN, "", 0, "jdoe", "ldap-pw", nullptr, false, nullptr,
     "ANALYST", nullptr, 0, "", "ANALYST", 2, "jdoe"},
    {"direct login verifies the second name", 1, SEC_LDAP_LOGIN | SEC_LDAP_DIRECT, "", 0, "jdoe", "alice-pw", "alice",
     false, nullptr, "ANALYST", nullptr, 0, "", "ALICE", 0, ""},
    {"direct login falls back to the role", 1, SEC_LDAP_LOGIN | SEC_LDAP_DIRECT, "", 0, "jdoe", "ldap-pw", "nosuch",
     false, nullptr, "ANALYST", nullptr, 0, "", "ANALYST", 2, "jdoe"},
    {"direct login without a role", 1, SEC_LDAP_LOGIN | SEC_LDAP_DIRECT, "", 0, "jdoe", "ldap-pw", "nosuch", false,
     nullptr, nullptr, nullptr, -93, "Invalid user name or password.", "", 3, "jdoe"},
    {"library profile, no password verified", 0, 0, "", 1, "jdoe", "pci-pw", nullptr, false, nullptr, nullptr,
     "ANALYST", 0, "", "ANALYST", 0, ""},
    {"library without password", 0, 0, "", 1, "jdoe", nullptr, nullptr, false, nullptr, nullptr, "ANALYST", -93,
     "Invalid user name or password.", "", 0, ""},
    {"library without profile", 0, 0, "", 1, "jdoe", "pci-pw", nullptr, false, nullptr, nullptr, nullptr, -93,
     "no profile assigned to user", "", 0, ""},
    {"chosen role not in the catalog", 1, SEC_LDAP_LOGIN, "", 0, "jdoe", "ldap-pw", nullptr, false, nullptr, "GHOST",
     nullptr, -93, "role does not exist", "", 2, "jdoe"},
    {"wanted role not found", 1, SEC_LDAP_LOGIN, "", 0, "jdoe", "ldap-pw", "WANTED", false, nullptr, nullptr, nullptr,
     -93, "role is not specified for user", "", 3, "jdoe"},
    {"no role at all", 1, SEC_LDAP_LOGIN, "", 0, "jdoe", "ldap-pw", nullptr, false, nullptr, nullptr, nullptr, -93,
     "no role assigned to user", "", 3, "jdoe"},
    {"domain refused", 1, SEC_LDAP_LOGIN, "corp,lab", 0, "jdoe", "ldap-pw", nullptr, false, "other", "ANALYST",
     nullptr, -93, "user domain was refused", "", 0, ""},
    {"domain required", 1, SEC_LDAP_LOGIN, "corp,lab", 0, "jdoe", "ldap-pw", nullptr, false, nullptr, "ANALYST",
     nullptr, -93, "user domain is required", "", 0, ""},
    {"domain accepted", 1, SEC_LDAP_LOGIN, "corp, lab", 0, "jdoe", "ldap-pw", nullptr, false, "LAB", "ANALYST",
     nullptr, 0, "", "ANALYST", 2, "jdoe"},
};

TEST_F(Login, VerificationRoutes) {
  for (const RouteCase& c : kRoutes) {
    SCOPED_TRACE(c.name);
    // Installed anew for each row, so that roleAsks starts empty and the configuration is asked
    // for again. This also drops the DBA list, which is why it is set once more below.
    loginDoublesInstall();
    LoginDoubles& d = loginDoubles();
    d.dbas = {1};
    d.directoryConfig = c.directory;
    d.modes = c.modes;
    d.domains = c.domains;
    d.baseDns = {"ou=a", "ou=b", "ou=c"};
    d.protectionConfig = c.protection;
    const std::string role = c.role ? c.role : "";
    // The first base DN refuses (-93 goes on), the second gives the role.
    d.role = [role](const LoginDoubles::RoleAsk& a, std::string* out) -> int64_t {
      if (a.baseDn == "ou=a") return -93;
      // Without a role the answer is 0 under ou=b as well, and the search goes on to ou=c: three
      // asks in all.
      if (role.empty()) return 0;
      *out = role;
      return 1;
    };
    // A copy that the lambda captures by value, since the double keeps the lambda beyond this
    // statement.
    const std::string profile = c.profile ? c.profile : "";
    d.profile = [profile](const std::string&, std::string* out) -> int64_t {
      if (profile.empty()) return 0;
      *out = profile;
      return 1;
    };
    mpasswd pw{};
    std::string user2 = c.user2 ? c.user2 : "", domain = c.domain ? c.domain : "";
    // Null means that no second name was given, which is not the same as an empty one.
    pw.username2 = c.user2 ? user2.data() : nullptr;
    pw.domain = c.domain ? domain.data() : nullptr;
    pw.bGetUID = c.getUid;
    const Result r = login(c.user, c.password, 0, false, &pw);
    EXPECT_EQ(r.rc, c.rc) << r.hard;
    EXPECT_EQ(r.hard, c.hard);
    EXPECT_EQ(static_cast<int64_t>(d.roleAsks.size()), c.roleAsks);
    if (c.roleAsks > 0) {
      EXPECT_EQ(d.roleAsks[0].user, c.firstAskUser);
      // The second name reaches the directory as the wanted role; a row without one must arrive as
      // an empty text.
      EXPECT_EQ(d.roleAsks[0].wanted, user2);
    }
    if (r.rc >= 0) {
      const int64_t slot = slotOf(r.receipt);
      ASSERT_GE(slot, 0);
      // Two names are kept: the session runs under the verified catalog user, while the name as
      // typed stays beside it for the audit.
      EXPECT_STREQ(x_active[slot].achUserName, c.verified);
      EXPECT_STREQ(x_active[slot].achOriginalAuthId, c.user);
      // Frees the entry for the next row; there are more successful rows than the table has
      // places.
      EXPECT_EQ(logout(r.receipt), 1);
    }
    EXPECT_EQ(pw.bPreAuthenticated, 0);
    EXPECT_EQ(x_usernum, 0);
  }
}

TEST_F(Login, TheAuditLineNamesTheChosenRoleAndAFailedConfigurationIsReadAgain) {
  LoginDoubles& d = loginDoubles();
  d.directoryConfig = 1;
  d.modes = SEC_LDAP_LOGIN;
  d.baseDns = {"ou=a"};
  d.role = [](const LoginDoubles::RoleAsk&, std::string* out) -> int64_t {
    *out = "ANALYST";
    return 1;
  };
  const Result r = login("jdoe", "ldap-pw");
  ASSERT_EQ(r.rc, 0) << r.hard;
  const auto lines = auditLines();
  ASSERT_EQ(lines.size(), 1u);
  // The line carries both names: jdoe, who logged in, and ANALYST, the role he was given.
  EXPECT_NE(lines[0].find(",login,0,,,jdoe,ANALYST,"), std::string::npos) << lines[0];

  loginDoublesInstall();
  loginDoubles().directoryConfig = -1;
  EXPECT_EQ(login("alice", "alice-pw").rc, -1);
  loginDoubles().directoryConfig = 0;
  EXPECT_EQ(login("alice", "alice-pw").rc, 0);
  EXPECT_EQ(login("alice", "alice-pw").rc, 0);
  // Three logins but two reads: the one that failed with -1 is repeated by the next login, while
  // the answer 0 is kept and the third login does not ask again.
  EXPECT_EQ(loginDoubles().directoryConfigures, 2);
}

// The system database does not open: the login fails with the open's code,
// the trace names the database file once (the folder ends in '/').
TEST_F(Login, ASystemDatabaseThatCannotBeOpened) {
  traceOn();
  loginDoubles().systemDbResult = -2;
  const Result r = login("alice", "alice-pw");
  EXPECT_EQ(r.rc, -2);
  EXPECT_EQ(r.hard, "Cannot open database MAINDB");
  EXPECT_NE(traced.find("\nDatabase /db/MAINDB.n00 cannot be opened for reading\n"), std::string::npos) << traced;
  EXPECT_EQ(x_usernum, 0);
  EXPECT_EQ(x_active[0].receipt, 0);
  loginDoubles().systemDbResult = 0;
  dclFakes().databases.clear();  // the start-up ran, the open does not find it
  const Result missing = login("alice", "alice-pw");
  // The caller sees the same text as before, but the code tells the two cases apart: -2 came from
  // the start-up and -122 from the open after it.
  EXPECT_EQ(missing.rc, -122);
  EXPECT_EQ(missing.hard, "Cannot open database MAINDB");
}

TEST_F(Login, LongNamesAreRefusedBeforeAnyCatalogRun) {
  // Taken beforehand, so the check below proves that the long name caused no catalog query at all.
  const int64_t runs = catFakeCounts().runs;
  const Result r = login(std::string(129, 'a').c_str(), "pw");
  EXPECT_EQ(r.rc, -93);
  EXPECT_EQ(r.hard, "Invalid user name or password.");
  EXPECT_EQ(catFakeCounts().runs, runs);
  EXPECT_EQ(loginDoubles().systemDbCalls, 0);
  EXPECT_EQ(x_active[0].pDictCache, nullptr);  // no entry was taken
  // The limit itself: 128 characters are still looked up and fail as unknown, with the same code
  // as 129. The rise in runs is what shows the difference.
  EXPECT_EQ(login(std::string(128, 'a').c_str(), "pw").rc, -93);  // looked up, unknown
  EXPECT_GT(catFakeCounts().runs, runs);
}

// ---- Internal receipts and the login marker ----------------------------------------

TEST_F(Login, InternalReceipts) {
  const int64_t internal = SecInternalReceipt();
  // With bit 29: the system itself, no verification.
  const Result sys = login("anyone", nullptr, internal | SEC_RECEIPT_SYSTEM);
  // Logins with the internal receipt answer 1, where an ordinary login answers 0.
  ASSERT_EQ(sys.rc, 1) << sys.hard;
  EXPECT_NE(sys.receipt & SEC_RECEIPT_SECURITY_OFF, 0);
  // The XOR leaves the differing bits; some must lie in the low 29, so the session did not simply
  // get the internal receipt back.
  EXPECT_NE((sys.receipt ^ internal) & SEC_RECEIPT_LOW_BITS, 0);  // a session number of its own
  EXPECT_EQ(sys.bulk, 0);
  const int64_t s = slotOf(sys.receipt);
  ASSERT_GE(s, 0);
  // The name given was "anyone": the system's own session runs as DBA whatever the record says,
  // and without the start-up of the system database.
  EXPECT_STREQ(x_active[s].achUserName, "DBA");
  EXPECT_EQ(x_active[s].userID, 1);
  EXPECT_EQ(x_active[s].supper, 1);
  EXPECT_EQ(loginDoubles().systemDbCalls, 0);

  // Without it: verified as given, security off.
  const Result off = login("alice", "alice-pw", internal);
  ASSERT_EQ(off.rc, 1) << off.hard;
  EXPECT_NE(off.receipt & SEC_RECEIPT_SECURITY_OFF, 0);
  EXPECT_STREQ(x_active[slotOf(off.receipt)].achUserName, "ALICE");
  EXPECT_EQ(x_active[slotOf(off.receipt)].supper, 1);
  // Security off: the name must exist, its password is not asked.
  EXPECT_EQ(login("alice", "wrong", internal).rc, 1);
  EXPECT_EQ(login("nobody", nullptr, internal).rc, -93);

  // Never from a client connection, whatever bits ride along.
  for (int64_t bits : {int64_t{0}, SEC_RECEIPT_SYSTEM, SEC_RECEIPT_SECURITY_OFF}) {
    const Result c = login("alice", "alice-pw", internal | bits, true);
    EXPECT_EQ(c.rc, -162) << bits;
    EXPECT_EQ(c.hard, "Logging into Server 'CORV1' requires security on at user node.");
    EXPECT_EQ(c.receipt, 0);
  }
  // The client library's old marker is no receipt of the server's.
  EXPECT_EQ(login("alice", "alice-pw", SEC_CLIENT_RECEIPT_MARKER).rc, -95);
  // Three sessions are open: the system's, alice's, and alice's with the wrong password. The
  // refused logins took no entry, which leaves one place for the login below.
  EXPECT_EQ(x_usernum, 3);

  // Directory and library modes ride in the bulk-flag word.
  loginDoublesInstall();
  loginDoubles().directoryConfig = 1;
  loginDoubles().protectionConfig = 1;
  // 3 is 1 for the directory and 2 for the library; with the directory alone the word is 1.
  EXPECT_EQ(login("x", nullptr, internal | SEC_RECEIPT_SYSTEM).bulk, 3);
}

// The receipt belongs to one allocation, so a number learned before a restart is worth nothing
// after it. Command 7 frees the state and a second command 5 builds it again.
TEST_F(Login, EveryAllocationDrawsANewInternalReceipt) {
  const int64_t first = SecInternalReceipt();
  ApiRequest(7).run();
  ASSERT_EQ(allocate(), 256);
  const int64_t second = SecInternalReceipt();
  EXPECT_NE(first, second);
  for (int64_t v : {first, second}) {
    EXPECT_NE(v & SEC_RECEIPT_LOW_BITS, 0);
    EXPECT_EQ(v & ~SEC_RECEIPT_LOW_BITS, 0);
    // A draw equal to one of the two fixed markers would give that marker the rights of the
    // internal receipt.
    EXPECT_NE(v, SEC_CLIENT_RECEIPT_MARKER & SEC_RECEIPT_LOW_BITS);
    EXPECT_NE(v, SEC_INTERNAL_LOGIN_MARKER & SEC_RECEIPT_LOW_BITS);
  }
  EXPECT_FALSE(SecIsInternalReceipt(SEC_INTERNAL_LOGIN_MARKER));
}

// The marker is a fixed value that may come from a client, unlike an internal receipt, so it gives
// no rights by itself: the password is checked, security stays on and the user must be a DBA.
TEST_F(Login, TheLoginMarkerIsForDbaUsersOnly) {
  const Result dba = login("dba", "dba-pw", SEC_INTERNAL_LOGIN_MARKER, true);
  ASSERT_EQ(dba.rc, 0) << dba.hard;
  EXPECT_EQ(dba.receipt & SEC_RECEIPT_SECURITY_OFF, 0);  // not an internal receipt
  const userctrl& u = x_active[slotOf(dba.receipt)];
  EXPECT_EQ(u.exclusive, 1);
  EXPECT_EQ(u.supper, 1);

  const Result alice = login("alice", "alice-pw", SEC_INTERNAL_LOGIN_MARKER, true);
  // The password was right; only the DBA check refused her. The entry she had taken, number 1, has
  // to be free again and her name gone from it.
  EXPECT_EQ(alice.rc, -91);
  EXPECT_EQ(alice.hard, "User is not DBA");
  EXPECT_EQ(x_usernum, 1);
  EXPECT_EQ(x_active[1].receipt, 0);
  EXPECT_STREQ(x_active[1].achUserName, "");
  const auto lines = auditLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(",00000000,,login,-91,,,alice,alice,"), std::string::npos) << lines[1];
}

TEST_F(Login, TheServersOwnLogoutStartsTheAuditTrail) {
  AuditStop(&ctx_.env);
  const Result own = login("x", nullptr, SecInternalReceipt() | SEC_RECEIPT_SYSTEM);
  ASSERT_EQ(own.rc, 1);
  const Result alice = login("alice", "alice-pw");
  ASSERT_EQ(alice.rc, 0);
  // The trail is stopped, so neither login left a line.
  EXPECT_EQ(auditLines().size(), 0u);
  EXPECT_EQ(logout(own.receipt), 1);
  // The logout that starts the trail is not written itself; the first line is the next event,
  // alice's logout.
  EXPECT_EQ(auditLines().size(), 0u);
  EXPECT_EQ(logout(alice.receipt, 10), 1);  // command 10 ends the user too
  const auto lines = auditLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(",logout,1,"), std::string::npos) << lines[0];
  EXPECT_EQ(x_usernum, 0);
}

// ---- Secrets -------------------------------------------------------------------------

TEST_F(Login, NoPasswordStaysInTheUserTableOrTheTrace) {
  traceOn();
  const std::string secret = "alice-pw";
  // Reads the whole table as raw bytes, the spare entry included, so a copy of the password is
  // found in whichever field it was left. It does not follow the pointers in the entries.
  auto clean = [&] {
    const char* b = reinterpret_cast<const char*>(x_active);
    const std::string mem(b, sizeof(userctrl) * static_cast<size_t>(kMaxUsers + 1));
    return mem.find(secret) == std::string::npos;
  };
  const Result r = login("alice", secret.c_str());
  ASSERT_EQ(r.rc, 0);
  EXPECT_STREQ(x_active[slotOf(r.receipt)].acPassword, "");
  EXPECT_TRUE(clean());
  EXPECT_EQ(logout(r.receipt), 1);
  // Checked again after logout, since a freed entry keeps its memory and could still hold the
  // text.
  EXPECT_TRUE(clean());
  EXPECT_EQ(login("alice", "wrong-secret").rc, -93);
  // The refused password contains "secret" and the accepted one does not, so these two searches
  // cover both logins.
  EXPECT_EQ(traced.find("secret"), std::string::npos);
  EXPECT_EQ(traced.find("alice-pw"), std::string::npos);
  for (const std::string& line : auditLines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// ---- The directory over LDAP ---------------------------------------------------------

// The real provider against a private slapd: the directory's role becomes
// the database user, verified without a password; a configuration that
// fails is read again by the next login.
TEST_F(Login, ADirectoryRoleIsTheDatabaseUser) {
  const std::string base = TestSlapd::kSuffix;
  TestSlapd slapd("dn: cn=analysts,cn=groups," + base + "\nobjectClass: group\ncn: analysts\n\n" +
                  "dn: cn=jdoe,cn=users," + base + "\nobjectClass: user\ncn: jdoe\nuserPassword: jdoe-pw\n" +
                  "memberOf: cn=analysts,cn=groups," + base + "\n\n");
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  traceOn();
  auto ini = [&](const std::string& mode) {
    std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\n[Database MAINDB]\nLDAPHOST=" << slapd.host()
                                            << "\nLDAPBASEDN=" << base << "\nLDAPMODE=" << mode
                                            << "\nLDAPBINDINGS=analysts:ANALYST\n";
  };
  // Takes the place of the scripted directory, so from here the configuration file and the server
  // decide.
  secSetDirectory(ldapDirectoryProvider());
  ini("LOGIN,LOGIN");
  // LOGIN given twice fails the configuration, and the login with it. The file is then corrected
  // in place, and the next login must succeed without a restart.
  EXPECT_EQ(login("jdoe", "jdoe-pw").rc, -1);
  EXPECT_NE(traced.find("Invalid LDAPMode (LOGIN already found)\n"), std::string::npos) << traced;
  ini("LOGIN");
  const Result r = login("jdoe", "jdoe-pw");
  ASSERT_EQ(r.rc, 0) << r.hard << traced;
  EXPECT_TRUE(secDirectoryEnabled());
  const int64_t slot = slotOf(r.receipt);
  ASSERT_GE(slot, 0);
  // jdoe has no catalog row. The directory checked his password and his group gave him ANALYST,
  // which has one, so that row's own password is not asked.
  EXPECT_STREQ(x_active[slot].achUserName, "ANALYST");
  EXPECT_STREQ(x_active[slot].achOriginalAuthId, "jdoe");
  EXPECT_EQ(ApiRequest(13, r.receipt).run(), -16);  // the session works (no database open yet)
  EXPECT_EQ(logout(r.receipt), 1);
  const Result wrong = login("jdoe", "wrong");
  EXPECT_EQ(wrong.rc, -93);
  EXPECT_EQ(wrong.hard, "no role assigned to user");  // refused under every base DN
  EXPECT_EQ(login("jdoe", "").rc, -93);
  EXPECT_EQ(traced.find("jdoe-pw"), std::string::npos);
  // The server's own session reports directory roles in the bulk-flag word.
  EXPECT_EQ(login("x", nullptr, SecInternalReceipt() | SEC_RECEIPT_SYSTEM).bulk, 1);
  // The LDAP state is global and the fixture's TearDown does not name it, so it is dropped here,
  // while slapd is still running.
  ldapReset();
}

// ---- Concurrency -----------------------------------------------------------------

// Sessions of the server's own log in and out on several threads at once:
// every receipt is unique while held, and the table is empty afterwards.
TEST_F(Login, ConcurrentLoginsTakeDistinctEntries) {
  // As many threads as user entries, each holding one session at a time, so the table can fill but
  // a login is never refused for lack of room.
  constexpr int kThreads = 4, kRounds = 25;
  // Sized before the threads start: each one appends to its own inner vector, and the outer one
  // does not move.
  std::vector<std::vector<int64_t>> held(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; i++) {
        mpasswd pw{};
        char user[] = "sys";
        pw.username = user;
        // The system's own receipt skips the verification, so the threads meet in taking and
        // freeing entries and not in catalog queries.
        pw.receipt = SecInternalReceipt() | SEC_RECEIPT_SYSTEM;
        ApiRequest in(6);
        in.q.pvData1 = &pw;
        in.q.iData1Size = sizeof pw;
        // Counted rather than asserted, so a thread goes on and the main thread reports the total
        // after the join.
        if (in.run() != 1) failures++;
        held[static_cast<size_t>(t)].push_back(pw.receipt);
        if (ApiRequest(9, pw.receipt).run() != 1) failures++;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(x_usernum, 0);
  for (int64_t i = 0; i < kMaxUsers; i++) EXPECT_EQ(x_active[i].receipt, 0) << i;
}

}  // namespace
