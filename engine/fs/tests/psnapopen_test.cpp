// Snapshot open in modes 1 and 2: records read from the layer that holds
// them, writes only into the TEMPORARY file, refusals that leave the TREE
// file free.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/psnap.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "engine/fs/tests/fs_fixture.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr int64_t MIB = FM_RECSIZE;

std::vector<char> read_rec(FSFD ndx, DBREC rec) {
  std::vector<char> buf(MIB);
  EXPECT_EQ(fs_read(ndx, rec, buf.data()), 0) << "record " << rec;
  return buf;
}

void mode(UINT m, UINT master, UINT mtfs = 0) {
  FSENV e{};
  e.mode = m;
  e.master = master;
  e.mtfs = mtfs;
  ASSERT_EQ(fs_init(&e), 0);
}

class SnapOpen : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    db = make_db(dir, "db", 4, 3);  // records 1 to 3: 'a', 'b', 'c'
    before = read_file(db);
  }
  // Tree root -> A -> B, current B; A holds records 1 and 2 ('A'), B holds
  // 2 and 3 ('B').
  void build_chain() {
    CorMutexGuard g(FS_SNAP_MUTEX);
    strcpy(fsdata->dbname, "db");
    snprintf(fsdata->dbpath, FM_PATHLEN, "%s", dir.path().c_str());
    ASSERT_EQ(fs_tree_open(), 0);
    a = fs_tree_createnode(0, 0)->snapshot;
    b = fs_tree_createnode(a, a)->snapshot;
    fsdata->curr_snapshot = b;
    layer(a, 0, {1, 2}, 'A');
    layer(b, a, {2, 3}, 'B');
    fs_tree_close(1);
    fs_tree_free();
  }
  void layer(SNAPNUM s, SNAPNUM parent, const std::vector<UINT>& map, char fill) {
    char name[FM_PATHLEN];
    ASSERT_EQ(fs_gen_updfname(name, s), 0);
    FSFILE fp{};
    fp.fd = fs_openlock(name, 3, 1, 0);
    ASSERT_GE(fp.fd, 0);
    fs_updf_sethead(&fp, parent, 5, 9);
    auto rec = record_of(fill);
    for (UINT i = 0; i < map.size(); i++) ASSERT_EQ(fs_updf_writerec(&fp, rec.data(), i), 1);
    ASSERT_EQ(fs_updf_write(&fp, map.data(), static_cast<UINT>(map.size())), 1);
    close(fp.fd);
  }
  // The tree as it is on disk, and whether another server could take it now.
  UINT hosts_on_disk() {
    CorMutexGuard g(FS_SNAP_MUTEX);
    EXPECT_EQ(fsdata->user_count, 0u);
    EXPECT_EQ(fs_accessfile(dir.file("db.tree").c_str(), 2), 1);
    EXPECT_EQ(fs_tree_open(), 0);
    UINT n = fsdata->host_count;
    fs_tree_close(0);
    return n;
  }
  std::string db, before;
  SNAPNUM a = 0, b = 0;
};

TEST_F(SnapOpen, Mode1WritesOnlyTheTemporaryFile) {
  mode(1, 1);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  std::string tmp = dir.file("db.T01");
  ASSERT_EQ(fs_getfilesize(tmp.c_str()), MIB);  // stamped header only
  ASSERT_EQ(fs_open(db.c_str()), 0u);
  EXPECT_EQ(read_rec(0, 2), record_of('b'));
  ASSERT_EQ(fs_write(0, 2, record_of('Q').data()), 0);
  ASSERT_EQ(fs_write(0, 1, record_of('R').data()), 0);
  ASSERT_EQ(fs_write(0, 2, record_of('S').data()), 0);  // same place again
  EXPECT_EQ(read_rec(0, 2), record_of('S'));
  EXPECT_EQ(read_rec(0, 1), record_of('R'));
  EXPECT_EQ(read_rec(0, 3), record_of('c'));
  EXPECT_EQ(fsdata->prec_count, 2u);
  SNAPNUM v = 1;
  fs_getversion(&v);
  EXPECT_EQ(v, 0u);
  fs_close(0);
  fs_dismount();
  EXPECT_EQ(read_file(db), before);

  // A complete UPDATE file: header, two records, their map.
  std::string t = read_file(tmp);
  ASSERT_EQ(t.size(), size_t(4 * MIB));
  UFILE u;
  memcpy(&u, t.data(), sizeof u);
  EXPECT_EQ(u.reccnt, 2);
  EXPECT_EQ(u.prev_snapshot, 0u);
  EXPECT_EQ(u.checkpoint0, reinterpret_cast<const wdbconfig*>(before.data())->mcnf.check);
  EXPECT_EQ(t.substr(MIB, MIB), std::string(MIB, 'S'));
  EXPECT_EQ(t.substr(2 * MIB, MIB), std::string(MIB, 'R'));
  UINT map[2];
  memcpy(map, t.data() + 3 * MIB, sizeof map);
  EXPECT_EQ(map[0], 2u);
  EXPECT_EQ(map[1], 1u);

  // Shutdown removes it; mode 0 sees the old contents.
  fs_shutdown();
  EXPECT_EQ(fs_getfilesize(tmp.c_str()), -1);
  ASSERT_EQ(fs_startup(), 1);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  ASSERT_EQ(fs_open(db.c_str()), 0u);
  EXPECT_EQ(read_rec(0, 2), record_of('b'));
  fs_close(0);
  fs_dismount();
}

