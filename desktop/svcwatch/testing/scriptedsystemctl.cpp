#include "desktop/svcwatch/testing/scriptedsystemctl.h"

namespace svcwatch_testing {

ScriptedSystemctl::ScriptedSystemctl() {
  m_previous = svcwatch::SetServiceRunner(svcwatch::ServiceRunner{
      [this](const std::vector<std::string>& args, std::string& out) { return Run(args, out); },
      [this] { return canControl; }});
}

ScriptedSystemctl::~ScriptedSystemctl() { svcwatch::SetServiceRunner(m_previous); }

int ScriptedSystemctl::Run(const std::vector<std::string>& args, std::string& out) {
  commands.push_back(args);
  if (broken) return -1;
  if (args.empty()) return 1;
  if (args[0] == "--version") {
    out = "systemd 252\n";
    return 0;
  }
  auto unit = units.find(args.size() > 1 ? args.back() : "");
  if (args[0] == "show") {
    unit = units.find(args[1]);
    if (unit == units.end()) {
      out = "LoadState=not-found\nActiveState=inactive\nCanStop=no\n";
      return 0;
    }
    out = "LoadState=loaded\nActiveState=" + unit->second.activeState +
          "\nCanStop=" + (unit->second.canStop ? "yes" : "no") + "\n";
    return 0;
  }
  if (unit == units.end()) return 5;
  if (stuck) return 0;
  if (args[0] == "start") unit->second.activeState = "active";
  else if (args[0] == "stop") unit->second.activeState = "inactive";
  else return 1;
  return 0;
}

}  // namespace svcwatch_testing
