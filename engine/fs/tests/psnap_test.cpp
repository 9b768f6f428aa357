// UPDATE files, the snapshot tree with its host table, TEMPORARY and MASTER
// files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "engine/fs/tests/fs_fixture.h"
#include "engine/tst/harness/iofault.h"
#include "engine/tst/tnt.h"

namespace psnap_test {
namespace {

constexpr int64_t MIB = FM_RECSIZE;

// Builds a fault plan for iofault_arm: `op` is the kind of call, `at` the number of the matching
// call it starts with, counted from 1. The tests pass 0 for `times` where the plan is to act at
// each matching call and not just once.
IoPlan plan(int op, uint64_t at, uint64_t times, IoFault fault) {
  IoPlan p;
  p.op = op;
  p.at = at;
  p.times = times;
  p.fault = fault;
  return p;
}

// Appends v as four bytes, lowest first, whatever the byte order of the machine: 0x10000 becomes
// 00 00 01 00. The expected file images are built with it, so they pin the on-disk format and not
// just what the code reads back.
void le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += static_cast<char>(v >> (8 * i));
}

std::string fill(size_t n, char c) { return std::string(n, c); }

// The tree's and the files' calls run under the snapshot mutex.
class SnapTest : public FsTest {
 protected:
  // No database is mounted in these tests, so the name and folder that the file names are built
  // from are set by hand. The check value 7 turns up again as the last word of a new tree's root
  // node. The mutex comes last, after the base class has set up the state block.
  void SetUp() override {
    FsTest::SetUp();
    strcpy(fsdata->dbname, "db");
    snprintf(fsdata->dbpath, FM_PATHLEN, "%s", dir.path().c_str());
    fs_cnf()->mcnf.check = 7;
    cormut_lock(FS_SNAP_MUTEX);
  }
  // The hook and its plan go first, so that no planned fault can hit the cleanup. The mutex is
  // released before the base class takes down the state that SetUp prepared.
  void TearDown() override {
    fs_set_io_hook(nullptr);
    iofault_disarm();
    cormut_unlock(FS_SNAP_MUTEX);
    FsTest::TearDown();
  }
  std::string path(const std::string& name) const { return dir.file(name); }

