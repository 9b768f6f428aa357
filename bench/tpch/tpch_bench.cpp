// TPC-H as a user runs it: the generated files (scale factor
// CORVANE_TPCH_SF, 1 unless set) loaded with `corvload -j 4` into corvaned,
// the 22 queries through pyodbc (the system Python, unixODBC, our driver)
// over the loopback, beside DuckDB in this process over the same files,
// every answer checked whole against DuckDB's first.
//
// Two settings side by side, each server on its own copy of the loaded
// database: "MC:1" (CS:4096 MC:1) against DuckDB on one thread, "MC:4"
// (CS:4096 MC:4) against DuckDB on four. Each query runs once untimed on
// each (the data into the cache, the answers compared), then
// CORVANE_TPCH_ROUNDS (3) rounds, each running both settings in turn (ours
// then DuckDB's, the order reversed every other round): the best of each,
// their ratios, and each server's CPU time over the wall time of its rounds
// (its threads at work). At the end: the peak resident set of each
// corvaned since its start and of this process (DuckDB's, with the few MB
// of this program) during the queries; then the table rows of
// bench/FIGURES.md with the geometric means.
//
// CORVANE_TPCH_QUERIES picks queries ("1,6,14"); CORVANE_TPCH_DATA names a
// folder of files already generated at the scale factor (else they are
// made in the server's temporary folder and removed with it).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "bench/e2e/proc_stats.h"
#include "bench/e2e/pyodbc_client.h"
#include "bench/tpch/tpchgen.h"
#include "bench/tpch/tpchload.h"
#include "bench/tpch/tpchqueries.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Both servers, stopped on a failure.
e2e::Server* gServers[2] = {nullptr, nullptr};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tpch_bench: %s\n", what.c_str());
  for (e2e::Server* s : gServers)
    if (s != nullptr) {
      s->stop(SIGKILL, 10);
      std::fprintf(stderr, "corvaned's standard error:\n%s\n", s->standardError().substr(0, 20000).c_str());
    }
  std::abort();
}

struct Setting {
  const char* name;
  const char* tokens;
  int duckThreads;
};
const Setting kSettings[] = {{"MC:1", "CS:4096 MC:1", 1}, {"MC:4", "CS:4096 MC:4", 4}};

struct Figure {
  double ours = 0, duck = 0, cpu = 0;  // best seconds; server CPU over wall
};
std::map<std::pair<int, int>, Figure> gFigures;  // by setting, query
std::map<int, std::pair<double, double>> gPeaks;  // by setting: ours, DuckDB's MiB

// One setting's server on a database folder of its own.
struct Side {
  std::unique_ptr<e2e::ServerFolder> folder;
  std::unique_ptr<e2e::Server> server;
  std::unique_ptr<e2e::PyOdbc> odbc;

  void start(int k) {
    odbc.reset();
    if (server && server->stop(SIGTERM, 300) != 0) fail("stop: " + server->standardError());
    folder->serverTokens = kSettings[k].tokens;
    folder->writeRunSettings();
    server = std::make_unique<e2e::Server>(*folder);
    gServers[k] = server.get();
    std::string why;
    if (!server->start(&why, 600)) fail(std::string("start (") + kSettings[k].name + "): " + why);
  }
  void stop(int k) {
    odbc.reset();
    if (server && server->stop(SIGTERM, 300) != 0) fail("stop: " + server->standardError());
    server.reset();
    gServers[k] = nullptr;
  }
  e2e::PyOdbc& py() {
    if (!odbc) odbc = std::make_unique<e2e::PyOdbc>(*folder, VORNODBC_PATH);
    return *odbc;
  }
};

struct Systems {
  ~Systems() {
    for (int k = 0; k < 2; k++) side[k].stop(k);
  }
  Side side[2];
  std::unique_ptr<duckanchor::DuckDb> duck;
  std::string data;
  int duckThreads = 0;
  double generate = 0, loadOurs = 0, loadDuck = 0;

  void duckOn(int k) {
    if (duckThreads == kSettings[k].duckThreads) return;
    std::string err;
    if (!duck->exec("SET threads = " + std::to_string(kSettings[k].duckThreads), &err)) fail("DuckDB: " + err);
    duckThreads = kSettings[k].duckThreads;
  }
};

