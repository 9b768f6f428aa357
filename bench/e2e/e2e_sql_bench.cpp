// The analytic queries of bench_qep_sql as a user runs them: pyodbc (the
// system Python, unixODBC, the driver) against corvaned over the loopback,
// beside DuckDB in this process on the same rows, in the same iteration,
// every answer checked whole against DuckDB's. t(id, g, v, d, s) of
// CORVANE_E2E_SQL_ROWS rows (10,000,000 unless set; a multiple of 1,000)
// and dim(g, name, region) are bench_qep_sql's rows, made the same way: the
// parts tables loaded through the client library, t by two INSERT ...
// SELECT in the server; DuckDB's by CREATE TABLE ... AS SELECT over range().
//
// Three settings on the same database, the server restarted between them:
// "default" is what scripts/run lays (a cache of a quarter of the machine's
// memory, the workers the processors it may use up to 8), "tuned MC:1" and
// "tuned MC:4" add CS:4096 and the workers. DuckDB runs on as many threads
// as the server's workers. Each query runs once untimed on both (the data
// into the cache), then five iterations, ours then DuckDB's.
//
// BM_PeakMemory: corvaned's peak resident set (VmHWM) while Q1 runs six
// times, its peak reset just before (/proc/<pid>/clear_refs), against a
// process of this program holding only DuckDB with the same rows (made the
// same way) doing the same; both peaks since their start as well.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "bench/e2e/proc_stats.h"
#include "bench/e2e/pyodbc_client.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using procstats::memoryOf;
using procstats::resetPeak;

using Clock = std::chrono::steady_clock;
constexpr int64_t kP = 1000003;
constexpr int kIterations = 5;

int64_t rows() {
  const char* s = std::getenv("CORVANE_E2E_SQL_ROWS");
  return s ? std::atoll(s) : 10000000;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

e2e::Server* gServer = nullptr;  // killed before a failure ends the program

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "e2e_sql_bench: %s\n", what.c_str());
  if (gServer != nullptr) {
    gServer->stop(SIGKILL, 10);
    std::fprintf(stderr, "corvaned's standard error:\n%s\n", gServer->standardError().c_str());
  }
  std::abort();
}

struct Query {
  const char* name;
  const char* ours;
  const char* duck;
  size_t keep;   // the first values of each row checked (0: all)
  bool ordered;
};
const Query kQueries[] = {
    {"Q1", "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g", "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g", 0, false},
    {"Q5", "SELECT dim.region, COUNT(*), SUM(t.v) FROM t JOIN dim ON t.g = dim.g GROUP BY dim.region",
     "SELECT dim.region, COUNT(*), SUM(t.v) FROM t JOIN dim ON t.g = dim.g GROUP BY dim.region", 0, false},
    // v repeats, so only the values (not which ids carry them) are checked.
    {"Q3", "SELECT v, id FROM t ORDER BY v DESC FETCH FIRST 10 ONLY", "SELECT v, id FROM t ORDER BY v DESC LIMIT 10", 1,
     true},
    {"Q2", "SELECT COUNT(*) FROM t WHERE v < 10000", "SELECT COUNT(*) FROM t WHERE v < 10000", 0, false},
    {"Q6", "SELECT SUM(d) FROM t WHERE s LIKE 'a%'", "SELECT SUM(d) FROM t WHERE s LIKE 'a%'", 0, false},
};

struct Setting {
  const char* name;
  const char* tokens;  // more CORVANE tokens for the server
  int workers;         // 0: the processors this program may use, up to 8
};
const Setting kSettings[] = {{"default", "", 0}, {"tuned MC:1", "CS:4096 MC:1", 1}, {"tuned MC:4", "CS:4096 MC:4", 4}};

int cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}
int workers(const Setting& s) { return s.workers ? s.workers : std::min(cores(), 8); }

