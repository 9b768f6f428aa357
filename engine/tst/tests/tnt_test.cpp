/*
 * Checks the platform wrappers against the running system, comparing their results with what
 * direct system calls, child processes and real sockets report. The tests share no variables, so
 * they can run in any order; those that need files make them in a temporary directory of their
 * own. The lock tests open the same path several times through one helper, because conflicts are
 * expected between separate opens, within a process as well as between two. Failure values differ
 * by wrapper: a refused lock gives -1009, a failed truncation 1, a failed path search or program
 * run -1.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "engine/tst/tnt.h"

namespace {

TEST(Platform, ProcessorsByAffinity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  // The count follows the affinity mask, not the installed processors: limited to 2 of 8, the
  // answer must be 2.
  EXPECT_EQ(cor_cpucnt_nt(), static_cast<uint32_t>(CPU_COUNT(&set)));
}

// Every call makes a new open file description, so two results for one path can hold conflicting
// locks.
int open_rw(const std::string& p) { return open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

TEST(Platform, WholeFileLockBetweenDescriptions) {
  TempDir dir;
  std::string f = dir.file("locked");
  // An empty file has no bytes to lock, so the whole table runs on one first, then on a file of
  // ten bytes.
  for (bool empty : {true, false}) {
    int a = open_rw(f), b = open_rw(f);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    if (!empty) {
      ASSERT_EQ(write(a, "0123456789", 10), 10);
    }
    struct Case {
      uint32_t first, second;
      // Mode 0 is shared and 1 exclusive: only the pair 0, 0 can be held together.
      int result;
    } cases[] = {{0, 0, 0}, {0, 1, -1009}, {1, 0, -1009}, {1, 1, -1009}};
    for (const auto& c : cases) {
      int x = open_rw(f), y = open_rw(f);
      EXPECT_EQ(cor_flock_nt(x, c.first), 0);
      EXPECT_EQ(cor_flock_nt(y, c.second), c.result) << c.first << c.second << " empty=" << empty;
      // Closing another descriptor of the same file keeps the lock.
      close(open_rw(f));
      // Exclusive is refused even after the pair 0, 0, which shows that the close above released
      // nothing.
      int z = open_rw(f);
      EXPECT_EQ(cor_flock_nt(z, 1), -1009);
      close(z);
      close(x);
      close(y);
    }
    close(a);
    close(b);
    ASSERT_EQ(unlink(f.c_str()), 0);
  }
  EXPECT_EQ(cor_flock_nt(-1, 1), -1009);
}

TEST(Platform, WholeFileLockAcrossFork) {
  TempDir dir;
  std::string f = dir.file("locked");
  int fd = open_rw(f);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  int toparent[2], tochild[2];
  ASSERT_EQ(pipe(toparent), 0);
  ASSERT_EQ(pipe(tochild), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int c = open_rw(f);
    // The child reports its result, then blocks on the second pipe, so it still holds the lock
    // while the parent tries.
    char r = cor_flock_nt(c, 1) == 0 ? 'y' : 'n';
    (void)!write(toparent[1], &r, 1);
    (void)!read(tochild[0], &r, 1);
    // Leaves without running the exit handlers or flushing the buffers copied from the parent.
    _exit(0);
  }
  char r;
  ASSERT_EQ(read(toparent[0], &r, 1), 1);
  EXPECT_EQ(r, 'y');
  EXPECT_EQ(cor_flock_nt(fd, 0), -1009);  // the child holds it
  (void)!write(tochild[1], "x", 1);
  int st;
  waitpid(pid, &st, 0);
  EXPECT_EQ(cor_flock_nt(fd, 1), 0);  // gone with the child
  close(fd);
  for (int p : {toparent[0], toparent[1], tochild[0], tochild[1]}) close(p);
}

TEST(Platform, TruncateAndPathSearch) {
  TempDir dir;
  std::string f = dir.file("t");
  int fd = open_rw(f);
  EXPECT_EQ(cor::ftruncate(fd, 5 << 20), 0);
  struct stat st;
  fstat(fd, &st);
  EXPECT_EQ(st.st_size, 5 << 20);
  EXPECT_EQ(cor::ftruncate(fd, -1), 1);
  EXPECT_EQ(cor::ftruncate(-1, 0), 1);
  close(fd);

  char drive[4], folder[260];
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(searchpath_nt(f.c_str(), drive, folder), 0);
  EXPECT_EQ(std::string(folder), std::string(real) + "/");
  EXPECT_STREQ(drive, "");
  EXPECT_EQ(searchpath_nt(dir.path().c_str(), drive, folder), 0);  // a folder is its own
  EXPECT_EQ(std::string(folder), std::string(real) + "/");
  EXPECT_EQ(searchpath_nt("sh", drive, folder), 0);  // along PATH
  EXPECT_EQ(folder[0], '/');
  // The folder still holds the result of the search before, so the empty string below shows that a
  // failure clears it.
  EXPECT_EQ(searchpath_nt(dir.file("missing").c_str(), drive, folder), -1);
  EXPECT_STREQ(folder, "");
}

TEST(Platform, CheckProgramRunsWithoutShell) {
  // With -c, the shell takes the next argument as $0, so the exit status is 7.
  const char* code[] = {"sh", "-c", "exit $0", "7"};
  EXPECT_EQ(cor_exec_corvcheck_nt(code), 7);
  // Shell text in an argument stays an argument.
  const char* literal[] = {"test", "x; exit 5", "=", "x; exit 5"};
  EXPECT_EQ(cor_exec_corvcheck_nt(literal), 0);
  const char* differ[] = {"test", "a", "=", "b"};
  EXPECT_EQ(cor_exec_corvcheck_nt(differ), 1);
  const char* missing[] = {"/nonexistent/corvcheck", "a", "b", "c"};
  EXPECT_EQ(cor_exec_corvcheck_nt(missing), -1);
  // A program ended by a signal has no exit status and gives -1, as one that cannot be started
  // does.
  const char* killed[] = {"sh", "-c", "kill -9 $$", "x"};
  EXPECT_EQ(cor_exec_corvcheck_nt(killed), -1);
}

TEST(Platform, SocketWrappers) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string a = "hello ", b(3000, 'x');
  struct iovec iov[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
  EXPECT_EQ(cor_writesocketv_nt(sv[0], iov, 2), static_cast<int64_t>(a.size() + b.size()));
  std::string got;
  char buf[1024];
  // The 3006 bytes need at least three reads of up to 1024, and a stream may return fewer at a
  // time.
  while (got.size() < a.size() + b.size()) {
    int n = cor_readsocket_nt(sv[1], buf, sizeof(buf));
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, a + b);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(sv[1], &set);
  EXPECT_EQ(fd_isset_nt(sv[1], &set), 1);
  EXPECT_EQ(fd_isset_nt(sv[0], &set), 0);
  close(sv[1]);
  // The peer is gone: the send fails and the total so far comes back.
  EXPECT_EQ(cor_writesocketv_nt(sv[0], iov, 1), 0);
  close(sv[0]);
  EXPECT_EQ(startup_net_nt(), 0);
  cor::endprotoent();
}

TEST(Platform, SystemErrorText) {
  errno = ENOENT;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  cor_perror_nt("open db.N00");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // Standard output has a space before the colon, standard error has none.
  EXPECT_NE(out.find("open db.N00 : No such file or directory"), std::string::npos) << out;
  EXPECT_NE(err.find("open db.N00: No such file or directory"), std::string::npos) << err;
  errno = EINTR;
  EXPECT_EQ(get_errno_nt(), EINTR);
}

TEST(Platform, HostName) {
  char name[260] = "";
  EXPECT_EQ(cor_gethostname_nt(name), 1);
  EXPECT_GT(strlen(name), 0u);
}

TEST(Platform, TimeWrappers) {
  struct timeval tv;
  EXPECT_EQ(cor::gettimeofday(&tv, nullptr), 0);
  // Microseconds come in whole milliseconds: 123000 passes, 123456 would not.
  EXPECT_EQ(tv.tv_usec % 1000, 0);
  EXPECT_GT(tv.tv_sec, 1700000000);
}

}  // namespace
