// A remote fetch loop: 1,000,000 rows of (INTEGER, VARCHAR(20)) fetched row
// by row through EngApiFetch on an area of server 3, with the multi-row
// fetch buffer on against "ClientBulkFetch" 0, both to the server's
// listener over the scripted dispatch on the loopback in the same run; the
// round trips are counted at the listener. And the per-row cost of serving
// a buffered row against a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/cm_scripted.h"
#include "server/comm/clnpk/clnpk.h"
#include "bench/cm_listen.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"
#include "server/comm/memres/memres.h"

namespace {

constexpr int64_t kRows = 1000000;
// Atomic, as is the trip counter, because the handlers run on engine threads while the benchmark
// thread resets and reads the counts in the same process.
std::atomic<int64_t> g_next{0};        // next row of the remote result
std::atomic<int64_t> g_roundTrips{0};  // fetches and block fetches the listener answered
std::vector<uint64_t> g_replyStore;    // the listener's block (packed after the dispatch)

// A 2-byte length and then the characters, without a terminator. The longest, "value 999999",
// takes 14 of the 22 bytes a VARCHAR(20) occupies.
void fillText(char* at, int64_t v) {
  const std::string text = "value " + std::to_string(v);
  const auto n = static_cast<int16_t>(text.size());
  std::memcpy(at, &n, 2);
  std::memcpy(at + 2, text.data(), text.size());
}

// Answers a block fetch by pointing the request's descriptor into g_replyStore, which must stay
// untouched until the reply has been packed. Reading and advancing g_next are separate steps,
// which relies on one client waiting for each answer.
int64_t blockFetch(ThreadInfo* t) {
  g_roundTrips++;
  sqlda* d = t->pstQueryValues->pstSqlda2;
  const int64_t first = g_next.load();
  // The request states how many rows it has room for; the last block is cut to the rows that
  // remain.
  const int64_t rows = std::min<int64_t>(d->sqlabc, kRows - first);
  g_next = first + rows;
  char* at = reinterpret_cast<char*>(g_replyStore.data());
  sqlvar* c0 = sqlda_var(d, 0);
  sqlvar* c1 = sqlda_var(d, 1);
  c0->sqlind = reinterpret_cast<int16_t*>(at);
  // Each run is rounded up to 8 bytes so that the next one starts aligned: for 5 rows, 10 bytes of
  // indicators become 16 and 20 bytes of integers become 24.
  c0->sqldata = at + ((2 * rows + 7) & ~int64_t{7});
  c1->sqlind = reinterpret_cast<int16_t*>(c0->sqldata + ((4 * rows + 7) & ~int64_t{7}));
  c1->sqldata = reinterpret_cast<char*>(c1->sqlind) + ((2 * rows + 7) & ~int64_t{7});
  for (int64_t r = 0; r < rows; ++r) {
    c0->sqlind[r] = c1->sqlind[r] = 0;
    const auto v = static_cast<int32_t>(first + r);
    std::memcpy(c0->sqldata + 4 * r, &v, 4);
    fillText(c1->sqldata + 22 * r, v);
  }
  d->sqlabc = static_cast<int32_t>(rows);
  // 200 accompanies the rows that reach the end of the result; 0 means that more follow.
  return first + rows >= kRows ? 200 : 0;
}

// Answers one row per call into the areas the request brings. The call that finds no row left is
// counted too, so draining the result this way takes 1,000,001 calls.
int64_t fetch(ThreadInfo* t) {
  g_roundTrips++;
  sqlda* d = t->pstQueryValues->pstSqlda;
  const int64_t v = g_next.fetch_add(1);
  if (v >= kRows) return 100;
  const auto n = static_cast<int32_t>(v);
  for (int i = 0; i < 2; ++i)
    if (sqlda_var(d, i)->sqlind) *sqlda_var(d, i)->sqlind = 0;
  std::memcpy(sqlda_var(d, 0)->sqldata, &n, 4);
  const std::string text = "value " + std::to_string(v);
  const auto len = static_cast<int16_t>(text.size());
  std::memcpy(sqlda_var(d, 1)->sqldata, &len, 2);
  std::memcpy(sqlda_var(d, 1)->sqldata + 2, text.data(), text.size());
  return 0;
}

// Starts the listener in the benchmark's own process. The handlers are registered before the
// engine threads and the network start, so no request can arrive ahead of them.
struct Server {
  std::string dir;
  int port = 0;

