// A scripted server for the DCL tests: the client library's fake peer in
// responder mode, with the replies of the three-phase load and the column
// export, and the settings that point connection "main" at it. Tests only.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/tests/fakepeer/fakepeer.h"

namespace loader::dcltesting {

std::vector<uint8_t> LoginReply(uint32_t receipt = 4242);
// A success of any request without results (domain and token chunks, index,
// end, commit, rollback, QEND, LOGOUT).
std::vector<uint8_t> DoneReply(int command);
// A failure with its SQLSTATE and text as the server words it.
std::vector<uint8_t> RefusalReply(int command, int32_t retcode, const std::string& state, const std::string& text);
// A statement that changed `rows` rows (COMMAND).
std::vector<uint8_t> CommandReply(int64_t rows);
// The load begin's answer: five INTEGER arrays, the first the domain id of
// each column in the order of the column list.
std::vector<uint8_t> LoadBeginReply(const std::vector<int32_t>& domainIds);
// A prepared query of `columns` result columns (PREPARE).
std::vector<uint8_t> PrepareReply(int32_t queryId, int32_t columns);
// The describe the client library asks for after a prepare: CHAR(8)
// columns "A", "B", ... (at most 8).
std::vector<uint8_t> DescribeReply(int32_t columns);
// DCEXEC's answer: the export's row count.
std::vector<uint8_t> ExecReply(int64_t rows);
// A chunk of the column export (DCVALUES or DCTOKENS): `rows` values of
// `len` bytes of `type`, the bytes as they lie in memory; none: retcode 100.
std::vector<uint8_t> ExportChunkReply(int command, int32_t type, int32_t len, int32_t rows,
                                      const std::vector<uint8_t>& bytes);
// GETDATA's answer: the next part of a large value; empty: the end.
std::vector<uint8_t> BlobPartReply(const std::string& bytes);

// One request as the peer read it.
struct SeenRequest {
  int command;
  uint32_t integer1;  // the request's number (domain id, token column index, ...)
  std::string text;
};

// The answers of a peer without rules: success for LOGIN (receipt 4242),
// GETRCPT, OPEN and STATUS (the login of servers before version 4), CLOSE
// and QUTRCPT (their logout), COMMIT, ROLLBACK, QEND,
// LOGOUT, LOADEND3 and LOADINDEX3; -1 "unexpected request" otherwise.
std::vector<uint8_t> StandardReply(const FakePacket& request);

// The peer: `connections` connections (each a login of its own), each
// answered by the first fitting rule, else by `answer` (StandardReply when
// none; called on the peer's thread, in order, and it may keep state).
// corvane.ini in `folder` names it as connection "main".
class DclPeer {
 public:
  DclPeer(const std::string& folder, std::vector<FakeRule> rules,
          std::function<std::vector<uint8_t>(const FakePacket&)> answer = nullptr, int connections = 1,
          FakeGreeting greeting = FakeGreeting{});
  ~DclPeer();
  // What the peer read, in order (waits until the client side is closed).
  std::vector<SeenRequest> Requests();
  std::vector<int> Commands();

 private:
  std::unique_ptr<FakePeer> peer_;
  bool finished_ = false;
};

}  // namespace loader::dcltesting
