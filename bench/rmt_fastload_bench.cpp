// The remote-table node's column fast load against its fetch load in the
// same run: one remote result of 1,000,000 rows of (INTEGER, DECIMAL(12,2),
// VARCHAR(20)) with 1,000 distinct values in each column, from the scripted
// other server on the loopback (reached through the redirector), loaded into
// the node's relation over the fake engine (loads answered at once). The
// fetch load's rows come from the redirector's multi-row fetch; the fast
// load's blocks are each column's 1,000 values in value order and its
// 1,000,000 tokens. Counter payload: the value bytes the other server sends
// per load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/cm_listen.h"
#include "bench/cm_scripted.h"
#include "bench/prs_request.h"
#include "engine/math/cnum.h"
#include "server/comm/clnpk/clnpk.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"
#include "server/comm/memres/memres.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

constexpr int64_t kRows = 1000000;
constexpr int64_t kDistinct = 1000;
constexpr int kCols = 3;
const int16_t kTypes[kCols] = {2, 8, 9};
// A decimal's length packs precision and scale as precision * 256 + scale, so DECIMAL(12,2) is 12
// * 256 + 2 = 3074. The same value sizes the items in blockFetch and drives the packing in the
// Server constructor.
const int32_t kLens[kCols] = {8, 12 * 256 + 2, 20};
// Column i gets key 900 + i. The describe hands these keys out, and the handler for 50 subtracts
// 900 from the key it receives to find the column again.
constexpr int32_t kDomainKey = 900;  // the export's domain ids, one per column
// The next row blockFetch will serve. The handler for 24 sets it back to 0, so a new execution of
// the query starts again at the first row.
std::atomic<int64_t> g_next{0};
std::atomic<bool> g_export{false};
std::atomic<int64_t> g_payload{0};
// Held as 64-bit words so that the reply area is aligned for them. The constructor makes it 1 <<
// 17 words, 1,048,576 bytes, and a new block overwrites the previous one.
std::vector<uint64_t> g_replyStore;
std::vector<std::string> g_decimals;  // the packed decimal of each distinct value
// The export's blocks: each column's values in value order, its tokens.
std::vector<std::string> g_values;
std::vector<int32_t> g_valueWidth;
std::vector<std::vector<uint32_t>> g_tokens;
// One flag per column. A repeated request for the same column finds its flag set and gets an empty
// answer, which ends that stream; the handler for 49 clears the flags for the next load.
std::vector<bool> g_valuesSent, g_tokensSent;

std::string text(int64_t v) { return "value " + std::to_string(v % kDistinct); }

// Row k's values: k mod 1,000, that plus 0.25, its text.
int64_t blockFetch(ThreadInfo* t) {
  // The descriptor's sqlabc goes both ways: on entry it is the number of rows wanted, on return
  // the number delivered.
  sqlda* d = t->pstQueryValues->pstSqlda2;
  const int64_t first = g_next.load();
  // The last block may be short: with 300 rows wanted and first at 999,900, only 100 are served.
  const int64_t rows = std::min<int64_t>(d->sqlabc, kRows - first);
  g_next = first + rows;
  // This has to come before the row loop, which writes through the sqldata and sqlind pointers of
  // the descriptor.
  InitBFSqlDADataPtrs(d, reinterpret_cast<char*>(g_replyStore.data()), kCols, rows);
  const int64_t decWidth = BulkItemWidth(8, kLens[1]), textWidth = BulkItemWidth(9, kLens[2]);
  for (int64_t r = 0; r < rows; ++r) {
    for (int c = 0; c < kCols; c++) sqlda_var(d, c)->sqlind[r] = 0;
    const int64_t v = (first + r) % kDistinct;
    std::memcpy(sqlda_var(d, 0)->sqldata + 8 * r, &v, 8);
    // Copies decWidth bytes out of a 16-byte string, so the item width of the decimal type must
    // not exceed 16.
    std::memcpy(sqlda_var(d, 1)->sqldata + decWidth * r, g_decimals[static_cast<size_t>(v)].data(),
                static_cast<size_t>(decWidth));
    // A text item is a 4-byte length followed by its characters, for example 9 and "value 999".
    // The rest of the slot keeps whatever an earlier block left there; only the length tells where
    // the text ends.
    char* out = sqlda_var(d, 2)->sqldata + textWidth * r;
    const std::string s = text(v);
    const auto n = static_cast<int32_t>(s.size());
    std::memcpy(out, &n, 4);
    std::memcpy(out + 4, s.data(), s.size());
  }
  // The 2 * kCols term counts a two-byte null indicator per column, 6 bytes a row.
  g_payload += rows * (8 + decWidth + textWidth + 2 * kCols);
  d->sqlabc = static_cast<int32_t>(rows);
  // The end is reported together with the last rows, not by a further empty block, so a caller
  // must use the rows that arrive with 200.
  return first + rows >= kRows ? 200 : 0;
}

