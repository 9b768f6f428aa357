// The main of a benchmark program over a RealSession: the held session ends
// after the benchmarks, before any static of the layers goes.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "server/jastrel/cat/testing/realcat.h"

inline int realSessionBenchMain(int argc, char** argv, std::unique_ptr<RealSession>& held) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  held.reset();
  benchmark::Shutdown();
  return 0;
}
