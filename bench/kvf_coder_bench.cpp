// The KVF block coders end to end, writer chunks in, a file on the page cache
// out (KVF_BENCH_DIR, default the current folder): a 10,000,000-row column of
// 1-byte tokens and a domain of 1,000,000 sorted texts, with 1 Exe thread and
// with min(processors, 5). The pipeline's own cost: a 4-byte-token column of
// 40 MB through a coder whose codec only copies, against memcpy plus pwrite
// of the same bytes in 1 MiB pieces.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "loader/kvfdcl/codedata.h"
#include "loader/kvfdcl/tests/coder_feed.h"

using namespace loader;

namespace {

using kvftest::Chunk;
using kvftest::MakeChunk;

// An unset and an empty KVF_BENCH_DIR both mean the current folder.
std::string BenchPath(const char* name) {
  const char* dir = getenv("KVF_BENCH_DIR");
  return std::string(dir && *dir ? dir : ".") + "/" + name;
}

// Narrow tokens change with a chance of 1 in 8 per row and so form runs of about 8 rows with
// values 1..200; wide ones are random 32-bit numbers. Both kinds are handed over in 4-byte slots,
// in chunks of kKVFTokensPerBlock, the last one possibly shorter.
std::vector<Chunk> TokenChunks(bool wide) {
  std::mt19937 random(3);
  std::vector<uint32_t> t(10000000);
  uint32_t v = 1;
  for (uint32_t& x : t) {
    if (random() % 8 == 0) v = 1 + random() % 200;
    x = wide ? static_cast<uint32_t>(random()) : v;
  }
  std::vector<Chunk> chunks;
  for (size_t at = 0; at < t.size(); at += kKVFTokensPerBlock) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(kKVFTokensPerBlock, t.size() - at));
    chunks.push_back(MakeChunk(4, n, t.data() + at));
  }
  return chunks;
}

// Seven zero-padded digits put the texts in ascending order, and i % 7 letters vary their length:
// 8 gives "0000008a", 13 gives "0000013abcdef". The longest has 13 characters and a zero byte,
// which fits the 16-byte slot.
std::vector<Chunk> DomainChunks() {
  constexpr uint32_t kWidth = 16, kPer = kKVFBlockArea / kWidth;
  std::vector<Chunk> chunks;
  std::vector<char> slots;
  for (int32_t i = 0; i < 1000000;) {
    // Clearing all slots leaves zeros behind each text instead of remains of the previous chunk's
    // longer ones.
    slots.assign(size_t{kWidth} * kPer, 0);
    uint32_t n = 0;
    for (; n < kPer && i < 1000000; ++n, ++i)
      snprintf(slots.data() + size_t{kWidth} * n, kWidth, "%07d%.*s", i, i % 7, "abcdefg");
    chunks.push_back(MakeChunk(kWidth, n, slots.data()));
  }
  return chunks;
}

// Copies its input: the pipeline's cost without compression.
class CopyCodec : public CAbstractCodec {
 public:
  bool Init(bool) override { return true; }
  bool InitWithMemory(bool, void*) override { return true; }
  // Copies as much as both limits allow and advances only the output's cursor and count; the input
  // stream is left as it was.
  bool Encode(CCodecStream* out, CCodecStream* in) override {
    int32_t n = std::min(in->limit, out->limit);
    memcpy(out->cur, in->cur, static_cast<size_t>(n));
    out->cur += n;
    out->count += n;
    return true;
  }
  bool Decode(CCodecStream* out, CCodecStream* in) override { return Encode(out, in); }
  void Done() override {}
  void SetMode(int32_t) override {}
  int32_t GetMode() override { return 0; }
  void ReleaseMemory() override {}
  bool AllocMemory() override { return true; }
  void UseMemory(void*) override {}
};

class CopyingTokenCoder : public CCodeTokFix {
 public:
  // Swaps only the codec; everything else is CCodeTokFix's own work, so BM_CopyPipeline measures
  // the pipeline around it.
  void* CreateWorker() override { return new CopyCodec; }
};

