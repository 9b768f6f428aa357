// The program's string table (wide texts: UTF-16, as WCHAR is here) and the cache it is read
// through: whole blocks of 16 strings loaded once, kept in 1028 buckets
// keyed by module and block number, each lookup serialised by one mutex.
#pragma once

#include "platform/afx/afxtypes.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

namespace svcwatch {

enum : UINT {
  kStringTitle = 1,  // window class, first tip, every box's caption
  kStringServiceName = 2,
  kStringNoServiceManager = 3,
  kStringNoService = 4,
  kStringNoWindowClass = 5,
  kStringNoWindow = 6,
  kStringNoNotifyIcon = 7,
  kStringNoMonitorThread = 8,
  kStringTipPrefix = 12,
  kStringNoManager = 13,
  kStringNoExecuteRights = 14,
  kStringNeedsNt = 16,
  // 17 to 24: the state texts (monitor.h)
  kStringCannotDeleteShortcut = 25,
  kStringCannotCreateShortcut = 26,
};

// The module the program's resources are entered under.
HINSTANCE SvcwatchModule();

// The cached, zero-terminated string; null when the module has no such
// string. The text lives as long as the process.
const char16_t* LoadStringCached(HINSTANCE module, UINT id);
// How many blocks the cache has loaded (tests).
int CachedBlocks();

}  // namespace svcwatch
