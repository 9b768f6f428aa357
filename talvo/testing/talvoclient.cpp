// The client classes of talvojni.h over the model: the wrapper foundation
// without a Java machine, every operation of talvoapi.def expanded into one
// dispatch, and the operations the model answers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvotext.h"
#include "talvo/testing/talvomodel.h"

using talvo_testing::Fields;
using talvo_testing::Value;
using namespace talvo_testing::detail;

namespace {

JObject* jobjectOf(jobject o) { return reinterpret_cast<JObject*>(o); }
jobject asJobject(JObject* o) { return reinterpret_cast<jobject>(o); }

std::u16string wide(const TalvoWChar* text) { return text ? std::u16string(text) : std::u16string(); }

// The Java class of each wrapper class, for instanceOf and getObjectName.
const char* javaClassOf(const std::string& cls) {
  static const std::map<std::string, const char*> table = {
#define TALVO_ROOT(cls, java) {#cls, java},
#define TALVO_CLASS(cls, java) {#cls, java},
#include "talvo/jni/talvoapi.def"
  };
  auto it = table.find(cls);
  return it == table.end() ? "" : it->second;
}

}  // namespace

// ---- The wrapper foundation ------------------------------------------------

JavaObject::JavaObject(JNIEnv* env) : m_env(env), m_object(nullptr), m_threadId(jGetCurThreadId()) {}
JavaObject::JavaObject(JNIEnv* env, jobject object) : m_env(env), m_object(object), m_threadId(jGetCurThreadId()) {}
JavaObject::JavaObject(const JavaObject& other) = default;
JavaObject& JavaObject::operator=(const JavaObject& other) = default;
JavaObject::~JavaObject() = default;
bool JavaObject::operator==(const JavaObject& other) const { return m_object == other.m_object; }
JavaObject::operator jobject() const { return m_object; }
JNIEnv* JavaObject::GetEnv() const { return m_env; }
bool JavaObject::isNull() const { return m_object == nullptr; }
bool JavaObject::isGoodThread() const { return m_threadId == jGetCurThreadId(); }
bool JavaObject::instanceOf(const char* className) const {
  return m_object && className && std::strcmp(javaClassOf(jobjectOf(m_object)->cls), className) == 0;
}
bool JavaObject::instanceOf(jclass) const { return false; }
jobject JavaObject::getObjectClass(jobject) const { return nullptr; }
JavaString JavaObject::getObjectName(jobject object) const {
  std::string name = object ? javaClassOf(jobjectOf(object)->cls) : "";
  std::replace(name.begin(), name.end(), '/', '.');
  return JavaString(nullptr, name.c_str());
}

JavaObjectExt::JavaObjectExt(JNIEnv* env) : JavaObject(env) {}
JavaObjectExt::JavaObjectExt(JNIEnv* env, jobject object) : JavaObject(env, object) {}
JavaObjectExt::JavaObjectExt(const JavaObjectExt& other) = default;
JavaObjectExt& JavaObjectExt::operator=(const JavaObjectExt& other) = default;
JavaObjectExt::~JavaObjectExt() = default;

namespace {

[[noreturn]] void noJava(const char* name) {
  refuse(talvo_testing::kErrorNotModelled, std::string("No Java method ") + name + " in the test service");
}

}  // namespace

void JavaObjectExt::CallVoidMethod(const char* name, const char*, ...) const { noJava(name); }
bool JavaObjectExt::CallBooleanMethod(const char* name, const char*, ...) const { noJava(name); }
int32_t JavaObjectExt::CallIntMethod(const char* name, const char*, ...) const { noJava(name); }
int64_t JavaObjectExt::CallLongMethod(const char* name, const char*, ...) const { noJava(name); }
double JavaObjectExt::CallDoubleMethod(const char* name, const char*, ...) const { noJava(name); }
JavaString JavaObjectExt::CallCharMethod(const char* name, const char*, ...) { noJava(name); }
jobject JavaObjectExt::CallObjectMethod(const char* name, const char*, ...) const { noJava(name); }
JavaString JavaObjectExt::CallStringMethod(const char* name, const char*, ...) { noJava(name); }
JavaStringArray* JavaObjectExt::CallStringArrayMethod(const char* name, const char*, ...) const { noJava(name); }
JavaArray<jbyte>* JavaObjectExt::CallByteArrayMethod(const char* name, const char*, ...) const { noJava(name); }

// A string's object is its own wide copy: a jstring of this library is the
// address of a zero-terminated UTF-16 text.
JavaString::JavaString(JNIEnv* env, jstring string) : JavaObject(env), m_wide(nullptr), m_utf(nullptr) {
  if (!string) return;
  m_wide = jGetWCopy(reinterpret_cast<const TalvoWChar*>(string));
  m_object = reinterpret_cast<jobject>(m_wide);
}

JavaString::JavaString(JNIEnv* env, const char* text) : JavaObject(env), m_wide(nullptr), m_utf(nullptr) {
  m_wide = jGetWCopy(text);
  m_object = reinterpret_cast<jobject>(m_wide);
}

JavaString::JavaString(JNIEnv* env, const TalvoWChar* text) : JavaObject(env), m_wide(nullptr), m_utf(nullptr) {
  m_wide = jGetWCopy(text);
  m_object = reinterpret_cast<jobject>(m_wide);
}

JavaString::JavaString(const JavaString& other) : JavaObject(other), m_wide(nullptr), m_utf(nullptr) {
  if (other.m_wide) m_wide = jGetWCopy(other.m_wide);
  m_object = reinterpret_cast<jobject>(m_wide);
}

JavaString& JavaString::operator=(const JavaString& other) {
  if (this == &other) return *this;
  TalvoWChar* copy = other.m_wide ? jGetWCopy(other.m_wide) : nullptr;
  JavaObject::operator=(other);
  FreeBuffer();
  if (m_wide) jFreeCopy(m_wide);
  m_wide = copy;
  m_object = reinterpret_cast<jobject>(m_wide);
  return *this;
}

JavaString::~JavaString() {
  FreeBuffer();
  if (m_wide) jFreeCopy(m_wide);
}

const TalvoWChar* JavaString::GetBuffer() { return m_wide; }

const char* JavaString::GetBufferUTF() {
  if (!m_wide) return nullptr;
  if (!m_utf) m_utf = jGetCopy(talvo_text::utf8(m_wide).c_str());
  return m_utf;
}

JavaString::operator const TalvoWChar*() { return GetBuffer(); }
JavaString::operator const char*() { return GetBufferUTF(); }
JavaString::operator jstring() const { return reinterpret_cast<jstring>(m_object); }

// The wide text is the string itself here; only the narrow copy goes.
void JavaString::FreeBuffer() {
  if (m_utf) jFreeCopy(m_utf);
  m_utf = nullptr;
}

int32_t JavaString::Length() const {
  if (!m_wide) return 0;
  int32_t n = 0;
  while (m_wide[n]) ++n;
  return n;
}

