#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"
#include "loader/driver/tests/scratch_loader.h"
#include "loader/script/expr.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace workitems_tests {

using namespace loader;

// Data files in a scratch folder that is the current folder, opened as the
// loader opens them (batch mode, no preview).
class Split : public ScratchLoader {
 protected:
  int32_t Open(const std::string& script, int64_t bufferSize) {
    l_.m_ScriptText = script;
    l_.m_nParsePos = 0;
    l_.m_bBatch = true;
    int32_t rc = ParseLoaderScript(l_);
    if (rc != 0) return rc;
    l_.m_nBufferSize = bufferSize;
    l_.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(bufferSize) + 1));
    rc = OpenInput(l_);
    if (rc != 0) return rc;
    reader_ = static_cast<RowReader*>(RowReaderOf(l_));
    return reader_->PrepareRowReading();
  }
  // The ranges as (start, length).
  std::vector<std::pair<int64_t, int64_t>> Ranges(CFileSplitter& s) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int32_t i = 0; i < s.Count(); ++i) out.emplace_back(s.Range(i)->start, s.Range(i)->length);
    return out;
  }
  // Every row of every work item, the first field of each, in item order;
  // a code other than 0 as "#code".
  std::vector<std::string> ReadAll(CFileSplitter& s, int32_t* last) {
    CSyntBlock& script = *l_.m_pScript;
    auto scratch = script.NewCutScratch();
    CEFamily* family = GetThreadFamily(script);
    std::vector<uint64_t> image(CRowImage::SizeFor(script.Record().FieldCount()) / 8 + 1);
    auto* row = reinterpret_cast<CRowImage*>(image.data());
    std::vector<std::string> rows;
    *last = 0;
    int32_t base = -1;
    while (CInputRange* r = s.Next(&base)) {
      CTyldBuffer::CIORowMan item(l_, r);
      item.Start(family, base);
      for (int i = 0; i < 1000; ++i) {
        CutStatus cut{};
        const char* record = nullptr;
        int64_t length = 0;
        int32_t rc = item.ReadRow(script, *scratch, family, row, &cut, &record, &length);
        if (rc == 11) break;
        if (rc != 0) {
          *last = rc;
          rows.push_back("#" + std::to_string(rc));
          if (rc == 18 || rc == 66 || rc == 70) return rows;
          continue;
        }
        const CRowField& f = row->Fields()[0];
        rows.emplace_back(f.pText, static_cast<size_t>(f.nLength));
      }
    }
    return rows;
  }
  RowReader* reader_ = nullptr;
};

const char* kLines = "EXECSQL @d*.txt { RECORD {\n a * \\n\n} SQL INSERT INTO t VALUES (a); }";

std::string Lines(int first, int count) {
  std::string s;
  for (int i = first; i < first + count; ++i) s += "r" + std::to_string(100 + i) + "\n";  // 5 bytes each
  return s;
}
std::vector<std::string> Names(int first, int count) {
  std::vector<std::string> v;
  for (int i = first; i < first + count; ++i) v.push_back("r" + std::to_string(100 + i));
  return v;
}

TEST_F(Split, SmallInputIsOneItem) {
  Write("d1.txt", Lines(0, 10));
  ASSERT_EQ(Open(kLines, 64), 0);
  CFileSplitter s;
  int32_t items = 0;
  ASSERT_EQ(s.Init(l_, 8, &items), 0);
  EXPECT_EQ(items, 1);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_GE(l_.m_hInput, 0);  // the loader's reader keeps its file
}

