// The request driver of the dispatch's tests: builds a request as the
// in-process call interface does and runs xeng_wdbres on the calling thread;
// occupies user slots until the login exists; gives a command a test handler.
#pragma once

#include <cstdint>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "common/protocol/engrequest.h"

struct ApiRequest {
  // Fields zero, query ids 10000, return code -363, structure version 4; the
  // thread record of structure version -1 points at it.
  explicit ApiRequest(int32_t cmd, int64_t receipt = 0);
  ApiRequest(const ApiRequest&) = delete;
  ApiRequest& operator=(const ApiRequest&) = delete;
  int64_t run();  // xeng_wdbres on this thread
  QueryValues q{};
  ThreadInfo thread;
};

// Occupies user slot `slot` as a login would: receipt, user and node name,
// superuser mark, no database (dbid -1), no engine connection; counts it in
// x_usernum. Needs the global allocation.
void apiTestUser(int64_t slot, int64_t receipt, const char* user, int64_t supper = 0, const char* node = "");

// Runs h for command cmd while it lives.
class ApiTestHandler {
 public:
  ApiTestHandler(int64_t cmd, apiHandler h);
  ~ApiTestHandler();
  ApiTestHandler(const ApiTestHandler&) = delete;
  ApiTestHandler& operator=(const ApiTestHandler&) = delete;

 private:
  int64_t cmd_;
};
