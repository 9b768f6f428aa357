// The loader benchmarks' input: a comma-separated text file of generated
// rows in a temporary directory, removed with the object.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// CORVANE_BENCH_BYTES, else `fallback`: the file's size.
inline int64_t BenchFileBytes(int64_t fallback) {
  const char* v = getenv("CORVANE_BENCH_BYTES");
  return v ? atoll(v) : fallback;
}

// Rows from `row` (one line with its newline, from the seeded generator)
// until the file holds at least `want` bytes.
struct BenchTextFile {
  std::string dir, path;
  int64_t bytes = 0, rows = 0;
  template <typename RowFn>
  BenchTextFile(std::string tmpl, int64_t want, RowFn row) {
    dir = mkdtemp(tmpl.data());
    path = dir + "/d.txt";
    std::mt19937_64 next(20270102);
    std::ofstream out(path, std::ios::binary);
    std::string line, block;
    while (bytes < want) {
      line.clear();
      row(next, line);
      block += line;
      bytes += static_cast<int64_t>(line.size());
      ++rows;
      if (block.size() > (1u << 20)) {
        out << block;
        block.clear();
      }
    }
    out << block;
  }
  ~BenchTextFile() { std::filesystem::remove_all(dir); }
  BenchTextFile(const BenchTextFile&) = delete;
  BenchTextFile& operator=(const BenchTextFile&) = delete;
};