// DuckDB's t and dim, as bench_qep_sql makes them.
void duckTables(duckanchor::DuckDb& d) {
  std::string err;
  const std::string n = std::to_string(rows());
  if (!d.exec("CREATE TABLE t AS SELECT CAST(i AS INTEGER) AS id, CAST(i % 1000 AS INTEGER) AS g, "
              "CAST(i * 7919 % 1000003 AS INTEGER) AS v, "
              "CAST((((i // 1000) * 37) % 100000 + ((i % 1000) * 11) % 1000) / 100.0 AS DECIMAL(12,2)) AS d, "
              "CAST(chr(CAST(97 + ((i // 1000) * 7) % 26 AS INTEGER)) || CAST(i // 1000 AS VARCHAR) AS VARCHAR(16)) AS s "
              "FROM range(" + n + ") r(i)",
              &err) ||
      !d.exec("CREATE TABLE dim AS SELECT CAST(i AS INTEGER) AS g, 'name ' || i AS name, 'region ' || (i % 7) AS region "
              "FROM range(1000) r(i)",
              &err))
    fail("DuckDB: " + err);
}

// The DuckDB process of BM_PeakMemory (this program again, told by the
// variable): prints its peak after the load, its peak over six Q1 and the
// resident set after them, in KiB.
int duckMemoryChild(int threads) {
  auto d = duckanchor::duckOpen(nullptr, threads);
  if (!d) return 2;
  duckTables(*d);
  const long loaded = memoryOf(getpid()).first;
  if (!resetPeak(getpid())) return 3;
  for (int i = 0; i < 6; i++) {
    duckanchor::Rows r;
    if (!d->rows(kQueries[0].duck, &r) || r.size() != 1000) return 4;
  }
  const auto [hwm, rss] = memoryOf(getpid());
  std::printf("%ld %ld %ld\n", loaded, hwm, rss);
  return 0;
}

// pyodbc's process; a failure ends the benchmark.
class Odbc {
 public:
  explicit Odbc(const e2e::ServerFolder& folder) : py_(folder, VORNODBC_PATH) {}
  double run(const std::string& sql, std::vector<std::vector<std::string>>* out) {
    const double t = py_.run(sql, out);
    if (t < 0) fail("pyodbc ended on: " + sql + " (its error on the benchmark's standard error)");
    return t;
  }

 private:
  e2e::PyOdbc py_;
};

void ran(e2e::Session& s, const std::string& sql) {
  const e2e::Result r = s.run(sql);
  if (r.rc < 0) fail(sql + ": " + r.state + " " + r.error);
}

// A DECIMAL(12,2) text of c cents (c >= 0).
std::string cents(int64_t c) {
  char b[32];
  std::snprintf(b, sizeof b, "%lld.%02lld", static_cast<long long>(c / 100), static_cast<long long>(c % 100));
  return b;
}

struct Systems {
  ~Systems() {
    odbc.reset();
    if (server) server->stop(SIGTERM);
    gServer = nullptr;
  }
  std::unique_ptr<e2e::ServerFolder> folder;
  std::unique_ptr<e2e::Server> server;
  std::unique_ptr<Odbc> odbc;
  std::unique_ptr<duckanchor::DuckDb> duck;
  int setting = -1;
  double fill = 0;
  long loadPeak = 0;  // corvaned's VmHWM after the fill, KiB

  void start(int k) {
    if (setting == k) return;
    odbc.reset();
    if (server && server->stop(SIGTERM) != 0) fail("stop: " + server->standardError());
    folder->serverTokens = kSettings[k].tokens;
    folder->writeRunSettings();
    server = std::make_unique<e2e::Server>(*folder);
    gServer = server.get();
    std::string why;
    if (!server->start(&why)) fail(std::string("start (") + kSettings[k].name + "): " + why);
    setting = k;
    std::string err;
    if (!duck->exec("SET threads = " + std::to_string(workers(kSettings[k])), &err)) fail("DuckDB: " + err);
  }

  // pyodbc's connection, after the fill (a load refuses to begin beside
  // another session).
  Odbc& odbcOn() {
    if (!odbc) odbc = std::make_unique<Odbc>(*folder);
    return *odbc;
  }

