#include "worksheet/results/sxbatch.h"
#include "worksheet/results/sxodbc.h"

// The batch stops; its current statement is cancelled under its own
// mutex. A statement whose handle is already dropped needs no SQLCancel,
// and one whose result set is open stops at the next block.
bool SxRunCancel(SxBatch* b) {
  b->running.store(0);
  std::lock_guard<std::mutex> pick(b->runningMutex);
  SxStmt* s = b->current;
  if (s == nullptr) return true;
  std::lock_guard<std::mutex> lock(s->mutex);
  bool ok = true;
  if (s->state == kSxExecuting || s->state == kSxFinished) {
    if (s->directive) {
      if (s->event != nullptr) s->event->Set();
      else ok = false;
    } else if (s->handle != nullptr) {
      ok = SxOdbcCancel(s->handle);
    }
  }
  if (ok) s->cancelled = 1;
  return ok;
}
