// Placeholders of layers not built yet, each naming the issue that deletes it.
#include "tasks/flatimporttask/FFImport.h"
#include "tasks/flatimporttask/FFImportTask.h"

// S48e: the import wizard is not built; until it is, Setup cannot define a
// task and says so with the internal-error report.
bool CFFImportTask::Setup(const CTaskSetupAddOptions*) {
  FF_INTERNAL_ERROR("FFImportTask");
  return false;
}
