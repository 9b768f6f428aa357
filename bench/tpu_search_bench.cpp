// The full-text search's choices on a synthetic index of 200,000 documents
// of 10 positions (2 x 10^6 positions), each position one of 2,000 words
// drawn uniformly (about 1,000 positions a word); figures are absolute:
//   WordSet/p: wids2pids of p % of the words (the first ones), which above
//     half takes all positions less the words not selected;
//   Union/p: the same words' lists united (the path below half) for
//     comparison.
//   Promote/path/n: n random positions promoted to documents with offsets
//     over all documents: path 0 chooses by size (positions fewer than half
//     the documents: mapped to their documents), 1 forces the mapping, 2
//     the scan of every document's range.
//   Bag/b: a bag set up over all 200,000 documents (txt_bag_init and
//     txt_bag_fini), with the words named by three letters (word w its
//     base-26 digits from 'a'): b = 0 three words (about 1,000 positions
//     each), 1 "a%" (the 676 words beginning with a: about 676,000
//     positions, more than a chunk of candidates), 2 and 3 the same as
//     one bracketed query each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/vm_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/sort/sort.h"
#include "engine/str2/sops.h"
#include "engine/tpu/ebag.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/esearch.h"
#include "engine/vm/vm.h"

namespace {

constexpr UBINT kDocs = 200000, kLen = 10, kWords = 2000;
constexpr UBINT kPosns = kDocs * kLen;

UINT conn() {
  static UINT c = vm_bench_connection("CP:4096", "corvane-tpu-search");
  return c;
}

// The index (element 1) and its dictionary (elements 2 to 6).
VID holder() {
  static VID h = [] {
    VID v = vec_get1(vec_getroot(conn()), 2);
    c_create(v, 6);
    return v;
  }();
  return h;
}

// The index, built straight into its vectors: document d (id d, number d)
// holds positions (d - 1) x 10 + 1 .. d x 10 at offsets 1, 6, .. 46.
TSTATS& index() {
  static TSTATS t = [] {
    VID vxv = vec_get(holder(), 1);
    txt_create(vxv, 0);
    TSTATS s;
    txt_get(&s, vxv);
    std::mt19937_64 rng(1);
    std::vector<std::vector<UBINT>> lists(kWords);
    for (UBINT p = 1; p <= kPosns; p++) lists[rng() % kWords].push_back(p);
    bit_mask(s.WSV, 1, kWords);
    c_create(s.WUS, kWords);
    for (UBINT w = 0; w < kWords; w++) {
      VID e = vec_get(s.WUS, w + 1);
      cast_int2bit(e, lists[w].data(), static_cast<UINT>(lists[w].size()), 0);
      vec_free(e);
    }
    std::vector<UBINT> starts;
    for (UBINT d = 0; d <= kDocs; d++) starts.push_back(d * kLen + 1);
    cast_int2bit(s.PIV, starts.data(), static_cast<UINT>(starts.size()), 0);
    bit_mask(s.DSV, 1, kDocs);
    std::vector<MVAL> nums(kDocs);
    for (UBINT d = 0; d < kDocs; d++) nums[d] = d + 1;
    map_create(s.DNV, 0, 4);
    map_append(s.DNV, nums.data(), static_cast<UINT>(nums.size()));
    c_create(s.DPV, kDocs);
    std::vector<UBINT> offs;
    for (UBINT k = 0; k < kLen; k++) offs.push_back(1 + 5 * k);
    for (UBINT d = 1; d <= kDocs; d++) {
      VID e = vec_get(s.DPV, d);
      cast_int2bit(e, offs.data(), static_cast<UINT>(offs.size()), 0);
      vec_free(e);
    }
    return s;
  }();
  return t;
}

void word_set(benchmark::State& state, bool union_only) {
  TSTATS& t = index();
  const UBINT n = kWords * static_cast<UBINT>(state.range(0)) / 100;
  VID wids = vec_gettemp(conn()), res = vec_gettemp(conn());
  bit_mask(wids, 1, n);  // word ids are element numbers here
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (union_only) dfm_rus2bit(res, t.WUS, wids);
    else wids2pids(res, &t, wids);
    state.SetIterationTime(secs(t0, Clock::now()));
  }
  state.counters["positions"] = static_cast<double>(bit_onesXL(res));
  vec_freetemp(res);
  vec_freetemp(wids);
}

