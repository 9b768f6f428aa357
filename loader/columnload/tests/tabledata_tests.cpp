#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "client/tests/support_helpers.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/columnload/tabledata.h"
#include "loader/columnload/testing/recpartitioner.h"

using namespace loader;
using loader::dcltesting::RecordingPartitioner;
namespace fs = std::filesystem;

namespace {

const std::string kNul = "\x7f";

struct ColumnSpec {
  std::vector<std::vector<std::string>> chunks;  // rows; QBD rows are decimal numbers or kNul
};
struct DomainSpec {
  std::string name;
  int32_t type = 0;     // DomainType
  int32_t dataLen = 7;  // VARCHAR length of a value domain (width + 1)
  std::vector<ColumnSpec> columns;
};

// A table of the given domains: chunks written by the chunk managers as
// phase 0 leaves them, then phase 1 into a recording partitioner.
struct Load {
  explicit Load(const std::vector<DomainSpec>& wanted) : shape(wanted) {
    CreateErrorManager(nullptr);
    char tmpl[] = "/tmp/tabledata_tests_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    root = tmpl;
    for (const DomainSpec& d : shape) ncols += static_cast<int32_t>(d.columns.size());
    doms.resize(shape.size());
    cols.resize(static_cast<size_t>(ncols));
    int32_t c = 0;
    for (size_t i = 0; i < shape.size(); i++) {
      DOMAIN_HEADER& h = doms[i];
      snprintf(h.DomName, sizeof h.DomName, "%s", shape[i].name.c_str());
      h.DomIdx = static_cast<int32_t>(i) + 1;
      h.DomainType = shape[i].type;
      h.NbColumns = static_cast<int32_t>(shape[i].columns.size());
      h.pColHdr = &cols[static_cast<size_t>(c)];
      for (size_t k = 0; k < shape[i].columns.size(); k++, c++) {
        COLUMN_HEADER& ch = cols[static_cast<size_t>(c)];
        snprintf(ch.ColName, sizeof ch.ColName, "C%d", c);
        snprintf(ch.DomName, sizeof ch.DomName, "%s", shape[i].name.c_str());
        ch.DataType = shape[i].type ? 2 : 9;
        ch.DataLen = shape[i].dataLen;
        ch.Nulls = 1;
        ch.DomIdx = static_cast<int32_t>(i) + 1;
        ch.ColId = c;
      }
    }
    snprintf(table.name, sizeof table.name, "T");
    table.NbColumns = ncols;
    table.NbDomains = static_cast<int32_t>(shape.size());
    table.pDomHdr = doms.data();
  }
  ~Load() {
    DestroyErrorManager();
    fs::remove_all(root);
  }

  int32_t Run(const std::atomic<int32_t>* cancel = nullptr) {
    EXPECT_EQ(files.Init(kTempCapacity, root.c_str()), 0);
    EXPECT_EQ(files.CreateReadTable(ncols), 0);
    columns = std::make_unique<CColumnData[]>(static_cast<size_t>(ncols));
    managers = std::make_unique<CChunkManager[]>(static_cast<size_t>(ncols));
    EXPECT_EQ(td.Init(&table, session, columns.get(), &files, 2, -1), 0);
    EXPECT_EQ(td.CreateDomains(session ? nullptr : &rec), 0);
    std::vector<int32_t> src(static_cast<size_t>(ncols)), ndx(static_cast<size_t>(ncols));
    EXPECT_TRUE(files.OpenReadFiles(src.data(), ndx.data()));
    int64_t rows = 0;
    int32_t c = 0;
    for (size_t i = 0; i < shape.size(); i++)
      for (const ColumnSpec& cs : shape[i].columns) {
        CColumnData& col = columns[static_cast<size_t>(c)];
        CChunkManager& cm = managers[static_cast<size_t>(c)];
        cm.Init(&files, c);
        cm.SetReadHandles(src[static_cast<size_t>(c)], ndx[static_cast<size_t>(c)]);
        col.SetChunkManager(&cm);
        const int32_t w = col.GetValueWidth();
        for (const auto& chunk : cs.chunks) {
          const size_t n = chunk.size();
          std::string slots(n * static_cast<size_t>(w), '\0');
          for (size_t r = 0; r < n; r++) {
            if (shape[i].type && chunk[r] != kNul) {
              const int32_t v = atoi(chunk[r].c_str());
              memcpy(&slots[r * static_cast<size_t>(w)], &v, 4);
            } else {
              memcpy(&slots[r * static_cast<size_t>(w)], chunk[r].data(), chunk[r].size());
            }
          }
          order.resize(n);
          lengths.resize(n);
          cm.SetBuffers(static_cast<int32_t>(n), nullptr, order.data(), lengths.data());
          CHUNK_DESC d{};
          CHUNK_SOURCE s{c, static_cast<int32_t>(i), w, slots.data(), static_cast<int32_t>(n), nullptr, shape[i].type, 2};
          EXPECT_EQ(cm.FlushAccumulatedRows(&d, s, 0), 0);
          d.ColIdx = col.Header()->ColIdx;
          col.Chunks().AddChunk(d);
          rows += static_cast<int64_t>(n);
        }
        c++;
      }
    EXPECT_TRUE(files.CloseWriteFiles(src.data(), ndx.data()));
    td.SetRows(rows / std::max(ncols, 1));
    td.SetCancelFlag(cancel);
    return td.MergeDomains();
  }

