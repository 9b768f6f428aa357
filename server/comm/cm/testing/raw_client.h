// A raw TCP connection to a server, for tests that send the hello, whole
// packets or broken bytes themselves; requests are packed by the client
// library through client_peer.h.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/comm/cm/testing/client_peer.h"

namespace peer {

// The client library's hello: protocol 3 without TLS, version numbers 8, 1,
// 0, 3498, byte 17 = 7.
inline const std::vector<uint8_t> kHello = {0x03, 0x03, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAA, 0x0D,
                                            0x40, 0x4C, 0x01, 0x6F, 0x01, 0x01, 0x00, 0x07, 0x00, 0x00};

struct Raw {
  int fd = -1;  // -1 when the connection was refused
  // From the local address `from` when given.
  explicit Raw(int port, const char* host = "127.0.0.1", const char* from = nullptr) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, from, &local.sin_addr);
      if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ADD_FAILURE() << "bind " << from;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Raw() {
    if (fd >= 0) close(fd);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // False when the server closed the connection first.
  bool send(const std::vector<uint8_t>& b) const {
    for (size_t done = 0; done < b.size();) {
      ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Up to n bytes; fewer when the server closes or 10 seconds pass.
  std::vector<uint8_t> read(size_t n) const {
    std::vector<uint8_t> got;
    uint8_t buf[65536];
    while (got.size() < n) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      ssize_t k = ::recv(fd, buf, std::min(sizeof buf, n - got.size()), 0);
      if (k <= 0) break;
      got.insert(got.end(), buf, buf + k);
    }
    return got;
  }
  // Whether the server closed the connection (no byte waiting first).
  bool closedByServer() const { return read(1).empty(); }
  // One reply packet: the 10-byte header, whose bytes 2-5 give the body's
  // length, and the body.
  std::vector<uint8_t> packet() const {
    std::vector<uint8_t> p = read(10);
    if (p.size() < 10) return {};
    uint32_t length = 0;
    std::memcpy(&length, p.data() + 2, 4);
    std::vector<uint8_t> body = read(length);
    p.insert(p.end(), body.begin(), body.end());
    return p;
  }
  // The hello sent; the 16 bytes after the answer's first 20 (empty when
  // the answer is short).
  std::string greet() const {
    send(kHello);
    std::vector<uint8_t> r = read(36);
    return r.size() == 36 ? std::string(r.begin() + 20, r.end()) : std::string();
  }
  // One request packed by the client library, its reply unpacked by it.
  Reply ask(const Request& r) const {
    std::string error;
    std::vector<uint8_t> p = PackWithClient(r, &error);
    EXPECT_FALSE(p.empty()) << error;
    send(p);
    return UnpackWithClient(r, packet());
  }
};

}  // namespace peer
