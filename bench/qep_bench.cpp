// Traversal of a 20-node tree of trivial executors, open and 1,000 fetches,
// through qepTraverse against a recursion calling the same executors
// directly (target: at most 1.3x with statistics not wanted); the same with
// statistics wanted (plan tracing on: one clock and one usage reading per
// node and fetch). BM_DispatchOnly: the same tree through an opcode table
// alone, no statistics record (the share of the ratio any table-driven step
// pays). Opening a cached stored plan with 10 column maps
// (lookup, pin, thread memory, qepCorMap; read-set registration off, as
// the fake engine stands in for the engine) against mapping it the first
// time (the catalog's blob, mapping, a new cache entry, the request's call
// heap emptied). The start cost of a parallel run per fetch: four empty
// subordinates started, attached, run and joined (target under 100 us).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/prs_request.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

constexpr int kNodes = 20;
constexpr int kFetches = 1000;

// A node's children, hung from its op pointer.
struct Kids {
  int64_t n;
  qepNode* at[3];
};

void (*childStep)(envblock*, qepSo*) = nullptr;

void trivialExec(envblock* env, qepSo* so) {
  qepNode* self = so->pstCurNode;
  const auto* k = reinterpret_cast<const Kids*>(self->op.pstNcdso);
  for (int64_t i = 0; i < k->n; i++) {
    so->pstCurNode = k->at[i];
    childStep(env, so);
  }
  so->pstCurNode = self;
}

void directStep(envblock* env, qepSo* so) {
  if (so->pstCurNode) trivialExec(env, so);
}
// The dispatch by opcode alone, without a statistics record: what any
// table-driven traversal pays before the record's upkeep.
std::array<void (*)(envblock*, qepSo*), QEP_OP_UPD + 1> dispatchTable{};
void dispatchStep(envblock* env, qepSo* so) {
  const qepNode* node = so->pstCurNode;
  if (!node) return;
  const auto opc = static_cast<uint64_t>(node->sOpcode);
  if (opc < dispatchTable.size() && dispatchTable[opc]) dispatchTable[opc](env, so);
}

struct Tree {
  std::vector<qepNode> nodes = std::vector<qepNode>(kNodes);
  std::vector<Kids> kids = std::vector<Kids>(kNodes);
  std::vector<int64_t> thrmem = std::vector<int64_t>((8 + kNodes * QEP_STATS_SIZE) / 8, 0);
  qepHdr hdr{};
  qepSo so{};
  Tree() {
    for (int i = 0; i < kNodes; i++) {
      nodes[i].sOpcode = QEP_OP_CDSTAR;
      nodes[i].lStatsOffset = 8 + i * QEP_STATS_SIZE;
      nodes[i].op.pstNcdso = reinterpret_cast<qepNcdso*>(&kids[i]);
      kids[i].n = 0;
    }
    // A binary heap of nodes: children of i are 2i + 1 and 2i + 2.
    for (int i = 1; i < kNodes; i++) {
      Kids& p = kids[(i - 1) / 2];
      p.at[p.n++] = &nodes[i];
    }
    hdr.lThrSize = static_cast<int64_t>(thrmem.size() * 8);
    so.pstHdr = &hdr;
    so.pstRoot = &nodes[0];
    so.pcThrmem = reinterpret_cast<char*>(thrmem.data());
  }
};

void run(envblock* env, Tree& t, void (*step)(envblock*, qepSo*)) {
  childStep = step;
  t.so.pstCurNode = t.so.pstRoot;
  t.so.sOp = QEPSTART;
  step(env, &t.so);
  t.so.sOp = QEPFETCH;
  for (int f = 0; f < kFetches; f++) {
    t.so.pstCurNode = t.so.pstRoot;
    step(env, &t.so);
  }
  benchmark::ClobberMemory();
}

void traversal(benchmark::State& state, void (*step)(envblock*, qepSo*), bool wanted) {
  PrsBenchRequest r;
  qepFakeReset();
  qepSetExecutor(QEP_OP_CDSTAR, trivialExec);
  dispatchTable[QEP_OP_CDSTAR] = trivialExec;
  const int64_t savedLevel = xTraceLevel;
  if (wanted) xTraceLevel |= QEP_TRACE_PLANS;
  Tree t;
  for (auto _ : state) run(&r.env, t, step);
  xTraceLevel = savedLevel;
  qepFakeReset();
  state.SetItemsProcessed(state.iterations() * kNodes * (kFetches + 1));
}

