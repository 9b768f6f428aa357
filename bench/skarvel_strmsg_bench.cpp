// The administration string message: building and reading back a
// status-like message of 200 fields (ints, 64-bit ints, doubles, texts)
// against the same fields written with snprintf into a std::string and
// read back with strtol.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/strmsg.h"

namespace {

// Each iteration is a full round trip: 50 groups of int, 64-bit int, double and text are written,
// then read back into a running sum. The reads name no field, so they must follow the order of the
// writes; a change to one loop needs the same change in the other. Both benchmarks use the same
// values, which keeps their times comparable.
constexpr int kFields = 200;  // 50 of each kind

void BM_StrMsg(benchmark::State& state) {
  int64_t sum = 0;
  for (auto _ : state) {
    StrMsg m;
    StrMsgInit(&m);
    for (int i = 0; i < kFields / 4; ++i) {
      StrMsgAddInt(&m, i * 37);
      StrMsgAddInt64(&m, int64_t{i} * 1234567891LL);
      StrMsgAddDouble(&m, i * 1.25);
      StrMsgAddString(&m, "SUBCLASS Q");
    }
    StrMsg r;
    StrMsgInit(&r);
    // m is freed only after the last read, so the buffer handed to r stays valid throughout the
    // loop.
    StrMsgSetBuffer(&r, StrMsgGetLength(&m), StrMsgGetBuffer(&m));
    for (int i = 0; i < kFields / 4; ++i) {
      sum += StrMsgGetInt(&r);
      sum += StrMsgGetInt64(&r);
      sum += static_cast<int64_t>(std::strtod(StrMsgGetString(&r), nullptr));
      sum += static_cast<int64_t>(std::strlen(StrMsgGetString(&r)));
    }
    StrMsgFree(&r);
    StrMsgFree(&m);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_StrMsg);

void add(std::string& s, const char* format, auto value) {
  char text[64];
  int n = std::snprintf(text, sizeof text, format, value);
  // The + 1 also appends the terminating NUL, which separates the fields: 37 becomes the three
  // bytes '3', '7', NUL.
  s.append(text, static_cast<size_t>(n) + 1);
}

void BM_SnprintfAnchor(benchmark::State& state) {
  int64_t sum = 0;
  for (auto _ : state) {
    // The explicit length 2 keeps the NUL after the 9; the reader skips both bytes with c_str() +
    // 2.
    std::string s = std::string("9", 2);
    for (int i = 0; i < kFields / 4; ++i) {
      add(s, "%d", i * 37);
      add(s, "%" PRId64, int64_t{i} * 1234567891LL);
      add(s, "%1.2f", i * 1.25);
      s.append("SUBCLASS Q", 11);
    }
    std::string r = s;
    const char* p = r.c_str() + 2;
    for (int i = 0; i < kFields / 4; ++i) {
      sum += std::strtol(p, nullptr, 10);
      p += std::strlen(p) + 1;
      sum += std::strtoll(p, nullptr, 10);
      p += std::strlen(p) + 1;
      sum += static_cast<int64_t>(std::strtod(p, nullptr));
      p += std::strlen(p) + 1;
      sum += static_cast<int64_t>(std::strlen(p));
      p += std::strlen(p) + 1;
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SnprintfAnchor);

}  // namespace
