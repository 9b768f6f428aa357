// A service manager's stand-in for the tools' tests, over the client tests'
// scripted peer: the hello answer (TLS when asked), the token, then each
// administration request decoded and answered from a table by function
// number. It records what each request carried, the login's password
// unscrambled with the connection key. Tests only.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakePeer;

namespace skt {

// What one administration request carried.
struct ScriptedCall {
  int function = 0;
  std::vector<std::string> data1;  // the fields after the leading number
  std::string data2;               // raw bytes
  std::string string1;
  std::string password;  // the login's block unscrambled (login only)
};

// How a function is answered.
struct ScriptedAnswer {
  int returnCode = 0;
  std::vector<std::string> data1;  // fields after the leading "9"
  std::vector<std::string> data2;  // none: no second block
  std::string rawData1;            // set: sent as Data1 in place of `data1`
  int watchDogs = 0;               // sent before the answer, each echo checked
  enum class Then { Answer, ShortPacket, Close, Silent } then = Then::Answer;
  int shortSize = 50;  // ShortPacket: a packet of this many bytes
};

class ScriptedManager {
 public:
  // `connections` tool runs are served, one after another; `key` is the
  // connection key the login's password is scrambled with.
  explicit ScriptedManager(std::string key = "C", int connections = 1);
  ~ScriptedManager();
  ScriptedManager(const ScriptedManager&) = delete;
  ScriptedManager& operator=(const ScriptedManager&) = delete;
  int port() const;
  // The answers of `function`, used in turn (the last one repeats). Set
  // before the tool runs. Without one, a function answers 0 and no field;
  // the login answers privilege 2.
  void on(int function, std::vector<ScriptedAnswer> answers);
  // The requests seen so far, in order.
  std::vector<ScriptedCall> calls();
  int echoes() const;
  int badEchoes() const;
  // Ends a silent turn and every connection still open.
  void stop();

 private:
  std::vector<uint8_t> turnFor(const std::vector<uint8_t>& raw, ScriptedAnswer* how);
  std::string key_;
  std::mutex lock_;
  std::map<int, std::vector<ScriptedAnswer>> answers_;
  std::map<int, size_t> used_;
  std::vector<ScriptedCall> calls_;
  std::unique_ptr<FakePeer> peer_;
};

// Every field of a StrMsg after its leading number.
std::vector<std::string> StrMsgFields(const std::string& bytes);

}  // namespace skt
