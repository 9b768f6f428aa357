// corvload as a user runs it against corvaned over the loopback, beside
// DuckDB and SQLite loading the same file: a generated CSV of 10 columns
// (12,000,000 rows, about 1 GiB; CORVANE_LOADER_E2E_ROWS sets another
// count) loaded row-wise (-twophase), column at a time (the default) and
// three-phase with 8 threads (-k 8) into a fresh table each, committed and
// counted; DuckDB's CREATE TABLE AS SELECT * FROM read_csv (in process,
// materialised as a table) and the sqlite3 program's .import into a table
// of the same types. One run of each on the same file; wall seconds, MB/s
// and the ratios. A system that is absent is left out.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "bench/e2e/proc_stats.h"
#include "bench/loader_e2e_rows.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using procstats::peakMb;
using procstats::processCpu;
using procstats::resetPeak;

using Clock = std::chrono::steady_clock;
const int64_t kRows =
    std::getenv("CORVANE_LOADER_E2E_ROWS") ? std::atoll(std::getenv("CORVANE_LOADER_E2E_ROWS")) : 12000000;
constexpr const char* kTable =
    "(k INTEGER NOT NULL, a INTEGER, b INTEGER, c SMALLINT, v DECIMAL(12,2), w DECIMAL(10,3), x DOUBLE PRECISION, "
    "d DATE, s VARCHAR(20), t VARCHAR(12))";
constexpr const char* kSqliteTable =
    "CREATE TABLE t (k INTEGER NOT NULL, a INTEGER, b INTEGER, c SMALLINT, v DECIMAL(12,2), w DECIMAL(10,3), "
    "x DOUBLE, d DATE, s VARCHAR(20), t VARCHAR(12));";

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

e2e::Server* gServer = nullptr;
std::vector<std::string> gFirstSums;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "loader_e2e_bench: %s\n", what.c_str());
  if (gServer != nullptr) {
    gServer->stop(SIGKILL, 10);
    std::fprintf(stderr, "corvaned's standard error:\n%s\n", gServer->standardError().c_str());
  }
  std::abort();
}

// The file, row i from the seed; its size in bytes.
int64_t generate(const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) fail("cannot write " + path);
  std::vector<char> buffer(1 << 22);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  char line[256];
  for (int64_t i = 1; i <= kRows; i++) {
    const int n = loader_e2e_row(i, line, sizeof line);
    std::fwrite(line, 1, static_cast<size_t>(n), out);
  }
  std::fclose(out);
  return static_cast<int64_t>(std::filesystem::file_size(path));
}

void ran(e2e::Session& s, const std::string& sql) {
  const e2e::Result r = s.run(sql);
  if (r.rc < 0) fail(sql + ": " + r.state + " " + r.error);
}

struct Figure {
  std::string name;
  double seconds = -1;
  double loaderCpu = -1, serverCpu = -1;  // user+system seconds during the load
  double serverPeakMb = -1;                // corvaned's peak resident set during the load
};

