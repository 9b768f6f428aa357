// Mount refuses a database whose files or CONFIG record cannot be right, with
// a message naming the file or field, and leaves every file as it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "engine/fm/tests/fm_fixture.h"
#include "engine/fs/pops.h"
#include "engine/fs/pupdate.h"
#include "engine/tst/tmutex.h"

namespace {

// Everything in a folder: each name with its kind and contents (a link's
// target), so that any file created, removed or changed shows.
std::map<std::string, std::string> folder_state(const std::string& folder) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string p = folder + "/" + name;
    struct stat st;
    lstat(p.c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      char t[512] = {};
      out[name] = "link:" + std::string(t, static_cast<size_t>(readlink(p.c_str(), t, sizeof t - 1)));
    } else if (S_ISDIR(st.st_mode)) {
      out[name] = "folder";
    } else {
      out[name] = read_file(p);
    }
  }
  if (d) closedir(d);
  return out;
}

int retries;
void count_retry(uint32_t) { retries++; }

class FmDamaged : public FmTest {
 protected:
  // A clean database of two data files (three records a file) whose memory
  // part names a header map in record 5 with one header frame in record 1,
  // whose three frames lie in records 2 to 4.
  void build() {
    db = create("acct", {{".", 3}});
    mount(db);
    for (uint32_t i = 1; i <= 4; i++) {
      RECORD r = fm_newrecord();
      ASSERT_EQ(fm_writerecord(r, i == 1 ? header_frame({2, 3, 4}).data() : stamped(r, i).data()), 0);
    }
    map_rec = fm_newrecord();
    std::vector<RECORD> map(FM_MAPENTRIES, 0);
    map[0] = 1;
    ASSERT_EQ(fm_writerecord(map_rec, map.data()), 0);
    mc.framecount = 3;
    mc.hfrmmap[0] = map_rec;
    checkpoint(1);
    fm_dismount();
    ASSERT_EQ(fm_fcnf().filecount, 2u);
    pristine = folder_state(dir.path());
  }

