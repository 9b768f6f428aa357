// The statement worker as the result view sees it: a batch object made
// from the view's inputs, run on a worker thread that reports by sending
// the five SRVM_* worker messages to the view and writes into the text and
// message windows with EM_REPLACESEL. The view holds one reference to a
// batch; the worker holds its own while it runs, so destroying the view's
// reference never frees a batch a worker still uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/win32.h"
#include "worksheet/results/resultview.h"

struct SxBatch;

struct SxBatchParams {
  void* connection;  // HDBC
  const char* sql;
  HWND view, textWindow, messageWindow;
  bool textMode;  // the view type is not the grid's
  const ResultViewSettings* settings;
  const ResultViewDirective* directives;
  size_t directiveCount;
  const char* resultFile;  // view type 3: the result file the scripts go beside
};

// One statement as the worker reports it (SRVM_STATEMENTSTARTED/FINISHED).
struct SxStatement {
  const char* text;
  const char* message;  // the result message
  uint32_t failed;
  uint32_t hasResultSet;
  uint32_t rows;  // fetched
  uint64_t start, executed, fetched;  // milliseconds of a steady clock
};

// The table of the worker's five functions.
struct SxWorker {
  // Makes the batch (clearing the windows, telling the view SRVN_STATEMENT
  // per statement); null when it cannot.
  SxBatch* (*create)(const SxBatchParams* params);
  void (*startExecute)(SxBatch* batch);
  void (*startParse)(SxBatch* batch);
  // Asks a running batch to stop (its worker ends with the batch
  // cancelled); nothing when it is not running.
  void (*startCancel)(SxBatch* batch);
  // Gives up the view's reference.
  void (*destroy)(SxBatch* batch);
};

// The worker in use: the tests' when set, else the program's.
const SxWorker* SxTheWorker();
// Tests: a scripted worker (null: the program's again).
void SxSetWorkerForTests(const SxWorker* worker);