// This program's children's user+system seconds so far.
double childrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_LoadCsv(benchmark::State& st) {
  std::vector<Figure> figures;
  int64_t bytes = 0;
  for (auto _ : st) {
    e2e::ServerFolder folder;
    // CORVANE_LOADER_E2E_SERVER gives the server more tokens ("CP:4096").
    if (const char* tokens = std::getenv("CORVANE_LOADER_E2E_SERVER")) folder.serverTokens = tokens;
    setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
    e2e::Server server(folder);
    gServer = &server;
    std::string why;
    if (!server.start(&why)) fail("start: " + why);
    const std::string dir = folder.path() + "/work";
    std::filesystem::create_directory(dir);
    const std::string csv = dir + "/f.csv";
    bytes = generate(csv);
    std::FILE* ctl = std::fopen((dir + "/x.ctl").c_str(), "w");
    if (ctl == nullptr) fail("cannot write the control script");
    std::fputs(
        "IMPORT @f.csv { RECORD {\n k * ,\n a * ,\n b * ,\n c * ,\n v * ,\n w * ,\n x * ,\n d * ,\n s * ,\n"
        " t * \\n\n}\n TABLE t { k k a a b b c c v v w w x x d d s s t t } }\n",
        ctl);
    std::fclose(ctl);
    struct Path {
      const char* name;
      std::vector<std::string> options;
    } paths[] = {{"corvload row-wise", {"-twophase"}}, {"corvload CaaT", {}}, {"corvload -k 8", {"-k", "8"}}};
    // CORVANE_LOADER_E2E_PATHS picks paths by the words after "corvload "
    // ("row-wise", "CaaT", "-k 8"); CORVANE_LOADER_E2E_WRAP prefixes the
    // loader's command (strace -f -c -o f, perf record -g); with
    // CORVANE_LOADER_E2E_BEFORE naming another corvload (an earlier build)
    // each path runs with it first, on the same file and server.
    const char* only = std::getenv("CORVANE_LOADER_E2E_PATHS");
    const char* wrap = std::getenv("CORVANE_LOADER_E2E_WRAP");
    std::vector<std::pair<std::string, std::string>> programs{{"", CORVLOAD_PATH}};
    if (const char* before = std::getenv("CORVANE_LOADER_E2E_BEFORE"))
      programs.insert(programs.begin(), {" before", before});
    std::vector<std::string>& firstSums = gFirstSums;
    firstSums.clear();
    for (const Path& p : paths)
      for (const auto& [suffix, program] : programs) {
        if (only != nullptr && std::string(only).find(std::string(p.name).substr(9)) == std::string::npos) continue;
        const std::string name = p.name + suffix;
        {
          e2e::Session s;
          if (s.login("DBA", "", &why) != 0) fail("login: " + why);
          if (s.run("DROP TABLE t").rc < 0) s.rollback();  // none the first time
          ran(s, std::string("CREATE TABLE t ") + kTable);
          if (s.commit(&why) < 0) fail("commit: " + why);
        }
        std::string line = "cd '" + dir + "' && exec " + (wrap != nullptr ? wrap : "") + " '" + program + "' -b -r";
        for (const std::string& o : p.options) line += " '" + o + "'";
        line += " CORVANE corvane dba/ x.ctl";
        std::string out;
        resetPeak(server.pid());
        const double server0 = processCpu(server.pid()), loader0 = childrenCpu();
        const auto t0 = Clock::now();
        const int status =
            e2e::RunProgram("/bin/sh", {"-c", line}, "", {"CORVANE=" + folder.corvaneVariable()}, &out, 7200);
        const double took = seconds(t0);
        const double serverCpu = processCpu(server.pid()) - server0, loaderCpu = childrenCpu() - loader0;
        const double serverPeak = peakMb(server.pid());
        if (status != 0) fail(name + " exit " + std::to_string(status) + ":\n" + out.substr(0, 4000));
        e2e::Session s;
        if (s.login("DBA", "", &why) != 0) fail("login: " + why);
        const e2e::Result r = s.run("SELECT COUNT(*) FROM t");
        if (r.rc < 0 || r.data.size() != 1 || r.data[0][0] != std::to_string(kRows))
          fail(name + ": the count is not the file's");
        // Every path and build stores the same values.
        const e2e::Result sums = s.run(
            "SELECT SUM(k), SUM(a), SUM(b), SUM(c), SUM(v), SUM(w), SUM(x), MIN(d), MAX(d), MIN(s), MAX(s), MIN(t), "
            "MAX(t), COUNT(DISTINCT s) FROM t");
        if (sums.rc < 0 || sums.data.size() != 1) fail(name + ": the check query: " + sums.state + " " + sums.error);
        if (firstSums.empty()) firstSums = sums.data[0];
        if (sums.data[0] != firstSums) fail(name + ": the loaded values differ from the first load's");
        figures.push_back({name, took, loaderCpu, serverCpu, serverPeak});
      }
    server.stop(SIGTERM);
    gServer = nullptr;

    if (auto duck = duckanchor::duckOpen(nullptr, 0)) {
      std::string err;
      resetPeak(getpid());
      const auto t0 = Clock::now();
      if (!duck->exec("CREATE TABLE t AS SELECT * FROM read_csv('" + csv + "')", &err)) fail("DuckDB: " + err);
      const double took = seconds(t0);
      // In process: this program's peak, the benchmark's own few MB included.
      st.counters["DuckDB read_csv CTAS peak MB"] = peakMb(getpid());
      figures.push_back({"DuckDB read_csv CTAS", took});
    } else {
      std::fprintf(stderr, "loader_e2e_bench: DuckDB left out: %s\n", duckanchor::duckWhy().c_str());
    }
    if (access("/usr/bin/sqlite3", X_OK) == 0) {
      const std::string db = dir + "/f.db";
      std::string out;
      if (e2e::RunProgram("/usr/bin/sqlite3", {db, kSqliteTable}, "", {}, &out, 60) != 0) fail("sqlite3: " + out);
      const auto t0 = Clock::now();
      if (e2e::RunProgram("/usr/bin/sqlite3", {db, ".import --csv " + csv + " t"}, "", {}, &out, 7200) != 0)
        fail("sqlite3 .import: " + out);
      figures.push_back({"sqlite3 .import", seconds(t0)});
    } else {
      std::fprintf(stderr, "loader_e2e_bench: sqlite3 left out (not installed)\n");
    }
  }
  // The check query's answer, to compare runs of two builds.
  std::string label;
  for (const std::string& v : gFirstSums) label += (label.empty() ? "" : " ") + v;
  st.SetLabel(label);
  st.counters["rows"] = static_cast<double>(kRows);
  st.counters["MB"] = static_cast<double>(bytes) / 1e6;
  double duck = -1, lite = -1;
  for (const Figure& f : figures) {
    if (f.name.rfind("DuckDB", 0) == 0) duck = f.seconds;
    if (f.name.rfind("sqlite3", 0) == 0) lite = f.seconds;
  }
  for (const Figure& f : figures) {
    st.counters[f.name + " s"] = f.seconds;
    st.counters[f.name + " MB/s"] = static_cast<double>(bytes) / 1e6 / f.seconds;
    if (f.name.rfind("corvload", 0) != 0) continue;
    st.counters[f.name + " loader cpu s"] = f.loaderCpu;
    st.counters[f.name + " server cpu s"] = f.serverCpu;
    st.counters[f.name + " server peak MB"] = f.serverPeakMb;
    if (duck > 0) st.counters[f.name + " x_duckdb"] = f.seconds / duck;
    if (lite > 0) st.counters[f.name + " x_sqlite"] = f.seconds / lite;
  }
}
BENCHMARK(BM_LoadCsv)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
