// What the monitor makes of one status query: the state's text (strings 17
// to 24), its tray icon (103 to 110) and the enabling of the five service
// items of the pop-up menu, against the record's permission flags. The
// record remembers which items are enabled, so a menu item is touched only
// when its state changes.
#pragma once

#include <functional>
#include <string>

#include "desktop/svcwatch/winsvc.h"

namespace svcwatch {

enum : UINT {
  kCmdExit = 2,
  kCmdLaunchManager = 40001,
  kCmdLaunchExplorer = 40002,
  kCmdStart = 40003,
  kCmdStop = 40004,
  kCmdPause = 40005,
  kCmdResume = 40006,
  kCmdRestart = 40007,
  kCmdRunOnStartup = 40008,
};
enum : UINT {
  kIconStopped = 103,
  kIconOther = 104,
  kIconResuming = 105,
  kIconPausing = 106,
  kIconPaused = 107,
  kIconRunning = 108,
  kIconStarting = 109,
  kIconStopping = 110,
};
enum : UINT {
  kStringResuming = 17,
  kStringPausing,
  kStringPaused,
  kStringRunning,
  kStringStarting,
  kStringStopping,
  kStringStopped,
  kStringUnknown,
};

// The monitor's share of the process-wide record.
struct MonitorState {
  // Permissions: start, stop, pause and resume, restart.
  bool canStart = true, canStop = true, canPause = true, canRestart = true;
  // Items as the menu shows them now, 40003 to 40007 (all enabled at first).
  bool enabled[5] = {true, true, true, true, true};
};

struct MonitorView {
  UINT text;  // string number
  UINT icon;
};

// Read-only access: every permission cleared and the five items grayed.
void RevokeControl(MonitorState& state, const std::function<void(UINT id, bool on)>& enable);

// One round: status is the query's answer, null when it failed. Calls
// enable(id, on) for each item whose state changes.
MonitorView MonitorStep(MonitorState& state, const SERVICE_STATUS* status,
                        const std::function<void(UINT id, bool on)>& enable);

}  // namespace svcwatch
