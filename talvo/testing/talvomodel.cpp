// The model's objects, its event thread and the test-facing set-up calls.
#include "talvo/testing/talvomodel.h"

#include <algorithm>
#include <cstdio>

namespace talvo_testing::detail {

namespace {

// Kinds with no row here, such as "drive" or "node", share one empty set, so addObject needs no
// special case for them. Both maps are static, so the returned reference stays valid.
const Fields& defaultsOf(const std::string& kind) {
  static const std::map<std::string, Fields> defaults = {
      {"database", {{"State", int32_t{1}}, {"PvdbState", int32_t{1}}, {"Host", std::u16string(u"localhost")}}},
      {"config",
       {{"State", int32_t{1}}, {"RecordSize", int32_t{8192}}, {"MaxFileSizeMB", int32_t{2048}}, {"Compatible", true}}},
      {"view",
       {{"Type", int32_t{1}}, {"State", int32_t{1}}, {"Host", std::u16string(u"localhost")},
        {"FileSeparator", std::u16string(u"/")}, {"Exist", true}}},
      {"skarvel",
       {{"Type", int32_t{1}}, {"State", int32_t{2}}, {"Host", std::u16string(u"localhost")},
        {"FileSeparator", std::u16string(u"/")}}},
      {"account", {{"Exist", true}}},
  };
  static const Fields none;
  auto it = defaults.find(kind);
  return it == defaults.end() ? none : it->second;
}

// Delivers queued events until told to stop; no lock held during a call.
void deliverLoop(Model& m);

// The wrapper receives the address of data in place of a real Java object, with a null first
// argument. That address points at the caller's local variable, so a handler must not keep the
// event after it returns.
template <class Event, class Slot>
void deliverTo(const Model::Listener& l, JObject& data, Slot slot) {
  Event wrapper(nullptr, reinterpret_cast<jobject>(&data));
  // An exception that left the thread's function would end the whole process. Catching it here
  // also lets deliverLoop go on to the next listener and clear its delivering flag.
  try {
    (l.handler->*slot)(&wrapper);
  } catch (...) {
    std::fprintf(stderr, "talvo_testing: an exception left an event handler\n");
  }
}

void deliverLoop(Model& m) {
  std::unique_lock<std::mutex> g(m.mu);
  for (;;) {
    // Stopping alone does not end the loop: while events are queued it keeps delivering, and it
    // returns once the queue is empty.
    m.cv.wait(g, [&] { return m.stopping || !m.queue.empty(); });
    if (m.queue.empty()) return;  // stopping, all delivered
    Event e = std::move(m.queue.front());
    m.queue.pop_front();
    // The copy keeps the iteration valid if the listener list changes while the lock is released.
    // It also fixes who gets this event: a listener added during delivery first sees the next one.
    std::vector<Model::Listener> listeners = m.listeners;
    // Set before the lock is released, because the queue may already be empty while a handler
    // still runs. Waiters test both conditions.
    m.delivering = true;
    g.unlock();
    for (const Model::Listener& l : listeners) {
      // Built anew for each listener, so nothing one handler does to the data reaches the next.
      JObject data;
      data.bag["Handle"] = e.handle;
      data.bag["ClientHandle"] = e.client;
      switch (e.kind) {
        case 1:
        case 4:
          data.cls = "CLogEvent";
          data.bag["Log"] = e.text;
          if (e.kind == 1) {
            deliverTo<CLogEvent>(l, data, &CDatabaseEventHandler::performedLogEvent);
          } else {
            deliverTo<CLogEvent>(l, data, &CDatabaseEventHandler::performedPVDBLogEvent);
          }
          break;
        case 2:
        case 5:
          data.cls = "CNotifyEvent";
          data.bag["EventType"] = e.type;
          if (e.kind == 2) {
            deliverTo<CNotifyEvent>(l, data, &CDatabaseEventHandler::performedNotifyEvent);
          } else {
            deliverTo<CNotifyEvent>(l, data, &CDatabaseEventHandler::performedPVDBNotifyEvent);
          }
          break;
        // Any kind other than 1, 2, 4 and 5 is delivered as a modify event, so a new event kind
        // needs its own case above.
        default:
          data.cls = "CModifyEvent";
          data.bag["ChildHandle"] = e.child;
          data.bag["Action"] = e.action;
          deliverTo<CModifyEvent>(l, data, &CDatabaseEventHandler::performedModifyEvent);
          break;
      }
    }
    // The flag changes under the lock and is then announced, which wakes the threads in Reset and
    // WaitForEvents to test their condition again.
    g.lock();
    m.delivering = false;
    m.cv.notify_all();
  }
}

}  // namespace

// The caller must hold g, and holds it again on return. It must not run on the event thread, which
// cannot join itself. With no thread started it does nothing.
void stopThread(Model& m, std::unique_lock<std::mutex>& g) {
  if (!m.thread.joinable()) return;
  m.stopping = true;
  m.cv.notify_all();
  // The event thread needs this mutex to empty the queue and leave its loop, so joining with the
  // lock held would never finish.
  g.unlock();
  m.thread.join();
  g.lock();
  // Cleared so that a thread started later by queueEvent waits for events instead of leaving as
  // soon as its queue is empty.
  m.stopping = false;
}

namespace {

// The order of creation decides the handles. After a reset, where numbering starts at 1, storage
// is 1, the skarvelconfig object 2 and the two accounts 3 and 4. Parent 0 marks an object without
// a parent.
void fillDefaults(Model& m) {
  m.storage = addObject(m, "storage", 0, {});
  m.skarvelConfig = addObject(m, "skarvelconfig", 0, {});
  for (int32_t number : {1, 2}) m.accounts[number] = addObject(m, "account", 0, {{"Number", number}});
  m.domain = u"";
  m.user = u"admin";
  m.password = u"admin";
}

}  // namespace

// Destroying a std::thread that is still joinable ends the process, so the thread is joined before
// the members go.
Model::~Model() {
  std::unique_lock<std::mutex> g(mu);
  stopThread(*this, g);
}

Model& model() {
  static Model m;
  // The initializer of a static runs once, even when several threads arrive together, so the
  // default objects are created a single time and before any caller sees the model.
  static const bool filled = [] {
    std::lock_guard<std::mutex> g(m.mu);
    fillDefaults(m);
    return true;
  }();
  (void)filled;
  return m;
}

// Never returns. Callers such as object rely on that and go on without a return of their own.
void refuse(int code, const std::string& message, const std::string& details) {
  throw CTalvoError(code, message.c_str(), details.c_str());
}

// Handles count upwards and a removed object's number is not given out again until resetLocked
// restarts the count.
int32_t newHandle(Model& m) { return m.next++; }

// Fields are laid down in layers: the defaults of the kind, then the caller's values over them,
// then the handle. A database added with State 2 thus keeps 2 instead of the default 1, while a
// "Handle" passed in is overwritten. The parent is not checked here.
int32_t addObject(Model& m, const std::string& kind, int32_t parent, const Fields& fields) {
  int32_t handle = newHandle(m);
  Obj& o = m.objs[handle];
  o.kind = kind;
  o.parent = parent;
  o.fields = defaultsOf(kind);
  for (const auto& [k, v] : fields) o.fields[k] = v;
  o.fields["Handle"] = handle;
  return handle;
}

// The reference points into the model, so use it only while the lock is held and the object has
// not been removed.
Obj& object(Model& m, int32_t handle) {
  auto it = m.objs.find(handle);
  if (it == m.objs.end()) refuse(kErrorNoObject, "Object not found", std::to_string(handle));
  return it->second;
}

void removeObject(Model& m, int32_t handle) {
  // Children are gathered before any is removed, because the recursive calls erase from the same
  // map and could invalidate the iterator of a running loop.
  std::vector<int32_t> children;
  for (const auto& [h, o] : m.objs) {
    if (o.parent == handle) children.push_back(h);
  }
  for (int32_t c : children) removeObject(m, c);
  m.objs.erase(handle);
}

// Call with the lock held. The thread starts with the first event; it blocks on the mutex until
// the caller lets go, so threadId is set before any handler runs.
void queueEvent(Model& m, Event event) {
  m.queue.push_back(std::move(event));
  if (!m.thread.joinable()) {
    m.thread = std::thread([&m] { deliverLoop(m); });
    m.threadId = m.thread.get_id();
  }
  m.cv.notify_all();
}

// The model owns the object. Growing the vector moves the unique_ptr and not the object, so the
// raw pointer holds until resetLocked clears the list.
JObject* newJObject(Model& m, const std::string& cls) {
  m.jobjects.push_back(std::make_unique<JObject>());
  m.jobjects.back()->cls = cls;
  return m.jobjects.back().get();
}

// A port counts as taken if a test registered it or if a view or skarvel carries it in "Port". The
// type is checked first because fields can hold other types, on which std::get would throw.
bool portInUse(Model& m, int32_t port) {
  if (m.ports.count(port)) return true;
  for (const auto& [h, o] : m.objs) {
    if (o.kind != "view" && o.kind != "skarvel") continue;
    auto it = o.fields.find("Port");
    if (it != o.fields.end() && std::holds_alternative<int32_t>(it->second) && std::get<int32_t>(it->second) == port) {
      return true;
    }
  }
  return false;
}

// Gives the lowest free port from kFirstPort up: with kFirstPort and the one after it taken, the
// result is kFirstPort + 2. Nothing is reserved, so the caller must store the port before
// releasing the lock.
int32_t nextFreePort(Model& m) {
  int32_t port = kFirstPort;
  while (portInUse(m, port)) ++port;
  return port;
}

// Leaves the queue and the thread alone; Reset has dealt with both by then. The numbering restarts
// before fillDefaults, so each reset yields the same handles, and a handle kept from before may
// now name a different object.
void resetLocked(Model& m) {
  m.objs.clear();
  m.next = 1;
  m.accounts.clear();
  m.log.clear();
  m.files.clear();
  m.ports.clear();
  m.versionAccepted = true;
  m.failures.clear();
  m.notifyTypes.clear();
  m.calls.clear();
  m.listeners.clear();
  m.jobjects.clear();
  fillDefaults(m);
}

}  // namespace talvo_testing::detail

