// The partitioned load: domains to every destination, columns split by the
// destination index, over compressed column files, sessions without a
// target and scripted servers; one failing destination stops them all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "client/library/support/cliinternal.h"
#include "client/library/engapi.h"
#include "client/tests/support_helpers.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/columnload/tests/dcl_fixture.h"
#include "loader/kvfdcl/kvfdcl.h"

using namespace loader;
using namespace loader::dcltesting;
using dcltest::FileExists;
using dcltest::TestTable;

namespace {

constexpr int32_t kKvfFlags = kDclKvfTarget | kDclImport | kDclCallerTable | kDclQbd;        // 0x20020A
constexpr int32_t kServerFlags = kDclServerTarget | kDclImport | kDclCallerTable | kDclQbd;  // 0x10020A
constexpr int32_t kNoTargetFlags = kDclImport | kDclCallerTable;

TestTable OneColumn() { return TestTable({{"D", 8, 0, kCollBinary, {{"K", 6, 1}}}}); }

// The loader trace at FINEST in a file of its own; Lines() gives the texts
// of the lines that match.
class LoaderTrace {
 public:
  LoaderTrace() {
    CLoaderLog::Instance().ResetForTests();
    CLoaderLog::Instance().Open(dir_.file("trace.log").c_str(), kTraceFinest);
  }
  ~LoaderTrace() {
    CLoaderLog::Instance().ResetForTests();
    CLoaderLog::Instance().Open("", 0);
  }
  std::vector<std::string> Lines(const std::string& pattern) {
    std::ifstream in(dir_.file("trace.log"));
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (std::string line; std::getline(in, line);) {
      const size_t a = line.find('|', line.find('|', line.find('|') + 1) + 1);
      const size_t b = line.rfind('|');
      const std::string text = line.substr(a + 1, b - a - 1);
      if (std::regex_search(text, re)) out.push_back(text);
    }
    return out;
  }

