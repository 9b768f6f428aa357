// Directory roles over LDAP: the configuration as a table, the host list,
// group expressions and escapes; then the real client library against a
// private slapd (testing/slapd.h): binds, nested groups, account state,
// bindings, the service account, retries against a closed port, the debug
// output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/session/security/ldaprole.h"
#include "server/jastrel/session/security/testing/slapd.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {

// Checks the LDAP role code in two layers: parsing and expressions on their own, then logins
// against a running slapd. The Ldap fixture points the configuration at a temporary corvane.ini,
// sends trace text to traced and counts retry pauses in sleeps. A test writes the file with ini(),
// reads it with configure() and inspects the global LDAP_ state, which is reset before and after
// each test. LdapSlapd adds a server shared by its tests, filled from directory(), and role() as a
// short way to LDAP_GetRole.
std::string traced;
// Counted by the hook that replaces the pause, so the retry test checks the number of waits
// without spending the time.
int64_t sleeps = 0;

// A request context with a hard-error text, the trace captured.
struct Ctx {
  // The memset comes first, since it would wipe the pointers set after it. The object then points
  // into itself (env to stack and thread, thread to q), so it must not be copied or moved.
  Ctx() {
    memset(static_cast<void*>(&env), 0, sizeof env);
    env.curusr = env.curdb = -1;
    excStackInit(&stack);
    env.exceptions = &stack;
    thread.pstQueryValues = &q;
    env.pstThisThread = &thread;
  }
  std::string hard() const { return q.stApiCA.acHardError; }
  envblock env;
  excStack_t stack;
  QueryValues q{};
  ThreadInfo thread;
};

class Ldap : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because its address is handed over and used after SetUp returns. The lambdas capture
    // nothing, which lets them become plain function pointers; they reach traced as a file-level
    // variable.
    static const XTraceEngineHooks hooks{[](const char* t) { traced += t; }, [](const char*) {},
                                         [](int fd) { return fd; }};
    XTraceSetEngineHooks(&hooks);
    xTraceLevel = XTRC_INFO | XTRC_ENGINE_ROUTE;
    XTraceReset();
    x_bTraceInitialized = true;
    x_TraceInfo.lTraceLevel = xTraceLevel;
    traced.clear();
    harness_setenv(("SUPPORT:" + dir_.path()).c_str());
    // The name selects the "[Database MAINDB]" section that ini() writes, and the database that
    // bindings such as "OPS @maindb" are matched against.
    snprintf(x_startup.sconfig.acDbName, sizeof x_startup.sconfig.acDbName, "%s", "MAINDB");
    sleeps = 0;
    ldapSetSleepHook([](int64_t) { sleeps++; });
    ldapReset();
  }
  void TearDown() override {
    ldapReset();
    ldapSetSleepHook(nullptr);
    harness_setenv(nullptr);
    xTraceLevel = 0;
    XTraceReset();
    XTraceSetEngineHooks(nullptr);
    memset(&x_startup, 0, sizeof x_startup);
  }
  // corvane.ini with the database section of these keys ("KEY=value" lines).
  void ini(const std::string& keys) { std::ofstream(dir_.file("corvane.ini")) << "[Database MAINDB]\n" << keys; }
  // The settings are zeroed first, so modes and base DNs seen afterwards come from this read and
  // not from the case before.
  int64_t configure() {
    settings_ = secDirectorySettings{};
    return LDAP_Configure(&ctx_.env, &settings_);
  }

  TempDir dir_;
  Ctx ctx_;
  secDirectorySettings settings_{};
};

// ---- Configuration, without a directory --------------------------------------

struct ConfigCase {
  // Also steers the loop: a name that starts with "no host" keeps the default LDAPHOST line out of
  // the file.
  const char* name;
  const char* keys;
  // 1: configured; 0: LDAP is not in use, which is no error; -1: the keys contradict each other or
  // cannot be used.
  int64_t rc;
  const char* trace;  // a line the trace holds
  int64_t modes;
  std::vector<std::string> baseDns;
};

