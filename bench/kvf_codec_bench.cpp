// The KVF block codecs ("PPM RC", "RC1") against zstd at levels 3 and 19 and
// lz4, one block at a time as the coders call them, over three 1 MiB blocks:
// 1-byte tokens of a low-cardinality column (skewed, with runs), a domain
// block of 40,000 sorted distinct texts, and random bytes. Counters: the
// coded size, and for the token block its order-0 entropy in bytes.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "loader/kvfdcl/codedata.h"

using namespace loader;

namespace {

constexpr int32_t kBlock = 1 << 20;
using Bytes = std::vector<uint8_t>;

// Tokens lie in 1..200 and lean heavily to the small ones: the geometric draw averages about 7.3.
// Each is repeated 1 + run(rng) times, about 3.3 on average. Token 0 never occurs.
Bytes TokenBlock() {
  std::mt19937 rng(1);
  std::geometric_distribution<int> pick(0.12);
  std::geometric_distribution<int> run(0.3);
  Bytes b;
  while (b.size() < static_cast<size_t>(kBlock)) {
    uint8_t t = static_cast<uint8_t>(1 + pick(rng) % 200);
    for (int n = 1 + run(rng); n > 0; --n) b.push_back(t);
  }
  // The last run may go past the block's end and is cut here.
  b.resize(kBlock);
  return b;
}

Bytes DomainBlock() {
  static const char* const kNames[] = {"anders", "berit", "carla", "dmitri", "elif", "farid",
                                       "greta", "hugo", "ines", "jonas", "kaori", "lars"};
  std::mt19937 rng(2);
  std::set<std::string> values;
  // The size of the set is tested, not the number of draws, so a repeated text just costs another
  // draw. The set also supplies the sorted order.
  while (values.size() < 40000) {
    values.insert(std::string("customer ") + kNames[rng() % 12] + " " + kNames[rng() % 12] +
                  " #" + std::to_string(rng() % 1000000));
  }
  Bytes b;
  for (const std::string& v : values) {
    b.insert(b.end(), v.begin(), v.end());
    b.push_back(0);
  }
  // A text with its zero byte takes about 28.5 bytes, so 40,000 of them make about 1.14 million,
  // more than the 1,048,576 of a block. The cut may fall inside a text; min keeps resize from
  // padding a shorter block with zeros.
  b.resize(std::min(b.size(), static_cast<size_t>(kBlock)));
  return b;
}

Bytes RandomBlock() {
  std::mt19937 rng(3);
  Bytes b(kBlock);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// The first call builds all three blocks, whichever is asked for. The generators have fixed seeds,
// so encoder and decoder runs see the same bytes.
const Bytes& Fixture(int which) {
  static const Bytes blocks[3] = {TokenBlock(), DomainBlock(), RandomBlock()};
  return blocks[which];
}

// Sums -count * log2(share) over the byte values. Four bytes holding two values twice each give 2
// * 1 + 2 * 1 = 4 bits, or 0.5 bytes. Values that don't occur are skipped, as log2(0) would turn
// the sum into NaN. Runs are not taken into account, so a codec that uses context can get below
// this figure.
double Order0Bytes(const Bytes& b) {
  double count[256] = {};
  for (uint8_t x : b) ++count[x];
  double bits = 0;
  for (double c : count)
    if (c > 0) bits -= c * std::log2(c / static_cast<double>(b.size()));
  return bits / 8;
}

// kind: 0 "PPM RC", 1 "RC1", 2 zstd-3, 3 zstd-19, 4 lz4
const char* const kKinds[] = {"PPM RC", "RC1", "zstd-3", "zstd-19", "lz4"};

// Returns the coded size but leaves out at 2 MiB, so a caller that needs the exact length has to
// trim it. Twice the block is above the worst case of zstd and lz4 for 1 MiB, which the random
// block needs. The codec is used for kinds 0 and 1 only and may be null for the others.
size_t EncodeWith(int kind, CAbstractCodec* codec, const Bytes& in, Bytes* out) {
  out->resize(2 * kBlock);
  if (kind <= 1) {
    CCodecStream o = CCodecStream::Output(out->data(), static_cast<int32_t>(out->size()));
    CCodecStream i = CCodecStream::Input(in.data(), static_cast<int32_t>(in.size()));
    codec->Encode(&o, &i);
    return static_cast<size_t>(o.Length());
  }
  if (kind <= 3)
    return ZSTD_compress(out->data(), out->size(), in.data(), in.size(), kind == 2 ? 3 : 19);
  return static_cast<size_t>(LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                                  reinterpret_cast<char*>(out->data()),
                                                  static_cast<int>(in.size()),
                                                  static_cast<int>(out->size())));
}

void BM_Encode(benchmark::State& state) {
  int kind = static_cast<int>(state.range(0));
  const Bytes& in = Fixture(static_cast<int>(state.range(1)));
  std::unique_ptr<CAbstractCodec> codec;
  if (kind <= 1) codec = CreateCodecByName(kKinds[kind], false, true, nullptr);
  Bytes out;
  size_t coded = 0;
  int32_t mode = 0;
  for (auto _ : state) {
    // "PPM RC" starts each block in PPMd mode, as a new column's coder does
    if (kind == 0) codec->SetMode(0);
    coded = EncodeWith(kind, codec.get(), in, &out);
    // Read after encoding, because the mode may differ from the one set before the block. For zstd
    // and lz4 it stays 0.
    if (codec) mode = codec->GetMode();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(kKinds[kind]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
  state.counters["coded"] = static_cast<double>(coded);
  state.counters["rc_mode"] = mode;
  if (state.range(1) == 0) state.counters["order0"] = Order0Bytes(in);
}

void BM_Decode(benchmark::State& state) {
  int kind = static_cast<int>(state.range(0));
  const Bytes& in = Fixture(static_cast<int>(state.range(1)));
  std::unique_ptr<CAbstractCodec> enc, dec;
  if (kind <= 1) enc = CreateCodecByName(kKinds[kind], false, true, nullptr);
  if (kind == 0) enc->SetMode(0);
  Bytes coded;
  // The argument is evaluated first: EncodeWith grows coded to 2 MiB and fills it, then resize
  // trims it to the coded length. The decoders are given coded.size() as the length of their
  // input.
  coded.resize(EncodeWith(kind, enc.get(), in, &coded));
  if (kind <= 1) {
    dec = CreateCodecByName(kKinds[kind], false, false, nullptr);
    // The decoder takes the mode the encoder ended in, so this has to come after the encoding
    // above.
    dec->SetMode(enc->GetMode());
  }
  Bytes plain(kBlock);
  size_t got = 0;
  for (auto _ : state) {
    if (kind <= 1) {
      // Both streams are made anew in each round, so that each starts at the beginning of its
      // buffer.
      CCodecStream o = CCodecStream::Output(plain.data(), kBlock);
      CCodecStream i = CCodecStream::Input(coded.data(), static_cast<int32_t>(coded.size()));
      dec->Decode(&o, &i);
      got = static_cast<size_t>(o.Length());
    } else if (kind <= 3) {
      got = ZSTD_decompress(plain.data(), plain.size(), coded.data(), coded.size());
    } else {
      got = static_cast<size_t>(LZ4_decompress_safe(reinterpret_cast<const char*>(coded.data()),
                                                    reinterpret_cast<char*>(plain.data()),
                                                    static_cast<int>(coded.size()), kBlock));
    }
    benchmark::DoNotOptimize(plain.data());
  }
  // Checked once after the timed loop, on the last round's output. The length is compared first,
  // so stale bytes in plain can't pass for a full result.
  if (got != in.size() || !std::equal(in.begin(), in.end(), plain.begin()))
    state.SkipWithError("decoded bytes differ");
  state.SetLabel(kKinds[kind]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

// Registers 3 * 5 = 15 runs per benchmark. The order inside Args matters: the benchmarks read the
// kind from range(0) and the fixture from range(1).
void Args(benchmark::internal::Benchmark* b) {
  for (int fixture = 0; fixture < 3; ++fixture)
    for (int kind = 0; kind < 5; ++kind) b->Args({kind, fixture});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Encode)->Apply(Args);
BENCHMARK(BM_Decode)->Apply(Args);
BENCHMARK_MAIN();
