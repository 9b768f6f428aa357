// The service on Linux: "skarvel Install" and "UnInstall" as a systemd unit.
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <systemd/sd-daemon.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "skarvel/llconnection.h"
#include "skarvel/logger.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/srvcfg.h"
#include "skarvel/startup.h"
#include "skarvel/startupproc.h"
#include "skarvel/strmsg.h"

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

// ---------------------------------------------------------------- the start-up service

std::atomic<int> ServiceStopRequested{0};
std::atomic<int> ServiceContinueRequested{0};

namespace {

struct StartupSection {
  int Found = 0;
  int AutoStartup = 0;
  int AutoRestart = 0;
  int Requested = 0;
  std::string Name;
  std::string AlternativeExec;
  int Pid = 0;
  int Kind = 0;
  int Ended = 0;
  time_t Started = 0;
  int QuickEnds = 0;  // ends within 10 s of the start, in a row
};

std::mutex& listLock() {
  static std::mutex m;
  return m;
}
std::vector<std::shared_ptr<StartupSection>>& sections() {
  static std::vector<std::shared_ptr<StartupSection>> v;
  return v;
}

std::string programOf(const StartupSection& s) {
  if (!s.AlternativeExec.empty()) return s.AlternativeExec;
  std::string self = ownPath();
  const std::string dir = self.substr(0, self.rfind('/'));
  return dir + "/" + (s.Kind == 1 ? "skarvel" : s.Kind == 2 ? "skaragent" : "sqloptimizer");
}

// Stops a section's program: SIGTERM, 10 s, then SIGKILL.
void stopProcess(StartupSection& s) {
  const int pid = s.Pid;
  if (pid <= 0 || s.Ended) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && !s.Ended; ++i) {
    listLock().unlock();
    usleep(100 * 1000);
    listLock().lock();
  }
  if (!s.Ended) kill(pid, SIGKILL);
}

void sectionThread(std::shared_ptr<StartupSection> s);

void startSection(const std::shared_ptr<StartupSection>& s) {
  s->Ended = 0;
  std::thread(sectionThread, s).detach();
}

void sectionThread(std::shared_ptr<StartupSection> s) {
  std::string program, name;
  {
    std::lock_guard<std::mutex> g(listLock());
    program = programOf(*s);
    name = s->Name;
  }
  const std::string line = s->Kind == 1 ? program + " " + name : program;
  if (program.empty() || program[0] != '/') {
    LogWriteF("O1100E The Startup of \"%s\" failed with error: %s", line.c_str(), "not an absolute path");
    LogWriteF("O1101E Please correct the section %s.", name.c_str());
    std::lock_guard<std::mutex> g(listLock());
    s->Pid = 0;
    s->Ended = 1;
    return;
  }
  std::vector<std::string> words{program};
  if (s->Kind == 1) words.push_back(name);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &none);  // the child gets its signals back
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    LogWriteF("O1100E The Startup of \"%s\" failed with error: %s", line.c_str(), std::strerror(rc));
    LogWriteF("O1101E Please correct the section %s.", name.c_str());
    std::lock_guard<std::mutex> g(listLock());
    s->Pid = 0;
    s->Ended = 1;
    return;
  }
  {
    std::lock_guard<std::mutex> g(listLock());
    s->Pid = pid;
    s->Started = std::time(nullptr);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::unique_lock<std::mutex> g(listLock());
  if (s->AutoRestart && !ServiceStopRequested) {
    s->QuickEnds = std::time(nullptr) - s->Started < 10 ? s->QuickEnds + 1 : 0;
    if (s->QuickEnds >= 5) {
      LogWriteF("O1110W The process started on section %s ends at once; next start in 60 s", name.c_str());
      s->QuickEnds = 0;
      g.unlock();
      for (int i = 0; i < 600 && !ServiceStopRequested; ++i) usleep(100 * 1000);
      g.lock();
      if (ServiceStopRequested) {
        s->Ended = 1;
        return;
      }
    }
    startSection(s);
    return;
  }
  s->Ended = 1;
}

