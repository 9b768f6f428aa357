// Event delivery and the protocols the console follows over the generated
// wrappers: iteration, lock and unlock, new entries, files, the separator.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "talvo/jni/talvojni.h"
#include "talvo/jni/tests/clientjvm.h"
#include "talvo/jni/tests/jvmtest.h"

namespace {

using talvo_test::ClientJvm;
using talvo_test::script;
using talvo_test::takeCalls;
using talvo_test::identity;
using talvo_test::utf8;

// Fires one event of the kind on each of `threads` new Java threads at once.
void fire(JNIEnv* env, const char* kind, CDatabaseEventHandler* handler, int threads = 1) {
  // The handler travels to Java as a plain number, its address, and comes back that way to the
  // native method; a null handler becomes 0.
  jclass cls = env->FindClass("com/vorntechnology/talvo/jniclient/api/DatabaseListenerApi");
  jstring k = env->NewStringUTF(kind);
  env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "fire", "(Ljava/lang/String;JI)V"), k,
                            static_cast<jlong>(reinterpret_cast<intptr_t>(handler)), threads);
  // The check comes before ExceptionDescribe, which would clear the exception.
  EXPECT_FALSE(env->ExceptionCheck());
  if (env->ExceptionCheck()) env->ExceptionDescribe();
  env->DeleteLocalRef(k);
  env->DeleteLocalRef(cls);
}

// Records each slot with the event's values, read inside the call.
class Recording : public CDatabaseEventHandler {
 public:
  // Guards seen, since fire can bring calls in on several Java threads at once.
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> seen;
  CDatabaseStorage* consoleObject = nullptr;  // called from a handler: 9008
  // When not 0, the call throws this code after its line is recorded, so the line is in seen all
  // the same.
  int throwCode = 0;
  int waitFor = 0;  // each call waits until this many calls are inside at once

  void performedLogEvent(CLogEvent* e) override { note("log", e->getHandle(), e->getClientHandle(), e->getLog()); }
  // Notify and modify events carry no log text, so an empty string is passed and their lines end
  // with a space.
  void performedNotifyEvent(CNotifyEvent* e) override {
    note("notify " + std::to_string(e->getEventType()), e->getHandle(), e->getClientHandle(), JavaString(e->GetEnv(), ""));
  }
  void performedModifyEvent(CModifyEvent* e) override {
    note("modify " + std::to_string(e->getAction()) + " child " + std::to_string(e->getChildHandle()), e->getHandle(),
         e->getClientHandle(), JavaString(e->GetEnv(), ""));
  }
  void performedPVDBLogEvent(CLogEvent* e) override { note("pvdblog", e->getHandle(), e->getClientHandle(), e->getLog()); }
  void performedPVDBNotifyEvent(CNotifyEvent* e) override {
    note("pvdbnotify " + std::to_string(e->getEventType()), e->getHandle(), e->getClientHandle(),
         JavaString(e->GetEnv(), ""));
  }

 private:
  // Builds one line from the event: "log", 9, 9 and "abc" give "log h9 c9 abc". The tests read
  // seen without the lock right after fire, so they rely on fire returning only when the handlers
  // are done.
  void note(const std::string& what, int32_t handle, int32_t client, JavaString text) {
    std::string line = what + " h" + std::to_string(handle) + " c" + std::to_string(client) + " " +
                       utf8(text.GetBuffer());
    // The handler runs on a Java thread, not on the one that owns the console's objects, so this
    // call has to be refused; the error code is added to the line.
    if (consoleObject) {
      try {
        consoleObject->getHandle();
        line += " no 9008";
      } catch (const CTalvoError& e) {
        line += " " + std::to_string(e.getErrorCode());
      }
    }
    std::unique_lock<std::mutex> g(lock);
    seen.push_back(line);
    cv.notify_all();
    // Waiting releases the lock, so another call can add its line and wake this one. The count
    // runs from the last clear, so seen must be emptied before waitFor is set; five seconds bound
    // the wait if no second call comes.
    if (waitFor) cv.wait_for(g, std::chrono::seconds(5), [this] { return static_cast<int>(seen.size()) >= waitFor; });
    if (throwCode) {
      g.unlock();
      throw CTalvoError(throwCode, "from the handler");
    }
  }
};

