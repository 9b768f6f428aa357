// corvcheck run as built: its command line, the report of a clean database
// made by the page manager, one fault at a time, and seeded corruption.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "engine/tst/tmutex.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/harness/iofault.h"
#include "tools/dbutil/corvcheck/corvcheck.h"

namespace {

struct CkResult {
  int status;  // exit status, or -signal
  std::string out, err;
};

CkResult corvcheck(const std::string& dir, std::vector<std::string> args) {
  ProgramRun r = run_program(CORVCHECK_BIN, args, {"CORVANE=CP:64 SUPPORT:" + dir, "TZ=UTC"}, dir);
  return CkResult{r.status, r.out, r.err};
}

// corvcheck run in a forked child under `plan`; output to <support>/.child.
// The child's exit code (IOF_CRASH_EXIT when killed by the plan).
int corvcheck_killed(const std::string& support, const IoPlan& plan, std::vector<std::string> args) {
  return crash_fork([&] {
    int null = open((support + "/.child").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 1);
    dup2(null, 2);
    harness_setenv(("CP:64 SUPPORT:" + support).c_str());
    fs_set_io_hook(iofault_hook);
    iofault_arm(plan);
    std::vector<char*> argv{const_cast<char*>("corvcheck")};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    _exit(corvcheck_main(static_cast<int>(argv.size() - 1), argv.data()));
  });
}

const char* const USAGE =
    "usage: corvcheck [options] [check level] [report options] database\n"
    "options\n"
    "   -h: help - display this screen\n"
    "   -c: continue after error\n"
    "   -p: release free records (implies -r)\n"
    "   -x: full analysis - all checks and all reports (i.e., -v -dr -df -dv)\n"
    "   -s <x> : release free records of snapshot <x>\n"
    "checking levels\n"
    "   -r: for record check\n"
    "   -f: for frame  check (includes record check)\n"
    "   -v: for vector check (includes frame  check and record check)\n"
    "reporting options\n"
    "   -dr: for record report\n"
    "   -df: for frame  report\n"
    "   -dv: for vector report\n";

// Lines of `text` without the one that shows a buffer's address.
std::string without_address(const std::string& text) {
  std::string r;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size() - 1;
    std::string line = text.substr(at, nl + 1 - at);
    if (line.rfind("reading hfrmmap from record", 0) != 0) r += line;
    at = nl + 1;
  }
  return r;
}

class Corvcheck : public DbTest {
 protected:
  // Bytes flipped in `seeds` seeded ways, the check run over each.
  void seeded_corruption(int seeds);
  void SetUp() override {
    DbTest::SetUp();
    std::ofstream(dir_.file("corvane.ini")) << "[Database db]\nDatabasePath=" << dir_.path() << "\n";
    ASSERT_EQ(mm_mount(path_.c_str()), 1);
    ck_demo_fill(made_);
    snapshot(1);
    mm_dismount();
    // The creation time shows in the report: pin it.
    auto c = record(0);
    reinterpret_cast<wdbconfig*>(c.data())->fcnf.created = 0;
    put_record(0, c);
  }
  std::string dir() const { return dir_.path(); }
  CkResult check(std::vector<std::string> args) {
    args.push_back("db");
    return corvcheck(dir(), args);
  }

  std::vector<uint8_t> record(RECORD r) {
    std::vector<uint8_t> b(FM_RECSIZE);
    int fd = open(path_.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, b.data(), FM_RECSIZE, off_t{r} * FM_RECSIZE), ssize_t{FM_RECSIZE});
    close(fd);
    return b;
  }
  void put_record(RECORD r, const std::vector<uint8_t>& b) {
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, b.data(), FM_RECSIZE, off_t{r} * FM_RECSIZE), ssize_t{FM_RECSIZE});
    close(fd);
  }
  const wdbconfig& cnf() {
    cnf_ = record(0);
    return *reinterpret_cast<const wdbconfig*>(cnf_.data());
  }
  RECORD header_record() { return reinterpret_cast<const RECORD*>(record(cnf().mcnf.hfrmmap[0]).data())[0]; }
  // Frame f's header entry, changed by fn and written back.
  void edit_fhdr(FRAME f, const std::function<void(FHDR&)>& fn) {
    RECORD h = header_record();
    auto b = record(h);
    fn(reinterpret_cast<FHDR*>(b.data())[f - 1]);
    put_record(h, b);
  }
  FHDR fhdr(FRAME f) {
    FHDR e;
    auto b = record(header_record());
    memcpy(&e, b.data() + (f - 1) * sizeof(FHDR), sizeof e);
    return e;
  }
  // Frame 2's data record, changed by fn (bytes) and written back.
  void edit_frame2(const std::function<void(uint8_t*)>& fn) {
    RECORD a = fhdr(2).d.after;
    auto b = record(a);
    fn(b.data());
    put_record(a, b);
  }
  uint8_t* block(uint8_t* data, size_t i) { return data + size_t{made_[i].offset} * 16; }

  std::vector<CkDemoVector> made_;
  std::vector<uint8_t> cnf_;
};