  // Header entries of frames 1, 2, ... with `after` and `before` the given
  // records.
  static std::vector<char> header_frame(const std::vector<RECORD>& records) {
    std::vector<char> h(FM_RECSIZE, 0);
    for (size_t f = 0; f < records.size(); f++) {
      UINT check = 1;
      memcpy(h.data() + f * FM_HDRENTRY, &check, 4);
      memcpy(h.data() + f * FM_HDRENTRY + FM_HDRAFTER, &records[f], 4);
      memcpy(h.data() + f * FM_HDRENTRY + FM_HDRBEFORE, &records[f], 4);
    }
    return h;
  }
  // Writes a record of data file 0 or 1 over what it holds (three a file).
  void put_record(RECORD r, const std::vector<char>& bytes) {
    std::string f = r < 3 ? db : dir.file("acct.N01");
    int fd = open(f.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, bytes.data(), FM_RECSIZE, static_cast<off_t>(r % 3) * FM_RECSIZE),
              static_cast<ssize_t>(FM_RECSIZE));
    close(fd);
  }

  // The snapshot layer's mode for the next mount (mode 0 only by a restart:
  // its settings keep the mode).
  static void snap_mode(UINT mode, UINT master) {
    if (mode == 0) {
      fm_shutdown();
      ASSERT_EQ(fm_startup(), 1);
      return;
    }
    FSENV e{};
    e.mode = mode;
    e.master = master;
    ASSERT_EQ(fs_init(&e), 0);
  }
  // One session of a master in mode 2 over the current snapshot, kept as its
  // child: `rewrite` rewritten, `grow` records taken and written, then the
  // last `cut` of them given back (the database shrinks again).
  void kept_session(RECORD rewrite, int grow, int cut, uint32_t stamp) {
    snap_mode(2, 1);
    mount(db);
    ASSERT_EQ(fm_writerecord(rewrite, stamped(rewrite, stamp).data()), 0);
    std::vector<RECORD> taken;
    for (int i = 0; i < grow; i++) {
      taken.push_back(fm_newrecord());
      ASSERT_EQ(fm_writerecord(taken.back(), stamped(taken.back(), stamp).data()), 0);
    }
    for (int i = 0; i < cut; i++) {
      fm_freerecord(taken.back());
      taken.pop_back();
    }
    checkpoint(mc.check + 1);
    fm_dismount();
    SNAPNUM major = 0;
    ASSERT_EQ(fs_commitupdate(db.c_str(), "", &major, 0), 0);
    snap_mode(0, 0);
  }
  // build(), then snapshot 1 (record 2 rewritten, the database grown by
  // one record) and snapshot 2 under it, current (record 3 rewritten, two
  // records grown and cut again: its map names records past its CONFIG
  // copy's count, as real kept files do).
  void build_snapshots() {
    build();
    kept_session(2, 1, 0, 10);
    kept_session(3, 2, 2, 20);
    with_snapshots = folder_state(dir.path());
    // A master of snapshot 2 in mode 4 killed after its first version:
    // its MASTER, TEMPORARY and INDEX files stay for a mode-5 restart.
    int rc = crash_fork([&] {
      FSENV e{};
      e.mode = 4;
      e.master = 1;
      if (fs_init(&e) != 0 || fm_mount(db.c_str(), &mc, 0) != 0) _exit(4);
      if (fm_writerecord(4, stamped(4, 30).data()) != 0) _exit(5);
      checkpoint(mc.check + 1);
      SNAPNUM major = 0;
      UINT minor = 0;
      fs_createupdf(&major, &minor);
      _exit(minor == 1 ? 0 : 6);
    });
    ASSERT_EQ(rc, 0);
    killed_master = folder_state(dir.path());
    ASSERT_EQ(killed_master.count("acct.master"), 1u);
    restore(with_snapshots);
  }

  void restore(const std::map<std::string, std::string>& state) {
    for (const auto& [name, _] : folder_state(dir.path())) {
      std::string p = dir.file(name);
      if (rmdir(p.c_str()) != 0) unlink(p.c_str());
    }
    for (const auto& [name, bytes] : state) {
      int fd = open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(fd);
    }
  }

  void edit_config(const std::function<void(wdbconfig*)>& spoil) {
    auto rec = record_of(db, 0);
    spoil(reinterpret_cast<wdbconfig*>(rec.data()));
    int fd = open(db.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, rec.data(), FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
    close(fd);
  }

  std::string db;
  RECORD map_rec = 0;
  void restore() { restore(pristine); }

  // Sets the map entry of an UPDATE file that names `record` to `value`.
  void set_map_entry(const std::string& name, RECORD record, UINT value) {
    std::string u = read_file(dir.file(name));
    UFILE h;
    memcpy(&h, u.data(), sizeof h);
    size_t map = size_t{FM_RECSIZE} * (1 + static_cast<size_t>(h.reccnt));
    for (int32_t i = 0; i < h.reccnt; i++) {
      UINT e;
      memcpy(&e, u.data() + map + size_t(i) * 4, 4);
      if (e != record) continue;
      int fd = open(dir.file(name).c_str(), O_WRONLY);
      ASSERT_EQ(pwrite(fd, &value, 4, static_cast<off_t>(map + size_t(i) * 4)), 4);
      close(fd);
      return;
    }
    FAIL() << name << " holds no record " << record;
  }
  void put_file(const std::string& name, const std::string& bytes) {
    int fd = open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  std::map<std::string, std::string> pristine, with_snapshots, killed_master;
};

// Damaged copies of a database of two data files and, where a case asks,
// two kept snapshots over it (mounted in mode 2, or in mode 5 as a master
// after a crash): each refused with its code and a message naming the file
// and field, every file as before.
TEST_F(FmDamaged, RefusedWithAReasonAndNothingChanged) {
  build_snapshots();
  std::string f1 = dir.file("acct.N01");
  struct Case {
    const char* what;
    std::function<void()> damage;
    int want;
    std::string reason;  // part of the message
    UINT mode = 0;       // snapshot mode; 1 to 5 start from the two snapshots
    bool killed = false;  // ... and a master killed over them
  } cases[] = {
      {"file 1 missing", [&] { unlink(f1.c_str()); }, FM_MOUNT_OPEN, "acct.N01 cannot be opened"},
      {"file 1 emptied", [&] { truncate(f1.c_str(), 0); }, FM_MOUNT_OPEN, "acct.N01 holds 0 bytes"},
      {"file 1 cut short", [&] { truncate(f1.c_str(), 2 * FM_RECSIZE); }, FM_MOUNT_OPEN, "acct.N01 holds"},
      {"file 1 a folder",
       [&] {
         unlink(f1.c_str());
         mkdir(f1.c_str(), 0700);
       },
       FM_MOUNT_OPEN, "acct.N01 cannot be opened"},
      {"file 1 a dangling link",
       [&] {
         unlink(f1.c_str());
         symlink("gone.N01", f1.c_str());
       },
       FM_MOUNT_OPEN, "acct.N01 cannot be opened"},
      {"file 0 emptied", [&] { truncate(db.c_str(), 0); }, FM_MOUNT_FS, "acct.N00 is missing, shorter"},
      {"filecount 4095", [&] { edit_config([](wdbconfig* c) { c->fcnf.filecount = 4095; }); }, FM_MOUNT_OPEN,
       "acct.N02 cannot be opened"},
      {"header map in record 0",
       [&] { edit_config([](wdbconfig* c) { c->mcnf.hfrmmap[0] = 0; }); }, FM_BADROOTS, "hfrmmap[0] is 0"},
      {"header map beyond the records",
       [&] { edit_config([](wdbconfig* c) { c->mcnf.hfrmmap[0] = 6; }); }, FM_BADROOTS, "hfrmmap[0] 6"},
      {"header frame zeroed", [&] { put_record(1, std::vector<char>(FM_RECSIZE, 0)); }, FM_BADROOTS,
       "header frame 0 (record 1) is all zeros"},
      {"after at the header frame's record", [&] { put_record(1, header_frame({2, 1, 4})); }, FM_BADROOTS,
       "frame 2 has after 1, the record of header frame 0"},
      {"after at the header map's record", [&] { put_record(1, header_frame({2, 3, 5})); }, FM_BADROOTS,
       "frame 3 has after 5, the header map's record"},
      {"after past recordcount", [&] { put_record(1, header_frame({2, 3, 6})); }, FM_BADROOTS,
       "frame 3 has after 6 beyond recordcount 5"},
      {"header map zeroed",
       [&] {
         std::vector<char> zeros(FM_RECSIZE, 0);
         int fd = open(f1.c_str(), O_WRONLY);
         pwrite(fd, zeros.data(), FM_RECSIZE, static_cast<off_t>(map_rec - 3) * FM_RECSIZE);
         close(fd);
       },
       FM_BADROOTS, "header map entry 0 (record 0)"},
      {"framecount 0 over frames", [&] { edit_config([](wdbconfig* c) { c->mcnf.framecount = 0; }); }, FM_BADROOTS,
       "header map entry 0 (record 1) lies beyond framecount 0"},
      {"framecount byte flipped",
       [&] { edit_config([](wdbconfig* c) { c->mcnf.framecount ^= 0x10000; }); }, FM_BADROOTS,
       "header map entry 1 (record 0)"},
      {"framecount 0x7fffffff", [&] { edit_config([](wdbconfig* c) { c->mcnf.framecount = 0x7fffffff; }); },
       FM_BADROOTS, "header map entry 1"},
      {"framecount past the header table", [&] { edit_config([](wdbconfig* c) { c->mcnf.framecount = ~0u; }); },
       FM_BADROOTS, "framecount 4294967295 needs more"},
      {"freehead past the frames", [&] { edit_config([](wdbconfig* c) { c->mcnf.freehead = 4; }); }, FM_BADROOTS,
       "freehead 4"},
      {"pool head past the frames", [&] { edit_config([](wdbconfig* c) { c->mcnf.poolheads[2] = 9; }); },
       FM_BADROOTS, "poolheads[2] 9"},
      {"recordcount 0xffffffff", [&] { edit_config([](wdbconfig* c) { c->fcnf.recordcount = ~0u; }); },
       FM_BADROOTS, "recordcount 4294967295"},
      {"drivecount 0", [&] { edit_config([](wdbconfig* c) { c->fcnf.drivecount = 0; }); }, FM_BADROOTS,
       "drivecount 0"},
      {"drivecount 0xffffffff", [&] { edit_config([](wdbconfig* c) { c->fcnf.drivecount = ~0u; }); }, FM_BADROOTS,
       "drivecount 4294967295"},
      {"file on a missing drive", [&] { edit_config([](wdbconfig* c) { c->fcnf.file[1].drive = 1; }); },
       FM_BADROOTS, "file[1].drive 1"},
      {"used wraps the start records", [&] { edit_config([](wdbconfig* c) { c->fcnf.file[0].used = ~0u; }); },
       FM_BADROOTS, "file[0].used"},
      {"free-record page beyond the records",
       [&] { edit_config([](wdbconfig* c) { c->fcnf.pageval = c->fcnf.recordcount + 1; }); }, FM_BADROOTS,
       "pageval"},
      {"free-record index beyond the records",
       [&] { edit_config([](wdbconfig* c) { c->fcnf.ixrec[0] = c->fcnf.recordcount + 1; }); }, FM_BADROOTS,
       "ixrec[0]"},
      {"data files 0 and 1 exchanged",
       [&] {
         rename(db.c_str(), dir.file("x").c_str());
         rename(f1.c_str(), db.c_str());
         rename(dir.file("x").c_str(), f1.c_str());
       },
       FM_BADBYTEORDER, "byte_order"},
      // Through the snapshots' layers.
      {"header frame zeroed under the snapshots", [&] { put_record(1, std::vector<char>(FM_RECSIZE, 0)); },
       FM_BADROOTS, "header frame 0 (record 1) is all zeros", 2},
      {"snapshot 2's UPDATE file missing", [&] { unlink(dir.file("acct.U02").c_str()); }, FM_MOUNT_FS,
       "acct.U02 of snapshot 2 cannot be opened: No such file or directory (snapshot file system -3242)", 2},
      {"snapshot 1's UPDATE file missing", [&] { unlink(dir.file("acct.U01").c_str()); }, FM_MOUNT_FS,
       "acct.U01 of snapshot 1 cannot be opened", 2},
      {"snapshot 2's header damaged",
       [&] {
         std::string u = read_file(dir.file("acct.U02"));
         u.replace(0, 32, 32, 'x');
         put_file("acct.U02", u);
       },
       FM_MOUNT_FS, "acct.U02: its header cannot be read or is not of version 4 or 5 (snapshot file system -3243)", 2},
      {"snapshot 2's reccnt past its end",
       [&] {
         std::string u = read_file(dir.file("acct.U02"));
         int32_t n = 1000;
         memcpy(u.data() + offsetof(UFILE, reccnt), &n, 4);
         put_file("acct.U02", u);
       },
       FM_MOUNT_FS, "acct.U02: reccnt 1000 is more than the file holds", 2},
      {"snapshot 2's map entry of record 3 at 81", [&] { set_map_entry("acct.U02", 3, 81); }, FM_MOUNT_FS,
       "acct.U02: map entry 0 names record 81, past record 10, the last its layer can hold (recordcount 6 beneath it, 4 "
       "physical records) (snapshot file system -3243)",
       2},
      {"snapshot 2's map entry of record 3 at 0x44000011", [&] { set_map_entry("acct.U02", 3, 0x44000011); },
       FM_MOUNT_FS, "acct.U02: map entry 0 names record 1140850705", 2},
      {"snapshot 1's map entry of record 6 at 0x84000011", [&] { set_map_entry("acct.U01", 6, 0x84000011); },
       FM_MOUNT_FS, "acct.U01: map entry 1 names record 2214592529, past record 8", 2},
      {"MASTER file empty", [&] { put_file("acct.master", ""); }, FM_MOUNT_FS,
       "the MASTER file " + dir.file("acct.master") + " is shorter than its record: nothing to recover", 5},
      {"MASTER file short", [&] { put_file("acct.master", std::string(100, 'x')); }, FM_MOUNT_FS,
       "acct.master is shorter than its record: nothing to recover (remove it to start afresh) (snapshot file "
       "system -3244)",
       5},
      {"the killed master's TEMPORARY file missing", [&] { unlink(dir.file("acct.T01").c_str()); }, FM_MOUNT_FS,
       "the TEMPORARY file " + dir.file("acct.T01") +
           " that the MASTER file names holds no record: nothing to recover (snapshot file system -3244)",
       5, true},
      {"the killed master's MASTER file empty", [&] { put_file("acct.master", ""); }, FM_MOUNT_FS,
       "acct.master is shorter than its record: nothing to recover", 5, true},
  };
  fs_set_retry_sleep(count_retry);
  for (const Case& c : cases) {
    restore(c.killed ? killed_master : c.mode ? with_snapshots : pristine);
    snap_mode(c.mode, c.mode == 5);
    c.damage();
    auto before = folder_state(dir.path());
    retries = 0;
    EXPECT_EQ(fm_mount(db.c_str(), &mc, 0), c.want) << c.what;
    EXPECT_NE(std::string(fm_mount_refusal()).find(c.reason), std::string::npos)
        << c.what << ": " << fm_mount_refusal();
    EXPECT_EQ(retries, 0) << c.what;  // refused at once, not after 45 s of retries
    EXPECT_EQ(fdata->fm_mounted, 0u) << c.what;
    EXPECT_EQ(fsdata->fdary[0], FS_NOFILE) << c.what;
    EXPECT_TRUE(folder_state(dir.path()) == before) << c.what;
  }
  snap_mode(0, 0);
  restore();
  mount(db);
  EXPECT_STREQ(fm_mount_refusal(), "");
  EXPECT_EQ(mc.hfrmmap[0], map_rec);
  fm_dismount();
  // The snapshots mount, and read each record from the layer that holds it.
  restore(with_snapshots);
  snap_mode(2, 0);
  mount(db);
  EXPECT_STREQ(fm_mount_refusal(), "");
  EXPECT_EQ(fm_fcnf().recordcount, 6u);
  std::vector<char> buf(FM_RECSIZE);
  for (auto [r, stamp] : {std::pair<RECORD, uint32_t>{2, 10}, {3, 20}, {4, 4}, {6, 10}}) {
    ASSERT_EQ(fm_readrecord(r, buf.data()), 0);
    EXPECT_TRUE(has_stamp(buf, r, stamp)) << r;
  }
  fm_dismount();
  // The killed master's restart comes back at its version.
  snap_mode(0, 0);
  restore(killed_master);
  snap_mode(5, 1);
  mount(db);
  ASSERT_EQ(fm_readrecord(4, buf.data()), 0);
  EXPECT_TRUE(has_stamp(buf, 4, 30));
  fm_dismount();
  snap_mode(0, 0);
}

// A dismount cut short may shorten the files before it writes its CONFIG
// record; the database is still in use then and mounts.
TEST_F(FmDamaged, InUseDatabaseIsNotHeldToItsFileCounts) {
  build();
  edit_config([](wdbconfig* c) {
    c->fcnf.dbstate = DB_INUSE;
    c->mcnf.framecount = 0;
    c->mcnf.hfrmmap[0] = 0;
  });
  ASSERT_EQ(truncate(dir.file("acct.N01").c_str(), FM_RECSIZE), 0);
  mount(db);
  fm_dismount();
}

// Records taken but never written leave files short of their counts; the
// dismount lengthens them so the next mount holds them to the counts.
TEST_F(FmDamaged, DismountLengthensFilesToTheirCounts) {
  db = create("acct", {{".", 3}});
  mount(db);
  for (int i = 0; i < 4; i++) fm_newrecord();  // record 3 would start file 1
  RECORD r = 3;
  ASSERT_EQ(fm_writerecord(r, stamped(r, 1).data()), 0);
  fm_dismount();
  struct stat st;
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3 * int64_t{FM_RECSIZE});
  mount(db);
  fm_dismount();
}

}  // namespace

