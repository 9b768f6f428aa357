// The partition rules over rows and over compressed column files, and the
// destination index file with its per-thread read windows.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/tests/dcl_fixture.h"
#include "loader/kvfdcl/kvfdcl.h"
#include "loader/script/enf.h"

using namespace loader;
using dcltest::FileExists;
using dcltest::TestTable;

namespace {

// One input column of values for the row rules.
struct Rows {
  std::vector<std::string> values;
  int32_t Destination(CDestIndexer& ix, size_t row, int32_t length = 64) {
    const char* fields[1] = {values[row].c_str()};
    int32_t lengths[1] = {length};
    return ix.getPartitionIndexForRow(fields, lengths, static_cast<int32_t>(row));
  }
};

// The loader trace stays off: its default would write into the working folder.
class PartRules : public ::testing::Test {
 protected:
  void SetUp() override { CLoaderLog::Instance().Open("", 0); }
};
using PartDestIdx = PartRules;

CPartitonParams RangeParams(std::vector<const char*> bounds, const char* column = "K") {
  CPartitonParams p;
  p.m_nRule = kPartRuleRange;
  p.m_nDestinations = static_cast<int32_t>(bounds.size()) + 1;
  p.SetRange(column, bounds.data());
  const char* names[] = {"other", "k"};
  EXPECT_TRUE(p.SetPartColIdx(names, 2, nullptr));
  p.m_pColIdx[0] = 0;  // the tests pass the column as field 0
  return p;
}

TEST_F(PartRules, RangeOnText) {
  struct Case {
    std::vector<const char*> bounds;
    const char* value;
    int32_t length;
    int32_t want;
  };
  const std::vector<Case> cases = {
      {{"B", "M"}, "A", 64, 0},  {{"B", "M"}, "B", 64, 1},  {{"B", "M"}, "Lz", 64, 1},
      {{"B", "M"}, "M", 64, 2},  {{"B", "M"}, "Z", 64, 2},
      // A proper prefix of a boundary sorts below it.
      {{"B", "M"}, "", 64, 0},   {{"B", "Mb"}, "M", 64, 1},  {{"B", "Mb"}, "Mb", 64, 2},
      // Compared on the field length only.
      {{"B", "M"}, "Mzz", 1, 2}, {{"B", "Mb"}, "Mbz", 2, 2}, {{"B", "Mb"}, "Mbz", 1, 1},
      {{"B", "M"}, "\xE9", 64, 2},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.length));
    CPartitonParams p = RangeParams(c.bounds);
    CDestIndexer ix;
    ix.Init(nullptr, &p);
    Rows r{{c.value}};
    EXPECT_EQ(r.Destination(ix, 0, c.length), c.want);
  }
}

TEST_F(PartRules, RangeOnQbdIsSigned) {
  CPartitonParams p = RangeParams({"10", "20"});
  const int32_t bounds[] = {10, 20};
  for (int i = 0; i < 2; i++) memcpy(p.m_pRangeVals[static_cast<size_t>(i)].data(), &bounds[i], 4);
  p.m_pColQBD[0] = 1;
  CDestIndexer ix;
  ix.Init(nullptr, &p);
  for (auto [v, want] : std::vector<std::pair<int32_t, int32_t>>{{9, 0}, {10, 1}, {-5, 0}, {25, 2}, {20, 2}}) {
    char field[4];
    memcpy(field, &v, 4);
    const char* fields[] = {field};
    const int32_t lengths[] = {4};
    EXPECT_EQ(ix.getPartitionIndexForRow(fields, lengths, 0), want) << v;
  }
}