Systems& systems() {
  static const std::unique_ptr<Systems> made = [] {
    auto s = std::make_unique<Systems>();
    s->duck = duckanchor::duckOpen(nullptr, 1);
    if (!s->duck) fail("DuckDB absent: " + duckanchor::duckWhy());
    for (Side& d : s->side) d.folder = std::make_unique<e2e::ServerFolder>();
    const e2e::ServerFolder& first = *s->side[0].folder;
    setenv("CORVANE", first.corvaneVariable().c_str(), 1);
    const char* given = std::getenv("CORVANE_TPCH_DATA");
    s->data = given ? given : first.path() + "/tpch";
    if (!std::filesystem::exists(s->data + "/lineitem.tbl")) {
      const auto t0 = Clock::now();
      const tpch::Generated g = tpch::tpchGenerate(tpch::tpchScaleFactor(), s->data);
      if (!g.why.empty()) fail(g.why);
      s->generate = since(t0);
    }
    s->side[0].start(0);
    const std::string why =
        tpch::tpchLoadOurs(CORVLOAD_PATH, first.corvaneVariable(), s->data, {"-b", "-j", "4"}, &s->loadOurs);
    if (!why.empty()) fail(why);
    const auto t1 = Clock::now();
    if (const std::string w = tpch::tpchLoadDuck(*s->duck, s->data); !w.empty()) fail(w);
    s->loadDuck = since(t1);
    // The other setting's server gets a copy of the loaded database, so
    // both run side by side and their rounds alternate; both start after
    // the load (the loading server's memory, touched already, would favour
    // the first).
    s->side[0].stop(0);
    const std::string copy = s->side[1].folder->path() + "/corvane";
    std::error_code ec;
    std::filesystem::remove_all(copy, ec);
    std::filesystem::copy(first.path() + "/corvane", copy, std::filesystem::copy_options::recursive, ec);
    if (ec) fail("copy of the database: " + ec.message());
    for (int k = 0; k < 2; k++) s->side[k].start(k);
    return s;
  }();
  return *made;
}

double duckRun(duckanchor::DuckDb& d, const std::string& sql, tpch::Answer* out) {
  std::string err;
  const double t = tpch::tpchDuckRows(d, sql, out, &err);
  if (t < 0) fail("DuckDB " + sql + ": " + err);
  return t;
}

double oursRun(Side& s, const std::string& sql, tpch::Answer* out) {
  const double t = s.py().run(sql, out);
  if (t < 0) fail("pyodbc ended on: " + sql + " (its error on the benchmark's standard error)");
  return t;
}

// Both settings in turn within each round (ours, then DuckDB on as many
// threads), the order reversed every other round, so a change of the
// machine's load meets both alike.
void BM_Tpch(benchmark::State& st, int number) {
  Systems& s = systems();
  const tpch::Params p = tpch::tpchParams(0, tpch::tpchScaleFactor());
  const tpch::Query q = tpch::tpchQueries(p, tpch::Dialect::kOurs)[static_cast<size_t>(number - 1)];
  const tpch::Query d = tpch::tpchQueries(p, tpch::Dialect::kDuckDb)[static_cast<size_t>(number - 1)];
  tpch::Answer ours, theirs;
  for (const std::string& sql : d.before)
    if (!s.duck->exec(sql)) fail("DuckDB: " + sql);
  duckRun(*s.duck, d.text, &theirs);
  for (int k = 0; k < 2; k++) {
    for (const std::string& sql : q.before) oursRun(s.side[k], sql, &ours);
    oursRun(s.side[k], q.text, &ours);
    if (const std::string diff = tpch::tpchCompare(ours, theirs, q.ordered); !diff.empty()) {
      std::fprintf(stderr, "tpch_bench: Q%d %s: %s\n", number, kSettings[k].name, diff.c_str());
      st.SkipWithError("answer differs from DuckDB's");
    }
  }
  Figure f[2] = {{1e30, 1e30, 0}, {1e30, 1e30, 0}};
  double wall[2] = {0, 0}, cpu[2] = {0, 0};
  for (auto _ : st) {
    for (int i = 0; i < tpch::tpchRounds(); i++)
      for (int j = 0; j < 2; j++) {
        const int k = i % 2 == 0 ? j : 1 - j;
        Side& side = s.side[k];
        const double c0 = procstats::processCpu(side.server->pid());
        const double x = oursRun(side, q.text, &ours);
        cpu[k] += procstats::processCpu(side.server->pid()) - c0;
        wall[k] += x;
        s.duckOn(k);
        const double y = duckRun(*s.duck, d.text, &theirs);
        f[k].ours = std::min(f[k].ours, x);
        f[k].duck = std::min(f[k].duck, y);
      }
    st.SetIterationTime(f[0].ours);
  }
  for (int k = 0; k < 2; k++) {
    f[k].cpu = wall[k] > 0 ? cpu[k] / wall[k] : 0;
    gFigures[{k, number}] = f[k];
    for (const std::string& sql : q.after) oursRun(s.side[k], sql, &ours);
  }
  for (const std::string& sql : d.after)
    if (!s.duck->exec(sql)) fail("DuckDB: " + sql);
  st.SetLabel("Q" + std::to_string(number));
  for (int k = 0; k < 2; k++) {
    const std::string n = k == 0 ? "mc1_" : "mc4_";
    st.counters[n + "ours_ms"] = f[k].ours * 1e3;
    st.counters[n + "duck_ms"] = f[k].duck * 1e3;
    st.counters[n + "ratio"] = f[k].ours / f[k].duck;
  }
  st.counters["mc1_over_mc4"] = f[0].ours / f[1].ours;
}

