// A full refresh of a kernel collection of 10,000 children, all found
// again (the catalog double serves the rows, a job queue runs it), against the same marking
// done over a std::unordered_map from object id to child.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "explorer/kernel/ruxjobs.h"
#include "explorer/kernel/testing/ruxtestcollection.h"

namespace {

constexpr int kChildren = 10000;

void BM_KernelFullRefresh(benchmark::State& state) {
  ruxtest::Catalog catalog;
  for (LONG id = 1; id <= kChildren; ++id) catalog.rows[id] = u"TABLE_" + AfxUtf16FromUtf8(std::to_string(id));
  CRuxJobsObject* queue = nullptr;
  RuxNewJobs(&queue);
  auto* coll = ruxtest::NewTestCollection(&catalog, queue);
  coll->Refresh(VARIANT_FALSE);
  for (auto _ : state) coll->Refresh(VARIANT_FALSE);
  coll->Detach();
  coll->Release();
  queue->Shutdown();
  queue->Release();
}
BENCHMARK(BM_KernelFullRefresh)->Unit(benchmark::kMillisecond);

struct Child {
  LONG id;
  std::u16string name;
  bool marked;
};

void BM_UnorderedMapMarking(benchmark::State& state) {
  std::vector<std::pair<LONG, std::u16string>> rows;
  for (LONG id = 1; id <= kChildren; ++id) rows.emplace_back(id, u"TABLE_" + AfxUtf16FromUtf8(std::to_string(id)));
  std::unordered_map<LONG, Child> children;
  for (const auto& [id, name] : rows) children.emplace(id, Child{id, name, false});
  for (auto _ : state) {
    for (auto& [id, c] : children) c.marked = false;
    for (const auto& [id, name] : rows) {  // the rows as a fetch delivers them
      auto it = children.find(id);
      it->second.marked = true;
      it->second.name = name;
    }
    benchmark::DoNotOptimize(children.size());
  }
}
BENCHMARK(BM_UnorderedMapMarking)->Unit(benchmark::kMillisecond);

}  // namespace