// The export's streams, built once: numbers as the engine's 28-byte
// decimals, texts at their display width, tokens 1-based ranks.
void buildExport() {
  g_values.assign(kCols, "");
  g_valueWidth = {28, 28, static_cast<int32_t>(utlGetDispSize(varcharT + 20))};
  g_tokens.assign(kCols, std::vector<uint32_t>(kRows));
  std::vector<std::string> texts;
  for (int64_t v = 0; v < kDistinct; v++) texts.push_back(text(v));
  std::vector<std::string> sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  // Text order is not number order: "value 10" sorts before "value 2". Ranks are therefore looked
  // up in the sorted list; "value 2" follows "value 0" and the 111 texts whose number starts with
  // 1, so its token is 113.
  std::vector<uint32_t> textRank(kDistinct);
  for (int64_t v = 0; v < kDistinct; v++)
    textRank[static_cast<size_t>(v)] =
        static_cast<uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), texts[static_cast<size_t>(v)]) - sorted.begin() + 1);
  for (int64_t v = 0; v < kDistinct; v++) {
    // Zeroed first, because all 28 bytes are appended and the conversion may fill only some of
    // them.
    CNUM n[28] = {};
    asc2ctml(n, std::to_string(v).c_str());
    g_values[0].append(reinterpret_cast<const char*>(n), 28);
    // Adding .25 to every value keeps their order, so this column shares its ranks with the
    // integer column.
    CNUM m[28] = {};
    asc2ctml(m, (std::to_string(v) + ".25").c_str());
    g_values[1].append(reinterpret_cast<const char*>(m), 28);
    // Here v is a rank, not a value: taking sorted[v] makes the position in the block agree with
    // the tokens from textRank.
    std::string item = sorted[static_cast<size_t>(v)];
    item.resize(static_cast<size_t>(g_valueWidth[2]), '\0');
    g_values[2] += item;
  }
  for (int64_t r = 0; r < kRows; r++) {
    // Numbers ascend with v, so their token is v + 1. Row 1,002 has v = 2, which gives token 3 in
    // both number columns and token 113 in the text column.
    const auto v = static_cast<uint32_t>(r % kDistinct);
    g_tokens[0][static_cast<size_t>(r)] = g_tokens[1][static_cast<size_t>(r)] = v + 1;
    g_tokens[2][static_cast<size_t>(r)] = textRank[v];
  }
}

// Describes n items of one column without copying them: sqldata points straight into data, which
// must stay unchanged until the reply has gone out. The export vectors meet this because they are
// filled once, in the constructor. With n = 0 the answer is an empty block.
void answer(sqlda* d, const void* data, int16_t type, int32_t width, int64_t n) {
  std::memcpy(d->sqldaid, "SQLDC00 ", 8);
  d->sqld = 1;
  d->sqlabc = static_cast<int32_t>(n);
  sqlvar* v = sqlda_var(d, 0);
  v->sqltype = type;
  v->sqllen = width;
  v->sqlflags = 0;
  v->sqldata = const_cast<char*>(static_cast<const char*>(data));
}

struct Server {
  std::string dir;
  int port = 0;

