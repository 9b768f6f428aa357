// skarvel as the tests meet it: a site (a support folder with corvane.ini,
// a database folder and a private folder for named objects, all in one
// temporary folder) and a manager started on it as a child process, its
// standard error in a file, stopped by signal to its own pid only.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace e2e {
class ServerFolder;
}

namespace skh {

// What the support folder's SkarEng is: none, the tests' stand-in, or the
// build's corvaned over a copy of the seed database (in databasePath()).
enum class Engine { None, StandIn, Real };

class Site {
 public:
  explicit Site(Engine engine = Engine::None);
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;
  const std::string& path() const { return path_; }
  std::string support() const { return path_ + "/support"; }
  std::string databasePath() const { return path_ + (server_ ? "/corvane" : "/db"); }
  std::string ipc() const { return path_ + "/ipc"; }
  std::string iniFile() const { return support() + "/corvane.ini"; }
  // Writes corvane.ini.
  void writeIni(const std::string& text) const;
  // A manager section [SKARVEL <name>] that starts: its port, the database
  // folder, class Q with one engine on the local node, no syslog copy;
  // `extra` lines come first in the manager section (they win).
  std::string managerIni(const std::string& name, int port, const std::string& extra = "", int engines = 1) const;
  // CORVANE and CORVANE_IPCDIR naming this site.
  std::vector<std::string> environment() const;
  // Sets them in this process (for tests that read the configuration in
  // process); the old values come back when the site goes.
  void apply();
  // Text of a file of the site's database folder ("" when missing).
  std::string databaseFile(const std::string& name) const;
  // The seeded server folder (Engine::Real only): a plain corvaned may run
  // on it before a manager does.
  e2e::ServerFolder* serverFolder() const { return server_.get(); }

 private:
  std::string path_;
  std::unique_ptr<e2e::ServerFolder> server_;
  bool applied_ = false;
  std::vector<std::pair<std::string, std::string>> saved_;
};

class Manager {
 public:
  // Starts SKARVEL_PATH with `args` in the site's environment (plus `env`,
  // whose keys replace the site's),
  // or another program of the tests; standard output and error go to one
  // file.
  Manager(const Site& site, const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  Manager(const std::string& program, const Site& site, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {});
  ~Manager();  // a manager still running is killed and reaped
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  std::string errors() const;
  // Waits until `text` is in the file (standard error when `file` is
  // empty), at most `seconds`.
  bool waitFor(const std::string& text, const std::string& file = "", int seconds = 20) const;
  // The exit status, or 128 + the signal; -1 when it does not end in time.
  int wait(int seconds = 20);
  void signal(int sig) const;
  pid_t pid() const { return pid_; }

 private:
  std::string errFile_;
  pid_t pid_ = -1;
};

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The processes whose parent is `parent`, and the PORT token of a
// process's CORVANE (0 when none).
std::vector<pid_t> ChildrenOf(pid_t parent);
// The process runs (a zombie does not).
bool Alive(pid_t pid);
int EnginePort(pid_t pid);
// The process's arguments joined by blanks.
std::string CommandLine(pid_t pid);

// Every line of `text` that contains `part`, in order.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part);

}  // namespace skh
