// The real-layer database fixture of the request entry's tests: an SQLDA
// with its buffers, client parameters, the server's side (support and data
// folders, the global allocation and free, logins, opens, the start-up
// session, a restart), a seed database made once per test program and
// copied per test, and one user's session of requests. No layer is
// replaced: the program links the real libraries of the SQL layer and the
// engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apistart.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/session/security/intrcpt.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/xtrace.h"

namespace api_test {

// An SQLDA of n entries with name buffers and value buffers of 64 bytes.
struct Area {
  explicit Area(int n)
      : buf(SQLDASIZE(n)), names(static_cast<size_t>(n), std::string(64, '\0')),
        data(static_cast<size_t>(n), std::string(72, '\0')),
        ind(static_cast<size_t>(n), 0) {
    d()->sqln = static_cast<int16_t>(n);
    for (int i = 0; i < n; i++) {
      var(i)->sqlname = names[static_cast<size_t>(i)].data();
      var(i)->sqlnamecap = 64;
    }
  }
  sqlda *d() { return reinterpret_cast<sqlda *>(buf.data()); }
  sqlvar *var(int i) { return sqlda_var(d(), i); }
  // Each entry as the client reads the described type: integers as 8-byte
  // integers, approximate and decimal numbers as doubles, the rest as 64
  // characters; each with an indicator.
  void asRead(Area &described) {
    for (int i = 0; i < d()->sqln; i++) {
      sqlvar *v = var(i);
      const int16_t t = described.var(i)->sqltype;
      v->sqltype = t == 1 || t == 2 || t == 21             ? 2
                   : t == 3 || t == 15 || t == 8 || t == 5 ? 3
                                                           : 6;
      v->sqllen = v->sqltype == 6 ? 64 : 8;
      v->sqldata = data[static_cast<size_t>(i)].data();
      v->sqlind = &ind[static_cast<size_t>(i)];
    }
  }
  std::string text(int i) {
    if (ind[static_cast<size_t>(i)] < 0)
      return "NULL";
    const char *p = data[static_cast<size_t>(i)].data();
    if (var(i)->sqltype == 2) {
      int64_t v;
      memcpy(&v, p, 8);
      return std::to_string(v);
    }
    if (var(i)->sqltype == 3) {
      double v;
      memcpy(&v, p, 8);
      char b[40];
      snprintf(b, sizeof b, "%.10g", v);
      return b;
    }
    std::string s(p, 64);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
      s.pop_back();
    return s;
  }
  std::vector<char> buf;
  std::vector<std::string> names, data;
  std::vector<int16_t> ind;
};

// A parameter of a client type with its bytes.
struct Param {
  int16_t type;
  std::string bytes;
  bool null = false;
  int32_t len = 0; // the entry's sqllen; 0: the bytes' count
};

template <class T> std::string raw(T v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}
inline std::string dateOf(int16_t y, int16_t m, int16_t d) {
  return raw(y) + raw(m) + raw(d);
}
std::string packedOf(const char *text, int32_t len);
inline std::string varOf(const std::string &t) {
  return raw(static_cast<int32_t>(t.size())) + t;
}
// The server's side of a test: its support and data folders and settings,
// the global allocation and free, logins, opens and logouts.
class Server {
public:
  // Over a copy of the database in seed, or an empty folder; tokens: the
  // CORVANE tokens beside the support folder.
  explicit Server(const std::string &seed = "", const std::string &tokens = "CP:512");
  // What a test left: its sessions logged out, the layer freed.
  ~Server() {
    for (int64_t r : std::vector<int64_t>(receipts_))
      logout(r);
    if (allocated_)
      free();
    reset();
  }
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // The process's state of the SQL layer after a global free.
  static void reset() {
    envblock env;
    xinitenv(&env);
    excStack_t stack;
    excStackInit(&stack, &env);
    AuditFinalize(&env);
    ddGlobalFree(&env);
    catGlobalFree(&env);
    utlDestroyGlobalHeaps(&env);
    pszSystemDatabaseName = nullptr;
    harness_setenv(nullptr);
    xTraceLevel = 0;
    XTraceReset();
    memset(&x_startup, 0, sizeof x_startup);
    x_usernum = 0;
  }

  // The global allocation (command 5) of server CORV1 over database
  // folder db with temporary files in tmp: 256, or its failure.
  static int64_t allocateOver(const std::string &tmp, const std::string &db) {
    startinfo s{};
    s.wSize = sizeof s;
    s.maxusers = 4;
    s.maxdbs = 10;
    s.maxquery = 128;
    snprintf(s.tmppath, sizeof s.tmppath, "%s", tmp.c_str());
    snprintf(s.wdbpath, sizeof s.wdbpath, "%s", db.c_str());
    strcpy(s.sconfig.servename, "CORV1");
    strcpy(s.sconfig.acDbName, "corvane");
    ApiRequest r(5);
    r.q.pvData1 = &s;
    r.q.iData1Size = sizeof s;
    return r.run();
  }
  int64_t allocate() {
    const int64_t rc = allocateOver(data_.path(), db_);
    allocated_ = rc >= 0;
    return rc;
  }
  int64_t free() {
    allocated_ = false;
    return ApiRequest(7).run();
  }

