#include "talvo/java/tests/install.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "server/comm/tests/e2e/e2e_server.h"
#include "talvo/jni/talvotext.h"
#include "talvo/jni/tests/jvmtest.h"

extern char** environ;

namespace talvo_install {

namespace fs = std::filesystem;

const char kTestJvmOptions[] = "-Xmx128m -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -Xss512k";

std::string utf8(const TalvoWChar* text) { return text ? talvo_text::utf8(text) : "<null>"; }

std::u16string wide(const std::string& text) { return talvo_text::utf16(text); }

Installation::Installation() : dir(talvo_test::makeTempDir()), port(e2e::FreeLoopbackPort()) {
  for (const char* sub : {"bin", "LOG", "pam", "registry", "etc"}) fs::create_directories(dir + "/" + sub);
  fs::copy(TALVO_SUPPORT_DIR, dir + "/support", fs::copy_options::recursive);
  fs::remove(dir + "/support/corvane.ini");
  fs::create_symlink(TALVO_CORVANED, dir + "/bin/corvaned");
  fs::create_symlink(TALVO_AGENT, dir + "/bin/talvoagent");
  // The service's logins: root with the password "secret", checked by a script of the test.
  talvo_test::writeFile(dir + "/pam/check", "#!/bin/sh\npw=$(tr -d '\\000')\n[ \"$pw\" = secret ]\n");
  chmod((dir + "/pam/check").c_str(), 0700);
  talvo_test::writeFile(dir + "/pam/corvane-talvo", "auth required pam_exec.so expose_authtok quiet " + dir +
                                                        "/pam/check\naccount required pam_permit.so\n");
}

Installation::~Installation() {
  if (server > 0) stopServer();
  talvo_test::removeTree(dir);
}

std::vector<std::string> Installation::serverArguments() const {
  return {"-Jtalvoserver_dir=" + dir, "-Jtalvo.port=" + std::to_string(port), "-Jtalvo.pam.confdir=" + dir + "/pam",
          "-Jjava.library.path=" + std::string(TALVO_UTIL_DIR), "-classpath", TALVO_SERVER_JAR};
}

std::vector<std::string> Installation::serverEnvironment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("CORVANE_REGISTRY=", 0) != 0 && v.rfind("NOTIFY_SOCKET=", 0) != 0 &&
        v.rfind("JAVA_TOOL_OPTIONS=", 0) != 0) {
      env.push_back(v);
    }
  }
  env.push_back("CORVANE_REGISTRY=" + dir + "/registry");
  // Small JVMs for tests: quicker to start, and a heap LeakSanitizer scans fast at their exit.
  env.push_back("JAVA_TOOL_OPTIONS=" + std::string(kTestJvmOptions));
  return env;
}

namespace {

// Spawns the program with its output in <dir>/server.out; waits until the
// service's log says it started.
bool spawnAndWait(const std::string& dir, pid_t& server, std::vector<std::string> args, std::vector<std::string> env) {
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = dir + "/server.out";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  for (int i = 0; i < 1500; ++i) {
    if (talvo_test::readFile(dir + "/log/system.log").find("Service started") != std::string::npos) return true;
    int status = 0;
    if (waitpid(server, &status, WNOHANG) == server) {
      server = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

bool Installation::startServer() {
  std::vector<std::string> args = {TALVO_SERVER, "-c"};
  for (const std::string& a : serverArguments()) args.push_back(a);
  return spawnAndWait(dir, server, args, serverEnvironment());
}

bool Installation::startService(const std::string& notify) {
  std::vector<std::string> env = serverEnvironment();
  env.push_back("NOTIFY_SOCKET=" + notify);
  return spawnAndWait(dir, server, {TALVO_SERVER}, env);
}

int Installation::stopServer() {
  if (server <= 0) return -1;
  kill(server, SIGINT);
  return waitServer();
}

int Installation::waitServer() {
  if (server <= 0) return -1;
  int status = 0;
  for (int i = 0; i < 3000; ++i) {
    if (waitpid(server, &status, WNOHANG) == server) {
      server = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(server, SIGKILL);
  waitpid(server, &status, 0);
  server = -1;
  return -1;
}

std::string Installation::serverOutput() const { return talvo_test::readFile(dir + "/server.out"); }

void Installation::initializeClient() const {
  setenv("JAVA_TOOL_OPTIONS", kTestJvmOptions, 0);
  CTalvo::initialize(TALVO_LIBJVM, TALVO_CLIENT_JAR, dir.c_str(), dir.c_str(), "true");
}

std::string Installation::seedDatabase(const std::string& name) const {
  e2e::ServerFolder folder;  // a copy of the engine's seed database
  std::string path = dir + "/" + name;
  fs::copy(folder.path() + "/corvane", path, fs::copy_options::recursive);
  return path;
}

}  // namespace talvo_install
