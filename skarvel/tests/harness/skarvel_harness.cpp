/*
 * Gives each test a temporary site and runs managers on it as child processes. A Site makes the
 * folders, links the engine program and supplies the environment; a Manager merges that
 * environment with the process's own, spawns the program and collects its output in a file that
 * the waiting methods poll. The functions at the end read /proc to find and describe processes. A
 * Manager kills only its own pid and leaves the engines to the Site's destructor, so the Site
 * should outlive its managers.
 */
#include "skarvel/tests/harness/skarvel_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "server/comm/tests/e2e/e2e_server.h"

extern char** environ;

namespace skh {

namespace {
// Numbers the output files, so that two managers on one site do not write to the same one.
int serial() {
  static std::atomic<int> n{0};
  return ++n;
}

// Engines the site's managers started outlive a manager that was killed
// (each runs in its own process group): end every process still running the
// site's engine program, so no test leaves engines behind.
void endEnginesOf(const std::string& program) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* d = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(d->d_name, &end, 10);
    // Keeps only names that are digits to the end; "self" gives 0 and "12x" leaves a rest.
    if (pid <= 0 || *end) continue;
    std::ifstream in(std::string("/proc/") + d->d_name + "/cmdline", std::ios::binary);
    std::string argv0;
    // The arguments are separated by NUL, so reading up to the first one gives argv[0]. It holds
    // the site's own link path, which keeps the engines of other sites out of the match.
    std::getline(in, argv0, '\0');
    if (argv0 == program) kill(static_cast<pid_t>(pid), SIGKILL);
  }
  closedir(proc);
}
}  // namespace