  Server() {
    // The stores are filled before the handlers are set and the network starts, so no request can
    // find them empty.
    g_replyStore.assign(1 << 17, 0);
    for (int64_t v = 0; v < kDistinct; v++) {
      std::string packed(16, '\0');
      xstodec((std::to_string(v) + ".25").c_str(), kLens[1], reinterpret_cast<uint8_t*>(packed.data()));
      g_decimals.push_back(packed);
    }
    buildExport();
    StartScriptedComms();
    for (int32_t c : {1, 3, 9, 14, 20}) cmtest::ScriptedDispatch::set(c, [](ThreadInfo*) { return int64_t{0}; });
    cmtest::ScriptedDispatch::set(25, [](ThreadInfo* t) {
      t->pstQueryValues->iRealQueryId = 7;
      return int64_t{0};
    });
    // Reports the full column count even when the caller's descriptor has room for fewer entries,
    // and fills only the entries that fit.
    cmtest::ScriptedDispatch::set(27, [](ThreadInfo* t) {
      sqlda* d = t->pstQueryValues->pstSqlda;
      d->sqld = kCols;
      for (int i = 0; i < d->sqln && i < kCols; i++) {
        sqlda_var(d, i)->sqltype = kTypes[i];
        sqlda_var(d, i)->sqllen = kLens[i];
      }
      return int64_t{0};
    });
    // The column export's describe: each column its own domain group.
    cmtest::ScriptedDispatch::set(48, [](ThreadInfo* t) {
      // Returning 0 columns means that no export is offered, which sends the node to its fetch
      // load. This is the only switch between the two benchmarks.
      if (!g_export) return int64_t{0};
      sqlda* d = t->pstQueryValues->pstSqlda;
      std::memcpy(d->sqldaid, "SQLDC00 ", 8);
      for (int i = 0; i < kCols && i < d->sqln; i++) {
        sqlvar* v = sqlda_var(d, i);
        v->sqltype = kTypes[i];
        v->sqllen = kLens[i];
        // The group number sits above the low three bits: 0, 8 and 16 for the three columns.
        v->sqlflags = static_cast<int16_t>(i << 3);
        // Entries 3 to 5 carry the domain keys of columns 0 to 2. They are written only if the
        // descriptor is large enough for them.
        if (kCols + i < d->sqln) {
          sqlvar* e = sqlda_var(d, kCols + i);
          e->sqlflags = 0;
          e->sqltype = 6;
          e->sqllen = kDomainKey + i;
        }
      }
      // The descriptor counts 6 entries, columns and domains together, while the return value
      // counts just the 3 columns.
      d->sqld = 2 * kCols;
      return int64_t{kCols};
    });
    cmtest::ScriptedDispatch::set(49, [](ThreadInfo* t) {
      t->pstQueryValues->stApiCA.lRowCount = kRows;
      g_valuesSent.assign(kCols, false);
      g_tokensSent.assign(kCols, false);
      return int64_t{0};
    });
    cmtest::ScriptedDispatch::set(50, [](ThreadInfo* t) {
      sqlda* d = t->pstQueryValues->pstSqlda;
      // A key below 900 turns into a huge unsigned number, so the single comparison with kCols
      // rejects keys on both sides of the range.
      const auto c = static_cast<size_t>(t->pstQueryValues->lLong1 - kDomainKey);
      if (c >= kCols || g_valuesSent[c]) {
        answer(d, g_values[0].data(), 6, 28, 0);
        return int64_t{100};
      }
      g_valuesSent[c] = true;
      answer(d, g_values[c].data(), 6, g_valueWidth[c], kDistinct);
      g_payload += static_cast<int64_t>(g_values[c].size());
      return int64_t{0};
    });
    cmtest::ScriptedDispatch::set(51, [](ThreadInfo* t) {
      sqlda* d = t->pstQueryValues->pstSqlda;
      // Unlike the request for values, this one names the column by its index from 0, not by its
      // domain key.
      const auto c = static_cast<size_t>(t->pstQueryValues->lLong1);
      if (c >= kCols || g_tokensSent[c]) {
        answer(d, g_tokens[0].data(), 2, 4, 0);
        return int64_t{100};
      }
      g_tokensSent[c] = true;
      answer(d, g_tokens[c].data(), 2, 4, kRows);
      // Four bytes a token make 4,000,000 bytes a column and 12,000,000 a load, against 28,000
      // bytes for the values of one number column.
      g_payload += 4 * kRows;
      return int64_t{0};
    });
    cmtest::ScriptedDispatch::set(24, [](ThreadInfo* t) {
      t->pstQueryValues->engine_notices |= REDIR_NOTICE_MULTI_ROW;
      t->pstQueryValues->stApiCA.lRowCount = -1;
      g_next = 0;
      return int64_t{0};
    });
    cmtest::ScriptedDispatch::set(35, blockFetch);
    x_lLimitEngineThreadsTo = 2;
    CreateEngineThreads();
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    // The listener comes first because its port goes into the ini file, and the file must be
    // complete before start_network. The temporary stream closes it at the end of its statement.
    // MAIN and REMOTE share the port, so the remote connection leads back into this process.
    port = OpenLoopbackListener("/tmp/rmtfastXXXXXX", 8, &dir);
    std::ofstream(dir + "/corvane.ini") << "[Connection MAIN]\nPort=" << port << "\nHOST=127.0.0.1\n"
                                        << "[Connection REMOTE]\nHost=127.0.0.1\nPort=" << port << "\n";
    if (start_network(CM_PROTOCOL_TCP) != 1) std::abort();
  }

