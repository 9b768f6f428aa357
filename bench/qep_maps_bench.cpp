// The map and link nodes over the real engine on a fresh database: one
// relation of 10,000,000 tuples, g = i mod 1000, v = 7919 i mod 10000019
// (all different), w = 31 i mod 65536, and the tuple mapping: a NATURAL
// column p = 7919 i mod 10,000,000, whose entities (p + 1) are a
// permutation of the tuples. The column-layer threads come from
// QEP_MAPS_MC (MC:1 unless it says otherwise, e.g. "MC:4").
// - the map node composing g through the mapping (value = g[map[t]])
//   against the same engine calls made directly (target at most 1.05x) and
//   a hand-written gather loop over std::vector<int32_t> of the same data;
// - three entries in one node (one parallel composition) against three
//   single nodes (target at MC:4: at least 1.5x faster);
// - the link node materializing a three-column nested block of 1,000,000
//   rows against copying three std::vector<int32_t> of the same rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

namespace {

constexpr int64_t kRows = 10000000, kLinkRows = 1000000;
constexpr int64_t kBatch = 262144;
constexpr ARG kIntegers = 164, kTempRel = 49, kNormal = 65, kAttColumn = 306, kAttDomain = 308, kDomColumn = 258,
              kSelColumn = 353;

int64_t gOf(int64_t i) { return i % 1000; }
int64_t vOf(int64_t i) { return (7919 * i) % 10000019; }
int64_t wOf(int64_t i) { return (31 * i) % 65536; }
int64_t pOf(int64_t i) { return (7919 * i) % kRows; }

std::string settings() {
  const char* mc = getenv("QEP_MAPS_MC");
  return std::string("CP:512 ") + (mc ? mc : "MC:1");
}

struct Db : QepBenchEngine {
  RID rel = 0;
  AID g = 0, v = 0, w = 0, map = 0;
  SID all = 0, first = 0;
  std::vector<int32_t> gHost, vHost, wHost, mapHost;

  Db() : QepBenchEngine(settings().c_str()) {
    for (int64_t i = 0; i < kRows; i++) {
      gHost.push_back(static_cast<int32_t>(gOf(i)));
      vHost.push_back(static_cast<int32_t>(vOf(i)));
      wHost.push_back(static_cast<int32_t>(wOf(i)));
    }
    mapHost.resize(kRows);
    guarded([&] {
      // Engine objects of their own: the temporary pool empties its
      // objects at every statement's end.
      rel = al_rel_create_rel(&env, kTempRel);
      const DID ints = al_rel_create_dom(&env, kIntegers, kTempRel);
      g = al_rel_create_att(&env, rel, ints, kNormal);
      v = al_rel_create_att(&env, rel, ints, kNormal);
      w = al_rel_create_att(&env, rel, ints, kNormal);
      all = al_rel_create_sel(&env);
      al_col_mask(&env, al_rel_info(&env, all, kSelColumn), 1, kRows);
      first = al_rel_create_sel(&env);
      al_col_mask(&env, al_rel_info(&env, first, kSelColumn), 1, kLinkRows);
      loadColumn(g, kRows, gOf);
      loadColumn(v, kRows, vOf);
      loadColumn(w, kRows, wOf);
      // The mapping's entries, read back for the gather loop.
      map = al_rel_create_att(&env, rel, al_rel_create_dom(&env, 163, kTempRel), kNormal);
      loadColumn(map, kRows, pOf);
      const CID iter = al_rel_info(&env, al_rel_create_sel(&env), kSelColumn);
      std::vector<EID> ids(kBatch);
      for (int64_t from = 0; from < kRows; from += kBatch) {
        const auto n = static_cast<uint32_t>(std::min(kBatch, kRows - from));
        al_col_count(&env, iter, column(map), static_cast<TID>(from + 1), n);
        al_col_dump(&env, column(map), iter, ids.data(), n);
        for (uint32_t k = 0; k < n; k++) {
          if (ids[k] < 1 || ids[k] > static_cast<EID>(kRows)) {
            fprintf(stderr, "entity %lu outside the tuples\n", static_cast<unsigned long>(ids[k]));
            std::abort();
          }
          mapHost[static_cast<size_t>(from + k)] = static_cast<int32_t>(ids[k] - 1);
        }
      }
    });
  }
  CID column(AID att) { return qep_rel_info(&env, att, kAttColumn); }
  CID domColumn(AID att) { return al_rel_info(&env, al_rel_info(&env, att, kAttDomain), kDomColumn); }
};

Db& db() {
  static Db d;
  return d;
}

uint64_t word(const QepRun& run, int64_t off) {
  uint64_t w;
  memcpy(&w, run.thr() + off, 8);
  return w;
}

// A map node over the sources, each through the mapping; results on the
// pooled relation whose slot is at ridOff.
qepNode* mapNode(QepKit& kit, const std::vector<AID>& srcs, int64_t ridOff, qepNode* sub = nullptr) {
  Db& d = db();
  const auto n = static_cast<int64_t>(srcs.size());
  qepNode* node = kit.node(QEP_OP_MAP, static_cast<int64_t>(sizeof(qepNmapso) + n * sizeof(qepNmapColso)));
  qepNmapso* r = node->op.pstNmapso;
  r->sNmaps = n;
  r->lThread = kit.state(34, n);
  r->pstSub = sub;
  r->lMapWhat = COL_MAP_VCOMPOSE;
  r->lRidOff = ridOff;
  for (int64_t i = 0; i < n; i++) r->astCols()[i] = {kit.word(srcs[i]), kit.word(), 0, kit.word(d.all), kit.word(), 0};
  return node;
}

// Runs the plan once: open, the mappings delivered, a fetch, the result
// of the first entry of node checked, close; the pool emptied.
void runMaps(QepKit& kit, qepNode* root, const std::vector<qepNode*>& nodes, int64_t ridOff) {
  Db& d = db();
  {
    QepRun run(&d.env, kit, root);
    d.guarded([&] {
      const RID rel = qep_rel_create_rel(&d.env, kTempRel);
      memcpy(run.thr() + ridOff, &rel, 8);
      run.open();
      for (qepNode* n : nodes)
        for (int64_t i = 0; i < n->op.pstNmapso->sNmaps; i++) memcpy(run.thr() + n->op.pstNmapso->astCols()[i].lTupAtt, &d.map, 8);
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&d.env, run.so());
      const AID res = word(run, nodes[0]->op.pstNmapso->astCols()[0].lValAtt);
      if (al_col_info(&d.env, d.column(res), 36) != kRows) std::abort();
      run.close();
    });
  }
  TempPoolReset(&d.env);
}

