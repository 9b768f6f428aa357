// Status reports to systemd and the unit's install and removal.
#include "talvo/launcher/svchost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/registry/registry.h"

namespace talvo_launcher {

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
bool g_serviceMode = false;
SvcState g_state = SvcState::StartPending;
int g_checkPoint = 0;

// systemctl by default; tests record instead.
int runSystemctl(const std::vector<std::string>& args, std::string& out) {
  if (hooks().runCommand) return hooks().runCommand(args, out);
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  char buf[256];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int fail(const LauncherKind& kind, const std::string& step, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", kind.programName, step.c_str(), why.c_str());
  return 1;
}

std::string unitPath(const LauncherKind& kind) {
  return hooks().unitFolder + "/" + kind.serviceName + ".service";
}

std::string programPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool writeFile(const std::string& path, const std::string& text, mode_t mode) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  close(fd);
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  int saved = errno;
  unlink(tmp.c_str());
  errno = saved;
  return false;
}

std::string registryError(LONG rc) {
  return rc == ERROR_ACCESS_DENIED ? "access denied (the machine's registry needs the superuser)"
                                   : "registry error " + std::to_string(rc);
}

}  // namespace

void svcSetServiceMode(bool on) {
  std::lock_guard<std::mutex> g(g_lock);
  g_serviceMode = on;
  g_state = SvcState::StartPending;
  g_checkPoint = 0;
}

bool svcServiceMode() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_serviceMode;
}

bool svcHasNotifySocket() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket && *socket;
}

bool svcReport(SvcState state, int exitCode, int waitHintMs) {
  std::lock_guard<std::mutex> g(g_lock);
  g_state = state;
  g_changed.notify_all();
  if (!g_serviceMode) return true;
  std::string text;
  switch (state) {
    case SvcState::StartPending:
    case SvcState::StopPending:
      ++g_checkPoint;
      if (state == SvcState::StartPending) {
        text = "STATUS=START_PENDING checkpoint=" + std::to_string(g_checkPoint) +
               "\nEXTEND_TIMEOUT_USEC=" + std::to_string(static_cast<long long>(waitHintMs) * 1000);
      } else {
        text = "STOPPING=1";
      }
      break;
    case SvcState::Running:
      g_checkPoint = 0;
      text = "READY=1";
      break;
    case SvcState::Stopped:
      g_checkPoint = 0;
      text = "STATUS=STOPPED " + std::to_string(exitCode);
      break;
  }
  return sd_notify(0, text.c_str()) > 0;
}

SvcState svcState() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_state;
}

bool svcWaitPastStart() {
  std::unique_lock<std::mutex> g(g_lock);
  g_changed.wait(g, [] { return g_state != SvcState::StartPending; });
  return g_state == SvcState::Running;
}

std::vector<std::string> svcParameters() {
  std::vector<std::string> out;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParametersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  char buf[1025] = {};
  DWORD size = 1024, type = 0;
  LONG rc = RegQueryValueEx(key, kParametersValue, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return out;
  std::string text(buf, strnlen(buf, size));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string unitText(const LauncherKind& kind, const std::string& program) {
  return std::string("[Unit]\nDescription=") + kind.displayName +
         "\nAfter=network.target\n\n[Service]\nType=notify\nExecStart=" + program +
         "\nTimeoutStartSec=120\n\n[Install]\nWantedBy=multi-user.target\n";
}

int svcInstall(const LauncherKind& kind, const std::vector<std::string>& args) {
  std::string unit = unitPath(kind);
  if (!writeFile(unit, unitText(kind, programPath()), 0644)) {
    return fail(kind, "cannot write " + unit, std::strerror(errno));
  }
  HKEY key = nullptr;
  DWORD disposition = 0;
  char keyClass[] = "LocalSystem";
  LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, kParametersKey, 0, keyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &key, &disposition);
  if (rc == ERROR_SUCCESS) {
    std::string joined;
    for (size_t i = 0; i < args.size(); ++i) joined += (i ? "\n" : "") + args[i];
    rc = RegSetValueEx(key, kParametersValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(joined.c_str()),
                       static_cast<DWORD>(joined.size() + 1));
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) return fail(kind, "cannot store the parameters", registryError(rc));
  // The credential check of the service's users (talvoutil) asks PAM for this service.
  std::string pam = hooks().pamFolder + "/corvane-talvo";
  if (access(pam.c_str(), F_OK) != 0 &&
      !writeFile(pam, "# The remote administration service's logins.\n@include common-auth\n@include common-account\n",
                 0644)) {
    return fail(kind, "cannot write " + pam, std::strerror(errno));
  }
  for (const char* step : {"daemon-reload", "enable"}) {
    std::string out;
    std::vector<std::string> cmd = {"systemctl", step};
    if (std::string(step) == "enable") cmd.push_back(std::string(kind.serviceName) + ".service");
    if (runSystemctl(cmd, out) != 0) return fail(kind, std::string("systemctl ") + step, "failed");
  }
  return 0;
}

int svcRemove(const LauncherKind& kind) {
  std::string service = std::string(kind.serviceName) + ".service", out;
  if (runSystemctl({"systemctl", "stop", service}, out) != 0) return fail(kind, "systemctl stop", "failed");
  for (;;) {
    out.clear();
    runSystemctl({"systemctl", "is-active", service}, out);
    if (out.rfind("deactivating", 0) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(hooks().removePollMs));
  }
  out.clear();
  if (runSystemctl({"systemctl", "disable", service}, out) != 0) return fail(kind, "systemctl disable", "failed");
  std::string unit = unitPath(kind);
  if (unlink(unit.c_str()) != 0 && errno != ENOENT) return fail(kind, "cannot delete " + unit, std::strerror(errno));
  out.clear();
  if (runSystemctl({"systemctl", "daemon-reload"}, out) != 0) return fail(kind, "systemctl daemon-reload", "failed");
  LONG rc = RegDeleteKey(HKEY_LOCAL_MACHINE, kParametersKey);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    return fail(kind, "cannot delete the parameters", registryError(rc));
  }
  return 0;
}

}  // namespace talvo_launcher
