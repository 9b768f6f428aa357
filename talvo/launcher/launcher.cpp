// The launcher body: command lines, the Java runtime and options, the
// virtual machine thread with the start-up check, the run and the stop.
#include "talvo/launcher/launcher.h"

#include <dlfcn.h>
#include <jni.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/registry/registry.h"
#include "talvo/launcher/svchost.h"

namespace talvo_launcher {

const LauncherKind kServer = {"talvoserver", "Vorn Enterprise Service", "CorvaneEnterpriseService",
                              "com/vorntechnology/talvo/remoteserver/ServerApiImpl",
                              "()Lcom/vorntechnology/talvo/remoteserver/ServerApiImpl;"};
const LauncherKind kAgent = {"talvoagent", "Vorn Enterprise Agent", nullptr,
                             "com/vorntechnology/talvo/remoteagent/AgentApiImpl", nullptr};
const char kParametersKey[] = "SYSTEM\\CurrentControlSet\\Services\\CorvaneEnterpriseService\\Parameters";
const char kParametersValue[] = "TALVOSERVERParameters";

LauncherHooks& hooks() {
  static LauncherHooks h = [] {
    LauncherHooks d;
    d.javaHomes = {"/usr/lib/jvm/default-java", TALVO_BUILD_JDK_HOME};
    return d;
  }();
  return h;
}

namespace {

typedef jint (*CreateJavaVM)(JavaVM**, void**, void*);

// A manual-reset event.
class StopEvent {
 public:
  void set() {
    std::lock_guard<std::mutex> g(m_lock);
    m_set = true;
    m_cv.notify_all();
  }
  // True when set within ms (or ever, for ms < 0).
  bool wait(int ms) {
    return waitOr(ms, [] { return false; });
  }
  // The same, also ending early (false) once `also` holds; wake() makes
  // a waiter look at it again.
  template <class Also>
  bool waitOr(int ms, Also also) {
    std::unique_lock<std::mutex> g(m_lock);
    auto done = [&] { return m_set || also(); };
    if (ms < 0) {
      m_cv.wait(g, done);
    } else {
      m_cv.wait_for(g, std::chrono::milliseconds(ms), done);
    }
    return m_set;
  }
  void wake() {
    std::lock_guard<std::mutex> g(m_lock);
    m_cv.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_set = false;
};

// The state of one launch (the Part's process-wide launcher state).
struct Launch {
  const LauncherKind* kind = nullptr;
  bool console = false;
  std::vector<std::string> arguments;  // after the mode option
  std::vector<std::string> systemProperties;
  std::vector<std::string> mainArguments;
  JavaRuntime runtime;
  CreateJavaVM create = nullptr;
  std::atomic<int> started{1};  // 1 until the Java start-up check passed
  StopEvent stop;
  std::atomic<JavaVM*> vm{nullptr};
  std::mutex stopLock;  // one stop routine at a time
  bool stopped = false;
};

// Events are written outside console mode only.
void event(const Launch& l, int type, int id, const std::string& text) {
  if (l.console) return;
  hooks().eventSink(l.kind->displayName, type, id, text);
}

bool startsWithOption(const std::string& arg, const char* name) {
  return arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && strcasecmp(arg.c_str() + 1, name) == 0;
}

bool isJavaOption(const std::string& arg) {
  return arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'J' || arg[1] == 'j');
}

std::string registryText(HKEY key, const char* name) {
  char buf[1024] = {};
  DWORD size = sizeof buf - 1, type = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return "";
  if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
  return std::string(buf, strnlen(buf, size));
}

// JavaHome and RuntimeLib of the registry's current Java runtime.
bool registryRuntime(std::string& home, std::string& library) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\JavaSoft\\Java Runtime Environment", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  std::string version = registryText(key, "CurrentVersion");
  HKEY versionKey = nullptr;
  bool ok = !version.empty() && RegOpenKeyEx(key, version.c_str(), 0, KEY_READ, &versionKey) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!ok) return false;
  home = registryText(versionKey, "JavaHome");
  library = registryText(versionKey, "RuntimeLib");
  RegCloseKey(versionKey);
  return !home.empty();
}

