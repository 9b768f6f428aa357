// Three queries as a user runs them against corvaned over the loopback,
// beside DuckDB on the same data: a fact table f of 10,000,000 rows (k
// INTEGER in 1,000 groups, v DECIMAL(12,2), x DOUBLE, d DATE) and a
// dimension m of 1,000 rows (k, name VARCHAR(20)), generated from one seed.
// Corvane loads through the client library's row-wise load and answers
// through the client library (the result fetched whole, the library's block
// fetch under it, every value turned into text); DuckDB loads by COPY from
// a CSV of the same rows and answers in process through SQL text, its
// result materialised as text, with one thread and with its own choice.
// Repetitions interleave the systems; each figure is the median of 7.
// Ours includes the loopback round trips, DuckDB's none. Also the server's
// time to "Accepting connections" on a new and an existing database and
// from SIGTERM to its exit.
//
// CORVANE_E2E_QUERY_ROWS sets another fact count, CORVANE_E2E_QUERY_CACHE
// the server's cache in pages of 1 MiB (its default: 128).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using Clock = std::chrono::steady_clock;
const int64_t kFacts =
    std::getenv("CORVANE_E2E_QUERY_ROWS") ? std::atoll(std::getenv("CORVANE_E2E_QUERY_ROWS")) : 10000000;
constexpr int64_t kGroups = 1000;
// Rows one load carries (CORVANE_E2E_QUERY_CHUNK; the whole table in one
// load unless it says otherwise).
const int64_t kChunk =
    std::getenv("CORVANE_E2E_QUERY_CHUNK") ? std::atoll(std::getenv("CORVANE_E2E_QUERY_CHUNK")) : kFacts;
constexpr int kRepetitions = 7;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

e2e::Server* gServer = nullptr;  // stopped before a failure ends the program

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "e2e_query_bench: %s\n", what.c_str());
  if (gServer != nullptr) {
    gServer->stop(SIGKILL, 10);
    std::fprintf(stderr, "corvaned's standard error:\n%s\n", gServer->standardError().c_str());
  }
  std::abort();
}

uint64_t mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Fact row i from the seed: its values' texts, the date as y, m, d.
struct Fact {
  int64_t k;
  std::string v, x;
  int y, m, d;
};
Fact fact(int64_t i) {
  const uint64_t r = mix(static_cast<uint64_t>(i) * 4 + 12345);
  Fact f;
  f.k = static_cast<int64_t>(mix(r) % kGroups);
  const int64_t cents = static_cast<int64_t>(mix(r + 1) % 2000000) - 1000000;
  char b[48];
  std::snprintf(b, sizeof b, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(std::llabs(cents) / 100),
                static_cast<long long>(std::llabs(cents) % 100));
  f.v = b;
  std::snprintf(b, sizeof b, "%.17g", static_cast<double>(mix(r + 2) >> 11) * 0x1.0p-53);
  f.x = b;
  // Days from 2015-01-01 over ten years, as a civil date.
  int64_t z = 16436 + static_cast<int64_t>(mix(r + 3) % 3650) + 719468;
  const int64_t era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  f.d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  f.m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  f.y = static_cast<int>(yoe + era * 400 + (f.m <= 2));
  return f;
}

const char* kQueries[] = {
    "SELECT k, COUNT(*), SUM(v), AVG(x) FROM f GROUP BY k",
    "SELECT COUNT(*), SUM(v) FROM f WHERE x BETWEEN 0.25 AND 0.5 AND d >= DATE('2020-01-01')",
    "SELECT m.name, SUM(f.v) FROM f JOIN m ON f.k = m.k WHERE m.k < 100 GROUP BY m.name ORDER BY 2 DESC",
};

// Both systems with the same data, made once.
struct Systems {
  ~Systems() {
    session.logout();
    if (server) server->stop(SIGTERM);
    gServer = nullptr;
  }
  std::unique_ptr<e2e::ServerFolder> folder;
  std::unique_ptr<e2e::Server> server;
  e2e::Session session;
  std::unique_ptr<duckanchor::DuckDb> duck;
  double ourLoad = 0, duckLoad = 0, settle = 0, loadPeakMb = -1;
};

void ran(e2e::Session& s, const std::string& sql) {
  const e2e::Result r = s.run(sql);
  if (r.rc < 0) fail(sql + ": " + r.state + " " + r.error);
}

