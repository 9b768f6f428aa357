// String functions evaluated value by value: expEvalExpression of
// MID(:s, 3, 10), LPAD(:s, 40, 'xy') and TRIM(:s, ' ') over 100,000
// VARCHAR(64) host values in thread memory (each copied into the host
// variable's slot first), against the same results written by hand with
// std::string_view and a pad loop into a VARCHAR slot. BM_string_over_direct
// times, in each iteration and by the thread's CPU clock, one pass of each:
// the evaluator (eval_ns), the hand-written functions (direct_ns), the same
// reading their value from a host slot written alike (host_anchor_ns), the
// evaluation's own steps written out inline (floor_ns, see floor_steps) and
// the host write alone (host_write_ns); figures are each pass's best, ratio =
// eval / direct, ratio_same_input = eval / host_anchor, floor_ratio = floor /
// direct, with the load average (load1). BM_host_value reports :s alone
// through the same frame; BM_upper reports UPPER per value (one engine call
// each, over the bridge's fake engine).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

constexpr int kValues = 100000;
constexpr int64_t kVarchar64 = varcharT | 64;
constexpr int64_t kHostAt = 8, kBufferAt = 200;

struct Arena {
  std::vector<XLONG> w = std::vector<XLONG>(4096, 0);
  XLONG used = 0;
  XLONG* node(XLONG words) {
    XLONG* n = w.data() + used;
    used += words;
    return n;
  }
  static void link(XLONG* from, XLONG word, const XLONG* to) { from[word] = (to - from) * 8; }
};

XLONG* constant(Arena& a, int64_t type, const void* value, size_t size) {
  XLONG* k = a.node(semPconSize(type) / 8 + 1);
  k[0] = 1043;
  k[semPCON_type] = type;
  memcpy(k + semPCON_value, value, size);
  return k;
}
XLONG* integer(Arena& a, int64_t v) { return constant(a, integerT, &v, 8); }
XLONG* text(Arena& a, const char* s) { return constant(a, characterT | static_cast<int64_t>(strlen(s)), s, strlen(s)); }

XLONG* function(Arena& a, XLONG op, std::vector<const XLONG*> args, XLONG bufferWord) {
  XLONG* f = a.node(8);
  f[0] = op;
  XLONG* host = a.node(6);
  host[0] = 1096;
  host[semHOSTVAR_type] = kVarchar64;
  host[semHOSTVAR_sequence] = kHostAt;
  Arena::link(f, 1, host);
  for (size_t i = 0; i < args.size(); ++i) Arena::link(f, static_cast<XLONG>(i + 2), args[i]);
  f[bufferWord] = kBufferAt;
  XLONG* h = a.node(6);
  h[0] = 2105;
  h[semPSM_EXPR_dataType] = kVarchar64;
  Arena::link(h, semPSM_EXPR_rpExpr, f);
  return h;
}

double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const std::vector<std::string>& values() {
  static const std::vector<std::string> v = [] {
    std::mt19937 rng(7);
    std::vector<std::string> out;
    for (int i = 0; i < kValues; ++i) {
      const size_t n = rng() % 65;
      std::string s(n, ' ');
      for (size_t k = 0; k < n; ++k) s[k] = static_cast<char>(rng() % 4 == 0 ? ' ' : 'a' + rng() % 26);
      out.push_back(s);
    }
    return out;
  }();
  return v;
}

void put_host(char* thread, const std::string& s) {
  memset(thread + kHostAt, 0, 8);
  const int32_t n = static_cast<int32_t>(s.size());
  memcpy(thread + kHostAt + 8, &n, 4);
  memcpy(thread + kHostAt + 12, s.data(), s.size());
}

void put_slot(char* slot, std::string_view v) {
  memset(slot, 0, 8);
  const int32_t n = static_cast<int32_t>(v.size());
  memcpy(slot + 8, &n, 4);
  memcpy(slot + 12, v.data(), v.size());
  slot[12 + v.size()] = 0;
}

