#include "skarvel/tools/testing/fakeprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "skarvel/startupproc.h"

extern char** environ;

namespace skt {

FakeProcess::FakeProcess(const std::string& ipcDir, const std::string& section, int port, int startPort,
                         const std::string& description, unsigned mode) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CORVANE_IPCDIR=", 15) != 0) env.emplace_back(*e);
  env.push_back("CORVANE_IPCDIR=" + ipcDir);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {SKARVEL_STANDIN, section, std::to_string(port), std::to_string(startPort),
                                   description, std::to_string(mode)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, SKARVEL_STANDIN, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // "registered N" once the entry is written.
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  char c;
  while (pid_ > 0 && poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (line.rfind("registered ", 0) == 0) entry_ = std::atoi(line.c_str() + 11);
}

FakeProcess::~FakeProcess() { kill(); }

void FakeProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool RenameListEntry(const std::string& ipcDir, int entry, const std::string& section) {
  const std::string path = ipcDir + "/SKARVELMASTERINFOMEM_456_V5";
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || entry < 0 || entry >= 16) {
    if (fd >= 0) close(fd);
    return false;
  }
  MasterBlock master{};
  bool ok = pread(fd, &master, sizeof master, 0) == static_cast<ssize_t>(sizeof master);
  if (ok) {
    std::snprintf(master.Entries[entry].Section, sizeof master.Entries[entry].Section, "%s", section.c_str());
    ok = pwrite(fd, &master, sizeof master, 0) == static_cast<ssize_t>(sizeof master);
  }
  close(fd);
  return ok;
}

}  // namespace skt
