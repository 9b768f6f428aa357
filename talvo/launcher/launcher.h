// The launchers talvoserver and talvoagent: one body that starts a Java
// virtual machine on a thread of its own and runs an entry class's static
// main and checkMain, as a systemd service (talvoserver), in a console (-c)
// or in normal mode (talvoagent -n). The entry classes are Java code outside
// this folder; only their names and static methods are fixed here.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talvo_launcher {

// What tells the two programs apart.
struct LauncherKind {
  const char* programName;   // in the usage text
  const char* displayName;   // "Vorn Enterprise Service" / "Vorn Enterprise Agent": event source too
  const char* serviceName;   // "CorvaneEnterpriseService", or null (talvoagent is no service)
  const char* entryClass;    // JNI form
  const char* instanceSignature;  // of the static getInstance whose shutdown stops Java, or null
};
extern const LauncherKind kServer;
extern const LauncherKind kAgent;

// The service's parameters: value "TALVOSERVERParameters" of the HKLM key
// kParametersKey (the service's Parameters), the install arguments joined
// by line feeds.
extern const char kParametersKey[];
extern const char kParametersValue[];

// Event types and ids (texts built in; the sink writes "<id> <text>").
enum EventType { kEventError = 1, kEventInformation = 4 };
using EventSink = void (*)(const char* source, int type, int id, const std::string& text);
void syslogSink(const char* source, int type, int id, const std::string& text);

// What a test program sets in process; the programs keep the defaults.
struct LauncherHooks {
  int startRounds = 18;         // rounds of the start-up wait
  int roundMs = 5000;           // length of a round
  int removePollMs = 1000;      // -r: is-active polled this often
  std::string unitFolder = "/etc/systemd/system";
  std::string pamFolder = "/etc/pam.d";
  // Java homes tried after the registry and JAVA_HOME.
  std::vector<std::string> javaHomes;
  // Runs a command (systemctl) and gives its standard output; the exit code.
  std::function<int(const std::vector<std::string>&, std::string&)> runCommand;
  EventSink eventSink = syslogSink;
};
LauncherHooks& hooks();

// The program: the command line as given. Returns the exit code.
int launcherMain(const LauncherKind& kind, int argc, char** argv);

// The parts the tests reach.
struct JavaRuntime {
  std::string library;    // libjvm.so
  std::string classPath;  // as handed to the JVM, before the quote rule
  bool found = false;
};
// The runtime of a launch: the class path and library arguments (empty when
// not given) against the registry's JavaSoft entry, JAVA_HOME and the homes
// of hooks().
JavaRuntime chooseRuntime(const std::string& classPathArg, bool classPathGiven, const std::string& libraryArg);
// The JVM options: the -J texts as -D options, the class path (the text
// between its first two double quotes when it holds one), "-Xrs".
std::vector<std::string> jvmOptions(const std::vector<std::string>& arguments, const std::string& classPath);
// The usage text of a launcher.
std::string usage(const LauncherKind& kind);
// The systemd unit talvoserver -i writes.
std::string unitText(const LauncherKind& kind, const std::string& program);

}  // namespace talvo_launcher