// By hand: the same three functions.
std::string_view by_hand(int which, std::string_view s, char* buf) {
  switch (which) {
    case 0:
      return s.size() > 2 ? s.substr(2, 10) : std::string_view{};
    case 1: {
      if (s.size() >= 40) return s.substr(0, 40);
      const size_t fill = 40 - s.size();
      for (size_t i = 0; i < fill; ++i) buf[i] = "xy"[i % 2];
      memcpy(buf + fill, s.data(), s.size());
      return {buf, 40};
    }
    default: {
      const size_t a = s.find_first_not_of(' ');
      if (a == std::string_view::npos) return {};
      return s.substr(a, s.find_last_not_of(' ') - a + 1);
    }
  }
}

// The steps the evaluation of one string node must take, written out with
// nothing else: the host value written; the tree read (the header's type and
// node, the node's code and buffer word, each operand's node and value); the
// working values zeroed and filled (the result's, one per operand) and the
// result record; the host value read as a text (its length word, the NUL
// looked for over the bytes the result may take); the result written
// NUL-terminated into the node's buffer, then copied into the result slot.
const XLONG* linked(const XLONG* node, XLONG word) {
  return reinterpret_cast<const XLONG*>(reinterpret_cast<const char*>(node) + node[word]);
}
size_t floor_steps(const XLONG* root, char* thread, const std::string& s, char* slot) {
  put_host(thread, s);
  const int64_t type = root[semPSM_EXPR_dataType];
  const XLONG* f = linked(root, semPSM_EXPR_rpExpr);
  Expr_t ret, v[3];
  memset(&ret, 0, sizeof ret);
  memset(&v[0], 0, sizeof v[0]);
  const char* value = thread + linked(f, 1)[semHOSTVAR_sequence];
  memcpy(&v[0].lIsNull, value, 8);
  int32_t size = 0;
  memcpy(&size, value + 8, 4);
  v[0].uValue.p = value + 12;
  v[0].sLength = size;
  v[0].sType = characterT | size;
  benchmark::DoNotOptimize(v[0]);
  if (v[0].lIsNull) {
    memset(slot, 0, 8);
    slot[0] = 1;
    return 0;
  }
  const char* p = v[0].uValue.p;
  size_t k = 0;
  char* buf = nullptr;
  // A constant operand's working value: an integer or a text.
  const auto operand = [&](int i, bool number) {
    const XLONG* c = linked(f, i);
    memset(&v[i - 1], 0, sizeof v[i - 1]);
    v[i - 1].lIsNull = c[semPCON_isnull];
    if (number) {
      memcpy(v[i - 1].uValue.dec, c + semPCON_value, 8);
    } else {
      v[i - 1].uValue.p = reinterpret_cast<const char*>(c + semPCON_value);
      v[i - 1].sLength = c[semPCON_type] & 0x0FFFFFFF;
    }
    benchmark::DoNotOptimize(v[i - 1]);
  };
  switch (f[0]) {
    case 1200: {  // MID3
      operand(2, true), operand(3, true);
      buf = thread + f[4];
      int64_t start = 0, len = 0;
      memcpy(&start, v[1].uValue.dec, 8);
      memcpy(&len, v[2].uValue.dec, 8);
      --start;
      if (start < v[0].sLength) {
        const int64_t most = v[0].sLength < start + len ? v[0].sLength : start + len;
        const auto n = static_cast<int64_t>(strnlen(p, static_cast<size_t>(most)));
        k = n > start ? static_cast<size_t>(n - start) : 0;
      }
      memcpy(buf, p + start, k);
      break;
    }
    case 1210: {  // LPAD
      operand(2, true), operand(3, false);
      buf = thread + f[6];
      int64_t width = 0;
      memcpy(&width, v[1].uValue.dec, 8);
      const char* pad = v[2].uValue.p;
      const size_t np = strnlen(pad, static_cast<size_t>(v[2].sLength));
      const size_t n = strnlen(p, static_cast<size_t>(v[0].sLength < width ? v[0].sLength : width));
      const size_t fill = static_cast<size_t>(width) - n;
      for (size_t i = 0, j = 0; i < fill; ++i) {
        buf[i] = pad[j];
        j = j + 1 == np ? 0 : j + 1;
      }
      memcpy(buf + fill, p, n);
      k = static_cast<size_t>(width);
      break;
    }
    default: {  // TRIM
      operand(2, false);
      buf = thread + f[3];
      const char c = v[1].uValue.p[0];
      size_t from = 0, to = strnlen(p, static_cast<size_t>(v[0].sLength));
      while (from < to && p[from] == c) ++from;
      while (to > from && p[to - 1] == c) --to;
      k = to - from;
      memcpy(buf, p + from, k);
      break;
    }
  }
  buf[k] = 0;
  ret.uValue.p = buf;
  ret.sLength = static_cast<int64_t>(k);
  benchmark::DoNotOptimize(ret);
  d_type result;
  memset(&result, 0, sizeof result);
  result.uVal.p = ret.uValue.p;
  result.sLength = ret.sLength;
  benchmark::DoNotOptimize(result);
  // The node's buffer and the slot are written by separate steps.
  benchmark::ClobberMemory();
  const size_t m = static_cast<size_t>(type & 0x0FFFFFFF);
  const size_t taken = static_cast<size_t>(result.sLength) < m ? static_cast<size_t>(result.sLength) : m;
  memset(slot, 0, 8);
  const auto n = static_cast<int32_t>(taken);
  memcpy(slot + 8, &n, 4);
  memcpy(slot + 12, result.uVal.p, taken);
  slot[12 + taken] = 0;
  return taken;
}

