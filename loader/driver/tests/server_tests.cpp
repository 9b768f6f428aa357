// corvload as a user runs it against a real corvaned: EXPORT into files and
// FIFOs, EXECSQL with its alternate text, reject files, commit or rollback,
// SKIP.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "loader/driver/tests/server_fixture.h"

namespace {

using e2e::Result;
using e2e::Session;
using loadertest::LoaderServer;

using e2e::Rows;

constexpr const char* kSelect = "SELECT i, c, d FROM t ORDER BY i; }\n";

TEST_F(LoaderServer, ExportWritesTheRecordProgram) {
  ASSERT_NO_FATAL_FAILURE(ThreeColumns());
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> options;
    std::string bytes;
  } cases[] = {
      {"delimited", "EXPORT @out.txt { RECORD {\n i * |\n c * |\n d * \\n\n}\n", {"-n", "NUL"},
       "1|ab|12.50\n22|NUL|-3.25\n333|x,y|0.75\n4444|q\"z|100.00\n"},
      {"fixed width", "EXPORT @out.txt { RECORD {\n i 12\n c 5\n d 10 \\n\n}\n", {"-n", "-"},
       "           1ab        12.50\n          22-         -3.25\n         333x,y        0.75\n"
       "        4444q\"z      100.00\n"},
      {"comma-separated", "EXPORT @out.txt { RECORD {\n i * ,\n CSVFORMAT()\n}\n", {},
       "1,ab,12.50\n22,,-3.25\n333,\"x,y\",0.75\n4444,\"q\"\"z\",100.00\n"},
      {"two rows", "EXPORT @out.txt { RECORD {\n i * |\n c * |\n d * \\n\n}\n", {"-p", "2"}, "1|ab|12.50\n22||-3.25\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("x.ctl", c.script + kSelect);
    std::string out;
    EXPECT_EQ(Load(c.options, "x.ctl", &out), 0) << out;
    EXPECT_EQ(Read("out.txt"), c.bytes);
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(LoaderServer, ExportRefusals) {
  ASSERT_NO_FATAL_FAILURE(ThreeColumns());
  struct Case {
    std::string record;
    std::vector<std::string> options;
    const char* text;
    int exitCode;
  } cases[] = {
      {" i * |\n c * |\n e * \\n\n", {}, "Field specified doesn't map to selected columns\nERROR 30139", 5},
      {" i * |\n c * \\n\n", {}, "ERROR 30114: field specifier error: a SELECTed column was not specified", 6},
      {" i * |\n c * |\n d * |\n f * \\n\n", {},
       "Number of fields specified exceeds number of columns selected\nERROR 30139", 5},
      {" i * |\n c * |\n d * \\n\n", {"-c"}, "ERROR 30121: C is not a valid EXPORT option", 5},
      {" i * |\n c * |\n d * \\n\n", {"-m", "3"}, "ERROR 30121: M is not a valid EXPORT option", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write("x.ctl", "EXPORT @out.txt { RECORD {\n" + c.record + "}\n" + kSelect);
    std::string out;
    EXPECT_EQ(Load(c.options, "x.ctl", &out), c.exitCode) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
  // A width other than the column's warns and exports.
  Write("x.ctl", std::string("EXPORT @out.txt { RECORD {\n i 6\n c 5\n d 10 \\n\n}\n") + kSelect);
  std::string out;
  EXPECT_EQ(Load({}, "x.ctl", &out), 4) << out;
  EXPECT_NE(out.find("WARNING 30144: field width of 6 does not match column width of 12"), std::string::npos) << out;
  EXPECT_EQ(Read("out.txt").substr(0, 22), "     1ab        12.50\n");
}

// VARCHAR by its length, a DATE as its picture's text, SMALLINT and DOUBLE
// as the client's texts; a fixed field pads VARCHAR and right-aligns a
// number.
TEST_F(LoaderServer, ExportOtherTypes) {
  Ran("CREATE TABLE o (v VARCHAR(10), w DATE, b SMALLINT, f DOUBLE PRECISION)");
  Ran("INSERT INTO o VALUES ('ab', '2027-01-02', -900, 2.5)");
  ASSERT_EQ(db_.commit(), 0);
  Write("x.ctl", "EXPORT @out.txt { RECORD {\n v * |\n w * |\n b * |\n f * \\n\n}\nSELECT v, w, b, f FROM o; }\n");
  std::string out;
  EXPECT_EQ(Load({}, "x.ctl", &out), 0) << out;
  EXPECT_EQ(Read("out.txt"), "ab|2027-01-02|-900|2.50000000000000e+00\n");
  Write("x.ctl", "EXPORT @out.txt { RECORD {\n v 10\n b 7 \\n\n}\nSELECT v, b FROM o; }\n");
  EXPECT_EQ(Load({}, "x.ctl", &out), 0) << out;
  EXPECT_EQ(Read("out.txt"), "ab           -900\n");
}

class LoaderFifo : public LoaderServer {
 protected:
  void SetUp() override {
    LoaderServer::SetUp();
    ASSERT_NO_FATAL_FAILURE(ThreeColumns());
    Write("x.ctl", std::string("EXPORT |\\\\.\\pipe\\p { RECORD {\n i * |\n c * |\n d * \\n\n}\n") + kSelect);
  }
  void WaitForFifo() {
    for (int i = 0; i < 500 && !Exists("p"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

// The FIFO the loader makes, read by cat, gives the file's bytes.
TEST_F(LoaderFifo, ExportIntoAFifo) {
  std::string out;
  int status = -1;
  std::thread loader([&] { status = Load({}, "x.ctl", &out); });
  WaitForFifo();
  std::string read;
  e2e::RunProgram("/bin/cat", {dir_ + "/p"}, "", {}, &read, 60);
  loader.join();
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(read, "1|ab|12.50\n22||-3.25\n333|x,y|0.75\n4444|q\"z|100.00\n");
  EXPECT_FALSE(Exists("p"));
}

// A reader that goes away ends the export with 30144.
TEST_F(LoaderFifo, AReaderThatLeaves) {
  std::string out;
  int status = -1;
  std::thread gone([&] { status = Load({}, "x.ctl", &out); });
  WaitForFifo();
  int fd = open((dir_ + "/p").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  close(fd);
  gone.join();
  EXPECT_EQ(status, 6) << out;
  EXPECT_NE(out.find("ERROR 30144: writing to named pipe. Client connection was closed"), std::string::npos) << out;
}

// With REVERSE_PIPE the reader makes the FIFO and the loader connects to it.
TEST_F(LoaderServer, ExportIntoAReaderFifo) {
  ASSERT_NO_FATAL_FAILURE(ThreeColumns());
  Write("x.ctl", std::string("EXPORT |\\\\.\\pipe\\q { RECORD {\n i * |\n c * |\n d * \\n\n}\n") + kSelect);
  ASSERT_EQ(mkfifo((dir_ + "/q").c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] {
    int fd = open((dir_ + "/q").c_str(), O_RDONLY);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) read.append(buf, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
  });
  std::string out;
  EXPECT_EQ(Load({}, "x.ctl", &out, "", {"REVERSE_PIPE=1"}), 0) << out;
  reader.join();
  EXPECT_EQ(read, "1|ab|12.50\n22||-3.25\n333|x,y|0.75\n4444|q\"z|100.00\n");
  EXPECT_TRUE(Exists("q"));  // the reader's FIFO is kept
}

TEST_F(LoaderServer, ExecSqlRunsTheAlternateTextAndRejectsRows) {
  Ran("CREATE TABLE u (k INTEGER NOT NULL, v CHAR(8))");
  Ran("INSERT INTO u VALUES (1, 'old')");
  Ran("INSERT INTO u VALUES (2, 'old')");
  Ran("INSERT INTO u VALUES (4, 'old')");
  Ran("INSERT INTO u VALUES (5, 'old')");
  ASSERT_EQ(db_.commit(), 0);
  // Row 3 changes nothing: the alternate INSERT runs. Row 6's key is no
  // number: a field outside quotes never becomes SQL (here it would update
  // every row), so the row is refused before anything is sent.
  Write("in.txt", "1,a'1,x\n2,b2,x\n3,c3,c3\n4,d4,x\n5,e5,x\n6 OR 1=1,f6,x\n");
  Write("x.ctl",
        "EXECSQL @in.txt { RECORD {\n fk * ,\n fv * ,\n fz * \\n\n}\n"
        "UPSERT UPDATE u SET v = 'fv' WHERE k = fk; ALTERNATESQL INSERT INTO u VALUES (fk, 'fz'); }\n");
  std::string out;
  EXPECT_EQ(Load({"-b", "-c"}, "x.ctl", &out), 6) << out;
  EXPECT_NE(out.find("EXECSQL error with row 6\nA field outside quotes in the SQL text is not a number\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Read("in.BAD"), "6 OR 1=1,f6,x\n");
  EXPECT_NE(Read("log.tyld").find("EXECSQL error with row 6"), std::string::npos);
  // -c committed the good rows despite the error.
  EXPECT_EQ(Query("SELECT k, v FROM u ORDER BY k"), "1|a'1;2|b2;3|c3;4|d4;5|e5");

  // Without -c the error rolls everything back.
  Write("in.txt", "1,new,x\n6 OR 1=1,f6,x\n");
  EXPECT_EQ(Load({"-b"}, "x.ctl", &out), 6) << out;
  EXPECT_NE(out.find("0 row(s) loaded into table 'u'\n2 row(s) not loaded, see file 'in.BAD'"), std::string::npos) << out;
  EXPECT_EQ(Query("SELECT k, v FROM u ORDER BY k"), "1|a'1;2|b2;3|c3;4|d4;5|e5");
  // A row the cutter refuses is reported with its reading code and
  // rejected; the others run.
  Write("in.txt", "8,h\n9\x01,i\n");
  Write("z.ctl", "EXECSQL @in.txt { RECORD {\n fk * ,\n fv * \\n\n}\nSQL INSERT INTO u VALUES (fk, 'fv'); }\n");
  EXPECT_EQ(Load({"-b", "-c", "-z", "0"}, "z.ctl", &out), 5) << out;
  EXPECT_EQ(out.find("invalid character", out.find("invalid character") + 1), std::string::npos) << out;
  EXPECT_NE(out.find("Error reading row 2 in 'in.txt'\nERROR 30151: attempt to load invalid character"), std::string::npos)
      << out;
  EXPECT_EQ(Read("in.BAD"), "9\x01,i\n");
  EXPECT_EQ(Query("SELECT k, v FROM u WHERE k > 7"), "8|h");
  // The error limit stops the run at once in batch mode.
  Write("in.txt", ",x\n,y\n7,z\n");
  Write("y.ctl",
        "EXECSQL @in.txt { MAXERR 1 RECORD {\n fk * ,\n fv * \\n\n}\n"
        "SQL INSERT INTO u VALUES (fk, 'fv'); }\n");
  EXPECT_EQ(Load({"-c"}, "y.ctl", &out, "xxxYY"), 6) << out;
  EXPECT_NE(out.find("Keep going? Yes/No"), std::string::npos) << out;
  EXPECT_EQ(Query("SELECT k FROM u WHERE k = 7"), "7");
}

TEST_F(LoaderServer, SkipPassesOverRows) {
  Ran("CREATE TABLE s (k INTEGER)");
  ASSERT_EQ(db_.commit(), 0);
  Write("in.txt", "1\n2\n3\n");
  Write("x.ctl", "EXECSQL @in.txt { RECORD {\n fk * \\n\n}\nSQL INSERT INTO s VALUES (fk); }\n");
  std::string out;
  EXPECT_EQ(Load({"-b", "-s", "2"}, "x.ctl", &out), 0) << out;
  EXPECT_NE(out.find("Skipping 2 rows"), std::string::npos) << out;
  EXPECT_EQ(Query("SELECT k FROM s"), "3");
  EXPECT_EQ(Load({"-b", "-s", "5"}, "x.ctl", &out), 5) << out;
  EXPECT_NE(out.find("ERROR 30131: Nothing to IMPORT. Too many rows skipped!"), std::string::npos) << out;
  EXPECT_NE(Read("log.tyld").find("ERROR 30131"), std::string::npos);
  // A record the buffer cannot hold ends the run instead of reading forever.
  Write("in.txt", "1\n" + std::string(3000, '9') + "\n3\n");
  EXPECT_EQ(Load({"-b", "-f", "1,1"}, "x.ctl", &out), 6) << out;
  EXPECT_NE(out.find("ERROR 30118: early end of buffer"), std::string::npos) << out;
  // Fixed-length records: the skip seeks.
  Write("f.txt", "0001\n0002\n0003\n0004\n");
  Write("f.ctl", "EXECSQL @f.txt { RECORD {\n fk 4\n nl 1\n}\nSQL INSERT INTO s VALUES (fk); }\n");
  EXPECT_EQ(Load({"-b", "-s", "3"}, "f.ctl", &out), 0) << out;
  EXPECT_EQ(Query("SELECT k FROM s ORDER BY k"), "3;4");
}

// The preview shows the first rows and N stops the run before any row.
TEST_F(LoaderServer, PreviewBeforeExecSql) {
  Ran("CREATE TABLE p (k INTEGER)");
  ASSERT_EQ(db_.commit(), 0);
  Write("in.txt", "1\n2\n");
  Write("x.ctl", "EXECSQL @in.txt { RECORD {\n fk * \\n\n}\nSQL INSERT INTO p VALUES (fk); }\n");
  std::string out;
  EXPECT_EQ(Load({}, "x.ctl", &out, "xxN"), 6) << out;
  EXPECT_NE(out.find("    PREVIEW\nFIELD fk = 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("FIELD fk = 2\n"), std::string::npos) << out;
  EXPECT_EQ(Query("SELECT k FROM p"), "");
  EXPECT_EQ(Load({}, "x.ctl", &out, "xxY"), 0) << out;
  EXPECT_EQ(Query("SELECT k FROM p ORDER BY k"), "1;2");
}

}  // namespace

// IMPORT as a user runs it: a CSV file into a table of the server, every
// row compared with its input; the rows the server refuses (a NULL where
// none is allowed, a date that does not exist) go to the reject file with
// their input record numbers, and the rest is committed.
TEST_F(LoaderServer, ImportLoadsRowsIntoTheTable) {
  Ran("CREATE TABLE imp (k INTEGER NOT NULL, s VARCHAR(12), d DATE, x DECIMAL(8,2))");
  ASSERT_EQ(db_.commit(), 0);
  std::string data, expected, rejected;
  std::map<int64_t, std::string> rows;  // by key, as the query orders them
  for (int i = 1; i <= 300; ++i) {
    const bool nullKey = i == 5, badDate = i == 150;
    // Ten-digit negatives and negative fractions load whole.
    const int64_t key = i == 7 ? -2147483647 : i;
    const std::string k = nullKey ? "" : std::to_string(key);
    const std::string x = i == 9 ? "-123456.78" : std::to_string(i) + ".25";
    const std::string date = badDate ? "2024-02-30" : "2024-01-" + std::string(i % 28 + 1 < 10 ? "0" : "") +
                                                          std::to_string(i % 28 + 1);
    const std::string line = k + ",row" + std::to_string(i) + "," + date + "," + x + "\n";
    data += line;
    if (nullKey || badDate) {
      rejected += line;
      continue;
    }
    rows[key] = k + "|row" + std::to_string(i) + "|" + date + "|" + x;
  }
  for (const auto& [key, row] : rows) expected += (expected.empty() ? "" : ";") + row;
  Write("d.csv", data);
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n s * ,\n d * ,\n x * \\n\n}\n TABLE imp { k k s s d d x x } }\n");
  std::string out;
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "x.ctl", &out); }), 5) << out;
  EXPECT_EQ(Query("SELECT k, s, d, x FROM imp ORDER BY k"), expected);
  EXPECT_EQ(Read("d.BAD"), rejected);
  EXPECT_NE(out.find(" ERROR 30158: null violation, row 5, column 1 (K)"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR 30153: input record 150: DATE/TIME value is invalid"), std::string::npos) << out;
  EXPECT_NE(out.find("Inverting all columns at "), std::string::npos) << out;
  EXPECT_NE(out.find("298 row(s) loaded into table"), std::string::npos) << out;
}

// Twelve columns of mixed types loaded one column per connection: the
// narrow ones from memory, the others spooled (a small buffer makes every
// spooled column take several halves); every row arrives whole. -twophase
// loads the same rows row-wise.
TEST_F(LoaderServer, ColumnAtATimeLoadsEveryColumnOnItsOwnSession) {
  const std::string table =
      "(k INTEGER NOT NULL, s VARCHAR(40), d DATE, x DECIMAL(9,2), t VARCHAR(19), m CHAR(8), b INTEGER, "
      "c CHAR(3), f FLOAT, v VARCHAR(8), e SMALLINT, w VARCHAR(60))";
  std::string data, expected;
  constexpr int kRows = 3000;
  for (int i = 1; i <= kRows; ++i) {
    const std::string day = std::string(i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1);
    const std::string s = i % 7 == 0 ? "" : "row" + std::to_string(i);
    const std::string w = std::string(static_cast<size_t>(i % 50 + 1), static_cast<char>('a' + i % 26));
    std::string fields[] = {std::to_string(i), s, "2024-03-" + day, std::to_string(i) + ".25",
                            "2023-11-" + day + " 10:20:" + day, "0" + std::to_string(i % 10) + ":15:00",
                            std::to_string(i * 7001), "c" + std::to_string(i % 10), std::to_string(i) + ".5",
                            "v" + std::to_string(i % 1000), std::to_string(i % 300 - 150), w};
    std::string line, row;
    for (size_t f = 0; f < 12; ++f) {
      line += (f ? "," : "") + fields[f];
      row += (f ? "|" : "") + (f == 1 && s.empty() ? std::string("NULL") : fields[f]);
    }
    data += line + "\n";
    expected += (expected.empty() ? "" : ";") + row;
  }
  Write("d.csv", data);
  Write("x.ctl",
        "IMPORT @d.csv { RECORD {\n k * ,\n s * ,\n d * ,\n x * ,\n t * ,\n m * ,\n b * ,\n c * ,\n f * ,\n v * ,\n"
        " e * ,\n w * \\n\n}\n TABLE imp { k k s s d d x x t t m m b b c c f f v v e e w w } }\n");
  struct Run {
    const char* name;
    std::vector<std::string> options, env;
    int batches;  // 0: row-wise
  } runs[] = {
      {"column at a time", {}, {}, 1},
      {"-twophase", {"-twophase"}, {}, 0},
      // A forced index every 1000 rows (the test unit): a new batch of
      // column loads joins the same load.
      {"-forceindex 2", {"-forceindex", "2"}, {"CORVLOAD_FORCEINDEX_UNIT=500"}, 2},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    const bool twoPhase = run.batches == 0;
    ASSERT_NO_FATAL_FAILURE(Ran("CREATE TABLE imp " + table));
    ASSERT_EQ(db_.commit(), 0);
    std::vector<std::string> options = {"-b", "-F", "64"};
    options.insert(options.end(), run.options.begin(), run.options.end());
    std::string out;
    EXPECT_EQ(Alone([&] { return Load(options, "x.ctl", &out, "", run.env); }), 0) << out.substr(0, 4000);
    size_t begins = 0;
    for (size_t at = out.find("Column   1 Begin"); at != std::string::npos; at = out.find("Column   1 Begin", at + 1))
      ++begins;
    if (run.batches < 2) {
      EXPECT_EQ(begins, static_cast<size_t>(run.batches));
    }
    else EXPECT_GE(begins, 2u);
    const std::string rows = Query("SELECT k, s, d, x, t, m, b, c, f, v, e, w FROM imp ORDER BY k");
    const size_t at = std::mismatch(rows.begin(), rows.end(), expected.begin(), expected.end()).first - rows.begin();
    EXPECT_TRUE(rows == expected) << "first difference at " << at << ": " << rows.substr(at > 80 ? at - 80 : 0, 160)
                                  << "\nexpected: " << expected.substr(at > 80 ? at - 80 : 0, 160);
    EXPECT_NE(out.find(std::to_string(kRows) + " row(s) loaded into table"), std::string::npos) << out.substr(0, 4000);
    for (int c = 1; c <= 12; ++c) {
      char line[64];
      snprintf(line, sizeof line, "Column %3d Indexed (", c);
      EXPECT_EQ(out.find(line) != std::string::npos, !twoPhase) << line;
    }
    Ran("DROP TABLE imp");
    ASSERT_EQ(db_.commit(), 0);
  }
  // The spool files were deleted when closed.
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().rfind("C00", 0), 0u) << e.path();
}

// A spool file that cannot be made (the temporary folder is a file) ends
// the load with message 19 before any column session opens; the load is
// rolled back and the table takes a later load.
TEST_F(LoaderServer, ColumnAtATimeSpoolFailureRollsBack) {
  ASSERT_NO_FATAL_FAILURE(Ran("CREATE TABLE imp (k INTEGER, s VARCHAR(30), t VARCHAR(30), u VARCHAR(30), w VARCHAR(40))"));
  ASSERT_EQ(db_.commit(), 0);
  std::string data;
  for (int i = 1; i <= 200; ++i) data += std::to_string(i) + ",s,t,u,w" + std::to_string(i) + "\n";
  Write("d.csv", data);
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n s * ,\n t * ,\n u * ,\n w * \\n\n}\n TABLE imp { k k s s t t u u w w } }\n");
  Write("notafolder", "x");
  const std::string settings = e2e::ReadText(folder_->settingsFile());
  std::ofstream(folder_->settingsFile(), std::ios::app) << "\n[Client]\nTEMPDRIVE=" << dir_ << "/notafolder\n";
  std::string out;
  EXPECT_NE(Alone([&] { return Load({"-b"}, "x.ctl", &out); }), 0) << out;
  EXPECT_NE(out.find("notafolder/C000"), std::string::npos) << out;
  EXPECT_EQ(out.find("Column   1 Begin"), std::string::npos) << out;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM imp"), "0");
  std::ofstream(folder_->settingsFile(), std::ios::trunc) << settings;
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "x.ctl", &out); }), 0) << out;
  EXPECT_EQ(Query("SELECT COUNT(*), SUM(k) FROM imp"), "200|20100");
}

// The same load with four reading threads and a SKIP: the rows after the
// skipped ones arrive, the refused ones are named by their input records.
TEST_F(LoaderServer, ImportWithReadingThreadsAndSkip) {
  Ran("CREATE TABLE imp (k INTEGER NOT NULL, s VARCHAR(12))");
  ASSERT_EQ(db_.commit(), 0);
  std::string data, expected;
  for (int i = 1; i <= 2000; ++i) {
    data += (i == 777 ? std::string() : std::to_string(i)) + ",r" + std::to_string(i) + "\n";
    if (i > 10 && i != 777) expected += (expected.empty() ? "" : ";") + std::to_string(i) + "|r" + std::to_string(i);
  }
  Write("d.csv", data);
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n s * \\n\n}\n TABLE imp { k k s s } }\n");
  std::string out;
  EXPECT_EQ(Alone([&] { return Load({"-b", "-j", "4", "-s", "10"}, "x.ctl", &out); }), 5) << out;
  EXPECT_EQ(Query("SELECT k, s FROM imp ORDER BY k"), expected);
  EXPECT_EQ(Read("d.BAD"), ",r777\n");
  EXPECT_NE(out.find("1989 row(s) loaded into table"), std::string::npos) << out;
}