namespace talvo_testing {

using namespace detail;

namespace {

// "/a/b" gives "/a"; "/a", "/" and a name without a slash all give "/".
std::u16string parentOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u'/');
  if (slash == std::u16string::npos || slash == 0) return u"/";
  return path.substr(0, slash);
}

// Adds the folder and then its parents, stopping at the first path already present: "/a/b" adds
// "/a/b", "/a" and "/". A path already held as a file stays a file.
void addFolderLocked(Model& m, const std::u16string& path) {
  if (path.empty() || m.files.count(path)) return;
  m.files[path].folder = true;
  if (path != u"/") addFolderLocked(m, parentOf(path));
}

}  // namespace

// Must not be called from an event handler: delivering stays true until that handler returns, so
// the wait would not end.
void Reset() {
  Model& m = model();
  std::unique_lock<std::mutex> g(m.mu);
  // Deliver what is queued first: a test's handlers may still count on it.
  m.cv.wait(g, [&] { return m.queue.empty() && !m.delivering; });
  stopThread(m, g);
  m.threadId = {};
  resetLocked(m);
}

void SetLogin(const std::u16string& domain, const std::u16string& user, const std::u16string& password) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.domain = domain;
  m.user = user;
  m.password = password;
}

void SetVersionAccepted(bool accepted) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.versionAccepted = accepted;
}

