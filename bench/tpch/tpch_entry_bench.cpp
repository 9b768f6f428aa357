// TPC-H through the request entry: the files (scale factor CORVANE_TPCH_SF,
// 1 unless set; CORVANE_TPCH_DATA names a folder of files already made)
// loaded as bench_tpch loads them (`corvload -j 4` into a corvaned of its
// own, stopped after), then the loaded database opened in this process by
// the request entry over the real layers (a copy in the fixture's folder),
// with CS:4096 MC:1 and then, the layer restarted, CS:4096 MC:4. Each
// query is run by command 23 and its rows fetched one at a time as texts
// (command 4), beside DuckDB in this process on the same files on one
// thread, then four. Each answer is checked whole against DuckDB's first,
// then CORVANE_TPCH_ROUNDS (3) rounds, ours then DuckDB's: the best of
// each and their ratio; the table rows of bench/FIGURES.md at the end.
// No peak memory here: the engine and DuckDB share this process.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "bench/tpch/tpchgen.h"
#include "bench/tpch/tpchload.h"
#include "bench/tpch/tpchqueries.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

e2e::Server* gLoader = nullptr;  // the loading server while it runs

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tpch_entry_bench: %s\n", what.c_str());
  if (gLoader != nullptr) gLoader->stop(SIGKILL, 10);
  std::abort();
}

struct Setting {
  const char* name;
  const char* tokens;
  int duckThreads;
};
const Setting kSettings[] = {{"MC:1", "CS:4096 MC:1", 1}, {"MC:4", "CS:4096 MC:4", 4}};

struct Figure {
  double ours = 0, duck = 0;  // best seconds
};
std::map<std::pair<int, int>, Figure> gFigures;  // by setting, query

// A row fetched in the client types a user's program reads the described
// columns in: integers as 8-byte integers, decimals packed at their
// described length, dates as year, month and day, approximate numbers as
// doubles, the rest as texts of up to kText bytes; each made a text.
constexpr int kText = 256;
struct Row {
  explicit Row(api_test::Area& cols)
      : n(cols.d()->sqld), area(n), data(static_cast<size_t>(n), std::string(kText + 8, '\0')) {
    for (int i = 0; i < n; i++) {
      sqlvar* v = area.var(i);
      const int16_t t = cols.var(i)->sqltype;
      v->sqltype = t == 1 || t == 2 || t == 21 ? 2 : t == 3 || t == 15 || t == 5 ? 3 : t == 8 || t == 4 ? t : 6;
      v->sqllen = v->sqltype == 8 ? cols.var(i)->sqllen : v->sqltype == 6 ? kText : v->sqltype == 4 ? 6 : 8;
      v->sqldata = data[static_cast<size_t>(i)].data();
      v->sqlind = &area.ind[static_cast<size_t>(i)];
    }
  }
  std::string text(int i) {
    if (area.ind[static_cast<size_t>(i)] < 0) return "NULL";
    const sqlvar* v = area.var(i);
    const char* p = data[static_cast<size_t>(i)].data();
    char b[96];
    switch (v->sqltype) {
      case 2: {
        int64_t x;
        std::memcpy(&x, p, 8);
        return std::to_string(x);
      }
      case 3: {
        double x;
        std::memcpy(&x, p, 8);
        std::snprintf(b, sizeof b, "%.15g", x);
        return b;
      }
      case 8:
        if (xdectos(reinterpret_cast<const uint8_t*>(p), v->sqllen, b) != 0) return "?";
        return b;
      case 4: {
        int16_t ymd[3];
        std::memcpy(ymd, p, 6);
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", ymd[0], ymd[1], ymd[2]);
        return b;
      }
      default: {
        std::string s(p, kText);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
      }
    }
  }
  int n;
  api_test::Area area;
  std::vector<std::string> data;
};

struct Systems {
  std::unique_ptr<api_test::Server> server;
  std::unique_ptr<api_test::Session> session;
  std::unique_ptr<duckanchor::DuckDb> duck;
  int setting = -1;
  double loadOurs = 0, loadDuck = 0;

