/*
 * Turns SQL text into a batch of statements, runs its execute, parse and cancel bodies on detached
 * threads, and offers readers over the results. Callers go through the function table from
 * SxTheWorker: Create splits the text and announces each statement, the start functions launch
 * threads, and SxRelease gives up a reference. The creator owns the first reference and each
 * started thread adds one, so whoever lets go last deletes the batch.
 */
#include "worksheet/results/sxbatch.h"

#include <thread>

#include "worksheet/results/sxsplit.h"

void SxEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex);
  set = true;
  cv.notify_all();
}

void SxEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate makes this return at once when Set came first, and puts the thread back to sleep
  // after a spurious wakeup.
  cv.wait(lock, [this] { return set; });
}

void SxSetEvent(SxEvent* event) {
  if (event != nullptr) event->Set();
}

void SxAppendText(HWND window, const std::string& text) {
  if (window == nullptr || text.empty()) return;
  LRESULT end = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  // Both ends of the selection sit at the text length, so for 120 characters it is 120 to 120: an
  // empty selection at the end, which the replace fills without overwriting anything.
  SendMessageA(window, EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageA(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

namespace {

SxBatch* Create(const SxBatchParams* p) {
  auto* b = new SxBatch;
  b->view = p->view;
  b->textWindow = p->textWindow;
  b->messageWindow = p->messageWindow;
  b->connection = p->connection;
  b->textMode = p->textMode;
  if (p->settings != nullptr) b->settings = *p->settings;
  if (p->resultFile != nullptr) b->resultFile = p->resultFile;
  for (SxPiece& piece : SxSplitBatch(p->sql != nullptr ? p->sql : "", p->directives, p->directiveCount)) {
    auto s = std::make_unique<SxStmt>();
    s->batch = b;
    s->sql = std::move(piece.text);
    s->directive = piece.directive;
    s->matched = piece.matched;
    // A negative match leaves the entry zeroed, and RunDirective later fails such a directive.
    if (piece.matched >= 0) s->entry = p->directives[piece.matched];
    // This points into the statement's own string, so sql must not change afterwards. The
    // statement lives on the heap, so growth of the vector does not move it.
    s->text = s->sql.c_str();
    s->message = "";
    b->statements.push_back(std::move(s));
  }
  if (b->textMode && b->textWindow != nullptr) SendMessageA(b->textWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  if (b->messageWindow != nullptr) SendMessageA(b->messageWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  if (b->view != nullptr) {
    HWND parent = GetParent(b->view);
    for (const auto& s : b->statements) {
      // The notification can live on the stack because SendMessageA returns only after the parent
      // has handled it.
      ResultViewNotify n{{b->view, static_cast<UINT_PTR>(GetDlgCtrlID(b->view)), SRVN_STATEMENT}, s->text, 0};
      if (parent != nullptr) SendMessageA(parent, WM_NOTIFY, static_cast<WPARAM>(n.hdr.idFrom), reinterpret_cast<LPARAM>(&n));
    }
  }
  return b;
}

// The thread holds its own reference; nothing waits for it.
std::atomic<int> g_threads{0};

void Start(SxBatch* b, void (*body)(SxBatch*)) {
  // The reference is taken before the thread exists, so the caller may release its own right after
  // this returns.
  b->refs.fetch_add(1);
  g_threads.fetch_add(1);
  std::thread([b, body] {
    body(b);
    SxRelease(b);
    g_threads.fetch_sub(1);
  }).detach();
}

void StartExecute(SxBatch* b) { Start(b, &SxRunExecute); }
void StartParse(SxBatch* b) { Start(b, &SxRunParse); }
void StartCancel(SxBatch* b) {
  Start(b, [](SxBatch* batch) { SxRunCancel(batch); });
}

constexpr SxWorker kWorker = {&Create, &StartExecute, &StartParse, &StartCancel, &SxRelease};
const SxWorker* g_testWorker = nullptr;

}  // namespace

void SxRelease(SxBatch* batch) {
  // fetch_sub returns the count before the subtraction. With two holders the first release sees 2
  // and the second sees 1 and deletes.
  if (batch != nullptr && batch->refs.fetch_sub(1) == 1) delete batch;
}

int SxRunningThreads() { return g_threads.load(); }

ResultViewBatchSummary SxSummary(const SxBatch& batch) {
  ResultViewBatchSummary summary{0, 0, 0};
  for (const auto& s : batch.statements) {
    // The cancelled statement's own rows still count: 10 rows, then 5 in a cancelled statement,
    // then any others give 15.
    summary.totalRows += s->rows;
    if (s->failed != 0) summary.error = 1;
    if (s->cancelled != 0) {
      summary.cancelled = 1;
      break;
    }
  }
  return summary;
}

const SxWorker* SxTheWorker() { return g_testWorker != nullptr ? g_testWorker : &kWorker; }
void SxSetWorkerForTests(const SxWorker* worker) { g_testWorker = worker; }

size_t SxStatementCount(const SxBatch* batch) { return batch != nullptr ? batch->statements.size() : 0; }
const SxStatement* SxStatementAt(const SxBatch* batch, size_t index) {
  return index < SxStatementCount(batch) ? batch->statements[index].get() : nullptr;
}
uint32_t SxKind(const SxStatement* s) { return static_cast<const SxStmt*>(s)->kind; }
uint32_t SxCancelled(const SxStatement* s) { return static_cast<const SxStmt*>(s)->cancelled.load(); }
int SxColumnCount(const SxStatement* s) { return static_cast<int>(static_cast<const SxStmt*>(s)->columns.size()); }
const char* SxColumnLabel(const SxStatement* s, int column) {
  const auto* x = static_cast<const SxStmt*>(s);
  if (column < 0 || static_cast<size_t>(column) >= x->columns.size()) return nullptr;
  return x->columns[static_cast<size_t>(column)].label.c_str();
}
const char* SxCellText(const SxStatement* s, int column, uint32_t row, uint32_t* length) {
  const auto* x = static_cast<const SxStmt*>(s);
  size_t n = x->columns.size();
  if (column < 0 || static_cast<size_t>(column) >= n) return nullptr;
  // Cells lie row by row: with 3 columns, row 2 column 1 is at 2 * 3 + 1 = 7. Without the column
  // check above, column 3 of row 0 would read row 1 column 0.
  size_t at = static_cast<size_t>(row) * n + static_cast<size_t>(column);
  if (at >= x->cellIndex.size()) return nullptr;
  if (length != nullptr) *length = x->cellIndex[at].length;
  // Cells follow each other without terminators, so the length is needed to read one. A later
  // SxStoreBlock may reallocate the store and invalidate this pointer.
  return x->cells.data() + x->cellIndex[at].offset;
}