// Each UTF-16 unit becomes four hex digits, so "ab" gives "TESTENC:00610062". Four digits hold the
// largest unit, ffff, and the fifth char takes the terminating null.
std::u16string Encrypted(const std::u16string& password) {
  std::u16string out = u"TESTENC:";
  for (char16_t c : password) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(c));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char16_t>(hex[i]));
  }
  return out;
}

int32_t StorageHandle() {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  return m.storage;
}

int32_t SkarvelConfigHandle() {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  return m.skarvelConfig;
}

int32_t AddDatabase(const std::u16string& name, const Fields& fields) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  Fields f = fields;
  // emplace leaves an existing key alone, so a "Name" in fields wins over the name argument.
  f.emplace("Name", name);
  int32_t db = addObject(m, "database", m.storage, f);
  // Created under the same lock as the database, so no other thread finds the database without its
  // config.
  addObject(m, "config", db, {});
  return db;
}

int32_t ConfigHandle(int32_t database) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  for (const auto& [h, o] : m.objs) {
    if (o.parent == database && o.kind == "config") return h;
  }
  return 0;
}

int32_t AddDrive(int32_t database, const Fields& fields) {
  // Called before the lock is taken, since ConfigHandle locks the same non-recursive mutex.
  int32_t config = ConfigHandle(database);
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  // ConfigHandle gives 0 when it finds nothing, and this look-up turns that into the "Object not
  // found" error.
  object(m, config);
  Fields f = fields;
  if (!f.count("DriveIndex")) {
    int32_t index = 0;
    for (const auto& [h, o] : m.objs) {
      // One above the highest index in use, so gaps are not filled: drives 0 and 2 lead to 3, and
      // the first drive gets 0. Each child of the config must hold an int32_t "DriveIndex", or
      // this throws.
      if (o.parent == config) index = std::max(index, std::get<int32_t>(o.fields.at("DriveIndex")) + 1);
    }
    f["DriveIndex"] = index;
  }
  return addObject(m, "drive", config, f);
}