  Server() {
    // 1 MiB. At 30 bytes a row it holds about 34,900 rows, and a requested block has to stay below
    // that.
    g_replyStore.assign(1 << 17, 0);
    StartScriptedComms();
    for (int32_t c : {1, 3, 9, 14, 20}) cmtest::ScriptedDispatch::set(c, [](ThreadInfo*) { return int64_t{0}; });
    // A prepare opens a query of the remote engine.
    cmtest::ScriptedDispatch::set(25, [](ThreadInfo* t) {
      t->pstQueryValues->iRealQueryId = 7;
      return int64_t{0};
    });
    // Rewinds the result, so each execution begins at row 0; without this a second one would find
    // g_next at the end. The notice tells the client that the query may be fetched in blocks.
    cmtest::ScriptedDispatch::set(24, [](ThreadInfo* t) {
      t->pstQueryValues->engine_notices |= REDIR_NOTICE_MULTI_ROW;
      g_next = 0;
      return int64_t{0};
    });
    // Block fetches and single fetches have separate handlers but share g_next and the trip
    // counter, so both variants are counted alike.
    cmtest::ScriptedDispatch::set(35, blockFetch);
    cmtest::ScriptedDispatch::set(4, fetch);
    x_lLimitEngineThreadsTo = 2;
    CreateEngineThreads();
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    port = OpenLoopbackListener("/tmp/clnpkfetchXXXXXX", 8, &dir);
    if (start_network(CM_PROTOCOL_TCP) != 1) std::abort();
  }

