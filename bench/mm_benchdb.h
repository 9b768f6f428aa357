// Set-up shared by the engine's benchmarks: a cache of `pages` pages
// (which hands the lock tables over), the calling thread bound, and a new
// database's data file in a private folder under /tmp (alone for the
// layers that start the cache themselves).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fm/fm.h"
#include "engine/mm/mm.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tmutex.h"

struct BenchDb {
  std::string dir, path;
};

// A new database's data file in a private folder under /tmp.
inline BenchDb mm_bench_dbfile(const char* prefix) {
  BenchDb b;
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  std::vector<char> t(tmpl.begin(), tmpl.end());
  t.push_back('\0');
  if (!mkdtemp(t.data())) std::abort();
  b.dir = t.data();
  b.path = b.dir + "/bench.N00";
  std::vector<uint64_t> mem(FM_RECSIZE / 8);
  auto* c = reinterpret_cast<wdbconfig*>(mem.data());
  fm_initconfig(c, 1000, 100000);
  c->fcnf.tmpfdrive.avail = 100000;
  c->fcnf.file[0].used = 1;
  int fd = open(b.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || pwrite(fd, c, FM_RECSIZE, 0) != static_cast<ssize_t>(FM_RECSIZE)) std::abort();
  close(fd);
  return b;
}

inline BenchDb mm_bench_database(const char* cp_setting, const char* prefix) {
  setenv("CORVANE", cp_setting, 1);
  cacheinit();
  test_init();
  corthr_bind();
  corkey_set(0, COR_NOCONN_KEY);
  return mm_bench_dbfile(prefix);
}

// Crashes the database and removes its folder at process exit.
inline void mm_bench_remove_at_exit(const std::string& dir) {
  static std::string folder;
  folder = dir;
  std::atexit([] {
    mm_crash();
    std::string cmd = "rm -rf " + folder;
    if (std::system(cmd.c_str()) != 0) return;
  });
}
