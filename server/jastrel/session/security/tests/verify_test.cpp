// User verification over the catalog's test double: the stored form byte for
// byte, the catalog check, an absent password, the plug-in path over the real
// plug-in manager and a test plug-in stored in the catalog, the DBA and
// private-schema grants, and that no password reaches the trace or standard
// error.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/session/plugins/testing/storedplugin.h"
#include "server/jastrel/session/plugins/wexidb.h"
#include "server/jastrel/session/security/security.h"
#include "common/encrypt/wdbencrypt.h"
#include "common/protocol/engrequest.h"
#include "server/lib/wdbu/xdate.h"
#include "server/lib/wexi/testing/wexitest.h"

namespace {

using bridge_test::Bridge;
using bridge_test::Raised;

std::string ts(int year, int month, int day, int hour, int minute, int second, int micro = 0) {
  uint8_t b[12];
  packts(b, year, month, day, hour, minute, second, micro);
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string stored(const char* password, const std::string& keyTs) {
  char out[XSEC_STORED_PASSWORD + 1];
  XSecEncryptPassword(password, out, bytes(keyTs));
  EXPECT_EQ(out[XSEC_STORED_PASSWORD], '\0');
  return std::string(out, XSEC_STORED_PASSWORD);
}

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

class Verify : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    user_.lIsoLevel = 1001;
    user_.trncor = 7;
    env_.defaultDomains = defaultSoupDomains;
    thread_.pstQueryValues = &qv_;
    snprintf(x_startup.sconfig.acDbName, sizeof x_startup.sconfig.acDbName, "%s", "SALES");
    harness_setenv(("SUPPORT:" + dir_.path()).c_str());
    setKey("");
    catFakeInit(&env_);
    catMakeBootstrapQeps(&env_);
  }
  void TearDown() override {
    WexiDbFreeObjects();
    WexiManagerFreeAll();
    catFakeFini(&env_);
    harness_setenv(nullptr);
    XSecReloadStoredKey();
    x_startup.sconfig.acDbName[0] = '\0';
    thread_.pstQueryValues = nullptr;
    env_.secuoff = 0;
    Bridge::TearDown();
  }
  // A row of SYSTEM.AUTHORIZATIONS; password "null" stores none.
  void addUser(const char* name, int64_t authId, const std::string& created, const CatFakeValue& password,
               const CatFakeValue& changed = catFakeNull()) {
    catFakeTable("authorizations")
        .push_back({catFakeBytes(name), catFakeInt(authId), catFakeNull(), catFakeNull(), catFakeNull(),
                    catFakeBytes(created), password, changed, catFakeNull()});
  }
  void addUserWithPassword(const char* name, int64_t authId, const char* password) {
    addUser(name, authId, created_, catFakeBytes(stored(password, created_)));
  }
  // Verifies with the password (null: absent); the code, and the hard error.
  int64_t verify(const char* name, const char* password, bool pre = false) {
    std::string n = name;
    std::string p = password ? password : "";
    mpasswd pw{};
    pw.username = n.data();
    pw.password = password ? p.data() : nullptr;
    pw.bPreAuthenticated = pre;
    qv_.stApiCA.acHardError[0] = '\0';
    user_.userID = -7;
    user_.achUserName[0] = '\0';
    return XSecVerifyUser(&env_, &pw, &user_);
  }
  std::string hardError() const { return qv_.stApiCA.acHardError; }
  // Stores the parameter plug-in with its object "LOGIN", which admits the
  // users with their passwords and makes the dbas DBAs; the objects and
  // plug-ins of earlier calls are gone, as after a restart.
  void installLogin(std::vector<std::pair<std::string, std::string>> users, std::vector<std::string> dbas = {},
                    std::vector<std::pair<std::string, std::string>> more = {}) {
    WexiDbFreeObjects();
    WexiManagerFreeAll();
    catFakeTable("plugins").clear();
    catFakeTable("pluginparams").clear();
    wexiTestStorePlugIn(1, "PARAMS", WEXITEST_PARAMS);
    auto add = [](const std::string& n, const std::string& v) { wexiTestAddParam(1, 5, n, v); };
    add("OBJECT_NAME", "LOGIN");
    for (const auto& [u, pw] : users) add("USER:" + u, pw);
    for (const std::string& u : dbas) add("DBA:" + u, "1");
    for (const auto& [n, v] : more) add(n, v);
  }
  // What the plug-in recorded; null while it is not loaded.
  static const WexiTestState* plugin() {
    WexiPlugIn* p = WexiManagerGet("PARAMS");
    if (!p) return nullptr;
    return reinterpret_cast<WexiTestStateFn>(dlsym(p->pInternal, WEXI_TEST_STATE_NAME))();
  }
  static int64_t pluginAsks() { return plugin() ? plugin()->auths : 0; }
  static int64_t lookupsInCatalog() {
    return std::count(catFakeRunIds().begin(), catFakeRunIds().end(), WEXIDB_OBJECT_QUERY);
  }
  void setKey(const std::string& key) {
    std::ofstream(dir_.file("corvane.ini")) << "[Database SALES]\nStoredPasswordKey=" << key << "\n";
    XSecReloadStoredKey();
  }

