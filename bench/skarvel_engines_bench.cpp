// skarvel with two engines as scripts/run-skarvel lays it (PublicUpdate, a
// read engine and the update engine over one database): the time from its
// start to "O0008I Skarvel Ready" against two plain corvaned started side by
// side until both accept; the time from a read engine's SIGKILL to its
// replacement answering a login.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/skarvel_bench_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct TwoEngines {
  e2e::ServerFolder folder;
  int port = e2e::FreeLoopbackPort(), reader = e2e::FreeLoopbackPort();
  pid_t pid = -1;
  std::string log() const { return e2e::ReadText(folder.path() + "/corvane/corvane.otl"); }

  TwoEngines() {
    folder.writeSettings("\n[SKARVEL BENCH]\nCONNECTION=CORVANE\nPORT=" + std::to_string(port) +
                         "\nSTARTPORT=" + std::to_string(reader) + "\nDATABASENAME=corvane\nDATABASEPATH=" +
                         folder.path() + "/corvane\nSKARRUNMODE=PublicUpdate\nCLASSES=Q,U\nBINDTOADAPTERS=127.0.0.1\n"
                         "EVENTLOG=FALSE\n\n[SUBCLASS Q]\nNUMBEROFENGINES=1\n\n[SUBCLASS U]\nNUMBEROFENGINES=1\n");
    symlink(CORVANED_PATH, (folder.support() + "/SkarEng").c_str());
  }
  ~TwoEngines() { stop(); }
  // Starts the manager; the seconds until it is ready (-1: never).
  double start() {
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
    std::remove((folder.path() + "/corvane/corvane.otl").c_str());
    const auto t0 = Clock::now();
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    while (pid > 0 && log().find("O0008I Skarvel Ready") == std::string::npos) {
      if (Clock::now() - t0 > std::chrono::seconds(90)) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// The child of `parent` whose CORVANE names `enginePort`.
pid_t engineOn(pid_t parent, int enginePort) {
  pid_t found = 0;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    const pid_t p = std::atoi(e->d_name);
    if (p <= 0) continue;
    std::string stat = e2e::ReadText("/proc/" + std::to_string(p) + "/stat");
    size_t close = stat.rfind(')');
    int ppid = 0;
    char state = 0;
    if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 ||
        ppid != parent || state == 'Z')
      continue;
    std::string env = e2e::ReadText("/proc/" + std::to_string(p) + "/environ");
    if (env.find(" PORT:" + std::to_string(enginePort)) != std::string::npos ||
        env.find("=PORT:" + std::to_string(enginePort)) != std::string::npos)
      found = p;
  }
  if (d) closedir(d);
  return found;
}

void BM_StartTwoEnginesThroughSkarvel(benchmark::State& state) {
  TwoEngines m;
  for (auto _ : state) {
    const double s = m.start();
    if (s < 0) {
      state.SkipWithError("skarvel not ready");
      break;
    }
    state.SetIterationTime(s);
    state.PauseTiming();
    m.stop();
    state.ResumeTiming();
  }
}

void BM_StartTwoPlainServers(benchmark::State& state) {
  e2e::ServerFolder a, b;
  for (auto _ : state) {
    e2e::Server x(a), y(b);
    std::string why1, why2;
    const auto t0 = Clock::now();
    std::thread other([&] { y.start(&why2); });
    const bool ok = x.start(&why1);
    other.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!ok || !y.running()) {
      state.SkipWithError((why1 + why2).c_str());
      break;
    }
    state.PauseTiming();
    x.stop(SIGTERM);
    y.stop(SIGTERM);
    state.ResumeTiming();
  }
}

void BM_KillToAnswer(benchmark::State& state) {
  TwoEngines m;
  if (m.start() < 0) {
    state.SkipWithError("skarvel not ready");
    return;
  }
  setenv("CORVANE", (m.folder.corvaneVariable() + " PORT:" + std::to_string(m.reader)).c_str(), 1);
  std::string why;
  for (auto _ : state) {
    const pid_t old = engineOn(m.pid, m.reader);
    if (!old) {
      state.SkipWithError("no read engine");
      break;
    }
    const auto t0 = Clock::now();
    kill(old, SIGKILL);
    bool answered = false;
    while (!answered && Clock::now() - t0 < std::chrono::seconds(60)) {
      const pid_t now = engineOn(m.pid, m.reader);
      if (now && now != old) {
        if (uint32_t r = skbench::ClientLogin("DBA", &why)) {
          skbench::ClientLogout(r);
          answered = true;
        }
      }
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!answered) {
      state.SkipWithError(("no answer: " + why).c_str());
      break;
    }
  }
  unsetenv("CORVANE");
}

BENCHMARK(BM_StartTwoEnginesThroughSkarvel)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartTwoPlainServers)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KillToAnswer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
