// The row-wise load against a scripted server that refuses rows by chunk:
// each refused row reported with its own input record and written to the
// reject file, the counters, the error limit, the index step and the end of
// the load (commit, rollback after an interrupt), the load start's retries.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "client/tests/api_peer_helpers.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"

namespace import_tests {

using namespace loader;
using loader::dcltesting::DclPeer;

uint32_t RowCount(const FakePacket& p) {
  if (p.raw.size() < 22) return 0;
  return uint32_t{p.raw[18]} | uint32_t{p.raw[19]} << 8 | uint32_t{p.raw[20]} << 16 | uint32_t{p.raw[21]} << 24;
}

// The server's answers: per LOADDATA chunk (1-based) the rows it refuses
// (0-based within the chunk) with their server status; a chunk listed with
// -1 refuses every row.
struct Refusals {
  std::map<int, std::vector<std::pair<int, int16_t>>> byChunk;
  std::atomic<int> chunks{0};
  std::atomic<int> indexes{0};
  int s0101 = 0;  // load begins refused as "another connection is active"
  std::atomic<int> begins{0};
  int interruptAt = 0;  // the chunk whose answer comes with the interrupt set
  std::atomic<int32_t>* runFlags = nullptr;
  // Column at a time: the load begin's thread count, the column sessions'
  // receipt whose answer comes with the interrupt set, and what they sent.
  int32_t loadThreads = 0;
  int interruptAtReceipt = 0;
  std::atomic<int> receipts{0}, columnCalls{0}, logouts{0};
  std::atomic<int64_t> columnRows{0};
};

std::vector<uint8_t> Answer(Refusals* r, const FakePacket& p) {
  switch (p.command) {
    case EngApiCommandCmd: return loader::dcltesting::CommandReply(0);
    case EngApiLoadbeginCmd:
      if (r->begins++ < r->s0101)
        return loader::dcltesting::RefusalReply(p.command, -54, "S0101", "another connection is active");
      return SimpleReply(p.command, r->loadThreads);
    case EngApiLoadindexCmd: ++r->indexes; return SimpleReply(p.command, 0);
    case EngApiGetrcptCmd:
      if (++r->receipts == r->interruptAtReceipt && r->runFlags) r->runFlags->fetch_or(kRunInterrupt);
      return loader::dcltesting::StandardReply(p);
    case EngApiLoadcolumnCmd:
      ++r->columnCalls;
      r->columnRows += RowCount(p);
      return SimpleReply(p.command, 0);
    case EngApiQutrcptCmd: ++r->logouts; return loader::dcltesting::StandardReply(p);
    case EngApiLoaddataCmd: {
      const int chunk = ++r->chunks;
      std::vector<int32_t> statuses(RowCount(p), 0);
      auto it = r->byChunk.find(chunk);
      if (it != r->byChunk.end())
        for (auto [row, status] : it->second) {
          if (row < 0) std::fill(statuses.begin(), statuses.end(), status);
          else if (static_cast<size_t>(row) < statuses.size()) statuses[static_cast<size_t>(row)] = status;
        }
      if (chunk == r->interruptAt && r->runFlags) r->runFlags->fetch_or(kRunInterrupt);
      return StatusReply(statuses);
    }
    default: return loader::dcltesting::StandardReply(p);
  }
}

class ScriptedImport : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvloadimpXXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::string data;
    for (int i = 1; i <= 1000; ++i) data += std::to_string(i) + ",v" + std::to_string(i) + "\n";
    std::ofstream("in.txt") << data;
  }
  void TearDown() override {
    SetLoaderWait(nullptr);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  struct Outcome {
    int32_t status = 0;
    int32_t worst = 0;
    int64_t read = 0, loaded = 0, errors = 0;
    std::string err, out;
    bool committed = false, rolledBack = false;
    int indexes = 0;
  };
  // The load of in.txt into t (K INTEGER, V CHAR(8)) in chunks of 100.
  Outcome Run(Refusals* refusals, int32_t threads, int64_t skip, bool batch = true, int32_t maxErrors = -1,
              std::function<void(CDataLoader&)> prepare = nullptr) {
    Outcome o;
    DclPeer peer(dir_, {}, [refusals](const FakePacket& p) { return Answer(refusals, p); }, connections_);
    CDataLoader l;
    l.m_ConnectionName = "main";
    l.m_DatabaseName = "db";
    snprintf(l.m_UserName, sizeof l.m_UserName, "%s", "bob");
    l.m_bBatch = batch;
    l.m_op_code = A_IMPORT;
    l.m_TempDrive = dir_;
    l.m_ScriptText = "IMPORT @in.txt { RECORD {\n k * ,\n v * \\n\n}\n TABLE t { K k V v } }";
    if (prepare) prepare(l);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    int32_t status = ParseLoaderScript(l);
    if (maxErrors >= 0) l.m_nMaxErrors = maxErrors;
    l.m_nBufferSize = 1 << 16;
    l.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(l.m_nBufferSize) + 1));
    l.m_nSkipRows = skip;
    l.m_nReadThreads = threads;
    if (l.m_nProcessRows < 0) l.m_nProcessRows = INT64_MAX - 1;
    if (status == 0) status = OpenInput(l);
    if (status == 0) status = TYLD_EngApiLogin(l);
    ImportTable t;
    if (status == 0) {
      t.entry = &l.m_Tables[0];
      t.columns = {{"K", kSqlInteger, 11}, {"V", kSqlChar, 8}};
      t.columns[1].targetLength = 8;
      t.header = {{"K", 0, 10, 0, true}, {"V", 0, -1, 0, true}};
      for (const LoadColumn& c : extra_) {
        t.columns.push_back(c);
        t.header.push_back({c.name, 0, -1, 0, false});
      }
      t.loaded = loadedBefore_;
      status = RowReaderOf(l)->PrepareRowReading();
    }
    if (status == 0) {
      sqlda* names = nullptr;
      sqlda* answer = nullptr;
      BuildNameSqldas(t.columns, &names, &answer);
      if (TYLD_EngApiLoadbegin(l, &t, names, answer) < 0) status = 102;
      CliSqldaFree(names, 0);
      CliSqldaFree(answer, 0);
    }
    if (status == 0 && skip > 0) status = SkipRows(l);
    if (status == 0) status = LoadRows(l, &t, 100);
    TyldDriverDone(l);
    if (status == 0 || status == 43) status = FinishLoad(l, &t, IndexStep(l, &t, status)) ?: status;
    else if (status != 102) status = FinishLoad(l, &t, status);
    TYLD_EngApiLogout(l);
    PrintStatistics(l, status);
    CloseInput(l);
    free(l.m_pInputBuffer);
    l.m_pInputBuffer = nullptr;
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    o.status = status;
    o.worst = l.m_nWorstStatus;
    o.read = l.m_nRowsRead;
    o.loaded = l.m_nRowsLoaded;
    o.errors = l.m_nErrors;
    for (const auto& q : peer.Requests()) {
      o.committed = o.committed || q.command == EngApiCommitCmd;
      o.rolledBack = o.rolledBack || q.command == EngApiRollbakCmd;
    }
    o.indexes = refusals->indexes;
    return o;
  }
  std::string Bad() {
    std::ifstream in("in.BAD");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  std::filesystem::path old_;
  int64_t loadedBefore_ = 0;  // rows the table counts as loaded at the start
  int connections_ = 1;       // the load's and the column sessions'
  std::vector<LoadColumn> extra_;  // columns after K and V
};

