// Snapshot open in modes 1 and 2: records read from the layer that holds
// them, writes only into the TEMPORARY file, refusals that leave the TREE
// file free.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/psnap.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "engine/fs/pstate.h"
#include "engine/fs/tests/fs_fixture.h"
#include "engine/fs/tests/pversions.h"
#include "engine/tst/harness/iofault.h"
#include "engine/tst/tmutex.h"

namespace psnapopen_test {
namespace {


std::vector<char> read_rec(FSFD ndx, DBREC rec) {
  std::vector<char> buf(MIB);
  EXPECT_EQ(fs_read(ndx, rec, buf.data()), 0) << "record " << rec;
  return buf;
}

class SnapOpen : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    db = make_db(dir, "db", 4, 3);  // records 1 to 3: 'a', 'b', 'c'
    before = read_file(db);
  }
  // Tree root -> A -> B, current B; A holds records 1 and 2 ('A'), B holds
  // 2 and 3 ('B'), or the records the maps give.
  void build_chain(const std::vector<UINT>& amap = {1, 2}, const std::vector<UINT>& bmap = {2, 3}) {
    CorMutexGuard g(FS_SNAP_MUTEX);
    strcpy(fsdata->dbname, "db");
    snprintf(fsdata->dbpath, FM_PATHLEN, "%s", dir.path().c_str());
    ASSERT_EQ(fs_tree_open(), 0);
    a = fs_tree_createnode(0, 0)->snapshot;
    b = fs_tree_createnode(a, a)->snapshot;
    fsdata->curr_snapshot = b;
    layer(a, 0, amap, 'A');
    layer(b, a, bmap, 'B');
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
  // A non-master's new version only stamps the TEMPORARY file's header.
  fs_cnf()->mcnf.check = 77;
  SNAPNUM major = 5;
  UINT minor = 6;
  fs_createupdf(&major, &minor);
  EXPECT_EQ(major, 5u);
  EXPECT_EQ(minor, 6u);
  EXPECT_EQ(fsdata->fileary[fsdata->file_count - 1].ufile.checkpoint1, 77u);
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
  EXPECT_EQ(fs_use_snapshot(db.c_str(), fs_snap_major(b), 3), -3245);  // a minor version, no master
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
  EXPECT_NE(std::string(fs_refusal()).find(ub + ": its header cannot be read"), std::string::npos) << fs_refusal();
  EXPECT_EQ(hosts_on_disk(), 0u);
  ASSERT_EQ(unlink(ub.c_str()), 0);
  EXPECT_EQ(fs_mount(db.c_str()), FS_ERR_UPDOPEN);
  // The refusal names the snapshot's file, never the intact data file.
  int code = 0;
  std::string why = fs_refusal(&code);
  EXPECT_EQ(code, FS_ERR_UPDOPEN);
  EXPECT_NE(why.find("UPDATE file " + ub + " of snapshot 2 cannot be opened"), std::string::npos) << why;
  EXPECT_EQ(hosts_on_disk(), 0u);

  // Mode 0 and a master in mode 1 refuse a database with snapshots.
  mode(1, 1);
  EXPECT_EQ(fs_mount(db.c_str()), FS_ERR_MOUNT);
  EXPECT_NE(std::string(fs_refusal()).find("the TREE file " + dir.file("db.tree") + " holds snapshots"),
            std::string::npos)
      << fs_refusal();
}

// A map entry may name no record past the last its layer can hold: the
// count its session started from (the newest CONFIG copy beneath it, here the
// data file's 4) plus its physical records, or its own CONFIG copy's count
// when that is more. Records past its own copy's count (grown, then rolled
// back or cut) are legal. A damaged entry refuses the open with -3243 naming
// the file and entry before anything is written (a header repair the tree
// asks for included); it would otherwise serve the record it named from the
// parent's older version.
TEST_F(SnapOpen, MapEntriesPastTheLayersReachRefuseTheOpen) {
  struct Case {
    std::vector<UINT> amap, bmap;
    UINT acount;      // recordcount of a CONFIG copy in A's record of entry 0 (0: none)
    const char* bad;  // the refusal, "" when the open goes through
  };
  const Case cases[] = {
      {{1, 2}, {2, 3}, 0, ""},
      {{1, 2}, {2, 81}, 0, "db.U02: map entry 1 names record 81, past record 6"},
      {{1, 2}, {2, 0x44000011}, 0, "db.U02: map entry 1 names record 1140850705"},
      {{1, 2}, {2, 0x84000011}, 0, "db.U02: map entry 1 names record 2214592529"},
      {{1, 2}, {FS_NOREC, 3}, 0, ""},
      {{1, 6}, {2, 3}, 0, ""},  // grown by two records
      {{1, 7}, {2, 3}, 0, "db.U01: map entry 1 names record 7, past record 6, the last its layer can hold (recordcount 4 beneath it, 2 physical records)"},
      // A grew the database to 9: B starts from there.
      {{1, 0, 9}, {2, 11}, 9, ""},
      {{1, 0, 9}, {2, 12}, 9, "db.U02: map entry 1 names record 12, past record 11, the last its layer can hold (recordcount 9 beneath it"},
      // A grew to 8 and was cut back to 4: the dead records stay legal.
      {{0, 5, 6, 7, 8}, {2, 6}, 4, ""},
      {{0, 1, 9}, {2, 3}, 4, "db.U01: map entry 2 names record 9, past record 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    for (const char* f : {"db.tree", "db.U01", "db.U02"}) unlink(dir.file(f).c_str());
    fs_shutdown();
    ASSERT_EQ(fs_startup(), 1);
    build_chain(c.amap, c.bmap);
    if (c.acount) {
      UINT at = static_cast<UINT>(std::find(c.amap.begin(), c.amap.end(), 0u) - c.amap.begin());
      ConfigBuf cnf;
      fm_initconfig(cnf.get(), 1000, 64);
      cnf->fcnf.recordcount = c.acount;
      int fd = open(dir.file("db.U01").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, cnf.get(), MIB, (at + 1) * MIB), MIB);
      close(fd);
    }
    if (c.bad[0]) {
      // B's header names a parent the tree no longer holds: a repair is due.
      int fd = open(dir.file("db.U02").c_str(), O_WRONLY);
      SNAPNUM stale = 0;
      ASSERT_EQ(pwrite(fd, &stale, 4, offsetof(UFILE, prev_snapshot)), 4);
      close(fd);
    }
    std::string ua = read_file(dir.file("db.U01")), ub = read_file(dir.file("db.U02")),
                tree = read_file(dir.file("db.tree"));
    mode(2, 0);
    int rc = fs_mount(db.c_str());
    if (!c.bad[0]) {
      EXPECT_EQ(rc, 0) << fs_refusal();
      fs_dismount();
      continue;
    }
    EXPECT_EQ(rc, FS_ERR_UPDHEAD);
    int code = 0;
    std::string why = fs_refusal(&code);
    EXPECT_EQ(code, FS_ERR_UPDHEAD);
    EXPECT_NE(why.find(c.bad), std::string::npos) << why;
    EXPECT_EQ(hosts_on_disk(), 0u);
    EXPECT_EQ(read_file(dir.file("db.U01")), ua);
    EXPECT_EQ(read_file(dir.file("db.U02")), ub);
    EXPECT_EQ(read_file(dir.file("db.tree")), tree);
    EXPECT_EQ(read_file(db), before);
    EXPECT_EQ(fs_getfilesize(dir.file("db.T01").c_str()), -1);
  }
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
}  // namespace psnapopen_test

namespace psnapopen_test {
namespace {

class Versions : public SnapOpen {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    db = make_db(dir, "db", kRecs + 1, kRecs);
  }
  std::vector<std::string> index_files() {
    std::vector<std::string> out;
    for (UINT m = 0; m < 10; m++)
      if (fs_getfilesize(dir.file("db.T01I" + std::to_string(m)).c_str()) >= 0) out.push_back(std::to_string(m));
    return out;
  }
};

TEST_F(Versions, MasterFreezesVersionsThatAnotherProcessReads) {
  mode(4, 1);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  ASSERT_EQ(fs_open(db.c_str()), 0u);
  for (UINT k = 1; k <= 4; k++) {
    UINT grown = fsdata->prec_count, freed = fsdata->frec_count;
    write_version(k);
    grown = fsdata->prec_count - grown;
    // Records freed with version 1 are used before new ones.
    if (k == 4) {
      EXPECT_GT(freed, 0u);
      EXPECT_LT(grown, 4u);  // four records written
    }
    SNAPNUM major = 9;
    UINT minor = 9;
    fs_createupdf(&major, &minor);
    EXPECT_EQ(major, 0u);
    EXPECT_EQ(minor, k);
    std::vector<std::string> want = k == 1 ? std::vector<std::string>{"1"}
                                    : std::vector<std::string>{std::to_string(k - 1), std::to_string(k)};
    EXPECT_EQ(index_files(), want) << k;
  }
  // Writes after a version go to records no kept version names.
  UINT top = fsdata->file_count - 1;
  std::vector<UINT> kept;
  for (UINT i = 0; i < fsdata->state_count; i++)
    for (UINT k = 0; k < fsdata->state[i].ref_count; k++) kept.push_back(fsdata->state[i].refs[k].physrec);
  write_version(5);
  for (UINT r = 1; r <= kRecs; r++) {
    const PRECDATA* e = fs_prec_getrec(r);
    ASSERT_NE(e, nullptr);
    if (!writes(5, r)) continue;
    EXPECT_EQ(e->ndx, top);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), e->physrec), 0) << "record " << r;
  }
  EXPECT_TRUE(holds_version(5));

  // Another process opens the kept versions 3 and 4 and reads them exactly;
  // its writes stay its own.
  for (UINT v : {3u, 4u}) {
    int rc = crash_fork([this, v] {
      fresh(4, 0);
      if (fs_use_snapshot(db.c_str(), 0, v) != 0 || fs_mount(db.c_str()) != 0) _exit(4);
      if (fs_open(db.c_str()) != 0) _exit(5);
      SNAPNUM got = 0;
      fs_getversion(&got);
      if (got != v) _exit(6);
      if (!holds_version(v)) _exit(7);
      if (fs_write(0, 1, record_of('z').data()) != 0) _exit(8);
      fs_close(0);
      fs_dismount();
      fs_shutdown();
      _exit(0);
    });
    EXPECT_EQ(rc, 0) << "version " << v;
  }
  EXPECT_TRUE(holds_version(5));
  EXPECT_EQ(fs_getfilesize(dir.file("db.T02").c_str()), -1);  // the reader's own file is gone
  fs_close(0);
  fs_dismount();
  fs_shutdown();
  EXPECT_EQ(index_files(), std::vector<std::string>{});
  EXPECT_EQ(fs_getfilesize(dir.file("db.T01").c_str()), -1);
  EXPECT_EQ(fs_getfilesize(dir.file("db.master").c_str()), -1);
  ASSERT_EQ(fs_startup(), 1);
}