  // t through the driver's bulk insert as a user's program loads it (the
  // system Python, fast_executemany, batches of 200,000 rows), its key
  // disabled for the load and enabled after; dim by the client library.
  void fillBulk() {
    std::string why;
    {
      e2e::Session u;
      if (u.login("DBA", "", &why) != 0) fail("login: " + why);
      ran(u, "CREATE TABLE t (id INTEGER NOT NULL, g INTEGER, v INTEGER, d DECIMAL(12,2), s VARCHAR(16), "
             "CONSTRAINT t_pk PRIMARY KEY (id))");
      ran(u, "CREATE TABLE dim (g INTEGER, name VARCHAR(20), region VARCHAR(10))");
      ran(u, "ALTER TABLE t DISABLE CONSTRAINT t_pk");
      if (u.commit(&why) < 0) fail("commit: " + why);
    }
    const char* script = R"py(import sys, decimal, pyodbc
n = int(sys.argv[1])
b = pyodbc.connect("DSN=corvane;UID=DBA;PWD=;BULKINSERT=1", autocommit=False)
c = b.cursor()
c.fast_executemany = True
for a in range(0, n, 200000):
    rows = []
    for i in range(a, min(n, a + 200000)):
        k = i // 1000
        rows.append((i, i % 1000, i * 7919 % 1000003,
                     decimal.Decimal((k * 37) % 100000 + ((i % 1000) * 11) % 1000) / 100, chr(97 + (k * 7) % 26) + str(k)))
    c.executemany("INSERT INTO t VALUES (?, ?, ?, ?, ?)", rows)
b.commit()
)py";
    std::string out;
    const int status = e2e::RunProgram("/usr/bin/python3", {"-c", script, std::to_string(rows())}, "",
                                       e2e::LayOdbc(*folder, VORNODBC_PATH), &out, 7200);
    if (status != 0) fail("bulk insert: " + out.substr(0, 4000));
    e2e::Session u;
    if (u.login("DBA", "", &why) != 0) fail("login: " + why);
    settle(u, "SELECT COUNT(*) FROM t", std::to_string(rows()));
    ran(u, "ALTER TABLE t ENABLE CONSTRAINT t_pk");
    if (u.commit(&why) < 0) fail("commit: " + why);
    std::vector<e2e::Session::LoadColumn> dim = {{"G", 12, {}}, {"NAME", 21, {}}, {"REGION", 11, {}}};
    for (int64_t j = 0; j < 1000; j++) {
      dim[0].values.push_back(std::to_string(j));
      dim[1].values.push_back("name " + std::to_string(j));
      dim[2].values.push_back("region " + std::to_string(j % 7));
    }
    std::vector<int32_t> st;
    if (u.loadRows("DIM", dim, 65536, &st, &why) != 0 || u.commit(&why) < 0) fail("load DIM: " + why);
    settle(u, "SELECT COUNT(*) FROM dim", "1000");
    u.logout();
  }

  void fillOurs() {
    if (const char* f = std::getenv("CORVANE_E2E_SQL_FILL"); f != nullptr && std::string(f) == "bulk") {
      fillBulk();
      return;
    }
    e2e::Session u;
    std::string why;
    if (u.login("DBA", "", &why) != 0) fail("login: " + why);
    ran(u, "CREATE TABLE a (i INTEGER, va INTEGER, da DECIMAL(12,2), sa VARCHAR(16))");
    ran(u, "CREATE TABLE b (j INTEGER, vb INTEGER, db DECIMAL(12,2))");
    ran(u, "CREATE TABLE t (id INTEGER, g INTEGER, v INTEGER, d DECIMAL(12,2), s VARCHAR(16))");
    ran(u, "CREATE TABLE dim (g INTEGER, name VARCHAR(20), region VARCHAR(10))");
    if (u.commit(&why) < 0) fail("commit: " + why);
    // i = 1000 a.i + b.j: g = b.j, v = (va + vb) mod P with both parts below P.
    const int64_t hi = rows() / 1000;
    std::vector<e2e::Session::LoadColumn> a = {{"I", 12, {}}, {"VA", 12, {}}, {"DA", 16, {}}, {"SA", 17, {}}};
    for (int64_t k = 0; k < hi; k++) {
      a[0].values.push_back(std::to_string(k));
      a[1].values.push_back(std::to_string(k * 7919000 % kP));
      a[2].values.push_back(cents(k * 37 % 100000));
      a[3].values.push_back(std::string(1, static_cast<char>('a' + k * 7 % 26)) + std::to_string(k));
    }
    std::vector<e2e::Session::LoadColumn> b = {{"J", 12, {}}, {"VB", 12, {}}, {"DB", 16, {}}};
    std::vector<e2e::Session::LoadColumn> dim = {{"G", 12, {}}, {"NAME", 21, {}}, {"REGION", 11, {}}};
    for (int64_t j = 0; j < 1000; j++) {
      b[0].values.push_back(std::to_string(j));
      b[1].values.push_back(std::to_string(j * 7919 % kP));
      b[2].values.push_back(cents(j * 11 % 1000));
      dim[0].values.push_back(std::to_string(j));
      dim[1].values.push_back("name " + std::to_string(j));
      dim[2].values.push_back("region " + std::to_string(j % 7));
    }
    std::vector<int32_t> st;
    for (auto& [name, cols] : {std::pair{"A", &a}, {"B", &b}, {"DIM", &dim}}) {
      st.clear();
      if (u.loadRows(name, *cols, 65536, &st, &why) != 0 || u.commit(&why) < 0) fail(std::string("load ") + name + ": " + why);
    }
    // The first request after the loads ends the server's load mode (a
    // refused attach, -388, retried as a user would).
    settle(u, "SELECT COUNT(*) FROM a", std::to_string(hi));
    const std::string cols = "1000 * a.i + b.j, b.j, ";
    const std::string rest = ", a.da + b.db, a.sa FROM a, b";
    ran(u, "INSERT INTO t SELECT " + cols + "a.va + b.vb" + rest + " WHERE a.va + b.vb < 1000003");
    ran(u, "INSERT INTO t SELECT " + cols + "a.va + b.vb - 1000003" + rest + " WHERE a.va + b.vb >= 1000003");
    if (u.commit(&why) < 0) fail("commit: " + why);
    settle(u, "SELECT COUNT(*) FROM t", std::to_string(rows()));
    u.logout();
  }
  static void settle(e2e::Session& u, const std::string& count, const std::string& want) {
    const auto t1 = Clock::now();
    for (;;) {
      const e2e::Result r = u.run(count);
      if (r.rc >= 0 && r.fetchRc >= 0) {
        if (r.data.size() != 1 || r.data[0][0] != want) fail(count + " is not the fill's");
        return;
      }
      if ((r.rc != -388 && r.rc != -169) || since(t1) > 300) fail(count + ": " + r.state + " " + r.error);
      usleep(200000);
    }
  }
};

