// Keeping changes through the page manager: a mode-2 or mode-4 master's
// TEMPORARY file becomes a new snapshot of the tree; in modes 1 and 3 a
// change file applied to the data files, also when the apply is killed at
// any write and run again.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pkeep.h"
#include "engine/fs/pops.h"
#include "engine/fs/ptree.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/harness/iofault.h"

namespace {

class KeepTest : public DbTest {
 protected:
  // Bodies of the kill tests: killed at every `every`th call of a kind and
  // at the last few (the keep's record writes at every `writes`th).
  void apply_killed(uint64_t every);
  void tree_keep_killed(uint64_t writes, uint64_t every);
  // Mounts in the mode set, checks `model`, rewrites the frames f with
  // f % step == 0 to `ver` (making twelve when the model is empty),
  // checkpoints and dismounts.
  void session(std::map<FRAME, UINT>* model, UINT ver, FRAME step) {
    ASSERT_GT(mm_mount(path_.c_str()), 0);
    if (model->empty())
      for (UINT i = 0; i < 12; i++) (*model)[make_frame(ver)] = ver;
    expect(*model, "before");
    for (auto& [f, v] : *model)
      if (f % step == 0) rewrite_frame(f, v = ver);
    snapshot(1);
    mm_dismount();
  }
  void expect(const std::map<FRAME, UINT>& model, const char* when) {
    for (auto [f, v] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(v)) << when << " frame " << f;
  }
  // Mounts, checks, dismounts.
  void check(const std::map<FRAME, UINT>& model, const char* when) {
    ASSERT_GT(mm_mount(path_.c_str()), 0) << when;
    expect(model, when);
    mm_dismount();
  }
  std::vector<SNAPINFO> tree_on_disk(SNAPNUM* current, UINT* hosts = nullptr) {
    CorMutexGuard g(FS_SNAP_MUTEX);
    strcpy(fsdata->dbname, "db");
    snprintf(fsdata->dbpath, FM_PATHLEN, "%s", dir_.path().c_str());
    EXPECT_EQ(fs_tree_open(), 0);
    std::vector<SNAPINFO> nodes;
    for (UINT i = 0; i < fsdata->snap_count; i++) nodes.push_back(*fsdata->snapary[i]);
    if (hosts)
      *hosts = fsdata->host_count;
    else
      EXPECT_EQ(fsdata->host_count, 0u);
    *current = fsdata->curr_snapshot;
    fs_tree_close(0);
    return nodes;
  }
  // Only the database file, holding `bytes`, is left in the folder.
  void reset_folder(const std::string& bytes) {
    restart();
    for (const std::string& n : files()) std::filesystem::remove(dir_.file(n));
    write_file(path_, bytes);
  }
  // Calls of each kind a run of `fn` makes, from the I/O log.
  static std::vector<uint64_t> count_calls(const std::function<void()>& fn, std::vector<IoEvent>* log = nullptr) {
    fs_set_io_hook(iofault_hook);
    iofault_arm(IoPlan{}, true);
    fn();
    std::vector<uint64_t> n(IOF_KINDS);
    for (const IoEvent& e : iofault_log()) n[e.op]++;
    if (log) *log = iofault_log();
    iofault_disarm();
    fs_set_io_hook(nullptr);
    return n;
  }
  // The process ends at the `at`-th call of kind `op` from now.
  static void arm_crash(int op, uint64_t at) {
    fs_set_io_hook(iofault_hook);
    IoPlan p;
    p.op = op;
    p.at = at;
    p.fault = IoFault::crash;
    iofault_arm(p);
  }
  // Runs `fn` in a child killed at the `at`-th call of kind `op`.
  static int killed_at(int op, uint64_t at, const std::function<void()>& fn) {
    return crash_fork([&] {
      arm_crash(op, at);
      fn();
      _exit(0);
    });
  }
  std::vector<std::string> files() {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(KeepTest, Mode2KeepMakesAChildSnapshotThatTheNextMountOpens) {
  std::map<FRAME, UINT> old;
  session(&old, 1, 1000);
  std::map<FRAME, UINT> model = old;
  SNAPNUM major = 9;
  EXPECT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), -3210);  // mode 0
  mode(2, 0);
  EXPECT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), -3212);
  mode(2, 1);
  EXPECT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), -3213);  // nothing open
  session(&model, 2, 2);
  EXPECT_EQ(fs_commitupdate(dir_.file("Db.N00").c_str(), "", &major, 0), -3211);
  ASSERT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), 0);
  EXPECT_EQ(major, 1u << 16);
  EXPECT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), -3213);  // kept already
  EXPECT_EQ(fs_getfilesize(dir_.file("db.T01").c_str()), -1);
  UFILE u;
  std::string upd = read_file(dir_.file("db.U01"));
  ASSERT_GE(upd.size(), sizeof u);
  memcpy(&u, upd.data(), sizeof u);
  EXPECT_EQ(u.prev_snapshot, 0u);
  EXPECT_GT(u.reccnt, 0);
  EXPECT_EQ(u.checkpoint1, fs_cnf()->mcnf.check);
  restart();
  SNAPNUM cur = 0;
  auto nodes = tree_on_disk(&cur);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[1].snapshot, major);
  EXPECT_EQ(nodes[1].prev_snapshot, 0u);
  EXPECT_EQ(nodes[1].checkpoint1, u.checkpoint1);
  EXPECT_EQ(cur, major);

  // The current snapshot is the new one; its parent holds the old contents.
  mode(2, 0);
  check(model, "new snapshot");
  restart();
  mode(2, 0);
  ASSERT_EQ(fs_use_snapshot(path_.c_str(), 0, 0), 0);
  check(old, "its parent");
}