// A master started in the database folder with the TEMPORARY folder "."
// (an engine's default) names its file in full in the MASTER file: a server
// started in another folder reads its minor version.
TEST_F(Versions, AMasterInARelativeTemporaryFolderIsFoundFromAnotherFolder) {
  char cwd[FM_PATHLEN];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  FSENV e{};
  e.mode = 4;
  e.master = 1;
  strcpy(e.tfpath, ".");
  ASSERT_EQ(fs_init(&e), 0);
  EXPECT_EQ(std::string(fsdata->tmpf_name), dir.path() + "/");
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  ASSERT_EQ(fs_open(db.c_str()), 0u);
  write_version(1);
  SNAPNUM major = 9;
  UINT minor = 9;
  fs_createupdf(&major, &minor);
  ASSERT_EQ(minor, 1u);
  char name[FM_PATHLEN];
  {
    CorMutexGuard g(FS_SNAP_MUTEX);
    fs_master_read(dir.file("db.master").c_str(), name, FM_PATHLEN);
  }
  EXPECT_EQ(std::string(name), dir.file("db.T01"));
  int rc = crash_fork([this] {
    if (chdir("/") != 0) _exit(2);
    fresh(4, 0);
    if (fs_use_snapshot(db.c_str(), 0, 1) != 0 || fs_mount(db.c_str()) != 0) _exit(4);
    if (fs_open(db.c_str()) != 0) _exit(5);
    if (!holds_version(1)) _exit(7);
    fs_close(0);
    fs_dismount();
    fs_shutdown();
    _exit(0);
  });
  EXPECT_EQ(rc, 0);
  fs_close(0);
  fs_dismount();
}

}  // namespace
}  // namespace psnapopen_test