  // An UPDATE file of `recs` records filled 'a', 'b', ... with map `map`.
  void write_update(const std::string& name, SNAPNUM parent, const std::vector<UINT>& map) {
    FSFILE fp{};
    fp.fd = fs_openlock(name.c_str(), 3, 1, 0);
    ASSERT_GE(fp.fd, 0) << name;
    // The checkpoints 5 and 9 are fixed test values; they land in the header at bytes 36 and 40,
    // right behind the parent at 32.
    fs_updf_sethead(&fp, parent, 5, 9);
    std::vector<char> rec(MIB);
    for (UINT i = 0; i < map.size(); i++) {
      // Each record is filled with one letter by its physical position, so a later read of a
      // single byte tells which record was fetched.
      memset(rec.data(), 'a' + static_cast<int>(i), MIB);
      ASSERT_EQ(fs_updf_writerec(&fp, rec.data(), i), 1);
    }
    // Must follow the records: the map goes behind them, and the header's record count is set to
    // the map's length. Entry i of the map names the database record that physical record i holds.
    ASSERT_EQ(fs_updf_write(&fp, map.data(), static_cast<UINT>(map.size())), 1);
    close(fp.fd);
  }
  // Needs the tree in memory with a node for s, because fs_gen_updfname ends fatally for a
  // snapshot it cannot find there.
  std::string upd(SNAPNUM s) {
    char n[FM_PATHLEN];
    EXPECT_EQ(fs_gen_updfname(n, s), 0);
    return n;
  }
  // Tree root -> 1 -> 2 in memory and on disk.
  void chain() {
    // Closing with 1 writes the tree and the second open takes it up again, so the tests start
    // from a tree that has been through the file. The snapshot numbers are copied before the
    // close, so no node pointer is used across it.
    ASSERT_EQ(fs_tree_open(), 0);
    SNAPINFO* a = fs_tree_createnode(0, 0);
    SNAPINFO* b = fs_tree_createnode(a->snapshot, a->snapshot);
    a_ = a->snapshot;
    b_ = b->snapshot;
    fs_tree_close(1);
    ASSERT_EQ(fs_tree_open(), 0);
  }
  // Set by chain(): 0x10000 for the first version and 0x20000 for its child, the major number
  // being in the upper 16 bits.
  SNAPNUM a_ = 0, b_ = 0;
};

TEST_F(SnapTest, UpdateFileOfTwoRecordsIsByteExact) {
  std::string name = path("db.U01");
  write_update(name, 0x10000, {0, 42});
  std::string bytes = read_file(name);
  ASSERT_EQ(bytes.size(), size_t(4 * MIB));  // header MiB, two records, map MiB
  // The header is 68 bytes: a title padded to 32, the parent at 32, the checkpoints at 36 and 40,
  // 20 zero bytes, and the record count at 64. The rest of the first MiB must be zero.
  std::string head = "CORVANE PVDB UPDATE FILE V5.0";
  head += std::string(32 - head.size(), '\0');
  le32(head, 0x10000);
  le32(head, 5);
  le32(head, 9);
  head += std::string(20, '\0');
  le32(head, 2);
  EXPECT_EQ(bytes.substr(0, 68), head);
  EXPECT_EQ(bytes.substr(68, MIB - 68), std::string(MIB - 68, '\0'));
  EXPECT_EQ(bytes.substr(MIB, MIB), fill(MIB, 'a'));
  EXPECT_EQ(bytes.substr(2 * MIB, MIB), fill(MIB, 'b'));
  std::string map;
  le32(map, 0);
  le32(map, 42);
  EXPECT_EQ(bytes.substr(3 * MIB, 8), map);
  EXPECT_EQ(bytes.substr(3 * MIB + 8), std::string(MIB - 8, '\0'));

  FSFILE fp{};
  fp.fd = fs_openlock(name.c_str(), 0, 0, 0);
  ASSERT_EQ(fs_updf_readhead(&fp), 1);
  EXPECT_EQ(fp.version, 5u);
  EXPECT_EQ(fp.offset, MIB);
  EXPECT_EQ(fs_updf_readreccnt(&fp), 2);
  std::vector<char> rec(MIB);
  ASSERT_EQ(fs_updf_configrec(&fp, rec.data()), 1);  // entry 0 is physical record 0
  EXPECT_EQ(rec[0], 'a');
  EXPECT_EQ(fs_updf_readrec(&fp, rec.data(), 3), EIO);  // past the end: fails, never loops
  // Record 3 lies behind the header MiB and records 0 to 2, so at 1 + 3 = 4 MiB. Without a file
  // the same layout, with its header of a whole MiB, is assumed.
  EXPECT_EQ(fs_updf_prec2offs(&fp, 3), 4 * MIB);
  EXPECT_EQ(fs_updf_prec2offs(nullptr, 3), 4 * MIB);
  close(fp.fd);
}

TEST_F(SnapTest, MapAreasAndRecordBounds) {
  FSFILE fp{};
  std::string name = path("db.U05");
  fp.fd = fs_openlock(name.c_str(), 3, 1, 0);
  fs_updf_sethead(&fp, 0, 0, 0);
  // The map takes whole MiBs of 262144 four-byte entries, and at least one even for no records. So
  // 262144 records need one map MiB behind them, and record 262145 makes it two. The size is
  // header, records and map: for one record 1 + 1 + 1 = 3 MiB.
  struct {
    UINT physrec;
    int64_t size;
  } cases[] = {{0, 2 * MIB}, {1, 3 * MIB}, {262144, MIB + 262144 * MIB + MIB}, {262145, MIB + 262145 * MIB + 2 * MIB}};
  for (auto c : cases) {
    ASSERT_EQ(fs_updf_trunc(&fp, c.physrec), 1);
    EXPECT_EQ(fs_getfilesize(name.c_str()), c.size) << c.physrec;
  }
  close(fp.fd);
  FSFILE files[3]{};
  files[0].ufile.reccnt = 1;
  files[1].ufile.reccnt = 5;
  files[2].ufile.reccnt = 0;
  // The expected values fit a bound of one plus, for each file with records, its count less one:
  // here 1 + 0 + 4 = 5. Below it is 1 + 0 + 2147483646 + 2 = 2147483649, one more than the limit,
  // which must be seen without the sum wrapping.
  EXPECT_EQ(fs_updf_maxrec(files, 3), 5u);
  files[1].ufile.reccnt = 0x7FFFFFFF;
  files[2].ufile.reccnt = 3;
  EXPECT_FATAL(fs_updf_maxrec(files, 3), "record count: 2147483649 exceeded maximum record count: 2147483648");
}

TEST_F(SnapTest, VersionFourHeadersAreReadAndRepairedInPlace) {
  std::string name = path("db.U01");
  std::string v4 = "CORVANE PVDB UPDATE FILE V4.0";
  v4 += std::string(32 - v4.size(), '\0');
  le32(v4, 0x30000);
  le32(v4, 1);
  le32(v4, 2);
  v4 += std::string(20, '\0');
  le32(v4, 0);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is opened again below.
  std::ofstream(name, std::ios::binary) << v4;
  FSFILE fp{};
  fp.fd = fs_openlock(name.c_str(), 0, 1, 0);
  ASSERT_EQ(fs_updf_readhead(&fp), 1);
  EXPECT_EQ(fp.version, 4u);
  // In this version the records follow the 68 header bytes directly, not a padded MiB. Offsets
  // must therefore come from the header that was read; the repair must not stretch the header
  // either, or it would run over the records.
  EXPECT_EQ(fp.offset, 68);
  fp.ufile.prev_snapshot = 0x10000;
  ASSERT_EQ(fs_updf_writehead(&fp), 1);
  std::string after = read_file(name);
  ASSERT_EQ(after.size(), 68u);
  // Bytes 32 to 35 hold the parent, the one field that was changed. Each other byte, the version
  // in the title included, must be as it was before the header was written back.
  for (size_t i = 0; i < 68; i++)
    if (i < 32 || i > 35) {
      EXPECT_EQ(after[i], v4[i]) << i;
    }
  EXPECT_EQ(after.substr(32, 4), std::string("\0\0\1\0", 4));
  close(fp.fd);

  std::string v6 = v4;
  v6[27] = '6';
  std::ofstream(name, std::ios::binary) << v6;
  fp.fd = fs_openlock(name.c_str(), 0, 0, 0);
  EXPECT_EQ(fs_updf_readhead(&fp), 0);
  close(fp.fd);
}

TEST_F(SnapTest, ChainOpensOldestFirstAndTheNewestLayerWins) {
  chain();
  // In this layer record 5 is physical record 1 and record 6 is physical record 2.
  write_update(upd(a_), 0, {0, 5, 6});
  // This layer holds record 6 again, now as physical record 0, and record 0 as physical record 1.
  // Both also exist in the older layer, so they show which layer a lookup prefers.
  write_update(upd(b_), a_, {6, 0, 7});
  ASSERT_EQ(fs_updf_open(b_), 0);
  ASSERT_EQ(fsdata->file_count, 2u);
  EXPECT_EQ(fsdata->fileary[0].ufile.prev_snapshot, 0u);
  EXPECT_EQ(fsdata->fileary[1].ufile.prev_snapshot, a_);
  // The layers are read from the oldest to the newest. Record 6 is thus first met as physical
  // record 2 of layer 0, then as physical record 0 of layer 1, and the second must stand.
  fs_updf_readtail(0);
  fs_updf_readtail(1);
  struct {
    RECORD rec;
    UINT physrec, ndx;
  } want[] = {{0, 1, 1}, {5, 1, 0}, {6, 0, 1}, {7, 2, 1}};
  for (auto w : want) {
    PRECDATA* p = fs_prec_getrec(w.rec);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->physrec, w.physrec) << w.rec;
    EXPECT_EQ(p->ndx, w.ndx) << w.rec;
  }
  // A record that no layer holds still has an entry if its chunk exists, marked FS_NOLAYER. If the
  // chunk itself was not allocated the result is null, so callers have to tell both cases apart.
  EXPECT_EQ(fs_prec_getrec(8)->ndx, FS_NOLAYER);
  EXPECT_EQ(fs_prec_getrec(FS_PRP_CHUNK * 3), nullptr);
  EXPECT_FATAL(fs_prec_maprec(2147481600u, 0, 0, 0), "record limit exceeded");

