/*
 * Checks the client's trace files by writing a corvane.ini into a temporary folder, opening a
 * trace through the library and comparing what lands on disk. The fixture's settings() points the
 * CORVANE variable at that folder and clears the cached configuration, so it has to run before the
 * trace is opened. Where exact text matters, a fixed clock and the UTC zone make the time stamps
 * predictable. The later tests cover the system trace, which has no trace object in the test and
 * is started over with CliSysTraceReset().
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

namespace {

// The search resumes one character after a hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A settings folder whose corvane.ini has the given [Trace] lines.
class Traces : public testing::Test {
 protected:
  // UTC makes the fixed clock print the same text on any machine, and the two resets drop state
  // left by an earlier test in this process.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    CliConfigCacheReset();
    CliSysTraceReset();
  }
  void TearDown() override {
    CliSetClock(nullptr);
    CliSysTraceReset();
    CliConfigCacheReset();
  }
  void settings(const std::string& traceLines) {
    CliConfigCacheReset();
    std::ofstream(dir.file("corvane.ini")) << "[Trace]\n" << traceLines;
    // The old scope must end before the new one begins. Assigning directly would build the new
    // scope first, and the old one's destructor would then put the earlier value back over it.
    corvane.reset();
    corvane = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir.path()).c_str());
  }
  // Declared before corvane and so destroyed after it: the variable is restored while the folder
  // still exists.
  TempDir dir;
  std::unique_ptr<EnvScope> corvane;
};

TEST_F(Traces, LevelsAndTheStartLine) {
  std::string out = dir.file("out");
  struct Case {
    const char* level;
    bool opened;
  } cases[] = {{"2", true}, {"1", true}, {"0", false}, {"4", false}, {"yes", false}, {"", false}};
  for (const Case& c : cases) {
    settings(std::string("APITrace=") + c.level + "\nTraceDestination=" + out + "\n");
    // Clears the previous round's output, so an api.trc found below was made by this round. The
    // folder is missing at this point, and the open has to create it.
    std::filesystem::remove_all(out);
    CliTraceFile t;
    CliTraceOpen(&t, "APITrace", "api.trc");
    EXPECT_EQ(CliTraceIsOn(&t), c.opened) << c.level;
    EXPECT_EQ(PathExists(out + "/api.trc"), c.opened) << c.level;
    CliTraceClose(&t);
  }
}

TEST_F(Traces, CurrentFolderEmptiedOrAppended) {
  CliSetClock([](CliTimeb* now) {
    // 1714568527 is 2024-05-01 13:02:07 UTC, the time expected in the start and end lines.
    now->time = 1714568527;
    now->millitm = 123;
  });
  auto cwd = std::filesystem::current_path();
  // No TraceDestination is set in this test, so the trace goes to the current folder. That folder
  // belongs to the whole process and is put back further down.
  std::filesystem::current_path(dir.path());
  std::ofstream(dir.file("api.trc")) << "old text\n";
  settings("APITrace=2\n");
  CliTraceFile t;
  CliTraceOpen(&t, "APITrace", "api.trc");
  ASSERT_EQ(CliTraceIsOn(&t), 1);
  EXPECT_EQ(CliTraceIsOnAt(&t, 2), 1);
  EXPECT_EQ(CliTraceIsOnAt(&t, 3), 0);
  // Dropped, since the trace runs at level 2; the expected text below holds no line for it.
  CliTraceWriteLocked(&t, 3, "not at level 3\n");
  CliTraceWriteLocked(&t, 2, "line\n");
  if (CliTraceLock(&t)) {
    CliTraceWrite(&t, 1, "a\n");
    CliTraceWrite(&t, 1, "b\n");
    CliTraceUnlock(&t);
  }
  CliTraceClose(&t);
  EXPECT_EQ(t.descriptor, -1);
  EXPECT_EQ(t.level, 0);
  const std::string expected =
      "Tracing started on 2024-05-01 13:02:07.123\n\nline\na\nb\n\nTracing terminated on 2024-05-01 13:02:07.123\n";
  EXPECT_EQ(ReadWholeFile(dir.file("api.trc")), expected);

  // With TraceAppend the second open keeps the first run's text: one start line from before plus a
  // new one makes 2.
  settings("APITrace=1\nTraceAppend=1\n");
  CliTraceOpen(&t, "APITrace", "api.trc");
  CliTraceClose(&t);
  EXPECT_EQ(count(ReadWholeFile(dir.file("api.trc")), "Tracing started on"), 2);
  std::filesystem::current_path(cwd);

  // A trace that was never opened has descriptor -1, and closing it must be harmless.
  CliTraceFile never{{}, -1, 0};
  CliTraceClose(&never);
  EXPECT_EQ(never.level, 0);
  EXPECT_EQ(CliTraceIsOn(nullptr), 0);
}

TEST_F(Traces, NamesFoldersModesAndLinks) {
  CliSetClock([](CliTimeb* now) {
    now->time = 1714568527;
    now->millitm = 123;
  });
  // The library creates "made", whose parent exists, but not "no/parent", where two levels are
  // missing; that trace stays off.
  std::string made = dir.file("made"), orphan = dir.file("no/parent");
  settings("COMMTrace=3\nTraceTimestamp=1\nTraceProcessID=1\nTraceDestination=" + made + "\n");
  CliTraceFile t;
  CliTraceOpen(&t, "COMMTrace", "comm.trc");
  ASSERT_EQ(CliTraceIsOn(&t), 1);
  CliTraceClose(&t);
  char pid[16];
  // The process number appears as eight hexadecimal digits: 4660 would give 00001234.
  std::snprintf(pid, sizeof pid, "%08lx", static_cast<unsigned long>(getpid()));
  std::string name = made + "/2024-05-01-13.02.07.123000-" + pid + "-comm.trc";
  ASSERT_TRUE(PathExists(name)) << name;
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  settings("COMMTrace=3\nTraceDestination=" + orphan + "\n");
  CliTraceOpen(&t, "COMMTrace", "comm.trc");
  EXPECT_EQ(CliTraceIsOn(&t), 0);
  EXPECT_FALSE(PathExists(orphan));

  // A link in place of the trace is left alone and the trace stays off.
  std::string victim = dir.file("victim");
  std::ofstream(victim) << "keep me";
  // An open that followed this link would empty the victim file, as TraceAppend is not set.
  symlink(victim.c_str(), dir.file("api.trc").c_str());
  settings("APITrace=2\nTraceDestination=" + dir.path() + "\n");
  CliTraceOpen(&t, "APITrace", "api.trc");
  EXPECT_EQ(CliTraceIsOn(&t), 0);
  EXPECT_EQ(ReadWholeFile(victim), "keep me");
}

TEST_F(Traces, AFailedWriteTurnsTheTraceOff) {
  settings("APITrace=2\nTraceDestination=" + dir.path() + "\n");
  // The file size limit applies to a whole process, so it is set in a child. The child reports by
  // exit code: 2 for a trace that did not open, 3 for one still on after the failed write. Leaving
  // through _exit skips the destructors, which would otherwise remove the folder the parent still
  // reads.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring the signal turns a write past the limit into an ordinary error instead of the end
    // of the child.
    signal(SIGXFSZ, SIG_IGN);
    // The start line takes 44 bytes and fits into 100; the 200 characters written next do not.
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    CliTraceFile t;
    CliTraceOpen(&t, "APITrace", "api.trc");
    if (!CliTraceIsOn(&t)) _exit(2);
    CliTraceWriteLocked(&t, 1, std::string(200, 'x').c_str());
    if (CliTraceIsOn(&t) || t.descriptor != -1) _exit(3);
    CliTraceWriteLocked(&t, 1, "silent\n");
    CliTraceClose(&t);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeFile(dir.file("api.trc")).find("silent"), std::string::npos);
}

TEST_F(Traces, SystemTraceLevelsLinesAndErrno) {
  CliSetClock([](CliTimeb* now) {
    now->time = 1714568527;
    now->millitm = 123;
  });
  std::string missing = dir.file("x.ini");
  std::string sys = dir.file("system.trc");
  // Level 1 records failed calls only, level 2 the successful ones as well, hence the counts of 0
  // or 1 below.
  for (int level : {1, 2}) {
    settings("SystemTrace=" + std::to_string(level) + "\nTraceDestination=" + dir.path() + "\n");
    CliSysTraceReset();
    std::string good = dir.file("corvane.ini");
    int fd = CliOpen(good.c_str(), 0, 0);
    ASSERT_GT(fd, 0);
    CliClose(fd);
    // Writing the trace line must not disturb errno, which the caller still needs after the call.
    EXPECT_EQ(CliOpen(missing.c_str(), 0, 0), -604);
    EXPECT_EQ(errno, ENOENT);
    char buf[8];
    errno = 0;
    EXPECT_EQ(CliRead(fd, buf, 8), -606);  // closed by now
    EXPECT_EQ(errno, EBADF);
    CliSysTraceReset();
    std::string text = ReadWholeFile(sys);
    std::string t = "2024-05-01 13:02:07.123:";
    EXPECT_EQ(text.rfind("Tracing started on 2024-05-01 13:02:07.123\n\nCWD=", 0), 0u) << text;
    // The logged arguments differ from the 0, 0 given to CliOpen; 384 is octal 0600.
    std::string failedOpen = t + "open(" + missing + ",524288,384): 2, No such file or directory\n";
    EXPECT_EQ(count(text, failedOpen), 1) << text;
    std::string readStart = t + "read(" + std::to_string(fd) + ",0x";
    size_t at = text.find(readStart);
    ASSERT_NE(at, std::string::npos) << text;
    // The buffer's address changes from run to run, so only the start and the end of this line are
    // compared.
    std::string readLine = text.substr(at, text.find('\n', at) - at);
    EXPECT_TRUE(readLine.ends_with(",8): -1 - 9, Bad file descriptor")) << readLine;
    std::string goodOpen = t + "open(" + good + ",524288,384): " + std::to_string(fd) + "\n";
    EXPECT_EQ(count(text, goodOpen), level == 2 ? 1 : 0) << text;
    EXPECT_EQ(count(text, t + "close(" + std::to_string(fd) + ")\n"), level == 2 ? 1 : 0) << text;
    std::filesystem::remove(sys);
  }
}

TEST_F(Traces, TwoThreadsOpenTheSystemTraceOnce) {
  settings("SystemTrace=2\nTraceDestination=" + dir.path() + "\n");
  std::string probe = dir.file("probe");
  // Both threads may make the first traced call at the same moment. One of them must write the
  // heading, and neither access line may be lost.
  auto call = [&] { CliAccess(probe.c_str()); };
  std::thread a(call), b(call);
  a.join();
  b.join();
  CliSysTraceReset();
  std::string text = ReadWholeFile(dir.file("system.trc"));
  EXPECT_EQ(count(text, "Tracing started on"), 1);
  EXPECT_EQ(count(text, "CWD="), 1);
  EXPECT_EQ(count(text, "access(" + probe + ",0)"), 2);
}

}  // namespace