TEST(Events, EachNativeReachesItsSlot) {
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    script(env);
    // The fakes answer every int with 9, so type, action and all handles read as 9 in the expected
    // lines, as in "modify 9 child 9 h9 c9 ".
    talvo_test::scriptValues(env, 9, 0, 0.0, 'c', "a line \xc3\xa9", 1);
    CDatabaseStorage* storage = talvo_test::wrapNewFake<CDatabaseStorage>(env);
    Recording h;
    // Registers the address of h, which must stay alive while events can still be fired at it.
    storage->addListener(&h);
    EXPECT_EQ(takeCalls(env), "com/vorntechnology/talvo/jniclient/api/DatabaseStorageApi.addListener(J)V(" +
                                  std::to_string(reinterpret_cast<intptr_t>(&h)) + ")");
    for (const char* kind : {"log", "notify", "modify", "pvdblog", "pvdbnotify"}) fire(env, kind, &h);
    // One event of each kind, in firing order: a native method wired to the wrong slot would show
    // up as a wrong first word.
    EXPECT_EQ(h.seen, (std::vector<std::string>{"log h9 c9 a line \xc3\xa9", "notify 9 h9 c9 ", "modify 9 child 9 h9 c9 ",
                                                 "pvdblog h9 c9 a line \xc3\xa9", "pvdbnotify 9 h9 c9 "}));
    takeCalls(env);

    // Address 0 drops the event silently; a handler calling the console's
    // objects gets 9008; one that throws is logged and Java goes on.
    jvm.clearLog();
    h.seen.clear();
    fire(env, "log", nullptr);
    h.consoleObject = storage;
    fire(env, "notify", &h);
    h.consoleObject = nullptr;
    h.throwCode = 77;
    fire(env, "modify", &h);
    h.throwCode = 0;
    // The dropped event leaves no line. In the notify line the first of the two spaces comes
    // before the empty text and the second before 9008.
    EXPECT_EQ(h.seen, (std::vector<std::string>{"notify 9 h9 c9  9008", "modify 9 child 9 h9 c9 "}));
    // The refused console call is logged even though the handler catches its error, and the null
    // address adds no line at all.
    EXPECT_EQ(jvm.log(),
              "ERROR:Attempt to call JNI method from wrong thread\n"
              "ERROR:DATABASELISTENER, performedModifyEvent, exception left the handler: 77\n");

    // Two Java threads at once: both inside the handler together.
    h.seen.clear();
    // The first call holds one line and waits; the second adds its own, the count reaches 2 and
    // both leave.
    h.waitFor = 2;
    fire(env, "log", &h, 2);
    h.waitFor = 0;
    EXPECT_EQ(h.seen.size(), 2u);

    // After removeListener, and for a handler never added: nothing is called.
    takeCalls(env);
    // Takes no handler: it ends the registration made through this storage.
    storage->removeListener();
    EXPECT_EQ(takeCalls(env), "com/vorntechnology/talvo/jniclient/api/DatabaseStorageApi.removeListener()V()");
    jvm.clearLog();
    h.seen.clear();
    Recording stranger;
    // Both objects are still alive, so it is the missing registration that stops the call, and
    // each attempt is logged with the slot's name.
    fire(env, "log", &h);
    fire(env, "pvdbnotify", &stranger);
    EXPECT_TRUE(h.seen.empty());
    EXPECT_TRUE(stranger.seen.empty());
    EXPECT_EQ(jvm.log(),
              "ERROR:DATABASELISTENER, performedLogEvent, unknown handler\n"
              "ERROR:DATABASELISTENER, performedPVDBNotifyEvent, unknown handler\n");
    // A failed addListener registers nothing.
    script(env, "api", 4, "no", "");
    {
      talvo_test::CaptureOutput err(2);
      // The failure comes from the Java side of addListener, so the handler must not stay
      // registered when the error reaches the caller.
      EXPECT_THROW(storage->addListener(&h), CTalvoError);
    }
    // Scripted back to success, so that the empty seen below is due to the missing registration.
    script(env);
    fire(env, "log", &h);
    EXPECT_TRUE(h.seen.empty());
    takeCalls(env);
    delete storage;
  });
}

// Java finds a native method by its Java_package_class_method name. A function that is hidden or
// has a C++ mangled name would make dlsym return null here.
TEST(Events, NativesAreExported) {
  for (const char* name : {"Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedLogEvent",
                           "Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedNotifyEvent",
                           "Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedModifyEvent",
                           "Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedPVDBLogEvent",
                           "Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedPVDBNotifyEvent"}) {
    EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
  }
}