  // The tree wins over a header's parent: repaired where the file can be
  // held alone, or reported when the repair cannot be written.
  fs_updf_close();
  // The header names 0x70000 as parent while the tree says 0x10000. Opening the chain must put the
  // tree's value into bytes 32 to 35 of the file.
  write_update(upd(b_), 0x70000, {6, 0, 7});
  ASSERT_EQ(fs_updf_open(b_), 0);
  EXPECT_EQ(read_file(upd(b_)).substr(32, 4), std::string("\0\0\1\0", 4));
  fs_updf_close();
  // The wrong parent is written again, as the open above has repaired it; otherwise there would be
  // nothing to write and the planned write error would not be met.
  write_update(upd(b_), 0x70000, {6, 0, 7});
  fs_set_io_hook(iofault_hook);
  iofault_arm(plan(IOF_WRITE, 1, 0, IoFault::eio));
  EXPECT_EQ(fs_updf_open(b_), FS_ERR_UPDREPAIR);
  iofault_disarm();
  // The failed repair is reported, yet both layers are counted as open, so the caller still has
  // files to close.
  EXPECT_EQ(fsdata->file_count, 2u);

  // Missing, unreadable and overlong files.
  std::string saved = read_file(upd(a_));
  unlink(upd(a_).c_str());
  EXPECT_EQ(fs_updf_open(b_), FS_ERR_UPDOPEN);
  std::ofstream(upd(a_), std::ios::binary) << "short";
  EXPECT_EQ(fs_updf_open(b_), FS_ERR_UPDHEAD);
  std::string big = saved;
  // Byte 64 is the lowest byte of the record count. A count that the file's size cannot hold has
  // to be refused before the map is looked for at a place past the end.
  big[64] = 4;  // four records where the file holds three
  std::ofstream(upd(a_), std::ios::binary) << big;
  EXPECT_EQ(fs_updf_open(b_), FS_ERR_UPDHEAD);
  // With the top byte at 0x80 the count is 0x80000004, which is below zero as a signed number. A
  // check against the upper bound alone would let it pass.
  big[67] = static_cast<char>(0x80);  // negative
  std::ofstream(upd(a_), std::ios::binary) << big;
  EXPECT_EQ(fs_updf_open(b_), FS_ERR_UPDHEAD);
  fs_tree_close(0);
}

TEST_F(SnapTest, NewTreeFileIsByteExact) {
  ASSERT_EQ(fs_tree_open(), 0);
  fs_tree_close(0);
  std::string bytes = read_file(path("db.tree"));
  std::string want;
  // The file starts with four words: the node count, the host count, the current snapshot and a
  // zero. The root node follows, with FS_NOSNAP as its parent and 0 as its own number.
  for (uint32_t w : {1u, 0u, 0u, 0u}) le32(want, w);
  le32(want, 0xFFFFFFFF);
  le32(want, 0);
  std::string dirname = dir.path() + "/";
  want += dirname + std::string(260 - dirname.size(), '\0');
  want += std::string(260, '\0');
  le32(want, 0xFFFFFFFF);
  le32(want, 0xFFFFFFFF);
  for (int i = 0; i < 3; i++) le32(want, 0);
  le32(want, 0xFFFFFFFF);
  le32(want, 7);
  // One node takes 556 bytes: two words, two names of 260 bytes each, and seven more words, so 8 +
  // 520 + 28. There is no host entry yet.
  EXPECT_EQ(bytes.size(), 16u + 556u);
  EXPECT_EQ(bytes, want);
  // The tree is written under this second name and then renamed, so after a finished write the
  // name must be gone.
  EXPECT_EQ(access(path("db.tree.new").c_str(), F_OK), -1);
}

