// The service control manager over systemctl.
#include "desktop/svcwatch/winsvc.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>

#include "platform/afx/afxproc.h"
#include "platform/afx/afxstr.h"
#include "platform/afx/afxsync.h"

namespace svcwatch {

// Offers the service control calls on top of the systemctl command. A caller opens the manager,
// opens a service through it, and then queries, starts or stops by that handle; each step goes
// through a replaceable runner. Handles are pointers kept in a set, and a call checks the set
// before it looks into one. The runner and the set share one lock, which is not held while
// systemctl runs.
struct ScHandle {
  bool manager;
  std::string unit;  // a service's
  bool execute = false;
};

namespace {

// One value per thread, so a failure on the monitor thread does not overwrite what another thread
// is about to read. Success does not reset it.
thread_local DWORD t_error = 0;

// Returns FALSE so that a BOOL function can record the error and leave in one statement; those
// returning a handle call it and return null themselves.
BOOL Fail(DWORD error) {
  t_error = error;
  return FALSE;
}

// systemctl's output through a pipe, read to its end.
int RunSystemctl(const std::vector<std::string>& args, std::string& out) {
  int readEnd, writeEnd;
  if (!AfxCreatePipe(readEnd, writeEnd)) return -1;
  std::vector<CString> argv{CString(access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl" : "systemctl")};
  for (const std::string& a : args) argv.emplace_back(a.c_str());
  CChildProcess child;
  bool started = child.Start(argv, -1, writeEnd, -1);
  // The parent's copy must go before the reading starts, or read would never see the end of the
  // pipe.
  close(writeEnd);
  if (!started) {
    close(readEnd);
    return -1;
  }
  char buffer[4096];
  // Reading goes on past the limit so that systemctl never blocks on a full pipe. The size is
  // tested before appending, so out can reach 65535 + 4096 = 69631 bytes.
  for (;;) {
    ssize_t n = read(readEnd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A unit's properties are a few lines; more is not ours to keep.
    if (out.size() < 65536) out.append(buffer, static_cast<size_t>(n));
  }
  close(readEnd);
  child.Wait(INFINITE);
  return static_cast<int>(child.GetExitCode());
}

ServiceRunner DefaultRunner() { return ServiceRunner{RunSystemctl, [] { return geteuid() == 0; }}; }

std::mutex g_lock;
ServiceRunner g_runner = DefaultRunner();
std::set<ScHandle*> g_handles;  // under g_lock

// Returns a copy, so the lock is free again before the command runs and a slow systemctl does not
// hold up other threads' handle checks.
ServiceRunner Runner() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_runner;
}

bool Live(SC_HANDLE h, bool manager) {
  std::lock_guard<std::mutex> g(g_lock);
  // The order matters: manager is read only after the pointer was found in the set, so a closed or
  // foreign pointer is never followed. It also keeps a service from passing for the manager, and
  // the reverse.
  return h != nullptr && g_handles.count(h) != 0 && h->manager == manager;
}

SC_HANDLE Enter(std::unique_ptr<ScHandle> h) {
  std::lock_guard<std::mutex> g(g_lock);
  // Inserted while h still owns the object, so it is freed if the insertion throws; only then is
  // ownership given up.
  g_handles.insert(h.get());
  return h.release();
}

// The properties of `systemctl show`, "Name=value" a line.
std::string Property(const std::string& text, const char* name) {
  std::string key = std::string(name) + "=";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // Compared at the start of a line only, so a name cannot match inside a longer one. In
    // "LoadState=loaded\nActiveState=active" the second line starts at 17, and the value is the 6
    // characters from 29.
    if (text.compare(at, key.size(), key) == 0) return text.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  // A missing property and an empty one look the same to the callers.
  return "";
}

// Success means only that systemctl answered. It also answers for a unit it does not know, which
// is why callers test LoadState as well.
bool Show(const std::string& unit, std::string& out) {
  return Runner().run({"show", unit, "--property=LoadState,ActiveState,CanStop"}, out) == 0;
}

}  // namespace

ServiceRunner SetServiceRunner(ServiceRunner runner) {
  // A runner lacking either function is replaced by the default, so an empty one restores normal
  // operation. The swap hands back the previous runner for the caller to reinstate.
  if (!runner.run || !runner.canControl) runner = DefaultRunner();
  std::lock_guard<std::mutex> g(g_lock);
  std::swap(runner, g_runner);
  return runner;
}

DWORD GetLastError() { return t_error; }

std::string ServiceUnit(const char16_t* name) {
  // A null name counts as empty and gives ".service"; OpenServiceW turns both away before it gets
  // here.
  return AfxUtf8FromUtf16(name != nullptr ? std::u16string_view(name) : std::u16string_view()) + ".service";
}

SC_HANDLE OpenSCManagerW(const char16_t* machine, const char16_t*, DWORD access) {
  if ((access & SC_MANAGER_CONNECT) == 0 || (machine != nullptr && *machine != 0)) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::string out;
  // Asks for the version just to learn whether systemctl can be run; the output is ignored.
  if (Runner().run({"--version"}, out) != 0) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return Enter(std::make_unique<ScHandle>(ScHandle{true, ""}));
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, const char16_t* name, DWORD access) {
  if (!Live(manager, true)) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (name == nullptr || *name == 0) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A name is one unit, never an option or a pattern of systemctl.
  for (const char16_t* c = name; *c != 0; ++c) {
    // A dash is refused only in front, where it would read as an option: "-H" fails, "a-b" passes.
    // The test against 0x20 catches line breaks and other control characters.
    if (*c == u'/' || *c == u'*' || *c == u'?' || *c == u'[' || *c < 0x20 || (c == name && *c == u'-')) {
      Fail(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  std::string unit = ServiceUnit(name), out;
  if (!Show(unit, out) || Property(out, "LoadState") != "loaded") {
    Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  bool execute = (access & GENERIC_EXECUTE) != 0;
  // Checked once, here. The result is kept in the handle, and start and stop go by that flag
  // alone.
  if (execute && !Runner().canControl()) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return Enter(std::make_unique<ScHandle>(ScHandle{false, unit, execute}));
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  std::lock_guard<std::mutex> g(g_lock);
  // Erasing is also the test for a live handle, so of two closes only one gets to free it.
  if (handle == nullptr || g_handles.erase(handle) == 0) return Fail(ERROR_INVALID_HANDLE);
  std::unique_ptr<ScHandle> gone(handle);
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  if (!Live(service, false) || status == nullptr) return Fail(ERROR_INVALID_HANDLE);
  std::string out;
  if (!Show(service->unit, out) || Property(out, "LoadState") != "loaded") return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  std::string active = Property(out, "ActiveState");
  // Starts as zeros, so an ActiveState not listed below leaves state 0 while the call still
  // returns TRUE. The caller's status is written only once everything has succeeded.
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  if (active == "active" || active == "reloading") s.dwCurrentState = SERVICE_RUNNING;
  else if (active == "activating") s.dwCurrentState = SERVICE_START_PENDING;
  else if (active == "deactivating") s.dwCurrentState = SERVICE_STOP_PENDING;
  else if (active == "inactive" || active == "failed") s.dwCurrentState = SERVICE_STOPPED;
  if (s.dwCurrentState == SERVICE_RUNNING && Property(out, "CanStop") == "yes")
    s.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  *status = s;
  return TRUE;
}

BOOL StartServiceW(SC_HANDLE service, DWORD, const char16_t**) {
  if (!Live(service, false)) return Fail(ERROR_INVALID_HANDLE);
  if (!service->execute) return Fail(ERROR_ACCESS_DENIED);
  SERVICE_STATUS s;
  // Only a state known to be running stops the request. If the query fails, or the unit is still
  // activating, the start is sent anyway.
  if (QueryServiceStatus(service, &s) && s.dwCurrentState == SERVICE_RUNNING)
    return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  std::string out;
  // With --no-block systemctl returns once the job is queued, so TRUE means accepted, not yet
  // running. --no-ask-password keeps it from waiting for a password.
  if (Runner().run({"start", "--no-block", "--no-ask-password", service->unit}, out) != 0)
    return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
  if (!Live(service, false)) return Fail(ERROR_INVALID_HANDLE);
  // Tested before the rights, so an unsupported control gets the same error on a read-only handle.
  if (control != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL);
  if (!service->execute) return Fail(ERROR_ACCESS_DENIED);
  SERVICE_STATUS s{};
  if (QueryServiceStatus(service, &s) && s.dwCurrentState == SERVICE_STOPPED) {
    // The status is filled in although the call fails, so the caller sees that the service is
    // stopped.
    if (status != nullptr) *status = s;
    return Fail(ERROR_SERVICE_NOT_ACTIVE);
  }
  std::string out;
  if (Runner().run({"stop", "--no-block", "--no-ask-password", service->unit}, out) != 0)
    return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  // The stop is only queued, so this may still show the service running or stopping. If the query
  // fails, status is left as it was and the call still returns TRUE.
  if (status != nullptr && QueryServiceStatus(service, &s)) *status = s;
  return TRUE;
}

}  // namespace svcwatch