TEST(Protocols, IterationLockAndNewEntries) {
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    script(env);
    CDatabaseStorage* storage = talvo_test::wrapNewFake<CDatabaseStorage>(env);
    // With 3, three wrappers come and the fourth answer is null; with 0, getFirstDatabase is null
    // at once and the body never runs.
    for (int count : {3, 0}) {
      talvo_test::scriptValues(env, 0, 0, 0.0, 'c', "", count);
      int seen = 0;
      for (CDatabaseN* db = storage->getFirstDatabase(); db; db = storage->getNextDatabase(), ++seen) {
        EXPECT_TRUE(db->instanceOf("com/vorntechnology/talvo/jniclient/api/DatabaseApi"));
        // Each wrapper is deleted before the next is asked for, so the position of the iteration
        // is kept by storage and not by the item.
        delete db;
      }
      EXPECT_EQ(seen, count);
    }
    takeCalls(env);

    CDatabaseN* db = talvo_test::wrapNewFake<CDatabaseN>(env);
    CDatabaseEntry* entry = db->lock();
    ASSERT_NE(entry, nullptr);
    // The change is made between lock and unlock, and the recorded calls must show that order.
    entry->setName(u"d1");
    db->unlock(entry, false);
    // The identity proves that unlock hands back the very object that lock gave, not a copy of it.
    std::string id = identity(env, *entry);
    EXPECT_EQ(takeCalls(env),
              "com/vorntechnology/talvo/jniclient/api/DatabaseApi.lock()Lcom/vorntechnology/talvo/remote/DatabaseEntry;()\n"
              "com/vorntechnology/talvo/remote/DatabaseEntry.setName(Ljava/lang/String;)V(d1)\n"
              "com/vorntechnology/talvo/jniclient/api/DatabaseApi.unlock(Lcom/vorntechnology/talvo/remote/DatabaseEntry;Z)V(" +
                  id + ",false)");
    delete entry;  // still the caller's
    CDatabaseEntry* fresh = storage->lockNewDatabase();
    // Two different flags, so swapped arguments would show in the recorded call.
    storage->unlockNewDatabase(fresh, true, false);
    EXPECT_NE(takeCalls(env).find("unlockNewDatabase(Lcom/vorntechnology/talvo/remote/DatabaseEntry;ZZ)V(" +
                                  identity(env, *fresh) + ",true,false)"),
              std::string::npos);
    delete fresh;
    delete db;
    delete storage;
  });
}

TEST(Protocols, FilesSeparatorsAndSizes) {
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    CFileN* files = talvo_test::wrapNewFake<CFileN>(env);
    script(env, "", 0, "", "", false, true);  // Java answers null
    // For an array a Java null is a wrapper that says isNull and has length 0, not a null pointer
    // as with the getters of objects; it still has to be deleted.
    JavaArray<jbyte>* none = files->getFile(u"/x");
    EXPECT_TRUE(none->isNull());
    EXPECT_EQ(none->GetLength(), 0);
    delete none;
    script(env);
    JavaArray<jbyte>* content = files->lockFile(u"/x");
    EXPECT_EQ(content->GetLength(), 4);
    files->unlockFile(content, true);
    std::string calls = takeCalls(env);
    // The array from lockFile itself goes back to Java, as its identity shows.
    EXPECT_NE(calls.find("unlockFile([BZ)V(" + identity(env, *content) + ",true)"), std::string::npos) << calls;
    delete content;
    delete files;

    // 5000000000 does not fit in 32 bits: cut to them it would read 705032704, so size and time
    // must pass through as 64-bit values. 47 is the character code of "/".
    talvo_test::scriptValues(env, 47, int64_t{5000000000}, 0.0, '/', "", 1);
    CDirectoryManager* dirs = talvo_test::wrapNewFake<CDirectoryManager>(env);
    EXPECT_EQ(dirs->getSeparatorCharacter(), 47);
    CDatabaseViewEntry* view = talvo_test::wrapNewFake<CDatabaseViewEntry>(env);
    // The directory manager gives its separator as a number, while this wrapper turns a Java char
    // into a string of length 1.
    JavaString separator = view->getFileSeparator();
    EXPECT_EQ(separator.Length(), 1);
    EXPECT_EQ(utf8(separator.GetBuffer()), "/");
    CFileEntry* file = talvo_test::wrapNewFake<CFileEntry>(env);
    EXPECT_EQ(file->getSize(), int64_t{5000000000});
    EXPECT_EQ(file->getLastModificationTime(), int64_t{5000000000});
    talvo_test::scriptValues(env, 1, 1, 0.0, '/', "", 1);
    // The count of 1 scripted above gives one entry, then null.
    CDirectoryEntry* entry = dirs->getFirstDirectoryEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(dirs->getNextDirectoryEntry(), nullptr);
    delete entry;
    takeCalls(env);
    delete file;
    delete view;
    delete dirs;
  });
}

}  // namespace
