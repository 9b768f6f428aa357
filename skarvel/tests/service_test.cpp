// "skarvel Install" and "UnInstall" into a temporary unit folder, with a
// recording stand-in for systemctl.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

class ServiceInstall : public testing::Test {
 protected:
  std::string dir_;
  void SetUp() override {
    char tmpl[] = "/tmp/skarvel-unit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/systemctl") << "#!/bin/sh\necho \"$*\" >> " << dir_ << "/calls\n";
    chmod((dir_ + "/systemctl").c_str(), 0700);
    mkdir((dir_ + "/support").c_str(), 0700);
    std::ofstream(dir_ + "/support/corvane.ini") << "[SKARVEL A]\nPORT=1\n[SKARVELAGENT]\n[Connection X]\n";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  int run(const std::vector<std::string>& args, std::string* out, const std::string& input = "") {
    return e2e::RunProgram(SKARVEL_PATH, args, input,
                           {"SKARVEL_UNIT_DIR=" + dir_, "SKARVEL_SYSTEMCTL=" + dir_ + "/systemctl",
                            "CORVANE=SUPPORT:" + dir_ + "/support PORT:5000", "CORVANE_IPCDIR=" + dir_ + "/ipc"},
                           out, 30);
  }
  std::string calls() const { return e2e::ReadText(dir_ + "/calls"); }
  std::string unit() const { return e2e::ReadText(dir_ + "/skarvel.service"); }
};

TEST_F(ServiceInstall, TheUnitIsWrittenAndEnabled) {
  std::string out;
  EXPECT_EQ(run({"Install", "automatic", "no", "skarusr"}, &out), 0) << out;
  EXPECT_TRUE(skh::Has(out, " ==-       Installed!      -==")) << out;
  EXPECT_FALSE(skh::Has(out, "Startup (")) << "nothing asked: " << out;
  const std::string expected = "[Unit]\nDescription=Skarvel service\nAfter=network.target\n\n[Service]\nType=notify\n"
                               "ExecStart=" SKARVEL_PATH "\nExecReload=/bin/kill -HUP $MAINPID\nKillMode=mixed\n"
                               "TimeoutStopSec=30\n"
                               "Environment=\"CORVANE=SUPPORT:" + dir_ + "/support PORT:5000\"\n"
                               "Environment=\"CORVANE_IPCDIR=" + dir_ + "/ipc\"\nUser=skarusr\n\n"
                               "[Install]\nWantedBy=multi-user.target\n";
  EXPECT_EQ(unit(), expected);
  EXPECT_EQ(calls(), "daemon-reload\nenable skarvel\n");
  EXPECT_EQ(run({"Install", "manual", "yes"}, &out), 5) << "already installed";
  EXPECT_TRUE(skh::Has(out, "Already Installed")) << out;
  EXPECT_EQ(run({"UnInstall"}, &out), 0) << out;
  EXPECT_TRUE(skh::Has(out, " ==-      UnInstalled!     -==")) << out;
  EXPECT_EQ(calls(), "daemon-reload\nenable skarvel\ndisable --now skarvel\ndaemon-reload\n");
  struct stat st{};
  EXPECT_NE(stat((dir_ + "/skarvel.service").c_str(), &st), 0);
  EXPECT_EQ(run({"UnInstall"}, &out), 1);
  EXPECT_TRUE(skh::Has(out, "Unable to Delete Service")) << out;
}

TEST_F(ServiceInstall, AnswersAreAskedAndRefusalsWriteNothing) {
  std::string out;
  EXPECT_EQ(run({"Install", "automatic", "no", "skarusr", ".", "secret"}, &out), 10) << out;
  EXPECT_TRUE(skh::Has(out, "Invalid Parameter! code 87")) << out;
  EXPECT_EQ(run({"Install", "automatic", "no", "skarusr", "CORP"}, &out), 4) << out;
  EXPECT_TRUE(skh::Has(out, "User Account Specified is Invalid")) << out;
  EXPECT_EQ(unit(), "");
  EXPECT_EQ(calls(), "");
  // Asked on the console: manual start, the system account; no enable.
  EXPECT_EQ(run({"Install"}, &out, "manual\nyes\n"), 0) << out;
  EXPECT_TRUE(skh::Has(out, " Startup ( [automatic] or manual ): ")) << out;
  EXPECT_TRUE(skh::Has(out, " Use system account ( [no] or yes ): ")) << out;
  EXPECT_FALSE(skh::Has(unit(), "User=")) << unit();
  EXPECT_EQ(calls(), "daemon-reload\n");
}

}  // namespace

