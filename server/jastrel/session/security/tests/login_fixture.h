// The login tests' fixture: the real global allocation, open and
// verification through the request dispatch over the catalog's and the
// mount's doubles, the login's neighbours scripted (testing/login_doubles).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/dcl/testing/dclfakes.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/session/security/ldaprole.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/session/security/testing/login_doubles.h"
#include "server/jastrel/session/security/testing/slapd.h"
#include "server/jastrel/session/plugins/testing/storedplugin.h"
#include "server/jastrel/session/plugins/wexidb.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/wdbu/xdate.h"

namespace login_test {

// Builds a small server inside the test process and drives its login by numbered requests. SetUp
// allocates the global state with command 5, puts in the doubles, adds three catalog users and
// starts the audit file; TearDown takes all this down again. Tests call login() for command 6 and
// logout() for command 9, then look straight into x_active, x_usernum and the audit lines. Since
// that state is global, a test must leave no change that TearDown does not undo.
constexpr int64_t kMaxUsers = 4;
constexpr int64_t kMaxQuery = 64;

inline std::string created() {
  // The packed form is binary and may hold zero bytes, so the string is built with an explicit
  // length.
  uint8_t b[12];
  packts(b, 2024, 3, 1, 12, 0, 0, 0);
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// The request's own context, for the calls a test makes outside a request.
struct Ctx {
  Ctx() {
    xinitenv(&env);
    excStackInit(&stack);
    env.exceptions = &stack;
  }
  envblock env;
  excStack_t stack;
};

inline std::string traced;
// The SQL layer's information lines, captured.
inline void traceOn() {
  // Static, as the trace keeps using the hooks after this function returns.
  static const XTraceEngineHooks hooks{[](const char* t) { traced += t; }, [](const char*) {}, [](int fd) { return fd; }};
  XTraceSetEngineHooks(&hooks);
  xTraceLevel = 0x8000 | XTRC_ENGINE_ROUTE;
  XTraceReset();
  x_bTraceInitialized = true;
  x_TraceInfo.lTraceLevel = xTraceLevel;
  traced.clear();
}

// Command 5 for kMaxUsers users and the system database MAINDB.
inline int64_t allocate() {
  startinfo s{};
  s.wSize = sizeof s;
  s.maxusers = kMaxUsers;
  s.maxdbs = 4;
  s.maxquery = kMaxQuery;
  strcpy(s.tmppath, "/tmp/");
  // Ends in "/", and file names are put directly behind it: "/db/" and "MAINDB.n00".
  strcpy(s.wdbpath, "/db/");
  strcpy(s.sconfig.servename, "CORV1");
  strcpy(s.sconfig.acDbName, "MAINDB");
  ApiRequest r(5);
  r.q.pvData1 = &s;
  r.q.iData1Size = sizeof s;
  return r.run();
}

struct Result {
  int64_t rc;
  int64_t receipt;
  std::string hard;
  int16_t bulk;
};

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    // The section name is the servename that allocate() passes, so the file belongs to this
    // server.
    std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\n";
    harness_setenv(("SUPPORT:" + dir_.path()).c_str());
    fakeReset();
    dclFakesReset();
    dclFakes().databases["MAINDB"] = DclFakes::Db{};
    // The user table comes from this request; 256 is its success code, and without it nothing
    // below could work.
    ASSERT_EQ(allocate(), 256);
    catFakeInit(&ctx_.env);
    catMakeBootstrapQeps(&ctx_.env);
    pszSystemDatabaseName = "MAINDB";
    dd_ = ddUp();
    dd_.ddlPopulateCache = [](envblock*, int64_t) {};  // the boot objects are not this test's
    ddSetServices(&dd_);
    loginDoublesInstall();
    addUser("ALICE", 7, "alice-pw");
    addUser("DBA", 1, "dba-pw");
    addUser("ANALYST", 9, "x");  // a role or profile name
    // The ids the scripted DBA check accepts; 1 is the user DBA added above.
    loginDoubles().dbas = {1};
    const std::string audit = dir_.file("audit.csv");
    ASSERT_EQ(AuditInitialize(&ctx_.env, audit.c_str()), 0);
    AuditStart(&ctx_.env);
    audit_ = audit;
  }
  void TearDown() override {
    WexiDbFreeObjects();
    WexiManagerFreeAll();
    ApiRequest(7).run();
    AuditFinalize(&ctx_.env);
    loginDoublesRemove();
    ddSetServices(nullptr);
    catFakeFini(&ctx_.env);
    ddGlobalFree(&ctx_.env);
    utlDestroyGlobalHeaps(&ctx_.env);
    pszSystemDatabaseName = nullptr;
    harness_setenv(nullptr);
    xTraceLevel = 0;
    XTraceReset();
    XTraceSetEngineHooks(nullptr);
    memset(&x_startup, 0, sizeof x_startup);
    // Sessions that a test left logged in must not count in the next one.
    x_usernum = 0;
  }
  // The time stamp goes into the password's encryption and into the row. Both must be the same
  // bytes, or the stored password could not be checked later. The text is stored at its fixed
  // length, without the terminator.
  void addUser(const char* name, int64_t id, const char* password) {
    const std::string ts = created();
    char out[XSEC_STORED_PASSWORD + 1];
    XSecEncryptPassword(password, out, reinterpret_cast<const uint8_t*>(ts.data()));
    catFakeTable("authorizations")
        .push_back({catFakeBytes(name), catFakeInt(id), catFakeNull(), catFakeNull(), catFakeNull(),
                    catFakeBytes(ts), catFakeBytes(std::string(out, XSEC_STORED_PASSWORD)), catFakeNull(),
                    catFakeNull()});
  }
  // Command 6 with the record; password null: none given.
  Result login(const char* user, const char* password, int64_t receipt = 0, bool fromClient = false,
               mpasswd* record = nullptr) {
    // Copies that can be written to, since the record takes plain char pointers. They live until
    // the pointer checks after the request.
    std::string u = user, p = password ? password : "";
    mpasswd own{};
    // A caller's own record keeps its username2, domain and bGetUID; the fields set below are
    // overwritten in it.
    mpasswd& pw = record ? *record : own;
    pw.username = u.data();
    pw.password = password ? p.data() : nullptr;
    pw.receipt = receipt;
    snprintf(pw.nodename, sizeof pw.nodename, "%s", "NODE1");
    pw.session = 42;
    pw.protocol = 7;
    ApiRequest r(6);
    r.q.pvData1 = &pw;
    r.q.iData1Size = sizeof pw;
    r.q.iInteger1 = 1;
    r.thread.bFromClient = fromClient;
    const int64_t rc = r.run();
    EXPECT_EQ(pw.username, u.data());  // the record's texts are restored
    EXPECT_EQ(pw.password, password ? p.data() : nullptr);
    return {rc, r.q.lLong1, std::string(r.q.stApiCA.acHardError), r.q.stApiCA.sBulkFlag};
  }
  int64_t logout(int64_t receipt, int32_t cmd = 9) { return ApiRequest(cmd, receipt).run(); }
  // Finds an entry by the low 29 bits, because the bits above carry flags. 0x20000005 and 0x5
  // differ by 0x20000000, which the mask removes, so they name the same session. Entries with
  // receipt 0 are free and skipped; -1 means no session.
  int64_t slotOf(int64_t receipt) {
    for (int64_t i = 0; i < kMaxUsers; i++)
      if (x_active[i].receipt && ((x_active[i].receipt ^ receipt) & SEC_RECEIPT_LOW_BITS) == 0) return i;
    return -1;
  }
  std::vector<std::string> auditLines() {
    std::ifstream in(audit_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  TempDir dir_;
  Ctx ctx_;
  std::string audit_;
  ddServices dd_{};
};

}  // namespace login_test
