// Full-table models of the pattern matcher and the edit distance, the
// oracles of the matcher's own tests and of the search's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/str2/strtab.h"

namespace smodel {

// Wildcard match by the full table: t[i][j] = data[i..] matches crit[j..]
// (byte 4 one byte, byte 5 any run, others equal by collation weight),
// built a column at a time from the last: column j needs only column j + 1.
inline int wc_match(const std::string& d, const std::string& c, unsigned ctn) {
  const uint8_t* w = str_ctary[ctn];
  const size_t n = d.size(), k = c.size();
  // Plain pointers in the loop: the tests' criteria and values reach a
  // megabyte, and unoptimised element access dominated their run.
  std::vector<char> a(n + 1, 0), b(n + 1, 0);
  char *next = a.data(), *cur = b.data();
  const uint8_t* dd = reinterpret_cast<const uint8_t*>(d.data());
  next[n] = 1;
  for (size_t j = k; j-- > 0;) {
    const uint8_t cj = uint8_t(c[j]);
    for (size_t i = n + 1; i-- > 0;) {
      char v = 0;
      if (cj == 5) v = next[i] || (i < n && cur[i + 1]);
      else if (i < n && (cj == 4 || w[dd[i]] == w[cj])) v = next[i + 1];
      cur[i] = v;
    }
    std::swap(next, cur);
  }
  return next[0];
}

// Levenshtein distance on collation-1 weights, the whole matrix.
inline uint32_t distance(const std::string& a, const std::string& b) {
  std::vector<uint32_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) prev[j] = uint32_t(j);
  for (size_t i = 1; i <= a.size(); i++) {
    cur[0] = uint32_t(i);
    for (size_t j = 1; j <= b.size(); j++)
      cur[j] = std::min({cur[j - 1] + 1, prev[j] + 1,
                         prev[j - 1] + (strtab3[uint8_t(a[i - 1])] != strtab3[uint8_t(b[j - 1])])});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

}  // namespace smodel
