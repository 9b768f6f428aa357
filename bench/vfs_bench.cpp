// The column loader's temporary file system: 4 threads each writing then
// reading back a 512 MiB file through CVFS (32 KiB blocks, two and four
// TEMPDRIVE folders) in 32 KiB calls, against the same threads writing and
// reading 4 plain files with pwrite/pread of 32 KiB in the same folders, in
// the same run. Counter "ratio": our time over the plain files'.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loader/columnload/vfs.h"

using namespace loader;

namespace {

constexpr int32_t kThreads = 4;
constexpr int32_t kPiece = 32768;
constexpr int64_t kFileBytes = int64_t{512} << 20;

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <typename F>
void OnThreads(F f) {
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; t++) threads.emplace_back(f, t);
  for (std::thread& t : threads) t.join();
}

// state.range(0) TEMPDRIVE folders; the plain files go to them in turn.
void BM_VfsVsPlainFiles(benchmark::State& state) {
  char tmpl[] = "/tmp/vfs_bench_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  const std::string root = tmpl;
  std::vector<std::string> folders;
  std::string dirs;
  for (int64_t i = 0; i < state.range(0); i++) {
    folders.push_back(root + "/t" + std::to_string(i));
    std::filesystem::create_directory(folders.back());
    dirs += (i ? ";" : "") + folders.back();
  }
  // Writes and reads are timed apart: every thread writes, then every
  // thread reads.
  double oursWrite = 0, oursRead = 0, plainWrite = 0, plainRead = 0;
  const int32_t kNew = kVfsCreate | kVfsTruncate | kVfsReadWrite | kVfsBinary;
  for (auto _ : state) {
    {
      CVFS vfs(dirs.c_str(), 0x8000, int64_t{kThreads} * kFileBytes + (int64_t{1} << 20), kPiece, 0, 0, 0);
      if (!vfs.IsReady()) abort();
      std::vector<int32_t> fds(kThreads);
      oursWrite += Seconds([&] {
        OnThreads([&](int32_t t) {
          std::vector<char> buf(kPiece, static_cast<char>(t));
          std::string name = "chunk" + std::to_string(t);
          fds[t] = vfs.Open(name.c_str(), kNew, kVfsDenyNone, kVfsPermRead | kVfsPermWrite);
          for (int64_t at = 0; at < kFileBytes; at += kPiece)
            if (vfs.Write(fds[t], buf.data(), kPiece) != kPiece) abort();
        });
      });
      oursRead += Seconds([&] {
        OnThreads([&](int32_t t) {
          std::vector<char> buf(kPiece);
          if (vfs.LSeek(fds[t], 0, 0) != 0) abort();
          for (int64_t at = 0; at < kFileBytes; at += kPiece)
            if (vfs.Read(fds[t], buf.data(), kPiece) != kPiece) abort();
          vfs.Close(fds[t]);
        });
      });
    }
    std::vector<int> fds(kThreads);
    std::vector<std::string> paths(kThreads);
    plainWrite += Seconds([&] {
      OnThreads([&](int32_t t) {
        std::vector<char> buf(kPiece, static_cast<char>(t));
        paths[t] = folders[static_cast<size_t>(t) % folders.size()] + "/plain" + std::to_string(t);
        fds[t] = open(paths[t].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fds[t] < 0) abort();
        for (int64_t at = 0; at < kFileBytes; at += kPiece)
          if (pwrite(fds[t], buf.data(), kPiece, at) != kPiece) abort();
      });
    });
    plainRead += Seconds([&] {
      OnThreads([&](int32_t t) {
        std::vector<char> buf(kPiece);
        for (int64_t at = 0; at < kFileBytes; at += kPiece)
          if (pread(fds[t], buf.data(), kPiece, at) != kPiece) abort();
      });
    });
    for (int32_t t = 0; t < kThreads; t++) {
      close(fds[t]);
      unlink(paths[t].c_str());
    }
  }
  std::filesystem::remove_all(root);
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = (oursWrite + oursRead) / (plainWrite + plainRead);
  state.counters["write_ratio"] = oursWrite / plainWrite;
  state.counters["read_ratio"] = oursRead / plainRead;
  state.counters["ours_ms"] = (oursWrite + oursRead) * 1e3 / n;
  state.counters["plain_ms"] = (plainWrite + plainRead) * 1e3 / n;
}

}  // namespace

BENCHMARK(BM_VfsVsPlainFiles)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
