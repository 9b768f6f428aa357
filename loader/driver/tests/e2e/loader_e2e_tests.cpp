// corvload end to end against a corvaned of its own: the table made through
// corvisql, one generated CSV with bad rows of every kind loaded by every
// load path (row-wise and column at a time with one and four reading
// threads, three-phase), its KVF copy, its export, SQL per row, an
// interrupted load and a refused one. The same rows and the same reject
// lines, whatever the path.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <algorithm>
#include <random>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loader/driver/tests/server_fixture.h"

namespace {

using loadertest::LoaderServer;

constexpr const char* kTable =
    "(k INTEGER NOT NULL, s VARCHAR(16), d DATE, x DECIMAL(10,2), t TIMESTAMP, n SMALLINT)";
constexpr const char* kRecord = "RECORD {\n k * ,\n s * ,\n d * ,\n x * ,\n t * ,\n n * \\n\n}\n";
constexpr const char* kColumns = "{ k k s s d d x x t t n n }";

// The generated input: good rows and, spread among them, bad rows of each
// kind the load refuses row by row.
struct Data {
  std::string csv;
  std::multiset<std::string> bad;  // the reject file's lines
  int64_t good = 0, keySum = 0, hundredths = 0, texts = 0;
};

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// A good row of key i.
std::string goodRow(int i) {
  const std::string s = i % 9 == 0 ? "" : "r" + std::to_string(i % 1000);
  const std::string x = (i % 4 == 0 ? "-" : "") + std::to_string(i % 100000) + "." + two(i % 100);
  return std::to_string(i) + "," + s + ",20" + two(i % 30) + "-" + two(i % 12 + 1) + "-" + two(i % 28 + 1) + "," + x +
         ",2023-" + two(i % 12 + 1) + "-" + two(i % 27 + 1) + " " + two(i % 24) + ":" + two(i % 60) + ":" +
         two(i % 59) + "," + std::to_string(i % 30000 - 15000);
}

// The kinds of bad rows: a NULL key, a date and a timestamp that do not
// exist, a key and a small integer that are no numbers or do not fit, a
// decimal too wide for its column.
std::string badRow(int i, int kind) {
  const std::string k = std::to_string(i);
  switch (kind % 7) {
    case 0: return ",nokey,2024-01-01,1.00,2023-01-01 00:00:00,1";
    case 1: return k + ",baddate,2024-02-30,1.00,2023-01-01 00:00:00,1";
    case 2: return k + ",badts,2024-01-01,1.00,2023-13-01 00:00:00,1";
    case 3: return k + "x,badkey,2024-01-01,1.00,2023-01-01 00:00:00,1";
    case 4: return k + ",wide,2024-01-01,123456789012.5,2023-01-01 00:00:00,1";
    case 5: return k + ",bigsmall,2024-01-01,1.00,2023-01-01 00:00:00,99999";
    default: return k + ",badnum,2024-01-01,1.x5,2023-01-01 00:00:00,1";
  }
}

Data Generate(int rows, int badRows) {
  Data d;
  const int every = rows / badRows;
  int kind = 0;
  for (int i = 1; i <= rows; ++i) {
    if (i % every == 0 && kind < badRows) {
      const std::string line = badRow(i, kind++);
      d.csv += line + "\n";
      d.bad.insert(line);
      continue;
    }
    const std::string line = goodRow(i);
    d.csv += line + "\n";
    ++d.good;
    d.keySum += i;
    const int64_t cents = (i % 100000) * 100 + i % 100;
    d.hundredths += i % 4 == 0 ? -cents : cents;
    d.texts += i % 9 != 0;
  }
  return d;
}

std::multiset<std::string> Lines(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// COUNT and sums that a lost, doubled or altered row changes.
constexpr const char* kChecksum =
    "SELECT COUNT(*), SUM(k), SUM(x), COUNT(s), MIN(d), MAX(d), MIN(t), MAX(t), SUM(n) FROM e";

class LoaderE2e : public LoaderServer {
 protected:
  // corvisql runs the text as DBA.
  void Isql(const std::string& text) {
    std::string out;
    ASSERT_EQ(e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", "dba/"}, text + "\n.exit\n",
                              {"CORVANE=" + folder_->corvaneVariable()}, &out, 60),
              0)
        << out;
    ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
  }
  std::string Import(const std::string& table, const std::string& extra = "") {
    return "IMPORT @d.csv { " + extra + kRecord + " TABLE " + table + " " + kColumns + " }\n";
  }
  // The load paths of one input, each into a fresh table: the same rows,
  // the same rejects, exit 5.
  void EveryPath(int rows, int badRows) {
    const Data data = Generate(rows, badRows);
    Write("d.csv", data.csv);
    Write("x.ctl", Import("e"));
    struct Path {
      const char* name;
      std::vector<std::string> options;
    } paths[] = {
        {"row-wise -j 1", {"-twophase", "-j", "1"}},
        {"column at a time -j 1", {"-j", "1"}},
        {"column at a time -j 4", {"-j", "4"}},
        {"three-phase -k 4", {"-k", "4"}},
    };
    std::string first;
    for (const Path& p : paths) {
      SCOPED_TRACE(p.name);
      ASSERT_NO_FATAL_FAILURE(Isql(std::string("CREATE TABLE e ") + kTable + ";\ncommit;"));
      std::vector<std::string> options = {"-b"};
      options.insert(options.end(), p.options.begin(), p.options.end());
      std::string out;
      EXPECT_EQ(Alone([&] { return Load(options, "x.ctl", &out); }), 5) << out.substr(0, 4000);
      EXPECT_NE(out.find(std::to_string(data.good) + " row(s) loaded into table 'e'"), std::string::npos)
          << out.substr(0, 4000);
      const std::string sums = Query(kChecksum);
      EXPECT_EQ(sums.substr(0, sums.find('|', sums.find('|') + 1)),
                std::to_string(data.good) + "|" + std::to_string(data.keySum));
      if (first.empty()) first = sums;
      EXPECT_EQ(sums, first);
      EXPECT_TRUE(Lines(Read("d.BAD")) == data.bad) << Read("d.BAD");
      Ran("DROP TABLE e");
      ASSERT_EQ(db_.commit(), 0);
    }
    // Reading threads are the column loads' (and the three-phase load's):
    // the row-wise load refuses them before it reads.
    ASSERT_NO_FATAL_FAILURE(Isql(std::string("CREATE TABLE e ") + kTable + ";\ncommit;"));
    std::string out;
    EXPECT_EQ(Alone([&] { return Load({"-b", "-twophase", "-j", "4"}, "x.ctl", &out); }), 6) << out;
    EXPECT_NE(out.find("ERROR 30157: maximum reading threads exceeded. 4 specified, only one allowed in standard mode"),
              std::string::npos)
        << out;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM e"), "0");
  }
};

TEST_F(LoaderE2e, EveryLoadPathLoadsTheSameRows) { EveryPath(2000, 50); }
TEST_F(LoaderE2e, EveryLoadPathLoadsTheSameRowsLong) { EveryPath(100000, 50); }

// A three-phase load that writes a KVF file as well, one that writes only
// the file, then KVFIMPORT of each file into another table: the three
// tables hold the same rows.
TEST_F(LoaderE2e, KvfTargetThenKvfImport) {
  const Data data = Generate(3000, 50);
  Write("d.csv", data.csv);
  for (const char* table : {"e", "f", "g"}) Ran(std::string("CREATE TABLE ") + table + " " + kTable);
  ASSERT_EQ(db_.commit(), 0);
  // [DCL] LOAD asks for the table and the file; the file alone otherwise.
  const std::string settings = e2e::ReadText(folder_->settingsFile());
  std::ofstream(folder_->settingsFile(), std::ios::app) << "\n[DCL]\nLOAD=1\n";
  Write("x.ctl", Import("e", "KVFFILE: @e.kvf "));
  std::string out;
  EXPECT_EQ(Alone([&] { return Load({"-b", "-k", "4"}, "x.ctl", &out); }), 5) << out;
  ASSERT_TRUE(Exists("e.kvf")) << out;
  std::ofstream(folder_->settingsFile(), std::ios::trunc) << settings;
  Write("y.ctl", Import("f", "KVFFILE: @f.kvf "));
  EXPECT_EQ(Alone([&] { return Load({"-b", "-k", "4"}, "y.ctl", &out); }), 5) << out;
  ASSERT_TRUE(Exists("f.kvf")) << out;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM f"), "0");
  Write("i.ctl", "KVFIMPORT @e.kvf { TABLE : f }\n");
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "i.ctl", &out); }), 0) << out;
  Write("j.ctl", "KVFIMPORT @f.kvf { TABLE : g }\n");
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "j.ctl", &out); }), 0) << out;
  const std::string all = " SELECT k, s, d, x, t, n FROM ";
  const std::string e = Query(all + "e ORDER BY k");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM e"), std::to_string(data.good));
  EXPECT_TRUE(Query(all + "f ORDER BY k") == e);
  EXPECT_TRUE(Query(all + "g ORDER BY k") == e);
}

