// The service on Linux: "skarvel Install" and "UnInstall" as a systemd unit.
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "skarvel/srvcfg.h"
#include "skarvel/startup.h"

extern char** environ;

namespace {

const char* const kFrame = " =============================\n";

std::string env(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

std::string unitPath() { return env("SKARVEL_UNIT_DIR", "/etc/systemd/system") + "/skarvel.service"; }
std::string systemctl() { return env("SKARVEL_SYSTEMCTL", "/usr/bin/systemctl"); }

// systemctl with fixed arguments, no shell: its exit status, -1 when it
// could not run.
int runSystemctl(const std::vector<std::string>& args) {
  std::vector<std::string> words{systemctl()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An answer from the command line, else asked on the console.
std::string answer(int argc, char** argv, int index, const char* question) {
  if (index < argc) return argv[index];
  std::fputs(question, stdout);
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  return line;
}

std::string quoted(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The sections the service would start: each takes up to 10 s to stop.
int sectionCount() {
  char support[260] = "";
  GetConnectionItem("NONE", "SUPPORT:%s", support);
  std::ifstream in(std::string(support) + "/corvane.ini");
  int n = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::string t;
    for (char c : line)
      if (c != ' ' && c != '\t' && c != '\r') t += c;
    if (t.size() > 8 && t[0] == '[' && !strncasecmp(t.c_str() + 1, "SKARVEL", 7) && t.find(']') != std::string::npos)
      ++n;
  }
  return n;
}

int failed(const char* text, int code, int error) {
  std::printf("\n%s %s code %i\n", kFrame, text, error);
  return code;
}

std::string ownPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return path;
}

int install(int argc, char** argv) {
  std::printf("%s ==-       Installing      -==\n%s", kFrame, kFrame);
  if (access(systemctl().c_str(), X_OK) != 0) {
    std::printf("\n%s Can't Open Service Manager\n", kFrame);
    return 1;
  }
  // systemd needs no logon password; one on a command line shows in the
  // process list: refused, nothing written.
  if (argc > 5) return failed("Invalid Parameter!", 10, 87);
  const std::string start = answer(argc, argv, 1, " Startup ( [automatic] or manual ): ");
  const bool automatic = start.empty() || (start[0] != 'm' && start[0] != 'M');
  const std::string system = answer(argc, argv, 2, " Use system account ( [no] or yes ): ");
  const bool systemAccount = !system.empty() && (system[0] == 'y' || system[0] == 'Y');
  std::string user;
  if (!systemAccount) {
    user = answer(argc, argv, 3, " User account for service logon: ");
    const std::string domain =
        answer(argc, argv, 4, " Specify a domain name or press ENTER if user account is local: ");
    if (!domain.empty() && domain != ".") return failed("User Account Specified is Invalid", 4, 1057);
    if (user.empty() || user.find_first_of(" \t\n\"\\/") != std::string::npos)
      return failed("User Account Specified is Invalid", 4, 1057);
  }
  const std::string path = unitPath();
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) return failed("Already Installed", 5, 1073);
  const std::string program = ownPath();
  if (program.empty()) return failed("Unable to Create Service (Unknow Error)", 6, errno);
  std::string unit = "[Unit]\nDescription=Skarvel service\nAfter=network.target\n\n[Service]\nType=notify\n";
  unit += "ExecStart=" + program + "\n";
  unit += "ExecReload=/bin/kill -HUP $MAINPID\nKillMode=mixed\n";
  unit += "TimeoutStopSec=" + std::to_string(10 * sectionCount() + 10) + "\n";
  unit += "Environment=" + quoted("CORVANE=" + env("CORVANE", "")) + "\n";
  if (const char* ipc = std::getenv("CORVANE_IPCDIR"); ipc && *ipc)
    unit += "Environment=" + quoted(std::string("CORVANE_IPCDIR=") + ipc) + "\n";
  if (!systemAccount) unit += "User=" + user + "\n";
  unit += "\n[Install]\nWantedBy=multi-user.target\n";
  FILE* f = std::fopen(path.c_str(), "wx");
  if (!f) {
    const int e = errno;
    if (e == EEXIST) return failed("Already Installed", 5, 1073);
    return e == EACCES || e == EPERM ? failed("Access Denied!", 2, 5) : failed("Unable to Create Service (Unknow Error)", 6, e);
  }
  const bool written = std::fwrite(unit.data(), 1, unit.size(), f) == unit.size();
  if (std::fclose(f) != 0 || !written) {
    std::remove(path.c_str());
    return failed("Unable to Create Service (Unknow Error)", 6, errno);
  }
  if (runSystemctl({"daemon-reload"}) != 0 || (automatic && runSystemctl({"enable", "skarvel"}) != 0)) {
    std::printf("\n%s Can't Open Service Manager\n", kFrame);
    return 1;
  }
  std::printf("\n%s ==-       Installed!      -==\n%s", kFrame, kFrame);
  return 0;
}

int uninstall() {
  std::printf("%s ==-      UnInstalling     -==\n%s", kFrame, kFrame);
  if (access(systemctl().c_str(), X_OK) != 0) {
    std::printf("\n%s Can't Open Service Manager\n", kFrame);
    return 1;
  }
  std::printf(" ==-Stopping the service...-==\n");
  if (const int rc = runSystemctl({"disable", "--now", "skarvel"}); rc != 0)
    std::printf("Unable to Stop Service LastError = %i\n", rc);
  if (std::remove(unitPath().c_str()) != 0) {
    std::printf("\n%s Unable to Delete Service\n", kFrame);
    return 1;
  }
  runSystemctl({"daemon-reload"});
  std::printf("\n%s ==-      UnInstalled!     -==\n%s", kFrame, kFrame);
  return 0;
}

}  // namespace

int ServiceInstallUninstall(int argc, char** argv) {
  if (argc < 1) return -1;
  if (!strcasecmp(argv[0], "Install")) return install(argc, argv);
  if (!strcasecmp(argv[0], "UnInstall")) return uninstall();
  return -1;
}
