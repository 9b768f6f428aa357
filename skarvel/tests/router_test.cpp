// The router as clients meet it: a manager of real engines started as a
// user would, the console and the client library on its port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"
#include "skarvel/tests/harness/skarvel_harness.h"
#include "skarvel/tests/router_client.h"
#include "skarvel/testing/scriptedagent.h"

namespace {

// A manager section "TEST" over a copy of the seed database, trace mask 255.
class Manager {
 public:
  // `sections`: more sections of corvane.ini behind the manager's.
  // `readers`: engines of class Q.
  Manager(const std::string& extra, const std::string& classes = "Q", const std::string& sections = "", int readers = 1)
      : site_(skh::Engine::Real), port_(e2e::FreeLoopbackPort()) {
    std::string ini = site_.managerIni("TEST", port_,
                                       "DATABASENAME=corvane\nTRACELEVEL=255\nCLASSES=" + classes +
                                           "\nSTARTPORT=" + std::to_string(e2e::FreeLoopbackPort()) + "\n" + extra,
                                       readers);
    if (classes != "Q") ini += "[SUBCLASS " + classes.substr(classes.rfind(',') + 1) + "]\nNUMBEROFENGINES=1\n";
    ini += sections;
    site_.writeIni(ini);
    process_ = std::make_unique<skh::Manager>(site_, std::vector<std::string>{"TEST"});
    ready_ = process_->waitFor("O0008I Skarvel Ready", file(".otl"), 60);
    setenv("CORVANE", corvane().c_str(), 1);
  }
  ~Manager() {
    std::string err = process_->errors();
    EXPECT_FALSE(skh::Has(err, "Sanitizer")) << err;
  }
  std::string corvane() const { return "SUPPORT:" + site_.support() + " PORT:" + std::to_string(port_); }
  std::string file(const char* extension) const { return site_.databasePath() + "/corvane" + extension; }
  std::string trace() const { return e2e::ReadText(file(".otc")); }
  bool traced(const std::string& text) const { return process_->waitFor(text, file(".otc"), 10); }
  bool ready() const { return ready_; }
  std::string errors() const { return process_->errors(); }
  // The console against the manager (or, with `enginePort`, one engine).
  int console(const std::string& login, const std::string& script, std::string* out, int enginePort = 0,
              bool counts = false) const {
    std::string env = enginePort ? "CORVANE=SUPPORT:" + site_.support() + " PORT:" + std::to_string(enginePort)
                                 : "CORVANE=" + corvane();
    std::vector<std::string> args = {"-b0", "CORVANE", "corvane", login};
    if (counts) args.insert(args.begin() + 1, "-e1");
    return e2e::RunProgram(CORVISQL_PATH, args, script, {env}, out, 60);
  }
  int port() const { return port_; }
  pid_t pid() const { return process_->pid(); }
  int enginePort() const {
    std::vector<pid_t> engines = skh::ChildrenOf(process_->pid());
    return engines.empty() ? 0 : skh::EnginePort(engines[0]);
  }