// EXPORT of the loaded table as CSV gives back the input's good rows.
TEST_F(LoaderE2e, ExportGivesBackTheGoodRows) {
  const Data data = Generate(3000, 50);
  Write("d.csv", data.csv);
  Ran(std::string("CREATE TABLE e ") + kTable);
  ASSERT_EQ(db_.commit(), 0);
  Write("x.ctl", Import("e"));
  std::string out;
  EXPECT_EQ(Alone([&] { return Load({"-b"}, "x.ctl", &out); }), 5) << out;
  Write("o.ctl",
        "EXPORT @out.csv { RECORD {\n k * ,\n s * ,\n d * ,\n x * ,\n t * ,\n n * ,\n CSVFORMAT()\n}\n"
        "SELECT k, s, d, x, t, n FROM e ORDER BY k; }\n");
  EXPECT_EQ(Load({"-b"}, "o.ctl", &out), 0) << out;
  // The timestamp leaves in the export's own form.
  std::string good;
  std::istringstream in(data.csv);
  for (std::string line; std::getline(in, line);) {
    if (data.bad.count(line)) continue;
    size_t at = 0;
    for (int comma = 0; comma < 4; ++comma) at = line.find(',', at) + 1;
    std::string stamp = line.substr(at, 19);
    stamp[10] = '-', stamp[13] = '.', stamp[16] = '.';
    good += line.substr(0, at) + stamp + ".000000" + line.substr(at + 19) + "\n";
  }
  const std::string exported = Read("out.csv");
  const size_t at = std::mismatch(exported.begin(), exported.end(), good.begin(), good.end()).first - exported.begin();
  EXPECT_TRUE(exported == good) << "first difference at " << at << ": " << exported.substr(at > 60 ? at - 60 : 0, 120)
                                << "\nexpected: " << good.substr(at > 60 ? at - 60 : 0, 120);
}

// EXECSQL with UPSERT on a table with a primary key: existing keys are
// updated, the others inserted, each row once.
TEST_F(LoaderE2e, ExecSqlUpsertOnAKeyedTable) {
  Ran("CREATE TABLE u (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(8))");
  for (int k = 2; k <= 40; k += 2) Ran("INSERT INTO u VALUES (" + std::to_string(k) + ", 'old')");
  ASSERT_EQ(db_.commit(), 0);
  std::string in, expected;
  for (int k = 1; k <= 40; ++k) {
    if (k % 3 == 0) in += std::to_string(k) + ",n" + std::to_string(k) + "\n";
    const bool changed = k % 3 == 0, existed = k % 2 == 0;
    if (!changed && !existed) continue;
    expected += (expected.empty() ? "" : ";") + std::to_string(k) + "|" + (changed ? "n" + std::to_string(k) : "old");
  }
  Write("in.txt", in);
  Write("x.ctl",
        "EXECSQL @in.txt { RECORD {\n fk * ,\n fv * \\n\n}\n"
        "UPSERT UPDATE u SET v = 'fv' WHERE k = fk; ALTERNATESQL INSERT INTO u VALUES (fk, 'fv'); }\n");
  std::string out;
  EXPECT_EQ(Load({"-b"}, "x.ctl", &out), 0) << out;
  EXPECT_EQ(Query("SELECT k, v FROM u ORDER BY k"), expected);
  // Run again: every key exists now, nothing is inserted twice.
  EXPECT_EQ(Load({"-b"}, "x.ctl", &out), 0) << out;
  EXPECT_EQ(Query("SELECT k, v FROM u ORDER BY k"), expected);
}

