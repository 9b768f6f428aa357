// Requests per second over loopback against the server's listener, and
// against a server a user would write, measured in the same run.
//   library: client library sessions (EngApiCommand of a no-op command) on
//            the listener; the scripted dispatch answers at once behind an
//            engine pool of MaxUsers / 4 + 1 threads. 1 and 16 sessions.
//   raw:     the same requests' bytes from plain sockets on the listener.
//   anchor:  a thread-per-connection server: read the 10-byte header, read
//            the body, write a fixed reply of the listener's reply size;
//            the same raw clients.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/cm_cpu.h"
#include "bench/cm_listen.h"
#include "bench/cm_scripted.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"
#include "server/comm/cm/testing/client_peer.h"

namespace {

// Sessions of each kind. The benchmarks index the session arrays by thread number, so none may run
// with more threads than this.
constexpr int kSessions = 16;

// send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// closed connection into a false return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}
// TCP may deliver a message in pieces, so this reads until `n` bytes are there. A peer that closes
// early makes recv return 0, which counts as failure.
bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}
// Copies the bytes because the length field sits at offset 2 and need not be aligned. The result
// is right on little-endian machines.
int32_t le32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // Sends small requests at once rather than letting the kernel hold them back to merge them,
  // which would distort round-trip times.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  return fd;
}

// One request and its reply on a raw connection.
bool roundTrip(int fd, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  // `reply` must hold at least 10 bytes on entry, as the header is read before any resize.
  if (!sendAll(fd, request.data(), request.size())) return false;
  if (!readAll(fd, reply.data(), 10)) return false;
  // The length at offset 2 counts only the body: 26 there means 36 bytes in all. The buffer grows
  // when needed but never shrinks, so its size does not tell the reply's length.
  size_t body = static_cast<size_t>(le32(reply.data() + 2));
  if (reply.size() < body + 10) reply.resize(body + 10);
  return readAll(fd, reply.data() + 10, body);
}

// ---------------------------------------------------------------- the listener
struct Server {
  std::string dir;
  int port = 0;
  // Filled in step with `raw` and `requests`: index i of each array serves benchmark thread i.
  std::vector<uint32_t> receipts;             // client library sessions
  std::vector<int> raw;                       // raw logged-in connections
  std::vector<std::vector<uint8_t>> requests;  // their command's bytes
  size_t replySize = 0;

  Server() {
    StartScriptedComms();
    // Set before the first login; the handlers return 0 at once, so no engine work enters the
    // figures.
    for (int32_t c : {3, 20, 23}) cmtest::ScriptedDispatch::set(c, [](ThreadInfo*) { return int64_t{0}; });
    // With 16 sessions of each kind this gives 2 * 16 / 4 + 1 = 9 engine threads.
    x_lLimitEngineThreadsTo = 2 * kSessions / 4 + 1;
    CreateEngineThreads();
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    port = OpenLoopbackListener("/tmp/cmnetbenchXXXXXX", 2 * kSessions, &dir);
    // The listener was opened with port 0, so the settings are written again with the port the
    // system picked. The client side must reload them before the first login.
    std::ofstream(dir + "/corvane.ini") << "[Connection MAIN]\nPort=" << port << "\nHOST=127.0.0.1\n";
    peer::ReloadClientSettings();
    if (start_network(CM_PROTOCOL_TCP) != 1) std::abort();
    // Each round logs in one library session and one raw connection, which together use up the 2 *
    // kSessions users the listener was opened for.
    for (int i = 0; i < kSessions; ++i) {
      peer::Call c = peer::Login("MAIN", "bench" + std::to_string(i), "pw");
      if (c.rc != 0) std::abort();
      receipts.push_back(c.receipt);
      rawLogin();
    }
  }
  // Does the login by hand on a plain socket. The last 16 bytes of the 36-byte answer to the hello
  // go into the login request, so that request can only be built after its own connection has
  // answered.
  void rawLogin() {
    static const uint8_t hello[20] = {3, 3, 8, 0, 1, 0, 0, 0, 0xAA, 0x0D, 64, 'L', 1, 0, 1, 1, 0, 7, 0, 0};
    int fd = connectTo(port);
    uint8_t reply[36];
    if (!sendAll(fd, hello, 20) || !readAll(fd, reply, 36)) std::abort();
    peer::Request login = peer::LoginRequest(std::string(reinterpret_cast<char*>(reply + 20), 16), "RAW",
                                             "NODE" + std::to_string(raw.size()), "pw", "MAIN");
    std::string error;
    std::vector<uint8_t> answer(256);
    if (!roundTrip(fd, peer::PackWithClient(login, &error), answer)) std::abort();
    peer::Reply r = peer::UnpackWithClient(login, answer);
    if (r.retcode != 0) std::abort();
    peer::Request cmd;
    cmd.command = 23;
    // The receipt comes from this connection's login, which ties the packed request to the socket
    // stored at the same index.
    cmd.receipt = static_cast<uint32_t>(r.integer1);
    cmd.hasString[0] = true;
    cmd.strings[0] = "SET NOTHING";
    requests.push_back(peer::PackWithClient(cmd, &error));
    // Sends the command once before any timing, to check that it is answered and to learn the full
    // reply size, header included, which the anchor copies.
    std::vector<uint8_t> probe(256);
    if (!roundTrip(fd, requests.back(), probe)) std::abort();
    replySize = 10 + static_cast<size_t>(le32(probe.data() + 2));
    raw.push_back(fd);
  }
};

