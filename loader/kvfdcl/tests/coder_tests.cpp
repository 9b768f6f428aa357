// The block coders end to end: writer chunks in, a KVF file out, read back
// with the format's readers and decoded with the codecs.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <sched.h>
#include <string>
#include <vector>

#include "engine/tst/harness/tsan_size.h"
#include "loader/kvfdcl/codedata.h"
#include "loader/kvfdcl/tests/coder_feed.h"
#include "loader/kvfdcl/tests/kvf_test_util.h"

namespace coder_tests {

using namespace loader;
using kvftest::ReadWholeFile;
using kvftest::TempDir;
using kvftest::Chunk;
using kvftest::CoderRun;
using kvftest::MakeChunk;

namespace {

// Values in slots of width bytes, chunk after chunk of the given sizes.
std::vector<Chunk> ValueChunks(const std::vector<std::string>& values, uint32_t width,
                               const std::vector<uint32_t>& sizes) {
  // The sizes repeat in turn until the values run out. With {65536, 1000, 40000, 7} one round
  // takes 106543 values, so 250000 values make two rounds and a ninth chunk of the remaining
  // 36914.
  std::vector<Chunk> chunks;
  size_t at = 0;
  for (size_t k = 0; at < values.size(); ++k) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(sizes[k % sizes.size()], values.size() - at));
    // Slots start as zeros, so a value shorter than width ends up terminated. One of exactly width
    // bytes gets no terminator, which DomainChecks uses for an error case.
    std::vector<char> slots(size_t{width} * n, 0);
    for (uint32_t i = 0; i < n; ++i)
      memcpy(slots.data() + size_t{width} * i, values[at + i].data(),
             std::min<size_t>(width, values[at + i].size()));
    chunks.push_back(MakeChunk(width, n, slots.data()));
    at += n;
  }
  return chunks;
}

std::vector<Chunk> TokenChunks(const std::vector<uint32_t>& tokens, uint32_t perChunk) {
  std::vector<Chunk> chunks;
  for (size_t at = 0; at < tokens.size(); at += perChunk) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(perChunk, tokens.size() - at));
    chunks.push_back(MakeChunk(4, n, tokens.data() + at));
  }
  return chunks;
}

KVF_KEY Key128() {
  KVF_KEY k{};
  for (int i = 0; i < 16; ++i) k.key[i] = static_cast<uint8_t>(i * 11 + 5);
  k.bits = 128;
  k.level = 1;
  return k;
}

// One table: domain "D" with columns "C1" and "C2", its header written.
struct KvfFile {
  std::string path;
  AbHeader h;
  std::unique_ptr<CIO> io;
  CCritSect writeLock;

  // The key is set before the header is written. Coders then get this same header object and open
  // file, so a column and the domain's values can go into one file one after the other.
  KvfFile(const std::string& p, int32_t kind, int32_t nVal, const KVF_KEY* key = nullptr)
      : path(p) {
    kvftest::DescribeTable(&h, kind, nVal, 2);
    h.domains[0].columns[0].nullable = h.domains[0].columns[1].nullable = 1;
    EXPECT_TRUE(h.key->SetKey(key, false));
    io = CreateIO(true);
    EXPECT_TRUE(io->Open(path.c_str(), OpenMode::Write)) << io->GetMessage();
    EXPECT_TRUE(h.Write(io.get()));
  }
  std::string Close() {
    EXPECT_EQ(io->Close(), 0);
    return ReadWholeFile(path);
  }
};

// The chunks come by value because the queues hold plain pointers into them; this copy stays alive
// until FeedCoder has waited for the coder. Column -1 selects the domain's values.
CoderRun RunDomain(KvfFile& f, std::vector<Chunk> chunks, int32_t nExe = 2) {
  return kvftest::FeedCoder<CCodeDomFix>(f.io.get(), &f.h, &f.writeLock, -1, chunks, nExe);
}
CoderRun RunColumn(KvfFile& f, int32_t column, std::vector<Chunk> chunks, int32_t nExe = 2) {
  return kvftest::FeedCoder<CCodeTokFix>(f.io.get(), &f.h, &f.writeLock, column, chunks, nExe);
}

