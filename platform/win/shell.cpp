// The desktop's opener and ShellExecuteA.
#include "platform/win/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

class XdgOpener final : public COpenerServiceA {
 public:
  bool Open(const std::string& target) override {
    if (target.empty()) return false;
    char opener[] = "xdg-open";
    std::string arg = target;
    if (arg[0] == '-') arg.insert(0, "./");
    char* argv[] = {opener, arg.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;
    // Reaped aside: the GUI thread never waits for a browser.
    std::thread([pid] {
      int status;
      waitpid(pid, &status, 0);
    }).detach();
    return true;
  }
};

XdgOpener g_xdg;
std::atomic<COpenerServiceA*> g_opener{nullptr};

}  // namespace

COpenerServiceA* AfxSetOpenerService(COpenerServiceA* service) { return g_opener.exchange(service); }

bool AfxOpenWithDesktop(const std::string& target) {
  COpenerServiceA* s = g_opener.load();
  return (s != nullptr ? s : &g_xdg)->Open(target);
}

HINSTANCE ShellExecuteA(HWND, const char* verb, const char* file, const char*, const char*, int) {
  auto code = [](intptr_t value) { return reinterpret_cast<HINSTANCE>(value); };
  if (verb != nullptr && strcmp(verb, "open") != 0) return code(SE_ERR_NOASSOC);
  if (file == nullptr || *file == 0) return code(SE_ERR_FNF);
  return AfxOpenWithDesktop(file) ? code(42) : code(SE_ERR_NOASSOC);
}
