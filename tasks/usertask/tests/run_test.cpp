// The external-program task's run: its log lines, files, environment and
// result with real programs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tasks/usertask/tests/usertask_testing.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as the program wrote them, line ends included. A file that cannot
  // be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CustomRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array and not a string literal. Each test gets a folder of its own.
    char pattern[] = "/tmp/usertaskXXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the task; its state and result afterwards.
  std::vector<std::string> Run(CCustomTask& task) {
    // The log lives only for this call, so Start has to have finished with it on return; the DONE
    // check after it confirms that the run does not continue in the background. Runs the log
    // recorded must all be the task's own run object.
    RecordingLog log;
    CTaskRunI* run = task.GetRunInterface();
    EXPECT_TRUE(run->Start(log));
    EXPECT_EQ(run->GetRunningState(), DONE);
    for (const CTaskRunI* r : log.runs) EXPECT_EQ(r, run);
    return log.lines;
  }
  std::string dir_;
};

TEST_F(CustomRunTest, WithoutPipesTheOutputIsReadAndDropped) {
  CCustomTask task;
  task.SetAppPath("/bin/sh");
  // The quotes make the whole script one argument for -c; without them the shell would take only
  // "echo" as its script.
  task.SetArgs("-c \"echo out; echo err >&2; exit 3\"");
  EXPECT_EQ(Run(task), (std::vector<std::string>{"\n", "information:\tcreated output pipe\n",
                                                  "information:\tcreating process\n",
                                                  "information:\tcreated process\n", "\n"}));
  // A non-zero exit code is still OK: the program ran and was read.
  EXPECT_EQ(task.GetRunInterface()->GetResultState(), OK);
}

TEST_F(CustomRunTest, PipesCarryTheFilesAndTheOutputWithItsChildren) {
  const std::string in = dir_ + "/in.txt", out = dir_ + "/out.txt";
  std::ofstream(in) << "abc\n";
  CCustomTask task;
  task.SetAppPath("/bin/sh");
  // A background child holding the output is waited for too.
  task.SetArgs("-c \"cat; (sleep 0.2; echo late) & echo err >&2\"");
  task.SetPipeInPath(in.c_str(), true);
  task.SetPipeOutPath(out.c_str());
  // The exact file content below depends on the order of the script: cat finishes first, err
  // follows at once, and the background child writes late only after its 0.2 seconds. Standard
  // error lands in the same file as standard output.
  const std::vector<std::string> lines = Run(task);
  EXPECT_EQ(lines, (std::vector<std::string>{"\n", "information: \topening pipe in file " + in + "\n",
                                             "information:\tcreating pipe out file " + out + "\n",
                                             "information:\tcreated output pipe\n", "information:\tcreating process\n",
                                             "information:\tcreated process\n", "\n"}));
  EXPECT_EQ(task.GetRunInterface()->GetResultState(), OK);
  EXPECT_EQ(ReadFile(out), "abc\nerr\nlate\n");
}

TEST_F(CustomRunTest, AMissingPipeInFailsBeforeTheStartButEmptiesThePipeOut) {
  const std::string out = dir_ + "/out.txt";
  std::ofstream(out) << "old";
  CCustomTask task;
  task.SetAppPath("/bin/true");
  // The flag claims the file existed when the task was set up, so the failure comes from opening
  // it during the run and not from the flag.
  task.SetPipeInPath((dir_ + "/none.txt").c_str(), true);
  task.SetPipeOutPath(out.c_str());
  const std::vector<std::string> lines = Run(task);
  // The failed open does not stop the preparation: the pipe-out file is still created, which
  // empties it, and the output pipe too. Only then does the run abort, before any "creating
  // process" line.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "\n", "information: \topening pipe in file " + dir_ + "/none.txt\n",
                       "error:\t\tfailed to open pipe in file\n", "information:\tcreating pipe out file " + out + "\n",
                       "information:\tcreated output pipe\n", "error:\t\terrors reported, aborting task...\n"}));
  EXPECT_EQ(task.GetRunInterface()->GetResultState(), FAILED);
  EXPECT_EQ(ReadFile(out), "");
}

TEST_F(CustomRunTest, AProgramThatCannotStartFails) {
  CCustomTask task;
  task.SetAppPath((dir_ + "/no program").c_str());
  const std::vector<std::string> lines = Run(task);
  ASSERT_FALSE(lines.empty());
  // Here the error is the last line; the closing blank line of a finished run is not logged.
  EXPECT_EQ(lines.back(), "error:\t\tcreating process, aborting task...\n");
  EXPECT_EQ(task.GetRunInterface()->GetResultState(), FAILED);
  CCustomTask failsOut;
  failsOut.SetAppPath("/bin/true");
  failsOut.SetPipeOutPath((dir_ + "/no/such/folder/out.txt").c_str());
  EXPECT_EQ(Run(failsOut)[2], "error:\t\tfailed to create pipe out file\n");
  EXPECT_EQ(failsOut.GetRunInterface()->GetResultState(), FAILED);
}

TEST_F(CustomRunTest, APathWithBlanksAndTheTasksVariablesFirst) {
  fs::create_directories(dir_ + "/my tools");
  const std::string program = dir_ + "/my tools/show.sh";
  // Prints a variable set on both sides, one set only by the host, and the first argument, so a
  // single output line shows all three rules.
  std::ofstream(program) << "#!/bin/sh\necho \"$UT_X $UT_HOST $1\"\n";
  ::chmod(program.c_str(), 0755);
  ::setenv("UT_X", "host", 1);
  ::setenv("UT_HOST", "kept", 1);
  const std::string out = dir_ + "/out.txt";
  CCustomTask task;
  task.SetAppPath(program.c_str());
  task.SetArgs("\"one arg\"");
  // The written NUL ends the entry and the literal's own NUL ends the block.
  task.SetEnvVars("UT_X=1\0");
  task.SetPipeOutPath(out.c_str());
  Run(task);
  EXPECT_EQ(task.GetRunInterface()->GetResultState(), OK);
  // The task's 1 wins over the host's value, UT_HOST is inherited, and the quoted text arrives as
  // one argument although it holds a blank.
  EXPECT_EQ(ReadFile(out), "1 kept one arg\n");
  // Prepare without Execute builds the environment but starts nothing, so the list itself can be
  // examined.
  CProcessLaunch launch(&task, nullptr);
  launch.Prepare();
  ASSERT_FALSE(launch.GetEnvironment().empty());
  EXPECT_EQ(launch.GetEnvironment()[0], "UT_X=1");
  // The host's entry must be gone altogether, not merely placed after the task's, because programs
  // differ in which of two equal names they take.
  EXPECT_EQ(std::count(launch.GetEnvironment().begin(), launch.GetEnvironment().end(), CString("UT_X=host")), 0);
  ::unsetenv("UT_X");
  ::unsetenv("UT_HOST");
}

TEST(CustomRunLaunch, WithoutATaskNothingIsPreparedOrLogged) {
  RecordingLog log;
  CProcessLaunch launch(nullptr, &log);
  launch.Prepare();
  // Compared for equality, so no other error bit may be set beside this one.
  EXPECT_EQ(launch.GetErrorBits(), static_cast<unsigned>(CProcessLaunch::kNoTask));
  EXPECT_FALSE(launch.Execute());
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
