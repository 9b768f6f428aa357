// Compressed bit vectors against CRoaring on the same position sets, each
// built once per shape and handed to both (CRoaring run-optimised):
//   Iterate: visit and sum every one (breg_openXL/breg_nextXL, a run of
//     ones summed in one step) against roaring_iterate (a call through a
//     pointer per one, its documented way) and against CRoaring's bulk
//     reader (roaring_read_uint32_iterator into a buffer of 256, summed
//     inline), the faster way a user who cares writes; `ratio runs` is
//     ours through the batch reader of runs (breg_runsXL) against the
//     callback.
//   Count: bit_ones and bit_onesXL from a cold context against
//     roaring_bitmap_get_cardinality; a block counted before answers from
//     its kept count, so `first` times bit_ones with the kept counts freed
//     (a block never counted: its code scanned).
// Counters: ns per one (or per call) of each, the ratio ours/CRoaring
// (target within 1.5), and the stored bytes of both.
//   Boolop: AND, OR, XOR and AND NOT through bit_boolop into a distinct dst
//     against roaring_bitmap_and/_or/_xor/_andnot, for same-shape pairs (a
//     second set of the shape from another seed) and clustered x sparse;
//     for dense pairs also the two halves of the windows' route alone
//     (`decode us`: both operands laid out in windows; `code XOR us`: the
//     words of their XOR coded through put_words).
//   RankSelect: bit_count2 at random positions and bit_index2 of random
//     ordinals against roaring_bitmap_rank and roaring_bitmap_select on the
//     same arguments, in the same order.
//   Build: positions to compressed form from one sorted array, ary2bit_u4
//     and cast_int2bit against roaring_bitmap_add_many and
//     roaring_bitmap_run_optimize.
//   SetOneByOne: a set grown one bit at a time, each set followed by the
//     rank of the new one (no anchor): the time per set stays flat.
//   Fresh, FreshIterate: the form selections use, each result a fresh
//     temporary (vec_gettemp, bit_boolop, bit_ones, vec_freetemp) against
//     CRoaring's result created, counted and freed, and the reading of a
//     set one unit a call (breg_nextXL against
//     roaring_advance_uint32_iterator) and into an array (below).
// Shapes (argument): universe 10^7 (0..4) or 10^8 (5..9); uniform density
// 1/2, 1/10, 1/1,000, 1/100,000, and runs of 100..10,000 ones with gaps of
// 1,000..100,000; 20 and 21 (second draws 22, 23): 10^7 at 1/3, and runs
// of 500..1,500 ones with gaps of 1,000..20,000.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <roaring/roaring.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/mm/mm.h"
#include "engine/vm/vm.h"

