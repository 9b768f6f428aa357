// KVFIMPORT: compressed column files loaded into a table described from a
// DDL file (the login on a scripted server), written to a file target or
// spread over two file destinations; read back through the file layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/columnload/tests/dcl_fixture.h"
#include "loader/kvfdcl/kvfdcl.h"

using namespace loader;
using namespace loader::dcltesting;
using dcltest::FileExists;

namespace {

// The reading equals the number of reads since the last reset (0, 1, 2, ...), so times printed
// under this clock depend on how many reads are made and in what order, not on elapsed time.
int64_t g_Tick = 0;
int64_t TickClock() { return g_Tick++; }

class KvfImport : public ::testing::Test {
 protected:
  // The peer is built on the test's own directory, so each test starts with a fresh server and no
  // files from an earlier one.
  void SetUp() override {
    CLoaderLog::Instance().Open("", 0);
    peer_ = std::make_unique<DclPeer>(dir_.path(), std::vector<FakeRule>{{EngApiCommandCmd, "", CommandReply(0)}},
                                      nullptr, 8);
  }
  void TearDown() override {
    peer_.reset();
    // Settings cached from this test's ini must not reach the next test, which has another
    // directory and DDL file.
    CliConfigCacheReset();
  }
  // The DDL file the sessions describe their table from.
  void Ddl(const std::string& text) {
    // The DDL text is replaced by each call, while the ini below is appended to, which keeps what
    // it already holds. Both streams are temporaries that close at the end of their statement, so
    // the text is on disk before the cache is reset.
    std::ofstream(dir_.file("t.ddl")) << text;
    std::ofstream(dir_.file("corvane.ini"), std::ios::app) << "[DCL]\nDDL=" << dir_.file("t.ddl") << "\n";
    CliConfigCacheReset();
  }
  // A source file of the DDL's table: per column its domain values and tokens.
  void Source(const std::string& path, const std::vector<std::vector<std::string>>& values,
              const std::vector<std::vector<int64_t>>& tokens, const KVF_KEY* key = nullptr) {
    // The source is made through the import session itself: the session describes the table from
    // the DDL file, then each domain and its first column are sent as one data block followed by
    // an empty closing block. A failed ASSERT leaves this helper but not the calling test.
    SESSION_PARAMS s;
    s.Init("main", "db", "bob", "pw");
    DCL_TARGET target{path.c_str(), key};
    ASSERT_EQ(s.Begin(kDclKvfTarget | kDclImport | kDclBuildTable | kDclDdlFile | kDclQbd, "T", dir_.file("t.ddl").c_str(),
                      &target, 0),
              0)
        << s.szError;
    TABLE_HEADER* t = s.Table;
    // values and tokens are indexed by domain in the order of the described table, so both need an
    // entry for every domain. Just the first column of a domain is filled.
    for (int32_t d = 0; d < t->NbDomains; d++) {
      DOMAIN_HEADER v = t->pDomHdr[d];
      std::string slots;
      // Values travel in fixed slots of MaxLen bytes, filled up with NULs. A value must not be
      // longer than MaxLen, because the subtraction is unsigned and would wrap.
      for (const std::string& x : values[static_cast<size_t>(d)]) slots += x + std::string(static_cast<size_t>(v.MaxLen) - x.size(), '\0');
      v.NbEle = static_cast<int32_t>(values[static_cast<size_t>(d)].size());
      v.ChunkSize = static_cast<int32_t>(slots.size());
      // The header merely points into slots, which therefore has to live until the import calls of
      // this round are done.
      v.DataPtr = slots.data();
      DOMAIN_HEADER end = t->pDomHdr[d];
      // Same domain with no elements, no bytes and no data: this is the call that ends the domain
      // after its one block.
      end.NbEle = end.ChunkSize = 0;
      end.DataPtr = nullptr;
      ASSERT_EQ(DCL_ImportDomain(&s, &v), 0) << s.szError;
      ASSERT_EQ(DCL_ImportDomain(&s, &end), 0) << s.szError;
      // Tokens are narrowed to 32 bits to agree with the TokenSize of 4 set below. Token 0 is NULL
      // and the others number the domain's values from 1.
      std::vector<uint32_t> k(tokens[static_cast<size_t>(d)].begin(), tokens[static_cast<size_t>(d)].end());
      COLUMN_HEADER c = t->pDomHdr[d].pColHdr[0];
      c.NbRows = static_cast<int32_t>(k.size());
      c.TokenSize = 4;
      // The size is in bytes, not rows: five tokens make a chunk of 20.
      c.ChunkSize = c.NbRows * 4;
      c.DataPtr = k.data();
      COLUMN_HEADER close = t->pDomHdr[d].pColHdr[0];
      close.NbRows = close.ChunkSize = 0;
      close.TokenSize = 4;
      close.DataPtr = nullptr;
      ASSERT_EQ(DCL_ImportColumn(&s, &c), 0) << s.szError;
      ASSERT_EQ(DCL_ImportColumn(&s, &close), 0) << s.szError;
    }
    // The session's output is captured and dropped. EXPECT is used until the capture ends, since
    // an early return would leave it running and gtest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.Index(1), 0);
    EXPECT_EQ(s.Commit(), 0);
    EXPECT_EQ(s.End(0), 0);
    testing::internal::GetCapturedStdout();
  }
  // What ReadBack found in a file: the values of the column's domain in stored order, and its raw
  // tokens, widened to 64 bits so that they compare directly with what Source was given.
  struct Column {
    std::vector<std::string> values;
    std::vector<int64_t> tokens;
  };
  // Looks the column up by name, then reads its domain's blocks and after them its token blocks.
  // The file is opened without a key, so it suits targets written without one.
  Column ReadBack(const std::string& path, const char* name) {
    CCLRF f;
    Column out;
    EXPECT_TRUE(f.Open(path.c_str(), nullptr)) << f.GetMessage();
    int32_t d = -1, c = -1;
    // This also catches a file that failed to open and has no header; the caller then gets an
    // empty Column along with the recorded failure.
    if (!f.Header() || !f.Header()->FindColumn(name, &d, &c)) {
      ADD_FAILURE() << name;
      return out;
    }
    // ReadBlock is not told the buffer's size, so the buffer must hold the largest block. A full
    // chunk of 262,144 four-byte tokens takes 1 MiB of these 2 MiB.
    std::vector<char> block(2 << 20);
    const int32_t nd = f.OpenDomain(d);
    for (int32_t b = 0; b < nd; ++b) {
      const int32_t len = f.ReadBlock(b, block.data());
      // Unlike the padded slots given to the import, stored values are packed one after another,
      // each with its NUL: "ant" at 0, "bee" at 4, "cat" at 8. A length of zero or less adds
      // nothing.
      for (int32_t at = 0; at < len; at += static_cast<int32_t>(strlen(block.data() + at)) + 1)
        out.values.emplace_back(block.data() + at);
    }
    f.CloseData();
    const int32_t nc = f.OpenColumn(d, c);
    for (int32_t b = 0; b < nc; ++b) {
      const int32_t len = f.ReadBlock(b, block.data());
      const auto* t = reinterpret_cast<const uint32_t*>(block.data());
      // A negative length from a failed read counts as no tokens, so the end pointer never falls
      // before the start.
      out.tokens.insert(out.tokens.end(), t, t + std::max(len, 0) / 4);
    }
    f.CloseData();
    return out;
  }
  // Runs the load under test into a file target and returns its result code; the row count comes
  // back through rows.
  int32_t Load(std::vector<std::string> paths, const std::string& target, int64_t* rows, FILE* timing = nullptr) {
    std::vector<KVF_SOURCE> sources;
    // The sources keep bare pointers into the strings of paths. That parameter is this function's
    // own copy and outlives the load call.
    for (const std::string& p : paths) sources.push_back(KVF_SOURCE{p.c_str(), {}, 0, 0});
    return LoadKVFFiles(sources.data(), static_cast<int32_t>(sources.size()), "main", "db", "bob", "pw", "T", timing, 0,
                        0, kDclKvfTarget, target.c_str(), 2, rows);
  }
  // Declared before peer_, so it is destroyed after it: the directory outlasts the server that was
  // given its path.
  TempDir dir_;
  std::unique_ptr<DclPeer> peer_;
};

// A file into a file target, two readers: every value and token arrives;
// the phase timing lines and the totals follow the test clock.
TEST_F(KvfImport, FileIntoAFileTarget) {
  Ddl("CREATE DOMAIN DK VARCHAR(8); CREATE DOMAIN DC VARCHAR(8); CREATE TABLE T (K DK, C DC);");
  const std::string src = dir_.file("src.kvf"), out = dir_.file("out.kvf");
  // Row by row the tokens read ant/y, bee/y, cat/x, NULL/NULL, cat/x, so the load has to carry
  // repeated values and a NULL in both columns.
  Source(src, {{"ant", "bee", "cat"}, {"x", "y"}}, {{1, 2, 3, 0, 3}, {2, 2, 1, 0, 1}});
  FILE* timing = tmpfile();
  // The counter is set to 0 and installed after Source has run, so the golden times start with the
  // load itself.
  g_Tick = 0;
  CLoadTimer::SetClock(TickClock);
  // Starting at -1 means a load that never stores its count cannot pass the check for 5.
  int64_t rows = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Load({src}, out, &rows, timing), 0);
  const std::string text = testing::internal::GetCapturedStdout();
  CLoadTimer::SetClock(nullptr);
  EXPECT_EQ(rows, 5);
  // The messages are searched for one by one, which leaves their relative order unchecked; the
  // closing line alone is tied to its place, as the last 26 characters.
  EXPECT_NE(text.find("\nThe source: " + src + "; Table: T\nRows: 5, Columns: 2, Domains: 2\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Domain DK has been loaded\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Column C has been loaded\n"), std::string::npos) << text;
  EXPECT_NE(text.find("5 rows loaded\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 26), "Successfully loaded data.\n");
  Column k = ReadBack(out, "K"), c = ReadBack(out, "C");
  EXPECT_EQ(k.values, (std::vector<std::string>{"ant", "bee", "cat"}));
  EXPECT_EQ(k.tokens, (std::vector<int64_t>{1, 2, 3, 0, 3}));
  EXPECT_EQ(c.values, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(c.tokens, (std::vector<int64_t>{2, 2, 1, 0, 1}));
  // The load wrote through this same stream, so it has to be wound back before reading. Closing it
  // also removes the temporary file.
  rewind(timing);
  std::string phases;
  for (int ch; (ch = fgetc(timing)) != EOF;) phases += static_cast<char>(ch);
  fclose(timing);
  // Index 0 after the file and one index phase at the end: the server
  // asks for many loads in one transaction.
  std::string golden = ReadWholeFile(std::string(KVFIMPORT_GOLDEN_DIR) + "/kvfimport_phases.txt");
  // The golden text names the source as <src>, because the temporary path differs from run to run.
  // Everything else must match exactly.
  for (size_t at; (at = golden.find("<src>")) != std::string::npos;) golden.replace(at, 5, src);
  EXPECT_EQ(phases, golden);
}

// A target column the file lacks: nullable, loaded as NULL tokens (its
// domain empty); NOT NULL, refused before loading. A file column the
// target lacks is not loaded.
TEST_F(KvfImport, MissingAndExtraColumns) {
  Ddl("CREATE DOMAIN DK VARCHAR(8); CREATE DOMAIN DC VARCHAR(8); CREATE TABLE T (K DK, C DC);");
  const std::string src = dir_.file("src.kvf");
  Source(src, {{"a", "b"}, {"z"}}, {{1, 2, 1}, {1, 0, 1}});
  // The source file is already written, so rewriting the DDL changes the target alone: the file
  // has K and C, the table K and N.
  Ddl("CREATE DOMAIN DK VARCHAR(8); CREATE DOMAIN DN VARCHAR(8); CREATE TABLE T (K DK, N DN);");
  int64_t rows = -1;
  const std::string out = dir_.file("out.kvf");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Load({src}, out, &rows), 0);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("Warning: The source column C is not present in the target table, so it will not be loaded\n"),
            std::string::npos)
      << text;
  Column n = ReadBack(out, "N");
  EXPECT_TRUE(n.values.empty());
  // One NULL token for each of the source's three rows, so N stays in step with K.
  EXPECT_EQ(n.tokens, (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(ReadBack(out, "K").tokens, (std::vector<int64_t>{1, 2, 1}));
  {
    CCLRF f;
    ASSERT_TRUE(f.Open(out.c_str(), nullptr));
    int32_t d, c;
    EXPECT_FALSE(f.Header()->FindColumn("C", &d, &c));  // nor its domain
    // DK and DN: the empty domain of the missing column is still written, while that of the
    // unloaded C is not.
    EXPECT_EQ(f.Header()->domainCount, 2);
  }

  Ddl("CREATE DOMAIN DK VARCHAR(8); CREATE DOMAIN DN VARCHAR(8); CREATE TABLE T (K DK, N DN NOT NULL);");
  const std::string refused = dir_.file("refused.kvf");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // rows is not reset before this call, so the 0 expected below has to come from the refused load
  // itself.
  EXPECT_EQ(Load({src}, refused, &rows), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("ERROR: The column N in the target table T is not present in the source " + src +
                     ".\nIt is also not nullable and cannot be populated with NULLs.\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(rows, 0);
  EXPECT_FALSE(FileExists(refused));
}

// 262,145 rows: a chunk of 262,144 tokens and one of 1, in order.
TEST_F(KvfImport, ChunkBoundary) {
  Ddl("CREATE TABLE T (K VARCHAR(8));");
  const std::string src = dir_.file("src.kvf"), out = dir_.file("out.kvf");
  std::vector<int64_t> tokens(262145);
  // Tokens run 0, 1, 2, 0, ... and 262,144 is not a multiple of 3: the first chunk ends with 0 and
  // the lone token of the second is 1. Swapping the chunks or dropping a token would break the
  // pattern.
  for (size_t i = 0; i < tokens.size(); i++) tokens[i] = static_cast<int64_t>(i % 3);
  Source(src, {{"a", "b"}}, {tokens});
  int64_t rows = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Load({src}, out, &rows), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rows, 262145);
  EXPECT_EQ(ReadBack(out, "K").tokens, tokens);
}

// A file target with two sources is refused before the session begins; a
// source opened with the wrong key gives the file layer's message and a
// rollback.
TEST_F(KvfImport, RefusedSources) {
  Ddl("CREATE TABLE T (K VARCHAR(8));");
  const std::string src = dir_.file("src.kvf"), out = dir_.file("out.kvf");
  KVF_KEY key{};
  // Sixteen distinct bytes, matching the 128 bits set below.
  for (int i = 0; i < 16; i++) key.key[i] = static_cast<uint8_t>(i + 1);
  key.bits = 128;
  Source(src, {{"a"}}, {{1, 1}}, &key);
  int64_t rows = -1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The same path twice still counts as two sources. The whole of stderr is compared, so this
  // message must be the only one.
  EXPECT_EQ(Load({src, src}, out, &rows), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: Cannot load to kvf file: " + out + " from multiple sources: " + src + ", " + src + "\n");
  testing::internal::GetCapturedStdout();

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Load({src}, out, &rows), -1);  // no key given
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
  // the rest of the message is left open.
  EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
  EXPECT_EQ(rows, 0);
  EXPECT_FALSE(FileExists(out));
}

// Two files into a server: with many loads in one transaction (the
// server's greeting says so) index 0 after each file and one index phase at
// the end; without, an index phase after each file. One commit either way.
TEST_F(KvfImport, TwoFilesIntoAServer) {
  for (const bool many : {true, false}) {
    SCOPED_TRACE(many);
    // The old peer is gone before the new one is built on the same directory; assignment alone
    // would have both alive for a moment.
    peer_.reset();
    FakeGreeting greeting;
    // The two values differ in the single bit 0x04, and that is all that differs between the two
    // runs.
    greeting.features13 = many ? 0x4C : 0x48;
    peer_ = std::make_unique<DclPeer>(dir_.path(),
                                      std::vector<FakeRule>{{EngApiCommandCmd, "", CommandReply(0)},
                                                            {EngApi3PhazeBeginCmd, "", LoadBeginReply({1})},
                                                            {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)},
                                                            {EngApi3PhazeTokensCmd, "", DoneReply(EngApi3PhazeTokensCmd)}},
                                      nullptr, 8, greeting);
    Ddl("CREATE DOMAIN DK VARCHAR(8); CREATE TABLE T (K DK);");
    const std::string a = dir_.file("a.kvf"), b = dir_.file("b.kvf");
    Source(a, {{"a", "b"}}, {{1, 2, 0}});
    // Tokens number the values of their own file: 1 is "a" in the first file and "c" here. The row
    // total is 3 + 2 = 5.
    Source(b, {{"c"}}, {{1, 1}});
    std::vector<KVF_SOURCE> sources{{a.c_str(), {}, 0, 0}, {b.c_str(), {}, 0, 0}};
    int64_t rows = 0;
    testing::internal::CaptureStdout();
    // No target flag and no path are given, so this load goes to the server rather than to a file.
    EXPECT_EQ(LoadKVFFiles(sources.data(), 2, "main", "db", "bob", "pw", "T", nullptr, 0, 0, 0, nullptr, 1, &rows), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rows, 5);
    const std::vector<int> cmds = peer_->Commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), EngApi3PhazeIndexCmd), many ? 1 : 2);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), EngApiCommitCmd), 1);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), EngApiRollbakCmd), 0);
    // One token command per file, as each file has a single column that fits in one chunk.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), EngApi3PhazeTokensCmd), 2);
  }
}

