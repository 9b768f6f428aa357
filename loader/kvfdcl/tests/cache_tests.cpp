// The domain value cache and the column token cache over small files:
// hand-built domains of plain blocks, and columns written by a load session.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loader/kvfdcl/caches.h"
#include "loader/kvfdcl/codedata.h"
#include "loader/kvfdcl/tests/kvf_test_util.h"
#include "loader/kvfdcl/tests/session_feed.h"
#include "loader/script/enf.h"

using namespace loader;
using kvftest::TempDir;

namespace {

// One domain of the kind whose values (NUL-terminated texts, or 30-byte
// references for kinds 3 and 6) are stored plain in the given blocks, with
// or without bounds; columns "CH" (CHAR) and "NUM" (INTEGER). Tokens, when
// given (one byte each: at most 255 values), go to "CH" in plain blocks.
// Returns each domain block's file position.
std::vector<int64_t> BuildDomainFile(const std::string& path, int32_t kind,
                                     const std::vector<std::vector<std::string>>& blocks,
                                     bool bounds = true,
                                     const std::vector<uint8_t>* tokens = nullptr) {
  // The order of writing matters: header, value blocks, their descriptor list, the reference to
  // that list, bounds, then column blocks. The checks are EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  AbHeader h;
  h.format.SetCurrent();
  h.rows = 1;
  h.domainCount = 1;
  strcpy(h.tableName, "T");
  h.AllocDomains();
  AbDomain& d = h.domains[0];
  strcpy(d.name, "D");
  d.DomID = 1;
  d.nCol = 2;
  d.kind = kind;
  int32_t total = 0, maxLen = 1;
  // The count and the longest length go into the header, which is written before the blocks, so
  // they are gathered in a pass of their own.
  for (const auto& b : blocks)
    for (const std::string& v : b) {
      ++total;
      maxLen = std::max(maxLen, static_cast<int32_t>(v.size()));
    }
  // Kinds 1 and 2 store no values, since their tokens are computed from the numbers. With nVal 0
  // the file ends after the header and no positions are returned.
  d.nVal = kind == 1 || kind == 2 ? 0 : total;
  d.MaxLen = maxLen;
  d.AllocColumns();
  strcpy(d.columns[0].name, "CH");
  d.columns[0].type = 6;
  strcpy(d.columns[1].name, "NUM");
  d.columns[1].type = 4;
  EXPECT_TRUE(h.key->SetKey(nullptr, false));
  auto io = CreateIO(true);
  EXPECT_TRUE(io->Open(path.c_str(), OpenMode::Write)) << io->GetMessage();
  EXPECT_TRUE(h.Write(io.get()));
  std::vector<int64_t> positions;
  if (d.nVal == 0) {
    EXPECT_EQ(io->Close(), 0);
    return positions;
  }
  std::vector<KVF_BLOCK_DESC> descs;
  std::vector<uint8_t> spare(kKVFBlockBufferSize);
  // Receives two texts for each block, its first and its last value, in block order. A block with
  // one value adds that value twice.
  CStringStore texts(4096, 16);
  // Counts the values before the current block. For kSmall the blocks start at 0, 3 and 5, and the
  // token is that number plus the place in the block plus 1, so "f" is 3 + 1 + 1 = 5.
  uint32_t first = 0;
  for (const auto& b : blocks) {
    std::string data;
    for (const std::string& v : b) {
      data += v;
      // Texts are told apart by their NUL; references all have 30 bytes and need no separator.
      if (kind == 0) data.push_back('\0');
    }
    KVF_BLOCK_DESC desc;
    desc.size = static_cast<uint32_t>(data.size());
    desc.count = static_cast<uint32_t>(b.size());
    desc.first = first;
    desc.flags = 1;
    desc.plainSum = ByteSum(data.data(), static_cast<int64_t>(data.size()));
    first += desc.count;
    // WriteBlock fills in desc.pos, so the position and the descriptor are saved only after it.
    EXPECT_TRUE(h.WriteBlock(io.get(), data.data(), &desc, spare.data()));
    positions.push_back(desc.pos);
    descs.push_back(desc);
    texts.Add(b.front().c_str());
    texts.Add(b.back().c_str());
  }
  int64_t list = h.WriteRefArr(io.get(), descs.data(), static_cast<uint32_t>(descs.size()));
  EXPECT_TRUE(h.WriteRef(io.get(), 0, 1, list));
  // The list takes 4 bytes and 32 for each descriptor, 100 bytes for three blocks. WriteRef writes
  // to another place, so the file is set back to the end of the list before anything more is
  // appended.
  int64_t end = list + 4 + 32 * static_cast<int64_t>(descs.size());
  EXPECT_EQ(io->Seek(end), end);
  if (bounds) {
    EXPECT_TRUE(h.WriteBounds(io.get(), 0, texts, nullptr));
  }
  if (tokens) {
    std::vector<KVF_BLOCK_DESC> cols;
    // Each token is one byte, so size and count of a block are equal. The last block takes what is
    // left and may be shorter.
    for (size_t at = 0; at < tokens->size(); at += kKVFTokensPerBlock) {
      size_t n = std::min<size_t>(kKVFTokensPerBlock, tokens->size() - at);
      KVF_BLOCK_DESC desc;
      desc.size = static_cast<uint32_t>(n);
      desc.count = static_cast<uint32_t>(n);
      desc.first = static_cast<uint32_t>(at);
      desc.flags = 1;
      desc.plainSum = ByteSum(tokens->data() + at, static_cast<int64_t>(n));
      EXPECT_TRUE(h.WriteBlock(io.get(), tokens->data() + at, &desc, spare.data()));
      cols.push_back(desc);
    }
    // The column's descriptor went out with the header, before its block list existed, so it is
    // filled in here and rewritten in place.
    AbColumn& c = d.columns[0];
    c.blockListPos = h.WriteRefArr(io.get(), cols.data(), static_cast<uint32_t>(cols.size()));
    c.minToken = 0;
    c.maxToken = static_cast<uint32_t>(total);
    EXPECT_TRUE(c.RewriteDesc(io.get(), 0, 0));
  }
  EXPECT_EQ(io->Close(), 0);
  return positions;
}

// XOR with a nonzero mask changes the byte whatever its value was, so the damage is certain. The
// seekp is also needed because a file stream must be repositioned between reading and writing.
void Damage(const std::string& path, int64_t position) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(position);
  char c = 0;
  f.read(&c, 1);
  c ^= 0x5A;
  f.seekp(position);
  f.write(&c, 1);
}

