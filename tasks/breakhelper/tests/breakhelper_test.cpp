// The break helper: its command line, and the program run as its parent
// runs it (event handed on as descriptor 3, output through a pipe).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/afx/afx.h"
#include "tasks/breakhelper/breakhelper.h"

namespace {

TEST(BreakHelperLine, RebuildsThePiecesAsTheChildReadsThem) {
  const struct {
    std::vector<const char*> pieces;
    std::string line;
  } cases[] = {
      {{"corvload", "-m", "5", "/data/my script.tyld"}, "corvload -m 5 \"/data/my script.tyld\" "},
      {{"corvload", "", "-b"}, "corvload  -b "},
      {{"a\"b", "c"}, "a\"b c "},
  };
  for (const auto& c : cases) {
    std::string line;
    EXPECT_TRUE(BreakHelperRebuild(static_cast<int>(c.pieces.size()), c.pieces.data(), &line));
    EXPECT_EQ(line, c.line);
  }
  // 10,239 characters fit, one more does not.
  std::string fits(10238, 'x'), over(10239, 'x');
  const char* one[] = {fits.c_str()};
  std::string line;
  EXPECT_TRUE(BreakHelperRebuild(1, one, &line));
  EXPECT_EQ(line.size(), 10239u);
  one[0] = over.c_str();
  EXPECT_FALSE(BreakHelperRebuild(1, one, &line));
}

TEST(BreakHelperLine, ReadsTheHandleAsADecimalNumber) {
  const struct {
    const char* text;
    int handle;
  } cases[] = {{"12", 12}, {"  7", 7}, {"+9", 9}, {"5abc", 5}, {"abc", 0}, {"", 0}, {"-3", 0}};
  for (const auto& c : cases) EXPECT_EQ(BreakHelperReadHandle(c.text), c.handle) << c.text;
}

// One run of the helper: its exit code and everything it and its child wrote.
struct HelperRun {
  DWORD exitCode = 0;
  std::string output;
};

class BreakHelperRun : public ::testing::Test {
 protected:
  void SetUp() override {
    event_ = BreakEventCreate();
    ASSERT_GE(event_, 0);
  }
  void TearDown() override { ::close(event_); }

  // Starts the helper with the given handle text and pieces; `whenReady`
  // runs once the output holds `ready` (or at once without one).
  HelperRun Start(const std::string& handle, std::vector<CString> pieces, const std::string& ready = "",
            bool stop = false) {
    std::vector<CString> argv{CORVLOADBREAKHELPER, handle.c_str()};
    argv.insert(argv.end(), pieces.begin(), pieces.end());
    int r = -1, w = -1;
    EXPECT_TRUE(AfxCreatePipe(r, w));
    CChildProcess helper;
    EXPECT_TRUE(helper.Start(argv, -1, w, w, {event_}));
    ::close(w);
    HelperRun run;
    char buffer[256];
    bool stopped = false;
    for (;;) {
      ssize_t n = ::read(r, buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, static_cast<size_t>(n));
      if (stop && !stopped && run.output.find(ready) != std::string::npos) {
        EXPECT_TRUE(BreakEventSet(event_));
        stopped = true;
      }
    }
    ::close(r);
    EXPECT_TRUE(helper.Wait(INFINITE));
    run.exitCode = helper.GetExitCode();
    return run;
  }
  int event_ = -1;
};

TEST_F(BreakHelperRun, TheChildsExitCodeIsTheHelpers) {
  HelperRun run = Start("3", {"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_EQ(run.output, "out\nerr\n");
  // A stop set after the end changes nothing.
  EXPECT_TRUE(BreakEventSet(event_));
  EXPECT_TRUE(BreakEventIsSet(event_));
  EXPECT_TRUE(BreakEventReset(event_));
  EXPECT_FALSE(BreakEventIsSet(event_));
}

TEST_F(BreakHelperRun, AStopSendsCtrlBreakWaitsForTheChildAndAnswers0) {
  // The child and its own child stop on the Ctrl-Break (SIGQUIT).
  HelperRun run = Start("3", {"sh", "-c", "ulimit -c 0; trap 'echo broken; exit 7' QUIT; echo ready; while :; do sleep 1; done"}, "ready",
                  true);
  EXPECT_EQ(run.exitCode, 0u);
  // (The shell may name the sleep its Ctrl-Break ended in between.)
  EXPECT_EQ(run.output.rfind("ready\n", 0), 0u) << run.output;
  EXPECT_TRUE(run.output.ends_with("broken\n")) << run.output;
}

TEST_F(BreakHelperRun, FailuresToStartAnswer999WithTheirText) {
  HelperRun missing = Start("3", {"/no/such/loader", "-b"});
  EXPECT_EQ(missing.exitCode, kBreakHelperStartFailedExit);
  EXPECT_EQ(missing.output, "The file '/no/such/loader' was not found.\n");
  HelperRun folder = Start("3", {"/tmp"});
  EXPECT_EQ(folder.exitCode, kBreakHelperStartFailedExit);
  EXPECT_EQ(folder.output, "Permission denied\n");
  std::string longPiece(10240, 'x');
  HelperRun tooLong = Start("3", {"sh", longPiece.c_str()});
  EXPECT_EQ(tooLong.exitCode, kBreakHelperStartFailedExit);
  EXPECT_EQ(tooLong.output, "The command line to spawn is longer than 10239 characters.\n");
}

TEST_F(BreakHelperRun, AHandleThatIsNoEventLeavesTheChildRunning) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<CString> argv{CORVLOADBREAKHELPER, "x", "sh", "-c", "sleep 0.3; echo late"};
  int r = -1, w = -1;
  ASSERT_TRUE(AfxCreatePipe(r, w));
  CChildProcess helper;
  ASSERT_TRUE(helper.Start(argv, -1, w, w));
  ::close(w);
  ASSERT_TRUE(helper.Wait(INFINITE));
  EXPECT_EQ(helper.GetExitCode(), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  // The child ends by itself later, its output still reaching the pipe.
  std::string out;
  char buffer[64];
  for (ssize_t n; (n = ::read(r, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(r);
  EXPECT_EQ(out, "late\n");
}

TEST(BreakHelperProgram, MissingArgumentsGiveTheUsageAnd0) {
  std::vector<CString> argv{CORVLOADBREAKHELPER, "3"};
  int r = -1, w = -1;
  ASSERT_TRUE(AfxCreatePipe(r, w));
  CChildProcess helper;
  ASSERT_TRUE(helper.Start(argv, -1, w, w));
  ::close(w);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(r, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(r);
  ASSERT_TRUE(helper.Wait(INFINITE));
  EXPECT_EQ(helper.GetExitCode(), 0u);
  EXPECT_EQ(out, std::string("Usage: ") + CORVLOADBREAKHELPER + " (InheritableEventHandle) (CommandLineToSpawn)\n");
}

}  // namespace
