// Long crash runs of a master that freezes versions: label "long", run with
// CORVANE_LONG=1 (CORVANE_SEED picks the seed, CORVANE_ROUNDS the kills).
#include <fstream>
#include <random>

#include "engine/fs/paccess.h"
#include "engine/fs/tests/pversions.h"
#include "engine/tst/harness/harness.h"

namespace {

TEST_F(FsTest, MasterKilledAtRandomComesBackAtAVersion) {
  LONG_RUN_ROUNDS(n, 120);
  std::mt19937_64 rng(long_seed(16));
  std::string db = make_db(dir, "db", kRecs + 1, kRecs);
  // Kinds and how many of each a run of twelve versions surely reaches.
  const Kill range[] = {{IOF_WRITE, 40}, {IOF_FLUSH, 15}, {IOF_SYNCDIR, 6}, {IOF_KINDS, 40}};
  std::vector<Kill> kills;
  for (int i = 0; i < n; i++) {
    const Kill& k = range[rng() % 4];
    kills.push_back({k.kind, 1 + rng() % k.at});
  }
  master_kill_rounds(db, kills);
}

// A master killed at a random read, write, flush, folder flush or
// truncation (before or after it) of its first mount and first two
// versions, from a database without TREE or MASTER file: its mode-5 restart
// recovers a whole version or refuses with -3244 (nothing to recover), never
// ends fatally; after a refusal a master in mode 4 starts afresh. The data
// file is never written.
TEST_F(FsTest, MasterKilledInItsFirstMountAtRandomNeverStopsTheRestart) {
  LONG_RUN_ROUNDS(n, 200);
  std::mt19937_64 rng(long_seed(17));
  std::string db = make_db(dir, "db", kRecs + 1, kRecs);
  const std::string pristine = read_file(db);
  std::string counts = dir.file("counts");
  auto first_run = [&] {
    fresh(4, 1);
    if (fs_mount(db.c_str()) != 0 || fs_open(db.c_str()) != 0) _exit(4);
    for (UINT k = 1; k <= 2; k++) {
      write_version(k);
      SNAPNUM major;
      UINT minor = 0;
      fs_createupdf(&major, &minor);
      if (minor != k) _exit(6);
    }
  };
  auto reset = [&] {
    for (const char* f : {"db.tree", "db.tree.new", "db.master", "db.master.new", "db.T01", "db.T02", "db.T01I1",
                          "db.T01I2", "db.T01I1.new", "db.T01I2.new"})
      unlink(dir.file(f).c_str());
    std::ofstream(db, std::ios::binary | std::ios::trunc) << pristine;
  };
  // How many calls of each kind the whole first run makes.
  uint64_t calls[IOF_KINDS] = {};
  reset();
  ASSERT_EQ(crash_fork([&] {
              fs_set_io_hook(iofault_hook);
              iofault_arm(IoPlan{}, true);
              first_run();
              std::ofstream o(counts);
              uint64_t c[IOF_KINDS] = {};
              for (const IoEvent& e : iofault_log()) c[e.op]++;
              for (uint64_t v : c) o << v << " ";
            }),
            0);
  {
    std::ifstream in(counts);
    for (auto& c : calls) in >> c;
  }
  int recovered = 0, refused = 0;
  for (int round = 0; round < n; round++) {
    int kind;
    do kind = static_cast<int>(rng() % IOF_KINDS);
    while (calls[kind] == 0);
    uint64_t at = 1 + rng() % calls[kind];
    IoFault fault = rng() % 2 ? IoFault::crash : IoFault::crash_after;
    std::string where = std::to_string(kind) + "@" + std::to_string(at) + (fault == IoFault::crash ? "" : "+");
    reset();
    int rc = crash_fork([&] {
      arm_kill(kind, at, fault);
      first_run();
    });
    // (A run whose calls differ a little from the counted one may end
    // before the planned call.)
    ASSERT_TRUE(rc == IOF_CRASH_EXIT || rc == 0) << where << ": " << rc;
    int64_t size = fs_getfilesize(dir.file("db.master").c_str());
    ASSERT_TRUE(size == -1 || size == 264) << where << ": " << size;
    rc = crash_fork([&] {
      fresh(5, 1);
      int m = fs_mount(db.c_str());
      if (m == FS_ERR_NOMASTER) _exit(11);  // a fatal error ends with 1
      if (m != 0 || fs_open(db.c_str()) != 0) _exit(2);
      SNAPNUM v = 0;
      fs_getversion(&v);
      if ((v & 0xFFFF) > 2 || !holds_version(v & 0xFFFF)) _exit(3);
      _exit(0);
    });
    ASSERT_TRUE(rc == 0 || rc == 11) << where << ": " << rc;
    (rc == 0 ? recovered : refused)++;
    if (rc == 11) {
      rc = crash_fork([&] {
        fresh(4, 1);
        if (fs_mount(db.c_str()) != 0 || fs_open(db.c_str()) != 0 || !holds_version(0)) _exit(2);
        _exit(0);
      });
      ASSERT_EQ(rc, 0) << where << ": the fresh start after the refusal";
    }
    ASSERT_EQ(read_file(db), pristine) << where;
  }
  RecordProperty("recovered", recovered);
  RecordProperty("refused", refused);
  if (n >= 50) {
    EXPECT_GT(recovered, 0);
  }
}

}  // namespace