// The keep re-reads the whole tree under its hold: a host entry another
// server wrote meanwhile stays; a TREE file that is gone gives -3215 and
// the keep can be made once it is back.
TEST_F(KeepTest, Mode2KeepKeepsWhatOthersWroteMeanwhile) {
  std::map<FRAME, UINT> model;
  session(&model, 1, 1000);
  mode(2, 1);
  session(&model, 2, 2);
  int rc = crash_fork([&] {
    mode(2, 0);
    if (mm_mount(path_.c_str()) <= 0) _exit(3);
    _exit(0);  // its TEMPORARY file and host entry stay
  });
  ASSERT_EQ(rc, 0);
  std::string tree = dir_.file("db.tree");
  ASSERT_EQ(rename(tree.c_str(), (tree + ".away").c_str()), 0);
  SNAPNUM major = 0;
  EXPECT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), -3215);
  ASSERT_EQ(rename((tree + ".away").c_str(), tree.c_str()), 0);
  ASSERT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), 0);
  restart();
  SNAPNUM cur = 0;
  UINT hosts = 0;
  EXPECT_EQ(tree_on_disk(&cur, &hosts).size(), 2u);
  EXPECT_EQ(hosts, 1u);
  EXPECT_GE(fs_getfilesize(dir_.file("db.T02").c_str()), 0);
}

TEST_F(KeepTest, Mode4KeepWritesADenseCopyAndLeavesNoMasterFiles) {
  std::map<FRAME, UINT> model;
  session(&model, 1, 1000);
  mode(4, 1);
  ASSERT_GT(mm_mount(path_.c_str()), 0);
  for (UINT ver = 2; ver <= 4; ver++) {
    for (auto& [f, v] : model)
      if (f % ver == 0) rewrite_frame(f, v = ver);
    snapshot(1);
    SNAPNUM mj;
    UINT mn = 0;
    fs_createupdf(&mj, &mn);
    EXPECT_EQ(mn, ver - 1);
  }
  mm_dismount();
  SNAPNUM major = 0;
  ASSERT_EQ(fs_commitupdate(path_.c_str(), nullptr, &major, 0), 0);
  EXPECT_EQ(major, 1u << 16);
  // Record 0 first, every record once, the map naming each.
  std::string upd = read_file(dir_.file("db.U01"));
  UFILE u;
  memcpy(&u, upd.data(), sizeof u);
  ASSERT_GT(u.reccnt, 1);
  ASSERT_EQ(upd.size(), FM_RECSIZE * (1 + static_cast<size_t>(u.reccnt)) + FM_RECSIZE);
  std::vector<UINT> map(static_cast<size_t>(u.reccnt));
  memcpy(map.data(), upd.data() + FM_RECSIZE * (1 + static_cast<size_t>(u.reccnt)), map.size() * 4);
  EXPECT_EQ(map[0], 0u);
  EXPECT_EQ(std::set<UINT>(map.begin(), map.end()).size(), map.size());
  restart();
  for (const std::string& n : files())
    EXPECT_TRUE(n.rfind("db.T", 0) != 0 && n != "db.master") << n << " left behind";
  mode(2, 0);
  check(model, "kept snapshot");
}

