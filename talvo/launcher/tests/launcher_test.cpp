// The launchers: command lines and usage texts through the real programs,
// the console run and its stop, the service run against a notify socket of
// the test (systemd's protocol), install and removal, the Java runtime.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "talvo/jni/tests/jvmtest.h"
#include "talvo/launcher/launcher.h"

extern char** environ;

namespace {

using talvo_test::makeTempDir;
using talvo_test::readFile;
using talvo_test::removeTree;

namespace tl = talvo_launcher;

// A temporary registry and folder for each test.
struct Sandbox {
  std::string dir = makeTempDir();
  Sandbox() {
    mkdir((dir + "/registry").c_str(), 0700);
    setenv("CORVANE_REGISTRY", (dir + "/registry").c_str(), 1);
  }
  ~Sandbox() { removeTree(dir); }
};

struct Program {
  int status = -1;
  std::string out;
};

// A real program with arguments, its output collected; extra environment added.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int* outFd) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp, args;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  pid_t pid = -1;
  posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  *outFd = pipefd[0];
  return pid;
}

Program runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) {
  Program p;
  int fd = -1;
  pid_t pid = spawnProgram(argv, extraEnv, &fd);
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) p.out.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

bool waitForFile(const std::string& path, int seconds = 20) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (!readFile(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string fixtureJar() { return TALVO_LAUNCHER_FIXTURES_JAR; }

TEST(LauncherCommandLine, UsageAndUnknownOptions) {
  Sandbox box;
  std::string server = tl::usage(tl::kServer), agent = tl::usage(tl::kAgent);
  EXPECT_EQ(server.find("\nUsage:\n\ntalvoserver <options> [<-J>JavaVMArg1 <-J>JavaVMArg2...] "
                        "[-classpath \"ClassPath1;ClassPath2;...]\"\n\nOptions:\n\n-?  prints this screen\n"),
            0u);
  EXPECT_NE(server.find("-i  to install the Vorn Enterprise Service service\n"), std::string::npos);
  EXPECT_NE(server.find("talvoserver\t-i \n"), std::string::npos);
  EXPECT_EQ(agent.find("-i  to install"), std::string::npos);
  EXPECT_NE(agent.find("-c  to run Vorn Enterprise Agent as a console application for debugging\n"
                       "-n  to run in 'Normal' mode, errors are passed to the error log.\n"),
            std::string::npos);
  EXPECT_NE(agent.find("\t\t-Jjava.rmi.server.codebase=\"file:///e:/talvoserver_dir/\" \n"), std::string::npos);
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {TALVO_AGENT, {}, agent},
      {TALVO_AGENT, {"-?"}, agent},
      {TALVO_SERVER, {"/?"}, server},
      {TALVO_SERVER, {"-x"}, "\nUnrecognized option: -x\n" + server},
      {TALVO_AGENT, {"-i"}, "\nUnrecognized option: -i\n" + agent},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Program p = runProgram(argv);
    EXPECT_EQ(p.status, 0) << c.program;
    EXPECT_EQ(p.out, c.out) << c.program;
  }
}

TEST(LauncherConsole, RunsTheEntryClassAndStopsOnSigint) {
  Sandbox box;
  std::string args = box.dir + "/args", shutdown = box.dir + "/shutdown";
  int fd = -1;
  pid_t pid = spawnProgram({TALVO_SERVER, "-c", "-Jfixture.mode=pass", "-Jfixture.args=" + args,
                            "-Jfixture.shutdown=" + shutdown, "-Jx=1", "-classpath", fixtureJar()},
                           {}, &fd);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitForFile(args));
  std::string recorded = readFile(args);
  EXPECT_EQ(recorded.substr(0, recorded.find("\nx=") + 1),
            "-c\n-Jfixture.mode=pass\n-Jfixture.args=" + args + "\n-Jfixture.shutdown=" + shutdown +
                "\n-Jx=1\n-classpath\n" + fixtureJar() + "\n");
  EXPECT_NE(recorded.find("x=1\n"), std::string::npos);
  EXPECT_NE(recorded.find(" -Xrs"), std::string::npos) << recorded;
  // main has run; the check passes at once: then Ctrl+C.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGINT);
  std::string out;
  char buf[1024];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(out, "Running Vorn Enterprise Service.\n");
  EXPECT_EQ(readFile(shutdown), "shutdown\n");
}