// Ctrl-C while the load waits for more input ends it with status 12 and
// rolls it back: the rows committed before stay, none of the load's.
TEST_F(LoaderE2e, CtrlCMidLoadRollsBack) {
  Ran(std::string("CREATE TABLE e ") + kTable);
  Ran("INSERT INTO e (k) VALUES (0)");
  ASSERT_EQ(db_.commit(), 0);
  ASSERT_EQ(mkfifo((dir_ + "/in").c_str(), 0600), 0);
  std::string rows;
  for (int i = 1; i <= 10000; ++i) rows += goodRow(i) + "\n";
  Write("x.ctl", std::string("IMPORT |\\\\.\\pipe\\in { ") + kRecord + " TABLE e " + kColumns + " }\n");
  for (const char* path : {"-twophase", "-j"}) {
    SCOPED_TRACE(path);
    ASSERT_NO_FATAL_FAILURE(Ran("DELETE FROM e WHERE k > 0"));
    ASSERT_EQ(db_.commit(), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      const int fd = open((dir_ + "/in").c_str(), O_WRONLY);
      if (fd < 0) return;
      for (size_t at = 0; at < rows.size();) {
        const ssize_t n = write(fd, rows.data() + at, rows.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      close(fd);
    });
    std::vector<std::string> options = {"-b", path};
    if (std::string(path) == "-j") options.push_back("2");
    std::string out;
    const int status = Alone([&] { return Load(options, "x.ctl", &out, "", {}, CORVLOAD_PATH, 1500); });
    done = true;
    writer.join();
    EXPECT_EQ(status, 6) << out;
    EXPECT_EQ(Query("SELECT COUNT(*), SUM(k) FROM e"), "1|0") << out;
  }
}

// A three-phase load into a table with an enabled constraint is refused by
// the server with its message; nothing is loaded.
TEST_F(LoaderE2e, ThreePhaseRefusesATableWithConstraints) {
  Ran(std::string("CREATE TABLE e (k INTEGER NOT NULL PRIMARY KEY, s VARCHAR(16), d DATE, x DECIMAL(10,2), ") +
      "t TIMESTAMP, n SMALLINT)");
  ASSERT_EQ(db_.commit(), 0);
  Write("d.csv", goodRow(1) + "\n" + goodRow(2) + "\n");
  Write("x.ctl", Import("e"));
  std::string out;
  EXPECT_NE(Alone([&] { return Load({"-b", "-k", "2"}, "x.ctl", &out); }), 0) << out;
  EXPECT_NE(out.find("Cannot load into a table that has ENABLED constraints other than not null"), std::string::npos)
      << out;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM e"), "0");
}

// Integers at the edges of their columns' ranges, in plain and value-coded
// columns, by every load path: what SQL INSERT refuses as out of range is
// a rejected row ("integer outside range"), never a row stored that the
// server cannot give back or stores altered; the edges themselves load.
TEST_F(LoaderE2e, IntegerRangeEdgesOnEveryLoadPath) {
  Ran("CREATE DOMAIN dm INTEGER");
  Ran("CREATE DOMAIN du UNSIGNED");
  ASSERT_EQ(db_.commit(), 0);
  const std::vector<std::string> columns = {"i INTEGER", "c dm", "s SMALLINT", "u UNSIGNED", "v du"};
  struct Case {
    int column;
    const char* text;
    const char* stored;  // nullptr: the row is rejected
  } cases[] = {
      {0, "-2147483648", nullptr},
      {0, "-2147483647", "-2147483647"},
      {0, "2147483647", "2147483647"},
      {0, "-2.147483648e9", nullptr},
      {1, "-2147483648", nullptr},
      {1, "-2147483647", "-2147483647"},
      {1, "2147483648", nullptr},
      {2, "-32768", nullptr},
      {2, "-32767", "-32767"},
      {3, "-1", nullptr},
      {3, "9223372036854775805", "9223372036854775805"},
      {3, "9223372036854775806", nullptr},
      {4, "-9223372036854775808", nullptr},
      {4, "9223372036854775805", "9223372036854775805"},
      {4, "9223372036854775807", nullptr},
      // Fractions round half away from zero, as SQL INSERT rounds them; an
      // exponent, a sign and a negative zero give the plain value.
      {0, "1.5", "2"},
      {0, "-2.5", "-3"},
      {1, "1e2", "100"},
      {1, "0.5", "1"},
      {2, "-0.4", "0"},
      {3, "-0", "0"},
      {3, "12.7", "13"},
      {3, "-0.5", nullptr},
      {4, "-0", "0"},
      {4, "-0.4", "0"},
      {4, "1.5", "2"},
      {4, "+1e2", "100"},
      {4, "3000000000.6", "3000000001"},
      {-1, "", "NULL"},
  };
  // SQL INSERT, the anchor: it refuses exactly the rejected values and
  // stores the others as every load path does.
  const std::string body = " (b INTEGER, " + columns[0] + ", " + columns[1] + ", " + columns[2] + ", " + columns[3] +
                           ", " + columns[4] + ")";
  const std::string create = "CREATE TABLE m" + body;
  Ran("CREATE TABLE a" + body);
  Ran(create);
  ASSERT_EQ(db_.commit(), 0);
  for (size_t r = 0; r < std::size(cases); ++r) {
    const Case& c = cases[r];
    std::string values = std::to_string(r + 1);
    for (int k = 0; k < 5 && c.column >= 0; ++k) values += std::string(", ") + (k == c.column ? c.text : "0");
    const e2e::Result res = db_.run((c.column < 0 ? "INSERT INTO a (b) VALUES (" : "INSERT INTO a VALUES (") + values + ")");
    EXPECT_EQ(res.rc == 0, c.stored != nullptr) << c.text << ": " << res.state << " " << res.error;
  }
  ASSERT_EQ(db_.commit(), 0);
  std::string csv, expected;
  std::multiset<std::string> rejected;
  int loaded = 0;
  for (size_t r = 0; r < std::size(cases); ++r) {
    const Case& c = cases[r];
    std::string line = std::to_string(r + 1), row = line;
    for (int k = 0; k < 5; ++k) {
      line += std::string(",") + (k == c.column ? c.text : c.column < 0 ? "" : "0");
      row += std::string("|") + (k == c.column ? (c.stored ? c.stored : "") : c.column < 0 ? "NULL" : "0");
    }
    csv += line + "\n";
    if (!c.stored) {
      rejected.insert(line);
      continue;
    }
    expected += (expected.empty() ? "" : ";") + row;
    ++loaded;
  }
  Write("d.csv", csv);
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n b * ,\n i * ,\n c * ,\n s * ,\n u * ,\n v * \\n\n}\n"
                 " TABLE m { b b i i c c s s u u v v } }\n");
  for (const std::vector<std::string>& path : std::vector<std::vector<std::string>>{
           {"-b", "-twophase"}, {"-b", "-j", "1"}, {"-b", "-k", "2"}}) {
    SCOPED_TRACE(path[1]);
    std::string out;
    EXPECT_EQ(Alone([&] { return Load(path, "x.ctl", &out); }), 5) << out;
    size_t messages = 0;
    for (size_t at = out.find("integer outside range"); at != std::string::npos;
         at = out.find("integer outside range", at + 1))
      ++messages;
    EXPECT_EQ(messages, rejected.size()) << out;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM m"), std::to_string(loaded));
    EXPECT_EQ(Query("SELECT b, i, c, s, u, v FROM m ORDER BY b"), expected);
    EXPECT_TRUE(Lines(Read("d.BAD")) == rejected) << Read("d.BAD");
    EXPECT_EQ(Query("SELECT b, i, c, s, u, v FROM a ORDER BY b"), expected);
    Ran("DROP TABLE m");
    ASSERT_NO_FATAL_FAILURE(Ran(create));
    ASSERT_EQ(db_.commit(), 0);
  }
}