// The first caller builds the server; other benchmark threads arriving meanwhile wait until the
// static is complete.
Server& server() {
  static Server s;
  return s;
}

void BM_ListenerClientLibrary(benchmark::State& state) {
  // Fetched before the processor measure and the loop start, so setting up the server is not
  // counted.
  uint32_t receipt = server().receipts[static_cast<size_t>(state.thread_index())];
  CpuPerRequest cpu(state);
  for (auto _ : state)
    if (peer::Command(receipt, "SET NOTHING").rc < 0) state.SkipWithError("command failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListenerClientLibrary)->Threads(1)->Threads(kSessions)->UseRealTime();

void BM_ListenerRaw(benchmark::State& state) {
  size_t i = static_cast<size_t>(state.thread_index());
  int fd = server().raw[i];
  // The request was packed at login, so unlike the library run this one spends no time on packing.
  const std::vector<uint8_t>& request = server().requests[i];
  std::vector<uint8_t> reply(256);
  CpuPerRequest cpu(state);
  for (auto _ : state)
    if (!roundTrip(fd, request, reply)) state.SkipWithError("round trip failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListenerRaw)->Threads(1)->Threads(kSessions)->UseRealTime();

// ---------------------------------------------------------------- anchor
struct Anchor {
  int port = 0;
  std::vector<int> clients;
  Anchor() {
    // Builds the listener's server first if it does not exist yet, since the anchor needs its
    // reply size.
    size_t replySize = server().replySize;
    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left 0, so the system picks one and getsockname reads it back. Listening starts
    // before the clients connect, so their connections can queue until the accepting thread runs.
    bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(ls, 64);
    socklen_t n = sizeof a;
    getsockname(ls, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // The threads are detached and outlive the constructor, so they capture the socket and the
    // size by value; references to its locals would dangle.
    std::thread([ls, replySize] {
      for (;;) {
        int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread([fd, replySize] {
          std::vector<uint8_t> buf(65536);
          std::vector<uint8_t> reply(replySize, 0);
          // The reply is all zeros except for the body length at offset 2, so roundTrip reads
          // exactly replySize bytes, as it does from the listener.
          int32_t body = static_cast<int32_t>(replySize - 10);
          std::memcpy(reply.data() + 2, &body, 4);
          for (;;) {
            // Fails when the client closes its connection, which ends the loop and this
            // connection's thread.
            if (!readAll(fd, buf.data(), 10)) break;
            size_t n = static_cast<size_t>(le32(buf.data() + 2));
            if (n + 10 > buf.size()) buf.resize(n + 10);
            if (!readAll(fd, buf.data() + 10, n) || !sendAll(fd, reply.data(), reply.size())) break;
          }
          close(fd);
        }).detach();
      }
    }).detach();
    for (int i = 0; i < kSessions; ++i) clients.push_back(connectTo(port));
  }
};

Anchor& anchor() {
  static Anchor a;
  return a;
}

void BM_AnchorThreadPerConnection(benchmark::State& state) {
  size_t i = static_cast<size_t>(state.thread_index());
  int fd = anchor().clients[i];
  // The listener's own request bytes are sent here too. The anchor looks at nothing but their
  // length.
  const std::vector<uint8_t>& request = server().requests[i];
  std::vector<uint8_t> reply(256);
  CpuPerRequest cpu(state);
  for (auto _ : state)
    if (!roundTrip(fd, request, reply)) state.SkipWithError("round trip failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnchorThreadPerConnection)->Threads(1)->Threads(kSessions)->UseRealTime();

}  // namespace
