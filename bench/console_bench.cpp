// The console host's scope tree: 10,000 items inserted under one parent and
// their texts listed, against the same inserts into a std::map.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "explorer/console/consolehost.h"

namespace {

// Both benchmarks prepare the names outside the timed loop, then each iteration builds a fresh
// tree, sums the text lengths and destroys the tree, so teardown is timed too.
constexpr int kItems = 10000;

void BM_ScopeTreeInsertAndList(benchmark::State& state) {
  std::vector<std::u16string> names;
  for (int i = 0; i < kItems; ++i) names.push_back(u"TABLE_" + AfxUtf16FromUtf8(std::to_string(i)));
  for (auto _ : state) {
    ScopeTree tree;
    for (int i = 0; i < kItems; ++i) {
      SCOPEDATAITEM item{};
      item.mask = SDI_STR | SDI_PARAM;
      // This points into the string held by names, which therefore must stay unmodified during the
      // insert.
      item.displayname = names[static_cast<size_t>(i)].data();
      item.lParam = i;
      tree.Insert(&item, 0);
    }
    size_t total = 0;
    // Listing costs one Find per child id on top of the walk, whereas the map loop below reads its
    // texts in passing.
    for (HSCOPEITEM c : tree.Find(0)->children) total += tree.Find(c)->text.size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ScopeTreeInsertAndList)->Unit(benchmark::kMillisecond);

void BM_StdMapInsertAndList(benchmark::State& state) {
  std::vector<std::u16string> names;
  for (int i = 0; i < kItems; ++i) names.push_back(u"TABLE_" + AfxUtf16FromUtf8(std::to_string(i)));
  for (auto _ : state) {
    std::map<intptr_t, std::u16string> tree;
    // Keys run from 1 to 10000 in ascending order, and each emplace copies the name into the map.
    for (int i = 0; i < kItems; ++i) tree.emplace(i + 1, names[static_cast<size_t>(i)]);
    size_t total = 0;
    for (const auto& [id, text] : tree) total += text.size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_StdMapInsertAndList)->Unit(benchmark::kMillisecond);

}  // namespace
