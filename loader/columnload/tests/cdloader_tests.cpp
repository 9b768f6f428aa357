/*
 * Tests the load timer on its own and then the whole loader. The timer tests step a clock by hand
 * and compare the printed text with golden files. The loader tests push the fixture's random rows
 * through Driver, which fixes the calling order, first into a recording partitioner and later
 * against a scripted server whose received commands are examined. The replacement clock is shared
 * by all timers, so whatever installs one also takes it out.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/library/engapi.h"
#include "client/tests/support_helpers.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/columnload/tests/accum_fixture.h"

using namespace loader;

namespace cdloader_tests {

// Moves only when a test adds to it, so each expected duration is an exact sum of the steps.
int64_t g_Now = 1000;
int64_t TestClock() { return g_Now; }

// Reads back a stream that was just written through the same handle; C requires a flush or a
// reposition between the two. The rewind means the whole text comes back, wherever the writer
// stopped.
std::string ReadAll(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  return s;
}

// Binary mode keeps the comparison byte for byte. A file that cannot be opened yields an empty
// string, so a wrong directory shows up as a text mismatch, not as an open error.
std::string Golden(const char* name) {
  std::ifstream in(std::string(CDL_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test starts again at 1000 with an empty temporary file, and TearDown uninstalls TestClock
// so that later tests do not run on a frozen clock.
struct TimerFixture : ::testing::Test {
  void SetUp() override {
    g_Now = 1000;
    CLoadTimer::SetClock(TestClock);
    snprintf(table.name, sizeof table.name, "SALES");
    file = tmpfile();
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    CLoadTimer::SetClock(nullptr);
    fclose(file);
  }
  TABLE_HEADER table{};
  FILE* file = nullptr;
};

TEST_F(TimerFixture, TimeFileMatchesGolden) {
  CLoadTimer t;
  t.Init(file, &table, 2, 3);
  // Timer 4 spans the other four, so its Stop must return 2 + 5 + 3 + 1 = 11.
  t.Start(4);
  t.Start(0);
  g_Now += 2;
  EXPECT_EQ(t.Stop(0), 2);
  t.Start(1);
  g_Now += 5;
  t.Stop(1);
  t.Start(2);
  g_Now += 3;
  t.Stop(2);
  t.Start(3);
  g_Now += 1;
  t.Stop(3);
  EXPECT_EQ(t.Stop(4), 11);
  t.SetRows(5000);
  t.PrintTimeFile();
  EXPECT_EQ(ReadAll(file), Golden("timefile.txt"));
}

TEST_F(TimerFixture, RemoteTimeFileMatchesGolden) {
  CLoadTimer t;
  t.Init(file, &table, 2, 3);
  // Here the enclosing timer covers 1 + 4 + 5 = 10 units.
  t.Start(4);
  t.Start(0);
  g_Now += 1;
  t.Stop(0);
  t.Start(1);
  g_Now += 4;
  t.Stop(1);
  t.Start(5);
  g_Now += 5;
  t.Stop(5);
  t.Stop(4);
  t.addPartitionStatistics("corvload", "n1", "srv1", 3000, 5000000000LL, 4, 0);
  t.addPartitionStatistics("corvload", "n2", "srv2", 0, 0, 0, 2);
  t.PrintRemoteTimeFile();
  EXPECT_EQ(ReadAll(file), Golden("remotetimefile.txt"));
}

// Stopped twice keeps the total; started twice restarts from the second
// start; a zero total prints 0.00 everywhere; no file writes nothing.
TEST_F(TimerFixture, EdgeCases) {
  CLoadTimer t;
  t.Init(file, &table, 1, 1);
  t.Start(1);
  g_Now += 3;
  EXPECT_EQ(t.Stop(1), 3);
  g_Now += 7;
  // Seven units have passed since the first Stop, and none of them may be added.
  EXPECT_EQ(t.Stop(1), 3);
  t.Start(2);
  g_Now += 4;
  // The second Start discards the 4 units already run, leaving only the 2 that follow.
  t.Start(2);
  g_Now += 2;
  EXPECT_EQ(t.Stop(2), 2);
  t.Start(2);
  g_Now += 1;
  EXPECT_EQ(t.Stop(2), 3);  // the total is kept across runs
  t.Reset(2);
  EXPECT_EQ(t.GetTotal(2), 0);
  EXPECT_EQ(t.Stop(2), 0);
  t.PrintTimeFile();
  const std::string out = ReadAll(file);
  // Timer 4 was never started, so the total is 0 while accumulation shows 3. The percentages below
  // must come out as 0.00 although their divisor is zero.
  EXPECT_NE(out.find("ACCUMULATION       ( Phase 0 ) :  3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TOTAL TIME                     :  0\n\n"), std::string::npos) << out;
  for (const char* line : {"INITIALIZATION                 :  0.00 %\n", "ACCUMULATION                   :  0.00 %\n",
                           "DOMAINS PROCESSING             :  0.00 %\n", "INVERT                         :  0.00 %\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;

  CLoadTimer none;
  none.Init(nullptr, &table, 1, 1);
  none.PrintTimeFile();
  none.PrintRemoteTimeFile();  // nothing to write to: no crash
}

// ------------------------------------------------------------ CDLoader

using namespace loader::accum_fixture;
using namespace loader::dcltesting;

// The driver's calling order over rows of the input; the result of Done, or
// of the first phase that failed (-100 - phase). Cancel before Done when
// asked.
struct Driver {
  // Only a failed Start gives -101; a nonzero code from Stop or MergeDomains is returned as it is,
  // and Done is then not reached. Timer 1 starts before Start and stops after Stop, so it covers
  // the whole accumulation. With no rows the chunk loop is skipped, but all the phases still run.
  int32_t Run(CDLoader& l, Input& in, int32_t chunkRows, bool cancel = false) {
    std::vector<std::string> store;
    BOUND_COLUMN bound[3];
    BOUND_CHUNK chunk{0, 0, bound};
    l.GetTimer()->Stop(0);
    l.GetTimer()->Start(1);
    if (l.Start()) return -101;
    const int32_t total = static_cast<int32_t>(in.rows[0].size());
    for (int32_t at = 0; at < total; at += chunkRows) {
      const int32_t n = std::min(chunkRows, total - at);
      // Describe rebuilds the descriptor and the row buffers on each pass, so every chunk has to
      // be bound again before it is accumulated.
      sqlda* a = in.Describe(at, n, &store);
      l.BindChunk(a, &chunk);
      // Nonzero means success here, unlike Start, Stop and MergeDomains, where it is an error
      // code.
      EXPECT_NE(l.Accumulate(&chunk, n), 0);
      l.AddInputRows(static_cast<uint32_t>(n));
    }
    if (int32_t rc = l.Stop()) return rc;
    l.GetTimer()->Stop(1);
    if (int32_t rc = l.MergeDomains()) return rc;
    // Set after the merge has succeeded, so Done is the call that has to notice it.
    if (cancel) l.GetCancelFlag()->store(1);
    return l.Done(partitioner);
  }
  IDataPartitioner* partitioner = nullptr;
};

// Keeps pointers to the connection and to the characters of temp, so both must outlive the
// returned block. Passing a temporary string would leave TempLocation dangling.
LOAD_PARAMS Params(LOAD_CONNECTION* conn, const std::string& temp, int32_t threads, FILE* timing = nullptr) {
  LOAD_PARAMS p{};
  p.Connection = conn;
  p.TempLocation = temp.c_str();
  p.TimingFile = timing;
  p.ChunkRows = 1000;
  p.Threads = threads;
  p.QbdKind = 2;
  return p;
}

// Through a partitioner without a connection block: the default login
// texts, the partitioner begun and committed, the domains and tokens of the
// model; 16 threads and a block small enough to split every chunk.
TEST(CDLoader, PartitionedLoadMatchesModel) {
  Table t;
  CAccumulator::SetBlockSizeForTests(64 << 10);
  // A fixed seed gives the same rows on each run.
  std::mt19937 g(21);
  Input in;
  for (auto& r : in.rows) r = MixedRows(g, 5000, 800);
  RecordingPartitioner rec;
  // With no connection block the loader asks destination 0 for its table, so this must be set
  // before Init.
  rec.destination0.Table = &t.table;
  CDLoader l;
  const LOAD_PARAMS p = Params(nullptr, t.root, 16);
  // The flag exists only after Init; a caller must not store through it earlier.
  EXPECT_EQ(l.GetCancelFlag(), nullptr);
  ASSERT_TRUE(l.Init(&p, nullptr, &rec, nullptr));
  EXPECT_NE(l.GetCancelFlag(), nullptr);
  EXPECT_STREQ(l.GetLogin(0), "cn");
  EXPECT_STREQ(l.GetLogin(1), "db");
  EXPECT_STREQ(l.GetLogin(2), "DBA");
  Driver d;
  d.partitioner = &rec;
  testing::internal::CaptureStdout();
  EXPECT_EQ(d.Run(l, in, 1000), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\r  Input 5000 rows"), std::string::npos);
  EXPECT_EQ(l.GetInputRows(), 5000u);
  // The merge first looks for file destinations to start (the double has one destination).
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"GetTableHeader 0", "Begin ,", "GetTableHeader 0", "GetTableHeader 1",
                                                 "IndexAndCommit 1"}));
  ExpectLoaded(rec, in, "D0", {0, 1});
  ExpectLoaded(rec, in, "D1", {2});
}

// A partitioner whose Begin fails, and a missing input column name with a
// DDL file: Init is false.
TEST(CDLoader, InitFailures) {
  Table t;
  RecordingPartitioner rec;
  rec.destination0.Table = &t.table;
  // The recorder hands this back from Begin, and the error text must carry the same number.
  rec.beginResult = -7;
  {
    CDLoader l;
    const LOAD_PARAMS p = Params(nullptr, t.root, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(l.Init(&p, nullptr, &rec, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Partitioner->Begin returned: -7\n");
  }
  TempDir dir;
  {
    std::ofstream ini(dir.file("corvane.ini"));
    ini << "[DCL]\nDDL=" << dir.file("t.ddl") << "\n";
  }
  EnvScope env("CORVANE", ("SUPPORT: " + dir.path()).c_str());
  // Drops settings cached earlier, so that the ini file just written is the one read.
  CliConfigCacheReset();
  Input in;
  std::vector<std::string> store;
  sqlda* a = in.Describe(0, 0, &store);
  // Renames the third input column to one the table lacks, so the lookup by name must fail.
  snprintf(a->sqlvar[2].sqlname, sizeof a->sqlvar[2].sqlname, "MISSING");
  LOAD_CONNECTION conn{"main", "db", "bob", "pw", -1, &t.table, a};
  CDLoader l;
  const LOAD_PARAMS p = Params(&conn, t.root, 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(l.Init(&p, nullptr, nullptr, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: CTPL::AssignColumns - Column MISSING not found in colunn's list\n");
  // Keeps the temporary directory's settings from reaching later tests.
  CliConfigCacheReset();
}

// Advances by one on each read, so measured times count clock reads. Adding or removing a timer
// call in the loader therefore changes the golden time file.
int64_t g_Tick = 1000;
int64_t TickClock() { return g_Tick++; }

// Against the scripted server: a load indexed and committed with its timing
// file; cancelled before Done (no commit, the load ended and rolled back);
// a refused commit still followed by the end; a table without rows.
TEST(CDLoader, ScriptedServer) {
  enum Kind { kCommit, kCancel, kCommitRefused, kEmpty, kNoDone };
  for (const Kind kind : {kCommit, kCancel, kCommitRefused, kEmpty, kNoDone}) {
    SCOPED_TRACE(kind);
    Table t;
    // The fixture leaves MaxLen at 0; its values occupy slots of 8 bytes.
    for (auto& d : t.doms) d.MaxLen = 8;
    CAccumulator::SetBlockSizeForTests(256 << 10);
    TempDir dir;
    std::vector<FakeRule> rules{{EngApi3PhazeBeginCmd, "", LoadBeginReply({1, 1, 2})},
                                {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)},
                                {EngApi3PhazeTokensCmd, "", DoneReply(EngApi3PhazeTokensCmd)}};
    if (kind == kCommitRefused)
      rules.push_back({EngApiCommitCmd, "", RefusalReply(EngApiCommitCmd, -1, "40001", "no commit")});
    DclPeer peer(dir.path(), rules);
    std::mt19937 g(9);
    Input in;
    for (auto& r : in.rows) r = MixedRows(g, kind == kEmpty ? 0 : 3000, 400);
    std::vector<std::string> store;
    // Zero rows: the descriptor carries just the column names and widths needed for Init.
    LOAD_CONNECTION conn{"main", "db", "bob", "pw-Distinct4", -1, &t.table, in.Describe(0, 0, &store)};
    FILE* timing = tmpfile();
    LOAD_PARAMS p = Params(&conn, t.root, 3, timing);
    p.DclFlags = kDclServerTarget;
    // Restarted for each case, so the times do not depend on how many reads earlier cases made.
    g_Tick = 1000;
    CLoadTimer::SetClock(TickClock);
    int32_t rc = 0;
    std::string out;
    {
      // The inner scope destroys the loader before the peer's commands are read. The closing
      // commands would otherwise be absent, above all in kNoDone, where only the destructor can
      // send them.
      CDLoader l;
      ASSERT_TRUE(l.Init(&p, nullptr, nullptr, nullptr)) << l.GetMessage();
      if (kind == kNoDone) {
        // Leaves the load open without Stop or Done, so the rollback must come from the
        // destructor.
        l.Start();
      } else {
        Driver d;
        testing::internal::CaptureStdout();
        rc = d.Run(l, in, 1000, kind == kCancel);
        out = testing::internal::GetCapturedStdout();
      }
    }
    CLoadTimer::SetClock(nullptr);
    const std::vector<int> cmds = peer.Commands();
    const auto has = [&](int c) { return std::find(cmds.begin(), cmds.end(), c) != cmds.end(); };
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.front(), EngApiLoginCmd);
    // Logout must come last on every path, which is why the cases below look at the command just
    // before it.
    EXPECT_EQ(cmds.back(), EngApiLogoutCmd);
    switch (kind) {
      case kCommit:
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(has(EngApi3PhazeIndexCmd));
        EXPECT_EQ(cmds[cmds.size() - 2], EngApiCommitCmd);
        EXPECT_FALSE(has(EngApiRollbakCmd));
        EXPECT_EQ(ReadAll(timing), Golden("cdloader_timefile.txt"));
        break;
      case kCancel:
      case kNoDone:
        if (kind == kCancel) {
          // Only the cancelled run has a result to check; kNoDone never calls Run and rc stays 0.
          EXPECT_EQ(rc, 12);
        }
        EXPECT_FALSE(has(EngApi3PhazeIndexCmd));
        EXPECT_FALSE(has(EngApiCommitCmd));
        EXPECT_EQ(cmds[cmds.size() - 2], EngApiRollbakCmd);
        // No end before the rollback: the end would commit the load.
        EXPECT_FALSE(has(EngApi3PhazeEndCmd));
        if (kind == kCancel) {
          EXPECT_NE(ReadAll(timing).find("TOTAL TIME"), std::string::npos);  // still written
        }
        break;
      case kCommitRefused:
        EXPECT_LT(rc, 0);
        // The refused commit is followed directly by the logout, with no rollback between them.
        EXPECT_EQ(cmds[cmds.size() - 2], EngApiCommitCmd);
        break;
      case kEmpty:
        EXPECT_EQ(rc, 0);
        EXPECT_NE(out.find("Nothing to merge. The table is empty\n"), std::string::npos) << out;
        EXPECT_EQ(cmds[cmds.size() - 2], EngApiCommitCmd);
        break;
    }
    fclose(timing);
  }
}

}  // namespace cdloader_tests
