// The remote-table node's fetch load: a remote result of 1,000,000 rows of
// (INTEGER, DECIMAL(12,2), VARCHAR(20)) from the scripted other server on
// the loopback (reached through the redirector, whose multi-row fetch
// serves the node's row-by-row fetches) into the node's relation over the
// fake engine (loads answered at once), against the client library's block
// fetch of the same rows into its fetch buffer on the same wire in the same
// run. The worker's overlap: the share of the buffers loaded on the worker
// while the node's thread fetched the next one.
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
constexpr int kCols = 3;
const int16_t kTypes[kCols] = {2, 8, 9};
const int32_t kLens[kCols] = {8, 12 * 256 + 2, 20};
std::atomic<int64_t> g_next{0};
std::vector<uint64_t> g_replyStore;
// Eight bytes must hold a whole packed DECIMAL(12,2): xstodec fills them, and blockFetch copies
// decWidth bytes from here for each row.
uint8_t g_decimal[8];  // 1234.56, packed once

// Each row's values: k, 1234.56, "value <k>".
int64_t blockFetch(ThreadInfo* t) {
  sqlda* d = t->pstQueryValues->pstSqlda2;
  const int64_t first = g_next.load();
  // Never serves past the end: when 500 rows are wanted at row 999,800, the block holds 200.
  const int64_t rows = std::min<int64_t>(d->sqlabc, kRows - first);
  g_next = first + rows;
  InitBFSqlDADataPtrs(d, reinterpret_cast<char*>(g_replyStore.data()), kCols, rows);
  const int64_t decWidth = BulkItemWidth(8, kLens[1]), textWidth = BulkItemWidth(9, kLens[2]);
  for (int64_t r = 0; r < rows; ++r) {
    for (int c = 0; c < kCols; c++) sqlda_var(d, c)->sqlind[r] = 0;
    // Not reduced by any modulus, so the first column is the row number and the client benchmark
    // can check the last row by its value.
    const int64_t v = first + r;
    std::memcpy(sqlda_var(d, 0)->sqldata + 8 * r, &v, 8);
    std::memcpy(sqlda_var(d, 1)->sqldata + decWidth * r, g_decimal, static_cast<size_t>(decWidth));
    char* text = sqlda_var(d, 2)->sqldata + textWidth * r;
    // The text goes in after the 4 bytes kept for its length. The limit of 21 is the 20 characters
    // of the column plus the terminator; the longest text here, "value 999999", has 12.
    const int n = std::snprintf(text + 4, 21, "value %ld", static_cast<long>(v));
    // The length is known only once the text is formatted, so it is written last. It leaves out
    // the terminating zero.
    std::memcpy(text, &n, 4);
  }
  d->sqlabc = static_cast<int32_t>(rows);
  // The block that reaches row 1,000,000 returns 200 along with its rows; earlier blocks return 0.
  return first + rows >= kRows ? 200 : 0;
}

struct Server {
  std::string dir;
  int port = 0;

  Server() {
    g_replyStore.assign(1 << 17, 0);
    xstodec("1234.56", kLens[1], g_decimal);
    StartScriptedComms();
    // Request 48 is answered with 0 columns, so the node is offered no column export and has to
    // load by fetching.
    for (int32_t c : {1, 3, 9, 14, 20, 48}) cmtest::ScriptedDispatch::set(c, [](ThreadInfo*) { return int64_t{0}; });
    cmtest::ScriptedDispatch::set(25, [](ThreadInfo* t) {
      t->pstQueryValues->iRealQueryId = 7;
      return int64_t{0};
    });
    cmtest::ScriptedDispatch::set(27, [](ThreadInfo* t) {
      sqlda* d = t->pstQueryValues->pstSqlda;
      d->sqld = kCols;
      // The loop is bounded by the room in the caller's descriptor, while sqld already tells it
      // that 3 entries are needed.
      for (int i = 0; i < d->sqln && i < kCols; i++) {
        sqlda_var(d, i)->sqltype = kTypes[i];
        sqlda_var(d, i)->sqllen = kLens[i];
      }
      return int64_t{0};
    });
    cmtest::ScriptedDispatch::set(24, [](ThreadInfo* t) {
      t->pstQueryValues->engine_notices |= REDIR_NOTICE_MULTI_ROW;
      t->pstQueryValues->stApiCA.lRowCount = -1;
      // Both benchmarks execute the query several times against this one handler, and without the
      // reset a second execution would find no rows left.
      g_next = 0;
      return int64_t{0};
    });
    cmtest::ScriptedDispatch::set(35, blockFetch);
    // The limit has to be in place before the next line creates the threads.
    x_lLimitEngineThreadsTo = 2;
    CreateEngineThreads();
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    port = OpenLoopbackListener("/tmp/rmtloadXXXXXX", 8, &dir);
    // The ini text needs the port the listener was given, and is flushed to disk when the
    // temporary stream dies at the end of the statement, before the network starts.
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
    // The receipt from the login is kept in the connection because the logout at the end of each
    // benchmark passes it back.
    r->stCA.receipt = pw.receipt;
    // Holds the address of the connection itself; the caller's object has to stay where it is
    // until it is logged out.
    r->stCA.pszPriority = reinterpret_cast<const char*>(r);
    r->ConnectId = 1;
    r->lServerType = 1;
    XSemMutexOpen(env, &r->mtxConnection, 0);
  }
};

Server& server() {
  // Built on the first call and shared by both benchmarks, so the listener and the engine threads
  // are set up once and both measure the same wire.
  static Server s;
  return s;
}