// The file as a reader sees it.
struct Readback {
  AbHeader r;
  std::unique_ptr<CIO> in;

  explicit Readback(const std::string& path, const KVF_KEY* key = nullptr) {
    EXPECT_TRUE(r.key->SetKey(key, true));
    in = CreateIO(false);
    EXPECT_TRUE(in->Open(path.c_str(), OpenMode::Read));
    EXPECT_TRUE(r.Read(in.get()));
  }
  // Every block of the list decoded and its plain byte sum checked.
  std::string Decode(int64_t listPos, const char* coder, std::vector<KVF_BLOCK_DESC>* list) {
    EXPECT_TRUE(r.ReadBlockList(in.get(), listPos, list));
    std::vector<uint8_t> stored(kKVFBlockBufferSize), work(kKVFBlockBufferSize),
        plain(kKVFBlockArea);
    std::string all;
    for (const KVF_BLOCK_DESC& d : *list) {
      // ReadBlock also undoes the encryption, with the key set in the constructor, so the steps
      // below see the same bytes with or without a key.
      EXPECT_TRUE(r.ReadBlock(in.get(), stored.data(), d, work.data()));
      std::string block;
      // Flag bit 1 marks a block stored as its packed bytes, bit 2 one that went to RC, bit 4 an
      // encrypted one. A plain block may carry bit 2 as well, so bit 1 is tested first.
      if (d.flags & 1) {
        block.assign(reinterpret_cast<char*>(stored.data()), d.size);
      } else {
        // Each coded block gets a new codec: no model state passes from one block to the next.
        auto codec = CreateCodecByName(coder, false, false, nullptr);
        if (d.flags & 2) codec->SetMode(1);
        CCodecStream out = CCodecStream::Output(plain.data(), kKVFBlockArea);
        CCodecStream src = CCodecStream::Input(stored.data(), static_cast<int32_t>(d.size));
        EXPECT_TRUE(codec->Decode(&out, &src));
        block.assign(reinterpret_cast<char*>(plain.data()), static_cast<size_t>(out.Length()));
      }
      EXPECT_EQ(ByteSum(block.data(), static_cast<int64_t>(block.size())), d.plainSum);
      all += block;
    }
    return all;
  }
};

// Seven digits keep text order equal to number order, and i % 7 extra letters vary the length from
// 7 to 13: 8 gives "0000008i", 9 gives "0000009jj".
std::string SortedValue(int32_t i) {
  char text[16];
  snprintf(text, sizeof text, "%07d", i);
  return text + std::string(static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26));
}

std::vector<uint32_t> Tokens(size_t n, uint32_t nVal, uint32_t seed, bool withNull) {
  std::mt19937 random(seed);
  std::vector<uint32_t> t(n);
  uint32_t v = 1;
  for (size_t i = 0; i < n; ++i) {
    // One draw in eight picks a new value, so a value holds for about eight rows. NULLs, token 0,
    // replace about one row in fifty without ending the run.
    if (random() % 8 == 0) v = 1 + random() % nVal;  // runs, as columns have
    t[i] = withNull && random() % 50 == 0 ? 0 : v;
  }
  return t;
}

std::vector<uint32_t> Expand(const std::string& packed, int32_t width) {
  std::vector<uint32_t> t(packed.size() / static_cast<size_t>(width));
  ExpandTokens(t.data(), packed.data(), static_cast<int32_t>(packed.size()), width, false);
  return t;
}

// The key check block's random bytes differ from file to file.
std::string WithoutCheckBytes(std::string file) {
  for (size_t i = 40; i < 48 && i < file.size(); ++i) file[i] = 0;
  return file;
}

}  // namespace