// Each row is one configuration file and its outcome. A directory that cannot be reached is no
// configuration error: the "login, open" row wants to check its service user against a host that
// does not resolve, gets only a trace line and still returns 1.
TEST_F(Ldap, ConfigurationTable) {
  // Names under .invalid are reserved and do not resolve, so no row reaches a real directory. Zero
  // retries keep the rows that try to connect short.
  const std::string host = "LDAPHOST=nosuch.invalid\nLDAPRETRY=0\n";
  const ConfigCase cases[] = {
      {"no host: not configured", "LDAPBASEDN=dc=a\n", 0, "", 0, {}},
      {"empty base DN: not configured", "LDAPHOST=h\nLDAPBASEDN=\n", 0, "", 0, {}},
      {"default mode is LOGIN", "LDAPBASEDN=dc=a\n", 1, "Server is configured to use LDAP (nosuch.invalid)\n",
       SEC_LDAP_LOGIN, {"dc=a"}},
      {"login, open in lower case", "LDAPBASEDN=dc=a\nLDAPMODE=login, open\nLDAPSERVICEUSER=svc\n", 1,
       "Unable to verify connection to LDAP server (server down or connection timed out)\n",
       SEC_LDAP_LOGIN | SEC_LDAP_OPEN, {"dc=a"}},
      {"direct beside login", "LDAPBASEDN=dc=a\nLDAPMODE= Direct ,LOGIN\n", 1, "", SEC_LDAP_LOGIN | SEC_LDAP_DIRECT,
       {"dc=a"}},
      {"LOGIN twice", "LDAPBASEDN=dc=a\nLDAPMODE=LOGIN,LOGIN\n", -1, "Invalid LDAPMode (LOGIN already found)\n", 0, {}},
      {"OPEN twice", "LDAPBASEDN=dc=a\nLDAPMODE=open,OPEN\n", -1, "Invalid LDAPMode (OPEN already found)\n", 0, {}},
      {"DIRECT alone", "LDAPBASEDN=dc=a\nLDAPMODE=DIRECT\n", -1,
       "LDAPMode value must contain OPEN or LOGIN, or both\n", 0, {}},
      {"unknown item", "LDAPBASEDN=dc=a\nLDAPMODE=LOGIN,FOO\n", -1, "Invalid LDAPMode value: FOO\n", 0, {}},
      {"OPEN without service user", "LDAPBASEDN=dc=a\nLDAPMODE=OPEN\n", -1, "LDAPServiceUser value is required\n", 0,
       {}},
      {"base DNs with empty items", "LDAPBASEDN=dc=a;;dc=b;\n", 1, "", SEC_LDAP_LOGIN, {"dc=a", "dc=b"}},
      {"OPEN with only empty base DNs", "LDAPBASEDN=;;\nLDAPMODE=OPEN\nLDAPSERVICEUSER=svc\n", -1,
       "No base DN defined in configuration\n", 0, {}},
      {"library that does not load", "LDAPBASEDN=dc=a\nLDAPPATH=/nonexistent/libnone.so\n", -1,
       "ERROR: Failed to load LDAP library: '/nonexistent/libnone.so' (failed to load library).\n", 0, {}},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    traced.clear();
    ini((std::string(c.name).rfind("no host", 0) == 0 || strstr(c.keys, "LDAPHOST") ? "LDAPRETRY=0\n" : host) +
        c.keys);
    EXPECT_EQ(configure(), c.rc);
    // An empty c.trace matches any trace, since find("") gives 0; such rows check the result
    // alone.
    EXPECT_NE(traced.find(c.trace), std::string::npos) << traced;
    if (c.rc == 1) {
      EXPECT_EQ(LDAP_Enabled, 1);
      EXPECT_EQ(settings_.lModes, c.modes);
      // An ASSERT, because the loop below indexes by the expected count. For "dc=a;;dc=b;" the
      // count is 2: the empty items take no place in the array.
      ASSERT_EQ(settings_.nBaseDn, static_cast<int64_t>(c.baseDns.size()));
      for (size_t i = 0; i < c.baseDns.size(); i++) EXPECT_EQ(settings_.aacBaseDn[i], c.baseDns[i]);
    } else {
      // Nothing kept: the next read starts again.
      EXPECT_EQ(LDAP_Enabled, 0);
      EXPECT_EQ(LDAPFile, nullptr);
    }
  }
  // A key over its size counts as unset; a negative retry count is 3.
  ini("LDAPHOST=nosuch.invalid\nLDAPBASEDN=dc=a\nLDAPGROUP=" + std::string(129, 'g') + "\nLDAPRETRY=-4\n");
  EXPECT_EQ(configure(), 1);
  EXPECT_STREQ(LDAP_Group, "memberOf");
  EXPECT_EQ(LDAP_Retry, 3);
}

