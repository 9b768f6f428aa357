#include "bench/skarvel_bench_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace skbench {

Manager::Manager(const char* name, const std::string& settings, const std::string& sections) : bench(name) {
  const std::string db = folder.path() + "/corvane";
  folder.writeSettings("\n[SKARVEL BENCH]" + settings + "\nCONNECTION=CORVANE\nPORT=" + std::to_string(port) +
                       "\nDATABASENAME=corvane\nDATABASEPATH=" + db +
                       "\nBINDTOADAPTERS=127.0.0.1\nCLASSES=Q\nEVENTLOG=FALSE\n\n[SUBCLASS Q]\nNUMBEROFENGINES=1\n" + sections);
  symlink(CORVANED_PATH, (folder.support() + "/SkarEng").c_str());
  start();
}

double Manager::start() {
  const std::string db = folder.path() + "/corvane";
  std::vector<std::string> env = {"CORVANE=" + folder.corvaneVariable(), "CORVANE_IPCDIR=" + folder.path() + "/ipc"};
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("CORVANE=", 0) != 0 && s.rfind("CORVANE_IPCDIR=", 0) != 0) env.push_back(s);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = SKARVEL_PATH, section = "BENCH";
  char* argv[] = {program.data(), section.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = folder.path() + "/skarvel.out";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::remove((db + "/corvane.otl").c_str());
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) fail("cannot start skarvel");
  posix_spawn_file_actions_destroy(&actions);
  auto end = t0 + std::chrono::seconds(90);
  while (e2e::ReadText(db + "/corvane.otl").find("O0008I Skarvel Ready") == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) fail("skarvel not ready:\n" + e2e::ReadText(out));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Manager::stop() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

Manager::~Manager() { stop(); }

void Manager::fail(const std::string& what) const {
  std::fprintf(stderr, "%s: %s\n", bench, what.c_str());
  std::abort();
}

void Manager::point(int engine) const {
  std::string v = folder.corvaneVariable() + " PORT:" + std::to_string(port + engine);
  setenv("CORVANE", v.c_str(), 1);
}

}  // namespace skbench