bool isFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string javaExceptionText(JNIEnv* env) {
  jthrowable pending = env->ExceptionOccurred();
  if (!pending) return "Undefined Error, exception was not reachable";
  env->ExceptionClear();
  std::string text = "Undefined Error, exception was not reachable";
  jclass cls = env->GetObjectClass(pending);
  jmethodID getMessage = env->GetMethodID(cls, "getMessage", "()Ljava/lang/String;");
  if (getMessage) {
    auto message = static_cast<jstring>(env->CallObjectMethod(pending, getMessage));
    if (!env->ExceptionCheck() && message) {
      const char* chars = env->GetStringUTFChars(message, nullptr);
      if (chars) {
        text = chars;
        env->ReleaseStringUTFChars(message, chars);
      }
    }
    if (message) env->DeleteLocalRef(message);
  }
  env->ExceptionClear();
  env->DeleteLocalRef(cls);
  env->DeleteLocalRef(pending);
  return text;
}

// The exception report of a step: event 530 with the step and the message.
void reportException(const Launch& l, JNIEnv* env, const char* step) {
  std::string message = javaExceptionText(env);
  event(l, kEventError, 530, std::string(l.kind->displayName) + ": a Java exception at \"" + step + "\": " + message);
}

// The virtual machine thread: create, main, checkMain, then wait.
void machineThread(std::shared_ptr<Launch> launch) {
  Launch& l = *launch;
  std::vector<std::string> options = jvmOptions(l.arguments, l.runtime.classPath);
  std::vector<JavaVMOption> vmOptions(options.size());
  for (size_t i = 0; i < options.size(); ++i) vmOptions[i].optionString = options[i].data();
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_2;
  args.nOptions = static_cast<jint>(vmOptions.size());
  args.options = vmOptions.data();
  args.ignoreUnrecognized = JNI_TRUE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (l.create(&vm, reinterpret_cast<void**>(&env), &args) < 0) {
    event(l, kEventError, 514, "The Java virtual machine could not be created");
    l.stop.set();
    return;
  }
  l.vm = vm;
  auto failed = [&l] { l.stop.set(); };
  env->ExceptionClear();
  jclass throwable = env->FindClass("java/lang/Throwable");
  if (!throwable) {
    env->ExceptionClear();
    event(l, kEventError, 515, "Class not found: java/lang/Throwable");
    return failed();
  }
  env->DeleteLocalRef(throwable);
  jclass entry = env->FindClass(l.kind->entryClass);
  if (!entry) {
    reportException(l, env, "Finding ServerApiImpl class");
    event(l, kEventError, 515, std::string("Class not found: ") + l.kind->entryClass);
    return failed();
  }
  jmethodID main = env->GetStaticMethodID(entry, "main", "([Ljava/lang/String;)V");
  if (!main) {
    reportException(l, env, "Finding main Method");
    event(l, kEventError, 516, "Method not found: main");
    return failed();
  }
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray array =
      stringClass ? env->NewObjectArray(static_cast<jsize>(l.mainArguments.size()), stringClass, nullptr) : nullptr;
  for (size_t i = 0; array && i < l.mainArguments.size(); ++i) {
    jstring s = env->NewStringUTF(l.mainArguments[i].c_str());
    if (!s) {
      array = nullptr;
      break;
    }
    env->SetObjectArrayElement(array, static_cast<jsize>(i), s);
    env->DeleteLocalRef(s);
  }
  if (!array) {
    reportException(l, env, "Creating Arguments for main method");
    event(l, kEventError, 513, "The arguments of main could not be built");
    return failed();
  }
  env->CallStaticVoidMethod(entry, main, array);
  if (env->ExceptionCheck()) {
    reportException(l, env, "Calling main method");
    return failed();
  }
  jmethodID check = env->GetStaticMethodID(entry, "checkMain", "()V");
  if (!check) {
    reportException(l, env, "Finding method to check startup");
    event(l, kEventError, 516, "Method not found: checkMain");
    return failed();
  }
  env->CallStaticVoidMethod(entry, check);
  if (env->ExceptionCheck()) {
    reportException(l, env, "Checking startup");
    return failed();
  }
  event(l, kEventInformation, 1, std::string(l.kind->displayName) + " started");
  l.started = 0;
  l.stop.wake();  // the start-up loop need not sleep out its round
  l.stop.wait(-1);
  // The thread stays attached: the machine lives until the process ends.
}

