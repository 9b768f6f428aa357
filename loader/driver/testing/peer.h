// A scripted server for the loader's tests: the client library's fake peer
// in responder mode with the replies a loader run needs, and the settings
// that point connection "main" at it. Tests only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/tests/fakepeer/fakepeer.h"

namespace loader::testing {

struct PeerColumnSpec {
  int type;
  int length;
  const char* name;
};

std::vector<uint8_t> LoginReply(uint32_t receipt = 4242);
// A statement without a cursor that changed `rows` rows.
std::vector<uint8_t> CommandReply(int64_t rows);
// A failure of `command` with its code and text.
std::vector<uint8_t> ErrorReply(int command, int32_t retcode, const std::string& text);
// Any command that just succeeds (COMMIT, ROLLBACK, QEND, LOGOUT).
std::vector<uint8_t> DoneReply(int command);
std::vector<uint8_t> PrepareReply(int32_t queryId, int32_t columns);
std::vector<uint8_t> DescribeReply(const std::vector<PeerColumnSpec>& columns);
std::vector<uint8_t> ExecuteReply(int32_t queryId, int32_t columns, int64_t rows);

// The peer with its rules (first fit answers; an unexpected request gets
// -1 "unexpected request"), LOGIN, COMMIT, ROLLBACK, QEND and LOGOUT
// answered after the given rules; corvane.ini in `folder` names it as
// connection "main" and CORVANE points there.
class ScriptedServer {
 public:
  ScriptedServer(const std::string& folder, std::vector<FakeRule> rules);
  ~ScriptedServer();
  // The statement texts of the COMMAND requests, in order (after finish).
  std::vector<std::string> Commands();
  FakePeer& peer() { return *peer_; }

 private:
  std::unique_ptr<FakePeer> peer_;
};

}  // namespace loader::testing