 private:
  TempDir dir_;
};

class Partitioned : public ::testing::Test {
 protected:
  void SetUp() override {
    CLoaderLog::Instance().Open("", 0);
    std::ofstream(dir_.file("corvane.ini")) << "[DCL]\n";
    env_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
    CliConfigCacheReset();
  }
  void TearDown() override {
    env_.reset();
    CliConfigCacheReset();
  }
  // n destinations of one kind over copies of the table's description.
  std::unique_ptr<CPartDestination[]> Destinations(int32_t n, int32_t kind, TestTable& t) {
    auto d = std::make_unique<CPartDestination[]>(static_cast<size_t>(n));
    paths_.clear();
    for (int32_t i = 0; i < n; i++) paths_.push_back(dir_.file("dest" + std::to_string(i) + ".kvf"));
    for (int32_t i = 0; i < n; i++) {
      d[i].m_nDest = i;
      d[i].m_nKind = kind;
      if (kind == kPartDestServer) d[i].m_Session.Init("main", "db", "bob", "pw-Part9");  // zeroes the record
      d[i].m_Session.Table = t.Table();
      d[i].m_Params.szKVFPath = kind == kPartDestKvf ? paths_[static_cast<size_t>(i)].c_str() : nullptr;
      d[i].m_Params.Flags = kNoTargetFlags;
    }
    return d;
  }
  std::unique_ptr<CPartDestIdx> Index(const std::vector<int32_t>& rows) {
    auto index = std::make_unique<CPartDestIdx>();
    EXPECT_TRUE(index->StartSetIdx(dir_.file("partindex" + std::to_string(n_++) + ".tmp").c_str()));
    for (int32_t v : rows) index->SetIdx(v);
    EXPECT_GE(index->StopSetIdx(), 0);
    return index;
  }
  std::vector<int64_t> FileTokens(size_t dest) {
    CCLRF f;
    EXPECT_TRUE(f.Open(paths_[dest].c_str(), nullptr)) << f.GetMessage();
    std::vector<int64_t> out;
    std::vector<uint32_t> block((2 << 20) / 4);
    const int32_t n = f.OpenColumn(0, 0);
    for (int32_t b = 0; b < n; ++b) {
      const int32_t len = f.ReadBlock(b, block.data());
      out.insert(out.end(), block.begin(), block.begin() + std::max(len, 0) / 4);
    }
    f.CloseData();
    return out;
  }
  std::vector<std::string> FileValues(size_t dest) {
    CCLRF f;
    EXPECT_TRUE(f.Open(paths_[dest].c_str(), nullptr)) << f.GetMessage();
    std::vector<std::string> out;
    std::vector<char> block(2 << 20);
    const int32_t n = f.OpenDomain(0);
    for (int32_t b = 0; b < n; ++b) {
      const int32_t len = f.ReadBlock(b, block.data());
      for (int32_t at = 0; at < len; at += static_cast<int32_t>(strlen(block.data() + at)) + 1)
        out.emplace_back(block.data() + at);
    }
    f.CloseData();
    return out;
  }
  TempDir dir_;
  std::unique_ptr<EnvScope> env_;
  std::vector<std::string> paths_;
  int n_ = 0;
};

// Two files by ROUND ROBIN over 5 rows: rows 0, 2, 4 and 1, 3, each column
// closed by its empty end marker; both files hold every domain value.
TEST_F(Partitioned, RoundRobinIntoFiles) {
  TestTable t = OneColumn();
  LoaderTrace trace;
  CDataPartitioner p(2);
  p.SetRoundRobin(true);
  p.SetDclFlags(kKvfFlags);
  EXPECT_EQ(p.SetDestinations(Destinations(2, kPartDestKvf, t), 2, std::make_unique<CPartDestIdx>()), 2);
  ASSERT_EQ(p.Begin(0, nullptr, "T"), 0) << p.GetDestination(0)->m_szError;
  DOMAIN_HEADER v = t.DomainChunk(0, {"ant", "bee", "cat"}), end = t.DomainChunk(0, {});
  COLUMN_HEADER k = t.ColumnChunk(0, 0, {1, 2, 3, 3, 0}), close = t.ColumnChunk(0, 0, {});
  EXPECT_EQ(p.ImportDom(&v), 0);
  EXPECT_EQ(p.ImportDom(&end), 0);
  EXPECT_EQ(p.ImportCol(&k), 0);
  EXPECT_EQ(p.ImportCol(&close), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.IndexAndCommit(1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 13), "\nIndexing...\n");
  EXPECT_EQ(p.End(), 0);
  EXPECT_EQ(p.LiveBlocks(), 0);
  EXPECT_EQ(FileTokens(0), (std::vector<int64_t>{1, 3, 0}));
  EXPECT_EQ(FileTokens(1), (std::vector<int64_t>{2, 3}));
  for (size_t d = 0; d < 2; d++) EXPECT_EQ(FileValues(d), (std::vector<std::string>{"ant", "bee", "cat"}));
  const auto sends = trace.Lines("^DCL_ImportColumn\\(K\\) for destination: 1\\(.*\\), NbRows");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_NE(sends[0].find("NbRows=2, ChunkSize=8"), std::string::npos) << sends[0];
  EXPECT_NE(sends[1].find("NbRows=0, ChunkSize=0"), std::string::npos) << sends[1];
}

// Files by the index where destination 2 gets no row: a file cannot hold
// none, so it gets no file (an earlier load's file at its path goes) and the
// others commit. A destination whose file fails to be completed fails the
// load: it was reported as a success, with whichever files were done first.
TEST_F(Partitioned, FileDestinationWithoutRowsAndAFailedFile) {
  TestTable t = OneColumn();
  for (bool fail : {false, true}) {
    CDataPartitioner p(2);
    p.SetDclFlags(kKvfFlags);
    p.SetDestinations(Destinations(3, kPartDestKvf, t), 3, Index({0, 1, 1, 0}));
    std::ofstream(paths_[2]) << "an earlier load";
    // A folder that is not empty at the path: the finished file cannot take it.
    if (fail) {
      std::filesystem::remove(paths_[1]);
      std::filesystem::create_directories(paths_[1] + "/x");
    }
    ASSERT_EQ(p.Begin(0, nullptr, "T"), 0) << p.GetDestination(0)->m_szError;
    DOMAIN_HEADER v = t.DomainChunk(0, {"ant", "bee"}), end = t.DomainChunk(0, {});
    COLUMN_HEADER k = t.ColumnChunk(0, 0, {1, 2, 2, 1}), close = t.ColumnChunk(0, 0, {});
    EXPECT_EQ(p.ImportDom(&v), 0);
    EXPECT_EQ(p.ImportDom(&end), 0);
    EXPECT_EQ(p.ImportCol(&k), 0);
    EXPECT_EQ(p.ImportCol(&close), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int32_t rc = p.IndexAndCommit(1);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.End(), 0);
    EXPECT_EQ(p.LiveBlocks(), 0);
    if (fail) {
      EXPECT_EQ(rc, -1) << out;
      std::filesystem::remove_all(paths_[1]);
      continue;
    }
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("\nDestination 2(" + paths_[2] + ") received no rows: no file written.\n"), std::string::npos)
        << out;
    EXPECT_FALSE(FileExists(paths_[2]));
    EXPECT_FALSE(FileExists(paths_[2] + ".tmp"));
    EXPECT_EQ(FileTokens(0), (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(FileTokens(1), (std::vector<int64_t>{2, 2}));
  }
}

// 600,000 rows all to destination 1 of 3 by the index: 524,288 + 75,712 and
// the end marker there, only the end marker elsewhere. A domain chunk of
// exactly 2 MiB goes as one chunk; only the empty call ends the domain.
TEST_F(Partitioned, ChunksSplitAtTheBuffer) {
  TestTable t = OneColumn();
  LoaderTrace trace;
  CDataPartitioner p(2);
  p.SetDclFlags(kNoTargetFlags);
  std::vector<int32_t> rows(600000, 1);
  p.SetDestinations(Destinations(3, kPartDestKvf, t), 3, Index(rows));  // sessions with neither target
  ASSERT_EQ(p.Begin(0, nullptr, nullptr), 0) << p.GetDestination(0)->m_szError;
  std::vector<std::string> values;
  char text[16];
  for (int32_t i = 0; i < 262144; i++) {
    snprintf(text, sizeof text, "%07d", i);
    values.emplace_back(text);
  }
  DOMAIN_HEADER v = t.DomainChunk(0, values), end = t.DomainChunk(0, {});
  ASSERT_EQ(v.ChunkSize, 2 << 20);
  EXPECT_EQ(p.ImportDom(&v), 0);
  EXPECT_EQ(p.ImportDom(&end), 0);
  std::vector<int64_t> tokens(600000);
  for (size_t i = 0; i < tokens.size(); i++) tokens[i] = static_cast<int64_t>(i % 262144) + 1;
  COLUMN_HEADER k = t.ColumnChunk(0, 0, tokens), close = t.ColumnChunk(0, 0, {});
  EXPECT_EQ(p.ImportCol(&k), 0);
  EXPECT_EQ(p.ImportCol(&close), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.IndexAndCommit(1), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.End(), 0);
  EXPECT_EQ(p.LiveBlocks(), 0);
  for (int32_t d = 0; d < 3; d++) {
    SCOPED_TRACE(d);
    const std::string at = "for destination: " + std::to_string(d) + "\\(.*\\), ";
    std::vector<std::string> cols, doms;
    for (const std::string& l : trace.Lines("^DCL_ImportColumn\\(K\\) " + at + "NbRows"))
      cols.push_back(std::regex_replace(l, std::regex(".*(NbRows=[0-9]+).*"), "$1"));
    for (const std::string& l : trace.Lines("^DCL_ImportDomain\\(D\\) " + at + "NbEle"))
      doms.push_back(std::regex_replace(l, std::regex(".*(NbEle=[0-9]+).*(ChunkIdx=[0-9]+).*"), "$1 $2"));
    if (d == 1)
      EXPECT_EQ(cols, (std::vector<std::string>{"NbRows=524288", "NbRows=75712", "NbRows=0"}));
    else
      EXPECT_EQ(cols, (std::vector<std::string>{"NbRows=0"}));
    EXPECT_EQ(doms, (std::vector<std::string>{"NbEle=262144 ChunkIdx=0", "NbEle=0 ChunkIdx=1"}));
    EXPECT_EQ(p.GetDestination(d)->m_nDclResult, 0);
  }
}

// A domain whose first chunk is empty: one end marker each, no data. A
// later column chunk larger than the first still fits.
TEST_F(Partitioned, EmptyDomainLargerChunkAndWideTokens) {
  TestTable t = TestTable({{"D", 8, 0, kCollBinary, {{"K", 6, 1}}}, {"E", 8, 0, kCollBinary, {{"L", 6, 1}}}});
  LoaderTrace trace;
  CDataPartitioner p(1);
  p.SetDclFlags(kNoTargetFlags);
  p.SetDestinations(Destinations(2, kPartDestKvf, t), 2, Index({0, 1, 1, 0, 0, 0, 1}));
  ASSERT_EQ(p.Begin(0, nullptr, nullptr), 0);
  DOMAIN_HEADER v = t.DomainChunk(0, {"a", "b"}), end = t.DomainChunk(0, {}), empty = t.DomainChunk(1, {});
  EXPECT_EQ(p.ImportDom(&v), 0);
  EXPECT_EQ(p.ImportDom(&end), 0);
  EXPECT_EQ(p.ImportDom(&empty), 0);
  COLUMN_HEADER k1 = t.ColumnChunk(0, 0, {1, 2}), k2 = t.ColumnChunk(0, 0, {2, 2, 1, 1, 2}),
                close = t.ColumnChunk(0, 0, {});
  EXPECT_EQ(p.ImportCol(&k1), 0);
  EXPECT_EQ(p.ImportCol(&k2), 0);
  EXPECT_EQ(p.ImportCol(&close), 0);
  COLUMN_HEADER l = t.ColumnChunk(1, 0, {0, 0, 0, 0, 0, 0, 0}), lclose = t.ColumnChunk(1, 0, {});
  EXPECT_EQ(p.ImportCol(&l), 0);
  EXPECT_EQ(p.ImportCol(&lclose), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.IndexAndCommit(1), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.End(), 0);
  EXPECT_EQ(p.LiveBlocks(), 0);
  EXPECT_EQ(trace.Lines("^DCL_ImportDomain\\(E\\) for destination: [01]\\(.*\\), NbEle=0, ChunkSize=0, ChunkIdx=0, "
                        "pDomData=(\\(nil\\)|0)$").size(), 2u);
  std::vector<std::string> rows;
  for (const std::string& l : trace.Lines("^DCL_ImportColumn\\(K\\) for destination: 0\\(.*\\), NbRows"))
    rows.push_back(std::regex_replace(l, std::regex(".*(NbRows=[0-9]+).*"), "$1"));
  EXPECT_EQ(rows, (std::vector<std::string>{"NbRows=4", "NbRows=0"}));
}

// Eight-byte tokens are refused: by the description before any session
// begins, and in a chunk, which stops the load.
TEST_F(Partitioned, WideTokensAreRefused) {
  TestTable t = OneColumn();
  for (int32_t refusedBy : {0, 1}) {
    SCOPED_TRACE(refusedBy);
    t.Column(0, 0).TokenSize = refusedBy == 0 ? 8 : 4;
    CDataPartitioner p(2);
    p.SetDclFlags(kNoTargetFlags);
    p.SetDestinations(Destinations(2, kPartDestKvf, t), 2, Index({0, 1}));
    testing::internal::CaptureStderr();
    if (refusedBy == 0) {
      EXPECT_EQ(p.Begin(0, nullptr, nullptr), kDclFailure);
      EXPECT_EQ(p.GetDestination(0)->m_Session.Handle, nullptr);
    } else {
      ASSERT_EQ(p.Begin(0, nullptr, nullptr), 0);
      COLUMN_HEADER wide = t.ColumnChunk(0, 0, {1, 1}, 8);
      EXPECT_EQ(p.ImportCol(&wide), -1);
      EXPECT_TRUE(p.TransferFailed());
      testing::internal::CaptureStdout();
      EXPECT_EQ(p.IndexAndCommit(1), 0);  // files only: nothing to roll back
      testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Partitioned load supports 4-byte tokens only\n");
    EXPECT_EQ(p.End(), 0);
  }
}

// Ended without IndexAndCommit or Rollback: the send threads stop at their
// closed queues, what they had not sent is dropped, the pool ends empty.
TEST_F(Partitioned, EndWithoutIndexStopsTheThreads) {
  TestTable t = OneColumn();
  CDataPartitioner p(2);
  p.SetRoundRobin(true);
  p.SetDclFlags(kNoTargetFlags);
  p.SetDestinations(Destinations(2, kPartDestKvf, t), 2, nullptr);
  ASSERT_EQ(p.Begin(0, nullptr, nullptr), 0);
  DOMAIN_HEADER v = t.DomainChunk(0, {"a", "b"}), end = t.DomainChunk(0, {});
  EXPECT_EQ(p.ImportDom(&v), 0);
  EXPECT_EQ(p.ImportDom(&end), 0);
  COLUMN_HEADER k = t.ColumnChunk(0, 0, std::vector<int64_t>(1200000, 1));  // one full buffer each
  EXPECT_EQ(p.ImportCol(&k), 0);
  EXPECT_EQ(p.End(), 0);
  EXPECT_EQ(p.LiveBlocks(), 0);
}

// Begin failing on destination 1 of 3 returns its result: destination 0
// stays begun, no send thread starts.
TEST_F(Partitioned, BeginFailsOnOneDestination) {
  TestTable t = OneColumn();
  CDataPartitioner p(2);
  p.SetDclFlags(kKvfFlags);
  auto d = Destinations(3, kPartDestKvf, t);
  d[1].m_Params.szKVFPath = nullptr;
  p.SetDestinations(std::move(d), 3, nullptr);
  EXPECT_EQ(p.Begin(0, nullptr, nullptr), kDclFailure);
  EXPECT_NE(p.GetDestination(0)->m_Session.Handle, nullptr);
  EXPECT_EQ(p.GetDestination(1)->m_nResult, kDclFailure);
  EXPECT_STREQ(p.GetDestination(1)->m_szError, "KVF path not provided");
  EXPECT_EQ(p.GetDestination(2)->m_Session.Handle, nullptr);
  EXPECT_EQ(p.GetDestination(0)->m_pQueue, nullptr);
  EXPECT_EQ(p.End(), 0);
  EXPECT_EQ(p.GetDestination(0)->m_Session.Handle, nullptr);
  for (const std::string& path : paths_) EXPECT_FALSE(FileExists(path));
}

std::vector<FakeRule> LoadRules() {
  return {{EngApi3PhazeBeginCmd, "", LoadBeginReply({1})},
          {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)}};
}

int32_t Count(const std::vector<int>& cmds, int c) {
  return static_cast<int32_t>(std::count(cmds.begin(), cmds.end(), c));
}

// The domain and a column; with failing, waits (bounded) until a destination
// has stopped the transfer: every import after it is refused.
void Feed(CDataPartitioner& p, TestTable& t, int32_t rows, bool failing) {
  DOMAIN_HEADER v = t.DomainChunk(0, {"a", "b"}), end = t.DomainChunk(0, {});
  EXPECT_EQ(p.ImportDom(&v), 0);
  EXPECT_EQ(p.ImportDom(&end), 0);
  std::vector<int64_t> tokens(static_cast<size_t>(rows), 1);
  COLUMN_HEADER k = t.ColumnChunk(0, 0, tokens), close = t.ColumnChunk(0, 0, {});
  EXPECT_EQ(p.ImportCol(&k), 0);
  const int32_t closed = p.ImportCol(&close);
  if (!failing) {
    EXPECT_EQ(closed, 0);
    return;
  }
  for (int i = 0; !p.TransferFailed() && i < 5000; i++) usleep(1000);
  ASSERT_TRUE(p.TransferFailed());
  DOMAIN_HEADER later = t.DomainChunk(0, {"c"});
  later.DomID = 7;
  EXPECT_EQ(p.ImportDom(&later), -1);
}

// A DCL failure in one of three servers stops them all: nothing is indexed
// or committed, every destination is rolled back with its report.
TEST_F(Partitioned, OneFailingServerRollsBackAll) {
  TestTable t = OneColumn();
  std::atomic<int> tokens{0};
  DclPeer peer(dir_.path(), LoadRules(), [&](const FakePacket& r) {
    if (r.command == EngApi3PhazeTokensCmd)
      return tokens++ == 0 ? RefusalReply(r.command, -1, "22003", "token refused") : DoneReply(r.command);
    return StandardReply(r);
  }, 3);
  CDataPartitioner p(2);
  p.SetRoundRobin(true);
  p.SetDclFlags(kServerFlags);
  p.SetDestinations(Destinations(3, kPartDestServer, t), 3, nullptr);
  ASSERT_EQ(p.Begin(0, nullptr, nullptr), 0) << p.GetDestination(0)->m_szError;
  Feed(p, t, 30, true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.IndexAndCommit(1), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(p.TransferFailed());
  EXPECT_EQ(p.End(), 0);
  EXPECT_EQ(p.LiveBlocks(), 0);
  const std::vector<int> cmds = peer.Commands();
  EXPECT_EQ(Count(cmds, EngApi3PhazeIndexCmd), 0);
  EXPECT_EQ(Count(cmds, EngApiCommitCmd), 0);
  EXPECT_EQ(Count(cmds, EngApiRollbakCmd), 3);
  size_t reports = 0;
  for (size_t at = 0; (at = out.find("\nError with partition (MAIN, db): \n", at)) != std::string::npos; at++) reports++;
  EXPECT_EQ(reports, 3u) << out;
  EXPECT_NE(out.find("    ErrNo     = -1\n    Error Msg = "), std::string::npos) << out;
  EXPECT_NE(out.find("token refused"), std::string::npos) << out;
}

// A commit refused by destination 2 of 4: 0 and 1 stay committed, 2 and 3
// are rolled back, and the report names them.
TEST_F(Partitioned, CommitFailureNamesTheCommitted) {
  TestTable t = OneColumn();
  std::atomic<int> commits{0};
  std::vector<FakeRule> rules = LoadRules();
  rules.push_back({EngApi3PhazeTokensCmd, "", DoneReply(EngApi3PhazeTokensCmd)});
  DclPeer peer(dir_.path(), rules, [&](const FakePacket& r) {
    if (r.command == EngApiCommitCmd && commits++ == 2)
      return RefusalReply(r.command, -1, "40001", "no commit");
    return StandardReply(r);
  }, 4);
  CDataPartitioner p(2);
  p.SetRoundRobin(true);
  p.SetDclFlags(kServerFlags);
  p.SetDestinations(Destinations(4, kPartDestServer, t), 4, nullptr);
  ASSERT_EQ(p.Begin(0, nullptr, nullptr), 0) << p.GetDestination(0)->m_szError;
  Feed(p, t, 8, false);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.IndexAndCommit(1), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nIndexing...\n\nCommiting...\n");
  EXPECT_EQ(err, "ERROR: DCL_Commit for destination 2(MAIN) failed (-1). Destinations committed: 0, 1; rolled back: 2, 3\n");
  EXPECT_EQ(p.End(), 0);
  const std::vector<int> cmds = peer.Commands();
  EXPECT_EQ(Count(cmds, EngApi3PhazeIndexCmd), 4);
  EXPECT_EQ(Count(cmds, EngApiCommitCmd), 3);
  EXPECT_EQ(Count(cmds, EngApiRollbakCmd), 2);
}

}  // namespace