// A domain whose distinct values fill more of the blocks a three-phase load
// sends than the merge has buffers (a wide column, 60,000 values, about six
// blocks): the rows are those of a row-wise load, the values in order and
// each once.
TEST_F(LoaderE2e, ThreePhaseDomainOfManyBlocks) {
  std::string rows;
  for (int i = 0; i < 60000; ++i) rows += std::to_string(i) + ",v" + std::to_string(i * 7919 % 60000) + "\n";
  Write("d.csv", rows);
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n v * \\n\n}\n TABLE m { k k v v } }\n");
  std::string first;
  for (const char* option : {"-twophase", "-k"}) {
    SCOPED_TRACE(option);
    ASSERT_NO_FATAL_FAILURE(Ran("CREATE TABLE m (k INTEGER, v VARCHAR(400))"));
    ASSERT_EQ(db_.commit(), 0);
    std::vector<std::string> options = {"-b", option};
    if (std::string(option) == "-k") options.push_back("2");
    std::string out;
    EXPECT_EQ(Alone([&] { return Load(options, "x.ctl", &out); }), 0) << out;
    EXPECT_EQ(Query("SELECT COUNT(*), COUNT(DISTINCT v), MIN(v), MAX(v) FROM m"), "60000|60000|v0|v9999");
    const std::string all = Query("SELECT k, v FROM m ORDER BY v");
    if (first.empty()) first = all;
    EXPECT_TRUE(all == first);
    Ran("DROP TABLE m");
    ASSERT_EQ(db_.commit(), 0);
  }
}

// Two consecutive free loopback ports (the satellites' streams), the first.
// Below the ephemeral range: a port from it can be any outgoing
// connection's local port by the time a satellite listens on it.
int TwoFreePorts() {
  int ephemeral = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeral;
  if (ephemeral <= 10002) return 0;
  std::random_device seed;
  std::uniform_int_distribution<int> pick(10000, ephemeral - 2);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int port = pick(seed);
    bool free = true;
    for (int k = 0; k < 2 && free; ++k) {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      at.sin_port = htons(static_cast<uint16_t>(port + k));
      free = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
      if (s >= 0) close(s);
    }
    if (free) return port;
  }
  return 0;
}