// The newest text on the thread's error stack.
std::string LastPushed() {
  // The error stack belongs to the calling thread, so this sees only errors pushed on the test's
  // own thread. An empty stack gives an empty text.
  auto* n = GetThreadErrorHandler()->Texts().Head();
  return n ? n->item : "";
}

// Numeric lookups take the number in the text form that EnfFromText produces, not as decimal
// digits, so tests convert their values here first.
std::string Enf(const char* text) {
  char out[kEnfSize] = {};
  EXPECT_EQ(EnfFromText(reinterpret_cast<CNUM*>(out), text), 0u) << text;
  return out;
}

// The gaps matter to the lookups below: "e" falls between two values of one block, while "c" and
// "g" fall between blocks.
const std::vector<std::vector<std::string>> kSmall = {
    {"abc", "abd", "b"}, {"d", "f"}, {"h", "j"}};  // tokens 1 to 7

}  // namespace

TEST(DomainCache, FindTokenTable) {
  TempDir dir;
  std::string path = dir.File("small.kvf");
  BuildDomainFile(path, 0, kSmall);
  CDomCacheRef ref(8, 128, 0, nullptr);
  ASSERT_TRUE(ref.Open(path.c_str(), nullptr, 0));
  // Mode 0 wants the value itself, -1 the nearest at or below it, 1 at or above it, -2 strictly
  // below and 2 strictly above; -7 and 9 act like -2 and 2. Token 0 means there is none. For
  // example "e" lies between "d" (4) and "f" (5), so -1 gives 4 and 1 gives 5, while "b" with 2
  // crosses into the next block and gives 4.
  struct Case {
    const char* value;
    int32_t mode;
    int32_t column;  // 0 CHAR, 1 INTEGER
    uint32_t token;
  } cases[] = {
      {"e", 0, 1, 0},     {"e", -1, 1, 4},   {"e", 1, 1, 5},     // between two values
      {"abc", -2, 1, 0},  {"j", 2, 1, 0},                        // the ends, strictly
      {"a", -1, 1, 0},    {"a", 1, 1, 1},    {"a", -2, 1, 0},    // below all
      {"z", 1, 1, 0},     {"z", -1, 1, 7},   {"z", 2, 1, 0},     // above all
      {"f", 0, 1, 5},     {"f", -2, 1, 4},   {"f", 2, 1, 6},     // inside a block
      {"f", -1, 1, 5},    {"f", 1, 1, 5},    {"f", -7, 1, 4},    {"f", 9, 1, 6},
      {"c", 0, 1, 0},     {"c", -1, 1, 3},   {"c", 1, 1, 4},     // between blocks
      {"g", 2, 1, 6},     {"g", -2, 1, 5},   {"abd", -2, 1, 1},
      {"abc  ", 0, 0, 1}, {"abc  ", 0, 1, 0}, {"abc ", -1, 0, 1},  // blank padding on CHAR
      {"b", 2, 1, 4},     {"d", -2, 1, 3},   {"h", 0, 1, 6},      // block ends
  };
  for (const Case& c : cases) {
    // Preset to a number that no case expects, so a lookup without a match must really write its
    // 0. Such a lookup still returns true; false is kept for failures.
    uint32_t token = 12345;
    EXPECT_TRUE(ref.FindToken(&token, c.column, c.value, c.mode));
    EXPECT_EQ(token, c.token) << c.value << " mode " << c.mode << " column " << c.column;
  }
  char out[kKVFMaxLen + 1];
  // Token 0 has no value behind it and reads as the single byte 127. The result is the length of
  // the text, without its NUL.
  EXPECT_EQ(ref.GetValueText(out, 0), 1);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(ref.GetValueText(out, 5), 1);
  EXPECT_STREQ(out, "f");
  EXPECT_EQ(ref.GetValueText(out, 1), 3);
  EXPECT_STREQ(out, "abc");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ref.GetValueText(out, 8), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Token 8 is Out of range [1, 7]\n");
}

