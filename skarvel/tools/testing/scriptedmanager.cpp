#include "skarvel/tools/testing/scriptedmanager.h"

#include <cstdlib>
#include <cstring>

#include "client/tests/fakepeer/fakepeer.h"
#include "skarvel/loginrelay.h"
#include "skarvel/msgcon.h"
#include "skarvel/strmsg.h"

namespace skt {

namespace {

constexpr char kToken[] = "ABCDEFGHIJKLMNOP";

std::string bytesOf(const void* p, int n) { return p && n > 0 ? std::string(static_cast<const char*>(p), n) : ""; }

std::string strMsgOf(const std::vector<std::string>& fields) {
  std::string out("9", 2);
  for (const std::string& f : fields) out.append(f.c_str(), f.size() + 1);
  return out;
}

}  // namespace

std::vector<std::string> StrMsgFields(const std::string& bytes) {
  std::vector<std::string> out;
  size_t at = bytes.find('\0');
  while (at != std::string::npos && at + 1 < bytes.size()) {
    const size_t end = bytes.find('\0', at + 1);
    out.push_back(bytes.substr(at + 1, (end == std::string::npos ? bytes.size() : end) - at - 1));
    at = end;
  }
  return out;
}

ScriptedManager::ScriptedManager(std::string key, int connections) : key_(std::move(key)) {
  auto responder = std::make_shared<FakeResponder>();
  responder->turn = [this](const FakePacket& p) {
    ScriptedAnswer how;
    FakeTurn turn;
    turn.answer = turnFor(p.raw, &how);
    turn.watchDogs = how.watchDogs;
    if (how.then == ScriptedAnswer::Then::Close) turn.then = FakeTurn::Then::Close;
    if (how.then == ScriptedAnswer::Then::Silent) turn.then = FakeTurn::Then::Silent;
    if (how.then == ScriptedAnswer::Then::ShortPacket) {
      const int size = how.shortSize;
      std::vector<uint8_t> shortOne(static_cast<size_t>(size), 0);
      const uint32_t body = static_cast<uint32_t>(size - 10);
      shortOne[0] = 3;
      std::memcpy(shortOne.data() + 2, &body, 4);
      turn.answer = shortOne;
    }
    return turn;
  };
  std::vector<FakeScript> scripts(static_cast<size_t>(connections));
  for (FakeScript& s : scripts) {
    s.greeting.version = 3;
    std::memcpy(s.token.data(), kToken, 16);
    s.responder = responder;
  }
  peer_ = std::make_unique<FakePeer>(std::move(scripts));
}

ScriptedManager::~ScriptedManager() { stop(); }

int ScriptedManager::port() const { return peer_->port(); }

void ScriptedManager::on(int function, std::vector<ScriptedAnswer> answers) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_[function] = std::move(answers);
}

std::vector<ScriptedCall> ScriptedManager::calls() {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

int ScriptedManager::echoes() const { return peer_->echoes; }
int ScriptedManager::badEchoes() const { return peer_->badEchoes; }

void ScriptedManager::stop() {
  if (peer_) peer_->stop();
}

std::vector<uint8_t> ScriptedManager::turnFor(const std::vector<uint8_t>& raw, ScriptedAnswer* how) {
  MsgCon* c = MsgConNew(3, 0);
  auto* copy = static_cast<uint8_t*>(std::malloc(raw.size()));
  std::memcpy(copy, raw.data(), raw.size());
  MsgConSetClientMsg(c, copy, static_cast<int>(raw.size()), 0);
  ScriptedCall call;
  call.function = static_cast<int>(MsgConGetLong1(c, 0));
  int n = 0;
  void* d1 = MsgConGetData1(c, &n, 0);
  call.data1 = StrMsgFields(bytesOf(d1, n));
  void* d2 = MsgConGetData2(c, &n, 0);
  call.data2 = bytesOf(d2, n);
  if (c->ClientMsgQv.pcString1) call.string1 = c->ClientMsgQv.pcString1;
  if (call.function == 1001 && d2 && n > 0) {
    char* text = nullptr;
    if (MsgConDecryptBlock(c, d2, n, &text, nullptr, key_.c_str(), kToken) > 0 && text) call.password = text;
    LoginFreeSecret(&text);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = answers_.find(call.function);
    if (found != answers_.end() && !found->second.empty()) {
      size_t& used = used_[call.function];
      *how = found->second[std::min(used, found->second.size() - 1)];
      ++used;
    } else if (call.function == 1001) {
      how->data1 = {"2", "0"};
    }
    calls_.push_back(call);
  }
  const std::string d1Out = how->rawData1.empty() ? strMsgOf(how->data1) : how->rawData1;
  const std::string d2Out = how->data2.empty() ? "" : strMsgOf(how->data2);
  MsgCreateServerApi(c, how->returnCode, d1Out.data(), static_cast<int>(d1Out.size()),
                     d2Out.empty() ? nullptr : d2Out.data(), static_cast<int>(d2Out.size()));
  std::vector<uint8_t> out(c->ServerMsg, c->ServerMsg + c->ServerMsgSize);
  MsgConFreeThis(c);
  return out;
}

}  // namespace skt