// A partitioned table, RANGE on its key, over a table on each of two
// other servers: a three-phase load makes the loader a planet whose two
// satellites, on loopback streams, each load their range into their
// server's table; the rows are those a row-wise load gives.
TEST_F(LoaderE2e, PartitionedTableLoadsThroughSatellites) {
  e2e::ServerFolder folderB, folderC;
  e2e::Server b(folderB), c(folderC);
  std::string why;
  ASSERT_TRUE(b.start(&why)) << why;
  ASSERT_TRUE(c.start(&why)) << why;
  const int port = TwoFreePorts();
  ASSERT_GT(port, 0);
  std::ofstream(folder_->settingsFile(), std::ios::app)
      << "\n[Connection CORVB]\nPort=" << folderB.port() << "\nHost=127.0.0.1\n[Connection CORVC]\nPort="
      << folderC.port() << "\nHost=127.0.0.1\n[CORVLOAD]\nSATELLITE_PORT=" << port
      << "\nTRACE_LEVEL=5\nTRACE_FILE=trace\n";
  CliConfigCacheReset();
  const std::string columns = " (k VARCHAR(8), n INTEGER, x DECIMAL(10,2))";
  std::vector<std::string> sql;
  for (const char* server : {"b", "c"})
    for (const std::string& text :
         {"CREATE CONNECTION c" + std::string(server) + " FOR corv" + server +
              " TO DATABASE corvane WITH AUTHORIZATION DBA",
          std::string("COMMIT"), "EXECUTE :: CREATE SCHEMA s :: WITH CONNECTION c" + std::string(server),
          "EXECUTE :: CREATE TABLE s.a" + columns + " :: WITH CONNECTION c" + server,
          "EXECUTE :: COMMIT :: WITH CONNECTION c" + std::string(server),
          "CREATE TABLE l" + std::string(server) + " WITH CONNECTION c" + server + " FOR s.a"})
      sql.push_back(text);
  sql.push_back("CREATE VIEW p PARTITION BY RANGE (k) (PARTITION lb VALUES LESS THAN 'k01000' PARTITION lc)");
  sql.push_back("CREATE TABLE w" + columns);
  for (const std::string& text : sql) ASSERT_NO_FATAL_FAILURE(Ran(text));
  ASSERT_EQ(db_.commit(), 0);
  std::string rows;
  int64_t low = 0, high = 0;
  for (int i = 0; i < 3000; ++i) {
    char line[64];
    snprintf(line, sizeof line, "k%05d,%d,%d.%02d\n", i * 7 % 3000, i, i % 500, i % 100);
    rows += line;
    (i * 7 % 3000 < 1000 ? low : high) += i;
  }
  Write("d.csv", rows);
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n n * ,\n x * \\n\n}\n TABLE p { k k n n x x } }\n");
  std::string out;
  // A satellite's own words are its errors in its trace and the error log.
  const auto satellites = [&] {
    return "\nsatellite to corvb: " + Read("trace.corvb.txt") + "\nsatellite to corvc: " + Read("trace.corvc.txt") +
           "\nerror log: " + Read("log.tyld");
  };
  EXPECT_EQ(Alone([&] { return Load({"-b", "-k", "2"}, "x.ctl", &out); }), 0) << out << satellites();
  EXPECT_NE(out.find("RANGE Partitioning enabled for 2 destinations"), std::string::npos) << out;
  EXPECT_NE(out.find("3000 row(s) loaded into table 'p'"), std::string::npos) << out;
  EXPECT_EQ(Query("SELECT COUNT(*), MIN(k), MAX(k), SUM(n) FROM lb"), "1000|k00000|k00999|" + std::to_string(low));
  EXPECT_EQ(Query("SELECT COUNT(*), MIN(k), MAX(k), SUM(n) FROM lc"), "2000|k01000|k02999|" + std::to_string(high));
  // Row by row as a row-wise load of the same rows gives them.
  const std::string bRows = Query("SELECT k, n, x FROM lb ORDER BY k"), cRows = Query("SELECT k, n, x FROM lc ORDER BY k");
  Write("w.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n n * ,\n x * \\n\n}\n TABLE w { k k n n x x } }\n");
  EXPECT_EQ(Alone([&] { return Load({"-b", "-twophase"}, "w.ctl", &out); }), 0) << out;
  EXPECT_TRUE(Query("SELECT k, n, x FROM w WHERE k < 'k01000' ORDER BY k") == bRows);
  EXPECT_TRUE(Query("SELECT k, n, x FROM w WHERE k >= 'k01000' ORDER BY k") == cRows);
  for (const auto& f : std::filesystem::directory_iterator(dir_)) {
    const std::string name = f.path().filename();
    EXPECT_TRUE(name.rfind("satellite-", 0) != 0 && name.rfind("satlogin-", 0) != 0) << name;
  }
}

// A satellite whose stream port another socket holds says so, with the
// port and the system's reason, and claims no success.
TEST_F(LoaderE2e, SatelliteThatCannotListenSaysWhy) {
  const int port = TwoFreePorts();
  ASSERT_GT(port, 0);
  const int held = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(held, 1), 0);
  Ran("CREATE TABLE w (k VARCHAR(8), n INTEGER)");
  ASSERT_EQ(db_.commit(), 0);
  const std::string stream = "localhost:" + std::to_string(port);
  // The script a planet writes for its satellite.
  Write("x.ctl", "import |" + stream + "\n{\nrecord\n  {\n     fld0 *|,     fld1 *|\\n  }\nw\n  {\n    k fld0\n    n fld1\n  }\n}\n");
  std::string out;
  const int rc = Alone([&] { return Load({"-b", "-k", "1", "-a", stream}, "x.ctl", &out); });
  close(held);
  EXPECT_EQ(rc, 6) << out;
  EXPECT_NE(out.find("port " + std::to_string(port) + ": Address already in use"), std::string::npos) << out;
  EXPECT_EQ(out.find("Successful Completion"), std::string::npos) << out;
  EXPECT_EQ(out.find("Nothing to merge"), std::string::npos) << out;
  EXPECT_NE(Read("log.tyld").find("Satellite stream " + stream + ": cannot listen on port " + std::to_string(port) +
                                  ": Address already in use\n"),
            std::string::npos)
      << Read("log.tyld");
}

}  // namespace

// A row-wise load of small values into a value-coded column that holds,
// or held, a value whose code passes four bytes: its row committed,
// deleted, or inserted and rolled back. The load's index step places the
// new values beside the old wide one; the server stays up and gives the
// rows back.
TEST_F(LoaderE2e, RowWiseLoadBesideAWideValueKeptDeletedOrRolledBack) {
  Write("d.csv", "1,0\n2,1\n3,7\n");
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n b * ,\n u * \\n\n}\n TABLE w { b b u u } }\n");
  const std::string loaded = "1|0;2|1;3|7";
  Ran("CREATE DOMAIN du UNSIGNED");
  ASSERT_EQ(db_.commit(), 0);
  for (const char* prior : {"kept", "deleted", "rolled back"}) {
    SCOPED_TRACE(prior);
    const std::string p = prior;
    Ran("CREATE TABLE w (b INTEGER, u du)");
    ASSERT_EQ(db_.commit(), 0);
    Ran("INSERT INTO w VALUES (0, 9223372036854775805)");
    if (p == "rolled back") {
      ASSERT_EQ(db_.rollback(), 0);
    } else {
      ASSERT_EQ(db_.commit(), 0);
    }
    if (p == "deleted") Ran("DELETE FROM w");
    ASSERT_EQ(db_.commit(), 0);
    std::string out;
    ASSERT_EQ(Alone([&] { return Load({"-b", "-twophase"}, "x.ctl", &out); }), 0) << out;
    EXPECT_EQ(Query("SELECT b, u FROM w ORDER BY b"), (p == "kept" ? "0|9223372036854775805;" : "") + loaded);
    Ran("DROP TABLE w");
    ASSERT_EQ(db_.commit(), 0);
  }
}