// The target of one coder run. The constructor writes the header before a coder adds its blocks.
// The coder gets pointers to io, h and lock, so the table has to outlive the run.
struct Table {
  AbHeader h;
  std::unique_ptr<CIO> io;
  CCritSect lock;
  Table(const std::string& path, int32_t kind, int32_t nVal) {
    kvftest::DescribeTable(&h, kind, nVal, 1);
    h.key->SetKey(nullptr, false);
    io = CreateIO(true);
    if (!io->Open(path.c_str(), OpenMode::Write) || !h.Write(io.get())) abort();
  }
};

template <class Coder>
void RunCoder(Table& t, int32_t column, std::vector<Chunk>& chunks, int32_t nExe) {
  kvftest::CoderRun r = kvftest::FeedCoder<Coder>(t.io.get(), &t.h, &t.lock, column, chunks, nExe);
  // A failed run would give a meaningless time, so the whole program stops.
  if (r.status != 0 || !r.message.empty()) abort();
}

int32_t MaxExe() { return std::min(GetProcessorCount(), 5); }

void BM_TokenColumn(benchmark::State& state) {
  // Static, because the library may call this function several times, for each thread count and
  // while it looks for an iteration count. The chunks are built once, outside the timed loop.
  static std::vector<Chunk> chunks = TokenChunks(false);
  std::string path = BenchPath("kvf_coder_bench.kvf");
  int64_t bytes = 0;
  for (auto _ : state) {
    Table t(path, 0, 200);
    RunCoder<CCodeTokFix>(t, 0, chunks, static_cast<int32_t>(state.range(0)));
    // Taken before Close, while the position still stands behind the last write. It includes the
    // header.
    bytes = t.io->Tell();
    t.io->Close();
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * 10000000);
}

void BM_Domain(benchmark::State& state) {
  static std::vector<Chunk> chunks = DomainChunks();
  std::string path = BenchPath("kvf_coder_bench.kvf");
  for (auto _ : state) {
    Table t(path, 0, 0);
    // Column -1 stands for the domain's own texts; the token benchmarks pass column 0.
    RunCoder<CCodeDomFix>(t, -1, chunks, static_cast<int32_t>(state.range(0)));
    t.io->Close();
  }
}

void BM_CopyPipeline(benchmark::State& state) {
  static std::vector<Chunk> chunks = TokenChunks(true);
  std::string path = BenchPath("kvf_coder_bench.kvf");
  for (auto _ : state) {
    Table t(path, 2, 0);
    RunCoder<CopyingTokenCoder>(t, 0, chunks, static_cast<int32_t>(state.range(0)));
    t.io->Close();
  }
  state.SetBytesProcessed(state.iterations() * 40000000);
}

// The anchor: each chunk's bytes copied into a 1 MiB buffer and written.
void BM_MemcpyPwrite(benchmark::State& state) {
  static std::vector<Chunk> chunks = TokenChunks(true);
  std::string path = BenchPath("kvf_coder_bench.ref");
  std::vector<uint8_t> buffer(kKVFBlockBufferSize);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) abort();
    off_t at = 0;
    for (const Chunk& c : chunks) {
      // Only the payload behind the chunk head is written. The buffer has to hold the largest one,
      // kKVFTokensPerBlock tokens of 4 bytes.
      size_t n = c.size() - sizeof(KVF_CHUNK_HEAD);
      memcpy(buffer.data(), c.data() + sizeof(KVF_CHUNK_HEAD), n);
      if (pwrite(fd, buffer.data(), n, at) != static_cast<ssize_t>(n)) abort();
      at += static_cast<off_t>(n);
    }
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * 40000000);
}

void ExeCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  // With a single processor MaxExe() is 1, and the same run would be registered twice.
  if (MaxExe() > 1) b->Arg(MaxExe());
  // Wall time is reported, since the coder's work is done on other threads and the calling
  // thread's CPU time would miss it.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_TokenColumn)->Apply(ExeCounts);
BENCHMARK(BM_Domain)->Apply(ExeCounts);
BENCHMARK(BM_CopyPipeline)->Apply(ExeCounts);
BENCHMARK(BM_MemcpyPwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
