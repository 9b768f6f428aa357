// The watch-dog of a master's long administration calls: while a call runs,
// a thread of its own sends the 10-byte watch-dog every period and needs it
// back within the reply time; a peer that fails it ends the connection once
// the call's reply is written.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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

// One call's watch: the call's end wakes the thread at once, so a finished
// call does not keep it for a period.
struct Watch {
  Con* c;
  uint32_t token;
  std::mutex m;
  std::condition_variable ended;
  bool done = false;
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

void watchDog(Watch* w) {
  Con* c = w->c;
  LogTrace(1, "ConKeepAlive(pCon = %p) Start:\n", static_cast<void*>(c));
  for (;;) {
    {
      std::unique_lock<std::mutex> l(w->m);
      if (w->ended.wait_for(l, std::chrono::milliseconds(periodMs.load()), [w] { return w->done; })) break;
    }
    MutexGuard g(&c->ConMutex);
    if (c->CallToken != w->token) break;
    LogTrace(1, "ConKeepAlive waited, sending the watch-dog\n");
    if (!exchange(c)) {
      LogWriteF("O0312E Connection lost with %s while processing a request\n", c->ClientHostName);
      LogTrace(1, "ConKeepAlive failled at receiving the watch-dog properly\n");
      c->CallToken = 0;
      break;
    }
  }
  ConListLock();
  --c->WatchDogThreads;
  ConListUnlock();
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
  Watch w;
  w.c = c;
  std::thread dog;
  {
    MutexGuard g(&c->ConMutex);
    w.token = c->CallToken = nextToken();
    dog = std::thread(watchDog, &w);
  }
  int result = watched(apiOnly, c, msg);
  {
    std::lock_guard<std::mutex> l(w.m);
    w.done = true;
  }
  w.ended.notify_all();
  // The record may go once this returns: the thread ends first (an exchange
  // under way finishes, at most the reply time).
  dog.join();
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
