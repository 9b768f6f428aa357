// skarstop, skarrolllog and skarstartup: one program, chosen by its name.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/profileapi.h"
#include "skarvel/srvcfg.h"
#include "skarvel/strmsg.h"
#include "skarvel/tools/toolframe.h"

namespace {

constexpr char kStopUsage[] = "Usage: skarstop <connection name> <database name> [user[/password]]\n";
// The text as the tool has always printed it, its unbalanced quote included.
constexpr char kRollUsage[] =
    "Usage: skarrolllog [-r [l][d][c][t][o]] '<connection name> <database name> [user[/password]]\n\n"
    "Optional -r can be any or all of the following :\n"
    "             l : Log file\n"
    "             d : Detailed statistic file\n"
    "             c : Cumulative statistic file\n";
constexpr char kStartupUsage[] = "Usage: skarstartup <server name>:port <instance Name>\n";

// The start-up service's section, whose AGENTPASSWORD both sides read.
constexpr char kStartupSection[] = "SERVICESKARVEL";
constexpr char kDefaultAgentPassword[] = "48213";
// The key the start-up service unscrambles its tools' passwords with.
constexpr char kAgentKey[] = "SKARVELAGENT";

struct Credentials {
  char connection[32] = "";
  char database[32] = "";
  char user[kToolNameSize] = "";
  char password[kToolNameSize] = "";
  ~Credentials() { explicit_bzero(password, sizeof password); }
};

// The rolled files by letter, in the order they are reported.
struct Rolled {
  char letter;
  const char* line;
};
constexpr Rolled kRolled[] = {
    {'L', "Log file rolled\n"},
    {'D', "Detailled stat file rolled\n"},
    {'C', "Cumulative stat file rolled\n"},
    {'T', "Trace file rolled\n"},
    {'O', "Sql Optimizer stat file rolled\n"},
};

// Options, then connection, database and user[/password]. 0, or the exit
// code when the tool ends here.
int parseCommandLine(int argc, char** argv, const char* usage, bool rollLog, Credentials* c, char* selection,
                     size_t selectionSize) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "-?") || !strcasecmp(argv[i], "-h")) {
      ApiReportError(usage);
      return -1;
    }
    if (rollLog && !strcasecmp(argv[i], "-r") && i + 1 < argc) ToolCopy(selection, argv[++i], selectionSize - 1);
  }
  if (i < argc) ToolCopy(c->connection, argv[i++], sizeof c->connection - 1);
  if (i < argc) ToolCopy(c->database, argv[i++], sizeof c->database - 1);
  if (!c->connection[0] || !c->database[0]) {
    ApiReportError(kToolMissingConnection);
    return -1;
  }
  SplitUserPassword(argc, argv, i, c->user, kToolNameSize, c->password, kToolNameSize);
  return 0;
}

int login(Credentials* c, int* slot) {
  int code = -1;
  bool answered = false;
  *slot = SkarApiConnect(c->connection, c->database, c->user, c->password, &code, &answered);
  explicit_bzero(c->password, sizeof c->password);
  return *slot < 0 ? ToolLoginFailed(code, answered) : 0;
}

StrMsg message() {
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, StrMsgDefaultVersion);
  return m;
}

int stop(int argc, char** argv, const char* program) {
  Credentials c;
  char unused[1] = "";
  int slot = -1;
  if (int rc = parseCommandLine(argc, argv, kStopUsage, false, &c, unused, sizeof unused)) return rc;
  if (int rc = login(&c, &slot)) return rc;
  StrMsg m = message();
  StrMsgAddInt(&m, 9);
  const int rc = ToolCall(slot, 3, &m);
  StrMsgFree(&m);
  if (rc == -1) {
    std::fputs("Unable to process the Shutdown request\n", stdout);
  } else if (rc == -6) {
    std::fputs(kToolNoPrivilege, stdout);
  } else {
    std::fputs("Shutdown in progress...\n", stdout);
    StrMsg again = message();
    StrMsgAddInt(&again, 9);
    ToolCall(slot, 3, &again);
    StrMsgFree(&again);
    sleep(2);
    if (rc == 0) std::printf("%s completed succesfully\n", program);
  }
  ApiReleaseSlot(&slot);
  return rc;
}

