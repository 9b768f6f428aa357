// The cost model's join step over 10^6 prepared inner joins (one to three
// keys, selectivities, key times and input rows varied) against a loop
// evaluating the same formulas over a std::vector of the same inputs, in the
// same run. "over_loop" is CostJoinNode's time over the loop's (target at
// most 3); "checksum_equal" is 1 when both summed the same rows and times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/bench_clock.h"
#include "server/jastrel/cost/cost.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

// Draws a million random joins over 64 predicates, then in each iteration costs them all with the
// model and again with the formulas written out, adding up times and rows on both sides. The
// inputs are built once and shared, so both loops see the same joins in the same order. That lets
// the two sums be compared exactly as well as the two times.
constexpr int kJoins = 1000000;
constexpr int kPreds = 64;

struct Input {
  float O, I;
  int64_t nKeys;
  PREDID keys[3];
};

// merges points into inputs and pm into preds, so the vectors get their full size before an
// address is taken, and a Prepared must not be copied.
struct Prepared {
  std::vector<semPredicate> preds;
  PREDMGR pm{};
  std::vector<Input> inputs;
  std::vector<MergeInfo_t> merges;
  Prepared() {
    preds.resize(kPreds);
    for (int i = 0; i < kPreds; i++) {
      semPredicate& p = preds[static_cast<size_t>(i)];
      // The product is reduced before 2 is added: i = 0 gives 1/2, i = 1 gives 1/39, i = 28 gives
      // 1/38.
      p.dSel = 1.0 / (2 + i * 37 % 1000);
      p.cFlags = pmAPPLIED;
      p.predCost.dExpectedTime = 0.011 * (1 + i % 3);
    }
    pm.aPredInfoTable = preds.data();
    pm.NumPreds = kPreds;
    inputs.resize(kJoins);
    merges.resize(kJoins);
    uint64_t x = 12345;
    // A linear congruential generator modulo 2^64 with a fixed seed, so every run gets the same
    // joins. The shift drops the low bits, which repeat with short periods.
    auto next = [&x] { return x = x * 6364136223846793005ULL + 1442695040888963407ULL, x >> 33; };
    for (int i = 0; i < kJoins; i++) {
      Input& in = inputs[static_cast<size_t>(i)];
      in.O = static_cast<float>(1 + next() % 2000000);
      in.I = static_cast<float>(1 + next() % 50000);
      in.nKeys = 1 + static_cast<int64_t>(next() % 3);
      // Three keys are drawn even when nKeys is smaller; the first nKeys count, and duplicates can
      // occur.
      for (int k = 0; k < 3; k++) in.keys[k] = static_cast<PREDID>(next() % kPreds);
      MergeInfo_t& m = merges[static_cast<size_t>(i)];
      m.sNumKeys = in.nKeys;
      m.aPredIds = in.keys;
      m.sPrefilteredIndex = -1;
      m.bLeftUnreferenced = static_cast<int32_t>(next() % 2);
    }
  }
};

Prepared& prepared() {
  static Prepared p;
  return p;
}

// The same formulas written out: selectivities, rows, merge time, the extra
// keys' map and evaluation time.
struct Out {
  double time;
  float rows;
};
// The mix of float and double matters: the sums are compared for exact equality, so a changed type
// or order of operations can alter the last bits.
Out byHand(const std::vector<semPredicate>& preds, const Input& in, const MergeInfo_t& m) {
  const double S1 = preds[static_cast<size_t>(in.keys[0])].dSel;
  double S = 1.0, T = 0.0;
  for (int64_t k = 0; k < in.nKeys; k++) {
    const semPredicate& p = preds[static_cast<size_t>(in.keys[k])];
    // The first key drives the merge, so evaluation time is added just for the later ones.
    if (k > 0) T += p.predCost.dExpectedTime;
    S *= p.dSel;
  }
  const float OI = in.O * in.I;
  float R = static_cast<float>(std::ceil(static_cast<double>(OI) * S));
  float R1 = static_cast<float>(std::ceil(static_cast<double>(OI) * S1));
  // The cap is 2^48; these inputs reach about 10^11 rows at most, far below it.
  R = std::min(R, 281474976710656.0f);
  R1 = std::min(R1, 281474976710656.0f);
  const float small = std::min(in.O, in.I), big = std::max(in.O, in.I);
  // With 1,000 and 100 rows and S1 = 0.5: 500 * 100 * 1e-7 / 2 = 0.0025.
  const float term = static_cast<float>(std::ceil(static_cast<double>(big) * S1)) * small * 1e-7f / 2.0f;
  double t = 0.0;
  // One side's term is dropped for a single key with the left side unreferenced: 0.0025 in all
  // instead of 0.005.
  if (!(m.bLeftUnreferenced && in.nKeys <= 1)) t += term;
  t += term;
  if (in.nKeys > 1) {
    // Rows that pass the first key, in pages of 131,072, rounded down plus one: 300,000 rows give
    // 3 pages and 0 rows still give 1.
    const int64_t pages = static_cast<int64_t>(R1 / 131072.0f) + 1;
    t += static_cast<double>(in.nKeys - 1) * (static_cast<float>(pages) * (11.0f * 0.001f));
    t += (static_cast<double>(0.001f) + T) * static_cast<double>(pages);
  }
  return {t, R};
}

void BM_join(benchmark::State& state) {
  Prepared& p = prepared();
  envblock env{};
  double model = 0, loop = 0;
  double sumModel = 0, sumLoop = 0;
  for (auto _ : state) {
    auto a = Clock::now();
    double s = 0;
    for (int i = 0; i < kJoins; i++) {
      COST_t c{};
      CostJoinNode(&env, &c, &p.pm, nullptr, p.inputs[static_cast<size_t>(i)].O, nullptr,
                   p.inputs[static_cast<size_t>(i)].I, &p.merges[static_cast<size_t>(i)]);
      s += c.dExpectedTime + c.fRows;
    }
    benchmark::DoNotOptimize(s);
    auto b = Clock::now();
    double h = 0;
    for (int i = 0; i < kJoins; i++) {
      const Out o = byHand(p.preds, p.inputs[static_cast<size_t>(i)], p.merges[static_cast<size_t>(i)]);
      h += o.time + o.rows;
    }
    benchmark::DoNotOptimize(h);
    auto c = Clock::now();
    model += secs(a, b);
    loop += secs(b, c);
    // Overwritten, not added up: each iteration costs the same joins, so the last one's sums stand
    // for all.
    sumModel = s;
    sumLoop = h;
    // The reported time is the model's alone; the loop shows up in over_loop.
    state.SetIterationTime(secs(a, b));
  }
  state.counters["over_loop"] = model / loop;
  state.counters["checksum_equal"] = sumModel == sumLoop ? 1 : 0;
  state.counters["joins"] = kJoins;
}
BENCHMARK(BM_join)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
