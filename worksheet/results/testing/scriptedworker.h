// A scripted statement worker for the result view's tests: a described
// batch (statements with rows, failures and times) reported through the
// five worker messages when it runs, on the calling thread.
#pragma once

#include <string>
#include <vector>

#include "worksheet/results/sxworker.h"

struct ScriptedStatement {
  std::string text;
  bool failed = false;
  int rows = -1;  // -1: no result set
  std::string message;
  uint64_t executeMs = 0, fetchMs = 0;
};

struct ScriptedWorker {
  std::vector<ScriptedStatement> statements;
  bool hold = false;  // leave the batch running (no SRVM_BATCHFINISHED)
  int created = 0, destroyed = 0, cancels = 0;
  HWND view = nullptr;
  std::string output;              // written to the text window as each batch runs
  std::vector<HWND> textWindows;   // of each batch made
  // Finishes a held batch.
  void Finish(bool cancelled = false);
};

// Installs the worker for the life of the object.
class ScriptedWorkerScope {
 public:
  explicit ScriptedWorkerScope(ScriptedWorker* worker);
  ~ScriptedWorkerScope();
};