  std::vector<DomainSpec> shape;
  std::string root;
  int32_t ncols = 0;
  std::vector<DOMAIN_HEADER> doms;
  std::vector<COLUMN_HEADER> cols;
  TABLE_HEADER table{};
  CFileManager files;
  std::unique_ptr<CColumnData[]> columns;
  std::unique_ptr<CChunkManager[]> managers;
  CTableData td;
  RecordingPartitioner rec;
  SESSION_PARAMS* session = nullptr;  // none: the recording partitioner
  std::vector<uint32_t> order, lengths;
};

// What the domain and each row's token must be: the sorted distinct
// non-null values; tokens their 1-based ranks, 0 for null.
void ExpectModel(Load& load, size_t d, int32_t firstColumn) {
  const DomainSpec& ds = load.shape[d];
  std::map<std::string, uint32_t> model;
  for (const ColumnSpec& cs : ds.columns)
    for (const auto& ch : cs.chunks)
      for (const std::string& v : ch)
        if (v != kNul) model[v] = 0;
  uint32_t t = 0;
  for (auto& [v, tok] : model) tok = ++t;
  std::string values;
  const int32_t L = ds.dataLen + 1;
  for (const auto& [v, tok] : model) values += v + std::string(static_cast<size_t>(L) - v.size(), '\0');
  std::string sent;
  for (const auto& p : load.rec.domains[ds.name]) sent += p.bytes;
  if (model.empty()) values = std::string(1, '\x80') + std::string(static_cast<size_t>(L - 1), '\0');
  EXPECT_EQ(sent, values) << ds.name;
  EXPECT_EQ(load.rec.domains[ds.name].back().nbEle, 0) << ds.name;
  for (size_t k = 0; k < ds.columns.size(); k++) {
    std::vector<uint32_t> want;
    for (const auto& ch : ds.columns[k].chunks)
      for (const std::string& v : ch) want.push_back(v == kNul ? 0 : model[v]);
    const std::string name = "C" + std::to_string(firstColumn + static_cast<int32_t>(k));
    EXPECT_EQ(load.rec.Tokens(name), want) << name;
    EXPECT_EQ(load.rec.columns[name].back().nbRows, 0) << name;  // the completion call
  }
}

std::vector<std::string> RandomRows(std::mt19937& g, int32_t n, int32_t distinct) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < n; i++) {
    const uint32_t r = g() % static_cast<uint32_t>(distinct + 1);
    rows.push_back(r == 0 ? kNul : "v" + std::to_string(r * 7919 % 100000));
  }
  return rows;
}

}  // namespace

