// A scripted server on 127.0.0.1 for what the real listener never does:
// accepts `connections` connections one after another on an ephemeral port
// and runs the script on each, closing it afterwards.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <utility>

namespace cmtest {

class ScriptedPeer {
 public:
  ScriptedPeer(int connections, std::function<void(int fd, int index)> script) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this, connections, script = std::move(script)] {
      for (int i = 0; i < connections; ++i) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        script(c, i);
        close(c);
      }
    });
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;
  // Waits for the script's last connection; see stop().
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  // Ends the wait for connections the client never made.
  void stop() { shutdown(fd_, SHUT_RDWR); }
  void join() { thread_.join(); }
  int port = 0;

 private:
  int fd_ = -1;
  std::thread thread_;
};

}  // namespace cmtest
