// Large objects: 10,000 objects of 4 to 64 KiB of text-like data (words of
// a fixed vocabulary) compressed one after another with one session state,
// then decoded, by the coder alone and through the store of a LOB domain
// (lobs_load of all, then lobs_get1 of each); zlib's compress2 at level 1
// and uncompress on the same objects. Counters: the stored bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/cpu_benchdb.h"
#include "engine/cpu2/clob.h"
#include "engine/cpu2/cpuint.h"

namespace {

// Built once, on the first call, and then handed out by reference, so the benchmarks all work on
// the same objects. The fixed seed gives the same sizes and contents in each run. The buffers must
// not change afterwards, because the values made by Values() point into them.
std::vector<std::vector<uint8_t>>& Objects() {
  static std::vector<std::vector<uint8_t>> objects = [] {
    static const char* words[] = {"column ", "store ", "domain ", "token ", "value ", "the ",
                                  "of ", "and ", "query ", "index ", "block ", "file ",
                                  "entity ", "vector ", "selection ", "order\n"};
    std::mt19937 r(11);
    std::vector<std::vector<uint8_t>> v(10000);
    for (auto& o : v) {
      // The remainder runs from 0 to 61440, so sizes lie between 4096 and 65536 inclusive. The
      // output buffers of the decoding benchmarks rely on that upper bound.
      size_t n = 4096 + r() % (60 * 1024 + 1);
      while (o.size() < n) {
        const char* w = words[r() % 16];
        o.insert(o.end(), w, w + strlen(w));
      }
      // Whole words are appended until the size is reached or passed, so the tail is cut here. At
      // 4092 bytes with a target of 4096, "domain " makes 4099 and the last three bytes go.
      o.resize(n);
    }
    return v;
  }();
  return objects;
}

// A compressed stream in memory. Put appends at the end and Get reads on from `at`, so one Sink
// can be written and then read back. `at` must not pass the size of `bytes`, since Get subtracts
// the two as unsigned numbers.
struct Sink {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};
void Put(void* ctx, const uint8_t* p, uint32_t n) {
  auto* s = static_cast<Sink*>(ctx);
  s->bytes.insert(s->bytes.end(), p, p + n);
}
// Hands out at most what is left and returns that count. With 100 bytes stored and `at` at 96, a
// request for 16 gets 4, and the next one gets 0.
uint32_t Get(void* ctx, uint8_t* p, uint32_t n) {
  auto* s = static_cast<Sink*>(ctx);
  size_t k = std::min(static_cast<size_t>(n), s->bytes.size() - s->at);
  memcpy(p, s->bytes.data() + s->at, k);
  s->at += k;
  return static_cast<uint32_t>(k);
}

void BM_LzwCompress(benchmark::State& state) {
  auto& objects = Objects();
  auto g = std::make_unique<LGEN>();
  std::vector<Sink> streams(objects.size());
  uint64_t stored = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the counter reports the bytes of one pass and not a sum over all
    // passes.
    stored = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
      // clear() keeps the vector's capacity, so later passes append into memory already allocated.
      streams[i].bytes.clear();
      g->io = LzwIo{&streams[i], Put, Get};
      stored += lobs_lzw_compress(g.get(), objects[i].data(), objects[i].size());
    }
  }
  state.counters["stored"] = static_cast<double>(stored);
}

void BM_LzwDecode(benchmark::State& state) {
  auto& objects = Objects();
  auto g = std::make_unique<LGEN>();
  std::vector<Sink> streams(objects.size());
  // The streams are made before the timed loop, so that decoding alone is measured.
  for (size_t i = 0; i < objects.size(); ++i) {
    g->io = LzwIo{&streams[i], Put, Get};
    lobs_lzw_compress(g.get(), objects[i].data(), objects[i].size());
  }
  std::vector<uint8_t> out(64 * 1024 + 16);
  for (auto _ : state) {
    uint64_t total = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
      // Rewinds the stream. Without this the second iteration would start where the first stopped
      // reading.
      streams[i].at = 0;
      g->io = LzwIo{&streams[i], Put, Get};
      bool damaged = false;
      total += lobs_lzw_decode(g.get(), out.data(), objects[i].size(), &damaged);
    }
    benchmark::DoNotOptimize(total);
  }
}