Systems& systems() {
  static const std::unique_ptr<Systems> made = [] {
    auto s = std::make_unique<Systems>();
    s->duck = duckanchor::duckOpen(nullptr, 1);
    if (!s->duck) fail("DuckDB absent: " + duckanchor::duckWhy());
    duckTables(*s->duck);
    s->folder = std::make_unique<e2e::ServerFolder>();
    setenv("CORVANE", s->folder->corvaneVariable().c_str(), 1);
    s->start(0);
    const auto t0 = Clock::now();
    s->fillOurs();
    s->fill = since(t0);
    s->loadPeak = memoryOf(s->server->pid()).first;
    return s;
  }();
  return *made;
}

// A value both print alike: numbers to two places (ours prints 12.50 where
// DuckDB may print 12.5); the first `keep` values (all when 0), sorted
// unless ordered.
std::vector<std::string> normal(const std::vector<std::vector<std::string>>& rs, size_t keep, bool ordered) {
  std::vector<std::string> out;
  for (const auto& r : rs) {
    std::string line;
    for (size_t i = 0; i < r.size() && (keep == 0 || i < keep); i++) {
      std::string v = r[i];
      char* end = nullptr;
      const long double x = std::strtold(v.c_str(), &end);
      if (!v.empty() && end == v.c_str() + v.size()) {
        char b[64];
        std::snprintf(b, sizeof b, "%.2Lf", x);
        v = b;
      }
      line += (i ? "|" : "") + v;
    }
    out.push_back(line);
  }
  if (!ordered) std::sort(out.begin(), out.end());
  return out;
}

double duckRun(duckanchor::DuckDb& d, const Query& q, std::vector<std::vector<std::string>>* out) {
  duckanchor::Rows r;
  std::string err;
  const auto t0 = Clock::now();
  if (!d.rows(q.duck, &r, &err)) fail(std::string("DuckDB ") + q.duck + ": " + err);
  const double t = since(t0);
  out->clear();
  for (const auto& row : r) {
    out->emplace_back();
    for (const auto& v : row) out->back().push_back(v.value_or("NULL"));
  }
  return t;
}

