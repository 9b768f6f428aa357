// The remote-table node over the scripted other server (prepare, describe,
// the column-export describe, execute, fetch and end answered from a script
// of columns and rows) and the fake engine (its loads and index calls
// recorded): the fetch load's buffers, its worker, NULLs, decimals, wide
// rows and the close of an interrupted load; the type rule as a table of
// pairs; the row-count estimate and the names it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/tests/rmt_fixture.h"
#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

// ---- The scripted other server ------------------------------------------------------

struct RemoteCol {
  // The codes used below are 2 for an 8-byte integer, 21 for an unsigned one, 6 for fixed text, 8
  // for a packed decimal and 9 for text behind a 4-byte length. For a decimal, len is precision *
  // 256 + scale: 12 * 256 + 2 = 3074 is decimal(12,2).
  int16_t type;  // remote type code
  int32_t len;
  const char* name;
};
// Row r's value of column c into an entry's data; false: NULL.
using RowValue = std::function<bool(int64_t r, int c, const sqlvar* v)>;

struct Script {
  std::vector<RemoteCol> cols;
  int64_t rows = 0;
  // -1 leaves the count unknown, so the node has to find the end by itself.
  int64_t rowCount = -1;  // what the execute reports
  // When false, the export describe answers 0 columns and the rows are fetched one by one.
  bool offerExport = false;
  // Counted from 0, like the rows: 2 fails the third fetch.
  int64_t failFetchAt = -1;  // this row's fetch fails
  // The column export: each column's domain ordinal, the domain entries
  // (flags, id), the blocks the values (by id) and tokens (by column) come
  // in: a block is its item width and bytes; what was asked, in order.
  std::vector<int> groups;
  // Flag 1 marks a quasi-binary domain, whose tokens are the entities themselves; flag 0 one with
  // values to ask for.
  std::vector<std::pair<int16_t, int32_t>> domains;
  std::map<int64_t, std::vector<std::pair<int32_t, std::string>>> valueBlocks, tokenBlocks;
  std::vector<std::string> asked;
  std::function<void()> onBlock;  // runs at every block request
  RowValue value;
  // What was received.
  std::vector<std::string> prepared;
  int64_t fetches = 0, ends = 0, counts = 0;
  // As long as this is not empty, each fetch is answered from it instead of from rows.
  std::vector<uint64_t> countAnswers;  // COUNT(*) answers in order
};
// Global because the handlers capture nothing. They read it at each call, so a test may change it
// after they are installed.
Script g_script;
// Loads can arrive on a worker's thread while the test's own thread is preparing or fetching.
std::mutex g_lock;

void writeValue(const sqlvar* v, int64_t x) { memcpy(v->sqldata, &x, 8); }
// Type 9 gets a 4-byte length, the text and a NUL behind it; other types get the text up to its
// NUL.
void writeText(const sqlvar* v, const std::string& s) {
  if (v->sqltype == 9) {
    const auto n = static_cast<int32_t>(s.size());
    memcpy(v->sqldata, &n, 4);
    memcpy(v->sqldata + 4, s.data(), s.size());
    v->sqldata[4 + s.size()] = '\0';
  } else {
    memcpy(v->sqldata, s.c_str(), s.size() + 1);
  }
}
void writeDecimal(const sqlvar* v, const char* text) { xstodec(text, v->sqllen, reinterpret_cast<uint8_t*>(v->sqldata)); }

// Installs one handler for each command the node sends: 25 prepare, 27 describe, 48 the export's
// describe, 49 its execute, 50 and 51 its value and token blocks, 24 execute, 4 fetch, 1 end. A
// handler returns 100 at the end of the data and a negative number for an error.
void installScript() {
  ScriptedDispatch::set(25, [](ThreadInfo* t) {
    std::lock_guard<std::mutex> g(g_lock);
    g_script.prepared.push_back(t->pstQueryValues->pcString1 ? t->pstQueryValues->pcString1 : "");
    return int64_t{7};
  });
  ScriptedDispatch::set(27, [](ThreadInfo* t) {
    sqlda* d = t->pstQueryValues->pstSqlda;
    // sqld tells the full number of columns even when the descriptor has fewer entries; only the
    // entries that exist are filled.
    d->sqld = static_cast<int16_t>(g_script.cols.size());
    for (int i = 0; i < d->sqln && i < d->sqld; i++) {
      sqlvar* v = sqlda_var(d, i);
      v->sqltype = g_script.cols[static_cast<size_t>(i)].type;
      v->sqllen = g_script.cols[static_cast<size_t>(i)].len;
      if (v->sqlname) snprintf(v->sqlname, static_cast<size_t>(v->sqlnamecap), "%s", g_script.cols[static_cast<size_t>(i)].name);
    }
    return int64_t{0};
  });
  ScriptedDispatch::set(48, [](ThreadInfo* t) {
    sqlda* d = t->pstQueryValues->pstSqlda;
    if (!g_script.offerExport) return int64_t{0};
    // The changed eye-catcher marks a descriptor of an export. Its entries are the columns,
    // followed by one for each remote domain, so sqld is the sum while the return value counts the
    // columns alone.
    memcpy(d->sqldaid, "SQLDC00 ", 8);
    const auto n = static_cast<int>(g_script.cols.size());
    for (int i = 0; i < n; i++) {
      sqlvar* v = sqlda_var(d, i);
      v->sqltype = g_script.cols[static_cast<size_t>(i)].type;
      v->sqllen = g_script.cols[static_cast<size_t>(i)].len;
      // The domain's ordinal sits above the three lowest bits, so ordinal 1 is stored as 8.
      v->sqlflags = static_cast<int16_t>(g_script.groups.empty() ? 0 : g_script.groups[static_cast<size_t>(i)] << 3);
    }
    for (size_t k = 0; k < g_script.domains.size(); k++) {
      sqlvar* v = sqlda_var(d, n + static_cast<int>(k));
      v->sqlflags = g_script.domains[k].first;
      v->sqltype = 6;
      v->sqllen = g_script.domains[k].second;
    }
    d->sqld = static_cast<int16_t>(n + static_cast<int>(g_script.domains.size()));
    return static_cast<int64_t>(n);
  });
  ScriptedDispatch::set(49, [](ThreadInfo* t) {
    g_script.asked.push_back("exec");
    t->pstQueryValues->stApiCA.lRowCount = g_script.rowCount;
    return int64_t{0};
  });
  // Blocks are answered from the script's own storage, as the export
  // answers from its send buffer.
  static std::string g_sent;
  for (int32_t cmd : {50, 51})
    ScriptedDispatch::set(cmd, [cmd](ThreadInfo* t) {
      QueryValues* q = t->pstQueryValues;
      sqlda* d = q->pstSqlda;
      sqlvar* v = sqlda_var(d, 0);
      // Logs the request before answering it, as kind, id, items wanted, item width and type:
      // "tokens 1 1000x4 t2" asks for 1000 tokens of 4 bytes for column 1.
      g_script.asked.push_back(std::string(cmd == 50 ? "values " : "tokens ") + std::to_string(q->lLong1) + " " +
                               std::to_string(d->sqlabc) + "x" + std::to_string(v->sqllen) + " t" +
                               std::to_string(v->sqltype));
      // Runs before the block is handed out, so a hook sees the node as the previous block left
      // it.
      if (g_script.onBlock) g_script.onBlock();
      auto& blocks = (cmd == 50 ? g_script.valueBlocks : g_script.tokenBlocks)[q->lLong1];
      // An id without blocks, or with all of them sent, answers 0 items and the end of the data.
      if (blocks.empty()) {
        d->sqlabc = 0;
        return int64_t{100};
      }
      // The answer points into this string, so it must outlive the handler; the bytes hold until
      // the next block replaces them. The item count follows from the block's own width: 4000
      // bytes of width 4 are 1000 items.
      g_sent = blocks.front().second;
      d->sqlabc = static_cast<int32_t>(g_sent.size() / static_cast<size_t>(blocks.front().first));
      v->sqllen = blocks.front().first;
      v->sqldata = g_sent.data();
      blocks.erase(blocks.begin());
      return int64_t{0};
    });
  ScriptedDispatch::set(24, [](ThreadInfo* t) {
    t->pstQueryValues->stApiCA.lRowCount = g_script.rowCount;
    return int64_t{0};
  });
  ScriptedDispatch::set(4, [](ThreadInfo* t) {
    sqlda* d = t->pstQueryValues->pstSqlda;
    // The fetch that finds the end is counted too, so an empty result shows 1.
    const int64_t r = g_script.fetches++;
    if (!g_script.countAnswers.empty()) {
      const uint64_t n = g_script.countAnswers[static_cast<size_t>(g_script.counts++)];
      memcpy(sqlda_var(d, 0)->sqldata, &n, 8);
      *sqlda_var(d, 0)->sqlind = 0;
      return int64_t{0};
    }
    if (r == g_script.failFetchAt) {
      snprintf(t->pstQueryValues->stApiCA.acHardError, sizeof t->pstQueryValues->stApiCA.acHardError, "%s",
               "fetch refused");
      return int64_t{-30};
    }
    if (r >= g_script.rows) return int64_t{100};
    for (int c = 0; c < d->sqln; c++) {
      const sqlvar* v = sqlda_var(d, c);
      *v->sqlind = g_script.value(r, c, v) ? 0 : -1;
    }
    return int64_t{0};
  });
  ScriptedDispatch::set(1, [](ThreadInfo*) {
    g_script.ends++;
    return int64_t{0};
  });
}