// Best (least) seconds of one pass over every value, and their sum.
struct Passes {
  double best = 1e30, sum = 0;
  void add(double t) {
    best = t < best ? t : best;
    sum += t;
  }
};

template <typename F>
double timed_pass(F&& f) {
  const double t0 = cpu_now();
  for (const std::string& s : values()) f(s);
  return cpu_now() - t0;
}

double load1() {
  double l[3] = {0, 0, 0};
  return getloadavg(l, 3) > 0 ? l[0] : -1;
}

void BM_string_over_direct(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  Arena a;
  const XLONG* root = which == 0   ? function(a, 1200, {integer(a, 3), integer(a, 10)}, 4)
                      : which == 1 ? function(a, 1210, {integer(a, 40), text(a, "xy")}, 6)
                                   : function(a, 1126, {text(a, " ")}, 3);
  const char* tree = reinterpret_cast<const char*>(root);
  alignas(8) static char thread[512];
  alignas(8) static char anchorThread[512];
  envblock env{};
  char slot[8 + 4 + 65], mine[8 + 4 + 65], pad[64];
  // The evaluator, the hand-written functions and the floor agree on every value.
  for (const std::string& s : values()) {
    put_host(thread, s);
    expEvalExpression(&env, tree, slot, thread);
    put_slot(mine, by_hand(which, s, pad));
    int32_t n = 0;
    memcpy(&n, slot + 8, 4);
    if (env.error || memcmp(slot, mine, static_cast<size_t>(12 + n)) != 0) {
      state.SkipWithError("the evaluator and the hand-written functions disagree");
      return;
    }
    floor_steps(root, anchorThread, s, mine);
    if (memcmp(slot, mine, static_cast<size_t>(12 + n)) != 0) {
      state.SkipWithError("the evaluator and the floor disagree");
      return;
    }
  }
  // Each iteration times every pass once, interleaved, so that load moves
  // them alike; the figures are each pass's best.
  Passes evaluated, direct, fromHost, floor, hostWrite;
  for (auto _ : state) {
    const double te = timed_pass([&](const std::string& s) {
      put_host(thread, s);
      expEvalExpression(&env, tree, slot, thread);
      benchmark::DoNotOptimize(slot);
      benchmark::ClobberMemory();
    });
    const double td = timed_pass([&](const std::string& s) {
      put_slot(mine, by_hand(which, s, pad));
      benchmark::DoNotOptimize(mine);
      benchmark::ClobberMemory();
    });
    const double th = timed_pass([&](const std::string& s) {
      put_host(anchorThread, s);
      int32_t n = 0;
      memcpy(&n, anchorThread + kHostAt + 8, 4);
      put_slot(mine, by_hand(which, std::string_view(anchorThread + kHostAt + 12, static_cast<size_t>(n)), pad));
      benchmark::DoNotOptimize(mine);
      benchmark::ClobberMemory();
    });
    const double tf = timed_pass([&](const std::string& s) {
      benchmark::DoNotOptimize(floor_steps(root, anchorThread, s, mine));
      benchmark::ClobberMemory();
    });
    const double tw = timed_pass([&](const std::string& s) {
      put_host(anchorThread, s);
      benchmark::DoNotOptimize(anchorThread);
      benchmark::ClobberMemory();
    });
    evaluated.add(te), direct.add(td), fromHost.add(th), floor.add(tf), hostWrite.add(tw);
    state.SetIterationTime(te + td);
  }
  const double ns = 1e9 / kValues;
  state.counters["eval_ns"] = evaluated.best * ns;
  state.counters["direct_ns"] = direct.best * ns;
  state.counters["ratio"] = evaluated.best / direct.best;
  state.counters["mean_ratio"] = evaluated.sum / direct.sum;
  // The anchor reading its value from the same host slot the evaluator reads.
  state.counters["host_anchor_ns"] = fromHost.best * ns;
  state.counters["ratio_same_input"] = evaluated.best / fromHost.best;
  state.counters["floor_ns"] = floor.best * ns;
  state.counters["floor_ratio"] = floor.best / direct.best;
  state.counters["host_write_ns"] = hostWrite.best * ns;
  state.counters["load1"] = load1();
  state.SetLabel(which == 0 ? "MID(:s, 3, 10)" : which == 1 ? "LPAD(:s, 40, 'xy')" : "TRIM(:s, ' ')");
}
BENCHMARK(BM_string_over_direct)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Nanoseconds per value of the tree over every host value, each iteration
// timed by the thread's CPU clock.
double per_value_ns(benchmark::State& state, const XLONG* root) {
  alignas(8) static char thread[512];
  envblock env{};
  char slot[8 + 4 + 65];
  double t = 0;
  for (auto _ : state) {
    const double t0 = cpu_now();
    for (const std::string& s : values()) {
      put_host(thread, s);
      expEvalExpression(&env, reinterpret_cast<const char*>(root), slot, thread);
      benchmark::DoNotOptimize(slot);
    }
    const double t1 = cpu_now();
    t += t1 - t0;
    state.SetIterationTime(t1 - t0);
  }
  return t / (static_cast<double>(state.iterations()) * kValues) * 1e9;
}

// The floor under every row above: the value :s itself through the same
// frame (the header, the host variable, the copy into the result slot).
void BM_host_value(benchmark::State& state) {
  Arena a;
  XLONG* host = a.node(6);
  host[0] = 1096;
  host[semHOSTVAR_type] = kVarchar64;
  host[semHOSTVAR_sequence] = kHostAt;
  XLONG* root = a.node(6);
  root[0] = 2105;
  root[semPSM_EXPR_dataType] = kVarchar64;
  Arena::link(root, semPSM_EXPR_rpExpr, host);
  state.counters["value_ns"] = per_value_ns(state, root);
}
BENCHMARK(BM_host_value)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_upper(benchmark::State& state) {
  fakeReset();
  fakeRecord(false);
  fakeLean(true);
  fakeSetValue("X");
  Arena a;
  state.counters["upper_ns"] = per_value_ns(state, function(a, 1082, {}, 2));
}
BENCHMARK(BM_upper)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
