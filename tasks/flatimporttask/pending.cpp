// Placeholders of layers not built yet, each naming the issue that deletes it.
#include "tasks/flatimporttask/FFImport.h"
#include "tasks/flatimporttask/FFImportTask.h"

// S48e: the import wizard is not built; until it is, Setup cannot define a
// task and says so with the internal-error report.
bool CFFImportTask::Setup(const CTaskSetupAddOptions*) {
  FF_INTERNAL_ERROR("FFImportTask");
  return false;
}

namespace {

// S48c: the import run is not built; this run is bound to its task and
// refuses to start (the base's internal-error report and false).
class CFFImportTaskRunPending final : public CTaskRunTempl {
 public:
  explicit CFFImportTaskRunPending(const CTaskA* task) : CTaskRunTempl(task) {}
};

}  // namespace

// S48c: replaced by the import run over the task's database client.
std::unique_ptr<CTaskRun> NewFFImportTaskRun(CFFImportTask* task, CDBClient*) {
  return std::make_unique<CFFImportTaskRunPending>(task);
}