// A master killed and recovered in mode 5 keeps what its last version held.
TEST_F(KeepTest, RecoveredMasterKeepsItsLastVersion) {
  std::map<FRAME, UINT> model;
  session(&model, 1, 1000);
  for (auto& [f, v] : model)
    if (f % 2 == 0) v = 2;
  int rc = crash_fork([&] {
    mode(4, 1);
    if (mm_mount(path_.c_str()) <= 0) _exit(3);
    for (auto [f, v] : model)
      if (v == 2) rewrite_frame(f, 2);
    snapshot(1);
    SNAPNUM mj;
    UINT mn = 0;
    fs_createupdf(&mj, &mn);
    if (mn != 1) _exit(4);
    for (auto [f, v] : model) rewrite_frame(f, 9);  // never frozen
    _exit(0);  // killed: no dismount
  });
  ASSERT_EQ(rc, 0);
  mode(5, 1);
  ASSERT_GT(mm_mount(path_.c_str()), 0);
  expect(model, "recovered");
  mm_dismount();
  SNAPNUM major = 0;
  ASSERT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), 0);
  EXPECT_EQ(major, 1u << 16);
  restart();
  for (const std::string& n : files())
    EXPECT_TRUE(n.rfind("db.T", 0) != 0 && n != "db.master") << n << " left behind";
  mode(2, 0);
  check(model, "kept snapshot");
}

// Modes 1 and 3: the change file, named from the database, is applied at
// once; the database then mounts in mode 0 with the changes, and the same
// change is refused a second time.
TEST_F(KeepTest, Modes1And3ApplyTheChangeToTheDataFiles) {
  for (UINT m : {1u, 3u}) {
    SCOPED_TRACE("mode " + std::to_string(m));
    std::map<FRAME, UINT> model;
    if (m == 1) session(&model, 1, 1000);
    mode(m, 1);
    session(&model, 10 + m, 2);
    UINT check_at = fs_cnf()->mcnf.check;
    SNAPNUM major = 0;
    // No base: refused, and the TEMPORARY file stays a layer to keep later.
    EXPECT_EQ(fs_commitupdate(path_.c_str(), nullptr, &major, 0), -3218);
    ASSERT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), 0);
    std::string change = path_.substr(0, path_.size() - 4) + ".C" + std::to_string(check_at);
    EXPECT_GT(fs_getfilesize(change.c_str()), 0) << change;
    EXPECT_EQ(fs_getfilesize(dir_.file("db.T01").c_str()), -1);
    EXPECT_EQ(fs_applyupdate(path_.c_str(), change.c_str()), -3229);
    restart();
    check(model, "after the apply");
    ASSERT_EQ(unlink(change.c_str()), 0);
    restart();
  }
}

// A base that names a folder: the change file is written beside it, not
// applied, and the keep reports -3217.
TEST_F(KeepTest, ChangeFileBaseNamingAFolderIsNotApplied) {
  std::map<FRAME, UINT> old;
  session(&old, 1, 1000);
  std::map<FRAME, UINT> model = old;
  mode(1, 1);
  session(&model, 2, 2);
  std::string sub = dir_.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  std::string change = sub + ".C" + std::to_string(fs_cnf()->mcnf.check);
  SNAPNUM major = 0;
  EXPECT_EQ(fs_commitupdate(path_.c_str(), sub.c_str(), &major, 0), -3217);
  EXPECT_GT(fs_getfilesize(change.c_str()), 0);
  restart();
  check(old, "database untouched");
}

// The apply killed at its writes and flushes, then run again: the database
// equals the change applied once, and a further apply is refused. Every
// data file is flushed before the change's CONFIG record is written. The
// ordinary run kills at every third call and the last few, its Long twin
// at each.
TEST_F(KeepTest, ApplyKilledAnywhereCompletesWhenRunAgain) { apply_killed(3); }
TEST_F(KeepTest, ApplyKilledAnywhereCompletesWhenRunAgainLong) {
  SKIP_UNLESS_LONG();
  apply_killed(1);
}

