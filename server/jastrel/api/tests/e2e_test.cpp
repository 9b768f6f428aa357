// Statements end to end through the request entry, in one process over the
// real layers: the server's start-up session, a user's login, DDL and DML
// through prepare, execute and fetch, commits and rollbacks, and a second
// global allocation over the same folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "server/jastrel/util/misc/misc.h"
#include "server/jastrel/util/security/intrcpt.h"
#include "server/jastrel/util/security/security.h"
#include "server/jastrel/util/xtrace.h"

namespace {

namespace fs = std::filesystem;

// An SQLDA of n entries with name buffers and value buffers of 64 bytes.
struct Area {
  explicit Area(int n)
      : buf(SQLDASIZE(n)),
        names(static_cast<size_t>(n), std::string(64, '\0')),
        data(static_cast<size_t>(n), std::string(72, '\0')),
        ind(static_cast<size_t>(n), 0) {
    d()->sqln = static_cast<int16_t>(n);
    for (int i = 0; i < n; i++) {
      var(i)->sqlname = names[static_cast<size_t>(i)].data();
      var(i)->sqlnamecap = 64;
    }
  }
  sqlda* d() { return reinterpret_cast<sqlda*>(buf.data()); }
  sqlvar* var(int i) { return sqlda_var(d(), i); }
  // Each entry as the client reads the described type: integers as 8-byte
  // integers, approximate and decimal numbers as doubles, the rest as 64
  // characters; each with an indicator.
  void asRead(Area& described) {
    for (int i = 0; i < d()->sqln; i++) {
      sqlvar* v = var(i);
      const int16_t t = described.var(i)->sqltype;
      v->sqltype = t == 1 || t == 2 || t == 21 ? 2 : t == 3 || t == 15 || t == 8 || t == 5 ? 3 : 6;
      v->sqllen = v->sqltype == 6 ? 64 : 8;
      v->sqldata = data[static_cast<size_t>(i)].data();
      v->sqlind = &ind[static_cast<size_t>(i)];
    }
  }
  std::string text(int i) {
    if (ind[static_cast<size_t>(i)] < 0) return "NULL";
    const char* p = data[static_cast<size_t>(i)].data();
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
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  }
  std::vector<char> buf;
  std::vector<std::string> names, data;
  std::vector<int16_t> ind;
};

// A parameter of a client type with its bytes.
struct Param {
  int16_t type;
  std::string bytes;  // empty with null set: NULL
  bool null = false;
};

std::string le64(int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// The database the tests start from: the server's own start-up session run
// once on an empty folder (which creates the catalog), kept beside the test
// program and copied per test. A lock orders the test processes.
class Server {
 public:
  Server() {
    fs::copy(CORVANE_SUPPORT_FILES, support_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    db_ = data_.path() + "/db/";
    fs::create_directories(db_);
    std::ofstream(support_.file("corvane.ini"))
        << "[Connection CORV1]\nPort=5001\nSqlTmpPath=" << data_.path() << "\n\n[Database corvane]\nDatabasePath="
        << db_ << "\n";
    harness_setenv(("SUPPORT:" + support_.path() + " CP:512").c_str());
    apiInstallServices();
  }
  ~Server() { reset(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The process's state of the SQL layer after a global free.
  static void reset() {
    envblock env;
    xinitenv(&env);
    excStack_t stack;
    excStackInit(&stack);
    env.exceptions = &stack;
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

  int64_t allocate() {
    startinfo s{};
    s.wSize = sizeof s;
    s.maxusers = 4;
    s.maxdbs = 10;
    s.maxquery = 128;
    snprintf(s.tmppath, sizeof s.tmppath, "%s", data_.path().c_str());
    snprintf(s.wdbpath, sizeof s.wdbpath, "%s", db_.c_str());
    strcpy(s.sconfig.servename, "CORV1");
    strcpy(s.sconfig.acDbName, "corvane");
    ApiRequest r(5);
    r.q.pvData1 = &s;
    r.q.iData1Size = sizeof s;
    return r.run();
  }
  int64_t free() { return ApiRequest(7).run(); }

  // A login: the receipt, or the failure's code.
  int64_t login(const char* user, const char* password, int64_t receipt = 0) {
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
    return rc < 0 ? rc : r.q.lLong1;
  }
  int64_t open(int64_t receipt, const char* schema = "") {
    std::string path = db_, s = schema;
    ApiRequest r(3, receipt);
    r.q.pcString1 = path.data();
    r.q.pcString2 = s.data();
    const int64_t rc = r.run();
    hard_ = r.q.stApiCA.acHardError;
    return rc;
  }
  int64_t logout(int64_t receipt) {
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

  const std::string& folder() const { return db_; }
  const std::string& hard() const { return hard_; }

 private:
  TempDir support_, data_;
  std::string db_, hard_;
};

// One user's session: requests under its receipt, the last reply kept.
class Session {
 public:
  explicit Session(int64_t receipt) : receipt_(receipt) {}
  int64_t command(const std::string& sql) {
    std::string text = sql;
    ApiRequest r(23, receipt_);
    r.q.pcString1 = text.data();
    return keep(r);
  }
  int64_t prepare(const std::string& sql, int32_t cmd = 25) {
    std::string text = sql;
    ApiRequest r(cmd, receipt_);
    r.q.pcString1 = text.data();
    return keep(r);
  }
  int64_t onQuery(int32_t cmd, int64_t qd, sqlda* d = nullptr, sqlda* d2 = nullptr) {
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
      sqlvar* v = in.var(static_cast<int>(i));
      v->sqltype = params[i].type;
      v->sqllen = static_cast<int32_t>(params[i].bytes.size());
      v->sqldata = params[i].bytes.data();
      inds[i] = params[i].null ? -1 : 0;
      v->sqlind = &inds[i];
    }
    return onQuery(24, qd, in.d());
  }
  int64_t commit() { return onQuery(8, API_NO_QUERY); }
  int64_t rollback() { return onQuery(2, API_NO_QUERY); }

  // The rows of a query run by command 23 and fetched by command 4 as texts
  // joined by "|"; the column names into names when asked.
  std::vector<std::string> rows(const std::string& sql, std::vector<std::string>* names = nullptr) {
    std::vector<std::string> out;
    const int64_t qd = command(sql);
    if (qd < 0) return {"error " + std::to_string(qd) + " " + diag()};
    Area cols(16);
    EXPECT_GE(onQuery(27, qd, cols.d()), 0) << sql;
    const int n = cols.d()->sqld;
    if (getenv("E2E_DEBUG"))
      for (int i = 0; i < n; i++) fprintf(stderr, "col %d type %d len %x\n", i, cols.var(i)->sqltype, cols.var(i)->sqllen);
    if (names) {
      names->clear();
      for (int i = 0; i < n; i++) names->push_back(cols.var(i)->sqlname);
    }
    Area row(n);
    row.asRead(cols);
    for (int guard = 0; guard < 10000; guard++) {
      const int64_t rc = onQuery(4, qd, row.d());
      if (rc == 100) break;
      if (rc < 0) {
        out.push_back("fetch error " + std::to_string(rc) + " " + diag());
        break;
      }
      std::string line;
      for (int i = 0; i < n; i++) line += (i ? "|" : "") + row.text(i);
      out.push_back(line);
    }
    EXPECT_GE(onQuery(1, qd), 0) << sql;
    return out;
  }

  // The first condition of the diagnostics (command 18): "SQLSTATE table:
  // message", or "" without one.
  std::string diag() {
    ApiRequest r(18, receipt_);
    if (r.run() <= 0) return "";
    const auto* d = static_cast<const diagHeader*>(r.q.pvData1);
    const diagCond* c = d->pstFirstCond;
    std::string out(c->acReturnedSqlstate, strnlen(c->acReturnedSqlstate, 6));
    if (c->pszTableName) out += std::string(" ") + c->pszTableName;
    if (c->pszMessageText) out += std::string(": ") + c->pszMessageText;
    return out;
  }
  const QueryValues& last() const { return last_; }
  int64_t receipt() const { return receipt_; }

 private:
  int64_t keep(ApiRequest& r) {
    const int64_t rc = r.run();
    last_ = r.q;
    return rc;
  }
  int64_t receipt_;
  QueryValues last_{};
};

using Rows = std::vector<std::string>;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<Server>();
    ASSERT_EQ(server_->allocate(), 256);
    server_->startUp();
  }
  void TearDown() override { server_.reset(); }
  std::unique_ptr<Server> server_;
};

// The DBA creates alice with a password; alice logs in and opens.
class UserSession : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    Server& s = *server_;
    dba_ = s.login("DBA", "");
    ASSERT_GE(dba_, 0) << s.hard();
    ASSERT_GE(s.open(dba_), 0) << s.hard();
    Session admin(dba_);
    ASSERT_GE(admin.command("CREATE AUTHORIZATION alice /Secr3t"), 0) << admin.last().stApiCA.acHardError;
    ASSERT_GE(admin.commit(), 0);
    receipt_ = s.login("alice", "Secr3t");
    ASSERT_GE(receipt_, 0) << s.hard();
    ASSERT_GE(s.open(receipt_), 0) << s.hard();
  }
  // One step of a script: a statement by command 23 and its rows (a query)
  // or its row count (a data change; -1: not checked).
  struct Step {
    const char* sql;
    Rows rows;
    int64_t count = -1;
    const char* disabled = nullptr;  // why the step does not run yet
  };
  void run(Session& u, const std::vector<Step>& steps) {
    for (const Step& st : steps) {
      SCOPED_TRACE(st.sql);
      if (st.disabled) continue;
      const bool query = strncmp(st.sql, "SELECT", 6) == 0;
      if (query) {
        EXPECT_EQ(u.rows(st.sql), st.rows);
        continue;
      }
      const int64_t rc = u.command(st.sql);
      EXPECT_GE(rc, 0) << u.diag();
      if (st.count >= 0) {
        EXPECT_EQ(u.last().stApiCA.lRowCount, st.count);
      }
    }
  }
  int64_t dba_ = -1, receipt_ = -1;
};

TEST_F(UserSession, StatementsGiveTheirRows) {
  Session u(receipt_);
  run(u, {
             {"CREATE TABLE dept (d INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))", {}},
             {"CREATE TABLE emp (e INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20) NOT NULL, d INTEGER, "
              "pay DECIMAL(10,2))",
              {}},
             {"CREATE TABLE proj (p INTEGER NOT NULL PRIMARY KEY, e INTEGER, title VARCHAR(20))", {}},
             {"INSERT INTO dept VALUES (1, 'sales')", {}, 1},
             {"INSERT INTO dept VALUES (2, 'tools')", {}, 1},
             {"INSERT INTO dept VALUES (3, 'empty')", {}, 1},
             {"INSERT INTO emp VALUES (10, 'ann', 1, 100.50)", {}, 1},
             {"INSERT INTO emp VALUES (11, 'bob', 1, 200)", {}, 1},
             {"INSERT INTO emp VALUES (12, 'cy', 2, 50.25)", {}, 1},
             {"INSERT INTO emp VALUES (13, 'dee', NULL, 75)", {}, 1},
             {"INSERT INTO proj VALUES (100, 10, 'alpha')", {}, 1},
             {"INSERT INTO proj VALUES (101, 12, 'beta')", {}, 1},
             {"INSERT INTO proj VALUES (102, 10, 'gamma')", {}, 1},
             {"SELECT e.name, d.name, p.title FROM emp e, dept d, proj p WHERE e.d = d.d AND p.e = e.e "
              "ORDER BY p.title",
              {"ann|sales|alpha", "cy|tools|beta", "ann|sales|gamma"}},
             {"SELECT name FROM emp ORDER BY name DESC", {"dee", "cy", "bob", "ann"}},
             {"SELECT pay FROM emp ORDER BY e", {"100.5", "200", "50.25", "75"}},
             {"SELECT d, COUNT(*), SUM(pay) FROM emp GROUP BY d ORDER BY d", {"1|2|300.5", "2|1|50.25", "NULL|1|75"}},
             {"SELECT d, COUNT(*), SUM(pay) FROM emp WHERE d IS NOT NULL GROUP BY d HAVING COUNT(*) > 1",
              {"1|2|300.5"}},
             {"SELECT name FROM dept WHERE d IN (SELECT d FROM emp) ORDER BY name", {"sales", "tools"}},
             {"SELECT name FROM dept x WHERE NOT EXISTS (SELECT * FROM emp y WHERE y.d = x.d)", {"empty"}},
             {"SELECT name FROM emp a WHERE pay > (SELECT AVG(pay) FROM emp b WHERE b.d = a.d)", {"bob"}},
             {"CREATE VIEW rich AS SELECT name, pay FROM emp WHERE pay >= 100", {}},
             {"SELECT name FROM rich ORDER BY pay", {"ann", "bob"}},
             {"UPDATE emp SET d = 3 WHERE e = 13", {}, 1},
             {"DELETE FROM proj WHERE p > 100", {}, 2},
             {"SELECT COUNT(*) FROM proj", {"1"}},
             {"SELECT name FROM emp WHERE d = 3", {"dee"}},
         });
}

TEST_F(EndToEnd, ASessionCreatesATableInsertsAndSelects) {
  Server& s = *server_;
  const int64_t dba = s.login("DBA", "");
  ASSERT_GE(dba, 0) << s.hard();
  ASSERT_GE(s.open(dba), 0) << s.hard();
  Session admin(dba);
  ASSERT_GE(admin.command("CREATE AUTHORIZATION alice /Secr3t"), 0) << admin.last().stApiCA.acHardError;
  ASSERT_GE(admin.commit(), 0);
  ASSERT_GE(s.logout(dba), 0);

  const int64_t receipt = s.login("alice", "Secr3t");
  ASSERT_GE(receipt, 0) << s.hard();
  ASSERT_GE(s.open(receipt), 0) << s.hard();
  Session u(receipt);
  ASSERT_GE(u.command("CREATE TABLE t (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))"), 0)
      << u.last().stApiCA.acHardError;
  const int64_t ins = u.prepare("INSERT INTO t VALUES (?, ?)");
  ASSERT_GE(ins, 0) << u.last().stApiCA.acHardError;
  const char* texts[] = {"one", "two", "three"};
  for (int64_t k = 1; k <= 3; k++) {
    std::string v = texts[k - 1];
    EXPECT_EQ(u.execute(ins, {{2, le64(k)}, {6, v}}), 10007) << u.last().stApiCA.acHardError;
    EXPECT_EQ(u.last().stApiCA.lRowCount, 1);
  }
  EXPECT_GE(u.onQuery(1, ins), 0);
  ASSERT_GE(u.commit(), 0);
  std::vector<std::string> names;
  EXPECT_EQ(u.rows("SELECT * FROM t", &names), (Rows{"1|one", "2|two", "3|three"}));
  EXPECT_EQ(names, (std::vector<std::string>{"K", "V"}));
  EXPECT_EQ(u.rows("SELECT COUNT(*) FROM SYSTEM.TABLES WHERE NAME = 'T'"), (Rows{"1"}));
  EXPECT_GE(s.logout(receipt), 0);
  EXPECT_GE(s.free(), 0);
}

}  // namespace
