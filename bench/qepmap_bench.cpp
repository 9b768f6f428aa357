// Mapping a plan of 2,000 nodes of mixed kinds (written by the test writer,
// every count 2) with qepMapTree, against a loop that copies the same node
// words with memcpy into records of the same sizes allocated from the same
// kind of memory object. Target: at most 2x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/prs_request.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kNodes = 2000;
// The query kinds a plan's interior is made of; the data-change root on top.
constexpr int64_t kKinds[] = {37, 26, 23, 24, 30, 32, 33, 34, 35, 36, 38, 39, 40, 41, 42, 43, 44, 48, 49, 50, 51, 27, 28, 22};

struct Plan {
  QepTestArena arena;
  int64_t budget = kNodes;
  int64_t kind = 0;
};
Plan* building = nullptr;

qepNode* makeChild(QepTestArena& arena, int64_t& value) {
  if (building->budget <= 0) return nullptr;
  building->budget--;
  QepTestFill fill;
  fill.child = makeChild;
  int64_t op = kKinds[building->kind++ % static_cast<int64_t>(std::size(kKinds))];
  qepNode* n = qepTestFillNode(arena, op, fill, &value);
  return n;
}

struct Built {
  Plan plan;
  QepTestBlob blob;
  char* bytes = nullptr;
  int64_t root = 0;
  std::vector<int64_t> nodeWords;  // each node's words, head included
  Built() {
    building = &plan;
    int64_t value = 0x1000;
    plan.budget--;
    QepTestFill fill;
    fill.child = makeChild;
    qepNode* top = qepTestFillNode(plan.arena, QEP_OP_UPD, fill, &value);
    building = nullptr;
    root = blob.node(top);
    bytes = blob.finish();
    // Nodes lie one after another from the root on.
    const std::vector<int64_t>& at = blob.nodeOffsets();
    for (size_t i = 0; i < at.size(); i++)
      nodeWords.push_back(((i + 1 < at.size() ? at[i + 1] : blob.nextOffset()) - at[i]) / 8);
  }
};

const Built& built() {
  static const Built b;
  return b;
}

void BM_QepMapTree(benchmark::State& state) {
  PrsBenchRequest r;
  const Built& b = built();
  if (static_cast<int64_t>(b.nodeWords.size()) < kNodes) state.SkipWithError("plan size");
  for (auto _ : state) {
    MOB mob = mobInstantiate(&r.env, 1 << 20, 1 << 20, x_CallHeap);
    qepHdr* hdr = b.blob.header(&r.env, mob);
    qepNode* root = qepMapTree(&r.env, b.bytes + b.root, b.bytes, hdr);
    benchmark::DoNotOptimize(root);
    mobFree(&r.env, mob, false);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(b.nodeWords.size()));
}
BENCHMARK(BM_QepMapTree)->Unit(benchmark::kMicrosecond);

void BM_MemcpyNodes(benchmark::State& state) {
  PrsBenchRequest r;
  const Built& b = built();
  for (auto _ : state) {
    MOB mob = mobInstantiate(&r.env, 1 << 20, 1 << 20, x_CallHeap);
    qepHdr* hdr = b.blob.header(&r.env, mob);
    const char* pos = b.bytes + b.root;
    for (int64_t words : b.nodeWords) {
      auto* node = static_cast<qepNode*>(mobAlloc(&r.env, mob, sizeof(qepNode)));
      memcpy(node, pos, 16);
      auto* rec = static_cast<char*>(mobAlloc(&r.env, mob, (words - 2) * 8));
      memcpy(rec, pos + 16, static_cast<size_t>(words - 2) * 8);
      node->op.pstNcdso = reinterpret_cast<qepNcdso*>(rec);
      pos += words * 8;
    }
    benchmark::DoNotOptimize(hdr);
    benchmark::ClobberMemory();
    mobFree(&r.env, mob, false);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(b.nodeWords.size()));
}
BENCHMARK(BM_MemcpyNodes)->Unit(benchmark::kMicrosecond);

}  // namespace