JavaStringArray::JavaStringArray(JNIEnv* env, jobjectArray array) : m_env(env), m_array(array), m_count(0) {
  if (array) m_count = static_cast<int32_t>(jobjectOf(array)->strings.size());
}

JavaStringArray::JavaStringArray(JNIEnv* env, int32_t count) : m_env(env), m_array(nullptr), m_count(0) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  JObject* o = newJObject(m, "String[]");
  o->strings.assign(static_cast<size_t>(std::max(count, 0)), std::u16string());
  o->nulls.assign(o->strings.size(), true);
  m_array = reinterpret_cast<jobjectArray>(o);
  m_count = static_cast<int32_t>(o->strings.size());
}

JavaStringArray::JavaStringArray(const JavaStringArray& other) = default;
JavaStringArray& JavaStringArray::operator=(const JavaStringArray& other) = default;
JavaStringArray::~JavaStringArray() = default;

JavaString JavaStringArray::GetAt(int32_t index) const {
  JObject* o = jobjectOf(m_array);
  if (!o || index < 0 || index >= m_count || o->nulls[static_cast<size_t>(index)]) {
    return JavaString(m_env, static_cast<jstring>(nullptr));
  }
  return JavaString(m_env, o->strings[static_cast<size_t>(index)].c_str());
}

int32_t JavaStringArray::GetSize() const { return m_count; }
JavaStringArray::operator jobjectArray() const { return m_array; }

template <class T>
JavaArray<T>::JavaArray(JNIEnv* env, jarray array)
    : m_env(env), m_array(array), m_elements(nullptr), m_mode(0), m_length(0) {
  if (array) m_length = static_cast<int32_t>(jobjectOf(array)->bytes.size());
}
template <class T>
JavaArray<T>::~JavaArray() = default;
template <class T>
int32_t JavaArray<T>::GetLength() const {
  return m_length;
}
template <class T>
bool JavaArray<T>::isNull() const {
  return m_array == nullptr;
}
template <class T>
JavaArray<T>::operator jarray() const {
  return m_array;
}
template class JavaArray<jbyte>;

CDatabaseEventHandler::CDatabaseEventHandler() = default;
CDatabaseEventHandler::CDatabaseEventHandler(const CDatabaseEventHandler&) = default;
CDatabaseEventHandler& CDatabaseEventHandler::operator=(const CDatabaseEventHandler&) = default;

// ---- Dispatch ----------------------------------------------------------------

namespace {

using Arg = std::variant<std::u16string, int32_t, bool, double, JObject*, CDatabaseEventHandler*>;
// A result: nothing, a value, or an object (null: none, or a string without one).
using Result = std::variant<std::monostate, bool, int32_t, int64_t, double, std::u16string, JObject*>;

struct Ctx {
  Model& m;
  std::unique_lock<std::mutex>& lock;
  JObject* self;
  std::vector<Arg>& args;
  std::string name;  // "Class::operation"

  const std::u16string& text(size_t i) const { return std::get<std::u16string>(args[i]); }
  int32_t i32(size_t i) const { return std::get<int32_t>(args[i]); }
  bool flag(size_t i) const { return std::get<bool>(args[i]); }
  double f64(size_t i) const { return std::get<double>(args[i]); }
  // An entry argument of the class, or a refusal.
  JObject* entry(size_t i, const char* cls) const {
    JObject* e = std::get<JObject*>(args[i]);
    if (!e || e->cls != cls) refuse(talvo_testing::kErrorBadArgument, std::string("Not a ") + cls, name);
    return e;
  }
};

using Op = std::function<Result(Ctx&)>;

std::string describe(const Arg& a) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::u16string>) {
          return talvo_text::utf8(v.c_str());
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int32_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%g", v);
          return buf;
        } else if constexpr (std::is_same_v<T, JObject*>) {
          if (!v) return "null";
          auto it = v->bag.find("Handle");
          return it != v->bag.end() ? "#" + std::to_string(std::get<int32_t>(it->second)) : v->cls;
        } else {
          return v ? "handler" : "null";
        }
      },
      a);
}

Result fromValue(const Value& v) {
  return std::visit([](const auto& x) -> Result { return x; }, v);
}

Value toValue(const Arg& a) {
  return std::visit(
      [](const auto& x) -> Value {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, JObject*> || std::is_same_v<T, CDatabaseEventHandler*>) {
          return false;
        } else {
          return x;
        }
      },
      a);
}

bool isInterface(const std::string& cls) {
  return !cls.ends_with("Entry") && !cls.ends_with("Event");
}

// Operations the model gives no rule of its own: getters and setters of fields.
Result generic(Ctx& c, const std::string& op) {
  std::string field;
  if (op.starts_with("get") && c.args.empty()) {
    field = op.substr(3);
  } else if (op.starts_with("is") && c.args.empty()) {
    field = op.substr(2);
  } else if (op.starts_with("set") && c.args.size() == 1) {
    field = op.substr(3);
    if (field == "FileName") field = "DbFileName";
    if (field == "ClassName") field = "ClazzName";
    c.self->bag[field] = toValue(c.args[0]);
    return {};
  } else {
    refuse(talvo_testing::kErrorNotModelled, "Not modelled", c.name);
  }
  if (field == "Handle" && isInterface(c.self->cls)) return c.self->handle;
  auto it = c.self->bag.find(field);
  return it == c.self->bag.end() ? Result{} : fromValue(it->second);
}

// ---- Helpers of the operations ----

JObject* wrapObj(Ctx& c, const std::string& cls, int32_t handle) {
  JObject* o = newJObject(c.m, cls);
  o->handle = handle;
  o->client = c.self->client;
  o->root = c.self->root;
  return o;
}

JObject* entryOf(Ctx& c, const std::string& cls, int32_t handle) {
  JObject* e = wrapObj(c, cls, 0);
  e->bag = object(c.m, handle).fields;
  return e;
}

int32_t handleOf(const JObject* e) {
  auto it = e->bag.find("Handle");
  return it == e->bag.end() ? 0 : std::get<int32_t>(it->second);
}

JObject* lockOf(Ctx& c, const std::string& cls, int32_t handle) {
  Obj& o = object(c.m, handle);
  if (o.locked) return nullptr;
  o.locked = true;
  return entryOf(c, cls, handle);
}

void storeEntry(Obj& o, const JObject* e) {
  for (const auto& [k, v] : e->bag) {
    if (k != "Handle") o.fields[k] = v;
  }
}

void queueModify(Ctx& c, int32_t handle, int32_t child, int32_t action) {
  queueEvent(c.m, modifyEvent(c.self->client, handle, child, action));
}

// unlock(entry, keep): the entry's fields stored when kept, the lock released.
void unlockOf(Ctx& c, int32_t handle, const JObject* e, bool keep, int32_t modified) {
  Obj& o = object(c.m, handle);
  if (keep) storeEntry(o, e);
  o.locked = false;
  if (keep && modified) queueModify(c, modified, 0, 3);
}