TEST_F(Split, RangesEndAfterLineFeedsAcrossFiles) {
  // 100 lines of 5 bytes in two files: ranges of 125 end on a line feed
  // (124 + 1), just after one, and in the file boundary.
  Write("d1.txt", Lines(0, 50));
  Write("d2.txt", Lines(50, 50));
  ASSERT_EQ(Open(kLines, 40), 0);
  CFileSplitter s;
  int32_t items = 0;
  ASSERT_EQ(s.Init(l_, 4, &items), 0);
  ASSERT_EQ(items, 4);
  // d = 125: 125 ends just after the line feed at 124 (kept); 250 ends in the
  // boundary; 375 is one byte past a line feed (cut back to 375).
  using R = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(Ranges(s), (R{{0, 125}, {125, 125}, {250, 125}, {375, 125}}));
  EXPECT_EQ(s.Range(1)->segments.size(), 1u);
  EXPECT_EQ(s.Range(0)->segments[0].length, 125);
  EXPECT_EQ(l_.m_hInput, -1);  // the loader's handle is closed, its offset kept
  EXPECT_EQ(s.SavedOffset(), 0);
  int32_t last = 0;
  std::vector<std::string> rows = ReadAll(s, &last);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(rows, Names(0, 100));
  s.Finish(l_);
  EXPECT_EQ(l_.m_nRowsRead, 100);
  EXPECT_EQ(l_.m_Inputs[0].nFirstRow, 1);
  EXPECT_EQ(l_.m_Inputs[0].nLastRow, 50);
  EXPECT_EQ(l_.m_Inputs[1].nFirstRow, 51);
  EXPECT_EQ(l_.m_Inputs[1].nLastRow, 100);
  EXPECT_EQ(l_.m_nCurrentFile, 1);
}

TEST_F(Split, RangeEndsOneByteAfterALineFeed) {
  // Lines of 5 and 7 bytes: the first range end (at 60) falls one byte
  // after a line feed and is cut back to it.
  std::string text;
  for (int i = 0; i < 10; ++i) text += i % 2 ? "abcdef\n" : "wxyz\n";
  text += text;  // 120 bytes
  Write("d1.txt", text);
  ASSERT_EQ(Open(kLines, 30), 0);
  CFileSplitter s;
  int32_t items = 0;
  ASSERT_EQ(s.Init(l_, 2, &items), 0);
  ASSERT_EQ(items, 2);
  using R = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(Ranges(s), (R{{0, 60}, {60, 60}}));
  // The line feed just past the end: back to the one before.
  Write("d1.txt", "w" + text);
  CFileSplitter t;
  ASSERT_EQ(t.Init(l_, 2, &items), 0);
  EXPECT_EQ(Ranges(t), (R{{0, 54}, {54, 67}}));
  // The range's last byte one after a line feed.
  Write("d1.txt", text + "z\n");
  CFileSplitter u;
  ASSERT_EQ(u.Init(l_, 2, &items), 0);
  EXPECT_EQ(Ranges(u), (R{{0, 60}, {60, 62}}));
}

TEST_F(Split, TailWithoutLineFeedStops) {
  Write("d1.txt", std::string(200, 'x') + "\n");
  ASSERT_EQ(Open(kLines, 50), 0);
  CFileSplitter s;
  int32_t items = 0;
  EXPECT_EQ(s.Init(l_, 2, &items), 18);
}

TEST_F(Split, FixedRecordsOnMultiples) {
  std::string text;
  for (int i = 0; i < 31; ++i) text += "rec" + std::to_string(10 + i) + ",abc";  // 9 bytes, no line feed
  Write("d1.txt", text);
  ASSERT_EQ(Open("EXECSQL @d*.txt { RECORD {\n a 5 ,\n b 3\n} SQL INSERT INTO t VALUES (a); }", 40), 0);
  ASSERT_EQ(l_.m_nRecordLength, 9);
  CFileSplitter s;
  int32_t items = 0;
  ASSERT_EQ(s.Init(l_, 3, &items), 0);
  // 279 / 3 = 93 rounded up to 99; the last takes the rest.
  using R = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(Ranges(s), (R{{0, 99}, {99, 99}, {198, 81}}));
  int32_t last = 0;
  std::vector<std::string> rows = ReadAll(s, &last);
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_EQ(rows[10], "rec20");
}

TEST_F(Split, MissingFileSkippedAndConsumedBytesLeftOut) {
  Write("d1.txt", Lines(0, 20));
  Write("d3.txt", Lines(20, 20));
  ASSERT_EQ(Open(kLines, 40), 0);
  l_.m_Inputs.insert(l_.m_Inputs.begin() + 1, InputFile{});
  l_.m_Inputs[1].name = "d2.txt";  // listed, gone at split time
  // The loader read 3 records itself (SKIP): 15 bytes consumed.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(reader_->ReadNextRow(), 0);
  CFileSplitter s;
  int32_t items = 0;
  ASSERT_EQ(s.Init(l_, 2, &items), 0);
  ASSERT_EQ(items, 2);
  EXPECT_EQ(s.Range(0)->start, 15);
  EXPECT_EQ(s.SavedOffset(), 40);  // the buffer the loader had filled
  int32_t last = 0;
  EXPECT_EQ(ReadAll(s, &last), Names(3, 37));
  s.Finish(l_);
  EXPECT_EQ(l_.m_Inputs[0].nLastRow, 20);
  EXPECT_EQ(l_.m_Inputs[2].nFirstRow, 21);
  EXPECT_EQ(l_.m_Inputs[2].nLastRow, 40);
}