  // A login: the receipt, or the failure's code.
  int64_t login(const char *user, const char *password, int64_t receipt = 0) {
    std::string u = user, p = password;
    mpasswd pw{};
    pw.username = u.data();
    pw.password = p.data();
    pw.receipt = receipt;
    ApiRequest r(6);
    r.q.pvData1 = &pw;
    r.q.iData1Size = sizeof pw;
    const int64_t rc = r.run();
    hard_ = r.q.stApiCA.acHardError;
    if (rc >= 0)
      receipts_.push_back(r.q.lLong1);
    return rc < 0 ? rc : r.q.lLong1;
  }
  int64_t open(int64_t receipt, const char *schema = "") {
    std::string path = db_, s = schema;
    ApiRequest r(3, receipt);
    r.q.pcString1 = path.data();
    r.q.pcString2 = s.data();
    const int64_t rc = r.run();
    hard_ = r.q.stApiCA.acHardError;
    return rc;
  }
  int64_t logout(int64_t receipt) {
    std::erase(receipts_, receipt);
    ApiRequest r(9, receipt);
    r.q.lLong1 = receipt;
    return r.run();
  }

  // The server's start-up session: PUBLIC with the internal receipt, the
  // open of schema SYSTEM, the logout.
  void startUp() {
    const int64_t receipt = login("PUBLIC", "", SecInternalReceipt());
    ASSERT_GE(receipt, 0) << hard_;
    ASSERT_GE(open(receipt, "SYSTEM"), 0) << hard_;
    ASSERT_GE(logout(receipt), 0);
  }

  // For a program that is not a test (a benchmark): a server over an empty
  // folder allocated, after its start-up session, with the DBA logged in
  // on the database; the DBA's receipt. Aborts on a failure.
  static int64_t dbaOnFreshServer() {
    static auto* server = new Server();
    // Never torn down (its threads outlive main), but its folders go at
    // exit: each run would leave hundreds of MiB in the temporary folder.
    static const bool removal = [] {
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(server->support_.path(), ec);
        std::filesystem::remove_all(server->data_.path(), ec);
      });
      return true;
    }();
    (void)removal;
    if (server->allocate() != 256) abort();
    server->startUp();
    const int64_t dba = server->login("DBA", "");
    if (dba < 0 || server->open(dba) < 0) abort();
    return dba;
  }

  // The global free and a new global allocation over the same folder, as a
  // restart of the server runs them, with its start-up session.
  void restart() {
    for (int64_t r : std::vector<int64_t>(receipts_))
      logout(r);
    ASSERT_GE(free(), 0);
    reset();
    setEnvironment();
    apiInstallServices();
    ASSERT_EQ(allocate(), 256);
    startUp();
  }

  // Other tokens from the next restart on.
  void setTokens(const std::string &tokens) { tokens_ = tokens; }
  const std::string &folder() const { return db_; }
  std::string audit() const { return read_file(data_.file("audit.csv")); }
  const std::string &hard() const { return hard_; }

private:
  void setEnvironment() {
    harness_setenv(("SUPPORT:" + support_.path() + " " + tokens_ +
                    " AUDITLOGFILE:" + data_.file("audit.csv"))
                       .c_str());
  }
  TempDir support_, data_;
  std::string db_, hard_, tokens_;
  std::vector<int64_t> receipts_;
  bool allocated_ = false;
};

// The seed database the tests copy (the start-up session run once on an
// empty folder, which creates the catalog; with statements, the DBA's
// CREATE AUTHORIZATION of kSeedUser, then the statements by that user,
// committed), beside the test program: one
// per build of it and of the support files, made under a lock that orders
// the test processes; older seeds are removed. The program's build runs
// its test Seed.IsMadeOnce after linking, so that the tests find it.
std::string seedFolder(const std::vector<std::string>& statements = {});
constexpr const char* kSeedUser = "tester";
constexpr const char* kSeedPassword = "Secr3t";

using Rows = std::vector<std::string>;

