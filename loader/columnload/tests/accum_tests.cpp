#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/columnload.h"
#include "loader/columnload/engine.h"
#include "loader/columnload/tabledata.h"
#include "loader/columnload/testing/recpartitioner.h"
#include "loader/columnload/tests/accum_fixture.h"

using namespace loader;
using loader::dcltesting::RecordingPartitioner;
namespace fs = std::filesystem;

namespace accum_tests {

using namespace loader::accum_fixture;

// Phase 0 and phase 1 through CTPL; the result of Stop, or of MergeDomains.
int32_t Load(Table& t, Input& in, RecordingPartitioner& rec, int32_t threads, int32_t chunkRows, bool reorder,
             int32_t* stop, int32_t shortColumnRows = -1) {
  CTPL tpl;
  std::vector<std::string> store;
  const int32_t total = static_cast<int32_t>(in.rows[0].size());
  sqlda* first = in.Describe(0, 0, &store);
  if (!tpl.AssignColumns(&t.table, first, reorder)) return -100;
  if (int32_t rc = tpl.Init(&t.table, chunkRows, 2, threads, t.root.c_str(), &rec)) return rc;
  EXPECT_EQ(tpl.TableData()->GetAccumThreads(), threads < 0 ? 3 : std::min(threads, 16));
  if (int32_t rc = tpl.Start()) return rc;
  BOUND_COLUMN bound[3];
  BOUND_CHUNK chunk{0, 0, bound};
  for (int32_t at = 0; at < total; at += chunkRows) {
    const int32_t n = std::min(chunkRows, total - at);
    sqlda* a = in.Describe(at, n, &store);
    tpl.BindChunk(a, &chunk);
    if (shortColumnRows >= 0 && at + n >= total) chunk.Count = 2;  // the last input column misses a chunk
    tpl.Accumulate(&chunk, n);
  }
  *stop = tpl.Stop();
  if (*stop) return *stop;
  return tpl.MergeDomains();
}

// 5,000 rows with nulls; threads 1, 3 and 16; buffers that flush during the
// load, and a block so small that every chunk is cut into pieces.
TEST(Accumulation, TokensMatchModel) {
  struct Case {
    int32_t threads, block;
    bool split;
  } cases[] = {{1, 256 << 10, false}, {3, 256 << 10, false}, {16, 256 << 10, false}, {3, 64 << 10, true},
               {16, 40 << 10, true}, {-1, 64 << 10, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.threads << " threads, block " << k.block);
    Table t;
    CAccumulator::SetBlockSizeForTests(k.block);
    std::mt19937 g(11);
    Input in;
    for (auto& r : in.rows) r = MixedRows(g, 5000, 700);
    in.rows[1][17] = "abcdef";  // as wide as the input slot of C1
    in.rows[0][18] = "abcdefgh";  // as wide as the table column's slot
    RecordingPartitioner rec;
    int32_t stop = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Load(t, in, rec, k.threads, 1000, false, &stop), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(stop, 0);
    ExpectLoaded(rec, in, "D0", {0, 1});
    ExpectLoaded(rec, in, "D1", {2});
  }
}

TEST(Accumulation, BufferRowsAndSplitFlag) {
  Table t;
  CAccumulator::SetBlockSizeForTests(64 << 10);
  CTPL tpl;
  ASSERT_TRUE(tpl.AssignColumns(&t.table, nullptr, false));
  RecordingPartitioner rec;
  ASSERT_EQ(tpl.Init(&t.table, 1000, 2, 16, t.root.c_str(), &rec), 0);
  ASSERT_EQ(tpl.Start(), 0);
  // Row cost 3 x 8 + 24 x 3 = 96: (65536 - 192) / 96 = 680, then lowered
  // while 96 x rows + 16 x (3 + 48) reaches the block: 674.
  EXPECT_EQ(tpl.Accumulator()->GetBufferRows(), 674);
  EXPECT_EQ(*tpl.TableData()->Domain(0)->Column(0)->GetSplitFlag(), 1);
  EXPECT_EQ(tpl.Stop(), 0);
}

// Input columns in another order map by name; a name the table does not
// have fails.
TEST(Accumulation, ReorderByName) {
  Table t;
  CAccumulator::SetBlockSizeForTests(256 << 10);
  std::mt19937 g(5);
  Input in;
  for (auto& r : in.rows) r = MixedRows(g, 2500, 300);
  in.order = {2, 0, 1};
  in.width = {8, 8, 5};
  RecordingPartitioner rec;
  int32_t stop = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Load(t, in, rec, 3, 700, true, &stop), 0);
  testing::internal::GetCapturedStdout();
  ExpectLoaded(rec, in, "D0", {0, 1});
  ExpectLoaded(rec, in, "D1", {2});