  // The DBA's session on the layer allocated with setting k's tokens.
  void start(int k) {
    if (setting == k) return;
    session.reset();
    server->setTokens(kSettings[k].tokens);
    if (setting >= 0) {
      server->restart();
    } else {
      if (server->allocate() != 256) fail("allocation: " + server->hard());
      server->startUp();
      // The layer was made with the first setting's tokens: another (a
      // run filtered to it) takes effect at a restart.
      if (k != 0) server->restart();
    }
    const int64_t dba = server->login("DBA", "");
    if (dba < 0 || server->open(dba) < 0) fail("login: " + server->hard());
    session = std::make_unique<api_test::Session>(dba);
    setting = k;
    std::string err;
    if (!duck->exec("SET threads = " + std::to_string(kSettings[k].duckThreads), &err)) fail("DuckDB: " + err);
  }
};

// Ended in main, while the layer's own exit handlers have not run yet.
std::unique_ptr<Systems> gSystems;

Systems& systems() {
  if (gSystems) return *gSystems;
  gSystems = [] {
    auto s = std::make_unique<Systems>();
    s->duck = duckanchor::duckOpen(nullptr, 1);
    if (!s->duck) fail("DuckDB absent: " + duckanchor::duckWhy());
    e2e::ServerFolder folder;
    const char* given = std::getenv("CORVANE_TPCH_DATA");
    const std::string data = given ? given : folder.path() + "/tpch";
    if (!std::filesystem::exists(data + "/lineitem.tbl")) {
      const tpch::Generated g = tpch::tpchGenerate(tpch::tpchScaleFactor(), data);
      if (!g.why.empty()) fail(g.why);
    }
    {
      // The load's session and corvload find the server by the variable;
      // the layer in this process has its own settings after.
      setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
      folder.serverTokens = kSettings[0].tokens;
      folder.writeRunSettings();
      e2e::Server loader(folder);
      gLoader = &loader;
      std::string why;
      if (!loader.start(&why, 600)) fail("start: " + why);
      why = tpch::tpchLoadOurs(CORVLOAD_PATH, folder.corvaneVariable(), data, {"-b", "-j", "4"}, &s->loadOurs);
      if (!why.empty()) fail(why);
      if (loader.stop(SIGTERM, 300) != 0) fail("stop: " + loader.standardError());
      gLoader = nullptr;
      unsetenv("CORVANE");
    }
    const auto t1 = Clock::now();
    if (const std::string w = tpch::tpchLoadDuck(*s->duck, data); !w.empty()) fail(w);
    s->loadDuck = since(t1);
    s->server = std::make_unique<api_test::Server>(folder.path() + "/corvane", kSettings[0].tokens);
    return s;
  }();
  return *gSystems;
}

// A statement without rows, committed.
void statement(api_test::Session& u, const std::string& sql) {
  if (u.command(sql) < 0 || u.commit() < 0) fail(sql + ": " + u.diag());
}

double oursRun(api_test::Session& u, const std::string& sql, tpch::Answer* out) {
  out->clear();
  const auto t0 = Clock::now();
  const int64_t qd = u.command(sql);
  if (qd < 0) fail(sql + ": " + u.diag());
  api_test::Area cols(32);
  if (u.onQuery(27, qd, cols.d()) < 0) fail("describe: " + u.diag());
  Row row(cols);
  const int n = row.n;
  for (;;) {
    const int64_t rc = u.onQuery(4, qd, row.area.d());
    if (rc == 100) break;
    if (rc < 0) fail("fetch: " + u.diag());
    out->emplace_back();
    for (int i = 0; i < n; i++) out->back().push_back(row.text(i));
  }
  if (u.onQuery(1, qd) < 0) fail("close: " + u.diag());
  return since(t0);
}

double duckRun(duckanchor::DuckDb& d, const std::string& sql, tpch::Answer* out) {
  std::string err;
  const double t = tpch::tpchDuckRows(d, sql, out, &err);
  if (t < 0) fail("DuckDB " + sql + ": " + err);
  return t;
}

