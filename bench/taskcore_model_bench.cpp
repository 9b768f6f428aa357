// A group of 100,000 sub-tasks: loading it from memory against a plain
// archive loop reading the same fields into records, and adding the tasks
// against push_back of the same pointers and alias texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tasks/taskcore/taskcore.h"

namespace {

class CBenchTask : public CSimpleTask {
  DECLARE_SERIAL(CBenchTask)
};
IMPLEMENT_SERIAL(CBenchTask, CSimpleTask, VERSIONABLE_SCHEMA | 1)

constexpr int kTasks = 100000;

std::vector<BYTE> StoredGroup() {
  CGroupTask g;
  for (int i = 0; i < kTasks; ++i) {
    auto* t = afx_new<CBenchTask>();
    t->SetName(StringFormat("task %d", i));
    t->SetSelected(i % 2 == 0);
    g.AddSubTask(t);
  }
  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    ar.WriteObject(&g);
  }
  return f.Bytes();
}

const std::vector<BYTE>& Stored() {
  static const std::vector<BYTE> bytes = StoredGroup();
  return bytes;
}

void BM_LoadGroup(benchmark::State& state) {
  const std::vector<BYTE>& bytes = Stored();
  for (auto _ : state) {
    CMemFile f(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&f, CArchive::load);
    std::unique_ptr<CObject> g(ar.ReadObject(RUNTIME_CLASS(CTaskA)));
    benchmark::DoNotOptimize(g.get());
    // Loading is measured, not freeing (here or in the reference).
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadGroup)->Unit(benchmark::kMillisecond);

struct Record {
  uint32_t id, typeId;
  CString name, description, alias, expression;
  bool enabled, selected;
  CString reason;
  bool valid;
};

// The same field sequence read by hand: class tags and the group's fields
// skipped as a reader that knows the layout would.
void BM_LoadPlainLoop(benchmark::State& state) {
  const std::vector<BYTE>& bytes = Stored();
  for (auto _ : state) {
    CMemFile f(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&f, CArchive::load);
    std::vector<Record> records;
    auto readRecord = [&ar](Record& r) {
      BYTE b;
      ar >> r.id >> r.typeId >> r.name >> r.description >> r.alias >> r.expression;
      ar >> b;
      r.enabled = b != 0;
      ar >> b;
      r.selected = b != 0;
      ar >> r.reason >> b;
      r.valid = b != 0;
    };
    WORD tag, schema, length;
    char name[256];
    ar >> tag >> schema >> length;
    ar.Read(name, std::min<UINT>(length, sizeof name));
    Record group;
    readRecord(group);
    int count;
    ar >> count;
    records.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      ar >> tag;
      if (tag == 0xFFFF) {
        ar >> schema >> length;
        ar.Read(name, std::min<UINT>(length, sizeof name));
      }
      records.emplace_back();
      readRecord(records.back());
    }
    benchmark::DoNotOptimize(records.data());
    state.PauseTiming();
    records = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadPlainLoop)->Unit(benchmark::kMillisecond);

void BM_AddSubTasks(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CTaskA*> tasks;
    tasks.reserve(kTasks);
    for (int i = 0; i < kTasks; ++i) tasks.push_back(afx_new<CBenchTask>());
    auto g = std::make_unique<CGroupTask>();
    state.ResumeTiming();
    for (CTaskA* t : tasks) g->AddSubTask(t);
    benchmark::DoNotOptimize(g.get());
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddSubTasks)->Unit(benchmark::kMillisecond);

void BM_PushBackPlain(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<CBenchTask>> tasks;
    tasks.reserve(kTasks);
    for (int i = 0; i < kTasks; ++i) tasks.push_back(std::make_unique<CBenchTask>());
    state.ResumeTiming();
    std::vector<CTaskA*> list;
    std::vector<CString> aliases;
    for (int i = 0; i < kTasks; ++i) {
      list.push_back(tasks[static_cast<size_t>(i)].get());
      aliases.push_back(StringFormat("T%i", i + 1));
    }
    benchmark::DoNotOptimize(list.data());
    benchmark::DoNotOptimize(aliases.data());
    state.PauseTiming();
    tasks.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PushBackPlain)->Unit(benchmark::kMillisecond);

}  // namespace