TEST_F(SnapTest, TreeOperationsAgainstAModel) {
  ASSERT_EQ(fs_tree_open(), 0);
  auto major = [](SNAPNUM s) { return fs_snap_major(s); };
  SNAPINFO* n1 = fs_tree_newnode(1 << 16, 0, "");
  fs_tree_newnode(2 << 16, 0, "");
  fs_tree_newnode(4 << 16, 0, "");
  // Majors 1, 2 and 4 are taken, so the first new node fills the gap at 3. With that gap closed
  // the next one gets 5.
  EXPECT_EQ(major(fs_tree_createnode(n1->snapshot, 1 << 16)->snapshot), 3u);
  EXPECT_EQ(major(fs_tree_createnode(0, 4 << 16)->snapshot), 5u);
  fs_tree_close(0);

  // Order child, root, parent becomes root, parent, child.
  fs_tree_free();
  // The same n is filled anew for each node, and the three entries checked below differ. So
  // fs_tree_addnode has to keep a copy and not the pointer it is given.
  SNAPINFO n{};
  fs_tree_initnode(&n, "", 0x20000, 0x30000);
  fs_tree_addnode(&n);
  fs_tree_initnode(&n, "", FS_NOSNAP, 0);
  fs_tree_addnode(&n);
  fs_tree_initnode(&n, "", 0, 0x20000);
  fs_tree_addnode(&n);
  fs_tree_normalize();
  EXPECT_EQ(fsdata->snapary[0]->snapshot, 0u);
  EXPECT_EQ(fsdata->snapary[1]->snapshot, 0x20000u);
  EXPECT_EQ(fsdata->snapary[2]->snapshot, 0x30000u);

  // root - 1 - {2 - {4, 5}, 3}; delete below 1, holding branch 2 and node 1.
  fs_tree_free();
  // The numbers are majors and are shifted into the upper 16 bits when the nodes are made.
  // FS_NOSNAP is the exception: it marks the root's missing parent and must stay unshifted.
  struct {
    SNAPNUM s, p;
  } nodes[] = {{0, FS_NOSNAP}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}};
  for (auto e : nodes) {
    fs_tree_initnode(&n, (dir.path() + "/").c_str(), e.p == FS_NOSNAP ? FS_NOSNAP : e.p << 16, e.s << 16);
    fs_tree_addnode(&n);
    if (e.s) std::ofstream(upd(e.s << 16)) << "x";
  }
  // The current snapshot is put on a node that the deletion removes. It must then move up past 3,
  // which goes as well, to the nearest ancestor that is left, 1.
  fsdata->curr_snapshot = 6 << 16;
  // The first argument is where the deletion starts, the second a branch that stays with all below
  // it, the third a single node that stays. So 4 and 5 survive with 2, and only 3 and its child 6
  // go, with their files.
  fs_tree_delnode(1 << 16, 2 << 16, 1 << 16);
  std::set<SNAPNUM> left;
  for (UINT i = 0; i < fsdata->snap_count; i++) left.insert(fsdata->snapary[i]->snapshot >> 16);
  EXPECT_EQ(left, (std::set<SNAPNUM>{0, 1, 2, 4, 5}));
  EXPECT_EQ(fsdata->curr_snapshot, 1u << 16);  // 6's parent went too
  EXPECT_FALSE(fs_accessfile(path("db.U06").c_str(), 0));
  EXPECT_TRUE(fs_accessfile(path("db.U04").c_str(), 0));
  // The whole tree from the root: the root and its file stay.
  fs_tree_delnode(0, FS_NOSNAP, FS_NOSNAP);
  EXPECT_EQ(fsdata->snap_count, 1u);
  EXPECT_EQ(fsdata->snapary[0]->snapshot, 0u);
}

TEST_F(SnapTest, DeferredRemovalKeepsFilesUntilAsked) {
  ASSERT_EQ(fs_tree_open(), 0);
  std::string d = dir.path() + "/";
  for (SNAPNUM s : {1u, 2u, 3u}) {
    fs_tree_newnode(s << 16, s == 1 ? 0 : 1 << 16, d.c_str());
    std::ofstream(upd(s << 16)) << "x";
  }
  unlink(upd(3 << 16).c_str());  // already gone: counts as removed
  std::vector<std::string> files;
  // The nodes leave the tree at once, but their file names are only collected. The caller can thus
  // write the tree before it removes files that the tree on disk still names.
  fs_tree_delnode_deferred(1 << 16, FS_NOSNAP, FS_NOSNAP, files);
  EXPECT_EQ(fsdata->snap_count, 1u);
  EXPECT_EQ(files.size(), 2u);
  for (SNAPNUM s : {1u, 2u}) EXPECT_TRUE(fs_accessfile(path("db.U0" + std::to_string(s)).c_str(), 0));
  // The list now also holds a file that does not exist; the removal has to get past it.
  files.push_back(path("db.U03"));
  fs_remove_unnamed(files);
  for (SNAPNUM s : {1u, 2u}) EXPECT_FALSE(fs_accessfile(path("db.U0" + std::to_string(s)).c_str(), 0));
  fs_tree_close(0);
}

TEST_F(SnapTest, MarkedNodesAndMerges) {
  ASSERT_EQ(fs_tree_open(), 0);
  std::string d = dir.path() + "/";
  // root - 1 - 2 (marked leaf) ; root - 3 (marked leaf, file held elsewhere)
  for (SNAPNUM s : {1u, 2u, 3u}) {
    fs_tree_newnode(s << 16, s == 2 ? 1 << 16 : 0, d.c_str());
    write_update(upd(s << 16), s == 2 ? 1 << 16 : 0, {0});
  }
  fs_tree_getnode(2 << 16, 1)->deletef = 1;
  fs_tree_getnode(3 << 16, 1)->deletef = 1;
  // The open descriptor stands for another user of version 3. Its file cannot be removed, so its
  // node has to stay in the tree as well, or the file would be left without a node.
  int held = fs_openlock(upd(3 << 16).c_str(), 0, 0, 0);
  fs_del_marked_nodes();
  EXPECT_EQ(fs_tree_getnode(2 << 16, 0), nullptr);
  EXPECT_NE(fs_tree_getnode(3 << 16, 0), nullptr);
  close(held);

  // 1 is merged into 3: its child 4 moves under 3 in the tree and its header.
  fs_tree_newnode(4 << 16, 1 << 16, d.c_str());
  write_update(upd(4 << 16), 1 << 16, {0});
  // A merge is recorded on both sides: mergedst on the node that goes and mergesrc on the one that
  // takes over. Only as the two agree are the children of 1 and the current snapshot moved to 3.
  fs_tree_getnode(1 << 16, 1)->mergedst = 3 << 16;
  fs_tree_getnode(3 << 16, 1)->mergesrc = 1 << 16;
  fsdata->curr_snapshot = 1 << 16;
  fs_testdependencies();
  EXPECT_EQ(fs_tree_getnode(4 << 16, 1)->prev_snapshot, 3u << 16);
  EXPECT_EQ(read_file(upd(4 << 16)).substr(32, 4), std::string("\0\0\3\0", 4));
  EXPECT_EQ(fsdata->curr_snapshot, 3u << 16);

  // A merge target that points elsewhere: the link and the delete marks go.
  fs_tree_newnode(5 << 16, 3 << 16, d.c_str());
  // Node 3 had 1 entered as its mergesrc, not 5, so this link has no matching other side. The
  // marks must go too: deleting either node because of a merge that is not confirmed would lose a
  // version.
  fs_tree_getnode(5 << 16, 1)->mergedst = 3 << 16;
  fs_tree_getnode(5 << 16, 1)->deletef = 1;
  fs_tree_getnode(3 << 16, 1)->deletef = 1;
  fs_testdependencies();
  EXPECT_EQ(fs_tree_getnode(5 << 16, 1)->mergedst, 0u);
  EXPECT_EQ(fs_tree_getnode(5 << 16, 1)->deletef, 0u);
  EXPECT_EQ(fs_tree_getnode(3 << 16, 1)->deletef, 0u);
  fs_tree_close(0);
}