namespace {

constexpr int kShapes = 10;
constexpr int kExtra = 2;  // shapes 2 * kShapes and up

struct Db {
  UINT conn;
  VID parent;
};

Db& db() {
  static Db* d = [] {
    BenchDb b = mm_bench_database("CP:256", "corvane-bit");
    static std::string dir = b.dir;
    if (vec_startup() != 0 || vec_mount(b.path.c_str()) != 0) std::abort();
    auto* s = new Db;
    s->conn = vec_attach();
    corkey_set(0, s->conn + 1);
    s->parent = vec_get1(vec_getroot(s->conn), 2);
    s->parent->vflag |= ZERO_VFLAG;
    vec_create(s->parent, CMPND_TYPE, 2 * kShapes + 2 * kExtra, 8);
    freeaddr(s->parent);
    std::atexit([] {
      vec_detach(db().conn);
      vec_crash();
      std::string cmd = "rm -rf " + dir;
      if (std::system(cmd.c_str()) != 0) return;
    });
    return s;
  }();
  return *d;
}

struct Run {
  uint64_t gap;  // zeros before the run
  uint64_t len;  // ones
};

struct Case {
  VID vec = nullptr;
  roaring_bitmap_t* r = nullptr;
  uint64_t ones = 0;
  uint64_t sum = 0;
  std::string label;
};

// Runs over 1..universe: uniform at density d by geometric gaps (d > 0),
// else runs of run_lo.. ones after gaps of gap_lo.., each length uniform
// over span values.
std::vector<Run> draw_runs(uint64_t seed, uint64_t universe, double d, uint64_t gap_lo, uint64_t gap_span,
                           uint64_t run_lo, uint64_t run_span) {
  std::mt19937_64 rng(seed);
  std::vector<Run> runs;
  uint64_t next = 1;  // first position not yet placed
  if (d > 0) {
    std::geometric_distribution<uint64_t> gap(d);
    for (;;) {
      const uint64_t p = next + gap(rng);
      if (p > universe) break;
      if (!runs.empty() && p == next)
        runs.back().len++;
      else
        runs.push_back(Run{p - next, 1});
      next = p + 1;
    }
  } else {
    for (;;) {
      const uint64_t g = gap_lo + rng() % gap_span, n = run_lo + rng() % run_span;
      if (next + g + n - 1 > universe) break;
      runs.push_back(Run{g, n});
      next += g + n;
    }
  }
  return runs;
}

// Runs of the shape: uniform shapes by geometric gaps, the clustered ones
// by uniform run and gap lengths.
// Ids kShapes and up: the shape id - kShapes from another seed.
std::vector<Run> runs_of_shape(int id, std::string* label) {
  if (id >= 2 * kShapes) {
    const bool dense = (id - 2 * kShapes) % kExtra == 0;
    *label = dense ? "1e7 1/3" : "1e7 clustered short";
    return draw_runs(id + 1, 10000000, dense ? 1.0 / 3 : 0, 1000, 19001, 500, 1001);
  }
  const int shape = id % kShapes;
  const uint64_t universe = shape < 5 ? 10000000 : 100000000;
  const int kind = shape % 5;
  static const double density[5] = {0.5, 0.1, 0.001, 0.00001, 0};
  static const char* names[5] = {"1/2", "1/10", "1/1000", "1/100000", "clustered"};
  *label = std::string(shape < 5 ? "1e7 " : "1e8 ") + names[kind];
  return draw_runs(id + 1, universe, density[kind], 1000, 99001, 100, 9901);
}

Case& get_case(int shape) {
  static std::map<int, Case> cases;
  auto it = cases.find(shape);
  if (it != cases.end()) return it->second;
  Case& c = cases[shape];
  std::vector<Run> runs = runs_of_shape(shape, &c.label);
  c.vec = vec_get1(db().parent, static_cast<PELT>(shape + 1));
  c.r = roaring_bitmap_create();
  BGEN* g = gen_open(c.vec, GEN_DIRECT);
  std::vector<uint32_t> batch;
  uint64_t pos = 0;
  for (const Run& run : runs) {
    put_unit(g, VRG_ZEROS, run.gap);
    put_unit(g, VRG_ONES, run.len);
    pos += run.gap;
    if (run.len > 16) {
      roaring_bitmap_add_range(c.r, pos + 1, pos + run.len + 1);
    } else {
      for (uint64_t k = 1; k <= run.len; k++) batch.push_back(static_cast<uint32_t>(pos + k));
    }
    for (uint64_t k = 1; k <= run.len; k++) c.sum += pos + k;
    c.ones += run.len;
    pos += run.len;
    if (batch.size() > 65536) {
      roaring_bitmap_add_many(c.r, batch.size(), batch.data());
      batch.clear();
    }
  }
  roaring_bitmap_add_many(c.r, batch.size(), batch.data());
  gen_close(g);
  roaring_bitmap_run_optimize(c.r);
  if (bit_ones(c.vec) != c.ones || roaring_bitmap_get_cardinality(c.r) != c.ones) std::abort();
  return c;
}

bool add_value(uint32_t v, void* p) {
  *static_cast<uint64_t*>(p) += v;
  return true;
}

uint64_t sum_ours(CVID v) {
  CTXREG* c = v->ctxreg;
  POSN pos;
  uint64_t sum = 0;
  for (BITS r = breg_openXL(c, &pos); r; r = breg_nextXL(c, &pos)) {
    // One one at pos (r 1), or a run of r - 1 ones from pos summed in one
    // step, the position then left on its terminator; masks rather than
    // branches (GCC makes plain selects branches), as genders alternate
    // at random in dense sets.
    const uint64_t run = r > 1;
    const uint64_t n = r - run;
    sum += n * (2 * pos + n - 1) / 2;
    pos += n & (0 - run);
  }
  breg_closeXL(c);
  return sum;
}

// The same through the batch reader of runs.
uint64_t sum_ours_runs(CVID v) {
  CTXREG* c = v->ctxreg;
  POSN pos;
  uint64_t sum = 0;
  OnesRun buf[256];
  breg_openrunsXL(c, &pos);
  for (UINT n; (n = breg_runsXL(c, &pos, buf, 256)) != 0;)
    for (UINT i = 0; i < n; i++) sum += buf[i].count * (2 * buf[i].first + buf[i].count - 1) / 2;
  breg_closeXL(c);
  return sum;
}

uint64_t sum_roaring_bulk(const roaring_bitmap_t* r) {
  roaring_uint32_iterator_t it;
  roaring_init_iterator(r, &it);
  uint32_t buf[256];
  uint64_t sum = 0;
  for (uint32_t n; (n = roaring_read_uint32_iterator(&it, buf, 256)) != 0;)
    for (uint32_t i = 0; i < n; i++) sum += buf[i];
  return sum;
}

void sizes(benchmark::State& st, const Case& c) {
  const double ours = static_cast<double>(vec_size(c.vec));
  const double theirs = static_cast<double>(roaring_bitmap_portable_size_in_bytes(c.r));
  st.counters["bytes ours"] = ours;
  st.counters["bytes roaring"] = theirs;
  st.counters["bytes ratio"] = ours / theirs;
}

void BM_Iterate(benchmark::State& st) {
  Case& c = get_case(static_cast<int>(st.range(0)));
  st.SetLabel(c.label + (c.vec->vtype == CONNECT_TYPE ? " (segments)" : " (block)"));
  double t_ours = 0, t_roar = 0, t_bulk = 0, t_runs = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    const uint64_t a = sum_ours(c.vec);
    auto t1 = Clock::now();
    uint64_t b = 0;
    roaring_iterate(c.r, add_value, &b);
    auto t2 = Clock::now();
    const uint64_t d = sum_roaring_bulk(c.r);
    auto t3 = Clock::now();
    const uint64_t e = sum_ours_runs(c.vec);
    auto t4 = Clock::now();
    if (a != c.sum || b != c.sum || d != c.sum || e != c.sum) std::abort();
    t_ours += secs(t0, t1);
    t_roar += secs(t1, t2);
    t_bulk += secs(t2, t3);
    t_runs += secs(t3, t4);
  }
  const double n = static_cast<double>(st.iterations()) * static_cast<double>(c.ones);
  st.counters["ours ns/one"] = t_ours / n * 1e9;
  st.counters["roaring ns/one"] = t_roar / n * 1e9;
  st.counters["bulk ns/one"] = t_bulk / n * 1e9;
  st.counters["ratio"] = t_ours / t_roar;
  st.counters["ratio bulk"] = t_ours / t_bulk;
  st.counters["ratio runs"] = t_runs / t_roar;
  sizes(st, c);
}

