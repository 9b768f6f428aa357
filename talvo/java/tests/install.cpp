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
#include "talvo/jni/tests/jvmtest.h"

extern char** environ;

namespace talvo_install {

namespace fs = std::filesystem;

std::string utf8(const TalvoWChar* text) {
  if (!text) return "<null>";
  size_t n = 0;
  while (text[n]) ++n;
  std::string out(n * 4 + 1, '\0');
  jSafeCopy(out.data(), text, static_cast<int>(out.size()));
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::u16string wide(const std::string& text) {
  TalvoWChar* w = jGetWCopy(text.c_str());
  std::u16string out(w);
  jFreeCopy(w);
  return out;
}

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

bool Installation::startServer() {
  std::vector<std::string> args = {TALVO_SERVER,
                                   "-c",
                                   "-Jtalvoserver_dir=" + dir,
                                   "-Jtalvo.port=" + std::to_string(port),
                                   "-Jtalvo.pam.confdir=" + dir + "/pam",
                                   "-Jjava.library.path=" + std::string(TALVO_UTIL_DIR),
                                   "-classpath",
                                   TALVO_SERVER_JAR};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("CORVANE_REGISTRY=", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("CORVANE_REGISTRY=" + dir + "/registry");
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

int Installation::stopServer() {
  if (server <= 0) return -1;
  kill(server, SIGINT);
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
  CTalvo::initialize(TALVO_LIBJVM, TALVO_CLIENT_JAR, dir.c_str(), dir.c_str(), "true");
}

std::string Installation::seedDatabase(const std::string& name) const {
  e2e::ServerFolder folder;  // a copy of the engine's seed database
  std::string path = dir + "/" + name;
  fs::copy(folder.path() + "/corvane", path, fs::copy_options::recursive);
  return path;
}

}  // namespace talvo_install
