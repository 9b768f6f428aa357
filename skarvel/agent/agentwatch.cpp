// The watch-dog of a master's long administration calls: while a call runs,
// a thread of its own sends the 10-byte watch-dog every period and needs it
// back within the reply time; a peer that fails it ends the connection once
// the call's reply is written.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "skarvel/agent/agent.h"
#include "skarvel/llconnection.h"
#include "skarvel/logger.h"
#include "skarvel/msgcon.h"
#include "skarvel/sem.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"

namespace {

constexpr unsigned char kDog[kMsgHdrSize] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

std::atomic<int> periodMs{5000};
std::atomic<int> replySeconds{60};
std::atomic<uint32_t> lastToken{0};
ConApiFn watched = ConSkarApi;

// One call's watch, shared by the call and its thread. The call's end wakes
// the thread at once; a thread that has not begun an exchange then ends
// without touching the connection, so the call need not wait for it (the
// record may go once the call returns); one inside an exchange is waited
// for.
struct Watch {
  Con* c;
  uint32_t token;
  std::mutex m;
  std::condition_variable wake;
  bool done = false;        // the call ended
  bool exchanging = false;  // the thread uses the connection
};

// Exchanges one watch-dog with the peer, holding the connection's mutex; false
// when it is not sent or not answered by exactly the same ten bytes.
bool exchange(Con* c) {
  if (SockWriteSock(&c->Sock, kDog, kMsgHdrSize, 0) != kMsgHdrSize) return false;
  char* packet = nullptr;
  const int n = SockReadCorData(&c->Sock, &packet, replySeconds.load(), 0, kMsgHdrSize);
  const bool ok = n == kMsgHdrSize && packet && !std::memcmp(packet, kDog, kMsgHdrSize);
  std::free(packet);
  return ok;
}

// Outside an exchange the thread touches nothing but its watch: the call
// may return, and the process table go, before it wakes.
void watchDog(std::shared_ptr<Watch> w) {
  Con* c = w->c;
  for (;;) {
    {
      std::unique_lock<std::mutex> l(w->m);
      if (w->wake.wait_for(l, std::chrono::milliseconds(periodMs.load()), [&] { return w->done; })) return;
      w->exchanging = true;
    }
    bool more = true;
    {
      MutexGuard g(&c->ConMutex);
      if (c->CallToken != w->token) {
        more = false;
      } else {
        LogTrace(1, "ConKeepAlive waited, sending the watch-dog\n");
        if (!exchange(c)) {
          LogWriteF("O0312E Connection lost with %s while processing a request\n", c->ClientHostName);
          LogTrace(1, "ConKeepAlive failled at receiving the watch-dog properly\n");
          c->CallToken = 0;
          more = false;
        }
      }
    }
    std::lock_guard<std::mutex> l(w->m);
    w->exchanging = false;
    w->wake.notify_all();
    if (!more || w->done) return;
  }
}

uint32_t nextToken() {
  uint32_t t = ++lastToken;
  return t ? t : ++lastToken;
}

}  // namespace

int ConKeepAlive(int apiOnly, Con* c, MsgCon* msg) {
  if (cvt->NoWatchDog) return watched(apiOnly, c, msg);
  ConListLock();
  ++c->WatchDogThreads;
  ConListUnlock();
  auto w = std::make_shared<Watch>();
  w->c = c;
  {
    MutexGuard g(&c->ConMutex);
    w->token = c->CallToken = nextToken();
    LogTrace(1, "ConKeepAlive(pCon = %p) Start:\n", static_cast<void*>(c));
    std::thread(watchDog, w).detach();
  }
  int result = watched(apiOnly, c, msg);
  {
    std::unique_lock<std::mutex> l(w->m);
    w->done = true;
    w->wake.notify_all();
    // An exchange under way finishes first (at most the reply time).
    w->wake.wait(l, [&] { return !w->exchanging; });
  }
  // The thread touches the connection no more: its count ends here.
  ConListLock();
  --c->WatchDogThreads;
  ConListUnlock();
  bool lost;
  {
    MutexGuard g(&c->ConMutex);
    lost = c->CallToken == 0;
    c->CallToken = 0;
    // The connection closes after the reply: the loop writes no reply for a
    // result other than 0, so it is written here.
    if (lost && result == 0 && msg->ServerMsg && msg->ServerMsgSize > 0)
      SockWriteSock(&c->Sock, msg->ServerMsg, msg->ServerMsgSize, 0);
  }
  return lost ? 1 : result;
}

void AgentSetWatchTimes(int period, int reply) {
  periodMs = period;
  replySeconds = reply;
}

void AgentSetWatchedApi(ConApiFn api) { watched = api ? api : ConSkarApi; }
