// The rows of the loader end to end's file (bench_loader_e2e and the
// benchmarks that take its values without the server): ten columns, row i
// from the seed i.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline uint64_t loader_e2e_mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Row i's record with its line feed into out (cap bytes): its length.
inline int loader_e2e_row(int64_t i, char* out, size_t cap) {
  const uint64_t r = loader_e2e_mix(static_cast<uint64_t>(i));
  const long long cents = static_cast<long long>(loader_e2e_mix(r) % 200000000) - 100000000;
  const long long mills = static_cast<long long>(loader_e2e_mix(r + 1) % 2000000);
  return std::snprintf(out, cap, "%lld,%u,%u,%d,%s%lld.%02lld,%lld.%03lld,%.10g,20%02u-%02u-%02u,name%u,t%u\n",
                       static_cast<long long>(i), static_cast<unsigned>(r % 1000000), static_cast<unsigned>(r >> 40),
                       static_cast<int>(r % 60000) - 30000, cents < 0 ? "-" : "", std::llabs(cents) / 100,
                       std::llabs(cents) % 100, mills / 1000, mills % 1000,
                       static_cast<double>(loader_e2e_mix(r + 2) >> 11) * 0x1.0p-53, static_cast<unsigned>(r % 30),
                       static_cast<unsigned>(r % 12 + 1), static_cast<unsigned>(r % 28 + 1),
                       static_cast<unsigned>(loader_e2e_mix(r + 3) % 100000), static_cast<unsigned>(r % 997));
}