// An entry for a new object: its handle is given now, the object made on keep.
JObject* newEntry(Ctx& c, const std::string& cls, const Fields& fields) {
  JObject* e = wrapObj(c, cls, 0);
  e->bag = fields;
  e->bag["Handle"] = newHandle(c.m);
  return e;
}

void makeFromEntry(Ctx& c, const std::string& kind, int32_t parent, const JObject* e) {
  int32_t handle = handleOf(e);
  if (c.m.objs.count(handle)) refuse(talvo_testing::kErrorBadArgument, "Entry already used", c.name);
  Obj& o = c.m.objs[handle];
  o.kind = kind;
  o.parent = parent;
  o.fields = e->bag;
}

// getFirst / getNext: children of parent of the kind, after the last given.
Result iterate(Ctx& c, const std::string& cursor, int32_t parent, const std::string& kind, const std::string& cls,
               bool first, bool entries) {
  int32_t& last = c.self->cursors[cursor];
  if (first) last = 0;
  for (auto it = c.m.objs.upper_bound(last); it != c.m.objs.end(); ++it) {
    if (it->second.parent != parent || it->second.kind != kind) continue;
    last = it->first;
    return entries ? entryOf(c, cls, it->first) : wrapObj(c, cls, it->first);
  }
  last = INT32_MAX;
  return static_cast<JObject*>(nullptr);
}

int32_t childOf(Model& m, int32_t parent, const std::string& kind) {
  for (const auto& [h, o] : m.objs) {
    if (o.parent == parent && o.kind == kind) return h;
  }
  refuse(talvo_testing::kErrorNoObject, "Object not found", kind);
}

// An asking operation: the notify type (the scripted one, or the default,
// which alone changes the state), the state it gives.
Result ask(Ctx& c, int32_t type, int32_t state, bool running) {
  Obj& o = object(c.m, c.self->handle);
  auto it = c.m.notifyTypes.find(c.name);
  int32_t t = it == c.m.notifyTypes.end() ? type : it->second;
  if (t == type && state >= 0) {
    o.fields["State"] = state;
    o.fields["Running"] = running;
  }
  queueEvent(c.m, typeEvent(2, c.self->client, c.self->handle, t));
  return {};
}

Result deleteChild(Ctx& c) {
  int32_t handle = c.self->handle;
  int32_t parent = object(c.m, handle).parent;
  removeObject(c.m, handle);
  queueModify(c, parent, handle, 2);
  return {};
}

bool sameText(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch + 32) : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::u16string normalPath(std::u16string p) {
  while (p.size() > 1 && p.back() == u'/') p.pop_back();
  return p;
}

std::u16string pathIn(const JObject* manager, const std::u16string& path) {
  if (!path.empty() && path[0] == u'/') return normalPath(path);
  auto it = manager->bag.find("CurrentPath");
  std::u16string base = it == manager->bag.end() ? u"/" : std::get<std::u16string>(it->second);
  return normalPath(base == u"/" ? u"/" + path : base + u"/" + path);
}

JObject* stringArray(Ctx& c, const std::vector<std::u16string>& strings) {
  JObject* a = newJObject(c.m, "String[]");
  a->strings = strings;
  a->nulls.assign(strings.size(), false);
  return a;
}

JObject* bytesOf(Ctx& c, const std::u16string& path, const File& f) {
  JObject* a = newJObject(c.m, "byte[]");
  a->bytes = f.bytes;
  a->path = path;
  return a;
}

File* fileAt(Model& m, const std::u16string& path) {
  auto it = m.files.find(path);
  return it == m.files.end() || it->second.folder ? nullptr : &it->second;
}

int32_t accountHandle(Ctx& c, int32_t number) {
  auto it = c.m.accounts.find(number);
  return it == c.m.accounts.end() ? 0 : it->second;
}

bool driveByIndex(Ctx& c, int32_t index, int32_t* handle) {
  for (auto& [h, o] : c.m.objs) {
    if (o.parent == c.self->handle && o.kind == "drive" && o.fields["DriveIndex"] == Value(index)) {
      *handle = h;
      return true;
    }
  }
  return false;
}

std::u16string decrypt(Ctx& c, const std::u16string& code) {
  const std::u16string prefix = u"TESTENC:";
  if (!code.starts_with(prefix) || (code.size() - prefix.size()) % 4 != 0) {
    refuse(talvo_testing::kErrorBadArgument, "Not an encrypted password", c.name);
  }
  std::u16string out;
  for (size_t i = prefix.size(); i < code.size(); i += 4) {
    std::string hex = talvo_text::utf8(code.substr(i, 4).c_str());
    char* end = nullptr;
    unsigned long unit = std::strtoul(hex.c_str(), &end, 16);
    if (*end) refuse(talvo_testing::kErrorBadArgument, "Not an encrypted password", c.name);
    out.push_back(static_cast<char16_t>(unit));
  }
  return out;
}

JObject* subInterface(Ctx& c, const std::string& cls, int32_t handle) {
  if (!c.self->connected) refuse(talvo_testing::kErrorNotConnected, "Not connected", c.name);
  return wrapObj(c, cls, handle);
}

// The directory manager's entries below its current path, folders always,
// files when they match the current filter.
std::vector<std::u16string> listing(Ctx& c) {
  std::u16string dir = pathIn(c.self, u"");
  std::string pattern = "*";
  auto f = c.self->bag.find("CurrentFilterName");
  if (f != c.self->bag.end()) {
    auto p = c.self->bag.find("Filter:" + talvo_text::utf8(std::get<std::u16string>(f->second).c_str()));
    if (p != c.self->bag.end()) pattern = talvo_text::utf8(std::get<std::u16string>(p->second).c_str());
  }
  std::vector<std::u16string> out;
  for (const auto& [path, file] : c.m.files) {
    if (path == u"/" || path.substr(0, path.find_last_of(u'/')) != (dir == u"/" ? u"" : dir)) continue;
    std::u16string name = path.substr(path.find_last_of(u'/') + 1);
    if (!file.folder && fnmatch(pattern.c_str(), talvo_text::utf8(name.c_str()).c_str(), 0) != 0) continue;
    out.push_back(path);
  }
  return out;
}

Result directoryEntry(Ctx& c, bool first) {
  int32_t& index = c.self->cursors["entry"];
  if (first) index = 0;
  std::vector<std::u16string> all = listing(c);
  if (index < 0 || static_cast<size_t>(index) >= all.size()) return static_cast<JObject*>(nullptr);
  const std::u16string& path = all[static_cast<size_t>(index++)];
  const File& file = c.m.files.at(path);
  JObject* e = wrapObj(c, "CDirectoryEntry", 0);
  e->bag = {{"Directory", file.folder},
            {"EntryName", path.substr(path.find_last_of(u'/') + 1)},
            {"FullPath", path},
            {"Size", static_cast<double>(file.bytes.size())},
            {"LastModified", std::u16string()},
            {"Readable", true},
            {"Writeale", true}};
  return e;
}

