// The connection manager benchmarks' processor measure.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <ctime>

// Processor time (cpu_us) and context switches (switches) of the whole
// process (every client, connection and engine thread) per request, taken by
// the first thread around the timed loop (the threads start and end it
// together): what decides throughput once the processors are saturated.
inline double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double processSwitches() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_nvcsw + r.ru_nivcsw);
}

struct CpuPerRequest {
  benchmark::State& state;
  double start = 0, switches = 0;
  explicit CpuPerRequest(benchmark::State& s) : state(s) {
    if (state.thread_index() != 0) return;
    start = processCpuSeconds();
    switches = processSwitches();
  }
  ~CpuPerRequest() {
    if (state.thread_index() != 0) return;
    double requests = static_cast<double>(state.iterations()) * state.threads();
    state.counters["cpu_us"] = (processCpuSeconds() - start) * 1e6 / requests;
    state.counters["switches"] = (processSwitches() - switches) / requests;
  }
};

