// The checker and the file object against finished files and their damaged
// copies: report lines, the added block-list rules, refused descriptors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loader/kvfdcl/codedata.h"
#include "loader/kvfdcl/io/vio.h"
#include "loader/kvfdcl/tests/kvf_test_util.h"
#include "loader/kvfdcl/tests/session_feed.h"

using namespace loader;
using kvftest::DomSpec;
using kvftest::SessionTable;
using kvftest::SortedDomain;
using kvftest::TempDir;

namespace check_tests_t {
namespace {

// Each column fills three blocks: two of 262144 rows and a last one of 75712. Several cases below
// spell out these counts in their expected messages.
constexpr size_t kRows = 600000;

// Domain D (70,000 values in two blocks, columns C1 and C2) and the QBD
// domain Q whose column QC holds raw 4-byte values.
std::vector<DomSpec> BaseTable() {
  DomSpec d = SortedDomain("D", 70000, {"C1", "C2"}, kRows);
  DomSpec q;
  q.name = "Q";
  q.type = 1;
  q.maxLen = 11;
  kvftest::ColSpec qc;
  qc.name = "QC";
  // The multiplier is odd, so the low 32 bits differ for each row: row 0 gives 0 and row 7 gives
  // 1401181143. Values this spread out do not shrink, which leaves QC's blocks stored plain.
  for (size_t r = 0; r < kRows; ++r) qc.tokens.push_back(static_cast<uint32_t>(r * 2654435761u));
  q.columns.push_back(qc);
  return {d, q};
}

// Overwrites bytes in place; without O_TRUNC the rest of the file stays as it was. A failed open
// shows up in the pwrite check. ASSERT_EQ leaves only this function, so the calling case runs on.
void Patch(const std::string& path, int64_t at, const void* bytes, size_t n) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, bytes, n, at), static_cast<ssize_t>(n));
  close(fd);
}
void PatchU32(const std::string& path, int64_t at, uint32_t v) { Patch(path, at, &v, 4); }

// The only place of an 8-byte little-endian value in the file.
int64_t FindU64(const std::string& path, uint64_t v) {
  std::string data = kvftest::ReadWholeFile(path);
  std::string needle(reinterpret_cast<const char*>(&v), 8);
  size_t at = data.find(needle);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(data.find(needle, at + 1), std::string::npos);
  return static_cast<int64_t>(at);
}

// The first place of a 4-byte little-endian value from a position on.
int64_t FindU32(const std::string& path, uint32_t v, int64_t from) {
  std::string data = kvftest::ReadWholeFile(path);
  size_t at = data.find(std::string(reinterpret_cast<const char*>(&v), 4), static_cast<size_t>(from));
  EXPECT_NE(at, std::string::npos);
  return static_cast<int64_t>(at);
}

// Positions taken from the intact file. They hold for a copy as well, which is byte for byte the
// same until it is damaged.
struct Layout {
  int64_t c1List, qcList, dList, bounds, c1Block0;
  int32_t maxLen;
};

Layout Read(const std::string& path) {
  CCLRF f;
  EXPECT_TRUE(f.Open(path.c_str(), nullptr));
  AbHeader* h = f.Header();
  Layout l;
  l.c1List = h->domains[0].columns[0].blockListPos;
  l.qcList = h->domains[1].columns[0].blockListPos;
  l.dList = h->domains[0].blockListPos;
  // Reference 2 of a domain leads to its bounds: two slots of maxLen bytes per block, first value
  // then last. Block 0 has slots 0 and 1, block 1 has slots 2 and 3.
  l.bounds = h->ReadRef(f.IO(), 0, 2);
  l.maxLen = h->domains[0].MaxLen;
  EXPECT_EQ(f.OpenColumn(0, 0), 3);
  l.c1Block0 = f.Blocks()[0].pos;
  return l;
}

struct Checked {
  bool ok;
  std::string out, err;
};

// googletest allows one capture per stream at a time, so both are ended here before the next call
// starts its own. Mode 0 is reported as METADATA, mode 2 as FULL TEST.
Checked Check(const std::string& path, int32_t mode, int32_t threads) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Checked c;
  c.ok = CheckKVF(path.c_str(), nullptr, mode, threads);
  c.err = testing::internal::GetCapturedStderr();
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

// The large file is written once for the suite and shared, so a test must not change it; damage
// goes into a Copy.
class CheckerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::vector<DomSpec> domains = BaseTable();
    SessionTable t(domains, kRows, &t);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(t.Write(Base(), nullptr, 1));
    testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Base() { return dir_->File("base.kvf"); }
  std::string Copy(const char* name) {
    std::string p = dir_->File(name);
    std::string data = kvftest::ReadWholeFile(Base());
    // "wb" empties an existing file, so a name can be reused from case to case even after an
    // earlier case truncated it.
    FILE* o = fopen(p.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), o);
    fclose(o);
    return p;
  }
  static TempDir* dir_;
};
TempDir* CheckerTest::dir_ = nullptr;