  // A fresh redirector with the setting, logged in, the query prepared.
  EngApiCA Session(bool bulk) {
    std::ofstream(dir + "/corvane.ini") << "[Connection MAIN]\nPort=" << port << "\nHOST=127.0.0.1\n"
                                        << "[Connection REMOTE]\nHost=127.0.0.1\nPort=" << port << "\n"
                                        << "[client]\nClientBulkFetch=" << (bulk ? 1 : 0) << "\n";
    // Comes after the file is written, so that the redirector starts over with the new
    // ClientBulkFetch value instead of the one from an earlier session.
    RedirResetForTest();
    EngApiCA ca{};
    ca.lServerId = 3;
    xnetinfo net{};
    net.vermark = 0xFFFFFFFF;
    net.size = sizeof net;
    std::snprintf(net.server, sizeof net.server, "REMOTE");
    std::snprintf(net.thisnode, sizeof net.thisnode, "BENCH");
    mpasswd pw{};
    pw.username = const_cast<char*>("BENCH");
    pw.password = const_cast<char*>("pw");
    if (EngApiLogin(&ca, &net, "DB1", &pw) != 1) std::abort();
    if (EngApiPrepare(&ca, "SELECT I, V FROM T") != 1) std::abort();
    return ca;
  }
};

// Built on first use and shared by both remote benchmarks; the two local ones never call it and so
// run without a listener.
Server& server() {
  static Server s;
  return s;
}

// One row as an application would bind it. The descriptor points at this object's own members, so
// it must not be copied or moved. text has room for the 2-byte length and 20 characters, rounded
// up to 24.
struct CallerRow {
  std::vector<uint64_t> store = std::vector<uint64_t>(SQLDASIZE(2) / 8 + 1, 0);
  int32_t value = 0;
  char text[24] = {};
  int16_t ind[2] = {};
  CallerRow() {
    sqlda* d = area();
    d->sqln = d->sqld = 2;
    *sqlda_var(d, 0) = sqlvar{0, 2, 4, reinterpret_cast<char*>(&value), &ind[0], nullptr, 0};
    *sqlda_var(d, 1) = sqlvar{0, 9, 20, text, &ind[1], nullptr, 0};
  }
  sqlda* area() { return reinterpret_cast<sqlda*>(store.data()); }
};

// Logs in and prepares once, then executes and drains the whole result in every iteration. The
// trips counted are those after the execute.
void fetchLoop(benchmark::State& state, bool bulk) {
  EngApiCA ca = server().Session(bulk);
  CallerRow row;
  int64_t trips = 0, rows = 0;
  for (auto _ : state) {
    if (EngApiExecvar(&ca, 1, nullptr) < 0) state.SkipWithError("execute failed");
    g_roundTrips = 0;
    int64_t n = 0;
    while (EngApiFetch(&ca, 1, row.area()) == 0) ++n;
    // Checks the last row as well as the count: the value must still be 999999 after the call that
    // reported the end.
    if (n != kRows || row.value != kRows - 1) state.SkipWithError("rows lost");
    trips += g_roundTrips.load();
    rows += n;
  }
  state.counters["round_trips"] = benchmark::Counter(static_cast<double>(trips), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(rows);
  EngApiLogout(&ca, ca.receipt);
}

void BM_RemoteFetchBuffered(benchmark::State& state) { fetchLoop(state, true); }
// Real time is used because the listener's work runs on other threads, whose CPU time would not
// show in the benchmark thread's own.
BENCHMARK(BM_RemoteFetchBuffered)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RemoteFetchOneByOne(benchmark::State& state) { fetchLoop(state, false); }
BENCHMARK(BM_RemoteFetchOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A full block of (INTEGER, VARCHAR(20)) laid out as the fetch lays it out.
struct LocalBlock {
  // slot owns the block, and q and the descriptors point into caller and the block, so the object
  // has to stay where it was built.
  qcb slot{};
  CallerRow caller;
  QueryValues q{};
  LocalBlock() {
    BulkFetch_t& bf = slot.atBulkFetch;
    BulkFetchInit(&bf);
    bf.iColsPerRec = 2;
    bf.dwRecSize = SqlDAComputeDataSize(caller.area());
    bf.lRecsPerBulkFetch = bf.lRecsRetrieved = BulkRowsPerBlock(2, bf.dwRecSize);
    const int64_t s = BulkStructBytes(2);
    // One allocation holds the descriptor followed by the row data. The empty parentheses zero it,
    // so the indicators start as not NULL.
    bf.pBlock.reset(new uint8_t[static_cast<size_t>(s + bf.lRecsPerBulkFetch * bf.dwRecSize)]());
    bf.pstSqlDA = reinterpret_cast<sqlda*>(bf.pBlock.get());
    bf.pvData = reinterpret_cast<char*>(bf.pBlock.get()) + s;
    InitBulkFetchSqlDA(bf.pstSqlDA, 2, bf.lRecsPerBulkFetch);
    InitBulkFetchSqlDAFromAppSqlDA(bf.pstSqlDA, caller.area(), 2);
    // Comes last: the data pointers are laid out from the column descriptions that the two calls
    // before it put in place.
    InitBFSqlDADataPtrs(bf.pstSqlDA, bf.pvData, 2, bf.lRecsPerBulkFetch);
    bf.lCursor = 0;
    q.pstSqlda = caller.area();
  }
};

void BM_ServeBufferedRow(benchmark::State& state) {
  LocalBlock b;
  BulkFetch_t& bf = b.slot.atBulkFetch;
  clientblock cb{};
  for (auto _ : state) {
    // Wraps around before the buffer runs out, so each call finds a row and the cost of refilling
    // never enters the figure.
    if (bf.lCursor == bf.lRecsRetrieved) bf.lCursor = 0;
    FetchFromBulkFetchBuffer(&cb, &bf, &b.q);
    benchmark::DoNotOptimize(b.caller.value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServeBufferedRow);

// The floor for BM_ServeBufferedRow: the same four pieces of a row, copied from the same block
// layout with sizes fixed at compile time.
void BM_MemcpyRow(benchmark::State& state) {
  LocalBlock b;
  BulkFetch_t& bf = b.slot.atBulkFetch;
  const sqlvar* c0 = sqlda_var(bf.pstSqlDA, 0);
  const sqlvar* c1 = sqlda_var(bf.pstSqlDA, 1);
  int64_t r = 0;
  for (auto _ : state) {
    if (r == bf.lRecsRetrieved) r = 0;
    std::memcpy(&b.caller.ind[0], c0->sqlind + r, 2);
    std::memcpy(&b.caller.value, c0->sqldata + 4 * r, 4);
    std::memcpy(&b.caller.ind[1], c1->sqlind + r, 2);
    // The text column steps by 24 bytes in this block, against the 22 that blockFetch uses in its
    // reply.
    std::memcpy(b.caller.text, c1->sqldata + 24 * r, 24);
    ++r;
    benchmark::DoNotOptimize(b.caller.value);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyRow);

}  // namespace
