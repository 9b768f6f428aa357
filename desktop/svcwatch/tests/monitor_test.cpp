// The monitor's state table: texts, icons and the service items for every
// state, a failed query, permissions, and what a running service refuses.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "desktop/svcwatch/monitor.h"

using namespace svcwatch;

namespace {

using Changes = std::vector<std::pair<UINT, bool>>;

struct Recorder {
  Changes changes;
  std::function<void(UINT, bool)> fn() {
    return [this](UINT id, bool on) { changes.emplace_back(id, on); };
  }
};

// Items 40003..40007 as Start, Stop, Pause, Resume, Restart.
std::vector<bool> Items(const MonitorState& s) { return std::vector<bool>(s.enabled, s.enabled + 5); }

TEST(Monitor, TheStateTable) {
  struct Case {
    DWORD state;
    DWORD accepted;
    UINT text, icon;
    std::vector<bool> items;
  };
  const DWORD all = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  const Case cases[] = {
      {SERVICE_STOPPED, 0, kStringStopped, kIconStopped, {true, false, false, false, true}},
      {SERVICE_START_PENDING, 0, kStringStarting, kIconStarting, {false, true, false, false, true}},
      {SERVICE_STOP_PENDING, 0, kStringStopping, kIconStopping, {false, false, false, false, true}},
      {SERVICE_RUNNING, all, kStringRunning, kIconRunning, {false, true, true, false, true}},
      {SERVICE_CONTINUE_PENDING, all, kStringResuming, kIconResuming, {false, true, false, false, true}},
      {SERVICE_PAUSE_PENDING, all, kStringPausing, kIconPausing, {false, true, false, false, true}},
      {SERVICE_PAUSED, all, kStringPaused, kIconPaused, {false, true, false, true, true}},
  };
  for (const Case& c : cases) {
    MonitorState s;
    SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, c.state, c.accepted, 0, 0, 0, 0};
    MonitorView v = MonitorStep(s, &st, nullptr);
    EXPECT_EQ(v.text, c.text) << c.state;
    EXPECT_EQ(v.icon, c.icon) << c.state;
    EXPECT_EQ(Items(s), c.items) << c.state;
  }
}

TEST(Monitor, UnknownStatesKeepTheItemsAndFailuresGrayThem) {
  MonitorState s;
  Recorder r;
  SERVICE_STATUS stopped{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  MonitorStep(s, &stopped, r.fn());
  EXPECT_EQ(r.changes, (Changes{{kCmdStop, false}, {kCmdPause, false}, {kCmdResume, false}}));
  r.changes.clear();
  // The same state again touches nothing.
  MonitorStep(s, &stopped, r.fn());
  EXPECT_TRUE(r.changes.empty());
  SERVICE_STATUS odd = stopped;
  odd.dwCurrentState = 0;
  MonitorView v = MonitorStep(s, &odd, r.fn());
  EXPECT_EQ(v.text, kStringUnknown);
  EXPECT_EQ(v.icon, kIconOther);
  EXPECT_TRUE(r.changes.empty());
  v = MonitorStep(s, nullptr, r.fn());
  EXPECT_EQ(v.text, kStringUnknown);
  EXPECT_EQ(v.icon, kIconOther);
  EXPECT_EQ(r.changes, (Changes{{kCmdStart, false}, {kCmdRestart, false}}));
  // A later good query brings them back.
  r.changes.clear();
  MonitorStep(s, &stopped, r.fn());
  EXPECT_EQ(r.changes, (Changes{{kCmdStart, true}, {kCmdRestart, true}}));
}

TEST(Monitor, WhatARunningServiceRefusesStaysGrayed) {
  MonitorState s;
  SERVICE_STATUS running{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
  MonitorStep(s, &running, nullptr);
  EXPECT_FALSE(s.canPause);
  EXPECT_TRUE(s.canStop);
  SERVICE_STATUS paused = running;
  paused.dwCurrentState = SERVICE_PAUSED;
  paused.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  MonitorStep(s, &paused, nullptr);
  EXPECT_EQ(Items(s), (std::vector<bool>{false, true, false, false, true}));  // Resume stays grayed
  running.dwControlsAccepted = 0;
  MonitorStep(s, &running, nullptr);
  EXPECT_EQ(Items(s), (std::vector<bool>{false, false, false, false, true}));
  SERVICE_STATUS starting = running;
  starting.dwCurrentState = SERVICE_START_PENDING;
  MonitorStep(s, &starting, nullptr);
  EXPECT_FALSE(s.enabled[1]);  // Stop stays grayed
}

TEST(Monitor, ReadOnlyAccessGraysEverythingAndStatesStillShow) {
  MonitorState s;
  Recorder r;
  RevokeControl(s, r.fn());
  EXPECT_EQ(r.changes.size(), 5u);
  r.changes.clear();
  for (DWORD state : {SERVICE_STOPPED, SERVICE_RUNNING, SERVICE_PAUSED}) {
    SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, state, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE, 0, 0, 0, 0};
    MonitorView v = MonitorStep(s, &st, r.fn());
    EXPECT_NE(v.text, kStringUnknown);
    EXPECT_EQ(Items(s), std::vector<bool>(5, false));
  }
  EXPECT_TRUE(r.changes.empty());
}

}  // namespace
