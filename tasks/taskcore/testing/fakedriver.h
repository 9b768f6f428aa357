// A scripted script driver for the emulator's tests and benchmark: the
// codes and rows it answers, what it was given. Install puts its functions
// into the emulator's table; the destructor empties the table.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tasks/taskcore/taskcore.h"

struct FakeDriverRow {
  int code = 0;
  std::vector<std::string> values;
  int columnCount = -1;  // -1: the column list's
};

class FakeDriver {
 public:
  FakeDriver();
  ~FakeDriver();
  FakeDriver(const FakeDriver&) = delete;
  FakeDriver& operator=(const FakeDriver&) = delete;

  // Answers.
  int initCode = 0;
  std::string errorText;  // what sdGetScriptError copies
  bool throwInInit = false;
  bool throwInGetRow = false;
  std::vector<std::string> names;
  std::vector<int> kinds;
  std::vector<FakeDriverRow> rows;
  int endCode = 109;
  // Instead of rows: the first row's values this many times.
  long repeat = 0;
  int checkExprResult = 1, checkPosition = 0, checkLength = 0;
  int checkScriptResult = 1;
  std::string checkScriptText;

  // What it was given.
  SD_PARAMS params{};
  std::string nullIndicator;
  bool hadNullIndicator = false;
  std::string scriptPath;
  std::string scriptText;
  mode_t scriptMode = 0;
  std::string checkedExpression;
  std::string checkedNullMarker;
  int checkedBufferSize = 0;
  int doneCalls = 0;

  // Used by the driver's functions.
  size_t next = 0;
  long delivered = 0;
  std::vector<SD_COLUMN> columns;
};
