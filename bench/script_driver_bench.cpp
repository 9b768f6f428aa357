// The script driver over a 100 MB CSV file of 8 columns (2 computed by
// expressions) against Python's csv.reader over the same file
// (script_cut_bench.py, its best of three passes after each of ours, medians
// of both); LOOKUP of 1,000,000 keys on a memory store of 1,000,000 rows
// against std::lower_bound over the sorted keys.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/script.h"
#include "loader/script/userlib.h"

namespace {

using namespace loader;

// A folder with the data file and the scripts, made once.
struct Fixture {
  std::string dir;
  int64_t rows = 0;
  Fixture() {
    char tmpl[] = "/tmp/script_driver_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    std::mt19937 rng(7);
    std::ofstream out(dir + "/data.csv", std::ios::binary);
    std::string line;
    int64_t bytes = 0;
    while (bytes < 100 * 1000 * 1000) {
      line = std::to_string(rng() % 100000) + "," + std::to_string(rng() % 1000) + ".25,name" +
             std::to_string(rng() % 5000) + ",city" + std::to_string(rng() % 300) + "," +
             std::to_string(rng() % 2) + ",2024-03-" + std::to_string(10 + rng() % 19) + ",x" +
             std::to_string(rng()) + "," + std::string(20 + rng() % 20, 'a' + rng() % 26) + "\n";
      out << line;
      bytes += static_cast<int64_t>(line.size());
      ++rows;
    }
    std::ofstream(dir + "/s.ctl") << "IMPORT @" << dir << "/data.csv { RECORD {\n a * ,\n b * ,\n c * ,\n d * ,\n"
                                  << " e * ,\n f * ,\n g * ,\n h * \\n\n}\nTABLE t {\n a INT(a) + 1\n b b\n c UCASE(c)\n"
                                  << " d d\n e e\n f f\n g g\n h h\n}\n}";
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};
Fixture& Files() {
  static Fixture f;
  return f;
}

// csv.reader over the file in a fresh process, the best of its three passes:
// ns a row, 0 on failure.
double PythonCsvNs() {
  double v = 0;
  std::string cmd = std::string("python3 ") + SCRIPT_CUT_BENCH_PY + " " + Files().dir + "/data.csv";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (fscanf(p, "csv %lf", &v) != 1) v = 0;
    pclose(p);
  }
  return v;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// sdGetRow in column mode over the whole file, then Python over the same file,
// in turn so that both see the same load; "x_python" is the median of
// Python's times a row over the median of ours.
void BM_ScriptDriverRows(benchmark::State& state) {
  const Fixture& f = Files();
  std::vector<double> ours, python;
  int64_t rows = 0;
  for (auto _ : state) {
    SD_PARAMS p{};
    p.pszFieldSeparator = "\x7F";
    p.nReadBufferSize = 1 << 20;
    p.nProcess = -1;
    p.nColumnMode = 1;
    ClearScriptText();
    auto t0 = std::chrono::steady_clock::now();
    if (sdInit((f.dir + "/s.ctl").c_str(), &p) != 0) {
      state.SkipWithError("sdInit failed");
      sdDone();
      return;
    }
    int32_t n = 0;
    SD_COLUMN* c = sdGetColumns(&n);
    int64_t sum = 0;
    rows = 0;
    while (sdGetRow() == 0) {
      sum += c[0].nLength + c[2].nLength;
      ++rows;
    }
    sdDone();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(sum);
    ours.push_back(seconds * 1e9 / static_cast<double>(f.rows));
    state.PauseTiming();
    if (const double ns = PythonCsvNs(); ns > 0) python.push_back(ns);
    state.ResumeTiming();
  }
  if (rows != f.rows) state.SkipWithError("rows lost");
  state.counters["ns_per_row"] = Median(ours);
  if (python.size() == ours.size()) {
    state.counters["python_ns_per_row"] = Median(python);
    state.counters["x_python"] = Median(python) / Median(ours);
  }
}
BENCHMARK(BM_ScriptDriverRows)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kKeys = 1000000;

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  char k[16];
  for (int i = 0; i < kKeys; ++i) {
    snprintf(k, sizeof k, "k%07lld", static_cast<long long>(i) * 7919 % kKeys);
    keys.push_back(k);
  }
  return keys;
}

// A main script with one lookup of 1,000,000 rows, loaded into memory.
struct LookupFixture {
  std::unique_ptr<CScript> script;
  std::string text;
  EvalFunc eval = nullptr;
  LookupFixture() {
    const Fixture& f = Files();
    {
      std::ofstream out(f.dir + "/codes.csv", std::ios::binary);
      for (const std::string& k : Keys()) out << k << ",v" << k << "\n";
    }
    std::ofstream(f.dir + "/l.ctl") << "IMPORT @" << f.dir << "/codes.csv { RECORD {\n k * ,\n v * \\n\n}\n"
                                    << "TABLE t { k k v v }\n}";
    std::ofstream(f.dir + "/d.txt") << "x\n";
    text = "IMPORT @" + f.dir + "/d.txt {\nINIT {\n LOOKUP 'L' { LOOKUPBUFFER: 256 SCRIPT: @" + f.dir +
           "/l.ctl ATTRIBUTES: 'v' KEYS: 'k' }\n}\nRECORD {\n a * \\n\n}\nTABLE t { x LOOKUP('L', 'v', '', 'k', a) }\n}";
    script = std::make_unique<CScript>("\x7F", false);
    if (script->StartScriptParsing(text.data(), static_cast<int64_t>(text.size())) != kParseOk) return;
    fflush(stdout);
    if (LoadLookUp(*script, f.dir.c_str()) != 0 || !LookupInMemory(*script, "L")) return;
    CELookUpAct act;
    uint32_t masks[9], type = 0;
    for (uint32_t& m : masks) m = kTypeChar;
    eval = act.GetEvalFunc(&type, masks);
  }
};

void BM_LookupCalls(benchmark::State& state) {
  static LookupFixture fx;
  if (!fx.eval) {
    state.SkipWithError("lookup not loaded");
    return;
  }
  std::vector<std::string> probes = Keys();
  std::shuffle(probes.begin(), probes.end(), std::mt19937(3));
  std::string texts[9] = {"L", "v", "", "k", "", "", "", "", ""};
  CEValue values[9];
  CEValue* args[9];
  for (int i = 0; i < 9; ++i) {
    values[i] = CEValue{kTypeChar, {}, static_cast<int32_t>(texts[i].size())};
    values[i].value.pText = texts[i].data();
    args[i] = &values[i];
  }
  std::vector<char> room(kMaxResultText);
  CEValue result{kTypeChar, {}, 0};
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (std::string& k : probes) {
      values[4].value.pText = k.data();
      values[4].length = static_cast<int32_t>(k.size());
      result.value.pText = room.data();
      result.length = 0;
      if (fx.eval(&result, args) == 0 && result.length == 9) ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  if (found != kKeys) state.SkipWithError("keys not found");
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_LookupCalls)->Unit(benchmark::kMillisecond);

// The anchor: the same keys, sorted, searched with std::lower_bound.
void BM_LowerBoundStrings(benchmark::State& state) {
  std::vector<std::string> keys = Keys();
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> probes = Keys();
  std::shuffle(probes.begin(), probes.end(), std::mt19937(3));
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& k : probes) {
      auto it = std::lower_bound(keys.begin(), keys.end(), k);
      if (it != keys.end() && *it == k) ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  if (found != kKeys) state.SkipWithError("keys not found");
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_LowerBoundStrings)->Unit(benchmark::kMillisecond);

}  // namespace
