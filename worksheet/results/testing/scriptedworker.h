// A scripted statement worker for the result view's tests: a described
// batch (statements with rows, failures and times) reported through the
// five worker messages when it runs, on the calling thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "worksheet/results/sxbatch.h"

struct ScriptedStatement {
  std::string text;
  bool failed = false;
  int rows = -1;  // -1: no result set
  std::string message;
  uint64_t executeMs = 0, fetchMs = 0;
};

// A result set's grid store: labels and rows of cells (missing cells are empty).
struct ScriptedGrid {
  std::vector<std::string> labels;
  std::vector<std::vector<std::string>> cells;
};

// A finished statement as the worker leaves it, with its grid store (none: no columns).
std::unique_ptr<SxStmt> ScriptedResultSet(const ScriptedStatement& s, const ScriptedGrid* grid = nullptr);

struct ScriptedWorker {
  std::vector<ScriptedStatement> statements;
  std::vector<ScriptedGrid> grids;  // the grid store of statement i, when given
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