// A TREE file with `edit` applied to its bytes.
void write_tree(const std::string& name, const std::function<void(std::string&)>& edit) {
  std::string t;
  // Two nodes, one host, and the root as the current snapshot. The two nodes follow at byte 16,
  // and the host entry at 16 + 2 * 556 = 1128.
  for (uint32_t w : {2u, 1u, 0u, 0u}) le32(t, w);
  for (uint32_t s : {0u, 0x10000u}) {
    std::string node(556, '\0');
    uint32_t prev = s ? 0 : 0xFFFFFFFF;
    memcpy(&node[0], &prev, 4);
    memcpy(&node[4], &s, 4);
    t += node;
  }
  std::string host(520, '\0');
  host[0] = 1;
  t += host;
  // The edit comes after everything is in place, so it can reach any byte of a valid file or cut
  // it short.
  edit(t);
  std::ofstream(name, std::ios::binary) << t;
}

TEST_F(SnapTest, CorruptTreeFilesStopWithTheirMessage) {
  // The counts are set to 0x1001 = 4097 nodes and 0x401 = 1025 hosts. The current snapshot becomes
  // 0x90000, which neither node has, and a file cut to 100 bytes ends inside the first node, which
  // would reach to byte 572.
  struct {
    const char* name;
    std::function<void(std::string&)> edit;
    const char* message;
  } cases[] = {
      {"too many nodes", [](std::string& t) { t[0] = 1, t[1] = 0x10; }, "bad node count"},
      {"too many hosts", [](std::string& t) { t[4] = 1, t[5] = 4; }, "bad host count"},
      {"node name without end", [](std::string& t) { memset(&t[16 + 8], 'x', 260); }, "node name without end"},
      {"host name without end", [](std::string& t) { memset(&t[16 + 2 * 556 + 264], 'h', 256); },
       "host name without end"},
      {"current snapshot missing", [](std::string& t) { t[10] = 9; }, "corrupted file"},
      {"short node", [](std::string& t) { t.resize(100); }, "could not read snapshot data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_tree(path("db.tree"), c.edit);
    EXPECT_FATAL(fs_tree_open(), c.message);
  }
  // A merge cycle ends with a message, never a hang.
  write_tree(path("db.tree"), [](std::string&) {});
  ASSERT_EQ(fs_tree_open(), 0);
  // The node is its own merge target, the shortest possible cycle. It is cleared again below, so
  // that the following checks meet the parent cycle alone.
  fs_tree_getnode(0x10000, 1)->mergedst = 0x10000;
  EXPECT_FATAL(fs_tree_getparent(0x10000), "merge cycle");
  fs_tree_getnode(0x10000, 1)->mergedst = 0;
  // The root now names node 1 as its parent while node 1 names the root, so a walk towards the
  // root would go round for ever.
  fs_tree_getnode(0, 1)->prev_snapshot = 0x10000;
  EXPECT_FATAL(fs_tree_normalize(), "parent cycle");
  EXPECT_FATAL(fs_tree_delnode(0x10000, FS_NOSNAP, FS_NOSNAP), "parent cycle");
  fs_tree_close(0);
}

// Ignores the pause it is asked for and waits 10 ms, so that waiting for the tree does not take
// whole seconds.
void short_sleep(uint32_t) { usleep(10000); }

TEST_F(SnapTest, SecondServerWaitsAndKeepsWhatTheOtherCommitted) {
  ASSERT_EQ(fs_tree_open(), 0);
  fs_tree_close(1);
  fs_set_retry_sleep(short_sleep);
  // The child writes to the pipe once it holds the tree, and the read below blocks until then. So
  // this process surely tries its open while the tree is held, not before.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  if (child == 0) {
    // The other server: holds the tree a while, commits node 3, releases it.
    fsdata->user_count = 0;
    if (fs_tree_open() != 0) _exit(2);
    char c = 1;
    if (write(go[1], &c, 1) != 1) _exit(3);
    usleep(200000);
    fs_tree_newnode(3 << 16, 0, "");
    fs_tree_close(1);
    // Leaves at once, without running the test framework's cleanup a second time in the forked
    // process.
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(go[0], &c, 1), 1);
  ASSERT_EQ(fs_tree_open(), 0);  // waits for the child's close
  EXPECT_NE(fs_tree_getnode(3 << 16, 0), nullptr);
  // This server's TEMPORARY entry, written to the tree.
  UINT mine = fs_tmpf_create();
  fs_tree_close(1);
  int st;
  waitpid(child, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);

  // Another server commits node 5 after this one loaded its copy.
  if ((child = fork()) == 0) {
    // The child starts with the parent's state. Setting the count to zero makes its open that of a
    // separate server.
    fsdata->user_count = 0;
    if (fs_tree_open() != 0) _exit(2);
    fs_tree_newnode(5 << 16, 0, "");
    fs_tree_close(1);
    _exit(0);
  }
  waitpid(child, &st, 0);
  ASSERT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(fs_tree_getnode(5 << 16, 0), nullptr);  // not in this server's copy
  // The entry is zeroed and the copy in memory emptied, so the next open has to load the file.
  // Node 5 must then appear, and the zeroed entry must not come back as a host.
  fs_tmpf_zero(mine);
  fsdata->snap_count = 0;
  ASSERT_EQ(fs_tree_open(), 0);
  EXPECT_NE(fs_tree_getnode(5 << 16, 0), nullptr);
  EXPECT_EQ(fsdata->host_count, 0u);
  fs_tree_close(0);
  close(go[0]);
  close(go[1]);
}

