// The service control manager over a scripted systemctl: opening, rights,
// states and accepted controls, start and stop, the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/svcwatch/testing/scriptedsystemctl.h"
#include "desktop/svcwatch/winsvc.h"

using namespace svcwatch;

namespace {

// Calls the service functions directly, without the monitor, while a scripted systemctl supplies
// the units and records each command line. The tests follow a handle from the manager to the
// service and check results together with GetLastError, which is read right after the call that
// failed. Changing the script between calls stands for a service or a right that changes
// meanwhile.
constexpr char16_t kName[] = u"CorvaneEnterpriseService";
constexpr char kUnit[] = "CorvaneEnterpriseService.service";

TEST(WinSvc, OpeningAndRights) {
  svcwatch_testing::ScriptedSystemctl ctl;
  ctl.units[kUnit] = {};
  // Access 0 lacks SC_MANAGER_CONNECT, so the manager is refused before systemctl is run.
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(OpenSCManagerW(u"elsewhere", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(scm, nullptr);
  EXPECT_EQ(OpenServiceW(scm, u"Missing", GENERIC_READ), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  // A name is one unit: never an option or a pattern.
  for (const char16_t* bad : {u"-H", u"a*", u"x/y", u"", u"a\nb"}) {
    EXPECT_EQ(OpenServiceW(scm, bad, GENERIC_READ), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SC_HANDLE full = OpenServiceW(scm, kName, GENERIC_READ | GENERIC_EXECUTE);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(ctl.commands.back(), (std::vector<std::string>{"show", kUnit, "--property=LoadState,ActiveState,CanStop"}));
  // The right to control is asked for at opening only, so this affects the handles opened below
  // and not full.
  ctl.canControl = false;
  EXPECT_EQ(OpenServiceW(scm, kName, GENERIC_READ | GENERIC_EXECUTE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE readOnly = OpenServiceW(scm, kName, GENERIC_READ);
  ASSERT_NE(readOnly, nullptr);
  // Refused by the handle's own flag, before any query or command.
  EXPECT_FALSE(StartServiceW(readOnly, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ControlService(readOnly, SERVICE_CONTROL_STOP, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(OpenServiceW(readOnly, kName, GENERIC_READ));  // a service is no manager
  EXPECT_TRUE(CloseServiceHandle(readOnly));
  // The first close took the handle out of the set of live ones, so the second finds nothing and
  // frees nothing.
  EXPECT_FALSE(CloseServiceHandle(readOnly));
  EXPECT_TRUE(CloseServiceHandle(full));
  EXPECT_TRUE(CloseServiceHandle(scm));
  // Opening the manager runs "--version"; with systemctl broken that fails and no handle is made.
  ctl.broken = true;
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
}

TEST(WinSvc, StatesAndControls) {
  svcwatch_testing::ScriptedSystemctl ctl;
  ctl.units[kUnit] = {};
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE svc = OpenServiceW(scm, kName, GENERIC_READ | GENERIC_EXECUTE);
  ASSERT_NE(svc, nullptr);
  struct Case {
    const char* active;
    bool canStop;
    DWORD state, accepted;
  };
  // Stop is accepted only when running and CanStop is yes, so the pending states give 0 although
  // canStop is true. A state with no counterpart, such as "maintenance", gives state 0 and the
  // query still succeeds.
  const Case cases[] = {
      {"active", true, SERVICE_RUNNING, SERVICE_ACCEPT_STOP},
      {"active", false, SERVICE_RUNNING, 0},
      {"reloading", true, SERVICE_RUNNING, SERVICE_ACCEPT_STOP},
      {"activating", true, SERVICE_START_PENDING, 0},
      {"deactivating", true, SERVICE_STOP_PENDING, 0},
      {"inactive", true, SERVICE_STOPPED, 0},
      {"failed", true, SERVICE_STOPPED, 0},
      {"maintenance", true, 0, 0},
  };
  for (const Case& c : cases) {
    ctl.units[kUnit] = {c.active, c.canStop};
    SERVICE_STATUS s;
    ASSERT_TRUE(QueryServiceStatus(svc, &s)) << c.active;
    EXPECT_EQ(s.dwCurrentState, c.state) << c.active;
    EXPECT_EQ(s.dwControlsAccepted, c.accepted) << c.active;
  }
  ctl.units[kUnit] = {};
  EXPECT_TRUE(StartServiceW(svc, 0, nullptr));
  EXPECT_EQ(ctl.commands.back(), (std::vector<std::string>{"start", "--no-block", "--no-ask-password", kUnit}));
  // The start before it made the scripted unit active, so this one is refused without another
  // command.
  EXPECT_FALSE(StartServiceW(svc, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  // systemd has no pause or continue.
  for (DWORD control : {SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_CONTINUE, 99u}) {
    // This handle may control the service, so the refusal is about the control and not about
    // rights.
    EXPECT_FALSE(ControlService(svc, control, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
  }
  SERVICE_STATUS after;
  EXPECT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &after));
  // The state is queried again after the stop was sent, and the scripted unit stops at once.
  EXPECT_EQ(after.dwCurrentState, SERVICE_STOPPED);
  EXPECT_FALSE(ControlService(svc, SERVICE_CONTROL_STOP, &after));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  // The unit removed meanwhile: the query fails.
  ctl.units.clear();
  EXPECT_FALSE(QueryServiceStatus(svc, &after));
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
}

TEST(WinSvc, TheUnitOfAName) {
  EXPECT_EQ(ServiceUnit(u"CorvaneEnterpriseService"), "CorvaneEnterpriseService.service");
  // The name is turned from UTF-16 into UTF-8: the single unit 00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(ServiceUnit(u"Caf\u00e9"), "Caf\xC3\xA9.service");
}

}  // namespace
