/*
 * Decides, call by call, whether a physical transfer goes ahead, fails or ends the process.
 * iofault_arm stores a plan in one process-wide state, and iofault_hook matches calls against it
 * under io_mu, counting until the planned call is reached. A true return means *result stands for
 * the transfer, while false lets the caller do it. The crash faults end the process with
 * IOF_CRASH_EXIT, which crash_fork, running the scenario in a child, hands back to the test.
 */
#include "engine/tst/harness/iofault.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

namespace {

struct IoState {
  IoPlan plan;
  bool armed = false;
  bool log = false;
  uint64_t counts[IOF_KINDS] = {};
  uint64_t faulted = 0;
  std::vector<IoEvent> events;
};

IoState& state() {
  static IoState s;
  return s;
}

// The engine's threads do I/O while a test arms or reads the plan. A plan's
// action runs without it: it may do I/O, or wait for threads that do.
std::mutex& io_mu() {
  static std::mutex m;
  return m;
}

}  // namespace

void iofault_arm(const IoPlan& plan, bool log) {
  std::lock_guard<std::mutex> g(io_mu());
  IoState& s = state();
  // Counts, log and fault total start from zero with each plan.
  s = IoState{};
  s.plan = plan;
  s.armed = true;
  s.log = log;
}

void iofault_disarm() {
  std::lock_guard<std::mutex> g(io_mu());
  state() = IoState{};
}

uint64_t iofault_count(int op) {
  std::lock_guard<std::mutex> g(io_mu());
  return op >= 0 && op < IOF_KINDS ? state().counts[op] : 0;
}

uint64_t iofault_faulted() {
  std::lock_guard<std::mutex> g(io_mu());
  return state().faulted;
}

// Takes no lock and refers to the live list, which iofault_arm and iofault_disarm empty.
const std::vector<IoEvent>& iofault_log() { return state().events; }

bool iofault_hook(int op, int fd, const void* buf, size_t nbytes, int64_t offset, ssize_t* result) {
  std::unique_lock<std::mutex> g(io_mu());
  IoState& s = state();
  if (!s.armed || op < 0 || op >= IOF_KINDS) return false;
  // Logged ahead of the plan's filters, so calls that do not match are recorded too.
  if (s.log) s.events.push_back(IoEvent{op, fd, offset, nbytes});
  const IoPlan& p = s.plan;
  if (op != p.op || (p.fd >= 0 && fd != p.fd) || (p.offset >= 0 && offset != p.offset) ||
      (p.nbytes != 0 && nbytes != p.nbytes))
    return false;
  uint64_t n = ++s.counts[op];
  // With at = 3 and times = 2, matching calls 3 and 4 are faulted and call 5 goes through.
  if (p.at == 0 || n < p.at || (p.times != 0 && n >= p.at + p.times)) return false;
  s.faulted++;
  if (p.action) {
    // The action may do I/O of its own: it is not counted.
    std::function<void()> act = p.action;
    // While the action runs, calls from other threads also pass uncounted and unlogged.
    s.armed = false;
    g.unlock();
    act();
    g.lock();
    s.armed = true;
  }
  switch (p.fault) {
    case IoFault::none:
      return false;
    case IoFault::crash:
      _exit(IOF_CRASH_EXIT);
    case IoFault::crash_after: {
      ssize_t r = op == IOF_WRITE      ? ::pwrite(fd, buf, nbytes, offset)
                  : op == IOF_READ     ? ::pread(fd, const_cast<void*>(buf), nbytes, offset)
                  : op == IOF_TRUNCATE ? ftruncate(fd, offset)
                                       : fsync(fd);
      (void)r;
      _exit(IOF_CRASH_EXIT);
    }
    case IoFault::eio:
      errno = EIO;
      *result = -1;
      return true;
    case IoFault::enospc:
      errno = ENOSPC;
      *result = -1;
      return true;
    case IoFault::torn: {
      size_t k = p.partial_bytes < nbytes ? p.partial_bytes : nbytes;
      if (op == IOF_WRITE) (void)!::pwrite(fd, buf, k, offset);
      _exit(IOF_CRASH_EXIT);
    }
    case IoFault::partial: {
      size_t k = p.partial_bytes < nbytes ? p.partial_bytes : nbytes;
      // Flushes and truncations have no byte count to shorten, so they proceed, though already
      // counted as faulted.
      if (op >= IOF_FLUSH) return false;
      *result = op == IOF_WRITE ? ::pwrite(fd, buf, k, offset) : ::pread(fd, const_cast<void*>(buf), k, offset);
      return true;
    }
  }
  return false;
}

int crash_fork(const std::function<void()>& scenario) {
  // Empties the stdio buffers first, or the child could write the same pending output again.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    scenario();
    // _exit skips the exit handlers and stream flushes inherited from the parent.
    _exit(0);
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A child killed by SIGKILL gives 128 + 9 = 137.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

bool make_sparse(const std::string& path, int64_t bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd < 0) return false;
  // The file is opened without O_TRUNC, so existing data below `bytes` stays.
  bool ok = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  close(fd);
  return ok;
}

int64_t disk_usage(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_blocks) * 512;
}
