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

using namespace loader;
using loader::dcltesting::RecordingPartitioner;
namespace fs = std::filesystem;

namespace accum_tests {

const std::string kNul = "\x7f";

// Three VARCHAR(7) columns: C0 and C1 over domain D0, C2 over D1; phase 0
// then phase 1 into a recording partitioner.
struct Table {
  Table() {
    CreateErrorManager(nullptr);
    char tmpl[] = "/tmp/accum_tests_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    root = tmpl;
    const char* dn[2] = {"D0", "D1"};
    const int32_t per[2] = {2, 1};
    int32_t c = 0;
    for (int32_t d = 0; d < 2; d++) {
      DOMAIN_HEADER& h = doms[d];
      snprintf(h.DomName, sizeof h.DomName, "%s", dn[d]);
      h.DomIdx = d + 1;
      h.NbColumns = per[d];
      h.pColHdr = &cols[c];
      for (int32_t k = 0; k < per[d]; k++, c++) {
        COLUMN_HEADER& ch = cols[c];
        snprintf(ch.ColName, sizeof ch.ColName, "C%d", c);
        snprintf(ch.DomName, sizeof ch.DomName, "%s", dn[d]);
        ch.DataType = 9;
        ch.DataLen = 7;
        ch.Nulls = 1;
        ch.DomIdx = d + 1;
        ch.ColId = c;
      }
    }
    snprintf(table.name, sizeof table.name, "T");
    table.NbColumns = 3;
    table.NbDomains = 2;
    table.pDomHdr = doms;
  }
  ~Table() {
    CAccumulator::SetBlockSizeForTests(0);
    DestroyErrorManager();
    fs::remove_all(root);
  }
  std::string root;
  DOMAIN_HEADER doms[2] = {};
  COLUMN_HEADER cols[3] = {};
  TABLE_HEADER table{};
};

// The driver's side: rows[c] of table column c, sent in chunks with the
// input columns in the given order and widths.
struct Input {
  std::vector<std::vector<std::string>> rows{3};
  std::vector<int32_t> order{0, 1, 2};
  std::vector<int32_t> width{8, 6, 8};

  sqlda* Describe(int32_t at, int32_t n, std::vector<std::string>* store) {
    area.assign(SQLDASIZE(3), 0);
    auto* a = reinterpret_cast<sqlda*>(area.data());
    a->sqln = a->sqld = 3;
    a->sqlrows = n;
    store->assign(3, {});
    for (int32_t i = 0; i < 3; i++) {
      const int32_t c = order[static_cast<size_t>(i)], w = width[static_cast<size_t>(i)];
      std::string& s = (*store)[static_cast<size_t>(i)];
      s.assign(static_cast<size_t>(n * w), '\0');
      for (int32_t r = 0; r < n; r++) {
        const std::string& v = rows[static_cast<size_t>(c)][static_cast<size_t>(at + r)];
        memcpy(&s[static_cast<size_t>(r * w)], v.data(), std::min<size_t>(v.size(), static_cast<size_t>(w)));
      }
      snprintf(a->sqlvar[i].sqlname, sizeof a->sqlvar[i].sqlname, "C%d", c);
      a->sqlvar[i].sqllen = w;
      a->sqlvar[i].sqldata = s.data();
    }
    return a;
  }
  std::vector<char> area;
};

std::vector<std::string> RandomRows(std::mt19937& g, int32_t n, int32_t distinct) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < n; i++) {
    const uint32_t r = g() % static_cast<uint32_t>(distinct + 1);
    rows.push_back(r == 0 ? kNul : "v" + std::to_string(r * 7919 % 10000));
  }
  return rows;
}

// Domain values and every row's token against a model: sorted distinct
// non-null values, tokens their ranks, 0 for null.
void ExpectModel(RecordingPartitioner& rec, const Input& in, const std::string& dom, std::vector<int32_t> columns) {
  std::map<std::string, uint32_t> model;
  for (int32_t c : columns)
    for (const std::string& v : in.rows[static_cast<size_t>(c)])
      if (v != kNul) model[v] = 0;
  uint32_t t = 0;
  std::string values;
  for (auto& [v, tok] : model) {
    tok = ++t;
    values += v + std::string(8 - v.size(), '\0');
  }
  std::string sent;
  for (const auto& p : rec.domains[dom]) sent += p.bytes;
  EXPECT_EQ(sent, values) << dom;
  for (int32_t c : columns) {
    std::vector<uint32_t> want;
    for (const std::string& v : in.rows[static_cast<size_t>(c)]) want.push_back(v == kNul ? 0 : model[v]);
    EXPECT_EQ(rec.Tokens("C" + std::to_string(c)), want) << c;
  }
}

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
    for (auto& r : in.rows) r = RandomRows(g, 5000, 700);
    in.rows[1][17] = "abcdef";  // as wide as the input slot of C1
    in.rows[0][18] = "abcdefgh";  // as wide as the table column's slot
    RecordingPartitioner rec;
    int32_t stop = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Load(t, in, rec, k.threads, 1000, false, &stop), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(stop, 0);
    ExpectModel(rec, in, "D0", {0, 1});
    ExpectModel(rec, in, "D1", {2});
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
  for (auto& r : in.rows) r = RandomRows(g, 2500, 300);
  in.order = {2, 0, 1};
  in.width = {8, 8, 5};
  RecordingPartitioner rec;
  int32_t stop = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Load(t, in, rec, 3, 700, true, &stop), 0);
  testing::internal::GetCapturedStdout();
  ExpectModel(rec, in, "D0", {0, 1});
  ExpectModel(rec, in, "D1", {2});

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
    for (auto& r : in.rows) r = RandomRows(g, 3000, 50);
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