// The list as URIs and the step-by-step walk must agree. A scheme sets the default port (ldaps
// gives 636), and a port is read as a number, so 00389 becomes 389.
TEST_F(Ldap, HostList) {
  EXPECT_EQ(ldapHostUris("ldaps://h1, h2:00389"), "ldaps://h1:636 ldap://h2:389");
  // Empty items are dropped, the scheme is read in any case, and the digits of a port end at the
  // first other character: 1x2 is port 1. Port 636 without ldaps stays a plain ldap URI.
  EXPECT_EQ(ldapHostUris(" ,LDAP://a:1x2,b:636,,"), "ldap://a:1 ldap://b:636");
  size_t pos = 0;
  ldapHost h;
  // pos is the caller's cursor: each call moves it past the item it returns, and 0 means that the
  // list is used up.
  ASSERT_EQ(ldapNextHost("ldaps://h1, h2:00389", &pos, &h), 1);
  EXPECT_EQ(h.host, "h1");
  EXPECT_EQ(h.port, 636);
  EXPECT_TRUE(h.tls);
  ASSERT_EQ(ldapNextHost("ldaps://h1, h2:00389", &pos, &h), 1);
  EXPECT_EQ(h.host, "h2");
  EXPECT_EQ(h.port, 389);
  EXPECT_FALSE(h.tls);
  EXPECT_EQ(ldapNextHost("ldaps://h1, h2:00389", &pos, &h), 0);
}

struct ExprCase {
  const char* expr;
  std::vector<const char*> groups;
  int64_t want;
};

// "," is OR and "+" is AND, but neither binds tighter: the first operator takes everything to its
// right as its other side. So "a + b, c" with only c is a AND (b OR c), which is 0, where the
// usual precedence would give 1. A group given as a DN counts by its first value alone, in any
// case: "CN=Admins,OU=g,DC=x" answers to "admins" but not to "g".
TEST_F(Ldap, GroupExpressions) {
  const ExprCase cases[] = {
      {"a, b + c", {"a"}, 1},  // a OR (b AND c)
      {"a, b + c", {"b"}, 0},
      {"a, b + c", {"b", "c"}, 1},
      {"a + b, c", {"a", "c"}, 1},  // a AND (b OR c)
      {"a + b, c", {"c"}, 0},
      {"a + b, c", {"a"}, 0},
      {"(a, b) + c", {"b", "c"}, 1},
      {"(a, b) + c", {"a"}, 0},
      {"(a, b) + c", {"c"}, 0},
      {"c + (a, b)", {"c", "a"}, 1},
      {"((a + b)) , d", {"a", "b"}, 1},
      {"*", {}, 0},
      {"*", {"x"}, 1},
      {"(a, b", {"a"}, 0},
      {"a, (b", {"a"}, 0},  // a missing ")" anywhere: the whole expression is false
      {"admins", {"CN=Admins,OU=g,DC=x"}, 1},
      {"g", {"CN=Admins,OU=g,DC=x"}, 0},
      {" ADMINS ", {"admins"}, 1},
      {"Adm(ns", {"admins"}, 1},  // "(" of a name is passed over
      {"a)b", {"a-b"}, 1},
      {"admins", {"cn=ADMINS"}, 1},
      {"x", {"cn=a,ou=x", "CN=b", "y", "X"}, 1},
      {"ou=x", {"cn=a,ou=x"}, 0},
      {"admins:ROLE", {"admins"}, 1},
  };
  for (const ExprCase& c : cases) {
    SCOPED_TRACE(c.expr);
    // Stays null for a case without groups, so "*" is also tried on an empty list, where it is
    // false.
    LDAPENTRY* list = nullptr;
    for (const char* g : c.groups) ASSERT_EQ(LDAP_Entry(&list, g), 1);
    // A cursor that LDAP_Validate moves through the expression; it must be back at 0 before the
    // same text is read again.
    int64_t pos = 0;
    EXPECT_EQ(LDAP_Validate(c.expr, -1, list, &pos, 0), c.want);
    // The list's name set and the walk of the entries agree.
    ldapIndex* index = list ? list->pIndex : nullptr;
    // Without the name set the second run has to walk the entries, and it must reach the same
    // answer.
    if (list) list->pIndex = nullptr;
    pos = 0;
    EXPECT_EQ(LDAP_Validate(c.expr, -1, list, &pos, 0), c.want);
    // Put back before the free, so that the name set is released together with its list.
    if (list) list->pIndex = index;
    ldapFreeEntries(&list);
    EXPECT_EQ(list, nullptr);
  }
  // The second text is read to its length only; operators of the first are passed over.
  EXPECT_EQ(LDAP_Compare("abc", -1, "abcdef", 3), 1);
  // The operator takes up one position without being compared: "+" stands against "b", and "a" and
  // "c" match.
  EXPECT_EQ(LDAP_Compare("a+c", -1, "abc", -1), 1);
  // A name that is only the beginning of the other is no match.
  EXPECT_EQ(LDAP_Compare("ab", -1, "abc", -1), 0);
}