// Rows 5 (UNIQUE) and 150 (NULL) and all of chunk 7 refused: the reject file
// holds exactly the records the messages name; with one reader those are
// records 5, 150 and 601 to 700, also when several readers share the file
// or rows were skipped (the records are then the n-th good rows' own).
TEST_F(ScriptedImport, RefusedRowsNameTheirInputRecords) {
  struct Case {
    int32_t threads;
    int64_t skip;
  } cases[] = {{1, 0}, {4, 0}, {1, 10}, {4, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " readers, skip " + std::to_string(c.skip));
    Refusals r;
    r.byChunk[1] = {{4, 1}};
    r.byChunk[2] = {{49, 2}};
    r.byChunk[7] = {{-1, 32508}};
    Outcome o = Run(&r, c.threads, c.skip);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.committed);
    EXPECT_EQ(o.indexes, 1);
    EXPECT_EQ(ExitCodeForStatus(o.worst), 5);
    EXPECT_EQ(o.errors, 102);
    EXPECT_EQ(o.loaded, 1000 - c.skip - 102);
    EXPECT_NE(o.out.find("1000 row(s) read   from file(s)  'in.txt'\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(std::to_string(1000 - c.skip - 102) + " row(s) loaded into table 't'\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("102 row(s) not loaded, see file 'in.BAD'\n"), std::string::npos) << o.out;
    // Every message's record is a line of the reject file, in input order.
    std::regex message("ERROR 3014[5-7]: input record ([0-9]+): ");
    std::vector<int> named;
    for (std::sregex_iterator m(o.err.begin(), o.err.end(), message), end; m != end; ++m)
      named.push_back(std::stoi((*m)[1]));
    std::vector<int> rejected;
    std::istringstream bad(Bad());
    for (std::string line; std::getline(bad, line);) rejected.push_back(std::stoi(line));
    ASSERT_EQ(rejected.size(), 102u) << o.err;
    std::set<int> a(named.begin(), named.end()), b(rejected.begin(), rejected.end());
    EXPECT_EQ(a, b) << o.err;
    if (c.threads == 1) {
      std::vector<int> expected;
      const int first = static_cast<int>(c.skip);
      expected.push_back(first + 5);
      expected.push_back(first + 150);
      for (int i = 601; i <= 700; ++i) expected.push_back(first + i);
      EXPECT_EQ(rejected, expected);
      EXPECT_NE(o.err.find("ERROR 30145: input record " + std::to_string(first + 5) + ": UNIQUE violation\n"),
                std::string::npos)
          << o.err;
      EXPECT_NE(o.err.find("ERROR 30146: input record " + std::to_string(first + 150) + ": NULL   violation\n"),
                std::string::npos);
    }
  }
}