namespace {

// The start-up service as systemd starts it (a test NOTIFY_SOCKET): two
// auto-start sections, one restarted when it ends, readiness, a reload, the
// start of a section on request, the stop.
class StartupService : public testing::Test {
 protected:
  skh::Site site_{skh::Engine::None};
  std::string notify_, log_;
  int sock_ = -1;
  int port_ = 0;
  void SetUp() override {
    notify_ = site_.path() + "/notify";
    log_ = site_.path() + "/sections";
    sock_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", notify_.c_str());
    ASSERT_EQ(bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval t{30, 0};
    setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    port_ = e2e::FreeLoopbackPort();
  }
  void TearDown() override { close(sock_); }
  void ini(const std::string& sections) {
    site_.writeIni("[SERVICESKARVEL]\nPORT=" + std::to_string(port_) + "\nBINDTOADAPTERS=127.0.0.1\n\n" + sections);
  }
  static std::string section(const std::string& name, bool autoStart, bool autoRestart) {
    return "[SKARVEL " + name + "]\nAUTOSTARTUP=" + (autoStart ? "TRUE" : "FALSE") +
           "\nAUTORESTART=" + (autoRestart ? "TRUE" : "FALSE") + "\nALTERNATIVEEXEC=" SKARVEL_SECTION_STANDIN "\n\n";
  }
  std::string notified() {
    char b[256];
    ssize_t n = recv(sock_, b, sizeof b, 0);
    return n > 0 ? std::string(b, static_cast<size_t>(n)) : "";
  }
  std::string sections() const { return e2e::ReadText(log_); }
  // The pid of the last start of `name` in the stand-ins' log.
  int pidOf(const std::string& name) const {
    int pid = 0;
    std::istringstream in(sections());
    std::string word, p, n;
    while (in >> word) {
      if (word == "start" && in >> p >> n && n == name) pid = std::stoi(p);
    }
    return pid;
  }
  bool waitFor(const std::function<bool()>& done) const {
    for (int i = 0; i < 100; ++i) {
      if (done()) return true;
      usleep(100 * 1000);
    }
    return false;
  }
};

TEST_F(StartupService, SectionsAreStartedKeptAndStopped) {
  ini(section("A", true, true) + section("B", true, false) + section("C", false, false));
  skh::Manager service(site_, {}, {"NOTIFY_SOCKET=" + notify_, "SECTION_STANDIN_LOG=" + log_});
  EXPECT_EQ(notified(), "READY=1");
  ASSERT_TRUE(waitFor([&] { return pidOf("A") && pidOf("B"); })) << sections() << service.errors();
  EXPECT_TRUE(skh::Has(service.errors(), "O1105I Startup of Skarvel/SkarAgnt with section named A"));
  EXPECT_TRUE(skh::Has(service.errors(), "O1108W Found new section C that is not AutoStartup"));
  // A restarts at once when it ends; B only at the next reload.
  const int a = pidOf("A"), b = pidOf("B");
  kill(a, SIGKILL);
  kill(b, SIGKILL);
  EXPECT_TRUE(waitFor([&] { return pidOf("A") != a; })) << sections();
  usleep(300 * 1000);
  EXPECT_EQ(pidOf("B"), b);
  // The reload: B restarted (O1106W); A no longer auto-start: stopped.
  ini(section("A", false, true) + section("B", true, false));
  service.signal(SIGHUP);
  EXPECT_TRUE(waitFor([&] { return pidOf("B") != b; })) << sections() << service.errors();
  EXPECT_TRUE(skh::Has(service.errors(), "O1106W The process (pid=")) << service.errors();
  const int a2 = pidOf("A");
  EXPECT_TRUE(waitFor([&] { return skh::Has(sections(), "stop " + std::to_string(a2)); })) << sections();
  service.signal(SIGTERM);
  EXPECT_EQ(service.wait(30), 0);
  EXPECT_TRUE(skh::Has(sections(), "stop " + std::to_string(pidOf("B")))) << sections();
  EXPECT_EQ(notified(), "STOPPING=1");
}

}  // namespace