// The objects as values, and a LOB domain whose store holds them.
std::vector<VAL> Values() {
  std::vector<VAL> v;
  // Each value holds only a length and a pointer. The bytes stay owned by the static in Objects(),
  // so they outlive the values.
  for (const auto& o : Objects()) v.push_back(VAL{o.size(), o.data()});
  return v;
}
// The members are initialised in the order declared, and `id` needs `db`, so that order must stay.
// The constructor body then opens `cs` on the finished domain.
struct LobDomain {
  uint32_t db = cpu_bench_session("corvane-clob");
  CID id = col_create_i(db, OBJ_DOMAIN, DT_LOB, 1);
  CSTATS cs{};
  LobDomain() { col_stats_get(&cs, db, id, 0x20); }
  ~LobDomain() { col_stats_free(&cs); }
  // Releases `cs` before the domain is emptied and gets it anew afterwards. Callers must therefore
  // read cs.VSV again after this call and not keep an earlier copy.
  void empty() {
    col_stats_free(&cs);
    col_empty_i(db, id, DT_LOB);
    col_stats_get(&cs, db, id, 0x20);
  }
};

void BM_LobsLoad(benchmark::State& state) {
  const std::vector<VAL> vals = Values();
  LobDomain d;
  for (auto _ : state) {
    // Each iteration loads into an emptied store, and the emptying is kept out of the measured
    // time.
    state.PauseTiming();
    d.empty();
    state.ResumeTiming();
    lobs_load(d.cs.VSV, vals.data(), static_cast<uint32_t>(vals.size()));
  }
  state.counters["stored"] = static_cast<double>(vec_size(d.cs.VSV));
}

void BM_LobsGet1(benchmark::State& state) {
  const std::vector<VAL> vals = Values();
  LobDomain d;
  lobs_load(d.cs.VSV, vals.data(), static_cast<uint32_t>(vals.size()));
  int64_t want = 0;
  for (const VAL& v : vals) want += static_cast<int64_t>(v.len);
  std::vector<char> out(64 * 1024 + 16);
  for (auto _ : state) {
    int64_t total = 0;
    // Objects are addressed from 1, in the order loaded: vals[0] is read as 1 and the last as
    // vals.size(). This relies on the domain having been empty before the load.
    for (ELT bid = 1; bid <= vals.size(); ++bid) total += lobs_get1(d.cs.VSV, bid, out.data(), out.size());
    if (total != want) state.SkipWithError("objects read back short");
    benchmark::DoNotOptimize(total);
  }
}

void BM_ZlibCompress(benchmark::State& state) {
  auto& objects = Objects();
  std::vector<std::vector<uint8_t>> streams(objects.size());
  uint64_t stored = 0;
  for (auto _ : state) {
    stored = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
      // `n` goes in as the room available and comes back as the compressed length, so it is set
      // again for each object. compressBound gives the worst case, and the second resize cuts the
      // stream to what was written.
      uLongf n = compressBound(objects[i].size());
      streams[i].resize(n);
      compress2(streams[i].data(), &n, objects[i].data(), objects[i].size(), 1);
      streams[i].resize(n);
      stored += n;
    }
  }
  state.counters["stored"] = static_cast<double>(stored);
}

void BM_ZlibUncompress(benchmark::State& state) {
  auto& objects = Objects();
  std::vector<std::vector<uint8_t>> streams(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    uLongf n = compressBound(objects[i].size());
    streams[i].resize(n);
    compress2(streams[i].data(), &n, objects[i].data(), objects[i].size(), 1);
    streams[i].resize(n);
  }
  std::vector<uint8_t> out(64 * 1024 + 16);
  for (auto _ : state) {
    uint64_t total = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
      // uncompress overwrites `n` with the decoded length. Were it not reset, a 5000-byte object
      // would leave too little room for a following one of 60000.
      uLongf n = out.size();
      uncompress(out.data(), &n, streams[i].data(), streams[i].size());
      total += n;
    }
    benchmark::DoNotOptimize(total);
  }
}

}  // namespace

// Grouped by task, the three storing runs first and then the three reading ones, so the figures to
// compare appear together.
BENCHMARK(BM_LzwCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LobsLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LobsGet1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