// The operations the model answers, by "Class::operation".
const std::map<std::string, Op>& operations() {
  static const std::map<std::string, Op> ops = {
      // The client.
      {"CTalvo::checkVersion", [](Ctx& c) -> Result { return c.m.versionAccepted; }},
      {"CTalvo::encryptPassword", [](Ctx& c) -> Result { return talvo_testing::Encrypted(c.text(0)); }},
      {"CTalvo::decryptPassword", [](Ctx& c) -> Result { return decrypt(c, c.text(0)); }},
      {"CTalvo::connect",
       [](Ctx& c) -> Result {
         if (c.text(0) != c.m.domain || c.text(1) != c.m.user || c.text(2) != talvo_testing::Encrypted(c.m.password)) {
           refuse(talvo_testing::kErrorLoginRefused, "Login refused", "The domain, user name or password is wrong");
         }
         c.self->connected = true;
         c.self->client = newHandle(c.m);
         return c.self->client;
       }},
      {"CTalvo::disconnect",
       [](Ctx& c) -> Result {
         c.self->connected = false;
         return {};
       }},
      {"CTalvo::getDatabaseStorage", [](Ctx& c) -> Result { return subInterface(c, "CDatabaseStorage", c.m.storage); }},
      {"CTalvo::getDirectoryManager",
       [](Ctx& c) -> Result {
         JObject* d = subInterface(c, "CDirectoryManager", 0);
         d->bag = {{"CurrentPath", std::u16string(u"/")},
                   {"CurrentFilterName", std::u16string(u"All Files (*.*)")},
                   {"Filter:All Files (*.*)", std::u16string(u"*")}};
         return d;
       }},
      {"CTalvo::getFile", [](Ctx& c) -> Result { return subInterface(c, "CFileN", 0); }},
      {"CTalvo::getAccountManager", [](Ctx& c) -> Result { return subInterface(c, "CAccountManager", 0); }},
      {"CTalvo::getLogManager", [](Ctx& c) -> Result { return subInterface(c, "CLogManager", 0); }},

      // The database storage.
      {"CDatabaseStorage::getFirstDatabase",
       [](Ctx& c) { return iterate(c, "db", c.m.storage, "database", "CDatabaseN", true, false); }},
      {"CDatabaseStorage::getNextDatabase",
       [](Ctx& c) { return iterate(c, "db", c.m.storage, "database", "CDatabaseN", false, false); }},
      {"CDatabaseStorage::lockNewDatabase",
       [](Ctx& c) -> Result {
         return newEntry(c, "CDatabaseEntry", {{"State", int32_t{0}}, {"PvdbState", int32_t{1}}, {"Host", std::u16string(u"localhost")}});
       }},
      {"CDatabaseStorage::unlockNewDatabase",
       [](Ctx& c) -> Result {
         JObject* e = c.entry(0, "CDatabaseEntry");
         if (!c.flag(1)) return {};
         makeFromEntry(c, "database", c.m.storage, e);
         int32_t db = handleOf(e);
         c.m.objs[db].fields["Existing"] = c.flag(2);
         addObject(c.m, "config", db, {});
         queueModify(c, c.m.storage, db, 1);
         return {};
       }},
      {"CDatabaseStorage::isUniqueDbName",
       [](Ctx& c) -> Result {
         for (const auto& [h, o] : c.m.objs) {
           auto n = o.fields.find("Name");
           if (o.kind == "database" && n != o.fields.end() && sameText(std::get<std::u16string>(n->second), c.text(0))) {
             return false;
           }
         }
         return true;
       }},
      {"CDatabaseStorage::isUniquePort", [](Ctx& c) -> Result { return !portInUse(c.m, c.i32(0)); }},
      {"CDatabaseStorage::generateNextPort", [](Ctx& c) -> Result { return nextFreePort(c.m); }},
      {"CDatabaseStorage::isListenerAttached",
       [](Ctx& c) -> Result {
         return std::any_of(c.m.listeners.begin(), c.m.listeners.end(), [&](const auto& l) { return l.storage == c.self; });
       }},
      {"CDatabaseStorage::addListener",
       [](Ctx& c) -> Result {
         if (auto* h = std::get<CDatabaseEventHandler*>(c.args[0])) c.m.listeners.push_back({c.self, h});
         return {};
       }},
      {"CDatabaseStorage::removeListener",
       [](Ctx& c) -> Result {
         std::erase_if(c.m.listeners, [&](const auto& l) { return l.storage == c.self; });
         // A handler may be deleted once this returns: no delivery to it may run.
         c.m.cv.wait(c.lock, [&] { return !c.m.delivering; });
         return {};
       }},
      {"CDatabaseStorage::getSkarvelConfig", [](Ctx& c) -> Result { return wrapObj(c, "CSkarvelConfig", c.m.skarvelConfig); }},

      // A database.
      {"CDatabaseN::lock", [](Ctx& c) -> Result { return lockOf(c, "CDatabaseEntry", c.self->handle); }},
      {"CDatabaseN::getEntry", [](Ctx& c) -> Result { return entryOf(c, "CDatabaseEntry", c.self->handle); }},
      {"CDatabaseN::unlock",
       [](Ctx& c) -> Result {
         unlockOf(c, c.self->handle, c.entry(0, "CDatabaseEntry"), c.flag(1), c.self->handle);
         return {};
       }},
      {"CDatabaseN::deleteDatabase", deleteChild},
      {"CDatabaseN::getConfig", [](Ctx& c) -> Result { return wrapObj(c, "CDatabaseConfig", childOf(c.m, c.self->handle, "config")); }},
      {"CDatabaseN::getPVDB",
       [](Ctx& c) -> Result {
         object(c.m, c.self->handle);
         return wrapObj(c, "CDatabasePVDB", c.self->handle);
       }},
      {"CDatabaseN::getFirstView", [](Ctx& c) { return iterate(c, "view", c.self->handle, "view", "CDatabaseView", true, false); }},
      {"CDatabaseN::getNextView", [](Ctx& c) { return iterate(c, "view", c.self->handle, "view", "CDatabaseView", false, false); }},
      {"CDatabaseN::getFirstSkarvel",
       [](Ctx& c) { return iterate(c, "skarvel", c.self->handle, "skarvel", "CDatabaseSkarvel", true, false); }},
      {"CDatabaseN::getNextSkarvel",
       [](Ctx& c) { return iterate(c, "skarvel", c.self->handle, "skarvel", "CDatabaseSkarvel", false, false); }},
      {"CDatabaseN::lockNewView",
       [](Ctx& c) -> Result {
         object(c.m, c.self->handle);
         return newEntry(c, "CDatabaseViewEntry",
                         {{"Type", int32_t{1}}, {"State", int32_t{3}}, {"Host", std::u16string(u"localhost")},
                          {"FileSeparator", std::u16string(u"/")}});
       }},
      {"CDatabaseN::unlockNewView",
       [](Ctx& c) -> Result {
         JObject* e = c.entry(0, "CDatabaseViewEntry");
         if (!c.flag(1)) return {};
         makeFromEntry(c, "view", c.self->handle, e);
         c.m.objs[handleOf(e)].fields["State"] = int32_t{1};
         queueModify(c, c.self->handle, handleOf(e), 1);
         return {};
       }},
      {"CDatabaseN::lockNewSkarvel",
       [](Ctx& c) -> Result {
         object(c.m, c.self->handle);
         return newEntry(c, "CDatabaseSkarvelEntry",
                         {{"Type", int32_t{1}}, {"State", int32_t{3}}, {"Host", std::u16string(u"localhost")},
                          {"FileSeparator", std::u16string(u"/")}});
       }},
      {"CDatabaseN::unlockNewSkarvel",
       [](Ctx& c) -> Result {
         JObject* e = c.entry(0, "CDatabaseSkarvelEntry");
         if (!c.flag(1)) return {};
         makeFromEntry(c, "skarvel", c.self->handle, e);
         c.m.objs[handleOf(e)].fields["State"] = int32_t{2};
         queueModify(c, c.self->handle, handleOf(e), 1);
         return {};
       }},
      {"CDatabaseN::isLocked", [](Ctx& c) -> Result { return object(c.m, c.self->handle).locked; }},
      {"CDatabaseEntry::setPvdbState",
       [](Ctx& c) -> Result {
         c.self->bag["PvdbState"] = int32_t{2};
         return {};
       }},

      // A database's configuration and drives.
      {"CDatabaseConfig::lock", [](Ctx& c) -> Result { return lockOf(c, "CDatabaseConfigEntry", c.self->handle); }},
      {"CDatabaseConfig::getEntry", [](Ctx& c) -> Result { return entryOf(c, "CDatabaseConfigEntry", c.self->handle); }},
      {"CDatabaseConfig::unlock",
       [](Ctx& c) -> Result {
         unlockOf(c, c.self->handle, c.entry(0, "CDatabaseConfigEntry"), c.flag(1), c.self->handle);
         return {};
       }},
      {"CDatabaseConfig::isLocked", [](Ctx& c) -> Result { return object(c.m, c.self->handle).locked; }},
      {"CDatabaseConfig::getFirstDrive",
       [](Ctx& c) { return iterate(c, "drive", c.self->handle, "drive", "CDatabaseDriveEntry", true, true); }},
      {"CDatabaseConfig::getNextDrive",
       [](Ctx& c) { return iterate(c, "drive", c.self->handle, "drive", "CDatabaseDriveEntry", false, true); }},
      {"CDatabaseConfig::lockNewDrive",
       [](Ctx& c) -> Result {
         int32_t index = 0;
         for (const auto& [h, o] : c.m.objs) {
           if (o.parent == c.self->handle && o.kind == "drive") {
             index = std::max(index, std::get<int32_t>(o.fields.at("DriveIndex")) + 1);
           }
         }
         return newEntry(c, "CDatabaseDriveEntry", {{"DriveIndex", index}});
       }},
      {"CDatabaseConfig::unlockNewDrive",
       [](Ctx& c) -> Result {
         JObject* e = c.entry(0, "CDatabaseDriveEntry");
         if (!c.flag(1)) return {};
         makeFromEntry(c, "drive", c.self->handle, e);
         queueModify(c, c.self->handle, 0, 3);
         return {};
       }},
      {"CDatabaseConfig::lockDrive",
       [](Ctx& c) -> Result {
         int32_t h = 0;
         if (!driveByIndex(c, c.i32(0), &h)) return static_cast<JObject*>(nullptr);
         return lockOf(c, "CDatabaseDriveEntry", h);
       }},
      {"CDatabaseConfig::unlockDrive",
       [](Ctx& c) -> Result {
         JObject* e = c.entry(0, "CDatabaseDriveEntry");
         unlockOf(c, handleOf(e), e, c.flag(1), c.self->handle);
         return {};
       }},
      {"CDatabaseConfig::isDriveLocked",
       [](Ctx& c) -> Result {
         int32_t h = 0;
         return driveByIndex(c, c.i32(0), &h) && c.m.objs[h].locked;
       }},
      {"CDatabaseConfig::deleteDrive",
       [](Ctx& c) -> Result {
         int32_t h = 0;
         if (!driveByIndex(c, c.i32(0), &h)) refuse(talvo_testing::kErrorNoObject, "Drive not found", c.name);
         removeObject(c.m, h);
         queueModify(c, c.self->handle, 0, 3);
         return {};
       }},

      // An instance.
      {"CDatabaseView::lock", [](Ctx& c) -> Result { return lockOf(c, "CDatabaseViewEntry", c.self->handle); }},
      {"CDatabaseView::getEntry", [](Ctx& c) -> Result { return entryOf(c, "CDatabaseViewEntry", c.self->handle); }},
      {"CDatabaseView::unlock",
       [](Ctx& c) -> Result {
         unlockOf(c, c.self->handle, c.entry(0, "CDatabaseViewEntry"), c.flag(1), c.self->handle);
         return {};
       }},
      {"CDatabaseView::isLocked", [](Ctx& c) -> Result { return object(c.m, c.self->handle).locked; }},
      {"CDatabaseView::startup", [](Ctx& c) { return ask(c, 1, 2, true); }},
      {"CDatabaseView::shutdown", [](Ctx& c) { return ask(c, 4, 1, false); }},
      {"CDatabaseView::kill", [](Ctx& c) { return ask(c, 3, 1, false); }},
      {"CDatabaseView::keepChange", [](Ctx& c) { return ask(c, 24, -1, false); }},
      {"CDatabaseView::applyChange", [](Ctx& c) { return ask(c, c.i32(0) == 2 ? 27 : 26, -1, false); }},
      {"CDatabaseView::applyChange1",
       [](Ctx& c) {
         object(c.m, c.self->handle).fields["UpdateFileName"] = c.text(1);
         return ask(c, 26, -1, false);
       }},
      {"CDatabaseView::compact", [](Ctx& c) { return ask(c, 20, -1, false); }},
      {"CDatabaseView::deleteView", deleteChild},
      {"CDatabaseViewEntry::isUpdateFileNameEmpty",
       [](Ctx& c) -> Result {
         auto it = c.self->bag.find("UpdateFileName");
         return it == c.self->bag.end() || std::get<std::u16string>(it->second).empty();
       }},

      // A service-manager instance.
      {"CDatabaseSkarvel::lock", [](Ctx& c) -> Result { return lockOf(c, "CDatabaseSkarvelEntry", c.self->handle); }},
      {"CDatabaseSkarvel::getEntry", [](Ctx& c) -> Result { return entryOf(c, "CDatabaseSkarvelEntry", c.self->handle); }},
      {"CDatabaseSkarvel::unlock",
       [](Ctx& c) -> Result {
         unlockOf(c, c.self->handle, c.entry(0, "CDatabaseSkarvelEntry"), c.flag(1), c.self->handle);
         return {};
       }},
      {"CDatabaseSkarvel::isLocked", [](Ctx& c) -> Result { return object(c.m, c.self->handle).locked; }},
      {"CDatabaseSkarvel::startup", [](Ctx& c) { return ask(c, 1, 1, true); }},
      {"CDatabaseSkarvel::shutdown", [](Ctx& c) { return ask(c, 4, 2, false); }},
      {"CDatabaseSkarvel::kill", [](Ctx& c) { return ask(c, 3, 2, false); }},
      {"CDatabaseSkarvel::refresh", [](Ctx& c) { return ask(c, 0, -1, false); }},
      {"CDatabaseSkarvel::rollLog",
       [](Ctx& c) -> Result {
         object(c.m, c.self->handle);
         queueEvent(c.m, textEvent(1, c.self->client, c.self->handle, u"Log rolled.\n"));
         return {};
       }},
      {"CDatabaseSkarvel::deleteSkarvel", deleteChild},

      // The snapshot document.
      {"CDatabasePVDB::getData",
       [](Ctx& c) -> Result {
         const Fields& f = object(c.m, c.self->handle).fields;
         auto it = f.find("PVDBData");
         return it == f.end() ? Result{std::u16string()} : fromValue(it->second);
       }},
      {"CDatabasePVDB::setData",
       [](Ctx& c) -> Result {
         object(c.m, c.self->handle).fields["PVDBData"] = c.text(0);
         return {};
       }},
      {"CDatabasePVDB::startup",
       [](Ctx& c) -> Result {
         object(c.m, c.self->handle);
         queueEvent(c.m, typeEvent(5, c.self->client, c.self->handle, 1));
         queueEvent(c.m, textEvent(4, c.self->client, c.self->handle, c.text(0) + u"\n"));
         return {};
       }},

      // The service manager's subclasses and nodes.
      {"CSkarvelConfig::lockSubclass",
       [](Ctx& c) -> Result {
         auto it = c.m.objs.find(c.i32(0));
         if (it == c.m.objs.end() || it->second.kind != "subclass") return static_cast<JObject*>(nullptr);
         return lockOf(c, "CSubclassEntry", c.i32(0));
       }},
      {"CSkarvelConfig::unlockSubclass",
       [](Ctx& c) -> Result {
         JObject* e = c.entry(0, "CSubclassEntry");
         unlockOf(c, handleOf(e), e, c.flag(1), 0);
         return {};
       }},
      {"CSkarvelConfig::deleteSubclass",
       [](Ctx& c) -> Result {
         object(c.m, c.i32(0));
         removeObject(c.m, c.i32(0));
         return {};
       }},
      {"CSkarvelConfig::getFirstSubclass",
       [](Ctx& c) { return iterate(c, "subclass", c.self->handle, "subclass", "CSubclassEntry", true, true); }},
      {"CSkarvelConfig::getNextSubclass",
       [](Ctx& c) { return iterate(c, "subclass", c.self->handle, "subclass", "CSubclassEntry", false, true); }},
      {"CSkarvelConfig::lockNode",
       [](Ctx& c) -> Result {
         auto it = c.m.objs.find(c.i32(0));
         if (it == c.m.objs.end() || it->second.kind != "node") return static_cast<JObject*>(nullptr);
         return lockOf(c, "CNodeEntry", c.i32(0));
       }},
      {"CSkarvelConfig::unlockNode",
       [](Ctx& c) -> Result {
         JObject* e = c.entry(0, "CNodeEntry");
         unlockOf(c, handleOf(e), e, c.flag(1), 0);
         return {};
       }},
      {"CSkarvelConfig::deleteNode",
       [](Ctx& c) -> Result {
         object(c.m, c.i32(0));
         removeObject(c.m, c.i32(0));
         return {};
       }},
      {"CSkarvelConfig::getFirstNode", [](Ctx& c) { return iterate(c, "node", c.self->handle, "node", "CNodeEntry", true, true); }},
      {"CSkarvelConfig::getNextNode", [](Ctx& c) { return iterate(c, "node", c.self->handle, "node", "CNodeEntry", false, true); }},

      // Accounts.
      {"CAccountManager::getAccount",
       [](Ctx& c) -> Result {
         int32_t h = accountHandle(c, c.i32(0));
         return h ? entryOf(c, "CAccountEntry", h) : nullptr;
       }},
      {"CAccountManager::lockAccount",
       [](Ctx& c) -> Result {
         int32_t h = accountHandle(c, c.i32(0));
         return h ? lockOf(c, "CAccountEntry", h) : nullptr;
       }},
      {"CAccountManager::unlockAccount",
       [](Ctx& c) -> Result {
         int32_t h = accountHandle(c, c.i32(0));
         if (!h) refuse(talvo_testing::kErrorNoObject, "No such account", c.name);
         unlockOf(c, h, c.entry(1, "CAccountEntry"), c.flag(2), 0);
         return {};
       }},
      {"CAccountManager::isLockedAccount",
       [](Ctx& c) -> Result {
         int32_t h = accountHandle(c, c.i32(0));
         return h && c.m.objs[h].locked;
       }},
      {"CAccountManager::isExistAccount",
       [](Ctx& c) -> Result {
         int32_t h = accountHandle(c, c.i32(0));
         return h && c.m.objs[h].fields["Exist"] == Value(true);
       }},

      // Files.
      {"CFileN::getFile",
       [](Ctx& c) -> Result {
         File* f = fileAt(c.m, c.text(0));
         if (!f) refuse(talvo_testing::kErrorNoObject, "File not found", talvo_text::utf8(c.text(0).c_str()));
         return bytesOf(c, c.text(0), *f);
       }},
      {"CFileN::getEntry",
       [](Ctx& c) -> Result {
         File* f = fileAt(c.m, c.text(0));
         if (!f) return static_cast<JObject*>(nullptr);
         JObject* e = wrapObj(c, "CFileEntry", 0);
         e->bag = f->fields;
         e->bag["AbsolutePath"] = c.text(0);
         return e;
       }},
      {"CFileN::lockFile",
       [](Ctx& c) -> Result {
         File* f = fileAt(c.m, c.text(0));
         if (!f) refuse(talvo_testing::kErrorNoObject, "File not found", talvo_text::utf8(c.text(0).c_str()));
         if (f->locked) return static_cast<JObject*>(nullptr);
         f->locked = true;
         return bytesOf(c, c.text(0), *f);
       }},
      {"CFileN::unlockFile",
       [](Ctx& c) -> Result {
         JObject* a = std::get<JObject*>(c.args[0]);
         File* f = a ? fileAt(c.m, a->path) : nullptr;
         if (!f) refuse(talvo_testing::kErrorBadArgument, "Not a locked file's contents", c.name);
         if (c.flag(1)) {
           f->bytes = a->bytes;
           f->fields["Size"] = static_cast<int64_t>(a->bytes.size());
         }
         f->locked = false;
         return {};
       }},
      {"CFileN::createFile",
       [](Ctx& c) -> Result {
         if (!c.m.files.count(c.text(0))) {
           File& f = c.m.files[c.text(0)];
           f.fields = {{"State", int32_t{1}}, {"Size", int64_t{0}}, {"LastModificationTime", int64_t{0}}};
         }
         return {};
       }},
      {"CFileN::deleteFile",
       [](Ctx& c) -> Result {
         if (!fileAt(c.m, c.text(0))) refuse(talvo_testing::kErrorNoObject, "File not found", talvo_text::utf8(c.text(0).c_str()));
         c.m.files.erase(c.text(0));
         return {};
       }},
      {"CFileN::checkFileState",
       [](Ctx& c) -> Result {
         File* f = fileAt(c.m, c.text(0));
         return f ? fromValue(f->fields["State"]) : Result{int32_t{0}};
       }},

      // Folders.
      {"CDirectoryManager::setCurrentPath",
       [](Ctx& c) -> Result {
         c.self->bag["CurrentPath"] = pathIn(c.self, c.text(0));
         return {};
       }},
      {"CDirectoryManager::getCurrentPathParsed",
       [](Ctx& c) -> Result {
         std::u16string p = pathIn(c.self, u"");
         std::vector<std::u16string> parts = {u"/"};
         size_t at = 1;
         while (at < p.size()) {
           size_t slash = p.find(u'/', at);
           if (slash == std::u16string::npos) slash = p.size();
           parts.push_back(p.substr(at, slash - at));
           at = slash + 1;
         }
         return stringArray(c, parts);
       }},
      {"CDirectoryManager::getRootDrives", [](Ctx& c) -> Result { return stringArray(c, {u"/"}); }},
      {"CDirectoryManager::getFilterNames",
       [](Ctx& c) -> Result {
         std::vector<std::u16string> names;
         for (const auto& [k, v] : c.self->bag) {
           if (k.starts_with("Filter:")) names.push_back(talvo_text::utf16(k.substr(7)));
         }
         return stringArray(c, names);
       }},
      {"CDirectoryManager::addFilter",
       [](Ctx& c) -> Result {
         c.self->bag["Filter:" + talvo_text::utf8(c.text(0).c_str())] = c.text(1);
         return {};
       }},
      {"CDirectoryManager::removeFilter",
       [](Ctx& c) -> Result {
         c.self->bag.erase("Filter:" + talvo_text::utf8(c.text(0).c_str()));
         return {};
       }},
      {"CDirectoryManager::getFirstDirectoryEntry", [](Ctx& c) { return directoryEntry(c, true); }},
      {"CDirectoryManager::getNextDirectoryEntry", [](Ctx& c) { return directoryEntry(c, false); }},
      {"CDirectoryManager::getSeparatorCharacter", [](Ctx&) -> Result { return int32_t{'/'}; }},
      {"CDirectoryManager::createFolder",
       [](Ctx& c) -> Result {
         std::u16string p = pathIn(c.self, c.text(0));
         std::u16string parent = p.substr(0, p.find_last_of(u'/'));
         auto it = c.m.files.find(parent.empty() ? u"/" : parent);
         if (it == c.m.files.end() || !it->second.folder) {
           refuse(talvo_testing::kErrorNoObject, "Folder not found", talvo_text::utf8(parent.c_str()));
         }
         c.m.files[p].folder = true;
         return {};
       }},
      {"CDirectoryManager::deleteEntry",
       [](Ctx& c) -> Result {
         std::u16string p = pathIn(c.self, c.text(0));
         if (!c.m.files.erase(p)) refuse(talvo_testing::kErrorNoObject, "Not found", talvo_text::utf8(p.c_str()));
         std::erase_if(c.m.files, [&](const auto& f) { return f.first.starts_with(p + u"/"); });
         return {};
       }},
      {"CDirectoryManager::isDirectoryExist",
       [](Ctx& c) -> Result {
         auto it = c.m.files.find(pathIn(c.self, c.text(0)));
         return it != c.m.files.end() && it->second.folder;
       }},
      {"CDirectoryManager::isFileExist", [](Ctx& c) -> Result { return fileAt(c.m, pathIn(c.self, c.text(0))) != nullptr; }},
      {"CDirectoryManager::isSamePath",
       [](Ctx& c) -> Result { return pathIn(c.self, c.text(0)) == pathIn(c.self, c.text(1)); }},

      // The system log.
      {"CLogManager::getLogAmount", [](Ctx& c) -> Result { return static_cast<int32_t>(c.m.log.size()); }},
      {"CLogManager::getLogEntry",
       [](Ctx& c) -> Result {
         int32_t i = c.i32(0);
         if (i < 0 || static_cast<size_t>(i) >= c.m.log.size()) return static_cast<JObject*>(nullptr);
         JObject* e = wrapObj(c, "CLogEntry", 0);
         e->bag = c.m.log[static_cast<size_t>(i)];
         return e;
       }},
  };
  return ops;
}