// The ordinary run codes 250,000 values (nine chunks fed, nine blocks;
// under ThreadSanitizer 110,000, five, a block for each thread), its Long
// twin a million.
static void domain_blocks_for_any_thread_count(int32_t n) {
  std::vector<std::string> values;
  for (int32_t i = 0; i < n; ++i) values.push_back(SortedValue(i));
  std::string packed;
  // Taking size() + 1 bytes includes the terminator, which gives the form a block has before
  // coding: values end to end, each closed by a zero byte.
  for (const std::string& v : values) packed.append(v.c_str(), v.size() + 1);
  TempDir dir;
  std::string files[2];
  // One thread and five must give the same file, so block order and positions may not depend on
  // which thread finishes first.
  for (int32_t nExe : {1, 5}) {
    SCOPED_TRACE(nExe);
    KvfFile f(dir.File(nExe == 1 ? "a.kvf" : "b.kvf"), 0, 0);
    // Slots of 16 bytes hold the longest value, 13 characters, plus its terminator; MaxLen below
    // counts the terminator too and is 14.
    CoderRun run = RunDomain(f, ValueChunks(values, 16, {65536, 1000, 40000, 7}), nExe);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.message, "");
    files[nExe == 1 ? 0 : 1] = f.Close();

    Readback rb(f.path);
    const AbDomain& d = rb.r.domains[0];
    EXPECT_EQ(d.nVal, n);
    EXPECT_EQ(d.MaxLen, 7 + 6 + 1);
    std::vector<KVF_BLOCK_DESC> list;
    ASSERT_EQ(rb.Decode(rb.r.ReadRef(rb.in.get(), 0, 1), "PPM RC", &list), packed);
    ASSERT_EQ(list.size(), run.descs.size());
    CStringStore bounds(4096, 64);
    ASSERT_TRUE(rb.r.ReadBounds(rb.in.get(), 0, static_cast<uint32_t>(list.size()), &bounds, nullptr));
    ASSERT_EQ(bounds.Count(), 2 * list.size());
    uint32_t first = 0;
    for (size_t k = 0; k < list.size(); ++k) {
      // A block's first is the number of values before it, so the list must join without gaps.
      // Bounds come in pairs: block k has its first value at 2k and its last at 2k + 1.
      EXPECT_EQ(list[k].first, first);
      EXPECT_EQ(list[k].flags & 2u, 0u);  // no fallback, so the bytes are the thread count's
      EXPECT_EQ(list[k].pos, run.descs[k].pos);
      EXPECT_EQ(bounds[2 * static_cast<uint32_t>(k)], values[first]);
      EXPECT_EQ(bounds[2 * static_cast<uint32_t>(k) + 1], values[first + list[k].count - 1]);
      first += list[k].count;
    }
  }
  // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing both files.
  EXPECT_TRUE(WithoutCheckBytes(files[0]) == WithoutCheckBytes(files[1]));
}

TEST(KVFCoder, DomainBlocksAndBoundsForAnyThreadCount) { domain_blocks_for_any_thread_count(tsan_size(250000, 110000)); }

TEST(KVFCoder, DomainBlocksAndBoundsForAnyThreadCountLong) {
  const char* on = std::getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "long run: set CORVANE_LONG=1";
  domain_blocks_for_any_thread_count(1000000);
}

// Random text exhausts the order-2 model: that block falls back to RC and,
// with one Exe thread, every later block starts in RC.
TEST(KVFCoder, FallbackStaysForTheDomain) {
  const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(23);
  std::vector<std::string> values;
  // 32768 values of 30 characters and a terminator are 1015808 bytes packed, just under the
  // 1048576 of a block area, so the random text fits in one block.
  for (int32_t i = 0; i < 32768; ++i) {
    std::string v(30, ' ');
    for (char& c : v) c = digits[random() % 64];
    values.push_back(v);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  // "~" sorts after the characters of the random text, so the list stays sorted. These regular
  // values come after the fallback and must still carry flag 2. The chunks hold 32768, 500 and 500
  // values, hence three blocks.
  for (int32_t i = 0; i < 1000; ++i) values.push_back("~" + SortedValue(i));
  std::string packed;
  for (const std::string& v : values) packed.append(v.c_str(), v.size() + 1);
  TempDir dir;
  KvfFile f(dir.File("f.kvf"), 0, 0);
  CoderRun run = RunDomain(f, ValueChunks(values, 32, {32768, 500}), 1);
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.descs.size(), 3u);
  for (const KVF_BLOCK_DESC& d : run.descs) EXPECT_EQ(d.flags, 2u);
  f.Close();
  Readback rb(f.path);
  std::vector<KVF_BLOCK_DESC> list;
  EXPECT_EQ(rb.Decode(rb.r.ReadRef(rb.in.get(), 0, 1), "PPM RC", &list), packed);
}

