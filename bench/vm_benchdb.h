// Set-up shared by the vector benchmarks: a new database mounted in a
// private folder under /tmp with one connection attached on the calling
// thread; at exit the connection goes, the database is crashed and the
// folder removed. Call once per process.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/mm_benchdb.h"
#include "engine/vm/vm.h"

inline UINT vm_bench_connection(const char* cp_setting, const char* prefix) {
  static std::string dir;
  static UINT conn;
  BenchDb b = mm_bench_database(cp_setting, prefix);
  dir = b.dir;
  if (vec_startup() != 0 || vec_mount(b.path.c_str()) != 0) std::abort();
  conn = vec_attach();
  corkey_set(0, conn + 1);
  std::atexit([] {
    vec_detach(conn);
    vec_crash();
    std::string cmd = "rm -rf " + dir;
    if (std::system(cmd.c_str()) != 0) return;
  });
  return conn;
}

// n entities scattered over 1..4n (xorshift, the same sequence every run): a
// map whose entity set is dense and whose lists hold a tuple or two.
inline std::vector<MVAL> vm_bench_scattered(size_t n) {
  std::vector<MVAL> e(n);
  uint64_t x = 88172645463325252ull;
  for (MVAL& v : e) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    v = 1 + x % (4 * n);
  }
  return e;
}