void KeepTest::apply_killed(uint64_t every) {
  std::map<FRAME, UINT> model;
  session(&model, 1, 1000);
  std::string base = read_file(path_);
  mode(1, 1);
  session(&model, 2, 2);
  std::string change = path_.substr(0, path_.size() - 4) + ".C" + std::to_string(fs_cnf()->mcnf.check);
  SNAPNUM major = 0;
  ASSERT_EQ(fs_commitupdate(path_.c_str(), "", &major, 0), 0);
  std::string after = read_file(path_);

  write_file(path_, base);
  std::vector<IoEvent> log;
  auto apply = [&] { EXPECT_EQ(fs_applyupdate(path_.c_str(), change.c_str()), 0); };
  std::vector<uint64_t> calls = count_calls(apply, &log);
  EXPECT_TRUE(read_file(path_) == after);
  // The last write at offset 0 is the change's CONFIG record; the data
  // file's records are flushed between their last write and it.
  size_t c = log.size(), rec = 0, flush = 0;
  for (size_t i = 0; i < log.size(); i++)
    if (log[i].op == IOF_WRITE && log[i].offset == 0) c = i;
  ASSERT_LT(c, log.size());
  for (size_t i = 0; i < c; i++)
    if (log[i].op == IOF_WRITE && log[i].offset != 0) rec = i;
  for (size_t i = rec; i < c; i++)
    if (log[i].op == IOF_FLUSH && log[i].fd == log[rec].fd) flush = i;
  EXPECT_GT(flush, rec) << "no flush between the last record and the CONFIG record";

  int kills = 0;
  for (int op : {IOF_WRITE, IOF_FLUSH}) {
    std::set<uint64_t> points;
    for (uint64_t at = 1; at <= calls[op]; at += every) points.insert(at);
    for (uint64_t at = calls[op] > 4 ? calls[op] - 4 : 1; at <= calls[op]; at++) points.insert(at);
    for (uint64_t at : points) {
      SCOPED_TRACE("killed at call " + std::to_string(at) + " of kind " + std::to_string(op));
      write_file(path_, base);
      int rc = killed_at(op, at, [&] { fs_applyupdate(path_.c_str(), change.c_str()); });
      ASSERT_EQ(rc, IOF_CRASH_EXIT);
      kills++;
      rc = fs_applyupdate(path_.c_str(), change.c_str());
      EXPECT_TRUE(rc == 0 || rc == -3229) << rc;
      EXPECT_TRUE(read_file(path_) == after);
      EXPECT_EQ(fs_applyupdate(path_.c_str(), change.c_str()), -3229);
    }
  }
  EXPECT_GT(kills, 10);
  restart();
  check(model, "after the applies");
}

// The keep in mode 2 (a rename) and mode 4 (a dense copy) killed at its
// writes, flushes and folder syncs (the one after the rename among them):
// the tree holds the complete new snapshot or no new node. The ordinary run
// kills at every ninth write and every other flush and sync, its Long twin
// at every third write and each of the others; both at the last few.
TEST_F(KeepTest, TreeModeKeepKilledAnywhereLeavesTheOldTreeOrTheNewSnapshot) { tree_keep_killed(9, 2); }
TEST_F(KeepTest, TreeModeKeepKilledAnywhereLeavesTheOldTreeOrTheNewSnapshotLong) {
  SKIP_UNLESS_LONG();
  tree_keep_killed(3, 1);
}

void KeepTest::tree_keep_killed(uint64_t writes, uint64_t every) {
  std::map<FRAME, UINT> old;
  session(&old, 1, 1000);
  std::string base = read_file(path_);
  auto keep = [&] {
    SNAPNUM major = 0;
    fs_commitupdate(path_.c_str(), "", &major, 0);
  };
  for (UINT m : {2u, 4u}) {
    SCOPED_TRACE("mode " + std::to_string(m));
    reset_folder(base);
    std::map<FRAME, UINT> model = old;
    mode(m, 1);
    session(&model, 2, 2);
    std::vector<uint64_t> calls = count_calls(keep);
    int kills = 0;
    for (int op : {IOF_WRITE, IOF_FLUSH, IOF_SYNCDIR}) {
      // The copy's record writes are alike: a share of them, and the last
      // few (header, map, tree) each.
      std::set<uint64_t> points;
      for (uint64_t at = 1; at <= calls[op]; at += op == IOF_WRITE ? writes : every) points.insert(at);
      for (uint64_t at = calls[op] > 4 ? calls[op] - 4 : 1; at <= calls[op]; at++) points.insert(at);
      for (uint64_t at : points) {
        SCOPED_TRACE("killed at call " + std::to_string(at) + " of kind " + std::to_string(op));
        reset_folder(base);
        int rc = crash_fork([&] {
          mode(m, 1);
          std::map<FRAME, UINT> mine = old;
          session(&mine, 2, 2);
          if (::testing::Test::HasFailure()) _exit(3);
          arm_crash(op, at);
          keep();
          _exit(0);
        });
        ASSERT_EQ(rc, IOF_CRASH_EXIT);
        kills++;
        restart();
        SNAPNUM cur = 0;
        UINT hosts = 0;
        auto nodes = tree_on_disk(&cur, &hosts);
        ASSERT_TRUE(nodes.size() == 1 || nodes.size() == 2) << nodes.size();
        mode(2, 0);
        if (nodes.size() == 2) {
          EXPECT_EQ(cur, 1u << 16);
          check(model, "new snapshot");
        } else {
          EXPECT_EQ(cur, 0u);
          check(old, "old tree");
        }
      }
    }
    EXPECT_GT(kills, 5);
  }
}

}  // namespace