// A value the server could not read (its -435, the client's -1) has its own
// message, not "UNKNOWN ERROR".
TEST_F(ScriptedImport, UnreadableValueHasItsOwnMessage) {
  Refusals r;
  r.byChunk[1] = {{2, -435}};
  Outcome o = Run(&r, 1, 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.err.find("ERROR 30152: input record 3: a date, time or number value the server cannot read\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.err.find("UNKNOWN ERROR"), std::string::npos) << o.err;
  EXPECT_EQ(Bad(), "3,v3\n");
  EXPECT_EQ(ExitCodeForStatus(o.worst), 5);
}

// The error limit in batch mode ends the load with 43 after its chunk; the
// rows loaded so far are indexed and committed.
TEST_F(ScriptedImport, ErrorLimitInBatchMode) {
  Refusals r;
  r.byChunk[2] = {{-1, 1}};
  Outcome o = Run(&r, 1, 0, true, 50);
  EXPECT_EQ(o.status, 43) << o.err;
  EXPECT_EQ(ExitCodeForStatus(o.status), 3);
  EXPECT_EQ(r.chunks.load(), 2);
  EXPECT_EQ(o.indexes, 1);
  EXPECT_TRUE(o.committed);
  EXPECT_FALSE(o.rolledBack);
  EXPECT_NE(o.out.find("Inverting all columns at "), std::string::npos);
  EXPECT_NE(o.err.find("WARNING 30154: maximum # of errors reached, stopping load"), std::string::npos) << o.err;
}

// Nothing loaded: no index step, and the empty load, which the server
// refuses to end committed, is rolled back; the rejected rows keep their
// status.
TEST_F(ScriptedImport, NoLoadedRowSkipsTheIndexStep) {
  Refusals r;
  for (int c = 1; c <= 10; ++c) r.byChunk[c] = {{-1, 2}};
  Outcome o = Run(&r, 1, 0);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(o.committed);
  EXPECT_TRUE(o.rolledBack);
  EXPECT_EQ(o.out.find("Inverting all columns"), std::string::npos);
  EXPECT_EQ(o.loaded, 0);
  EXPECT_EQ(o.errors, 1000);
}

// An interrupt after the third chunk: the load is rolled back, every row
// counts as not loaded, and the import ends with 12 (exit code 6).
TEST_F(ScriptedImport, InterruptRollsBack) {
  Refusals r;
  r.interruptAt = 3;
  Outcome o = Run(&r, 1, 0, true, -1, [&](CDataLoader& l) { r.runFlags = &l.m_RunFlags; });
  EXPECT_EQ(o.status, 12) << o.err;
  EXPECT_EQ(ExitCodeForStatus(o.status), 6);
  EXPECT_EQ(r.chunks.load(), 3);
  EXPECT_TRUE(o.rolledBack);
  EXPECT_FALSE(o.committed);
  EXPECT_EQ(o.out.find("Inverting all columns"), std::string::npos);
  EXPECT_EQ(o.loaded, 0);
}

// Column at a time over two threads: V (the narrower) loads from memory
// while rows arrive, K is spooled and loads at the end. An interrupt as K's
// session logs in stops K's reading: V's rows are all sent, K sends only its
// end, and both column sessions log out; without it K sends its rows too.
TEST_F(ScriptedImport, InterruptStopsTheSpooledColumnsReading) {
  connections_ = 3;
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "interrupted" : "whole");
    Refusals r;
    r.loadThreads = 2;
    r.interruptAtReceipt = interrupt ? 2 : 0;
    Outcome o = Run(&r, 1, 0, true, -1, [&](CDataLoader& l) { r.runFlags = &l.m_RunFlags; });
    EXPECT_EQ(r.receipts.load(), 2) << o.out << o.err;
    EXPECT_EQ(r.logouts.load(), 2);
    EXPECT_EQ(r.columnRows.load(), interrupt ? 1000 : 2000);
    if (interrupt) {
      EXPECT_EQ(o.status, 12) << o.err;
      EXPECT_TRUE(o.rolledBack);
    } else {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_TRUE(o.committed);
    }
  }
}

