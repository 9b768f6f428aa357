// The scripted worker: statements reported as the real worker reports them.
#include "worksheet/results/testing/scriptedworker.h"

namespace {

// The batch handed out as the opaque SxBatch (the library's own type is
// not defined here).
struct ScriptedBatch {
  SxBatchParams params;
  std::vector<std::unique_ptr<SxStmt>> statements;
};
// Valid only for pointers that Create returned, since the cast checks nothing.
ScriptedBatch* Own(SxBatch* b) { return reinterpret_cast<ScriptedBatch*>(b); }

ScriptedWorker* g_worker = nullptr;
// Left by Run for Finish, which may come later for a held batch. Another Run resets them, so only
// one batch's totals exist at a time.
int g_failed = 0, g_total = 0;

SxBatch* Create(const SxBatchParams* p) {
  ++g_worker->created;
  g_worker->view = p->view;
  g_worker->textWindows.push_back(p->textWindow);
  return reinterpret_cast<SxBatch*>(new ScriptedBatch{*p, {}});
}

// Serves both execute and parse. Each SendMessageA returns only after the window has handled the
// message, so the view sees the whole batch, in order, before Run returns.
void Run(SxBatch* b) {
  HWND view = Own(b)->params.view;
  g_failed = 0, g_total = 0;
  if (!g_worker->output.empty() && Own(b)->params.textWindow != nullptr)
    SendMessageA(Own(b)->params.textWindow, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(g_worker->output.c_str()));
  SendMessageA(view, SRVM_BATCHSTARTED, g_worker->statements.size(), 0);
  // A made-up clock keeps the times repeatable. With executeMs 5 and fetchMs 3 the first statement
  // has start 1000, executed 1005 and fetched 1008, and the next starts at 1008.
  uint64_t clock = 1000;
  for (size_t i = 0; i < g_worker->statements.size(); ++i) {
    const ScriptedStatement& s = g_worker->statements[i];
    // The batch keeps its statements, as the worker's does: grids read them.
    Own(b)->statements.push_back(ScriptedResultSet(s, i < g_worker->grids.size() ? &g_worker->grids[i] : nullptr));
    // The statement lives on the heap, so its address stays good when the vector grows with later
    // ones.
    SxStmt& st = *Own(b)->statements.back();
    st.start = clock, st.executed = clock + s.executeMs, st.fetched = clock + s.executeMs + s.fetchMs;
    // The cast to SxStatement comes before the one to LPARAM, so that the number sent is the
    // address of the part the receiver reads.
    SendMessageA(view, SRVM_STATEMENTSTARTED, 0, reinterpret_cast<LPARAM>(static_cast<SxStatement*>(&st)));
    if (s.rows > 0) SendMessageA(view, SRVM_ROWSFETCHED, static_cast<WPARAM>(s.rows), 0);
    SendMessageA(view, SRVM_STATEMENTFINISHED, 0, reinterpret_cast<LPARAM>(static_cast<SxStatement*>(&st)));
    // A flag, not a count: two failed statements still leave 1.
    g_failed |= s.failed;
    g_total += std::max(0, s.rows);
    clock += s.executeMs + s.fetchMs;
  }
  if (!g_worker->hold) g_worker->Finish();
}

// Only counts the request; a held batch goes on until the test calls Finish.
void Cancel(SxBatch*) { ++g_worker->cancels; }
// The statements go with the batch, so pointers received in the messages end here.
void Destroy(SxBatch* b) {
  ++g_worker->destroyed;
  delete Own(b);
}

constexpr SxWorker kScripted = {&Create, &Run, &Run, &Cancel, &Destroy};

}  // namespace

std::unique_ptr<SxStmt> ScriptedResultSet(const ScriptedStatement& s, const ScriptedGrid* grid) {
  auto st = std::make_unique<SxStmt>();
  st->sql = s.text, st->resultMessage = s.message;
  // Both pointers refer to the statement's own strings, so they are set after those and hold only
  // while the strings are unchanged.
  st->text = st->sql.c_str(), st->message = st->resultMessage.c_str();
  st->failed = s.failed, st->hasResultSet = s.rows >= 0, st->rows = static_cast<uint32_t>(std::max(0, s.rows));
  st->kind = s.rows >= 0 ? kSxResultSet : kSxRowCount, st->state = kSxFinished;
  if (grid == nullptr) return st;
  for (const std::string& label : grid->labels) st->columns.push_back(SxColumn{label});
  for (size_t r = 0; r < st->rows; ++r) {
    for (size_t c = 0; c < grid->labels.size(); ++c) {
      const std::string* cell = r < grid->cells.size() && c < grid->cells[r].size() ? &grid->cells[r][c] : nullptr;
      // The offset is taken before the cell is appended. Cells "x" and "yy" give entries {0, 1}
      // and {1, 2} over the store "xyy". Missing cells still get an entry, so the index holds a
      // full row of columns for each row.
      st->cellIndex.push_back(SxGridCell{st->cells.size(), cell != nullptr ? static_cast<uint32_t>(cell->size()) : 0});
      if (cell != nullptr) st->cells += *cell;
    }
  }
  return st;
}

void ScriptedWorker::Finish(bool cancelled) {
  // A local is enough, as the message is handled before SendMessageA returns.
  ResultViewBatchSummary summary{static_cast<uint32_t>(g_failed), cancelled, static_cast<uint32_t>(g_total)};
  SendMessageA(view, SRVM_BATCHFINISHED, 0, reinterpret_cast<LPARAM>(&summary));
}

ScriptedWorkerScope::ScriptedWorkerScope(ScriptedWorker* worker) {
  // Set before the table is installed, and cleared after it is removed, because the table's
  // functions use g_worker unchecked. Batches must therefore be destroyed before the scope ends.
  g_worker = worker;
  SxSetWorkerForTests(&kScripted);
}

ScriptedWorkerScope::~ScriptedWorkerScope() {
  SxSetWorkerForTests(nullptr);
  g_worker = nullptr;
}