  // A connection of the session (list head), logged in.
  void connect(envblock* env, RemoteConnect* r) {
    *r = RemoteConnect{};
    r->stCA.lServerId = 3;
    xnetinfo net{};
    net.vermark = 0xFFFFFFFF;
    net.size = sizeof net;
    std::snprintf(net.server, sizeof net.server, "REMOTE");
    std::snprintf(net.thisnode, sizeof net.thisnode, "[BENCH]");
    mpasswd pw{};
    pw.username = const_cast<char*>("BENCH");
    pw.password = const_cast<char*>("pw");
    if (EngApiLogin(&r->stCA, &net, "DB1", &pw) < 0) std::abort();
    r->stCA.receipt = pw.receipt;
    // The connection stores its own address here, so it must not be copied or moved while it is in
    // use.
    r->stCA.pszPriority = reinterpret_cast<const char*>(r);
    r->ConnectId = 1;
    r->lServerType = 1;
    XSemMutexOpen(env, &r->mtxConnection, 0);
  }
};

Server& server() {
  static Server s;
  return s;
}

// The node over the three columns, in thread memory of its own.
struct Plan {
  // Zeroed words for the stored node and its column entries, 5 + 7 * 3 = 26 of them.
  std::vector<int64_t> stored = std::vector<int64_t>(5 + 7 * kCols, 0);
  std::vector<char> thrmem;
  std::string sql = "SELECT K, D, V FROM \"S\".\"R\"";
  qepHdr hdr{};
  qepNode node{};
  qepSo so{};
  Plan() {
    auto* s = reinterpret_cast<qepNremoteso*>(stored.data());
    s->lThread = 64;
    s->sNCols = kCols;
    s->lConnId = 1;
    const WdbDataType types[kCols] = {integerT, decimalT + 12 * 256 + 2, varcharT + 20};
    // Offsets in thread memory are rounded up to a multiple of 8: 114 becomes (114 + 7) & ~7 =
    // 120.
    int64_t at = (64 + qepNremotetoSize(kCols) + 7) & ~7;
    for (int i = 0; i < kCols; i++) {
      qepNremoteColso& c = s->astCols()[i];
      c.lType = types[i];
      // These domain numbers must match the ones loadRemote registers with the fake engine, 500 to
      // 502.
      c.lDid = 500 + static_cast<uint64_t>(i);
      c.lProjNum = i + 1;
      c.lDispSize = utlGetDispSize(types[i]);
      c.lAtt = at;
      c.lSel = at + 8;
      c.lFetchOff = at + 16;
      // Two 8-byte fields come before the fetch slot. A slot size of 8 gives (8 + 2 + 7) & ~7 =
      // 16, so that column takes 32 bytes.
      at += 16 + ((qepValueSlotSize(c.lType) + 2 + 7) & ~7);
    }
    s->lFetchOff = at;
    thrmem.assign(static_cast<size_t>(at + 4096), 0);
    hdr.pcDataSegment = sql.data();
    node.sOpcode = QEP_OP_REMOTE;
    // The node, its header and the step block point into this object's own members, so a Plan must
    // not be copied or moved.
    node.op.pstNremoteso = s;
    so.pstHdr = &hdr;
    so.pcThrmem = thrmem.data();
  }
  void step(envblock* env, int64_t op) {
    so.pstCurNode = &node;
    so.sOp = op;
    qepNremote(env, &so);
  }
};