TEST_F(SnapTest, KilledRewritesLeaveTheOldOrTheNewTree) {
  ASSERT_EQ(fs_tree_open(), 0);
  fs_tree_close(1);
  std::string old = read_file(path("db.tree"));
  for (IoFault fault : {IoFault::crash, IoFault::crash_after}) {
    for (int op : {IOF_WRITE, IOF_FLUSH}) {
      for (uint64_t at = 1; at <= 3; at++) {
        // Each round starts from the same old tree. The rest is left as the killed process had it,
        // so a db.tree.new from an earlier round may still be there and must not disturb the next
        // rewrite.
        std::ofstream(path("db.tree"), std::ios::binary) << old;
        int rc = crash_fork([&] {
          if (fs_tree_open() != 0) _exit(2);
          for (SNAPNUM s = 1; s <= 40; s++) fs_tree_newnode(s << 16, 0, "");
          // Armed only after the tree was opened and changed, so `at` counts the calls of the
          // closing rewrite and not those of the open.
          fs_set_io_hook(iofault_hook);
          iofault_arm(plan(op, at, 1, fault));
          fs_tree_close(1);
          _exit(0);
        });
        // 0 means that the rewrite ended before the planned call was reached, for instance because
        // it makes fewer than three such calls. The tree must then be the new one or the old one,
        // just as after a kill.
        ASSERT_TRUE(rc == 0 || rc == IOF_CRASH_EXIT) << rc;
        std::string now = read_file(path("db.tree"));
        // The new tree has the root and 40 nodes, 16 + 41 * 556 = 22812 bytes, against 572 for the
        // old one, so a partly written file cannot pass for either.
        EXPECT_TRUE(now == old || now.size() == 16 + 41 * 556) << "op " << op << " at " << at;
      }
    }
  }
}

// The TREE file's rewrite in the order a crash needs: the new file written
// and flushed while the old one still holds the name, then renamed, then
// the folder flushed (after the rename: the new name is what it holds).
TEST_F(SnapTest, TreeRewriteFlushesTheNewFileBeforeItsRenameAndTheFolderAfter) {
  ASSERT_EQ(fs_tree_open(), 0);
  fs_tree_close(1);
  const std::string old = read_file(path("db.tree"));
  for (int op : {IOF_FLUSH, IOF_SYNCDIR}) {
    ASSERT_EQ(fs_tree_open(), 0);
    for (SNAPNUM n = 1; n <= 3; n++) fs_tree_newnode(n << 16, 0, "");
    std::vector<std::string> named;  // what db.tree holds at each call
    IoPlan p = plan(op, 1, 0, IoFault::none);
    // Runs at each call of the chosen kind, while the rewrite is under way, and records what a
    // crash at that moment would leave under the tree's name.
    p.action = [&] { named.push_back(read_file(path("db.tree"))); };
    fs_set_io_hook(iofault_hook);
    iofault_arm(p, true);
    fs_tree_close(1);
    std::vector<IoEvent> log = iofault_log();
    iofault_disarm();
    fs_set_io_hook(nullptr);
    const std::string now = read_file(path("db.tree"));
    ASSERT_EQ(now.size(), size_t{16 + 4 * 556});
    ASSERT_FALSE(named.empty());
    if (op == IOF_FLUSH) {
      EXPECT_EQ(named.front(), old);  // flushed before the rename
    } else {
      EXPECT_EQ(named.back(), now);  // the folder flushed after it
    }
    // Writes of one descriptor, its flush, then the folder's.
    int fd = -1;
    // Positions in the log counted from 1, with 0 for a call that was not seen: the last write,
    // the first flush after which no write may come, and the last folder flush.
    size_t w = 0, f = 0, d = 0;
    for (size_t i = 0; i < log.size(); i++) {
      if (log[i].op == IOF_WRITE && fd < 0) fd = log[i].fd;
      if (log[i].op == IOF_WRITE && log[i].fd == fd) w = i + 1;
      if (log[i].op == IOF_FLUSH && log[i].fd == fd && !f) f = i + 1;
      if (log[i].op == IOF_SYNCDIR) d = i + 1;
    }
    EXPECT_TRUE(w && f && d && w < f && f < d) << w << " " << f << " " << d;
    // Puts back the tree with the root alone, so that the second round adds the same three nodes
    // and ends at the same size.
    std::ofstream(path("db.tree"), std::ios::binary | std::ios::trunc) << old;
  }
}

// fs_updf_write on one descriptor: the map, its flush, the header that
// names it, its flush, then the cut behind the map.
TEST_F(SnapTest, UpdateFileWriteFlushesTheMapBeforeTheHeader) {
  FSFILE fp{};
  fp.fd = fs_openlock(path("db.T01").c_str(), 3, 1, 0);
  ASSERT_GE(fp.fd, 0);
  fs_updf_sethead(&fp, 0, 1, 0xFFFFFFFF);
  std::vector<char> rec(MIB, 'r');
  ASSERT_EQ(fs_updf_writerec(&fp, rec.data(), 0), 1);
  ASSERT_EQ(fs_updf_writerec(&fp, rec.data(), 1), 1);
  UINT map[2] = {7, 0};
  fs_set_io_hook(iofault_hook);
  // Armed after the two records are written, so the log holds the calls of fs_updf_write alone.
  iofault_arm(IoPlan{}, true);
  ASSERT_EQ(fs_updf_write(&fp, map, 2), 1);
  std::vector<IoEvent> log = iofault_log();
  iofault_disarm();
  fs_set_io_hook(nullptr);
  close(fp.fd);
  std::vector<std::pair<int, int64_t>> got;
  // The descriptor is closed by now; its number only picks the file's own events from the log. The
  // offset of a flush is replaced by 0, as it says nothing.
  for (const IoEvent& e : log)
    if (e.fd == fp.fd) got.emplace_back(e.op, e.op == IOF_FLUSH ? 0 : e.offset);
  // The map lies behind the header MiB and two record MiBs, so at 3 MiB, and ends at 4 MiB, where
  // the file is cut. If the header reached the disk before the map, a crash between them would
  // leave a count of 2 with no valid map.
  std::vector<std::pair<int, int64_t>> want = {
      {IOF_WRITE, 3 * MIB}, {IOF_FLUSH, 0}, {IOF_WRITE, 0}, {IOF_FLUSH, 0}, {IOF_TRUNCATE, 4 * MIB}};
  EXPECT_EQ(got, want);
}

