// "skarvel Install" and "UnInstall" into a temporary unit folder, with a
// recording stand-in for systemctl.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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