// Events of an in-process run.
std::mutex g_eventsLock;
std::vector<std::string> g_events, g_eventIds;
void recordEvent(const char* source, int type, int id, const std::string& text) {
  std::lock_guard<std::mutex> g(g_eventsLock);
  std::string tag = (type == tl::kEventError ? "E" : "I") + std::to_string(id);
  g_eventIds.push_back(tag);
  g_events.push_back(std::string(source) + ": " + tag + " " + text);
}
void clearEvents() {
  std::lock_guard<std::mutex> g(g_eventsLock);
  g_events.clear();
  g_eventIds.clear();
}
std::string eventIds() {
  std::lock_guard<std::mutex> g(g_eventsLock);
  std::string ids;
  for (const std::string& e : g_eventIds) ids += (ids.empty() ? "" : " ") + e;
  return ids;
}
std::string allEvents() {
  std::lock_guard<std::mutex> g(g_eventsLock);
  std::string all;
  for (const std::string& e : g_events) all += e + "\n";
  return all;
}

int launch(const tl::LauncherKind& kind, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return tl::launcherMain(kind, static_cast<int>(args.size()), argv.data());
}

// The service run in a child process: its parameters from the registry.
TEST(LauncherServiceChild, Run) {
  TALVO_CHILD_ONLY();
  setenv("CORVANE_REGISTRY", std::getenv("LAUNCHER_CHILD_REGISTRY"), 1);
  tl::hooks().roundMs = 50;
  tl::hooks().eventSink = recordEvent;
  std::string params = std::string("-Jfixture.mode=") + std::getenv("LAUNCHER_CHILD_MODE") +
                       "\n-Jfixture.shutdown=" + std::getenv("LAUNCHER_CHILD_SHUTDOWN") + "\n-classpath\n" +
                       fixtureJar();
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, tl::kParametersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           &disposition),
            ERROR_SUCCESS);
  RegSetValueEx(key, tl::kParametersValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(params.c_str()),
                static_cast<DWORD>(params.size() + 1));
  RegCloseKey(key);
  int rc = launch(tl::kServer, {"talvoserver"});
  std::string mode = std::getenv("LAUNCHER_CHILD_MODE");
  EXPECT_EQ(rc, mode == "pass" ? 0 : 1);
  if (mode == "pass") EXPECT_EQ(eventIds(), "I1 I2") << allEvents();
  if (mode == "throw") {
    EXPECT_EQ(eventIds(), "E530") << allEvents();
    EXPECT_NE(allEvents().find("\"Checking startup\": start-up check failed"), std::string::npos) << allEvents();
  }
  if (mode == "wait") EXPECT_EQ(eventIds(), "") << allEvents();
}

struct ServiceRun {
  std::vector<std::string> messages;
  int status = -1;
};

ServiceRun serviceRun(const Sandbox& box, const std::string& mode, bool stop) {
  talvo_test::NotifySocket notify(box.dir);
  ServiceRun r;
  std::vector<std::string> env = {"NOTIFY_SOCKET=" + notify.path, "LAUNCHER_CHILD_MODE=" + mode,
                                  "LAUNCHER_CHILD_REGISTRY=" + box.dir + "/registry",
                                  "LAUNCHER_CHILD_SHUTDOWN=" + box.dir + "/shutdown", "TALVO_TEST_CHILD=1"};
  int fd = -1;
  pid_t pid = spawnProgram({"/proc/self/exe", "--gtest_filter=LauncherServiceChild.Run"}, env, &fd);
  for (;;) {
    std::string m = notify.next();
    r.messages.push_back(m);
    if (m == "READY=1" && stop) kill(pid, SIGTERM);
    if (m.rfind("STATUS=STOPPED", 0) == 0 || m == "<timeout>") break;
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (out.find("[  PASSED  ] 1 test.") == std::string::npos) ADD_FAILURE() << out;
  return r;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& m : v) s += m + "|";
  return s;
}