// The node over the three columns, in thread memory of its own.
struct Plan {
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
    // The column areas begin after the node's own block at byte 64, at the next multiple of 8.
    int64_t at = (64 + qepNremotetoSize(kCols) + 7) & ~7;
    for (int i = 0; i < kCols; i++) {
      qepNremoteColso& c = s->astCols()[i];
      c.lType = types[i];
      c.lDid = 500 + static_cast<uint64_t>(i);
      c.lProjNum = i + 1;
      c.lDispSize = utlGetDispSize(types[i]);
      c.lAtt = at;
      c.lSel = at + 8;
      c.lFetchOff = at + 16;
      // Advances past the two 8-byte fields and the value slot with its 2 extra bytes. A 20-byte
      // slot gives (20 + 2 + 7) & ~7 = 24, so 40 bytes in all.
      at += 16 + ((qepValueSlotSize(c.lType) + 2 + 7) & ~7);
    }
    s->lFetchOff = at;
    // Allocated only now that the offsets are final, with 4096 zeroed bytes from lFetchOff on.
    thrmem.assign(static_cast<size_t>(at + 4096), 0);
    hdr.pcDataSegment = sql.data();
    node.sOpcode = QEP_OP_REMOTE;
    // Points into the vector of this same Plan, so the object has to stay in place while the node
    // runs.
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

void BM_NodeFetchLoad(benchmark::State& state) {
  PrsBenchRequest r;
  // Outlives the call, so the tables and the fake database are opened only the first time.
  static bool opened = false;
  if (!opened) {
    standinTables();
    fakeOpenDatabase(&r.env);
  }
  opened = true;
  fakeReset();
  fakeLean(true);
  fakeRecord(false);
  r.env.curdb = 0;
  r.user.trncor = 1;
  r.user.hCtx = 5;
  r.user.pvTempPool = TempPoolInitialize(&r.env);
  RemoteConnect conn;
  server().connect(&r.env, &conn);
  r.user.pRemoteConnect = &conn;
  g_nodeThread = WdbGetThreadId();
  // Installed after g_nodeThread is set. It runs on whichever thread makes the load, which is why
  // the two counters are atomic.
  fakeOnCall([](const std::string& name) {
    if (name == "rel_load") (WdbGetThreadId() == g_nodeThread ? g_ownLoads : g_workerLoads)++;
  });
  int64_t loads = 0;
  for (auto _ : state) {
    // A new plan for each iteration gives the node zeroed thread memory, with nothing left over
    // from the previous load.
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
    loads++;
  }
  state.SetItemsProcessed(loads * kRows);
  // The share of the buffers the worker loaded while this thread fetched on.
  const double all = static_cast<double>(g_ownLoads + g_workerLoads);
  state.counters["worker_share"] = all ? static_cast<double>(g_workerLoads) / all : 0;
  // Buffers per load, counting both threads.
  state.counters["buffers"] = all / static_cast<double>(loads);
  fakeOnCall(nullptr);
  EngApiLogout(&conn.stCA, conn.stCA.receipt);
  r.user.pRemoteConnect = nullptr;
  TempPoolDestroy(&r.env);
  // Puts the fake engine's modes back, since they are not local to this benchmark.
  fakeLean(false);
  fakeRecord(true);
}
BENCHMARK(BM_NodeFetchLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The client library's loop on the same wire: every row through EngApiFetch
// into the caller's area, served from its block buffer.
void BM_ClientBlockFetch(benchmark::State& state) {
  RemoteConnect conn;
  envblock env{};
  server().connect(&env, &conn);
  EngApiCA& ca = conn.stCA;
  // Dividing by 8 and adding 1 leaves enough whole words for any size: 100 bytes give 13 words,
  // 104 bytes.
  std::vector<uint64_t> store(SQLDASIZE(kCols) / 8 + 1, 0);
  auto* d = reinterpret_cast<sqlda*>(store.data());
  // Both the capacity and the used count are set, because the caller describes its own output area
  // here.
  d->sqln = d->sqld = kCols;
  int64_t k = 0;
  char dec[16] = {}, text[32] = {};
  int16_t ind[kCols] = {};
  *sqlda_var(d, 0) = sqlvar{0, kTypes[0], kLens[0], reinterpret_cast<char*>(&k), &ind[0], nullptr, 0};
  *sqlda_var(d, 1) = sqlvar{0, kTypes[1], kLens[1], dec, &ind[1], nullptr, 0};
  *sqlda_var(d, 2) = sqlvar{0, kTypes[2], kLens[2], text, &ind[2], nullptr, 0};
  int64_t rows = 0;
  for (auto _ : state) {
    const int64_t qd = EngApiPrepare(&ca, "SELECT K, D, V FROM \"S\".\"R\"");
    if (qd < 0 || EngApiExecvar(&ca, static_cast<int32_t>(qd), nullptr) < 0) state.SkipWithError("execute failed");
    // Counts the fetches that returned 0. Any other result ends the loop, so a fetch error shows
    // up as a row count that is too low.
    int64_t n = 0;
    while (EngApiFetch(&ca, static_cast<int32_t>(qd), d) == 0) ++n;
    EngApiQend(&ca, static_cast<int32_t>(qd));
    // k is the area of the first column and still holds the last row's value, which must be
    // 999,999. The check thus covers the content as well as the count.
    if (n != kRows || k != kRows - 1) state.SkipWithError("rows lost");
    rows += n;
  }
  state.SetItemsProcessed(rows);
  EngApiLogout(&ca, ca.receipt);
}
BENCHMARK(BM_ClientBlockFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