// -u: the load runs in the server's exclusive transaction; -c keeps the rows
// loaded before a row the reader refused.
TEST_F(LoaderServer, ImportExclusiveAndCommitOption) {
  Ran("CREATE TABLE imp (k INTEGER, s VARCHAR(4))");
  ASSERT_EQ(db_.commit(), 0);
  Write("d.csv", "1,a\n2,b\nx,c\n4,d\n");
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n s * \\n\n}\n TABLE imp { k k s s } }\n");
  std::string out;
  EXPECT_EQ(Alone([&] { return Load({"-b", "-u", "-c"}, "x.ctl", &out); }), 5) << out;
  EXPECT_EQ(Query("SELECT k, s FROM imp ORDER BY k"), "1|a;2|b;4|d");
  EXPECT_EQ(Read("d.BAD"), "x,c\n");
}

// -k: the three-phase load builds tokens and domains in the loader and
// sends them to the server; every row arrives with its values. The table is
// then copied into a compressed column file (KVFEXPORT) and loaded from it
// into a second table (KVFIMPORT); a query of no rows writes no file.
TEST_F(LoaderServer, ThreePhaseImportAndKvfRoundTrip) {
  Ran("CREATE TABLE imp (k INTEGER, s VARCHAR(12), x DECIMAL(8,2))");
  Ran("CREATE TABLE cpy (k INTEGER, s VARCHAR(12), x DECIMAL(8,2))");
  ASSERT_EQ(db_.commit(), 0);
  std::string data, expected;
  for (int i = 1; i <= 3000; ++i) {
    const std::string x = (i % 3 == 0 ? "-" : "") + std::to_string(i % 500) + ".25";
    data += std::to_string(i) + ",s" + std::to_string(i % 40) + "," + x + "\n";
    expected += (expected.empty() ? "" : ";") + std::to_string(i) + "|s" + std::to_string(i % 40) + "|" + x;
  }
  Write("d.csv", data);
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n s * ,\n x * \\n\n}\n TABLE imp { k k s s x x } }\n");
  std::string out;
  EXPECT_EQ(Alone([&] { return Load({"-b", "-k", "2"}, "x.ctl", &out); }), 0) << out;
  EXPECT_NE(out.find("\nPhase 0:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("3000 row(s) loaded into table"), std::string::npos) << out;
  EXPECT_TRUE(Query("SELECT k, s, x FROM imp ORDER BY k") == expected);

  Write("e.ctl", "KVFEXPORT @imp.kvf { TABLE : imp SELECT k, s, x FROM imp }\n");
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "e.ctl", &out); }), 0) << out;
  EXPECT_NE(out.find("\nData export finished successfully.\n"), std::string::npos) << out;
  ASSERT_TRUE(Exists("imp.kvf"));
  // Onto the existing file: refused before any login.
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "e.ctl", &out); }), 6) << out;
  EXPECT_NE(out.find("ERROR 30163: KVF file already exists"), std::string::npos) << out;

  Write("i.ctl", "KVFIMPORT @imp.kvf { TABLE : cpy }\n");
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "i.ctl", &out); }), 0) << out;
  EXPECT_NE(out.find("\nKVF IMPORT DATA STATISTICS\n"), std::string::npos) << out;
  EXPECT_NE(out.find("3000 row(s) loaded into table 'cpy'"), std::string::npos) << out;
  EXPECT_TRUE(Query("SELECT k, s, x FROM cpy ORDER BY k") == expected);

  Write("n.ctl", "KVFEXPORT @none.kvf { TABLE : imp SELECT k FROM imp WHERE k < 0 }\n");
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "n.ctl", &out); }), 4) << out;
  EXPECT_NE(out.find("WARNING 30171: no records selected"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error(s) occured"), std::string::npos) << out;
  EXPECT_FALSE(Exists("none.kvf"));
}

// A script column the table does not have is named after every column was
// tried; nothing is loaded.
TEST_F(LoaderServer, ImportColumnNotInTheTable) {
  Ran("CREATE TABLE imp (k INTEGER, s VARCHAR(12), t VARCHAR(4))");
  ASSERT_EQ(db_.commit(), 0);
  Write("d.csv", "1,a,b\n");
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n s * ,\n z * \\n\n}\n TABLE imp { k k nope s zz z } }\n");
  std::string out;
  EXPECT_NE(Alone([&] { return Load({"-b"}, "x.ctl", &out); }), 0) << out;
  EXPECT_NE(out.find("Error: Column nope not found in table definition\nError: Column zz not found in table definition\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM imp"), "0");
  // More script columns than the table has.
  Write("y.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n s * ,\n z * \\n\n}\n TABLE imp { k k s s t z u z } }\n");
  EXPECT_NE(Alone([&] { return Load({"-b"}, "y.ctl", &out); }), 0) << out;
  EXPECT_NE(out.find("Error: Columns defined in script file do not exist in table.\n"), std::string::npos) << out;
}