// One call of a client operation: the thread rule, the record, a scripted
// failure, then the model's rule or the field rule.
class Call {
 public:
  Call(const JavaObject& wrapper, const char* cls, const char* op) : m_wrapper(wrapper), m_cls(cls), m_op(op) {}
  void arg(const TalvoWChar* text) { m_args.emplace_back(wide(text)); }
  void arg(int32_t value) { m_args.emplace_back(value); }
  void arg(bool value) { m_args.emplace_back(value); }
  void arg(double value) { m_args.emplace_back(value); }
  void arg(JavaArray<jbyte>* array) { m_args.emplace_back(array ? jobjectOf(static_cast<jarray>(*array)) : nullptr); }
  void arg(CDatabaseEventHandler* handler) { m_args.emplace_back(handler); }
  void arg(const JavaObject* entry) { m_args.emplace_back(entry ? jobjectOf(static_cast<jobject>(*entry)) : nullptr); }

  Result run() {
    if (!m_wrapper.isGoodThread()) {
      throw CTalvoError(ERROR_WRONGTHREADCALL, ERROR_WRONGTHREADCALL_STRING, "");
    }
    Model& m = model();
    std::unique_lock<std::mutex> g(m.mu);
    std::string name = m_cls + "::" + m_op;
    std::string record = name + "(";
    for (size_t i = 0; i < m_args.size(); ++i) record += (i ? "," : "") + describe(m_args[i]);
    m.calls.push_back(record + ")");
    auto f = m.failures.find(name);
    if (f != m.failures.end()) {
      CTalvoError error = f->second.error;
      if (!f->second.always) m.failures.erase(f);
      throw error;
    }
    JObject* self = jobjectOf(static_cast<jobject>(m_wrapper));
    if (!self) refuse(talvo_testing::kErrorNoObject, "No object", name);
    Ctx c{m, g, self, m_args, name};
    auto op = operations().find(name);
    return op != operations().end() ? op->second(c) : generic(c, m_op);
  }

