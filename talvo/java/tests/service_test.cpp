// The project's Java side of remote administration: its jars against the
// class table, and a console's calls through talvojni to a real service
// (talvoserver -c) that starts a real corvaned.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/comm/tests/e2e/e2e_server.h"
#include "talvo/java/tests/install.h"
#include "talvo/jni/talvojni.h"
#include "talvo/jni/tests/jvmtest.h"

namespace {

namespace fs = std::filesystem;
using talvo_test::readFile;

// javap's descriptors of the classes' methods ("name descriptor" by class
// in JNI form), one javap run for all of them.
std::map<std::string, std::set<std::string>> javaMethods(const std::string& jar, const std::set<std::string>& classes) {
  std::vector<std::string> args = {"-s", "-p", "-cp", jar};
  for (std::string c : classes) {
    for (char& ch : c) {
      if (ch == '/') ch = '.';
    }
    args.push_back(c);
  }
  std::string out;
  e2e::RunProgram(TALVO_JAVAP, args, "", {}, &out, 60);
  std::map<std::string, std::set<std::string>> methods;
  std::string cls, last;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.rfind("public ", 0) == 0 || line.rfind("final ", 0) == 0 || line.rfind("class ", 0) == 0) {
      size_t k = line.find("class ");
      if (k != std::string::npos) {
        size_t e = line.find_first_of(" {", k + 6);
        cls = line.substr(k + 6, e - k - 6);
        for (char& ch : cls) {
          if (ch == '.') ch = '/';
        }
        continue;
      }
    }
    size_t d = line.find("descriptor: ");
    if (d != std::string::npos && !last.empty()) {
      methods[cls].insert(last + " " + line.substr(d + 12));
      last.clear();
      continue;
    }
    size_t paren = line.find('(');
    if (paren == std::string::npos) {
      last.clear();
      continue;
    }
    size_t start = line.rfind(' ', paren);
    last = line.substr(start + 1, paren - start - 1);
  }
  return methods;
}

struct Expected {
  const char* jar;  // "client" or "server"
  const char* cls;
  const char* method;
  const char* signature;
};

#define TALVO_ROOT(cls, java)
#define TALVO_CLASS(cls, java)
#define TALVO_ROW(jname, sig) Expected{"client", nullptr, jname, sig},
#define TALVO_OP0(cls, op, c, r, jname, sig) TALVO_ROW(jname, sig)
#define TALVO_OP1(cls, op, c, r, a1, jname, sig) TALVO_ROW(jname, sig)
#define TALVO_OP2(cls, op, c, r, a1, a2, jname, sig) TALVO_ROW(jname, sig)
#define TALVO_OP3(cls, op, c, r, a1, a2, a3, jname, sig) TALVO_ROW(jname, sig)
#define TALVO_OP4(cls, op, c, r, a1, a2, a3, a4, jname, sig) TALVO_ROW(jname, sig)
#define TALVO_OP5(cls, op, c, r, a1, a2, a3, a4, a5, jname, sig) TALVO_ROW(jname, sig)
const Expected kRows[] = {
#include "talvo/jni/talvoapi.def"
};
// The class of each row, in the table's order.
#define TALVO_ROOT(cls, java) java,
#define TALVO_CLASS(cls, java) java,
#define TALVO_OP0(cls, op, c, r, jname, sig) nullptr,
#define TALVO_OP1(cls, op, c, r, a1, jname, sig) nullptr,
#define TALVO_OP2(cls, op, c, r, a1, a2, jname, sig) nullptr,
#define TALVO_OP3(cls, op, c, r, a1, a2, a3, jname, sig) nullptr,
#define TALVO_OP4(cls, op, c, r, a1, a2, a3, a4, jname, sig) nullptr,
#define TALVO_OP5(cls, op, c, r, a1, a2, a3, a4, a5, jname, sig) nullptr,
const char* const kClassMarks[] = {
#include "talvo/jni/talvoapi.def"
};