// Two escape forms. In a filter a special character becomes a backslash and its two hex digits,
// "*" giving \2a. In a DN the character stays, with a backslash before it.
TEST_F(Ldap, EscapesOfUserInput) {
  EXPECT_EQ(ldapEscapeFilterValue("*"), "\\2a");
  EXPECT_EQ(ldapEscapeFilterValue("a)(cn=*"), "a\\29\\28cn=\\2a");
  EXPECT_EQ(ldapEscapeFilterValue("back\\slash"), "back\\5cslash");
  EXPECT_EQ(ldapEscapeDnValue("a,b+c"), "a\\,b\\+c");
  // "#" is escaped only as the first character and blanks only at the ends. Here the blank comes
  // first, so "#" stays as it is, while "#x" below needs the backslash.
  EXPECT_EQ(ldapEscapeDnValue(" #x "), "\\ #x\\ ");
  EXPECT_EQ(ldapEscapeDnValue("#x"), "\\#x");
  EXPECT_EQ(ldapEscapeDnValue("x=y;z"), "x\\=y\\;z");
}

// ---- Against slapd -------------------------------------------------------------

std::string user(const std::string& cn, const std::vector<std::string>& groups, const std::string& extra = "") {
  // Builds one LDIF entry. The password is the name plus "-pw", which the login cases rely on:
  // alice logs in with alice-pw.
  std::string s = "dn: cn=" + cn + ",cn=users," + TestSlapd::kSuffix + "\nobjectClass: user\ncn: " + cn +
                  "\nuserPassword: " + cn + "-pw\n";
  for (const std::string& g : groups) s += "memberOf: cn=" + g + ",cn=groups," + TestSlapd::kSuffix + "\n";
  // The last newline makes the blank line that ends an LDIF entry, so extra has to bring a newline
  // of its own.
  return s + extra + "\n";
}
// Nesting points upward: a group names its parent in memberOf, as a user names his groups. An
// empty parent ends the chain.
std::string group(const std::string& cn, const std::string& parent) {
  std::string s = "dn: cn=" + cn + ",cn=groups," + TestSlapd::kSuffix + "\nobjectClass: group\ncn: " + cn + "\n";
  if (!parent.empty()) s += "memberOf: cn=" + parent + ",cn=groups," + TestSlapd::kSuffix + "\n";
  return s + "\n";
}

