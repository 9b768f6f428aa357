// Archive scalars against a plain copy of the same bytes (the reference):
// writing and reading 100,000 ints should run near memory speed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/afx/afx.h"

namespace {

// Times CArchive storing and loading 100,000 ints through a CMemFile, next to a memcpy of as many
// bytes. All three loops report kCount * sizeof(int) bytes per iteration, so their throughput
// figures compare directly. The archive loops rewind the file first, so each pass covers the same
// bytes.
constexpr int kCount = 100000;

void BM_CopyReference(benchmark::State& state) {
  std::vector<int> src(kCount, 7), dst(kCount);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), sizeof(int) * kCount);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * kCount * sizeof(int));
}
BENCHMARK(BM_CopyReference);

void BM_ArchiveWriteInts(benchmark::State& state) {
  CMemFile file(1 << 20);
  for (auto _ : state) {
    file.SeekToBegin();
    CArchive ar(&file, CArchive::store);
    for (int i = 0; i < kCount; ++i) ar << i;
    // Close flushes what the archive still buffers, so Bytes() sees all the ints and the flush is
    // timed too.
    ar.Close();
    benchmark::DoNotOptimize(file.Bytes().data());
  }
  state.SetBytesProcessed(state.iterations() * kCount * sizeof(int));
}
BENCHMARK(BM_ArchiveWriteInts);

void BM_ArchiveReadInts(benchmark::State& state) {
  CMemFile file;
  {
    // The inner scope destroys this archive before the timed loop, which flushes its buffered ints
    // to the file.
    CArchive ar(&file, CArchive::store);
    for (int i = 0; i < kCount; ++i) ar << i;
  }
  for (auto _ : state) {
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    int v = 0, sum = 0;
    for (int i = 0; i < kCount; ++i) {
      ar >> v;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kCount * sizeof(int));
}
BENCHMARK(BM_ArchiveReadInts);

}  // namespace
