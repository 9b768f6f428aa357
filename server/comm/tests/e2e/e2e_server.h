// corvaned as the end-to-end tests meet it: a ./var-like folder of its own in
// a temporary directory (settings written as scripts/run writes them, a free
// loopback port), the program started in a process group of its own, its
// standard error watched for "Accepting connections", and stops by signal to
// its own pid only.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A free port on 127.0.0.1 below the kernel's ephemeral range, released
// again at once.
int FreeLoopbackPort();

// A folder laid like scripts/run's ./var: support files, tmp, the database
// folder and corvane.ini with [Connection CORVANE] on `port`. The database is
// a copy of a freshly created one (made once per build of the server and
// kept beside the test program), unless `fresh` asks the server to create it.
class ServerFolder {
 public:
  explicit ServerFolder(bool fresh = false, const std::string& extraSettings = "");
  ~ServerFolder();
  ServerFolder(const ServerFolder&) = delete;
  ServerFolder& operator=(const ServerFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string support() const { return path_ + "/support"; }
  std::string settingsFile() const { return support() + "/corvane.ini"; }
  int port() const { return port_; }
  // The CORVANE value that names this folder's settings ("SUPPORT:<path>").
  std::string corvaneVariable() const { return "SUPPORT:" + support(); }
  // Writes corvane.ini again with more lines in [Connection CORVANE].
  void writeSettings(const std::string& extraSettings);
  // The settings as scripts/run lays them (errors-only trace, a cache of a
  // quarter of the machine's memory), on this folder's port.
  void writeRunSettings();
  // Another free port, written into the settings (the kernel may hand a
  // port out again before the server binds it).
  void newPort();
  // More CORVANE tokens for the server alone ("CP:4096"), none by default.
  std::string serverTokens;

 private:
  std::string path_;
  std::string extra_;
  int port_ = 0;
};

class Server {
 public:
  explicit Server(ServerFolder& folder) : folder_(folder) {}
  ~Server();  // a server still running is killed (SIGKILL) and reaped
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Starts corvaned CORVANE corvane (the program CORVANE_E2E_CORVANED names,
  // when set: a benchmark's earlier build) and waits (at most `seconds`) for
  // "Accepting connections"; false with the reason otherwise. A port taken
  // meanwhile by another program is changed for a free one (a few times).
  bool start(std::string* why, int seconds = 60);
  // Sends `signal` and waits up to `seconds` for the exit; a server that does
  // not end by then is killed and -1 returned. Else the exit status, or 128 +
  // the signal that ended it.
  int stop(int signal, int seconds = 60);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string standardError();
  double secondsToAccept() const { return acceptSeconds_; }

 private:
  bool startOnce(std::string* why, int seconds);
  void readErrors(int fd);
  ServerFolder& folder_;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable grew_;
  std::string errors_;
  bool closed_ = false;
  double acceptSeconds_ = 0;
};

// Reads a whole file ("" when it cannot be read).
std::string ReadText(const std::string& path);

// odbcinst.ini naming `driver` as "Corvane ODBC Driver" and odbc.ini with the
// data source "corvane" on the folder's server, in the folder, as a
// user's ODBC settings name them (ODBCSYSINI, ODBCINI).
void LayOdbcSettings(const ServerFolder& folder, const std::string& driver);

// A server in a folder of its own, with this process's ODBCSYSINI, ODBCINI and
// CORVANE pointed at it: what a suite of an in-process ODBC client starts
// once. Ends the server by SIGTERM.
class OdbcServer {
 public:
  OdbcServer() : server_(folder_) {}
  ~OdbcServer();
  // Starts the server and lays the settings naming `driver`.
  bool start(const std::string& driver, std::string* why);
  ServerFolder& folder() { return folder_; }
  Server& server() { return server_; }

 private:
  ServerFolder folder_;
  Server server_;
};

// Runs a program with `input` on its standard input, standard output and
// error gathered (bounded by `seconds`, then killed); with `interruptAfterMs`
// at 0 or more it gets one `interruptSignal` that long after its start.
// Returns the exit status (128 + signal when a signal ended it, -1 when it
// could not start).
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               const std::vector<std::string>& environment, std::string* output, int seconds = 60,
               int interruptAfterMs = -1, int interruptSignal = SIGINT);

}  // namespace e2e