 private:
  const JavaObject& m_wrapper;
  std::string m_cls;
  std::string m_op;
  std::vector<Arg> m_args;
};

template <class T>
T numberOf(const Result& r) {
  return std::visit(
      [](const auto& v) -> T {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_arithmetic_v<V>) {
          return static_cast<T>(v);
        } else {
          return T{};
        }
      },
      r);
}

void takeNone(const Result&) {}
bool takeBool(const Result& r) { return numberOf<int64_t>(r) != 0; }
int32_t takeI32(const Result& r) { return numberOf<int32_t>(r); }
int64_t takeI64(const Result& r) { return numberOf<int64_t>(r); }
double takeF64(const Result& r) { return numberOf<double>(r); }

JavaString takeString(const Result& r) {
  if (const auto* s = std::get_if<std::u16string>(&r)) return JavaString(nullptr, s->c_str());
  if (std::holds_alternative<JObject*>(r)) return JavaString(nullptr, static_cast<jstring>(nullptr));
  return JavaString(nullptr, u"");
}

JObject* objectIn(const Result& r) {
  const auto* o = std::get_if<JObject*>(&r);
  return o ? *o : nullptr;
}

JavaStringArray* takeStrArray(const Result& r) {
  JObject* o = objectIn(r);
  return o ? new JavaStringArray(nullptr, reinterpret_cast<jobjectArray>(o)) : nullptr;
}