// The shorter text compares as if it were padded with blanks. So "abc" equals "abc  ", but is
// below "abc d", where a blank meets the "d".
TEST(DomainCache, CharCompare) {
  EXPECT_EQ(CharCompare("abc", "abc  "), 0);
  EXPECT_EQ(CharCompare("abc  ", "abc"), 0);
  EXPECT_LT(CharCompare("abc", "abc d"), 0);
  EXPECT_GT(CharCompare("abc x", "abc"), 0);
  EXPECT_LT(CharCompare("ab", "b"), 0);
  // As unsigned bytes 0xE9 is 233 and "z" is 122. With a signed char it would be negative and sort
  // first.
  EXPECT_GT(CharCompare("\xE9", "z"), 0);  // unsigned bytes
  EXPECT_EQ(CharCompare("", "   "), 0);
}

TEST(DomainCache, NumbersAndReferences) {
  TempDir dir;
  std::string qbd = dir.File("qbd.kvf"), card = dir.File("card.kvf"), blob = dir.File("blob.kvf");
  // No blocks are needed. Kind 1 shifts the signed range up by 2147483648, so -5 becomes
  // 2147483643; kind 2 adds 1, so 0 becomes 1.
  BuildDomainFile(qbd, 1, {});
  BuildDomainFile(card, 2, {});
  CDomCacheRef q, c;
  ASSERT_TRUE(q.Open(qbd.c_str(), nullptr, 0));
  ASSERT_TRUE(c.Open(card.c_str(), nullptr, 0));
  // The entries sit at the edges of both ranges. For kind 2 the value 4294967294 still fits as
  // token 4294967295, while 4294967295 would need one more and is refused.
  struct Case {
    CDomCacheRef* ref;
    const char* value;
    int32_t mode;
    bool ok;
    uint32_t token;
  } cases[] = {
      {&q, "-5", 0, true, 2147483643u},         {&q, "-5", -2, true, 2147483642u},
      {&q, "-5", 2, true, 2147483644u},         {&q, "0", 0, true, 2147483648u},
      {&q, "2147483647", 0, true, 4294967295u}, {&q, "-2147483648", 0, true, 0},
      {&q, "3000000000", 0, false, 0},          {&q, "-2147483649", 0, false, 0},
      {&q, "12345678901", 0, false, 0},         {&c, "0", 0, true, 1},
      {&c, "0", -2, true, 0},                   {&c, "4294967294", 0, true, 4294967295u},
      {&c, "4294967295", 0, false, 0},          {&c, "-1", 0, false, 0},
  };
  for (const Case& k : cases) {
    // A refused number must also reset the token to 0, which the preset 77 makes visible.
    uint32_t token = 77;
    std::string v = Enf(k.value);
    EXPECT_EQ(k.ref->FindToken(&token, 0, v.c_str(), k.mode), k.ok) << k.value;
    EXPECT_EQ(token, k.token) << k.value << " mode " << k.mode;
  }
  char out[kKVFMaxLen + 1];
  // The way back from token to number gives the same text form that the lookup takes, with its
  // length as the result.
  EXPECT_EQ(q.GetValueText(out, 2147483643u), static_cast<int32_t>(Enf("-5").size()));
  EXPECT_EQ(std::string(out), Enf("-5"));
  EXPECT_EQ(c.GetValueText(out, 1), static_cast<int32_t>(Enf("0").size()));
  EXPECT_EQ(std::string(out), Enf("0"));
  EXPECT_EQ(q.GetValueText(out, 0), 1);
  EXPECT_EQ(out[0], 127);

  // References: the token, 0 and the value's number at offset 18.
  std::string r1(30, '\x11'), r2(30, '\x22');
  // The number is stored low byte first, so 78 56 34 12 reads as 12345678 in hexadecimal. r1 only
  // fills token 1, so that the tested token is not the first.
  r2[18] = '\x78', r2[19] = '\x56', r2[20] = '\x34', r2[21] = '\x12';
  BuildDomainFile(blob, 3, {{r1, r2}});
  CDomCacheRef b;
  ASSERT_TRUE(b.Open(blob.c_str(), nullptr, 0));
  // The text has 8 + 1 + 6 + 1 + 8 = 24 characters.
  EXPECT_EQ(b.GetValueText(out, 2), 24);
  EXPECT_STREQ(out, "00000002_000000_12345678");
}

