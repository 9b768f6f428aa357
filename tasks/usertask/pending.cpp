// Placeholders of layers not built yet, each naming the issue that deletes it.
#include "tasks/usertask/usertask.h"

// S49: the task's wizard (the setup page, the variables dialogs) is not
// built; setting a task up reports the internal error and changes nothing.
bool CCustomTask::Setup(const CTaskSetupAddOptions*) {
  UsertaskInternalError(".\\CustomWizard", 77);
  return false;
}
