// A scripted server for the client tests: listens on 127.0.0.1 and plays one
// script per connection (greeting answer, silence or a close; TLS in the
// TLS-client role with a certificate the test chooses; the token; packets read
// one at a time, each with a scripted answer). Never linked into the library or a program.
#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeGreeting {
  uint8_t version = 4;
  uint8_t type = 1;
  uint16_t numbers[4] = {4, 0, 0, 0};
  uint8_t longBits = 64;
  uint8_t order = 'L';
  uint8_t features13 = 0x4C;
  uint8_t charset = 1;
  uint8_t byte15 = 1;
  uint8_t tls = 0;
  uint8_t features17 = 0;
  std::array<uint8_t, 20> bytes() const;
};

// The peer's own decoder of a request (declared for the responder below).
struct FakePacket;

// Responder mode: one answer per request, chosen by the request's command
// and, for a rule that names a text, by the statement text the request
// carries (szString1). The first rule that fits answers; a request no rule
// fits gets `unexpected`'s answer (a scripted error). Serves until the client
// closes. For programs whose call order the test does not control.
struct FakeRule {
  int command = 0;
  std::string text;  // empty: any text (or none)
  std::vector<uint8_t> answer;
};

// A turn chosen for one request: watch-dog packets (ten bytes 0xAA, each
// echo awaited and compared) before the answer, then the answer, a close, or
// silence until the client goes.
struct FakeTurn {
  enum class Then { Answer, Close, Silent };
  int watchDogs = 0;
  std::vector<uint8_t> answer;
  Then then = Then::Answer;
};

struct FakeResponder {
  std::vector<FakeRule> rules;
  std::function<std::vector<uint8_t>(const FakePacket&)> unexpected;
  // Set: every request gets the turn it returns, the rules are not read.
  std::function<FakeTurn(const FakePacket&)> turn;
};

struct FakeScript {
  enum class Kind { Answer, Byte, Silence, Close };
  Kind kind = Kind::Answer;
  FakeGreeting greeting;
  uint8_t byte = 255;       // Kind::Byte: the single answer (253, 254, 255)
  X509* cert = nullptr;     // TLS: the certificate the server presents (none: no certificate)
  EVP_PKEY* key = nullptr;
  std::array<uint8_t, 16> token{};
  std::vector<uint8_t> answer;  // after the token: read one packet, then send these bytes
  std::vector<std::vector<uint8_t>> more;  // then, for each, read one more packet and send it
  bool parallel = false;  // served on a thread of its own; the next connection is accepted at once
  size_t holdUntil = 0;   // the held answer waits until the peer has read this many packets in all
  size_t holdAnswer = 0;  // which answer is held: 0 the first (the login), 1 the next, ...
  // The first answer goes in two parts: its first pauseAt bytes, then the
  // rest once atPause has returned (the test decides when).
  size_t pauseAt = 0;
  std::function<void()> atPause;
  // Set: answer and more are ignored, the responder answers every request.
  std::shared_ptr<const FakeResponder> responder;
};

// The fixed part of a request as the peer reads it (its own decoder).
struct FakePacket {
  std::vector<uint8_t> raw;
  int version = 0;
  uint32_t bodyLength = 0;
  int command = 0;
  int queryId = 0;
  std::string text;        // the statement text (szString1) when the request carries one
  bool unexpected = false;  // responder mode: no rule fitted, the scripted error answered
};

class FakePeer {
 public:
  explicit FakePeer(std::vector<FakeScript> scripts);
  ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;
  int port() const { return port_; }
  // Waits for the scripts to end (bounded), then what the client sent.
  void finish();
  // Stops waiting for connections that will not come, then finishes.
  void stop();
  // Waits (bounded) until this many packets have been read over all
  // connections; the order they are logged in follows. False on time-out.
  bool waitForPackets(size_t count);
  std::vector<std::array<uint8_t, 20>> greetings;
  std::vector<FakePacket> packets;
  // Watch-dog echoes that came back equal, and those that did not.
  std::atomic<int> echoes{0};
  std::atomic<int> badEchoes{0};

 private:
  void run();
  void serve(int fd, const FakeScript& script);
  void respond(int fd, SSL* ssl, bool big, const FakeResponder& responder);
  std::vector<FakeScript> scripts_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> parallel_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::condition_variable packetRead_;
};

// A loopback port bound but not listening: every connect is refused while it
// lives, and no other test can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};
