// corvmerge's merge into the database: a snapshot of n records under the
// database (its data records holes, so reads cost no disk) merged into a
// database that already holds every record, against a pread/pwrite copy of
// the same records from the same file into a file of its own with an fsync
// per 1,001 records, both timed in the same iteration. The merge runs in a
// forked child as the program does. ratio = merge time / copy time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "engine/fm/fconfig.h"
#include "engine/fs/pdata.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

namespace {

void put(const std::string& path, const void* p, size_t n, off_t off, int flags = O_WRONLY | O_CREAT) {
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0 || pwrite(fd, p, n, off) != static_cast<ssize_t>(n)) std::abort();
  close(fd);
}

struct MergeDir {
  std::string dir;
  UINT n;
  explicit MergeDir(UINT records) : n(records) {
    char t[] = "/tmp/corvmerge-bench-XXXXXX";
    if (!mkdtemp(t)) std::abort();
    dir = t;
    std::ofstream(dir + "/corvane.ini") << "[Database db]\nDatabasePath=" << dir << "\n";
    std::vector<uint64_t> mem(FM_RECSIZE / 8);
    auto* c = reinterpret_cast<wdbconfig*>(mem.data());
    fm_initconfig(c, 1000, 1u << 20);
    c->mcnf.check = 4;
    c->fcnf.recordcount = n;
    c->fcnf.file[0].used = n + 1;
    c->fcnf.dbstate = 0;
    put(dir + "/db.N00", mem.data(), FM_RECSIZE, 0, O_WRONLY | O_CREAT | O_TRUNC);
    if (truncate((dir + "/db.N00").c_str(), off_t{n + 1} * FM_RECSIZE) != 0) std::abort();
  }
  ~MergeDir() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  // Snapshot 1 under the database, holding records 0 to n.
  void snapshot() {
    std::vector<uint64_t> mem(FM_RECSIZE / 8);
    int fd = open((dir + "/db.N00").c_str(), O_RDONLY);
    if (pread(fd, mem.data(), FM_RECSIZE, 0) != static_cast<ssize_t>(FM_RECSIZE)) std::abort();
    close(fd);
    std::string u = dir + "/db.U01";
    unlink(u.c_str());
    UFILE h{};
    strcpy(h.fileid, "CORVANE PVDB UPDATE FILE V5.0");
    h.checkpoint0 = 10;
    h.checkpoint1 = 15;
    h.reccnt = static_cast<int32_t>(n + 1);
    std::vector<char> head(FM_RECSIZE);
    memcpy(head.data(), &h, sizeof h);
    put(u, head.data(), FM_RECSIZE, 0);
    put(u, mem.data(), FM_RECSIZE, FM_RECSIZE);
    std::vector<UINT> map(n + 1);
    for (UINT i = 0; i <= n; i++) map[i] = i;
    put(u, map.data(), map.size() * 4, off_t{n + 2} * FM_RECSIZE);
    char tree[512];
    snprintf(tree, sizeof tree,
             "NODES:    2\nCURRENT:  1\n\n[NODE: 0 ]\nOWNER ID: -1\nLOCATION: %s/\nCOORD:    X=-1, Y=-1\nCHECK POINTS: "
             "AT MOUNT:-1, AT KEEP CHANGE:4\n\n[NODE: 1 ]\nOWNER ID: 0\nLOCATION: %s/\nCOORD:    X=-1, Y=-1\nCHECK "
             "POINTS: AT MOUNT:10, AT KEEP CHANGE:15\n",
             dir.c_str(), dir.c_str());
    std::ofstream(dir + "/tree.txt") << tree;
    unlink((dir + "/db.tree").c_str());
    int c = run({"-c", "db"}), w = run({"-w", "tree.txt", "1", "db"});
    if (c != 0 || w != 0) {
      fprintf(stderr, "tree set-up failed: -c %d, -w %d\n", c, w);
      std::abort();
    }
  }
  int run(std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      setenv("CORVANE", ("CP:64 SUPPORT:" + dir).c_str(), 1);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(122);
      std::vector<char*> argv{const_cast<char*>("corvmerge")};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      _exit(corvmerge_main(static_cast<int>(argv.size() - 1), argv.data()));
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  // The reference: the same records read from the same file, written at
  // their places in a file of its own, flushed per 1,001 records.
  void copy() {
    int in = open((dir + "/db.U01").c_str(), O_RDONLY);
    int out = open((dir + "/copy").c_str(), O_RDWR | O_CREAT, 0600);
    std::vector<char> buf(FM_RECSIZE);
    for (UINT r = 1; r <= n; r++) {
      if (pread(in, buf.data(), FM_RECSIZE, off_t{r + 1} * FM_RECSIZE) != static_cast<ssize_t>(FM_RECSIZE) ||
          pwrite(out, buf.data(), FM_RECSIZE, off_t{r} * FM_RECSIZE) != static_cast<ssize_t>(FM_RECSIZE))
        std::abort();
      if (r % 1001 == 0) fsync(out);
    }
    fsync(out);
    close(in);
    close(out);
  }
};

void BM_MergeIntoDatabase(benchmark::State& state) {
  MergeDir m(static_cast<UINT>(state.range(0)));
  double merge = 0, copy = 0;
  for (auto _ : state) {
    m.snapshot();
    // The copy first: the merge removes the snapshot's file.
    auto a = Clock::now();
    m.copy();
    auto b = Clock::now();
    if (m.run({"-m", "1", "0", "db"}) != 0) state.SkipWithError("merge failed");
    auto c = Clock::now();
    copy += secs(a, b);
    merge += secs(b, c);
    state.SetIterationTime(secs(b, c));
  }
  state.counters["ratio"] = copy > 0 ? merge / copy : 0;
}
BENCHMARK(BM_MergeIntoDatabase)->Arg(3000)->Arg(300)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
