// tpchgen <scale factor> <folder> [threads]: the eight TPC-H tables' files.
#include <cstdio>
#include <cstdlib>

#include "bench/tpch/tpchgen.h"

// Bad arguments end with status 2 and a failed generation with 1, so a calling script can tell
// them apart.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tpchgen <scale factor> <folder> [threads]\n");
    return 2;
  }
  char* end = nullptr;
  const double sf = std::strtod(argv[1], &end);
  // Requiring *end to be the terminator refuses "1x", and !(sf > 0) also refuses NaN, which sf <=
  // 0 would let through.
  if (end == argv[1] || *end != '\0' || !(sf > 0) || sf > 1000) {
    std::fprintf(stderr, "tpchgen: the scale factor must be a number above 0 and at most 1000\n");
    return 2;
  }
  // A missing thread count, or one atoi can't read, becomes 0.
  const tpch::Generated g = tpch::tpchGenerate(sf, argv[2], argc > 3 ? std::atoi(argv[3]) : 0);
  if (!g.why.empty()) {
    std::fprintf(stderr, "tpchgen: %s\n", g.why.c_str());
    return 1;
  }
  const auto& tables = tpch::tpchTables();
  for (size_t t = 0; t < tables.size(); t++)
    std::printf("%-9s %lld rows\n", tables[t].name, static_cast<long long>(g.rows[t]));
  std::printf("%lld bytes\n", static_cast<long long>(g.bytes));
  return 0;
}