JavaArray<jbyte>* takeBytes(const Result& r) {
  JObject* o = objectIn(r);
  return o ? new JavaArray<jbyte>(nullptr, reinterpret_cast<jarray>(o)) : nullptr;
}

template <class C>
C* takeObject(const Result& r) {
  JObject* o = objectIn(r);
  return o ? new C(nullptr, asJobject(o)) : nullptr;
}

}  // namespace

// ---- The client classes ------------------------------------------------------

// The type maps of the client classes are talvojni.h's.
#define TALVO_TAKE_none takeNone
#define TALVO_TAKE_unlisten takeNone
#define TALVO_TAKE_boolean takeBool
#define TALVO_TAKE_i32 takeI32
#define TALVO_TAKE_i64 takeI64
#define TALVO_TAKE_f64 takeF64
#define TALVO_TAKE_string takeString
#define TALVO_TAKE_chr takeString
#define TALVO_TAKE_strarray takeStrArray
#define TALVO_TAKE_bytes takeBytes
#define TALVO_TAKE_newobj(cls) takeObject<cls>

#define TALVO_WRAPPER(cls, java)                                       \
  const char cls::m_javaClassName[] = java;                            \
  cls::cls(const cls& other) : JavaObjectExt(other) {}                 \
  cls& cls::operator=(const cls& other) {                              \
    JavaObjectExt::operator=(other);                                   \
    return *this;                                                      \
  }                                                                    \
  cls::~cls() = default;                                               \
  const char* cls::getClassName() const { return m_javaClassName; }
