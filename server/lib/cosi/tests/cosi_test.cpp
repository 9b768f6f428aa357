/*
 * Exercises the library through its public calls: critical sections, page memory, error codes,
 * files, threads, events and mutexes. Tests of named objects use a fixture that points
 * CORVANE_IPCDIR at a fresh folder, which the library creates on first use and forked children
 * inherit. A wait on an event answers 1 for a signal and for a timeout alike, so the event tests
 * tell the two apart by elapsed time. Tests across processes fork a child that opens the object by
 * name, and some kill it to leave a lock or a file behind.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "engine/tst/harness/harness.h"
#include "server/lib/cosi/cosi.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t ms_since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Named objects of each test live in a folder of their own.
class Named : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is set; the folder does not exist until CosiIpcDir makes it or a test does.
    ipc_ = tmp_.file("ipc");
    setenv("CORVANE_IPCDIR", ipc_.c_str(), 1);
    name_ = "obj-" + std::to_string(getpid());
  }
  void TearDown() override { unsetenv("CORVANE_IPCDIR"); }
  TempDir tmp_;
  std::string ipc_;
  std::string name_;
};

TEST(CritSect, NullHandlesAndLifecycle) {
  EXPECT_EQ(WdbCritSectEnter(nullptr), COSI_CS_ENTER);
  EXPECT_EQ(WdbCritSectLeave(nullptr), COSI_CS_LEAVE);
  CRITSECTHANDLE h = nullptr;
  // h is still null here, so this covers a valid pointer to an empty handle, and the next line a
  // null pointer.
  EXPECT_EQ(WdbCritSectDestroy(&h), COSI_CS_DESTROY);
  EXPECT_EQ(WdbCritSectDestroy(nullptr), COSI_CS_DESTROY);

  ASSERT_EQ(WdbCritSectInit(&h), COSI_OK);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WdbCritSectEnter(h), COSI_OK);
  // Another thread waits until the holder leaves.
  std::atomic<bool> entered{false};
  std::thread t([&] {
    WdbCritSectEnter(h);
    entered = true;
    WdbCritSectLeave(h);
  });
  // Gives the thread time to reach the lock. If it is slower than that, the check below still
  // holds, so a busy machine cannot make it fail.
  WdbSleep(20);
  EXPECT_FALSE(entered);
  EXPECT_EQ(WdbCritSectLeave(h), COSI_OK);
  t.join();
  EXPECT_TRUE(entered);
  // Destroying a section the caller still holds releases it.
  EXPECT_EQ(WdbCritSectEnter(h), COSI_OK);
  EXPECT_EQ(WdbCritSectDestroy(&h), COSI_OK);
  EXPECT_EQ(h, nullptr);
}

TEST(PageMemory, ZeroFilledAlignedAndEmptyMarker) {
  void* empty = WdbMalloc(0);
  EXPECT_EQ(empty, WDB_EMPTY_ALLOC);
  WdbFree(empty);
  WdbFree(nullptr);
  // Less than a page, one page of the usual size, and many pages that do not end on a page
  // boundary.
  for (size_t size : {size_t{1}, size_t{4096}, size_t{100000}}) {
    auto* p = static_cast<unsigned char*>(WdbMalloc(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    // Counting first gives one expectation per block, not one per byte.
    size_t nonzero = 0;
    for (size_t i = 0; i < size; i++) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    // Writes to the last byte, which shows that the length page in front does not shorten the
    // caller's part.
    memset(p, 0xAB, size);
    WdbFree(p);
  }
}

TEST(Errors, OneTableMapsOsErrors) {
  struct Case {
    int64_t os;
    XOSRET code;
  } cases[] = {{ENOENT, -1006}, {-ENOENT, -1006}, {ENOTDIR, -1008},     {EMFILE, -1023},
               {EACCES, -1013}, {EPERM, -1013},   {EBADF, -1012},       {ENAMETOOLONG, -1007},
               {EEXIST, -183},  {ENFILE, -1024},  {EINVAL, -EINVAL},    {-EIO, -EIO}};
  // The codes are written as numbers, so a changed constant shows up here. ENOENT appears with
  // both signs, and EINVAL and EIO stand for errors that have no code of their own.
  for (const auto& c : cases) EXPECT_EQ(MapIOErrorToCOSI(c.os), c.code) << c.os;
  EXPECT_EQ(MapDefaultErrorToCOSI(5), -5);
  EXPECT_EQ(MapDefaultErrorToCOSI(-5), -5);
  // Set directly before the call, as other library calls may change errno.
  errno = ENOENT;
  EXPECT_EQ(OSLastErrorGet(), -ENOENT);
  errno = EACCES;
  EXPECT_EQ(CosiLastErrNoGet(), EACCES | 0x80000);
}

TEST(Files, WorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char buf[4096];
  EXPECT_EQ(WdbDirectoryGet(buf, sizeof buf), static_cast<int64_t>(strlen(cwd)));
  EXPECT_STREQ(buf, cwd);
  // Two bytes hold one character and the terminator, so any working directory but the root is too
  // long. The "x" shows that the buffer was not touched.
  char small[2] = "x";
  EXPECT_EQ(WdbDirectoryGet(small, sizeof small), static_cast<int64_t>(strlen(cwd) + 1));
  EXPECT_STREQ(small, "x");
}

TEST(Files, ExistOpenAndRead) {
  TempDir d;
  std::string f = d.file("a.dat");
  EXPECT_EQ(WdbFileExist(f.c_str()), 0);
  // A missing parent folder counts as "does not exist", not as an error.
  EXPECT_EQ(WdbFileExist(d.file("nodir/a.dat").c_str()), 0);
  EXPECT_EQ(WdbFileExist(d.path().c_str()), 1);

  // Starts nonzero so that the reset to 0 by the failed open can be seen.
  FILEHANDLE h = 99;
  EXPECT_EQ(WdbFileOpen(f.c_str(), &h, WDB_GENERIC_READ, WDB_OPEN_EXISTING, 0), -1);
  EXPECT_EQ(h, 0u);
  ASSERT_EQ(WdbFileOpen(f.c_str(), &h, WDB_GENERIC_WRITE, WDB_CREATE_NEW, 0), 0);
  ASSERT_EQ(write(static_cast<int>(h), "hello", 5), 5);
  WdbFileClose(&h);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(WdbFileExist(f.c_str()), 1);
  // A file in place of a folder: the path is not found.
  EXPECT_EQ(WdbFileExist((f + "/x").c_str()), 0);
  // The file exists by now, so creating it as new must fail.
  EXPECT_EQ(WdbFileOpen(f.c_str(), &h, WDB_GENERIC_WRITE, WDB_CREATE_NEW, 0), -1);

  ASSERT_EQ(WdbFileOpen(f.c_str(), &h, WDB_GENERIC_READ, WDB_OPEN_EXISTING, 0), 0);
  // Zero-filled and larger than the file: the read has to stop at end of file after 5 bytes, and
  // the text is still terminated for the comparison below.
  char buf[16] = {};
  uint64_t got = 0;
  EXPECT_EQ(WdbFileRead(h, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 5u);
  EXPECT_STREQ(buf, "hello");
  WdbFileClose(&h);

  ASSERT_EQ(WdbFileOpen(f.c_str(), &h, WDB_GENERIC_READ | WDB_GENERIC_WRITE, WDB_TRUNCATE_EXISTING, 0), 0);
  WdbFileClose(&h);
  EXPECT_EQ(read_file(f), "");
  // A number that is not an open descriptor, so the read itself fails.
  EXPECT_EQ(WdbFileRead(12345, buf, 4, &got), -1);
}

void* report_stack(void* arg) {
  pthread_attr_t a;
  // Asks for the attributes of the running thread, which show the stack it really got and not the
  // one requested.
  pthread_getattr_np(pthread_self(), &a);
  size_t size = 0;
  pthread_attr_getstacksize(&a, &size);
  pthread_attr_destroy(&a);
  // The array belongs to the test's own frame, so the test must join the thread before it reads
  // the values or returns.
  static_cast<size_t*>(arg)[0] = size;
  static_cast<size_t*>(arg)[1] = static_cast<size_t>(WdbGetThreadId());
  return nullptr;
}

TEST(Threads, StackIsTwiceTheRequestAndThreadsJoin) {
  size_t seen[2] = {};
  THREADHANDLE t = 0;
  ASSERT_EQ(WdbThreadBegin(&t, report_stack, 64 * 1024, nullptr, seen), COSI_OK);
  EXPECT_EQ(WdbThreadWait(t), 0);
#if defined(__SANITIZE_THREAD__)
  EXPECT_GE(seen[0], 128u * 1024);  // ThreadSanitizer enlarges the stacks it starts
#else
  // 64 KiB asked, 128 KiB given.
  EXPECT_EQ(seen[0], 128u * 1024);
#endif
  // The thread recorded its own kernel id, so this proves that the entry ran outside the test's
  // thread.
  EXPECT_NE(static_cast<int64_t>(seen[1]), WdbGetThreadId());
  // A tiny request still gets a usable stack.
  ASSERT_EQ(WdbNamedThreadBegin(&t, report_stack, 1, nullptr, seen, "tiny"), COSI_OK);
  EXPECT_EQ(WdbThreadWait(t), 0);
  // The request of 1 doubles to 2 and is then raised to the minimum.
  EXPECT_GE(seen[0], static_cast<size_t>(PTHREAD_STACK_MIN));
}

// A named thread carries its name (cut to the system's 15 characters), not
// its creator's.
void* report_name(void* arg) {
  // The string goes both ways: it brings the expected name in and takes the name seen out.
  auto* name = static_cast<std::string*>(arg);
  const std::string want = *name;
  char got[16] = {};
  // The creator sets the name only after the thread has started, so the thread polls for up to
  // about two seconds. When the name never matches, the last one seen is reported and the test
  // shows it.
  for (int i = 0; i < 2000; i++) {
    pthread_getname_np(pthread_self(), got, sizeof got);
    if (want == got) break;
    usleep(1000);
  }
  *name = got;
  return nullptr;
}

TEST(Threads, NamedThreadsCarryTheirName) {
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {{"ParallelMember", "ParallelMember"}, {"mm_readahead_thread_1", "mm_readahead_th"}};
  for (const auto& c : cases) {
    std::string name = c.shown;
    THREADHANDLE t = 0;
    ASSERT_EQ(WdbNamedThreadBegin(&t, report_name, 0, nullptr, &name, c.given), COSI_OK);
    // The join must come before name is read, and before it goes out of scope while the thread
    // still uses it.
    EXPECT_EQ(WdbThreadWait(t), 0);
    EXPECT_EQ(name, c.shown);
  }
}

TEST(Events, UnnamedAutoResetAndTimeout) {
  EVENTHANDLE e = 0;
  ASSERT_EQ(WdbEventCreate(&e, nullptr, false), COSI_OK);
  auto t0 = Clock::now();
  // Nothing was posted, so this is a timeout, and it still answers 1; only the elapsed time proves
  // that the call waited.
  EXPECT_EQ(WdbEventWait(e, 10), 1);
  EXPECT_GE(ms_since(t0), 10);

  EXPECT_EQ(WdbEventPost(e), COSI_OK);
  // A post with no waiter is kept in the signaled flag, so this endless wait returns at once.
  EXPECT_EQ(WdbEventWait(e, WDB_INFINITE), 1);
  // The signal was taken by the first wait.
  t0 = Clock::now();
  EXPECT_EQ(WdbEventWait(e, 30), 1);
  EXPECT_GE(ms_since(t0), 30);

  EXPECT_EQ(WdbEventPost(e), COSI_OK);
  EXPECT_EQ(WdbEventReset(e), COSI_OK);
  t0 = Clock::now();
  // Running into the timeout proves that the reset removed the posted signal.
  EXPECT_EQ(WdbEventWait(e, 20), 1);
  EXPECT_GE(ms_since(t0), 20);

  std::thread waiter([&] { EXPECT_EQ(WdbEventWait(e, WDB_INFINITE), 1); });
  // Lets the waiter normally fall asleep before the post. If it comes later, it finds the flag
  // set, so both orders end well.
  WdbSleep(10);
  WdbEventPost(e);
  waiter.join();
  EXPECT_EQ(WdbEventClose(&e), COSI_OK);
  EXPECT_EQ(e, 0u);

  EVENTHANDLE s = 0;
  ASSERT_EQ(WdbEventCreate(&s, nullptr, true), COSI_OK);
  t0 = Clock::now();
  EXPECT_EQ(WdbEventWait(s, 5000), 1);
  // The wait would also answer 1 after its 5 seconds; the short time shows that the initial state
  // was signaled.
  EXPECT_LT(ms_since(t0), 1000);
  WdbEventClose(&s);
}

TEST_F(Named, EventCreatedTwiceSharesOneObject) {
  EVENTHANDLE a = 0, b = 0, c = 0;
  ASSERT_EQ(WdbEventCreate(&a, name_.c_str(), false), COSI_OK);
  // COSI_EXISTS is not a failure: the handle is valid and refers to the object that is already
  // there.
  ASSERT_EQ(WdbEventCreate(&b, name_.c_str(), false), COSI_EXISTS);
  ASSERT_NE(b, 0u);
  ASSERT_EQ(WdbEventOpen(&c, name_.c_str()), COSI_OK);
  // Posted through one handle and awaited through another, which works only if both map the same
  // file.
  EXPECT_EQ(WdbEventPost(b), COSI_OK);
  auto t0 = Clock::now();
  EXPECT_EQ(WdbEventWait(a, 5000), 1);
  EXPECT_LT(ms_since(t0), 1000);

  // Private to this user.
  struct stat st;
  ASSERT_EQ(stat((ipc_ + "/ev." + name_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Each handle holds a shared flock of its own, so the first two closes cannot get the exclusive
  // one and leave the file in place.
  WdbEventClose(&a);
  WdbEventClose(&b);
  WdbEventClose(&c);
  // The last close removes the name.
  EXPECT_NE(stat((ipc_ + "/ev." + name_).c_str(), &st), 0);
  EVENTHANDLE d = 7;
  // Opening never creates, so the name must be gone, and the handle's starting value of 7 must be
  // cleared.
  EXPECT_LT(WdbEventOpen(&d, name_.c_str()), 0);
  EXPECT_EQ(d, 0u);
  ASSERT_EQ(WdbEventCreate(&d, name_.c_str(), false), COSI_OK);
  WdbEventClose(&d);
}

TEST_F(Named, EventPostReachesAnotherProcess) {
  EVENTHANDLE e = 0;
  ASSERT_EQ(WdbEventCreate(&e, name_.c_str(), false), COSI_OK);
  pid_t pid = fork();
  if (pid == 0) {
    EVENTHANDLE c = 0;
    // The child opens the event by name and does not use the inherited handle, so the two
    // processes meet through the file.
    if (WdbEventOpen(&c, name_.c_str()) != COSI_OK) _exit(3);
    WdbEventPost(c);
    WdbEventClose(&c);
    // _exit leaves without running the parent's test and exit handlers a second time in the child.
    _exit(0);
  }
  auto t0 = Clock::now();
  EXPECT_EQ(WdbEventWait(e, 10000), 1);
  // Well under the wait's limit of 10 seconds, so it was the child's post that ended it.
  EXPECT_LT(ms_since(t0), 5000);
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status of 3 would mean that the child could not open the event.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  WdbEventClose(&e);
}

// Any access for the group or others to the folder is refused; the owner's
// alone is accepted.
TEST_F(Named, FolderOpenToOthersIsRefused) {
  // Made in advance, so that CosiIpcDir meets an existing folder and has to judge its mode.
  ASSERT_EQ(mkdir(ipc_.c_str(), 0700), 0);
  const struct {
    mode_t mode;
    XOSRET want;
  } cases[] = {{0777, -EACCES}, {0750, -EACCES}, {0707, -EACCES}, {0770, -EACCES}, {0710, -EACCES},
               {0701, -EACCES}, {0700, COSI_OK}};
  for (const auto& c : cases) {
    // chmod sets the exact mode, whereas mkdir would have the umask applied to it.
    ASSERT_EQ(chmod(ipc_.c_str(), c.mode), 0);
    MUTEXHANDLE m = 5;
    EXPECT_EQ(WdbMutexCreate(&m, name_.c_str(), false), c.want) << std::oct << c.mode;
    if (c.want == COSI_OK) {
      EXPECT_NE(m, 0u);
      WdbMutexClose(&m);
    } else {
      // The starting value of 5 must be cleared even though the call gives up before it looks at
      // any file.
      EXPECT_EQ(m, 0u) << std::oct << c.mode;
    }
  }
}

TEST_F(Named, MutexExistsRecursionAndTimeout) {
  MUTEXHANDLE a = 0, b = 0;
  ASSERT_EQ(WdbMutexCreate(&a, name_.c_str(), true), COSI_OK);
  // Initial ownership applies only to a newly created mutex, so this call adds no hold and the
  // count stays at 1.
  ASSERT_EQ(WdbMutexCreate(&b, name_.c_str(), true), COSI_EXISTS);
  ASSERT_NE(b, 0u);
  // The owner may request again.
  EXPECT_EQ(WdbMutexRequest(b, 0), COSI_OK);
  // Needs a thread of its own, because the owner's request would succeed again.
  std::thread other([&] { EXPECT_EQ(WdbMutexRequest(a, 20), COSI_TIMEOUT); });
  other.join();
  // Two holds, one from the create and one from the request through b, need two clears. Both are
  // given back through a, as the handles share one mutex.
  EXPECT_EQ(WdbMutexClear(a), COSI_OK);
  EXPECT_EQ(WdbMutexClear(a), COSI_OK);
  std::thread taker([&] {
    EXPECT_EQ(WdbMutexRequest(a, 1000), COSI_OK);
    EXPECT_EQ(WdbMutexClear(a), COSI_OK);
  });
  taker.join();
  // Clearing a mutex one does not own fails.
  EXPECT_LT(WdbMutexClear(a), 0);
  EXPECT_EQ(WdbMutexClose(&a), COSI_OK);
  EXPECT_EQ(WdbMutexClose(&b), COSI_OK);
  EXPECT_EQ(a, 0u);
}

TEST_F(Named, MutexAbandonedByAThread) {
  MUTEXHANDLE m = 0;
  ASSERT_EQ(WdbMutexCreate(&m, nullptr, false), COSI_OK);
  // The thread ends while it owns the mutex, and the join makes sure it is gone before the next
  // request.
  std::thread([&] { EXPECT_EQ(WdbMutexRequest(m, WDB_INFINITE), COSI_OK); }).join();
  EXPECT_EQ(WdbMutexRequest(m, WDB_INFINITE), COSI_ABANDONED);
  // Ownership was granted and works as usual from now on.
  EXPECT_EQ(WdbMutexClear(m), COSI_OK);
  // Plain COSI_OK: abandonment is reported once, and the mutex was made consistent when it was.
  EXPECT_EQ(WdbMutexRequest(m, 0), COSI_OK);
  EXPECT_EQ(WdbMutexClear(m), COSI_OK);
  WdbMutexClose(&m);
}

TEST_F(Named, MutexAbandonedByAKilledProcess) {
  MUTEXHANDLE m = 0;
  ASSERT_EQ(WdbMutexCreate(&m, name_.c_str(), false), COSI_OK);
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    MUTEXHANDLE c = 0;
    char ok = WdbMutexOpen(&c, name_.c_str()) == COSI_OK && WdbMutexRequest(c, WDB_INFINITE) == COSI_OK ? 'y' : 'n';
    // The byte is sent only after the request has returned, so once the parent reads it, the mutex
    // is known to be held.
    if (write(pipefd[1], &ok, 1) != 1) _exit(3);
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(pipefd[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  // With a timeout of 0 the deadline has already passed, so a held mutex is reported at once.
  EXPECT_EQ(WdbMutexRequest(m, 0), COSI_TIMEOUT);
  kill(pid, SIGKILL);
  // Waits until the process is really gone, as its locks are given up when it dies.
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(WdbMutexRequest(m, 5000), COSI_ABANDONED);
  EXPECT_EQ(WdbMutexClear(m), COSI_OK);
  close(pipefd[0]);
  close(pipefd[1]);
  WdbMutexClose(&m);
}

TEST_F(Named, NameOfADeadProcessIsTakenOver) {
  // The single-server check: a server that died leaves no live holder of its name.
  pid_t pid = fork();
  if (pid == 0) {
    MUTEXHANDLE c = 0;
    if (WdbMutexCreate(&c, name_.c_str(), true) != COSI_OK) _exit(3);
    // SIGKILL leaves no chance for a close: the file stays behind, but the kernel drops the dead
    // process's flock on it.
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  MUTEXHANDLE m = 0;
  // COSI_OK and not COSI_EXISTS, because the file had no holder and was set up anew.
  EXPECT_EQ(WdbMutexCreate(&m, name_.c_str(), false), COSI_OK);
  MUTEXHANDLE n = 0;
  // Now m holds the file, so the name counts as taken even within the same process.
  EXPECT_EQ(WdbMutexCreate(&n, name_.c_str(), false), COSI_EXISTS);
  // Not COSI_ABANDONED, although the child died as owner: the take-over initialised the mutex
  // again.
  EXPECT_EQ(WdbMutexRequest(n, 0), COSI_OK);
  WdbMutexClear(n);
  WdbMutexClose(&n);
  WdbMutexClose(&m);
}

TEST_F(Named, SingleServerCheckIsPerServerName) {
  std::string a = name_ + "A", b = name_ + "B";
  MUTEXHANDLE m1 = 0, m2 = 0, m3 = 0;
  EXPECT_EQ(WdbServerMutexCreate(&m1, a.c_str()), COSI_OK);
  EXPECT_EQ(WdbServerMutexCreate(&m2, b.c_str()), COSI_OK);
  // Same server name as m1, so this is the answer a second server would get.
  EXPECT_EQ(WdbServerMutexCreate(&m3, a.c_str()), COSI_EXISTS);
  WdbMutexClose(&m3);
  WdbMutexClose(&m1);
  // Both holders of the name are closed, so it can be created afresh, while m2 stays open under
  // the other name.
  EXPECT_EQ(WdbServerMutexCreate(&m1, a.c_str()), COSI_OK);
  WdbMutexClose(&m1);
  WdbMutexClose(&m2);
}

struct EndArgs {
  EVENTHANDLE ended = 0;
  std::atomic<int> after{0};
};

void* end_early(void* arg) {
  auto* a = static_cast<EndArgs*>(arg);
  // Posted before the end, because the thread detaches itself and the test cannot join it.
  WdbEventPost(a->ended);
  WdbThreadEnd();
  // Reached only if WdbThreadEnd returned to its caller.
  a->after = 1;
  return nullptr;
}

TEST(Threads, ThreadEndStopsTheCaller) {
  EndArgs a;
  ASSERT_EQ(WdbEventCreate(&a.ended, nullptr, false), COSI_OK);
  THREADHANDLE t = 0;
  ASSERT_EQ(WdbThreadBegin(&t, end_early, 0, nullptr, &a), COSI_OK);
  EXPECT_EQ(WdbEventWait(a.ended, WDB_INFINITE), 1);
  // Gives the thread time to go on past WdbThreadEnd if it could, before the counter is checked.
  WdbSleep(50);
  EXPECT_EQ(a.after, 0);
  WdbEventClose(&a.ended);
}

}  // namespace