TEST_F(CheckerTest, ReportOfAGoodFile) {
  Checked c = Check(Base(), 2, 1);
  EXPECT_TRUE(c.ok) << c.err;
  EXPECT_EQ(c.out, "\nChecking up file: " + Base() +
                       "; mode: FULL TEST, threads: 1\n"
                       "Domain D  - Ok.\nColumn C1  - Ok.\nColumn C2  - Ok.\n"
                       "Domain Q, QBD  - Ok.\nColumn QC  - Ok.\n"
                       "\nChecking up successfully completed\n");
  EXPECT_EQ(c.err, "");
  // One domain bounds the threads whatever the processors.
  DomSpec wide = SortedDomain("W", 5, {}, 0);
  for (int i = 0; i < 40; ++i) {
    kvftest::ColSpec col;
    col.name = "K" + std::to_string(i);
    col.tokens.assign(10, static_cast<uint32_t>(i % 6));
    wide.columns.push_back(col);
  }
  std::vector<DomSpec> domains{wide};
  SessionTable t(domains, 10, &t);
  std::string p = dir_->File("wide.kvf");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(t.Write(p, nullptr, 1));
  testing::internal::GetCapturedStdout();
  c = Check(p, 0, 0);
  EXPECT_TRUE(c.ok);
  EXPECT_NE(c.out.find("mode: METADATA, threads: 1\n"), std::string::npos);
  EXPECT_NE(c.out.find("Column K39  - Ok."), std::string::npos);
}

TEST_F(CheckerTest, DamagedFiles) {
  Layout l = Read(Base());
  int64_t size = static_cast<int64_t>(kvftest::ReadWholeFile(Base()).size());
  // The error text must follow directly below the report entry in line. A null line marks damage
  // that the check has to accept. Spacing is matched too: domains print two spaces before the
  // dash, failed columns one.
  struct Case {
    const char* name;
    int32_t mode;
    std::function<void(const std::string&)> damage;
    const char* line;
    const char* text;
  } cases[] = {
      {"an uncompleted column", 0,
       [&](const std::string& p) {
         uint64_t zero = 0;
         // The header's reference to QC's block list becomes 0, which is reported as a column
         // never completed.
         Patch(p, FindU64(p, static_cast<uint64_t>(l.qcList)), &zero, 8);
       },
       "Column QC - Failed",
       "The descriptor position is not initialized (= -1).\nThe file may be not fully loaded."},
      {"a block's first value above its last", 0,
       [&](const std::string& p) { Patch(p, l.bounds, "zzzzzzz", 8); },
       "Domain D  - Failed", "Block 0: min value: \"zzzzzzz\" exceed max value: \"v0065535\""},
      {"blocks whose neighbouring values are equal", 0,
       [&](const std::string& p) { Patch(p, l.bounds + 2 * l.maxLen, "v0065535", 9); }, nullptr,
       nullptr},
      {"a truncated file", 0,
       [&](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), l.qcList), 0); },
       "Column QC - Failed", "The descriptor position "},
      {"a damaged stored column block", 0,
       [&](const std::string& p) { Patch(p, l.c1Block0 + 10, "\x5a\xa5", 2); },
       "Column C1 - Failed", "Cannot read block 0 of"},
      {"a column one block short", 0, [&](const std::string& p) { PatchU32(p, l.c1List, 2); },
       "Column C1 - Failed", "The blocks hold 524288 elements; 600000 expected"},
      {"blocks out of order", 0,
       [&](const std::string& p) {
         // Descriptors take 32 bytes each after the 4-byte count, so the first two lie at 4 and
         // 36. Both are read before either is written; the swap puts the one that starts at
         // element 262144 in front.
         std::string data = kvftest::ReadWholeFile(p);
         std::string b0 = data.substr(static_cast<size_t>(l.c1List) + 4, 32);
         std::string b1 = data.substr(static_cast<size_t>(l.c1List) + 36, 32);
         Patch(p, l.c1List + 4, b1.data(), 32);
         Patch(p, l.c1List + 36, b0.data(), 32);
       },
       "Column C1 - Failed", "Block 0 starts at element 262144; the blocks before it hold 0"},
      {"a damaged domain block list", 2,
       [&](const std::string& p) { PatchU32(p, l.dList, 0x7FFFFFFF); }, "Domain D  - Failed",
       "Cannot read the block list"},
  };
  (void)size;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = Copy("damaged.kvf");
    c.damage(p);
    Checked r = Check(p, c.mode, 2);
    if (!c.line) {
      EXPECT_TRUE(r.ok) << r.err;
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find(std::string(c.line) + "\nERROR: " + c.text), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("successfully completed"), std::string::npos);
  }
}

