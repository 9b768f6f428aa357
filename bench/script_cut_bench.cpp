// The loader's row path over 1,000,000 rows of 8 fields in memory: the cut,
// the field rules (none) and the text of the 4 numeric columns, against a
// hand-written split with strtol/strtod; and the CSV cutter against Python's
// csv.reader over the same bytes (script_cut_bench.py, run once).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace {

// MakeRows produces the same bytes on every run, and PlainRows and CsvRows each build their
// variant once and keep it. Script assembles a parsed block by hand, without any script text, and
// CutAll drives it across a buffer row by row. The benchmarks fold something from each row into a
// sum that is handed to DoNotOptimize, so the work cannot be dropped. The CSV run restores its
// buffer before each pass, while the hand-written split only reads the shared rows.
constexpr int kRows = 1000000;

// Fields 0-3 numbers of 1 to 9 digits, 4-7 texts of 5 to 20 letters; in CSV
// form every text is quoted and one in eight has a doubled quote.
std::string MakeRows(bool csv) {
  // A fixed seed keeps the input identical between runs, so timings can be compared.
  std::mt19937_64 next(20261219);
  std::string s;
  s.reserve(static_cast<size_t>(kRows) * 100);
  for (int r = 0; r < kRows; ++r) {
    for (int f = 0; f < 8; ++f) {
      if (f) s += ',';
      if (f < 4) {
        int digits = 1 + static_cast<int>(next() % 9);
        // The first digit is 1 to 9, so no number has a leading zero; nine digits at most also
        // keep every value within 32 bits.
        for (int k = 0; k < digits; ++k) s += static_cast<char>('0' + (k == 0 ? 1 + next() % 9 : next() % 10));
        continue;
      }
      int n = 5 + static_cast<int>(next() % 16);
      if (csv) s += '"';
      for (int k = 0; k < n; ++k) {
        // The doubled quote takes the place of the third letter and counts as one of the n
        // characters. Since n is at least 5, that position exists in every text.
        if (csv && k == 2 && next() % 8 == 0) s += "\"\"";
        else s += static_cast<char>('a' + next() % 26);
      }
      if (csv) s += '"';
    }
    s += '\n';
  }
  return s;
}

const std::string& PlainRows() {
  static const std::string s = MakeRows(false);
  return s;
}
const std::string& CsvRows() {
  static const std::string s = MakeRows(true);
  return s;
}

// Sets up eight fields f0 to f7, the first seven ended by a comma and the last by a newline, and
// four columns over f0 to f3. The order matters: the fields exist before the layout is built, the
// expression space is used only after InitExpressions, and the scratch is made once the cutter is
// initialized.
struct Script {
  loader::CSyntBlock block{",", false, nullptr};
  std::unique_ptr<loader::CCutScratch> scratch;
  explicit Script(bool csv) {
    using namespace loader;
    CRecordDesc& d = block.Record();
    for (int f = 0; f < 8; ++f) {
      std::string name = std::string(1, 'f').append(std::to_string(f));
      d.SetOwnPosition(d.AddField(name.c_str()), -1, -1, "", f < 7 ? "," : "\\n");
    }
    d.SetCsvMode(csv);
    d.BuildRecordLayout();
    d.ValidateSubFields();
    block.SetFieldBufferSize(8192);
    block.InitExpressions();
    CExprSpace& space = *block.ExprSpace();
    CEContext* ctx = space.Make<CEContext>(space);
    for (int f = 0; f < 4; ++f) {
      auto* e = space.Make<CFieldExp>(space, ctx);
      std::string name = std::string(1, 'f').append(std::to_string(f));
      e->PushOperand(space.Make<CECharFieldOpr>(space, f, name.c_str()));
      e->Compile();
      CScriptColumn* c = block.Columns().Add();
      c->Init(e, nullptr, name.c_str());
      uint32_t mask = 0;
      // Columns 0 and 1 are bound as integers, 2 and 3 as floats, matching the strtol and strtod
      // split of the hand-written anchor.
      c->BindType(f, f < 2 ? kKindInt : kKindFloat, 8, &mask);
    }
    block.FieldCutterInit();
    scratch = block.NewCutScratch();
  }
};

// Cuts every row of buf, calling perRow(row) after each; the sum of its answers.
template <class F>
uint64_t CutAll(Script& s, std::string& buf, loader::CRowImage* row, benchmark::State& state, F perRow) {
  char* p = buf.data();
  char* end = p + buf.size();
  uint64_t sum = 0;
  while (p < end) {
    loader::CutStatus st;
    // CutRowFields returns the start of the next row, which is what moves the loop on. The buffer
    // is a mutable string because the cutter may rewrite the text in place.
    p = s.block.CutRowFields(p, end, row, &st, *s.scratch);
    if (st.nCode != 0) state.SkipWithError("cut");
    sum += perRow(st);
  }
  return sum;
}