void BM_Count(benchmark::State& st) {
  Case& c = get_case(static_cast<int>(st.range(0)));
  st.SetLabel(c.label + (c.vec->vtype == CONNECT_TYPE ? " (segments)" : " (block)"));
  double t_ones = 0, t_xl = 0, t_roar = 0, t_first = 0;
  uint64_t sink = 0;
  for (auto _ : st) {
    bit_kept_reset();
    c.vec->ctx_valid = 0;
    auto tf = Clock::now();
    sink += bit_ones(c.vec);
    t_first += secs(tf, Clock::now());
    // A cold context: the count is not taken from a reader at the end.
    c.vec->ctx_valid = 0;
    auto t0 = Clock::now();
    sink += bit_ones(c.vec);
    auto t1 = Clock::now();
    c.vec->ctx_valid = 0;
    auto t2 = Clock::now();
    sink += bit_onesXL(c.vec);
    auto t3 = Clock::now();
    sink += roaring_bitmap_get_cardinality(c.r);
    auto t4 = Clock::now();
    t_ones += secs(t0, t1);
    t_xl += secs(t2, t3);
    t_roar += secs(t3, t4);
  }
  if (sink != 4 * c.ones * st.iterations()) std::abort();
  const double n = static_cast<double>(st.iterations());
  st.counters["bit_ones us"] = t_ones / n * 1e6;
  st.counters["bit_onesXL us"] = t_xl / n * 1e6;
  st.counters["roaring us"] = t_roar / n * 1e6;
  st.counters["ratio ones"] = t_ones / t_roar;
  st.counters["ratio onesXL"] = t_xl / t_roar;
  st.counters["ratio first"] = t_first / t_roar;
  sizes(st, c);
}

// Pairs of case ids: same shape (second from another seed), then
// clustered x sparse, then the same sparse shape at 10^8.
constexpr int kPairs[][2] = {{0, 10}, {1, 11}, {2, 12}, {4, 14}, {5, 15}, {6, 16}, {9, 19}, {4, 2}, {4, 3}, {9, 7}, {9, 8}, {7, 17}};

// Both operands' windows laid out, for the words of their XOR.
void windows_of(CVID a, CVID b, std::vector<uint64_t>* x) {
  std::vector<uint64_t> wa(BIT_WINDOW_WORDS + 2), wb(BIT_WINDOW_WORDS + 2);
  BitWindows ra(a), rb(b);
  for (POSN base = 0; ra.next_set(base) != ~POSN{0} || rb.next_set(base) != ~POSN{0}; base += BIT_WINDOW_BITS) {
    ra.fill(wa.data(), base);
    rb.fill(wb.data(), base);
    if (x)
      for (UINT i = 0; i < BIT_WINDOW_WORDS; i++) x->push_back(wa[i] ^ wb[i]);
  }
}