// The stop routine (Ctrl+C, Ctrl+Break, SIGTERM, the service's STOP).
void stopLaunch(Launch& l) {
  std::lock_guard<std::mutex> g(l.stopLock);
  if (l.stopped) return;
  l.stopped = true;
  JavaVM* vm = l.vm;
  if (l.kind->instanceSignature && vm) {
    JNIEnv* env = nullptr;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
      event(l, kEventError, 514, "The stop could not attach to the Java virtual machine");
    } else {
      jclass entry = env->FindClass(l.kind->entryClass);
      jmethodID getInstance = entry ? env->GetStaticMethodID(entry, "getInstance", l.kind->instanceSignature) : nullptr;
      if (!entry) {
        env->ExceptionClear();
        event(l, kEventError, 515, std::string("Class not found: ") + l.kind->entryClass);
      } else if (!getInstance) {
        env->ExceptionClear();
        event(l, kEventError, 516, "Method not found: getInstance");
      } else {
        jobject instance = env->CallStaticObjectMethod(entry, getInstance);
        if (env->ExceptionCheck()) env->ExceptionClear();
        if (!instance) {
          event(l, kEventError, 529, "getInstance returned nothing");
        } else {
          jclass cls = env->GetObjectClass(instance);
          jmethodID shutdown = env->GetMethodID(cls, "shutdown", "()V");
          if (!shutdown) {
            env->ExceptionClear();
            event(l, kEventError, 516, "Method not found: shutdown");
          } else {
            env->CallVoidMethod(instance, shutdown);
            if (env->ExceptionCheck()) env->ExceptionClear();
          }
          env->DeleteLocalRef(cls);
          env->DeleteLocalRef(instance);
        }
      }
      if (entry) env->DeleteLocalRef(entry);
      vm->DetachCurrentThread();
    }
  }
  l.systemProperties.clear();
  l.mainArguments.clear();
  event(l, kEventInformation, 2, std::string(l.kind->displayName) + " stopped");
  l.stop.set();
}

