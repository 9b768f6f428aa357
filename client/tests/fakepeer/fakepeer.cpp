/*
 * Plays the server's side of a connection over loopback TCP, following scripts given by a test. A
 * background thread takes the scripts in order, accepts one connection for each and serves it
 * there or on a thread of its own. A served connection goes through the 20-byte greeting, an
 * optional TLS handshake, a 16-byte token and then requests answered from a list or by a
 * responder. Greetings and packets are collected under one mutex, and a condition variable wakes
 * those waiting for a packet count. Once finish() or stop() has joined the threads, the collected
 * data no longer changes.
 */
#include "client/tests/fakepeer/fakepeer.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kWaitMs = 10000;  // no script waits longer for the client

// Reads exactly n bytes or returns false on a close, an error or a time-out. The time limit
// applies to each wait, so a slow but steady sender can take longer in total.
bool readAll(int fd, SSL* ssl, uint8_t* p, size_t n) {
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    // Bytes that OpenSSL has already decrypted are no longer in the socket, so poll would wait for
    // them in vain; SSL_pending is asked first.
    if (!ssl || SSL_pending(ssl) == 0) {
      if (poll(&pfd, 1, kWaitMs) <= 0) return false;
    }
    long got = ssl ? SSL_read(ssl, p, static_cast<int>(n)) : recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int fd, SSL* ssl, const uint8_t* p, size_t n) {
  // On this blocking socket SSL_write sends the whole buffer or fails, so it needs no loop. An
  // empty buffer is passed over because SSL_write with zero bytes does not report success.
  if (ssl) return n == 0 || SSL_write(ssl, p, static_cast<int>(n)) == static_cast<int>(n);
  while (n > 0) {
    // send may take part of the buffer, hence the loop. MSG_NOSIGNAL turns a client that has gone
    // into an error result instead of a SIGPIPE that would end the test program.
    long sent = send(fd, p, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// Reads an unsigned number of up to four bytes; the caller makes sure they lie inside the buffer.
// The bytes 01 02 give 258 when big is set and 513 otherwise.
uint32_t field(const std::vector<uint8_t>& b, size_t at, int width, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = big ? (v << 8) | b[at + i] : v | (uint32_t{b[at + i]} << (8 * i));
  return v;
}

// Reads one request: -1 nothing arrived (the client closed), 0 a broken or
// short request (logged as read), 1 a whole request with its fixed part.
int readPacket(int fd, SSL* ssl, bool big, FakePacket* packet) {
  packet->raw.resize(10);
  if (!readAll(fd, ssl, packet->raw.data(), 10)) return -1;
  packet->version = static_cast<int>(field(packet->raw, 0, 2, big));
  packet->bodyLength = field(packet->raw, 2, 4, big);
  // A length of 16 MiB or more is taken as broken before memory is reserved for it.
  if (packet->bodyLength >= (1u << 24)) return 0;
  packet->raw.resize(10 + packet->bodyLength);
  // The query id and the command end at byte 18, so a body of fewer than 8 bytes after the 10-byte
  // header cannot hold them.
  if (!readAll(fd, ssl, packet->raw.data() + 10, packet->bodyLength) || packet->raw.size() < 18) return 0;
  packet->queryId = static_cast<int>(field(packet->raw, 14, 2, big));
  packet->command = static_cast<int>(field(packet->raw, 16, 2, big));
  // szString1 follows the fixed part (115 bytes with the header) when its presence word is set
  // and its control byte says it is sent.
  const std::vector<uint8_t>& r = packet->raw;
  constexpr size_t kStrings = 115;
  // The size test comes first: it keeps the reads at 34 and 70 inside the packet.
  if (r.size() > kStrings && field(r, 34, 4, big) != 0 && (r[70] & 0x18) != 0) {
    auto end = std::find(r.begin() + kStrings, r.end(), uint8_t{0});
    packet->text.assign(r.begin() + kStrings, end);
  }
  return 1;
}

}  // namespace

std::array<uint8_t, 20> FakeGreeting::bytes() const {
  std::array<uint8_t, 20> b{};
  b[0] = version;
  b[1] = type;
  // The four numbers go out low byte first whatever `order` says, so 4 becomes 04 00. Bytes 12, 18
  // and 19 are not set and stay zero.
  for (int i = 0; i < 4; ++i) {
    b[2 + 2 * i] = static_cast<uint8_t>(numbers[i]);
    b[3 + 2 * i] = static_cast<uint8_t>(numbers[i] >> 8);
  }
  b[10] = longBits;
  b[11] = order;
  b[13] = features13;
  b[14] = charset;
  b[15] = byte15;
  b[16] = tls;
  b[17] = features17;
  return b;
}

FakePeer::FakePeer(std::vector<FakeScript> scripts) : scripts_(std::move(scripts)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one and getsockname reads it back.
  bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener_, 8);
  socklen_t n = sizeof a;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  // Started last, when the socket is listening and the members declared after thread_ exist, since
  // run() uses them. A client can connect as soon as the constructor returns.
  thread_ = std::thread([this] { run(); });
}

FakePeer::~FakePeer() {
  // The threads are joined before the listener is closed because run() still polls and accepts on
  // it. A script whose connection does not come holds this up until run() gives up.
  finish();
  close(listener_);
}

void FakePeer::finish() {
  // The accepting thread is joined first, as it is the one that adds to parallel_; after that the
  // list is stable. The joinable tests allow repeated calls.
  if (thread_.joinable()) thread_.join();
  for (std::thread& t : parallel_)
    if (t.joinable()) t.join();
}

void FakePeer::stop() {
  stopping_ = true;
  packetRead_.notify_all();
  finish();
}

bool FakePeer::waitForPackets(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  return packetRead_.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] { return packets.size() >= count; });
}

