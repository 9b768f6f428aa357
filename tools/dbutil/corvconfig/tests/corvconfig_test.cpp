/*
 * Drives the built corvconfig as a child process with scripted answers, then checks its messages,
 * its exit status and the CONFIG record it leaves; the functions of the name area are also called
 * directly. The answers go in through a file, and the record is read back raw for comparison with
 * a fixture or with a copy taken before the run. The test class adds a database made by the engine
 * and a model of its frames, so that a test can mount it again after the edit. The engine has to
 * dismount before the editor runs, since the editor refuses to overwrite a mounted database.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/tnt.h"
#include "tools/dbutil/corvconfig/corvconfig.h"

namespace {

// The outcome of one run. Any negative status from run_program is folded into -1; other values are
// the exit status as it came.
struct CcRun {
  int status;
  std::string out;
  std::string err;
};

// The built corvconfig in `dir`, answers on standard input.
CcRun corvconfig(const std::string& dir, const std::string& input, std::vector<std::string> args = {},
               const std::string& support = CORVANE_SEED_DIR) {
  std::string in = dir + "/.stdin", out = dir + "/.stdout", err = dir + "/.stderr";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child opens it.
  std::ofstream(in, std::ios::binary) << input;
  // TZ=UTC keeps printed times independent of the machine, which the comparison of the whole
  // report with view.txt relies on.
  ProgramRun r = run_program(CORVCONFIG_BIN, args, {"CORVANE=CP:64 SUPPORT:" + support, "TZ=UTC"}, dir, dir, in);
  unlink(in.c_str());
  return CcRun{r.status < 0 ? -1 : r.status, r.out, r.err};
}

std::vector<uint64_t> read_record(const std::string& path) {
  // Elements of 8 bytes give the buffer the alignment that the cast in cnf_of needs. A missing or
  // short file fails the test but still returns a full-size vector, with zeros where nothing was
  // read.
  std::vector<uint64_t> mem(FM_RECSIZE / 8);
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  if (fd >= 0) {
    EXPECT_EQ(pread(fd, mem.data(), FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
    close(fd);
  }
  return mem;
}
// The pointer leads into the vector, so it is valid only while that vector lives and keeps its
// size.
const wdbconfig* cnf_of(const std::vector<uint64_t>& mem) { return reinterpret_cast<const wdbconfig*>(mem.data()); }

// Offsets of the bytes in which two records differ.
std::vector<size_t> differing(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  // Both vectors must hold a full record: FM_RECSIZE bytes are compared without a look at their
  // sizes.
  std::vector<size_t> v;
  auto* x = reinterpret_cast<const uint8_t*>(a.data());
  auto* y = reinterpret_cast<const uint8_t*>(b.data());
  for (size_t i = 0; i < FM_RECSIZE; i++)
    if (x[i] != y[i]) v.push_back(i);
  return v;
}

// Non-zero bytes of a record as "offset: hex bytes" lines, one per run.
std::string nonzero_runs(const void* rec, size_t len) {
  auto* b = static_cast<const uint8_t*>(rec);
  std::ostringstream os;
  for (size_t i = 0; i < len;) {
    if (b[i] == 0) {
      i++;
      continue;
    }
    // A run ends at two zero bytes in a row or at the end of the buffer; a single zero between
    // non-zero bytes stays inside. Bytes 05 00 07 00 00 at offset 8 give the line "8: 05 00 07".
    size_t j = i;
    while (j < len && (b[j] != 0 || (j + 1 < len && b[j + 1] != 0))) j++;
    char head[32];
    snprintf(head, sizeof head, "%zu:", i);
    os << head;
    for (size_t k = i; k < j; k++) {
      char hx[4];
      snprintf(hx, sizeof hx, " %02x", b[k]);
      os << hx;
    }
    os << "\n";
    i = j;
  }
  return os.str();
}

std::string file_bytes(const std::string& path) { return read_file(path); }

TEST(CorvconfigSeed, SeedRecordMatchesItsFixture) {
  auto seed = read_record(std::string(CORVANE_SEED_DIR) + "/corvdb.N00");
  EXPECT_EQ(nonzero_runs(seed.data(), FM_RECSIZE), read_file(std::string(CORVANE_FIXTURES) + "/seed.txt"));
  const wdbconfig* c = cnf_of(seed);
  EXPECT_EQ(c->fcnf.dbstate, UINT{DB_CREATED});
  EXPECT_EQ(c->fcnf.max_record, 0u);
  // The 35 terminators make 35 bytes, and the remaining 4 are the characters of the paths, among
  // them the "." of drive 0 and of the tempfile drive.
  EXPECT_EQ(c->fcnf.endptr, 39u);
  EXPECT_STREQ(cc_path(c, 0), ".");
  EXPECT_STREQ(cc_path(c, 1), "");
  EXPECT_STREQ(cc_path(c, CC_TMPF), ".");
}

TEST(CorvconfigNames, ReplacingStringsKeepsEveryOtherPath) {
  std::vector<uint64_t> mem(FM_RECSIZE / 8);
  auto* c = reinterpret_cast<wdbconfig*>(mem.data());
  // The engine's own creation points every name at one "."; each keeps it.
  fm_initconfig(c, 1000, 100);
  cc_layout_names(c);
  // Once laid out, each of the 35 names has its own "." and terminator, 70 bytes in all.
  EXPECT_EQ(c->fcnf.endptr, 35u * 2);
  ASSERT_EQ(set_config_string(c, "/data/one", 1), 0);
  ASSERT_EQ(set_config_string(c, "/b", CC_BKUP), 0);
  ASSERT_EQ(set_tmpdir_string(c, "/scratch/tmp"), 0);
  // An empty path still takes one byte, its terminator, so the order of the strings in the area
  // holds.
  ASSERT_EQ(set_config_string(c, "", 0), 0);
  ASSERT_EQ(set_config_string(c, "/zz", 31), 0);
  EXPECT_STREQ(cc_path(c, 0), "");
  EXPECT_STREQ(cc_path(c, 1), "/data/one");
  EXPECT_STREQ(cc_path(c, 2), ".");
  EXPECT_STREQ(cc_path(c, 31), "/zz");
  EXPECT_STREQ(cc_path(c, CC_BKUP), "/b");
  EXPECT_STREQ(cc_path(c, CC_JRNL), ".");
  EXPECT_STREQ(cc_path(c, CC_TMPF), "/scratch/tmp");
  // In area order: the empty drive 0 takes 1, "/data/one" 10, drives 2-30 two each, "/zz" 4, "/b"
  // 3, the journal's "." 2 and "/scratch/tmp" 13, which makes 91.
  EXPECT_EQ(c->fcnf.endptr, 1u + 10 + 29 * 2 + 4 + 3 + 2 + 13);
  // The area is full at 1005596 bytes: a longer string changes nothing.
  std::string huge(CC_NAMES_MAX - c->fcnf.endptr + 1 + 1, 'x');
  // The string has 1005596 - 91 + 2 = 1005507 characters. Replacing a "." of one character, it
  // would bring endptr to 91 - 1 + 1005507 = 1005597, one too many; with one character less it
  // ends exactly at the limit.
  EXPECT_EQ(set_config_string(c, huge.c_str(), 2), -1);
  EXPECT_STREQ(cc_path(c, 2), ".");
  huge.resize(huge.size() - 1);
  EXPECT_EQ(set_config_string(c, huge.c_str(), 2), 0);
  EXPECT_EQ(c->fcnf.endptr, CC_NAMES_MAX);
  // The tempfile name lies behind drive 2 and has just moved by about a million bytes, so its
  // offset must have been adjusted too.
  EXPECT_STREQ(cc_path(c, CC_TMPF), "/scratch/tmp");
}

class Corvconfig : public DbTest {
 protected:
  std::string dir() const { return dir_.path(); }
  // A database of the engine's own making with checkpointed frames.
  void make_engine_database(UINT frames = 5) {
    // An ASSERT in a helper leaves only the helper, so a failed mount here does not stop the
    // calling test by itself.
    ASSERT_EQ(mm_mount(path_.c_str()), 1);
    // The model maps each frame to the version value it was made with, which is what version_of
    // must return later.
    for (UINT i = 0; i < frames; i++) model_[make_frame(1)] = 1;
    EXPECT_EQ(snapshot(1), 1u);
    // Taken while mounted; expect_same_frames compares it with what the next mount returns.
    fc_ = framecount();
    mm_dismount();
  }
  // Mounts the database afresh, so the frames are found through the roots in the CONFIG record on
  // disk. This is the check that an edit has not damaged those roots.
  void expect_same_frames() {
    ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(fc_));
    for (auto [f, v] : model_) ASSERT_EQ(version_of(f, model_), static_cast<int>(v)) << "frame " << f;
    mm_dismount();
  }
  std::map<FRAME, UINT> model_;
  FRAME fc_ = 0;
};

TEST_F(Corvconfig, NewDatabaseFromTheSeedMountsAndMatchesItsFixture) {
  ASSERT_EQ(mkdir(dir_.file("tmp").c_str(), 0700), 0);
  // F opens the drive menu, A adds /data/two with 500 records, V shows the table and Q goes back.
  // T sets the tempfile drive with limit 0, meaning none, and W with an empty line takes the name
  // given on the command line. No Y follows, as there is no file to overwrite yet.
  CcRun r = corvconfig(dir(), "F\nA\n/data/two\n500\nV\nQ\nT\n./tmp\n0\nW\n\nQ\n", {"demo"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("NEW DATABASE: demo.N00\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Database Configuration program\n"), std::string::npos);
  EXPECT_NE(r.out.find("    1       500  /data/two\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No limit for the tmpfile drive\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Are you sure?"), std::string::npos);  // written: no question

  std::string file = dir_.file("demo.N00");
  auto rec = read_record(file);
  // The cast drops const because the times in rec are set to zero below, before the comparison.
  auto* c = const_cast<wdbconfig*>(cnf_of(rec));
  // The seed has no frames, so the new file is the CONFIG record and nothing more.
  EXPECT_EQ(std::string(read_file(file)).size(), size_t{FM_RECSIZE});
  // Times and the journal name follow the clock; pin them for the fixture.
  EXPECT_GT(c->fcnf.created, 1700000000u);
  EXPECT_EQ(c->mcnf.check_time, c->fcnf.created);
  char jrnl[32];
  snprintf(jrnl, sizeof jrnl, "cor%04xj.000", 0u);
  EXPECT_STREQ(c->fcnf.init_jrnl, jrnl);  // the seed's journal name stays
  c->fcnf.created = c->mcnf.check_time = 0;
  EXPECT_EQ(nonzero_runs(c, FM_RECSIZE), read_file(std::string(CORVANE_FIXTURES) + "/demo.txt"));

  path_ = file;
  // The record must be usable by the engine as well as match the fixture: mount it, add a frame,
  // take a snapshot and find the frame after a second mount.
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  model_[make_frame(3)] = 3;
  EXPECT_EQ(snapshot(1), 2u);  // the seed's checkpoint number is 1
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(framecount()));
  EXPECT_EQ(version_of(model_.begin()->first, model_), 3);
  mm_dismount();
}

TEST_F(Corvconfig, ExistingDatabaseKeepsItsRootsWhateverTheEdit) {
  make_engine_database();
  auto before = read_record(path_);
  // A new path and limit for drive 0: only the drive fields and the names change.
  CcRun r = corvconfig(dir(), "F\nM\n0\n/moved\n90000\nQ\nW\n\nY\nQ\n", {"db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto after = read_record(path_);
  // The engine's record shares one name among its drives: the names are
  // laid out one per drive, so their offsets move too.
  size_t drives = offsetof(wdbconfig, fcnf.drive);
  // Bytes ahead of the drive table must be equal except for the first byte of endptr. Checking
  // that one byte is enough while the names are short and the old and new values differ only in
  // the low byte.
  for (size_t off : differing(before, after))
    EXPECT_TRUE(off >= drives || off == offsetof(wdbconfig, fcnf.endptr)) << "offset " << off;
  for (UINT d = 1; d < FM_MAXDRIVES; d++) EXPECT_EQ(cnf_of(after)->fcnf.drive[d].avail, cnf_of(before)->fcnf.drive[d].avail);
  EXPECT_EQ(cnf_of(after)->fcnf.drive[0].avail, 90000u);
  EXPECT_STREQ(cc_path(cnf_of(after), 0), "/moved");

  // D then W: the default record's zero roots never reach the database.
  r = corvconfig(dir(), "D\nY\nW\n\nY\nQ\n", {"db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto reset = read_record(path_);
  const wdbconfig* b = cnf_of(before);
  const wdbconfig* a = cnf_of(reset);
  // D puts a default record into the editor's buffer, so equality here shows that W took these
  // fields from the target and not from the buffer.
  EXPECT_EQ(memcmp(&a->mcnf, &b->mcnf, sizeof(memconfig)), 0);
  EXPECT_EQ(a->fcnf.recordcount, b->fcnf.recordcount);
  EXPECT_EQ(a->fcnf.numfrecs, b->fcnf.numfrecs);
  EXPECT_EQ(a->fcnf.created, b->fcnf.created);
  EXPECT_EQ(a->fcnf.file[0].used, b->fcnf.file[0].used);
  EXPECT_EQ(a->fcnf.max_record, b->fcnf.max_record);
  expect_same_frames();
}

TEST_F(Corvconfig, RefusalsLeaveTheTargetAsItWas) {
  make_engine_database();
  // Patches one 4-byte field of record 0 directly in the file, which brings about states that the
  // engine would not leave behind after a normal dismount.
  auto set_field = [&](size_t off, UINT value) {
    int fd = open(path_.c_str(), O_RDWR);
    ASSERT_EQ(pwrite(fd, &value, 4, static_cast<off_t>(off)), 4);
    close(fd);
  };
  struct Refusal {
    const char* name;
    std::function<void()> prepare;
    // Has to put back exactly what prepare changed: the cases share one database, and its frames
    // are checked after the last of them.
    std::function<void()> undo;
    const char* input;
    const char* message;
  };
  // Shared by the prepare and undo of the lock case, which capture it by reference; it must
  // outlive the table.
  int locker = -1;
  auto base = read_record(path_);
  // The values from before the first case, which the undo functions write back.
  const wdbconfig* bc = cnf_of(base);
  const std::vector<Refusal> cases = {
      {"mounted", [&] { set_field(offsetof(wdbconfig, fcnf.dbstate), DB_INUSE); },
       [&] { set_field(offsetof(wdbconfig, fcnf.dbstate), bc->fcnf.dbstate); }, "W\n\nY\nQ\nN\n",
       "Cannot overwrite the configuration of a mounted database"},
      {"other format", [&] { set_field(offsetof(wdbconfig, fcnf.comp_id), FM_COMPID_OLD); },
       [&] { set_field(offsetof(wdbconfig, fcnf.comp_id), FM_COMPID); }, "R\n\nW\n\nY\nQ\nN\n",
       "Target database incompatible"},
      {"snapshots", [&] { std::ofstream(dir_.file("db.tree"), std::ios::binary).write("\2\0\0\0", 4); },
       [&] { unlink(dir_.file("db.tree").c_str()); }, "W\n\nQ\n", "Cannot write new configuration; snapshots exist"},
      {"empty file before a non-empty one",
       [&] {
         // Three files are now declared and file 2 claims 4 records, while file 1 is left as it
         // was. A check that stopped at the first empty file would miss file 2.
         set_field(offsetof(wdbconfig, fcnf.filecount), 3);
         set_field(offsetof(wdbconfig, fcnf.file[2].used), 4);
       },
       [&] {
         set_field(offsetof(wdbconfig, fcnf.filecount), bc->fcnf.filecount);
         set_field(offsetof(wdbconfig, fcnf.file[2].used), 0);
       },
       "D\nY\nW\n\nY\nQ\nN\n", "Cannot reduce the number of database files"},
      {"locked by another process",
       [&] {
         // The test process holds the lock through this descriptor while corvconfig runs as
         // another process; closing it in undo releases the lock.
         locker = open(path_.c_str(), O_RDWR);
         ASSERT_EQ(cor_flock_nt(locker, 1), 0);
       },
       [&] { close(locker); }, "W\n\nY\nQ\n", "Unable to obtain exclusive lock on file 'db.N00'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Read after prepare, so the comparison covers the patched state, and made before undo changes
    // the file again.
    std::string before = file_bytes(path_);
    CcRun r = corvconfig(dir(), c.input, {"db"});
    // A refused write is not fatal: the editor goes back to its prompt and ends normally with Q.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_TRUE(file_bytes(path_) == before);
    c.undo();
  }
  expect_same_frames();
}

TEST_F(Corvconfig, NewDatabaseFlagStillMergesIntoADatabase) {
  make_engine_database();
  auto before = read_record(path_);
  // Started on a name that does not exist: the seed is loaded and the flag set.
  CcRun r = corvconfig(dir(), "W\ndb\nY\nQ\n", {"fresh"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto after = read_record(path_);
  // The buffer came from the seed, but the name given to W is that of a real database, so the
  // memory roots must be the target's.
  EXPECT_EQ(memcmp(&cnf_of(after)->mcnf, &cnf_of(before)->mcnf, sizeof(memconfig)), 0);
  expect_same_frames();
}

TEST_F(Corvconfig, SeedCopyRefusedBeforeItStartsWhenDriveZeroIsTooSmall) {
  // A seed with two data records behind its CONFIG record.
  TempDir support;
  std::string seed = file_bytes(std::string(CORVANE_SEED_DIR) + "/corvdb.N00");
  // The filler is no valid data; it only has to arrive unchanged in the copy.
  seed += std::string(2 * FM_RECSIZE, '\x5a');
  std::ofstream(support.file("corvdb.N00"), std::ios::binary) << seed;

  // The empty line keeps the path of drive 0 and 2 becomes its limit. The seed holds 1 + 2 = 3
  // records, so the copy cannot fit.
  CcRun r = corvconfig(dir(), "F\nM\n0\n\n2\nQ\nW\nnew\nQ\nN\n", {}, support.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("blocks: 3  used: 1  available: 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("records that are currently in use: 3\n"), std::string::npos);
  // The refusal must come before the target is created, so not even an empty file may exist.
  EXPECT_NE(access(dir_.file("new.N00").c_str(), F_OK), 0);

  // With the seed's own drive limit the same copy succeeds. Record 0 is left out of the comparison
  // because the editor writes its own CONFIG record there.
  r = corvconfig(dir(), "W\nnew\nQ\n", {}, support.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_bytes(dir_.file("new.N00")).size(), 3u * FM_RECSIZE);
  EXPECT_EQ(file_bytes(dir_.file("new.N00")).substr(FM_RECSIZE), seed.substr(FM_RECSIZE));
}

TEST_F(Corvconfig, PromptsAndTheirAnswers) {
  make_engine_database();
  // The engine's database: drive 0 holds 100000 records per file, L is 2^31.
  struct Prompt {
    const char* name;
    const char* input;
    const char* expect;
    // Text that must not appear in the output, or nullptr when there is none to check.
    const char* absent;
  };
  // With L at 2147483648 and 100000 taken by drive 0, 2147383648 remain. Limit 0 takes that rest,
  // printed directly behind the drive number 1 as "12147383648". The answer 2147483600 is below L
  // but above the rest, so it passes the first check and fails the second.
  const Prompt cases[] = {
      {"empty line", "\nQ\n", "\ncommand: Valid commands are:\n   (D)efault", "Unknown command"},
      {"unknown key", "z\nQ\n", "Unknown command\nValid commands are:\n", nullptr},
      {"unknown menu key", "F\nx\nQ\nQ\n", "Unknown command\nValid commands are:\n  (A)dd", nullptr},
      {"bad number", "F\nM\n0\n\nabc\nQ\nQ\n", "  Bad numeric value: abc\n", nullptr},
      {"bad drive number", "F\nM\nx\nQ\nQ\n", "  Bad numeric value 'x\n'", nullptr},
      {"drive number too big", "F\nM\n1\nQ\nQ\n", "  Value exceeds drive count: 1\n", nullptr},
      {"block count 0", "F\nA\n\n0\nV\nQ\nQ\nN\n", "Maximal filesize limit for this drive\n", nullptr},
      {"rest of the limit", "F\nA\n\n0\nV\nQ\nQ\nN\n", "    12147383648  .\n", nullptr},
      {"above L", "F\nM\n0\n\n2147483649\nQ\nQ\n", "  Block count must be <= 2147483648\n", nullptr},
      {"above the rest", "F\nA\n\n2147483600\nQ\nQ\nN\n", "  Total blocks in database must be <= 2147483648\n",
       nullptr},
      {"below a file's used", "F\nM\n0\n\n1\nQ\nQ\n",
       "\nERROR! Cannot reduce database drive 0 to less than the 10 records\n       required by file 1\n", nullptr},
      {"tempfile limit 0", "T\n\n0\nQ\nN\n", "No limit for the tmpfile drive\n", nullptr},
      {"tempfile limit too big", "T\n\n4194305\nQ\n", "  Block count must be <= 4194304\n", nullptr},
      {"quit unchanged", "Q\n", "\ncommand: ", "Are you sure?"},
      {"quit changed, answer Y then N", "T\n/t\n\nQ\nY\nQ\nN\n",
       "   Are you sure?\n   Want to issue a W(rite) before quitting? (y/n): \ncommand: ", nullptr},
      {"invalid answer", "D\nx\nN\nQ\n", "Overwrite current configuration? (y/n):   Invalid response, try again (y/n): ",
       nullptr},
  };
  // Taken once for all the runs below: none of them may write, and the last comparison covers them
  // together.
  std::string before = file_bytes(path_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CcRun r = corvconfig(dir(), c.input, {"db"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
    if (c.absent) {
      EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
    }
  }
  // Adding drives up to 32, then the 33rd.
  std::string add;
  // One drive exists already and 31 more make 32, so the next A is the 33rd. A limit of 1 each
  // keeps the total far below L.
  for (int i = 0; i < 31; i++) add += "A\n\n1\n";
  CcRun r = corvconfig(dir(), "F\n" + add + "A\nQ\nQ\nN\n", {"db"});
  EXPECT_NE(r.out.find("Exceeded drive maximum of 32\n"), std::string::npos);

  // End of input where an answer is required (the command prompt too):
  // fatal, nothing written.
  for (const char* input : {"", "V\n", "F\n", "F\nM\n0\n", "T\n", "W\n"}) {
    SCOPED_TRACE(input);
    // Each script stops where another answer is needed; after "V" that is the command prompt.
    r = corvconfig(dir(), input, {"db"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FATAL ERROR: usr_fgets(): fgets() error\nexiting\n"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(file_bytes(path_) == before);

  // Two names are one too many and end with status 1. A name without a database needs the seed,
  // and a support directory without one ends with status 3.
  r = corvconfig(dir(), "", {"a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nusage: corvconfig [ <dbname> ]\n"), std::string::npos);
  r = corvconfig(dir(), "Q\n", {"x"}, dir_.file("nosupport"));
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("\nERROR! Cannot open seed database in support directory\n"), std::string::npos);
}

TEST_F(Corvconfig, ViewPrintsTheReport) {
  // A fixed record: the test database's creation values.
  CcRun r = corvconfig(dir(), "V\nQ\n", {"db"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, prompts included, so any change of wording or spacing in the
  // report needs a new view.txt.
  EXPECT_EQ(r.out, read_file(std::string(CORVANE_FIXTURES) + "/view.txt"));
}

}  // namespace
