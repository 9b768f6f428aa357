// A node agent's stand-in for the administration client's tests: it listens
// on the loopback, answers the hello and then each request as its script
// says (tests only).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skt {

class ScriptedAgent {
 public:
  enum class Mode {
    Answer,      // answers (with the agent marker and figures in Data2)
    NoMarker,    // answers without the marker
    WatchDogs,   // two watch-dog packets, their echoes awaited, then the answer
    Silent,      // reads the request and answers nothing
    Close,       // closes the connection on the request
  };
  ScriptedAgent();
  ~ScriptedAgent();
  int port() const { return port_; }
  // The mode of the next requests (the login is always answered).
  void setMode(Mode m) { mode_ = m; }
  // The on-demand figures the marker block carries (six ints).
  void setFigures(const std::vector<int>& f);
  // Function numbers received, in order.
  std::vector<int> calls();
  int echoes() const { return echoes_; }
  int connections() const { return connections_; }
  // The privilege the login answers and its second field (1: optimizer).
  int loginPrivilege = 2;
  int loginSecond = 0;
  // The first Data1 field of every answer other than the login's.
  int answerValue = 4711;
  // The optimizer's answer (function 1010): status, rewritten text, message.
  int optimizerStatus = 1;
  std::string optimizerText = "select rewritten from nowhere";
  std::string optimizerMessage = "rewritten by the stand-in";

 private:
  void serve();
  void session(int fd);
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<Mode> mode_{Mode::Answer};
  std::atomic<int> echoes_{0};
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::vector<int> calls_;
  std::vector<int> figures_{0, 1, 4, 2, 100, 0};
  std::vector<std::thread> sessions_;
  std::vector<int> fds_;
  std::thread thread_;
};

}  // namespace skt
