// Date texts and day numbers against the C library and <chrono> in the same
// run: per value, asc2dt + dt2asc of random timestamps with zones against
// strptime + timegm + gmtime_r + strftime; dat_dt_arr2ird + dat_ird2dt_arr
// of random dates (years 1 to 9999) against sys_days ⇄ year_month_day.
// Compare items/s of BM_date_* with BM_libc_* and BM_chrono_*.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine/date/date.h"

namespace {

constexpr size_t N = 1024;

struct Inputs {
  std::vector<std::string> canon, libc;  // the same timestamps in both forms
  std::vector<std::array<int, 9>> dates;
  Inputs() {
    std::mt19937 g(9);
    for (size_t i = 0; i < N; i++) {
      int y = 1 + (int)(g() % 9999), m = 1 + (int)(g() % 12), d = 1 + (int)(g() % 28);
      int h = (int)(g() % 24), mi = (int)(g() % 60), s = (int)(g() % 60), zh = (int)(g() % 14), zm = (int)(g() % 4) * 15;
      bool zneg = g() % 2;
      char a[64], b[64];
      snprintf(a, sizeof a, "+%04d%02d%02d%02d%02d%02d000000%c%02d%02d", y, m, d, h, mi, s, zneg ? '-' : '+', zh, zm);
      snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d %c%02d%02d", y, m, d, h, mi, s, zneg ? '-' : '+', zh, zm);
      canon.push_back(a);
      libc.push_back(b);
      dates.push_back({y, m, d, 0, 0, 0, 0, 0, 666});
    }
  }
};

const Inputs& in() {
  static const Inputs i;
  return i;
}

void BM_date_text(benchmark::State& state) {
  const Inputs& v = in();
  size_t i = 0;
  CNUM dt[28], tz[28];
  UINT dtc;
  char out[40];
  for (auto _ : state) {
    asc2dt(dt, tz, &dtc, v.canon[i].c_str(), 4);
    dt2asc(out, dt, tz, 4);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (N - 1);
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_libc_text(benchmark::State& state) {
  const Inputs& v = in();
  size_t i = 0;
  char out[64];
  for (auto _ : state) {
    struct tm t = {};
    strptime(v.libc[i].c_str(), "%Y-%m-%d %H:%M:%S %z", &t);
    time_t s = timegm(&t) - t.tm_gmtoff;
    struct tm u;
    gmtime_r(&s, &u);
    strftime(out, sizeof out, "%Y%m%d%H%M%S", &u);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (N - 1);
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_date_daynum(benchmark::State& state) {
  const Inputs& v = in();
  size_t i = 0;
  int a[9];
  for (auto _ : state) {
    int ird;
    dat_dt_arr2ird(&ird, v.dates[i].data(), 4);
    dat_ird2dt_arr(a, ird, 4);
    benchmark::DoNotOptimize(a);
    i = (i + 1) & (N - 1);
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_chrono_daynum(benchmark::State& state) {
  namespace chr = std::chrono;
  const Inputs& v = in();
  size_t i = 0;
  for (auto _ : state) {
    const auto& d = v.dates[i];
    chr::sys_days s = chr::year_month_day{chr::year{d[0]}, chr::month{(unsigned)d[1]}, chr::day{(unsigned)d[2]}};
    benchmark::DoNotOptimize(s);
    chr::year_month_day back{s};
    benchmark::DoNotOptimize(back);
    i = (i + 1) & (N - 1);
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

}  // namespace

BENCHMARK(BM_date_text);
BENCHMARK(BM_libc_text);
BENCHMARK(BM_date_daynum);
BENCHMARK(BM_chrono_daynum);