TEST(KVFCoder, DomainChecks) {
  // This is 4094 characters; with the terminator that makes a MaxLen of 4095. One more character
  // is refused although it would still fit a 4096-byte slot with its terminator.
  std::string longest(kKVFMaxValueLength, 'x');
  struct Case {
    std::vector<std::vector<std::string>> chunks;
    uint32_t width;
    std::string message;
    size_t blocks;
    int32_t maxLen;
  };
  // The order must rise strictly, both within a chunk and across the border between two. In the
  // last case "abc" fills its 3-byte slot and leaves no terminator, so it is refused as too long
  // at length 3; "ab" before it is still written and gives MaxLen 3.
  Case cases[] = {
      {{{"a", "a"}}, 4, "Invalid domain. Data \"a\" is not in a sorted order", 0, 0},
      {{{"a"}, {"b"}}, 4, "", 2, 2},
      {{{"a", "b"}, {"b"}}, 4, "Invalid domain. Data \"b\" is not in a sorted order", 1, 2},
      {{{"", "a"}}, 2, "", 1, 2},
      {{{longest + "x"}}, 4096, "Invalid domain. Data length: 4095 exceeded limit: 4095", 0, 0},
      {{{longest}}, 4096, "", 1, kKVFMaxLen},
      {{{"ab"}, {"abc"}}, 3, "Invalid domain. Data length: 3 exceeded limit: 4095", 1, 3},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    KvfFile f(dir.File("c.kvf"), 0, 0);
    std::vector<Chunk> chunks;
    for (const auto& values : c.chunks) {
      std::vector<char> slots(c.width * values.size(), 0);
      for (size_t i = 0; i < values.size(); ++i)
        memcpy(slots.data() + c.width * i, values[i].data(), std::min<size_t>(c.width, values[i].size()));
      chunks.push_back(MakeChunk(c.width, static_cast<uint32_t>(values.size()), slots.data()));
    }
    CoderRun run = RunDomain(f, chunks);
    // a failed check ends the input; the blocks before it are still written
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.message, c.message);
    EXPECT_EQ(run.descs.size(), c.blocks);
    EXPECT_EQ(f.h.domains[0].MaxLen, c.maxLen);
    f.Close();
    Readback rb(f.path);
    uint32_t written = 0;
    for (const KVF_BLOCK_DESC& d : run.descs) written += d.count;
    EXPECT_EQ(rb.r.domains[0].nVal, static_cast<int32_t>(written));
  }
}

namespace {

// Blocks of length-prefixed values, read by the coder straight from its source.
class PrefixedValues : public CDataObj {
 public:
  std::vector<std::vector<std::string>> blocks;
  bool Begin(int32_t, AbDomain*, int32_t, int32_t) override {
    next_ = 0;
    return true;
  }
  // Each call hands over one block: a 4-byte length before each value, the number of values in
  // *count and the bytes used as the result. {"a", "ab"} gives 4 + 1 + 4 + 2 = 11 bytes and a
  // count of 2. A result of 0 ends the input. The room at destination is not checked, so blocks
  // must stay small enough for the caller's buffer.
  int32_t Read(void* destination, int32_t, int32_t* count) override {
    *count = 0;
    if (next_ == blocks.size()) return 0;
    auto* p = static_cast<uint8_t*>(destination);
    for (const std::string& v : blocks[next_]) {
      uint32_t n = static_cast<uint32_t>(v.size());
      memcpy(p, &n, 4);
      memcpy(p + 4, v.data(), n);
      p += 4 + n;
    }
    *count = static_cast<int32_t>(blocks[next_++].size());
    return static_cast<int32_t>(p - static_cast<uint8_t*>(destination));
  }

 private:
  size_t next_ = 0;
};

}  // namespace