// A dense pair's operation in parts, medians of 5: both operands decoded
// into their windows (`decode us`), and their XOR's words coded (`code
// XOR us`), the two bounds of the windows' route.
void dense_parts(benchmark::State& st, CVID a, CVID b, VID dst) {
  std::vector<uint64_t> x;
  windows_of(a, b, &x);
  std::vector<double> dec, cod;
  for (int r = 0; r < 5; r++) {
    auto t0 = Clock::now();
    windows_of(a, b, nullptr);
    auto t1 = Clock::now();
    BGEN* g = gen_open(dst, GEN_DIRECT);
    put_words(g, x.data(), x.size());
    gen_close(g);
    auto t2 = Clock::now();
    dec.push_back(secs(t0, t1));
    cod.push_back(secs(t1, t2));
  }
  std::sort(dec.begin(), dec.end());
  std::sort(cod.begin(), cod.end());
  st.counters["decode us"] = dec[2] * 1e6;
  st.counters["code XOR us"] = cod[2] * 1e6;
}

void BM_Boolop(benchmark::State& st) {
  const int* pr = kPairs[st.range(0)];
  Case& a = get_case(pr[0]);
  Case& b = get_case(pr[1]);
  st.SetLabel(a.label + " x " + b.label);
  VID dst = vec_gettemp(db().conn);
  const UINT ops[4] = {BOOL_AND, BOOL_OR, BOOL_XOR, BOOL_ANDNOT};
  double ours[4] = {}, theirs[4] = {};
  for (auto _ : st) {
    for (int k = 0; k < 4; k++) {
      auto t0 = Clock::now();
      bit_boolop(dst, a.vec, b.vec, ops[k]);
      auto t1 = Clock::now();
      roaring_bitmap_t* r = k == 0   ? roaring_bitmap_and(a.r, b.r)
                            : k == 1 ? roaring_bitmap_or(a.r, b.r)
                            : k == 2 ? roaring_bitmap_xor(a.r, b.r)
                                     : roaring_bitmap_andnot(a.r, b.r);
      auto t2 = Clock::now();
      if (bit_ones(dst) != roaring_bitmap_get_cardinality(r)) std::abort();
      roaring_bitmap_free(r);
      ours[k] += secs(t0, t1);
      theirs[k] += secs(t1, t2);
    }
  }
  if (bit_dense_operand(a.vec) && bit_dense_operand(b.vec)) dense_parts(st, a.vec, b.vec, dst);
  vec_freetemp(dst);
  const double n = static_cast<double>(st.iterations());
  const char* names[4] = {"and", "or", "xor", "andnot"};
  for (int k = 0; k < 4; k++) {
    st.counters[std::string(names[k]) + " us"] = ours[k] / n * 1e6;
    st.counters[std::string(names[k]) + " ratio"] = ours[k] / theirs[k];
  }
}

void BM_RankSelect(benchmark::State& st) {
  Case& c = get_case(static_cast<int>(st.range(0)));
  st.SetLabel(c.label + (c.vec->vtype == CONNECT_TYPE ? " (segments)" : " (block)"));
  const uint64_t universe = static_cast<int>(st.range(0)) < 5 ? 10000000 : 100000000;
  constexpr int kCalls = 256;
  std::mt19937_64 rng(st.range(0) + 77);
  std::vector<uint32_t> posn(kCalls), ordinal(kCalls);
  for (int i = 0; i < kCalls; i++) {
    posn[i] = static_cast<uint32_t>(1 + rng() % universe);
    ordinal[i] = static_cast<uint32_t>(1 + rng() % c.ones);
  }
  double t_rank = 0, t_rrank = 0, t_sel = 0, t_rsel = 0;
  for (auto _ : st) {
    uint64_t ours = 0, theirs = 0;
    auto t0 = Clock::now();
    for (uint32_t p : posn) ours += bit_count2(c.vec, p);
    auto t1 = Clock::now();
    for (uint32_t p : posn) theirs += roaring_bitmap_rank(c.r, p);
    auto t2 = Clock::now();
    for (uint32_t k : ordinal) ours += bit_index2(c.vec, k);
    auto t3 = Clock::now();
    for (uint32_t k : ordinal) {
      // CRoaring counts ranks from 0.
      uint32_t e = 0;
      roaring_bitmap_select(c.r, k - 1, &e);
      theirs += e;
    }
    auto t4 = Clock::now();
    if (ours != theirs) std::abort();
    t_rank += secs(t0, t1);
    t_rrank += secs(t1, t2);
    t_sel += secs(t2, t3);
    t_rsel += secs(t3, t4);
  }
  const double n = static_cast<double>(st.iterations()) * kCalls;
  st.counters["rank us"] = t_rank / n * 1e6;
  st.counters["select us"] = t_sel / n * 1e6;
  st.counters["rank ratio"] = t_rank / t_rrank;
  st.counters["select ratio"] = t_sel / t_rsel;
}