// ODBCIMPORT as a user runs it: the rows of a SQLite database, read through
// the driver manager and SQLite's ODBC driver, loaded into the server. The
// program runs from a folder that holds it with its ODBC import library, as
// it is installed.
TEST_F(LoaderServer, OdbcImportFromSqlite) {
  const std::string driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
  if (access(driver.c_str(), R_OK) != 0) GTEST_SKIP() << "SQLite's ODBC driver is not installed";
  const std::string db = dir_ + "/src.db";
  std::string py = "import sqlite3\nc = sqlite3.connect('" + db + "')\n"
                   "c.execute('CREATE TABLE people (id INTEGER, name TEXT)')\n"
                   "c.executemany('INSERT INTO people VALUES (?, ?)', [(i, 'n%d' % i) for i in range(1, 251)])\n"
                   "c.commit()\n";
  std::string out;
  ASSERT_EQ(e2e::RunProgram("/usr/bin/python3", {"-c", py}, "", {}, &out, 60), 0) << out;
  std::filesystem::create_directory(dir_ + "/sys");
  Write("sys/odbcinst.ini", "[SQLite3]\nDriver=" + driver + "\n");
  Write("sys/odbc.ini", "");
  Write("odbc.ini", "[Src]\nDriver=SQLite3\nDatabase=" + db + "\n");
  const std::string bin = dir_ + "/bin";
  std::filesystem::create_directory(bin);
  std::filesystem::copy_file(CORVLOAD_PATH, bin + "/corvload");
  std::filesystem::permissions(bin + "/corvload", std::filesystem::perms::owner_all);
  std::filesystem::copy_file(TYLDODBC_LIBRARY, bin + "/tyldodbc64.so");
  Ran("CREATE TABLE people (id INTEGER, name VARCHAR(10))");
  ASSERT_EQ(db_.commit(), 0);
  Write("x.ctl", "ODBCIMPORT { DSNSTR {DSN=Src} SELECT id, name FROM people;\nTABLE people { id INT(ID) name NAME }\n}\n");
  // SQLite's driver leaves its own allocations at exit; the leak check
  // would end the run with 1.
  std::vector<std::string> env = {"ODBCINI=" + dir_ + "/odbc.ini", "ODBCSYSINI=" + dir_ + "/sys",
                                  "ASAN_OPTIONS=detect_leaks=0"};
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "x.ctl", &out, "", env, bin + "/corvload"); }), 0) << out;
  std::string expected;
  for (int i = 1; i <= 250; ++i) expected += (i > 1 ? ";" : "") + std::to_string(i) + "|n" + std::to_string(i);
  EXPECT_EQ(Query("SELECT id, name FROM people ORDER BY id"), expected);
  EXPECT_NE(out.find("250 row(s) read "), std::string::npos) << out;
  EXPECT_NE(out.find("250 row(s) loaded into table 'people'"), std::string::npos) << out;
}

