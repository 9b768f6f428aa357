// The flat-file import plug-in: its entry points and the classes the host
// and the task library reach. The module resolves the desktop stack
// (standard, taskcore) against the program that loads it.
#pragma once

#include "tasks/flatimporttask/FFImportSettings.h"
#include "tasks/flatimporttask/FFImportTask.h"
#include "tasks/flatimporttask/FlatFile.h"
#include "tasks/flatimporttask/FlatFileInfo.h"
#include "tasks/flatimporttask/Markers.h"
#include "tasks/flatimporttask/RowDelimiterDesc.h"
#include "tasks/flatimporttask/RowDelimiterDetect.h"

// Enters nothing further: the plug-in's resources and classes are in place
// while the module is loaded. Always true.
bool InitFlatimporttask();
// The module's instance handle, under which its resources are found; never
// null while the module is loaded.
HINSTANCE GetFlatimporttaskInstance();
