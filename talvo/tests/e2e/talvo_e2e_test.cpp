// Remote administration as an administrator meets it on Linux: talvoserver
// installed and run as a service (a notify socket of the test speaking
// systemd's protocol), talvoctl administering a real corvaned through it,
// a second talvoctl watching the events, the remote browse dialog over the
// service's folders, the service stopped and removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "reports/corvbrowse/browseform.h"
#include "reports/corvbrowse/talvofileservice.h"
#include "reports/corvbrowse/testing/recordingui.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "talvo/java/tests/install.h"
#include "talvo/jni/tests/jvmtest.h"
#include "talvo/launcher/launcher.h"
#include "talvo/tools/talvoctl.h"

extern char** environ;

namespace {

using talvo_test::readFile;
namespace tl = talvo_launcher;

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& m : v) s += m + "|";
  return s;
}

// The real talvoctl program in the background, its output in a file.
struct Watcher {
  pid_t pid = -1;
  std::string out;
  Watcher(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& file)
      : out(file) {
    std::vector<std::string> all = {TALVOCTL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    std::vector<std::string> e = env;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& x : e) envp.push_back(x.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  bool waitFor(const std::string& text, int seconds = 20) const {
    for (int i = 0; i < seconds * 50; ++i) {
      if (readFile(out).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~Watcher() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
};

TEST(TalvoE2e, AnAdministratorRunsTheServiceAndAnEngineThroughIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the service, its PAM check and the machine's registry are the superuser's";
  talvo_install::Installation install;
  setenv("CORVANE_REGISTRY", (install.dir + "/registry").c_str(), 1);
  std::vector<std::string> systemctl;
  tl::hooks().unitFolder = install.dir + "/etc";
  tl::hooks().pamFolder = install.dir + "/etc";
  tl::hooks().removePollMs = 1;
  tl::hooks().runCommand = [&](const std::vector<std::string>& cmd, std::string& out) {
    std::string line;
    for (const std::string& c : cmd) line += (line.empty() ? "" : " ") + c;
    systemctl.push_back(line);
    if (cmd.size() > 1 && cmd[1] == "is-active") out = "inactive\n";
    return 0;
  };

  // 1. Installed: the unit and the parameters written, nothing printed, exit 0.
  {
    std::vector<std::string> args = {"talvoserver", "-i"};
    for (const std::string& a : install.serverArguments()) args.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    talvo_test::CaptureOutput out(1);
    talvo_test::CaptureOutput err(2);
    EXPECT_EQ(tl::launcherMain(tl::kServer, static_cast<int>(argv.size()), argv.data()), 0);
    EXPECT_EQ(out.text() + err.text(), "");
  }
  EXPECT_NE(readFile(install.dir + "/etc/CorvaneEnterpriseService.service").find("Type=notify"), std::string::npos);
  EXPECT_EQ(joined(systemctl), "systemctl daemon-reload|systemctl enable CorvaneEnterpriseService.service|");

  // 2. The service starts: START_PENDING, READY; no agent's JVM yet.
  talvo_test::NotifySocket notify(install.dir);
  ASSERT_TRUE(install.startService(notify.path)) << install.serverOutput();
  std::vector<std::string> start = notify.until("READY=1");
  EXPECT_EQ(start.front(), "STATUS=START_PENDING checkpoint=1\nEXTEND_TIMEOUT_USEC=3000000");
  EXPECT_EQ(start.back(), "READY=1") << joined(start);
  EXPECT_EQ(readFile(install.dir + "/log/system.log").find("Agent of"), std::string::npos);

  std::vector<std::string> common = {"-p", std::to_string(install.port), "-u", "root", "--jvm", TALVO_LIBJVM,
                                     "--classpath", TALVO_CLIENT_JAR, "--home", install.dir};
  setenv("TALVO_PASSWORD", "secret", 1);
  setenv("JAVA_TOOL_OPTIONS", "-Xmx128m -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -Xss512k", 1);
  talvo_test::JvmThread console;
  auto ctl = [&](std::vector<std::string> args, std::string* err = nullptr) {
    std::vector<std::string> all = common;
    all.insert(all.end(), args.begin(), args.end());
    std::string out, e;
    int rc = -1;
    console.run([&] { rc = talvoctl::talvoctlMain(all, out, e); });
    if (err) *err = e;
    return std::to_string(rc) + ":" + out + e;
  };

  // 3. The version, no databases; a database and an instance that serves SQL.
  EXPECT_EQ(ctl({"version"}), "0:compatible\n");
  EXPECT_EQ(ctl({"databases"}), "0:");
  // 4. A second client watches as this one works.
  std::vector<std::string> env = install.serverEnvironment();
  env.push_back("TALVO_PASSWORD=secret");
  std::vector<std::string> watchArgs = common;
  watchArgs.push_back("watch");
  Watcher watch(watchArgs, env, install.dir + "/watch.out");
  ASSERT_TRUE(watch.waitFor("watching\n")) << readFile(watch.out);
  std::string files = install.seedDatabase("data/d1");
  EXPECT_EQ(ctl({"create-db", "d1", files}), "0:");
  int port = e2e::FreeLoopbackPort();
  EXPECT_EQ(ctl({"create-view", "d1", "v1", std::to_string(port)}), "0:");
  EXPECT_EQ(ctl({"databases"}), "0:d1\t" + files + "\tok\n");
  EXPECT_EQ(ctl({"start", "d1", "v1"}), "0:");
  EXPECT_EQ(ctl({"views", "d1"}), "0:v1\t" + std::to_string(port) + "\trunning\n");
  std::string sql;
  EXPECT_EQ(e2e::RunProgram(TALVO_CORVISQL, {"-b0", "V1", "d1", "dba/"},
                            "create table t (k integer);\ninsert into t values (1);\nselect k from t;\n.exit\n",
                            {"CORVANE=SUPPORT:" + install.dir + "/support"}, &sql, 60),
            0)
      << sql;
  EXPECT_TRUE(watch.waitFor("modify 1 handle ")) << readFile(watch.out);
  EXPECT_TRUE(watch.waitFor("notify 1 handle ")) << readFile(watch.out);

  // 5. The last five records of the log, newest last.
  std::string log = ctl({"log", "5"});
  EXPECT_EQ(log.substr(0, 2), "0:");
  int lines = 0;
  for (char ch : log) lines += ch == '\n';
  EXPECT_EQ(lines, 5) << log;
  EXPECT_NE(log.find("message 133 "), std::string::npos) << log;
  EXPECT_NE(log.rfind("root Instance v1 of d1 started on port " + std::to_string(port) + "\n"), std::string::npos) << log;

  // 6. A file of the service's machine; one outside the roots is refused.
  talvo_test::writeFile(install.dir + "/etc/settings.txt", "key=value\n");
  EXPECT_EQ(ctl({"cat", install.dir + "/etc/settings.txt"}), "0:key=value\n");
  EXPECT_EQ(ctl({"cat", "/etc/passwd"}), "1:talvoctl: 4: path not allowed (/etc/passwd)\n");

  // 6b. The remote browse dialog over the service's folders: it lists a
  // folder, shows the service's refusal of one outside the roots and stays,
  // then takes a file of the folder.
  std::vector<std::string> listed, boxes;
  std::string browseError;
  int32_t browseResult = -1;
  std::u16string browseDir, browseFile;
  console.run([&] {
    try {
      std::unique_ptr<CTalvo> client(CTalvo::create());
      JavaString encrypted = client->encryptPassword(u"secret");
      client->connect(u"", u"root", encrypted.GetBuffer(), u"localhost", install.port);
      std::unique_ptr<CDirectoryManager> dirs(client->getDirectoryManager());
      browse_testing::RecordingUi ui;
      BrowseState& st = BrowseStateOfThread();
      st.Service = ComPtr<RemoteFileService>(NewTalvoFileService(dirs.get()), false);
      st.DirPath = talvo_install::wide(install.dir + "/etc");
      st.Flags = cdlOFNFileMustExist;
      CBrowseForm form;
      form.Load();
      for (const BrowseListItem& item : form.listItems) listed.push_back(AfxUtf8FromUtf16(item.text + u":" + item.size));
      form.ChangeDirectory(u"/etc", -1, u"");
      form.FileNameChange(u"settings.txt");
      form.OpenClick();
      boxes = ui.boxes;
      browseResult = st.ResultCode;
      browseDir = st.DirPath;
      browseFile = st.FileName;
      BrowseResetThreadState();
      client->disconnect();
    } catch (const CTalvoError& e) {
      browseError = std::to_string(e.getErrorCode());
    }
  });
  EXPECT_EQ(browseError, "");
  EXPECT_NE(std::find(listed.begin(), listed.end(), "settings.txt:10"), listed.end()) << joined(listed);
  EXPECT_EQ(joined(boxes), "corvbrowse|path not allowed: /etc|");
  EXPECT_EQ(browseResult, cdlOK);
  EXPECT_EQ(browseFile, u"settings.txt");
  EXPECT_EQ(AfxUtf8FromUtf16(browseDir), std::filesystem::canonical(install.dir + "/etc").string());

  // 7. The instance stops; the watcher sees it.
  EXPECT_EQ(ctl({"stop", "d1", "v1"}), "0:");
  EXPECT_EQ(ctl({"views", "d1"}), "0:v1\t" + std::to_string(port) + "\tstopped\n");
  EXPECT_TRUE(watch.waitFor("notify 2 handle ")) << readFile(watch.out);

  // 8. The first login started the user's agent, which registered.
  bool agent = false;
  for (int i = 0; i < 500 && !agent; ++i) {
    agent = readFile(install.dir + "/log/system.log").find("Agent of root registered") != std::string::npos;
    if (!agent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(agent) << readFile(install.dir + "/log/system.log");
  std::string ps;
  e2e::RunProgram("ps", {"-o", "user=,args=", "-C", "talvoagent"}, "", {}, &ps, 20);
  EXPECT_NE(ps.find("root "), std::string::npos) << ps;

  // A wrong password, and usage.
  setenv("TALVO_PASSWORD", "wrong", 1);
  EXPECT_EQ(ctl({"databases"}), "1:talvoctl: 1: Invalid user name or password\n");
  setenv("TALVO_PASSWORD", "secret", 1);
  EXPECT_EQ(ctl({"frobnicate"}).substr(0, 9), "2:Usage: ");
  EXPECT_EQ(ctl({"--help"}), "0:" + talvoctl::usage());

  // 9. SIGTERM: STOPPING, STATUS=STOPPED 0, exit 0; then -r removes the unit and the key.
  kill(install.server, SIGTERM);
  std::vector<std::string> stop = notify.until("STATUS=STOPPED");
  EXPECT_EQ(joined(stop), "STOPPING=1|STATUS=STOPPED 0|");
  EXPECT_EQ(install.waitServer(), 0);
  systemctl.clear();
  char remove[] = "talvoserver", dashR[] = "-r";
  char* removeArgs[] = {remove, dashR, nullptr};
  EXPECT_EQ(tl::launcherMain(tl::kServer, 2, removeArgs), 0);
  EXPECT_EQ(joined(systemctl), "systemctl stop CorvaneEnterpriseService.service|systemctl is-active "
                               "CorvaneEnterpriseService.service|systemctl disable CorvaneEnterpriseService.service|"
                               "systemctl daemon-reload|");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, tl::kParametersKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(access((install.dir + "/etc/CorvaneEnterpriseService.service").c_str(), F_OK), 0);
}

}  // namespace
