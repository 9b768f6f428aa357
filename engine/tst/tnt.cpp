// Platform wrappers: time, processors, locks, paths, host name, sockets and
// the check program.
#include "engine/tst/tnt.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "engine/tst/tdebug.h"

// Each wrapper turns a system call's outcome into the small return codes its callers test, and
// most keep no state between calls. The path search chains three steps: searchpath_nt tries
// candidate names, resolve turns each into a real path, and folder_of reduces that to a folder.
// The check program is started with this process's environment, which is what environ is declared
// for.
extern char** environ;

namespace cor {

int gettimeofday(struct timeval* tp, void*) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tp->tv_sec = ts.tv_sec;
  // Microseconds are cut to whole milliseconds: 123456789 ns gives 123, stored as 123000.
  tp->tv_usec = (ts.tv_nsec / 1000000) * 1000;
  return 0;
}

void sleep(uint32_t seconds) {
  struct timespec ts{static_cast<time_t>(seconds), 0};
  // nanosleep writes the unslept rest back into ts, so a signal 3 s into a 10 s sleep leads to
  // another call for the remaining 7 s.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int ftruncate(int fd, int64_t len) {
  if (len < 0) return 1;
  return ::ftruncate(fd, static_cast<off_t>(len)) == 0 ? 0 : 1;
}

void endprotoent() {}

}  // namespace cor

uint32_t cor_cpucnt_nt() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails when the kernel's mask is larger than cpu_set_t; the count of online processors
  // then stands in, and the result is never below 1.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1;
  }
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

int cor_flock_nt(int fd, uint32_t exclusivef) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return COR_FLOCK_FAILED;
  // The zeroed struct also leaves l_pid at 0, which the F_OFD_ commands require.
  struct flock fl{};
  fl.l_type = exclusivef ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 would mean "to the end and beyond" and reach the share-mode bytes.
  fl.l_len = st.st_size > 0 ? st.st_size : 1;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) return COR_FLOCK_FAILED;
  return 0;
}

namespace {

// The folder part of an absolute path, ending in '/'.
int folder_of(const char* abs, bool is_dir, char* dir) {
  std::string d = abs;
  if (!is_dir) d.erase(d.rfind('/') + 1);
  if (d.empty() || d.back() != '/') d += '/';
  if (d.size() >= 260) return -1;
  memcpy(dir, d.c_str(), d.size() + 1);
  return 0;
}

// realpath follows symbolic links, so the folder reported is that of the link's target, not of the
// link.
int resolve(const std::string& name, char* dir) {
  char buf[PATH_MAX];
  struct stat st;
  if (!realpath(name.c_str(), buf) || stat(buf, &st) != 0) return -1;
  return folder_of(buf, S_ISDIR(st.st_mode), dir);
}

}  // namespace

int searchpath_nt(const char* filename, char* drive, char* dir) {
  drive[0] = 0;
  dir[0] = 0;
  if (!filename || !filename[0]) return -1;
  if (resolve(filename, dir) == 0) return 0;
  const char* path = getenv("PATH");
  if (strchr(filename, '/') || !path) return -1;
  std::string p = path;
  size_t at = 0;
  // The test is <= so that the last entry, which has no colon after it, ends the loop cleanly:
  // "/bin:/usr/bin" (13 characters) gives at = 0, 5, then 14. Empty entries are skipped and do not
  // stand for the current directory.
  while (at <= p.size()) {
    size_t end = p.find(':', at);
    if (end == std::string::npos) end = p.size();
    std::string folder = p.substr(at, end - at);
    if (!folder.empty() && resolve(folder + "/" + filename, dir) == 0) return 0;
    at = end + 1;
  }
  dir[0] = 0;
  return -1;
}

int cor_gethostname_nt(char* namp) {
  char host[260];
  if (gethostname(host, sizeof(host)) != 0) return 0;
  // A truncated host name may come back without a terminator.
  host[sizeof(host) - 1] = 0;
  const char* names[2] = {host, "localhost"};
  for (const char* n : names) {
    struct addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(n, nullptr, &hints, &res) != 0 || !res) continue;
    const char* canon = res->ai_canonname ? res->ai_canonname : n;
    // canon may point into res, so it is copied out before freeaddrinfo.
    snprintf(namp, 260, "%s", canon);
    freeaddrinfo(res);
    return 1;
  }
  return 0;
}

void cor_perror_nt(const char* errstr) {
  // cor_printf may change errno, and perror reads it, so it is saved first and put back.
  int err = errno;
  cor_printf("%s : %s\n", errstr, strerror(err));
  errno = err;
  perror(errstr);
}

int startup_net_nt() { return 0; }

int get_errno_nt() { return errno; }

int fd_isset_nt(int fd, fd_set* set) { return FD_ISSET(fd, set) ? 1 : 0; }

int cor_readsocket_nt(int soc, void* buffer, size_t length) {
  ssize_t n = recv(soc, buffer, length, 0);
  if (n <= 0 && errno == ENOBUFS) return 0;
  return static_cast<int>(n);
}

int64_t cor_writesocketv_nt(int filedes, const struct iovec* iov, int iov_count) {
  constexpr size_t PIECE = 1048576;
  int64_t total = 0;
  for (int i = 0; i < iov_count; i++) {
    const char* p = static_cast<const char*>(iov[i].iov_base);
    size_t left = iov[i].iov_len;
    while (left > 0) {
      // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
      // could end the process. A send may take less than offered, so p and left advance by n, not
      // by the piece size.
      ssize_t n = send(filedes, p, left < PIECE ? left : PIECE, MSG_NOSIGNAL);
      if (n <= 0) return total;
      total += n;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  return total;
}

int cor_exec_corvcheck_nt(const char* const* cmdp) {
  if (!cmdp || !cmdp[0]) return -1;
  // Four entries at most are copied; the fifth stays null and ends the list for posix_spawnp.
  char* argv[5] = {};
  for (int i = 0; i < 4 && cmdp[i]; i++) argv[i] = const_cast<char*>(cmdp[i]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status;
  // A signal can interrupt the wait, and giving up then would leave the child unreaped and its
  // exit code lost.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
