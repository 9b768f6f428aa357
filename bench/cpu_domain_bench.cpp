// A full-text query through dom_query_txt with offsets on a TEXT domain of
// 10^5 documents, for a query matching 10% of them, against txt_search
// alone on the same query and candidates in the same run (target at most
// 1.3x): the call's checks, locks and the META_I column of the offsets are
// what it adds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/str2/sops.h"
#include "engine/tpu/eops.h"

namespace {

constexpr EID kDocs = 100000;
constexpr uint32_t kBatch = 10000;
// In collation order, so that each insertion takes the next value id.
const char* const kWords[] = {"alpha", "beta", "delta", "gamma", "omega", "target"};

uint32_t db() { return cpu_bench_session("corvane-cdomain"); }

struct Corpus {
  CID dict = 0, txt = 0;
};

// The dictionary (word ids 1.. in value order) and the TEXT domain over it:
// every tenth document holds "target".
Corpus build() {
  const uint32_t n = db();
  Corpus c;
  c.dict = dom_create(1, 170);
  {
    CSTATS d{};
    col_stats_get(&d, n, c.dict, 0x7F);
    for (ELT k = 0; k < std::size(kWords); k++) {
      const VAL v{strlen(kWords[k]), reinterpret_cast<const uint8_t*>(kWords[k])};
      int64_t lid = 0;
      const UINT ndx = 0;
      str_insert(&lid, d.VSV, d.VXV, &v, &ndx, 1, 2);
      map_put(d.RUS, k + 1, k + 1);
      bit_setclr(d.RSV, k + 1, 1);
    }
    col_stats_free(&d);
  }
  c.txt = dom_create(1, 161);
  col_set_ctype(n, c.txt, 162);
  col_set_basecol(n, c.txt, c.dict);
  col_set_flagbit(n, c.txt, 0x01);
  CSTATS t{}, d{};
  col_stats_get(&t, n, c.txt, 0x41);
  col_stats_get(&d, n, c.dict, 0x7A);
  txt_create(t.VXV, 0);
  std::vector<std::string> texts(kBatch);
  for (EID first = 1; first <= kDocs; first += kBatch) {
    VID words = vec_gettemp(n), E_s = vec_gettemp(n), W = vec_gettemp(n);
    map_create(E_s, 0, 1);
    map_create(W, 0, 1);
    std::vector<VAL> vals(kBatch);
    for (uint32_t i = 0; i < kBatch; i++) {
      const EID id = first + i;
      texts[i] = std::string("alpha beta ") + kWords[2 + id % 3] + (id % 10 == 0 ? " target omega" : " omega");
      vals[i] = VAL{texts[i].size(), reinterpret_cast<const uint8_t*>(texts[i].data())};
      map_put(E_s, i + 1, id);
    }
    txt_parse_doc(words, t.VXV, nullptr, E_s, vals.data(), kBatch);
    for (ELT k = 1, m = c_length(words); k <= m; k++) {
      VID e = vec_get(words, k);
      char buf[64];
      const VAL w{str_byte2asc(buf, e, sizeof buf), reinterpret_cast<const uint8_t*>(buf)};
      vec_free(e);
      int64_t lid = 0;
      const UINT ndx = 0;
      str_insert(&lid, d.VSV, d.VXV, &w, &ndx, 1, 1);
      map_put(W, k, lid > 0 ? map_get(d.RUS, static_cast<ELT>(lid)) : 0);
    }
    txt_index_doc(t.VXV, W);
    vec_freetemp(W);
    vec_freetemp(E_s);
    vec_freetemp(words);
  }
  bit_mask(t.RSV, 1, kDocs);
  col_stats_free(&d);
  col_stats_free(&t);
  return c;
}

const Corpus& corpus() {
  static const Corpus c = build();
  return c;
}

const VAL kQuery{8, reinterpret_cast<const uint8_t*>("\"target\"")};

void BM_DomQueryTxt(benchmark::State& state) {
  const Corpus& c = corpus();
  const CID docs = col_create(1), offs = col_create(1);
  VAL q = kQuery;
  for (auto _ : state) {
    if (dom_query_txt(docs, offs, c.txt, 0, 0, &q) != 0) state.SkipWithError("dom_query_txt failed");
  }
  CSTATS r{};
  col_stats_get(&r, db(), docs, 0x01);
  state.counters["docs"] = static_cast<double>(bit_ones(r.RSV));
  col_stats_free(&r);
  col_remove(offs);
  col_remove(docs);
}
BENCHMARK(BM_DomQueryTxt)->Unit(benchmark::kMillisecond);

// The anchor: the same candidates (the domain's documents) and query
// straight into txt_search, with offsets.
void BM_TxtSearchAlone(benchmark::State& state) {
  const uint32_t n = db();
  const Corpus& c = corpus();
  CSTATS t{}, d{};
  col_stats_get(&t, n, c.txt, 0x41);
  col_stats_get(&d, n, c.dict, 0x7A);
  const DSTATS D{d.RUS, d.VSV, d.VXV, d.NSV, d.ESV};
  VID cand = vec_gettemp(n), P = vec_gettemp(n);
  for (auto _ : state) {
    vec_copy(cand, t.RSV);
    if (txt_search(cand, P, &D, nullptr, t.VXV, &kQuery) != 0) state.SkipWithError("txt_search failed");
  }
  state.counters["docs"] = static_cast<double>(bit_ones(cand));
  vec_freetemp(P);
  vec_freetemp(cand);
  col_stats_free(&d);
  col_stats_free(&t);
}
BENCHMARK(BM_TxtSearchAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
