// Building a plan's code segment against a plain byte vector: 100,000
// members of 8 to 200 bytes made in a memory object, filled, appended and
// written out with psmWriteSeg into one buffer, against a std::vector that
// appends the same bytes with the same zero padding. And WindCurptr of
// 1,000,000 words against a memcpy loop.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/prs_request.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/psm/psmseg.h"
#include "server/jastrel/util/heap.h"

namespace {

// Two pairs of benchmarks, each pair processing the same number of bytes per iteration so that
// their reported throughputs compare directly. The segment pair takes its sizes and bytes from one
// shared table, built on first use and only read afterwards. The word pair writes the loop counter
// into a buffer allocated before timing starts.
constexpr int64_t kMembers = 100000;
constexpr int64_t kWords = 1000000;

struct Members {
  std::vector<int64_t> sizes;
  std::vector<char> source;  // bytes of the largest member
  int64_t total = 0;         // padded bytes of all members
  Members() : source(200) {
    // The fixed seed gives the same sequence of sizes on each run with a given standard library.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> size(8, 200);
    for (int64_t i = 0; i < kMembers; i++) {
      sizes.push_back(size(rng));
      total += qepWordSize(sizes.back());
    }
    // 7 is coprime to 256, so the 200 bytes all differ: 1, 8, 15 and so on, wrapping past 255.
    for (size_t i = 0; i < source.size(); i++) source[i] = static_cast<char>(i * 7 + 1);
  }
};

const Members& members() {
  static const Members m;
  return m;
}

void BM_SegmentBuildAndWrite(benchmark::State& state) {
  PrsBenchRequest r;
  const Members& m = members();
  // Offsets count from the size of a header with no entries, so lNextOffset - start below is the
  // room for the members alone.
  const int64_t start = qepHeaderSize(0, 0, 0, 0);
  for (auto _ : state) {
    MOB mob = mobInstantiate(&r.env, 1 << 20, 1 << 20, x_CallHeap);
    utlSegHeader code;
    psmInitSegment(&r.env, &code, SEG_QEP_CODE, start);
    for (int64_t size : m.sizes) {
      utlSegMember* e = psmMakeSegElem(&r.env, mob, size);
      e->lType = QEP_OP_QRY;
      e->lDataLength = size;
      memcpy(e->aData, m.source.data(), static_cast<size_t>(size));
      psmInsertSegMember(&r.env, &code, e);
    }
    // Left uninitialised, so no zeroing pass is added to the measured time.
    auto blob = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(code.lNextOffset - start));
    char* pos = blob.get();
    psmWriteSeg(&r.env, &code, &pos);
    benchmark::DoNotOptimize(blob.get());
    benchmark::ClobberMemory();
    // The members live in mob, so it can go only after psmWriteSeg has read them; the release is
    // timed too.
    mobFree(&r.env, mob, false);
  }
  state.SetBytesProcessed(state.iterations() * m.total);
}
BENCHMARK(BM_SegmentBuildAndWrite)->Unit(benchmark::kMillisecond);

void BM_VectorAppend(benchmark::State& state) {
  const Members& m = members();
  const auto* src = reinterpret_cast<const std::byte*>(m.source.data());
  for (auto _ : state) {
    // Starts empty with no reserve, so regrowth and its copies are part of the measured cost.
    std::vector<std::byte> blob;
    for (int64_t size : m.sizes) {
      blob.insert(blob.end(), src, src + size);
      // resize value-initialises the added bytes, which makes the padding zero; it adds none when
      // the size is already whole.
      blob.resize(blob.size() + static_cast<size_t>(qepWordSize(size) - size));
    }
    benchmark::DoNotOptimize(blob.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * m.total);
}
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond);

void BM_WindCurptrWords(benchmark::State& state) {
  std::vector<char> out(kWords * 8);
  for (auto _ : state) {
    char* p = out.data();
    // p goes in by address and is not advanced here, unlike in the memcpy loop, which steps it by
    // 8 itself.
    for (int64_t i = 0; i < kWords; i++) WindCurptr(&p, &i, 8);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWords * 8);
}
BENCHMARK(BM_WindCurptrWords)->Unit(benchmark::kMicrosecond);

void BM_MemcpyWords(benchmark::State& state) {
  std::vector<char> out(kWords * 8);
  for (auto _ : state) {
    char* p = out.data();
    for (int64_t i = 0; i < kWords; i++) {
      memcpy(p, &i, 8);
      p += 8;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWords * 8);
}
BENCHMARK(BM_MemcpyWords)->Unit(benchmark::kMicrosecond);

}  // namespace
