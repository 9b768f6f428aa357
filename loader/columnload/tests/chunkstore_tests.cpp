/*
 * Writes columns of fixed-width slots through chunk managers and their caches into scratch SRC,
 * NDX and REL files, then checks the bytes, the chunk descriptions, the return codes and the
 * recorded error texts. The Store fixture wires one file manager to three chunk managers and has
 * helpers that build a source and read a file back. A flush of plain values puts the distinct
 * values in SRC and one value number per row in NDX; the list tests group merge runs by source and
 * pair the groups with chunks. The error manager is global and must exist before the store is
 * used.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loader/columnload/chunkstore.h"
#include "loader/columnload/columnload.h"
#include "loader/script/enf.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

// Appends the four bytes of each number in the host's byte order, so a comparison with file bytes
// also pins that order. U32s({0, 0, 1}) gives 12 bytes.
std::string U32s(std::initializer_list<uint32_t> v) {
  std::string s;
  for (uint32_t x : v) s.append(reinterpret_cast<const char*>(&x), 4);
  return s;
}

// Lays the values out at a fixed stride, padded with zero bytes: two values at width 8 give 16
// bytes. No value may be longer than the width, since the copy takes its full length. A value of
// exactly the width has no terminator, which some tests rely on.
std::string Slots(const std::vector<std::string>& values, int32_t width) {
  std::string r(values.size() * static_cast<size_t>(width), '\0');
  for (size_t i = 0; i < values.size(); i++) memcpy(&r[i * static_cast<size_t>(width)], values[i].data(), values[i].size());
  return r;
}

// A golden file that cannot be opened gives an empty string, so the comparison fails instead of
// the read.
std::string Golden(const char* name) {
  std::ifstream in(std::string(CHUNK_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file manager over a scratch TEMPDRIVE with three columns and one
// domain, its write descriptors open, and one chunk manager per column.
struct Store : ::testing::Test {
  void SetUp() override {
    // Comes first because the store's calls record their failures in the error manager.
    CreateErrorManager(nullptr);
    // An array and not a pointer to a literal, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/chunkstore_tests_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    ASSERT_EQ(files.Init(64 * 32768, root.c_str()), 0);
    ASSERT_EQ(files.CreateReadTable(3), 0);
    ASSERT_EQ(files.CreateRelTable(1), 0);
    ASSERT_TRUE(files.OpenReadFiles(src, ndx));
    for (int32_t i = 0; i < 3; i++) {
      ASSERT_EQ(cm[i].Init(&files, i), 0);
      cm[i].SetReadHandles(src[i], ndx[i]);
      // All three managers get the same order and lengths arrays, so the tests flush one column at
      // a time. kRows is also the largest block a flush accepts: 65 rows are refused.
      cm[i].SetBuffers(kRows, nullptr, order, lengths);
    }
  }
  void TearDown() override {
    DestroyErrorManager();
    // The descriptors may still be open here; on POSIX, removing a file does not disturb those who
    // hold it open.
    fs::remove_all(root);
  }
  // The whole of a file, through a reader of its own.
  std::string Bytes(const char* name) {
    CVFS* v = files.GetVFS();
    // Deny-none lets this reader open a file while the fixture's own descriptors on it are still
    // open.
    int32_t fd = v->Open(name, kUnitRead, kVfsDenyNone, kVfsPermRead | kVfsPermWrite);
    EXPECT_GE(fd, 0);
    // At most 65536 bytes are read, so a longer file would come back cut.
    std::string s(1 << 16, '\0');
    int32_t n = v->Read(fd, s.data(), static_cast<int32_t>(s.size()));
    v->Close(fd);
    // A failed read has a negative count and becomes an empty string, which keeps the negative
    // number out of resize.
    s.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return s;
  }
  // Derives the row count from the data, so 32 bytes at width 8 are 4 rows and the width must not
  // be 0. The result holds a pointer into slots, which therefore has to outlive it.
  CHUNK_SOURCE Source(int32_t column, const std::string& slots, int32_t width, int32_t type = 0,
                      const uint8_t* table = nullptr, int32_t kind = 0) {
    return CHUNK_SOURCE{column, 1, width, slots.data(), static_cast<int32_t>(slots.size()) / width, table, type, kind};
  }
  // The index stops at 1023 however high the count goes. With nothing recorded the text is empty,
  // and LastCode gives 0.
  std::string LastText() {
    const CErrorManager* m = GetErrorManager();
    int32_t n = m->GetCount();
    return n ? m->Unit(std::min(n, 1024) - 1)->text : "";
  }
  int32_t LastCode() {
    const CErrorManager* m = GetErrorManager();
    int32_t n = m->GetCount();
    return n ? m->Unit(std::min(n, 1024) - 1)->code : 0;
  }

  static constexpr int32_t kRows = 64;
  std::string root;
  // Declared before cm, so it is destroyed after the managers that were given its address.
  CFileManager files;
  int32_t src[3] = {}, ndx[3] = {};
  CChunkManager cm[3];
  uint32_t order[kRows] = {}, lengths[kRows] = {};
};

}  // namespace

TEST_F(Store, OneValueRepeatedGivesOneValueAndZeroIndex) {
  std::string slots = Slots({"abc", "abc", "abc", "abc"}, 8);
  CHUNK_DESC d;
  ASSERT_EQ(cm[0].FlushAccumulatedRows(&d, Source(0, slots, 8), 0), 0);
  // The stored value carries its terminator, so "abc" takes 4 bytes while MaxLen below counts 3.
  EXPECT_EQ(Bytes("000000.SRC"), std::string("abc\0", 4));
  EXPECT_EQ(Bytes("000000.NDX"), U32s({0, 0, 0, 0}));
  EXPECT_EQ(d.Values, 1);
  EXPECT_EQ(d.Rows, 4);
  EXPECT_EQ(d.Rows2, 4);
  EXPECT_EQ(d.MaxLen, 3);
  EXPECT_EQ(d.SrcPos, 0);
  EXPECT_EQ(d.NdxPos, 0);
  EXPECT_EQ(cm[0].GetMaxFlushed(), 4);
}

TEST_F(Store, RefusalsOfWriteInSortedOrder) {
  std::string slots = Slots({"b", "a"}, 4);
  // This order puts "b" before "a", which the append has to notice and refuse.
  uint32_t ord[2] = {0, 1}, len[2] = {1, 1};
  CHUNK_DESC d;
  EXPECT_EQ(cm[0].AppendChunk(&d, Source(0, slots, 4), ord, len), kLoadUnsorted);

  int32_t distinct = 0;
  // A count of 0 is an error of its own, not a chunk without values.
  EXPECT_EQ(cm[0].Cache().WriteInSortedOrder(slots.data(), ord, len, 4, 0, &distinct, nullptr), kLoadEmptyChunk);

  // A value that can never fit the 32 KiB buffer: refused before anything is written.
  std::string big = std::string("a\0", 2) + std::string(40000, 'x');
  // At width 2 the second value starts at offset 2 and is declared 40000 bytes long, more than the
  // 32768 of the buffer. The string really holds that many bytes, so even reading them would stay
  // in bounds.
  uint32_t o2[2] = {0, 1}, l2[2] = {1, 40000};
  EXPECT_EQ(cm[1].Cache().WriteInSortedOrder(big.data(), o2, l2, 2, 2, &distinct, nullptr), kLoadText);
  EXPECT_EQ(LastText(), "CCache::WriteInSortedOrder: ERROR - value of 40000 bytes exceeds the cache buffer");
  // The first value, "a", would have fitted. Position 0 and an empty file show that the lengths
  // are checked before the first write.
  EXPECT_EQ(cm[1].Cache().File().Tell(), 0);
  EXPECT_EQ(Bytes("000001.SRC"), "");

  EXPECT_EQ(cm[2].AppendChunk(&d, Source(2, slots, 4, 3), ord, len), kLoadIncompatible);
  std::string many = Slots(std::vector<std::string>(kRows + 1, "a"), 1);
  EXPECT_EQ(cm[2].FlushAccumulatedRows(&d, Source(2, many, 1), 5), -1);
  EXPECT_EQ(LastText(), "CChunkManager::FlushAccumulatedRows - ERROR: Data block is too big 65 > 64");
  // The last argument of the flush, 5, comes back as the thread of the error record.
  EXPECT_EQ(GetErrorManager()->Unit(GetErrorManager()->GetCount() - 1)->thread, 5);
}

// Equal weights and lengths collapse into the first in sorted order; other
// lengths never share a value.
TEST_F(Store, CaseFoldingKeepsTheFirstOfEqualLengthValues) {
  const uint8_t* upper = CollationTable(2261);
  ASSERT_NE(upper, nullptr);
  std::string slots = Slots({"AB", "ab", "abc", "Ab", "ABC"}, 4);
  // ord lists row numbers in sorted order: ab, AB, Ab, ABC, abc. len is indexed by row and not by
  // sorted position, so len[2] = 3 belongs to "abc".
  uint32_t ord[5] = {1, 0, 3, 4, 2}, len[5] = {2, 2, 3, 2, 3};
  CHUNK_DESC d;
  ASSERT_EQ(cm[0].AppendChunk(&d, Source(0, slots, 4, 0, upper), ord, len), 0);
  EXPECT_EQ(Bytes("000000.SRC"), std::string("ab\0ABC\0", 7));
  // Rows 0, 1 and 3 share value 0, stored as "ab" because row 1 comes first in ord. Rows 2 and 4
  // share value 1, stored as "ABC" because row 4 precedes row 2.
  EXPECT_EQ(Bytes("000000.NDX"), U32s({0, 0, 1, 0, 1}));
  EXPECT_EQ(d.Values, 2);
}

TEST_F(Store, QbdConversions) {
  CNUM dec[kEnfSize] = {};
  ASSERT_EQ(EnfFromText(dec, "-42"), 0u);
  std::string decSlot(reinterpret_cast<const char*>(dec), kEnfSize);
  CNUM low[kEnfSize] = {};
  ASSERT_EQ(EnfFromText(low, "-2147483648"), 0u);
  std::string lowSlot(reinterpret_cast<const char*>(low), kEnfSize);
  // One slot with the 32-bit and 64-bit words expected for it. Kind 0 is text, kind 1 a decimal
  // from EnfFromText, and kind 2 a raw 32-bit word.
  struct Case {
    int32_t kind;
    std::string slot;
    uint32_t want32;
    uint64_t want64;
  };
  // Kinds 0 and 1 are stored with the sign bit flipped, by subtracting 2^31 or 2^63 with
  // wraparound, so unsigned order follows numeric order. Halves round away from zero: 12.5 becomes
  // 13 and -12.5 becomes -13. The lone byte 0x7f becomes 0. -2147483648 would also become 0 in 32
  // bits, so it is stored as 1 there; 64 bits have no such clash.
  const uint64_t b64 = 0x8000000000000000ull;
  const Case cases[] = {
      {0, "12.5", static_cast<uint32_t>(13) - 0x80000000u, 13 - b64},
      {0, "-12.5", static_cast<uint32_t>(-13) - 0x80000000u, static_cast<uint64_t>(-13) - b64},
      {0, "\x7f", 0, 0},
      {0, "1e2", 100u - 0x80000000u, 100 - b64},
      {0, "2147483647", 0xFFFFFFFFu, 2147483647 - b64},
      {0, "-2147483648", 1, static_cast<uint64_t>(-2147483648ll) - b64},
      {1, decSlot, static_cast<uint32_t>(-42) - 0x80000000u, static_cast<uint64_t>(-42) - b64},
      {1, lowSlot, 1, static_cast<uint64_t>(-2147483648ll) - b64},
      {1, "\x7f", 0, 0},
      {2, U32s({127}), 0, 0},
      {2, U32s({0x8000007Fu}), 0x8000007Fu, 0x8000007Fu},
      {2, U32s({0}), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " slot " << testing::PrintToString(c.slot));
    std::string slot = c.slot;
    // The zero padding ends the text and makes the string as long as the width of 32 passed below.
    slot.resize(32, '\0');
    int32_t written = 0;
    CCache& cache = cm[0].Cache();
    // Taken before the write, because the cases append to one file and the read must start at the
    // record just written.
    int64_t at = cache.File().Tell();
    ASSERT_EQ(cache.WriteQBD32(slot.data(), 32, 1, c.kind, &written), 0);
    EXPECT_EQ(written, 1);
    int32_t v32 = 0;
    ASSERT_EQ(cache.ReadQBD32(&v32, 1, &at), 1);
    EXPECT_EQ(static_cast<uint32_t>(v32), c.want32);
    // Kind 2 is checked in the 32-bit form only, so its want64 values are not compared.
    if (c.kind == 2) continue;
    at = cache.File().Tell();
    ASSERT_EQ(cache.WriteQBD64(slot.data(), 32, 1, c.kind, &written), 0);
    int64_t v64 = 0;
    ASSERT_EQ(cache.ReadQBD64(&v64, 1, &at), 1);
    EXPECT_EQ(static_cast<uint64_t>(v64), c.want64);
  }
  // A text filling its slot is read to the slot's end.
  std::string wide = "1234567";
  int32_t written = 0;
  CCache& cache = cm[1].Cache();
  // The 9 lies just past the 7-byte slot. A conversion that looked for a terminator instead of
  // stopping at the width would give 12345679.
  ASSERT_EQ(cache.WriteQBD32((wide + "9").data(), 7, 1, 0, &written), 0);
  int64_t at = 0;
  int32_t v = 0;
  ASSERT_EQ(cache.ReadQBD32(&v, 1, &at), 1);
  EXPECT_EQ(static_cast<uint32_t>(v), 1234567u - 0x80000000u);
  // The read moves the position past what it took: one record, 4 bytes.
  EXPECT_EQ(at, 4);

  EXPECT_EQ(cache.WriteQBD32(wide.data(), 7, 0, 0, &written), kLoadEmptyChunk);
  EXPECT_EQ(LastText(), "CCache::WriteQBD32: ERROR - The chunk is empty\n");
  EXPECT_EQ(cache.WriteQBD64(wide.data(), 7, 1, 3, &written), kLoadText);
  EXPECT_EQ(LastText(), "CCache::WriteQBD64: Unknpown QBD type = 3error\n");
  EXPECT_EQ(cache.ReadQBD(3, &v, 1, &at), -1);

  // A QBD chunk through the chunk manager: rows in row order, no index.
  std::string rows = U32s({127, 5, 0x80000001u});
  CHUNK_DESC d;
  ASSERT_EQ(cm[2].FlushAccumulatedRows(&d, Source(2, rows, 4, 1, nullptr, 2), 0), 0);
  // The word 127 is stored as 0 and the other two unchanged. They stay in row order although 5
  // follows 127, and Values equals the row count because nothing is merged.
  EXPECT_EQ(Bytes("000002.SRC"), U32s({0, 5, 0x80000001u}));
  EXPECT_EQ(Bytes("000002.NDX"), "");
  EXPECT_EQ(d.Values, 3);
  EXPECT_EQ(d.NdxPos, 0);
}

// Records read back through a small cache: cut records are read again, a
// slot-wide value fills its slot, the position continues where it stopped.
TEST_F(Store, CacheReadsRecordsAcrossTheBufferEnd) {
  std::vector<std::string> values;
  // Each value has 1 to 6 equal letters and a three-digit number, so the lengths run from 4 to 9
  // and the number keeps the values distinct.
  for (int32_t i = 0; i < 40; i++) values.push_back(std::string(static_cast<size_t>(1 + i % 6), static_cast<char>('a' + i % 26)) + std::to_string(100 + i));
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  // Appended after the sort, yet still in order: the largest value before it is "zz125". Position
  // i in the file can therefore be compared with values[i].
  values.push_back("zzzzzzzzz");  // 9 bytes: the whole slot
  const int32_t width = 9;
  std::string slots = Slots(values, width);
  CHUNK_DESC d;
  ASSERT_EQ(cm[0].FlushAccumulatedRows(&d, Source(0, slots, width), 0), 0);
  ASSERT_EQ(d.Values, static_cast<int32_t>(values.size()));
  ASSERT_EQ(d.MaxLen, 9);

  int32_t rd[3];
  ASSERT_TRUE(files.OpenSrcForRead(rd));
  CCache reader;
  reader.Bind(files.GetVFS());
  // A record takes up to 10 bytes with its terminator, so 23 bytes hold two of the longest and cut
  // a third.
  ASSERT_EQ(reader.Init(23), 0);
  CCache::HandlePair pairs[3] = {{rd[0], 0}, {rd[1], 1}, {rd[2], 2}};
  ASSERT_EQ(reader.SetMultiHandles(3, pairs), 0);
  ASSERT_TRUE(reader.SelectHandle(0));
  // An unknown number is refused and leaves handle 0 selected, as the reads below depend on it.
  EXPECT_FALSE(reader.SelectHandle(7));
  reader.SetMaxRecLen(d.MaxLen);
  // The # filler would show up in a slot whose value was left without its terminator.
  std::string page(static_cast<size_t>(width) * values.size() + 8, '#');
  int64_t pos = d.SrcPos;
  int32_t got = 0, step = 0;
  while (got < static_cast<int32_t>(values.size())) {
    // Asks for 4, 5 and 6 records in turn, so the calls end at changing places. Fewer may come
    // back, so the loop goes by the count returned, while pos carries the file position from call
    // to call.
    int32_t k = reader.Read(&page[static_cast<size_t>(got) * width], width, 4 + step++ % 3, &pos);
    ASSERT_GT(k, 0);
    got += k;
  }
  EXPECT_EQ(reader.Read(&page[0], width, 5, &pos), 0);  // the end of the data
  for (size_t i = 0; i < values.size(); i++) {
    std::string slot = page.substr(i * width, width);
    EXPECT_EQ(std::string(slot.c_str(), strnlen(slot.c_str(), width)), values[i]);
  }
  EXPECT_EQ(page.substr((values.size() - 1) * width, width), "zzzzzzzzz");

  // The shortest value has 4 bytes, so with a limit of 3 the very first record is too long and the
  // read fails.
  reader.SetMaxRecLen(3);
  pos = 0;
  EXPECT_EQ(reader.Read(&page[0], width, 5, &pos), -1);
  EXPECT_EQ(LastCode(), kLoadText);
  EXPECT_NE(LastText().find("CCache::Read(2): ERROR - The record length="), std::string::npos);
  EXPECT_TRUE(files.CloseSrcRead(rd));
}

TEST_F(Store, FileUnitOpenLimitAndClose) {
  CFileUnit& unit = files.RelUnit(0);
  EXPECT_STREQ(unit.Name(), "000000.REL");
  std::vector<int32_t> fds(1024);
  // Fills the unit's table of opens exactly, so that the next one meets the limit.
  for (int32_t& fd : fds) ASSERT_TRUE(unit.OpenRO(&fd, kUnitCreate));
  testing::internal::CaptureStdout();
  int32_t extra = -1;
  EXPECT_FALSE(unit.OpenRO(&extra, kUnitCreate));
  EXPECT_FALSE(unit.Close(12345));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CFileUnit::OpenRO: ERROR -  Open limit=1024 has been exceeded 000000.REL\n"
            "CFileUnit::OpenRO: ERROR -  Can't find file handler 12345\n");
  for (int32_t fd : fds) ASSERT_TRUE(unit.Close(fd));
  // Reaches 0 after 1024 closes, so neither the refused open nor the unknown descriptor changed
  // the count.
  EXPECT_EQ(unit.OpenCount(), 0);
  testing::internal::CaptureStdout();
  // The fixture already has this file open, and the exclusive open is refused.
  EXPECT_FALSE(files.NdxUnit(2).OpenRO(&extra, kUnitRead | kVfsExclusive));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CFileUnit::OpenRO: ERROR -  Can't open file 000002.NDX\n");
}

// Does not use the Store fixture, whose SetUp requires Init to succeed.
TEST(FileManager, MissingLocation) {
  CreateErrorManager(nullptr);
  CFileManager files;
  testing::internal::CaptureStderr();
  EXPECT_EQ(files.Init(1 << 20, "/nonexistent/tempdrive"), -1);
  // rfind at position 0 tests for a prefix; the system's own wording after it varies by platform.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("System error message: ", 0), 0u);
  const ERROR_UNIT* u = GetErrorManager()->Unit(0);
  EXPECT_STREQ(u->text, "Error in file creation at TEMPDRIVE location: /nonexistent/tempdrive");
  EXPECT_EQ(u->code, -1);
  DestroyErrorManager();
}

TEST(ChunkLists, GrowthAndTokenRuns) {
  CreateErrorManager(nullptr);
  CChunkHeader chunks;
  for (int32_t i = 0; i < 3; i++) {
    CHUNK_DESC c{};
    c.ColIdx = 2;
    c.Values = 10 + i;
    ASSERT_TRUE(chunks.AddChunk(c));
  }
  // The descriptions came in with zero indexes. AddChunk numbers them by position and fills
  // ColIdx3 from ColIdx.
  EXPECT_EQ(chunks.Chunk(2)->ChunkIdx, 2);
  EXPECT_EQ(chunks.Chunk(2)->ChunkIdx2, 2);
  EXPECT_EQ(chunks.Chunk(2)->ColIdx3, 2);

  // Runs of merge sources 5, 6, 7 (the column's chunks 0..2) in write order.
  CSubChunkHeader runs;
  const int32_t plan[][2] = {{6, 4}, {5, 8}, {7, 3}, {5, 2}, {6, 9}, {5, 5}};
  for (const auto& p : plan) {
    SUBCHUNK_DESC r{};
    r.ColIdx = 2;
    r.Source = p[0];
    r.ValsRead = p[1];
    ASSERT_TRUE(runs.AddRun(r));
  }
  // Groups the runs by source in ascending order, so sources 5, 6 and 7 pair with chunks 0, 1 and
  // 2. Within a group the runs come out by ascending ValsRead: source 5 was added as 8, 2, 5 and
  // reads 2, 5, 8.
  ASSERT_TRUE(CreateTokenList(chunks, runs));
  ASSERT_EQ(runs.GetChunkCount(), 3);
  // The number of distinct values comes from the paired chunk: 10 + 1.
  EXPECT_EQ(runs.GetDistinct(1), 11);
  // The zeros only fill up the rows; the loop stops at each group's run count.
  const int32_t want[3][3] = {{2, 5, 8}, {4, 9, 0}, {3, 0, 0}};
  for (int32_t c = 0; c < 3; c++) {
    ASSERT_EQ(runs.GetRunCount(c), 3 - c);
    for (int32_t j = 0; j < runs.GetRunCount(c); j++) EXPECT_EQ(runs.GetRun(c, j)->ValsRead, want[c][j]);
  }

  // A run of a fourth source leaves a group without a chunk.
  SUBCHUNK_DESC stray{};
  stray.Source = 9;
  ASSERT_TRUE(runs.AddRun(stray));
  EXPECT_FALSE(CreateTokenList(chunks, runs));
  EXPECT_STREQ(GetErrorManager()->Unit(GetErrorManager()->GetCount() - 1)->text,
               "CSubChunkHeader::ArrangeSubChunks - ERROR: The MAP is corrupted");

  // A chunk's index must equal its position. The stray run is still in the list, so this error
  // shows that the chunks are checked before the runs are grouped.
  chunks.Chunk(1)->ChunkIdx = 4;
  EXPECT_FALSE(CreateTokenList(chunks, runs));
  const ERROR_UNIT* u = GetErrorManager()->Unit(GetErrorManager()->GetCount() - 1);
  EXPECT_STREQ(u->text, "CColumnData::CreateTokenList - ERROR: Wrong chunk index (4 != 1)");
  EXPECT_EQ(u->code, kLoadText);

  // The growth rule: count ÷ 8 within 4..1024 past the capacity.
  CChunkHeader grow;
  ASSERT_TRUE(grow.SetSize(100));
  ASSERT_TRUE(grow.SetSize(101));
  // The count is the size asked for, not the larger capacity, and the entry gained by growing
  // reads as zero.
  EXPECT_EQ(grow.GetCount(), 101);
  EXPECT_EQ(grow.Chunk(100)->Values, 0);
  DestroyErrorManager();
}

// Three chunks of one column through the chunk manager, the domain's token
// runs written as a merge writes them: SRC, NDX and REL byte for byte.
TEST_F(Store, ThreeChunkFixtureMatchesGoldenFiles) {
  const std::vector<std::vector<std::string>> chunks = {
      {"pear", "apple", "pear", "fig", "\x7f"}, {"kiwi", "apple", "apple"}, {"zucchini", "fig", "kiwi", "date"}};
  CChunkHeader list;
  std::map<std::string, uint32_t> domain;
  for (const auto& c : chunks)
    for (const std::string& v : c)
      if (v != "\x7f") domain[v] = 0;
  uint32_t token = 0;
  // The map iterates in byte order, giving apple 1, date 2, fig 3, kiwi 4, pear 5 and zucchini 6.
  // Token 0 stays free for the value 0x7f.
  for (auto& [v, t] : domain) t = ++token;

  int32_t rel = -1;
  ASSERT_TRUE(files.OpenRel(0, &rel, kUnitCreate));
  CVLFile relFile;
  relFile.Bind(files.GetVFS());
  relFile.SetHandle(rel);
  CSubChunkHeader runs;
  for (size_t k = 0; k < chunks.size(); k++) {
    std::string slots = Slots(chunks[k], 8);
    CHUNK_DESC d;
    ASSERT_EQ(cm[1].FlushAccumulatedRows(&d, Source(1, slots, 8), 0), 0);
    // The rows went through manager 1, but the list and its runs describe them as column 0.
    d.ColIdx = 0;
    ASSERT_TRUE(list.AddChunk(d));
    // The chunk's distinct values, read back, become their domain tokens.
    std::set<std::string> distinct(chunks[k].begin(), chunks[k].end());
    std::vector<uint32_t> tokens;
    // The set has the same byte order as the values in SRC, so token j belongs to value j. The
    // first chunk gives 1, 3, 5, 0, with 0x7f sorting after the letters.
    for (const std::string& v : distinct) tokens.push_back(v == "\x7f" ? 0 : domain[v]);
    // Tell() is taken before the write below, so the run records where its tokens start.
    SUBCHUNK_DESC r{0, static_cast<int32_t>(k), 0, static_cast<int32_t>(k), static_cast<int64_t>(tokens.size()),
                    relFile.Tell(), static_cast<int32_t>(tokens.size()), 0};
    ASSERT_EQ(relFile.Write(tokens.data(), static_cast<int32_t>(4 * tokens.size())), static_cast<int32_t>(4 * tokens.size()));
    ASSERT_TRUE(runs.AddRun(r));
  }
  // The first chunk's values with terminators take 6 + 4 + 5 + 2 = 17 bytes.
  EXPECT_EQ(list.Chunk(1)->SrcPos, 17);
  // Two chunks of 5 and 3 rows at 4 bytes a row come before it.
  EXPECT_EQ(list.Chunk(2)->NdxPos, 32);
  ASSERT_TRUE(CreateTokenList(list, runs));
  // The two earlier runs hold 4 + 2 tokens, which makes 24 bytes.
  EXPECT_EQ(runs.GetRun(2, 0)->RelPos, 24);
  EXPECT_TRUE(files.CloseRel(0, rel));
  EXPECT_EQ(Bytes("000001.SRC"), Golden("chunk3.SRC"));
  EXPECT_EQ(Bytes("000001.NDX"), Golden("chunk3.NDX"));
  EXPECT_EQ(Bytes("000000.REL"), Golden("chunk3.REL"));
  // The variable names a folder that receives the files just produced. They keep their store names
  // there, not the chunk3 names the comparison reads.
  if (getenv("CHUNK_GOLDEN_WRITE")) {
    for (const char* n : {"000001.SRC", "000001.NDX", "000000.REL"}) {
      std::ofstream out(std::string(getenv("CHUNK_GOLDEN_WRITE")) + "/" + n, std::ios::binary);
      out << Bytes(n);
    }
  }
}

// Units opened and closed from four threads under the manager's lock, each
// thread writing its own NDX file.
TEST_F(Store, ConcurrentUnitOpensAndCloses) {
  std::vector<std::thread> threads;
  std::atomic<int32_t> failures{0};
  for (int32_t t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 50; i++) {
        int32_t fd = -1;
        // Failures are counted in an atomic and checked once, after the threads have joined.
        if (!files.OpenRel(0, &fd, kUnitRead | kVfsCreate) || !files.CloseRel(0, fd)) failures++;
      }
      int32_t fd = -1;
      // There are three NDX units for four threads, so threads 0 and 3 both open unit 0.
      if (!files.OpenNdx(t % 3, &fd, kUnitRead | kVfsCreate)) failures++;
      CVLFile f;
      f.Bind(files.GetVFS());
      f.SetHandle(fd);
      char b[4];
      // A file without data gives 0, which is not a failure; a negative count is.
      if (f.Read(b, 4, false) < 0) failures++;
      if (!files.CloseNdx(t % 3, fd)) failures++;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(files.RelUnit(0).OpenCount(), 0);
}