// What else the native side calls: the client's root and start-up, the
// exception, the event natives, the launchers' entry classes, NativeWrapper.
const Expected kOthers[] = {
    {"client", "com/vorntechnology/talvo/jniclient/StartUp", "main", "([Ljava/lang/String;)V"},
    {"client", "com/vorntechnology/talvo/jniclient/api/TalvoApi", "create",
     "()Lcom/vorntechnology/talvo/jniclient/api/TalvoApi;"},
    {"client", "com/vorntechnology/talvo/jniclient/api/TalvoApi", "checkVersion", "(I)Z"},
    {"client", "com/vorntechnology/talvo/jniclient/api/TalvoApi", "destroy", "()V"},
    {"client", "com/vorntechnology/talvo/jniclient/ApiException", "getErrorCode", "()I"},
    {"client", "com/vorntechnology/talvo/jniclient/ApiException", "getDetailedMessage", "()Ljava/lang/String;"},
    {"client", "com/vorntechnology/talvo/jniclient/api/DatabaseListenerApi", "performedLogEvent",
     "(JLcom/vorntechnology/talvo/remote/ServerLogEvent;)V"},
    {"client", "com/vorntechnology/talvo/jniclient/api/DatabaseListenerApi", "performedNotifyEvent",
     "(JLcom/vorntechnology/talvo/remote/ServerNotifyEvent;)V"},
    {"client", "com/vorntechnology/talvo/jniclient/api/DatabaseListenerApi", "performedModifyEvent",
     "(JLcom/vorntechnology/talvo/remote/ServerModifyEvent;)V"},
    {"client", "com/vorntechnology/talvo/jniclient/api/DatabaseListenerApi", "performedPVDBLogEvent",
     "(JLcom/vorntechnology/talvo/remote/ServerLogEvent;)V"},
    {"client", "com/vorntechnology/talvo/jniclient/api/DatabaseListenerApi", "performedPVDBNotifyEvent",
     "(JLcom/vorntechnology/talvo/remote/ServerNotifyEvent;)V"},
    {"server", "com/vorntechnology/talvo/remoteserver/ServerApiImpl", "main", "([Ljava/lang/String;)V"},
    {"server", "com/vorntechnology/talvo/remoteserver/ServerApiImpl", "checkMain", "()V"},
    {"server", "com/vorntechnology/talvo/remoteserver/ServerApiImpl", "getInstance",
     "()Lcom/vorntechnology/talvo/remoteserver/ServerApiImpl;"},
    {"server", "com/vorntechnology/talvo/remoteserver/ServerApiImpl", "shutdown", "()V"},
    {"server", "com/vorntechnology/talvo/remoteagent/AgentApiImpl", "main", "([Ljava/lang/String;)V"},
    {"server", "com/vorntechnology/talvo/remoteagent/AgentApiImpl", "checkMain", "()V"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "initializeXCNF", "()Z"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "destroyXCNF", "()V"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "setFileReadonly", "(Ljava/lang/String;Z)I"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "getFreeSpaceOnDrive", "(Ljava/lang/String;)I"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "convertLongToShort",
     "(Ljava/lang/String;)Ljava/lang/String;"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "convertShortToLong",
     "(Ljava/lang/String;)Ljava/lang/String;"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "isSameDrive", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "isSameFile", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "moveFile", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "copyFile", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "getRootDrives", "()[Ljava/lang/String;"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "checkUserExistence",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "launchAgent",
     "(Ljava/lang/String;[Ljava/lang/String;Ljava/lang/String;)Z"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "launchAgentAsUser",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;Ljava/lang/String;)Z"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "getData", "(Ljava/lang/String;[I)[B"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "lock", "(Ljava/lang/String;[I)[B"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "unlock", "(I[BZ[I)V"},
    {"server", "com/vorntechnology/talvo/nativeapi/NativeWrapper", "checkState", "(Ljava/lang/String;)I"},
};

TEST(TalvoJava, JarsMatchTheTable) {
  std::set<std::string> clientClasses, serverClasses;
  for (const char* mark : kClassMarks) {
    if (mark) clientClasses.insert(mark);
  }
  for (const Expected& e : kOthers) (std::string(e.jar) == "client" ? clientClasses : serverClasses).insert(e.cls);
  std::map<std::string, std::set<std::string>> client = javaMethods(TALVO_CLIENT_JAR, clientClasses);
  std::map<std::string, std::set<std::string>> server = javaMethods(TALVO_SERVER_JAR, serverClasses);
  auto check = [&](const char* jar, const char* cls, const std::string& method, const std::string& sig) {
    auto& methods = std::string(jar) == "client" ? client : server;
    EXPECT_EQ(methods[cls].count(method + " " + sig), 1u) << cls << "." << method << sig << " in " << jar;
  };
  const char* cls = nullptr;
  size_t row = 0, rows = 0;
  for (const char* mark : kClassMarks) {
    if (mark) {
      cls = mark;
      continue;
    }
    check(kRows[row].jar, cls, kRows[row].method, kRows[row].signature);
    ++row;
    ++rows;
  }
  EXPECT_EQ(rows, sizeof kRows / sizeof kRows[0]);
  for (const Expected& e : kOthers) check(e.jar, e.cls, e.method, e.signature);
}

// The console's handler: every event as a line, under its own lock.
class Events : public CDatabaseEventHandler {
 public:
  void performedLogEvent(CLogEvent* e) override { add("log " + text(e->getLog())); }
  void performedNotifyEvent(CNotifyEvent* e) override {
    add("notify " + std::to_string(e->getEventType()) + " " + std::to_string(e->getHandle()));
  }
  void performedModifyEvent(CModifyEvent* e) override {
    add("modify " + std::to_string(e->getAction()) + " " + std::to_string(e->getHandle()) + " " +
        std::to_string(e->getChildHandle()));
  }
  void performedPVDBLogEvent(CLogEvent* e) override { add("pvdblog " + text(e->getLog())); }
  void performedPVDBNotifyEvent(CNotifyEvent* e) override { add("pvdbnotify " + std::to_string(e->getEventType())); }
  bool waitFor(const std::string& prefix, int seconds = 20) {
    for (int i = 0; i < seconds * 50; ++i) {
      {
        std::lock_guard<std::mutex> g(m_lock);
        for (const std::string& l : m_lines) {
          if (l.rfind(prefix, 0) == 0) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string all() {
    std::lock_guard<std::mutex> g(m_lock);
    std::string s;
    for (const std::string& l : m_lines) s += l + "\n";
    return s;
  }

 private:
  static std::string text(JavaString s) { return talvo_install::utf8(s.GetBuffer()); }
  void add(const std::string& line) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.push_back(line);
  }
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

using talvo_install::utf8;
using talvo_install::wide;

std::string errorText(const CTalvoError& e) {
  return std::to_string(e.getErrorCode()) + " " + utf8(e.getErrorMessage());
}

TEST(TalvoService, AConsoleAdministersARealServer) {
  talvo_install::Installation install;
  ASSERT_TRUE(install.startServer()) << install.serverOutput();
  talvo_test::JvmThread console;
  console.run([&] {
    install.initializeClient();
    CTalvo* client = CTalvo::create();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->checkVersion());
    // A refused password: the service's code 1.
    try {
      JavaString wrong = client->encryptPassword(u"wrong");
      client->connect(u"", u"root", wrong.GetBuffer(), u"127.0.0.1", install.port);
      ADD_FAILURE() << "connected with a wrong password";
    } catch (const CTalvoError& e) {
      EXPECT_EQ(errorText(e), "1 Invalid user name or password");
    }
    JavaString password = client->encryptPassword(u"secret");
    EXPECT_EQ(utf8(client->decryptPassword(password.GetBuffer()).GetBuffer()), "secret");
    EXPECT_GT(client->connect(u"", u"root", password.GetBuffer(), u"127.0.0.1", install.port), 0);

    // A second console sees the first one's changes as events.
    CTalvo* second = CTalvo::create();
    second->connect(u"", u"root", password.GetBuffer(), u"127.0.0.1", install.port);
    CDatabaseStorage* secondStorage = second->getDatabaseStorage();
    Events secondEvents;
    secondStorage->addListener(&secondEvents);

    CDatabaseStorage* storage = client->getDatabaseStorage();
    Events events;
    storage->addListener(&events);
    EXPECT_EQ(storage->getFirstDatabase(), nullptr);
    CLogManager* log = client->getLogManager();
    int32_t logBefore = log->getLogAmount();

    // Database d1 on a copy of a database the server made (its files exist).
    std::string files = install.seedDatabase("d1files");
    CDatabaseEntry* entry = storage->lockNewDatabase();
    entry->setName(u"d1");
    entry->setPath(wide(files).c_str());
    storage->unlockNewDatabase(entry, true, true);
    delete entry;
    CDatabaseN* db = storage->getFirstDatabase();
    ASSERT_NE(db, nullptr);
    CDatabaseEntry* read = db->getEntry();
    EXPECT_EQ(utf8(read->getName().GetBuffer()), "d1");
    EXPECT_EQ(read->getState(), 0);
    delete read;
    EXPECT_EQ(storage->getNextDatabase(), nullptr);
    ASSERT_TRUE(events.waitFor("modify 1 " + std::to_string(storage->getHandle()) + " " +
                               std::to_string(db->getHandle())))
        << events.all();
    EXPECT_TRUE(secondEvents.waitFor("modify 1 ")) << secondEvents.all();

    // An instance on a free port, started: a real corvaned that corvisql reaches.
    int port = e2e::FreeLoopbackPort();
    CDatabaseViewEntry* fresh = db->lockNewView();
    fresh->setName(u"v1");
    fresh->setPort(port);
    db->unlockNewView(fresh, true);
    delete fresh;
    CDatabaseView* view = db->getFirstView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(events.waitFor("modify 1 " + std::to_string(db->getHandle()) + " " + std::to_string(view->getHandle())))
        << events.all();
    view->startup();
    CDatabaseViewEntry* running = view->getEntry();
    EXPECT_EQ(running->getState(), 2);
    EXPECT_EQ(running->getPort(), port);
    EXPECT_EQ(utf8(running->getConnection().GetBuffer()), "V1");
    delete running;
    std::string out;
    EXPECT_EQ(e2e::RunProgram(TALVO_CORVISQL, {"-b0", "V1", "d1", "dba/"}, "create table t (k integer);\ninsert into t values (41);\nselect k + 1 from t;\n.exit\n",
                              {"CORVANE=SUPPORT:" + install.dir + "/support"}, &out, 60),
              0)
        << out;
    EXPECT_NE(out.find("42"), std::string::npos) << out;
    view->shutdown(u"dba", password.GetBuffer(), false);
    EXPECT_TRUE(events.waitFor("notify 1 " + std::to_string(view->getHandle()))) << events.all();
    EXPECT_TRUE(events.waitFor("notify 2 " + std::to_string(view->getHandle()))) << events.all();
    EXPECT_TRUE(events.waitFor("log ")) << events.all();
    EXPECT_GE(log->getLogAmount(), logBefore + 4);
    CLogEntry* last = log->getLogEntry(log->getLogAmount() - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(utf8(last->getMessage().GetBuffer()), "Instance v1 of d1 stopped");
    EXPECT_EQ(last->getType(), 3);
    delete last;

    // Files under the installation folder, under a lock; nothing outside the roots.
    CFileN* fileApi = client->getFile();
    std::string settings = install.dir + "/etc/settings.txt";
    talvo_test::writeFile(settings, "old\n");
    JavaArray<jbyte>* content = fileApi->lockFile(wide(settings).c_str());
    EXPECT_EQ(content->GetLength(), 4);
    fileApi->unlockFile(content, true);
    delete content;
    EXPECT_EQ(readFile(settings), "old\n");
    try {
      delete fileApi->getFile(u"/etc/passwd");
      ADD_FAILURE() << "read outside the roots";
    } catch (const CTalvoError& e) {
      EXPECT_EQ(errorText(e), "4 path not allowed");
    }
    CDirectoryManager* dirs = client->getDirectoryManager();
    dirs->setCurrentPath(wide(install.dir + "/etc").c_str());
    CDirectoryEntry* first = dirs->getFirstDirectoryEntry();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dirs->getSeparatorCharacter(), '/');
    delete first;

    // The agent the first login started registered back.
    bool agent = false;
    for (int i = 0; i < 500 && !agent; ++i) {
      agent = readFile(install.dir + "/log/system.log").find("Agent of root registered") != std::string::npos;
      if (!agent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(agent) << readFile(install.dir + "/log/system.log");

    storage->removeListener();
    secondStorage->removeListener();
    delete dirs;
    delete fileApi;
    delete view;
    delete db;
    delete log;
    delete storage;
    delete secondStorage;
    delete second;
    delete client;  // destroy disconnects first
  });
  EXPECT_EQ(install.stopServer(), 0) << install.serverOutput();
}

}  // namespace