// Each server's peak since its start (both started after the load) and
// this process's (DuckDB's, with the few MB of this program) since the
// figures began.
void BM_Peak(benchmark::State& st) {
  Systems& s = systems();
  for (auto _ : st) {
  }
  const double duck = procstats::peakMb(getpid());
  for (int k = 0; k < 2; k++) {
    const double ours = procstats::peakMb(s.side[k].server->pid());
    gPeaks[k] = {ours, duck};
    st.counters[std::string(k == 0 ? "mc1" : "mc4") + "_peak_MiB"] = ours;
  }
  st.counters["duck_process_peak_MiB"] = duck;
}

void BM_Start(benchmark::State& st) {
  Systems& s = systems();
  for (auto _ : st) {
  }
  procstats::resetPeak(getpid());
  st.counters["generate_s"] = s.generate;
  st.counters["corvload_s"] = s.loadOurs;
  st.counters["duck_copy_s"] = s.loadDuck;
}

// The table rows of bench/FIGURES.md.
void BM_Summary(benchmark::State& st, std::vector<int> numbers) {
  for (auto _ : st) {
  }
  char date[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  double logs[2] = {0, 0}, speedup = 0, sums[2][2] = {{0, 0}, {0, 0}};
  std::printf("\n| query | ours MC:1 ms | DuckDB 1 thread ms | ratio | CPU/wall | ours MC:4 ms | DuckDB 4 threads ms | "
              "ratio | CPU/wall | MC:1 / MC:4 | date |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  int n = 0;
  for (int q : numbers) {
    const Figure a = gFigures[{0, q}], b = gFigures[{1, q}];
    if (a.duck <= 0 || b.duck <= 0) continue;
    n++;
    logs[0] += std::log(a.ours / a.duck);
    logs[1] += std::log(b.ours / b.duck);
    speedup += std::log(a.ours / b.ours);
    sums[0][0] += a.ours, sums[0][1] += a.duck, sums[1][0] += b.ours, sums[1][1] += b.duck;
    std::printf("| Q%d | %.1f | %.1f | %.2fx | %.2f | %.1f | %.1f | %.2fx | %.2f | %.2fx | %s |\n", q, a.ours * 1e3,
                a.duck * 1e3, a.ours / a.duck, a.cpu, b.ours * 1e3, b.duck * 1e3, b.ours / b.duck, b.cpu,
                a.ours / b.ours, date);
  }
  if (n == 0) return;
  std::printf("| geometric mean | | | %.2fx | | | | %.2fx | | %.2fx | %s |\n", std::exp(logs[0] / n),
              std::exp(logs[1] / n), std::exp(speedup / n), date);
  std::printf("| sum of best times | %.0f | %.0f | | | %.0f | %.0f | | | | %s |\n", sums[0][0] * 1e3,
              sums[0][1] * 1e3, sums[1][0] * 1e3, sums[1][1] * 1e3, date);
  for (const auto& [k, peak] : gPeaks)
    std::printf("| peak resident set %s, MiB | %.0f | %.0f | %.2fx | | | | | | | %s |\n", kSettings[k].name,
                peak.first, peak.second, peak.first / peak.second, date);
  st.counters["geomean_ratio_mc1"] = std::exp(logs[0] / n);
  st.counters["geomean_ratio_mc4"] = std::exp(logs[1] / n);
  st.counters["geomean_mc1_over_mc4"] = std::exp(speedup / n);
}


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<int> numbers = tpch::tpchChosen();
  benchmark::RegisterBenchmark("BM_TpchStart", BM_Start)->Iterations(1);
  for (int q : numbers)
    benchmark::RegisterBenchmark(("BM_Tpch/Q" + std::to_string(q)).c_str(), BM_Tpch, q)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_TpchPeak", BM_Peak)->Iterations(1);
  benchmark::RegisterBenchmark("BM_TpchSummary", BM_Summary, numbers)->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