Site::Site(Engine engine) {
  if (engine == Engine::Real) {
    server_ = std::make_unique<e2e::ServerFolder>();
    path_ = server_->path();
  } else {
    char tmpl[] = "/tmp/skarvel-site-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // databasePath() depends on server_, so this comes after the choice above. The result of mkdir
  // is ignored, and a folder that is already there stays as it is.
  for (const std::string& d : {support(), databasePath(), ipc()}) mkdir(d.c_str(), 0700);
  if (engine != Engine::None) {
    std::string link = support() + "/SkarEng";
    if (symlink(engine == Engine::Real ? CORVANED_PATH : SKARVEL_ENGINE_STANDIN, link.c_str()) != 0)
      std::perror("symlink");
  }
}

Site::~Site() {
  // Comes before the folder is removed, so no engine is still writing into it.
  endEnginesOf(support() + "/SkarEng");
  if (applied_) {
    for (auto& [name, value] : saved_) {
      // An empty saved value stands for a variable that was not set.
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
  }
  // The server folder removes itself through its own destructor; the rm below is for the folder
  // made by mkdtemp.
  if (server_) {
    server_.reset();
    return;
  }
  std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) std::perror("rm");
}

void Site::writeIni(const std::string& text) const {
  if (server_)
    server_->writeSettings("\n" + text);  // beside the engines' connection and database sections
  else
    std::ofstream(iniFile()) << text;
}

std::string Site::managerIni(const std::string& name, int port, const std::string& extra, int engines) const {
  std::ostringstream s;
  // The extra lines first: the first key of a name counts.
  s << "[SKARVEL " << name << "]\n"
    << extra << "\nCONNECTION=CORVANE\nPORT=" << port << "\nDATABASEPATH=" << databasePath()
    << "\nBINDTOADAPTERS=127.0.0.1\nCLASSES=Q\nEVENTLOG=FALSE\n"
    << "\n[SUBCLASS Q]\nNUMBEROFENGINES=" << engines << "\n";
  return s.str();
}

std::vector<std::string> Site::environment() const {
  return {"CORVANE=SUPPORT:" + support(), "CORVANE_IPCDIR=" + ipc()};
}

void Site::apply() {
  // The old values are saved on the first call only. A second call would save the site's own
  // values as the old ones.
  if (!applied_) {
    for (const char* name : {"CORVANE", "CORVANE_IPCDIR"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? v : "");
    }
  }
  applied_ = true;
  for (const std::string& e : environment()) {
    size_t eq = e.find('=');
    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
}

std::string Site::databaseFile(const std::string& name) const { return e2e::ReadText(databasePath() + "/" + name); }

Manager::Manager(const Site& site, const std::vector<std::string>& args, const std::vector<std::string>& env)
    : Manager(SKARVEL_PATH, site, args, env) {}

Manager::Manager(const std::string& programPath, const Site& site, const std::vector<std::string>& args,
                 const std::vector<std::string>& env)
    : errFile_(site.path() + "/output." + std::to_string(serial())) {
  std::vector<std::string> all;
  std::vector<std::string> given = site.environment();
  for (const std::string& e : env) {
    // The key keeps its equals sign, so "CORVANE=" does not match "CORVANE_IPCDIR=".
    const std::string key = e.substr(0, e.find('=') + 1);  // the caller's value of a key wins
    std::erase_if(given, [&](const std::string& g) { return g.compare(0, key.size(), key) == 0; });
    given.push_back(e);
  }
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    bool replaced = false;
    // Drops an inherited variable when `given` has the same key, so the child does not see two
    // values for one name.
    for (const std::string& g : given) replaced = replaced || s.compare(0, g.find('=') + 1, g, 0, g.find('=') + 1) == 0;
    if (!replaced) all.push_back(s);
  }
  for (const std::string& g : given) all.push_back(g);
  std::vector<char*> envp;
  // The pointers lead into the strings of `all`, which must not change from here until the spawn.
  // The same holds for argStore and argv.
  for (std::string& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = programPath;
  std::vector<std::string> argStore{program};
  for (const std::string& a : args) argStore.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  // The actions run in order: descriptor 2 is opened first and then copied to 1, so both write to
  // one open file.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  // posix_spawn returns an error number. With pid_ at -1, the signal, the wait and the destructor
  // do nothing.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Manager::~Manager() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Manager::errors() const { return e2e::ReadText(errFile_); }

bool Manager::waitFor(const std::string& text, const std::string& file, int seconds) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The whole file is read again on each turn, and once even with 0 seconds, since the deadline
    // is checked after the search.
    std::string s = file.empty() ? errors() : e2e::ReadText(file);
    if (s.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(10 * 1000);
  }
}

int Manager::wait(int seconds) {
  // -1 also stands for a manager that did not start or whose end was already collected.
  if (pid_ <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    // pid_ is kept on a timeout, so the destructor still kills and reaps the process.
    if (std::chrono::steady_clock::now() > end) return -1;
    usleep(5 * 1000);
  }
  // Once reaped, the pid may go to another process, so it is forgotten here and cannot be
  // signalled later.
  pid_ = -1;
  // An end by SIGTERM, which is 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Manager::signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

namespace {
// A file of /proc that may vanish while it is read.
std::string readProc(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  // Files in /proc do not tell their size, so this reads until nothing more comes. A process that
  // is gone gives an empty string.
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}
}  // namespace

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> out;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::string stat = readProc("/proc/" + std::to_string(pid) + "/stat");
      // The program name stands in parentheses and may itself hold blanks or a parenthesis, so the
      // fields are counted from the last one. "12 (a) b) S 7" gives state S and parent 7.
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
        out.push_back(pid);
    }
    closedir(d);
  }
  return out;
}

bool Alive(pid_t pid) {
  std::string stat = readProc("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  // The state letter stands two places after the parenthesis, behind a blank.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

int EnginePort(pid_t pid) {
  std::string env = readProc("/proc/" + std::to_string(pid) + "/environ");
  for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
    if (env.compare(at, 8, "CORVANE=") != 0) continue;
    std::string value = env.c_str() + at + 8;
    // The added blank lets PORT match as the first token, while the PORT inside SUPPORT does not
    // match. It also shifts the index by one: in "SUPPORT:/s PORT:4100" the match is at 11, which
    // in `value` is the P itself, and 5 more reach the digits.
    size_t port = (" " + value).find(" PORT:");
    return port == std::string::npos ? 0 : std::atoi(value.c_str() + port + 5);
  }
  return 0;
}

std::string CommandLine(pid_t pid) {
  std::string line = readProc("/proc/" + std::to_string(pid) + "/cmdline");
  while (!line.empty() && line.back() == '\0') line.pop_back();
  // The NULs at the end are already gone, so only those between arguments become blanks.
  for (char& c : line)
    if (c == '\0') c = ' ';
  return line;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace skh
