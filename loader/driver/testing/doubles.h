// Doubles of the driver's seams for its tests: a target session whose calls
// are recorded, and scripted rows for the preview.
#pragma once

#include <string>
#include <vector>

#include "loader/driver/driver.h"

namespace loader::testing {

class RecordingSession : public TargetSession {
 public:
  SessionResult Commit() override;
  SessionResult Rollback() override;
  bool AsksRollback() override;
  void End() override;

  std::vector<std::string> calls;
  SessionResult commitResult, rollbackResult;
  bool asksRollback = true;
};

// Rows of text fields; a row may carry a reading status instead.
struct ScriptedRow {
  std::vector<std::string> fields;
  int32_t status = 0;
  int32_t input = 0;
};
class ScriptedRows : public PreviewRows {
 public:
  int32_t PrepareRowReading() override;
  int32_t ReadAcceptedRow(bool* endOfInput) override;
  int32_t CurrentInput() override;
  int32_t FieldCount() override;
  const char* FieldName(int32_t i) override;
  const char* FieldText(int32_t i, int32_t* length) override;
  void DisableRowFilters() override;
  void EnableRowFilters() override;
  void SaveFieldState() override;
  void RestoreFieldState() override;
  void Rewind() override;

  std::vector<std::string> names;
  std::vector<ScriptedRow> rows;
  std::vector<std::string> calls;
  size_t next = 0;
  bool filtersOn = true;
};

}  // namespace loader::testing
