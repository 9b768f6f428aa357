/*
 * Checks how database file names are built, how opens of one file share or exclude each other, and
 * what removing, renaming and probing do with a file that is held. The name tests write the folder
 * and name straight into the shared fsdata and compare strings; the database files they name need
 * not exist. The others work on real files in the fixture's private folder, where a held
 * descriptor is the state later calls are measured against. One test forks so that the holder is
 * another process that can be killed.
 */
#include "engine/fs/paccess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "engine/fs/tests/fs_fixture.h"
#include "engine/tst/tnt.h"

namespace paccess_test {
namespace {

// Truncates an existing file, so a second call replaces the contents; the rename test relies on
// this to tell one generation from the next.
void touch(const std::string& p, const std::string& text = "x") { std::ofstream(p) << text; }

// Sets the database folder and name that the name builders read from fsdata, without opening or
// mounting a database. The copies are unchecked, so both strings must fit their fields.
class Names : public FsTest {
 protected:
  void use(const char* path, const char* name) {
    strcpy(fsdata->dbpath, path);
    strcpy(fsdata->dbname, name);
  }
};

TEST_F(Names, DatabaseTreeMasterAndIndexNames) {
  char buf[FM_PATHLEN];
  use("/data/db", "sales");
  EXPECT_EQ(fs_gen_dbpathname(buf), 0);
  EXPECT_STREQ(buf, "/data/db/sales");
  fs_gen_treefilename(buf);
  EXPECT_STREQ(buf, "/data/db/sales.tree");
  fs_gen_masterfname(buf);
  EXPECT_STREQ(buf, "/data/db/sales.master");
  // The index name is the temporary file's full name, then "I" and the number in decimal; the
  // database folder set above plays no part.
  fs_gen_indexfname(buf, "/tmp/sales.T05", 12);
  EXPECT_STREQ(buf, "/tmp/sales.T05I12");
  use("", "sales");
  fs_gen_dbpathname(buf);
  EXPECT_STREQ(buf, "sales");
  // A name that does not fit is refused, not cut.
  std::string longdir(FM_PATHLEN - 6, 'd');  // with "/sales" one too many
  use(longdir.c_str(), "sales");
  EXPECT_EQ(fs_gen_dbpathname(buf), -1);
  // A refused name leaves an empty string in the buffer, so a caller that ignores the -1 does not
  // use a truncated path.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(fs_gen_treefilename(buf), -1);
}

TEST_F(Names, SnapshotNumbersAsText) {
  // The upper 16 bits give the major number and the lower 16 the minor, which is left out when
  // zero. Bit 0x4000 of the upper half is not part of the number: 0x40050001 has 0x4005 above,
  // prints 5, and gives "5.1". 0xFFFFFFFF is tested for as a whole. The longest text, such as
  // "16383.65535", fills the 12 bytes with its terminator.
  struct Case {
    SNAPNUM s;
    const char* text;
  } cases[] = {{0x00030000, "3"}, {0x00030002, "3.2"}, {0xFFFFFFFF, "(none)"}, {0, "0"},
               {0x3FFF0000, "16383"}, {0x40050001, "5.1"}};
  for (const auto& c : cases) {
    char buf[12];
    EXPECT_EQ(fs_gen_snapnum(buf, c.s), buf);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST_F(Names, DataFilesFollowTheirDrives) {
  use("/data/db", "sales");
  wdbconfig* c = fs_cnf();
  fm_initconfig(c, 0, 100);
  char* names = fm_names(c);
  // A drive's name field is an offset into the names area, so these offsets, 2 and 12, must match
  // the ones stored below.
  strcpy(names + 2, "/disk2/db");
  strcpy(names + 12, "./more");
  c->fcnf.drivecount = 3;
  c->fcnf.drive[1].name = 2;
  c->fcnf.drive[2].name = 12;
  c->fcnf.file[1].drive = 1;
  // The suffix is the file number in lower-case hex with at least two digits: 26 becomes N1a and
  // 300 becomes N12c. Drive 2 is "./more", which is resolved against the database folder.
  c->fcnf.file[26].drive = 2;
  c->fcnf.file[300].drive = 0;
  c->fcnf.file[5].drive = 7;  // not a drive of the record
  struct Case {
    UINT n;
    const char* name;
  } cases[] = {{0, "/data/db/sales.N00"},      {1, "/disk2/db/sales.N01"}, {26, "/data/db/more/sales.N1a"},
               {300, "/data/db/sales.N12c"}};
  char buf[FM_PATHLEN];
  for (const auto& c2 : cases) {
    EXPECT_EQ(fs_gen_dbfilename(buf, "/elsewhere/sales.N00", c2.n), 0);
    EXPECT_STREQ(buf, c2.name);
  }
  EXPECT_EQ(fs_gen_dbfilename(buf, "sales.N00", 5), -1);
  EXPECT_EQ(fs_gen_dbfilename(buf, "sales.N00", 4096), -1);
  // A name offset outside the area, or a name without its terminator.
  c->fcnf.drive[1].name = FM_NAMES_LEN;
  EXPECT_EQ(fs_gen_dbfilename(buf, "sales.N00", 1), -1);
  // With the last four bytes non-zero, a name starting there reaches the end of the area without a
  // terminator; the offset itself is in range, so this exercises the second check.
  memset(names + FM_NAMES_LEN - 4, 'z', 4);
  c->fcnf.drive[1].name = FM_NAMES_LEN - 4;
  EXPECT_EQ(fs_gen_dbfilename(buf, "sales.N00", 1), -1);
  // Without a database folder "." stays relative.
  use("", "sales");
  fs_gen_dbfilename(buf, "sales.N00", 0);
  EXPECT_STREQ(buf, "./sales.N00");
}

TEST_F(Names, SplitAndMakePaths) {
  // The folder keeps its trailing slash and the extension its dot, so joining the parts gives the
  // path back unchanged. Just the last dot after the last slash starts an extension: "x.y/c" has
  // none, and "/c.d.e" splits into "c.d" and ".e".
  struct Case {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
  } cases[] = {{"/a/b/c.N00", "/a/b/", "c", ".N00"}, {"c", "", "c", ""}, {"x.y/c", "x.y/", "c", ""},
               {"/c.d.e", "/", "c.d", ".e"},         {"dir/", "dir/", "", ""}};
  for (const auto& c : cases) {
    char drive[4] = "?", dir[FM_PATHLEN], fname[FM_PATHLEN], ext[FM_PATHLEN], back[FM_PATHLEN];
    EXPECT_EQ(fs_splitpath(c.path, drive, dir, fname, ext), 0);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(fname, c.fname);
    EXPECT_STREQ(ext, c.ext);
    EXPECT_EQ(fs_makepath(back, drive, dir, fname, ext), 0);
    EXPECT_STREQ(back, c.path);
  }
  char out[FM_PATHLEN];
  // Joining supplies the slash after the folder and the dot before the extension when they are
  // missing.
  EXPECT_EQ(fs_makepath(out, "", "/a", "b", "N00"), 0);
  EXPECT_STREQ(out, "/a/b.N00");
  std::string huge(FM_PATHLEN, 'p');
  EXPECT_EQ(fs_makepath(out, "", "/", huge.c_str(), ""), -1);
  EXPECT_EQ(fs_splitpath(huge.c_str(), nullptr, nullptr, out, nullptr), -1);
}

TEST_F(Names, RealAndDrivePaths) {
  char real[4096], buf[FM_PATHLEN], cwd[4096];
  // The expected folder is resolved too, because the temporary folder may itself be reached
  // through a symbolic link.
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  std::string f = dir.file("db.N00");
  touch(f);
  EXPECT_EQ(fs_getrealpath(buf, f.c_str()), 0);
  EXPECT_EQ(std::string(buf), std::string(real) + "/");
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(fs_getrealpath(buf, "no-such-file.N00"), 0);  // no folder: the current one
  EXPECT_EQ(std::string(buf), std::string(cwd) + "/");
  EXPECT_EQ(fs_getrealpath(buf, "/no/such/dir/x"), -1);

  use("/data/db", "sales");
  fs_getdrivepath(buf);
  EXPECT_STREQ(buf, "/data/db/");
  use("", "sales");
  fm_initconfig(fs_cnf(), 0, 1);  // drive 0 is "."
  EXPECT_EQ(fs_getdrivepath(buf), 0);
  EXPECT_EQ(std::string(buf), std::string(cwd) + "/");
}

// Sharing between two opens of one file, in one process.
TEST_F(FsTest, SharingModesBetweenOpens) {
  std::string f = dir.file("shared");
  touch(f);
  struct Mode {
    UINT create, access;
  };
  // Create 0 needs an existing file, 2 creates a missing one and 3 also empties it; access 1 asks
  // for exclusive use. The table shows that two plain opens share, while a creating open excludes
  // others even with access 0.
  const Mode R{0, 0}, X{0, 1}, C{2, 0}, CX{3, 1};
  struct Case {
    Mode first, second;
    bool second_ok;
  } cases[] = {
      {R, R, true},  {R, X, false}, {R, C, false}, {X, R, false},  {X, X, false},
      {C, R, false}, {C, C, false}, {R, CX, false}, {CX, R, false},
  };
  for (const auto& c : cases) {
    int a = fs_openlock(f.c_str(), c.first.create, c.first.access, 0);
    ASSERT_GE(a, 0);
    int b = fs_openlock(f.c_str(), c.second.create, c.second.access, 0);
    EXPECT_EQ(b >= 0, c.second_ok) << c.first.create << c.first.access << "/" << c.second.create << c.second.access;
    if (b < 0) {
      EXPECT_EQ(errno, EACCES);
    }
    fs_closelock(b);
    // A plain descriptor of the same file opened and closed meanwhile changes nothing.
    close(open(f.c_str(), O_RDONLY));
    // POSIX record locks vanish when any descriptor of the file in the process is closed. An
    // exclusive open that still fails here proves that the first holder's claim outlived the plain
    // close above.
    int again = fs_openlock(f.c_str(), 0, 1, 0);
    EXPECT_LT(again, 0);
    fs_closelock(again);
    fs_closelock(a);
  }
  // All closed: exclusive works again.
  int x = fs_openlock(f.c_str(), 0, 1, 0);
  EXPECT_GE(x, 0);
  fs_closelock(x);
  fs_closelock(-1);
}

TEST_F(FsTest, CreateModes) {
  std::string f = dir.file("made");
  EXPECT_LT(fs_openlock(f.c_str(), 0, 0, 0), 0);
  EXPECT_EQ(errno, ENOENT);
  int fd = fs_openlockDIO(f.c_str(), 2, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "abcd", 4), 4);  // created for writing even with access 0
  fs_closelock(fd);
  EXPECT_EQ(fs_getfilesize(f.c_str()), 4);
  struct stat st;
  stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Emptying waits for the sharing check: a held file keeps its contents.
  int holder = fs_openlock(f.c_str(), 0, 0, 0);
  EXPECT_LT(fs_openlock(f.c_str(), 3, 1, 0), 0);
  EXPECT_EQ(fs_getfilesize(f.c_str()), 4);
  fs_closelock(holder);
  fd = fs_openlock(f.c_str(), 3, 1, 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(fs_getfilesize(f.c_str()), 0);
  fs_closelock(fd);
  // Access values other than 0 and 1 are a caller's error and end in a fatal message instead of a
  // return code.
  EXPECT_FATAL(fs_openlock(f.c_str(), 0, 2, 0), "fs_openlock\\(\\): bad access: 2");
}

TEST_F(FsTest, RemoveRenameAndAccess) {
  std::string f = dir.file("victim"), g = dir.file("other");
  EXPECT_EQ(fs_remove(f.c_str()), 0);  // missing
  touch(f);
  EXPECT_EQ(fs_accessfile(f.c_str(), 0), 1);
  EXPECT_EQ(fs_accessfile(g.c_str(), 0), 0);
  int held = fs_openlock(f.c_str(), 0, 0, 0);
  // The result 0 covers both a missing file and one left in place because it is held; the probe on
  // the next line tells them apart.
  EXPECT_EQ(fs_remove(f.c_str()), 0);
  EXPECT_EQ(fs_accessfile(f.c_str(), 0), 1);
  // Mode 0 asks whether the file exists, 1 whether it could be opened shared, and 2 whether it
  // could be had exclusively. An unknown mode such as 7 answers 0.
  EXPECT_EQ(fs_accessfile(f.c_str(), 1), 1);  // readers share
  EXPECT_EQ(fs_accessfile(f.c_str(), 2), 0);
  EXPECT_EQ(fs_accessfile(f.c_str(), 7), 0);
  fs_closelock(held);
  // A plain open with the whole-file lock also keeps a file.
  int plain = open(f.c_str(), O_RDWR);
  ASSERT_EQ(cor_flock_nt(plain, 1), 0);
  EXPECT_EQ(fs_accessfile(f.c_str(), 2), 0);
  EXPECT_EQ(fs_remove(f.c_str()), 0);
  close(plain);
  EXPECT_EQ(fs_accessfile(f.c_str(), 2), 1);

  // Rename over a free file replaces it; over a held one it is refused.
  touch(g, "new");
  // The new name comes first and the existing file second, the reverse of rename(2).
  EXPECT_EQ(fs_rename(f.c_str(), g.c_str()), 0);
  EXPECT_EQ(read_file(f), "new");
  touch(g, "newer");
  held = fs_openlock(f.c_str(), 0, 0, 0);
  EXPECT_NE(fs_rename(f.c_str(), g.c_str()), 0);
  EXPECT_EQ(read_file(f), "new");
  fs_closelock(held);
  EXPECT_EQ(fs_remove(f.c_str()), 1);
  EXPECT_EQ(fs_accessfile(f.c_str(), 0), 0);
}

TEST_F(FsTest, LiveMasterAcrossFork) {
  std::string master = dir.file("db.master");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child reports through the pipe instead of asserting, then blocks on a pipe nobody writes
    // to, so it holds the master until it is killed.
    int fd = fs_openlock(master.c_str(), 2, 0, 0);
    char r = fd >= 0 ? 'y' : 'n';
    (void)!write(ready[1], &r, 1);
    (void)!read(done[0], &r, 1);
    _exit(0);
  }
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  ASSERT_EQ(r, 'y');
  EXPECT_EQ(fs_accessfile(master.c_str(), 0), 1);
  EXPECT_EQ(fs_accessfile(master.c_str(), 1), 0);
  EXPECT_EQ(fs_accessfile(master.c_str(), 2), 0);
  EXPECT_EQ(fs_remove(master.c_str()), 0);
  // Reading without sharing restrictions still works.
  int plain = open(master.c_str(), O_RDONLY);
  EXPECT_GE(plain, 0);
  close(plain);
  kill(pid, SIGKILL);
  int st;
  // Waiting comes before the next probe: the kernel has closed the child's descriptors, and with
  // them its hold, by the time it can be reaped.
  waitpid(pid, &st, 0);
  EXPECT_EQ(fs_accessfile(master.c_str(), 1), 1);  // the master is gone
  EXPECT_EQ(fs_remove(master.c_str()), 1);
  for (int p : {ready[0], ready[1], done[0], done[1]}) close(p);
}

TEST_F(FsTest, ConfigRecordOfAFile) {
  std::string f = dir.file("db.N00");
  ConfigBuf in, out;
  fm_initconfig(in.get(), 77, 5);
  {
    std::ofstream o(f, std::ios::binary);
    o.write(reinterpret_cast<const char*>(in.get()), FM_RECSIZE);
    // Trailing bytes show that a longer file is accepted and that reading stops after one record;
    // one byte short of a record is refused below.
    o << "second record starts here";
  }
  EXPECT_EQ(fs_read_configrec(out.get(), f.c_str()), 0);
  EXPECT_EQ(memcmp(in.get(), out.get(), FM_RECSIZE), 0);
  ASSERT_EQ(truncate(f.c_str(), FM_RECSIZE - 1), 0);
  EXPECT_EQ(fs_read_configrec(out.get(), f.c_str()), -1);
  EXPECT_EQ(fs_read_configrec(out.get(), dir.file("none").c_str()), -1);
}

TEST_F(FsTest, IndexFilesOfATemporaryFile) {
  std::string t = dir.file("db.T05");
  // Three names match, created out of order to show that the numbers come back ascending. The rest
  // differ in the temporary number, a prefix, letter case, trailing text or missing digits.
  for (const char* n : {"db.T05I1", "db.T05I3", "db.T05I2", "db.T06I9", "db.T05", "xdb.T05I4", "db.t05I8", "db.T05I4.new", "db.T05I"})
    touch(dir.file(n));
  int ndx[FS_MAXINDEX];
  ASSERT_EQ(fs_search_indexfiles(ndx, t.c_str(), 1), 3);
  EXPECT_EQ(ndx[0], 1);
  EXPECT_EQ(ndx[1], 2);
  EXPECT_EQ(ndx[2], 3);
  EXPECT_EQ(fs_search_indexfiles(ndx, dir.file("db.T07").c_str(), 1), 0);
  // More than the table holds: the array is never overrun.
  for (int i = 10; i < 130; i++) touch(dir.file("db.T05I" + std::to_string(i)));
  int big[FS_MAXINDEX + 1];
  // A marker behind the table's last slot. With 120 more files beside the first three, a search
  // that did not stop at FS_MAXINDEX would overwrite it.
  big[FS_MAXINDEX] = -7;
  EXPECT_EQ(fs_search_indexfiles(big, t.c_str(), 1), static_cast<int>(FS_MAXINDEX));
  EXPECT_EQ(big[FS_MAXINDEX], -7);
  int a = 1, b = 2;
  EXPECT_EQ(intcmp(&a, &b), -1);
  EXPECT_EQ(intcmp(&b, &a), 1);
  EXPECT_EQ(intcmp(&a, &a), 0);
}

}  // namespace
}  // namespace paccess_test
