/*
 * Builds the byte replies of a scripted server and runs the fake peer that sends them to the
 * client library in tests. The reply functions return finished byte vectors, used as rule answers
 * or returned by the answer callback. A DclPeer starts the peer first, then writes its port into
 * corvane.ini and points the client at that folder through the CORVANE variable. Reading back the
 * requests shuts the client down, so it belongs at the end of a test.
 */
#include "loader/columnload/testing/dclpeer.h"

#include <stdlib.h>

#include <fstream>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/api_peer_helpers.h"
#include "client/tests/session_helpers.h"

namespace loader::dcltesting {

namespace {

// Reads bytes 18 to 21 as a little-endian number: 92 10 00 00 (hex) gives 0x1092, which is 4242. A
// packet under 22 bytes yields 0, the same as a real zero.
uint32_t integer1(const std::vector<uint8_t>& raw) {
  if (raw.size() < 22) return 0;
  return uint32_t{raw[18]} | uint32_t{raw[19]} << 8 | uint32_t{raw[20]} << 16 | uint32_t{raw[21]} << 24;
}

// A reply whose area (slot 3: the request's sqlda1, 4: its sqlda2) holds
// `entries` described entries and `rows` rows of values after them.
WireBuilder areaReply(int command, int slot, int32_t retcode, int64_t rows, uint32_t areaRows,
                      uint16_t entries) {
  ReplyFixed f;
  f.command = command;
  f.retcode = retcode;
  f.present[slot] = true;
  // The control index runs two ahead of the slot: slot 3 sets controls[5], slot 4 sets
  // controls[6].
  f.controls[slot + 2] = 0x53;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4, "", 0, 0, 0, rows, 0);
  // The caller must append exactly this many entry descriptions and then the values before calling
  // finish.
  b.zeros(8).u32(areaRows).u16(entries).u16(entries);
  return b;
}

}  // namespace

std::vector<uint8_t> LoginReply(uint32_t receipt) { return SimpleReply(EngApiLoginCmd, 0, "", receipt); }
std::vector<uint8_t> DoneReply(int command) { return SimpleReply(command, 0); }
std::vector<uint8_t> RefusalReply(int command, int32_t retcode, const std::string& state, const std::string& text) {
  return SimpleReply(command, retcode, "Error state " + state + ".  " + text);
}
std::vector<uint8_t> CommandReply(int64_t rows) { return StatementReply(EngApiCommandCmd, 0, 0, 0, rows); }
std::vector<uint8_t> PrepareReply(int32_t queryId, int32_t columns) {
  return StatementReply(EngApiPrepareCmd, queryId, queryId, columns, -1);
}
std::vector<uint8_t> DescribeReply(int32_t columns) {
  std::vector<PeerColumn> c;
  static const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  // The bound of 8 keeps the index inside names.
  for (int32_t i = 0; i < columns && i < 8; i++) c.push_back({CORVANE_TYPE_CHAR, 8, names[i]});
  return DescriptionReply(EngApiDescribCmd, c);
}
std::vector<uint8_t> ExecReply(int64_t rows) { return StatementReply(EngApiDCExecCmd, 0, 0, 0, rows); }

std::vector<uint8_t> LoadBeginReply(const std::vector<int32_t>& domainIds) {
  auto rows = static_cast<uint32_t>(domainIds.size());
  WireBuilder b = areaReply(EngApi3PhazeBeginCmd, 4, 0, 0, rows, 5);
  for (int i = 0; i < 5; i++) b.u64(0).text("");  // the entries' name slots (not a describe)
  for (int i = 0; i < 5; i++) {
    b.align();
    // Ids {7, 9} give a first array of 7, 9 and four more arrays of 0, 0, each aligned on its own.
    for (int32_t id : domainIds) b.u32(static_cast<uint32_t>(i == 0 ? id : 0));
  }
  return b.finish(4);
}

std::vector<uint8_t> ExportChunkReply(int command, int32_t type, int32_t len, int32_t rows,
                                      const std::vector<uint8_t>& bytes) {
  if (rows == 0) return SimpleReply(command, 100);
  WireBuilder b = areaReply(command, 3, 0, 0, static_cast<uint32_t>(rows), 1);
  b.u16(0).u16(static_cast<uint16_t>(type)).u32(static_cast<uint32_t>(len)).text("V");
  // The bytes go in as given; their length is not checked against rows times len.
  b.align().raw(bytes);
  return b.finish(4);
}

std::vector<uint8_t> StandardReply(const FakePacket& p) {
  switch (p.command) {
    case EngApiLoginCmd: return LoginReply();
    case EngApiGetrcptCmd: return SimpleReply(EngApiGetrcptCmd, 0, "", 4242);
    case EngApiOpenCmd: case EngApiStatusCmd: case EngApiCloseCmd: case EngApiQutrcptCmd:
      return DoneReply(p.command);
    case EngApiCommitCmd: case EngApiRollbakCmd: case EngApiQendCmd: case EngApiLogoutCmd:
    case EngApi3PhazeEndCmd: case EngApi3PhazeIndexCmd:
      return DoneReply(p.command);
    default: return SimpleReply(p.command, -1, "unexpected request");
  }
}

std::vector<uint8_t> BlobPartReply(const std::string& bytes) { return GetDataReply(bytes); }

DclPeer::DclPeer(const std::string& folder, std::vector<FakeRule> rules,
                 std::function<std::vector<uint8_t>(const FakePacket&)> answer, int connections,
                 FakeGreeting greeting) {
  // One responder serves every connection, so the rules and any state kept by the answer callback
  // span all logins.
  auto responder = std::make_shared<FakeResponder>();
  responder->rules = std::move(rules);
  responder->unexpected = answer ? answer : StandardReply;
  std::vector<FakeScript> scripts;
  for (int i = 0; i < connections; i++) {
    FakeScript script = Serving({});
    script.greeting = greeting;
    script.responder = responder;
    script.parallel = connections > 1;  // a refused login's connection may stay open
    scripts.push_back(script);
  }
  peer_ = std::make_unique<FakePeer>(scripts);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // client looks for it.
  std::ofstream(folder + "/corvane.ini") << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << peer_->port() << "\n";
  setenv("CORVANE", ("SUPPORT: " + folder).c_str(), 1);
  // Settings cached earlier in the process would otherwise hide the new file.
  CliConfigCacheReset();
}

DclPeer::~DclPeer() {
  // After Requests the client and peer are already stopped, and only the environment is left to
  // undo.
  if (!finished_) {
    CliTerminate();
    peer_->stop();
  }
  unsetenv("CORVANE");
  CliConfigCacheReset();
}

std::vector<SeenRequest> DclPeer::Requests() {
  if (!finished_) {
    CliTerminate();
    // Stopping the peer comes before the packet list is read, so nothing is still being added to
    // it. Later calls skip this and return the same list.
    peer_->stop();
    finished_ = true;
  }
  std::vector<SeenRequest> out;
  for (const FakePacket& p : peer_->packets) out.push_back({p.command, integer1(p.raw), p.text});
  return out;
}

std::vector<int> DclPeer::Commands() {
  std::vector<int> out;
  // Goes through Requests, so this also ends the client side.
  for (const SeenRequest& r : Requests()) out.push_back(r.command);
  return out;
}

}  // namespace loader::dcltesting
