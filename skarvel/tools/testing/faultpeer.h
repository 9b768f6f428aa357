// A misbehaving manager for the tools' tests, for what a real manager never
// does on demand: an odd return code, a short packet, watch-dogs before the
// answer, a peer that closes or falls silent. It takes any login
// (privilege 2) and answers every function 0 with no field unless a fault
// names it. Over the client tests' scripted peer. Tests only.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakePeer;

namespace skt {

// How one request of a function is answered.
struct Fault {
  int returnCode = 0;
  std::vector<std::string> data1;  // fields after the leading "9"
  std::string rawData1;            // set: sent as Data1 in place of `data1`
  int watchDogs = 0;               // sent before the answer, each echo checked
  enum class Then { Answer, ShortPacket, Close, Silent } then = Then::Answer;
  int shortSize = 50;  // ShortPacket: a packet of this many bytes
};

class FaultPeer {
 public:
  // `faults`: per function, the answers used in turn (the last repeats).
  // `connections` tool runs are served, one after another.
  explicit FaultPeer(std::map<int, std::vector<Fault>> faults, int connections = 1);
  ~FaultPeer();
  FaultPeer(const FaultPeer&) = delete;
  FaultPeer& operator=(const FaultPeer&) = delete;
  int port() const;
  // The functions asked so far, in order.
  std::vector<int> functions();
  int echoes() const;
  int badEchoes() const;
  // Ends a silent turn and every connection still open.
  void stop();

 private:
  std::vector<uint8_t> turnFor(const std::vector<uint8_t>& raw, Fault* how);
  std::mutex lock_;
  std::map<int, std::vector<Fault>> faults_;
  std::map<int, size_t> used_;
  std::vector<int> functions_;
  std::unique_ptr<FakePeer> peer_;
};

}  // namespace skt