void WordSet(benchmark::State& state) { word_set(state, false); }
void Union(benchmark::State& state) { word_set(state, true); }

void Promote(benchmark::State& state) {
  TSTATS& t = index();
  const uint32_t path = static_cast<uint32_t>(state.range(0));
  const UBINT n = static_cast<UBINT>(state.range(1));
  std::mt19937_64 rng(2);
  std::vector<UBINT> ps;
  for (UBINT p = 1; p <= kPosns; p++)
    if (rng() % kPosns < n) ps.push_back(p);
  VID P = vec_gettemp(conn()), C = vec_gettemp(conn()), D = vec_gettemp(conn()), O = vec_gettemp(conn());
  cast_int2bit(P, ps.data(), static_cast<UINT>(ps.size()), 0);
  bit_mask(C, 1, kDocs);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    promote(D, O, nullptr, &t, P, C, path);
    state.SetIterationTime(secs(t0, Clock::now()));
  }
  state.counters["documents"] = static_cast<double>(bit_onesXL(D));
  vec_freetemp(O);
  vec_freetemp(D);
  vec_freetemp(C);
  vec_freetemp(P);
}

std::string word_name(UBINT w) {
  std::string n(3, 'a');
  for (int k = 2; k >= 0; k--, w /= 26) n[static_cast<size_t>(k)] = static_cast<char>('a' + w % 26);
  return n;
}

// The dictionary of the index's words: word id w is word_name(w).
DSTATS& dict() {
  static DSTATS d = [] {
    VID rus = vec_get(holder(), 2), vsv = vec_get(holder(), 3), vxv = vec_get(holder(), 4);
    str_create(vsv, vxv, 1, 0);
    map_create(rus, 0, 2);
    std::vector<std::string> names;
    for (UBINT w = 1; w <= kWords; w++) names.push_back(word_name(w));
    std::vector<VAL> vals;
    for (const std::string& n : names) vals.push_back(VAL{n.size(), reinterpret_cast<const uint8_t*>(n.data())});
    std::vector<UINT> ndx(kWords);
    for (UINT i = 0; i < kWords; i++) ndx[i] = i;
    std::vector<UHINT> scratch(kWords + 1);
    corsort_vals(vals.data(), ndx.data(), scratch.data(), kWords, 3, str_coltab(vxv));
    std::vector<int64_t> ids(kWords);
    if (str_insert(ids.data(), vsv, vxv, vals.data(), ndx.data(), kWords, 2) != 0) std::abort();
    str_extend_vec(rus, ids.data(), kWords);
    for (UINT i = 0; i < kWords; i++) map_put(rus, static_cast<ELT>(-ids[i]), ndx[i] + 1);
    return DSTATS{rus, vsv, vxv, vec_get(holder(), 5), vec_get(holder(), 6)};
  }();
  return d;
}

void Bag(benchmark::State& state) {
  index();
  static const char* const kTexts[] = {"aab aac aad", "a%", "[\"aab\" or \"aac\" or \"aad\"]", "[\"a%\"]"};
  const std::string text = kTexts[state.range(0)];
  const VAL crit{text.size(), reinterpret_cast<const uint8_t*>(text.data())};
  VID vxv = vec_get(holder(), 1), C = vec_gettemp(conn());
  bit_mask(C, 1, kDocs);
  uint64_t touched = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    CTXBAG b{};
    if (txt_bag_init(&b, C, vxv, &dict(), nullptr, &crit) != 0) std::abort();
    txt_bag_fini(&b);
    state.SetIterationTime(secs(t0, Clock::now()));
  }
  {
    CTXBAG b{};
    if (txt_bag_init(&b, C, vxv, &dict(), nullptr, &crit) != 0) std::abort();
    for (UBINT d = 1; d <= kDocs; d++) touched += txt_bag_relv(&b, d) != 0;
    txt_bag_fini(&b);
  }
  state.counters["scored"] = static_cast<double>(touched);
  vec_freetemp(C);
  vec_free(vxv);
}

}  // namespace

BENCHMARK(WordSet)->DenseRange(10, 90, 20)->Arg(49)->Arg(51)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Union)->DenseRange(10, 90, 20)->Arg(49)->Arg(51)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Promote)
    ->ArgsProduct({{0, 1, 2}, {100, 10000, 90000, 110000, 1000000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Bag)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);