 private:
  skh::Site site_;
  int port_;
  std::unique_ptr<skh::Manager> process_;
  bool ready_ = false;
};

TEST(Router, TheConsoleLogsInAndOutThroughTheManager) {
  Manager m("");
  ASSERT_TRUE(m.ready()) << m.errors();
  std::string out;
  EXPECT_EQ(m.console("dba/", ".exit\n", &out), 0) << out;
  EXPECT_TRUE(skh::Has(out, "SESSION  1:  CORVANE@corvane")) << out;
  EXPECT_TRUE(m.traced("--Verify authorization (dba) SQL Client Host ")) << m.trace();
  EXPECT_TRUE(m.traced("--Disconnecting authorization (dba) SQL Client Host ")) << m.trace();
  EXPECT_TRUE(m.traced("ExecutorFreeTxEx() RUN ENG_API_LOGOUT")) << "the engine's login ended";

  m.console("dba/Wrong-Pw7", ".exit\n", &out);
  EXPECT_TRUE(skh::Has(out, "Error state 28000")) << out;
  EXPECT_FALSE(skh::Has(m.trace(), "Wrong-Pw7"));

  // Requests after the login: a new engine connection replays the login; a
  // syntax check of the router's own command never reaches an engine.
  e2e::Session s;
  std::string why;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  EXPECT_GE(skt::ClientSyntax(s.receipt(), "SELECT 1 FROM SYSTEM.TABLES", &why), 0) << why;
  EXPECT_TRUE(m.traced("SessConnectExecutor() End: NbCommand = 1")) << m.trace();
  const int before = skh::CountOf(m.trace(), "ExecutorGetTx(");
  EXPECT_GE(skt::ClientSyntax(s.receipt(), "SET UPDATE KEEP CHANGE", &why), 0) << why;  // the router's 10001
  EXPECT_EQ(skh::CountOf(m.trace(), "ExecutorGetTx("), before);
}

TEST(Router, UpdatesAreRefusedByTheRunModeBeforeAnyEngine) {
  struct Case {
    const char* mode;
    const char* text;
  };
  const Case cases[] = {
      {"ReadOnly", "-12000 Q0100 Skarvel Error: Skarvel is running in Read Only mode"},
      {"PrivateUpdate", "-12003 Q0100 Skarvel Error: Private Update Mode, No Commit Work allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Manager m(std::string("SKARRUNMODE=") + c.mode + "\n");
    ASSERT_TRUE(m.ready()) << m.errors();
    e2e::Session s;
    std::string why;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    const int before = skh::CountOf(m.trace(), "ExecutorGetTx(");
    // A load needs the update engine (or, privately, non-persistent changes).
    int32_t allowed = 0;
    EXPECT_LT(s.loadBegin("T", {"K"}, &allowed, &why), 0);
    EXPECT_TRUE(skh::Has(why, c.text)) << why;
    EXPECT_EQ(skh::CountOf(m.trace(), "ExecutorGetTx("), before);
  }
}

// The engine keeps the password a login changes out of its hands: here it
// is changed beside the login, as an engine that honours the change would.
TEST(Router, APasswordChangedAtLoginIsTheOneReplayed) {
  Manager m("");
  ASSERT_TRUE(m.ready()) << m.errors();
  std::string out;
  ASSERT_EQ(m.console("dba/", "create authorization carol /\"Carol-Pw5\";\ncommit;\n.exit\n", &out, m.enginePort()), 0)
      << out;
  std::string why;
  uint32_t receipt = skt::ClientLoginChangingPassword("carol", "Carol-Pw5", "Carol-Pw6", &why);
  ASSERT_NE(receipt, 0u) << why;
  EXPECT_TRUE(m.traced("--Verify/Alter authorization (carol) set password. SQL Client Host")) << m.trace();
  ASSERT_EQ(m.console("dba/", "alter authorization carol set password \"Carol-Pw6\";\ncommit;\n.exit\n", &out,
                      m.enginePort()),
            0)
      << out;
  // A request on a new engine connection logs in with the new password.
  EXPECT_GE(skt::ClientSyntax(receipt, "SELECT 1 FROM SYSTEM.TABLES", &why), 0) << why << "\n" << out << m.trace();
  skt::ClientLogout(receipt);
  for (const char* secret : {"Carol-Pw5", "Carol-Pw6"}) EXPECT_FALSE(skh::Has(m.trace(), secret)) << secret;
}

}  // namespace

namespace {

// The end-to-end console script of the server's tests, through the manager
// in PublicUpdate mode: updates on the update engine, the same answers.
TEST(RouterSql, TheConsoleScriptGivesTheServersAnswers) {
  Manager m("SKARRUNMODE=PublicUpdate\n", "Q,U");
  ASSERT_TRUE(m.ready()) << m.errors();
  std::string out;
  int status = m.console("dba/",
                         "create table t (k integer not null, v decimal(12,2), g integer);\n"
                         "insert into t values (1, -3.50, NULL);\n"
                         "insert into t values (2, NULL, 5);\n"
                         "update t set g = 1 where k > 0;\n"
                         "delete from t where k = 9;\n"
                         "select k from t where k = 99;\n"
                         "select k, v from t order by k;\n"
                         "commit;\n"
                         "insert into t values (NULL, 1, 1);\n"
                         "select * from nosuch;\n"
                         "select from where;\n"
                         "select g, count(*) from t group by g;\n"
                         "shutdown;\n"
                         ".exit\n",
                         &out, 0, true);
  for (const char* line : {"SESSION  1:  CORVANE@corvane", "SQL:2> insert into t values (1, -3.50, NULL);\n1 row affected\n",
                           "SQL:4> update t set g = 1 where k > 0;\n2 rows affected\n",
                           "SQL:5> delete from t where k = 9;\n0 rows affected\n",
                           "SQL:6> select k from t where k = 99;\n0 rows selected\n",
                           "SQL:7> select k, v from t order by k;\n2 rows selected\n",
                           "\n          1           -3.50  \n          2                  \n2 rows fetched\n",
                           "SQL:9> insert into t values (NULL, 1, 1);\nError state 22002.  A NULL value for a column "
                           "that is NOT NULL\n  Table: PUBLIC.T\n",
                           "SQL:10> select * from nosuch;\nError state 90400.  Unknown or system table\n",
                           "SQL:11> select from where;\nError state 42000.  Syntax error",
                           "SQL:12> select g, count(*) from t group by g;\n1 row selected\n",
                           "Skarvel Error: This SQL function is not supported by Skarvel"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("Invalid query"), std::string::npos) << out;
  EXPECT_EQ(status, 10) << out;
}

// Update-exclusive mode: the run mode, the holder, a second request, a
// caller without DBA rights (refused before any other session is touched),
// update public, and the keep-change refusals.
TEST(RouterUpdate, UpdateExclusiveIsHeldByOneUserAtATime) {
  {
    Manager m("SKARRUNMODE=PrivateUpdate\n");
    ASSERT_TRUE(m.ready()) << m.errors();
    std::string out;
    out.clear();
  m.console("dba/", "set update exclusive to dba;\n.exit\n", &out);
    EXPECT_TRUE(skh::Has(out, "Public update mode is required for this operation")) << out;
  }
  Manager m("SKARRUNMODE=PublicUpdate\n", "Q,U");
  ASSERT_TRUE(m.ready()) << m.errors();
  std::string out;
  out.clear();
  m.console("dba/", "create authorization carol/Secret7;\ncreate table x (k integer);\ncommit;\n.exit\n", &out);
  out.clear();
  m.console("carol/Secret7",
            "set update keep change;\n"
            "set update exclusive to carol;\n"
            ".exit\n",
            &out);
  EXPECT_TRUE(skh::Has(out, "Update exclusive mode is not set")) << out;
  EXPECT_TRUE(skh::Has(out, "The specified user does not have dba privileges")) << out;
  out.clear();
  m.console("dba/",
            "insert into x values (1);\n"
            "commit;\n"
            "set update exclusive to dba;\n"
            "set update exclusive to carol;\n"
            "insert into x values (2);\n"
            "commit;\n"
            ".exit\n",
            &out, 0, true);
  EXPECT_TRUE(skh::Has(out, "SQL:2> commit;\nSnapshot")) << "the refused request disturbed nothing: " << out;
  EXPECT_TRUE(skh::Has(out, "SQL:4> set update exclusive to carol;\nError state 08007.  Skarvel Error: Update "
                            "exclusive is already set"))
      << out;
  EXPECT_TRUE(skh::Has(out, "SQL:5> insert into x values (2);\n1 row affected")) << "the holder updates: " << out;
  const std::string log = e2e::ReadText(m.file(".otl"));
  EXPECT_TRUE(skh::Has(log, "O0060I Skarvel update exclusive set for dba by dba")) << log;
  out.clear();
  m.console("carol/Secret7", "insert into x values (3);\nset update keep change;\n.exit\n", &out);
  EXPECT_TRUE(skh::Has(out, "DBA or exclusive user Authorization is required for this operation")) << out;
  EXPECT_FALSE(skh::Has(out, "1 row affected")) << "others may not update: " << out;
  out.clear();
  m.console("dba/", "set update public;\n.exit\n", &out);
  EXPECT_TRUE(skh::Has(e2e::ReadText(m.file(".otl")), "O0063I Skarvel update public set by dba"));
  out.clear();
  m.console("carol/Secret7", "insert into x values (4);\ncommit;\n.exit\n", &out, 0, true);
  EXPECT_TRUE(skh::Has(out, "1 row affected")) << "the mode is off: " << out;
}

// Keep change: the update engine ends keeping its changes, is started
// again, the other engines are marked for the published version, and the
// mode ends.
TEST(RouterUpdate, AKeepChangePublishesTheUpdateEnginesChanges) {
  Manager m("SKARRUNMODE=PublicUpdate\n", "Q,U");
  ASSERT_TRUE(m.ready()) << m.errors();
  std::string out;
  m.console("dba/",
            "create table kc (k integer);\ncommit;\n"
            "set update exclusive to dba;\n"
            "insert into kc values (1);\ncommit;\n"
            "set update keep change;\n"
            ".exit\n",
            &out);
  EXPECT_FALSE(skh::Has(out, "Error state")) << out;
  const std::string log = e2e::ReadText(m.file(".otl"));
  // The reply names the kept snapshot, which the manager publishes.
  EXPECT_TRUE(skh::Has(log, "O0061I Skarvel Keep Change executed by authorization dba. The command returned: "
                            "Snapshot: 1.0"))
      << log;
  // The update engine ends keeping its change and is started again.
  EXPECT_TRUE(m.traced("SessUnLockUpdate Updating Skarvel Public Version to ")) << m.trace();
  EXPECT_TRUE(skh::Has(e2e::ReadText(m.file(".otl")), "O0308I Termination of the Update SkarEng on the Keep Change"));
  // The read engine, refreshed to it, serves the kept row.
  bool read = false;
  for (int i = 0; i < 40 && !read; ++i) {
    out.clear();
    m.console("dba/", "select k from kc;\n.exit\n", &out);
    read = skh::Has(out, "1 row selected");
    if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(read) << out << e2e::ReadText(m.file(".otl"));
  // The mode is off again: a second keep change has nothing to end.
  out.clear();
  m.console("dba/", "set update keep change;\n.exit\n", &out);
  EXPECT_TRUE(skh::Has(out, "Update exclusive mode is not set")) << out;
}

// The SQL optimizer: switched on and off by an administrator, a query sent
// to the optimizer node (a stand-in agent) for its rewrite, which the engine
// refuses, so the client's text runs; both steps in the optimizer file.
TEST(RouterUpdate, TheOptimizersRewriteIsUndoneWhenTheEngineRefusesIt) {
  skt::ScriptedAgent optimizer;
  optimizer.loginSecond = 1;  // the node runs the optimizer
  Manager m("OPTIMIZESQL=TRUE\nOPTIMIZELOG=TRUE\n", "Q",
            "\n[NODE SQLOPTIMIZER]\nPORT=" + std::to_string(optimizer.port()) + "\nHOST=127.0.0.1\n");
  ASSERT_TRUE(m.ready()) << m.errors();
  std::string out;
  m.console("dba/",
            "set sqloptimizer off;\n"
            "set sqloptimizer on;\n"
            "select count(*) from system.tables;\n"
            ".exit\n",
            &out, 0, true);
  EXPECT_TRUE(skh::Has(out, "Sql Optimizer is now OFF.")) << out;
  EXPECT_TRUE(skh::Has(out, "SQL:3> select count(*) from system.tables;\n1 row selected")) << out;
  const std::vector<int> calls = optimizer.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), 1010), calls.end());
  const std::string log = e2e::ReadText(m.file(".otl"));
  EXPECT_TRUE(skh::Has(log, "O0071I Sql Optimizer is desactivated by authorization dba. Previous state was ON.")) << log;
  EXPECT_TRUE(skh::Has(log, "O0070I Sql Optimizer is activated by authorization dba. Previous state was OFF."));
  const std::string zer = e2e::ReadText(m.file(".zer"));
  EXPECT_TRUE(skh::Has(zer, ",Optimize,")) << zer;
  EXPECT_TRUE(skh::Has(zer, ",UnOptimize,")) << zer;
  EXPECT_TRUE(skh::Has(zer, "\"select rewritten from nowhere\"")) << zer;
}

// Statistics of a two-engine run: a request line per statement in the stat
// file, then the statistics thread's interval lines in the cstat file.
TEST(RouterStats, StatementsReachTheStatisticsFiles) {
  Manager m("SKARRUNMODE=PublicUpdate\nSTATTYPE=DETAILED,CUMULATIVE\nSTATINTERVAL=5\n", "Q,U");
  ASSERT_TRUE(m.ready()) << m.errors();
  std::string out;
  m.console("dba/",
            "create table s (k integer);\n"
            "insert into s values (1);\n"
            "commit;\n"
            "select k from s;\n"
            "select * from nosuch;\n"
            ".exit\n",
            &out);
  const std::string stat = e2e::ReadText(m.file(".sta"));
  EXPECT_TRUE(skh::Has(stat, "TimeStamp          ,DbName,UserId,UserNum,Rsize,")) << stat;
  for (const char* line : {",corvane,dba,1,       0,0,", ",\"create table s (k integer);\",\"\",",
                           ",       1,1,", ",\"select k from s;\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n",
                           ",\"select * from nosuch;\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",-"})
    EXPECT_TRUE(skh::Has(stat, line)) << line << "\n" << stat;
  const std::string cstatPath = m.file(".ost");
  // The Global lines' counts: an interval's ten, then the totals' ten.
  auto globals = [&] {
    std::vector<std::string> lines;
    const std::string text = e2e::ReadText(cstatPath);
    for (size_t at = text.find(",Global,Global,"); at != std::string::npos; at = text.find(",Global,Global,", at)) {
      at += 15;
      lines.push_back(text.substr(at, text.find("\r\n", at) - at));
    }
    return lines;
  };
  auto field = [](const std::string& line, int n) {
    size_t p = 0;
    for (int i = 0; i < n && p != std::string::npos; ++i) p = line.find(',', p) + 1;
    return p;
  };
  // Every served request reaches the totals, in whichever interval it fell.
  std::vector<std::string> lines;
  for (int i = 0; i < 80; ++i) {
    lines = globals();
    if (!lines.empty() && std::atoi(lines.back().c_str() + field(lines.back(), 10)) >= 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  const std::string cstat = e2e::ReadText(cstatPath);
  ASSERT_FALSE(lines.empty()) << cstat;
  for (const char* part : {"TimeStamp          ,EntryType,Header,NbReq,", ",Node,", ",Class,Q,", ",Class,U,",
                           ",Subclass,", ",Server,"})
    EXPECT_TRUE(skh::Has(cstat, part)) << part << "\n" << cstat;
  EXPECT_GE(std::atoi(lines.back().c_str() + field(lines.back(), 10)), 4) << cstat;
  // The first interval's counts are its totals.
  const std::string& first = lines.front();
  const size_t tenth = field(first, 10);
  EXPECT_EQ(first.substr(tenth), first.substr(0, tenth - 1)) << first;
}

}  // namespace

namespace {

// The driver manager's programs are built without the sanitizers: their
// runtimes go first.
std::string preload() {
#if defined(__SANITIZE_ADDRESS__)
  return std::string("LD_PRELOAD=") + SKARVEL_ASAN_RUNTIME + ":" + SKARVEL_UBSAN_RUNTIME;
#else
  return "SKARVEL_NO_PRELOAD=1";
#endif
}

// pyodbc through the manager (a DSN naming the driver and connection
// CORVANE at the manager's port): markers of each bound kind, executemany
// before and after a commit on one cursor, a fetch of `side` * 100 rows,
// autocommit, `workers` connections on threads.
void PyodbcThroughTheManager(int side, int workers) {
  const std::string python = "/usr/bin/python3";
  if (system((python + " -c 'import pyodbc' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "pyodbc is not installed on this machine (python3-pyodbc, scripts/install-deps)";
  Manager m("SKARRUNMODE=PublicUpdate\n", "Q,U");
  ASSERT_TRUE(m.ready()) << m.errors();
  const std::string dir = m.file("");
  std::ofstream(dir + ".odbcinst.ini") << "[Corvane ODBC Driver]\nDriver=" << VORNODBC_PATH << "\n";
  std::ofstream(dir + ".odbc.ini") << "[corvane]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\n";
  std::system(("mkdir -p " + dir + ".odbc && cp " + dir + ".odbcinst.ini " + dir + ".odbc/odbcinst.ini").c_str());
  std::ofstream(dir + ".py") << R"py(import pyodbc, sys, threading
from decimal import Decimal
def conn(autocommit=False):
    return pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=autocommit)
c = conn()
cur = c.cursor()
cur.execute("create table p (k integer not null, v decimal(12,2), s varchar(20), d double precision)")
c.commit()
for sql, arg in [("insert into p values (?, 1, 'a', 0)", 5), ("insert into p values (6, ?, 'a', 0)", Decimal("-12.50")),
                 ("insert into p values (7, 1, ?, 0)", "a"), ("insert into p values (8, ?, 'a', 0)", None),
                 ("insert into p values (9, 1, 'a', ?)", 2.5)]:
    cur.execute(sql, arg)
print("singles", [tuple(r) for r in cur.execute("select k, v, s, d from p order by k").fetchall()])
c.commit()
rows = [(100 + i, Decimal(i), "m", 0.0) for i in range(50)]
cur.executemany("insert into p values (?, ?, ?, ?)", rows)
c.commit()
cur.executemany("insert into p values (?, ?, ?, ?)", [(200 + i, Decimal(i), "n", 0.0) for i in range(50)])
c.commit()
print("many", cur.execute("select count(*) from p where k >= 100").fetchone()[0])
cur.execute("create table big (k integer not null)")
cur.executemany("insert into big values (?)", [(i,) for i in range(int(sys.argv[1]))])
c.commit()
n = 0
for r in cur.execute("select a.k from big a, big b where b.k < 100"):
    n += 1
print("fetched", n)
# An open result holds its read engine at its version: the commits below
# would leave the next query waiting for that engine's refresh.
cur.close()
a = conn(True)
a.cursor().execute("insert into p values (300, 1, 'auto', 0)")
a.close()
print("auto", conn(True).cursor().execute("select count(*) from p where k = 300").fetchone()[0])
ok = []
def worker(w):
    d = conn()
    x = d.cursor()
    got = x.execute("select count(*) from p").fetchone()[0]
    ok.append(got > 0)
    d.close()
ts = [threading.Thread(target=worker, args=(w,)) for w in range(int(sys.argv[2]))]
for t in ts: t.start()
for t in ts: t.join()
print("workers", len(ok), all(ok))
)py";
  std::string out;
  int status = e2e::RunProgram(python, {dir + ".py", std::to_string(side), std::to_string(workers)}, "",
                               {"CORVANE=" + m.corvane(), "ODBCSYSINI=" + dir + ".odbc", "ODBCINI=" + dir + ".odbc.ini",
                                "ASAN_OPTIONS=detect_leaks=0", preload()},
                               &out, 120);
  EXPECT_EQ(status, 0) << out;
  const std::string fetched = "fetched " + std::to_string(side * 100),
                    threads = "workers " + std::to_string(workers) + " True";
  for (const char* line : {"singles [(5, Decimal('1.00'), 'a', 0.0), (6, Decimal('-12.50'), 'a', 0.0), "
                           "(7, Decimal('1.00'), 'a', 0.0), (8, None, 'a', 0.0), (9, Decimal('1.00'), 'a', 2.5)]",
                           "many 100", fetched.c_str(), "auto 1", threads.c_str()})
    EXPECT_TRUE(skh::Has(out, line)) << line << "\n" << out;
}

TEST(RouterSql, PyodbcThroughTheManager) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the system Python cannot load a driver built for ThreadSanitizer (AddressSanitizer runs it)";
#endif
  PyodbcThroughTheManager(100, 0);
}

// The same with a 100,000-row fetch and eight connections on threads.
TEST(RouterSql, PyodbcThroughTheManagerLong) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the system Python cannot load a driver built for ThreadSanitizer (AddressSanitizer runs it)";
#endif
  PyodbcThroughTheManager(1000, 8);
}

// The states of the servers in one status answer (function 207) of the
// manager through the administration entry `entry`, in slot order; empty
// when a call fails.
std::vector<int> ServerStates(int entry) {
  StrMsg m;
  StrMsgInit(&m);
  // A record's length, from one server's record (function 206).
  StrMsgSetBufferEx(&m, 0, nullptr, 9);
  StrMsgAddInt(&m, 0);  // the slot
  StrMsgAddInt(&m, 0);  // the selector
  if (SkarApiCall(&cvt->AgentCon[entry].AgentSock, 206, &m, nullptr, nullptr, 0, nullptr, entry, 0) != 0) {
    StrMsgFree(&m);
    return {};
  }
  int length = 0;  // behind the version, read at the load
  for (; m.Position < m.Length; ++length) StrMsgGetString(&m);
  StrMsgFree(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, 9);
  StrMsgAddInt(&m, 0);
  std::vector<int> states;
  if (SkarApiCall(&cvt->AgentCon[entry].AgentSock, 207, &m, nullptr, nullptr, 0, nullptr, entry, 0) == 0) {
    const int count = StrMsgGetInt(&m);
    // The state is the 19th field: id, pid, class and its name, the
    // database's nine, node, port, cache, subclass cache, update flag.
    for (int k = 0; k < count; ++k)
      for (int f = 0; f < length; ++f) {
        const char* v = StrMsgGetString(&m);
        if (f == 18) states.push_back(std::atoi(v ? v : ""));
      }
  }
  StrMsgFree(&m);
  return states;
}

// A read-only manager of two read engines through pyodbc: an INSERT is
// refused by the router, and the queries of eight connections on threads
// are served by both engines, which the status shows busy together.
TEST(RouterSql, PyodbcOnAReadOnlyManagerOfTwoEngines) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the system Python cannot load a driver built for ThreadSanitizer (AddressSanitizer runs it)";
#endif
  const std::string python = "/usr/bin/python3";
  if (system((python + " -c 'import pyodbc' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "pyodbc is not installed on this machine (python3-pyodbc, scripts/install-deps)";
  Manager m("SKARRUNMODE=ReadOnly\n", "Q", "", 2);
  ASSERT_TRUE(m.ready()) << m.errors();
  for (int i = 0; i < 100 && skh::ChildrenOf(m.pid()).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(skh::ChildrenOf(m.pid()).size(), 2u) << e2e::ReadText(m.file(".otl"));
  const std::string dir = m.file("");
  std::ofstream(dir + ".odbcinst.ini") << "[Corvane ODBC Driver]\nDriver=" << VORNODBC_PATH << "\n";
  std::ofstream(dir + ".odbc.ini") << "[corvane]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\n";
  std::system(("mkdir -p " + dir + ".odbc && cp " + dir + ".odbcinst.ini " + dir + ".odbc/odbcinst.ini").c_str());
  std::ofstream(dir + ".py") << R"py(import pyodbc, threading
def conn():
    return pyodbc.connect("DSN=corvane;UID=DBA;PWD=")
c = conn()
try:
    c.cursor().execute("insert into system.tables select * from system.tables")
    print("insert ran")
except pyodbc.Error as e:
    print("insert refused", e.args[1])
c.close()
ok = []
def worker(w):
    d = conn()
    x = d.cursor()
    for i in range(3):
        # The first query long enough for the status to see both engines busy.
        sql = "select count(*) from system.columns a, system.columns b" if i == 0 else "select count(*) from system.tables"
        ok.append(x.execute(sql).fetchone()[0] > 0)
    d.close()
ts = [threading.Thread(target=worker, args=(w,)) for w in range(8)]
for t in ts: t.start()
for t in ts: t.join()
print("workers", len(ok), all(ok))
)py";
  // The status read as a tool reads it while the workers run.
  int privilege = 0;
  const int entry = SkarApiOpen("CORVANE", "corvane", "DBA", "", &privilege);
  ASSERT_GE(entry, 0);
  std::atomic<bool> done{false};
  bool bothBusy = false;
  std::vector<int> seen;
  std::thread poller([&] {
    while (!done && !bothBusy) {
      seen = ServerStates(entry);
      bothBusy = seen == std::vector<int>{SVR_BUSY, SVR_BUSY};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::string out;
  int status = e2e::RunProgram(python, {dir + ".py"}, "",
                               {"CORVANE=" + m.corvane(), "ODBCSYSINI=" + dir + ".odbc", "ODBCINI=" + dir + ".odbc.ini",
                                "ASAN_OPTIONS=detect_leaks=0", preload()},
                               &out, 120);
  done = true;
  poller.join();
  SkarApiClose(entry);
  EXPECT_TRUE(bothBusy) << "last states seen: " << ::testing::PrintToString(seen);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(skh::Has(out, "insert refused")) << out;
  EXPECT_TRUE(skh::Has(out, "Skarvel is running in Read Only mode")) << out;
  EXPECT_TRUE(skh::Has(out, "workers 24 True")) << out;
  const std::string trace = m.trace();
  for (const char* slot : {"srvid: 0,", "srvid: 1,"})
    EXPECT_TRUE(skh::Has(trace, std::string("Try to Make FREE: ") + slot)) << slot;
}

// The row-wise load of the server's tests through the manager: one load
// executor on the update engine, its rows there afterwards.
TEST(RouterSql, ARowWiseLoadRunsOnOneLoadExecutor) {
  Manager m("SKARRUNMODE=PublicUpdate\n", "Q,U");
  ASSERT_TRUE(m.ready()) << m.errors();
  e2e::Session s;
  std::string why;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  ASSERT_GE(s.run("CREATE TABLE L (K INTEGER NOT NULL, S VARCHAR(20))").rc, 0);
  ASSERT_EQ(s.commit(&why), 0) << why;
  e2e::Session::LoadColumn k{"K", 12, {}}, text{"S", 21, {}};
  for (int i = 0; i < 250; ++i) {
    k.values.push_back(std::to_string(i));
    text.values.push_back("row" + std::to_string(i));
  }
  std::vector<int32_t> statuses;
  ASSERT_EQ(s.loadRows("L", {k, text}, 64, &statuses, &why), 0) << why;
  EXPECT_TRUE(m.traced("--Load to table : L")) << m.trace();
  EXPECT_EQ(statuses, std::vector<int32_t>(250, 1));
  e2e::Result r = s.run("SELECT COUNT(*) FROM L");
  EXPECT_EQ(e2e::Rows(r), "250") << r.error;
}

}  // namespace

namespace {

// A table of 60 rows for long queries (60^5 rows to count: far longer than
// a test waits), made through the manager.
void longTable(e2e::Session& s) {
  ASSERT_GE(s.run("CREATE TABLE W (K INTEGER NOT NULL)").rc, 0);
  for (int i = 0; i < 60; ++i) ASSERT_GE(s.run("INSERT INTO W VALUES (" + std::to_string(i) + ")").rc, 0);
  ASSERT_EQ(s.commit(), 0);
}
constexpr const char* kLong = "SELECT COUNT(*) FROM W A, W B, W C, W D, W E WHERE A.K + B.K + C.K + D.K + E.K >= 0";

// The client's cancel stops its own query only: a cancel carrying a
// connection's listing number finds nothing; the client library's (query
// 10000: the newest) ends it with router error 1, and the session goes on.
TEST(RouterCancel, ACancelStopsOnlyItsOwnQuery) {
  Manager m("SKARRUNMODE=PublicUpdate\n");
  ASSERT_TRUE(m.ready()) << m.errors();
  e2e::Session s;
  std::string why;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  ASSERT_NO_FATAL_FAILURE(longTable(s));
  e2e::Result result;
  std::atomic<bool> done{false};
  std::thread query([&] {
    result = s.run(kLong);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (uint32_t number = 1; number <= 4; ++number) skt::ClientRawCancel(m.port(), number, 10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(done) << "a listing number cancelled nothing";
  // The router answers a cancel with nothing (the client library then
  // reports -10003): the query's end shows it.
  s.cancel(&why);
  for (int i = 0; i < 400 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!done) {
    ADD_FAILURE() << "the cancel did not end the query";
    kill(m.pid(), SIGKILL);
  }
  query.join();
  const int32_t code = result.rc < 0 ? result.rc : result.fetchRc;
  const std::string text = result.rc < 0 ? result.error : result.fetchError;
  EXPECT_LT(code, 0);
  EXPECT_TRUE(skh::Has(text, "Kill query completed sucessfully")) << code << " " << text;
  EXPECT_TRUE(m.traced("SessCancelOnEngine() End: rc = 1")) << m.trace();
  EXPECT_EQ(e2e::Rows(s.run("SELECT COUNT(*) FROM W")), "60");
}

// A client that dies during a long query: the request is cancelled on the
// engine and its statement ends as a lost client's.
TEST(RouterCancel, AClientThatDiesHasItsRequestCancelled) {
  Manager m("SKARRUNMODE=PublicUpdate\n");
  ASSERT_TRUE(m.ready()) << m.errors();
  {
    e2e::Session s;
    std::string why;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    ASSERT_NO_FATAL_FAILURE(longTable(s));
  }
  pid_t child = fork();
  if (child == 0) {
    e2e::Session s;
    if (s.login("DBA", "", nullptr) == 0) s.run(kLong);
    _exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(m.traced("SessCancelOnEngine() End: rc = 1")) << m.trace();
  EXPECT_TRUE(m.traced("NewStatus = 11")) << m.trace();
  EXPECT_TRUE(m.traced("--Disconnected authorization (DBA)")) << m.trace();
}

// pyodbc's Cursor.cancel from another thread ends the long query with
// router error 1 (as the driver reports it) and the connection goes on.
TEST(RouterCancel, PyodbcCursorCancel) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the system Python cannot load a driver built for ThreadSanitizer (AddressSanitizer runs it)";
#endif
  const std::string python = "/usr/bin/python3";
  if (system((python + " -c 'import pyodbc' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "pyodbc is not installed on this machine (python3-pyodbc, scripts/install-deps)";
  Manager m("SKARRUNMODE=PublicUpdate\n");
  ASSERT_TRUE(m.ready()) << m.errors();
  const std::string dir = m.file("");
  std::system(("mkdir -p " + dir + ".odbc").c_str());
  std::ofstream(dir + ".odbc/odbcinst.ini") << "[Corvane ODBC Driver]\nDriver=" << VORNODBC_PATH << "\n";
  std::ofstream(dir + ".odbc.ini") << "[corvane]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\n";
  std::ofstream(dir + ".py") << R"py(import pyodbc, threading, time
c = pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=False)
cur = c.cursor()
cur.execute("create table w (k integer not null)")
cur.executemany("insert into w values (?)", [(i,) for i in range(60)])
c.commit()
def cancel():
    time.sleep(0.5)
    cur.cancel()
t = threading.Thread(target=cancel)
t.start()
try:
    cur.execute("select count(*) from w a, w b, w c, w d, w e where a.k + b.k + c.k + d.k + e.k >= 0").fetchall()
    print("not cancelled")
except pyodbc.Error as e:
    print("cancelled", e.args[0], e.args[1])
t.join()
print("after", cur.execute("select count(*) from w").fetchone()[0])
)py";
  std::string out;
  int status = e2e::RunProgram(python, {dir + ".py"}, "",
                               {"CORVANE=" + m.corvane(), "ODBCSYSINI=" + dir + ".odbc", "ODBCINI=" + dir + ".odbc.ini",
                                "ASAN_OPTIONS=detect_leaks=0", preload()},
                               &out, 60);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(skh::Has(out, "cancelled HY008")) << out;
  EXPECT_TRUE(skh::Has(out, "Kill query completed sucessfully")) << out;
  EXPECT_TRUE(skh::Has(out, "after 60")) << out;
}

}  // namespace
