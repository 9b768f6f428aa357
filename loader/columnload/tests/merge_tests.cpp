/*
 * Merges sorted chunks of column values into one domain and checks what comes out: the merged
 * values and the token that each distinct value of a chunk receives. Merger takes rows through
 * writing, merging and reading back, and hands the outcome over in a Result. The tests compare
 * that with hand-worked answers or with a model built on std::set. The stages depend on their
 * order: source files are closed before they are opened for reading, and tokens are flushed before
 * the runs are arranged. One Merger serves all the runs of a test, so its folder and file manager
 * are used again and again.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "loader/columnload/chunkstore.h"
#include "loader/columnload/columnload.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kColumns = 3;
constexpr int32_t kWidth = 8;
// Stands for null in the input rows. It takes its place in a chunk by its byte value, but gets
// token 0 and no entry in the domain.
const std::string kNullText = "\x7f";

using Chunk = std::vector<std::string>;     // rows
using Column = std::vector<Chunk>;          // chunks

// After a failed merge rc is nonzero and rel stays empty, while domain and records keep what was
// produced up to then. Check rc before indexing rel.
struct Result {
  int32_t rc = 0;
  std::vector<std::string> domain;                      // new non-null values in merge order
  std::vector<std::vector<std::vector<uint32_t>>> rel;  // column → chunk → tokens of its distinct values
  std::vector<SUBCHUNK_DESC> records;
};

// The slot in which CMemAjust gives exactly r values per page.
int32_t SlotFor(int32_t L, int32_t N, int32_t r) {
  // The largest multiple of L within 4 MiB, plus N pages of r values at L + 4 bytes each. For L =
  // 3 this is 3 * 1398101 = 4194303; for L = 8 it is 4194304, and N = 3, r = 2 then add 12 + 1024
  // + 72 to give 4195412.
  const int32_t out = L * (0x400000 / L);
  return out + 4 * N + 1024 + N * r * (L + 4);
}

// A domain of up to three columns: chunks written through the chunk
// managers, then merged as a merge agent does, the token runs arranged per
// column and read back from the REL file.
struct Merger {
  Merger() {
    CreateErrorManager(nullptr);
    char tmpl[] = "/tmp/merge_tests_XXXXXX";
    // A constructor cannot use the ASSERT macros, so a failed setup ends the process.
    if (!mkdtemp(tmpl)) abort();
    root = tmpl;
    if (files.Init(256 * 32768, root.c_str()) || files.CreateReadTable(kColumns) || files.CreateRelTable(1)) abort();
    for (int32_t i = 0; i < kColumns; i++) {
      cm[i].Init(&files, i);
      // All three managers share order and lengths, which works because Run flushes one chunk at a
      // time. The arrays have kRows entries, so raise kRows before testing larger chunks.
      cm[i].SetBuffers(kRows, nullptr, order, lengths);
    }
  }
  ~Merger() {
    DestroyErrorManager();
    fs::remove_all(root);
  }

  // pageRecs 0: a slot of 8 MiB.
  Result Run(const std::vector<Column>& columns, const uint8_t* table, int32_t pageRecs = 0,
             const std::vector<std::string>* rawChunk = nullptr) {
    Result res;
    int32_t src[kColumns], ndx[kColumns];
    EXPECT_TRUE(files.OpenReadFiles(src, ndx));
    std::vector<std::unique_ptr<CChunkHeader>> lists;
    // L starts at 1 because SlotFor divides by it.
    int32_t L = 1, M = 1, N = 0;
    int64_t total = 0;
    for (size_t c = 0; c < columns.size(); c++) {
      cm[c].SetReadHandles(src[c], ndx[c]);
      lists.push_back(std::make_unique<CChunkHeader>());
      for (const Chunk& rows : columns[c]) {
        // Each row fills a zero-padded slot of kWidth bytes. A longer value would run into the
        // next slot, or past the buffer in the last row.
        std::string slots(rows.size() * kWidth, '\0');
        for (size_t r = 0; r < rows.size(); r++) memcpy(&slots[r * kWidth], rows[r].data(), rows[r].size());
        CHUNK_DESC d;
        CHUNK_SOURCE s{static_cast<int32_t>(c), 1, kWidth, slots.data(), static_cast<int32_t>(rows.size()), table, 0, 0};
        EXPECT_EQ(cm[c].FlushAccumulatedRows(&d, s, 0), 0);
        d.ColIdx = static_cast<int32_t>(c);
        lists[c]->AddChunk(d);
      }
    }
    // The chunk joins the end of column 0's list, so columns must not be empty. Its start is taken
    // from Tell before the first write, and the values follow with their terminating zeros. This
    // must happen while the write handles are open.
    if (rawChunk) {  // values written as they are, unchecked, as a chunk of column 0
      CVLFile f;
      f.Bind(files.GetVFS());
      f.SetHandle(src[0]);
      CHUNK_DESC d{};
      d.SrcPos = f.Tell();
      for (const std::string& v : *rawChunk) f.Write(v.c_str(), static_cast<int32_t>(v.size() + 1));
      d.Values = static_cast<int32_t>(rawChunk->size());
      d.MaxLen = kWidth;
      lists[0]->AddChunk(d);
    }
    EXPECT_TRUE(files.CloseWriteFiles(src, ndx));
    // Sizes for the merge: longest value, most values in a chunk, sum of values and number of
    // chunks. {A, C} and {B, C} give M = 2, total = 4 and N = 2.
    for (auto& l : lists)
      for (int32_t k = 0; k < l->GetCount(); k++) {
        L = std::max(L, l->Chunk(k)->MaxLen);
        M = std::max(M, l->Chunk(k)->Values);
        total += l->Chunk(k)->Values;
        N++;
      }

    int32_t rd[kColumns];
    EXPECT_TRUE(files.OpenSrcForRead(rd));
    CCache cache;
    cache.Bind(files.GetVFS());
    cache.Init(0x40000);
    CCache::HandlePair pairs[kColumns];
    for (int32_t i = 0; i < kColumns; i++) pairs[i] = {rd[i], i};
    cache.SetMultiHandles(kColumns, pairs);
    int32_t relFd = -1;
    EXPECT_TRUE(files.OpenRel(0, &relFd, kUnitCreate));
    CVLFile rel;
    rel.Bind(files.GetVFS());
    rel.SetHandle(relFd);

    CMemoryManagerMT mem;
    EXPECT_EQ(mem.Init(pageRecs ? SlotFor(L, N, pageRecs) : 8 << 20, 1), 0);
    CChunkHeader records(sizeof(SUBCHUNK_DESC), 1024);
    CMergeBuffers mb;
    EXPECT_EQ(mb.Init(L, N, M, mem.GetSlot(0), &records), 0);
    for (auto& l : lists)
      for (int32_t k = 0; k < l->GetCount(); k++) mb.Chunks().Add(l->Chunk(k));
    mb.SetCollation(table);
    // The 3 comes back as Agent in the run records, which the paging case checks.
    mb.SetIO(&cache, &rel, 3);
    int32_t out = 0;
    EXPECT_TRUE(mb.AllocateForMerge(&out));
    if (pageRecs) {
      EXPECT_LE(std::min(pageRecs, M), mb.GetPageRecs());  // the slot rounded up to 8 may hold one more
    }
    EXPECT_TRUE(mb.ReadAllBuffers());
    CDataPool pool;
    EXPECT_EQ(pool.Init(N, L), 0);
    CPQueue queue(N, L, table);
    EXPECT_EQ(queue.Create(), 0);
    // Captures nothing, so that it converts to a plain function pointer; the domain vector arrives
    // through ctx instead.
    auto collect = [](void* ctx, const char* v, int32_t len) {
      static_cast<std::vector<std::string>*>(ctx)->emplace_back(v, static_cast<size_t>(len));
    };
    res.rc = MergeValues(mb, pool, queue, total, collect, &res.domain, nullptr);
    // Writes out the tokens still held in the pages. Without it the last run of a chunk would have
    // no record and the count check below would fail.
    EXPECT_TRUE(mb.FlushTokens());
    EXPECT_TRUE(mb.FreeMemory());
    EXPECT_TRUE(files.CloseRel(0, relFd));
    EXPECT_TRUE(files.CloseSrcRead(rd));

    // Copied before the early return, so a failed merge still shows its records.
    for (int32_t i = 0; i < records.GetCount(); i++) res.records.push_back(*records.Run(i));
    if (res.rc) return res;
    // The columns' side: runs by column, arranged, read back in order.
    EXPECT_TRUE(files.OpenRel(0, &relFd, kUnitRead));
    rel.SetHandle(relFd);
    res.rel.resize(lists.size());
    for (size_t c = 0; c < lists.size(); c++) {
      CSubChunkHeader runs;
      // The records of all columns lie mixed in one list. They are parted by ColIdx first, as
      // chunk numbers k count within a column.
      for (const SUBCHUNK_DESC& r : res.records)
        if (r.ColIdx == static_cast<int32_t>(c)) runs.AddRun(r);
      EXPECT_TRUE(CreateTokenList(*lists[c], runs));
      for (int32_t k = 0; k < lists[c]->GetCount(); k++) {
        std::vector<uint32_t> tokens;
        // A chunk's tokens may be spread over several runs, one per page written. Joined in order
        // they must number exactly the chunk's distinct values.
        for (int32_t j = 0; j < runs.GetRunCount(k); j++) {
          const SUBCHUNK_DESC* r = runs.GetRun(k, j);
          std::vector<uint32_t> t(static_cast<size_t>(r->Tokens));
          rel.LSeek(r->RelPos, 0);
          EXPECT_EQ(rel.Read(t.data(), 4 * r->Tokens, true), 4 * r->Tokens);
          tokens.insert(tokens.end(), t.begin(), t.end());
        }
        EXPECT_EQ(static_cast<int32_t>(tokens.size()), lists[c]->Chunk(k)->Values);
        res.rel[c].push_back(tokens);
      }
    }
    EXPECT_TRUE(files.CloseRel(0, relFd));
    return res;
  }

  static constexpr int32_t kRows = 64;
  std::string root;
  CFileManager files;
  CChunkManager cm[kColumns];
  uint32_t order[kRows] = {}, lengths[kRows] = {};
};

// The weight string of a value; without a table, the value itself. The cast to uint8_t matters:
// where char is signed, \xe0 would index the table at -32.
std::string Key(const std::string& v, const uint8_t* table) {
  std::string k = v;
  if (table)
    for (char& c : k) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
  return k;
}

std::string LastError() {
  CErrorManager* m = GetErrorManager();
  // The index is capped at 1023, so a count of 1500 reads unit 1023. An empty list gives an empty
  // text instead of index -1.
  return m->GetCount() ? m->Unit(std::min(m->GetCount(), 1024) - 1)->text : "";
}

}  // namespace

TEST(Merge, EdgeCases) {
  Merger m;
  {
    SCOPED_TRACE("{A, C} and {B, C}");
    // Tokens follow the sorted order of a chunk, not its row order: C, B is stored as B, C and
    // yields 2, 3.
    Result r = m.Run({{{"A", "C"}, {"C", "B"}}}, nullptr);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.domain, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(r.rel[0], (std::vector<std::vector<uint32_t>>{{1, 3}, {2, 3}}));
  }
  {
    SCOPED_TRACE("a null-only chunk");
    Result r = m.Run({{{kNullText, kNullText}}, {{"x", kNullText}}}, nullptr);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.domain, (std::vector<std::string>{"x"}));
    EXPECT_EQ(r.rel[0], (std::vector<std::vector<uint32_t>>{{0}}));
    EXPECT_EQ(r.rel[1], (std::vector<std::vector<uint32_t>>{{1, 0}}));
  }
  {
    SCOPED_TRACE("case folding");
    Result r = m.Run({{{"abc"}}, {{"ABC", "abd"}}}, CollationTable(2261));
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.domain.size(), 2u);
    // Compared by weight, since either spelling, abc or ABC, may stand for the merged value.
    EXPECT_EQ(Key(r.domain[0], CollationTable(2261)), "ABC");
    EXPECT_EQ(r.rel[0], (std::vector<std::vector<uint32_t>>{{1}}));
    EXPECT_EQ(r.rel[1], (std::vector<std::vector<uint32_t>>{{1, 2}}));
  }
  {
    SCOPED_TRACE("a prefix first");
    Result r = m.Run({{{"ABC", "AB"}}}, nullptr);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.domain, (std::vector<std::string>{"AB", "ABC"}));
  }
  {
    SCOPED_TRACE("pages of two values");
    Result r = m.Run({{{"a", "b", "c", "d", "e"}, {"c"}}}, nullptr, 2);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.rel[0], (std::vector<std::vector<uint32_t>>{{1, 2, 3, 4, 5}, {3}}));
    std::vector<int64_t> read;
    for (const SUBCHUNK_DESC& d : r.records)
      if (d.Source == 0) read.push_back(d.ValsRead);
    EXPECT_EQ(read, (std::vector<int64_t>{2, 4, 5}));  // one record per refill, then the flush
    for (const SUBCHUNK_DESC& d : r.records) EXPECT_EQ(d.Agent, 3);
  }
  {
    SCOPED_TRACE("an unsorted chunk");
    // Has to go in raw, because FlushAccumulatedRows puts a chunk's values in order.
    std::vector<std::string> raw = {"b", "a"};
    Result r = m.Run({{{"c"}}}, nullptr, 0, &raw);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(LastError(), "CPQueue::RemoveHead - ERROR:  Unsorted data\n [ b > a ]");
  }
}

// Random domains against a model: the domain is the sorted set of weight
// strings, a chunk's translation the rank of each of its distinct values.
TEST(Merge, MatchesAModelOnRandomDomains) {
  Merger m;
  // The fixed seed and direct use of the generator repeat the same cases on each run. An added or
  // removed draw changes all the cases after it.
  std::mt19937 rng(20270102);
  const uint8_t* upper = CollationTable(2261);
  for (int32_t round = 0; round < 1000; round++) {
    SCOPED_TRACE(round);
    const uint8_t* table = rng() % 2 ? upper : nullptr;
    std::vector<Column> columns(1 + rng() % kColumns);
    for (Column& c : columns) {
      c.resize(1 + rng() % 4);
      for (Chunk& ch : c) {
        ch.resize(1 + rng() % 12);
        for (std::string& v : ch) {
          if (rng() % 10 == 0) {
            v = kNullText;
            continue;
          }
          v.resize(1 + rng() % 3);
          // Five letters and at most three of them make duplicates, shared values and prefixes
          // common. In plain byte order \xe0 sorts above the null marker, so nulls also land
          // mid-chunk.
          for (char& x : v) x = "abAB\xe0"[rng() % 5];
        }
      }
    }
    // std::string compares bytes as unsigned, so this set has the order expected of the merge.
    std::set<std::string> keys;
    for (const Column& c : columns)
      for (const Chunk& ch : c)
        for (const std::string& v : ch)
          if (v != kNullText) keys.insert(Key(v, table));
    const int32_t pageRecs = static_cast<int32_t>(rng() % 4);  // 0: pages as large as the chunks
    Result r = m.Run(columns, table, pageRecs);
    ASSERT_EQ(r.rc, 0);
    std::vector<std::string> got;
    for (const std::string& v : r.domain) got.push_back(Key(v, table));
    ASSERT_EQ(got, std::vector<std::string>(keys.begin(), keys.end()));
    for (size_t c = 0; c < columns.size(); c++)
      for (size_t k = 0; k < columns[c].size(); k++) {
        // The null marker keeps its place among the chunk's values, token 0.
        const std::string nullKey = Key(kNullText, table);
        std::set<std::string> distinct;
        for (const std::string& v : columns[c][k]) distinct.insert(Key(v, table));
        // With keys A, AB, B, a chunk of B, null, A is sorted to A, B, null and wants 1, 3, 0.
        std::vector<uint32_t> want;
        for (const std::string& key : distinct)
          want.push_back(key == nullKey ? 0u : static_cast<uint32_t>(std::distance(keys.begin(), keys.find(key)) + 1));
        ASSERT_EQ(r.rel[c][k], want) << "column " << c << " chunk " << k;
      }
  }
}