#define TALVO_ROOT(cls, java) TALVO_WRAPPER(cls, java) cls::cls(JNIEnv* env, jobject object) : JavaObjectExt(env, object) {}
#define TALVO_CLASS(cls, java) TALVO_WRAPPER(cls, java) cls::cls(JNIEnv* env, jobject object) : JavaObjectExt(env, object) {}
#define TALVO_OP0(cls, op, c, r, jname, sig)    \
  TALVO_R_##r cls::op() TALVO_CONST_##c {       \
    Call call(*this, #cls, #op);                \
    return TALVO_TAKE_##r(call.run());          \
  }
#define TALVO_OP1(cls, op, c, r, a1, jname, sig)  \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1) TALVO_CONST_##c { \
    Call call(*this, #cls, #op);                  \
    call.arg(p1);                                 \
    return TALVO_TAKE_##r(call.run());            \
  }
#define TALVO_OP2(cls, op, c, r, a1, a2, jname, sig)                      \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1, TALVO_A_##a2 p2) TALVO_CONST_##c { \
    Call call(*this, #cls, #op);                                          \
    call.arg(p1);                                                         \
    call.arg(p2);                                                         \
    return TALVO_TAKE_##r(call.run());                                    \
  }
#define TALVO_OP3(cls, op, c, r, a1, a2, a3, jname, sig)                                  \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1, TALVO_A_##a2 p2, TALVO_A_##a3 p3) TALVO_CONST_##c { \
    Call call(*this, #cls, #op);                                                          \
    call.arg(p1);                                                                         \
    call.arg(p2);                                                                         \
    call.arg(p3);                                                                         \
    return TALVO_TAKE_##r(call.run());                                                    \
  }
#define TALVO_OP4(cls, op, c, r, a1, a2, a3, a4, jname, sig)                                               \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1, TALVO_A_##a2 p2, TALVO_A_##a3 p3, TALVO_A_##a4 p4) TALVO_CONST_##c { \
    Call call(*this, #cls, #op);                                                                           \
    call.arg(p1);                                                                                          \
    call.arg(p2);                                                                                          \
    call.arg(p3);                                                                                          \
    call.arg(p4);                                                                                          \
    return TALVO_TAKE_##r(call.run());                                                                     \
  }
#define TALVO_OP5(cls, op, c, r, a1, a2, a3, a4, a5, jname, sig)                              \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1, TALVO_A_##a2 p2, TALVO_A_##a3 p3, TALVO_A_##a4 p4,     \
                      TALVO_A_##a5 p5) TALVO_CONST_##c {                                      \
    Call call(*this, #cls, #op);                                                              \
    call.arg(p1);                                                                             \
    call.arg(p2);                                                                             \
    call.arg(p3);                                                                             \
    call.arg(p4);                                                                             \
    call.arg(p5);                                                                             \
    return TALVO_TAKE_##r(call.run());                                                        \
  }
#include "talvo/jni/talvoapi.def"

namespace {

// A root operation that no wrapper is there for yet: initialize, create.
void scripted(const char* name) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.calls.push_back(std::string(name) + "()");
  auto f = m.failures.find(name);
  if (f == m.failures.end()) return;
  CTalvoError error = f->second.error;
  if (!f->second.always) m.failures.erase(f);
  throw error;
}

}  // namespace

void CTalvo::initialize(const char*, const char*, const char*, const char*, const char*) {
  scripted("CTalvo::initialize");
}

void CTalvo::deinitialize() { scripted("CTalvo::deinitialize"); }

CTalvo* CTalvo::create() {
  scripted("CTalvo::create");
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  JObject* o = newJObject(m, "CTalvo");
  o->root = o;
  return new CTalvo(nullptr, asJobject(o));
}

bool CTalvo::checkVersion() {
  Call call(*this, "CTalvo", "checkVersion");
  return takeBool(call.run());
}

namespace talvo_testing {

std::vector<uint8_t> Bytes(const JavaArray<jbyte>* array) {
  if (!array || array->isNull()) return {};
  return jobjectOf(static_cast<jarray>(*array))->bytes;
}

}  // namespace talvo_testing