void FakePeer::run() {
  for (const FakeScript& script : scripts_) {
    int waited = 0;
    pollfd pfd{listener_, POLLIN, 0};
    // Waits in slices of 50 ms so that stop() is noticed soon. The count begins anew for each
    // script, giving every connection the full limit.
    while (poll(&pfd, 1, 50) == 0) {
      waited += 50;
      if (stopping_ || waited >= kWaitMs) return;
    }
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (script.parallel) {
      // The thread holds a reference into scripts_, which stays unchanged until the destructor has
      // joined the thread. The thread also closes its own socket.
      parallel_.emplace_back([this, fd, &script] {
        serve(fd, script);
        close(fd);
      });
      continue;
    }
    serve(fd, script);
    close(fd);
  }
}

void FakePeer::serve(int fd, const FakeScript& script) {
  std::array<uint8_t, 20> greeting{};
  if (!readAll(fd, nullptr, greeting.data(), 20)) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Logged before the script's kind is looked at, so connections that are dropped or left in
    // silence are recorded as well.
    greetings.push_back(greeting);
  }
  uint8_t drop[64];
  switch (script.kind) {
    case FakeScript::Kind::Close:
      return;
    case FakeScript::Kind::Silence: {
      pollfd pfd{fd, POLLIN, 0};
      while (poll(&pfd, 1, kWaitMs) > 0 && recv(fd, drop, sizeof drop, 0) > 0) {
      }
      return;
    }
    case FakeScript::Kind::Byte:
      writeAll(fd, nullptr, &script.byte, 1);
      return;
    case FakeScript::Kind::Answer:
      break;
  }
  std::array<uint8_t, 20> answer = script.greeting.bytes();
  if (!writeAll(fd, nullptr, answer.data(), 20)) return;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  // TLS begins after the plain greeting with the roles reversed: this server calls SSL_connect, so
  // its certificate goes out as a TLS client's would.
  if (script.greeting.tls == 1) {
    ctx = SSL_CTX_new(TLS_client_method());
    if (script.cert) {
      SSL_CTX_use_certificate(ctx, script.cert);
      SSL_CTX_use_PrivateKey(ctx, script.key);
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) {
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      ERR_clear_error();
      return;
    }
  }
  bool big = script.greeting.order == 'B';
  std::vector<const std::vector<uint8_t>*> answers;
  if (!script.answer.empty()) answers.push_back(&script.answer);
  for (const auto& next : script.more) answers.push_back(&next);
  // A responder takes over the whole exchange; the empty list leaves `served` with the outcome of
  // writing the token.
  if (script.responder) answers.clear();
  bool served = writeAll(fd, ssl, script.token.data(), 16);
  size_t index = 0;
  for (const std::vector<uint8_t>* answer : answers) {
    bool held = index++ == script.holdAnswer && script.holdUntil > 0;
    if (!served) break;
    // Stays false until the answer has been written, so a failed step ends the exchange. A broken
    // request is logged but gets no answer.
    served = false;
    FakePacket packet;
    int read = readPacket(fd, ssl, big, &packet);
    if (read >= 0) {
      served = read == 1;
      {
        std::lock_guard<std::mutex> hold(lock_);
        packets.push_back(std::move(packet));
      }
      packetRead_.notify_all();
      if (served && held) {
        std::unique_lock<std::mutex> hold(lock_);
        // The held request is already in `packets` and counts towards holdUntil. If the count is
        // not reached in time, the answer is sent anyway.
        packetRead_.wait_for(hold, std::chrono::milliseconds(kWaitMs),
                             [&] { return stopping_ || packets.size() >= script.holdUntil; });
      }
      // With pauseAt 10 and an answer of 50 bytes, 10 go out before atPause and 40 after it. A
      // pauseAt beyond the end is cut to the size, which leaves an empty second part.
      size_t first = answer == answers.front() && script.pauseAt > 0 ? std::min(script.pauseAt, answer->size()) : 0;
      if (served && first > 0) {
        served = writeAll(fd, ssl, answer->data(), first);
        // Runs on the peer's thread without lock_ held, so the callback may itself call
        // waitForPackets().
        if (script.atPause) script.atPause();
      }
      if (served) served = writeAll(fd, ssl, answer->data() + first, answer->size() - first);
    }
  }
  if (served && script.responder) respond(fd, ssl, big, *script.responder);
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
  }
  // Let the client read everything before the close.
  shutdown(fd, SHUT_WR);
  pollfd pfd{fd, POLLIN, 0};
  while (poll(&pfd, 1, 2000) > 0 && recv(fd, drop, sizeof drop, 0) > 0) {
  }
}

