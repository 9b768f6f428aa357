// An installation of the remote administration service for tests: a
// folder with the jars' service, bin (corvaned, corvmerge, talvoagent),
// the engine's support files, a PAM service of its own (user root,
// password "secret"), a temporary registry; talvoserver -c on a free port.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "talvo/jni/talvojni.h"

namespace talvo_install {

std::string utf8(const TalvoWChar* text);
std::u16string wide(const std::string& text);

class Installation {
 public:
  Installation();
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // talvoserver -c, until its log says it started (false: it ended first).
  bool startServer();
  // talvoserver in service mode (its parameters from the registry, as -i
  // stored them) with systemd's notify socket at `notify`.
  bool startService(const std::string& notify);
  // The launcher arguments of the service: -J settings and the class path.
  std::vector<std::string> serverArguments() const;
  // The environment the service runs in (this one, with the registry of the installation).
  std::vector<std::string> serverEnvironment() const;
  int stopServer();  // SIGINT and the exit status
  int waitServer();  // the exit status of a server told to stop otherwise
  std::string serverOutput() const;
  // CTalvo::initialize with the client jar and this folder (on the caller's thread).
  void initializeClient() const;
  // A copy of a database made by the engine, in a folder of this installation.
  std::string seedDatabase(const std::string& name) const;

  std::string dir;
  int port = 0;
  pid_t server = -1;
};

}  // namespace talvo_install
