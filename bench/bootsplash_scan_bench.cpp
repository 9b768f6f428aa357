// The Versions list's row of one 256 MiB file (open, 4 MiB reads, MD5, stat,
// note lookup) against a plain loop of read into a 4 MiB buffer and
// EVP_DigestUpdate over the same file, page cache warm.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "desktop/bootsplash/scan.h"

namespace {

constexpr size_t kFileSize = size_t{256} << 20;

// The first call writes the file and later calls only return the stored path; the process id in
// the name keeps concurrent runs apart.
const std::string& File() {
  static const std::string path = [] {
    std::string p = "/tmp/bootsplash_bench_" + std::to_string(getpid());
    int fd = open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    std::vector<char> block(1 << 20);
    // The i / 977 term shifts the pattern every 977 bytes, so it does not simply repeat every 256:
    // byte 977 is (127987 + 1) mod 256 = 244.
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 131 + i / 977);
    for (size_t done = 0; done < kFileSize; done += block.size()) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
    }
    close(fd);
    return p;
  }();
  return path;
}

// Scanner, flag and row outlive the loop, so their construction is not timed and each iteration
// refills the same row.
void BM_ScanRow(benchmark::State& state) {
  bootsplash::Scanner scanner;
  std::atomic<bool> go{true};
  bootsplash::FileRow row;
  for (auto _ : state) {
    scanner.Row(File(), go, &row);
    benchmark::DoNotOptimize(row.md5.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// The buffer is allocated once outside the timing, while open, digest context and close are paid
// per iteration.
void BM_ReadAndDigest(benchmark::State& state) {
  std::vector<unsigned char> buffer(bootsplash::kBlockSize);
  for (auto _ : state) {
    int fd = open(File().c_str(), O_RDONLY);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_md5(), nullptr);
    // With 4 MiB blocks, 256 MiB takes 64 full reads, then a read returning 0 ends the loop.
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) EVP_DigestUpdate(md, buffer.data(), size_t(n));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(md, digest, &size);
    EVP_MD_CTX_free(md);
    close(fd);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

}  // namespace

BENCHMARK(BM_ScanRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDigest)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Creating the file here keeps its writing out of the first benchmark's time.
  File();
  benchmark::RunSpecifiedBenchmarks();
  unlink(File().c_str());
  return 0;
}
