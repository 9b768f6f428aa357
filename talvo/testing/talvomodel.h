// The model behind talvo_testing's client classes; shared by its units only.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "talvo/testing/talvotesting.h"

namespace talvo_testing::detail {

// The stand-in of one Java object: what a wrapper's jobject points to.
struct JObject {
  std::string cls;     // the wrapper class, e.g. "CDatabaseView"
  int32_t handle = 0;  // the model object of an interface object
  int32_t client = 0;  // the client handle of the client it came from
  JObject* root = nullptr;  // the CTalvo object it came from
  Fields bag;          // an entry's or event's fields; a manager's own state
  std::map<std::string, int32_t> cursors;  // iterations: the last handle given
  std::vector<std::u16string> strings;     // a string array
  std::vector<bool> nulls;                 // its elements without an object
  std::vector<uint8_t> bytes;              // a byte array
  std::u16string path;                     // a byte array's file
  bool connected = false;                  // a CTalvo
};

struct Obj {
  std::string kind;  // "storage" "database" "config" "drive" "view" "skarvel" "skarvelconfig" "subclass" "node" "account"
  int32_t parent = 0;
  Fields fields;
  bool locked = false;
};

struct File {
  bool folder = false;
  bool locked = false;
  std::vector<uint8_t> bytes;
  Fields fields;
};

struct Event {
  int kind = 0;  // 1 log, 2 notify, 3 modify, 4 snapshot log, 5 snapshot notify
  int32_t client = 0;
  int32_t handle = 0;
  std::u16string text;
  int32_t type = 0;
  int32_t child = 0;
  int32_t action = 0;
};

inline Event textEvent(int kind, int32_t client, int32_t handle, std::u16string text) {
  Event e;
  e.kind = kind, e.client = client, e.handle = handle, e.text = std::move(text);
  return e;
}
inline Event typeEvent(int kind, int32_t client, int32_t handle, int32_t type) {
  Event e;
  e.kind = kind, e.client = client, e.handle = handle, e.type = type;
  return e;
}
inline Event modifyEvent(int32_t client, int32_t handle, int32_t child, int32_t action) {
  Event e;
  e.kind = 3, e.client = client, e.handle = handle, e.child = child, e.action = action;
  return e;
}

struct Failure {
  CTalvoError error;
  bool always = false;
};

struct Model {
  std::mutex mu;
  std::condition_variable cv;
  int32_t next = 1;
  std::map<int32_t, Obj> objs;
  int32_t storage = 0;
  int32_t skarvelConfig = 0;
  std::map<int32_t, int32_t> accounts;  // number -> handle
  std::vector<Fields> log;
  std::map<std::u16string, File> files;
  std::set<int32_t> ports;
  std::u16string domain, user, password;
  bool versionAccepted = true;
  std::map<std::string, Failure> failures;
  std::map<std::string, int32_t> notifyTypes;
  std::vector<std::string> calls;
  std::deque<std::unique_ptr<JObject>> jobjects;
  // Events.
  std::deque<Event> queue;
  struct Listener {
    JObject* storage;
    CDatabaseEventHandler* handler;
  };
  std::vector<Listener> listeners;
  bool delivering = false;
  bool stopping = false;
  std::thread thread;
  std::thread::id threadId;

  ~Model();
};

Model& model();
int32_t newHandle(Model& m);
// Adds an object under parent with the kind's defaults overlaid by fields.
int32_t addObject(Model& m, const std::string& kind, int32_t parent, const Fields& fields);
Obj& object(Model& m, int32_t handle);  // throws kErrorNoObject when absent
void removeObject(Model& m, int32_t handle);  // with its children
void queueEvent(Model& m, Event event);       // under m.mu
JObject* newJObject(Model& m, const std::string& cls);
int32_t nextFreePort(Model& m);
bool portInUse(Model& m, int32_t port);
void resetLocked(Model& m);
// Stops the event thread once the queue is empty; g holds m.mu.
void stopThread(Model& m, std::unique_lock<std::mutex>& g);
[[noreturn]] void refuse(int code, const std::string& message, const std::string& details = "");

}  // namespace talvo_testing::detail