void BM_Build(benchmark::State& st) {
  Case& c = get_case(static_cast<int>(st.range(0)));
  st.SetLabel(c.label);
  std::vector<BITS> list;
  list.reserve(c.ones);
  std::vector<UINT> list4;
  for (const Run& run : runs_of_shape(static_cast<int>(st.range(0)), &c.label)) {
    const POSN from = (list.empty() ? 0 : list.back()) + run.gap + 1;
    for (uint64_t k = 0; k < run.len; k++) list.push_back(from + k);
  }
  list4.assign(list.begin(), list.end());
  VID dst = vec_gettemp(db().conn);
  double t_u4 = 0, t_int = 0, t_roar = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    ary2bit_u4(dst, list4.data(), static_cast<UINT>(list4.size()));
    auto t1 = Clock::now();
    cast_int2bit(dst, list.data(), static_cast<UINT>(list.size()), 0);
    auto t2 = Clock::now();
    roaring_bitmap_t* r = roaring_bitmap_create();
    roaring_bitmap_add_many(r, list4.size(), list4.data());
    roaring_bitmap_run_optimize(r);
    auto t3 = Clock::now();
    if (bit_ones(dst) != roaring_bitmap_get_cardinality(r)) std::abort();
    roaring_bitmap_free(r);
    t_u4 += secs(t0, t1);
    t_int += secs(t1, t2);
    t_roar += secs(t2, t3);
  }
  vec_freetemp(dst);
  st.counters["ary2bit_u4 ratio"] = t_u4 / t_roar;
  st.counters["cast_int2bit ratio"] = t_int / t_roar;
  st.counters["roaring ms"] = t_roar / static_cast<double>(st.iterations()) * 1e3;
}

// A column's entity set growing one entity at a time (arg 1: scattered
// over four times their number, as a column's entities arrive; arg 0:
// ascending, as tuples are appended): bit_setclr then bit_pos2cnt of the
// new one, as col_assign1 does; ns per set, which stays flat as n grows.
void BM_SetOneByOne(benchmark::State& st) {
  const uint64_t n = static_cast<uint64_t>(st.range(0));
  std::vector<POSN> pos(n);
  uint64_t x = 88172645463325252ull;
  for (uint64_t i = 0; i < n; i++) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    pos[i] = st.range(1) ? 1 + x % (n * 4) : 1 + i * 3 + x % 3;
  }
  VID v = vec_gettemp(db().conn);
  double t = 0;
  for (auto _ : st) {
    vec_atomic(v, 0);
    BITS sum = 0;
    const auto t0 = Clock::now();
    for (POSN p : pos) {
      bit_setclr(v, p, 1);
      sum += bit_pos2cnt(v, p);
    }
    t += secs(t0, Clock::now());
    benchmark::DoNotOptimize(sum);
  }
  vec_freetemp(v);
  st.counters["ns per set"] = t / static_cast<double>(st.iterations() * n) * 1e9;
}

// The fresh-result form: pairs of the same shape, 10^7, 1/1,000, short
// clustered runs, 1/3. Each of ours in parts (`get`, `op`, `count`, `free`
// us: vec_gettemp, bit_boolop, bit_ones, vec_freetemp), its total against
// CRoaring's result created, counted and freed (`ratio`; each figure the
// best of the iterations, the machine being shared), and the same
// operation into one reused destination (`reused us`) and into 32 fresh
// temporaries held together, as a selection's partial results are, then
// freed (`held us`, per result: the block cache holds fewer), and the
// first call of each, before any other (`first us`); for the
// dense pair also the windows' two halves alone (as in Boolop).
constexpr int kHeld = 32;
constexpr int kFreshPairs[][2] = {{2, 12}, {21, 23}, {20, 22}};