  TempDir dir_;
  QueryValues qv_{};
  const std::string created_ = ts(2024, 3, 1, 12, 0, 0);
};

// ---- Stored form ------------------------------------------------------------------

TEST_F(Verify, StoredFormIsThePaddedPasswordScrambledUnderTheKeyTimestamp) {
  const std::string s = stored("abc", created_);
  EXPECT_EQ(hex(s),
            "a971e467bdd0e444d846e9f27dd16444685eade66cd0fc54584ea9f26cd17c54e876ede7dd50c424d866e9f3dd514424687eade7cc50dc34"
            "586ea9f3cc515c34a856e52e7df4e6449846e13a7df56644285ea52e6cf4fe54184ea13a6cf57e54a876e52fdd74c6249866e13bdd7546"
            "24287ea52fcc74de34186ea13bcc755e34");
  // The plain block: the text, its NUL, then byte i holding i.
  std::string plain(128, '\0');
  memcpy(plain.data(), "abc", 3);
  for (int i = 4; i < 128; i++) plain[static_cast<size_t>(i)] = static_cast<char>(i);
  char block[129];
  memcpy(block, s.data(), 128);
  int64_t n = 128;
  const char pub[] = "2024-03-01-12.00.00.000000";
  WdbEncryptPermute keys{pub, 26, "VOLTRIM", 7};
  WdbDecrypt(block, &n, block, &n, &keys);
  EXPECT_EQ(std::string(block, 128), plain);

  char back[200];
  XSecDecryptPassword(s.data(), 128, back, sizeof back, bytes(created_));
  EXPECT_STREQ(back, "abc");
}

TEST_F(Verify, LongPasswordsAreCutAndKeysChangeTheBytes) {
  const std::string p128(128, 'q'), p130 = std::string(128, 'r') + "st";
  char back[200];
  const std::string s128 = stored(p128.c_str(), created_);
  XSecDecryptPassword(s128.data(), 128, back, sizeof back, bytes(created_));
  EXPECT_EQ(std::string(back), p128);  // no NUL, no padding: all 128 come back
  EXPECT_EQ(stored(p130.c_str(), created_), stored(std::string(128, 'r').c_str(), created_));
  // A short output buffer is filled and terminated.
  XSecDecryptPassword(s128.data(), 128, back, 5, bytes(created_));
  EXPECT_STREQ(back, "qqqq");

  const std::string before = stored("abc", created_);
  EXPECT_NE(stored("abc", ts(2025, 6, 7, 8, 9, 10, 11)), before);
  addUser("OLD", 50, created_, catFakeBytes(before));
  setKey("Harbour7");
  EXPECT_NE(stored("abc", created_), before);
  EXPECT_EQ(verify("old", "abc"), -96);
  setKey("");
  EXPECT_EQ(stored("abc", created_), before);
  EXPECT_EQ(verify("old", "abc"), 0);
}