namespace {

// A CONFIG write cut off after its first page: the side copy it left is taken
// as record 0 at the next mount, and a clean dismount leaves no side file.
TEST_F(FmTest, TornConfigWriteIsFinishedFromItsSideCopy) {
  const std::string db = create();
  const std::string side = db + ".config";
  mount(db);
  fm_dismount();
  EXPECT_NE(access(side.c_str(), F_OK), 0);
  mount(db);
  int rc = crash_fork([&] {
    // Only the pages up to the last change are written.
    IoPlan plan;
    plan.offset = 0;
    plan.nbytes = (offsetof(wdbconfig, fcnf.SQLcollate) / 4096 + 1) * 4096;
    plan.at = 1;
    plan.fault = IoFault::torn;
    plan.partial_bytes = 4096;
    fs_set_io_hook(iofault_hook);
    iofault_arm(plan);
    fm_hold();
    corrwl_rdlock(FM_IORWLOCK);
    wdbconfig* c = fm_config();
    c->mcnf.check = 77;       // first page
    c->fcnf.SQLcollate = 5;   // third page
    fm_writeconfig();
    _exit(0);
  });
  fm_crash();
  ASSERT_EQ(rc, IOF_CRASH_EXIT);
  auto torn = record_of(db, 0);
  const auto* t = reinterpret_cast<const wdbconfig*>(torn.data());
  EXPECT_EQ(t->mcnf.check, 77u);
  EXPECT_NE(t->fcnf.SQLcollate, 5u);
  EXPECT_EQ(access(side.c_str(), F_OK), 0);
  mount(db);
  EXPECT_EQ(fm_SQLcollation(), 5u);
  fm_dismount();
  EXPECT_NE(access(side.c_str(), F_OK), 0);
  auto whole = record_of(db, 0);
  EXPECT_EQ(reinterpret_cast<const wdbconfig*>(whole.data())->fcnf.SQLcollate, 5u);
}

// The side copy's earlier form, byte for byte: a head "CONFIG2\n", the new and
// the old image each up to its last nonzero byte, and their check sum. A
// database a kill left with one is finished from it as well.
TEST_F(FmTest, TornConfigWriteIsFinishedFromASideCopyOfTheEarlierForm) {
  const std::string db = create();
  mount(db);
  fm_dismount();
  const std::vector<char> old = record_of(db, 0);
  std::vector<char> img = old;
  auto* c = reinterpret_cast<wdbconfig*>(img.data());
  c->mcnf.check = 77;      // first page
  c->fcnf.SQLcollate = 5;  // third page
  auto trimmed = [](const std::vector<char>& v) {
    size_t n = v.size();
    while (n > 0 && v[n - 1] == 0) n--;
    return n;
  };
  const uint64_t new_len = trimmed(img), old_len = trimmed(old);
  std::vector<char> side(32);
  memcpy(side.data(), "CONFIG2\n", 8);
  const uint64_t sum = fm_config_side_sum(fm_config_side_sum(FM_SIDE_SUM_SEED, img.data(), new_len), old.data(), old_len);
  memcpy(side.data() + 8, &new_len, 8);
  memcpy(side.data() + 16, &old_len, 8);
  memcpy(side.data() + 24, &sum, 8);
  side.insert(side.end(), img.begin(), img.begin() + static_cast<ptrdiff_t>(new_len));
  side.insert(side.end(), old.begin(), old.begin() + static_cast<ptrdiff_t>(old_len));
  {
    std::ofstream(db + ".config", std::ios::binary).write(side.data(), static_cast<std::streamsize>(side.size()));
    // Record 0 torn after its first page.
    std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
    f.write(img.data(), 4096);
  }
  mount(db);
  EXPECT_EQ(fm_SQLcollation(), 5u);
  fm_dismount();
  EXPECT_EQ(reinterpret_cast<const wdbconfig*>(record_of(db, 0).data())->fcnf.SQLcollate, 5u);
  EXPECT_NE(access((db + ".config").c_str(), F_OK), 0);
}

}  // namespace

