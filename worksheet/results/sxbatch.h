// The statement worker's batch and statement objects (sxworker.h is the
// view's side). A batch is shared by the view and the threads running it
// through a count of references; each statement is guarded by its own
// mutex between the worker and a cancel, and the batch's running-statement
// mutex guards which statement is current.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "worksheet/results/sxtext.h"
#include "worksheet/results/sxworker.h"

// Kinds and states of a statement.
constexpr uint32_t kSxUnknown = 0, kSxResultSet = 1, kSxRowCount = 2, kSxNoCount = 3, kSxPrepared = 4,
                   kSxDirective = 5;
constexpr uint32_t kSxExecuting = 1, kSxOpen = 2, kSxFinished = 3;

// A manual-reset event: set once, every wait after returns.
struct SxEvent {
  std::mutex mutex;
  std::condition_variable cv;
  bool set = false;
  void Set();
  void Wait();
};

// What a directive's target receives by WM_NOTIFY; it answers by SxSetEvent.
struct SxDirectiveNotify {
  NMHDR hdr;
  uint32_t parameter;
  SxEvent* event;
};
void SxSetEvent(SxEvent* event);

struct SxGridCell {
  uint64_t offset;
  uint32_t length;
};

struct SxStmt : SxStatement {
  SxBatch* batch = nullptr;
  std::string sql, resultMessage;
  void* handle = nullptr;  // HSTMT, null once dropped
  uint32_t kind = kSxUnknown, state = 0;
  std::atomic<uint32_t> cancelled{0};  // set by a cancel, read by the summary
  bool directive = false;
  int matched = -1;
  ResultViewDirective entry{};
  std::unique_ptr<SxEvent> event;
  SxDirectiveNotify notify{};  // what the directive's target was posted
  int64_t rowCount = -1;
  int32_t lastBlock = -1;
  std::vector<SxColumn> columns;
  std::vector<uint32_t> slots;  // each column's offset in a row of the buffer
  uint64_t stride = 0;
  uint32_t rowsPerBlock = 0;
  std::vector<char> rowBuffer;
  std::string cells;
  std::vector<SxGridCell> cellIndex;
  std::mutex mutex;
};

struct SxBatch {
  std::atomic<int> refs{1};
  HWND view = nullptr, textWindow = nullptr, messageWindow = nullptr;
  void* connection = nullptr;
  std::atomic<uint32_t> running{1};
  bool textMode = false;
  ResultViewSettings settings{};
  std::vector<std::unique_ptr<SxStmt>> statements;
  std::mutex runningMutex;
  SxStmt* current = nullptr;
  std::string resultFile;
  bool scriptsWritten = false;  // during this run
};

void SxRelease(SxBatch* batch);
// Worker and cancel threads not yet ended (a program or test waits for 0 before it exits).
int SxRunningThreads();
// The summary walk: rows added up to the first cancelled statement.
ResultViewBatchSummary SxSummary(const SxBatch& batch);
// Appends text at the end of an edit window (none: nothing).
void SxAppendText(HWND window, const std::string& text);

// The workers' bodies on the calling thread (the started threads run these).
void SxRunExecute(SxBatch* batch);
void SxRunParse(SxBatch* batch);
// A cancel on the calling thread; false when it failed.
bool SxRunCancel(SxBatch* batch);
// Describe, bind and one block; false on an error (the diagnostics are the handle's).
bool SxDescribeAndBind(SxStmt& s);
// The next block: rows (0 at the end of data), -1 on a failure.
int64_t SxFetchBlock(SxStmt& s);
void SxWriteBlockText(SxStmt& s, uint32_t rows);
void SxStoreBlock(SxStmt& s, uint32_t rows);
// A block in the delimited export format (rvexport.h) to the text window.
void SxWriteBlockDelimited(SxStmt& s, uint32_t rows);
// The statement's ".ddl" and ".tyld" beside the result file, as the
// settings ask (rvscripts.cpp).
void SxWriteScripts(SxStmt& s);

// Readers of a batch's statements (the view, the grid container, tests).
size_t SxStatementCount(const SxBatch* batch);
const SxStatement* SxStatementAt(const SxBatch* batch, size_t index);
uint32_t SxKind(const SxStatement* s);
uint32_t SxCancelled(const SxStatement* s);
int SxColumnCount(const SxStatement* s);
const char* SxColumnLabel(const SxStatement* s, int column);
// The cell of (column, row) of the grid store: its bytes and length; null outside.
const char* SxCellText(const SxStatement* s, int column, uint32_t row, uint32_t* length);
