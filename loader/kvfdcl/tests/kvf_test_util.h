// Helpers of the component's tests: a temporary folder, a recording sleep
// and whole-file reads.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "loader/base/base.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace kvftest {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kvfdclXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return path_ + "/" + name; }
  // For a death test's child, which runs the test again in a folder of its
  // own and ends without unwinding.
  void Remove() const { std::filesystem::remove_all(path_); }

 private:
  std::string path_;
};

// Replaces the base library's sleep while alive and records every pause.
class SleepRecorder {
 public:
  SleepRecorder() {
    Sleeps().clear();
    loader::SetTickSource(nullptr, Record);
  }
  ~SleepRecorder() { loader::SetTickSource(nullptr, nullptr); }
  void Clear() {
    std::lock_guard<std::mutex> g(Lock());
    Sleeps().clear();
  }
  std::vector<uint32_t> Taken() {
    std::lock_guard<std::mutex> g(Lock());
    return Sleeps();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<uint32_t>& Sleeps() {
    static std::vector<uint32_t> s;
    return s;
  }
  static void Record(uint32_t ms) {
    std::lock_guard<std::mutex> g(Lock());
    Sleeps().push_back(ms);
  }
};

// A fixed 256-bit key of level 2.
inline loader::KVF_KEY Key256() {
  loader::KVF_KEY k{};
  for (int i = 0; i < 32; ++i) k.key[i] = static_cast<uint8_t>(i * 7 + 3);
  k.bits = 256;
  k.level = 2;
  return k;
}

// In one read: a character iterator is slow in the unoptimised test build.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string s(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

inline std::string Pattern(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

}  // namespace kvftest