// Number, date and time columns by every load path: each row stores what
// SQL INSERT stores for the same text (floats: 16 significant digits, then
// FLOAT and DOUBLE PRECISION 15, REAL a single float's 6; decimals rounded to
// the scale; exponents with leading zeros, signs, points, blanks, -0, the
// edges of each range), and what SQL INSERT refuses (NaN and infinity texts,
// values outside the range, a day or time that does not exist) is a
// rejected row. An input whose every row is rejected ends the load with the
// rejects' status, its reject file whole.
TEST_F(LoaderE2e, ValuesStoreWhatSqlInsertStores) {
  struct Column {
    const char *name, *type, *zero;
    int quoted;  // a string literal in SQL; 2: a timestamp, whose SQL text has points for colons
  } columns[] = {
      {"f", "FLOAT", "0", 0},         {"r", "REAL", "0", 0},     {"d", "DOUBLE PRECISION", "0", 0},
      {"x", "DECIMAL(10,2)", "0", 0}, {"i", "INTEGER", "0", 0},  {"s", "SMALLINT", "0", 0},
      {"dt", "DATE", "2024-01-01", 1}, {"tm", "tmd", "12:00:00", 1}, {"ts", "TIMESTAMP", "2024-01-01 12:00:00", 2},
  };
  enum { f, r, d, x, i, s, dt, tm, ts };
  struct Case {
    int column;
    const char* text;
    bool refused;
  } cases[] = {
      {f, "1.5", false},        {f, "-0", false},          {f, "1E+2", false},
      {f, "-1.25e-3", false},   {f, "+3", false},          {f, ".5", false},
      {f, "1e-0005", false},    {f, "3.141592653589793238", false},
      {f, "1.00000000000000499", false},                  {f, "123456789012345678", false},
      {f, "9.9e123", false},    {f, "1e124", true},        {f, "1e-123", false},
      {f, "9.9e-124", true},    {f, " 2.5 ", false},
      {f, "1e-140", true},      {f, "1e308", true},        {f, "2e400", true},
      {f, "NaN", true},         {f, "inf", true},          {f, "1e", true},
      {f, "1.5.5", true},       {r, "1.5", false},         {r, "123456.5", false},
      {r, "1234565", false},    {r, "1.0000005", false},   {r, "-0", false},
      {r, "3.4028234e38", false}, {r, "3.4028236e38", true}, {r, "1.1754942e-38", false},
      {r, "-1e-100", false},    {r, "1e100", true},        {r, "nan", true},
      {d, "1.000000000000004999", false},                 {d, "-9.9e123", false},
      {d, "0.1", false},        {d, "-Infinity", true},
      {x, "1e0002", false},     {x, "5E+0001", false},     {x, "1e-0001", false},
      {x, "1.5e+002", false},   {x, "+.5", false},         {x, "5.", false},
      {x, "-.005", false},      {x, ".005", false},        {x, "-12.345", false},
      {x, "-0.001", false},     {x, "12e-10", false},      {x, "12345678.901", false},
      {x, "99999999.99", false}, {x, "-99999999.99", false}, {x, "99999999.995", true},
      {x, "100000000", true},   {x, "+0", false},          {x, "0012.50", false},
      {x, "1.2345e3", false},   {x, " 1.5", false},        {x, "1.5 ", false},
      {x, "1e000000002", false}, {x, "1E-0", false},       {x, "000000000000012.5", false},
      {x, "1e1000", true},      {x, "5-", true},           {x, "-0", false},
      {x, "-0.00", false},      {x, "-0012.5", false},     {x, "-12.", false},
      {x, ".", true},           {x, "1e+", true},          {x, "0.0000000000000000000000000000001", false},
      {i, "1e10", true},        {i, "-", true},            {i, "1e-0005", false},
      {i, "0.5", false},        {i, "-0.5", false},        {i, "2147483647.4", false},
      {i, ".", true},           {f, ".", true},            {s, ".", true},
      {f, "-.5e+0010", false},  {r, "1e-0040", false},     {d, "1e+0123", false},
      {i, "+7", false},         {i, "-0", false},          {i, "007", false},
      {i, " 42", false},        {i, "42 ", false},         {i, "1e0002", false},
      {i, "2147483647", false}, {i, "-2147483647", false}, {i, "2147483648", true},
      {i, "1e3", false},        {i, "2.5", false},         {i, "-2.5", false},
      {s, "32767", false},      {s, "-32767", false},      {s, "32768", true},
      {s, "+1", false},         {s, "5.", false},          {s, "1e-0001", false},
      {dt, "2024-02-29", false}, {dt, "2023-02-29", true}, {dt, "0001-01-01", false},
      {dt, "9999-12-31", false}, {dt, "1752-09-14", false}, {dt, "2024-03-01 ", false},
      {tm, "00:00:00", false},  {tm, "23:59:59", false},   {tm, "24:00:00", true},
      {tm, "12:60:00", true},   {tm, "01:02:03 ", false},
      {ts, "2024-02-29 23:59:59", false}, {ts, "2024-01-01 00:00:00.123456", false},
      {ts, "2023-02-29 00:00:00", true},  {ts, "2024-01-01 24:00:00", true},
  };
  std::string body = " (b INTEGER", names = "b", equal;
  for (const Column& c : columns) {
    body += std::string(", ") + c.name + " " + c.type;
    names += std::string(", ") + c.name;
    equal += std::string(" AND m.") + c.name + " = a." + c.name;
  }
  body += ")";
  // TIME in a domain of its own: beside a TIMESTAMP in their default domain
  // the load's table description is refused.
  Ran("CREATE DOMAIN tmd TIME");
  Ran("CREATE TABLE a" + body);
  Ran("CREATE TABLE m" + body);
  ASSERT_EQ(db_.commit(), 0);
  std::string csv, bad;
  std::multiset<std::string> rejected;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    std::string values = std::to_string(k + 1), sql = values;
    for (int j = 0; j < static_cast<int>(std::size(columns)); ++j) {
      const std::string v = j == c.column ? c.text : columns[j].zero;
      values += "," + v;
      std::string literal = v;
      if (columns[j].quoted == 2) std::replace(literal.begin(), literal.end(), ':', '.');
      sql += columns[j].quoted ? ", '" + literal + "'" : ", " + literal;
    }
    const e2e::Result res = db_.run("INSERT INTO a VALUES (" + sql + ")");
    EXPECT_EQ(res.rc < 0, c.refused) << c.text << ": " << res.state << " " << res.error;
    csv += values + "\n";
    if (c.refused) rejected.insert(values);
    if (c.refused) bad += values + "\n";
  }
  ASSERT_EQ(db_.commit(), 0);
  const std::string expected = Query("SELECT " + names + " FROM a ORDER BY b");
  Write("d.csv", csv);
  Write("e.csv", bad);
  std::string record = "RECORD {\n b * ", map = " TABLE m { b b";
  for (const Column& c : columns) {
    record += std::string(",\n ") + c.name + " * ";
    map += std::string(" ") + c.name + " " + c.name;
  }
  record += "\\n\n}\n" + map + " } }\n";
  Write("x.ctl", "IMPORT @d.csv { " + record);
  Write("y.ctl", "IMPORT @e.csv { " + record);
  for (const std::vector<std::string>& path : std::vector<std::vector<std::string>>{
           {"-b", "-twophase"}, {"-b", "-j", "1"}, {"-b", "-k", "2"}}) {
    SCOPED_TRACE(path[1]);
    std::string out;
    EXPECT_EQ(Alone([&] { return Load(path, "x.ctl", &out); }), 5) << out;
    const std::string loaded = Query("SELECT " + names + " FROM m ORDER BY b");
    EXPECT_EQ(loaded, expected);
    if (loaded != expected) {
      // Row by row, with the case's text.
      std::map<std::string, std::string> want, got;
      const auto rows = [](const std::string& all, std::map<std::string, std::string>* by) {
        std::istringstream in(all);
        for (std::string row; std::getline(in, row, ';');) (*by)[row.substr(0, row.find('|'))] = row;
      };
      rows(expected, &want);
      rows(loaded, &got);
      for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string b = std::to_string(k + 1);
        if (want[b] != got[b]) ADD_FAILURE() << "'" << cases[k].text << "': INSERT " << want[b] << " load " << got[b];
      }
    }
    for (const Column& c : columns) {
      const std::string n = c.name;
      const std::string differ = Query("SELECT m.b FROM m, a WHERE m.b = a.b AND m." + n + " <> a." + n);
      EXPECT_EQ(differ, "") << n << " stored apart from INSERT's in rows " << differ;
    }
    // Equal as stored, not only as fetched.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM m, a WHERE m.b = a.b" + equal),
              std::to_string(std::size(cases) - rejected.size()));
    EXPECT_TRUE(Lines(Read("d.BAD")) == rejected) << Read("d.BAD");
    EXPECT_EQ(Alone([&] { return Load(path, "y.ctl", &out); }), 5) << out;
    EXPECT_EQ(out.find("Invalid transaction sequence"), std::string::npos) << out;
    EXPECT_NE(out.find("0 row(s) loaded into table 'm'"), std::string::npos) << out;
    EXPECT_TRUE(Lines(Read("e.BAD")) == rejected) << Read("e.BAD");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM m"), std::to_string(std::size(cases) - rejected.size()));
    Ran("DROP TABLE m");
    ASSERT_NO_FATAL_FAILURE(Ran("CREATE TABLE m" + body));
    ASSERT_EQ(db_.commit(), 0);
  }
}

