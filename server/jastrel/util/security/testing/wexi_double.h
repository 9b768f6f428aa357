// Stands in for the plug-in manager's two calls the verification makes:
// WexiDbGet answers a handle for "LOGIN" while a test installs one, and
// WexiAuthentify answers as scripted and records each request. Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/lib/wexi/wexi.h"

struct WexiDoubleRequest {
  std::string user;
  std::string password;  // as it arrived (the caller wipes its copy after the call)
  uint32_t structureSize;
  std::string schema;
};

// Installs (or with false removes) the "LOGIN" plug-in; clears the record.
void wexiDoubleInstall(bool installed);
// What the next calls answer: the result and the privileges written back.
void wexiDoubleAnswer(WexiErrorCode result, uint32_t privileges);
const std::vector<WexiDoubleRequest>& wexiDoubleRequests();
int64_t wexiDoubleLookups();
