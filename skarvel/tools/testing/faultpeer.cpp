#include "skarvel/tools/testing/faultpeer.h"

#include <cstdlib>
#include <cstring>

#include "client/tests/fakepeer/fakepeer.h"
#include "skarvel/msgcon.h"

namespace skt {

namespace {

std::string strMsgOf(const std::vector<std::string>& fields) {
  std::string out("9", 2);
  for (const std::string& f : fields) out.append(f.c_str(), f.size() + 1);
  return out;
}

}  // namespace

FaultPeer::FaultPeer(std::map<int, std::vector<Fault>> faults, int connections) : faults_(std::move(faults)) {
  auto responder = std::make_shared<FakeResponder>();
  responder->turn = [this](const FakePacket& p) {
    Fault how;
    FakeTurn turn;
    turn.answer = turnFor(p.raw, &how);
    turn.watchDogs = how.watchDogs;
    if (how.then == Fault::Then::Close) turn.then = FakeTurn::Then::Close;
    if (how.then == Fault::Then::Silent) turn.then = FakeTurn::Then::Silent;
    if (how.then == Fault::Then::ShortPacket) {
      // A header announcing the bytes that follow, nothing a reply holds.
      std::vector<uint8_t> shortOne(static_cast<size_t>(how.shortSize), 0);
      const uint32_t body = static_cast<uint32_t>(how.shortSize - 10);
      shortOne[0] = 3;
      std::memcpy(shortOne.data() + 2, &body, 4);
      turn.answer = shortOne;
    }
    return turn;
  };
  std::vector<FakeScript> scripts(static_cast<size_t>(connections));
  for (FakeScript& s : scripts) {
    s.greeting.version = 3;
    std::memcpy(s.token.data(), "ABCDEFGHIJKLMNOP", 16);
    s.responder = responder;
  }
  peer_ = std::make_unique<FakePeer>(std::move(scripts));
}

FaultPeer::~FaultPeer() { stop(); }

int FaultPeer::port() const { return peer_->port(); }

std::vector<int> FaultPeer::functions() {
  std::lock_guard<std::mutex> hold(lock_);
  return functions_;
}

int FaultPeer::echoes() const { return peer_->echoes; }
int FaultPeer::badEchoes() const { return peer_->badEchoes; }

void FaultPeer::stop() {
  if (peer_) peer_->stop();
}

std::vector<uint8_t> FaultPeer::turnFor(const std::vector<uint8_t>& raw, Fault* how) {
  MsgCon* c = MsgConNew(3, 0);
  auto* copy = static_cast<uint8_t*>(std::malloc(raw.size()));
  std::memcpy(copy, raw.data(), raw.size());
  MsgConSetClientMsg(c, copy, static_cast<int>(raw.size()), 0);
  const int function = static_cast<int>(MsgConGetLong1(c, 0));
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = faults_.find(function);
    if (found != faults_.end() && !found->second.empty()) {
      size_t& used = used_[function];
      *how = found->second[std::min(used, found->second.size() - 1)];
      ++used;
    } else if (function == 1001) {
      how->data1 = {"2", "0"};
    }
    functions_.push_back(function);
  }
  const std::string d1 = how->rawData1.empty() ? strMsgOf(how->data1) : how->rawData1;
  MsgCreateServerApi(c, how->returnCode, d1.data(), static_cast<int>(d1.size()), nullptr, 0);
  std::vector<uint8_t> out(c->ServerMsg, c->ServerMsg + c->ServerMsgSize);
  MsgConFreeThis(c);
  return out;
}

}  // namespace skt