// A plain user loads its own table by every load path, as its INSERT
// would; another user's table stays refused.
TEST_F(LoaderE2e, APlainUserLoadsItsOwnTable) {
  Ran("CREATE AUTHORIZATION bob /\"Bob-Pw9\"");
  Ran("CREATE TABLE notbobs (k INTEGER, s VARCHAR(8))");
  ASSERT_EQ(db_.commit(), 0);
  // Bob's own answer, from a session of his that ends at once (a load runs
  // only while nobody else is connected).
  const auto asBob = [](const std::string& sql) {
    e2e::Session bob;
    std::string why;
    if (bob.login("BOB", "Bob-Pw9", &why) != 0) return "login: " + why;
    const e2e::Result r = bob.run(sql);
    bob.commit(&why);
    return r.rc < 0 ? r.state + " " + r.error : e2e::Rows(r);
  };
  ASSERT_EQ(asBob("CREATE TABLE own (k INTEGER, s VARCHAR(8))"), "");
  Write("d.csv", "1,a\n2,bb\n3,ccc\n");
  const std::string record = "RECORD {\n k * ,\n s * \\n\n}\n";
  Write("own.ctl", "IMPORT @d.csv { " + record + " TABLE own { k k s s } }\n");
  Write("other.ctl", "IMPORT @d.csv { " + record + " TABLE DBA.notbobs { k k s s } }\n");
  login_ = "bob/Bob-Pw9";
  int round = 0;
  for (const std::vector<std::string>& path : std::vector<std::vector<std::string>>{
           {"-b", "-twophase"}, {"-b"}, {"-b", "-j", "4"}, {"-b", "-k", "2"}}) {
    SCOPED_TRACE(path.size() > 1 ? path[1] : "default");
    ++round;
    std::string out;
    EXPECT_EQ(Alone([&] { return Load(path, "own.ctl", &out); }), 0) << out;
    db_.logout();
    EXPECT_EQ(asBob("SELECT COUNT(*), SUM(k) FROM own"), std::to_string(3 * round) + "|" + std::to_string(6 * round))
        << out;
    std::string why;
    ASSERT_EQ(db_.login("DBA", "", &why), 0) << why;
    EXPECT_NE(Alone([&] { return Load(path, "other.ctl", &out); }), 0) << out;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM notbobs"), "0");
  }
}

