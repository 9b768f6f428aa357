// Statements through skarvel (the program, one engine) against the same
// statements straight to that engine with the client library: a one-row
// SELECT by key and a 100,000-row fetch.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "server/comm/tests/e2e/e2e_client.h"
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
                         "\nDATABASENAME=corvane\nDATABASEPATH=" + db + "\nSKARRUNMODE=PublicUpdate" +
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
    // The data, through the manager (its only engine is the update engine).
    point(0);
    e2e::Session s;
    std::string why;
    if (s.login("DBA", "", &why) != 0) fail("login: " + why);
    run(s, "CREATE TABLE one (k INTEGER NOT NULL PRIMARY KEY, v INTEGER)");
    run(s, "CREATE TABLE ten (d INTEGER NOT NULL)");
    for (int i = 0; i < 10; ++i) run(s, "INSERT INTO ten VALUES (" + std::to_string(i) + ")");
    run(s, "INSERT INTO one SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d, 1 "
           "FROM ten a, ten b, ten c, ten e, ten f");
    if (s.commit(&why) != 0) fail("commit: " + why);
  }
  ~Manager() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  static void run(e2e::Session& s, const std::string& sql) {
    e2e::Result r = s.run(sql);
    if (r.rc < 0) fail(sql + ": " + r.error);
  }
  [[noreturn]] static void fail(const std::string& what) {
    std::fprintf(stderr, "skarvel_route_bench: %s\n", what.c_str());
    std::abort();
  }
  void point(int engine) const {
    std::string v = folder.corvaneVariable() + " PORT:" + std::to_string(port + engine);
    setenv("CORVANE", v.c_str(), 1);
  }
};

Manager& manager() {
  static Manager m;
  return m;
}

void statements(benchmark::State& state, int engine, const char* sql, int64_t rows) {
  manager().point(engine);
  e2e::Session s;
  std::string why;
  if (s.login("DBA", "", &why) != 0) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    e2e::Result r = s.run(sql);
    if (r.rc < 0 || static_cast<int64_t>(r.data.size()) != rows) {
      state.SkipWithError(r.error.c_str());
      break;
    }
  }
}

constexpr const char* kOne = "SELECT v FROM one WHERE k = 4242";
constexpr const char* kAll = "SELECT k FROM one";
void BM_OneRowThroughSkarvel(benchmark::State& state) { statements(state, 0, kOne, 1); }
void BM_OneRowStraight(benchmark::State& state) { statements(state, 1, kOne, 1); }
void BM_FetchThroughSkarvel(benchmark::State& state) { statements(state, 0, kAll, 100000); }
void BM_FetchStraight(benchmark::State& state) { statements(state, 1, kAll, 100000); }
BENCHMARK(BM_OneRowThroughSkarvel)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OneRowStraight)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FetchThroughSkarvel)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FetchStraight)->UseRealTime()->MinTime(3.0);

}  // namespace
