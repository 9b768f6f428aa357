// The page manager over snapshot layers: frames read from the newest layer,
// writes only into this server's TEMPORARY file, and minor versions a master
// freezes that another process opens while the master writes on.
#include <sys/wait.h>
#include <unistd.h>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/fs/ptree.h"
#include "engine/mm/tests/mcrash.h"
#include "engine/mm/tests/mdb_fixture.h"

namespace {

class SnapMount : public DbTest {
 protected:
  // Mounts in mode m, checks every frame against `model`, rewrites the frames
  // `f % step == 0` to version `ver` and checkpoints.
  void session(UINT m, UINT master, std::map<FRAME, UINT>* model, UINT ver, FRAME step) {
    mode(m, master);
    ASSERT_GT(mm_mount(path_.c_str()), 0);
    if (model->empty())
      for (UINT i = 0; i < 12; i++) (*model)[make_frame(ver)] = ver;
    for (auto [f, v] : *model) ASSERT_EQ(version_of(f, *model), static_cast<int>(v)) << "frame " << f;
    for (auto& [f, v] : *model)
      if (f % step == 0) rewrite_frame(f, v = ver);
    snapshot(1);
    for (auto [f, v] : *model) ASSERT_EQ(version_of(f, *model), static_cast<int>(v)) << "frame " << f;
    mm_dismount();
  }
  // Puts an UPDATE layer holding `contents` into the tree as child of
  // `parent`, and makes it the current snapshot.
  SNAPNUM add_layer(SNAPNUM parent, const std::string& contents) {
    CorMutexGuard g(FS_SNAP_MUTEX);
    strcpy(fsdata->dbname, "db");
    snprintf(fsdata->dbpath, FM_PATHLEN, "%s", dir_.path().c_str());
    EXPECT_EQ(fs_tree_open(), 0);
    SNAPNUM s = fs_tree_createnode(parent, parent)->snapshot;
    fsdata->curr_snapshot = s;
    char name[FM_PATHLEN];
    EXPECT_EQ(fs_gen_updfname(name, s), 0);
    fs_tree_close(1);
    fs_tree_free();
    write_file(name, contents);
    return s;
  }
  UINT hosts_on_disk() {
    CorMutexGuard g(FS_SNAP_MUTEX);
    EXPECT_EQ(fs_tree_open(), 0);
    UINT n = fsdata->host_count;
    fs_tree_close(0);
    return n;
  }
};

TEST_F(SnapMount, Mode2ReadsTheNewestLayerAndKeepsNoneOfItsWrites) {
  // Two layers: frames made over the data file, then some rewritten over
  // that layer; each session's TEMPORARY file becomes the next layer.
  std::map<FRAME, UINT> model;
  session(1, 1, &model, 1, 1000);
  std::string la = read_file(dir_.file("db.T01"));
  restart();
  SNAPNUM a = add_layer(0, la);
  session(2, 1, &model, 2, 2);
  std::string lb = read_file(dir_.file("db.T01"));
  restart();
  add_layer(a, lb);

  std::string data = read_file(path_), ua = read_file(dir_.file("db.U01")), ub = read_file(dir_.file("db.U02"));
  std::map<FRAME, UINT> mine = model;
  session(2, 0, &mine, 3, 3);
  EXPECT_EQ(read_file(path_), data);
  EXPECT_EQ(read_file(dir_.file("db.U01")), ua);
  EXPECT_EQ(read_file(dir_.file("db.U02")), ub);
  EXPECT_EQ(fs_getfilesize(dir_.file("db.T01").c_str()), -1);
  EXPECT_EQ(hosts_on_disk(), 0u);

  // The next server sees the layers as they were.
  restart();
  session(2, 0, &model, 4, 1000);
}

// A master in mode 4 freezes version 1, writes on and holds the database;
// meanwhile this process opens 0.1 and finds exactly what it froze.
TEST_F(SnapMount, SecondProcessOpensAFrozenVersionWhileTheMasterWritesOn) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  std::map<FRAME, UINT> model;
  for (FRAME f = 2; f < 14; f++) model[f] = 1;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    close(done[1]);
    FSENV e{};
    e.mode = 4;
    e.master = 1;
    if (fs_init(&e) != 0 || mm_mount(path_.c_str()) <= 0) _exit(2);
    for (UINT i = 0; i < 12; i++) make_frame(1);
    snapshot(1);
    SNAPNUM major = 9;
    UINT minor = 9;
    fs_createupdf(&major, &minor);
    if (major != 0 || minor != 1) _exit(3);
    for (FRAME f = 2; f < 14; f += 2) rewrite_frame(f, 2);
    snapshot(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(4);
    if (read(done[0], &c, 1) < 0) _exit(5);  // until this process has read
    for (FRAME f = 3; f < 14; f += 2) rewrite_frame(f, 3);
    snapshot(1);
    mm_dismount();
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  mode(4, 0);
  ASSERT_EQ(fs_use_snapshot(path_.c_str(), 0, 1), 0);
  ASSERT_GT(mm_mount(path_.c_str()), 0);
  SNAPNUM v = 0;
  fs_getversion(&v);
  EXPECT_EQ(v, 1u);
  for (auto [f, ver] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(ver)) << "frame " << f;
  for (FRAME f = 5; f < 14; f += 4) rewrite_frame(f, model[f] = 7);
  snapshot(1);
  for (auto [f, ver] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(ver)) << "frame " << f;
  mm_dismount();
  EXPECT_EQ(fs_getfilesize(dir_.file("db.T02").c_str()), -1);  // its own TEMPORARY file
  close(done[1]);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  close(ready[0]);
}

// Masters that freeze versions, killed at a write of the TEMPORARY or an
// INDEX file or by SIGKILL: each recovery finds the last version frozen or a
// later one, never a mix.
TEST_F(DbTest, MasterKilledAtWritesComesBackAtAFrozenVersion) {
  EXPECT_GT(mm_crash_rounds(dir_.path(), 1, 5, CrashKill::at_write, CrashLoad::versions), 0);
}

TEST_F(DbTest, MasterKilledBySigkillComesBackAtAFrozenVersion) {
  EXPECT_GT(mm_crash_rounds(dir_.path(), 501, 3, CrashKill::sigkill, CrashLoad::versions), 0);
}

}  // namespace
