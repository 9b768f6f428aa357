// The scripted worker: statements reported as the real worker reports them.
#include "worksheet/results/testing/scriptedworker.h"

namespace {

// The batch handed out as the opaque SxBatch (the library's own type is
// not defined here).
struct ScriptedBatch {
  SxBatchParams params;
};
ScriptedBatch* Own(SxBatch* b) { return reinterpret_cast<ScriptedBatch*>(b); }

ScriptedWorker* g_worker = nullptr;
int g_failed = 0, g_total = 0;

SxBatch* Create(const SxBatchParams* p) {
  ++g_worker->created;
  g_worker->view = p->view;
  g_worker->textWindows.push_back(p->textWindow);
  return reinterpret_cast<SxBatch*>(new ScriptedBatch{*p});
}

void Run(SxBatch* b) {
  HWND view = Own(b)->params.view;
  g_failed = 0, g_total = 0;
  if (!g_worker->output.empty() && Own(b)->params.textWindow != nullptr)
    SendMessageA(Own(b)->params.textWindow, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(g_worker->output.c_str()));
  SendMessageA(view, SRVM_BATCHSTARTED, g_worker->statements.size(), 0);
  uint64_t clock = 1000;
  for (const ScriptedStatement& s : g_worker->statements) {
    SxStatement st{s.text.c_str(), s.message.c_str(), s.failed, s.rows >= 0, static_cast<uint32_t>(std::max(0, s.rows)),
                   clock, clock + s.executeMs, clock + s.executeMs + s.fetchMs};
    SendMessageA(view, SRVM_STATEMENTSTARTED, 0, reinterpret_cast<LPARAM>(&st));
    if (s.rows > 0) SendMessageA(view, SRVM_ROWSFETCHED, static_cast<WPARAM>(s.rows), 0);
    SendMessageA(view, SRVM_STATEMENTFINISHED, 0, reinterpret_cast<LPARAM>(&st));
    g_failed |= s.failed;
    g_total += std::max(0, s.rows);
    clock += s.executeMs + s.fetchMs;
  }
  if (!g_worker->hold) g_worker->Finish();
}

void Cancel(SxBatch*) { ++g_worker->cancels; }
void Destroy(SxBatch* b) {
  ++g_worker->destroyed;
  delete Own(b);
}

constexpr SxWorker kScripted = {&Create, &Run, &Run, &Cancel, &Destroy};

}  // namespace

void ScriptedWorker::Finish(bool cancelled) {
  ResultViewBatchSummary summary{static_cast<uint32_t>(g_failed), cancelled, static_cast<uint32_t>(g_total)};
  SendMessageA(view, SRVM_BATCHFINISHED, 0, reinterpret_cast<LPARAM>(&summary));
}

ScriptedWorkerScope::ScriptedWorkerScope(ScriptedWorker* worker) {
  g_worker = worker;
  SxSetWorkerForTests(&kScripted);
}

ScriptedWorkerScope::~ScriptedWorkerScope() {
  SxSetWorkerForTests(nullptr);
  g_worker = nullptr;
}