TEST(DomainCache, LruHoldsAtMostOneMoreThanItsBlocks) {
  TempDir dir;
  std::vector<std::vector<std::string>> blocks;
  // Three digits with leading zeros make text order equal number order, so value k has token k +
  // 1.
  for (int b = 0; b < 20; ++b) {
    std::vector<std::string> values;
    for (int i = 0; i < 5; ++i) {
      char v[16];
      snprintf(v, sizeof v, "v%03d", b * 5 + i);
      values.push_back(v);
    }
    blocks.push_back(values);
  }
  std::string big = dir.File("big.kvf"), eight = dir.File("eight.kvf");
  BuildDomainFile(big, 0, blocks);
  BuildDomainFile(eight, 0, std::vector<std::vector<std::string>>(blocks.begin(), blocks.begin() + 8));

  // The limit is 8 blocks and the file has 20, so the cache must evict and does not use direct
  // mode.
  CDomCacheRef lru(8, 128, 0, nullptr);
  ASSERT_TRUE(lru.Open(big.c_str(), nullptr, 0));
  EXPECT_FALSE(lru.Cache()->Direct());
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 100; i += 3) {
      // The keys run 0, 11, 22 and so on, modulo 100. With five values in a block, each lookup
      // goes to another block than the one before and keeps the eviction busy.
      int k = (i * 37 + round * 11) % 100;
      char v[16];
      snprintf(v, sizeof v, "v%03d", k);
      uint32_t token = 0;
      ASSERT_TRUE(lru.FindToken(&token, 1, v, 0));
      EXPECT_EQ(token, static_cast<uint32_t>(k + 1));
      char out[kKVFMaxLen + 1];
      EXPECT_EQ(lru.GetValueText(out, token), 4);
      EXPECT_STREQ(out, v);
    }
  // The ninth block is the one being loaded while the eight are still held. The lower limit shows
  // that the cache really filled up.
  EXPECT_LE(lru.Cache()->MostHeld(), 9);
  EXPECT_GE(lru.Cache()->MostHeld(), 8);

  // Eight blocks fit into the limit of 8, so each one keeps its place and nothing is evicted.
  CDomCacheRef direct(8, 128, 0, nullptr);
  ASSERT_TRUE(direct.Open(eight.c_str(), nullptr, 0));
  EXPECT_TRUE(direct.Cache()->Direct());
  for (int round = 0; round < 2; ++round)
    for (int k = 0; k < 40; ++k) {
      char v[16];
      snprintf(v, sizeof v, "v%03d", k);
      uint32_t token = 0;
      ASSERT_TRUE(direct.FindToken(&token, 1, v, 0));
      EXPECT_EQ(token, static_cast<uint32_t>(k + 1));
    }
  // The second round of lookups adds no decode.
  EXPECT_EQ(direct.Cache()->Decodes(), 8);  // each block once
}