// A value cut to its column's width loads with warning 30128, and the run
// ends "Successful Completion" with the warning's exit code 3, by every
// load path; with warnings off (-w) it exits 0.
TEST_F(LoaderE2e, ACutValueLoadsAndExitsWithTheWarningsCode) {
  Write("d.csv", "1,abcdefgh\n2,ab\n");
  Write("x.ctl", "IMPORT @d.csv { RECORD {\n k * ,\n s * \\n\n} TABLE c { k k s s } }\n");
  for (const std::vector<std::string>& path : std::vector<std::vector<std::string>>{
           {"-b", "-twophase"}, {"-b"}, {"-b", "-k", "2"}, {"-b", "-w"}}) {
    SCOPED_TRACE(path.size() > 1 ? path[1] : "default");
    Ran("CREATE TABLE c (k INTEGER, s VARCHAR(4))");
    ASSERT_EQ(db_.commit(), 0);
    std::string out;
    const bool quiet = path.back() == "-w";
    EXPECT_EQ(Alone([&] { return Load(path, "x.ctl", &out); }), quiet ? 0 : 3) << out;
    EXPECT_NE(out.find("Successful Completion"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING 30128") != std::string::npos, !quiet) << out;
    EXPECT_EQ(Query("SELECT k, s FROM c ORDER BY k"), "1|abcd;2|ab");
    Ran("DROP TABLE c");
    ASSERT_EQ(db_.commit(), 0);
  }
}

// corvload killed (SIGKILL) at points spread over its load, by every load
// path: the server goes on serving (a new login answers within a bound),
// the killed load is rolled back (the table stays empty), the load then
// runs whole, and the server stops cleanly at the end (its sanitizers find
// no leak). The points are fractions of the time one whole load took.
class KilledLoader : public LoaderE2e {
 protected:
  // A login of its own succeeds within a minute (refused meanwhile while
  // the killed load's sessions are still being ended); else the server is
  // killed (its hung sessions with it) and false returned.
  bool Serving(std::string* why) {
    auto login = std::async(std::launch::async, [why] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (;;) {
        e2e::Session s;
        const int32_t rc = s.login("DBA", "", why);
        if (rc == 0 || std::chrono::steady_clock::now() > until) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    if (login.wait_for(std::chrono::seconds(90)) == std::future_status::ready) return login.get() == 0;
    *why = "a login hung";
    server_->stop(SIGKILL);
    login.wait();
    return false;
  }
  void KilledLoads(int rows, int points, const std::vector<std::vector<std::string>>& paths) {
    std::string csv;
    for (int i = 1; i <= rows; ++i)
      csv += std::to_string(i) + ",v" + std::to_string(i % 977) + "," + std::to_string(i % 13) + "\n";
    Write("k.csv", csv);
    Write("k.ctl", "IMPORT @k.csv { RECORD {\n a * ,\n b * ,\n c * \\n\n} TABLE kk { a a b b c c } }\n");
    const std::string whole = std::to_string(rows);
    for (const std::vector<std::string>& path : paths) {
      SCOPED_TRACE(path.size() > 1 ? path[1] : "default");
      Ran("CREATE TABLE kk (a INTEGER NOT NULL, b VARCHAR(8), c SMALLINT)");
      ASSERT_EQ(db_.commit(), 0);
      std::string out;
      const auto begun = std::chrono::steady_clock::now();
      ASSERT_EQ(Alone([&] { return Load(path, "k.ctl", &out); }), 0) << out;
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
      ASSERT_EQ(Query("SELECT COUNT(*) FROM kk"), whole);
      Ran("DELETE FROM kk");
      ASSERT_EQ(db_.commit(), 0);
      for (int k = 0; k < points; ++k) {
        const int at = static_cast<int>(ms * (k + 1) / (points + 1));
        SCOPED_TRACE("killed after " + std::to_string(at) + " of " + std::to_string(ms) + " ms");
        db_.logout();
        const int rc = Load(path, "k.ctl", &out, "", {}, CORVLOAD_PATH, at, SIGKILL);
        std::string why;
        ASSERT_TRUE(Serving(&why)) << why << "\n" << server_->standardError();
        ASSERT_EQ(db_.login("DBA", "", &why), 0) << why;
        // The killed load's sessions end as the server sees their sockets
        // close: the table answers again with none of its rows, or all of
        // them when the loader had asked for its end (its last lines) before
        // it was killed.
        std::string count;
        for (int tries = 0; tries < 300; ++tries) {
          count = Query("SELECT COUNT(*) FROM kk");
          if (count == "0" || count == whole) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const bool ending = rc == 0 || out.find("Inverting all columns") != std::string::npos ||
                            out.find("Committing") != std::string::npos;
        EXPECT_TRUE(count == "0" || (count == whole && ending)) << count << " after exit " << rc << ": " << out;
        Ran("DELETE FROM kk");
        ASSERT_EQ(db_.commit(), 0);
      }
      ASSERT_EQ(Alone([&] { return Load(path, "k.ctl", &out); }), 0) << out;
      EXPECT_EQ(Query("SELECT COUNT(*) FROM kk"), whole);
      Ran("DROP TABLE kk");
      ASSERT_EQ(db_.commit(), 0);
    }
    db_.logout();
    CliTerminate();
    EXPECT_EQ(server_->stop(SIGTERM), 0) << server_->standardError();
  }
};

// The default path (row-wise, which loads column at a time); the twin: every
// path, a million rows.
TEST_F(KilledLoader, AKilledLoaderLeavesTheServerServing) { KilledLoads(40000, 4, {{"-b"}}); }
TEST_F(KilledLoader, AKilledLoaderLeavesTheServerServingLong) {
  KilledLoads(1000000, 8, {{"-b"}, {"-b", "-twophase"}, {"-b", "-j", "4"}, {"-b", "-k", "2"}});
}