// ---- What the engine loaded ------------------------------------------------------------

struct Loaded {
  // The address of the array the load was given, kept only to tell one buffer set from another.
  const VALS* const* set;
  int64_t rows;
  std::vector<std::vector<std::string>> cols;  // per column its values ("<null>")
  // The connection the load ran on, which shows whether a worker did it.
  int dbcnum;
};
std::vector<Loaded> g_loads;

// Copies the values of each load at the moment of the call, because the node fills the same
// buffers again for later rows. A value without an address is a NULL.
void recordLoads() {
  fakeOnCall([](const std::string& name) {
    if (name != "rel_load") return;
    std::lock_guard<std::mutex> g(g_lock);
    const FakeCall& c = fakeCalls().back();
    const auto* pairs = reinterpret_cast<const RPAIRS*>(c.args[0]);
    const auto** vals = reinterpret_cast<const VALS**>(c.args[1]);
    Loaded l{vals, static_cast<int64_t>(c.args[2]), {}, c.dbcnum};
    for (ARG i = 0; i < pairs->argc; i++) {
      std::vector<std::string> col;
      for (uint32_t j = 0; j < vals[i]->argc; j++) {
        const VAL& e = vals[i]->u.vals[j];
        col.push_back(e.val ? std::string(reinterpret_cast<const char*>(e.val), e.len) : "<null>");
      }
      l.cols.push_back(col);
    }
    g_loads.push_back(l);
  });
}

// Engine texts of decimals come right-aligned: compared without the blanks.
std::string trimmed(std::string text) { return text.erase(0, text.find_first_not_of(' ')); }
std::vector<std::string> trimmed(std::vector<std::string> texts) {
  for (std::string& t : texts) t = trimmed(t);
  return texts;
}

// ---- A node in its own thread memory ----------------------------------------------------

struct LocalCol {
  WdbDataType type;
  // Position of the remote column that feeds this one, counted from 1.
  int64_t projNum;
};

// Builds a remote-table node in memory of its own and drives it one operation at a time, so that a
// test can look at the node's record between open, fetch and close.
class Node : public Remote {
 protected:
  // The script is reset before each test, and the load hook is set after the base fixture is up. A
  // test that sets its own hook replaces this one, and g_loads then stays empty.
  void SetUp() override {
    Remote::SetUp();
    g_script = Script{};
    g_loads.clear();
    installScript();
    recordLoads();
    conn_ = addConnection(1);
    user_.pvTempPool = TempPoolInitialize(&env_);
  }
  // The hook goes first, so nothing is recorded during the rest of the teardown; the pool is
  // destroyed while its environment still stands.
  void TearDown() override {
    fakeOnCall(nullptr);
    TempPoolDestroy(&env_);
    Remote::TearDown();
  }