TEST_F(SnapTest, KilledMapWriteLeavesTheOldMapOrTheNewOne) {
  std::string name = path("db.T01");
  // The call makes two writes here, the map and then the header. Plans for the third and fourth
  // are not reached, and those rounds check the result of an undisturbed run.
  for (uint64_t at = 1; at <= 4; at++) {
    for (IoFault fault : {IoFault::crash, IoFault::crash_after}) {
      FSFILE fp{};
      fp.fd = fs_openlock(name.c_str(), 3, 1, 0);
      fs_updf_sethead(&fp, 0, 1, 0xFFFFFFFF);
      // Gives the file a valid header with a count of 0, which is the old state that a killed
      // write has to leave readable. The records that follow may overwrite the old map, as a count
      // of 0 uses no entry of it.
      ASSERT_EQ(fs_updf_write(&fp, nullptr, 0), 1);
      std::vector<char> rec(MIB, 'r');
      ASSERT_EQ(fs_updf_writerec(&fp, rec.data(), 0), 1);
      ASSERT_EQ(fs_updf_writerec(&fp, rec.data(), 1), 1);
      UINT map[2] = {7, 0};
      crash_fork([&] {
        fs_set_io_hook(iofault_hook);
        iofault_arm(plan(IOF_WRITE, at, 1, fault));
        fs_updf_write(&fp, map, 2);
        _exit(0);
      });
      close(fp.fd);
      FSFILE rd{};
      rd.fd = fs_openlock(name.c_str(), 0, 0, 0);
      ASSERT_EQ(fs_updf_readhead(&rd), 1);
      int32_t n = fs_updf_readreccnt(&rd);
      // The header alone decides which map counts. Before its write the count is 0, after it 2
      // with both entries in place; a count of 1 or a wrong entry would mean that the order was
      // broken.
      ASSERT_TRUE(n == 0 || n == 2) << n;
      if (n == 2) {
        UINT got[2];
        fs_updf_read(&rd, got, 2);
        EXPECT_EQ(got[0], 7u);
        EXPECT_EQ(got[1], 0u);
      }
      close(rd.fd);
    }
  }
}

TEST_F(SnapTest, TemporaryFilesAndTheMasterFile) {
  ASSERT_EQ(fs_tree_open(), 0);
  std::string d = dir.path() + "/";
  // Entries 1 and 3 exist: the next is 2; a file of 2 keeps 2 taken, 4 next.
  fs_tmpf_create();
  fs_tmpf_create();
  fs_tmpf_create();
  ASSERT_EQ(fs_delhostnode(2), 1);
  EXPECT_EQ(fs_tmpf_create(), 2u);
  ASSERT_EQ(fs_delhostnode(2), 1);
  std::ofstream(path("db.T02")) << "x";
  EXPECT_EQ(fs_tmpf_create(), 4u);
  EXPECT_EQ(fsdata->host_count, 4u);
  unlink(path("db.T02").c_str());
  char t[FM_PATHLEN];
  fs_gen_tmpfname(t, 4);
  EXPECT_EQ(std::string(t), d + "db.T04");
  EXPECT_FATAL(fs_gen_tmpfname(t, 9), "no host node exists for snapshot: 9");

  // MASTER file: 260 bytes of name, zero-padded, and the major.
  char m[FM_PATHLEN];
  fs_gen_masterfname(m);
  int fd = fs_master_open(m);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs_master_open(m), -1);  // already held here
  fs_gen_tmpfname(t, 3);
  fs_master_write(t, 2, fd);
  std::string want = std::string(t) + std::string(260 - strlen(t), '\0');
  le32(want, 2);
  EXPECT_EQ(read_file(m), want);
  EXPECT_EQ(fs_master_read_major(), 2u);
  // Another server sees a live master.
  int mine = fsdata->masterfd;
  // Forgetting the descriptor without closing it makes this process look like a second server,
  // while the file stays held. The number is put back afterwards, as fs_master_close needs it.
  fsdata->masterfd = -1;
  EXPECT_EQ(fs_master_open(m), -1);
  fsdata->masterfd = mine;

  // Left-over entries of this computer go, unless held open or the master's;
  // another computer's entry stays.
  fs_tmpf_create();  // 2
  std::ofstream(path("db.T01")) << "x";
  int held = fs_openlock(path("db.T01").c_str(), 0, 0, 0);
  strcpy(fsdata->hostary[1]->hostname, "elsewhere");  // entry 3
  std::ofstream(path("db.T03")) << "x";
  fs_tmpf_delunused();
  std::set<UINT> left;
  for (UINT i = 0; i < fsdata->host_count; i++) left.insert(fsdata->hostary[i]->major);
  // Entry 1 stays because its file is held open, and 3 because it now carries another computer's
  // name. Entries 2 and 4 belong to this computer and nobody holds a file of theirs, so they go.
  EXPECT_EQ(left, (std::set<UINT>{1, 3}));
  close(held);

  // A gone master's TEMPORARY file and INDEX files are removed with it...
  fs_master_close();
  EXPECT_FALSE(fs_accessfile(m, 0));
  fd = fs_master_open(m);
  fs_master_write(t, 2, fd);  // names T03
  std::ofstream(std::string(t) + "I1") << "i";
  // A plain close in place of fs_master_close leaves the MASTER file behind with nobody holding
  // it, as a master that was killed would.
  close(fd);
  fsdata->masterfd = -1;
  fs_tree_deletefiles();
  EXPECT_FALSE(fs_accessfile(t, 0));
  EXPECT_FALSE(fs_accessfile((std::string(t) + "I1").c_str(), 0));
  EXPECT_FALSE(fs_accessfile(m, 0));
  // ...but one naming anything else removes nothing.
  std::string victim = path("precious");
  std::ofstream(victim) << "keep";
  std::ofstream(victim + "I1") << "keep";
  fd = fs_master_open(m);
  fs_master_write(victim.c_str(), 2, fd);
  close(fd);
  fsdata->masterfd = -1;
  fs_tree_deletefiles();
  EXPECT_TRUE(fs_accessfile(victim.c_str(), 0));
  EXPECT_TRUE(fs_accessfile((victim + "I1").c_str(), 0));
  EXPECT_TRUE(fs_accessfile(m, 0));
  fs_tree_close(0);
}

