// 1,000,000 progress notifications of a sub-task run travelling through its
// group run (share arithmetic, both runs' locks, stack pushes) to a host
// feedback that only counts, against calling that feedback directly with a
// ready-made two-entry stack.
#include <benchmark/benchmark.h>

#include "tasks/taskcore/taskcore.h"

namespace {

// Compares the cost of a notification that climbs from a sub-task's run through the group's run to
// the host with that of a bare virtual call to the same feedback class. Both loops make the same
// number of calls per iteration and report them as items, so their rates compare directly.
constexpr int kNotifications = 1000000;

class CCountingFeedback : public CTaskRunFeedbackA {
 public:
  bool OnNotify(CTaskRunNotificationStack& stack) override {
    // Adds the stack's depth rather than 1, so the total depends on what arrives: two entries per
    // call make 2,000,000 per iteration.
    m_nCount += stack.GetSize();
    return true;
  }
  int64_t m_nCount = 0;
};

class CBenchTask : public CSimpleTask {
 public:
  CBenchTask() : m_run(this) {}
  CTaskRunI* GetRunInterface() override { return &m_run; }
  CTaskRunTempl m_run;
};

class CBenchGroup : public CGroupTask {
 public:
  CBenchGroup() : m_run(this) {}
  CTaskRunI* GetRunInterface() override { return &m_run; }
  CTaskRunTempl m_run;
};

void BM_ProgressThroughGroupRun(benchmark::State& state) {
  CBenchGroup g;
  CBenchTask* subs[3];
  for (CBenchTask*& t : subs) {
    t = afx_new<CBenchTask>();
    g.AddSubTask(t);
    t->SetSelected(true);
  }
  CCountingFeedback host;
  g.m_run.SetFeedback(&host);
  // Completes the chain: a sub-task's run reports to the group's run, which reports to the host
  // set above.
  for (CBenchTask* t : subs) t->m_run.SetFeedback(g.m_run.GetFeedback());
  // The same index as the run that sends below, subs[1], so the notifications come from the
  // group's current sub-task.
  g.m_run.SetCurrentSubTask(1);
  CTaskRunTempl& run = subs[1]->m_run;
  for (auto _ : state) {
    for (int i = 0; i < kNotifications; ++i) {
      // A fraction from 0 up to just below 1, despite the name: i = 250,000 gives 0.25. It changes
      // on every pass.
      run.SetPercentOfWorkDone(static_cast<double>(i) / kNotifications);
      run.SendNotification(NOTIFY_PROGRESS);
    }
    benchmark::DoNotOptimize(host.m_nCount);
  }
  state.SetItemsProcessed(state.iterations() * kNotifications);
}

void BM_ProgressDirectToFeedback(benchmark::State& state) {
  CBenchTask sub;
  CBenchGroup g;
  CCountingFeedback host;
  CTaskRunNotificationStack stack;
  stack.Push(CTaskRunNotification{&sub.m_run, NOTIFY_PROGRESS});
  stack.Push(CTaskRunNotification{&g.m_run, NOTIFY_STATE});
  CTaskRunFeedbackA* feedback = &host;
  for (auto _ : state) {
    for (int i = 0; i < kNotifications; ++i) {
      // Hides the pointer's target from the optimizer, which could otherwise resolve the virtual
      // call and inline it.
      benchmark::DoNotOptimize(feedback);
      feedback->OnNotify(stack);
    }
    benchmark::DoNotOptimize(host.m_nCount);
  }
  state.SetItemsProcessed(state.iterations() * kNotifications);
}

BENCHMARK(BM_ProgressThroughGroupRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressDirectToFeedback)->Unit(benchmark::kMillisecond);

}  // namespace