void BM_ScriptCutRulesAndNumbers(benchmark::State& state) {
  using namespace loader;
  // A private copy, as the cutter takes writable memory and PlainRows is shared with the other
  // benchmark.
  std::string buf = PlainRows();
  Script s(false);
  // Storage in 64-bit words gives the row image eight-byte alignment, which a plain char buffer
  // type would not promise.
  std::vector<uint64_t> img(CRowImage::SizeFor(8) / 8, 0);
  auto* row = reinterpret_cast<CRowImage*>(img.data());
  auto cr = std::make_unique<CColumnRow>();
  cr->family = GetThreadFamily(s.block);
  cr->row = row;
  for (auto _ : state) {
    uint64_t sum = CutAll(s, buf, row, state, [&](CutStatus& st) {
      s.block.ApplyFieldRules(cr->family, row, &st, *s.scratch);
      uint64_t v = 0;
      for (int c = 0; c < 4; ++c) {
        int32_t n;
        uint32_t code;
        const char* t = s.block.Columns().Column(c)->GetText(*cr, &n, &code);
        // Reading the last character makes use of both the returned pointer and the length. Each
        // number field has at least one digit.
        v += static_cast<unsigned char>(t[n - 1]);
      }
      return v;
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScriptCutRulesAndNumbers)->Unit(benchmark::kMillisecond);

// The anchor: split at ',' and '\n', strtol on fields 0-1, strtod on 2-3.
void BM_HandSplitStrtol(benchmark::State& state) {
  const std::string& buf = PlainRows();
  for (auto _ : state) {
    const char* p = buf.data();
    const char* end = p + buf.size();
    uint64_t sum = 0;
    while (p < end) {
      for (int f = 0; f < 8; ++f) {
        // No bound check is needed in the scan: MakeRows ends every field with a comma or a
        // newline, and plain texts contain neither.
        const char* q = p;
        while (*q != ',' && *q != '\n') ++q;
        // strtol and strtod stop at the separator by themselves, so the field needs no terminator
        // and the buffer stays untouched.
        if (f < 2) sum += static_cast<uint64_t>(strtol(p, nullptr, 10));
        else if (f < 4) sum += static_cast<uint64_t>(strtod(p, nullptr));
        else sum += static_cast<uint64_t>(q - p);
        p = q + 1;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HandSplitStrtol)->Unit(benchmark::kMillisecond);

double PythonCsvNs() {
  // The static initializer runs the Python process once, however often the benchmark function is
  // entered. Every failure yields 0, which the caller takes as no comparison.
  static const double ns = [] {
    char path[] = "/tmp/script_cut_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 0.0;
    const std::string& rows = CsvRows();
    // A short write counts as failure, since Python would otherwise be timed on fewer rows.
    bool ok = write(fd, rows.data(), rows.size()) == static_cast<ssize_t>(rows.size());
    close(fd);
    double v = 0;
    std::string cmd = std::string("python3 ") + SCRIPT_CUT_BENCH_PY + " " + path;
    if (FILE* p = ok ? popen(cmd.c_str(), "r") : nullptr) {
      if (fscanf(p, "csv %lf", &v) != 1) v = 0;
      pclose(p);
    }
    // The file is removed only after pclose has waited for Python to finish reading it.
    unlink(path);
    return v;
  }();
  return ns;
}

// The CSV cutter; "x_python" is Python's time per row over ours.
void BM_ScriptCutCsv(benchmark::State& state) {
  using namespace loader;
  const std::string& rows = CsvRows();
  std::string buf = rows;
  Script s(true);
  std::vector<uint64_t> img(CRowImage::SizeFor(8) / 8, 0);
  auto* row = reinterpret_cast<CRowImage*>(img.data());
  double python = PythonCsvNs();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(buf.data(), rows.data(), rows.size());  // the cut unquotes in place
    state.ResumeTiming();
    // A separate stopwatch around the cut alone supplies the seconds for the counters, leaving out
    // the restoring copy.
    auto t0 = std::chrono::steady_clock::now();
    uint64_t sum =
        CutAll(s, buf, row, state, [&](CutStatus&) { return static_cast<uint64_t>(row->Fields()[7].nLength); });
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(sum);
  }
  // A total of 0.5 s over 10 passes is 0.5e9 / 10,000,000 = 50 ns a row; with Python at 500 ns,
  // x_python would be 10.
  double ours = seconds * 1e9 / (static_cast<double>(state.iterations()) * kRows);
  state.counters["ns_per_row"] = ours;
  if (python > 0) state.counters["x_python"] = python / ours;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScriptCutCsv)->Unit(benchmark::kMillisecond);

}  // namespace