TEST(KVFCoder, LengthPrefixedDomainValues) {
  struct Case {
    int32_t kind;
    std::vector<std::vector<std::string>> blocks;
    std::string message;
    std::string packed;
  };
  // The message names the earlier value of a pair that is out of order. A value with a zero byte
  // inside is refused, as a zero byte ends a packed value. The first expected string needs an
  // explicit length for its zeros: 2 + 3 + 2 + 3 + 2 = 12 bytes.
  Case cases[] = {
      {0, {{"a", "ab", "b"}, {"ba", "c"}}, "", std::string("a\0ab\0b\0ba\0c\0", 12)},
      {0, {{"b"}, {"a"}}, "Invalid domain. Data \"b\" is not in a sorted order", std::string("b\0", 2)},
      {0, {{"ab", "a"}}, "Invalid domain. Data \"ab\" is not in a sorted order", ""},
      {0, {{std::string("a\0b", 3)}}, "Invalid domain. Data length: 3 exceeded limit: 4095", ""},
      {0, {{std::string(4095, 'x')}}, "Invalid domain. Data length: 4095 exceeded limit: 4095", ""},
      {1, {{"a"}}, "", ""},  // a QBD domain takes no values
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    KvfFile f(dir.File("l.kvf"), c.kind, 0);
    PrefixedValues source;
    source.blocks = c.blocks;
    CCodeDom coder;
    ASSERT_TRUE(coder.Init(f.io.get(), &source, &f.h, 2));
    // Start gets false where the feeder passes true, and OutLoop is called here in place of Wait:
    // the output loop runs on the test's own thread and is done when the call returns.
    ASSERT_TRUE(coder.Start(0, &f.h.domains[0], 0, -1, false));
    coder.OutLoop();
    EXPECT_EQ(coder.Status(), 0);
    EXPECT_EQ(std::string(coder.GetErrorText()), c.message);
    coder.FreeBuffers();
    f.Close();
    Readback rb(f.path);
    std::vector<KVF_BLOCK_DESC> list;
    // Reference 0 means that no block list was recorded, so there is nothing to decode and the
    // packed text must be empty.
    int64_t at = rb.r.ReadRef(rb.in.get(), 0, 1);
    EXPECT_EQ(at == 0 ? "" : rb.Decode(at, "PPM RC", &list), c.packed);
  }
}

TEST(KVFCoder, EmptyDomain) {
  TempDir dir;
  KvfFile f(dir.File("e.kvf"), 0, 0);
  // Output starts right behind the header, so this position plus four bytes must be the whole
  // file.
  int64_t end = f.io->Tell();
  CoderRun run = RunDomain(f, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.message, "");
  std::string file = f.Close();
  ASSERT_EQ(file.size(), static_cast<size_t>(end) + 4);
  EXPECT_EQ(file.substr(static_cast<size_t>(end)), std::string(4, '\0'));  // an empty block list
  Readback rb(f.path);
  EXPECT_EQ(rb.r.ReadRef(rb.in.get(), 0, 1), 0);
  EXPECT_EQ(rb.r.domains[0].nVal, 0);
}

TEST(KVFCoder, TokenBlocksForAnyThreadCount) {
  std::vector<uint32_t> tokens = Tokens(600000, 200, 3, true);
  TempDir dir;
  std::string files[2];
  for (int32_t nExe : {1, 5}) {
    SCOPED_TRACE(nExe);
    KvfFile f(dir.File(nExe == 1 ? "a.kvf" : "b.kvf"), 0, 200);
    CoderRun run = RunColumn(f, 1, TokenChunks(tokens, kKVFTokensPerBlock), nExe);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.message, "");
    files[nExe == 1 ? 0 : 1] = f.Close();

    Readback rb(f.path);
    const AbColumn& c = rb.r.domains[0].columns[1];
    EXPECT_EQ(c.minToken, 1u);
    EXPECT_EQ(c.maxToken, 200u);
    EXPECT_EQ(c.nullKind, 1u);
    EXPECT_EQ(rb.r.rows, 600000u);  // the key check block holds the column's count
    EXPECT_EQ(rb.r.domains[0].columns[0].blockListPos, 0);  // the other column is untouched
    std::vector<KVF_BLOCK_DESC> list;
    EXPECT_EQ(Expand(rb.Decode(c.blockListPos, "PPM RC", &list), 1), tokens);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].count, 262144u);
    EXPECT_EQ(list[1].count, 262144u);
    EXPECT_EQ(list[2].count, 75712u);
    EXPECT_EQ(list[2].first, 524288u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(list[k].flags, 0u);
      EXPECT_EQ(list[k].size, run.descs[k].size);
      EXPECT_EQ(list[k].storedSum, run.descs[k].storedSum);
      EXPECT_EQ(run.bounds[2 * k], "");
    }
  }
  EXPECT_TRUE(WithoutCheckBytes(files[0]) == WithoutCheckBytes(files[1]));
}