Systems& systems() {
  static const std::unique_ptr<Systems> made = [] {
    auto s = std::make_unique<Systems>();
    s->duck = duckanchor::duckOpen(nullptr, 0);
    if (!s->duck) fail("DuckDB absent: " + duckanchor::duckWhy());
    s->folder = std::make_unique<e2e::ServerFolder>();
    // The settings scripts/run writes (no request trace).
    std::ofstream(s->folder->settingsFile())
        << "[Connection CORVANE]\nPort=" << s->folder->port() << "\nBindAll=no\nHost=127.0.0.1\nTraceFile="
        << s->folder->path() << "/server.trc\nSqlTmpPath=" << s->folder->path()
        << "/tmp\n\n[Database corvane]\nDatabasePath=" << s->folder->path() << "/corvane\n";
    if (const char* cache = std::getenv("CORVANE_E2E_QUERY_CACHE")) s->folder->serverTokens = std::string("CP:") + cache;
    setenv("CORVANE", s->folder->corvaneVariable().c_str(), 1);
    s->server = std::make_unique<e2e::Server>(*s->folder);
    std::string why;
    gServer = s->server.get();
    if (!s->server->start(&why)) fail("start: " + why);
    if (s->session.login("DBA", "", &why) != 0) fail("login: " + why);
    e2e::Session& u = s->session;
    ran(u, "CREATE TABLE f (k INTEGER, v DECIMAL(12,2), x DOUBLE PRECISION, d DATE)");
    ran(u, "CREATE TABLE m (k INTEGER, name VARCHAR(20))");
    if (u.commit(&why) < 0) fail("commit: " + why);
    duckanchor::DuckDb& d = *s->duck;
    std::string err;
    if (!d.exec("CREATE TABLE f (k INTEGER, v DECIMAL(12,2), x DOUBLE, d DATE)", &err) ||
        !d.exec("CREATE TABLE m (k INTEGER, name VARCHAR(20))", &err))
      fail("DuckDB create: " + err);

    const std::string csv = s->folder->path() + "/f.csv";
    std::FILE* out = std::fopen(csv.c_str(), "w");
    if (out == nullptr) fail("cannot write " + csv);
    std::vector<int32_t> statuses;
    std::vector<e2e::Session::LoadColumn> dim = {{"K", 12, {}}, {"NAME", 21, {}}};
    std::string dimInsert = "INSERT INTO m VALUES ";
    for (int64_t k = 0; k < kGroups; k++) {
      dim[0].values.push_back(std::to_string(k));
      dim[1].values.push_back("name " + std::to_string(k));
      dimInsert += (k ? ", (" : "(") + std::to_string(k) + ", 'name " + std::to_string(k) + "')";
    }
    if (u.loadRows("M", dim, 65536, &statuses, &why) != 0 || u.commit(&why) < 0) fail("dimension load: " + why);
    if (!d.exec(dimInsert, &err)) fail("DuckDB dimension: " + err);
    for (int64_t first = 0; first < kFacts; first += kChunk) {
      const int64_t n = std::min(kChunk, kFacts - first);
      std::vector<e2e::Session::LoadColumn> cols = {{"K", 12, {}}, {"V", 16, {}}, {"X", 25, {}}, {"D", 10, {}}};
      for (auto& c : cols) c.values.reserve(static_cast<size_t>(n));
      char date[16];
      for (int64_t i = first; i < first + n; i++) {
        const Fact f = fact(i);
        cols[0].values.push_back(std::to_string(f.k));
        cols[1].values.push_back(f.v);
        cols[2].values.push_back(f.x);
        std::snprintf(date, sizeof date, "+%04d%02d%02d", f.y, f.m, f.d);
        cols[3].values.push_back(date);
        std::fprintf(out, "%lld,%s,%s,%04d-%02d-%02d\n", static_cast<long long>(f.k), f.v.c_str(), f.x.c_str(), f.y,
                     f.m, f.d);
      }
      statuses.clear();
      const auto t0 = Clock::now();
      if (u.loadRows("F", cols, 65536, &statuses, &why) != 0) fail("load at row " + std::to_string(first) + ": " + why);
      if (u.commit(&why) < 0) fail("commit: " + why);
      s->ourLoad += seconds(t0);
    }
    std::fclose(out);
    {
      // The server's peak resident set up to the end of its loads.
      std::ifstream status("/proc/" + std::to_string(s->server->pid()) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) s->loadPeakMb = std::atof(line.c_str() + 6) / 1024.0;
    }
    const auto t0 = Clock::now();
    if (!d.exec("COPY f FROM '" + csv + "' (HEADER false)", &err)) fail("DuckDB copy: " + err);
    s->duckLoad = seconds(t0);
    std::remove(csv.c_str());
    // A refused attach (-388) after a load would be retried by a user: the
    // first query does, and the time it waits is shown (none is expected).
    const auto t1 = Clock::now();
    for (;;) {
      const e2e::Result r = u.run("SELECT COUNT(*) FROM f");
      if (r.rc >= 0 && r.fetchRc >= 0) {
        if (r.data.size() != 1 || r.data[0][0] != std::to_string(kFacts)) fail("the fact count is not the load's");
        break;
      }
      if (r.rc != -388 || seconds(t1) > 300) fail("count: " + r.state + " " + r.error);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    s->settle = seconds(t1);
    return s;
  }();
  return *made;
}

int cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// A value both systems print alike: numbers to 9 significant digits (the
// sums of doubles differ in their last digits by the order of addition).
std::string normal(const std::string& v) {
  char* end = nullptr;
  const double x = std::strtod(v.c_str(), &end);
  if (v.empty() || end != v.c_str() + v.size()) return v;
  char b[48];
  std::snprintf(b, sizeof b, "%.9g", x);
  return b;
}

std::vector<std::string> normalRows(const std::vector<std::vector<std::string>>& rows, bool ordered) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); i++) line += (i ? "|" : "") + normal(row[i]);
    out.push_back(line);
  }
  if (!ordered) std::sort(out.begin(), out.end());
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Load(benchmark::State& st) {
  for (auto _ : st) {
    Systems& s = systems();
    st.counters["rows"] = static_cast<double>(kFacts);
    st.counters["corvane load s"] = s.ourLoad;
    st.counters["duckdb copy s"] = s.duckLoad;
    st.counters["corvane settle s"] = s.settle;
    st.counters["corvane peak MB"] = s.loadPeakMb;
    st.counters["corvane cache MiB"] = std::getenv("CORVANE_E2E_QUERY_CACHE") ? std::atof(std::getenv("CORVANE_E2E_QUERY_CACHE")) : 128;
    st.counters["corvane rows/s"] = static_cast<double>(kFacts) / s.ourLoad;
    st.counters["cores"] = cores();
  }
}
BENCHMARK(BM_Load)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Query(benchmark::State& st) {
  const std::string sql = kQueries[st.range(0)];
  const bool ordered = sql.find("ORDER BY") != std::string::npos;
  Systems& s = systems();
  std::vector<double> ours, many, one;
  std::vector<std::string> ourRows, duckRows;
  for (auto _ : st) {
    for (int rep = 0; rep < kRepetitions; rep++) {
      auto t0 = Clock::now();
      const e2e::Result r = s.session.run(sql);
      ours.push_back(seconds(t0));
      if (r.rc < 0 || r.fetchRc < 0) fail(sql + ": " + r.state + r.fetchState + " " + r.error + r.fetchError);
      ourRows = normalRows(r.data, ordered);
      for (int threads : {0, 1}) {
        std::string err;
        if (!s.duck->exec("SET threads = " + std::to_string(threads ? 1 : cores()), &err)) fail("DuckDB: " + err);
        duckanchor::Rows rows;
        t0 = Clock::now();
        if (!s.duck->rows(sql, &rows, &err)) fail("DuckDB " + sql + ": " + err);
        (threads ? one : many).push_back(seconds(t0));
        std::vector<std::vector<std::string>> texts;
        for (const auto& row : rows) {
          texts.emplace_back();
          for (const auto& v : row) texts.back().push_back(v.value_or("NULL"));
        }
        duckRows = normalRows(texts, ordered);
      }
    }
  }
  st.counters["rows"] = static_cast<double>(ourRows.size());
  st.counters["same rows"] = ourRows == duckRows ? 1 : 0;
  if (ourRows != duckRows)
    std::fprintf(stderr, "e2e_query_bench: query %lld answers differ: ours %s..., DuckDB's %s...\n",
                 static_cast<long long>(st.range(0)) + 1, ourRows.empty() ? "" : ourRows[0].c_str(),
                 duckRows.empty() ? "" : duckRows[0].c_str());
  st.counters["corvane ms"] = median(ours) * 1e3;
  st.counters["duckdb ms"] = median(many) * 1e3;
  st.counters["duckdb 1t ms"] = median(one) * 1e3;
  st.counters["x_duckdb"] = median(ours) / median(many);
  st.counters["x_duckdb_1t"] = median(ours) / median(one);
  st.counters["cores"] = cores();
}
BENCHMARK(BM_Query)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// A new database's start, its stop by SIGTERM and the start on the
// database it left, medians of 3.
void BM_StartAndStop(benchmark::State& st) {
  std::vector<double> fresh, again, stop;
  for (auto _ : st) {
    for (int rep = 0; rep < 3; rep++) {
      e2e::ServerFolder folder(true);
      for (int run = 0; run < 2; run++) {
        e2e::Server server(folder);
        std::string why;
        if (!server.start(&why)) fail("start: " + why);
        (run == 0 ? fresh : again).push_back(server.secondsToAccept());
        const auto t0 = Clock::now();
        if (server.stop(SIGTERM) != 0) fail("stop: " + server.standardError());
        stop.push_back(seconds(t0));
      }
    }
  }
  st.counters["new db s"] = median(fresh);
  st.counters["existing db s"] = median(again);
  st.counters["sigterm to exit s"] = median(stop);
}
BENCHMARK(BM_StartAndStop)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
