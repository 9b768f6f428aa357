#include "skarvel/testing/scriptedagent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "skarvel/msgcon.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/strmsg.h"

namespace skt {

namespace {

bool readAll(int fd, void* p, size_t n) {
  auto* b = static_cast<char*>(p);
  while (n > 0) {
    ssize_t r = recv(fd, b, n, 0);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const void* p, size_t n) { return send(fd, p, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n); }

// One framed packet (10-byte header, little-endian size at byte 2).
bool readPacket(int fd, std::string* out) {
  char h[10];
  if (!readAll(fd, h, 10)) return false;
  uint32_t size = 0;
  std::memcpy(&size, h + 2, 4);
  out->assign(h, 10);
  if (size > (1u << 24)) return false;
  std::string body(size, '\0');
  if (size && !readAll(fd, body.data(), size)) return false;
  *out += body;
  return true;
}

}  // namespace

ScriptedAgent::ScriptedAgent() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  listen(listener_, 16);
  thread_ = std::thread([this] { serve(); });
}

ScriptedAgent::~ScriptedAgent() {
  stop_ = true;
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  thread_.join();
  {
    std::lock_guard<std::mutex> g(lock_);
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : sessions_) t.join();
  for (int fd : fds_) close(fd);
}

void ScriptedAgent::setFigures(const std::vector<int>& f) {
  std::lock_guard<std::mutex> g(lock_);
  figures_ = f;
}

std::vector<int> ScriptedAgent::calls() {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

void ScriptedAgent::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard<std::mutex> g(lock_);
    fds_.push_back(fd);
    sessions_.emplace_back([this, fd] { session(fd); });
  }
}

void ScriptedAgent::session(int fd) {
  char hello[20];
  if (!readAll(fd, hello, 20)) return;
  uint8_t answer[36] = {};
  std::memcpy(answer, hello, 20);
  answer[0] = 3;
  answer[11] = 0x4C;
  answer[15] = 1;
  answer[16] = 0;
  std::memcpy(answer + 20, "ABCDEFGHIJKLMNOP", 16);
  if (!writeAll(fd, answer, 36)) return;
  std::string packet;
  while (!stop_ && readPacket(fd, &packet)) {
    MsgCon* c = MsgConNew(3, 0);
    auto* copy = static_cast<uint8_t*>(std::malloc(packet.size()));
    std::memcpy(copy, packet.data(), packet.size());
    MsgConSetClientMsg(c, copy, static_cast<int>(packet.size()), 0);
    const int fn = static_cast<int>(MsgConGetLong1(c, 0));
    {
      std::lock_guard<std::mutex> g(lock_);
      calls_.push_back(fn);
    }
    const Mode mode = fn == 1001 || fn == 1002 ? Mode::Answer : mode_.load();
    if (mode == Mode::Close) {
      MsgConFreeThis(c);
      shutdown(fd, SHUT_RDWR);
      return;
    }
    if (mode == Mode::Silent) {
      MsgConFreeThis(c);
      continue;
    }
    if (mode == Mode::WatchDogs) {
      const char dog[10] = {'\xAA', '\xAA', '\xAA', '\xAA', '\xAA', '\xAA', '\xAA', '\xAA', '\xAA', '\xAA'};
      for (int i = 0; i < 2; ++i) {
        char back[10];
        if (!writeAll(fd, dog, 10) || !readAll(fd, back, 10)) return;
        if (!std::memcmp(back, dog, 10)) ++echoes_;
      }
    }
    StrMsg d1, d2;
    StrMsgInit(&d1);
    StrMsgInit(&d2);
    if (fn == 1001) {
      StrMsgAddInt(&d1, loginPrivilege);
      StrMsgAddInt(&d1, loginSecond);
    } else if (fn == 1010) {
      StrMsgAddInt(&d1, optimizerStatus);
      StrMsgAddString(&d1, optimizerText.c_str());
      StrMsgAddString(&d1, optimizerMessage.c_str());
    } else {
      StrMsgAddInt(&d1, answerValue);
      StrMsgAddInt(&d1, 7);
      StrMsgAddInt(&d1, 0);
    }
    if (mode != Mode::NoMarker) {
      StrMsgAddString(&d2, kAgentMarker);
      std::lock_guard<std::mutex> g(lock_);
      for (int v : figures_) StrMsgAddInt(&d2, v);
    } else {
      StrMsgAddString(&d2, "");
    }
    MsgCreateServerApi(c, 0, StrMsgGetBuffer(&d1), StrMsgGetLength(&d1), StrMsgGetBuffer(&d2), StrMsgGetLength(&d2));
    const bool ok = writeAll(fd, c->ServerMsg, static_cast<size_t>(c->ServerMsgSize));
    StrMsgFree(&d1);
    StrMsgFree(&d2);
    MsgConFreeThis(c);
    if (!ok) return;
  }
}

}  // namespace skt
