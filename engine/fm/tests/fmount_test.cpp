// Mount refuses a database whose files or CONFIG record cannot be right, with
// a message naming the file or field, and leaves every file as it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "engine/fm/tests/fm_fixture.h"
#include "engine/fs/pops.h"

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

  void restore() {
    for (const auto& [name, _] : folder_state(dir.path())) {
      std::string p = dir.file(name);
      if (rmdir(p.c_str()) != 0) unlink(p.c_str());
    }
    for (const auto& [name, bytes] : pristine) {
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
  std::map<std::string, std::string> pristine;
};

TEST_F(FmDamaged, RefusedWithAReasonAndNothingChanged) {
  build();
  std::string f1 = dir.file("acct.N01");
  struct Case {
    const char* what;
    std::function<void()> damage;
    int want;
    const char* reason;  // part of the message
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
  };
  fs_set_retry_sleep(count_retry);
  for (const Case& c : cases) {
    restore();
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
  restore();
  mount(db);
  EXPECT_STREQ(fm_mount_refusal(), "");
  EXPECT_EQ(mc.hfrmmap[0], map_rec);
  fm_dismount();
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
