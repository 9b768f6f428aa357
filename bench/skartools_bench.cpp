// One administration call through the tools' frame (function 14 with a
// short answer) against the scripted manager on the loopback, beside a
// direct send/recv of the same request and reply bytes on a socket pair
// whose other end answers at once: what the frame adds per call. The login
// is timed once per run, not as a target. Then the real manager (the
// program, one engine): function 12 through the frame beside a one-row
// query through its router to the engine, as corvisql sends it.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/skarvel_bench_manager.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "skarvel/msgcon.h"
#include "skarvel/strmsg.h"
#include "skarvel/tools/testing/scriptedmanager.h"
#include "skarvel/tools/toolframe.h"

namespace {

// The frame's login, timed; calls of `function` with one argument `add`
// writes, each ended by `check` (false: the run fails).
template <typename Add, typename Check>
void frameCalls(benchmark::State& state, const char* connection, const char* database, int function, Add add,
                Check check) {
  int code = -1;
  const auto begun = std::chrono::steady_clock::now();
  int slot = SkarApiConnect(connection, database, "dba", "", &code);
  state.counters["login_us"] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begun).count();
  if (slot < 0) {
    state.SkipWithError("no login");
    return;
  }
  for (auto _ : state) {
    StrMsg msg;
    StrMsgInit(&msg);
    StrMsgSetBufferEx(&msg, 0, nullptr, StrMsgDefaultVersion);
    add(&msg);
    const int rc = ToolCall(slot, function, &msg);
    const bool ok = check(rc, &msg);
    StrMsgFree(&msg);
    if (!ok) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  ApiReleaseSlot(&slot);
}

void BM_ToolCall(benchmark::State& state) {
  skt::ScriptedManager m;
  skt::ScriptedAnswer a;
  a.data1 = {"L"};
  m.on(14, {a});
  setenv("CORVANE", ("PORT:" + std::to_string(m.port()) + " HOST:127.0.0.1").c_str(), 1);
  frameCalls(
      state, "C", "db", 14, [](StrMsg* msg) { StrMsgAddString(msg, "l"); },
      [](int rc, StrMsg*) {
        benchmark::DoNotOptimize(rc);
        return true;
      });
  m.stop();
}

// The same request and reply bytes, written and read on a socket pair.
void BM_SocketPair(benchmark::State& state) {
  StrMsg msg;
  StrMsgInit(&msg);
  StrMsgSetBufferEx(&msg, 0, nullptr, StrMsgDefaultVersion);
  StrMsgAddString(&msg, "l");
  MsgCon* c = MsgConNew(3, 0);
  MsgCreateClientApi(c, 14, StrMsgGetBuffer(&msg), StrMsgGetLength(&msg), nullptr, 0, nullptr);
  const std::string request(reinterpret_cast<char*>(c->ClientMsg), static_cast<size_t>(c->ClientMsgSize));
  const std::string answer("9\0L\0", 4);
  MsgCreateServerApi(c, 0, answer.data(), static_cast<int>(answer.size()), nullptr, 0);
  const std::string reply(reinterpret_cast<char*>(c->ServerMsg), static_cast<size_t>(c->ServerMsgSize));
  MsgConFreeThis(c);
  StrMsgFree(&msg);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread peer([&] {
    std::vector<char> in(request.size());
    for (;;) {
      size_t got = 0;
      while (got < in.size()) {
        const ssize_t n = recv(fds[1], in.data() + got, in.size() - got, 0);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
      }
      if (send(fds[1], reply.data(), reply.size(), 0) != static_cast<ssize_t>(reply.size())) return;
    }
  });
  std::vector<char> out(reply.size());
  for (auto _ : state) {
    send(fds[0], request.data(), request.size(), 0);
    size_t got = 0;
    while (got < out.size()) got += static_cast<size_t>(recv(fds[0], out.data() + got, out.size() - got, 0));
    benchmark::DoNotOptimize(out.data());
  }
  shutdown(fds[0], SHUT_RDWR);
  peer.join();
  close(fds[0]);
  close(fds[1]);
}

skbench::Manager& realManager() {
  static skbench::Manager m("skartools_bench", "");
  return m;
}

// The full status of a manager with one engine and one session (this one).
void BM_StatusThroughTheFrame(benchmark::State& state) {
  realManager().point(0);
  frameCalls(
      state, "CORVANE", "corvane", 12, [](StrMsg* msg) { StrMsgAddInt(msg, 0); },
      [&](int rc, StrMsg* msg) {
        state.counters["bytes"] = StrMsgGetLength(msg);
        return rc >= 1;
      });
}

void BM_OneRowThroughTheRouter(benchmark::State& state) {
  realManager().point(0);
  e2e::Session s;
  std::string why;
  if (s.login("DBA", "", &why) != 0) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    const e2e::Result r = s.run("SELECT COUNT(*) FROM SYSTEM.TABLES");
    if (r.rc < 0 || r.data.size() != 1) {
      state.SkipWithError(r.error.c_str());
      break;
    }
  }
}

BENCHMARK(BM_ToolCall)->UseRealTime();
BENCHMARK(BM_SocketPair)->UseRealTime();
BENCHMARK(BM_StatusThroughTheFrame)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OneRowThroughTheRouter)->UseRealTime()->MinTime(2.0);

}  // namespace
