/*
 * Runs corvmerge on small databases in a temporary folder and judges it by exit status, printed
 * text and the files it leaves. The base fixture writes bare UPDATE file headers and loads a tree
 * through -c and -w. A derived one gives each layer recognisable records, so that what a snapshot
 * reads can be compared before and after a merge, and another builds long chains out of holes.
 * Crash tests fork, set an I/O hook and call corvmerge_main in the child, then run the program
 * again on whatever the child left.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "engine/fm/fconfig.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/harness/iofault.h"
#include "engine/fs/pops.h"
#include "engine/fs/pdata.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

namespace {

struct CmRun {
  int status;
  std::string out;
  std::string err;
};

// Appends the lowest byte first, so 0x00010000 becomes 00 00 01 00 whatever the byte order of the
// machine running the test.
void le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += static_cast<char>(v >> (8 * i));
}

class Corvmerge : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint64_t> mem(FM_RECSIZE / 8);
    auto* c = reinterpret_cast<wdbconfig*>(mem.data());
    fm_initconfig(c, 1000, 100);
    // The listing shows this value as the second checkpoint of snapshot 0, and the text form has
    // it as AT KEEP CHANGE:4.
    c->mcnf.check = 4;
    // The base database is a CONFIG record and nothing more, which is enough for the jobs that
    // work on the tree alone.
    std::ofstream(dir_.file("db.N00"), std::ios::binary).write(reinterpret_cast<char*>(mem.data()), FM_RECSIZE);
    std::ofstream(dir_.file("corvane.ini")) << "[Database db]\nDatabasePath=" << dir_.path() << "\n";
  }

  CmRun run(std::vector<std::string> args) {
    // CORVANE points the program at the corvane.ini written by SetUp, and TZ=UTC keeps printed
    // times the same on every machine.
    ProgramRun r = run_program(CORVMERGE_BIN, args, {"CORVANE=CP:64 SUPPORT:" + dir_.path(), "TZ=UTC"}, dir_.path(),
                               dir_.path());
    // Any negative status becomes -1, a value that no test expects from a normal end.
    return CmRun{r.status < 0 ? -1 : r.status, r.out, r.err};
  }

  // An UPDATE file's header block for snapshot `major` on `parent`.
  void update_file(UINT major, UINT parent, UINT cp0 = 5, UINT cp1 = 6) {
    // The id fills 32 bytes, then come the parent at 32 and the checkpoints at 36 and 40. Zeros
    // fill the rest up to one whole record.
    std::string h = "CORVANE PVDB UPDATE FILE V5.0";
    h += std::string(32 - h.size(), '\0');
    le32(h, parent << 16);
    le32(h, cp0);
    le32(h, cp1);
    h += std::string(24, '\0');
    h += std::string(FM_RECSIZE - h.size(), '\0');
    char name[32];
    // The number is written in hex with at least two digits, so 9 gives "db.U09", a form that -u
    // accepts as a snapshot.
    snprintf(name, sizeof name, "db.U%02x", major);
    std::ofstream(dir_.file(name), std::ios::binary) << h;
  }
  std::string updname(UINT major) {
    char name[32];
    snprintf(name, sizeof name, "db.U%02x", major);
    return dir_.file(name);
  }
  bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
  std::string prev_in_header(UINT major) { return read_file(updname(major)).substr(32, 4); }

  // root - 1 - {2 - 4, 3}, current 2, comment on 3, marked 4.
  std::string tree_text() {
    std::string d = dir_.path() + "/";
    // The layout must match the output of -g byte for byte, because one test compares the two
    // directly.
    std::string t = "NODES:    5\nCURRENT:  2\n";
    struct {
      int n, p;
      const char* extra;
    } nodes[] = {{0, -1, ""}, {1, 0, ""}, {2, 1, ""}, {3, 1, "USER INFO:third one\n"}, {4, 2, "MUST BE DELETED\n"}};
    for (auto e : nodes) {
      char b[600];
      snprintf(b, sizeof b,
               "\n[NODE: %d ]\nOWNER ID: %d\nLOCATION: %s\nCOORD:    X=-1, Y=-1\nCHECK POINTS: AT MOUNT:%d, AT KEEP "
               "CHANGE:%d\n%s",
               e.n, e.p, d.c_str(), e.n ? 5 : -1, e.n ? 6 : 4, e.extra);
      t += b;
      // Checkpoints that follow the tree, as -u checks them.
      if (e.n) update_file(static_cast<UINT>(e.n), static_cast<UINT>(e.p), 10u * e.n, 10u * e.n + 5);
    }
    return t;
  }
  // Uses the program's own -c and -w to build the tree, so a fault in either shows up here before
  // the test proper begins.
  void make_tree() {
    ASSERT_EQ(run({"-c", "db"}).status, 0);
    std::ofstream(dir_.file("tree.txt")) << tree_text();
    CmRun r = run({"-w", "tree.txt", "db"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  TempDir dir_;
};

TEST_F(Corvmerge, CommandLine) {
  // A null out or err means that this stream is not checked. The text of 260 characters is one
  // more than the 259 that a comment can hold.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{}, 255, "usage: corvmerge <options> database\n", nullptr},
      {{"-h", "x", "y"}, 0, "   q0/1/2           = sort order: \n", nullptr},
      {{"-M", "-v", "db"}, 255, "usage:", "Invalid flag specification.\n"},
      {{"-x", "db"}, 255, "usage:", "Invalid flag specification -x\n"},
      {{"db"}, 255, "usage:", "Invalid flag specification.\n"},
      {{"-d", "5000", "db"}, 255, nullptr, "Invalid snapshot 5000\n"},
      {{"-d", "db"}, 255, "usage:", "Snapshot <n> is not specified.\n"},
      {{"-m", "c", "q", "db"}, 255, nullptr, "Invalid snapshot q\n"},
      {{"-m", "5", "db"}, 255, "usage:", "Snapshot <n2> is not specified.\n"},
      {{"-s", "5", "4097", "db"}, 255, nullptr, "Invalid snapshot 4097\n"},
      {{"-v", "5"}, 255, nullptr, "Database name not specified.\n"},
      {{"-v", "tq", "db"}, 255, "usage:", "Invalid argument tq\n"},
      {{"-l", "3", "db"}, 255, "usage:", "New location for UPDATE-file is not specified.\n"},
      {{"-g", "db"}, 255, "usage:", "Text file name is not specified.\n"},
      {{"-t", "3", std::string(260, 'x'), "db"}, 255, nullptr, "Text is too long.\n"},
      {{"-t", "3", "db"}, 255, "usage:", "Database name was not specified.\n"},
      {{"-e", "3", "db"}, 255, "Cannot access TREE-file '", nullptr},
      {{"-m", "5", "3", "q", "db"}, 255, "Cannot access TREE-file '", nullptr},
      {{"-v", "nodb"}, 255, "Database 'nodb.N00' is not available\n", nullptr},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Long arguments are cut to 20 characters to keep the trace readable.
    for (auto& a : c.args) joined += a.substr(0, 20) + " ";
    SCOPED_TRACE(joined);
    CmRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.out) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  // -h prints the usage text only, ending in an empty line.
  CmRun h = run({"-h", "db"});
  // The closing line with its empty line is 18 characters long, so finding it at size() - 18
  // proves that nothing is printed after it.
  EXPECT_EQ(h.out.rfind("   default : tsl\n\n"), h.out.size() - 18);
}

TEST_F(Corvmerge, CreateWriteAndReadTheTreeAsText) {
  make_tree();
  CmRun r = run({"-c", "db"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("already exists"), std::string::npos);

  // Written and read back: nothing changes, no warning.
  r = run({"-g", "out.txt", "db"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The text that went in through -w comes out of -g unchanged, including the comment, the mark
  // and the current snapshot.
  EXPECT_EQ(read_file(dir_.file("out.txt")), tree_text());
  std::string tree = read_file(dir_.file("db.tree"));
  r = run({"-w", "out.txt", "db"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  // Reading back an unchanged text must leave the TREE file byte for byte the same.
  EXPECT_EQ(read_file(dir_.file("db.tree")), tree);

  // Overwrite: a text without 4 drops it and its file; 3 loses its comment.
  std::string text = tree_text();
  // 20 is the length of the whole comment line with its newline, and 11 below is that of "NODES:
  // 5". Node 4 stands last, so erasing from its start to the end removes it alone.
  text.replace(text.find("USER INFO:third one\n"), 20, "");
  text.erase(text.find("\n[NODE: 4 ]"));
  text.replace(text.find("NODES:    5"), 11, "NODES:    4");
  std::ofstream(dir_.file("less.txt")) << text;
  // The "1" asks for snapshots not listed in the text to be deleted. Without it they would stay.
  r = run({"-w", "less.txt", "1", "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // A missing USER INFO line is read as an empty comment, so the old one is replaced and a warning
  // shows both.
  EXPECT_NE(r.out.find("WARNING: updating snapshot 3 info from:\n 'third one'\n to:\n ''\n"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(updname(4)));
  r = run({"-v", "q0", "db"});
  EXPECT_EQ(r.out, " Snapshot Parent\n ======== ======\n        0 (none)\n        1      0\n        2      1\n        3      1\n");

  // Bad texts change nothing.
  tree = read_file(dir_.file("db.tree"));
  // The first two texts break the limits on the node count and the third announces two nodes but
  // holds one. The last parses well and fails only at its folder, when the tree is already open,
  // and must still leave the file alone.
  struct {
    const char* text;
    const char* message;
  } bad[] = {{"NODES:    0\nCURRENT:  0\n", "Error parsing DB tree header text"},
             {"NODES:    4096\nCURRENT:  0\n", "Error parsing DB tree header text"},
             {"NODES:    2\nCURRENT:  0\n\n[NODE: 0 ]\nOWNER ID: -1\nLOCATION: /\nCOORD:    X=1, Y=1\nCHECK POINTS: AT "
              "MOUNT:0, AT KEEP CHANGE:0\n",
              "Text file is corrupted: not enough snapshots"},
             {"NODES:    1\nCURRENT:  0\n\n[NODE: 1 ]\nOWNER ID: 0\nLOCATION: /no/such/place\nCOORD:    X=1, Y=1\nCHECK "
              "POINTS: AT MOUNT:0, AT KEEP CHANGE:0\n",
              "pathname: '/no/such/place/' does not exist"}};
  for (auto b : bad) {
    SCOPED_TRACE(b.message);
    std::ofstream(dir_.file("bad.txt")) << b.text;
    r = run({"-w", "bad.txt", "db"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    // Compared after every bad text, so a partial update would be pinned to the text that caused
    // it.
    EXPECT_EQ(read_file(dir_.file("db.tree")), tree);
  }
}

TEST_F(Corvmerge, DisplayColumnsAndSorts) {
  make_tree();
  CmRun r = run({"-v", "cfpu", "db"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Every field right-aligned in its column; an empty comment prints nothing.
  EXPECT_EQ(r.out,
            " Snapshot Parent Check Points Cur mF/mT/mD           User info             \n"
            " ======== ====== ============ === ======== ================================\n"
            "        0 (none)     ?/     4             \n"
            "        1      0     5/     6             \n"
            "        2      1     5/     6 +++         \n"
            "        3      1     5/     6                                     third one\n"
            "        4      2     5/     6       /  / +\n");
  // A number before the columns makes the listing start there, so only 2 and its child 4 appear.
  r = run({"-v", "2", "q1", "db"});
  EXPECT_EQ(r.out, " Snapshot Parent\n ======== ======\n        2      1\n        4      2\n");
  // Default columns with the TEMPORARY files.
  r = run({"-v", "m", "db"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Last modification time   Size(MB)"), std::string::npos) << r.out;
  // Each file here is a single record long, which the listing prints as 1.000 megabytes.
  EXPECT_NE(r.out.find("     1.000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nNo TEMPORARY-files exist\n"), std::string::npos);
  r = run({"-v", "9", "db"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Invalid snapshot 9"), std::string::npos);
}

TEST_F(Corvmerge, CurrentCommentAndDelete) {
  make_tree();
  std::string tree = read_file(dir_.file("db.tree"));
  CmRun r = run({"-e", "2", "db"});
  EXPECT_NE(r.out.find("Snapshot 2 is already current\n"), std::string::npos);
  // Naming the snapshot that is already current must not rewrite the TREE file.
  EXPECT_EQ(read_file(dir_.file("db.tree")), tree);
  r = run({"-e", "3", "db"});
  EXPECT_NE(r.out.find("Snapshot 3 is stated as current\n"), std::string::npos);
  r = run({"-e", "7", "db"});
  EXPECT_EQ(r.status, 1);

  r = run({"-t", "1", "a note", "db"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The -t job ends by listing the tree, so the new comment is looked for in its own output.
  EXPECT_NE(r.out.find("        1      0                           a note\n"), std::string::npos) << r.out;

  // Snapshot 0 is the database itself and can't be deleted.
  r = run({"-d", "0", "db"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Invalid target snapshot"), std::string::npos);
  r = run({"-d", "2", "db"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Snapshot 2 has been deleted\n"), std::string::npos);
  // Deleting 2 takes its child 4 along, both nodes and files, while its sibling 3 stays.
  EXPECT_FALSE(exists(updname(2)));
  EXPECT_FALSE(exists(updname(4)));
  EXPECT_TRUE(exists(updname(3)));
  r = run({"-v", "q0", "db"});
  EXPECT_EQ(r.out, " Snapshot Parent\n ======== ======\n        0 (none)\n        1      0\n        3      1\n");
}

// A delete killed at any write: the TREE file names only files that exist.
TEST_F(Corvmerge, KilledDeleteNeverNamesAMissingFile) {
  make_tree();
  // The tree and the four files are kept in memory and written back before each crash, so every
  // round starts from the same state.
  std::string tree = read_file(dir_.file("db.tree"));
  std::vector<std::string> files;
  for (UINT m = 1; m <= 4; m++) files.push_back(read_file(updname(m)));
  for (int op : {IOF_WRITE, IOF_FLUSH}) {
    for (uint64_t at = 1; at <= 3; at++) {
      std::ofstream(dir_.file("db.tree"), std::ios::binary) << tree;
      for (UINT m = 1; m <= 4; m++) std::ofstream(updname(m), std::ios::binary) << files[m - 1];
      // The child does the whole job in a process of its own, because the planned fault ends it in
      // the middle. It leaves through _exit so that none of the test program's own clean-up runs
      // there, and 120 and 122 tell a failed set-up from a result.
      int rc = crash_fork([&] {
        if (chdir(dir_.path().c_str()) != 0) _exit(120);
        setenv("CORVANE", ("CP:64 SUPPORT:" + dir_.path()).c_str(), 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(122);
        fs_set_io_hook(iofault_hook);
        IoPlan p;
        p.op = op;
        p.at = at;
        p.fault = IoFault::crash;
        iofault_arm(p);
        // corvmerge_main takes char**, so the arguments are writable arrays and not literals.
        char a0[] = "corvmerge", a1[] = "-d", a2[] = "1", a3[] = "db";
        char* argv[] = {a0, a1, a2, a3, nullptr};
        _exit(corvmerge_main(4, argv));
      });
      // A status of 0 means that the job finished before its operation number `at` came up. The
      // tree is checked in that case too.
      ASSERT_TRUE(rc == 0 || rc == IOF_CRASH_EXIT) << rc;
      CmRun r = run({"-v", "q0", "db"});
      ASSERT_EQ(r.status, 0) << r.err;
      std::istringstream lines(r.out);
      std::string line;
      for (int k = 0; std::getline(lines, line); k++) {
        unsigned m;
        // The first two lines are headings, and snapshot 0 has no UPDATE file to look for.
        if (k >= 2 && sscanf(line.c_str(), "%u", &m) == 1 && m != 0) {
          EXPECT_TRUE(exists(updname(m))) << "snapshot " << m << " op " << op << " at " << at;
        }
      }
    }
  }
}

TEST_F(Corvmerge, RebuildRenumberAndMove) {
  make_tree();
  // -u: the tree from the files; a work file is no snapshot, an orphan goes.
  unlink(dir_.file("db.tree").c_str());
  // "db.U03.tmp" has the right prefix, but what follows is not plain hex, so -u must pass over it.
  std::ofstream(updname(3) + ".tmp") << "x";
  // Snapshot 9 names parent 8, for which there is no file, so the rebuild has to report and drop
  // it.
  update_file(9, 8);
  CmRun r = run({"-u", "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Snapshot 9 has no parent 8 and will be removed from the TREE-file\n"), std::string::npos) << r.out;
  r = run({"-v", "q0", "db"});
  EXPECT_EQ(r.out,
            " Snapshot Parent\n ======== ======\n        0 (none)\n        1      0\n        2      1\n        3      1\n"
            "        4      2\n");

  // -r: numbers in tree order; children's headers follow.
  r = run({"-d", "2", "db"});
  ASSERT_EQ(r.status, 0);
  r = run({"-r", "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // After the deletion 0, 1 and 3 are left. Snapshot 3 stands third in the array, at index 2, and
  // takes that number.
  EXPECT_NE(r.out.find("Snapshot 3 was renamed to 2\n"), std::string::npos) << r.out;
  EXPECT_TRUE(exists(updname(2)));
  EXPECT_FALSE(exists(updname(3)));
  r = run({"-r", "db"});
  // A second run finds every number equal to its index and ends with 255 instead of 0.
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Snapshots already renumbered\n"), std::string::npos);

  // -l: one file to another folder, the tree names it there.
  TempDir other;
  r = run({"-l", "2", other.path(), "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(exists(other.file("db.U02")));
  // The old name must be gone, since the move ends by removing it once the tree names the new
  // place.
  EXPECT_FALSE(exists(updname(2)));
  r = run({"-v", "l", "db"});
  EXPECT_NE(r.out.find(other.file("db.U02")), std::string::npos) << r.out;
  // Spelled with a closing slash this time. The program adds a missing slash before it compares,
  // so both spellings count as the same folder.
  r = run({"-l", "2", other.path() + "/", "db"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("onto itself"), std::string::npos);
}

}  // namespace

namespace {

// A database of records 0 to 3 ('a' to 'c' after the CONFIG record) and the
// tree 0 - 1 - {2, 3 - {4, 5 - 6}}, each layer's records filled with the
// letter of its snapshot; record 4 exists only in the snapshots.
class CorvmergeMerge : public Corvmerge {
 protected:
  // Merges killed at every `stride`th point of each kind, run again.
  void killed_merges(uint64_t stride);
  // The order of the records is also their order in the file: entry i of the list names the record
  // stored at place i + 1, after the header.
  struct Layer {
    UINT major, parent;
    std::vector<UINT> records;
  };
  // Snapshots 1, 3 and 5 overlap on purpose. Seen from 5, records 3 and 4 come from 5, record 2
  // from 3 and record 1 from 1.
  const std::vector<Layer> layers_ = {{1, 0, {0, 1, 2}}, {2, 1, {0, 1}},    {3, 1, {0, 2, 3}},
                                      {4, 3, {0, 2}},    {5, 3, {0, 3, 4}}, {6, 5, {0, 1}}};

  void SetUp() override {
    Corvmerge::SetUp();
    std::vector<uint64_t> mem(FM_RECSIZE / 8);
    auto* c = reinterpret_cast<wdbconfig*>(mem.data());
    fm_initconfig(c, 1000, 100);
    c->mcnf.check = 4;
    // recordcount is the highest record number while used counts the CONFIG record as well, hence
    // 3 and 4 for the same file.
    c->fcnf.recordcount = 3;
    c->fcnf.file[0].used = 4;
    c->fcnf.dbstate = DB_CLEAN;
    std::string db(reinterpret_cast<char*>(mem.data()), FM_RECSIZE);
    for (char ch : {'a', 'b', 'c'}) db += std::string(FM_RECSIZE, ch);
    std::ofstream(dir_.file("db.N00"), std::ios::binary) << db;
    // The snapshots' CONFIG record: one record more.
    c->fcnf.recordcount = 4;
    c->mcnf.check = 40;
    snapcfg_.assign(reinterpret_cast<char*>(mem.data()), FM_RECSIZE);
    std::string t = "NODES:    " + std::to_string(layers_.size() + 1) + "\nCURRENT:  3\n";
    t += node_text(0, -1);
    for (const Layer& l : layers_) {
      t += node_text(static_cast<int>(l.major), static_cast<int>(l.parent));
      // The files are written while the text is put together, so they exist by the time -w loads a
      // tree that names them.
      write_layer(l);
    }
    ASSERT_EQ(run({"-c", "db"}).status, 0);
    std::ofstream(dir_.file("tree.txt")) << t;
    CmRun r = run({"-w", "tree.txt", "1", "db"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  std::string node_text(int n, int p) {
    char b[600];
    snprintf(b, sizeof b,
             "\n[NODE: %d ]\nOWNER ID: %d\nLOCATION: %s/\nCOORD:    X=-1, Y=-1\nCHECK POINTS: AT MOUNT:%d, AT KEEP "
             "CHANGE:%d\n",
             n, p, dir_.path().c_str(), n ? 10 * n : -1, n ? 10 * n + 5 : 4);
    return b;
  }
  void write_layer(const Layer& l) {
    UFILE h{};
    strcpy(h.fileid, "CORVANE PVDB UPDATE FILE V5.0");
    h.prev_snapshot = l.parent << 16;
    h.checkpoint0 = 10 * l.major;
    h.checkpoint1 = 10 * l.major + 5;
    h.reccnt = static_cast<int32_t>(l.records.size());
    std::string u(FM_RECSIZE, '\0');
    memcpy(u.data(), &h, sizeof h);
    // Record 0 must be a real CONFIG record. The others are filled with the digit of their
    // snapshot, so record 2 of layer 3 is all '3' and shows where it came from.
    for (UINT r : l.records) u += r == 0 ? snapcfg_ : std::string(FM_RECSIZE, static_cast<char>('0' + l.major));
    // The map takes a whole record after the data, so a file of n records is n + 2 records long.
    std::string map(FM_RECSIZE, '\0');
    memcpy(map.data(), l.records.data(), l.records.size() * 4);
    u += map;
    std::ofstream(updname(l.major), std::ios::binary) << u;
  }
  // Record -> contents as an UPDATE file's map names them.
  static std::map<UINT, std::string> file_view(const std::string& u) {
    std::map<UINT, std::string> v;
    UFILE h;
    memcpy(&h, u.data(), sizeof h);
    for (int32_t i = 0; i < h.reccnt; i++) {
      UINT rec;
      // The map starts after the header and the reccnt data records. For layer 3 with its three
      // records that is record 4 of the file.
      memcpy(&rec, u.data() + (size_t{1} + h.reccnt) * FM_RECSIZE + size_t(i) * 4, 4);
      v[rec] = u.substr((size_t{1} + i) * FM_RECSIZE, FM_RECSIZE);
    }
    return v;
  }
  // What a snapshot reads: the database under its chain, newest layer wins.
  std::map<UINT, std::string> chain_view(std::vector<UINT> chain) {
    std::map<UINT, std::string> v;
    std::string db = read_file(dir_.file("db.N00"));
    for (size_t r = 0; r * FM_RECSIZE < db.size(); r++) v[static_cast<UINT>(r)] = db.substr(r * FM_RECSIZE, FM_RECSIZE);
    // The chain is given newest first and applied from its far end, so a newer layer overwrites
    // what an older one put there.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      for (auto& [r, s] : file_view(read_file(updname(*it)))) v[r] = s;
    return v;
  }
  UFILE head_of(UINT major) {
    UFILE h;
    memcpy(&h, read_file(updname(major)).data(), sizeof h);
    return h;
  }
  // Sorted with q0, so tests can compare the whole listing as one fixed text.
  std::string tree_listing() { return run({"-v", "cfq0", "db"}).out; }
  // A second drive, the first full at 4 records, and snapshots of 7
  // records: a merge into the database makes the file db.N01.
  void fill_first_drive() {
    std::string db = read_file(dir_.file("db.N00"));
    auto* c = reinterpret_cast<wdbconfig*>(db.data());
    c->fcnf.drivecount = 2;
    c->fcnf.drive[1] = c->fcnf.drive[0];
    // The first file already uses 4 records, so a limit of 4 leaves no room on its drive.
    c->fcnf.drive[0].avail = 4;
    std::ofstream(dir_.file("db.N00"), std::ios::binary) << db;
    // A highest record number of 6 means 7 records. With 4 on the first drive, 3 are left for the
    // new file.
    reinterpret_cast<wdbconfig*>(snapcfg_.data())->fcnf.recordcount = 6;
    // Every layer carries a copy of the CONFIG record, so all of them are written again after the
    // change.
    for (const Layer& l : layers_) write_layer(l);
  }

  std::string snapcfg_;
};

TEST_F(CorvmergeMerge, MergeIntoAnAncestor) {
  // Includes 6, the child of the merged snapshot, so the test also covers a reader above the
  // merge.
  auto before = chain_view({6, 5, 3, 1});
  CmRun r = run({"-m", "5", "3", "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Successful merge of snapshots: 5 to 3\n"), std::string::npos) << r.out;
  // The merged 5 takes the place of 3: its parent becomes 1 and its mount checkpoint is that of 3,
  // which is 30.
  EXPECT_EQ(head_of(5).prev_snapshot, 1u << 16);
  EXPECT_EQ(head_of(5).checkpoint0, 30u);
  auto merged = file_view(read_file(updname(5)));
  std::set<UINT> recs;
  for (auto& [k, v] : merged) recs.insert(k);
  // The union of {0, 3, 4} from 5 and {0, 2, 3} from 3. Record 1 is held by neither and must not
  // appear.
  EXPECT_EQ(recs, (std::set<UINT>{0, 2, 3, 4}));
  EXPECT_FALSE(exists(updname(3)));
  // Snapshot 4 sat on 3, whose contents are gone after the merge, so it is removed as well.
  EXPECT_FALSE(exists(updname(4)));
  EXPECT_FALSE(exists(updname(5) + ".tmp"));
  // The chain is one layer shorter, yet it must read exactly as before.
  EXPECT_TRUE(chain_view({6, 5, 1}) == before);
  // 5 under 1, the current snapshot 3 became 5.
  EXPECT_EQ(tree_listing(),
            " Snapshot Parent Cur mF/mT/mD\n ======== ====== === ========\n        0 (none)             \n"
            "        1      0             \n        2      1             \n        5      1 +++         \n"
            "        6      5             \n");
}

TEST_F(CorvmergeMerge, TargetsByLevelsAndFromTheCurrentSnapshot) {
  auto before = chain_view({5, 3, 1});
  // A negative target counts levels up from the source, so -1 from 5 means 3.
  CmRun r = run({"-m", "5", "-1", "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(chain_view({5, 1}) == before);
  // The current snapshot is 5 now; "c" merges it into the database.
  auto view5 = chain_view({5, 1});
  r = run({"-m", "c", "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Merge from snapshot 5 to snapshot 0\n"), std::string::npos) << r.out;
  auto now = chain_view({});
  // Record 0 is left out because the merge keeps the database's own file data in it. The fields
  // that matter are checked one by one below.
  for (auto& [k, v] : view5)
    if (k != 0) {
      EXPECT_TRUE(now[k] == v) << "record " << k;
    }
  auto* c = reinterpret_cast<const wdbconfig*>(now[0].data());
  // The database grew by one record: the highest number is now 4 and the file holds 5.
  EXPECT_EQ(c->fcnf.recordcount, 4u);
  EXPECT_EQ(c->fcnf.file[0].used, 5u);
  EXPECT_EQ(c->fcnf.dbstate, DB_CLEAN);
  EXPECT_FALSE(exists(dir_.file("db.RCV")));
  // The branches beside the merged chain go with it. Snapshot 6 sat on 5 itself, so it stays and
  // now hangs on the database.
  for (UINT m : {1u, 2u, 3u, 4u, 5u}) EXPECT_FALSE(exists(updname(m))) << m;
  EXPECT_EQ(head_of(6).prev_snapshot, 0u);
  EXPECT_EQ(tree_listing(),
            " Snapshot Parent Cur mF/mT/mD\n ======== ====== === ========\n        0 (none) +++         \n"
            "        6      0             \n");
}

TEST_F(CorvmergeMerge, PendedMergeMakesANewSnapshot) {
  auto before = chain_view({5, 3, 1});
  CmRun r = run({"-p", "5", "3", "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Numbers up to 6 are taken, so the new snapshot gets 7.
  EXPECT_NE(r.out.find("Successful merge of snapshots: 5 to 3 to new snapshot 7\n"), std::string::npos) << r.out;
  EXPECT_EQ(head_of(7).prev_snapshot, 1u << 16);
  // The new file alone replaces both 5 and 3 in the chain.
  EXPECT_TRUE(chain_view({7, 1}) == before);
  // A pended merge marks the old snapshots for deletion but leaves their files in place.
  EXPECT_TRUE(exists(updname(3)));
  // 3, 4 and 5 marked; 5 merged into 7, its child moved there; the current
  // snapshot 3 moved to 7 and reached the TREE file.
  EXPECT_EQ(tree_listing(),
            " Snapshot Parent Cur mF/mT/mD\n ======== ====== === ========\n        0 (none)             \n"
            "        1      0             \n        2      1             \n        3      1       /  / +\n"
            "        4      3       /  / +\n        5      3       / 7/ +\n        6      7             \n"
            "        7      1 +++         \n");
}

TEST_F(CorvmergeMerge, EstimatesAndRefusals) {
  CmRun r = run({"-s", "5", "3", "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The merged file would hold records 0, 2, 3 and 4, which makes four records of 1024 KB each.
  EXPECT_NE(r.out.find("Merge from snapshot 5 to snapshot 3 requires 4096  KB\n"), std::string::npos) << r.out;
  std::string tree = read_file(dir_.file("db.tree"));
  // From 5 the way up is 3, 1 and 0, three levels, so -4 points past the root. Snapshot 2 is on
  // another branch, so it can't be a target for 5.
  struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"-m", "5", "5", "db"}, 1, "Source and target snapshots are the same\n"},
      {{"-m", "9", "3", "db"}, 255, "Invalid source snapshot value: 9\n"},
      {{"-m", "5", "9", "db"}, 255, "Invalid target snapshot value: 9\n"},
      {{"-m", "5", "2", "db"}, 255, "Source snapshot: 5 and target snapshot: 2 are on different branches\n"},
      {{"-m", "5", "-4", "db"}, 1, "Invalid target snapshot\n"},
      {{"-p", "5", "0", "db"}, 1, "Invalid option '-p': cannot perform a pended merge to Corvane DB\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    // Fatal or not, the run frees what the layers loaded.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    // No refusal may touch the TREE file.
    EXPECT_EQ(read_file(dir_.file("db.tree")), tree);
  }
  // The pended merge leaves 5 merged into 7 and 3 marked for deletion, the two states that the
  // next two merges must be refused for.
  ASSERT_EQ(run({"-p", "5", "3", "db"}).status, 0);
  r = run({"-m", "5", "3", "db"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Cannot merge to snapshot 5: it has already been merged\nTry to merge snapshot 7\n"),
            std::string::npos)
      << r.out;
  r = run({"-m", "4", "3", "db"});
  EXPECT_NE(r.out.find("Snapshot 4 has a parent marked for deletion\n"), std::string::npos) << r.out;
}

// The engine's own fatal errors, raised with the snapshot mutex held, free
// the layers before the exit too: no sanitizer report, the file unchanged.
TEST_F(CorvmergeMerge, FatalErrorsFreeTheLayers) {
  std::string tree = read_file(dir_.file("db.tree"));
  // The current snapshot names no node: found after every node is loaded.
  std::string bad = tree;
  UINT current = 0x77770000;
  // The current snapshot is the third 32-bit value of the TREE file, at byte 8. No node has major
  // 0x7777.
  memcpy(bad.data() + 8, &current, 4);
  std::ofstream(dir_.file("db.tree"), std::ios::binary) << bad;
  for (std::vector<std::string> args : {std::vector<std::string>{"-v", "db"}, {"-m", "5", "3", "db"}}) {
    CmRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FATAL ERROR: fs_tree_open(): corrupted file"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir_.file("db.tree")), bad);
  }
}

// The last file's drive is full: the records go to a new file on the next
// drive, extended quickly (a hole where no record was copied).
TEST_F(CorvmergeMerge, NewFilesOnTheNextDriveExtendedQuickly) {
  fill_first_drive();
  // Taken before the merge, because the layers are gone after it.
  auto view5 = chain_view({5, 3, 1});
  CmRun r = run({"-m", "5", "0", "q", "db"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string n0 = read_file(dir_.file("db.N00")), n1 = read_file(dir_.file("db.N01"));
  // The first file must not grow. Records 4 to 6 go to the new one.
  ASSERT_EQ(n0.size(), 4 * size_t{FM_RECSIZE});
  ASSERT_EQ(n1.size(), 3 * size_t{FM_RECSIZE});
  for (UINT k : {1u, 2u, 3u}) EXPECT_TRUE(n0.substr(k * FM_RECSIZE, FM_RECSIZE) == view5[k]) << k;
  // The new file starts counting at zero, so its first record is database record 4.
  EXPECT_TRUE(n1.substr(0, FM_RECSIZE) == view5[4]);
  struct stat st;
  ASSERT_EQ(stat(dir_.file("db.N01").c_str(), &st), 0);
  // st_blocks counts units of 512 bytes. Less than three records allocated in a file three records
  // long shows that parts of it are holes.
  EXPECT_LT(st.st_blocks * 512, 3 * off_t{FM_RECSIZE});
  auto* n = reinterpret_cast<const wdbconfig*>(n0.data());
  EXPECT_EQ(n->fcnf.recordcount, 6u);
  EXPECT_EQ(n->fcnf.filecount, 2u);
  EXPECT_EQ(n->fcnf.file[1].drive, 1u);
  EXPECT_EQ(n->fcnf.file[1].used, 3u);
}

// Counted in the forked child and handed to the test through the exit status.
int g_heads = 0;
// Counts the RECOVERY heads written and lets no whole record reach a disk.
bool count_heads(int op, int, const void*, size_t nbytes, int64_t offset, ssize_t* result) {
  if (op != FS_IO_WRITE) return false;
  // An 8-byte write at offset 0 is taken for the head of the RECOVERY file. It is counted and
  // still carried out.
  if (nbytes == 8 && offset == 0) g_heads++;
  if (nbytes != FM_RECSIZE) return false;
  *result = static_cast<ssize_t>(nbytes);
  // Returning true tells the caller that the write is done with the result set above. No data is
  // written, which keeps a merge of a thousand records quick.
  return true;
}

// A chain of one snapshot of n records, the data records holes.
class CorvmergeSparse : public CorvmergeMerge {
 protected:
  // Replaces the tree with 0 and one child, 7, whose file lists records 0 to n - 1. Just the
  // header, the CONFIG record and the map are written, so even a long chain takes little disk
  // space.
  void sparse_chain(UINT n) {
    std::string cfg = snapcfg_;
    // recordcount is the highest number, so n records end at n - 1.
    reinterpret_cast<wdbconfig*>(cfg.data())->fcnf.recordcount = n - 1;
    UFILE h{};
    strcpy(h.fileid, "CORVANE PVDB UPDATE FILE V5.0");
    h.checkpoint0 = 70;
    h.checkpoint1 = 75;
    h.reccnt = static_cast<int32_t>(n);
    std::vector<UINT> map(n);
    for (UINT i = 0; i < n; i++) map[i] = i;
    std::string head(FM_RECSIZE, '\0');
    memcpy(head.data(), &h, sizeof h);
    int fd = open(updname(7).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(pwrite(fd, head.data(), FM_RECSIZE, 0), ssize_t{FM_RECSIZE});
    ASSERT_EQ(pwrite(fd, cfg.data(), FM_RECSIZE, FM_RECSIZE), ssize_t{FM_RECSIZE});
    ssize_t len = static_cast<ssize_t>(map.size() * 4);
    // The map belongs after the header and n data records, at record n + 1. Writing it there
    // leaves the unwritten data records as holes.
    ASSERT_EQ(pwrite(fd, map.data(), map.size() * 4, off_t{n + 1} * FM_RECSIZE), len);
    close(fd);
    std::string t = "NODES:    2\nCURRENT:  0\n" + node_text(0, -1) + node_text(7, 0);
    std::ofstream(dir_.file("tree.txt")) << t;
    // The "1" makes -w delete the layers that SetUp loaded.
    ASSERT_EQ(run({"-w", "tree.txt", "1", "db"}).status, 0);
  }
};

TEST_F(CorvmergeSparse, ProgressOnlyAfterAThousandPositions) {
  std::string db = read_file(dir_.file("db.N00"));
  // 1000 and 1001 lie on either side of the point where the first progress record is due.
  for (UINT n : {1000u, 1001u}) {
    SCOPED_TRACE(n);
    // The run before changed the database, so each size starts from the original one.
    std::ofstream(dir_.file("db.N00"), std::ios::binary) << db;
    sparse_chain(n);
    int rc = crash_fork([&] {
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      setenv("CORVANE", ("CP:64 SUPPORT:" + dir_.path()).c_str(), 1);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(122);
      fs_set_io_hook(count_heads);
      char a0[] = "corvmerge", a1[] = "-m", a2[] = "7", a3[] = "0", a4[] = "db";
      char* argv[] = {a0, a1, a2, a3, a4, nullptr};
      int status = corvmerge_main(5, argv);
      // An exit status holds one small number, so success is reported as 10 plus the count and
      // failure as 100 plus the status.
      _exit(status == 0 ? 10 + g_heads : 100 + status);
    });
    // The fresh start's head, then one progress record past 1000 positions.
    EXPECT_EQ(rc, n == 1000 ? 11 : 12);
  }
}

// The order of a merge into the database around its progress record: every
// data file written since the last flush is flushed before the RECOVERY
// file's head is rewritten (mode 0); a failed flush there stops the merge
// with its message and the progress record unwritten (mode 1).
int g_probe_mode = 0, g_probe_heads = 0, g_probe_rcv = -1, g_probe_unflushed = 0;
// Whole records sent to files other than the RECOVERY file.
uint64_t g_probe_records = 0;
// Descriptors that got a record since their last flush. It must be empty whenever a head after the
// first is written.
std::set<int> g_probe_dirty;
bool progress_probe(int op, int fd, const void*, size_t nbytes, int64_t offset, ssize_t* result) {
  if (op == FS_IO_WRITE && nbytes == 8 && offset == 0) {
    g_probe_heads++;
    // The first head also shows which descriptor is the RECOVERY file, so the CONFIG copy written
    // to it later is not taken for data.
    g_probe_rcv = fd;
    if (g_probe_heads > 1 && !g_probe_dirty.empty()) g_probe_unflushed++;
    return false;
  }
  if (op == FS_IO_WRITE && nbytes == FM_RECSIZE) {
    if (fd != g_probe_rcv) {
      g_probe_dirty.insert(fd);
      g_probe_records++;
    }
    *result = static_cast<ssize_t>(nbytes);  // no whole record reaches a disk
    return true;
  }
  if (op == FS_IO_FLUSH) {
    // The failure waits until more than 1000 records have been counted, so that the flushes at the
    // start of the merge go through.
    if (g_probe_mode == 1 && g_probe_records > 1000 && fd != g_probe_rcv) {
      errno = EIO;
      *result = -1;
      return true;
    }
    // A flush clears its own descriptor and no other, so one that was left out is noticed at the
    // next head.
    g_probe_dirty.erase(fd);
  }
  return false;
}

TEST_F(CorvmergeSparse, DataFilesAreFlushedBeforeEachProgressRecord) {
  std::string db = read_file(dir_.file("db.N00"));
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    std::ofstream(dir_.file("db.N00"), std::ios::binary) << db;
    // The merge that is made to fail leaves its RECOVERY file behind, and a new one would try to
    // restart from it.
    unlink(dir_.file("db.RCV").c_str());
    sparse_chain(1001);
    std::string out = dir_.file("out.txt");
    int rc = crash_fork([&] {
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      setenv("CORVANE", ("CP:64 SUPPORT:" + dir_.path()).c_str(), 1);
      // Standard output goes to a file here because the message of the failed flush is checked
      // afterwards.
      if (!freopen(out.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(122);
      g_probe_mode = mode;
      fs_set_io_hook(progress_probe);
      char a0[] = "corvmerge", a1[] = "-m", a2[] = "7", a3[] = "0", a4[] = "db";
      char* argv[] = {a0, a1, a2, a3, a4, nullptr};
      int status = corvmerge_main(5, argv);
      // _exit does not empty the stdio buffers, so without this the message would be lost.
      fflush(stdout);
      // 50 reports a head written before its data was flushed, and 99 below a merge that succeeded
      // although its flush had failed.
      if (g_probe_unflushed) _exit(50);
      if (mode == 0) _exit(status == 0 ? 10 + g_probe_heads : 100 + status);
      _exit(status == 0 ? 99 : 10 + g_probe_heads);
    });
    // Mode 0: the fresh start's head and one progress record; mode 1: the
    // head alone.
    EXPECT_EQ(rc, mode == 0 ? 12 : 11) << read_file(out);
    if (mode == 1) {
      // The 5 in the message is EIO, the error that the hook sets.
      EXPECT_NE(read_file(out).find("Unable to flush data file: 0 error: 5\n"), std::string::npos) << read_file(out);
    }
  }
}

TEST_F(CorvmergeSparse, EstimatesInKilobytesMegabytesAndGigabytes) {
  for (UINT n : {9u, 10u, 10240u}) {
    SCOPED_TRACE(n);
    sparse_chain(n);
    CmRun r = run({"-s", "7", "0", "db"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Records are 1024 KB each. Nine make 9216 KB, while ten reach 10240 KB and are printed as 10
    // MB. The same step turns 10240 records into 10 GB.
    const char* want = n == 9 ? "requires 9216  KB\n" : n == 10 ? "requires 10  MB\n" : "requires 10  GB\n";
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
  }
}

// Killed at a write, flush, folder sync and truncation, then run again: the
// same files as an uninterrupted run. The ordinary run kills at every
// fourth point, from the first over the whole merge, crashes before and
// after the call in turn; its Long twin at every point.
TEST_F(CorvmergeMerge, KilledMergesEndAsUninterruptedOnes) { killed_merges(4); }
TEST_F(CorvmergeMerge, KilledMergesEndAsUninterruptedOnesLong) {
  SKIP_UNLESS_LONG();
  killed_merges(1);
}

// Runs each of three merges once undisturbed to get the wanted end state. Then it kills the same
// merge at one point after another and runs it again normally, and the two end states must be
// equal.
void CorvmergeMerge::killed_merges(uint64_t stride) {
  std::vector<std::string> names{"db.N00", "db.tree", "db.U01", "db.U02", "db.U03",
                                 "db.U04", "db.U05", "db.U06", "db.U07"};
  std::map<std::string, std::string> clean;
  for (auto& n : names)
    if (exists(dir_.file(n))) clean[n] = read_file(dir_.file(n));
  auto restore = [&] {
    // Files that a merge creates are not in the saved set, so writing that back would not remove
    // them.
    for (auto& n : {"db.RCV", "db.U05.tmp", "db.U07", "db.U07.tmp", "db.tree.new"}) unlink(dir_.file(n).c_str());
    for (auto& [n, s] : clean) std::ofstream(dir_.file(n), std::ios::binary) << s;
  };
  auto state = [&] {
    std::map<std::string, std::string> s;
    for (auto& n : names)
      if (exists(dir_.file(n))) s[n] = read_file(dir_.file(n));
    // The listing and the RECOVERY file are compared along with the contents, so a left-over
    // db.RCV counts as a difference.
    s["listing"] = tree_listing();
    s["rcv"] = exists(dir_.file("db.RCV")) ? "yes" : "no";
    return s;
  };
  for (std::vector<std::string> merge :
       {std::vector<std::string>{"-m", "5", "0", "db"}, {"-m", "5", "3", "db"}, {"-p", "5", "3", "db"}}) {
    restore();
    ASSERT_EQ(run(merge).status, 0);
    auto want = state();
    int runs = 0;
    for (int op : {IOF_WRITE, IOF_FLUSH, IOF_SYNCDIR, IOF_TRUNCATE}) {
      // The loop has no fixed end: once `at` lies past the last operation of its kind, the child
      // finishes with 0 and the next kind is tried.
      for (uint64_t at = 1;; at += stride) {
        SCOPED_TRACE(merge[2] + " op " + std::to_string(op) + " at " + std::to_string(at));
        restore();
        int rc = crash_fork([&] {
          if (chdir(dir_.path().c_str()) != 0) _exit(120);
          setenv("CORVANE", ("CP:64 SUPPORT:" + dir_.path()).c_str(), 1);
          if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(122);
          fs_set_io_hook(iofault_hook);
          IoPlan p;
          p.op = op;
          p.at = at;
          // With a stride of 4, point 1 crashes before the call, 5 after it and 9 before it again.
          // With a stride of 1 the two kinds take turns at every point.
          p.fault = (at - 1) / stride % 2 == 0 ? IoFault::crash : IoFault::crash_after;
          iofault_arm(p);
          std::vector<char*> argv{const_cast<char*>("corvmerge")};
          for (auto& a : merge) argv.push_back(const_cast<char*>(a.c_str()));
          // The array ends in a null pointer like that of main, which the count passed below
          // leaves out.
          argv.push_back(nullptr);
          _exit(corvmerge_main(static_cast<int>(argv.size() - 1), argv.data()));
        });
        if (rc == 0) break;
        ASSERT_EQ(rc, IOF_CRASH_EXIT);
        runs++;
        CmRun r = run(merge);
        auto now = state();
        if (r.status != 0) {
          // Killed after the tree was written: the merge is done, only files
          // the tree no longer names may be left.
          ASSERT_TRUE(r.out.find("Invalid source snapshot value: 5\n") != std::string::npos ||
                      r.out.find("Invalid target snapshot value: 3\n") != std::string::npos ||
                      r.out.find("it has already been merged\n") != std::string::npos)
              << r.out << r.err;
          for (auto it = now.begin(); it != now.end();) it = want.count(it->first) ? std::next(it) : now.erase(it);
        }
        EXPECT_TRUE(now == want);
        // Stops at the first difference, since the points after it would most likely repeat it.
        if (::testing::Test::HasFailure()) return;
      }
    }
    // Guards against a test that passes without testing: each merge must really have been killed
    // more than five times.
    EXPECT_GT(runs, 5);
  }
}

TEST_F(CorvmergeMerge, RestartRefusesAForeignRecoveryFile) {
  // A merge into the database killed after the mark.
  int rc = crash_fork([&] {
    if (chdir(dir_.path().c_str()) != 0) _exit(120);
    setenv("CORVANE", ("CP:64 SUPPORT:" + dir_.path()).c_str(), 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(122);
    fs_set_io_hook(iofault_hook);
    IoPlan p;
    p.op = IOF_FLUSH;
    p.at = 3;  // the RECOVERY file, the extension, the mark
    p.fault = IoFault::crash_after;
    iofault_arm(p);
    char a0[] = "corvmerge", a1[] = "-m", a2[] = "5", a3[] = "0", a4[] = "db";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    _exit(corvmerge_main(5, argv));
  });
  ASSERT_EQ(rc, IOF_CRASH_EXIT);
  // Both files are kept as the crash left them, to compare with and to restore after each attempt.
  std::string db = read_file(dir_.file("db.N00")), rcv = read_file(dir_.file("db.RCV"));
  // The state 3 shows that the database was marked as being in a merge before the crash.
  ASSERT_EQ(reinterpret_cast<const wdbconfig*>(db.data())->fcnf.dbstate, 3u);
  // Another source: refused, nothing written.
  CmRun r = run({"-m", "6", "0", "db"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Unable to restart from RECOVERY-file:bad snapshot number: RCV: 3, SNAPSHOT: 5\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(read_file(dir_.file("db.N00")) == db);
  // A CONFIG copy that is not the database's record: refused.
  std::string bad = rcv;
  // The head of the RECOVERY file is 8 bytes and the CONFIG copy follows. One flipped bit inside
  // the copy is enough for a refusal.
  bad[8 + 100] ^= 1;
  std::ofstream(dir_.file("db.RCV"), std::ios::binary) << bad;
  r = run({"-m", "5", "0", "db"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Unable to restart from RECOVERY-file:"), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(dir_.file("db.N00")) == db);
  // A position past the list: refused.
  bad = rcv;
  // The list for this merge has five records, 0 to 4, so position 99 can't belong to it.
  bad[0] = 99;
  std::ofstream(dir_.file("db.RCV"), std::ios::binary) << bad;
  r = run({"-m", "5", "0", "db"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(read_file(dir_.file("db.N00")) == db);
  // The true file: the merge completes.
  std::ofstream(dir_.file("db.RCV"), std::ios::binary) << rcv;
  r = run({"-m", "5", "0", "db"});
  // That the merge can still be completed also shows that the refused runs spoiled nothing it
  // needs.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(exists(dir_.file("db.RCV")));
}

// Fails the one-byte read that tells whether a data file is long enough.
bool fail_probe(int op, int fd, const void* buf, size_t nbytes, int64_t offset, ssize_t* result) {
  if (op == FS_IO_READ && nbytes == 1) {
    errno = EIO;
    *result = -1;
    return true;
  }
  // Every other call goes to the normal fault hook, so a plan still works beside this failure.
  return iofault_hook(op, fd, buf, nbytes, offset, result);
}

// A merge into the database killed after it made a new data file, then run
// again with its extension failing: the file keeps what it holds, whether
// the database was marked or not, and the next run ends as an uninterrupted
// one.
TEST_F(CorvmergeMerge, FailedExtensionOnARestartKeepsTheFiles) {
  fill_first_drive();
  std::vector<std::string> names{"db.N00", "db.tree", "db.U01", "db.U02", "db.U03", "db.U04", "db.U05", "db.U06"};
  std::map<std::string, std::string> clean;
  for (auto& n : names) clean[n] = read_file(dir_.file(n));
  auto restore = [&] {
    // A merge creates these two, so they are removed before the saved files are written back.
    for (auto& n : {"db.RCV", "db.N01"}) unlink(dir_.file(n).c_str());
    for (auto& [n, s] : clean) std::ofstream(dir_.file(n), std::ios::binary) << s;
  };
  // The separator keeps the files apart, so that bytes moving from one to the other would not go
  // unnoticed.
  auto data = [&] { return read_file(dir_.file("db.N00")) + "|" + read_file(dir_.file("db.N01")); };
  auto merge = [&](const IoPlan& plan, fs_io_hook_fn hook) {
    return crash_fork([&] {
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      setenv("CORVANE", ("CP:64 SUPPORT:" + dir_.path()).c_str(), 1);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(122);
      fs_set_io_hook(hook);
      iofault_arm(plan);
      char a0[] = "corvmerge", a1[] = "-m", a2[] = "5", a3[] = "0", a4[] = "db";
      char* argv[] = {a0, a1, a2, a3, a4, nullptr};
      _exit(corvmerge_main(5, argv));
    });
  };
  ASSERT_EQ(run({"-m", "5", "0", "db"}).status, 0);
  // The result of an undisturbed merge, against which the last run of each case is measured.
  std::string want = data() + read_file(dir_.file("db.tree"));

  // In the first case the crash comes before the database is marked, in the second after it. The
  // restart then fails in the extension or in the length check.
  struct {
    const char* name;
    int kill_op;
    uint64_t kill_at;
    IoFault kill;
    bool marked;
    int fail_op;  // the restart's failing call: a write of the extension, or the length probe
  } cases[] = {
      // Writes: the RECOVERY head and copy, then the new file's three records.
      {"killed while extending the new file", IOF_WRITE, 4, IoFault::crash, false, IOF_WRITE},
      // Flushes: the RECOVERY file, the new file, the mark, the data files.
      {"killed after every record was copied", IOF_FLUSH, 4, IoFault::crash, true, IOF_READ},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    restore();
    IoPlan kill;
    kill.op = k.kill_op;
    kill.at = k.kill_at;
    kill.fault = k.kill;
    ASSERT_EQ(merge(kill, iofault_hook), IOF_CRASH_EXIT);
    // Without the new file the case would prove nothing about keeping it.
    ASSERT_TRUE(exists(dir_.file("db.N01")));
    UINT state = reinterpret_cast<const wdbconfig*>(read_file(dir_.file("db.N00")).data())->fcnf.dbstate;
    ASSERT_EQ(state, k.marked ? 3u : DB_CLEAN);
    if (k.marked) {
      // A progress record past every position, as a long list writes one:
      // nothing the restart breaks is copied again.
      std::string rcv = read_file(dir_.file("db.RCV"));
      // Five is the number of positions in the list, records 0 to 4, so a restart from here has
      // nothing left to copy and could not repair damage.
      rcv[0] = 5;
      std::ofstream(dir_.file("db.RCV"), std::ios::binary) << rcv;
    }
    std::string killed = data();
    // For the length probe the plan is left as it is by default, because fail_probe raises that
    // error itself.
    IoPlan fail;
    if (k.fail_op == IOF_WRITE) {
      fail.op = IOF_WRITE;
      fail.at = 3;  // after the RECOVERY head and copy
      fail.fault = IoFault::enospc;
    }
    int rc = merge(fail, k.fail_op == IOF_WRITE ? iofault_hook : fail_probe);
    EXPECT_NE(rc, 0);
    // The run has to end through its own error handling, neither in success nor in a planned
    // crash.
    EXPECT_NE(rc, IOF_CRASH_EXIT);
    // After the failed restart both data files must hold exactly what the first crash left.
    EXPECT_TRUE(data() == killed);
    CmRun r = run({"-m", "5", "0", "db"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // A run without faults still completes the merge, with the same bytes as the undisturbed one.
    EXPECT_TRUE(data() + read_file(dir_.file("db.tree")) == want);
    EXPECT_FALSE(exists(dir_.file("db.RCV")));
  }
}

// After a pended merge the current snapshot, when marked for deletion,
// is the new snapshot, in the TREE file's head; one left unmarked stays.
TEST_F(CorvmergeMerge, PendedMergeMovesAMarkedCurrentSnapshot) {
  std::vector<std::string> names{"db.tree", "db.U01", "db.U02", "db.U03", "db.U04", "db.U05", "db.U06"};
  std::map<std::string, std::string> clean;
  for (auto& n : names) clean[n] = read_file(dir_.file(n));
  struct {
    UINT current, after;
  } cases[] = {{5, 7}, {4, 7}, {3, 7}, {6, 6}, {2, 2}, {0, 0}};
  for (auto k : cases) {
    SCOPED_TRACE(k.current);
    // The case before created this file, and it is not in the saved set that is written back.
    unlink(updname(7).c_str());
    for (auto& [n, s] : clean) std::ofstream(dir_.file(n), std::ios::binary) << s;
    ASSERT_EQ(run({"-e", std::to_string(k.current), "db"}).status, 0);
    CmRun r = run({"-p", "5", "3", "db"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    uint32_t head[4];
    memcpy(head, read_file(dir_.file("db.tree")).data(), sizeof head);
    // The third 32-bit value of the head is the current snapshot, with the major in its upper
    // half.
    EXPECT_EQ(head[2], k.after << 16);
    // Asks the program as well: -e must find the expected snapshot already current.
    r = run({"-e", std::to_string(k.after), "db"});
    EXPECT_NE(r.out.find("Snapshot " + std::to_string(k.after) + " is already current\n"), std::string::npos) << r.out;
  }
}

}  // namespace
