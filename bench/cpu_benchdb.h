// The column layer started and a fresh database mounted once per benchmark
// program (a 512-page cache unless corvane gives other settings), with one
// session on the calling thread; at exit the session goes, the database is
// crashed and its folder removed.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/mm_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cpu.h"
#include "engine/cpu2/cpuint.h"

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

// A column of the given scope listing ids at tuples 1.. (a many-column
// call's list of columns).
inline CID list_of(uint32_t db, const std::vector<CID>& ids, uint32_t scope) {
  const CID id = col_create_i(db, OBJ_COLUMN, CT_META_F, scope);
  CSTATS cs{};
  col_stats_get(&cs, db, id, 0x05);
  bit_mask(cs.RSV, 1, ids.size());
  map_assign(cs.EUV, std::vector<MVAL>(ids.begin(), ids.end()));
  col_stats_free(&cs);
  return id;
}
