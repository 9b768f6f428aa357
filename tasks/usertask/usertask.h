// The external-program task plug-in: its entry points and the classes the
// host and the task library reach. The module resolves the desktop stack
// (standard, taskcore) against the program that loads it.
#pragma once

#include "tasks/usertask/CustomSettings.h"
#include "tasks/usertask/CustomTask.h"
#include "tasks/usertask/CustomTaskRun.h"

// Enters nothing further: the plug-in's resources and classes are in place
// while the module is loaded. Always true.
bool InitUsertask();
// The module's instance handle, under which its resources are found.
HINSTANCE GetUsertaskInstance();
// The plug-in's string of that number ("" when it has none).
CString UsertaskString(UINT id);
// The library's internal-error box (the source unit and line named).
void UsertaskInternalError(const char* unit, int line);
