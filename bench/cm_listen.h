// The benchmarks' server on the loopback: the MAIN connection listening on a
// port the system picks, its settings in a fresh support directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "server/comm/cm/cm.h"

// Makes a directory from `tmpl` (ending in XXXXXX) into *dir, points CORVANE
// at it, opens the listener for `maxUsers` and returns its port. The caller
// writes the settings naming the port, then starts the network.
inline int OpenLoopbackListener(std::string tmpl, int16_t maxUsers, std::string* dir) {
  *dir = mkdtemp(tmpl.data());
  setenv("CORVANE", ("SUPPORT:" + *dir).c_str(), 1);
  std::ofstream(*dir + "/corvane.ini") << "[Connection MAIN]\nPort=0\nBindAll=no\nHost=127.0.0.1\n";
  srvconfig config{};
  std::snprintf(config.servename, sizeof config.servename, "MAIN");
  config.maxusers = maxUsers;
  if (open_network(CM_PROTOCOL_TCP, &config) != 0) std::abort();
  return static_cast<int>(CmListeningPort());
}
