// SKIPHEADER's search over a 1 GiB file with the header text near its end,
// against memmem over the same bytes read with read(2) in 1 MiB pieces
// (both from the page cache after the first run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "loader/script/script.h"

namespace {

// Both benchmarks look for the same text in one generated file and must arrive at the same offset,
// the byte just after the text. FilePath writes the file on first use, before any timing starts. A
// wrong offset marks the run as failed, which also catches a file that could not be written in
// full.
constexpr int64_t kFileSize = int64_t{1} << 30;
const char kText[] = "HEADER-END\n";
// sizeof counts the terminating zero, so one is taken off: ten characters and the newline make 11.
constexpr int32_t kTextLength = sizeof kText - 1;
// Enough occurrences asked for that the search may read the whole file.
constexpr int32_t kCount = 65;

const std::string& FilePath() {
  static const std::string path = [] {
    const char* tmp = getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane_header_bench.txt";
    std::vector<char> piece(1 << 20);
    // The filler is lowercase letters with a newline every 64 bytes, so the uppercase text cannot
    // turn up in it by chance.
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + i % 26);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (int64_t done = 0; fd >= 0 && done < kFileSize; done += static_cast<int64_t>(piece.size())) {
      // Only the last of the 1,024 pieces gets the text, 100 bytes before its end.
      if (done + static_cast<int64_t>(piece.size()) >= kFileSize)
        memcpy(piece.data() + piece.size() - 100, kText, kTextLength);
      if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
    }
    if (fd >= 0) close(fd);
    return p;
  }();
  return path;
}

void HeaderSkip(benchmark::State& state) {
  const std::string& path = FilePath();
  int64_t result = 0;
  for (auto _ : state) {
    result = loader::HeaderSkipLength(path.c_str(), kText, kTextLength, kCount);
    benchmark::DoNotOptimize(result);
  }
  // 1,073,741,824 - 100 + 11 = 1,073,741,735.
  if (result != kFileSize - 100 + kTextLength) state.SkipWithError("header not found");
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void ReadAndMemmem(benchmark::State& state) {
  const std::string& path = FilePath();
  // The extra room holds the bytes carried over in front of each full read.
  std::vector<char> buf((1 << 20) + kTextLength);
  int64_t result = 0;
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    size_t kept = 0;
    int64_t base = 0;
    result = 0;
    for (;;) {
      ssize_t got = read(fd, buf.data() + kept, 1 << 20);
      if (got <= 0) break;
      size_t have = kept + static_cast<size_t>(got);
      // base is the file offset of the buffer's first byte. The loop goes on after a match, so the
      // whole file is read.
      if (const void* at = memmem(buf.data(), have, kText, kTextLength))
        result = base + (static_cast<const char*>(at) - buf.data()) + kTextLength;
      // Keeping 10 bytes lets a match that straddles two reads be found, and being one short of
      // the full text they cannot report a match twice. After a first read of 1,048,576 bytes,
      // base becomes 1,048,566.
      kept = kTextLength - 1;
      memmove(buf.data(), buf.data() + have - kept, kept);
      base += static_cast<int64_t>(have - kept);
    }
    close(fd);
    benchmark::DoNotOptimize(result);
  }
  if (result != kFileSize - 100 + kTextLength) state.SkipWithError("header not found");
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Wall-clock time is used, so time spent waiting for the file counts too.
BENCHMARK(HeaderSkip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadAndMemmem)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
