/*
 * Exercises text files, locks, child processes, temporary files and the clock against the real
 * system. The process tests share one pattern: create a pipe, start a child with the write end as
 * its output, close the parent's copy, read to the end, then wait. That order matters, because the
 * read ends only when the last write end is closed, and a child with much output could block if it
 * were waited for first.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/afx/afx.h"

namespace {

// An empty TMPDIR counts as unset.
std::string TempDir() {
  const char* d = ::getenv("TMPDIR");
  return d != nullptr && *d != '\0' ? d : "/tmp";
}

// A file that cannot be opened reads as empty, because read fails at once on the descriptor -1.
std::string ReadAll(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY);
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// Returns at end of file or on an error. On a pipe the end comes only when no process holds the
// write end any more.
std::string ReadFd(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(StdioFileTest, TextModeWritesCrLfAndReadsLf) {
  CString name = AfxMakeTempFile(AfxGetTempPath(), "afxtxt");
  ASSERT_FALSE(name.IsEmpty());
  {
    CStdioFile f(name, CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    f.WriteString("one\ntwo\r\nthree");
    f.Close();
  }
  // Each \n gains a \r even if one is already there, so "two\r\n" becomes "two\r\r\n".
  EXPECT_EQ(ReadAll(name.str()), "one\r\ntwo\r\r\nthree");
  {
    CStdioFile f(name, CFile::modeRead | CFile::typeText);
    CString line;
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(f.ReadString(line));
    // Reading removes just one \r before the \n, which gives back the text as it was written.
    EXPECT_EQ(line, "two\r");
    ASSERT_TRUE(f.ReadString(line));
    // A last line without a line end still counts as a line; the next call reports the end.
    EXPECT_EQ(line, "three");
    EXPECT_FALSE(f.ReadString(line));
  }
  {
    // Without the text flag the bytes pass unchanged, and the position
    // counts the bytes handed out.
    CStdioFile f(name, CFile::modeReadWrite);
    CString line;
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, "one\r");
    // "one\r" and the \n, which is consumed but not returned, make five bytes.
    EXPECT_EQ(f.GetPosition(), 5u);
    // The write lands at offset 5 and replaces the t of "two". It would land elsewhere if the
    // position ran ahead with data read in advance.
    f.WriteString("X");
    f.Close();
  }
  EXPECT_EQ(ReadAll(name.str()), "one\r\nXwo\r\r\nthree");
  ::unlink(name);
}

TEST(SyncTest, MutexTimesOutAgainstAnotherOwnerAndIsReentrant) {
  CMutex m;
  ASSERT_TRUE(m.Lock(0));
  EXPECT_TRUE(m.Lock(0));  // the owner again
  bool other = true;
  // Joining right away makes it safe to read other without a lock.
  std::thread([&] { other = m.Lock(20); }).join();
  EXPECT_FALSE(other);
  std::thread([&] { other = m.Unlock(); }).join();
  EXPECT_FALSE(other);  // not the owner's
  EXPECT_TRUE(m.Unlock());
  EXPECT_TRUE(m.Unlock());
  // Two locks took two unlocks; a third has nothing to release.
  EXPECT_FALSE(m.Unlock());
  std::thread([&] {
    other = m.Lock(INFINITE);
    // Ownership belongs to the thread, so it has to release the mutex before it ends.
    if (other) m.Unlock();
  }).join();
  EXPECT_TRUE(other);

  CCriticalSection cs;
  {
    CSingleLock a(&cs, TRUE);
    // The second lock on the same thread must succeed at once, or the test would hang here.
    CSingleLock b(&cs, TRUE);
    EXPECT_TRUE(a.IsLocked() && b.IsLocked());
  }
  EXPECT_TRUE(cs.Lock());
  cs.Unlock();
}

TEST(ProcessTest, ChildGetsOnlyTheNamedDescriptorsAndItsExitCode) {
  int r, w;
  ASSERT_TRUE(AfxCreatePipe(r, w));
  EXPECT_TRUE(::fcntl(r, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(w, F_GETFD) & FD_CLOEXEC);
  // A descriptor without close-on-exec is still not inherited.
  CString looseName = AfxMakeTempFile(AfxGetTempPath(), "afxloose");
  // Opened without O_CLOEXEC, so a plain exec would pass it on to the child.
  int loose = ::open(looseName, O_RDONLY);
  ASSERT_GE(loose, 0);
  CChildProcess child;
  // The three numbers are the child's standard input, output and error. The listing of its own
  // descriptors travels back through the pipe together with the error text.
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", "ls -l /proc/self/fd; echo err >&2; exit 3"}, -1, w, w));
  ::close(w);
  std::string out = ReadFd(r);
  ::close(r);
  ::close(loose);
  ::unlink(looseName);
  ASSERT_TRUE(child.Wait(INFINITE));
  EXPECT_EQ(child.GetExitCode(), 3u);
  EXPECT_EQ(out.find("afxloose"), std::string::npos) << out;
  // The write end as 1 and 2, the read end not at all.
  size_t pipes = 0;
  // ls -l shows a pipe as a link to "pipe:[number]", so each match is one descriptor of the child
  // that refers to a pipe.
  for (size_t at = out.find("pipe:"); at != std::string::npos; at = out.find("pipe:", at + 1)) ++pipes;
  EXPECT_EQ(pipes, 2u) << out;
  EXPECT_NE(out.find("err\n"), std::string::npos);
}

TEST(ProcessTest, InheritedDescriptorsFollowAsThreeFourAndSoOn) {
  int r, w, a, b;
  ASSERT_TRUE(AfxCreatePipe(r, w));
  ASSERT_TRUE(AfxCreatePipe(a, b));
  CChildProcess child;
  // The pipe's read end a as 3, the temporary file's name unseen.
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", "ls -l /proc/self/fd/3; ls /proc/self/fd/4 2>/dev/null; exit 0"}, -1, w, w,
                          {a}));
  ::close(w);
  std::string out = ReadFd(r);
  ::close(r);
  ASSERT_TRUE(child.Wait(INFINITE));
  EXPECT_NE(out.find("pipe:"), std::string::npos) << out;
  // ls prints the path only if descriptor 4 exists; its complaint otherwise goes to /dev/null.
  EXPECT_EQ(out.find("/proc/self/fd/4"), std::string::npos) << out;
  // A later descriptor that an earlier one's move would overwrite.
  CChildProcess refused;
  // a would be moved to 3 first and so replace the descriptor 3 that is meant to become 4. Start
  // refuses such a list with EINVAL.
  EXPECT_FALSE(refused.Start({"/bin/true"}, -1, -1, -1, {a, 3}));
  EXPECT_EQ(refused.GetError(), EINVAL);
  ::close(a);
  ::close(b);
}

TEST(ProcessTest, AChildGetsTheEnvironmentItIsGiven) {
  int r, w;
  ASSERT_TRUE(AfxCreatePipe(r, w));
  CChildProcess child;
  // Passed by address, so the vector is kept alive until after Start.
  const std::vector<CString> env{"X=1", "Y=y"};
  child.SetEnvironment(&env);
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo $X$Y"}, -1, w, w));
  ::close(w);
  std::string out = ReadFd(r);
  ::close(r);
  ASSERT_TRUE(child.Wait(INFINITE));
  EXPECT_EQ(out, "1y\n");
}

TEST(ProcessTest, WaitTimesOutAndTerminateEndsTheChild) {
  CChildProcess child;
  ASSERT_TRUE(child.Start({"sleep", "30"}, -1, -1, -1));
  // A timeout of 0 only polls.
  EXPECT_FALSE(child.Wait(0));
  EXPECT_FALSE(child.Wait(20));
  EXPECT_TRUE(child.IsRunning());
  EXPECT_TRUE(child.Terminate());
  // A child ended by a signal reports 128 plus the signal number, here 9 for SIGKILL.
  EXPECT_EQ(child.GetExitCode(), 128u + 9u);

  CChildProcess missing;
  // A program that cannot be executed makes Start itself fail in the parent, instead of showing up
  // later as an exit code.
  EXPECT_FALSE(missing.Start({"/no/such/program"}, -1, -1, -1));
  EXPECT_NE(missing.GetError(), 0);
}

TEST(ProcessTest, TempFilesErrorTextsAndProgramPath) {
  CString a = AfxMakeTempFile(TempDir().c_str(), "afxt");
  CString b = AfxMakeTempFile(TempDir().c_str(), "afxt");
  ASSERT_FALSE(a.IsEmpty());
  EXPECT_NE(a, b);
  struct stat st;
  ASSERT_EQ(::stat(a, &st), 0);
  // The file exists already, empty and open to its owner alone, so the caller gets a reserved name
  // and has to delete the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  ::unlink(a);
  ::unlink(b);
  EXPECT_TRUE(AfxMakeTempFile("/no/such/dir", "x").IsEmpty());
  EXPECT_EQ(AfxGetErrorText(ENOENT), CString(strerror(ENOENT)));
  EXPECT_NE(AfxGetModuleFileName().Find("afx_tests"), -1);
}

TEST(ClockTest, DefaultClockCountsElapsedTime) {
  int32_t t0 = AfxClockTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Subtracting as unsigned keeps the difference right when the tick count wraps: from 0x7FFFFFF0
  // to 0x80000010 is 32. The limit of 25 leaves room for a coarse clock.
  EXPECT_GE(static_cast<int32_t>(static_cast<uint32_t>(AfxClockTicks()) - static_cast<uint32_t>(t0)), 25);
}

}  // namespace