namespace {

int32_t addInstance(const std::string& kind, int32_t database, const std::u16string& name, const Fields& fields) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  object(m, database);
  Fields f = fields;
  f.emplace("Name", name);
  // Chosen and stored under one lock, so two calls cannot receive the same port. A port given in
  // fields is taken as it is, even if already in use.
  if (!f.count("Port")) f["Port"] = nextFreePort(m);
  return addObject(m, kind, database, f);
}

}  // namespace

int32_t AddView(int32_t database, const std::u16string& name, const Fields& fields) {
  return addInstance("view", database, name, fields);
}

int32_t AddSkarvel(int32_t database, const std::u16string& name, const Fields& fields) {
  return addInstance("skarvel", database, name, fields);
}

int32_t AddSubclass(const Fields& fields) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  return addObject(m, "subclass", m.skarvelConfig, fields);
}

int32_t AddNode(const Fields& fields) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  return addObject(m, "node", m.skarvelConfig, fields);
}

void SetPVDB(int32_t database, const std::u16string& text) { SetField(database, "PVDBData", text); }

// A field that is absent or holds another type reads as an empty string, but an unknown handle
// still throws through Field.
std::u16string PVDB(int32_t database) {
  Value v = Field(database, "PVDBData");
  return std::holds_alternative<std::u16string>(v) ? std::get<std::u16string>(v) : u"";
}

// Accounts 1 and 2 exist from the start and are updated in place; another number creates its
// account on first use. "Exist" is set again in case a test had switched it off.
void SetAccount(int32_t number, const std::u16string& domain, const std::u16string& name,
                const std::u16string& password) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  auto it = m.accounts.find(number);
  if (it == m.accounts.end()) {
    m.accounts[number] = addObject(m, "account", 0, {{"Number", number}});
    it = m.accounts.find(number);
  }
  Fields& f = object(m, it->second).fields;
  f["DomainName"] = domain;
  f["Name"] = name;
  f["Password"] = password;
  f["Exist"] = true;
}

void AddLogEntry(const Fields& fields) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.log.push_back(fields);
}

// An existing entry at the path is replaced, contents and fields alike. The caller's fields go in
// last, so three bytes give "Size" 3 unless fields carries its own "Size".
void AddFile(const std::u16string& path, const std::vector<uint8_t>& bytes, const Fields& fields) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  addFolderLocked(m, parentOf(path));
  File& f = m.files[path];
  f.folder = false;
  f.bytes = bytes;
  f.fields = {{"State", int32_t{1}}, {"Size", static_cast<int64_t>(bytes.size())}, {"LastModificationTime", int64_t{0}}};
  for (const auto& [k, v] : fields) f.fields[k] = v;
}

void AddFolder(const std::u16string& path) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  addFolderLocked(m, path);
}

bool FileExists(const std::u16string& path) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  auto it = m.files.find(path);
  return it != m.files.end() && !it->second.folder;
}

