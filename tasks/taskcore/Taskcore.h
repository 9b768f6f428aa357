// Library-wide values of the task library and its message catalogue.
#pragma once

#include "mfc/standard/standard.h"

// Marks an unset time: 1 January 1973, 01:01:01 local time.
extern const CTime g_timeError;

// The short text of catalogue message `number`; "INTERNAL ERROR" for a
// number outside the catalogue or an empty slot.
const CString& GetTaskcoreMsg(UINT number);

// The library's module: its own resources (icon 27103, the task-type and row
// status bitmaps, the preview template) are entered under this handle.
HINSTANCE GetTaskcoreInstance();
