// A table description from a 10 MiB DDL file of 20,000 tables, asking for
// the last one, through DCL_Begin (file read, parse, description) against a
// CliSqlNextToken loop over the same text in memory. Counter "ratio": our
// time over the anchor's, both measured in this run.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "client/library/clisupport.h"
#include "loader/columnload/columnload.h"

using namespace loader;

namespace {

// Builds the DDL text once, writes it to a temporary file and times two readers of it with
// Seconds, which runs its callable between two steady_clock readings. Each benchmark pass runs
// both readers in turn and adds to two running sums, so the reported ratio is one of totals over
// the passes.
template <typename F>
double Seconds(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string MakeDdl() {
  std::string text = "SET SCHEMA BENCH;\nCREATE DOMAIN AMOUNTS DECIMAL(12, 2);\n";
  char line[128];
  for (int t = 0; t < 20000; t++) {
    snprintf(line, sizeof line, "CREATE TABLE T%05d (\n  ID INTEGER NOT NULL,\n", t);
    text += line;
    for (int c = 0; c < 24; c++) {
      snprintf(line, sizeof line, "  COL_%02d %s,\n", c, c % 3 == 0 ? "VARCHAR(40)" : c % 3 == 1 ? "AMOUNTS" : "DATE");
      text += line;
    }
    text += "  NOTE CHAR(8) -- the last column\n);\n";
  }
  return text;
}

void BM_DdlLastTableVsTokenLoop(benchmark::State& state) {
  std::string text = MakeDdl();
  char path[] = "/tmp/dcl_ddl_benchXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) abort();
  close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before DCL_Begin opens it by path.
  std::ofstream(path) << text;
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    ours += Seconds([&] {
      SESSION_PARAMS s{};
      DCL_PARAMS p{};
      p.Flags = kDclImport | kDclDdlFile;
      p.szTable = "BENCH.T19999";
      p.szDDLFile = path;
      // 26 is ID, the 24 COL_ columns and NOTE; any other count aborts the run.
      if (DCL_Begin(&s, nullptr, &p) != kDclOk || s.Table->NbColumns != 26) abort();
      DCL_End(&s);
    });
    anchor += Seconds([&] {
      char token[kCliTokenTextSize];
      int32_t pos = 0, n = 0;
      for (int32_t kind;;) {
        kind = CliSqlNextToken(token, text.c_str(), &pos);
        if (kind < 0) abort();
        // An end token alone does not finish the loop: pos must also stand on the string's
        // terminating NUL. An end token met earlier is counted and scanning goes on.
        if (kind == kCliTokenEnd && text[static_cast<size_t>(pos)] == '\0') break;
        n++;
      }
      benchmark::DoNotOptimize(n);
    });
  }
  unlink(path);
  state.counters["ratio"] = ours / anchor;
  state.counters["ours_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
  state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_DdlLastTableVsTokenLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
