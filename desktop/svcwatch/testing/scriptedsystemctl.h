// A systemctl of the test's hand for the service layer: units with an
// ActiveState and CanStop, the commands run recorded, start and stop
// moving the state as systemd would once the job is done.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "desktop/svcwatch/winsvc.h"

namespace svcwatch_testing {

class ScriptedSystemctl {
 public:
  // Installs itself as the service runner for its lifetime.
  ScriptedSystemctl();
  ~ScriptedSystemctl();
  ScriptedSystemctl(const ScriptedSystemctl&) = delete;
  ScriptedSystemctl& operator=(const ScriptedSystemctl&) = delete;

  struct Unit {
    std::string activeState = "inactive";
    bool canStop = true;
  };
  std::map<std::string, Unit> units;  // by unit name ("X.service")
  std::vector<std::vector<std::string>> commands;
  bool canControl = true;
  bool broken = false;  // every command fails, as a systemctl that cannot run
  bool stuck = false;   // start and stop succeed and change nothing

 private:
  int Run(const std::vector<std::string>& args, std::string& out);
  svcwatch::ServiceRunner m_previous;
};

}  // namespace svcwatch_testing