// Two columns of no length: one is the narrowest and loads from memory, the
// other is spooled last (widest first) and ends the load with 30126 when
// its turn comes: K and V have loaded, E2 never logs in.
TEST_F(ScriptedImport, ASpooledColumnOfNoLengthEndsTheLoad) {
  connections_ = 5;
  extra_ = {{"E1", kSqlChar, 0}, {"E2", kSqlChar, 0}};
  Refusals r;
  r.loadThreads = 2;
  Outcome o = Run(&r, 1, 0);
  EXPECT_EQ(o.status, 26) << o.out << o.err;
  EXPECT_NE(o.err.find("ERROR 30126: no length has been specified for E"), std::string::npos) << o.err;
  EXPECT_EQ(r.receipts.load(), 3);  // E1, K and V
  EXPECT_EQ(r.logouts.load(), 3);
  EXPECT_FALSE(o.committed);
}

// The load start while another connection is active: retried 1 s apart
// (the wait replaced), three times without -uw, then given up with 102.
TEST_F(ScriptedImport, LoadBeginRetriesWhileAnotherConnectionIsActive) {
  static std::atomic<int> waited{0};
  SetLoaderWait([](int32_t ms) { waited += ms; });
  {
    Refusals r;
    r.s0101 = 2;
    Outcome o = Run(&r, 1, 0);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(r.begins.load(), 3);
    EXPECT_EQ(waited.load(), 2000);
  }
  {
    waited = 0;
    Refusals r;
    r.s0101 = 100;
    Outcome o = Run(&r, 1, 0);
    EXPECT_EQ(o.status, 102);
    EXPECT_EQ(r.begins.load(), 4);
    EXPECT_EQ(waited.load(), 3000);
    EXPECT_NE(o.err.find("S0101"), std::string::npos) << o.err;
  }
  {
    // -uw: five quick retries, then once a minute while -ur allows.
    waited = 0;
    Refusals r;
    r.s0101 = 100;
    Outcome o = Run(&r, 1, 0, true, -1, [](CDataLoader& l) {
      l.m_bWaitUsers = true;
      l.m_nReconnectAttempts = 3;
    });
    EXPECT_EQ(o.status, 102);
    EXPECT_EQ(r.begins.load(), 1 + 5 + 3);
    EXPECT_EQ(waited.load(), 5000 + 3 * 60000);
    EXPECT_NE(o.out.find("Trying to reconnect in 1 minute...\n"), std::string::npos);
  }
}

