// Prepare-time folding of constant nodes: expCalcExpr of DECIMAL(10,2) +
// DECIMAL(10,2) and of INTEGER x INTEGER, against the same work written
// directly with the decimal library (the constants parsed once, then cadd or
// cmul, cround and the conversion to the result). BM_fold_over_direct times
// both in each iteration by the thread's CPU clock, 1000 operations each,
// and reports ratio = evaluator time / direct time. BM_hostvars_over_direct
// does the same for :a + :b * 2 over DECIMAL(10,2) host variables in thread
// memory, evaluated by expEvalExpression into a DECIMAL(14,2) slot.
// BM_current_user evaluates CURRENT USER 100,000 times an iteration and
// reports the call heap's growth (heap_growth, bytes; 0 is flat).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

// Each call of fold, direct or evaluate repeats its operation this many times, so the two clock
// readings around a call weigh little. The _ns counters divide by it again.
constexpr int kOps = 1000;
// The low two bytes hold precision and scale: 0x0A02 is 10 and 2, 0x0B02 is 11 and 2. The sum of
// two DECIMAL(10,2) needs the eleventh digit.
constexpr int64_t kDec102 = 0x10000A02, kDec112 = 0x10000B02;

// Nodes in one word arena, linked by node-relative offsets.
struct Arena {
  // Sized once and not grown, because node() hands out raw pointers into it that a reallocation
  // would leave dangling. A whole tree must therefore fit in 4096 words. The zero fill also gives
  // unset node words the value 0.
  std::vector<XLONG> w = std::vector<XLONG>(4096, 0);
  XLONG used = 0;
  XLONG* node(XLONG words) {
    XLONG* n = w.data() + used;
    used += words;
    return n;
  }
  // The offset is in bytes and counts from the start of the node, not from the word that holds it.
  // Operands are built before their parent, so it is usually negative: an operand 5 words before
  // its parent gives -40.
  static void link(XLONG* from, XLONG word, const XLONG* to) { from[word] = (to - from) * 8; }
};

XLONG* constant(Arena& a, int64_t type, const void* value, size_t size) {
  // Turns the byte size into words; the added word covers a size that is not a multiple of 8.
  XLONG* k = a.node(semPconSize(type) / 8 + 1);
  k[0] = 1043;
  k[semPCON_type] = type;
  memcpy(k + semPCON_value, value, size);
  return k;
}

XLONG* binary(Arena& a, XLONG op, const XLONG* l, const XLONG* r, int64_t arithType) {
  XLONG* f = a.node(5);
  f[0] = op;
  Arena::link(f, 1, l);
  Arena::link(f, 2, r);
  f[semBINARY_FUNC_origType1] = arithType;
  return f;
}

double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// root points into arena's own storage, so a Case is filled in place by setup and passed by
// reference. A copy would keep pointing into the first one's arena.
struct Case {
  Arena arena;
  const XLONG* root = nullptr;
  int64_t resultType = 0;
  CNUM x[XCNUM_LEN] = {}, y[XCNUM_LEN] = {};
  bool integer = false;
};

void setup(Case& c, bool integer) {
  c.integer = integer;
  if (integer) {
    int64_t a = 1234, b = -5678;
    // The product is -7006652, which fits the int32_t that direct converts it into.
    c.root = binary(c.arena, 53, constant(c.arena, integerT, &a, 8), constant(c.arena, integerT, &b, 8), kDec102);
    c.resultType = integerT;
    asc2ctml(c.x, "1234");
    asc2ctml(c.y, "-5678");
  } else {
    CNUM a[XCNUM_LEN] = {}, b[XCNUM_LEN] = {};
    asc2ctml(a, "12345678.91");
    asc2ctml(b, "-2345.67");
    // The tree gets CNUM_LEN bytes of each number, the size of a stored value, while x and y below
    // keep the whole working arrays. Both sides start from the same digits, and the sum is
    // 12343333.24.
    c.root = binary(c.arena, 51, constant(c.arena, kDec102, a, CNUM_LEN), constant(c.arena, kDec102, b, CNUM_LEN),
                    kDec112);
    c.resultType = kDec112;
    memcpy(c.x, a, sizeof a);
    memcpy(c.y, b, sizeof b);
  }
}

