// The import task's loader script for 1,000 delimited columns mapped to a
// new table, against a hand-written std::string builder of the same text in
// one loop (target 2x). The relation checks are not timed; the generator's
// own refusal checks (names, paths) are.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tasks/flatimporttask/flatimporttask.h"

namespace {

constexpr int kColumns = 1000;

// A registry of the program's own, removed when it ends.
struct Registry {
  Registry() : dir("/tmp/tyldgen_bench_" + std::to_string(::getpid())) {
    std::filesystem::create_directories(dir);
    setenv("CORVANE_REGISTRY", dir.c_str(), 1);
  }
  ~Registry() { std::filesystem::remove_all(dir); }
  std::string dir;
};

std::string Name(int i) { return "Column" + std::to_string(i); }

void Build(CFFImportTask& t) {
  CFlatFileInfo& info = t.GetFlatFileInfo();
  info.GetFileNames().Add("/data/orders.csv");
  info.SetDelimited(1);
  for (int i = 0; i < kColumns; ++i) {
    CFlatFileColumn c;
    c.m_nameID.SetName(Name(i).c_str());
    c.m_endDelimiter.Set(CString(i + 1 < kColumns ? "," : "\r\n"));
    info.m_columns.Add(c);
  }
  t.GetTableD().SetSchemaName("S");
  t.GetTableD().SetName("ORDERS");
  t.InitColumnRelates();
}

// The same text, written out by hand.
std::string Reference() {
  std::string s = "IMPORT\n\t@\"/data/orders.csv\"\n{\n\nRECORD\n{\n";
  for (int i = 0; i < kColumns; ++i) s += "\t" + Name(i) + (i + 1 < kColumns ? " * \\,\n" : " * \\x0D\\x0A\n");
  s += "}\n\nTABLE \"S\".\"ORDERS\"\n{\n";
  const size_t width = Name(kColumns - 1).size();
  for (int i = 0; i < kColumns; ++i) {
    const std::string name = Name(i);
    s += "\t" + name;
    s.append(width + 1 - name.size(), ' ');
    s += name + "\n";
  }
  s += "}\n\n}\n";
  return s;
}

void BM_StdStringBuilder(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = Reference();
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdStringBuilder)->Unit(benchmark::kMicrosecond);

void BM_GetTYLDScriptEx(benchmark::State& state) {
  static Registry registry;
  CFFImportTask t;
  Build(t);
  CString out;
  if (!t.GetTYLDScriptEx(out, false, false) || out.str() != Reference()) {
    state.SkipWithError("the generated script differs from the reference");
    return;
  }
  for (auto _ : state) {
    t.GetTYLDScriptEx(out, false, false);
    benchmark::DoNotOptimize(out.GetString());
  }
}
BENCHMARK(BM_GetTYLDScriptEx)->Unit(benchmark::kMicrosecond);

}  // namespace