void BM_Fresh(benchmark::State& st) {
  const int* pr = kFreshPairs[st.range(0)];
  Case& a = get_case(pr[0]);
  Case& b = get_case(pr[1]);
  st.SetLabel(a.label + " x " + b.label);
  const UINT conn = db().conn;
  const UINT ops[4] = {BOOL_AND, BOOL_OR, BOOL_XOR, BOOL_ANDNOT};
  double get[4], op[4], cnt[4], fre[4], theirs[4], reused[4], held[4], total[4];
  for (double* t : {get, op, cnt, fre, theirs, reused, held, total}) std::fill(t, t + 4, 1e9);
  VID keep = vec_gettemp(conn);
  // The first of each before any timing: the caches and the reader's and
  // routes' per-thread buffers as a first call meets them.
  double first[4];
  for (int k = 0; k < 4; k++) {
    const auto f0 = Clock::now();
    VID dst = vec_gettemp(conn);
    bit_boolop(dst, a.vec, b.vec, ops[k]);
    benchmark::DoNotOptimize(bit_ones(dst));
    vec_freetemp(dst);
    first[k] = secs(f0, Clock::now());
  }
  for (auto _ : st) {
    for (int k = 0; k < 4; k++) {
      VID hold[kHeld];
      const auto h0 = Clock::now();
      BITS sum = 0;
      for (VID& h : hold) {
        h = vec_gettemp(conn);
        bit_boolop(h, a.vec, b.vec, ops[k]);
        sum += bit_ones(h);
      }
      for (int i = kHeld - 1; i >= 0; i--) vec_freetemp(hold[i]);
      held[k] = std::min(held[k], secs(h0, Clock::now()) / kHeld);
      benchmark::DoNotOptimize(sum);
      auto t0 = Clock::now();
      VID dst = vec_gettemp(conn);
      auto t1 = Clock::now();
      bit_boolop(dst, a.vec, b.vec, ops[k]);
      auto t2 = Clock::now();
      const BITS ones = bit_ones(dst);
      auto t3 = Clock::now();
      vec_freetemp(dst);
      auto t4 = Clock::now();
      roaring_bitmap_t* r = k == 0   ? roaring_bitmap_and(a.r, b.r)
                            : k == 1 ? roaring_bitmap_or(a.r, b.r)
                            : k == 2 ? roaring_bitmap_xor(a.r, b.r)
                                     : roaring_bitmap_andnot(a.r, b.r);
      const uint64_t card = roaring_bitmap_get_cardinality(r);
      roaring_bitmap_free(r);
      auto t5 = Clock::now();
      bit_boolop(keep, a.vec, b.vec, ops[k]);
      const BITS again = bit_ones(keep);
      auto t6 = Clock::now();
      if (ones != card || again != card) std::abort();
      get[k] = std::min(get[k], secs(t0, t1));
      op[k] = std::min(op[k], secs(t1, t2));
      cnt[k] = std::min(cnt[k], secs(t2, t3));
      fre[k] = std::min(fre[k], secs(t3, t4));
      theirs[k] = std::min(theirs[k], secs(t4, t5));
      reused[k] = std::min(reused[k], secs(t5, t6));
      total[k] = std::min(total[k], secs(t0, t4));
    }
  }
  if (bit_dense_operand(a.vec) && bit_dense_operand(b.vec)) dense_parts(st, a.vec, b.vec, keep);
  vec_freetemp(keep);
  const double n = 1e-6;
  const char* names[4] = {"and", "or", "xor", "andnot"};
  for (int k = 0; k < 4; k++) {
    const std::string m = names[k];
    const double ours = total[k];
    st.counters[m + " us"] = ours / n;
    st.counters[m + " get us"] = get[k] / n;
    st.counters[m + " op us"] = op[k] / n;
    st.counters[m + " count us"] = cnt[k] / n;
    st.counters[m + " free us"] = fre[k] / n;
    st.counters[m + " roaring us"] = theirs[k] / n;
    st.counters[m + " reused us"] = reused[k] / n;
    st.counters[m + " held us"] = held[k] / n;
    st.counters[m + " first us"] = first[k] / n;
    st.counters[m + " ratio"] = ours / theirs[k];
  }
}

// Reading the fresh pairs' first sets: one unit a call (breg_nextXL, as
// sum_ours) and a batch of runs a call (`runs`, sum_ours_runs) against one
// one a call (roaring_advance_uint32_iterator); and
// every position into an array, bit_positions (8-byte positions) against
// roaring_bitmap_to_uint32_array (4-byte); and for a block the least
// reading its code takes (`walk us`, walk_starts), against the latter.
// The least any reader of sparse code does: the chain of descriptor
// starts alone (each long form of zeros 2 or 3 bytes by bit 0 of its first,
// a byte of packed units 1), over a block's code, nothing summed or
// written: 64-byte windows classified by SSE2, each step two cycles (bt,
// adc). Returns the steps.
uint64_t walk_starts(const BYTE* c, size_t len) {
  size_t at = 0;
  uint64_t n = 0;
  const __m128i high7 = _mm_set1_epi8(static_cast<char>(0xFE)), zero = _mm_setzero_si128();
  while (at + 66 <= len) {
    uint64_t two = 0, ok = 0;
    for (int i = 0; i < 4; i++) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + at + 16 * i));
      two |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(x, 7)))} << (16 * i);
      ok |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, high7), zero)))} << (16 * i);
    }
    ok &= (uint64_t{1} << 61) - 1;
    uint64_t s = 0;
    while ((ok >> s) & 1) {
      n++;
      asm("btq %[s], %[two]\n\tadcq $2, %[s]" : [s] "+r"(s) : [two] "r"(two) : "cc");
    }
    at += s;
    if (s < 61) at++, n++;
  }
  return n;
}