void BM_TpchEntry(benchmark::State& st, int setting, int number) {
  Systems& s = systems();
  s.start(setting);
  api_test::Session& u = *s.session;
  const tpch::Params p = tpch::tpchParams(0, tpch::tpchScaleFactor());
  const tpch::Query q = tpch::tpchQueries(p, tpch::Dialect::kOurs)[static_cast<size_t>(number - 1)];
  const tpch::Query d = tpch::tpchQueries(p, tpch::Dialect::kDuckDb)[static_cast<size_t>(number - 1)];
  tpch::Answer ours, theirs;
  for (const std::string& sql : q.before) statement(u, sql);
  for (const std::string& sql : d.before)
    if (!s.duck->exec(sql)) fail("DuckDB: " + sql);
  oursRun(u, q.text, &ours);
  duckRun(*s.duck, d.text, &theirs);
  if (const std::string diff = tpch::tpchCompare(ours, theirs, q.ordered); !diff.empty()) {
    std::fprintf(stderr, "tpch_entry_bench: Q%d: %s\n", number, diff.c_str());
    st.SkipWithError("answer differs from DuckDB's");
  }
  Figure f{1e30, 1e30};
  for (auto _ : st) {
    for (int i = 0; i < tpch::tpchRounds(); i++) {
      f.ours = std::min(f.ours, oursRun(u, q.text, &ours));
      f.duck = std::min(f.duck, duckRun(*s.duck, d.text, &theirs));
    }
    st.SetIterationTime(f.ours);
  }
  gFigures[{setting, number}] = f;
  for (const std::string& sql : q.after) statement(u, sql);
  for (const std::string& sql : d.after)
    if (!s.duck->exec(sql)) fail("DuckDB: " + sql);
  st.SetLabel("Q" + std::to_string(number) + " " + kSettings[setting].name);
  st.counters["ours_ms"] = f.ours * 1e3;
  st.counters["duck_ms"] = f.duck * 1e3;
  st.counters["ratio"] = f.ours / f.duck;
}

void BM_Summary(benchmark::State& st, std::vector<int> numbers) {
  for (auto _ : st) {
  }
  char date[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  double logs[2] = {0, 0}, speedup = 0;
  std::printf("\n| query | request entry MC:1 ms | DuckDB 1 thread ms | ratio | request entry MC:4 ms | "
              "DuckDB 4 threads ms | ratio | MC:1 / MC:4 | date |\n|---|---|---|---|---|---|---|---|---|\n");
  int n = 0;
  for (int q : numbers) {
    const Figure a = gFigures[{0, q}], b = gFigures[{1, q}];
    if (a.duck <= 0 || b.duck <= 0) continue;
    n++;
    logs[0] += std::log(a.ours / a.duck);
    logs[1] += std::log(b.ours / b.duck);
    speedup += std::log(a.ours / b.ours);
    std::printf("| Q%d | %.1f | %.1f | %.2fx | %.1f | %.1f | %.2fx | %.2fx | %s |\n", q, a.ours * 1e3, a.duck * 1e3,
                a.ours / a.duck, b.ours * 1e3, b.duck * 1e3, b.ours / b.duck, a.ours / b.ours, date);
  }
  if (n == 0) return;
  std::printf("| geometric mean | | | %.2fx | | | %.2fx | %.2fx | %s |\n", std::exp(logs[0] / n),
              std::exp(logs[1] / n), std::exp(speedup / n), date);
  st.counters["geomean_ratio_mc1"] = std::exp(logs[0] / n);
  st.counters["geomean_ratio_mc4"] = std::exp(logs[1] / n);
  st.counters["geomean_mc1_over_mc4"] = std::exp(speedup / n);
}


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<int> numbers = tpch::tpchChosen();
  for (int k = 0; k < 2; k++)
    for (int q : numbers)
      benchmark::RegisterBenchmark(("BM_TpchEntry/" + std::string(kSettings[k].name) + "/Q" + std::to_string(q)).c_str(),
                                   BM_TpchEntry, k, q)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_TpchEntrySummary", BM_Summary, numbers)->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gSystems) {
    gSystems->session.reset();
    gSystems.reset();
  }
  return 0;
}
