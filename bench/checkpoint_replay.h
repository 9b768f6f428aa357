// A checkpoint's required steps alone, for the bounds of the commit
// benchmarks: the bytes one checkpoint writes, written and flushed in its
// two flushes on the disk of the database.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"

namespace checkpoint_replay {

[[noreturn]] inline void replay_fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "checkpoint replay: %s %s\n", what, path.c_str());
  std::abort();
}

// The bytes a process (its number, or "self") has had written to storage.
inline int64_t written_bytes(const std::string& pid = "self") {
  std::ifstream io("/proc/" + pid + "/io");
  std::string k;
  int64_t v = 0;
  while (io >> k >> v)
    if (k == "write_bytes:") return v;
  return 0;
}

// The side copy of the CONFIG record a checkpoint writes and flushes beside
// its records (the new image and the old up to their last bytes; strace).
inline constexpr size_t kSideBytes = 88 << 10;

// A checkpoint's required steps alone, replayed on a file in `dir` (the
// database's disk) for `limit` seconds: `records` whole 1 MiB records
// written in place (a preallocated file, records taken in turn as free ones
// are) and
// flushed with the side copy written and flushed on a thread beside them,
// then record 0's changed page written and flushed and the side copy's head
// blanked. Each cycle's time, seconds.
inline std::vector<double> replay_checkpoints(const std::string& dir, size_t records, double limit) {
  constexpr size_t kRec = size_t{1} << 20, kSpan = 64;
  const std::string data = dir + "/bound.dat", side = dir + "/bound.config";
  const int fd = ::open(data.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const int sfd = ::open(side.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || sfd < 0) replay_fail("open", data);
  std::vector<char> rec(kRec, 'r'), sidebuf(kSideBytes, 's');
  const auto put = [&](int f, const char* p, size_t n, size_t at, const char* what) {
    if (::pwrite(f, p, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) replay_fail(what, data);
  };
  for (size_t r = 0; r <= kSpan; r++) put(fd, rec.data(), kRec, r * kRec, "preallocate");
  if (::fsync(fd) != 0) replay_fail("fsync", data);
  std::vector<double> cycles;
  size_t next = 1;
  const auto t0 = Clock::now();
  while (secs(t0, Clock::now()) < limit) {
    const auto b = Clock::now();
    for (size_t i = 0; i < records; i++, next = next % kSpan + 1) put(fd, rec.data(), kRec, next * kRec, "record");
    std::thread copy([&] {
      put(sfd, sidebuf.data(), kSideBytes, 0, "side copy");
      if (::fdatasync(sfd) != 0) replay_fail("side copy flush", side);
    });
    if (::fdatasync(fd) != 0) replay_fail("records flush", data);
    copy.join();
    put(fd, rec.data(), 4096, 0, "record 0");
    if (::fdatasync(fd) != 0) replay_fail("record 0 flush", data);
    put(sfd, sidebuf.data(), 64, 0, "side head");
    cycles.push_back(secs(b, Clock::now()));
  }
  ::close(fd);
  ::close(sfd);
  std::remove(data.c_str());
  std::remove(side.c_str());
  return cycles;
}

inline double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The whole 1 MiB records of a checkpoint that wrote `bytes` in all (record
// 0's changed page and the side copy taken off), at least one.
inline size_t records_of(double bytes) {
  return static_cast<size_t>(std::max(1.0, (bytes - 4096.0 - static_cast<double>(kSideBytes)) / double(1 << 20) + 0.5));
}

}  // namespace checkpoint_replay
