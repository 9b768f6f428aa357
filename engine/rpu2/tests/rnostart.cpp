// A program of the layer's own: with one argument it calls that
// relation-layer entry before any start-up, which must end the process in
// the fatal routine; "attach-many DB" starts the layer as the environment
// sets it and attaches connections at once on database DB.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/rpu2/rpu.h"

namespace {

// 120 connections attached at once, each beginning a transaction: every
// attach answers a connection or -107 (the cache cannot spare the session's
// memory), and those refused leave the others running. Exit 0 and a line of
// counts.
int attach_many(const char* db) {
  if (rel_startup() != 0 || rel_mount(db, 417) != 0) return 10;
  constexpr int kThreads = 120;
  std::mutex m;
  std::vector<int> got;
  std::atomic<int> held{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; i++)
    ts.emplace_back([&] {
      const int rc = rel_attach(0);
      {
        std::lock_guard<std::mutex> l(m);
        got.push_back(rc);
      }
      if (rc >= 0 && rpu_is_status(rel_create_tran(0, 177, 131, 146, 161))) _exit(16);
      held++;
      while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (rc >= 0 && (rel_rollback(0) < 0 || rel_detach() != 0)) _exit(13);
    });
  while (held.load() < kThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  done = true;
  for (auto& t : ts) t.join();
  int ok = 0, refused = 0;
  for (int rc : got) {
    if (rc >= 0)
      ok++;
    else if (rc == -107)
      refused++;
    else
      return 14;
  }
  std::printf("attached %d refused %d\n", ok, refused);
  if (ok < 8 || rel_dismount() != 0) return 15;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "attach-many") == 0) return attach_many(argv[2]);
  if (argc != 2) return 2;
  const char* what = argv[1];
  if (std::strcmp(what, "state") == 0) {
    rpu_state(0);
  } else if (std::strcmp(what, "attach") == 0) {
    rel_attach(0);
  } else if (std::strcmp(what, "mount") == 0) {
    rel_mount("nostart.N00", 417);
  } else if (std::strcmp(what, "tran") == 0) {
    rel_create_tran(0, 177, 131, 146, 162);
  } else if (std::strcmp(what, "detach") == 0) {
    rel_detach();
  } else {
    return 2;
  }
  std::printf("returned\n");
  return 0;
}
