#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tasks/breakhelper/breakhelper.h"

extern char** environ;

bool BreakHelperRebuild(int count, const char* const* pieces, std::string* line) {
  line->clear();
  for (int i = 0; i < count; ++i) {
    const bool blank = std::strchr(pieces[i], ' ') != nullptr;
    if (blank) *line += '"';
    *line += pieces[i];
    if (blank) *line += '"';
    *line += ' ';
    if (line->size() >= static_cast<size_t>(kBreakHelperLineSize)) return false;
  }
  return true;
}

int BreakHelperReadHandle(const char* text) {
  long long v = std::strtoll(text, nullptr, 10);
  return v < 0 || v > 0x7FFFFFFF ? 0 : static_cast<int>(v);
}

namespace {

// The inherited handle names an event only when it is an eventfd: any
// other descriptor (0 included, never a valid handle) fails the wait.
bool IsEvent(int handle) {
  if (handle <= 0 || ::fcntl(handle, F_GETFD) < 0) return false;
  char link[64];
  std::string path = "/proc/self/fd/" + std::to_string(handle);
  ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
  if (n < 0) return false;
  link[n] = 0;
  return std::strcmp(link, "anon_inode:[eventfd]") == 0;
}

void PrintStartFailure(int error, const char* first) {
  if (error == ENOENT) {
    std::printf("The file '%s' was not found.\n", first);
    return;
  }
  char buffer[512];
  const char* text = strerror_r(error, buffer, sizeof buffer);
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && std::strchr(" \t\r\n", s.back()) != nullptr) s.pop_back();
  std::printf("%s\n", s.c_str());
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

// Waits until the event is set (true) or the child ends (false, its status
// in *status); -1 when the wait itself fails.
int WaitEventOrChild(int event, pid_t child, int* status) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (pidfd < 0) return -1;
  pollfd p[2] = {{event, POLLIN, 0}, {pidfd, POLLIN, 0}};
  int rc;
  do rc = ::poll(p, 2, -1);
  while (rc < 0 && errno == EINTR);
  ::close(pidfd);
  if (rc <= 0) return -1;
  // Both signalled: the event first.
  if ((p[0].revents & POLLIN) != 0) return 1;
  if ((p[1].revents & (POLLIN | POLLHUP)) == 0) return -1;
  pid_t r;
  do r = ::waitpid(child, status, 0);
  while (r < 0 && errno == EINTR);
  return r == child ? 0 : -1;
}

void CloseEvent(int event) {
  if (IsEvent(event)) ::close(event);
}

}  // namespace

int BreakHelperMain(int argc, char** argv) {
  if (argc < 3) {
    std::printf("Usage: %s (InheritableEventHandle) (CommandLineToSpawn)\n", argc > 0 ? argv[0] : "");
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const int event = BreakHelperReadHandle(argv[1]);
  std::string line;
  if (!BreakHelperRebuild(argc - 2, argv + 2, &line)) {
    std::printf("The command line to spawn is longer than %d characters.\n", kBreakHelperLineSize - 1);
    CloseEvent(event);
    return kBreakHelperStartFailed;
  }
  // The pieces go to the child as they stand: the rebuilt line's own
  // splitting would drop empty pieces, and so do we; a quote inside a piece
  // stays part of it.
  std::vector<char*> args;
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] != 0) args.push_back(argv[i]);
  args.push_back(nullptr);
  // Our own process group: the Ctrl-Break of a stop reaches only it.
  ::setpgid(0, 0);
  pid_t child = -1;
  int rc = args[0] == nullptr ? ENOENT : ::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    PrintStartFailure(rc, argv[2]);
    CloseEvent(event);
    return kBreakHelperStartFailed;
  }
  int exitCode = 0;
  int status = 0;
  const int woke = IsEvent(event) ? WaitEventOrChild(event, child, &status) : -1;
  if (woke == 1) {
    // The helper outlives its own Ctrl-Break to wait for the child.
    ::signal(SIGQUIT, SIG_IGN);
    ::kill(0, SIGQUIT);
    pid_t r;
    do r = ::waitpid(child, &status, 0);
    while (r < 0 && errno == EINTR);
  } else if (woke == 0) {
    exitCode = ExitCodeOf(status);
  }
  CloseEvent(event);
  return exitCode;
}
