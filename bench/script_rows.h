// Row images for the script benchmarks: every field text one after the
// other in one string, and one image per row pointing into it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "loader/script/expr.h"

namespace scriptbench {

// The benchmarks' fixed xorshift sequence.
struct XorShift {
  uint64_t seed = 88172645463325252ull;
  uint64_t operator()() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  }
};

struct Rows {
  std::string text;
  std::vector<uint64_t> images;
  size_t stride;

  explicit Rows(int fields) : stride(loader::CRowImage::SizeFor(fields) / 8) {}
  loader::CRowImage* Image(int i) {
    return reinterpret_cast<loader::CRowImage*>(images.data() + static_cast<size_t>(i) * stride);
  }
  // rows x fields texts, made row by row, field by field.
  template <class Make>
  void Build(int rows, int fields, Make&& make) {
    std::vector<std::pair<size_t, int32_t>> spans;
    for (int i = 0; i < rows; ++i)
      for (int k = 0; k < fields; ++k) {
        std::string s = make(k);
        spans.push_back({text.size(), static_cast<int32_t>(s.size())});
        text += s;
      }
    images.assign(static_cast<size_t>(rows) * stride, 0);
    for (int i = 0; i < rows; ++i)
      for (int k = 0; k < fields; ++k) {
        auto [pos, len] = spans[static_cast<size_t>(i * fields + k)];
        Image(i)->Fields()[k].pText = text.data() + pos;
        Image(i)->Fields()[k].nLength = len;
      }
  }
};

}  // namespace scriptbench