TEST(KVFCoder, TokenChecksAndColumnKinds) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t nVal;
    std::vector<uint32_t> tokens;
    std::string message;
    uint32_t minToken, maxToken, nullKind;
    int32_t width;
    size_t blocks;
  };
  // The bad token lies in the second block, and the message gives its index in the whole column,
  // 262144 + 5 = 262149. Block 0 is still written, but the recorded maximum already includes 201.
  std::vector<uint32_t> bad(262144 + 10, 7);
  bad[262144 + 5] = 201;
  // nullKind is 1 when the column has a NULL and 2 when it has none. The minimum skips NULL:
  // {69999, 0, 3} gives 3, while NULLs alone give 0 and 0. Tokens compare unsigned, so 0xFFFFFFF0
  // is a maximum. The width is 1 byte at 200 values and 3 at 70000; kinds 1 and 2 take 4.
  Case cases[] = {
      {"nVal passes", 0, 200, {200, 1, 200}, "", 1, 200, 2, 1, 1},
      {"nVal + 1", 0, 200, bad, "Invalid token. Index 262149, data 201 is out of Range 0...200",
       7, 201, 2, 1, 1},
      {"NULL only", 0, 200, {0, 0, 0}, "", 0, 0, 1, 1, 1},
      {"wide domain", 0, 70000, {69999, 0, 3}, "", 3, 69999, 1, 3, 1},
      {"QBD", 1, 0, {0xFFFFFFF0u, 5}, "", 5, 0xFFFFFFF0u, 2, 4, 1},
      {"Cardinal", 2, 0, {0, 0x80000000u}, "", 0x80000000u, 0x80000000u, 1, 4, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvfFile f(dir.File("t.kvf"), c.kind, c.nVal);
    CoderRun run = RunColumn(f, 0, TokenChunks(c.tokens, kKVFTokensPerBlock));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.message, c.message);
    EXPECT_EQ(f.h.domains[0].GetTokenWidth(), c.width);
    f.Close();
    Readback rb(f.path);
    const AbColumn& col = rb.r.domains[0].columns[0];
    EXPECT_EQ(col.minToken, c.minToken);
    EXPECT_EQ(col.maxToken, c.maxToken);
    EXPECT_EQ(col.nullKind, c.nullKind);
    std::vector<KVF_BLOCK_DESC> list;
    std::vector<uint32_t> got = Expand(rb.Decode(col.blockListPos, "PPM RC", &list), c.width);
    // a failing block is never coded; the blocks before it are
    EXPECT_EQ(list.size(), c.blocks);
    got.resize(c.tokens.size());
    if (c.message.empty()) {
      EXPECT_EQ(got, c.tokens);
    }
  }
}