TEST_F(Verify, ComparisonIsOverAll128Bytes) {
  std::string a(128, 'x'), b = a;
  EXPECT_EQ(XSecComparePasswords(a.data(), b.data()), 0);
  b[127] = 'y';
  EXPECT_EQ(XSecComparePasswords(a.data(), b.data()), 1);
  b = a;
  b[0] = 'y';
  EXPECT_EQ(XSecComparePasswords(a.data(), b.data()), 1);
}

// ---- The catalog check -------------------------------------------------------------

TEST_F(Verify, CatalogCheck) {
  addUserWithPassword("DBA", 1, "secret");
  addUser("NOPW", 20, created_, catFakeNull());
  const std::string abc = stored("abc", created_);
  addUser("SHORT", 21, created_, catFakeBytes(abc.substr(0, 64)));
  const std::string changed = ts(2025, 6, 7, 8, 9, 10, 11);
  addUser("CHANGED", 22, created_, catFakeBytes(stored("pw", changed)), catFakeBytes(changed));
  addUser("CREATED", 23, created_, catFakeBytes(stored("pw", created_)), catFakeNull());
  struct Case {
    const char* name;
    const char* password;
    int64_t rc;
    int64_t userId;
  } cases[] = {
      {"DBA", "secret", 0, 1},     {"dba", "secret", 0, 1},  {"DBA", "Secret", -96, -7}, {"NOBODY", "x", -93, -7},
      {"NOPW", "", 0, 20},         {"NOPW", "x", -96, -7},   {"SHORT", "abc", -96, -7},  {"SHORT", "", -96, -7},
      {"CHANGED", "pw", 0, 22},    {"CREATED", "pw", 0, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    EXPECT_EQ(verify(c.name, c.password), c.rc);
    EXPECT_EQ(user_.userID, c.userId);
    EXPECT_EQ(hardError(), c.rc < 0 ? "Invalid user name or password." : "");
    std::string upper = c.name;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_STREQ(user_.achUserName, upper.c_str());
  }
  // The row keyed by PasswordChange refuses the scramble keyed by Created.
  catFakeTable("authorizations").back()[7] = catFakeBytes(changed);
  EXPECT_EQ(verify("CREATED", "pw"), -96);
  EXPECT_EQ(catFakeCounts().openSlots, 0);
}

TEST_F(Verify, SecurityOffAcceptsAnyKnownUser) {
  addUserWithPassword("ANNA", 30, "right");
  env_.secuoff = 1;
  EXPECT_EQ(verify("anna", "wrong"), 0);
  EXPECT_EQ(user_.userID, 30);
  EXPECT_EQ(verify("GHOST", "x"), -93);
}

TEST_F(Verify, AnAbsentPasswordIsTheEmptyOneUnlessAuthenticatedBefore) {
  addUserWithPassword("XUSER", 40, "x");
  addUser("NULLPW", 41, created_, catFakeNull());
  EXPECT_EQ(verify("XUSER", nullptr), -96);
  EXPECT_EQ(verify("NULLPW", nullptr), 0);
  EXPECT_EQ(verify("XUSER", nullptr, true), 0);
  EXPECT_EQ(user_.userID, 40);
  // Never the plug-in's to accept: it is not even looked up.
  installLogin({{"XUSER", ""}, {"x", ""}});
  EXPECT_EQ(verify("XUSER", nullptr), -96);
  EXPECT_EQ(lookupsInCatalog(), 0);
  EXPECT_EQ(pluginAsks(), 0);
}

// ---- The plug-in path ------------------------------------------------------------

std::string marked(const char* external) {
  std::string s = "(#)$WEXI";
  s.push_back('\0');
  s += external;
  return s;
}

TEST_F(Verify, PluginPathForMarkedUsers) {
  addUser("BOB", 60, created_, catFakeBytes(marked("ext.bob")));
  installLogin({{"ext.bob", "pluginpw"}}, {"ext.bob"});
  EXPECT_EQ(verify("bob", "pluginpw"), 0);
  EXPECT_EQ(user_.userID, 60);
  ASSERT_EQ(pluginAsks(), 1);
  const WexiTestState& r = *plugin();
  EXPECT_STREQ(r.lastUser, "ext.bob");
  EXPECT_STREQ(r.lastPassword, "pluginpw");
  EXPECT_EQ(r.lastSize, 8u);
  EXPECT_STREQ(r.lastSchema, "PUBLIC");
  auto& dba = catFakeTable("dbaprivs");
  ASSERT_EQ(dba.size(), 1u);
  EXPECT_EQ(dba[0][0].i, 1);   // grantor: the DBA
  EXPECT_EQ(dba[0][1].i, 60);  // grantee
  EXPECT_EQ(dba[0][3].s, "N");
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_EQ(verify("bob", "pluginpw"), 0);
  EXPECT_EQ(dba.size(), 1u);

  // Refused by the plug-in (4096): the catalog check, which a marked user
  // fails.
  EXPECT_EQ(verify("bob", "otherpw"), -96);
  EXPECT_EQ(verify("bob", ""), -96);
  EXPECT_EQ(pluginAsks(), 4);
  installLogin({{"ext.carl", "pluginpw"}});
  EXPECT_EQ(verify("bob", "pluginpw"), -96);
  EXPECT_EQ(catFakeCounts().openSlots, 0);
}

TEST_F(Verify, PluginIsNotAskedForUnmarkedUsersNorWithSecurityOff) {
  addUserWithPassword("CAROL", 70, "catalogpw");
  addUser("BOB", 60, created_, catFakeBytes(marked("ext.bob")));
  installLogin({{"ext.bob", "x"}, {"CAROL", "other"}});
  EXPECT_EQ(verify("carol", "catalogpw"), 0);
  EXPECT_EQ(verify("carol", "other"), -96);
  EXPECT_EQ(pluginAsks(), 0);
  env_.secuoff = 1;
  EXPECT_EQ(verify("bob", "x"), 0);
  EXPECT_EQ(lookupsInCatalog(), 1);  // the object is kept after the first lookup
  EXPECT_EQ(pluginAsks(), 0);
}

// ---- Grants ---------------------------------------------------------------------

TEST_F(Verify, PrivateSchemaIsMadeOnceAndBecomesTheDefault) {
  addUserWithPassword("BOB", 80, "x");
  EXPECT_EQ(EnsureUserHasPrivateSchema(&env_, "bob", 80), 1);
  auto& schemas = catFakeTable("schemas");
  ASSERT_EQ(schemas.size(), 1u);
  EXPECT_EQ(schemas[0][0].s, "BOB");
  EXPECT_EQ(schemas[0][3].i, 80);
  const int64_t id = schemas[0][2].i;
  EXPECT_GT(id, 0);
  EXPECT_EQ(catFakeTable("authorizations")[0][3].i, id);
  EXPECT_EQ(EnsureUserHasPrivateSchema(&env_, "BOB", 80), 0);
  EXPECT_EQ(schemas.size(), 1u);
}

// ---- Secrets stay out -------------------------------------------------------------

TEST_F(Verify, NoPasswordReachesTheTraceOrStandardError) {
  addUserWithPassword("DAVE", 90, "Sekr1tA");
  addUser("BOB", 60, created_, catFakeBytes(marked("ext.bob")));
  level(~int64_t{0});
  testing::internal::CaptureStderr();
  verify("dave", "Sekr1tA");
  verify("dave", "Wr0ngB");
  installLogin({{"ext.bob", "0therD"}}, {}, {{"SERVICE_KEY", "Serv1ceE"}});
  verify("bob", "Plug1nC");
  EXPECT_EQ(pluginAsks(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char* secret : {"Sekr1tA", "Wr0ngB", "Plug1nC", "0therD", "Serv1ceE", "VOLTRIM"}) {
    EXPECT_EQ(bridge_test::traced.find(secret), std::string::npos) << secret;
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