TEST_F(PartRules, HashesAndRoundRobin) {
  EXPECT_EQ(PartHashText("abc", 3), 1249766u);
  EXPECT_EQ(PartHashText("\xE9", 1), 4294967273u);
  EXPECT_EQ(PartHashText("abc", 2), PartHashText("ab", 2));  // the field length bounds it
  EXPECT_EQ(PartHashInt(1), 663891101u);
  EXPECT_EQ(PartHashInt(0xFFFFFFFFu), 1895078355u);

  CPartitonParams p;
  p.m_nRule = kPartRuleHash;
  p.m_nDestinations = 4;
  const char* one[] = {"T"};
  p.SetHash(1, one);
  const char* input[] = {"t"};
  ASSERT_TRUE(p.SetPartColIdx(input, 1, nullptr));
  CDestIndexer ix;
  ix.Init(nullptr, &p);
  const char* abc[] = {"abc"};
  const int32_t len[] = {8, 8, 8};
  EXPECT_EQ(ix.getPartitionIndexForRow(abc, len, 0), 2);  // 1249766 mod 4

  // Two hash columns, one an integer: the sum is halved before the remainder.
  CPartitonParams two;
  two.m_nRule = kPartRuleHash;
  two.m_nDestinations = 4;
  const char* names[] = {"S", "N"};
  two.SetHash(2, names);
  const char* cols[] = {"n", "x", "s"};
  const uint8_t qbd[] = {1, 0, 0};
  ASSERT_TRUE(two.SetPartColIdx(cols, 3, qbd));
  EXPECT_EQ(two.m_pColIdx, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(two.m_pColQBD, (std::vector<uint8_t>{0, 1}));
  CDestIndexer ix2;
  ix2.Init(nullptr, &two);
  int32_t ten = 10;
  char tenField[4];
  memcpy(tenField, &ten, 4);
  const char* fields[] = {tenField, "", "xy"};
  const uint32_t sum = PartHashText("xy", 2) + 1415330532u;  // hash32shiftmult(10)
  EXPECT_EQ(ix2.getPartitionIndexForRow(fields, len, 0), static_cast<int32_t>((sum / 2) % 4));

  // Round robin, and nothing written for it.
  CPartitonParams rr;
  rr.m_nRule = kPartRuleRoundRobin;
  rr.m_nDestinations = 3;
  CPartDestIdx index;
  CDestIndexer ix3;
  ix3.Init(&index, &rr);
  for (int32_t row = 0; row < 4; row++) EXPECT_EQ(ix3.getPartitionIndexForRow(abc, len, row), row % 3);
  EXPECT_TRUE(ix3.ApplyRule2Row(abc, len));
  EXPECT_EQ(index.GetCount(), 0);

  // An unknown rule, and an indexer without parameters.
  rr.m_nRule = 7;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ix3.getPartitionIndexForRow(abc, len, 0), -1);
  EXPECT_FALSE(ix3.ApplyRule2Row(abc, len));
  CDestIndexer none;
  none.Init(&index, nullptr);
  EXPECT_EQ(none.getPartitionIndexForRow(abc, len, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nUnknown partitioning rule specified.\n\nUnknown partitioning rule specified.\n"
            "\nPartition information is NULL.\n");
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// 65,536 rows fill one block exactly (nothing left for StopSetIdx); 65,537
// leave one byte. Read back from two threads; the file is private and goes
// with the object.
TEST_F(PartDestIdx, BlocksReadBackAndRemoval) {
  for (int32_t rows : {65536, 65537}) {
    SCOPED_TRACE(rows);
    TempDir dir;
    const std::string path = dir.file("partindex1.tmp");
    {
      CPartDestIdx index;
      ASSERT_TRUE(index.StartSetIdx(path.c_str()));
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      for (int32_t r = 0; r < rows; r++) ASSERT_EQ(index.SetIdx((r * 7) % 5), r + 1);
      EXPECT_EQ(FileSize(path), 65536);
      EXPECT_EQ(index.StopSetIdx(), rows - 65536);
      EXPECT_EQ(FileSize(path), rows);
      auto check = [&](int32_t from) {
        for (int32_t r = from; r < rows; r += 3)
          if (index.GetIdx(r) != (r * 7) % 5) ADD_FAILURE() << r;
        if (index.GetIdx(rows) != -1) ADD_FAILURE() << "past the end";
      };
      std::thread other(check, 1);
      check(0);
      other.join();
      ThreadExitCleanup();
    }
    EXPECT_FALSE(FileExists(path));
  }
  // An existing file is never taken over.
  TempDir dir;
  const std::string path = dir.file("taken.tmp");
  std::ofstream(path) << "x";
  CPartDestIdx index;
  EXPECT_FALSE(index.StartSetIdx(path.c_str()));
}

// The file's bytes: no header, row k's destination at byte k.
TEST_F(PartDestIdx, OneBytePerRow) {
  TempDir dir;
  const std::string path = dir.file("b.tmp");
  CPartDestIdx index;
  ASSERT_TRUE(index.StartSetIdx(path.c_str()));
  for (int32_t v : {0, 1, 2, 0, 255, 256 + 7}) index.SetIdx(v);
  ASSERT_EQ(index.StopSetIdx(), 6);
  EXPECT_EQ(ReadWholeFile(path), std::string("\x00\x01\x02\x00\xFF\x07", 6));
}

TEST_F(PartDestIdx, WindowMoves) {
  TempDir dir;
  const std::string path = dir.file("w.tmp");
  CPartDestIdx index;
  ASSERT_TRUE(index.StartSetIdx(path.c_str()));
  for (int32_t r = 0; r < 140000; r++) index.SetIdx(r & 0xFF);
  ASSERT_EQ(index.StopSetIdx(), 140000 - 2 * 65536);
  CIndexCache cache;
  ASSERT_TRUE(cache.Init(path.c_str()));
  EXPECT_EQ(cache.GetValue(10), 10);
  EXPECT_EQ(cache.CacheStart(), 0);
  EXPECT_EQ(cache.GetValue(70000), 70000 & 0xFF);
  EXPECT_EQ(cache.CacheStart(), 70000);
  EXPECT_EQ(cache.CachedElems(), 65536);
  EXPECT_EQ(cache.GetValue(139999), 139999 & 0xFF);
  EXPECT_EQ(cache.CachedElems(), 1);
  EXPECT_EQ(cache.GetValue(10), 10);
  EXPECT_EQ(cache.CacheStart(), 10);

  CIndexCache missing;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(missing.Init(dir.file("none.tmp").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("openRO(szFName) failed"), std::string::npos);
}

int64_t FailingWrite(int, void*, size_t, int64_t) {
  errno = EIO;
  return -1;
}

// A failed buffer write: the row rule fails (the load must stop), the value
// is not counted, and StopSetIdx reports the failure of the rest.
TEST_F(PartDestIdx, FailedWriteStopsTheRule) {
  TempDir dir;
  CPartitonParams p = RangeParams({"M"});
  CPartDestIdx index;
  ASSERT_TRUE(index.StartSetIdx(dir.file("f.tmp").c_str()));
  CDestIndexer ix;
  ix.Init(&index, &p);
  const char* fields[] = {"A"};
  const int32_t lengths[] = {1};
  for (int32_t r = 0; r < 65535; r++) ASSERT_TRUE(ix.ApplyRule2Row(fields, lengths));
  CPartDestIdx::SetWriteStep(FailingWrite);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ix.ApplyRule2Row(fields, lengths));
  EXPECT_EQ(index.GetCount(), 65535);
  EXPECT_TRUE(ix.ApplyRule2Row(fields, lengths));  // buffered only
  EXPECT_EQ(index.StopSetIdx(), -1);
  testing::internal::GetCapturedStderr();
  CPartDestIdx::SetWriteStep(nullptr);
}

// A compressed column file with one text domain; its tokens for rows.
class KvfRules : public ::testing::Test {
 protected:
  const std::vector<std::string> values_ = {"A", "B", "Lz", "M", "Mb", "Z"};
  const std::vector<int64_t> tokens_ = {1, 2, 3, 4, 5, 6, 0, 4, 2};
  // Q, value-coded: a value's token is the value + 2^31.
  const std::vector<int32_t> qValues_ = {-5, 0, 5, 99, 100, 150, -200, 1, -1};
  std::vector<int64_t> QTokens() const {
    std::vector<int64_t> out;
    for (int32_t v : qValues_) out.push_back(int64_t{v} + 2147483648LL);
    return out;
  }
  void SetUp() override {
    CLoaderLog::Instance().Open("", 0);
    std::ofstream(dir_.file("corvane.ini")) << "[DCL]\n";
    env_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
    CliConfigCacheReset();
    TestTable t({{"D", 8, 0, kCollBinary, {{"K", 6, 1}}}, {"N", 4, 1, kCollBinary, {{"Q", 2, 1}}}});
    auto s = dcltest::NewSession(t.Table());
    DCL_PARAMS p = dcltest::Params(kDclKvfTarget | kDclImport | kDclCallerTable | kDclQbd, path_.c_str());
    ASSERT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk) << s->szError;
    DOMAIN_HEADER v = t.DomainChunk(0, values_), end = t.DomainChunk(0, {});
    COLUMN_HEADER k = t.ColumnChunk(0, 0, tokens_), close = t.ColumnChunk(0, 0, {});
    COLUMN_HEADER q = t.ColumnChunk(1, 0, QTokens()), qclose = t.ColumnChunk(1, 0, {});
    DOMAIN_HEADER qend = t.DomainChunk(1, {});
    for (DOMAIN_HEADER* d : {&v, &end, &qend}) ASSERT_EQ(DCL_ImportDomain(s.get(), d), kDclOk) << s->szError;
    for (COLUMN_HEADER* c : {&k, &close, &q, &qclose}) ASSERT_EQ(DCL_ImportColumn(s.get(), c), kDclOk) << s->szError;
    testing::internal::CaptureStdout();
    ASSERT_EQ(DCL_Index(s.get(), 1), kDclOk) << s->szError;
    ASSERT_EQ(DCL_Commit(s.get()), kDclOk) << s->szError;
    ASSERT_EQ(DCL_End(s.get()), kDclOk);
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    env_.reset();
    CliConfigCacheReset();
  }
  // The destinations the file rule writes.
  std::vector<int32_t> Index(CPartitonParams& p, bool want = true) {
    CPartDestIdx index;
    if (!index.StartSetIdx(dir_.file("idx" + std::to_string(n_++)).c_str())) return {};
    CDestIndexer ix;
    ix.Init(&index, &p);
    EXPECT_EQ(ix.ApplyRule2KVF(path_.c_str(), nullptr), want) << ix.GetMessage();
    message_ = ix.GetMessage();
    std::vector<int32_t> out;
    for (int32_t r = 0; r < index.GetCount(); r++) out.push_back(index.GetIdx(r));
    ThreadExitCleanup();
    return out;
  }
  std::string Text(int64_t token) { return token == 0 ? std::string(1, '\x7F') : values_[static_cast<size_t>(token - 1)]; }
  TempDir dir_;
  std::unique_ptr<EnvScope> env_;
  std::string path_ = dir_.file("src.kvf");
  std::string message_;
  int n_ = 0;
};

// The file rule and the row rule put the same values on the same
// destinations; NULL rows go to the first destination with a boundary token.
TEST_F(KvfRules, RangeAgreesWithTheRowRule) {
  for (std::vector<const char*> bounds : {std::vector<const char*>{"B", "Mb"}, {"B", "M"}, {"0", "M"}}) {
    CPartitonParams p = RangeParams(bounds);
    CDestIndexer rows;
    rows.Init(nullptr, &p);
    std::vector<int32_t> want;
    for (int64_t t : tokens_) {
      if (t == 0) {
        want.push_back(bounds[0][0] == '0' ? 1 : 0);
        continue;
      }
      const std::string v = Text(t);
      const char* f[] = {v.c_str()};
      const int32_t l[] = {8};
      want.push_back(rows.getPartitionIndexForRow(f, l, 0));
    }
    EXPECT_EQ(Index(p), want) << bounds[0] << " " << bounds[1];
  }
  // A boundary below every value receives no rows.
  CPartitonParams low = RangeParams({"0", "M"});
  for (int32_t d : Index(low)) EXPECT_NE(d, 0);
}

// A value-coded INTEGER column: its bounds and row values as the driver
// hands them, encoded decimals. A value equal to a bound starts the next
// destination on both paths.
TEST_F(KvfRules, RangeOnAValueCodedColumnAgreesWithTheRowRule) {
  auto encoded = [](int32_t v) {
    char out[kEnfSize + 1] = {};
    EXPECT_EQ(EnfFromText(reinterpret_cast<CNUM*>(out), std::to_string(v).c_str()), 0);
    return std::string(out, strnlen(out, kEnfSize));
  };
  CPartitonParams p;
  p.m_nRule = kPartRuleRange;
  p.m_nDestinations = 3;
  const char* none[] = {"", ""};
  p.SetRange("Q", none);
  for (size_t i = 0; i < 2; i++) {
    std::string b = encoded(i == 0 ? 0 : 100);
    b.resize(64, '\0');
    p.m_pRangeVals[i] = b;
  }
  CDestIndexer rows;
  rows.Init(nullptr, &p);
  std::vector<int32_t> byRows;
  for (int32_t v : qValues_) {
    const std::string e = encoded(v);
    const char* f[] = {e.c_str()};
    const int32_t l[] = {static_cast<int32_t>(e.size())};
    byRows.push_back(rows.getPartitionIndexForRow(f, l, 0));
  }
  const std::vector<int32_t> want = {0, 1, 1, 1, 2, 2, 0, 1, 0};
  EXPECT_EQ(byRows, want);
  EXPECT_EQ(Index(p), want);
}

TEST_F(KvfRules, HashOfTextsAndTokens) {
  CPartitonParams p;
  p.m_nRule = kPartRuleHash;
  p.m_nDestinations = 3;
  const char* names[] = {"k"};
  p.SetHash(1, names);
  std::vector<int32_t> want;
  for (int64_t t : tokens_) {
    const std::string v = Text(t);
    want.push_back(static_cast<int32_t>(PartHashText(v.c_str(), v.size()) % 3));
  }
  EXPECT_EQ(Index(p), want);

  // An integer column hashes its token; two columns halve the sum.
  const char* both[] = {"K", "Q"};
  p.SetHash(2, both);
  want.clear();
  for (size_t r = 0; r < tokens_.size(); r++) {
    const std::string v = Text(tokens_[r]);
    const uint32_t sum = PartHashText(v.c_str(), v.size()) + PartHashInt(static_cast<uint32_t>(QTokens()[r]));
    want.push_back(static_cast<int32_t>((sum / 2) % 3));
  }
  EXPECT_EQ(Index(p), want);
  EXPECT_EQ(p.m_pColQBD, (std::vector<uint8_t>{0, 1}));

  const char* missing[] = {"NOPE"};
  p.SetHash(1, missing);
  EXPECT_TRUE(Index(p, false).empty());
  EXPECT_EQ(message_, "Error opening Column NOPE for KVF file " + path_ + "\n");
}

}  // namespace
