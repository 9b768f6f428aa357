// skarvel with two engines as scripts/run-skarvel lays it (PublicUpdate, a
// read engine and the update engine over one database): the time from its
// start to "O0008I Skarvel Ready" against two plain corvaned started side by
// side until both accept; the time from a read engine's SIGKILL to its
// replacement answering a login.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>

#include "bench/skarvel_bench_client.h"
#include "bench/skarvel_bench_manager.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// PublicUpdate with the read engine on `reader` and the update engine above.
struct TwoEngines : skbench::Manager {
  static inline int reader = e2e::FreeLoopbackPort();
  TwoEngines()
      : Manager("skarvel_engines_bench",
                "\nSKARRUNMODE=PublicUpdate\nCLASSES=Q,U\nSTARTPORT=" + std::to_string(reader),
                "\n[SUBCLASS U]\nNUMBEROFENGINES=1\n") {}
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
  m.stop();
  for (auto _ : state) {
    state.SetIterationTime(m.start());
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
