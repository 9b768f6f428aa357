#include "loader/driver/testing/peer.h"

#include <stdlib.h>

#include <fstream>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/api_peer_helpers.h"
#include "client/tests/session_helpers.h"

namespace loader::testing {

std::vector<uint8_t> LoginReply(uint32_t receipt) { return SimpleReply(EngApiLoginCmd, 0, "", receipt); }
std::vector<uint8_t> CommandReply(int64_t rows) { return StatementReply(EngApiCommandCmd, 0, 0, 0, rows); }
std::vector<uint8_t> ErrorReply(int command, int32_t retcode, const std::string& text) {
  return SimpleReply(command, retcode, text);
}
std::vector<uint8_t> DoneReply(int command) { return SimpleReply(command, 0); }
std::vector<uint8_t> PrepareReply(int32_t queryId, int32_t columns) {
  return StatementReply(EngApiPrepareCmd, queryId, queryId, columns, -1);
}
std::vector<uint8_t> DescribeReply(const std::vector<PeerColumnSpec>& columns) {
  std::vector<PeerColumn> c;
  for (const PeerColumnSpec& s : columns) c.push_back({s.type, s.length, s.name});
  return DescriptionReply(EngApiDescribCmd, c);
}
std::vector<uint8_t> ExecuteReply(int32_t queryId, int32_t columns, int64_t rows) {
  return StatementReply(EngApiExecvarCmd, queryId, 0, columns, rows);
}

ScriptedServer::ScriptedServer(const std::string& folder, std::vector<FakeRule> rules) {
  auto responder = std::make_shared<FakeResponder>();
  responder->rules = std::move(rules);
  for (int c : {EngApiCommitCmd, EngApiRollbakCmd, EngApiQendCmd, EngApiLogoutCmd})
    responder->rules.push_back({c, "", DoneReply(c)});
  responder->rules.push_back({EngApiLoginCmd, "", LoginReply()});
  responder->unexpected = [](const FakePacket& p) { return SimpleReply(p.command, -1, "unexpected request"); };
  FakeScript script = Serving({});
  script.responder = responder;
  peer_ = std::make_unique<FakePeer>(std::vector<FakeScript>{script});
  std::ofstream(folder + "/corvane.ini") << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << peer_->port() << "\n";
  setenv("CORVANE", ("SUPPORT: " + folder).c_str(), 1);
  CliConfigCacheReset();
}

ScriptedServer::~ScriptedServer() {
  CliTerminate();
  peer_->finish();
  unsetenv("CORVANE");
  CliConfigCacheReset();
}

std::vector<std::string> ScriptedServer::Commands() {
  std::vector<std::string> texts;
  for (const FakePacket& p : peer_->packets)
    if (p.command == EngApiCommandCmd) texts.push_back(p.text);
  return texts;
}

}  // namespace loader::testing
