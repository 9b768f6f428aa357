#include "loader/driver/testing/doubles.h"

namespace loader::testing {

SessionResult RecordingSession::Commit() {
  calls.push_back("commit");
  return commitResult;
}
SessionResult RecordingSession::Rollback() {
  calls.push_back("rollback");
  return rollbackResult;
}
bool RecordingSession::AsksRollback() { return asksRollback; }
void RecordingSession::End() { calls.push_back("end"); }

int32_t ScriptedRows::PrepareRowReading() {
  calls.push_back("prepare");
  return 0;
}
int32_t ScriptedRows::ReadAcceptedRow(bool* endOfInput) {
  *endOfInput = next >= rows.size();
  if (*endOfInput) return 0;
  return rows[next++].status;
}
int32_t ScriptedRows::CurrentInput() { return next == 0 ? 0 : rows[next - 1].input; }
int32_t ScriptedRows::FieldCount() { return static_cast<int32_t>(names.size()); }
const char* ScriptedRows::FieldName(int32_t i) { return names[static_cast<size_t>(i)].c_str(); }
const char* ScriptedRows::FieldText(int32_t i, int32_t* length) {
  const std::string& f = rows[next - 1].fields[static_cast<size_t>(i)];
  *length = static_cast<int32_t>(f.size());
  return f.data();
}
void ScriptedRows::DisableRowFilters() {
  filtersOn = false;
  calls.push_back("filters off");
}
void ScriptedRows::EnableRowFilters() {
  filtersOn = true;
  calls.push_back("filters on");
}
void ScriptedRows::SaveFieldState() { calls.push_back("save"); }
void ScriptedRows::RestoreFieldState() { calls.push_back("restore"); }
void ScriptedRows::Rewind() {
  next = 0;
  calls.push_back("rewind");
}

}  // namespace loader::testing