TEST(DomainCache, HandlesShareOneCache) {
  TempDir dir;
  std::string path = dir.File("small.kvf");
  BuildDomainFile(path, 0, kSmall);
  // Counts are compared with this starting value, so caches that may be alive elsewhere in the
  // process do not matter.
  int32_t before = DomCacheCount();
  {
    CDomCacheRef a, b;
    ASSERT_TRUE(a.Open(path.c_str(), nullptr, 0));
    ASSERT_TRUE(b.Open(path.c_str(), nullptr, 0));
    // The decoded blocks are shared, but each handle reads through a file of its own.
    EXPECT_EQ(a.Cache(), b.Cache());
    EXPECT_NE(a.File(), b.File());
    EXPECT_EQ(DomCacheCount(), before + 1);
    // Closing one handle must leave the cache to the other; only the last close drops it. Both
    // handles are destroyed after their Close, and the count at the end of the test shows that
    // they do not release it twice.
    a.Close();
    EXPECT_EQ(DomCacheCount(), before + 1);
    uint32_t token = 0;
    EXPECT_TRUE(b.FindToken(&token, 1, "d", 0));
    EXPECT_EQ(token, 4u);
    b.Close();
    EXPECT_EQ(DomCacheCount(), before);
  }
  // A failed open still registers; its close (here the destructor) drops it.
  {
    CDomCacheRef missing;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(missing.Open(dir.File("none.kvf").c_str(), nullptr, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open"), std::string::npos);
    EXPECT_EQ(DomCacheCount(), before + 1);
    uint32_t token = 9;
    EXPECT_FALSE(missing.FindToken(&token, 0, "d", 0));
  }
  EXPECT_EQ(DomCacheCount(), before);
}

TEST(DomainCache, DirectModeLookupsFromManyThreads) {
  TempDir dir;
  std::vector<std::vector<std::string>> blocks;
  for (int b = 0; b < 6; ++b) {
    std::vector<std::string> values;
    // All numbers have four digits, 1000 to 1299, so text order is number order here too.
    for (int i = 0; i < 50; ++i) values.push_back("k" + std::to_string(1000 + b * 50 + i));
    blocks.push_back(values);
  }
  std::string path = dir.File("shared.kvf");
  BuildDomainFile(path, 0, blocks);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Stays open until the end, so the cache outlives every thread and its decode count covers all
  // their lookups. Without it the cache could be dropped and rebuilt between threads.
  CDomCacheRef keep(8, 128, 0, nullptr);
  ASSERT_TRUE(keep.Open(path.c_str(), nullptr, 0));
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      CDomCacheRef ref(8, 128, 0, nullptr);
      // The comma with void() turns the count into a void expression, which lets the lambda count
      // the failure and return in one statement.
      if (!ref.Open(path.c_str(), nullptr, 0)) return wrong.fetch_add(1), void();
      for (int i = 0; i < 300; ++i) {
        // 7 and 300 have no common factor, so the 300 steps visit each key once, from another
        // starting point in each thread.
        int k = (i * 7 + t * 13) % 300;
        uint32_t token = 0;
        std::string v = "k" + std::to_string(1000 + k);
        if (!ref.FindToken(&token, 1, v.c_str(), 0) || token != static_cast<uint32_t>(k + 1))
          wrong.fetch_add(1);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Six blocks, six decodes: threads that want the same block at the same time must not decode it
  // twice.
  EXPECT_EQ(keep.Cache()->Decodes(), 6);
}

TEST(DomainCache, MissingBoundsAndDamagedBlocksFail) {
  TempDir dir;
  std::string nobounds = dir.File("nobounds.kvf"), damaged = dir.File("damaged.kvf");
  BuildDomainFile(nobounds, 0, kSmall, false);
  std::vector<int64_t> at = BuildDomainFile(damaged, 0, kSmall);
  Damage(damaged, at[1]);

  CDomCacheRef a;
  ASSERT_TRUE(a.Open(nobounds.c_str(), nullptr, 0));
  uint32_t token = 5;
  // The open succeeds without bounds; the lookup is the first to need them, and it sets the token
  // to 0 when it fails.
  EXPECT_FALSE(a.FindToken(&token, 1, "d", 0));
  EXPECT_EQ(token, 0u);
  EXPECT_EQ(LastPushed(), "The min/max values are not written. File cannot be queried");

  CDomCacheRef b;
  ASSERT_TRUE(b.Open(damaged.c_str(), nullptr, 0));
  EXPECT_TRUE(b.FindToken(&token, 1, "b", 0));  // block 0 is sound
  EXPECT_EQ(token, 3u);
  // The bounds send "f" to block 1, the damaged one. Reading by token fails there too: token 4 is
  // in block 1, while token 6 is in block 2 and still reads.
  EXPECT_FALSE(b.FindToken(&token, 1, "f", 0));
  EXPECT_EQ(LastPushed(), "Cannot read block 1 of " + damaged);
  char out[kKVFMaxLen + 1];
  EXPECT_EQ(b.GetValueText(out, 4), -1);
  EXPECT_EQ(b.GetValueText(out, 6), 1);
  EXPECT_STREQ(out, "h");
}

// ------------------------------------------------------------ token cache

namespace {

// A domain of 10 values and its column "Col" of rows tokens.
std::vector<uint32_t> WriteColumn(const std::string& path, size_t rows) {
  kvftest::DomSpec d = kvftest::SortedDomain("D", 10, {"Col"}, rows);
  // Kept apart from the file as the expected result, so the tests compare what the cache reads
  // with what was handed to the session.
  std::vector<uint32_t> tokens = d.columns[0].tokens;
  kvftest::SessionTable t({d}, static_cast<int64_t>(rows), &t);
  testing::internal::CaptureStdout();
  bool ok = t.Write(path, nullptr, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  return tokens;
}

}  // namespace

TEST(ColumnCache, ReadsEveryRowAndRefusesRowsBeyondIt) {
  TempDir dir;
  std::string one = dir.File("one.kvf"), three = dir.File("three.kvf");
  // Exactly one full block, so row 262143 is its last and row 262144 would be the first of a block
  // that does not exist.
  std::vector<uint32_t> ones = WriteColumn(one, 262144);
  std::vector<uint32_t> threes = WriteColumn(three, 600000);

  CColumnCache a(1);
  ASSERT_TRUE(a.Open(one.c_str(), nullptr, "Col"));
  EXPECT_EQ(a.Buffer()->BlockCount(), 1);
  EXPECT_EQ(a.GetToken(262143), ones[262143]);
  EXPECT_FALSE(a.Failed());
  EXPECT_EQ(a.GetToken(262144), CColumnCache::kNoToken);
  EXPECT_TRUE(a.Failed());
  EXPECT_NE(std::string(a.GetMessage()).find("beyond"), std::string::npos) << a.GetMessage();
  EXPECT_EQ(a.GetToken(-1), CColumnCache::kNoToken);

  CColumnCache b(1);
  ASSERT_TRUE(b.Open(three.c_str(), nullptr, "col"));  // the stored name is "Col"
  EXPECT_EQ(b.Buffer()->BlockCount(), 3);
  // FAIL leaves the test at the first wrong row, so a broken read gives one message and not up to
  // 600,000.
  for (size_t r = 0; r < threes.size(); ++r)
    if (b.GetToken(static_cast<int64_t>(r)) != threes[r]) FAIL() << "row " << r;
  EXPECT_FALSE(b.Failed());
  // The last block starts at row 524288 and holds 75,712 tokens. Row 600000 still maps to it by
  // division, so it has to be refused by the block's count, while row 786432 is refused by the
  // number of blocks.
  EXPECT_EQ(b.GetToken(600000), CColumnCache::kNoToken);  // inside the last block's range
  EXPECT_TRUE(b.Failed());
  EXPECT_EQ(b.GetToken(786432), CColumnCache::kNoToken);  // past the last block

  CColumnCache c(1);
  // Empties the stack so that the newest text can only come from the open that follows.
  GetThreadErrorHandler()->Clear();
  EXPECT_FALSE(c.Open(three.c_str(), nullptr, "Other"));
  EXPECT_EQ(LastPushed(), "Cannot find column Other in " + three);
}

TEST(ColumnCache, EvictsTheLeastRecentlyUsedFreeBuffer) {
  TempDir dir;
  std::string path = dir.File("three.kvf");
  std::vector<uint32_t> tokens = WriteColumn(path, 600000);
  {
    CColumnCache r(1);
    ASSERT_TRUE(r.Open(path.c_str(), nullptr, "Col"));
    CColumnBuffer* buf = r.Buffer();
    // Rows 0, 262144 and 524288 are the first rows of blocks 0, 1 and 2. One reader has room for
    // two blocks, so the third load evicts block 0, the one used longest ago.
    EXPECT_EQ(r.GetToken(0), tokens[0]);
    EXPECT_EQ(r.GetToken(262144), tokens[262144]);
    EXPECT_TRUE(buf->IsLoaded(0));
    EXPECT_TRUE(buf->IsLoaded(1));
    EXPECT_EQ(r.GetToken(524288), tokens[524288]);
    EXPECT_FALSE(buf->IsLoaded(0));
    EXPECT_TRUE(buf->IsLoaded(1));
    EXPECT_TRUE(buf->IsLoaded(2));
    EXPECT_EQ(buf->MostLoaded(), 2);
    EXPECT_EQ(buf->Decodes(), 3);
  }
  // The reader closed at the end of its scope, and with the last reader the shared buffer goes
  // too.
  EXPECT_EQ(ColumnBufferCount(), 0);
  {
    CColumnCache r(1);
    ASSERT_TRUE(r.Open(path.c_str(), nullptr, "Col"));
    r.GetToken(0);
    r.GetToken(262144);
    // Row 5 is in block 0, which was not the last one used but is still loaded, so it is served
    // without a third decode.
    EXPECT_EQ(r.GetToken(5), tokens[5]);
    EXPECT_EQ(r.Buffer()->Decodes(), 2);  // row 0's block is still there
  }
}

TEST(ColumnCache, ReadersShareBuffersAcrossThreads) {
  TempDir dir;
  std::string path = dir.File("three.kvf");
  std::vector<uint32_t> tokens = WriteColumn(path, 600000);
  CColumnCache first(1), second(1);
  ASSERT_TRUE(first.Open(path.c_str(), nullptr, "Col"));
  ASSERT_TRUE(second.Open(path.c_str(), nullptr, "Col"));
  EXPECT_EQ(first.Buffer(), second.Buffer());
  // The second reader joins the same buffer, which must then have room for at least one block for
  // each of them.
  EXPECT_GE(first.Buffer()->Capacity(), 2);
  EXPECT_EQ(ColumnBufferCount(), 1);
  EXPECT_EQ(second.GetToken(300000), tokens[300000]);
  first.Close();
  EXPECT_EQ(ColumnBufferCount(), 1);
  second.Close();
  EXPECT_EQ(ColumnBufferCount(), 0);

  // Three readers on three threads over eight blocks, each holding one
  // buffer while the others evict: capacity follows the readers, so nobody
  // waits for ever; each loading reader may add one past the capacity.
  std::string eight = dir.File("eight.kvf");
  std::vector<uint8_t> bytes(8 * kKVFTokensPerBlock - 5);
  // The values run from 0 to 10, which are the tokens of a ten-value domain and the 0 for no
  // value. The i / 7 term shifts the pattern, so a read from a wrong row is likely to show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 31 + i / 7) % 11);
  BuildDomainFile(eight, 0, {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}}, true, &bytes);
  std::atomic<int> wrong{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      CColumnCache r(1);
      if (!r.Open(eight.c_str(), nullptr, "CH")) return wrong.fetch_add(1), void();
      int64_t n = static_cast<int64_t>(bytes.size());
      for (int i = 0; i < 400; ++i) {
        // The factor t + 1 gives each thread its own stride through the rows, so they want
        // different blocks at the same time.
        int64_t row = (static_cast<int64_t>(i) * 1299709 * (t + 1)) % n;
        if (r.GetToken(row) != bytes[static_cast<size_t>(row)]) wrong.fetch_add(1);
      }
      most.store(std::max(most.load(), r.Buffer()->MostLoaded()));
      // With room for all eight blocks nothing would ever be evicted, and the test would no longer
      // exercise what it is about.
      if (r.Buffer()->Capacity() >= 8) wrong.fetch_add(1000);  // must stay limited
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(most.load(), 6);
}

TEST(ColumnCache, DamagedBlockSetsTheFailedState) {
  TempDir dir;
  std::string path = dir.File("three.kvf");
  std::vector<uint32_t> tokens = WriteColumn(path, 600000);
  int64_t position = 0;
  {
    CCLRF f;
    ASSERT_TRUE(f.Open(path.c_str(), nullptr));
    ASSERT_EQ(f.OpenColumn(0, 0), 3);
    position = f.Blocks()[1].pos + 3;
  }
  Damage(path, position);
  CColumnCache r(1);
  ASSERT_TRUE(r.Open(path.c_str(), nullptr, "Col"));
  // Row 1 is in block 0, so the damage is not noticed until a row of block 1 is asked for.
  EXPECT_EQ(r.GetToken(1), tokens[1]);
  EXPECT_EQ(r.GetToken(262144), CColumnCache::kNoToken);
  EXPECT_TRUE(r.Failed());
  EXPECT_NE(std::string(r.GetMessage()).find("block 1"), std::string::npos) << r.GetMessage();
  EXPECT_EQ(r.GetToken(524288), tokens[524288]);  // the other blocks still read
}