// The evaluator's work, kOps times.
int64_t fold(envblock* env, const Case& c) {
  int64_t sum = 0;
  for (int i = 0; i < kOps; i++) {
    d_type r;
    // Cleared before each evaluation, so after the loop env->error speaks for the last one. All
    // rounds evaluate the same tree.
    env->error = 0;
    expCalcExpr(env, reinterpret_cast<const char*>(c.root), nullptr, &r, c.resultType);
    // The sum makes the result of every round count and gives the caller one number to compare
    // with direct: the integer itself, or one byte of the decimal.
    sum += c.integer ? r.uVal.li : r.uVal.dec[1];
  }
  return sum;
}

// The same by hand with the decimal library.
int64_t direct(const Case& c) {
  int64_t sum = 0;
  for (int i = 0; i < kOps; i++) {
    CNUM z[XCNUM_LEN + 8], r[XCNUM_LEN + 8];
    if (c.integer) {
      cmul(z, c.x, c.y);
      cround(r, z, 10, 0);
      int32_t v = 0;
      ctml2bin(&v, r);
      sum += v;
    } else {
      cadd(z, c.x, c.y);
      cround(r, z, 11, 2);
      // Goes through a d_type as the evaluator's result does, so the hand-written side pays for
      // that copy too.
      d_type out;
      memcpy(out.uVal.dec, r, CNUM_LEN);
      sum += out.uVal.dec[1];
    }
  }
  return sum;
}

void BM_fold_over_direct(benchmark::State& state) {
  Case c;
  setup(c, state.range(0) != 0);
  envblock env{};
  // One untimed run of each side comes first. A ratio means something only if both compute the
  // same, so a differing sum or an error ends the benchmark.
  if (fold(&env, c) != direct(c) || env.error) {
    state.SkipWithError("the evaluator and the direct calls disagree");
    return;
  }
  double folded = 0, by_hand = 0;
  for (auto _ : state) {
    double a = cpu_now();
    benchmark::DoNotOptimize(fold(&env, c));
    // This reading ends the evaluator's span and starts the direct one, so the two lie back to
    // back and a change in machine load tends to touch both.
    double b = cpu_now();
    benchmark::DoNotOptimize(direct(c));
    double d = cpu_now();
    folded += b - a;
    by_hand += d - b;
    // The time the library prints is thus both sides together; the separate figures are in the
    // counters.
    state.SetIterationTime(d - a);
  }
  state.counters["ratio"] = by_hand > 0 ? folded / by_hand : 0;
  // Seconds to nanoseconds per operation: 0.0002 s over 2 iterations is 0.0002 / 2 / 1000 * 1e9 =
  // 100 ns.
  state.counters["fold_ns"] = folded / static_cast<double>(state.iterations()) / kOps * 1e9;
  state.counters["direct_ns"] = by_hand / static_cast<double>(state.iterations()) / kOps * 1e9;
  state.SetLabel(state.range(0) ? "INTEGER x INTEGER" : "DECIMAL(10,2) + DECIMAL(10,2)");
}
BENCHMARK(BM_fold_over_direct)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Host variables in thread memory ------------------------------------------------------

constexpr int64_t kDec142 = 0x10000E02;

// As with Case, root points into the arena, so the object must stay where setup filled it.
struct HostCase {
  Arena arena;
  const XLONG* root = nullptr;
  alignas(8) char thread[128] = {};
  CNUM two[XCNUM_LEN] = {};
};

XLONG* hostvar(Arena& a, int64_t type, int64_t offset) {
  XLONG* h = a.node(6);
  h[0] = 1096;
  h[semHOSTVAR_type] = type;
  // The sequence word carries the variable's byte offset in thread memory, where an 8-byte null
  // word comes first and the value follows.
  h[semHOSTVAR_sequence] = offset;
  return h;
}

void setup(HostCase& c) {
  CNUM a[XCNUM_LEN] = {}, b[XCNUM_LEN] = {};
  asc2ctml(a, "12345678.91");
  asc2ctml(b, "-2345.67");
  memcpy(c.thread + 8 + 8, a, CNUM_LEN);  // :a at 8, :b at 48 (null words 0)
  memcpy(c.thread + 48 + 8, b, CNUM_LEN);
  asc2ctml(c.two, "2");
  int64_t two = 2;
  // The factor is an INTEGER constant in the tree, so the evaluator has to bring it to decimal in
  // each round; direct uses c.two, parsed once.
  XLONG* times = binary(c.arena, 53, hostvar(c.arena, kDec102, 48), constant(c.arena, integerT, &two, 8), kDec142);
  XLONG* plus = binary(c.arena, 51, hostvar(c.arena, kDec102, 8), times, kDec142);
  // The header node names the type of the result slot and links to the expression; evaluation
  // starts from it.
  XLONG* h = c.arena.node(6);
  h[0] = 2105;
  h[semPSM_EXPR_dataType] = kDec142;
  Arena::link(h, semPSM_EXPR_rpExpr, plus);
  c.root = h;
}

