// The snapshot file system's reads in mode 2: 1 MiB records through three
// UPDATE layers, against a plain pread loop over the same bytes (same
// descriptors and offsets) timed in the same iteration. Files are warm in
// the page cache. ratio = time of fs_read / time of the pread loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/fs/psnap.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr UINT kRecords = 96;  // database records; each layer holds a third

struct Layers {
  std::string dir, db;
  std::vector<int> fds;
  std::vector<int64_t> offs;
};

void layer(SNAPNUM s, SNAPNUM parent, const std::vector<UINT>& map) {
  char name[FM_PATHLEN];
  if (fs_gen_updfname(name, s) != 0) std::abort();
  FSFILE fp{};
  fp.fd = fs_openlock(name, 3, 1, 0);
  fs_updf_sethead(&fp, parent, 5, 9);
  std::vector<char> rec(FM_RECSIZE, static_cast<char>(s >> 16));
  for (UINT i = 0; i < map.size(); i++)
    if (fs_updf_writerec(&fp, rec.data(), i) != 1) std::abort();
  if (fs_updf_write(&fp, map.data(), static_cast<UINT>(map.size())) != 1) std::abort();
  close(fp.fd);
}

Layers& setup() {
  static Layers l;
  if (!l.db.empty()) return l;
  if (!cor_tables_standalone(64, 64)) std::abort();
  test_init();
  if (fs_startup() != 1) std::abort();
  char t[] = "/tmp/fsbench-XXXXXX";
  if (!mkdtemp(t)) std::abort();
  l.dir = t;
  l.db = l.dir + "/db.N00";
  std::vector<uint64_t> mem(FM_RECSIZE / 8);
  auto* c = reinterpret_cast<wdbconfig*>(mem.data());
  fm_initconfig(c, 1000, 64);
  c->fcnf.recordcount = kRecords;
  int fd = open(l.db.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, int64_t{kRecords} * FM_RECSIZE) != 0 || pwrite(fd, c, FM_RECSIZE, 0) != FM_RECSIZE)
    std::abort();
  close(fd);
  {
    CorMutexGuard g(FS_SNAP_MUTEX);
    strcpy(fsdata->dbname, "db");
    snprintf(fsdata->dbpath, FM_PATHLEN, "%s", l.dir.c_str());
    if (fs_tree_open() != 0) std::abort();
    SNAPNUM parent = 0;
    for (UINT k = 0; k < 3; k++) {
      SNAPNUM s = fs_tree_createnode(parent, parent)->snapshot;
      std::vector<UINT> map;
      for (UINT r = 1 + k; r < kRecords; r += 3) map.push_back(r);
      layer(s, parent, map);
      fsdata->curr_snapshot = parent = s;
    }
    fs_tree_close(1);
    fs_tree_free();
  }
  FSENV e{};
  e.mode = 2;
  if (fs_init(&e) != 0 || fs_mount(l.db.c_str()) != 0 || fs_open(l.db.c_str()) != 0) std::abort();
  CorMutexGuard g(FS_SNAP_MUTEX);
  for (RECORD r = 1; r < kRecords; r++) {
    int xfd;
    int64_t off;
    if (fs_xlate(&xfd, &off, r) != 0) std::abort();
    l.fds.push_back(xfd);
    l.offs.push_back(off);
  }
  std::atexit([] {
    fs_close(0);
    fs_dismount();
    fs_shutdown();
    std::string cmd = "rm -rf " + l.dir;
    if (std::system(cmd.c_str()) != 0) return;
  });
  return l;
}

void ReadThroughLayers(benchmark::State& state) {
  Layers& l = setup();
  std::vector<char> buf(FM_RECSIZE);
  double fs_time = 0, ref_time = 0;
  for (auto _ : state) {
    auto a = Clock::now();
    for (DBREC r = 1; r < kRecords; r++)
      if (fs_read(0, r, buf.data()) != 0) std::abort();
    auto b = Clock::now();
    for (size_t i = 0; i < l.fds.size(); i++)
      if (pread(l.fds[i], buf.data(), FM_RECSIZE, l.offs[i]) != FM_RECSIZE) std::abort();
    auto c = Clock::now();
    benchmark::DoNotOptimize(buf.data());
    fs_time += secs(a, b);
    ref_time += secs(b, c);
    state.SetIterationTime(secs(a, b));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kRecords - 1) * FM_RECSIZE);
  state.counters["ratio"] = ref_time > 0 ? fs_time / ref_time : 0;
}
BENCHMARK(ReadThroughLayers)->UseManualTime();

}  // namespace