// The sections of corvane.ini (the list lock held): their count, -1 when
// the file cannot be opened.
int readIniSection() {
  FILE* f = std::fopen(cvt->IniFile, "r");
  if (!f) {
    const int e = errno;
    LogWriteF("O3015E Cannot open file %s (Errno:%i:%s)", cvt->IniFile, e, std::strerror(e));
    return -1;
  }
  LogWriteF("O1102I Reading Skarvel Configuration file %s", cvt->IniFile);
  for (auto& s : sections()) s->Found = 0;
  int count = 0;
  char raw[258];
  while (std::fgets(raw, sizeof raw, f)) {
    std::string t;
    for (const char* p = raw; *p; ++p)
      if (!std::isspace(static_cast<unsigned char>(*p))) t += *p;
    if (t.empty() || t[0] != '[') continue;
    const char* after = t.c_str() + 1;
    int kind = !strncasecmp(after, "SKARVELAGENT", 12)          ? 2
               : !strncasecmp(after, "SKARVELSQLOPTIMIZER", 19) ? 3
               : !strncasecmp(after, "SKARVEL", 7)             ? 1
                                                               : 0;
    const size_t close = t.find(']');
    if (!kind || close == std::string::npos) continue;
    const std::string name = t.substr(8, close - 8);
    if (name.empty()) continue;
    const std::string section = "SKARVEL " + name;
    char v[257];
    ProfileGetString(section.c_str(), "AUTOSTARTUP", "FALSE", v, 21, cvt->IniFile);
    const int autoStart = !strcasecmp(v, "TRUE");
    ProfileGetString(section.c_str(), "AUTORESTART", "FALSE", v, 21, cvt->IniFile);
    const int autoRestart = !strcasecmp(v, "TRUE");
    ProfileGetString(section.c_str(), "ALTERNATIVEEXEC", "", v, 256, cvt->IniFile);
    ++count;
    std::shared_ptr<StartupSection> rec;
    for (auto& s : sections())
      if (s->Name == name) rec = s;
    if (!rec) {
      LogWriteF(autoStart ? "O1103I Found new section %s" : "O1108W Found new section %s that is not AutoStartup",
                name.c_str());
      rec = std::make_shared<StartupSection>();
      rec->Name = name;
      rec->Kind = kind;
      rec->Ended = 1;
      sections().push_back(rec);
    }
    rec->AutoStartup = autoStart;
    rec->AutoRestart = autoRestart;
    rec->AlternativeExec = v;
    rec->Found = 1;
  }
  std::fclose(f);
  for (size_t i = 0; i < sections().size();) {
    std::shared_ptr<StartupSection> s = sections()[i];
    if (!s->Found || (!s->AutoStartup && !s->Requested && s->Pid >= 0)) {
      s->AutoRestart = 0;
      if (s->Pid > 0 && !s->Ended) stopProcess(*s);
    }
    if (!s->Found) {
      LogWriteF("O1104W Removed section %s", s->Name.c_str());
      sections().erase(sections().begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return count;
}

int autoStart() {
  std::lock_guard<std::mutex> g(listLock());
  int started = 0;
  if (readIniSection() <= 0) return 0;
  for (auto& s : sections()) {
    if (s->Pid && s->Ended) {
      LogWriteF("O1106W The process (pid=%i) started on section %s is not running; it will be restarted", s->Pid,
                s->Name.c_str());
      s->Pid = 0;
    }
    if (!s->Pid && s->AutoStartup && s->Ended) {
      LogWriteF("O1105I Startup of Skarvel/SkarAgnt with section named %s", s->Name.c_str());
      s->Pid = -1;  // starting
      startSection(s);
      ++started;
    }
  }
  return started;
}

void stopAll() {
  std::lock_guard<std::mutex> g(listLock());
  for (auto& s : sections()) {
    s->AutoRestart = 0;
    stopProcess(*s);
  }
}

void serviceSignals(void*) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (sig == SIGHUP)
      ServiceContinueRequested = 1;
    else
      ServiceStopRequested = 1;
  }
}

bool initService() {
  if (CvtAlloc() != 0) return false;
  cvt->IsStartupService = 1;
  cvt->IsManager = 0;
  cvt->Status = STATUS_NORMAL;
  char support[260] = "";
  if (!GetSupportDir(support, sizeof support)) {
    LogWrite("O0114W Cannot open corvane.ini, SkarStartup facility will be disabled");
    return true;
  }
  std::snprintf(cvt->IniFile, sizeof cvt->IniFile, "%s/corvane.ini", support);
  std::snprintf(cvt->SupportDir, sizeof cvt->SupportDir, "%s", support);
  const int port = ProfileReadInt("SERVICESKARVEL", "PORT", cvt->IniFile);
  if (port <= 0 || port > 65535) {
    LogWrite("O0115W Cannot find Parameter Port in Section [ServiceSkarvel], SkarStartup facility will be disabled");
    return true;
  }
  cvt->Port = static_cast<uint16_t>(port);
  SockGetHostName(cvt->HostName, sizeof cvt->HostName);
  char adapters[1024] = "";
  ProfileGetString("SERVICESKARVEL", "BINDTOADAPTERS", cvt->HostName, adapters, sizeof adapters, cvt->IniFile);
  std::string a;
  for (const char* p = adapters; *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) a += *p;
  std::snprintf(cvt->BindToAdapters, sizeof cvt->BindToAdapters, "%s", a.c_str());
  ConSetApiOnly();
  StartMaster();
  return true;
}

}  // namespace

