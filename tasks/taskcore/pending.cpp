// Placeholders of layers not built yet, each naming the issue that deletes it.
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

// S48g: the wait-window library (subsystem 49) is not built; the task library
// starts and ends it through this door, which has nothing to switch.
bool CWaitwindowI::Init(bool, CWnd*) { return true; }
bool CWaitwindowI::Done() { return true; }
