// The module General: the browse state of each thread, behind the
// properties of every CorvaneBrowse object of that thread and read and
// written by the thread's dialog.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/comimpl.h"
#include "reports/corvbrowse/corvbrowse.h"

struct BrowseState {
  ComPtr<RemoteFileService> Service;  // the manager of the last Show call
  int32_t ResultCode = 0;             // what the Show call returns
  std::u16string DialogTitle;
  std::u16string FileName;
  std::u16string DirPath;
  VARIANT_BOOL RaiseError = VARIANT_FALSE;
  int32_t DialogMode = 0;  // 0 open, 1 save, 2 browse
  int32_t Flags = 0;
};

enum : int32_t { kModeOpen = 0, kModeSave = 1, kModeBrowse = 2 };

// The calling thread's state; a new thread starts empty, false, zero and
// without a service.
BrowseState& BrowseStateOfThread();
// Back to a new thread's state (tests; the thread's dialog stays).
void BrowseResetThreadState();

// ShowDialog(manager): isReference false is a manager that is no object
// reference (cdlNoTalvoClnt, nothing changed); else the manager is stored
// (null: cdlNoInstance) and the thread's dialog runs modally without an
// owner; returns the ResultCode it left.
int32_t ShowDialog(bool isReference, RemoteFileService* manager);