TEST(KVFCoder, RcFirstByDomainSize) {
  struct Case {
    int32_t limitKind;
    int32_t nVal;
    bool rc;
  };
  // The tokens go no higher than 10, so they are valid at each domain size tried. With the same
  // data throughout, the size and the limit kind alone decide the flags.
  std::vector<uint32_t> tokens = Tokens(300000, 10, 5, false);
  TempDir dir;
  // Limit kind 0 starts in RC above 32000 values and kind 2 above 10; kind 9 leaves even 32001
  // values with the first model.
  for (Case c : {Case{0, 32001, true}, Case{0, 32000, false}, Case{9, 32001, false},
                 Case{1, 121, true}, Case{2, 11, true}, Case{2, 10, false}}) {
    SCOPED_TRACE(testing::Message() << c.limitKind << " " << c.nVal);
    SetKVFCoderLimit(c.limitKind);
    KvfFile f(dir.File("r.kvf"), 0, c.nVal);
    CoderRun run = RunColumn(f, 0, TokenChunks(tokens, kKVFTokensPerBlock), 3);
    SetKVFCoderLimit(0);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.descs.size(), 2u);
    for (const KVF_BLOCK_DESC& d : run.descs) EXPECT_EQ((d.flags & 2u) != 0, c.rc);
    f.Close();
    Readback rb(f.path);
    std::vector<KVF_BLOCK_DESC> list;
    int32_t width = rb.r.domains[0].GetTokenWidth();
    EXPECT_EQ(Expand(rb.Decode(rb.r.domains[0].columns[0].blockListPos, "PPM RC", &list), width),
              tokens);
  }
}

TEST(KVFCoder, PlainAndEncryptedBlocks) {
  std::mt19937 random(11);
  std::vector<uint32_t> tokens(300000);
  for (uint32_t& t : tokens) t = static_cast<uint32_t>(random());
  std::vector<std::string> values;
  for (int32_t i = 0; i < 5000; ++i) values.push_back(SortedValue(i));
  std::string packed;
  for (const std::string& v : values) packed.append(v.c_str(), v.size() + 1);
  KVF_KEY key = Key128();
  TempDir dir;
  for (bool withKey : {false, true}) {
    SCOPED_TRACE(withKey);
    KvfFile f(dir.File("p.kvf"), 2, 0, withKey ? &key : nullptr);
    // A Cardinal column (its domain holds no values) of random 4-byte tokens
    // does not shrink: stored as packed.
    CoderRun col = RunColumn(f, 0, TokenChunks(tokens, kKVFTokensPerBlock));
    ASSERT_EQ(col.status, 0);
    // One header serves both runs: as a Cardinal domain it accepts the random 4-byte tokens, and
    // with kind 0 it accepts values. The column therefore has to be coded before the switch.
    f.h.domains[0].kind = 0;
    CoderRun dom = RunDomain(f, ValueChunks(values, 16, {3000}));
    ASSERT_EQ(dom.status, 0);
    ASSERT_EQ(col.descs.size(), 2u);
    EXPECT_EQ(col.descs[0].size, 262144u * 4);
    EXPECT_EQ(col.descs[1].size, (300000u - 262144u) * 4);
    // 3 is plain (1) and RC (2) together: the RC bit stays set on a block that is finally stored
    // as packed. Encryption adds 4, giving 7.
    for (const KVF_BLOCK_DESC& d : col.descs) EXPECT_EQ(d.flags, withKey ? 7u : 3u);
    for (const KVF_BLOCK_DESC& d : dom.descs) EXPECT_EQ(d.flags, withKey ? 4u : 0u);
    std::string file = f.Close();
    // This value is "0000100ww". The blocks hold 3000 and 2000 values, so it is not one of the
    // bounds, and its text would show only if its block were stored uncoded and unencrypted.
    EXPECT_EQ(file.find(values[100]), std::string::npos);

    Readback rb(f.path, withKey ? &key : nullptr);
    std::vector<KVF_BLOCK_DESC> list;
    EXPECT_EQ(Expand(rb.Decode(rb.r.domains[0].columns[0].blockListPos, "PPM RC", &list), 4), tokens);
    EXPECT_EQ(rb.r.rows, 300000u);
    EXPECT_EQ(rb.Decode(rb.r.ReadRef(rb.in.get(), 0, 1), "PPM RC", &list), packed);
    EXPECT_EQ(rb.r.domains[0].nVal, 5000);
    CStringStore bounds(4096, 8);
    ASSERT_TRUE(rb.r.ReadBounds(rb.in.get(), 0, 2, &bounds, nullptr));
    EXPECT_STREQ(bounds[3], values.back().c_str());
  }
}