  // Lays out the node with its columns: the record at 64, then per column
  // its attribute and selector cells and fetch buffer, the common buffer.
  void build(const std::vector<LocalCol>& cols, const char* sql = "SELECT * FROM \"S\".\"R\"") {
    const int64_t n = static_cast<int64_t>(cols.size());
    // Five words for the node and seven for each column, with room for one column even when there
    // are none.
    stored_.assign(static_cast<size_t>(5 + 7 * std::max<int64_t>(n, 1)), 0);
    auto* s = reinterpret_cast<qepNremoteso*>(stored_.data());
    // record() adds the same 64, so the two have to change together.
    s->lThread = 64;
    s->sNCols = n;
    s->lSqlOff = 0;
    s->lConnId = 1;
    int64_t at = 64 + qepNremotetoSize(n);
    // Rounds up to a multiple of 8 for the cells that follow: 93 becomes 96, and 96 stays.
    at = (at + 7) & ~7;
    for (int64_t i = 0; i < n; i++) {
      qepNremoteColso& c = s->astCols()[i];
      c.lType = cols[static_cast<size_t>(i)].type;
      // Local domains are numbered 500, 501 and so on, so columns have different domains unless a
      // test sets them alike.
      c.lDid = 500 + static_cast<uint64_t>(i);
      c.lProjNum = cols[static_cast<size_t>(i)].projNum;
      c.lDispSize = utlGetDispSize(cols[static_cast<size_t>(i)].type);
      c.lAtt = at;
      c.lSel = at + 8;
      c.lFetchOff = at + 16;
      // Two cells of 8 bytes, then the value slot with 2 spare bytes, rounded up so that the next
      // column's cells are aligned.
      at += 16 + ((qepValueSlotSize(c.lType) + 2 + 7) & ~7);
    }
    s->lFetchOff = at;
    at += 4096;
    // Allocated only when all offsets are known, as the last one gives the size. The record's
    // address changes with each build, so record() must be called anew.
    thrmem_.assign(static_cast<size_t>(at), 0);
    // The SQL text stands at offset 0 of the data segment. It is a member because the header keeps
    // a pointer into it during the run.
    data_ = sql;
    hdr_ = qepHdr{};
    hdr_.pcDataSegment = data_.data();
    node_ = qepNode{};
    node_.sOpcode = QEP_OP_REMOTE;
    node_.op.pstNremoteso = s;
    so_ = qepSo{};
    so_.pstHdr = &hdr_;
    so_.pcThrmem = thrmem_.data();
  }
  qepNremoteso* stored() { return reinterpret_cast<qepNremoteso*>(stored_.data()); }
  qepNremoteto* record() { return reinterpret_cast<qepNremoteto*>(thrmem_.data() + 64); }
  Raised step(int64_t op) {
    return run([&] {
      // The current node is set again for each operation, since nothing here relies on what the
      // previous one left in it.
      so_.pstCurNode = &node_;
      so_.sOp = op;
      qepNremote(&env_, &so_);
    });
  }
  // Open, run; the close is the test's.
  Raised openAndRun() {
    // A failed open is returned as it is and the fetch is not tried; the test still owes the
    // close.
    const Raised r = step(QEPSTART);
    if (r.raised) return r;
    return step(QEPFETCH);
  }
  int64_t count(const std::string& name) {
    int64_t n = 0;
    for (const std::string& c : fakeCallNames()) n += c == name;
    return n;
  }

  RemoteConnect* conn_ = nullptr;
  std::vector<int64_t> stored_;
  std::vector<char> thrmem_;
  std::string data_;
  qepHdr hdr_{};
  qepNode node_{};
  qepSo so_{};
};

// Integer k, decimal(12,2) k / 4, varchar(20) "v<k>" for row k.
void threeColumns(int64_t rows, int64_t reported) {
  g_script.cols = {{2, 8, "K"}, {8, 12 * 256 + 2, "D"}, {9, 20, "V"}};
  g_script.rows = rows;
  g_script.rowCount = reported;
  g_script.value = [](int64_t r, int c, const sqlvar* v) {
    if (c == 0) writeValue(v, r);
    // The quarter is written out as digits: row 3 gives "0.75", row 99999 gives "24999.75".
    if (c == 1) writeDecimal(v, (std::to_string(r / 4) + "." + std::to_string(25 * (r % 4))).c_str());
    if (c == 2) writeText(v, "v" + std::to_string(r));
    return true;
  };
}
const std::vector<LocalCol> kThree = {{integerT, 1}, {decimalT + 12 * 256 + 2, 2}, {varcharT + 20, 3}};

// A small reported count sizes the buffer to one row more than expected, 11 for 10, so one buffer
// takes everything and a second set or a worker is not needed.
TEST_F(Node, AReportedCountOfTenLoadsOnceWithoutAWorkerAndIndexesOnce) {
  threeColumns(10, 10);
  build(kThree);
  const Raised r = openAndRun();
  ASSERT_FALSE(r.raised) << r.text;
  EXPECT_EQ(record()->lBuffCount, 11);
  ASSERT_EQ(g_loads.size(), 1u);
  EXPECT_EQ(g_loads[0].rows, 10);
  EXPECT_EQ(g_loads[0].cols[0][3], "3");
  // Decimal text is as wide as its type allows: 12 digits, a sign and a point make 14 places.
  EXPECT_EQ(g_loads[0].cols[1][3], "          0.75");
  EXPECT_EQ(g_loads[0].cols[2][9], "v9");
  EXPECT_EQ(count("rel_attach") + count("rel_attach_parallel"), 0) << "no worker";
  EXPECT_EQ(count("rel_index_rel"), 1);
  EXPECT_EQ(count("rel_index_doms"), 1);
  // The remote query ended at once; every selector cell reads the result.
  EXPECT_EQ(g_script.ends, 1);
  EXPECT_EQ(record()->iQd, -1);
  for (int64_t i = 0; i < 3; i++) EXPECT_EQ(*record()->astCols()[i].plSel, record()->lRid);
  // The descriptor is already -1, so the close must not send a second end.
  EXPECT_FALSE(step(QEPCLOSE).raised);
  EXPECT_EQ(g_script.ends, 1);
}