  CTPL tpl;
  std::vector<std::string> store;
  sqlda* a = in.Describe(0, 0, &store);
  snprintf(a->sqlvar[1].sqlname, sizeof a->sqlvar[1].sqlname, "NOPE");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tpl.AssignColumns(&t.table, a, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: CTPL::AssignColumns - Column NOPE not found in colunn's list\n");
  EXPECT_TRUE(tpl.AssignColumns(&t.table, a, false));  // without reordering names are not looked at
  EXPECT_EQ(tpl.Translation()[1], 1);
  EXPECT_EQ(tpl.ColumnInfo()[1].position, 1);
  EXPECT_EQ(tpl.ColumnInfo()[2].domain, 1);
}

// A column fed fewer rows, and an input wider than its table column: Stop
// returns 102 with the registered text.
TEST(Accumulation, NotSquareAndTooWide) {
  for (const bool split : {false, true}) {
    Table t;
    CAccumulator::SetBlockSizeForTests(split ? (64 << 10) : (256 << 10));
    std::mt19937 g(3);
    Input in;
    for (auto& r : in.rows) r = MixedRows(g, 3000, 50);
    RecordingPartitioner rec;
    int32_t stop = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Load(t, in, rec, 3, 1000, false, &stop, 0), 102);
    testing::internal::GetCapturedStdout();
    char text[128];
    EXPECT_EQ(GetErrorManager()->GetFirstFatal(text, sizeof text), 102);
    EXPECT_STREQ(text, "CAccumulator::AccumulationStop - ERROR: The table is not square");
  }
  Table t;
  CAccumulator::SetBlockSizeForTests(256 << 10);
  Input in;
  for (auto& r : in.rows) r.assign(1500, "x");
  in.width = {8, 9, 8};
  RecordingPartitioner rec;
  int32_t stop = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Load(t, in, rec, 1, 1000, false, &stop), 102);
  testing::internal::GetCapturedStdout();
  char text[128];
  GetErrorManager()->GetFirstFatal(text, sizeof text);
  EXPECT_STREQ(text, "CColumnData::PutDataToBuffer - ERROR: DataLen=9 > MaxLen=8");
}

}  // namespace accum_tests

namespace accum_tests {

// A flush that fails on an "Accum" thread (a DomainType the chunk writer
// does not know) closes both queues: the driver stops handing over columns,
// Stop returns the registered code and the threads end.
TEST(Accumulation, FailedFlushStopsThePhase) {
  for (const int32_t threads : {1, 16}) {
    Table t;
    t.doms[1].DomainType = 5;
    CAccumulator::SetBlockSizeForTests(64 << 10);
    std::mt19937 g(2);
    Input in;
    for (auto& r : in.rows) r = MixedRows(g, 4000, 100);
    RecordingPartitioner rec;
    int32_t stop = -1;
    testing::internal::CaptureStdout();
    EXPECT_NE(Load(t, in, rec, threads, 1000, false, &stop), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(stop, 0);
    EXPECT_NE(out.find("CAccumulator::AccumThreadFunction Error=102\n"), std::string::npos) << out;
    bool found = false;
    for (int32_t i = 0; i < 1024 && GetErrorManager()->Unit(i)->thread >= 0; i++)
      found = found || strcmp(GetErrorManager()->Unit(i)->text, "CColumnData::Accumulation - ERROR: FlushAccumulatedRows") == 0;
    EXPECT_TRUE(found);
  }
}

// No columns: the row cost is 0.
TEST(Accumulation, NoColumns) {
  Table t;
  t.table.NbColumns = 0;
  t.table.NbDomains = 0;
  CTPL tpl;
  RecordingPartitioner rec;
  ASSERT_TRUE(tpl.AssignColumns(&t.table, nullptr, false));
  ASSERT_EQ(tpl.Init(&t.table, 1000, 2, 1, t.root.c_str(), &rec), 0);
  EXPECT_EQ(tpl.Start(), 102);
  char text[128];
  GetErrorManager()->GetFirstFatal(text, sizeof text);
  EXPECT_STREQ(text, "CAccumulator::InitColumns - ERROR: FullPattern=0");
}

}  // namespace accum_tests