void BM_TraverseTree(benchmark::State& state) { traversal(state, qepTraverse, false); }
void BM_DirectRecursion(benchmark::State& state) { traversal(state, directStep, false); }
void BM_DispatchOnly(benchmark::State& state) { traversal(state, dispatchStep, false); }
void BM_TraverseTreeWithStatistics(benchmark::State& state) { traversal(state, qepTraverse, true); }
BENCHMARK(BM_TraverseTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectRecursion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DispatchOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraverseTreeWithStatistics)->Unit(benchmark::kMicrosecond);

void emptyExec(envblock*, qepSo*) {}

void BM_FourEmptySubordinates(benchmark::State& state) {
  PrsBenchRequest r;
  qepFakeReset();
  qepSetExecutor(QEP_OP_CDSTAR, emptyExec);
  Tree t;
  t.so.sOp = QEPFETCH;
  qepNode* four[] = {&t.nodes[16], &t.nodes[17], &t.nodes[18], &t.nodes[19]};  // leaves
  static bool opened = false;  // the fake database, once per process
  if (!opened) {
    standinTables();
    fakeOpenDatabase(&r.env);
  }
  opened = true;
  r.env.curdb = 0;
  r.user.trncor = 1;  // the fake engine's transaction
  r.user.hCtx = 5;
  for (auto _ : state) {
    t.so.pstCurNode = t.so.pstRoot;
    qepParaRunNodes(&r.env, &t.so, QEP_PARA_PROJ, four, 4);
  }
  qepFakeReset();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FourEmptySubordinates)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A stored plan: a query root over a count-of-rows leaf, 10 column maps.
struct StoredPlan {
  QepTestBlob blob;
  char* bytes;
  static QepTestHeader header() {
    QepTestHeader h;
    h.lQepId = 900;
    h.lThrSize = 8 + 2 * QEP_STATS_SIZE + 10 * 8;
    for (int64_t i = 0; i < 10; i++)
      h.maps.push_back({0, 5, static_cast<uint64_t>(50 + i), 8 + 2 * QEP_STATS_SIZE + i * 8});
    return h;
  }
  StoredPlan() : blob(header()) {
    const int64_t leaf = blob.nextOffset() + 7 * 8;
    blob.words({QEP_OP_N2QL, 8, 0, 0, leaf, 0, 0});
    blob.words({QEP_OP_CDSTAR, 8 + QEP_STATS_SIZE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    bytes = blob.finish();
  }
};

void opening(benchmark::State& state, bool first) {
  PrsBenchRequest r;
  qepFakeReset();
  StoredPlan p;
  qepFakeRegisterPlan(900, p.bytes, p.blob.size(), 'A');
  r.user.pQepCache = caCreate(&r.env, 1 << 20, 64 << 10, 16 << 10, 0, false);
  r.env.lFlagsMask = 0x1;
  const int64_t ids[2] = {900, 0};
  const int64_t id = 900;
  for (auto _ : state) {
    const int64_t qd = qepMapQep(&r.env, nullptr, ids);
    benchmark::DoNotOptimize(qepQdGet(qd)->pcThrmem);
    qepQdFreeQep(&r.env, qd, 0);
    if (first) {
      caDelete(&r.env, r.user.pQepCache, sizeof id, &id, ddSTORED_QEP_OBJ);
      hpFreeAll(&r.env, x_CallHeap);  // the catalog's blob goes with the request
    }
  }
  caDestroy(&r.env, r.user.pQepCache);
  r.user.pQepCache = nullptr;
  qepFakeReset();
}

void BM_OpenCachedStoredPlan(benchmark::State& state) { opening(state, false); }
void BM_MapStoredPlanFirstTime(benchmark::State& state) { opening(state, true); }
BENCHMARK(BM_OpenCachedStoredPlan)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MapStoredPlanFirstTime)->Unit(benchmark::kNanosecond);

}  // namespace