void BM_FreshIterate(benchmark::State& st) {
  Case& c = get_case(kFreshPairs[st.range(0)][0]);
  st.SetLabel(c.label);
  std::vector<uint32_t> out(c.ones);
  std::vector<POSN> pos(c.ones);
  double t_ours = 1e9, t_roar = 1e9, t_ary = 1e9, t_rary = 1e9, t_walk = 1e9, t_runs = 1e9;
  std::vector<BYTE> code;
  if (c.vec->vtype == BIT_TYPE) {
    const BYTE* h = reinterpret_cast<const BYTE*>(getaddr(c.vec));
    code.assign(h + 4, h + 4 + vec_size(c.vec));
    freeaddr(c.vec);
  }
  for (auto _ : st) {
    auto t0 = Clock::now();
    const uint64_t a = sum_ours(c.vec);
    auto t1 = Clock::now();
    uint64_t b = 0;
    roaring_uint32_iterator_t it;
    roaring_init_iterator(c.r, &it);
    for (; it.has_value; roaring_advance_uint32_iterator(&it)) b += it.current_value;
    auto t2 = Clock::now();
    const BITS got = bit_positions(c.vec, pos.data(), c.ones);
    auto t3 = Clock::now();
    roaring_bitmap_to_uint32_array(c.r, out.data());
    auto t4 = Clock::now();
    auto t6 = Clock::now();
    const uint64_t e = sum_ours_runs(c.vec);
    t_runs = std::min(t_runs, secs(t6, Clock::now()));
    if (e != c.sum) std::abort();
    if (!code.empty()) {
      auto t5 = Clock::now();
      benchmark::DoNotOptimize(walk_starts(code.data(), code.size()));
      t_walk = std::min(t_walk, secs(t5, Clock::now()));
    }
    if (a != c.sum || b != c.sum || got != c.ones || pos[c.ones - 1] != out[c.ones - 1]) std::abort();
    t_ours = std::min(t_ours, secs(t0, t1));
    t_roar = std::min(t_roar, secs(t1, t2));
    t_ary = std::min(t_ary, secs(t2, t3));
    t_rary = std::min(t_rary, secs(t3, t4));
  }
  const double n = 1e-6;
  st.counters["unit us"] = t_ours / n;
  st.counters["roaring us"] = t_roar / n;
  st.counters["ratio"] = t_ours / t_roar;
  st.counters["runs us"] = t_runs / n;
  st.counters["runs ratio"] = t_runs / t_roar;
  st.counters["array us"] = t_ary / n;
  st.counters["roaring array us"] = t_rary / n;
  st.counters["array ratio"] = t_ary / t_rary;
  if (!code.empty()) {
    st.counters["walk us"] = t_walk / n;
    st.counters["walk ratio"] = t_walk / t_rary;
  }
}

