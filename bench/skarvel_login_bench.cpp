// A login and its logout through skarvel (the program, with one engine)
// against the same pair straight to that engine with the client library.
// The router adds an engine login per session by design.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/skarvel_bench_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

extern char** environ;

namespace {

struct Manager {
  e2e::ServerFolder folder;
  int port = e2e::FreeLoopbackPort();
  pid_t pid = -1;

  Manager() {
    const std::string db = folder.path() + "/corvane";
    folder.writeSettings("\n[SKARVEL BENCH]\nCONNECTION=CORVANE\nPORT=" + std::to_string(port) +
                         "\nDATABASENAME=corvane\nDATABASEPATH=" + db +
                         "\nBINDTOADAPTERS=127.0.0.1\nCLASSES=Q\nEVENTLOG=FALSE\n\n[SUBCLASS Q]\nNUMBEROFENGINES=1\n");
    symlink(CORVANED_PATH, (folder.support() + "/SkarEng").c_str());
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
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) fail("cannot start skarvel");
    posix_spawn_file_actions_destroy(&actions);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (e2e::ReadText(db + "/corvane.otl").find("O0008I Skarvel Ready") == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) fail("skarvel not ready:\n" + e2e::ReadText(out));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Manager() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  [[noreturn]] static void fail(const std::string& what) {
    std::fprintf(stderr, "skarvel_login_bench: %s\n", what.c_str());
    std::abort();
  }
  // CORVANE for a client of the manager (0) or of its engine (1).
  void point(int engine) const {
    std::string v = folder.corvaneVariable() + " PORT:" + std::to_string(port + engine);
    setenv("CORVANE", v.c_str(), 1);
  }
};

Manager& manager() {
  static Manager m;
  return m;
}

void loginLogout(benchmark::State& state, int engine) {
  manager().point(engine);
  std::string why;
  for (auto _ : state) {
    uint32_t receipt = skbench::ClientLogin("DBA", &why);
    if (!receipt) {
      state.SkipWithError(why.c_str());
      break;
    }
    skbench::ClientLogout(receipt);
  }
}

void BM_LoginThroughSkarvel(benchmark::State& state) { loginLogout(state, 0); }
void BM_LoginStraight(benchmark::State& state) { loginLogout(state, 1); }
BENCHMARK(BM_LoginThroughSkarvel)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_LoginStraight)->UseRealTime()->MinTime(3.0);

}  // namespace
