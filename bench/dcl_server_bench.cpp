// The server target's token path: 64 Mi 4-byte tokens in chunks of 8 Mi
// through DCL_ImportColumn to a scripted server on loopback that reads each
// request whole and acknowledges it, against sending the same bytes as one
// request per chunk with send() on the same socket and reading the same
// acknowledgement. Counter "ratio": our time over the send's, both measured
// in this run; "x_client": EngApiLoadtoken3 with the same area over the
// send. DCL copies nothing; the client library packs the chunk.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/session_helpers.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/dclint.h"
#include "loader/columnload/testing/dclpeer.h"

using namespace loader;

namespace {

// Runs a one-connection server on a loopback thread and sends it the same token chunk by three
// routes: DCL, the client library alone, and a prebuilt packet written straight to the socket. All
// three share the connection of a single DCL session, opened before the loop and closed after it.
// Each request must have its reply read before the next one goes out, or later replies would be
// matched to the wrong request. A fourth timing runs the token check alone, with no traffic.
constexpr int32_t kChunkTokens = 8 * 1024 * 1024;
constexpr int32_t kChunks = 8;
constexpr int32_t kValues = 1000;

// Loops because recv may deliver fewer bytes than asked for. A closed connection (0) and an error
// (-1) both give false, and asking for zero bytes succeeds at once.
bool readAll(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n > 0) {
    ssize_t got = recv(fd, b, n, 0);
    if (got <= 0) return false;
    b += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // end the process.
    ssize_t put = send(fd, b, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    b += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// Reads one packet (header and body) into `body`; false at the end.
bool readPacket(int fd, std::vector<uint8_t>* body) {
  uint8_t header[10];
  if (!readAll(fd, header, 10)) return false;
  uint32_t length;
  // The body length sits at offset 2 of the 10-byte header, in host byte order, and does not count
  // the header itself.
  memcpy(&length, header + 2, 4);
  body->resize(length);
  return readAll(fd, body->data(), length);
}

// One connection: the greeting and token, then an answer per request by
// its command.
class Server {
 public:
  // Port 0 lets the kernel choose a free port, which getsockname reads back. The socket is already
  // listening when the constructor returns, so a client can connect even if the thread has not
  // reached accept4 yet.
  Server() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 1);
    socklen_t n = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    // The join waits for serve() to return, which after a good handshake happens when the client
    // closes its end or a transfer fails. The session therefore has to be closed before the Server
    // leaves scope.
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    // Sends the small replies without waiting for more data to fill a segment, so that delay does
    // not enter the timings.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t greeting[20];
    FakeScript script = Serving({});
    std::array<uint8_t, 20> answer = script.greeting.bytes();
    if (!readAll(fd, greeting, 20) || !writeAll(fd, answer.data(), 20) || !writeAll(fd, script.token.data(), 16)) {
      close(fd);
      return;
    }
    std::vector<uint8_t> body;
    // The replies to the begin, domain and token commands are built once, which keeps that work
    // out of the timed exchanges.
    const std::vector<uint8_t> begin = dcltesting::LoadBeginReply({1});
    const std::vector<uint8_t> domain = dcltesting::DoneReply(EngApi3PhazeDomainCmd);
    const std::vector<uint8_t> tokens = dcltesting::DoneReply(EngApi3PhazeTokensCmd);
    while (readPacket(fd, &body)) {
      FakePacket p;
      // The command is the little-endian 16-bit value at body offsets 6 and 7: bytes 0x2C and 0x01
      // give 300. A body too short to hold it counts as command 0 and gets the standard reply.
      p.command = body.size() >= 8 ? body[6] | body[7] << 8 : 0;
      std::vector<uint8_t> other;
      const std::vector<uint8_t>* reply = &other;
      if (p.command == EngApi3PhazeBeginCmd)
        reply = &begin;
      else if (p.command == EngApi3PhazeDomainCmd)
        reply = &domain;
      else if (p.command == EngApi3PhazeTokensCmd)
        reply = &tokens;
      else
        other = dcltesting::StandardReply(p);
      if (!writeAll(fd, reply->data(), reply->size())) break;
    }
    close(fd);
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

double seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void BM_DclTokensToServer(benchmark::State& state) {
  char folder[] = "/tmp/dclbenchXXXXXX";
  if (!mkdtemp(folder)) abort();
  Server server;
  std::ofstream(std::string(folder) + "/corvane.ini")
      << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << server.port() << "\n";
  setenv("CORVANE", (std::string("SUPPORT: ") + folder).c_str(), 1);
  CliConfigCacheReset();

  DOMAIN_HEADER dom{};
  COLUMN_HEADER col{};
  snprintf(dom.DomName, sizeof dom.DomName, "D");
  dom.DomIdx = dom.DomID = 1;
  dom.CollTab = kCollBinary;
  dom.MaxLen = 8;
  dom.NbColumns = 1;
  dom.pColHdr = &col;
  snprintf(col.DomName, sizeof col.DomName, "D");
  snprintf(col.ColName, sizeof col.ColName, "C");
  col.DomIdx = col.ColIdx = 1;
  col.TokenSize = 4;
  TABLE_HEADER table{};
  snprintf(table.name, sizeof table.name, "T");
  table.NbDomains = table.NbColumns = 1;
  table.pDomHdr = &dom;
  // One session serves every pass, so connecting, beginning the load and sending the domain stay
  // outside the timings.
  SESSION_PARAMS s;
  s.Init("main", "db", "bob", "pw");
  s.Table = &table;
  DCL_PARAMS p{};
  p.Flags = kDclServerTarget | kDclImport | kDclCallerTable;
  if (DCL_Begin(&s, nullptr, &p) != kDclOk) abort();

  std::vector<char> values(static_cast<size_t>(kValues) * 8, 0);
  for (int32_t i = 0; i < kValues; i++) snprintf(values.data() + i * 8, 8, "%07d", i);
  DOMAIN_HEADER chunk = dom;
  chunk.NbEle = kValues;
  chunk.ChunkSize = static_cast<int32_t>(values.size());
  chunk.DataPtr = values.data();
  if (DCL_ImportDomain(&s, &chunk) != kDclOk) abort();

  std::vector<int32_t> tokens(kChunkTokens);
  // Tokens cycle through 1 to 1,000, matching the 1,000 values just imported: index 999 gives
  // 1,000 and index 1,000 gives 1 again.
  for (int32_t i = 0; i < kChunkTokens; i++) tokens[i] = 1 + i % kValues;
  COLUMN_HEADER tc = col;
  tc.NbRows = kChunkTokens;
  tc.ChunkSize = kChunkTokens * 4;
  tc.DataPtr = tokens.data();

  // The reference: the same bytes as a request of the same size and command.
  CliSession* session = CliSessionFind(static_cast<DCL_HANDLE*>(s.Handle)->Receipt);
  // The descriptor is borrowed from the client library's session, which goes on using it, so it
  // must not be closed here.
  int fd = session->Connection.Socket;
  std::vector<uint8_t> raw(10 + 8 + static_cast<size_t>(tc.ChunkSize), 0);
  uint16_t version = 4;
  // The length leaves out the 10-byte header: 8 bytes of request prefix plus 33,554,432 bytes of
  // tokens make 33,554,440.
  uint32_t length = static_cast<uint32_t>(raw.size() - 10);
  memcpy(raw.data(), &version, 2);
  memcpy(raw.data() + 2, &length, 4);
  // Index 16 is body offset 6, the low byte of the command that serve() decodes; the high byte at
  // 17 stays zero. The tokens start at 18, after the header and the prefix.
  raw[16] = EngApi3PhazeTokensCmd;
  memcpy(raw.data() + 18, tokens.data(), static_cast<size_t>(tc.ChunkSize));
  std::vector<uint8_t> reply;

  // The client library's own request over the same chunk, without DCL.
  sqlda area{};
  area.sqlrows = kChunkTokens;
  area.sqln = area.sqld = 1;
  area.sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
  area.sqlvar[0].sqllen = 4;
  // Points at the token vector itself, so the vector must stay alive and unresized while the area
  // is in use.
  area.sqlvar[0].sqldata = tokens.data();

  double ours = 0, client = 0, anchor = 0, check = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int32_t c = 0; c < kChunks; c++)
      if (DCL_ImportColumn(&s, &tc) != kDclOk) abort();
    ours += seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (int32_t c = 0; c < kChunks; c++) {
      engapica ca{};
      ca.Receipt = static_cast<uint32_t>(static_cast<DCL_HANDLE*>(s.Handle)->Receipt);
      if (EngApiLoadtoken3(&ca, 1, &area) < 0) abort();
    }
    client += seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (int32_t c = 0; c < kChunks; c++) {
      // Reading the acknowledgement inside the loop leaves the stream empty for the next DCL call
      // on this socket.
      if (!writeAll(fd, raw.data(), raw.size()) || !readPacket(fd, &reply)) abort();
    }
    anchor += seconds(t0);
    t0 = std::chrono::steady_clock::now();
    DCL_HANDLE* h = static_cast<DCL_HANDLE*>(s.Handle);
    for (int32_t c = 0; c < kChunks; c++)
      if (DCL_CheckColumnChunk(&s, h, &tc, 0, h->Domains[0].ImportKind) != kDclOk) abort();
    check += seconds(t0);
  }
  state.counters["ratio"] = ours / anchor;
  state.counters["x_client"] = client / anchor;  // EngApiLoadtoken3 alone over the send
  state.counters["x_check"] = check / anchor;    // the token check alone over the send
  // ours covers all passes, so the token count is scaled by the iterations too: 67,108,864 tokens
  // per pass.
  state.counters["tokens_per_s"] =
      benchmark::Counter(static_cast<double>(kChunkTokens) * kChunks * static_cast<double>(state.iterations()) / ours);
  // The load is rolled back, then the session and client library are shut down. This must come
  // before the return, where the Server destructor waits for its thread to see the connection end.
  DCL_Rollback(&s);
  DCL_End(&s);
  CliTerminate();
  unsetenv("CORVANE");
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_DclTokensToServer)->Unit(benchmark::kMillisecond)->UseRealTime();