void BM_MapNode(benchmark::State& state) {
  db();
  for (auto _ : state) {
    QepKit kit;
    const int64_t ridOff = kit.word();
    qepNode* node = mapNode(kit, {db().g}, ridOff);
    runMaps(kit, node, {node}, ridOff);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_MapEngineCallsDirectly(benchmark::State& state) {
  Db& d = db();
  for (auto _ : state) {
    d.guarded([&] {
      const RID rel = qep_rel_create_rel(&d.env, kTempRel);
      const AID res = qep_rel_create_att(&d.env, rel, qep_rel_info(&d.env, d.g, kAttDomain), kNormal);
      al_col_map(&d.env, d.column(res), d.column(d.map), d.column(d.g), qep_rel_info(&d.env, d.all, kSelColumn), 98);
      if (al_col_info(&d.env, d.column(res), 36) != kRows) std::abort();
      qep_rel_remove(&d.env, rel, 33);
    });
    TempPoolReset(&d.env);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_MapGatherLoopAnchor(benchmark::State& state) {
  Db& d = db();
  std::vector<int32_t> out(kRows);
  for (auto _ : state) {
    const int32_t* vals = d.gHost.data();
    const int32_t* m = d.mapHost.data();
    for (int64_t i = 0; i < kRows; i++) out[i] = vals[m[i]];
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_MapThreeEntriesOneNode(benchmark::State& state) {
  Db& d = db();
  for (auto _ : state) {
    QepKit kit;
    const int64_t ridOff = kit.word();
    qepNode* node = mapNode(kit, {d.g, d.v, d.w}, ridOff);
    runMaps(kit, node, {node}, ridOff);
  }
  state.SetItemsProcessed(state.iterations() * 3 * kRows);
}

void BM_MapThreeSingleNodes(benchmark::State& state) {
  Db& d = db();
  for (auto _ : state) {
    QepKit kit;
    const int64_t ridOff = kit.word();
    qepNode* third = mapNode(kit, {d.w}, ridOff);
    qepNode* second = mapNode(kit, {d.v}, ridOff, third);
    qepNode* top = mapNode(kit, {d.g}, ridOff, second);
    runMaps(kit, top, {top, second, third}, ridOff);
  }
  state.SetItemsProcessed(state.iterations() * 3 * kRows);
}

void BM_LinkThreeColumns(benchmark::State& state) {
  Db& d = db();
  for (auto _ : state) {
    QepKit kit;
    qepNode* q = kit.nqry(3);
    const AID cols[3] = {d.g, d.v, d.w};
    for (int i = 0; i < 3; i++) {
      qepNqryColso& c = q->op.pstNqryso->astCols()[i];
      c.sFlags = 0x10;
      c.lAttOff = kit.word(cols[i]);
      c.lSelOff = kit.word(d.first);
    }
    qepNode* node = kit.node(QEP_OP_LINK, static_cast<int64_t>(sizeof(qepNlinkso) + 3 * sizeof(qepNlinkColso)));
    qepNlinkso* r = node->op.pstNlinkso;
    r->lThread = kit.state(41, 3);
    r->sNCols = 3;
    r->pstSub = q;
    for (int i = 0; i < 3; i++) {
      const qepNqryColso& c = q->op.pstNqryso->astCols()[i];
      r->astCols()[i] = {0, c.lAttOff, c.lSelOff, kit.word(), kit.word(), TEMP_DOM_INTEGER};
    }
    {
      QepRun run(&d.env, kit, node);
      d.guarded([&] {
        run.open();
        run.so()->sOp = QEPFETCH;
        run.so()->pstCurNode = run.so()->pstRoot;
        qepTraverse(&d.env, run.so());
        const auto* t = reinterpret_cast<const qepNlinkto*>(run.thr() + r->lThread);
        if (t->lRows != static_cast<uint64_t>(kLinkRows)) std::abort();
        run.close();
      });
    }
    TempPoolReset(&d.env);
  }
  state.SetItemsProcessed(state.iterations() * 3 * kLinkRows);
}

void BM_LinkCopyVectorsAnchor(benchmark::State& state) {
  Db& d = db();
  for (auto _ : state) {
    std::vector<int32_t> a(d.gHost.begin(), d.gHost.begin() + kLinkRows);
    std::vector<int32_t> b(d.vHost.begin(), d.vHost.begin() + kLinkRows);
    std::vector<int32_t> c(d.wHost.begin(), d.wHost.begin() + kLinkRows);
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    benchmark::DoNotOptimize(c.data());
  }
  state.SetItemsProcessed(state.iterations() * 3 * kLinkRows);
}

BENCHMARK(BM_MapNode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapEngineCallsDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapGatherLoopAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapThreeEntriesOneNode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapThreeSingleNodes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkThreeColumns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkCopyVectorsAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