std::string directory() {
  std::string d;
  d += group("analysts", "") + group("dept", "analysts") + group("team", "dept");
  d += group("admins", "") + group("ops", "");
  // A chain of 18 groups, lvl1 up to lvl18, one longer than the walk follows. User deep belongs to
  // lvl1 directly and to the others only through their parents.
  for (int i = 1; i <= 18; i++) d += group("lvl" + std::to_string(i), i < 18 ? "lvl" + std::to_string(i + 1) : "");
  d += user("alice", {"team"});
  d += user("bob", {"admins"});
  d += user("carol", {"ops"});
  d += user("deep", {"lvl1"});
  // userAccountControl is a set of bits. The login cases expect 2 to read as disabled, 8388608
  // (0x800000) as password expired and 262144 (0x40000) as smartcard required.
  d += user("dis", {"analysts"}, "userAccountControl: 2\n");
  d += user("pwexp", {"analysts"}, "userAccountControl: 8388608\n");
  d += user("smart", {"analysts"}, "userAccountControl: 262144\n");
  d += user("gone", {"analysts"}, "accountExpires: 116444736000000000\n");  // 1970-01-01
  // The largest 64-bit value stands for an account that does not expire; this user must still get
  // in.
  d += user("later", {"analysts"}, "accountExpires: 9223372036854775807\n");
  d += user("lonely", {}, "corvRole: LONELY\n");
  // His only group is bound for another database, as bob's is, so the role he gets can come only
  // from the corvRole attribute.
  d += user("direct", {"admins"}, "corvRole: corvRole\n");
  d += user("svc", {});
  return d;
}

class LdapSlapd : public Ldap {
 protected:
  // One server serves the whole suite, since no test changes the directory. A failed start is
  // reported by SetUp through ok(), in each test.
  static void SetUpTestSuite() { slapd_ = new TestSlapd(directory()); }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }
  void SetUp() override {
    Ldap::SetUp();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
  }
  // The bindings cover the forms of an entry: group and role, a role limited to one database, and
  // blanks around both. lvl18 stands before lvl17 on purpose: a login that reached level 18 would
  // not be expected to answer DEEP17. more is added last and starts on a line of its own.
  std::string keys(const std::string& more = "") {
    return "LDAPHOST=" + slapd_->host() + "\nLDAPBASEDN=" + TestSlapd::kSuffix +
           "\nLDAPROLE=corvRole\nLDAPRETRY=1\n"
           "LDAPBINDINGS=analysts:ANALYST;admins:DBA2@otherdb;ops : OPS @maindb;lvl18:DEEP18;lvl17:DEEP17\n" +
           more;
  }
  int64_t role(const char* name, const char* password, std::string* out, const char* wanted = nullptr,
               int32_t service = 0) {
    // Starts as "x", so an empty role after a refusal shows that the call cleared the buffer.
    char buf[129] = "x";
    // The context lives through the whole test; without this a hard-error text would carry over
    // into the next case.
    ctx_.q.stApiCA.acHardError[0] = '\0';
    const int64_t rc =
        LDAP_GetRole(&ctx_.env, TestSlapd::kSuffix, buf, wanted, name, password, nullptr, nullptr, service);
    *out = buf;
    return rc;
  }
  static TestSlapd* slapd_;
};
TestSlapd* LdapSlapd::slapd_ = nullptr;

struct RoleCase {
  const char* user;
  const char* password;
  const char* wanted;
  int64_t rc;
  const char* role;
  const char* hard;
};