void BM_Odbc(benchmark::State& st) {
  const Setting& set = kSettings[st.range(0)];
  const Query& q = kQueries[st.range(1)];
  Systems& s = systems();
  s.start(static_cast<int>(st.range(0)));
  std::vector<std::vector<std::string>> ours, theirs;
  // Untimed: the data into the cache; the answers compared.
  s.odbcOn().run(q.ours, &ours);
  duckRun(*s.duck, q, &theirs);
  if (normal(ours, q.keep, q.ordered) != normal(theirs, q.keep, q.ordered)) {
    std::fprintf(stderr, "e2e_sql_bench: %s: ours %zu rows (first %s), DuckDB's %zu (first %s)\n", q.name, ours.size(),
                 ours.empty() || ours[0].empty() ? "" : ours[0][0].c_str(), theirs.size(),
                 theirs.empty() || theirs[0].empty() ? "" : theirs[0][0].c_str());
    return st.SkipWithError("answer differs from DuckDB's");
  }
  double a = 0, b = 0, bestA = 1e30, bestB = 1e30;
  for (auto _ : st) {
    for (int i = 0; i < kIterations; i++) {
      const double x = s.odbcOn().run(q.ours, &ours);
      const double y = duckRun(*s.duck, q, &theirs);
      a += x;
      b += y;
      bestA = std::min(bestA, x);
      bestB = std::min(bestB, y);
    }
    st.SetIterationTime(a / kIterations);
  }
  st.SetLabel(std::string(q.name) + " " + set.name);
  st.counters["ours_ms"] = a / kIterations * 1e3;
  st.counters["duck_ms"] = b / kIterations * 1e3;
  st.counters["ratio"] = a / b;
  st.counters["best_ratio"] = bestA / bestB;
  st.counters["workers"] = workers(set);
}

void BM_PeakMemory(benchmark::State& st) {
  const Setting& set = kSettings[st.range(0)];
  Systems& s = systems();
  s.start(static_cast<int>(st.range(0)));
  std::vector<std::vector<std::string>> ours;
  s.odbcOn().run(kQueries[0].ours, &ours);  // the data into the cache first
  long hwm = 0, rss = 0, since = 0;
  long dLoad = 0, dHwm = 0, dRss = 0;
  for (auto _ : st) {
    const pid_t pid = s.server->pid();
    since = memoryOf(pid).first;
    if (!resetPeak(pid)) return st.SkipWithError("cannot reset corvaned's peak (clear_refs)");
    for (int i = 0; i < 6; i++) s.odbcOn().run(kQueries[0].ours, &ours);
    std::tie(hwm, rss) = memoryOf(pid);
    // DuckDB's process: this program again.
    int out[2];
    if (pipe(out) != 0) fail("pipe");
    const pid_t child = fork();
    if (child == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const std::string threads = std::to_string(workers(set));
      const char* argv[] = {"/proc/self/exe", nullptr};
      const std::string var = "CORVANE_E2E_SQL_DUCK_MEMORY=" + threads;
      std::vector<const char*> envp;
      for (char** e = environ; *e; e++) envp.push_back(*e);
      envp.push_back(var.c_str());
      envp.push_back(nullptr);
      execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp.data()));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    const int got = std::fscanf(f, "%ld %ld %ld", &dLoad, &dHwm, &dRss);
    std::fclose(f);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != 3 || status != 0) return st.SkipWithError("DuckDB's memory process failed");
  }
  st.SetLabel(std::string("Q1 ") + set.name);
  st.counters["ours_q1_peak_MiB"] = hwm / 1024.0;
  st.counters["ours_rss_MiB"] = rss / 1024.0;
  st.counters["ours_peak_since_start_MiB"] = since / 1024.0;
  st.counters["ours_fill_peak_MiB"] = s.loadPeak / 1024.0;
  st.counters["duck_q1_peak_MiB"] = dHwm / 1024.0;
  st.counters["duck_rss_MiB"] = dRss / 1024.0;
  st.counters["duck_load_peak_MiB"] = dLoad / 1024.0;
  st.counters["peak_ratio"] = dHwm > 0 ? static_cast<double>(hwm) / static_cast<double>(dHwm) : 0;
  st.counters["fill_s"] = s.fill;
}

void settingsAndQueries(benchmark::internal::Benchmark* b) {
  for (int k = 0; k < 3; k++)
    for (int q = 0; q < 5; q++) b->Args({k, q});
}
BENCHMARK(BM_Odbc)->Apply(settingsAndQueries)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* t = std::getenv("CORVANE_E2E_SQL_DUCK_MEMORY")) return duckMemoryChild(std::atoi(t));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