// With more rows than one buffer holds, the node fills one buffer set while the worker loads the
// other.
TEST_F(Node, AHundredThousandRowsLoadOnTheWorkerFromBothBufferSets) {
  threeColumns(100000, 100000);
  build(kThree);
  const Raised r = openAndRun();
  ASSERT_FALSE(r.raised) << r.text;
  // A buffer is 4 MiB divided by the display sizes of one row, and the reported count no longer
  // shrinks it.
  const int64_t perBuffer = 4194304 / (utlGetDispSize(integerT) + utlGetDispSize(decimalT + 12 * 256 + 2) +
                                       utlGetDispSize(varcharT + 20));
  EXPECT_EQ(record()->lBuffCount, perBuffer);
  // Rounded up, since the last buffer is usually not full.
  const auto buffers = static_cast<size_t>((100000 + perBuffer - 1) / perBuffer);
  ASSERT_GE(buffers, 2u);
  ASSERT_EQ(g_loads.size(), buffers);
  int64_t rows = 0;
  for (size_t i = 0; i < buffers; i++) {
    rows += g_loads[i].rows;
    if (i) {
      EXPECT_NE(g_loads[i].set, g_loads[i - 1].set) << "the two sets take turns";
    }
  }
  EXPECT_EQ(rows, 100000);
  EXPECT_EQ(g_loads[0].rows, perBuffer);
  EXPECT_EQ(g_loads.back().cols[2].back(), "v99999");
  EXPECT_EQ(trimmed(g_loads.back().cols[1].back()), "24999.75");
  // Every load on the worker's own connection.
  for (const Loaded& l : g_loads) {
    // The worker cannot share the session's connection, so its loads carry another number, the
    // same for all of them.
    EXPECT_NE(l.dbcnum, kConn);
    EXPECT_EQ(l.dbcnum, g_loads[0].dbcnum);
  }
  EXPECT_EQ(count("rel_attach") + count("rel_attach_parallel"), 1);
  EXPECT_EQ(count("rel_detach"), 1);
  EXPECT_EQ(count("rel_index_rel"), 1);
  // The worker and its event are gone once the fetch returns, not just at the close.
  EXPECT_EQ(record()->hStartEvent, 0u);
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

// The single fetch is the one that finds the end. The selector cells still have to point at the
// result relation, so that the nodes above read an empty table.
TEST_F(Node, AnEmptyResultFetchesOnceAndLoadsAndIndexesNothing) {
  threeColumns(0, 0);
  build(kThree);
  ASSERT_FALSE(openAndRun().raised);
  EXPECT_EQ(g_script.fetches, 1);
  EXPECT_TRUE(g_loads.empty());
  EXPECT_EQ(count("rel_index_rel"), 0);
  EXPECT_EQ(count("rel_index_doms"), 0);
  EXPECT_EQ(*record()->astCols()[0].plSel, record()->lRid);
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

TEST_F(Node, ANullInAnyColumnLoadsAsNullAndTheRowKeepsItsLayout) {
  // No count is reported, so the end of the rows is found by fetching.
  threeColumns(3, -1);
  g_script.value = [](int64_t r, int c, const sqlvar* v) {
    // Row r has its NULL in column r, so each column is NULL once and the other values show that
    // nothing moved along the row.
    if (r == c) return false;  // the diagonal is NULL
    if (c == 0) writeValue(v, 40 + r);
    if (c == 1) writeDecimal(v, "1.50");
    if (c == 2) writeText(v, "x" + std::to_string(r));
    return true;
  };
  build(kThree);
  ASSERT_FALSE(openAndRun().raised);
  ASSERT_EQ(g_loads.size(), 1u);
  EXPECT_EQ(g_loads[0].cols[0], (std::vector<std::string>{"<null>", "41", "42"}));
  EXPECT_EQ(trimmed(g_loads[0].cols[1]), (std::vector<std::string>{"1.50", "<null>", "1.50"}));
  EXPECT_EQ(g_loads[0].cols[2], (std::vector<std::string>{"x0", "x1", "<null>"}));
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

// The descriptor has no entries, so there is nothing to fetch a row into and not even one fetch is
// sent.
TEST_F(Node, AQueryWithoutResultColumnsLoadsNothing) {
  g_script.cols = {};
  build({});
  ASSERT_FALSE(openAndRun().raised);
  EXPECT_EQ(g_script.fetches, 0);
  EXPECT_TRUE(g_loads.empty());
  EXPECT_EQ(record()->pstDA->sqln, 0);
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

// ---- The column fast load ---------------------------------------------------------------

// Items of one width, each value's bytes NUL-padded.
std::string items(const std::vector<std::string>& values, size_t width) {
  // Values are cut or padded to the given width, because a block's items are found by their
  // position alone.
  std::string out;
  for (const std::string& v : values) {
    std::string item = v;
    item.resize(width, '\0');
    out += item;
  }
  return out;
}
template <class T>
std::string words(const std::vector<T>& xs) {
  return std::string(reinterpret_cast<const char*>(xs.data()), xs.size() * sizeof(T));
}
// The engine is handed an entity or token in the length field of a value, so that is where the
// number is read.
std::vector<uint64_t> numbers(const FakeLoad& l) {
  std::vector<uint64_t> out;
  for (const FakeLoadVal& v : l.vals) out.push_back(v.len);
  return out;
}
std::vector<std::string> texts(const FakeLoad& l) {
  std::vector<std::string> out;
  for (const FakeLoadVal& v : l.vals) out.push_back(v.bytes);
  return out;
}

// Two CHAR(10) columns of one remote domain (id 77), their tokens ranks of
// the three values.
void oneGroup(int64_t rows, int64_t reported) {
  // Both columns name domain ordinal 0, which makes them one group. Tokens count from 1: column A
  // holds 1, 2, 3, 1 and so on, column B runs one ahead with 2, 3, 1, so their loads can be told
  // apart by the first number.
  g_script.offerExport = true;
  g_script.cols = {{6, 10, "A"}, {6, 10, "B"}};
  g_script.groups = {0, 0};
  g_script.domains = {{0, 77}};
  g_script.rowCount = reported;
  const auto width = static_cast<size_t>(utlGetDispSize(characterT + 10));
  g_script.valueBlocks[77] = {{static_cast<int32_t>(width), items({"a", "b", "c"}, width)}};
  std::vector<uint32_t> a, b;
  for (int64_t k = 0; k < rows; k++) {
    a.push_back(static_cast<uint32_t>(k % 3 + 1));
    b.push_back(static_cast<uint32_t>((k + 1) % 3 + 1));
  }
  // Without rows there is no block at all, so the first request for tokens already gets the end of
  // the data.
  if (rows) {
    g_script.tokenBlocks[0] = {{4, words(a)}};
    g_script.tokenBlocks[1] = {{4, words(b)}};
  }
}
const std::vector<LocalCol> kTwoChars = {{characterT + 10, 1}, {characterT + 10, 2}};

// A reported count of 0 is enough to stop behind the execute: no values are asked for although the
// script has some. The changed time-out has to be back in place after the load.
TEST_F(Node, AnExportOfNoRowsLoadsNothingAndIndexesNothing) {
  oneGroup(0, 0);
  build(kTwoChars);
  env_.lTimeout = 7;
  ASSERT_FALSE(openAndRun().raised);
  EXPECT_EQ(g_script.asked, (std::vector<std::string>{"exec"}));
  EXPECT_TRUE(fakeLoads().empty());
  EXPECT_EQ(g_script.fetches, 0) << "no row is fetched";
  EXPECT_EQ(count("rel_allocate"), 1) << "the open's empty result only";
  EXPECT_EQ(count("rel_index_rel") + count("rel_index_doms"), 0);
  EXPECT_EQ(env_.lTimeout, 7);
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

// 1,000 rows below 67,104,864 / row size: one buffer, the values once, each
// column's tokens in one block, the tokens of both in one multi load.
TEST_F(Node, AWholeResultIsLoadedStepByStepWithOneMultiLoad) {
  oneGroup(1000, 1000);
  build(kTwoChars);
  // The same local domain for both columns lets them share one value column; the next test leaves
  // the domains apart.
  stored()->astCols()[1].lDid = 500;
  const Raised r = openAndRun();
  ASSERT_FALSE(r.raised) << r.text;
  const int64_t disp = utlGetDispSize(characterT + 10);
  const std::string v = std::to_string(disp);
  // Up to 2000 values are asked for because two columns of 1000 rows can hold no more different
  // ones. Tokens take 4 bytes and are asked for once, as the row count is known.
  EXPECT_EQ(g_script.asked, (std::vector<std::string>{"exec", "values 77 2000x" + v + " t6", "tokens 0 1000x4 t2",
                                                      "tokens 1 1000x4 t2"}));
  // The one buffer serves values and tokens alike, so it is sized for the wider of the two, for
  // both columns at once.
  EXPECT_EQ(record()->BuffSize, 1000 * 2 * std::max<int64_t>(4, disp));
  EXPECT_EQ(record()->lBuffCount, 1000);
  // One local domain and one value column for the group.
  EXPECT_EQ(record()->astCols()[1].Dom, record()->astCols()[0].Dom);
  EXPECT_EQ(record()->astCols()[0].Dom, 500u);
  EXPECT_EQ(record()->astCols()[1].DomCid, record()->astCols()[0].DomCid);
  ASSERT_EQ(fakeLoads().size(), 3u);
  EXPECT_EQ(texts(fakeLoads()[0]), (std::vector<std::string>{"a", "b", "c"})) << "the values first";
  // The token loads follow the order of the columns, A beginning with 1 and B with 2.
  EXPECT_EQ(numbers(fakeLoads()[1])[0], 1u);
  EXPECT_EQ(numbers(fakeLoads()[2])[0], 2u);
  EXPECT_EQ(fakeLoads()[2].vals.size(), 1000u);
  EXPECT_EQ(count("dom_load"), 1);
  EXPECT_EQ(count("col_load_multi"), 1);
  EXPECT_EQ(count("col_load"), 0);
  for (const FakeCall& c : fakeCalls())
    if (c.name == "col_load_multi") {
      // The number of rows in the multi load.
      EXPECT_EQ(c.args[4], 1000u);
    }
  EXPECT_EQ(count("rel_attach") + count("rel_attach_parallel"), 0) << "no worker";
  // One allocation for the empty result of the open and one for the rows.
  EXPECT_EQ(count("rel_allocate"), 2);
  EXPECT_EQ(count("rel_index_rel"), 1);
  EXPECT_EQ(count("rel_index_doms"), 1);
  EXPECT_EQ(g_script.ends, 1);
  EXPECT_EQ(record()->iQd, -1);
  EXPECT_EQ(*record()->astCols()[1].plSel, record()->lRid);
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

// Columns of one remote group with local domains of their own: the values,
// asked once, load into a value column of each domain.
TEST_F(Node, AGroupOverTwoLocalDomainsLoadsItsValuesIntoEach) {
  // Domains 500 and 501 stay different here, which is what calls for a second value column.
  oneGroup(1000, 1000);
  build(kTwoChars);
  ASSERT_FALSE(openAndRun().raised);
  EXPECT_EQ(std::count(g_script.asked.begin(), g_script.asked.end(),
                       "values 77 2000x" + std::to_string(utlGetDispSize(characterT + 10)) + " t6"),
            1);
  EXPECT_EQ(record()->astCols()[0].Dom, 500u);
  EXPECT_EQ(record()->astCols()[1].Dom, 501u);
  // Two loads of the same values, one into each domain, and two of tokens.
  ASSERT_EQ(fakeLoads().size(), 4u);
  EXPECT_EQ(texts(fakeLoads()[0]), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(texts(fakeLoads()[1]), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(count("col_load_multi"), 2) << "the values of both domains, then the tokens";
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

// Without a reported count the first column's tokens stream (the worker
// loads them) and tell the rows; the second column is then read whole.
TEST_F(Node, AnUnreportedCountIsTakenFromTheFirstColumnsTokens) {
  // With no count the requests ask for as much as the buffer takes: 67104864 / 4 = 16776216
  // tokens. Each stream is asked once more to learn that it has ended. The 1000 tokens found set
  // the size of the request for the second column.
  oneGroup(1000, -1);
  build(kTwoChars);
  const Raised r = openAndRun();
  ASSERT_FALSE(r.raised) << r.text;
  const std::string v = std::to_string(utlGetDispSize(characterT + 10));
  const std::string all = std::to_string(67104864 / utlGetDispSize(characterT + 10));
  EXPECT_EQ(g_script.asked, (std::vector<std::string>{"exec", "values 77 " + all + "x" + v + " t6",
                                                      "values 77 " + all + "x" + v + " t6", "tokens 0 16776216x4 t2",
                                                      "tokens 0 16776216x4 t2", "tokens 1 1000x4 t2"}));
  EXPECT_EQ(record()->lBuffCount, 1000);
  EXPECT_EQ(count("rel_attach") + count("rel_attach_parallel"), 1) << "the streamed loads' worker";
  // One load of tokens for each column; the streamed first column cannot join a multi load.
  EXPECT_EQ(count("col_load"), 2);
  EXPECT_EQ(count("rel_index_rel"), 1);
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

TEST_F(Node, AFirstColumnWithoutTokensEndsTheLoadWithNothingLoaded) {
  // No count and no tokens: only the request for the first column's tokens can show that there are
  // no rows. The worker must be gone and the time-out restored on this path too.
  oneGroup(0, -1);
  build(kTwoChars);
  env_.lTimeout = 9;
  ASSERT_FALSE(openAndRun().raised);
  EXPECT_EQ(count("rel_allocate"), 1) << "the open's empty result only";
  EXPECT_EQ(count("col_load") + count("col_load_multi"), 0);
  EXPECT_EQ(env_.lTimeout, 9);
  EXPECT_EQ(record()->hStartEvent, 0u);
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

// Quasi-binary columns load from their 8-byte entities alone: 24-byte
// slots for an unsigned column, 16 for others, no values asked.
TEST_F(Node, QuasiBinaryColumnsLoadTheirEntitiesUnchanged) {
  g_script.offerExport = true;
  g_script.cols = {{21, 8, "U"}, {2, 8, "I"}};
  g_script.groups = {0, 1};
  g_script.domains = {{1, 70}, {1, 71}};
  g_script.rowCount = 2;
  g_script.tokenBlocks[0] = {{8, words(std::vector<uint64_t>{7, 9})}};
  // 5000000000 does not fit in 32 bits and -3 has its top bits set, so a value narrowed on the way
  // would show.
  g_script.tokenBlocks[1] = {{8, words(std::vector<int64_t>{5000000000, -3})}};
  build({{unsignedT, 1}, {integerT, 2}});
  const Raised r = openAndRun();
  ASSERT_FALSE(r.raised) << r.text;
  // The slot is wider than the 8-byte items that arrive, so the node has to spread a block out
  // over its slots.
  EXPECT_EQ(record()->astCols()[0].TokSize, 24u);
  EXPECT_EQ(record()->astCols()[1].TokSize, 16u);
  EXPECT_EQ(g_script.asked, (std::vector<std::string>{"exec", "tokens 0 2x24 t6", "tokens 1 2x16 t6"}));
  ASSERT_EQ(fakeLoads().size(), 2u);
  EXPECT_EQ(numbers(fakeLoads()[0]), (std::vector<uint64_t>{7, 9}));
  EXPECT_EQ(numbers(fakeLoads()[1]), (std::vector<uint64_t>{5000000000u, static_cast<uint64_t>(int64_t{-3})}));
  EXPECT_EQ(count("col_load_multi"), 1);
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

// A streamed block that needs more room than the buffer grows it and ends
// the worker; the next hand-over starts a new one.
TEST_F(Node, AStreamedBlockLargerThanTheBufferGrowsIt) {
  g_script.offerExport = true;
  g_script.cols = {{2, 8, "I"}, {2, 8, "J"}};
  g_script.groups = {0, 1};
  g_script.domains = {{1, 70}, {1, 71}};
  g_script.rowCount = -1;
  // The buffer has 67104864 / 16 = 4194054 slots, so this block is one too long and needs 67104880
  // bytes.
  const size_t big = 67104864 / 16 + 1;  // 16-byte slots
  g_script.tokenBlocks[0] = {{8, words(std::vector<uint64_t>(10, 1))},
                             {8, words(std::vector<uint64_t>(big, 2))},
                             {8, words(std::vector<uint64_t>(10, 3))}};
  std::vector<int64_t> buffSizes;
  std::vector<bool> workers;
  // Requests are seen before their answer: entry 1 still has the old size although the big block
  // is the answer to it, and entry 2 has the new one.
  g_script.onBlock = [&] {
    buffSizes.push_back(record()->BuffSize);
    workers.push_back(record()->hStartEvent != 0);
  };
  // Recording is off for the millions of values loaded here, so count() has nothing to read and
  // the hook counts instead. The counters are atomic because the calls come from workers.
  fakeRecord(false);
  std::atomic<int> attaches{0}, loads{0};
  fakeOnCall([&](const std::string& name) {
    if (name == "rel_attach" || name == "rel_attach_parallel") attaches++;
    if (name == "col_load") loads++;
  });
  build({{integerT, 1}, {integerT, 2}});
  const Raised r = openAndRun();
  fakeRecord(true);
  ASSERT_FALSE(r.raised) << r.text;
  ASSERT_GE(buffSizes.size(), 4u);
  EXPECT_EQ(buffSizes[1], 67104864);
  EXPECT_EQ(buffSizes[2], static_cast<int64_t>(big * 16)) << "grown by the second block";
  // Five requests: three blocks and the end for the first column, then one for the second. No
  // worker exists until the first block is handed over.
  EXPECT_EQ(workers, (std::vector<bool>{false, true, true, true, true})) << "a worker again after the growth";
  EXPECT_EQ(attaches.load(), 2);
  EXPECT_EQ(loads.load(), 3);
  EXPECT_EQ(record()->lBuffCount, 0) << "the rows leave it streaming";
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

// A time-out of 5 seconds: the block during which the time passed fails
// the load, and the rows loaded so far are indexed.
TEST_F(Node, ALoadPastItsTimeOutFailsAfterTheBlockAndIndexesWhatItLoaded) {
  oneGroup(1000, -1);
  g_script.tokenBlocks[0] = {{4, words(std::vector<uint32_t>(500, 1))}, {4, words(std::vector<uint32_t>(500, 2))}};
  static int64_t now = 1000;
  // The static is initialised only once, so a repeated run of the test needs the start time set
  // again. It is static because the clock function captures nothing.
  now = 1000;
  alSetClock([](alTime* out) { *out = alTime{now, 0}; });
  // Each block request takes 3 seconds, so the clock stands at 1009 after two requests for values
  // and one for tokens. The second token block is never asked for.
  g_script.onBlock = [] { now += 3; };
  env_.lTimeout = 5;
  build(kTwoChars);
  const Raised r = openAndRun();
  // The clock is put back before the checks, so the rest of the test and later ones see the real
  // time.
  alSetClock(nullptr);
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, " Statement timed out");
  EXPECT_EQ(standinLastCond().sqlstate, "T0803");
  EXPECT_EQ(g_script.asked.size(), 4u) << "exec, two value requests, one token block";
  // A load that fails this way still builds the index over the 500 rows it has.
  EXPECT_EQ(count("rel_index_rel"), 1) << "the rows loaded so far";
  EXPECT_EQ(env_.lTimeout, 5);
  EXPECT_EQ(record()->hStartEvent, 0u);
  EXPECT_FALSE(step(QEPCLOSE).raised);
  EXPECT_EQ(g_script.ends, 1);
}

// Each fetched decimal loads as the engine text the rewrite into the
// engine's number and its conversion make of it.
TEST_F(Node, ADecimalLoadsAsTheEngineTextOfItsRewrite) {
  struct Case {
    int p, s;
    std::vector<const char*> values;
  };
  // The cases cover the ends of the range: no fraction, nothing but fraction, 38 digits, odd and
  // even precision, and a zero with a minus sign.
  const Case cases[] = {{12, 2, {"0", "0.75", "-0.75", "-1234567890.12", "1", "-0.01"}},
                        {5, 0, {"0", "-12", "12345", "-12345"}},
                        {2, 2, {"0", "0.75", "-0.05"}},
                        {38, 0, {"-12345678901234567890123456789012345678", "7"}},
                        {38, 38, {"-0.1", "0.00000000000000000000000000000000000001"}},
                        {4, 1, {"-0.0", "999.9", "-5"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p) + "," + std::to_string(c.s));
    const auto type = static_cast<WdbDataType>(decimalT + c.p * 256 + c.s);
    // All cases run in one test, so the script and the recorded loads are reset by hand and the
    // node is built anew.
    g_script = Script{};
    g_loads.clear();
    g_script.cols = {{8, c.p * 256 + c.s, "D"}};
    g_script.rows = static_cast<int64_t>(c.values.size());
    g_script.value = [&c](int64_t r, int, const sqlvar* v) {
      writeDecimal(v, c.values[static_cast<size_t>(r)]);
      return true;
    };
    build({{type, 1}});
    ASSERT_FALSE(openAndRun().raised);
    ASSERT_EQ(g_loads.size(), 1u);
    for (size_t i = 0; i < c.values.size(); i++) {
      std::string slot(64, '\0');
      // The expected text takes the same path as the node: the packed digits at offset 8 of a
      // value slot, the rewrite in place, then the conversion to text.
      xstodec(c.values[i], c.p * 256 + c.s, reinterpret_cast<uint8_t*>(slot.data() + 8));
      char want[80] = {};
      ASSERT_FALSE(run([&] {
                     ASSERT_EQ(rmtDecToCent(&env_, type, slot.data()), 0);
                     utlQlVal2N(&env_, type, want, slot.data());
                   }).raised);
      EXPECT_EQ(g_loads[0].cols[0][i], want) << c.values[i];
    }
    EXPECT_FALSE(step(QEPCLOSE).raised);
  }
}

TEST_F(Node, AnUnreadableDecimalFailsTheLoad) {
  threeColumns(1, 1);
  g_script.value = [](int64_t, int c, const sqlvar* v) {
    if (c == 0) writeValue(v, 1);
    // A packed decimal of 12 digits and a sign takes 7 bytes; filled with 0xFF, none of them holds
    // a digit.
    if (c == 1) memset(v->sqldata, 0xFF, 7);  // no packed digits
    if (c == 2) writeText(v, "x");
    return true;
  };
  build(kThree);
  const Raised r = openAndRun();
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -355);
  EXPECT_EQ(r.text, "Invalid decimal value from the remote server");
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  EXPECT_TRUE(g_loads.empty());
  // The close ends the remote query the load left open.
  EXPECT_EQ(g_script.ends, 0);
  // The error arises on this side, so the remote query is still open until the close sends the one
  // end.
  EXPECT_FALSE(step(QEPCLOSE).raised);
  EXPECT_EQ(g_script.ends, 1);
}

TEST_F(Node, ARowWiderThanABufferLoadsOneRowPerBuffer) {
  // 5 MiB is more than the 4 MiB buffer, so the division gives 0 rows and the node must raise it
  // to 1.
  const int32_t wide = 5 * 1024 * 1024;
  g_script.cols = {{6, wide, "W"}};
  g_script.rows = 3;
  g_script.value = [](int64_t r, int, const sqlvar* v) {
    memset(v->sqldata, 'a' + static_cast<int>(r), static_cast<size_t>(v->sqllen));
    v->sqldata[v->sqllen] = '\0';
    return true;
  };
  build({{characterT + static_cast<WdbDataType>(wide), 1}});
  ASSERT_FALSE(openAndRun().raised);
  EXPECT_EQ(record()->lBuffCount, 1);
  ASSERT_EQ(g_loads.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(g_loads[i].rows, 1);
    // Each buffer holds one letter from end to end, so a row mixed with its neighbour would be
    // seen.
    EXPECT_EQ(g_loads[i].cols[0][0], std::string(static_cast<size_t>(wide), static_cast<char>('a' + i)));
  }
  EXPECT_FALSE(step(QEPCLOSE).raised);
}

TEST_F(Node, AFailedFetchEndsTheLoadWithTheRemoteText) {
  threeColumns(5, -1);
  g_script.failFetchAt = 2;
  build(kThree);
  const Raised r = openAndRun();
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -355);
  EXPECT_NE(r.text.find("fetch refused"), std::string::npos) << r.text;
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  // When the remote side fails, the query is ended at once and the close sends nothing more. A
  // value that cannot be read here leaves the end to the close.
  EXPECT_EQ(g_script.ends, 1);
  EXPECT_FALSE(step(QEPCLOSE).raised);
  EXPECT_EQ(g_script.ends, 1);
}

TEST_F(Node, ClosingAnInterruptedLoadEndsTheQueryAndRemovesTheThreeRelations) {
  threeColumns(100000, -1);
  // A row of the second buffer cannot be read: the worker is running by then.
  g_script.value = [](int64_t r, int c, const sqlvar* v) {
    if (c == 0) writeValue(v, r);
    if (c == 1) {
      // The bad row comes late enough for a first buffer to have been handed over, and its error
      // has to stop the worker as well.
      if (r == 95000) {
        memset(v->sqldata, 0xFF, 7);
        return true;
      }
      writeDecimal(v, "1.00");
    }
    if (c == 2) writeText(v, "v");
    return true;
  };
  build(kThree);
  const Raised r = openAndRun();
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(record()->hStartEvent, 0u) << "the worker ended with the load";
  EXPECT_EQ(g_script.ends, 0);
  // Taken before the close, so the difference counts the removals of the close alone.
  const int64_t removes = count("rel_remove");
  EXPECT_FALSE(step(QEPCLOSE).raised);
  EXPECT_EQ(g_script.ends, 1);
  // The cells are set to 0 along with the removal, which keeps a later close from removing a
  // relation twice.
  EXPECT_EQ(record()->lRid, 0u);
  EXPECT_EQ(record()->lSelRel, 0u);
  EXPECT_EQ(record()->TempRel, 0u);
  EXPECT_GE(count("rel_remove") - removes, 1) << "the result relation leaves the engine";
}

// ---- The type rule -------------------------------------------------------------------------

// The connections' fixture under a name of this file's own (the fixture is
// defined again in each program's unit).
class Rule : public Remote {};

// A decimal target needs room before the point and a scale no smaller than the source's. An
// integer wants 10 places there: 12 - 2 = 10 is accepted, 10 - 2 = 8 is not. A smallint wants 5,
// so (7,2) passes and (6,2) fails. A decimal source fits an integer only with scale 0.
TEST_F(Rule, TheTypeRuleAcceptsOnlyTheTablesPairs) {
  const WdbDataType dec = decimalT;
  struct Case {
    WdbDataType src, tgt;
    bool quasi;
    bool ok;
  };
  const Case cases[] = {
      {integerT, integerT, false, true},
      {floatT, double_floatT, false, true},
      {double_floatT, floatT, false, false},
      {characterT + 20, characterT + 20, false, true},
      {characterT + 20, varcharT + 10, false, false},
      {varcharT + 10, characterT + 20, false, true},
      {characterT + 21, characterT + 20, false, false},
      {integerT, dec + 12 * 256 + 2, false, true},
      {integerT, dec + 10 * 256 + 2, false, false},  // magnitude 8
      {integerT, dec + 12 * 256 + 2, true, false},
      {smallintT, dec + 7 * 256 + 2, false, true},
      {smallintT, dec + 6 * 256 + 2, false, false},
      {dec + 8 * 256 + 2, dec + 12 * 256 + 4, false, true},
      {dec + 8 * 256 + 2, dec + 12 * 256 + 1, false, false},  // scale
      {dec + 12 * 256 + 2, dec + 11 * 256 + 2, false, false},  // magnitude
      {double_floatT, dec + 16, false, true},
      {double_floatT, dec + 15, false, false},
      {floatT, dec + 8, false, true},
      {floatT, dec + 7, false, false},
      {smallintT, integerT, false, true},
      {dec + 9 * 256, integerT, false, true},
      {dec + 9 * 256 + 1, integerT, false, false},
      {dec + 4 * 256, smallintT, false, true},
      {dec + 20 * 256, unsignedT, false, true},
      {integerT, unsignedT, false, false},
      {integerT, smallintT, false, false},
      {dateT, timestampT, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.tgt));
    sqlvar domain{};
    // Only the quasi-binary flag matters to the rule: integer to decimal(12,2) passes without it
    // and is refused with it, as the entities of the two types are not the same.
    domain.sqlflags = c.quasi ? 1 : 2;
    const Raised r = run([&] { rmtCheckTypeCompat(&env_, c.src, c.tgt, &domain); });
    EXPECT_EQ(r.raised, !c.ok);
    if (r.raised) {
      EXPECT_EQ(r.code, -11);
      EXPECT_EQ(r.text, "a remote datatype does not match a local datatype");
      EXPECT_EQ(standinLastCond().sqlstate, "22500");
    }
  }
}

TEST_F(Node, ARemoteColumnOfAnotherTypeIsRefusedBeforeAnyRowIsFetched) {
  g_script.cols = {{2, 8, "K"}};
  g_script.rows = 1;
  // decimal(10,2) leaves 8 places for an integer that needs 10. The types are compared before the
  // first fetch, so no row is lost, and the close still ends the prepared query.
  build({{decimalT + 10 * 256 + 2, 1}});
  const Raised r = openAndRun();
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -11);
  EXPECT_EQ(g_script.fetches, 0);
  EXPECT_FALSE(step(QEPCLOSE).raised);
  EXPECT_EQ(g_script.ends, 1);
}

// Entries and names are one allocation, released with one call. The length counts 48 bytes for
// each entry and 32 for the head, 176 for three; with no entry it is 80, the same as for one.
TEST_F(Rule, ADescriptorHasItsNamesBehindItsEntries) {
  for (int64_t n : {0, 1, 3}) {
    sqlda* d = nullptr;
    ASSERT_FALSE(run([&] { d = rmtAllocDa(&env_, n); }).raised);
    EXPECT_EQ(std::string(d->sqldaid, 8), "SQLDA   ");
    EXPECT_EQ(d->sqlabc, n ? 48 * n + 32 : 80);
    EXPECT_EQ(d->sqln, n);
    EXPECT_EQ(d->sqld, 0);
    const char* names = reinterpret_cast<const char*>(d) + SQLDASIZE(static_cast<int>(n));
    for (int i = 0; i < n; i++) {
      // Names stand 129 bytes apart behind the last entry and start out empty, so one can be read
      // before a describe has filled it.
      EXPECT_EQ(sqlda_var(d, i)->sqlname, names + 129 * i);
      EXPECT_EQ(sqlda_var(d, i)->sqlnamecap, 129);
      EXPECT_EQ(sqlda_var(d, i)->sqlname[0], '\0');
    }
    hpFree(&env_, x_CallHeap, d);
  }
}

// ---- The row-count estimate -----------------------------------------------------------------

// A remote query tree: tables (schema, name) in its FROM list, grouping
// items, no predicates.
struct Tree {
  std::vector<std::vector<XLONG>> nodes;
  std::vector<std::string> texts;
  std::vector<XLONG> query = std::vector<XLONG>(semQUERY_Size, 0);
};
// Links are distances in bytes from the node that holds them, not addresses, so neither end may
// move once they are linked.
void link(XLONG* from, XLONG w, const void* to) {
  from[w] = static_cast<const char*>(to) - reinterpret_cast<const char*>(from);
}

class Estimate : public Node {
 protected:
  // Lays out a query with a chain of tables and a chain of grouping items, and returns the
  // estimate for it. The outcome is kept in last_; after an error the returned number is 0.
  uint64_t estimate(const std::vector<std::pair<std::string, std::string>>& tables, int64_t groups) {
    // All nodes are made in one go, so that no later growth moves one that is already linked.
    std::vector<std::vector<XLONG>> nodes(tables.size() + static_cast<size_t>(groups), std::vector<XLONG>(16, 0));
    std::vector<std::string> texts;
    // The texts are complete before the first link is made, because a growing vector would move
    // the short strings that links point to.
    for (const auto& t : tables) {
      texts.push_back(t.first);
      texts.push_back(t.second);
    }
    std::vector<XLONG> q(semQUERY_Size, 0);
    q[0] = semQUERY;
    for (size_t i = 0; i < tables.size(); i++) {
      XLONG* t = nodes[i].data();
      t[semTABLE_type] = 'B';
      link(t, semTABLE_rpszAuthId, texts[2 * i].c_str());
      link(t, semTABLE_rpszTableName, texts[2 * i + 1].c_str());
      // The first table hangs on the query itself, each further one on the table before it.
      if (i == 0)
        link(q.data(), semQUERY_rpFrom, t);
      else
        link(nodes[i - 1].data(), semTABLE_next, t);
    }
    for (int64_t g = 0; g < groups; g++) {
      XLONG* n = nodes[tables.size() + static_cast<size_t>(g)].data();
      if (g == 0)
        link(q.data(), semQUERY_rpGroupBy, n);
      else
        link(nodes[tables.size() + static_cast<size_t>(g) - 1].data(), semGROUPBY_next, n);
    }
    RemoteLinkInfo_t r{};
    r.ConnId = 1;
    // The tree is passed as plain bytes; it lives in this function, so the estimate has to be done
    // before the return.
    r.pcRemoteDef = reinterpret_cast<char*>(q.data());
    uint64_t got = 0;
    last_ = run([&] { got = rmtSizeTable(&env_, &r); });
    return got;
  }
  Raised last_;
};

// 1000 * 2000 gives the 2000000, and the third answer serves the second call. A quotation mark
// inside a name is doubled, so the name a"b is sent as "a""b". Each count is a query of its own
// with its own end.
TEST_F(Estimate, TheProductOfTheRemoteCountsNamesEachTableQuoted) {
  g_script.countAnswers = {1000, 2000, 7};
  EXPECT_EQ(estimate({{"S", "T"}, {"S", "U"}}, 0), 2000000u);
  EXPECT_FALSE(last_.raised) << last_.text;
  EXPECT_EQ(estimate({{"S", "a\"b"}}, 0), 7u);
  EXPECT_EQ(g_script.prepared, (std::vector<std::string>{"SELECT COUNT(*) FROM \"S\".\"T\"",
                                                         "SELECT COUNT(*) FROM \"S\".\"U\"",
                                                         "SELECT COUNT(*) FROM \"S\".\"a\"\"b\""}));
  EXPECT_EQ(g_script.ends, 3);
}

TEST_F(Estimate, AGroupedQueryIsEstimatedWithoutARemoteCall) {
  // Two grouping items come to 49 whatever the table holds: no count is prepared, and none is
  // scripted.
  EXPECT_EQ(estimate({{"S", "T"}}, 2), 49u);
  EXPECT_TRUE(g_script.prepared.empty());
}

TEST_F(Estimate, AFailedCountEndsItsQueryAndRaisesTheRemoteText) {
  g_script.countAnswers = {1};
  // Replaces the execute handler for this test; the next SetUp installs the usual one again. The
  // query is prepared by then, so the failure still has to send its end.
  ScriptedDispatch::set(24, [](ThreadInfo* t) {
    snprintf(t->pstQueryValues->stApiCA.acHardError, sizeof t->pstQueryValues->stApiCA.acHardError, "%s",
             "no such table");
    return int64_t{-30};
  });
  estimate({{"S", "T"}}, 0);
  EXPECT_TRUE(last_.raised);
  EXPECT_EQ(last_.code, -355);
  EXPECT_NE(last_.text.find("no such table"), std::string::npos) << last_.text;
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  EXPECT_EQ(g_script.ends, 1);
}

}  // namespace