int rollLog(int argc, char** argv, const char* program) {
  Credentials c;
  char selection[128] = "";
  int slot = -1;
  if (int rc = parseCommandLine(argc, argv, kRollUsage, true, &c, selection, sizeof selection)) return rc;
  if (int rc = login(&c, &slot)) return rc;
  StrMsg m = message();
  StrMsgAddString(&m, selection);
  const int rc = ToolCall(slot, 14, &m);
  if (rc == 0) {
    const std::string rolled = StrMsgGetString(&m);
    for (const Rolled& r : kRolled)
      if (rolled.find(r.letter) != std::string::npos) std::fputs(r.line, stdout);
    std::printf("%s completed succesfully\n", program);
  } else if (rc == -1) {
    std::fputs("Unable to Roll the log.\n", stdout);
  } else if (rc == -6) {
    std::fputs(kToolNoPrivilege, stdout);
  }
  StrMsgFree(&m);
  ApiReleaseSlot(&slot);
  return rc;
}

// A host name or address: no blank, no colon, nothing that would add a
// token to CORVANE.
bool validServer(const std::string& s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (ch == ':' || static_cast<unsigned char>(ch) <= ' ') return false;
  return true;
}

bool validPort(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  const int port = std::atoi(s.c_str());
  return port >= 1 && port <= 65535;
}

// The start-up service's credential: AGENTPASSWORD of its section.
void agentCredential(char* out, size_t size) {
  std::snprintf(out, size, "%s", kDefaultAgentPassword);
  char folder[1025];
  const char* corvane = std::getenv("CORVANE");
  if (!corvane || !strcasestr(corvane, "SUPPORT:")) return;
  if (!GetIniFilePath(folder, sizeof folder, "corvane.ini")) return;
  const std::string ini = std::string(folder) + "/corvane.ini";
  char value[kToolNameSize] = "";
  if (ProfileGetString(kStartupSection, "AGENTPASSWORD", "", value, sizeof value, ini.c_str()) > 0)
    std::snprintf(out, size, "%s", value);
  explicit_bzero(value, sizeof value);
}

int startup(int argc, char** argv, const char* program) {
  const char* colon = argc >= 3 ? std::strchr(argv[1], ':') : nullptr;
  if (!colon) {
    ApiReportError(kStartupUsage);
    return -1;
  }
  const std::string server(argv[1], static_cast<size_t>(colon - argv[1]));
  const std::string port(colon + 1);
  if (!validServer(server) || !validPort(port)) {
    ApiReportError(kStartupUsage);
    return -1;
  }
  const char* old = std::getenv("CORVANE");
  const std::string corvane = "HOST:" + server + " PORT:" + port + " " + (old ? old : "");
  setenv("CORVANE", corvane.c_str(), 1);
  const char* instance = argv[2];
  char password[kToolNameSize];
  agentCredential(password, sizeof password);
  int code = -1;
  int slot = SkarApiConnect("", instance, password, password, &code, nullptr, kAgentKey);
  explicit_bzero(password, sizeof password);
  if (slot < 0) {
    std::fputs(kToolMediaError, stdout);
    return -3;
  }
  StrMsg m = message();
  StrMsgAddString(&m, instance);
  const int rc = ToolCall(slot, 15, &m);
  if (rc != -1) std::fprintf(stderr, "%s\n", StrMsgGetString(&m));
  StrMsgFree(&m);
  if (rc == -1)
    std::printf("Unable to Startup %s\n", instance);
  else
    std::printf("%s completed succesfully\n", program);
  ApiReleaseSlot(&slot);
  return rc;
}

}  // namespace

int skarstop_main(int argc, char** argv) {
  ToolUnbuffered();
  const char* first = argc > 0 ? argv[0] : "";
  const char* program = ToolProgramName(first);
  if (ToolNameIs(program, "SkarStartup", 11)) return startup(argc, argv, program);
  if (ToolNameIs(program, "skarstop", 8)) return stop(argc, argv, program);
  if (ToolNameIs(program, "SkarRollLog", 11)) return rollLog(argc, argv, program);
  std::printf("%s is not a valid skarvel command name\n", first);
  return 1;
}
