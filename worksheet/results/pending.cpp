// Seams until the statement worker and the grid container land.
#include <cstring>

#include "worksheet/results/rvstate.h"

// S41h: the program's worker is not built; its placeholder finishes every
// batch at once, saying so in the message window.
struct SxBatch {
  SxBatchParams params;
};

namespace {

SxBatch* PlaceholderCreate(const SxBatchParams* p) { return new SxBatch{*p}; }
void PlaceholderRun(SxBatch* b) {
  HWND view = b->params.view;
  SendMessageA(view, SRVM_BATCHSTARTED, 0, 0);
  if (b->params.messageWindow != nullptr)
    SendMessageA(b->params.messageWindow, EM_REPLACESEL, 0,
                 reinterpret_cast<LPARAM>("(the statement worker is not built yet)\r\n"));
  ResultViewBatchSummary summary{1, 0, 0};
  SendMessageA(view, SRVM_BATCHFINISHED, 0, reinterpret_cast<LPARAM>(&summary));
}
void PlaceholderCancel(SxBatch*) {}
void PlaceholderDestroy(SxBatch* b) { delete b; }

constexpr SxWorker kPlaceholder = {&PlaceholderCreate, &PlaceholderRun, &PlaceholderRun, &PlaceholderCancel,
                                   &PlaceholderDestroy};
const SxWorker* g_testWorker = nullptr;

}  // namespace

const SxWorker* SxTheWorker() { return g_testWorker != nullptr ? g_testWorker : &kPlaceholder; }
void SxSetWorkerForTests(const SxWorker* worker) { g_testWorker = worker; }

namespace rv {
// S41i: the grid container adds a grid per result set; until then nothing.
void AddStatementGrid(ResultView&, const SxStatement&) {}

// S41l: results to a file. Until then the run writes to the Messages pane,
// which says so; the path is taken and not used; nothing ends.
HWND BeginResultFile(ResultView& v) {
  v.settings.fileOutput = 0;
  SendMessageA(v.messages, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  SendMessageA(v.messages, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("(results to a file are not built yet)\r\n"));
  return v.messages;
}
void SetResultFile(const char*) {}
void EndResultFile(ResultView&) {}
}  // namespace rv