// One file over two file destinations by ROUND ROBIN.
TEST_F(KvfImport, PartitionedIntoTwoFiles) {
  Ddl("CREATE TABLE T (K VARCHAR(8));");
  const std::string src = dir_.file("src.kvf");
  Source(src, {{"a", "b", "c"}}, {{1, 2, 3, 1, 2}});
  SESSION_PARAMS described;
  described.Init("main", "db", "bob", "pw");
  // This session only supplies the table description. It stays open until the end of the test,
  // because both destinations point at its table.
  ASSERT_EQ(described.Begin(kDclImport | kDclBuildTable | kDclDdlFile | kDclQbd, "T", dir_.file("t.ddl").c_str(), nullptr, 0), 0);
  const std::string paths[] = {dir_.file("p0.kvf"), dir_.file("p1.kvf")};
  auto dests = std::make_unique<CPartDestination[]>(2);
  for (int32_t i = 0; i < 2; i++) {
    dests[i].m_nDest = i;
    dests[i].m_nKind = kPartDestKvf;
    dests[i].m_Session.Table = described.Table;
    dests[i].m_Params.szKVFPath = paths[i].c_str();
  }
  CDataPartitioner p(2);
  p.SetRoundRobin(true);
  // The destinations use the table handed to them (kDclCallerTable) instead of building one from
  // the DDL file.
  p.SetDclFlags(kDclKvfTarget | kDclImport | kDclCallerTable | kDclQbd);
  // Ownership of the array moves to the partitioner, and dests is null from here on.
  p.SetDestinations(std::move(dests), 2, nullptr);
  KVF_SOURCE source{src.c_str(), {}, 0, 0};
  int64_t rows = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadKVFPartitioned(&source, nullptr, 3, &rows, &p), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rows, 5);
  // Rows are dealt in turn: rows 0, 2 and 4 with tokens 1, 3, 2 go to the first file, rows 1 and 3
  // with tokens 2, 1 to the second.
  EXPECT_EQ(ReadBack(paths[0], "K").tokens, (std::vector<int64_t>{1, 3, 2}));
  EXPECT_EQ(ReadBack(paths[1], "K").tokens, (std::vector<int64_t>{2, 1}));
  // The second file gets the full domain although no row of it uses "c", so the source's token
  // numbers stay valid without renumbering.
  EXPECT_EQ(ReadBack(paths[1], "K").values, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(described.End(0), 0);
}

}  // namespace
