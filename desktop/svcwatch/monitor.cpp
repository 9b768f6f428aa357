// One round of the monitor: the state table.
#include "desktop/svcwatch/monitor.h"

namespace svcwatch {

namespace {

// on: enabled when its permission holds; off: grayed; keep: unchanged.
enum Cell { off, on, keep };

struct Row {
  DWORD state;
  UINT text, icon;
  Cell items[5];  // Start, Stop, Pause, Resume, Restart
};

constexpr Row kRows[] = {
    {SERVICE_STOPPED, kStringStopped, kIconStopped, {on, off, off, off, on}},
    {SERVICE_START_PENDING, kStringStarting, kIconStarting, {off, on, off, off, on}},
    {SERVICE_STOP_PENDING, kStringStopping, kIconStopping, {off, off, off, off, on}},
    {SERVICE_RUNNING, kStringRunning, kIconRunning, {off, on, on, off, on}},
    {SERVICE_CONTINUE_PENDING, kStringResuming, kIconResuming, {off, on, off, off, on}},
    {SERVICE_PAUSE_PENDING, kStringPausing, kIconPausing, {off, on, off, off, on}},
    {SERVICE_PAUSED, kStringPaused, kIconPaused, {off, on, off, on, on}},
};
constexpr Row kOther{0, kStringUnknown, kIconOther, {keep, keep, keep, keep, keep}};
constexpr Row kFailed{0, kStringUnknown, kIconOther, {off, off, off, off, off}};

bool Permitted(const MonitorState& s, int item) {
  switch (item) {
    case 0: return s.canStart;
    case 1: return s.canStop;
    case 2: case 3: return s.canPause;
    default: return s.canRestart;
  }
}

void Set(MonitorState& s, int item, bool on, const std::function<void(UINT, bool)>& enable) {
  if (s.enabled[item] == on) return;
  s.enabled[item] = on;
  if (enable) enable(kCmdStart + static_cast<UINT>(item), on);
}

}  // namespace

void RevokeControl(MonitorState& state, const std::function<void(UINT, bool)>& enable) {
  state.canStart = state.canStop = state.canPause = state.canRestart = false;
  for (int i = 0; i < 5; ++i) Set(state, i, false, enable);
}

MonitorView MonitorStep(MonitorState& state, const SERVICE_STATUS* status,
                        const std::function<void(UINT, bool)>& enable) {
  if (status != nullptr && status->dwCurrentState == SERVICE_RUNNING) {
    // Cleared for good: what a running service does not accept now it will
    // not accept later.
    if ((status->dwControlsAccepted & SERVICE_ACCEPT_STOP) == 0) {
      state.canStop = false;
      Set(state, 1, false, enable);
    }
    if ((status->dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) == 0) {
      state.canPause = false;
      Set(state, 2, false, enable);
      Set(state, 3, false, enable);
    }
  }
  const Row* row = &kFailed;
  if (status != nullptr) {
    row = &kOther;
    for (const Row& r : kRows)
      if (r.state == status->dwCurrentState) row = &r;
  }
  for (int i = 0; i < 5; ++i) {
    if (row->items[i] == keep) continue;
    Set(state, i, row->items[i] == on && Permitted(state, i), enable);
  }
  return MonitorView{row->text, row->icon};
}

}  // namespace svcwatch
