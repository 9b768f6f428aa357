// 1 GiB through a FIFO fed by a writer thread: the loader's ReadPipe in
// blocks of 1 MiB against read(2) of the same FIFO with a 1 MiB buffer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "loader/driver/driver.h"

namespace {

// Run times a writer thread and a reading loop at the two ends of one FIFO; the benchmarks differ
// only in the read function they hand it. Opening either end blocks until the other is opened, so
// the writer must be started before the reader opens. A read result of 0 or less ends the pass,
// and the bytes counted by then must equal kTotal.
constexpr int64_t kTotal = int64_t{1} << 30;
constexpr int64_t kBlock = 1 << 20;

std::string FifoPath() {
  char tmpl[] = "/tmp/corvpipebenchXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/f";
  mkfifo(path.c_str(), 0600);
  return path;
}

void Writer(const std::string& path) {
  std::vector<char> block(kBlock, 'r');
  int fd = open(path.c_str(), O_WRONLY);
  for (int64_t left = kTotal; left > 0;) {
    ssize_t n = write(fd, block.data(), static_cast<size_t>(left < kBlock ? left : kBlock));
    if (n <= 0) break;
    // A write may take less than a block, so only what was accepted is subtracted.
    left -= n;
  }
  close(fd);
}

template <class Read>
void Run(benchmark::State& state, Read read) {
  std::string path = FifoPath();
  std::vector<char> buffer(kBlock);
  for (auto _ : state) {
    std::thread w(Writer, path);
    int fd = open(path.c_str(), O_RDONLY);
    int64_t got = 0;
    for (int64_t n; (n = read(fd, buffer.data())) > 0;) got += n;
    close(fd);
    w.join();
    if (got != kTotal) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  unlink(path.c_str());
  // Dropping the last two characters, "/f", leaves the directory, which must be empty before
  // rmdir.
  rmdir(path.substr(0, path.size() - 2).c_str());
}

void BM_ReadPipe(benchmark::State& state) {
  Run(state, [](int fd, char* buf) {
    loader::PipeHandle h;
    h.fd = fd;
    return loader::ReadPipe(&h, buf, kBlock);
  });
}

void BM_Read2(benchmark::State& state) {
  Run(state, [](int fd, char* buf) { return static_cast<int64_t>(read(fd, buf, kBlock)); });
}

}  // namespace

BENCHMARK(BM_Read2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPipe)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