TEST(LauncherService, ReportsStartRunningAndStop) {
  if (geteuid() != 0) GTEST_SKIP() << "the machine's registry is the superuser's";
  Sandbox box;
  ServiceRun r = serviceRun(box, "pass", true);
  ASSERT_GE(r.messages.size(), 5u) << joined(r.messages);
  EXPECT_EQ(r.messages[0], "STATUS=START_PENDING checkpoint=1\nEXTEND_TIMEOUT_USEC=3000000");
  EXPECT_EQ(r.messages[1], "STATUS=START_PENDING checkpoint=2\nEXTEND_TIMEOUT_USEC=3000000");
  // Rounds of 6000 ms hints with growing check points until the check passed.
  size_t i = 2;
  for (int cp = 3; r.messages[i] != "READY=1"; ++i, ++cp) {
    EXPECT_EQ(r.messages[i], "STATUS=START_PENDING checkpoint=" + std::to_string(cp) + "\nEXTEND_TIMEOUT_USEC=6000000");
  }
  EXPECT_GE(i, 3u);
  ASSERT_EQ(r.messages.size(), i + 3) << joined(r.messages);
  EXPECT_EQ(r.messages[i + 1], "STOPPING=1");
  EXPECT_EQ(r.messages[i + 2], "STATUS=STOPPED 0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(box.dir + "/shutdown"), "shutdown\n");
}

TEST(LauncherService, AFailedStartUpCheckStopsWith1062) {
  if (geteuid() != 0) GTEST_SKIP() << "the machine's registry is the superuser's";
  for (const char* mode : {"throw", "wait"}) {
    Sandbox box;
    ServiceRun r = serviceRun(box, mode, false);
    EXPECT_EQ(r.messages.back(), "STATUS=STOPPED 1062") << mode << " " << joined(r.messages);
    EXPECT_EQ(r.status, 0) << mode;  // the child saw launcherMain end with 1
    // Waiting: all 18 rounds reported, then the failure.
    if (std::string(mode) == "wait") EXPECT_EQ(r.messages.size(), 2u + 18 + 1) << joined(r.messages);
  }
}

TEST(LauncherService, WithoutTheServiceManager) {
  Sandbox box;
  tl::hooks().eventSink = recordEvent;
  clearEvents();
  unsetenv("NOTIFY_SOCKET");
  EXPECT_EQ(launch(tl::kServer, {"talvoserver"}), 0);
  EXPECT_EQ(eventIds(), "E521");
  clearEvents();
  EXPECT_EQ(launch(tl::kServer, {"talvoserver", "-s", "-classpath", "x"}), 0);
  EXPECT_EQ(eventIds(), "E519") << allEvents();
  EXPECT_NE(allEvents().find("Vorn Enterprise Service: the service status could not be set"), std::string::npos);
  // No Java runtime anywhere: 528 (normal mode writes events).
  clearEvents();
  std::string empty = box.dir + "/nojava";
  mkdir(empty.c_str(), 0700);
  tl::hooks().javaHomes = {empty, empty};
  unsetenv("JAVA_HOME");
  EXPECT_EQ(launch(tl::kAgent, {"talvoagent", "-n", "-classpath", "x"}), 0);
  EXPECT_EQ(eventIds(), "E528") << allEvents();
}

TEST(LauncherInstall, InstallsAndRemovesTheUnit) {
  if (geteuid() != 0) GTEST_SKIP() << "the machine's registry is the superuser's";
  Sandbox box;
  std::vector<std::string> commands;
  int deactivating = 2;
  tl::hooks().unitFolder = box.dir;
  tl::hooks().pamFolder = box.dir;
  tl::hooks().removePollMs = 1;
  tl::hooks().runCommand = [&](const std::vector<std::string>& cmd, std::string& out) {
    std::string line;
    for (const std::string& c : cmd) line += (line.empty() ? "" : " ") + c;
    commands.push_back(line);
    if (cmd.size() > 1 && cmd[1] == "is-active") out = deactivating-- > 0 ? "deactivating\n" : "inactive\n";
    return 0;
  };
  talvo_test::CaptureOutput err(2);
  EXPECT_EQ(launch(tl::kServer, {"talvoserver", "-i", "-Jx=1", "-classpath", "/a:/b"}), 0);
  std::string unit = readFile(box.dir + "/CorvaneEnterpriseService.service");
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  EXPECT_EQ(unit, tl::unitText(tl::kServer, std::string(self, static_cast<size_t>(n))));
  EXPECT_NE(unit.find("Type=notify\nExecStart=" + std::string(self, static_cast<size_t>(n)) + "\n"), std::string::npos);
  EXPECT_NE(readFile(box.dir + "/corvane-talvo").find("@include common-auth\n"), std::string::npos);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, tl::kParametersKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  char value[256] = {};
  DWORD size = sizeof value, type = 0;
  RegQueryValueEx(key, tl::kParametersValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  EXPECT_STREQ(value, "-Jx=1\n-classpath\n/a:/b");
  EXPECT_EQ(commands, (std::vector<std::string>{"systemctl daemon-reload",
                                                "systemctl enable CorvaneEnterpriseService.service"}));

  commands.clear();
  EXPECT_EQ(launch(tl::kServer, {"talvoserver", "-r"}), 0);
  EXPECT_EQ(commands, (std::vector<std::string>{
                          "systemctl stop CorvaneEnterpriseService.service",
                          "systemctl is-active CorvaneEnterpriseService.service",
                          "systemctl is-active CorvaneEnterpriseService.service",
                          "systemctl is-active CorvaneEnterpriseService.service",
                          "systemctl disable CorvaneEnterpriseService.service", "systemctl daemon-reload"}));
  EXPECT_NE(access((box.dir + "/CorvaneEnterpriseService.service").c_str(), F_OK), 0);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, tl::kParametersKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(err.text(), "");

  // A unit folder that cannot be written: one line, exit 1.
  talvo_test::writeFile(box.dir + "/file", "");
  tl::hooks().unitFolder = box.dir + "/file";
  talvo_test::CaptureOutput failure(2);
  EXPECT_EQ(launch(tl::kServer, {"talvoserver", "-i"}), 1);
  EXPECT_EQ(failure.text(), "talvoserver: cannot write " + box.dir +
                                "/file/CorvaneEnterpriseService.service: Not a directory\n");
}

TEST(LauncherRuntime, ClassPathLibraryAndOptions) {
  if (geteuid() != 0) GTEST_SKIP() << "the machine's registry is the superuser's";
  Sandbox box;
  unsetenv("JAVA_HOME");
  tl::hooks().javaHomes = {};
  // Nothing anywhere: the given class path as it is, no library.
  tl::JavaRuntime none = tl::chooseRuntime("/a:/b", true, "");
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.classPath, "/a:/b");
  // JAVA_HOME: its libjvm and rt.jar.
  setenv("JAVA_HOME", TALVO_TEST_JDK_HOME, 1);
  tl::JavaRuntime home = tl::chooseRuntime("", false, "");
  EXPECT_EQ(home.library, std::string(TALVO_TEST_JDK_HOME) + "/lib/server/libjvm.so");
  EXPECT_EQ(home.classPath, std::string(TALVO_TEST_JDK_HOME) + "/lib/rt.jar");
  unsetenv("JAVA_HOME");
  // The registry's JavaSoft entry first.
  HKEY key = nullptr, version = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\JavaSoft\\Java Runtime Environment", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  RegSetValueEx(key, "CurrentVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>("17"), 3);
  RegCreateKeyEx(key, "17", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &version, &disposition);
  RegSetValueEx(version, "JavaHome", 0, REG_SZ, reinterpret_cast<const BYTE*>("/opt/jre"), 9);
  RegSetValueEx(version, "RuntimeLib", 0, REG_SZ, reinterpret_cast<const BYTE*>("/opt/jre/libjvm.so"), 19);
  RegCloseKey(version);
  RegCloseKey(key);
  tl::JavaRuntime reg = tl::chooseRuntime("/a:/b", true, "");
  EXPECT_EQ(reg.classPath, "/opt/jre/lib/rt.jar:/a:/b");
  EXPECT_EQ(reg.library, "/opt/jre/libjvm.so");
  EXPECT_EQ(tl::chooseRuntime("/x/rt.jar:/a", true, "/my/libjvm.so").classPath, "/x/rt.jar:/a");
  EXPECT_EQ(tl::chooseRuntime("", true, "/my/libjvm.so").library, "/my/libjvm.so");
  EXPECT_EQ(tl::jvmOptions({"-Jx=1", "-classpath", "/a:/b", "/jY=2", "-c"}, reg.classPath),
            (std::vector<std::string>{"-Dx=1", "-DY=2", "-Djava.class.path=/opt/jre/lib/rt.jar:/a:/b", "-Xrs"}));
  EXPECT_EQ(tl::jvmOptions({}, "x\".:/a\"y"), (std::vector<std::string>{"-Djava.class.path=.:/a", "-Xrs"}));
}

}  // namespace