// Signals: blocked in every thread from the start, taken by one thread
// that only runs the stop routine. In service mode SIGTERM is the STOP
// control, which waits while the service starts.
class SignalThread {
 public:
  SignalThread(Launch& l, bool service) : m_launch(l) {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGTERM);
    sigaddset(&m_set, SIGUSR2);  // our own wake-up at the end
    if (!service) {
      sigaddset(&m_set, SIGINT);
      sigaddset(&m_set, SIGQUIT);
    }
    pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    m_thread = std::thread([this, service] {
      for (;;) {
        int sig = 0;
        if (sigwait(&m_set, &sig) != 0) continue;
        if (sig == SIGUSR2 && m_done) return;
        if (sig == SIGUSR2) continue;
        if (service) {
          if (!svcWaitPastStart()) continue;
          svcReport(SvcState::StopPending, 0, 3000);
        }
        stopLaunch(m_launch);
      }
    });
  }
  ~SignalThread() {
    m_done = true;
    pthread_kill(m_thread.native_handle(), SIGUSR2);
    m_thread.join();
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

 private:
  Launch& m_launch;
  sigset_t m_set, m_old;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// Event source registration: the keys the event log's readers look up.
void registerEventSource(const LauncherKind& kind) {
  std::string key = std::string("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + kind.displayName;
  HKEY h = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h,
                     &disposition) != ERROR_SUCCESS) {
    return;  // not the superuser: the texts are built in, nothing fails to load
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  DWORD types = 7;
  RegSetValueEx(h, "EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                static_cast<DWORD>(path.size() + 1));
  RegSetValueEx(h, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
  RegCloseKey(h);
}

// Run: service main, console and normal modes. True when it succeeded.
bool run(const std::shared_ptr<Launch>& launch, const std::vector<std::string>& arguments) {
  Launch& l = *launch;
  registerEventSource(*l.kind);
  if (!svcReport(SvcState::StartPending, 0, 3000)) {
    event(l, kEventError, 519, std::string(l.kind->displayName) + ": the service status could not be set: " +
                                   std::strerror(ENOTCONN));
    return false;
  }
  l.arguments = arguments;
  std::string classPath, library;
  bool classPathGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (isJavaOption(a)) {
      l.systemProperties.push_back("-D" + a.substr(2));
    } else if (startsWithOption(a, "classpath") && i + 1 < arguments.size()) {
      classPath = arguments[++i];
      classPathGiven = true;
    } else if (startsWithOption(a, "dlljava") && i + 1 < arguments.size()) {
      library = arguments[++i];
    }
  }
  l.mainArguments.push_back(l.console ? "-c" : "-n");
  l.mainArguments.insert(l.mainArguments.end(), arguments.begin(), arguments.end());
  l.runtime = chooseRuntime(classPath, classPathGiven, library);
  void* lib = l.runtime.found ? dlopen(l.runtime.library.c_str(), RTLD_NOW | RTLD_GLOBAL) : nullptr;
  l.create = lib ? reinterpret_cast<CreateJavaVM>(dlsym(lib, "JNI_CreateJavaVM")) : nullptr;
  if (!l.create) {
    event(l, kEventError, 528, "The Java virtual machine library could not be loaded: " + l.runtime.library);
    if (lib) dlclose(lib);
    return false;
  }
  // Detached, holding the launch: it leaves its wait on the stop event once
  // the launch is over.
  std::thread(machineThread, launch).detach();
  bool passed = false;
  for (int round = 0; round < hooks().startRounds; ++round) {
    if (l.started == 0) {
      passed = true;
      break;
    }
    if (!svcReport(SvcState::StartPending, 0, 6000)) break;
    if (l.stop.waitOr(hooks().roundMs, [&l] { return l.started == 0; })) break;
  }
  if (!passed && l.started == 0 && !l.stop.wait(0)) passed = true;
  if (passed && svcReport(SvcState::Running, 0, 0)) l.stop.wait(-1);
  // The library stays mapped: the machine's threads run in it until the process ends.
  return passed;
}

bool isOption(const char* arg, char letter) {
  return (arg[0] == '-' || arg[0] == '/') && std::tolower(static_cast<unsigned char>(arg[1])) == letter &&
         arg[2] == '\0';
}

int printUsage(const LauncherKind& kind) {
  std::fputs(usage(kind).c_str(), stdout);
  return 0;
}

int unrecognized(const LauncherKind& kind, const char* arg) {
  std::printf("\nUnrecognized option: %s\n", arg);
  return printUsage(kind);
}

// Console or normal mode: "Running ...", signals, the run.
int runInConsole(const LauncherKind& kind, bool console, const std::vector<std::string>& arguments) {
  auto launch = std::make_shared<Launch>();
  launch->kind = &kind;
  launch->console = console;
  svcSetServiceMode(false);
  std::printf("Running %s.\n", kind.displayName);
  std::fflush(stdout);
  SignalThread signals(*launch, false);
  run(launch, arguments);
  return 0;
}

// Service main: the trace file, the handler, START_PENDING, the
// parameters, the run, STOPPED.
int serviceMain(const LauncherKind& kind, const std::vector<std::string>* commandLine) {
  auto launch = std::make_shared<Launch>();
  Launch& l = *launch;
  l.kind = &kind;
  svcSetServiceMode(true);
  // The launcher's tracing is off: the file stays empty.
  FILE* trace = std::fopen("talvoservertrace.txt", "a");
  if (trace) std::setvbuf(trace, nullptr, _IONBF, 0);
  SignalThread signals(l, true);
  bool ok = false;
  if (!svcReport(SvcState::StartPending, 0, 3000)) {
    event(l, kEventError, 519, std::string(kind.displayName) + ": the service status could not be set: " +
                                   std::strerror(ENOTCONN));
  } else {
    std::vector<std::string> arguments = commandLine ? *commandLine : svcParameters();
    ok = run(launch, arguments);
  }
  svcReport(SvcState::Stopped, ok ? 0 : 1062, 0);
  if (trace) std::fclose(trace);
  return ok ? 0 : 1;
}

}  // namespace

JavaRuntime chooseRuntime(const std::string& classPathArg, bool classPathGiven, const std::string& libraryArg) {
  JavaRuntime r;
  std::string home, library;
  bool fromRegistry = registryRuntime(home, library);
  if (!fromRegistry) {
    const char* javaHome = std::getenv("JAVA_HOME");
    std::vector<std::string> homes;
    if (javaHome && *javaHome) homes.push_back(javaHome);
    homes.insert(homes.end(), hooks().javaHomes.begin(), hooks().javaHomes.end());
    for (const std::string& h : homes) {
      if (isFile(h + "/lib/server/libjvm.so")) {
        home = h;
        library = h + "/lib/server/libjvm.so";
        break;
      }
    }
  }
  if (classPathGiven && classPathArg.find("rt.jar") != std::string::npos) {
    r.classPath = classPathArg;
  } else if (!home.empty()) {
    r.classPath = home + "/lib/rt.jar" + (classPathGiven ? ":" + classPathArg : "");
  } else {
    r.classPath = classPathArg;
  }
  r.library = libraryArg.empty() ? library : libraryArg;
  r.found = !r.library.empty();
  return r;
}

std::vector<std::string> jvmOptions(const std::vector<std::string>& arguments, const std::string& classPath) {
  std::vector<std::string> options;
  for (const std::string& a : arguments) {
    if (isJavaOption(a)) options.push_back("-D" + a.substr(2));
  }
  std::string path = classPath;
  size_t first = path.find('"');
  if (first != std::string::npos) {
    size_t second = path.find('"', first + 1);
    path = path.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  }
  options.push_back("-Djava.class.path=" + path);
  options.push_back("-Xrs");
  return options;
}

int launcherMain(const LauncherKind& kind, int argc, char** argv) {
  std::vector<std::string> rest;
  for (int i = 2; i < argc; ++i) rest.push_back(argv[i]);
  bool server = kind.serviceName != nullptr;
  if (argc < 2) {
    if (!server) return printUsage(kind);
    if (!svcHasNotifySocket()) {
      Launch l;
      l.kind = &kind;
      event(l, kEventError, 521,
            std::string("The service control dispatcher could not start: ") + std::strerror(ENOTCONN) +
                " (NOTIFY_SOCKET is not set)");
      return 0;
    }
    return serviceMain(kind, nullptr);
  }
  const char* first = argv[1];
  if (isOption(first, '?')) return printUsage(kind);
  if (isOption(first, 'c')) return runInConsole(kind, true, rest);
  if (!server && isOption(first, 'n')) return runInConsole(kind, false, rest);
  if (server && isOption(first, 'i')) return svcInstall(kind, rest);
  if (server && isOption(first, 'r')) return svcRemove(kind);
  if (server && isOption(first, 's')) {
    // Outside the service manager: the first status report fails (519).
    std::vector<std::string> all;
    for (int i = 1; i < argc; ++i) all.push_back(argv[i]);
    unsetenv("NOTIFY_SOCKET");
    serviceMain(kind, &all);
    return 0;
  }
  return unrecognized(kind, first);
}

}  // namespace talvo_launcher