TEST_F(Split, FileGoneBeforeReading) {
  Write("d1.txt", Lines(0, 20));
  Write("d2.txt", Lines(20, 20));
  ASSERT_EQ(Open(kLines, 40), 0);
  CFileSplitter s;
  int32_t items = 0;
  ASSERT_EQ(s.Init(l_, 2, &items), 0);
  std::filesystem::remove("d2.txt");
  int32_t last = 0;
  ReadAll(s, &last);
  EXPECT_EQ(last, 66);
}

TEST_F(Split, WholeFiles) {
  Write("d1.txt", Lines(0, 3));
  Write("d2.txt", Lines(3, 4));
  ASSERT_EQ(Open(kLines, 16), 0);
  CWholeFileSource w;
  int32_t items = 0;
  ASSERT_EQ(w.Init(l_, 8, &items), 0);
  EXPECT_EQ(items, 2);
  CSyntBlock& script = *l_.m_pScript;
  auto scratch = script.NewCutScratch();
  std::vector<uint64_t> image(CRowImage::SizeFor(script.Record().FieldCount()) / 8 + 1);
  auto* row = reinterpret_cast<CRowImage*>(image.data());
  std::vector<std::string> rows;
  std::vector<int32_t> bases;
  int32_t base = 0;
  while (CWholeFileSource::Entry* e = w.Next(&base)) {
    bases.push_back(base);
    CTyldBuffer::CIORowMan item(l_, e);
    CutStatus cut{};
    const char* record;
    int64_t length;
    int32_t rc;
    while ((rc = item.ReadRow(script, *scratch, nullptr, row, &cut, &record, &length)) == 0)
      rows.emplace_back(record, static_cast<size_t>(length));
    EXPECT_EQ(rc, 11);
    if (rows.size() == 3) item.CountSkipIf();
  }
  EXPECT_EQ(bases, (std::vector<int32_t>{0, 0x7FFFFFFF / 2}));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[4], "r104\n");
  w.Finish(l_);
  EXPECT_EQ(l_.m_Inputs[1].nFirstRow, 4);
  EXPECT_EQ(l_.m_Inputs[1].nLastRow, 7);
  EXPECT_EQ(l_.m_Inputs[0].nSkipIf, 1);
  EXPECT_EQ(l_.m_nRowsRead, 7);
}

TEST_F(Split, ThreadsTakeEachRangeOnce) {
  Write("d1.txt", Lines(0, 200));
  ASSERT_EQ(Open(kLines, 64), 0);
  CFileSplitter s;
  int32_t items = 0;
  ASSERT_EQ(s.Init(l_, 8, &items), 0);
  ASSERT_EQ(items, 8);
  CSyntBlock& script = *l_.m_pScript;
  std::vector<int64_t> rows(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      auto scratch = script.NewCutScratch();
      CEFamily* family = GetThreadFamily(script);
      std::vector<uint64_t> image(CRowImage::SizeFor(script.Record().FieldCount()) / 8 + 1);
      auto* row = reinterpret_cast<CRowImage*>(image.data());
      int32_t base = 0;
      while (CInputRange* r = s.Next(&base)) {
        CTyldBuffer::CIORowMan item(l_, r);
        item.Start(family, base);
        CutStatus cut{};
        const char* record;
        int64_t length;
        while (item.ReadRow(script, *scratch, family, row, &cut, &record, &length) == 0) ++rows[t];
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(rows[0] + rows[1] + rows[2] + rows[3], 200);
  s.Finish(l_);
  EXPECT_EQ(l_.m_Inputs[0].nLastRow, 200);
}

}  // namespace workitems_tests