// Loads made on the node's own thread and on the worker.
std::atomic<int64_t> g_ownLoads{0}, g_workerLoads{0};
int64_t g_nodeThread = 0;

// One load of the remote result per iteration, by the fast load when the
// other server offers its export, else by fetching.
void loadRemote(benchmark::State& state, bool fast) {
  PrsBenchRequest r;
  static bool opened = false;
  if (!opened) {
    standinTables();
    fakeOpenDatabase(&r.env);
  }
  opened = true;
  fakeReset();
  fakeLean(true);
  fakeRecord(false);
  // Each column's domain with its value type: integer, decimal, string.
  const EID vtypes[kCols] = {164, 165, 170};
  for (int i = 0; i < kCols; i++) {
    fakeSetRelInfo(500 + static_cast<EID>(i), WHAT_DOM_REL_COLS, 600 + i);
    fakeSetDomInfo(600 + static_cast<CID>(i), DOM_INFO_TYPE, static_cast<int64_t>(vtypes[i]));
  }
  g_export = fast;
  r.env.curdb = 0;
  r.user.trncor = 1;
  r.user.hCtx = 5;
  r.user.pvTempPool = TempPoolInitialize(&r.env);
  RemoteConnect conn;
  server().connect(&r.env, &conn);
  r.user.pRemoteConnect = &conn;
  // Set before the hook is installed, since the hook compares the calling thread with it to tell
  // the node's loads from the worker's.
  g_nodeThread = WdbGetThreadId();
  g_ownLoads = g_workerLoads = 0;
  fakeOnCall([](const std::string& name) {
    if (name == "rel_load" || name == "col_load" || name == "dom_load" || name == "col_load_multi")
      (WdbGetThreadId() == g_nodeThread ? g_ownLoads : g_workerLoads)++;
  });
  // Cleared after the login, so that only the loads are counted.
  g_payload = 0;
  int64_t loads = 0;
  for (auto _ : state) {
    Plan p;
    excStatus_t st;
    bool failed = false;
    excTry(
        r.env.exceptions, st,
        [&] {
          p.step(&r.env, QEPSTART);
          p.step(&r.env, QEPFETCH);
        },
        [&](excStatus_t& s) {
          failed = true;
          s.peType = nullptr;
        },
        [&](excStatus_t&) { p.step(&r.env, 3); });
    if (failed) state.SkipWithError("the load failed");
    // Counted for a failed load too, which keeps the divisor of the payload counter above zero.
    loads++;
  }
  state.SetItemsProcessed(loads * kRows);
  state.counters["payload_MB"] = static_cast<double>(g_payload) / 1e6 / static_cast<double>(loads);
  const double all = static_cast<double>(g_ownLoads + g_workerLoads);
  // With no loads recorded the share is reported as 0 instead of dividing by zero.
  state.counters["worker_share"] = all ? static_cast<double>(g_workerLoads) / all : 0;
  fakeOnCall(nullptr);
  EngApiLogout(&conn.stCA, conn.stCA.receipt);
  // conn is declared after r and is destroyed first, so the request must let go of it before the
  // function returns.
  r.user.pRemoteConnect = nullptr;
  TempPoolDestroy(&r.env);
  fakeLean(false);
  fakeRecord(true);
}

void BM_NodeFetchLoad(benchmark::State& state) { loadRemote(state, false); }
void BM_NodeFastLoad(benchmark::State& state) { loadRemote(state, true); }
// Real time is used because much of the work runs on the worker and the server's threads, which
// the calling thread's CPU time would leave out.
BENCHMARK(BM_NodeFetchLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NodeFastLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