// One configuration serves all cases, as a login leaves it unchanged. The codes differ by stage:
// -93 when the directory does not accept the user or his account is disabled, -96 for an expired
// account or password or a required smartcard, 0 when he is accepted but no role fits. For alice
// the path is team, dept, analysts, and the binding analysts:ANALYST gives the role.
TEST_F(LdapSlapd, LoginModeRoles) {
  ini(keys());
  ASSERT_EQ(configure(), 1) << traced;
  const std::string tooLong(129, 'u');
  const RoleCase cases[] = {
      {"alice", "alice-pw", nullptr, 1, "ANALYST", ""},  // three levels of groups
      {"ALICE", "alice-pw", "analyst", 1, "ANALYST", ""},
      {"alice", "alice-pw", "OPS", 0, "", ""},  // the wanted role only
      {"alice", "wrong", nullptr, -93, "", ""},
      {"cn=alice,cn=users,dc=corv,dc=test", "alice-pw", nullptr, 1, "ANALYST", ""},
      {"bob", "bob-pw", nullptr, 0, "", ""},     // that binding is another database's
      {"carol", "carol-pw", nullptr, 1, "OPS", ""},  // this database's, named in another case
      {"deep", "deep-pw", nullptr, 1, "DEEP17", ""},  // 17 levels collected, the 18th not
      {"dis", "dis-pw", nullptr, -93, "", "user account is disabled"},
      {"pwexp", "pwexp-pw", nullptr, -96, "", "user password is expired"},
      {"smart", "smart-pw", nullptr, -96, "", "smartcard is required to logon (unsupported)"},
      {"gone", "gone-pw", nullptr, -96, "", ""},
      {"later", "later-pw", nullptr, 1, "ANALYST", ""},
      {"lonely", "lonely-pw", nullptr, -93, "", ""},  // a role attribute but no group
      {"direct", "direct-pw", nullptr, 1, "corvRole", ""},
      {"*", "alice-pw", nullptr, -93, "", ""},
      {"a)(cn=*", "alice-pw", nullptr, -93, "", ""},
      {"nobody", "x", nullptr, -93, "", ""},
      {tooLong.c_str(), "x", nullptr, -93, "", ""},
  };
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(std::string(c.user).substr(0, 40));
    std::string got;
    EXPECT_EQ(role(c.user, c.password, &got, c.wanted), c.rc) << traced;
    EXPECT_EQ(got, c.role);
    EXPECT_EQ(ctx_.hard(), c.hard);
  }
  // The caller gets no text for "gone" and for the name that is too long; their reasons stand in
  // the trace alone.
  EXPECT_NE(traced.find("ERROR: user account 'dis' is disabled.\n"), std::string::npos);
  EXPECT_NE(traced.find("ERROR: user account 'gone' is expired.\n"), std::string::npos);
  EXPECT_NE(traced.find("LOGIN ERROR: Username is too long.\n"), std::string::npos);
}

// An empty password would be an anonymous bind: refused before the directory is asked.
TEST_F(LdapSlapd, AnEmptyPasswordNeverReachesTheDirectory) {
  ini(keys());
  ASSERT_EQ(configure(), 1);
  // The log belongs to the shared server and holds earlier tests' binds; only the text after this
  // point comes from the logins below.
  const size_t before = slapd_->log().size();
  std::string got;
  EXPECT_EQ(role("alice", "", &got), -93);
  EXPECT_EQ(role("alice", nullptr, &got), -93);
  EXPECT_EQ(slapd_->log().substr(before).find("BIND"), std::string::npos);
  EXPECT_EQ(role("alice", "alice-pw", &got), 1);  // the log does show binds
  EXPECT_NE(slapd_->log().substr(before).find("BIND"), std::string::npos);
}

// In this mode the service account binds and looks the user up, so role() is called with no
// password and with the service flag set.
TEST_F(LdapSlapd, OpenModeBindsTheServiceAccount) {
  const std::string svc = std::string("LDAPMODE=OPEN\nLDAPSERVICEUSER=cn=svc,cn=users,") + TestSlapd::kSuffix + "\n";
  ini(keys(svc + "LDAPSERVICEPASSWORD=svc-pw\n"));
  ASSERT_EQ(configure(), 1) << traced;
  EXPECT_EQ(traced.find("Unable"), std::string::npos) << traced;
  std::string got;
  EXPECT_EQ(role("alice", nullptr, &got, nullptr, 1), 1);
  EXPECT_EQ(got, "ANALYST");
  // Bound as the service, the user's name is the only guard: a pattern finds nobody.
  EXPECT_EQ(role("*", nullptr, &got, nullptr, 1), -93);
  EXPECT_EQ(role("alic*", nullptr, &got, nullptr, 1), -93);
  EXPECT_EQ(role("a)(cn=*", nullptr, &got, nullptr, 1), -93);

  traced.clear();
  // A refused service password makes the configuration fail, unlike a server that cannot be
  // reached, which leaves it valid with a trace line.
  ini(keys(svc + "LDAPSERVICEPASSWORD=wrong\n"));
  EXPECT_EQ(configure(), -1);
  EXPECT_NE(traced.find("Unable to connect to LDAP server (check service user)\n"), std::string::npos) << traced;
  EXPECT_EQ(LDAP_Enabled, 0);
}

