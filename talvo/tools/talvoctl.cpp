// talvoctl [-h host] [-p port] [-u user] [--jvm lib] [--classpath jar]
//          [--home folder] <command> [args]
#include "talvo/tools/talvoctl.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "talvo/jni/talvojni.h"
#include "talvo/jni/talvotext.h"

namespace talvoctl {

namespace {

struct Options {
  std::string host = "127.0.0.1";
  int port = 1099;
  std::string user;
  std::string jvm, classPath, home;
  std::vector<std::string> command;
};

using talvo_text::utf8;

std::u16string wide(const std::string& text) { return talvo_text::utf16(text); }

std::string text(JavaString s) { return s.isNull() ? "" : utf8(s.GetBuffer()); }

// /etc/corvane/talvo.conf: key=value lines (jvm, classpath, home, host, port, user).
void readSettings(Options& o) {
  std::ifstream in("/etc/corvane/talvo.conf");
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "jvm") o.jvm = value;
    if (key == "classpath") o.classPath = value;
    if (key == "home") o.home = value;
    if (key == "host") o.host = value;
    if (key == "port") o.port = std::atoi(value.c_str());
    if (key == "user") o.user = value;
  }
}

// The password from TALVO_PASSWORD (scripts) or the terminal, never the command line.
bool readPassword(std::string& password, std::string& err) {
  if (const char* p = std::getenv("TALVO_PASSWORD")) {
    password = p;
    return true;
  }
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) {
    err += "talvoctl: no terminal for the password (set TALVO_PASSWORD)\n";
    return false;
  }
  std::fputs("Password: ", tty);
  std::fflush(tty);
  termios old{}, quiet{};
  tcgetattr(fileno(tty), &old);
  quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
  char buf[512];
  bool ok = std::fgets(buf, sizeof buf, tty) != nullptr;
  tcsetattr(fileno(tty), TCSAFLUSH, &old);
  std::fputs("\n", tty);
  std::fclose(tty);
  if (!ok) return false;
  password = buf;
  if (!password.empty() && password.back() == '\n') password.pop_back();
  std::memset(buf, 0, sizeof buf);
  return true;
}

// Events from the handler (a Java thread) to the printing thread.
class Queue : public CDatabaseEventHandler {
 public:
  void performedLogEvent(CLogEvent* e) override { push("log " + text(e->getLog())); }
  void performedNotifyEvent(CNotifyEvent* e) override {
    push("notify " + std::to_string(e->getEventType()) + " handle " + std::to_string(e->getHandle()));
  }
  void performedModifyEvent(CModifyEvent* e) override {
    push("modify " + std::to_string(e->getAction()) + " handle " + std::to_string(e->getHandle()) + " child " +
         std::to_string(e->getChildHandle()));
  }
  void performedPVDBLogEvent(CLogEvent* e) override { push("pvdb log " + text(e->getLog())); }
  void performedPVDBNotifyEvent(CNotifyEvent* e) override {
    push("pvdb notify " + std::to_string(e->getEventType()) + " handle " + std::to_string(e->getHandle()));
  }
  bool pop(std::string& line, int ms) {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return !m_lines.empty(); })) return false;
    line = m_lines.front();
    m_lines.pop_front();
    return true;
  }

 private:
  void push(const std::string& line) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.push_back(line);
    m_cv.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::deque<std::string> m_lines;
};

template <class T>
using Owned = std::unique_ptr<T>;

Owned<CDatabaseN> findDatabase(CDatabaseStorage& storage, const std::string& name) {
  for (Owned<CDatabaseN> db(storage.getFirstDatabase()); db; db.reset(storage.getNextDatabase())) {
    Owned<CDatabaseEntry> e(db->getEntry());
    if (e && text(e->getName()) == name) return db;
  }
  throw CTalvoError(3, ("No database " + name).c_str(), "");
}

Owned<CDatabaseView> findView(CDatabaseN& db, const std::string& name) {
  for (Owned<CDatabaseView> v(db.getFirstView()); v; v.reset(db.getNextView())) {
    Owned<CDatabaseViewEntry> e(v->getEntry());
    if (e && text(e->getName()) == name) return v;
  }
  throw CTalvoError(3, ("No instance " + name).c_str(), "");
}

