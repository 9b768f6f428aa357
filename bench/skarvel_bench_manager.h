// skarvel started as the program over one engine, for the benchmarks that
// time requests through it.
#pragma once

#include <sys/types.h>

#include <string>

#include "server/comm/tests/e2e/e2e_server.h"

namespace skbench {

struct Manager {
  // A manager of section BENCH with one engine of class Q over a fresh
  // database; `settings` joins its section (its keys first: they win),
  // `sections` follow it. Ready when its log says so; a failure prints
  // `bench`'s name and aborts.
  Manager(const char* bench, const std::string& settings, const std::string& sections = "");
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  [[noreturn]] void fail(const std::string& what) const;
  // Starts the manager again after stop(): the seconds until it is ready.
  double start();
  void stop();
  // CORVANE for a client of the manager (0) or of its engine (1).
  void point(int engine) const;

  const char* bench;
  e2e::ServerFolder folder;
  int port = e2e::FreeLoopbackPort();
  pid_t pid = -1;
};

}  // namespace skbench