int64_t evaluate(envblock* env, HostCase& c) {
  int64_t sum = 0;
  for (int i = 0; i < kOps; i++) {
    char slot[8 + CNUM_LEN];
    expEvalExpression(env, reinterpret_cast<const char*>(c.root), slot, c.thread);
    // The slot starts with the 8-byte null word, so these are the second and third bytes of the
    // decimal. direct must add the same two.
    sum += slot[9] + slot[10];
  }
  return sum;
}

int64_t direct(const HostCase& c) {
  int64_t sum = 0;
  for (int i = 0; i < kOps; i++) {
    CNUM t[XCNUM_LEN + 8], z[XCNUM_LEN + 8], r[XCNUM_LEN + 8];
    // 56 and 16 are the offsets 48 and 8 plus the null word. The product comes first, as in the
    // tree: -4691.34, then 12340987.57 after adding :a.
    cmul(t, reinterpret_cast<const CNUM*>(c.thread + 56), c.two);
    cadd(z, reinterpret_cast<const CNUM*>(c.thread + 16), t);
    cround(r, z, 14, 2);
    char slot[8 + CNUM_LEN] = {};
    memcpy(slot + 8, r, CNUM_LEN);
    sum += slot[9] + slot[10];
  }
  return sum;
}

void BM_hostvars_over_direct(benchmark::State& state) {
  HostCase c;
  setup(c);
  envblock env{};
  if (evaluate(&env, c) != direct(c) || env.error) {
    state.SkipWithError("the evaluator and the direct calls disagree");
    return;
  }
  double evaluated = 0, by_hand = 0;
  for (auto _ : state) {
    double a = cpu_now();
    benchmark::DoNotOptimize(evaluate(&env, c));
    double b = cpu_now();
    benchmark::DoNotOptimize(direct(c));
    double d = cpu_now();
    evaluated += b - a;
    by_hand += d - b;
    state.SetIterationTime(d - a);
  }
  state.counters["ratio"] = by_hand > 0 ? evaluated / by_hand : 0;
  state.counters["eval_ns"] = evaluated / static_cast<double>(state.iterations()) / kOps * 1e9;
  state.counters["direct_ns"] = by_hand / static_cast<double>(state.iterations()) / kOps * 1e9;
  state.SetLabel(":a + :b * 2, DECIMAL(10,2)");
}
BENCHMARK(BM_hostvars_over_direct)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_current_user(benchmark::State& state) {
  envblock env{};
  env.curusr = 1;
  // Set before the heaps are created below, and only ever raised, so a larger setting stays.
  if (x_startup.maxusers < 4) x_startup.maxusers = 4;
  utlCreateGlobalHeaps(&env, false);
  userctrl user{};
  strcpy(user.achUserName, "benchmark_user");
  // env keeps a pointer to the local user, which must live until the last evaluation.
  env.xactive = &user;
  Arena arena;
  XLONG* special = arena.node(3);
  special[0] = 1117;
  special[1] = 1120;
  special[2] = characterT | 128;
  // Null word, the 128 characters of the result type, and one byte more for a terminator.
  char slot[8 + 128 + 1];
  servermemout before{}, after{};
  int64_t growth = 0;
  for (auto _ : state) {
    internal_xmemstats(&env, &before);
    for (int i = 0; i < 100000; i++) expEvalExpression(&env, reinterpret_cast<const char*>(special), slot, nullptr);
    internal_xmemstats(&env, &after);
    // Added up over all iterations and not divided by them, so a steady leak shows as a figure
    // that rises with the iteration count.
    growth += static_cast<int64_t>(after.stCallStats.ulTotalAlloc - before.stCallStats.ulTotalAlloc);
  }
  state.counters["heap_growth"] = static_cast<double>(growth);
  utlDestroyGlobalHeaps(&env);
}
BENCHMARK(BM_current_user)->Unit(benchmark::kMillisecond);

}  // namespace