bool isNumber(const std::string& s) {
  return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The commands, on a connected client.
int command(CTalvo& client, const std::vector<std::string>& c, std::string& out) {
  const std::string& name = c[0];
  if (name == "databases") {
    Owned<CDatabaseStorage> storage(client.getDatabaseStorage());
    for (Owned<CDatabaseN> db(storage->getFirstDatabase()); db; db.reset(storage->getNextDatabase())) {
      Owned<CDatabaseEntry> e(db->getEntry());
      out += text(e->getName()) + "\t" + text(e->getPath()) + "\t" + (e->getState() == 3 ? "files missing" : "ok") + "\n";
    }
  } else if (name == "create-db") {
    Owned<CDatabaseStorage> storage(client.getDatabaseStorage());
    Owned<CDatabaseEntry> e(storage->lockNewDatabase());
    e->setName(wide(c[1]).c_str());
    e->setPath(wide(c[2]).c_str());
    // A folder that holds files already is registered as an existing database.
    bool existing = access(c[2].c_str(), F_OK) == 0;
    storage->unlockNewDatabase(e.get(), true, existing);
  } else if (name == "views") {
    Owned<CDatabaseStorage> storage(client.getDatabaseStorage());
    Owned<CDatabaseN> db = findDatabase(*storage, c[1]);
    for (Owned<CDatabaseView> v(db->getFirstView()); v; v.reset(db->getNextView())) {
      Owned<CDatabaseViewEntry> e(v->getEntry());
      out += text(e->getName()) + "\t" + std::to_string(e->getPort()) + "\t" + (e->isRunning() ? "running" : "stopped") +
             "\n";
    }
  } else if (name == "create-view") {
    Owned<CDatabaseStorage> storage(client.getDatabaseStorage());
    Owned<CDatabaseN> db = findDatabase(*storage, c[1]);
    Owned<CDatabaseViewEntry> e(db->lockNewView());
    e->setName(wide(c[2]).c_str());
    e->setPort(std::atoi(c[3].c_str()));
    db->unlockNewView(e.get(), true);
  } else if (name == "start" || name == "stop") {
    Owned<CDatabaseStorage> storage(client.getDatabaseStorage());
    Owned<CDatabaseN> db = findDatabase(*storage, c[1]);
    Owned<CDatabaseView> v = findView(*db, c[2]);
    if (name == "start") {
      v->startup();
    } else {
      v->shutdown(u"", u"", false);
    }
  } else if (name == "log") {
    Owned<CLogManager> log(client.getLogManager());
    int32_t amount = log->getLogAmount(), n = c.size() > 1 ? std::atoi(c[1].c_str()) : 20;
    for (int32_t i = amount > n ? amount - n : 0; i < amount; ++i) {
      Owned<CLogEntry> e(log->getLogEntry(i));
      if (!e) continue;
      static const char* kTypes[] = {"?", "error", "warning", "message"};
      int32_t type = e->getType();
      out += std::string(type >= 1 && type <= 3 ? kTypes[type] : "?") + " " + std::to_string(e->getNumber()) + " " +
             text(e->getDate()) + " " + text(e->getTime()) + " " + text(e->getUserName()) + " " + text(e->getMessage()) +
             "\n";
    }
  } else if (name == "cat") {
    Owned<CFileN> files(client.getFile());
    Owned<JavaArray<jbyte>> content(files->getFile(wide(c[1]).c_str()));
    if (!content->isNull()) {
      JNIEnv* env = client.GetEnv();
      std::string bytes(static_cast<size_t>(content->GetLength()), '\0');
      env->GetByteArrayRegion(static_cast<jbyteArray>(static_cast<jarray>(*content)), 0, content->GetLength(),
                              reinterpret_cast<jbyte*>(bytes.data()));
      out += bytes;
    }
  }
  return 0;
}

// Commands and their argument counts (watch and version take none).
const std::map<std::string, size_t> kArity = {{"version", 0}, {"databases", 0}, {"create-db", 2}, {"views", 1},
                                              {"create-view", 3}, {"start", 2}, {"stop", 2}, {"log", 0},
                                              {"watch", 0}, {"cat", 1}};

}  // namespace

std::string usage() {
  return "Usage: talvoctl [-h host] [-p port] [-u user] [--jvm libjvm.so] [--classpath talvoclient.jar]\n"
         "                [--home folder] <command> [args]\n"
         "Commands:\n"
         "  version                        whether the service's client fits this build\n"
         "  databases                      the databases: name, path, state\n"
         "  create-db NAME PATH            a database (an existing folder of engine files is registered)\n"
         "  views DB                       the engine instances of a database: name, port, state\n"
         "  create-view DB NAME PORT       an engine instance\n"
         "  start DB VIEW, stop DB VIEW    start or stop an instance's corvaned\n"
         "  log [N]                        the service's last N log records (20), newest last\n"
         "  watch                          the service's events as they arrive, until interrupted\n"
         "  cat PATH                       a file of the service's machine\n"
         "Settings: /etc/corvane/talvo.conf (jvm=, classpath=, home=, host=, port=, user=); the password\n"
         "from the terminal, or TALVO_PASSWORD. Exit 0, 1 when the service refuses, 2 for a usage error.\n";
}

