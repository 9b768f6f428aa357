// The column layer started and a fresh database mounted once per benchmark
// program (a 512-page cache unless corvane gives other settings), with one
// session on the calling thread; at exit the session goes, the database is
// crashed and its folder removed.
#pragma once

#include <cstdlib>
#include <string>

#include "bench/mm_benchdb.h"
#include "engine/cpu2/cpu.h"

inline uint32_t cpu_bench_session(const char* prefix, const char* corvane = "CP:512") {
  static std::string dir;
  static uint32_t db = [&] {
    setenv("CORVANE", corvane, 1);
    if (col_startup() != 0) std::abort();
    BenchDb b = mm_bench_dbfile(prefix);
    dir = b.dir;
    if (col_mount(b.path.c_str()) != 0) std::abort();
    const int n = col_attach();
    if (n < 0) std::abort();
    std::atexit([] {
      col_detach();
      col_crash();
      std::string cmd = "rm -rf " + dir;
      if (std::system(cmd.c_str()) != 0) return;
    });
    return static_cast<uint32_t>(n);
  }();
  return db;
}