// -k with every kind of domain the loader encodes itself: dates, times and
// timestamps as the engine's sortable numbers, decimals and text by value;
// each table loads whole and a NULL stays NULL.
TEST_F(LoaderServer, ThreePhaseColumnTypes) {
  struct Case {
    const char* type;
    std::vector<std::string> values;  // "" is NULL
  } cases[] = {
      {"DATE", {"2024-01-02", "1999-12-31", "", "2024-02-29", "0001-01-01", "9999-12-31", "2024-01-02"}},
      {"TIME", {"10:20:30", "00:00:00", "", "23:59:59", "10:20:30"}},
      {"TIMESTAMP", {"2023-11-05 10:20:30", "1970-01-01 00:00:00", "", "2024-02-29 23:59:59"}},
      {"DECIMAL(12,3)", {"1.250", "-99999.999", "", "0.000", "123456789.123"}},
      {"VARCHAR(20)", {"a", "with space", "", "zzzzzzzzzzzzzzzzzzzz", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_NO_FATAL_FAILURE(Ran(std::string("CREATE TABLE t3 (k INTEGER, d ") + c.type + ")"));
    ASSERT_EQ(db_.commit(), 0);
    std::string data, expected;
    for (size_t i = 0; i < c.values.size(); ++i) {
      data += std::to_string(i + 1) + "," + c.values[i] + "\n";
      expected += (i ? ";" : "") + std::to_string(i + 1) + "|" + (c.values[i].empty() ? "NULL" : c.values[i]);
    }
    Write("d.csv", data);
    Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n d * \\n\n}\n TABLE t3 { k k d d } }\n");
    std::string out;
    EXPECT_EQ(Alone([&] { return Load({"-b", "-k", "2"}, "x.ctl", &out); }), 0) << out;
    EXPECT_EQ(Query("SELECT k, d FROM t3 ORDER BY k"), expected);
    Ran("DROP TABLE t3");
    ASSERT_EQ(db_.commit(), 0);
  }
}