int talvoctlMain(const std::vector<std::string>& args, std::string& out, std::string& err) {
  Options o;
  readSettings(o);
  if (const char* u = std::getenv("USER"); u && o.user.empty()) o.user = u;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool value = i + 1 < args.size();
    if (a == "--help") {
      out += usage();
      return 0;
    } else if (a == "-h" && value) {
      o.host = args[++i];
    } else if (a == "-p" && value && isNumber(args[i + 1])) {
      o.port = std::atoi(args[++i].c_str());
    } else if (a == "-u" && value) {
      o.user = args[++i];
    } else if (a == "--jvm" && value) {
      o.jvm = args[++i];
    } else if (a == "--classpath" && value) {
      o.classPath = args[++i];
    } else if (a == "--home" && value) {
      o.home = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      err += "talvoctl: unknown option " + a + "\n" + usage();
      return 2;
    } else {
      o.command.assign(args.begin() + static_cast<long>(i), args.end());
      break;
    }
  }
  auto arity = o.command.empty() ? kArity.end() : kArity.find(o.command[0]);
  if (arity == kArity.end() || o.command.size() - 1 < arity->second || o.command.size() - 1 > arity->second + 1 ||
      (o.command[0] != "log" && o.command.size() - 1 != arity->second) ||
      (o.command[0] == "log" && o.command.size() == 2 && !isNumber(o.command[1])) ||
      (o.command[0] == "create-view" && !isNumber(o.command[3]))) {
    err += usage();
    return 2;
  }
  if (o.jvm.empty() || o.classPath.empty() || o.home.empty()) {
    err += "talvoctl: the JVM library, the client's class path and the folder are not set "
           "(/etc/corvane/talvo.conf, --jvm, --classpath, --home)\n";
    return 2;
  }
  std::string password;
  if (o.command[0] != "version" && !readPassword(password, err)) return 2;
  try {
    CTalvo::initialize(o.jvm.c_str(), o.classPath.c_str(), o.home.c_str(), o.home.c_str(), "true");
    Owned<CTalvo> client(CTalvo::create());
    if (!client) throw CTalvoError(6, "The service's client could not be made", "");
    bool compatible = client->checkVersion();
    if (o.command[0] == "version") {
      out += compatible ? "compatible\n" : "incompatible\n";
      return compatible ? 0 : 1;
    }
    if (!compatible) throw CTalvoError(6, "Incompatible version of talvoclient.jar", "");
    std::u16string clear = wide(password);
    std::memset(password.data(), 0, password.size());
    JavaString encrypted = client->encryptPassword(clear.c_str());
    std::fill(clear.begin(), clear.end(), u'\0');
    client->connect(u"", wide(o.user).c_str(), encrypted.GetBuffer(), wide(o.host).c_str(), o.port);
    if (o.command[0] == "watch") {
      Owned<CDatabaseStorage> storage(client->getDatabaseStorage());
      Queue queue;
      storage->addListener(&queue);
      sigset_t stop;
      sigemptyset(&stop);
      sigaddset(&stop, SIGINT);
      sigaddset(&stop, SIGTERM);
      sigset_t old;
      pthread_sigmask(SIG_BLOCK, &stop, &old);
      std::fputs("watching\n", stdout);
      std::fflush(stdout);
      timespec none{0, 0};
      while (sigtimedwait(&stop, nullptr, &none) < 0) {
        std::string line;
        if (queue.pop(line, 100)) {
          std::fputs((line + "\n").c_str(), stdout);
          std::fflush(stdout);
        }
      }
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      storage->removeListener();
      client->disconnect();
      return 0;
    }
    int rc = command(*client, o.command, out);
    client->disconnect();
    return rc;
  } catch (const CTalvoError& e) {
    std::string detail = utf8(e.getDetailedMessage());
    err += "talvoctl: " + std::to_string(e.getErrorCode()) + ": " + utf8(e.getErrorMessage()) +
           (detail.empty() ? "" : " (" + detail + ")") + "\n";
    return 1;
  }
}

}  // namespace talvoctl
