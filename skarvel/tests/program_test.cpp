// skarvel as an operator runs it: a child process with a private folder for
// its named objects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/comm/tests/e2e/e2e_server.h"

extern char** environ;

namespace {

class ProgramFolder {
 public:
  ProgramFolder() {
    char tmpl[] = "/tmp/skarvel-prog-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ProgramFolder() {
    std::string cmd = "rm -rf '" + path_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> environment() const { return {"CORVANE_IPCDIR=" + path_}; }

 private:
  std::string path_;
};

TEST(Program, CommandLinesThatEndAtOnce) {
  struct Case {
    std::vector<std::string> args;
    int status;  // 8 bits: -1 is 255
    std::string text;
    bool onStandardOutput;
  };
  const std::string usage =
      "O0112E Skarvel usage: skarvel SkarvelSection\n\t\twhere SkarvelSection is a valid section from corvane.ini\n";
  const Case cases[] = {
      {{}, 255, usage, false},
      {{"--help"}, 0, usage, true},
      {{"-h"}, 0, usage, true},
      {{std::string(300, 'a')}, 255, "Fatal error :Section name too long\n", false},
  };
  ProgramFolder folder;
  for (const Case& c : cases) {
    std::string output;
    int status = e2e::RunProgram(SKARVEL_PATH, c.args, "", folder.environment(), &output, 30);
    std::string shown = c.args.empty() ? "(none)" : c.args[0].substr(0, 20);
    EXPECT_EQ(status, c.status) << shown;
    EXPECT_NE(output.find(c.text), std::string::npos) << shown << ": " << output;
    if (c.onStandardOutput) EXPECT_EQ(output.rfind(c.text, 0), 0u) << "no stamp on the help text: " << output;
  }
}

// A running manager: its standard error in a file of the folder.
class Manager {
 public:
  Manager(const ProgramFolder& folder, const std::string& section) : errFile_(folder.path() + "/stderr") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& e : folder.environment()) env.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = SKARVEL_PATH;
    std::string arg = section;
    char* argv[] = {program.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Manager() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string errors() const { return e2e::ReadText(errFile_); }
  bool waitForLine(const std::string& text, int seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (errors().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      usleep(10 * 1000);
    }
    return true;
  }
  // The exit status, or 128 + the signal; -1 when it does not end in time.
  int wait(int seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      usleep(5 * 1000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }

 private:
  std::string errFile_;
  pid_t pid_ = -1;
};

TEST(Program, TheStopSignalEndsTheManagerInOrder) {
  for (int sig : {SIGTERM, SIGINT}) {
    ProgramFolder folder;
    Manager m(folder, "TEST");
    ASSERT_TRUE(m.waitForLine("O0007I Statistic Services Started")) << m.errors();
    auto sent = std::chrono::steady_clock::now();
    kill(m.pid(), sig);
    EXPECT_EQ(m.wait(), 0) << m.errors();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_LT(took.count(), 1500) << "signal " << sig;
    std::string err = m.errors();
    size_t at = 0;
    for (const char* line : {"O0002I Startup Skarvel Agent", "O0003I SQL Engine Initial Configuration Started",
                             "O0005I Master Services Started", "O0006I Process Services Started",
                             "O0007I Statistic Services Started", "O0051I Panic Shutdown in progress",
                             "O0052I Client Session closed", "O0053I SQL Engine Stopped",
                             "O0054I Management services stopped", "O0055I Master services stopped"}) {
      size_t found = err.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in:\n" << err;
      at = found;
    }
    EXPECT_EQ(err.find("O0050I"), std::string::npos) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  }
}

}  // namespace