TEST_F(SnapOpen, Mode2ReadsTheNewestLayerAndDiscardsItsWrites) {
  build_chain();
  mode(2, 0);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  SNAPNUM v = 0;
  fs_getversion(&v);
  EXPECT_EQ(v, b);
  ASSERT_EQ(fs_open(db.c_str()), 0u);
  EXPECT_EQ(read_rec(0, 1), record_of('A'));
  EXPECT_EQ(read_rec(0, 2), record_of('B'));
  EXPECT_EQ(read_rec(0, 3), record_of('B'));
  ASSERT_EQ(fs_write(0, 3, record_of('W').data()), 0);
  ASSERT_EQ(fs_write(0, 4, record_of('X').data()), 0);  // past the data file
  EXPECT_EQ(read_rec(0, 3), record_of('W'));
  EXPECT_EQ(read_rec(0, 4), record_of('X'));
  EXPECT_EQ(read_rec(0, 1), record_of('A'));
  std::string ua = read_file(dir.file("db.U01")), ub = read_file(dir.file("db.U02"));
  EXPECT_EQ(hosts_on_disk(), 1u);
  fs_close(0);
  fs_dismount();
  EXPECT_EQ(read_file(db), before);
  EXPECT_EQ(read_file(dir.file("db.U01")), ua);
  EXPECT_EQ(read_file(dir.file("db.U02")), ub);
  EXPECT_EQ(fs_getfilesize(dir.file("db.T01").c_str()), -1);
  EXPECT_EQ(hosts_on_disk(), 0u);

  // An older snapshot by number: its own chain only.
  ASSERT_EQ(fs_use_snapshot(db.c_str(), fs_snap_major(a), 0), 0);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  fs_getversion(&v);
  EXPECT_EQ(v, a);
  ASSERT_EQ(fs_open(db.c_str()), 0u);
  EXPECT_EQ(read_rec(0, 2), record_of('A'));
  EXPECT_EQ(read_rec(0, 3), record_of('c'));
  fs_close(0);
  fs_dismount();
}

TEST_F(SnapOpen, RefusalsLeaveTheTreeFree) {
  build_chain();
  mode(2, 0);
  EXPECT_EQ(fs_use_snapshot(db.c_str(), 9, 0), -3241);
  EXPECT_EQ(fsdata->fs_major, 9u << 16);
  EXPECT_EQ(hosts_on_disk(), 0u);
  EXPECT_EQ(fs_use_snapshot(db.c_str(), fs_snap_major(b), 3), FS_ERR_MOUNT);  // a minor version
  EXPECT_EQ(hosts_on_disk(), 0u);

  // A TEMPORARY folder that is gone.
  FSENV e{};
  e.mode = 2;
  snprintf(e.tfpath, FM_PATHLEN, "%s/gone/", dir.path().c_str());
  fs_init(&e);
  EXPECT_EQ(fs_mount(db.c_str()), FS_ERR_TMPOPEN);
  EXPECT_EQ(hosts_on_disk(), 0u);
  mode(2, 0);

  std::string ub = dir.file("db.U02");
  ASSERT_EQ(truncate(ub.c_str(), 10), 0);
  EXPECT_EQ(fs_mount(db.c_str()), FS_ERR_UPDHEAD);
  EXPECT_EQ(hosts_on_disk(), 0u);
  ASSERT_EQ(unlink(ub.c_str()), 0);
  EXPECT_EQ(fs_mount(db.c_str()), FS_ERR_UPDOPEN);
  EXPECT_EQ(hosts_on_disk(), 0u);

  // Mode 0 and a master in mode 1 refuse a database with snapshots.
  mode(1, 1);
  EXPECT_EQ(fs_mount(db.c_str()), FS_ERR_MOUNT);
}

TEST_F(SnapOpen, RecordsTranslateToTheirFile) {
  CorMutexGuard g(FS_SNAP_MUTEX);
  fsdata->fs_mode = 2;
  fsdata->startrec[1] = 100;
  fsdata->startrec[2] = 250;
  fsdata->fdary[0] = 10;
  fsdata->fdary[1] = 11;
  fsdata->fdary[2] = FS_LAYERFD;
  struct Case {
    RECORD rec;
    int rc, fd;
    int64_t off;
  } cases[] = {{5, 0, 10, 5 * MIB}, {120, 0, 11, 20 * MIB}, {260, -1, FS_LAYERFD, 10 * MIB}};
  for (const Case& c : cases) {
    int fd = -2;
    int64_t off = -2;
    EXPECT_EQ(fs_xlate(&fd, &off, c.rec), c.rc) << c.rec;
    EXPECT_EQ(fd, c.fd) << c.rec;
    EXPECT_EQ(off, c.off) << c.rec;
  }
  fsdata->fs_mode = 0;
  for (int& fd : fsdata->fdary) fd = FS_NOFILE;
  for (RECORD& r : fsdata->startrec) r = 0;
}

TEST_F(SnapOpen, FullTemporaryFileStopsTheServer) {
  mode(1, 0, 2);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  ASSERT_EQ(fs_open(db.c_str()), 0u);
  ASSERT_EQ(fs_write(0, 1, record_of('x').data()), 0);
  ASSERT_EQ(fs_write(0, 2, record_of('y').data()), 0);
  ASSERT_EQ(fs_write(0, 1, record_of('z').data()), 0);  // its place is kept
  EXPECT_FATAL(fs_write(0, 3, record_of('w').data()), "fs_map_record\\(\\): maximum size reached for file '.*db.T01'");
  fs_close(0);
  fs_dismount();
}

}  // namespace