void FakePeer::respond(int fd, SSL* ssl, bool big, const FakeResponder& responder) {
  for (;;) {
    FakePacket packet;
    int read = readPacket(fd, ssl, big, &packet);
    if (read < 0) return;
    const std::vector<uint8_t>* answer = nullptr;
    std::vector<uint8_t> error;
    FakeTurn turn;
    if (read == 1 && responder.turn) {
      turn = responder.turn(packet);
      answer = &turn.answer;
    } else if (read == 1) {
      for (const FakeRule& rule : responder.rules) {
        if (rule.command == packet.command && (rule.text.empty() || rule.text == packet.text)) {
          answer = &rule.answer;
          break;
        }
      }
      if (!answer) {
        // With no `unexpected` callback the answer stays empty: nothing is sent, and the loop goes
        // on to the next request.
        packet.unexpected = true;
        if (responder.unexpected) error = responder.unexpected(packet);
        answer = &error;
      }
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Logged before the answer goes out, so a client that has its answer can count on the
      // request being in `packets`.
      packets.push_back(packet);
    }
    packetRead_.notify_all();
    // Has to come before the answer is used, since a broken request leaves `answer` null.
    if (read == 0) return;
    const uint8_t dog[10] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    for (int i = 0; i < turn.watchDogs; ++i) {
      uint8_t back[10];
      // Waits for one echo before sending the next packet. An echo with other bytes is counted in
      // badEchoes and does not end the connection.
      if (!writeAll(fd, ssl, dog, 10) || !readAll(fd, ssl, back, 10)) return;
      ++(std::memcmp(back, dog, 10) == 0 ? echoes : badEchoes);
    }
    if (turn.then == FakeTurn::Then::Close) return;
    if (turn.then == FakeTurn::Then::Silent) {
      uint8_t drop[64];
      pollfd pfd{fd, POLLIN, 0};
      // Looks at stopping_ every 100 ms. Under TLS the bytes are dropped undecrypted, which is
      // enough to see the client close.
      while (!stopping_ && poll(&pfd, 1, 100) >= 0) {
        if ((pfd.revents & POLLIN) && recv(fd, drop, sizeof drop, 0) <= 0) return;
      }
      return;
    }
    if (!writeAll(fd, ssl, answer->data(), answer->size())) return;
  }
}

RefusingPort::RefusingPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // port_ keeps the value 0 if a step fails. listen is deliberately not called, which is what
  // makes connects fail.
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port_ = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}
