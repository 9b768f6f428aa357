// Date texts and day numbers against the C library and <chrono> in the same
// run: per value, asc2dt + dt2asc of random timestamps with zones against
// strptime + timegm + gmtime_r + strftime (compare items/s of BM_date_text
// with BM_libc_text); BM_parse times asc2dt alone against strptime + timegm
// and BM_daynum dat_dt_arr2ird and dat_ird2dt_arr of random dates (years 1
// to 9999) against sys_days ⇄ year_month_day, each side timed in the same
// iteration and reported as ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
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

// Each direction over all N dates in one pass per side, both sides in every
// iteration: ratio = ours / <chrono> (calendar 4, the engine's own; its
// Julian dates before 1752 are checked by the round trip, the rest against
// <chrono>).
void BM_daynum(benchmark::State& state) {
  namespace chr = std::chrono;
  const Inputs& v = in();
  std::vector<int> ird(N);
  std::vector<chr::sys_days> sd(N);
  std::vector<std::array<int, 9>> back(N);
  std::vector<chr::year_month_day> ymd(N);
  double t_to = 0, t_cto = 0, t_from = 0, t_cfrom = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (size_t i = 0; i < N; i++) dat_dt_arr2ird(&ird[i], v.dates[i].data(), 4);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    for (size_t i = 0; i < N; i++) {
      const auto& d = v.dates[i];
      sd[i] = chr::year_month_day{chr::year{d[0]}, chr::month{(unsigned)d[1]}, chr::day{(unsigned)d[2]}};
    }
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    for (size_t i = 0; i < N; i++) dat_ird2dt_arr(back[i].data(), ird[i], 4);
    benchmark::ClobberMemory();
    auto t3 = Clock::now();
    for (size_t i = 0; i < N; i++) ymd[i] = chr::year_month_day{sd[i]};
    benchmark::ClobberMemory();
    auto t4 = Clock::now();
    t_to += secs(t0, t1);
    t_cto += secs(t1, t2);
    t_from += secs(t2, t3);
    t_cfrom += secs(t3, t4);
  }
  for (size_t i = 0; i < N; i++) {
    const auto& d = v.dates[i];
    if (back[i][0] != d[0] || back[i][1] != d[1] || back[i][2] != d[2]) state.SkipWithError("round trip differs");
    if (d[0] > 1752 && ird[i] != sd[i].time_since_epoch().count() + 719163) state.SkipWithError("day number differs");
  }
  const double n = static_cast<double>(state.iterations()) * N;
  state.counters["arr2ird ns"] = t_to / n * 1e9;
  state.counters["ird2arr ns"] = t_from / n * 1e9;
  state.counters["arr2ird ratio"] = t_to / t_cto;
  state.counters["ird2arr ratio"] = t_from / t_cfrom;
}

// Parsing alone: asc2dt of timestamps with zones (to UTC) against strptime
// + timegm of the same timestamps; ratio = ours / glibc.
void BM_parse(benchmark::State& state) {
  const Inputs& v = in();
  std::vector<std::array<CNUM, 28>> dt(N), tz(N);
  std::vector<time_t> secs_libc(N);
  double t_ours = 0, t_libc = 0;
  for (auto _ : state) {
    UINT dtc;
    auto t0 = Clock::now();
    for (size_t i = 0; i < N; i++) asc2dt(dt[i].data(), tz[i].data(), &dtc, v.canon[i].c_str(), 4);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    for (size_t i = 0; i < N; i++) {
      struct tm t = {};
      strptime(v.libc[i].c_str(), "%Y-%m-%d %H:%M:%S %z", &t);
      secs_libc[i] = timegm(&t) - t.tm_gmtoff;
    }
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    t_ours += secs(t0, t1);
    t_libc += secs(t1, t2);
  }
  const double n = static_cast<double>(state.iterations()) * N;
  state.counters["asc2dt ns"] = t_ours / n * 1e9;
  state.counters["libc ns"] = t_libc / n * 1e9;
  state.counters["ratio"] = t_ours / t_libc;
}

}  // namespace

BENCHMARK(BM_date_text);
BENCHMARK(BM_libc_text);
BENCHMARK(BM_daynum);
BENCHMARK(BM_parse);