int StartupStartSection(StrMsg* request) {
  std::lock_guard<std::mutex> g(listLock());
  const std::string name = StrMsgGetString(request);
  StrMsgFree(request);
  LogWriteF("O1107I Received the request to start Skarvel with section name %s", name.c_str());
  readIniSection();
  std::shared_ptr<StartupSection> rec;
  for (auto& s : sections())
    if (!strcasecmp(s->Name.c_str(), name.c_str())) rec = s;
  char text[600];
  if (!rec) {
    std::snprintf(text, sizeof text, "O1109E Unable to find section ->%s<- in file corvane.ini", name.c_str());
  } else {
    if (rec->Pid && rec->Ended) {
      LogWriteF("O1106W The process (pid=%i) started on section %s is not running; it will be restarted", rec->Pid,
                rec->Name.c_str());
      rec->Pid = 0;
    }
    if (rec->Pid > 0 || rec->Pid == -1) {
      std::snprintf(text, sizeof text, "O1111W An instance named %s is already running. (pid=%d)", rec->Name.c_str(),
                    rec->Pid);
    } else {
      std::snprintf(text, sizeof text, "O1105I Startup of Skarvel/SkarAgnt with section named %s", rec->Name.c_str());
      rec->Requested = 1;
      rec->Pid = -1;
      startSection(rec);
    }
  }
  LogWrite(text);
  StrMsgAddString(request, text);
  return 0;
}

int StartupServiceDispatch(int console) {
  if (!console && !std::getenv("NOTIFY_SOCKET") && !std::getenv("INVOCATION_ID")) return -1;
  ThreadCreate(serviceSignals, nullptr);
  if (!UniqueIdentCheck("SERVICESKARVEL")) {
    LogWrite("O1112E There is already a Service/Daemon Skarvel running on this machine");
    ServiceStopRequested = 1;
    return 0;
  }
  if (!initService()) return -1;
  StartupRegister("SERVICESKARVEL", cvt->Port, 0, "Skarvel service", 0);
  autoStart();
  sd_notify(0, "READY=1");
  while (!ServiceStopRequested) {
    if (ServiceContinueRequested.exchange(0)) autoStart();
    usleep(250 * 1000);
  }
  sd_notify(0, "STOPPING=1");
  stopAll();
  std::fflush(nullptr);
  _exit(0);
}