// What only decoding shows: bounds that are not their blocks' first and
// last values (a search by value would miss), and a domain whose value count
// reads 0 under tokens that refer to its values.
TEST_F(CheckerTest, FullTestComparesBoundsAndTokensWithTheBlocks) {
  // The domain still needs two blocks, of 65536 and 4464 values, while 2000 rows keep the column
  // to one.
  std::vector<DomSpec> domains{SortedDomain("D", 70000, {"C"}, 2000)};
  SessionTable t(domains, 2000, &t);
  std::string base = dir_->File("small.kvf");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(t.Write(base, nullptr, 1));
  testing::internal::GetCapturedStdout();
  int64_t bounds, desc;
  int32_t maxLen;
  {
    CCLRF f;
    ASSERT_TRUE(f.Open(base.c_str(), nullptr));
    ASSERT_EQ(f.OpenDomain(0), 2);
    bounds = f.Header()->ReadRef(f.IO(), 0, 2);
    desc = f.Header()->ReadRef(f.IO(), 0, 0);
    maxLen = f.Header()->domains[0].MaxLen;
  }
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    const char* line;
    const char* text;
  } cases[] = {
      {"a first value that is not its bounds'", [&](const std::string& p) { Patch(p, bounds, "v0000001", 9); },
       "Domain D  - Failed",
       "Block 0: min/max values \"v0000001\", \"v0065535\" are not the block's first and last "
       "values \"v0000000\", \"v0065535\""},
      {"a last value that is not its bounds'",
       [&](const std::string& p) { Patch(p, bounds + 3 * maxLen, "v0069998", 9); }, "Domain D  - Failed",
       "Block 1: min/max values \"v0065536\", \"v0069998\" are not the block's first and last "
       "values \"v0065536\", \"v0069999\""},
      {"a value count that reads 0", [&](const std::string& p) { PatchU32(p, FindU32(p, 70000, desc), 0); },
       "Column C - Failed", "Invalid size of decoded data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = dir_->File("small_damaged.kvf");
    std::string data = kvftest::ReadWholeFile(base);
    FILE* o = fopen(p.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), o);
    fclose(o);
    c.damage(p);
    EXPECT_TRUE(Check(p, 0, 1).ok);  // nothing decoded, nothing seen
    Checked r = Check(p, 2, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find(std::string(c.line) + "\nERROR: " + c.text), std::string::npos) << r.err;
  }
}

class RefusingReader : public CFRO {
 public:
  bool Open(const char*, OpenMode) override {
    SetIOMessage(m_Message, "%s", "refused by the test");
    return false;
  }
};

std::thread::id g_MainThread;

// The main thread gets a working reader; any other thread gets one whose Open fails. Hence
// g_MainThread must be set before the factory is installed.
std::unique_ptr<COneThrIO> MainThreadOnly(const char*) {
  if (std::this_thread::get_id() != g_MainThread) return std::make_unique<RefusingReader>();
  return std::make_unique<CFRO>();
}

TEST_F(CheckerTest, WorkersThatCannotOpenTheFileStillDrainTheQueue) {
  g_MainThread = std::this_thread::get_id();
  SetDirectIOFactory(MainThreadOnly);
  Checked c = Check(Base(), 2, 2);
  SetDirectIOFactory(nullptr);
  EXPECT_FALSE(c.ok);
  EXPECT_NE(c.err.find("Domain D  - Failed\nERROR: Not checked"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("Column QC - Failed\nERROR: Not checked"), std::string::npos) << c.err;
}

// The file object refuses descriptors that do not fit its buffers.
TEST_F(CheckerTest, FileObjectRefusesDamagedBlocks) {
  Layout l = Read(Base());
  CCLRF f;
  ASSERT_TRUE(f.Open(Base().c_str(), nullptr));
  EXPECT_EQ(f.OpenDomain(1), 0);  // the QBD domain holds no values
  f.CloseData();
  ASSERT_EQ(f.OpenColumn(1, 0), 3);
  // Room for one block at 4 bytes a token. ReadBlock returns a byte count, here 4 * 262144 =
  // 1048576.
  std::vector<uint32_t> tokens(kKVFBlockArea / 4);
  EXPECT_EQ(f.ReadBlock(0, tokens.data()), 4 * 262144);
  EXPECT_EQ(f.Blocks()[0].flags & 1, 1u);  // random 4-byte values are stored plain
  EXPECT_EQ(tokens[7], static_cast<uint32_t>(7 * 2654435761u));
  EXPECT_EQ(f.ReadBlock(3, tokens.data()), -1);
  f.Close();

  struct Case {
    const char* name;
    // Within the 32-byte descriptor, 8 is the stored size, 16 the element count, 20 the flags and
    // 24 the sum of the plain bytes. The patch adds 4 more to skip the list's block count.
    int32_t field;  // offset in descriptor 0 of C1
    uint32_t value;
    const char* text;
  } cases[] = {
      {"a stored size beyond the buffer", 8, 2000000, "Cannot read block 0"},
      {"a coded block marked plain", 20, 1, "Invalid CheckSum of decoded data"},
      {"a count that is not the decoded size", 16, 262143, "Invalid size of decoded data"},
      {"a plain sum that does not match", 24, 12345, "Invalid CheckSum of decoded data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = Copy("desc.kvf");
    PatchU32(p, l.c1List + 4 + c.field, c.value);
    CCLRF g;
    ASSERT_TRUE(g.Open(p.c_str(), nullptr));
    ASSERT_EQ(g.OpenColumn(0, 0), 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.ReadBlock(0, tokens.data()), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string(g.GetMessage()).find(c.text), std::string::npos) << g.GetMessage();
  }
}

}  // namespace
}  // namespace check_tests_t
