// The expression string routines as the kernels call them (a call record per
// operand, the result in a byte vector of the session) over 10^6 operands of
// 8 to 64 bytes, ASCII (arg 0) and UTF-8 with two-byte characters (arg 1),
// against std::string_view doing the same work and building a std::string
// per result, timed in the same iteration. Target: at most 6x. create/ours
// is the share of our time that making the result vector alone costs (the
// same result bytes given to str_asc2byte).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cexpr.h"

namespace {

constexpr size_t N = 1000000;

struct Data {
  std::string bytes;
  std::vector<VSVAL> ops;      // the operands
  std::vector<VSVAL> trimmed;  // with 'x' around them, for the trims
  std::vector<VSVAL> needles;  // three bytes from each operand's end
};

const Data& data(bool utf8) {
  static Data d[2];
  Data& x = d[utf8];
  if (!x.ops.empty()) return x;
  std::mt19937 g(utf8 ? 7 : 5);
  std::vector<std::pair<size_t, size_t>> at, tat;
  std::string& b = x.bytes;
  b.reserve(N * 48 * 2);
  for (size_t i = 0; i < N; i++) {
    const size_t len = 8 + g() % 57;
    const size_t start = b.size();
    while (b.size() - start + 2 <= len) {
      if (utf8 && g() % 3 == 0) b += "\xC3\xA9";
      else b += static_cast<char>('a' + g() % 23);
    }
    if (b.size() - start < len) b += 'q';
    at.emplace_back(start, len);
    const size_t ts = b.size();
    const int lead = g() % 4, trail = g() % 4;
    b.append(lead, 'x');
    b.append(b, start, len);
    b.append(trail, 'x');
    tat.emplace_back(ts, b.size() - ts);
  }
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  for (size_t i = 0; i < N; i++) {
    x.ops.push_back(VSVAL{p + at[i].first, static_cast<uint32_t>(at[i].second)});
    x.trimmed.push_back(VSVAL{p + tat[i].first, static_cast<uint32_t>(tat[i].second)});
    x.needles.push_back(VSVAL{p + at[i].first + at[i].second - 3, 3});
  }
  return x;
}

std::string_view sv(const VSVAL& v) { return {reinterpret_cast<const char*>(v.ptr), v.len}; }

enum Op { POS, SUB, TBOTH, CAT };

void run(benchmark::State& st, Op op) {
  const uint32_t db = cpu_bench_session("corvane-cexpr");
  const bool utf8 = st.range(0) != 0;
  const Data& d = data(utf8);
  VID dst = vec_gettemp(db);
  CNUM num[XCNUM_LEN];
  // the call record as the preparation leaves it
  STRINFO si{};
  CNUM lit2[CNUM_LEN], lit3[CNUM_LEN];
  bin2ctml(lit2, 3);
  bin2ctml(lit3, 10);
  const uint8_t x = 'x';
  const VSVAL trim{&x, 1};
  switch (op) {
    case SUB: expr_strinit_tri(&si, 599, utf8 ? 175 : 169, lit2, lit3, 0, 0, 0); break;
    case TBOTH: expr_strinit_bin(&si, 597, utf8 ? 175 : 169, &trim); break;
    case CAT: expr_strinit_tri(&si, 600, utf8 ? 175 : 169, nullptr, nullptr, 64, 0, 0); break;
    default: expr_strinit_bin(&si, 593, utf8 ? 175 : 169, nullptr); break;
  }
  if (si.crc) std::abort();
  si.dst = dst;
  si.numbuf = num;
  double t_ours = 0, t_ref = 0, t_create = 0;
  size_t sink = 0;
  std::vector<std::string> made(1);
  std::vector<uint32_t> lens(N);
  for (auto _ : st) {
    auto a = Clock::now();
    for (size_t i = 0; i < N; i++) {
      switch (op) {
        case POS: si.src1 = d.ops[i], si.src2 = d.needles[i]; estrpos(&si); break;
        case SUB: si.src1 = d.ops[i]; estrsub(&si); break;
        case TBOTH: si.src1 = d.trimmed[i]; estrtboth(&si); break;
        case CAT:
          si.src1 = d.ops[i], si.src2 = d.ops[(i + 1) % N], si.src3 = d.ops[(i + 2) % N];
          estrcat(&si);
          break;
      }
      lens[i] = dst->physlen - 1;
      sink += num[1];
    }
    auto b = Clock::now();
    for (size_t i = 0; i < N; i++) {
      switch (op) {
        case POS: sink += sv(d.ops[i]).find(sv(d.needles[i])) + 1; break;
        case SUB: {
          const std::string_view s = sv(d.ops[i]);
          made[0] = std::string(s.size() > 2 ? s.substr(2, 10) : std::string_view());
          break;
        }
        case TBOTH: {
          const std::string_view s = sv(d.trimmed[i]);
          const size_t f = s.find_first_not_of('x');
          made[0] = f == std::string_view::npos ? std::string() : std::string(s.substr(f, s.find_last_not_of('x') - f + 1));
          break;
        }
        case CAT: {
          const std::string_view s1 = sv(d.ops[i]), s2 = sv(d.ops[(i + 1) % N]), s3 = sv(d.ops[(i + 2) % N]);
          std::string r;
          r.reserve(64 + s2.size() + s3.size());
          r.append(s1);
          if (s1.size() < 64) r.append(64 - s1.size(), ' ');
          r.append(s2);
          r.append(s3);
          made[0] = std::move(r);
          break;
        }
      }
      sink += made[0].size();
    }
    auto c = Clock::now();
    if (op != POS) {
      // the same result bytes into the vector, nothing else
      for (size_t i = 0; i < N; i++) {
        str_asc2byte(dst, d.bytes.data(), lens[i]);
        sink += dst->physlen;
      }
    }
    auto e = Clock::now();
    t_ours += secs(a, b), t_ref += secs(b, c), t_create += secs(c, e);
    st.SetIterationTime(secs(a, b));
  }
  benchmark::DoNotOptimize(sink);
  vec_freetemp(dst);
  const double n = static_cast<double>(st.iterations()) * N;
  st.counters["ours ns"] = t_ours / n * 1e9;
  st.counters["ref ns"] = t_ref / n * 1e9;
  st.counters["ours/ref"] = t_ours / t_ref;
  if (op != POS) st.counters["create/ours"] = t_create / t_ours;
}

void BM_estrpos(benchmark::State& st) { run(st, POS); }
void BM_estrsub(benchmark::State& st) { run(st, SUB); }
void BM_estrtboth(benchmark::State& st) { run(st, TBOTH); }
void BM_estrcat(benchmark::State& st) { run(st, CAT); }

}  // namespace

BENCHMARK(BM_estrpos)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_estrsub)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_estrtboth)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_estrcat)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