TEST_F(SnapTest, TemporaryFileLifeCycle) {
  ASSERT_EQ(fs_tree_open(), 0);
  char t[FM_PATHLEN];
  UINT major = 0;
  // With 1 as the last argument a master's existing file is asked for. There is none, so the call
  // fails and sets the major to all ones, not to a number that could be used.
  EXPECT_EQ(fs_tmpf_init(t, &major, 1), FS_ERR_NOMASTER);
  EXPECT_EQ(major, 0xFFFFFFFFu);
  ASSERT_EQ(fs_tmpf_init(t, &major, 0), 0);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(std::string(t), dir.path() + "/db.T01");
  // fs_tmpf_writehead takes the parent for the header from here, as the check of prev_snapshot
  // below shows.
  fsdata->fs_major = 0x20000;
  ASSERT_EQ(fs_tmpf_open(t, 0), 0);
  EXPECT_EQ(fs_tmpf_open(t, 0), FS_ERR_TMPOPEN);  // held alone by the first open
  fs_tmpf_writehead(11);
  FSFILE back{};
  // Uses the system's open, because the file is held alone and fs_openlock would take part in that
  // sharing.
  back.fd = open(t, O_RDONLY);
  ASSERT_EQ(fs_updf_readhead(&back), 1);
  EXPECT_EQ(back.ufile.prev_snapshot, 0x20000u);
  EXPECT_EQ(back.ufile.checkpoint0, 11u);
  EXPECT_EQ(back.ufile.checkpoint1, 0xFFFFFFFFu);
  EXPECT_EQ(back.ufile.reccnt, 0);
  close(back.fd);
  fs_tmpf_readhead(1);
  EXPECT_EQ(fsdata->fileary[0].ufile.checkpoint0, 11u);
  // In mode 2 with the delete setting the file has no name while it is open.
  fs_updf_close();
  fsdata->fs_mode = 2;
  fsdata->fs_deltmpf = 1;
  ASSERT_EQ(fs_tmpf_open(t, 0), 0);
  // The name is removed while the descriptor stays open. On POSIX systems the data lives on until
  // the last descriptor is closed, so even a killed process leaves no file behind.
  EXPECT_FALSE(fs_accessfile(t, 0));
  fs_updf_close();
  fsdata->fs_mode = 0;
  fs_tmpf_delete(1);
  EXPECT_EQ(fsdata->host_count, 0u);
  fs_tree_close(0);
}

TEST_F(SnapTest, FileNames) {
  ASSERT_EQ(fs_tree_open(), 0);
  std::string d = dir.path() + "/";
  // The major is written as two hex digits, so 0x1a gives U1a. In the next number the bit
  // 0x40000000 selects the letter M and is left out of the digits, so 0x40020000 gives M02.
  fs_tree_newnode(0x1a0000, 0, d.c_str());
  fs_tree_newnode(0x40020000, 0, d.c_str());
  char n[FM_PATHLEN];
  fs_gen_updfname(n, 0);
  EXPECT_EQ(std::string(n), d + "db.N00");
  fs_gen_updfname(n, 0x1a0000);
  EXPECT_EQ(std::string(n), d + "db.U1a");
  fs_gen_updfname(n, 0x40020000);
  EXPECT_EQ(std::string(n), d + "db.M02");
  // A snapshot path that is set takes precedence over the folder stored in the node.
  strcpy(fsdata->snapshotpath, "/snaps/");
  fs_gen_updfname(n, 0x40020000);
  EXPECT_EQ(std::string(n), "/snaps/db.M02");
  EXPECT_FATAL(fs_gen_updfname(n, 0x90000), "invalid snapshot: 9");

  // Sets up one layer by hand, since the name's ending comes from its second checkpoint. That
  // number is written in decimal, 12 as C12, unlike the hex majors above. The count goes back to 0
  // at the end, because no file is really open in that slot.
  fsdata->file_count = 1;
  fsdata->fileary[0].ufile.checkpoint1 = 12;
  EXPECT_EQ(fs_gen_chgfname(n, nullptr), 1);
  EXPECT_EQ(fs_gen_chgfname(n, ""), 0);
  EXPECT_EQ(std::string(n), dir.path() + "/db.C12");
  // A blank name selects the default one in the database's folder, while a path is taken as the
  // base to which the ending is added.
  EXPECT_EQ(fs_gen_chgfname(n, " "), 1);
  EXPECT_EQ(std::string(n), dir.path() + "/db.C12");
  EXPECT_EQ(fs_gen_chgfname(n, "/x/base"), 1);
  EXPECT_EQ(std::string(n), "/x/base.C12");
  fsdata->file_count = 0;
  fs_tree_close(0);
}

}  // namespace
}  // namespace psnap_test