TEST_F(LdapSlapd, DebugOutputShowsTheCallsButNoPassword) {
  setenv("print_ldap_information", "1", 1);
  ini(keys());
  // Captured from before configure(), so the calls made while configuring are searched for
  // passwords too.
  testing::internal::CaptureStderr();
  ASSERT_EQ(configure(), 1);
  std::string got;
  EXPECT_EQ(role("alice", "alice-pw", &got), 1);
  // Another password than the accepted one, so that both a successful and a refused bind are
  // searched for it below.
  EXPECT_EQ(role("alice", "secret-wrong-pw", &got), -93);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("print_ldap_information");
  EXPECT_NE(err.find("ldap_initialize"), std::string::npos) << err;
  EXPECT_NE(err.find("ldap_simple_bind_s('cn=alice,cn=users,dc=corv,dc=test') -> 0"), std::string::npos) << err;
  EXPECT_NE(err.find("ldap_search_s"), std::string::npos);
  EXPECT_NE(err.find("memberOf: cn=team,cn=groups,dc=corv,dc=test"), std::string::npos);
  EXPECT_EQ(err.find("alice-pw"), std::string::npos);
  EXPECT_EQ(err.find("secret-wrong-pw"), std::string::npos);
}

// After the first login the state is read-only: logins on several threads
// use the directory at once, each on its own connection.
TEST_F(LdapSlapd, LoginsOnSeveralThreadsAtOnce) {
  ini(keys());
  // Done before the threads start: they share the configuration and do not build it.
  ASSERT_EQ(configure(), 1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      // Each thread has its own request context, because the exception stack and the error text
      // belong to one request.
      Ctx ctx;
      for (int i = 0; i < 5; i++) {
        char buf[129];
        // Neighbouring threads use different users in the same round: in round 0, threads 0 and 2
        // are alice, 1 and 3 are deep. An answer that crossed over between logins would show as
        // the wrong role.
        const bool good = (i + t) % 2 == 0;
        const int64_t rc = LDAP_GetRole(&ctx.env, TestSlapd::kSuffix, buf, nullptr, good ? "alice" : "deep",
                                        good ? "alice-pw" : "deep-pw", nullptr, nullptr, 0);
        if (rc != 1 || std::string(buf) != (good ? "ANALYST" : "DEEP17")) wrong++;
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The port closed or a host that does not resolve: the bind's "server down"
// is retried LDAPRETRY times, a second apart, then the login fails.
TEST_F(Ldap, AnUnreachableDirectoryIsRetriedThenFails) {
  std::string host;
  {
    // Started only to obtain a host and port that were in use a moment ago; the end of this block
    // stops the server, and connections to the port are then refused.
    TestSlapd stopped("");
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    host = stopped.host();
  }
  for (const std::string& h : {host, std::string("nosuch.invalid")}) {
    SCOPED_TRACE(h);
    traced.clear();
    sleeps = 0;
    ini("LDAPHOST=" + h + "\nLDAPBASEDN=dc=corv,dc=test\nLDAPRETRY=2\n");
    // In the default LOGIN mode the configuration succeeds with the directory down; the failure
    // comes with the login.
    ASSERT_EQ(configure(), 1);
    char buf[129];
    EXPECT_EQ(LDAP_GetRole(&ctx_.env, "dc=corv,dc=test", buf, nullptr, "alice", "alice-pw", nullptr, nullptr, 0),
              -113);
    // Two pauses mean three attempts: the first bind and the two retries of LDAPRETRY=2.
    EXPECT_EQ(sleeps, 2);
    EXPECT_NE(traced.find("ERROR: Failed to establish connection with username 'alice': Can't contact LDAP server.\n"),
              std::string::npos)
        << traced;
  }
}

}  // namespace