// A missing path and an empty file both give an empty vector; FileExists tells them apart.
std::vector<uint8_t> FileBytes(const std::u16string& path) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  auto it = m.files.find(path);
  return it == m.files.end() ? std::vector<uint8_t>{} : it->second.bytes;
}

void AddPortInUse(int32_t port) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.ports.insert(port);
}

bool Exists(int32_t handle) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  return m.objs.count(handle) != 0;
}

// An unknown handle throws, whereas an absent field gives a default Value. The result is a copy,
// as the lock ends with the call.
Value Field(int32_t handle, const std::string& name) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  const Fields& f = object(m, handle).fields;
  auto it = f.find(name);
  return it == f.end() ? Value{} : it->second;
}

void SetField(int32_t handle, const std::string& name, const Value& value) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  object(m, handle).fields[name] = value;
}

// Lists direct children, not deeper ones. Unlike Parent, it does not refuse an unknown handle but
// returns an empty list.
std::vector<int32_t> Children(int32_t handle) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  std::vector<int32_t> out;
  for (const auto& [h, o] : m.objs) {
    if (o.parent == handle) out.push_back(h);
  }
  return out;
}

int32_t Parent(int32_t handle) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  return object(m, handle).parent;
}

bool IsLocked(int32_t handle) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  return object(m, handle).locked;
}

namespace {

int32_t findNamed(int32_t parent, const std::u16string& name, bool instances) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  for (const auto& [h, o] : m.objs) {
    if (o.parent != parent) continue;
    if (instances ? (o.kind != "view" && o.kind != "skarvel") : o.kind != "database") continue;
    auto it = o.fields.find("Name");
    // Comparing whole values demands the same type as well as the same text, so a "Name" that is
    // not a string does not match.
    if (it != o.fields.end() && it->second == Value(name)) return h;
  }
  return 0;
}

}  // namespace

// StorageHandle takes and releases the lock before findNamed takes it, so the two do not block
// each other.
int32_t FindDatabase(const std::u16string& name) { return findNamed(StorageHandle(), name, false); }
int32_t FindChild(int32_t database, const std::u16string& name) { return findNamed(database, name, true); }

// One failure is held per operation: a later FailNext or FailAlways for the same operation
// replaces the earlier one.
void FailNext(const std::string& operation, const CTalvoError& error) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.failures.insert_or_assign(operation, Failure{error, false});
}

void FailAlways(const std::string& operation, const CTalvoError& error) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.failures.insert_or_assign(operation, Failure{error, true});
}

void ClearFailures() {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.failures.clear();
}

void SetNotifyType(const std::string& operation, int32_t type) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.notifyTypes[operation] = type;
}

namespace {

void queue(Event e) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  queueEvent(m, std::move(e));
}

}  // namespace

// The kind numbers passed here and below must agree with the switch in deliverLoop, which picks
// the handler method by them.
void QueueLog(int32_t client, int32_t handle, const std::u16string& text) {
  queue(textEvent(1, client, handle, text));
}
void QueueNotify(int32_t client, int32_t handle, int32_t type) {
  queue(typeEvent(2, client, handle, type));
}
void QueueModify(int32_t client, int32_t handle, int32_t child, int32_t action) {
  queue(modifyEvent(client, handle, child, action));
}
void QueuePVDBLog(int32_t client, int32_t handle, const std::u16string& text) {
  queue(textEvent(4, client, handle, text));
}
void QueuePVDBNotify(int32_t client, int32_t handle, int32_t type) {
  queue(typeEvent(5, client, handle, type));
}

// Events that handlers queue meanwhile are waited for too, since the queue is tested again after
// each delivery. Calling this from a handler would not return, because delivering is still true
// there.
void WaitForEvents() {
  Model& m = model();
  std::unique_lock<std::mutex> g(m.mu);
  m.cv.wait(g, [&] { return m.queue.empty() && !m.delivering; });
}

// Holds a default id until the first event is queued, and again after Reset; the next event then
// starts a new thread.
std::thread::id EventThread() {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  return m.threadId;
}

std::vector<std::string> Calls() {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  return m.calls;
}

void ClearCalls() {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.calls.clear();
}

}  // namespace talvo_testing
