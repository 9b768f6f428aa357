// Placeholders of the report steps not built yet, each named by the issue
// that deletes it. Each fails through the task-row protocol, so a run that
// reaches it stops there with the reason in the log.
#include "reports/quillmar/htmlreport.h"
#include "reports/quillmar/quillmar.h"

namespace {

bool notBuilt(ClassQuillmar& q, ClassCorvaneDatabase* db, CQuillmarTaskList* tasks, const char* row,
              const char* message) {
  q.m_szLastError = "This report step is not available yet.";
  if (db != nullptr) db->WriteToLog(message, "Error", q.m_szLastError);
  if (tasks != nullptr)
    if (CQuillmarTask* r = tasks->Find(row)) {
      r->icon = "Error";
      r->status = "Failed";
      r->times = {QuillmarTimeOfDay(), QuillmarTimeOfDay()};
    }
  return false;
}

}  // namespace

// S51 deletes this: the domain report step and the domain statistics.
bool ClassQuillmar::ReportDomains() {
  return notBuilt(*this, m_pCorvaneDatabase, m_pListViewTasks, "DomainReport", "Failed while reporting domains");
}

// S51 deletes this: the column statistics.
bool ClassQuillmar::ReportColumns(int32_t&, int32_t&, int32_t&) {
  return notBuilt(*this, m_pCorvaneDatabase, m_pListViewTasks, "ColumnReport", "Failed while reporting columns");
}

// S51 deletes this: the main form's log file; until the form lands there
// is no log to save.
bool QuillmarSaveLog() { return false; }