// A table that reaches 0x80000000 loaded rows ends the load with 110;
// nothing is committed or rolled back by the loader.
TEST_F(ScriptedImport, TooManyRowsForOneLoad) {
  loadedBefore_ = INT64_C(0x80000000) - 150;
  Refusals r;
  Outcome o = Run(&r, 1, 0);
  EXPECT_EQ(o.status, 110);
  EXPECT_EQ(r.chunks.load(), 2);
  EXPECT_EQ(ExitCodeForStatus(o.status), 6);
  EXPECT_EQ(o.out.find("Committing..."), std::string::npos);
}

// A fatal reading code after loaded rows (a last record without its line
// end): the rows before it are committed, and the code reaches the exit.
TEST_F(ScriptedImport, FatalReadingCodeKeepsTheLoadedRows) {
  std::ofstream("in.txt", std::ios::trunc) << "1,a\n2,b\n3,c";
  Refusals r;
  Outcome o = Run(&r, 1, 0);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.committed);
  EXPECT_EQ(o.loaded, 2);
  EXPECT_EQ(o.worst, 18);
  EXPECT_EQ(ExitCodeForStatus(o.worst), 6);
  EXPECT_NE(o.err.find("ERROR 30118: early end of buffer\n"), std::string::npos) << o.err;
}

// -uw with a locked database: the login is tried again once a minute (the
// wait replaced) and given up after the -ur attempts.
TEST_F(ScriptedImport, LockedDatabaseRetriesTheLogin) {
  static std::atomic<int> waited{0};
  waited = 0;
  SetLoaderWait([](int32_t ms) { waited += ms; });
  DclPeer peer(dir_, {}, [](const FakePacket& p) {
    if (p.command == EngApiLoginCmd) return SimpleReply(p.command, -10104, "Database is locked by DBA");
    return loader::dcltesting::StandardReply(p);
  }, 3);
  CDataLoader l;
  l.m_ConnectionName = "main";
  l.m_DatabaseName = "db";
  snprintf(l.m_UserName, sizeof l.m_UserName, "%s", "bob");
  l.m_op_code = A_IMPORT;
  l.m_bWaitUsers = true;
  l.m_nReconnectAttempts = 3;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TYLD_EngApiLogin(l), 102);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  int logins = 0;
  for (const auto& q : peer.Requests()) logins += q.command == EngApiLoginCmd;
  EXPECT_EQ(logins, 3) << err;
  EXPECT_EQ(waited.load(), 2 * 60000);
  size_t tries = 0;
  for (size_t at = out.find("Trying to reconnect in 1 minute...\n"); at != std::string::npos;
       at = out.find("Trying to reconnect in 1 minute...\n", at + 1))
    ++tries;
  EXPECT_EQ(tries, 2u) << out;
  EXPECT_NE(err.find("Database is locked by DBA"), std::string::npos) << err;
}

}  // namespace import_tests
