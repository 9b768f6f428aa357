// The service control manager as svcwatch calls it, over systemd: a
// service named N is the system unit "N.service" (as the launchers and
// skarvel install theirs), its state read with `systemctl show` and
// changed with `systemctl start` and `stop` (never asking for a password).
// systemd has no pause or continue: no service accepts them here.
//
// Rights: GENERIC_EXECUTE (start, stop) needs the superuser, since systemd
// lets only it (or what polkit allows, which is not asked) control a system
// unit; anyone may read. The commands run through a runner that tests
// replace (svcwatch_testing's scripted systemctl).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/afx/afxtypes.h"

namespace svcwatch {

struct ScHandle;
using SC_HANDLE = ScHandle*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD GENERIC_READ = 0x80000000u, GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD SERVICE_STOPPED = 1, SERVICE_START_PENDING = 2, SERVICE_STOP_PENDING = 3, SERVICE_RUNNING = 4,
                SERVICE_CONTINUE_PENDING = 5, SERVICE_PAUSE_PENDING = 6, SERVICE_PAUSED = 7;
constexpr DWORD SERVICE_ACCEPT_STOP = 0x1, SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;
constexpr DWORD SERVICE_CONTROL_STOP = 1, SERVICE_CONTROL_PAUSE = 2, SERVICE_CONTROL_CONTINUE = 3;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD ERROR_ACCESS_DENIED = 5, ERROR_INVALID_HANDLE = 6, ERROR_INVALID_PARAMETER = 87,
                ERROR_INVALID_SERVICE_CONTROL = 1052, ERROR_SERVICE_REQUEST_TIMEOUT = 1053,
                ERROR_SERVICE_DOES_NOT_EXIST = 1060, ERROR_SERVICE_NOT_ACTIVE = 1062,
                ERROR_SERVICE_ALREADY_RUNNING = 1056;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;  // 0 for a state systemd names that has no counterpart
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};

// Runs systemctl with the arguments; its exit code (-1: it could not run)
// and its standard output. `CanControl` tells whether the caller may start
// and stop system units.
struct ServiceRunner {
  std::function<int(const std::vector<std::string>& args, std::string& out)> run;
  std::function<bool()> canControl;
};
// Returns the previous runner; an empty one installs the default
// (/usr/bin/systemctl or $PATH's, the effective user being 0).
ServiceRunner SetServiceRunner(ServiceRunner runner);

// The calling thread's last error of these calls.
DWORD GetLastError();

// Null (ERROR_ACCESS_DENIED) without SC_MANAGER_CONNECT, for a machine
// other than the local one, or when systemctl cannot run.
SC_HANDLE OpenSCManagerW(const char16_t* machine, const char16_t* database, DWORD access);
// Null with ERROR_SERVICE_DOES_NOT_EXIST when systemd knows no such unit,
// ERROR_ACCESS_DENIED when GENERIC_EXECUTE is asked and not granted.
SC_HANDLE OpenServiceW(SC_HANDLE manager, const char16_t* name, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);
// From ActiveState and CanStop: active and reloading RUNNING, activating
// START_PENDING, deactivating STOP_PENDING, inactive and failed STOPPED,
// anything else 0. SERVICE_ACCEPT_STOP while running and CanStop says so.
// FALSE when the unit cannot be read (or is gone).
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// systemctl start (no arguments passed on); FALSE with
// ERROR_SERVICE_ALREADY_RUNNING for a running service, ERROR_ACCESS_DENIED
// without the execute right, ERROR_SERVICE_REQUEST_TIMEOUT when it fails.
BOOL StartServiceW(SC_HANDLE service, DWORD argc, const char16_t** argv);
// SERVICE_CONTROL_STOP: systemctl stop (ERROR_SERVICE_NOT_ACTIVE when it is
// not running); pause and continue: ERROR_INVALID_SERVICE_CONTROL. The
// status after the control in *status.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);

// The unit a service name (UTF-16, as WCHAR texts are here) stands for:
// its UTF-8 form + ".service".
std::string ServiceUnit(const char16_t* name);

}  // namespace svcwatch
