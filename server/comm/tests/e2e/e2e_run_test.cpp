// The main job as a user starts it: SIGINT stops the server with status 0
// and a restart reopens the database; scripts/run on a fresh clone builds,
// serves a default database under ./var and stops on SIGINT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/comm/tests/e2e/e2e_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using e2e::Server;
using e2e::ServerFolder;

// corvisql's answer to a script as DBA on the settings under `support`.
std::string console(const std::string& support, const std::string& script) {
  std::string out;
  e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", "dba/"}, script + ".exit\n",
                  {"CORVANE=SUPPORT:" + support}, &out, 60);
  return out;
}

// The count's line of "SELECT COUNT(*) ...": the number under the dashes.
std::string countOf(const std::string& out) {
  size_t dashes = out.find("-----");
  if (dashes == std::string::npos) return "";
  size_t line = out.find('\n', dashes);
  size_t end = out.find('\n', line + 1);
  std::string value = out.substr(line + 1, end - line - 1);
  value.erase(0, value.find_first_not_of(' '));
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

// SIGINT is a stop request like SIGTERM: the stop sequence, status 0, and
// the next start opens the database (no new one, no recovery) with its rows.
TEST(E2eStop, SigintStopsWithStatusZeroAndTheRestartReopens) {
  ServerFolder folder;
  Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  std::string out = console(folder.support(),
                            "create table kept (k integer not null);\ninsert into kept values (7);\n"
                            "insert into kept values (-2);\ncommit;\n");
  ASSERT_NE(out.find("1 row affected"), std::string::npos) << out;
  auto begun = Clock::now();
  ASSERT_EQ(server.stop(SIGINT, 30), 0) << server.standardError();
  double stopSeconds = std::chrono::duration<double>(Clock::now() - begun).count();
  ASSERT_TRUE(server.start(&why)) << why;
  std::string log = server.standardError();
  EXPECT_EQ(log.find("Creating new database"), std::string::npos) << log;
  EXPECT_EQ(log.find("ecover"), std::string::npos) << log;
  out = console(folder.support(), "select count(*) from kept where k in (7, -2);\n");
  EXPECT_EQ(countOf(out), "2") << out;
  EXPECT_EQ(server.stop(SIGINT, 30), 0) << server.standardError();
  RecordProperty("sigint_stop_seconds", std::to_string(stopSeconds));
  RecordProperty("reopen_seconds", std::to_string(server.secondsToAccept()));
}

bool portFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

// The run's environment: the caller's without its Corvane settings (the
// script lays its own), `extra`, and six build jobs unless the caller says.
std::vector<std::string> runEnvironment(const std::vector<std::string>& extra) {
  const char* jobs = std::getenv("CMAKE_BUILD_PARALLEL_LEVEL");
  std::vector<std::string> env{std::string("CMAKE_BUILD_PARALLEL_LEVEL=") + (jobs ? jobs : "6")};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CORVANE", 7) != 0 && std::strncmp(*e, "CMAKE_BUILD_PARALLEL_LEVEL=", 27) != 0)
      env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// scripts/run started from `clone` in a process group of its own, its
// output in `log`. The script ends in an exec of the server: the pid is the
// server's once it runs.
pid_t startRun(const std::string& clone, const std::string& log, const std::vector<std::string>& extra) {
  std::vector<std::string> env = runEnvironment(extra);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, clone.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::string program = clone + "/scripts/run";
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

// Waits until `log` says "Accepting connections" (true) or the run ends or
// `seconds` pass (false; a run still going is killed).
bool accepting(pid_t pid, const std::string& log, int seconds) {
  if (pid <= 0) return false;
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (e2e::ReadText(log).find("Accepting connections") != std::string::npos) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

// SIGINT and the exit status (-1 when no exit within a minute: killed).
int interrupt(pid_t pid) {
  if (pid <= 0) return -1;
  kill(pid, SIGINT);
  auto deadline = Clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string tail(const std::string& text) { return text.substr(text.size() > 3000 ? text.size() - 3000 : 0); }

// A fresh clone of this commit: scripts/run builds the optimised programs,
// creates the database under ./var (its trace lines in var/server.out) and
// serves it on 127.0.0.1:5001 (another port through CORVANE_PORT when 5001
// is taken); the console logs in on
// connection CORVANE as DBA; SIGINT stops it with 0; a second run reopens
// the same database.
TEST(E2eRun, ScriptsRunOnAFreshCloneLong) {
  std::string tmpl = (fs::temp_directory_path() / "corvrun.XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string top = tmpl, clone = top + "/corvane";
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ec;
      if (!std::getenv("E2E_KEEP")) fs::remove_all(path, ec);
    }
  } cleanup{top};
  std::string out;
  ASSERT_EQ(e2e::RunProgram("git", {"-C", E2E_SOURCE_DIR, "rev-parse", "HEAD"}, "", {}, &out, 60), 0) << out;
  std::string head = out.substr(0, out.find('\n'));
  out.clear();
  ASSERT_EQ(e2e::RunProgram("git", {"clone", "-q", E2E_SOURCE_DIR, clone}, "", {}, &out, 300), 0) << out;
  ASSERT_EQ(e2e::RunProgram("git", {"-C", clone, "checkout", "-q", "--detach", head}, "", {}, &out, 60), 0) << out;

  int port = portFree(5001) ? 5001 : e2e::FreeLoopbackPort();
  // The server's named objects in a folder of the test's own: a server of
  // another user of the machine on connection CORVANE does not meet it
  // (the folder is the user's own: 0700).
  ASSERT_EQ(::mkdir((top + "/ipc").c_str(), 0700), 0);
  std::vector<std::string> env{"CORVANE_IPCDIR=" + top + "/ipc"};
  if (port != 5001) env.push_back("CORVANE_PORT=" + std::to_string(port));
  const std::string support = clone + "/var/support";

  std::string first = top + "/run1.log";
  pid_t pid = startRun(clone, first, env);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(accepting(pid, first, 3000)) << tail(e2e::ReadText(first));
  // The creation's trace line goes to var/server.out, not to the terminal.
  const std::string trace = clone + "/var/server.out";
  EXPECT_EQ(e2e::ReadText(first).find("Creating new database"), std::string::npos);
  EXPECT_NE(e2e::ReadText(trace).find("Creating new database"), std::string::npos);
  std::string settings = e2e::ReadText(support + "/corvane.ini");
  EXPECT_NE(settings.find("[Connection CORVANE]\nPort=" + std::to_string(port) + "\nBindAll=no\nHost=127.0.0.1\n"),
            std::string::npos)
      << settings;
  EXPECT_NE(settings.find("DatabasePath=" + clone + "/var/corvane\n"), std::string::npos) << settings;
  out = console(support, "SELECT COUNT(*) FROM SYSTEM.TABLES;\n");
  EXPECT_NE(out.find("SESSION  1:  CORVANE@corvane"), std::string::npos) << out;
  EXPECT_NE(out.find("1 row fetched"), std::string::npos) << out;
  std::string tables = countOf(out);
  EXPECT_GT(std::atoi(tables.c_str()), 0) << out;
  console(support, "create table mine (k integer not null);\ninsert into mine values (42);\ncommit;\n");
  EXPECT_EQ(interrupt(pid), 0) << tail(e2e::ReadText(first));

  std::string second = top + "/run2.log";
  pid = startRun(clone, second, env);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(accepting(pid, second, 600)) << tail(e2e::ReadText(second));
  const std::string traced = e2e::ReadText(trace);
  EXPECT_EQ(traced.find("Creating new database"), traced.rfind("Creating new database")) << tail(traced);
  out = console(support, "SELECT COUNT(*) FROM SYSTEM.TABLES;\nselect k from mine;\n");
  EXPECT_EQ(countOf(out), std::to_string(std::atoi(tables.c_str()) + 1)) << out;
  EXPECT_NE(out.find("42"), std::string::npos) << out;
  EXPECT_EQ(interrupt(pid), 0) << tail(e2e::ReadText(second));
}

}  // namespace