// Two value domains (one shared by two columns, with nulls and repeated
// values across chunks) and a QBD domain on two agents.
TEST(TableData, TokensMatchModelOnTwoAgents) {
  std::mt19937 g(7);
  std::vector<DomainSpec> shape{
      {"D0", 0, 7, {{{{"b", "a", kNul, "b"}, {"c", "a"}}}, {{{"a", "d", "c", kNul}}}}},
      {"D1", 0, 7, {{{RandomRows(g, 3000, 900), RandomRows(g, 2000, 900), RandomRows(g, 50, 10)}}}},
      {"Q", 1, 0, {{{{"5", "-3", kNul, "5"}, {"9"}}}}},
  };
  Load load(shape);
  testing::internal::CaptureStdout();
  EXPECT_EQ(load.Run(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(load.td.GetAgents(), 2);
  EXPECT_EQ(load.td.GetMergeMemory()->GetSlotCount(), 3);
  ExpectModel(load, 0, 0);
  ExpectModel(load, 1, 2);
  EXPECT_NE(out.find("Domain D0 - 4 UV  2 Columns\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Domain Q - QBD  1 Columns\n"), std::string::npos) << out;
  EXPECT_EQ(load.td.Progress(0)->columns, 2);

  // QBD: one empty domain call; per chunk its values as 4-byte tokens, then an empty call.
  const auto& qd = load.rec.domains["Q"];
  ASSERT_EQ(qd.size(), 1u);
  EXPECT_EQ(qd[0].nbEle, 0);
  const auto& qc = load.rec.columns["C3"];
  ASSERT_EQ(qc.size(), 3u);
  EXPECT_EQ(qc[0].nbRows, 4);
  EXPECT_EQ(qc[0].tokenSize, 4);
  EXPECT_EQ(qc[1].nbRows, 1);
  EXPECT_EQ(qc[2].nbRows, 0);
  EXPECT_EQ(load.rec.Tokens("C3"), (std::vector<uint32_t>{5, static_cast<uint32_t>(-3), 0, 5, 9}));
}

// Edge cases of one domain: nulls only, a value as wide as its slot.
TEST(TableData, OneDomainEdgeCases) {
  struct Case {
    std::vector<std::vector<std::string>> chunks;
    const char* line;
  } cases[] = {
      {{{kNul, kNul}, {kNul}}, "Domain D - 0 UV  1 Columns\n"},
      {{{"abcdefgh", "ab", kNul}}, "Domain D - 2 UV  1 Columns\n"},
  };
  for (const Case& c : cases) {
    Load load({{"D", 0, 7, {{c.chunks}}}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(load.Run(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(load.td.GetAgents(), 1);
    ExpectModel(load, 0, 0);  // "abcdefgh" fills its 8-byte slot: no terminator
    EXPECT_EQ(load.td.Domain(0)->GetEmpty(), c.line[11] == '0' ? 1 : 0);
  }
}

// 8,192 distinct values in slots of 1,024 bytes fill the 4,096-value buffer
// exactly twice: both pieces go inside the merge, the close only completes.
TEST(TableData, FullBuffersThenOnlyTheCompletionCall) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < 8192; i++) rows.push_back("k" + std::to_string(100000 + i));
  Load load({{"D", 0, 1023, {{{rows}}}}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(load.Run(), 0);
  testing::internal::GetCapturedStdout();
  const auto& pieces = load.rec.domains["D"];
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].nbEle, 4096);
  EXPECT_EQ(pieces[0].maxLen, 1024);
  EXPECT_EQ(pieces[1].nbEle, 4096);
  EXPECT_EQ(pieces[2].nbEle, 0);
  ExpectModel(load, 0, 0);
}

// A 64-bit QBD domain is refused by the job loop without ending the process;
// a cancel stops the loop at the first finished job with result 0.
TEST(TableData, RefusedDomainTypeAndCancel) {
  {
    Load load({{"D", 0, 7, {{{{"a"}}}}}, {"K", 2, 0, {{{{"1"}}}}}});
    EXPECT_EQ(load.Run(), kLoadGeneral);
    char text[128];
    EXPECT_EQ(GetErrorManager()->GetFirstFatal(text, sizeof text), kLoadGeneral);
    EXPECT_STREQ(text, "CTableData::SetColumnJob() switch case default");
  }
  {
    std::atomic<int32_t> cancel{1};
    Load load({{"D", 0, 7, {{{{"a"}}}, {{{"b"}}}}}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(load.Run(&cancel), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(load.rec.domains["D"].size(), 2u);  // the merge job ran to its end
    EXPECT_TRUE(load.rec.columns.empty());
  }
}

TEST(TableData, EmptyTableAndUnknownType) {
  Load load({{"D", 0, 7, {{{}}}}});
  load.files.Init(kTempCapacity, load.root.c_str());
  CColumnData cols[1];
  ASSERT_EQ(load.td.Init(&load.table, nullptr, cols, &load.files, 0, 20), 0);
  EXPECT_EQ(load.td.GetAccumThreads(), 16);
  load.td.SetRows(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(load.td.MergeDomains(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Nothing to merge. The table is empty\n");
  COLUMN_HEADER h{};
  h.DataType = 99;
  CColumnData c;
  testing::internal::CaptureStdout();
  EXPECT_EQ(c.Init(0, &h, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CColumnData::GetTypeMaxLen ERROR: Unknown data type 99\n");
}

// Through a DCL session with neither target, which checks every piece (each
// domain block sorted after the one before, tokens within the values sent):
// the load passes, also for a domain of more blocks than the merge has
// buffers (the merge then waits for the sender); a domain the session does
// not know fails the merge job at its first block with the session's text
// and stops phase 1.
TEST(TableData, DclSessionChecksEveryPiece) {
  for (bool wide : {false, true})
    for (bool unknown : {false, true}) {
      SCOPED_TRACE(std::string(wide ? "wide" : "narrow") + (unknown ? " unknown" : ""));
      std::mt19937 g(3);
      std::vector<DomainSpec> shape{{"D0", 0, 7, {{{RandomRows(g, 500, 60)}}, {{RandomRows(g, 300, 60)}}}},
                                    {"Q", 1, 0, {{{{"4", kNul}}}}}};
      if (wide) {  // 1,024-byte slots: 4,096 values a block, 6 full blocks and a part
        std::vector<std::string> odd, even;
        for (int32_t i = 0; i < 6 * 4096 + 37; i++) {
          char v[16];
          snprintf(v, sizeof v, "k%d", 100000 + i);
          (i % 2 ? odd : even).push_back(v);
        }
        even.push_back(odd[5]);
        shape[0] = {"D0", 0, 1023, {{{odd, even}}}};
      }
      Load load(shape);
      for (auto& d : load.doms) d.MaxLen = wide ? 1024 : 8;
      SESSION_PARAMS s{};
      s.Table = &load.table;
      DCL_PARAMS p{};
      p.Flags = 0x20A;
      p.szTable = "T";
      ASSERT_EQ(DCL_Begin(&s, nullptr, &p), 0);
      load.session = &s;
      if (unknown) snprintf(load.doms[0].DomName, sizeof load.doms[0].DomName, "NOPE");
      testing::internal::CaptureStdout();
      const int32_t rc = load.Run();
      const std::string out = testing::internal::GetCapturedStdout();
      char text[128] = {};
      GetErrorManager()->GetFirstFatal(text, sizeof text);
      if (!unknown) {
        EXPECT_EQ(rc, 0) << text;
        EXPECT_NE(out.find(wide ? "Domain D0 - 24613 UV  1 Columns\n" : "Domain D0 - "), std::string::npos) << out;
        EXPECT_NE(out.find("Domain Q - QBD  1 Columns\n"), std::string::npos) << out;
      } else {
        EXPECT_EQ(rc, kLoadGeneral);
        EXPECT_STREQ(text, "CColumnData::ImportDomain - ERROR: DCL_ImportDomain returned #-10000\nHY000 Invalid DomName: NOPE");
      }
      EXPECT_EQ(DCL_End(&s), 0);
    }
}

// Tokens per send shrink until both chunk arrays and the output fit the
// slot; a slot that cannot hold even one token fails the column job.
TEST(TableData, TokensPerSendFitTheSlot) {
  struct Case {
    int32_t slot;
    std::vector<int32_t> pieces;  // NbRows of every piece, the completion call last
  } cases[] = {
      {4096, {30, 0}},
      {168, {5, 5, 5, 5, 5, 5, 0}},  // (5 + 2 × 10) × 4 + 64 < 168
      {144, {}},
  };
  for (const Case& c : cases) {
    CreateErrorManager(nullptr);
    COLUMN_HEADER h{};
    h.DataType = 2;
    snprintf(h.ColName, sizeof h.ColName, "C");
    CColumnData col;
    ASSERT_EQ(col.Init(0, &h, 0), 0);
    RecordingPartitioner rec;
    col.SetPartitioner(&rec);
    for (int32_t k = 0; k < 3; k++) {  // 30 rows in chunks of 10
      CHUNK_DESC d{};
      d.Rows = 10;
      d.Values = 1;
      col.Chunks().AddChunk(d);
    }
    CMemoryManagerMT mem;
    ASSERT_EQ(mem.Init(c.slot, 1), 0);
    const int32_t rc = col.CreateColRel(mem.GetSlot(0), 1, 0, 0);
    std::vector<int32_t> got;
    for (const auto& p : rec.columns["C"]) got.push_back(p.nbRows);
    EXPECT_EQ(got, c.pieces) << c.slot;
    EXPECT_EQ(rc, c.pieces.empty() ? kLoadText : 0);
    if (c.pieces.empty()) {
      char text[128];
      GetErrorManager()->GetFirstFatal(text, sizeof text);
      EXPECT_STREQ(text, "CColumnData::InitFlatRel - ERROR: m_pMemSlot->ALLOC");
    }
    EXPECT_EQ(rec.Tokens("C"), std::vector<uint32_t>(c.pieces.empty() ? 0 : 30, 0));
    DestroyErrorManager();
  }
}

// Nine domains: two agents, the merge memory still in eight slots.
TEST(TableData, NineDomainsEightSlots) {
  std::vector<DomainSpec> shape;
  for (int32_t d = 0; d < 9; d++) shape.push_back({"D" + std::to_string(d), 0, 7, {{{{"x" + std::to_string(d), kNul}}}}});
  Load load(shape);
  load.td.SetQuiet(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(load.Run(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(load.td.GetAgents(), 2);
  EXPECT_EQ(load.td.GetMergeMemory()->GetSlotCount(), 8);
  for (size_t d = 0; d < 9; d++) ExpectModel(load, d, static_cast<int32_t>(d));
}

// Against the scripted server: the domain goes out, a refused token chunk
// stops phase 1 with the server's text under the column's message.
TEST(TableData, ScriptedServerRefusesTokens) {
  using namespace loader::dcltesting;
  TempDir dir;
  DclPeer peer(dir.path(), {{EngApi3PhazeBeginCmd, "", LoadBeginReply({7})},
                            {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)},
                            {EngApi3PhazeTokensCmd, "", RefusalReply(EngApi3PhazeTokensCmd, -1, "22003", "no room")}});
  Load load({{"D", 0, 7, {{{{"b", "a", kNul}}}}}});
  for (auto& d : load.doms) d.MaxLen = 8;
  SESSION_PARAMS s{};
  s.Init("main", "db", "bob", "pw-Distinct9");
  s.Table = &load.table;
  DCL_PARAMS p{};
  p.Flags = kDclServerTarget | kDclImport | kDclCallerTable;
  p.szTable = "T";
  ASSERT_EQ(DCL_Begin(&s, nullptr, &p), 0) << s.szError;
  load.session = &s;
  testing::internal::CaptureStdout();
  EXPECT_EQ(load.Run(), kLoadText);
  testing::internal::GetCapturedStdout();
  char text[128];
  GetErrorManager()->GetFirstFatal(text, sizeof text);
  EXPECT_STREQ(text, "CColumnData::ImportColumn - ERROR: DCL_ImportColumn\n22003 no room");
  DCL_End(&s);
  std::vector<int> cmds;
  for (const SeenRequest& q : peer.Requests()) cmds.push_back(q.command);
  ASSERT_GE(cmds.size(), 4u);
  EXPECT_EQ(cmds[2], EngApi3PhazeDomainCmd);
  EXPECT_EQ(cmds[3], EngApi3PhazeTokensCmd);
}
