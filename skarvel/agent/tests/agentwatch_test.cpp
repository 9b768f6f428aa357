// The watch-dog of administration calls on a connection record over a
// socket pair: the test's end is the master, the dispatcher a hook that holds
// the call.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "skarvel/agent/agent.h"
#include "skarvel/llconnection.h"
#include "skarvel/msgcon.h"
#include "skarvel/sem.h"
#include "skarvel/skarvel.h"

namespace {

std::atomic<int> holdMs{0};

int heldCall(int, Con*, MsgCon* msg) {
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs.load()));
  MsgCreateServerRetOk(msg, nullptr, nullptr);
  return 0;
}

// The master's end: counts the watch-dogs it reads, echoes them when asked,
// and notes a reply (any other packet).
struct Master {
  int fd;
  bool echo;
  std::atomic<int> dogs{0};
  std::atomic<bool> reply{false}, stop{false};
  std::thread t{[this] {
    while (!stop && !reply) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      unsigned char b[10];
      size_t got = 0;
      while (got < sizeof b) {
        ssize_t n = ::read(fd, b + got, sizeof b - got);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
      }
      bool dog = true;
      for (unsigned char x : b) dog = dog && x == 0xAA;
      if (!dog) {
        reply = true;
      } else {
        ++dogs;
        if (echo && ::write(fd, b, sizeof b) != static_cast<ssize_t>(sizeof b)) return;
      }
    }
  }};
  Master(int f, bool e) : fd(f), echo(e) {}
  ~Master() {
    stop = true;
    t.join();
  }
};

class Watch : public testing::Test {
 protected:
  void SetUp() override {
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    AgentSetWatchedApi(heldCall);
  }
  void TearDown() override {
    AgentSetWatchedApi(nullptr);
    AgentSetWatchTimes(5000, 60);
    CvtFree();
  }
};

TEST_F(Watch, CallsAreWatchedUntilTheyEnd) {
  struct Case {
    const char* what;
    int period, hold;
    bool noWatchDog, echo;
    int result;
    int minDogs, maxDogs;
    bool replyHere, lost;
  } cases[] = {
      {"a long call: watch-dogs echoed, the loop writes the reply", 50, 400, false, true, 0, 2, 12, false, false},
      {"a master that stops echoing: logged, closed after the reply", 50, 200, false, false, 1, 1, 1, true, true},
      {"NOWATCHDOG=TRUE: no watch-dog", 50, 300, true, true, 0, 0, 0, false, false},
      {"a short call ends at once, not after a period", 5000, 0, false, true, 0, 0, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    cvt->NoWatchDog = k.noWatchDog;
    AgentSetWatchTimes(k.period, 1);
    holdMs = k.hold;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Con* c = ConGetNew(pair[0]);
    ASSERT_NE(c, nullptr);
    std::snprintf(c->ClientHostName, sizeof c->ClientHostName, "master.example");
    MsgCon* msg = MsgConNew(3, 0);
    int result;
    std::string err;
    std::chrono::steady_clock::duration took;
    {
      Master master(pair[1], k.echo);
      testing::internal::CaptureStderr();
      const auto t0 = std::chrono::steady_clock::now();
      result = ConKeepAlive(0, c, msg);
      took = std::chrono::steady_clock::now() - t0;
      err = testing::internal::GetCapturedStderr();
      for (int i = 0; i < 100 && k.replyHere && !master.reply; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_GE(master.dogs, k.minDogs);
      EXPECT_LE(master.dogs, k.maxDogs);
      EXPECT_EQ(master.reply.load(), k.replyHere);
    }
    EXPECT_EQ(result, k.result);
    EXPECT_EQ(err.find("O0312E Connection lost with master.example while processing a request") != std::string::npos,
              k.lost)
        << err;
    EXPECT_EQ(c->CallToken, 0u);
    EXPECT_EQ(c->WatchDogThreads, 0);
    EXPECT_LT(took, std::chrono::milliseconds(k.hold + (k.lost ? 1500 : 400)));
    MsgConFreeThis(msg);
    ConDiscard(c);
    close(pair[1]);
  }
}

}  // namespace