// One user's session: requests under its receipt, the last reply kept.
class Session {
public:
  // network: the requests come as a TCP client's do (its value forms).
  explicit Session(int64_t receipt, bool network = false)
      : receipt_(receipt), network_(network) {}
  int64_t command(const std::string &sql) {
    std::string text = sql;
    ApiRequest r(23, receipt_);
    r.q.pcString1 = text.data();
    return keep(r);
  }
  int64_t prepare(const std::string &sql, int32_t cmd = 25, sqlda *d = nullptr) {
    std::string text = sql;
    ApiRequest r(cmd, receipt_);
    r.q.pcString1 = text.data();
    r.q.pstSqlda = d;
    return keep(r);
  }
  int64_t onQuery(int32_t cmd, int64_t qd, sqlda *d = nullptr,
                  sqlda *d2 = nullptr) {
    ApiRequest r(cmd, receipt_);
    r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(qd);
    r.q.pstSqlda = d;
    r.q.pstSqlda2 = d2;
    return keep(r);
  }
  // Execute with parameters of client types.
  int64_t execute(int64_t qd, std::vector<Param> params) {
    Area in(static_cast<int>(params.empty() ? 1 : params.size()));
    in.d()->sqld = static_cast<int16_t>(params.size());
    std::vector<int16_t> inds(params.size());
    for (size_t i = 0; i < params.size(); i++) {
      sqlvar *v = in.var(static_cast<int>(i));
      v->sqltype = params[i].type;
      v->sqllen = params[i].len ? params[i].len
                                : static_cast<int32_t>(params[i].bytes.size());
      v->sqldata = params[i].bytes.data();
      inds[i] = params[i].null ? -1 : 0;
      v->sqlind = &inds[i];
    }
    return onQuery(24, qd, in.d());
  }
  int64_t commit() { return onQuery(8, ENGAPI_NO_QUERY); }
  int64_t rollback() { return onQuery(2, ENGAPI_NO_QUERY); }

  // The rows of a query run by command 23 and fetched by command 4 as texts
  // joined by "|"; the column names into names when asked.
  std::vector<std::string> rows(const std::string &sql,
                                std::vector<std::string> *names = nullptr) {
    const int64_t qd = command(sql);
    if (qd < 0)
      return {"error " + std::to_string(qd) + " " + diag()};
    return fetchAll(qd, names, sql);
  }
  // The rows of open descriptor qd, which is ended after.
  std::vector<std::string> fetchAll(int64_t qd, std::vector<std::string> *names = nullptr,
                                    const std::string &sql = "") {
    std::vector<std::string> out;
    auto area = std::make_unique<Area>(16);
    EXPECT_GE(onQuery(27, qd, area->d()), 0) << sql;
    // More columns than entries: described again into an area of their count.
    if (area->d()->sqld > area->d()->sqln) {
      area = std::make_unique<Area>(area->d()->sqld);
      EXPECT_GE(onQuery(27, qd, area->d()), 0) << sql;
    }
    Area &cols = *area;
    const int n = cols.d()->sqld;
    if (names) {
      names->clear();
      for (int i = 0; i < n; i++)
        names->push_back(cols.var(i)->sqlname);
    }
    Area row(n);
    row.asRead(cols);
    for (int guard = 0; guard < 10000; guard++) {
      const int64_t rc = onQuery(4, qd, row.d());
      if (rc == 100)
        break;
      if (rc < 0) {
        out.push_back("fetch error " + std::to_string(rc) + " " + diag());
        break;
      }
      std::string line;
      for (int i = 0; i < n; i++)
        line += (i ? "|" : "") + row.text(i);
      out.push_back(line);
    }
    EXPECT_GE(onQuery(1, qd), 0) << sql;
    return out;
  }

  // The first condition of the diagnostics (command 18): "SQLSTATE table:
  // message", or "" without one.
  std::string diag() {
    ApiRequest r(18, receipt_);
    if (r.run() <= 0)
      return "";
    const auto *d = static_cast<const diagHeader *>(r.q.pvData1);
    const diagCond *c = d->pstFirstCond;
    std::string out(c->acReturnedSqlstate, strnlen(c->acReturnedSqlstate, 6));
    if (c->pszTableName)
      out += std::string(" ") + c->pszTableName;
    if (c->pszMessageText)
      out += std::string(": ") + c->pszMessageText;
    return out;
  }
  const QueryValues &last() const { return last_; }
  int64_t receipt() const { return receipt_; }

private:
  int64_t keep(ApiRequest &r) {
    r.thread.bFromClient = network_ ? 1 : 0;
    const int64_t rc = r.run();
    last_ = r.q;
    return rc;
  }
  int64_t receipt_;
  bool network_;
  QueryValues last_{};
};

// A fresh server over a copy of the seed, allocated, after its start-up
// session.
class RealDb : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override { server_.reset(); }
  // The statements of the program's seed (the same in every test).
  virtual std::vector<std::string> seedStatements() const { return {}; }
  std::unique_ptr<Server> server_;
};

// The same, with the DBA logged in and the database open.
class DbaDb : public RealDb {
protected:
  void SetUp() override {
    RealDb::SetUp();
    if (HasFatalFailure())
      return;
    dba_ = server_->login("DBA", "");
    ASSERT_GE(dba_, 0) << server_->hard();
    ASSERT_GE(server_->open(dba_), 0) << server_->hard();
  }
  int64_t dba_ = -1;
};

} // namespace api_test