namespace {

// Writes of changed pages only leave record 0 byte for byte the buffer, a
// change at its front, in its middle, and one undone.
TEST_F(FmTest, ConfigWritesLeaveTheWholeBufferOnDisk) {
  const std::string db = create();
  mount(db);
  auto write_and_compare = [&](auto change) {
    fm_hold();
    corrwl_rdlock(FM_IORWLOCK);
    wdbconfig* c = fm_config();
    change(c);
    fm_writeconfig();
    std::vector<char> mine(reinterpret_cast<const char*>(c), reinterpret_cast<const char*>(c) + FM_RECSIZE);
    corrwl_unlock(FM_IORWLOCK);
    fm_unhold();
    EXPECT_EQ(record_of(db, 0), mine);
  };
  UINT was = 0;
  write_and_compare([&](wdbconfig* c) { was = c->fcnf.SQLcollate, c->fcnf.SQLcollate = was + 3; });
  write_and_compare([](wdbconfig* c) { c->mcnf.check += 5, c->fcnf.SQLcollate += 1; });
  write_and_compare([&](wdbconfig* c) { c->fcnf.SQLcollate = was; });
  write_and_compare([](wdbconfig*) {});
  fm_dismount();
}

// A kill after record 0 is whole but before the side copy's head is blanked
// leaves a whole copy of what record 0 holds: the mount keeps the record.
TEST_F(FmTest, WholeSideCopyOfTheRecordAsWrittenIsDropped) {
  const std::string db = create();
  const std::string side = db + ".config";
  mount(db);
  int rc = crash_fork([&] {
    IoPlan plan;
    plan.offset = 0;
    plan.nbytes = 32;  // the side copy's head: written, then blanked
    plan.at = 2;
    plan.fault = IoFault::crash;
    fs_set_io_hook(iofault_hook);
    iofault_arm(plan);
    fm_hold();
    corrwl_rdlock(FM_IORWLOCK);
    fm_config()->fcnf.SQLcollate = 6;
    fm_writeconfig();
    _exit(0);
  });
  fm_crash();
  ASSERT_EQ(rc, IOF_CRASH_EXIT);
  const auto before = record_of(db, 0);
  EXPECT_EQ(reinterpret_cast<const wdbconfig*>(before.data())->fcnf.SQLcollate, 6u);
  mount(db);
  EXPECT_EQ(fm_SQLcollation(), 6u);
  fm_dismount();
  EXPECT_NE(access(side.c_str(), F_OK), 0);
}

}  // namespace