namespace {

// Atomic, since the writes that read it can come from a coder's threads.
std::atomic<int64_t> g_WriteLimit{0};

// False lets the real write go ahead; true puts -1 and ENOSPC in its place. A write passes when it
// ends at or before the limit, so a block that would cross it is refused whole.
bool FailWritesPast(int op, int fd, const void* buf, size_t n, int64_t offset, ssize_t* result) {
  if (op != KVF_IO_WRITE || offset + static_cast<int64_t>(n) <= g_WriteLimit.load()) return false;
  (void)fd;
  (void)buf;
  errno = ENOSPC;
  *result = -1;
  return true;
}

// Random tokens of a Cardinal column: every block is stored whole, 1 MiB.
void ExpectWriteFailureAtBlock1(const std::string& path, int32_t nExe) {
  std::mt19937 random(13);
  std::vector<uint32_t> tokens(kKVFTokensPerBlock * 4);
  for (uint32_t& t : tokens) t = static_cast<uint32_t>(random());
  KvfFile f(path, 2, 0);
  CoderRun run = RunColumn(f, 0, TokenChunks(tokens, kKVFTokensPerBlock), nExe);
  // Four blocks are fed, and the failure must fall on block 1 for any thread count tried, so
  // blocks have to be written in list order. rfind with position 0 tests only the start of the
  // message, as the system's text follows it.
  EXPECT_EQ(run.status, -3);
  EXPECT_EQ(run.message.rfind("Cannot write block 1 of column: C1: ", 0), 0u) << run.message;
  EXPECT_EQ(run.descs.size(), 1u);
  EXPECT_EQ(f.h.domains[0].columns[0].blockListPos, -1);  // not completed
  f.io->Close();
}

}  // namespace

TEST(KVFCoder, FailedBlockWriteEndsTheRun) {
  TempDir dir;
  for (int32_t nExe : {1, 4}) {
    SCOPED_TRACE(nExe);
    {
      KvfFile probe(dir.File("probe.kvf"), 2, 0);
      // The probe has the same kind and value count as the file under test, so its header ends at
      // the same place. Block 0 ends 1 MiB later, 100 bytes inside the limit; block 1 would end at
      // 2 MiB and is refused.
      g_WriteLimit = probe.io->Tell() + kKVFBlockArea + 100;
      probe.io->Close();
    }
    SetKvfIoHook(FailWritesPast);
    ExpectWriteFailureAtBlock1(dir.File("w.kvf"), nExe);
    SetKvfIoHook(nullptr);
  }
}

// A coder name the factory does not know leaves the Exe threads without a
// codec: the run ends with the text, no block written.
TEST(KVFCoder, MissingCodecEndsTheRun) {
  TempDir dir;
  KvfFile f(dir.File("m.kvf"), 0, 200);
  // The constructor has already written the header, so this changes only the copy in memory that
  // the coder works from.
  memcpy(f.h.format.tokenCoder, "PPX", 4);
  CoderRun run = RunColumn(f, 0, TokenChunks(Tokens(600000, 200, 1, false), kKVFTokensPerBlock), 3);
  EXPECT_EQ(run.status, -3);
  // Whichever of the three threads fails first names its block.
  bool named = false;
  for (const char* element : {"0", "262144", "524288"})
    named |= run.message == std::string("Cannot compress the block at element ") + element +
                                " of column: C1: no codec";
  EXPECT_TRUE(named) << run.message;
  EXPECT_EQ(run.descs.size(), 0u);
  f.io->Close();
}

// A real full disk: a 1.5 MiB tmpfs in a mount namespace of this process.
TEST(KVFCoder, FullDiskEndsTheRun) {
  TempDir dir;
  std::string mnt = dir.File("small");
  mkdir(mnt.c_str(), 0700);
  // The order matters: a mount namespace of its own first, then MS_PRIVATE on the whole tree so
  // that the new mount does not spread outside, then the mount itself. Where one of these is not
  // permitted, the test is skipped.
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1536k") != 0)
    GTEST_SKIP() << "no small tmpfs can be mounted here";
  // 1536 KiB hold the header and one block of 1024 KiB but not a second, so here the kernel itself
  // refuses block 1, as the hook does in the test above.
  ExpectWriteFailureAtBlock1(mnt + "/f.kvf", 3);
  umount(mnt.c_str());
}

}  // namespace coder_tests