BENCHMARK(BM_Iterate)->DenseRange(0, kShapes - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count)->DenseRange(0, kShapes - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Boolop)->DenseRange(0, std::size(kPairs) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankSelect)->DenseRange(0, kShapes - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->DenseRange(0, kShapes - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fresh)->DenseRange(0, std::size(kFreshPairs) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshIterate)->DenseRange(0, std::size(kFreshPairs) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOneByOne)->ArgsProduct({{100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Unions of many inverted lists: rus2bit_sel (single tuples sorted, stored
// lists through the dataflow machine in batches of 80) against a cascade
// of pairwise bit_boolop ORs and against roaring_bitmap_or_many on the same
// lists. The cascade is balanced (lists ORed in pairs, then pairs of
// pairs, at most log2(n) partial unions held); at 80 lists the left fold
// (acc = acc OR list, each OR over the whole union so far) is timed too.
// Lists: n of them over 10^7 tuples, 2 x 10^6 ones in all: sparse (uniform
// random tuples) or clustered (runs of 50..500 tuples).
// Counters: ms of each, the ratios cascade/ours and fold/ours (target at
// least 2 from 80 lists on), ours/roaring.
namespace {

constexpr int kUnionSizes[] = {80, 1000, 10000};

struct UnionCase {
  VID lists = nullptr;
  std::vector<roaring_bitmap_t*> r;
  uint64_t ones = 0;  // of the union
};

UnionCase& union_case(int nlists, bool clustered) {
  static std::map<std::pair<int, bool>, UnionCase> cases;
  auto it = cases.find({nlists, clustered});
  if (it != cases.end()) return it->second;
  UnionCase& c = cases[{nlists, clustered}];
  std::mt19937_64 rng(nlists * 2 + clustered);
  constexpr uint64_t universe = 10000000, total = 2000000;
  const uint64_t per = total / nlists;
  c.lists = vec_gettemp(db().conn);
  c.lists->pool = DEFAULT_POOL;  // as a column's inverted lists
  c_create(c.lists, nlists);
  roaring_bitmap_t* all = roaring_bitmap_create();
  std::vector<BITS> ps;
  for (int k = 1; k <= nlists; k++) {
    ps.clear();
    if (clustered) {
      while (ps.size() < per) {
        const uint64_t len = std::min<uint64_t>(50 + rng() % 451, per - ps.size());
        const uint64_t at = 1 + rng() % (universe - len);
        for (uint64_t i = 0; i < len; i++) ps.push_back(at + i);
      }
    } else {
      for (uint64_t i = 0; i < per; i++) ps.push_back(1 + rng() % universe);
    }
    std::sort(ps.begin(), ps.end());
    ps.erase(std::unique(ps.begin(), ps.end()), ps.end());
    VID kid = vec_get(c.lists, k);
    cast_int2bit(kid, ps.data(), static_cast<UINT>(ps.size()), 0);
    vec_release(kid);
    std::vector<uint32_t> p4(ps.begin(), ps.end());
    roaring_bitmap_t* r = roaring_bitmap_of_ptr(p4.size(), p4.data());
    roaring_bitmap_run_optimize(r);
    roaring_bitmap_or_inplace(all, r);
    c.r.push_back(r);
  }
  c.ones = roaring_bitmap_get_cardinality(all);
  roaring_bitmap_free(all);
  return c;
}

// Balanced pairwise ORs: a stack of partial unions, the top two joined
// while they cover as many lists each.
void cascade(CVID lists, int n, CVID dst) {
  const UINT conn = db().conn;
  std::vector<std::pair<VID, int>> stack;
  for (int k = 1; k <= n; k += 2) {
    VID t = vec_gettemp(conn);
    VID a = vec_get(lists, k);
    if (k + 1 <= n) {
      VID b = vec_get(lists, k + 1);
      bit_boolop(t, a, b, BOOL_OR);
      vec_release(b);
    } else {
      vec_copy(t, a);
    }
    vec_release(a);
    stack.push_back({t, 1});
    while (stack.size() > 1 && stack[stack.size() - 2].second == stack.back().second) {
      auto [top, lv] = stack.back();
      stack.pop_back();
      bit_boolop(stack.back().first, stack.back().first, top, BOOL_OR);
      stack.back().second = lv + 1;
      vec_freetemp(top);
    }
  }
  while (stack.size() > 1) {
    VID top = stack.back().first;
    stack.pop_back();
    bit_boolop(stack.back().first, stack.back().first, top, BOOL_OR);
    vec_freetemp(top);
  }
  bit_boolop(dst, stack[0].first, stack[0].first, BOOL_OR);
  vec_freetemp(stack[0].first);
}

void fold(CVID lists, int n, CVID dst) {
  VID a = vec_get(lists, 1);
  vec_copy(dst, a);
  vec_release(a);
  for (int k = 2; k <= n; k++) {
    VID b = vec_get(lists, k);
    bit_boolop(dst, dst, b, BOOL_OR);
    vec_release(b);
  }
}

void BM_Union(benchmark::State& st) {
  const int n = kUnionSizes[st.range(0)];
  const bool clustered = st.range(1);
  UnionCase& c = union_case(n, clustered);
  st.SetLabel(std::to_string(n) + (clustered ? " clustered" : " sparse"));
  VID sel = vec_gettemp(db().conn);
  VID dst = vec_gettemp(db().conn);
  bit_mask(sel, 1, n);
  double t_ours = 0, t_casc = 0, t_fold = 0, t_roar = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    rus2bit_sel(dst, c.lists, sel);
    auto t1 = Clock::now();
    if (bit_ones(dst) != c.ones) std::abort();
    auto t2 = Clock::now();
    cascade(c.lists, n, dst);
    auto t3 = Clock::now();
    if (bit_ones(dst) != c.ones) std::abort();
    if (n == 80) {
      auto t4 = Clock::now();
      fold(c.lists, n, dst);
      t_fold += secs(t4, Clock::now());
      if (bit_ones(dst) != c.ones) std::abort();
    }
    auto t5 = Clock::now();
    roaring_bitmap_t* r = roaring_bitmap_or_many(c.r.size(), const_cast<const roaring_bitmap_t**>(c.r.data()));
    auto t6 = Clock::now();
    if (roaring_bitmap_get_cardinality(r) != c.ones) std::abort();
    roaring_bitmap_free(r);
    t_ours += secs(t0, t1);
    t_casc += secs(t2, t3);
    t_roar += secs(t5, t6);
  }
  vec_freetemp(dst);
  vec_freetemp(sel);
  const double it = static_cast<double>(st.iterations());
  st.counters["ours ms"] = t_ours / it * 1e3;
  st.counters["cascade ms"] = t_casc / it * 1e3;
  st.counters["roaring ms"] = t_roar / it * 1e3;
  st.counters["cascade/ours"] = t_casc / t_ours;
  if (n == 80) st.counters["fold/ours"] = t_fold / t_ours;
  st.counters["ours/roaring"] = t_ours / t_roar;
}

BENCHMARK(BM_Union)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