namespace psnapopen_test {
namespace {

// A TREE file that cannot be made (another server is making it) and a
// MASTER file another server holds: refused, the tree free for the next
// server, and the shutdown leaves no TEMPORARY or MASTER file.
TEST_F(Versions, RefusalsOfTheTreeAndTheMasterLeaveNothingHeld) {
  std::string tree = dir.file("db.tree"), master = dir.file("db.master");
  int other = fs_openlock((tree + ".new").c_str(), 2, 1, 0);
  ASSERT_GE(other, 0);
  mode(4, 1);
  EXPECT_EQ(fs_mount(db.c_str()), -3240);
  EXPECT_EQ(fsdata->user_count, 0u);
  EXPECT_EQ(fs_getfilesize(tree.c_str()), -1);
  close(other);
  ASSERT_EQ(unlink((tree + ".new").c_str()), 0);

  other = fs_openlock(master.c_str(), 2, 1, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(fs_mount(db.c_str()), FS_ERR_NOMASTER);
  EXPECT_EQ(hosts_on_disk(), 0u);
  close(other);
  ASSERT_EQ(unlink(master.c_str()), 0);

  // The next mount goes through and ends cleanly.
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  fs_dismount();
  fs_shutdown();
  EXPECT_EQ(fs_getfilesize(dir.file("db.T01").c_str()), -1);
  EXPECT_EQ(fs_getfilesize(master.c_str()), -1);
  ASSERT_EQ(fs_startup(), 1);
  strcpy(fsdata->dbname, "db");
  snprintf(fsdata->dbpath, FM_PATHLEN, "%s", dir.path().c_str());
  EXPECT_EQ(hosts_on_disk(), 0u);
}

// A MASTER file shorter than its record (a master killed while an older
// build wrote it in place) names nothing to recover: mode 5 refuses with
// -3244 and says why, naming the file, and changes nothing.
TEST_F(Versions, ShortMasterFileIsNothingToRecover) {
  std::string master = dir.file("db.master");
  for (size_t len : {size_t(0), size_t(100), size_t(263)}) {
    {
      std::ofstream o(master, std::ios::binary | std::ios::trunc);
      o << std::string(len, 'x');
    }
    std::string before_db = read_file(db), before_master = read_file(master);
    mode(5, 1);
    EXPECT_EQ(fs_mount(db.c_str()), FS_ERR_NOMASTER) << len;
    int code = 0;
    std::string why = fs_refusal(&code);
    EXPECT_EQ(code, FS_ERR_NOMASTER);
    EXPECT_NE(why.find(master), std::string::npos) << why;
    EXPECT_NE(why.find("nothing to recover"), std::string::npos) << why;
    EXPECT_EQ(read_file(db), before_db);
    EXPECT_EQ(read_file(master), before_master);
    EXPECT_EQ(fs_getfilesize(dir.file("db.tree").c_str()), -1);
    fs_shutdown();
    ASSERT_EQ(fs_startup(), 1);
  }
  // A master in mode 4 replaces it whole.
  mode(4, 1);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  EXPECT_EQ(fs_getfilesize(master.c_str()), 264);
  EXPECT_EQ(read_file(master).substr(0, 3 + dir.file("db").size()), dir.file("db.T01").substr(0, 3 + dir.file("db").size()));
  fs_dismount();
}

// Order of the MASTER file's write: flushed beside its name, then renamed,
// then its folder flushed; a remount's rewrite goes the same way.
TEST_F(Versions, MasterFileIsFlushedBesideThenRenamedThenItsFolderFlushed) {
  std::string master = dir.file("db.master"), beside = master + ".new";
  struct Seen {
    int op;
    int64_t master, beside;
  };
  std::vector<Seen> seen;
  auto watch = [&](int op) {
    IoPlan p;
    p.op = op;
    p.at = 1;
    p.times = 0;
    p.action = [&, op] { seen.push_back({op, fs_getfilesize(master.c_str()), fs_getfilesize(beside.c_str())}); };
    return p;
  };
  mode(4, 1);
  fs_set_io_hook(iofault_hook);
  for (int round = 0; round < 2; round++) {
    for (int op : {IOF_FLUSH, IOF_SYNCDIR}) {
      fs_shutdown();
      ASSERT_EQ(fs_startup(), 1);
      mode(4, 1);
      if (round == 1) {
        // An older MASTER file left by a dead master: replaced whole.
        std::ofstream o(master, std::ios::binary | std::ios::trunc);
        o << std::string(264, 0);
      }
      iofault_arm(watch(op));
      ASSERT_EQ(fs_mount(db.c_str()), 0);
      iofault_disarm();
      EXPECT_EQ(fs_getfilesize(master.c_str()), 264);
      EXPECT_EQ(fs_getfilesize(beside.c_str()), -1);
      fs_dismount();
    }
    // The flush of the whole record beside the name, before the rename.
    bool flushed = false, synced = false;
    for (const Seen& e : seen) {
      if (e.op == IOF_FLUSH && e.beside == 264 && e.master == (round == 0 ? -1 : 264)) flushed = true;
      if (e.op == IOF_SYNCDIR && e.master == 264 && e.beside == -1) synced = true;
      // The name never holds a part of the record.
      EXPECT_TRUE(e.master == -1 || e.master == 264) << round << " " << e.master;
    }
    EXPECT_TRUE(flushed) << round;
    EXPECT_TRUE(synced) << round;
    seen.clear();
  }
  fs_set_io_hook(nullptr);
}

// The MASTER file is written beside its name, flushed, renamed into place and
// its folder flushed, so a kill never leaves it empty or torn: a master
// killed at each write, flush and folder flush of its first mount restarts
// in mode 5 recovered or refused with -3244, never ending fatally.
TEST_F(Versions, MasterKilledDuringItsFirstMountNeverStopsTheRestart) {
  std::string master = dir.file("db.master");
  const std::string pristine = read_file(db);
  // The first mount's calls of each kind, and where the MASTER file is
  // flushed among them.
  uint64_t calls[IOF_KINDS] = {};
  {
    int rc = crash_fork([&] {
      fresh(4, 1);
      fs_set_io_hook(iofault_hook);
      iofault_arm(IoPlan{}, true);
      if (fs_mount(db.c_str()) != 0) _exit(4);
      std::string counts;
      uint64_t n[IOF_KINDS] = {};
      for (const IoEvent& e : iofault_log()) n[e.op]++;
      for (uint64_t c : n) counts += std::to_string(c) + " ";
      FILE* o = fopen((master + ".counts").c_str(), "w");
      if (!o) _exit(5);
      fputs(counts.c_str(), o);
      fclose(o);
      _exit(0);
    });
    ASSERT_EQ(rc, 0);
    std::ifstream in(master + ".counts");
    for (auto& c : calls) in >> c;
    unlink((master + ".counts").c_str());
  }
  ASSERT_GT(calls[IOF_FLUSH], 0u);
  ASSERT_GT(calls[IOF_SYNCDIR], 0u);
  int rounds = 0;
  for (int kind : {IOF_WRITE, IOF_FLUSH, IOF_SYNCDIR}) {
    for (uint64_t at = 1; at <= calls[kind]; at++) {
      // Each round starts from the database as created: no tree, no MASTER.
      for (const char* f : {"db.tree", "db.master", "db.master.new", "db.T01", "db.T02"}) unlink(dir.file(f).c_str());
      {
        std::ofstream o(db, std::ios::binary | std::ios::trunc);
        o << pristine;
      }
      int rc = crash_fork([&] {
        fresh(4, 1);
        arm_kill(kind, at);
        if (fs_mount(db.c_str()) != 0) _exit(4);
        _exit(0);
      });
      // (A first mount whose calls differ a little from the counted one
      // may end before the planned call.)
      ASSERT_TRUE(rc == IOF_CRASH_EXIT || rc == 0) << kind << "@" << at << ": " << rc;
      // Never an empty or torn MASTER file under its name.
      int64_t size = fs_getfilesize(master.c_str());
      EXPECT_TRUE(size == -1 || size == 264) << kind << "@" << at << ": " << size;
      rc = crash_fork([&] {
        fresh(5, 1);
        int m = fs_mount(db.c_str());
        if (m == FS_ERR_NOMASTER) _exit(11);  // (a fatal error ends with 1)
        if (m != 0) _exit(2);
        if (fs_open(db.c_str()) != 0 || !holds_version(0)) _exit(3);
        fs_close(0);
        fs_dismount();
        fs_shutdown();
        _exit(0);
      });
      EXPECT_TRUE(rc == 0 || rc == 11) << kind << "@" << at << ": " << rc;
      EXPECT_EQ(read_file(db), pristine) << kind << "@" << at;
      rounds++;
    }
  }
  EXPECT_GT(rounds, 3);
}

// A version's INDEX file is written beside its name, flushed and renamed: a
// master killed at each write and flush of the freeze leaves no INDEX file
// of that version or a whole one, and the one before it whole.
TEST_F(Versions, KilledIndexWriteLeavesNoneOrAWholeFile) {
  const std::string pristine = read_file(db);
  auto whole = [](const std::string& bytes) {
    if (bytes.size() < FS_INDEX_HEAD || memcmp(bytes.data(), INDEX_FILE_ID, strlen(INDEX_FILE_ID) + 1) != 0)
      return false;
    UINT count;
    memcpy(&count, bytes.data() + FS_INDEX_HEAD - 4, 4);
    return bytes.size() == FS_INDEX_HEAD + size_t{count} * sizeof(RECMAP);
  };
  std::string i1 = dir.file("db.T01I1"), i2 = dir.file("db.T01I2");
  for (int op : {IOF_WRITE, IOF_FLUSH}) {
    for (IoFault fault : {IoFault::crash, IoFault::crash_after}) {
      for (uint64_t at = 1; at <= 3; at++) {
        for (const char* f : {"db.tree", "db.master", "db.T01", "db.T01I1", "db.T01I2", "db.T01I2.new"})
          unlink(dir.file(f).c_str());
        {
          std::ofstream o(db, std::ios::binary | std::ios::trunc);
          o << pristine;
        }
        int rc = crash_fork([&] {
          fresh(4, 1);
          if (fs_mount(db.c_str()) != 0 || fs_open(db.c_str()) != 0) _exit(4);
          for (UINT k = 1; k <= 2; k++) {
            write_version(k);
            if (k == 2) arm_kill(op, at, fault);
            SNAPNUM major;
            UINT minor = 0;
            fs_createupdf(&major, &minor);
          }
          _exit(0);
        });
        ASSERT_TRUE(rc == IOF_CRASH_EXIT || rc == 0) << op << "@" << at << ": " << rc;
        EXPECT_TRUE(whole(read_file(i1))) << op << "@" << at;
        if (fs_getfilesize(i2.c_str()) >= 0) {
          EXPECT_TRUE(whole(read_file(i2))) << op << "@" << at;
        }
      }
    }
  }
}

TEST_F(Versions, KilledMasterComesBackAtItsLastVersion) {
  master_kill_rounds(db, {{IOF_WRITE, 3}, {IOF_WRITE, 12}, {IOF_FLUSH, 4}, {IOF_SYNCDIR, 3}, {IOF_KINDS, 9},
                          {IOF_WRITE, 25}, {IOF_WRITE, 40}});
}

}  // namespace
}  // namespace psnapopen_test

namespace psnapopen_test {
namespace {

// Mode 3: versions from 0, their INDEX files beside the TEMPORARY file; no
// map is written at dismount and no MASTER file is made.
TEST_F(Versions, Mode3KeepsItsIndexFilesBesideTheTemporaryFile) {
  mode(3, 1);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  ASSERT_EQ(fs_open(db.c_str()), 0u);
  for (UINT k = 0; k < 2; k++) {
    write_version(k + 1);
    SNAPNUM major = 9;
    UINT minor = 9;
    fs_createupdf(&major, &minor);
    EXPECT_EQ(minor, k);
  }
  EXPECT_EQ(index_files(), (std::vector<std::string>{"0", "1"}));
  SNAPNUM v = 9;
  fs_getversion(&v);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(fs_getfilesize(dir.file("db.master").c_str()), -1);
  EXPECT_TRUE(holds_version(2));
  fs_close(0);
  fs_dismount();
  UFILE u;
  std::string t = read_file(dir.file("db.T01"));
  memcpy(&u, t.data(), sizeof u);
  EXPECT_EQ(u.reccnt, 0);
}

}  // namespace
}  // namespace psnapopen_test