TEST(CorvcheckLine, UsageAndRefusedArguments) {
  TempDir dir;
  struct {
    std::vector<std::string> args;
    std::string before_usage;
  } cases[] = {
      {{}, ""},
      {{"-h"}, ""},
      {{"-dq", "db"}, ""},
      {{"-d", "db"}, ""},
      {{"-", "db"}, "invalid argument: -\n"},
      {{"-q", "db"}, "invalid argument: -q\n"},
      {{"-s", "5", "-dr", "db"}, "cannot combine -s with -dr\n"},
      {{"-x", "-s"}, "invalid snapshot number\n"},
      {{"-s", "-1", "db"}, "invalid snapshot number: -1\n"},
  };
  for (auto& c : cases) {
    CkResult r = corvcheck(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << c.before_usage;
    EXPECT_EQ(r.out, c.before_usage + USAGE);
    EXPECT_NE(r.err.find("Database Checker\n"), std::string::npos);
  }
}

TEST_F(Corvcheck, RefusalsEndWithTheirStatus) {
  CkResult r = corvcheck(dir(), {"nodb"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("FATAL ERROR: Could not get database path from corvane.ini\n"), std::string::npos) << r.err;

  std::ofstream(dir_.file("corvane.ini"), std::ios::app) << "[Database gone]\nDatabasePath=" << dir() << "/none\n";
  r = corvcheck(dir(), {"-x", "gone"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("FATAL ERROR: Database file-open error\n"), std::string::npos) << r.out;

  auto saved = record(0);
  {
    auto c = saved;
    reinterpret_cast<wdbconfig*>(c.data())->fcnf.dbstate = DB_INUSE;
    put_record(0, c);
    r = check({"-c"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "FATAL ERROR: Database must be dismounted to validate\n");
    auto c2 = saved;
    reinterpret_cast<wdbconfig*>(c2.data())->mcnf.hfrmmap[0] = 5000;  // beyond the records
    put_record(0, c2);
    r = check({"-c", "-x"});
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.out.find("FATAL ERROR: FM mount failure: database '" + dir() + "/db'\n"), std::string::npos)
        << r.out;
    put_record(0, saved);
  }
  ASSERT_EQ(truncate(path_.c_str(), 4096), 0);
  r = check({"-x"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "FATAL ERROR: Database file-read error\n");
}

// The folder's names and bytes.
std::map<std::string, std::string> folder_of(const std::string& path) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(path.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.') files[e->d_name] = read_file(path + "/" + e->d_name);
  if (d) closedir(d);
  return files;
}

// -s on a database without a TREE file: snapshot 0 is the database itself,
// checked without a TREE file made for it; a number that is no number, or
// one no snapshot has, is refused. Nothing in the folder changes, and no
// run (refusals included) leaves a sanitizer report.
TEST_F(Corvcheck, SnapshotNumbersChangeNoFile) {
  auto before = folder_of(dir());
  struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // part of standard output
  } cases[] = {
      {{"-s", "0", "-r"}, 0, "\nwarnings: 0 errors: 0\n"},
      {{"-s", "0"}, 0, "\nwarnings: 0 errors: 0\n"},
      {{"-s", "abc"}, 0, "invalid snapshot number: abc\n"},
      {{"-s", "99999999999"}, 0, "invalid snapshot number: 99999999999\n"},
      {{"-s", "7x"}, 0, "invalid snapshot number: 7x\n"},
      {{"-s", "3"}, 6, "FATAL ERROR: cannot open tree file: '"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    CkResult r = check(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_TRUE(folder_of(dir()) == before);
  }
}

// A mount the snapshot layer refuses names the damaged file, and the
// refusal frees what the layer loaded (no sanitizer report).
TEST_F(Corvcheck, SnapshotMountRefusalNamesTheFile) {
  {
    CorMutexGuard g(FS_SNAP_MUTEX);
    strcpy(fsdata->dbname, "db");
    snprintf(fsdata->dbpath, FM_PATHLEN, "%s", dir().c_str());
    ASSERT_EQ(fs_tree_open(), 0);
    SNAPNUM s = fs_tree_createnode(0, 0)->snapshot;
    fsdata->curr_snapshot = s;
    fs_tree_close(1);
    fs_tree_free();
  }
  std::ofstream(dir_.file("db.U01"), std::ios::binary) << "not a header";
  auto before = folder_of(dir());
  CkResult r = check({"-s", "1", "-r"});
  EXPECT_EQ(r.status, 9) << r.out;
  EXPECT_NE(r.out.find("UPDATE file " + dir() + "/db.U01: its header cannot be read"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_TRUE(folder_of(dir()) == before);
  // Without -s the database itself, which its snapshots hold.
  r = check({"-r"});
  EXPECT_EQ(r.status, 9) << r.out;
  EXPECT_NE(r.out.find("the TREE file " + dir() + "/db.tree holds snapshots"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_TRUE(folder_of(dir()) == before);
  // A TREE file the snapshot layer finds corrupt ends the run with its fatal
  // error in the middle of the mount: the layers are freed all the same.
  std::string tree = read_file(dir_.file("db.tree"));
  UINT current = 0x77770000;
  memcpy(tree.data() + 8, &current, 4);
  std::ofstream(dir_.file("db.tree"), std::ios::binary) << tree;
  before = folder_of(dir());
  r = check({"-s", "1", "-r"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("FATAL ERROR: fs_tree_open(): corrupted file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_TRUE(folder_of(dir()) == before);
}

TEST_F(Corvcheck, CleanDatabaseFullReport) {
  std::string before = read_file(path_);
  CkResult r = check({"-x"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string out = without_address(r.out);
  size_t root = out.find(dir());
  ASSERT_NE(root, std::string::npos);
  out.replace(root, dir().size(), "<dir>");
  EXPECT_EQ(out, read_file(std::string(CORVCHECK_FIXTURES) + "/clean.txt"));
  EXPECT_TRUE(read_file(path_) == before) << "the check changed the database";
  // Levels and reports combine as asked: no level prints no report.
  r = check({"-dr", "-df", "-dv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("+record report"), std::string::npos);
  EXPECT_NE(r.out.find("\nwarnings: 0 errors: 0\n"), std::string::npos);
}

// Frames made and deleted leave free records: the record check marks
// exactly the engine's free records.
TEST_F(Corvcheck, FreeRecordsAgreeWithTheEngine) {
  {
    ASSERT_GE(mm_mount(path_.c_str()), 1);
    std::vector<FRAME> frames;
    for (int i = 0; i < 8; i++) frames.push_back(make_frame(1));
    snapshot(1);
    for (FRAME f : frames) delete_frame(f);
    snapshot(1);
    snapshot(1);
    mm_dismount();
    // The free records as the next mount finds them; the mount marks the
    // file MOUNTED, so the dismounted bytes are put back.
    std::string dismounted = read_file(path_);
    ASSERT_GE(mm_mount(path_.c_str()), 1);
    std::vector<RECORD> engine = fm_frs_list();
    mm_crash();
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << dismounted;
    ASSERT_GE(engine.size(), 4u);
    CkResult r = check({"-r", "-dr"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<RECORD> marked;
    std::istringstream lines(r.out.substr(r.out.find("+record report")));
    for (std::string line; std::getline(lines, line);) {
      unsigned rec = 0, frame = 0;
      char use[32] = {};
      if (sscanf(line.c_str(), "%x %x %31s", &rec, &frame, use) == 3 && std::string(use) == "FREE")
        marked.push_back(rec);
    }
    std::sort(engine.begin(), engine.end());
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, engine) << r.out;
    EXPECT_NE(r.out.find("\nwarnings: 0 errors: 0\n"), std::string::npos) << r.out;
  }
}

TEST_F(Corvcheck, EachFaultGivesItsMessageAndWritesNothing) {
  // Vectors of the demonstration: 0 root, 1 map-4, 2 bytes, 3 inner compound, 4 bits, 5 map-8.
  auto vhdr = [](uint8_t* b, UINT keep_mask, UINT set) {
    UINT w;
    memcpy(&w, b, 4);
    w = (w & keep_mask) | set;
    memcpy(b, &w, 4);
  };
  auto elt = [&](size_t vec, UINT k, UBINT v) {
    edit_frame2([&](uint8_t* d) { memcpy(block(d, vec) + 8 + 8 * k, &v, 8); });
  };
  auto child = [](FRAME f, UINT off) { return (UBINT{1} << 63) | (UBINT{f} << 32) | off; };
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string message;
  } cases[] = {
      {"record used twice", [&] { edit_fhdr(2, [&](FHDR& e) { e.d.before = header_record(); }); },
       "ERROR: record 0x4 used as BEFORE for frame 0x2 and as HEADER for frame 0x1\n"},
      {"after beyond the records", [&] { edit_fhdr(2, [](FHDR& e) { e.d.after = 6; }); },
       "ERROR: FRAME: 0x2 AFTER(0x6) > MAXRECORD(0x6)\n"},
      {"after 0 on a frame in use", [&] { edit_fhdr(2, [](FHDR& e) { e.d.after = 0; }); },
       "ERROR: FRAME: 0x2 AFTER(0) is not empty\n"},
      {"checkpoint above the database's", [&] { edit_fhdr(2, [](FHDR& e) { e.d.check = 99; }); },
       "ERROR: FRAME: 0x2 invalid checkpoint: 99\n"},
      {"availmap without a free list",
       [&] {
         edit_fhdr(2, [](FHDR& e) {
           for (UINT c = 1; c <= 16; c++)
             if (e.m.boffs[c] == MM_NOBLK) {
               e.m.availmap |= 1u << (c + 3);
               return;
             }
         });
       },
       "ERROR: FRAME: 0x2 availmap disagrees with free list\n"},
      {"broken free list",
       [&] {
         FHDR e = fhdr(2);
         UINT c = 1;
         while (e.m.boffs[c] == MM_NOBLK) c++;
         edit_frame2([&](uint8_t* d) { memset(d + size_t{e.m.boffs[c]} * 16 + 4, 0x12, 2); });
       },
       "free list\n"},
      {"block size class 0", [&] { edit_frame2([&](uint8_t* d) { vhdr(block(d, 1), 0x07ffffff, 0); }); },
       "ERROR: FRAME: 0x2 block at paragraph 0x20 has block size class 0\n"},
      {"block size class 31", [&] { edit_frame2([&](uint8_t* d) { vhdr(block(d, 1), 0x07ffffff, 31u << 27); }); },
       "ERROR: FRAME: 0x2 block at paragraph 0x20 has block size class 31\n"},
      {"bad type", [&] { edit_frame2([&](uint8_t* d) { vhdr(block(d, 1), ~(0xfu << 20), 3u << 20); }); },
       "ERROR: invalid vector type: 3\n"},
      {"bad element size", [&] { edit_frame2([&](uint8_t* d) { vhdr(block(d, 2), ~(3u << 25), 1u << 25); }); },
       "ERROR: invalid element size: 2\n"},
      {"length beyond its block", [&] { edit_frame2([&](uint8_t* d) { vhdr(block(d, 1), ~0xfffffu, 0xfffff); }); },
       "ERROR: FRAME: 0x2 map-4 vector at paragraph 0x20 length 0xfffff does not fit its block of 0x200 bytes\n"},
      {"vector naming itself", [&] { elt(0, 0, child(2, 0)); },
       "ERROR: FRAME: 0x2 OFFSET: 0 vector is its own descendant\n"},
      {"cycle", [&] { elt(3, 0, child(2, 0)); }, "ERROR: FRAME: 0x2 OFFSET: 0 vector is its own descendant\n"},
      {"child not found", [&] { elt(0, 0, child(2, 1)); }, "ERROR: FRAME: 0x2 OFFSET: 0x1 child not found\n"},
      {"child frame beyond the frames", [&] { elt(0, 0, child(0x7fffffff, 0)); },
       "ERROR: FRAME: 0x7fffffff OFFSET: 0 child not found\n"},
      {"two parents", [&] { elt(3, 0, child(2, made_[1].offset)); },
       "FRAME: 0x2 offset: 0x20 vector at has two parents\n  1: frame 0x2 offset 0x2\nERROR:   2: frame 0x2 offset 0\n"},
  };
  ASSERT_EQ(made_[1].offset, 0x20u);
  ASSERT_EQ(made_[3].offset, 0x2u);
  std::string clean = read_file(path_);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    std::string damaged = read_file(path_);
    ASSERT_NE(damaged, clean);
    CkResult r = check({"-v"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("warnings:"), std::string::npos) << "the first error ends the run";
    r = check({"-c", "-x"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nwarnings: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" errors: 0\n"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(path_) == damaged) << "the check wrote";
    int fd = open(path_.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(write(fd, clean.data(), clean.size()), static_cast<ssize_t>(clean.size()));
    close(fd);
  }
}

// Bytes flipped in the header, map, free-record and frame records: every
// run ends with a summary or a refusal, never a signal. The ordinary run
// takes 60 seeds, its Long twin 2,000.
TEST_F(Corvcheck, SeededCorruptionNeverCrashes) { seeded_corruption(60); }
TEST_F(Corvcheck, SeededCorruptionNeverCrashesLong) {
  SKIP_UNLESS_LONG();
  seeded_corruption(2000);
}

void Corvcheck::seeded_corruption(int seeds) {
  std::string clean = read_file(path_);
  RECORD map = cnf().mcnf.hfrmmap[0], ixval = cnf().fcnf.ixval, pageval = cnf().fcnf.pageval;
  std::vector<RECORD> targets{map, header_record(), ixval, pageval, fhdr(2).d.after};
  for (int seed = 0; seed < seeds; seed++) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::string bytes = clean;
    RECORD t = targets[rng() % targets.size()];
    size_t window = rng() % 2 ? 4096 : FM_RECSIZE;  // the start of a record is where its structure lies
    for (int k = 0; k < 8; k++) bytes[size_t{t} * FM_RECSIZE + rng() % window] ^= static_cast<char>(1 + rng() % 255);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    CkResult r = check({"-c", "-x"});
    SCOPED_TRACE("seed " + std::to_string(seed) + " record " + std::to_string(t));
    ASSERT_GE(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(r.out.find("\nwarnings: ") != std::string::npos || r.status != 0) << r.out << r.err;
    ASSERT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    ASSERT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

class CorvcheckPack : public Corvcheck {
 protected:
  void killed_anywhere(uint64_t stride);
  // Eight frames more, every other one deleted and the last rewritten: free
  // records lie below records in use.
  void make_holes() {
    ASSERT_GE(mm_mount(path_.c_str()), 1);
    std::vector<FRAME> fs;
    for (int i = 0; i < 12; i++) fs.push_back(make_frame(1));
    snapshot(1);
    snapshot(1);
    for (int i = 0; i < 8; i++) delete_frame(fs[i]);
    snapshot(1);
    snapshot(1);
    snapshot(1);
    mm_dismount();
    for (int i = 8; i < 12; i++) model_[fs[i]] = 1;
  }

  // Every frame as the files hold it: its header entry's page-manager part
  // and its data record.
  std::map<FRAME, std::string> frames_on_disk() {
    wdbconfig c = cnf();
    auto mapbuf = record(c.mcnf.hfrmmap[0]);
    const RECORD* map = reinterpret_cast<const RECORD*>(mapbuf.data());
    std::map<FRAME, std::string> out;
    for (UINT i = 0; map[i] != 0; i++) {
      auto h = record(map[i]);
      const FHDR* e = reinterpret_cast<const FHDR*>(h.data());
      for (UINT k = 1; k < FM_HDRFRAMES; k++) {
        FRAME f = i * FM_HDRFRAMES + 1 + k;
        if (f > c.mcnf.framecount) break;
        std::string s(reinterpret_cast<const char*>(&e[k].m), sizeof e[k].m);
        if (e[k].d.after != 0) {
          auto d = record(e[k].d.after);
          s.append(reinterpret_cast<const char*>(d.data()), d.size());  // not by iterator: unoptimised, a call a byte
        }
        out[f] = s;
      }
    }
    return out;
  }

  // The page manager mounts a copy and finds every modelled frame.
  void engine_finds_frames(const char* when) {
    SCOPED_TRACE(when);
    TempDir copy;
    std::string db = copy.file("db.N00");
    std::ofstream(db, std::ios::binary) << read_file(path_);
    ASSERT_GE(mm_mount(db.c_str()), 1);
    for (auto& [f, v] : model_) EXPECT_EQ(version_of(f, model_), static_cast<int>(v)) << "frame " << f;
    mm_crash();
  }

  // Record uses from the record report.
  std::map<RECORD, std::string> uses() {
    CkResult r = check({"-r", "-dr"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<RECORD, std::string> u;
    std::istringstream lines(r.out.substr(r.out.find("+record report")));
    for (std::string line; std::getline(lines, line);) {
      unsigned rec = 0, frame = 0;
      char use[32] = {};
      if (sscanf(line.c_str(), "%x %x %31s", &rec, &frame, use) == 3) u[rec] = use;
    }
    return u;
  }

  void put_file(const std::string& bytes) {
    int fd = open(path_.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  std::map<FRAME, UINT> model_;
};

TEST_F(CorvcheckPack, MovesRecordsDownAndKeepsEveryFrame) {
  make_holes();
  auto before = frames_on_disk();
  auto used = uses();
  RECORD count = cnf().fcnf.recordcount;
  CkResult r = check({"-p"});
  ASSERT_EQ(r.status, 0) << r.out;
  RECORD end = cnf().fcnf.recordcount;
  EXPECT_LT(end, count) << r.out;
  EXPECT_EQ(cnf().fcnf.numfrecs, 0u);
  EXPECT_EQ(cnf().fcnf.dbstate, DB_CLEAN);
  EXPECT_EQ(static_cast<off_t>(read_file(path_).size()), off_t{end + 1} * FM_RECSIZE);
  // What moved is what was in use above the new end.
  UINT data = 0, headers = 0, maps = 0;
  for (auto& [rec, use] : used) {
    if (rec <= end) continue;
    if (use == "BEFORE" || use == "AFTER" || use == "BEFORE/AFTER" || use == "PENDING") data++;
    if (use == "HEADER") headers++;
    if (use == "HFRMMAP") maps++;
  }
  EXPECT_GT(data, 0u);
  char counts[256];
  snprintf(counts, sizeof counts,
           "\n%6u DATA-FRAME   RECORDs were moved\n%6u HEADER-FRAME RECORDs were moved\n"
           "%6u HDRFRAME MAP RECORDs were moved\n%6u FREE RECORDs were released\n",
           data, headers, maps, count - end);
  EXPECT_NE(r.out.find(" RECORDs will be moved\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(counts), std::string::npos) << r.out << counts;
  EXPECT_NE(r.out.find("\nwarnings: 0 errors: 0\n"), std::string::npos) << r.out;
  EXPECT_TRUE(frames_on_disk() == before);
  engine_finds_frames("packed");
  r = check({"-r"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" errors: 0\n"), std::string::npos) << r.out;
  // A second packing finds nothing to move and writes nothing.
  std::string packed = read_file(path_);
  r = check({"-p"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("moved"), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(path_) == packed);
}

// The header and the map moved below the free-record structure, which then
// lists the last two records: nothing moves, the files are cut after the
// records in use.
TEST_F(CorvcheckPack, FreeRecordsOnlyAtTheEnd) {
  auto c0 = record(0);
  auto* c = reinterpret_cast<wdbconfig*>(c0.data());
  ASSERT_EQ(c->fcnf.recordcount, 5u);
  auto map = record(5);
  reinterpret_cast<RECORD*>(map.data())[0] = 2;
  put_record(2, record(4));
  put_record(3, map);
  std::vector<uint8_t> index(FM_RECSIZE), page(FM_RECSIZE), zero(FM_RECSIZE);
  reinterpret_cast<RECORD*>(index.data())[0] = 5;
  reinterpret_cast<RECORD*>(page.data())[0] = 7;
  reinterpret_cast<RECORD*>(page.data())[1] = 6;
  put_record(4, index);
  put_record(5, page);
  put_record(6, zero);
  put_record(7, zero);
  c->mcnf.hfrmmap[0] = 3;
  c->fcnf.recordcount = 7;
  c->fcnf.file[0].used = 8;
  c->fcnf.numfrecs = 2;
  c->fcnf.ixval = c->fcnf.ixrec[0] = 4;
  c->fcnf.pageval = 5;
  put_record(0, c0);
  auto before = frames_on_disk();
  CkResult r = check({"-p"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("FRS RECORDs: 0x4\nno FREE RECORDs to pack\n\nwarnings: 0 errors: 0\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(path_).size(), size_t{4} * FM_RECSIZE);
  EXPECT_EQ(cnf().fcnf.recordcount, 3u);
  EXPECT_EQ(cnf().fcnf.numfrecs, 0u);
  EXPECT_EQ(cnf().fcnf.ixval, 0u);
  EXPECT_EQ(cnf().fcnf.pageval, 0u);
  EXPECT_TRUE(frames_on_disk() == before);
  r = check({"-x"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nwarnings: 0 errors: 0\n"), std::string::npos) << r.out;
}

TEST_F(CorvcheckPack, RefusalsBeforeTheMount) {
  make_holes();
  std::string clean = read_file(path_);
  std::string tree = dir_.file("db.tree");
  auto write_tree = [&](UINT nodes, UINT hosts) {
    UINT head[4] = {nodes, hosts, 0, 0};
    std::ofstream(tree, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(head), sizeof head);
  };
  struct {
    UINT nodes, hosts;
    const char* message;
  } cases[] = {
      {2, 0, "FATAL ERROR: cannot pack database; snapshots exist\n\n"},
      {1, 1, "FATAL ERROR: cannot pack database; TEMPORARY files exist\n\n"},
      {0, 0, "cannot read tree file: '"},
  };
  for (auto& t : cases) {
    write_tree(t.nodes, t.hosts);
    for (auto args : {std::vector<std::string>{"-p"}, std::vector<std::string>{"-c", "-p", "-x"}}) {
      CkResult r = check(args);
      EXPECT_EQ(r.status, 13) << r.out;
      EXPECT_NE(r.out.find(t.message), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("warnings:"), std::string::npos) << r.out;
    }
  }
  unlink(tree.c_str());
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);  // there, and unreadable
  CkResult r = check({"-p"});
  EXPECT_EQ(r.status, 13) << r.out;
  rmdir(tree.c_str());
  write_tree(1, 0);  // the database's own node alone: no obstacle
  EXPECT_TRUE(read_file(path_) == clean);

  auto c = record(0);
  reinterpret_cast<wdbconfig*>(c.data())->fcnf.comp_id = 29;
  put_record(0, c);
  r = check({"-p"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, "FATAL ERROR: Incompatible database\n");
  put_file(clean);

  // An error of the record check: no packing, even with -c.
  edit_fhdr(2, [&](FHDR& e) { e.d.before = header_record(); });
  std::string damaged = read_file(path_);
  r = check({"-c", "-p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("moved"), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(path_) == damaged);
  put_file(clean);

  // The temporary file has no name: a link planted under its name leads
  // nowhere.
  std::string target = dir_.file("target");
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), dir_.file("hdrs.tmp").c_str()), 0);
  r = check({"-p"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("were moved"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(target), "keep");
  struct stat st;
  ASSERT_EQ(lstat(dir_.file("hdrs.tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Killed at each write, flush and cut, by its own exit or SIGKILL: the
// database mounts with every frame, the record check finds no error, and
// packing again gives the files an uninterrupted run gives. The ordinary
// run kills at every other point (crashes before and after the call and
// SIGKILL still take turns), its Long twin at every point.
TEST_F(CorvcheckPack, KilledAnywhereLeavesAPackableDatabase) { killed_anywhere(2); }
TEST_F(CorvcheckPack, KilledAnywhereLeavesAPackableDatabaseLong) {
  SKIP_UNLESS_LONG();
  killed_anywhere(1);
}

void CorvcheckPack::killed_anywhere(uint64_t stride) {
  make_holes();
  std::string clean = read_file(path_);
  auto frames = frames_on_disk();
  ASSERT_EQ(check({"-p"}).status, 0);
  std::string packed = read_file(path_);
  std::string support = dir();
  int runs = 0;
  for (int op : {IOF_WRITE, IOF_FLUSH, IOF_TRUNCATE}) {
    for (uint64_t at = 1;; at += stride) {
      SCOPED_TRACE("op " + std::to_string(op) + " at " + std::to_string(at));
      put_file(clean);
      IoPlan plan;
      plan.op = op;
      plan.at = at;
      plan.fault = at % 3 == 0 ? IoFault::crash : at % 3 == 1 ? IoFault::crash_after : IoFault::none;
      if (plan.fault == IoFault::none) plan.action = [] { kill(getpid(), SIGKILL); };
      int rc = corvcheck_killed(support, plan, {"-p", "db"});
      if (rc == 0) break;  // the run ended before that call
      ASSERT_TRUE(rc == IOF_CRASH_EXIT || rc == 128 + SIGKILL) << rc << read_file(support + "/.child");
      runs++;
      EXPECT_TRUE(frames_on_disk() == frames);
      engine_finds_frames("after the kill");
      CkResult r = check({"-r"});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find(" errors: 0\n"), std::string::npos) << r.out;
      r = check({"-p"});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(read_file(path_) == packed);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(runs, 10 / static_cast<int>(stride));
}

}  // namespace

namespace {

// A free-record structure of two pages on a sparse file: the index record
// 2 names the full page 3 and the current page 6; records 7 on are free.
class CorvcheckLargeFree : public CorvcheckPack {
 protected:
  static constexpr UINT N = FM_FRS_CAPACITY + 2;
  static constexpr RECORD LAST = 6 + N;

  void SetUp() override {
    CorvcheckPack::SetUp();
    ASSERT_EQ(cnf().fcnf.recordcount, 5u);
    std::vector<uint8_t> index(FM_RECSIZE), full(FM_RECSIZE), current(FM_RECSIZE);
    RECORD* ix = reinterpret_cast<RECORD*>(index.data());
    ix[0] = 3;
    ix[1] = 6;
    RECORD* pg = reinterpret_cast<RECORD*>(full.data());
    for (UINT k = 0; k < FM_FRS_CAPACITY; k++) pg[k] = 7 + k;
    reinterpret_cast<RECORD*>(current.data())[0] = LAST;
    reinterpret_cast<RECORD*>(current.data())[1] = LAST - 1;
    put_record(2, index);
    put_record(3, full);
    put_record(6, current);
    ASSERT_EQ(truncate(path_.c_str(), off_t{LAST + 1} * FM_RECSIZE), 0);
    auto c0 = record(0);
    fileconfig& f = reinterpret_cast<wdbconfig*>(c0.data())->fcnf;
    f.drive[0].avail = 1u << 20;
    f.file[0].used = LAST + 1;
    f.recordcount = LAST;
    f.numfrecs = N;
    f.ixval = f.ixrec[0] = 2;
    f.pageval = 6;
    put_record(0, c0);
  }
  std::string first_records() {
    std::string s;
    for (RECORD r = 0; r < 8; r++) {
      auto b = record(r);
      s.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return s;
  }
};

TEST_F(CorvcheckLargeFree, PastOnePageAgreesWithTheEngine) {
  CkResult r = check({"-r"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("FREE RECORDs: 0x40002\nIXREC[0]: 0x2\nIXPAGE[0][0]: 0x3\nIXPAGE[0][1]: 0x6\nFRS RECORDs: 0x40005\n"
                       "\nwarnings: 0 errors: 0\n"),
            std::string::npos)
      << r.out;
  memconfig mc{};
  ASSERT_EQ(fm_mount(dir_.file("db").c_str(), &mc, 0), 0) << fm_mount_refusal();
  std::vector<RECORD> engine = fm_frs_list();
  fm_crash();
  std::sort(engine.begin(), engine.end());
  ASSERT_EQ(engine.size(), size_t{N});
  EXPECT_EQ(engine.front(), 7u);
  EXPECT_EQ(engine.back(), LAST);
  EXPECT_EQ(std::adjacent_find(engine.begin(), engine.end()), engine.end());

  // Packing gives back every free record: the map and the header move into
  // the index records, the file ends after them.
  auto before = frames_on_disk();
  r = check({"-p"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("2 RECORDs will be moved\n\n     0 DATA-FRAME   RECORDs were moved\n"
                       "     1 HEADER-FRAME RECORDs were moved\n     1 HDRFRAME MAP RECORDs were moved\n"
                       "262149 FREE RECORDs were released\n"),
            std::string::npos)
      << r.out;
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{4} * FM_RECSIZE);
  EXPECT_TRUE(frames_on_disk() == before);
  r = check({"-x"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nwarnings: 0 errors: 0\n"), std::string::npos) << r.out;
}

// One fault in a page or the index: the record check reports it, and no
// packing follows, even with -c.
TEST_F(CorvcheckLargeFree, DamagedPageIsReportedAndNotPacked) {
  struct {
    RECORD rec;
    UINT entry;
    RECORD value;
    std::string message;
  } cases[] = {
      {3, 100, 4, "ERROR: record 0x4 used as FREE for frame 0 and as HEADER for frame 0x1\n"},
      {3, 5, 0x7fffffff, "ERROR: FREE RECORD: 0x7fffffff out of range\n"},
      {6, 1, 7, "ERROR: record 0x7 used as FREE for frame 0 and as FREE for frame 0\n"},
      {2, 0, 0x7fffffff, "ERROR: IXPAGE RECORD: 0x7fffffff out of range\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto saved = record(c.rec);
    auto b = saved;
    reinterpret_cast<RECORD*>(b.data())[c.entry] = c.value;
    put_record(c.rec, b);
    std::string damaged = first_records();
    CkResult r = check({"-r"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    r = check({"-c", "-p"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("RECORDs will be moved"), std::string::npos) << r.out;
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t{LAST + 1} * FM_RECSIZE);
    EXPECT_TRUE(first_records() == damaged);
    put_record(c.rec, saved);
  }
}

}  // namespace

namespace {

// Snapshot 1 under the database: its UPDATE file holds the CONFIG record,
// two of the database's free records, a record in use and a physical record
// that names none.
class CorvcheckSnap : public CorvcheckPack {
 protected:
  void SetUp() override {
    CorvcheckPack::SetUp();
    make_holes();
    for (auto& [rec, use] : uses()) {
      if (use == "FREE") free_.push_back(rec);
      if (use == "AFTER") used_ = rec;
    }
    ASSERT_GE(free_.size(), 2u);
    ASSERT_NE(used_, 0u);
    {
      CorMutexGuard g(FS_SNAP_MUTEX);
      strcpy(fsdata->dbname, "db");
      snprintf(fsdata->dbpath, FM_PATHLEN, "%s", dir().c_str());
      ASSERT_EQ(fs_tree_open(), 0);
      ASSERT_EQ(fs_tree_createnode(0, 0)->snapshot, 1u << 16);
      fs_tree_close(1);
      fs_tree_free();
    }
    write_upd({0, free_[0], used_, FS_NOREC, free_[1]});
    tree_ = read_file(dir_.file("db.tree"));
    db_ = read_file(path_);
  }
  std::string upd() { return dir_.file("db.U01"); }
  // The UPDATE file of snapshot 1 with the records the map names.
  void write_upd(const std::vector<UINT>& map) {
    map_ = map;
    std::string u(FM_RECSIZE, '\0');
    UFILE h{};
    strcpy(h.fileid, UPDATE_FILE_ID);
    h.checkpoint0 = 5;
    h.checkpoint1 = 9;
    h.reccnt = static_cast<int32_t>(map_.size());
    memcpy(u.data(), &h, sizeof h);
    const off_t held = static_cast<off_t>(read_file(path_).size());
    for (UINT i = 0; i < map_.size(); i++) {
      // Records the data files do not hold (past their end) are the layer's own.
      bool own = map_[i] == FS_NOREC || off_t{map_[i]} * FM_RECSIZE >= held;
      auto b = own ? std::vector<uint8_t>(FM_RECSIZE, 'N') : record(map_[i]);
      u.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    u.append(reinterpret_cast<const char*>(map_.data()), map_.size() * 4);
    u.resize(u.size() + FM_RECSIZE - map_.size() * 4, '\0');
    std::ofstream(upd(), std::ios::binary) << u;
  }

  // Record number -> contents, as the UPDATE file's map names them.
  std::map<UINT, std::string> view() {
    std::string u = read_file(upd());
    UFILE h;
    memcpy(&h, u.data(), sizeof h);
    std::map<UINT, std::string> v;
    for (int32_t i = 0; i < h.reccnt; i++) {
      UINT rec;
      memcpy(&rec, u.data() + (size_t{1} + h.reccnt) * FM_RECSIZE + size_t(i) * 4, 4);
      v[rec] = u.substr((size_t{1} + i) * FM_RECSIZE, FM_RECSIZE);
    }
    return v;
  }
  // The records in use the snapshot reads, and nothing left behind.
  void reads_as_before(const std::map<UINT, std::string>& before) {
    auto now = view();
    for (UINT r : {0u, used_}) EXPECT_TRUE(now[r] == before.at(r)) << "record " << r;
    EXPECT_EQ(read_file(dir_.file("db.tree")), tree_);
    EXPECT_TRUE(read_file(path_) == db_);
    EXPECT_FALSE(exists("db.T01"));
  }
  bool exists(const char* name) { return access(dir_.file(name).c_str(), F_OK) == 0; }

  std::vector<RECORD> free_;
  RECORD used_ = 0;
  std::vector<UINT> map_;
  std::string tree_, db_;
};

TEST_F(CorvcheckSnap, ChecksTheSnapshotWithItsMarks) {
  auto before = view();
  ASSERT_EQ(before.size(), 5u);
  CkResult r = check({"-dr", "-s", "1", "-r"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nwarnings: 0 errors: 0\n"), std::string::npos) << r.out;
  std::set<RECORD> marked;
  std::istringstream lines(r.out.substr(r.out.find("+record report")));
  for (std::string line; std::getline(lines, line);) {
    unsigned rec = 0, frame = 0;
    char use[32] = {};
    if (sscanf(line.c_str(), "%x %x *%31s", &rec, &frame, use) == 3) marked.insert(rec);
  }
  EXPECT_EQ(marked, (std::set<RECORD>{0, free_[0], used_, free_[1]})) << r.out;
  // -x after -s: every check, the frame and vector reports; the snapshot
  // finds what the database itself does (its frames are no vectors).
  auto errors = [](const std::string& out) {
    std::string e;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ERROR: ", 0) == 0) e += line + "\n";
    return e;
  };
  rename(dir_.file("db.tree").c_str(), dir_.file("away").c_str());
  CkResult own = check({"-c", "-x"});
  rename(dir_.file("away").c_str(), dir_.file("db.tree").c_str());
  r = check({"-c", "-s", "1", "-x"});
  EXPECT_EQ(r.status, own.status) << r.out;
  EXPECT_EQ(errors(r.out), errors(own.out));
  EXPECT_EQ(r.out.find("+record report"), std::string::npos);
  EXPECT_NE(r.out.find("+frame report"), std::string::npos) << r.out;
  EXPECT_NE(own.out.find("+record report"), std::string::npos);
  reads_as_before(before);
  EXPECT_EQ(read_file(upd()).size(), 7 * size_t{FM_RECSIZE});
  // -s 0: the database through the snapshot layer.
  r = check({"-s", "0", "-r"});
  EXPECT_EQ(r.status, 0) << r.out;
  reads_as_before(before);
}

TEST_F(CorvcheckSnap, LookupFailuresEndWithTheirStatus) {
  struct {
    const char* what;
    std::function<void()> damage;
    int status;
    std::string out;
  } cases[] = {
      {"no node", [] {}, 8, "FATAL ERROR: could not find snapshot 2 in tree file\n\n"},
      {"no UPDATE file", [&] { unlink(upd().c_str()); }, 2, "FATAL ERROR: Snapshot file-open error\n"},
      {"no TREE file", [&] { unlink(dir_.file("db.tree").c_str()); }, 6, "FATAL ERROR: cannot open tree file: '"},
      {"short TREE file", [&] { truncate(dir_.file("db.tree").c_str(), 3); }, 7, "FATAL ERROR: cannot read tree file: '"},
      {"unterminated name",
       [&] {
         std::string t = tree_;
         memset(t.data() + FS_TREE_HEAD + offsetof(SNAPINFO, pathname), 'x', FM_PATHLEN);
         std::ofstream(dir_.file("db.tree"), std::ios::binary) << t;
       },
       7, "FATAL ERROR: cannot read tree file: '"},
  };
  std::string u = read_file(upd());
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    CkResult r = check({"-s", c.status == 8 ? "2" : "1", "-r"});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    std::ofstream(dir_.file("db.tree"), std::ios::binary) << tree_;
    std::ofstream(upd(), std::ios::binary) << u;
  }
}

TEST_F(CorvcheckSnap, PackingDropsFreeRecordsOnly) {
  auto before = view();
  CkResult r = check({"-s", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Snapshot '1' packed successfully\nwarnings: 0 errors: 0\n"), std::string::npos) << r.out;
  auto after = view();
  EXPECT_EQ(after.size(), 2u);
  reads_as_before(before);
  std::string u = read_file(upd());
  EXPECT_EQ(u.size(), 4 * size_t{FM_RECSIZE});
  UFILE h;
  memcpy(&h, u.data(), sizeof h);
  EXPECT_EQ(h.checkpoint0, 5u);
  EXPECT_EQ(h.checkpoint1, 9u);
  EXPECT_FALSE(exists("db.U01.tmp"));
  r = check({"-s", "1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("no free records to pack in snapshot '1'\n"), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(upd()) == u);
}

// Records past the snapshot's recordcount (grown, then rolled back or cut)
// are never read again: packing drops them with the free ones, so the file
// holds no record its CONFIG copy does not count.
TEST_F(CorvcheckSnap, PackingDropsRecordsPastTheRecordCount) {
  UINT count = 0;
  {
    std::string c = read_file(path_);
    memcpy(&count, c.data() + offsetof(wdbconfig, fcnf.recordcount), 4);
  }
  write_upd({0, count + 2, used_, count + 1});
  auto before = view();
  CkResult r = check({"-s", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Snapshot '1' packed successfully"), std::string::npos) << r.out;
  auto after = view();
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(after.count(count + 1) + after.count(count + 2), 0u);
  reads_as_before(before);
}

// Killed at each write, flush and truncation: the snapshot reads as before;
// the packing run again gives the file an uninterrupted one gives.
TEST_F(CorvcheckSnap, KilledPackingLeavesTheSnapshotWhole) {
  auto before = view();
  std::string clean = read_file(upd());
  ASSERT_EQ(check({"-s", "1"}).status, 0);
  std::string packed = read_file(upd());
  std::string support = dir();
  int runs = 0;
  for (int op : {IOF_WRITE, IOF_FLUSH, IOF_SYNCDIR, IOF_TRUNCATE}) {
    for (uint64_t at = 1;; at++) {
      SCOPED_TRACE("op " + std::to_string(op) + " at " + std::to_string(at));
      std::ofstream(upd(), std::ios::binary) << clean;
      IoPlan plan;
      plan.op = op;
      plan.at = at;
      plan.fault = at % 2 ? IoFault::crash : IoFault::crash_after;
      int rc = corvcheck_killed(support, plan, {"-s", "1", "db"});
      if (rc == 0) break;
      ASSERT_EQ(rc, IOF_CRASH_EXIT) << read_file(support + "/.child");
      runs++;
      auto now = view();
      for (UINT rec : {0u, used_}) EXPECT_TRUE(now[rec] == before.at(rec)) << "record " << rec;
      CkResult r = check({"-s", "1"});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(read_file(upd()) == packed);
      EXPECT_FALSE(exists("db.U01.tmp"));
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(runs, 5);
}

}  // namespace
