// skarkill and skarinfo: one program, chosen by its name.
#include <strings.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "skarvel/strmsg.h"
#include "skarvel/tools/skarstatus.h"
#include "skarvel/tools/toolframe.h"

namespace {

constexpr char kInfoUsage[] =
    "Usage: skarinfo [Sel] [-l LoopTimeInSeconds] [-nc] [-sb] <connection name> <database name> "
    "[user[/password]]\n\n"
    "   -nc or -ncommit   : Shows non-committed statements\n"
    "   -sb or -showbound : Shows bound statements\n"
    "                       Bound users/context are always shown\n\n"
    "   valid values for Sel are:\n\n"
    "   -A or -ALL for all sections\n"
    "   -O or -Skarvel for Skarvel section only\n"
    "   -N or -Node for Node section only\n"
    "   -C or -Class for Class section only\n"
    "   -S or -Subclass for Subclass section only\n"
    "   -V or -Server for Server section only\n"
    "   -E or -Session for Session section only\n\n"
    "   default: All\n";
constexpr char kKillUsage[] =
    "Usage: skarkill <connection name> <database name> user[/password] <Session Id> [Statement Id]\n";

// The client banner's texts.
constexpr char kClientVersion[] = "9.0";
constexpr char kNotice1[] = "Corvane service manager administration client";
constexpr char kNotice2[] = "Copyright";
constexpr char kNotice3[] = "the Corvane developers.";
constexpr char kNotice4[] = "Distributed with the Corvane system.";

// Selection options: short and long name, the bit they add.
struct SelectionOption {
  const char* shortName;
  const char* longName;
  unsigned bit;
};
constexpr SelectionOption kSelections[] = {
    {"-O", "-SKARVEL", kSectionManager}, {"-N", "-NODE", kSectionNode},       {"-C", "-CLASS", kSectionClass},
    {"-S", "-SUBCLASS", kSectionSubclass}, {"-V", "-SERVER", kSectionServer}, {"-E", "-SESSION", kSectionSession},
};

bool is(const char* arg, const char* a, const char* b) { return !strcasecmp(arg, a) || !strcasecmp(arg, b); }

StrMsg message() {
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, StrMsgDefaultVersion);
  return m;
}

struct Connection {
  int slot = -1;
};

// The statements of one session, or of all (0), through function 302.
std::vector<StatusStatement> statements(int slot, int session, int mask, int nonCommitted) {
  StrMsg m = message();
  StrMsgAddInt(&m, session);
  StrMsgAddInt(&m, 0);
  StrMsgAddInt(&m, 0);
  StrMsgAddInt(&m, mask);
  StrMsgAddInt(&m, nonCommitted);
  std::vector<StatusStatement> out;
  if (ToolCall(slot, 302, &m) >= 0) out = StatusReadStatements(&m, session == 0);
  StrMsgFree(&m);
  return out;
}

std::vector<StatusStatement> sessionStatements(void* context, int session, int nonCommitted) {
  return statements(static_cast<Connection*>(context)->slot, session, 1, nonCommitted);
}

int login(const char* connection, const char* database, char* user, char* password, int* slot) {
  int code = -1;
  bool answered = false;
  *slot = SkarApiConnect(connection, database, user, password, &code, &answered);
  explicit_bzero(password, kToolNameSize);
  return *slot < 0 ? ToolLoginFailed(code, answered) : 0;
}

int info(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  unsigned selection = 0;
  int nonCommitted = 0, showBound = 0, loop = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* a = argv[i];
    if (is(a, "-?", "-h")) {
      ApiReportError(kInfoUsage);
      return -1;
    }
    if (is(a, "-?api", "-hapi")) {
      std::fprintf(stderr, "Skarvel Api -- %s \n%s\n%s %s\n%s\n\n", kClientVersion, kNotice1, kNotice2, kNotice3,
                   kNotice4);
      return -1;
    }
    if (is(a, "-nc", "-ncommit")) nonCommitted = 1;
    if (is(a, "-sb", "-showbound")) showBound = 1;
    if (is(a, "-A", "-ALL")) selection = kSectionAll;
    for (const SelectionOption& o : kSelections)
      if (is(a, o.shortName, o.longName)) selection |= o.bit;
    if (!strcasecmp(a, "-L") && i + 1 < argc) loop = std::atoi(argv[++i]);
  }
  if (selection == 0) selection = kSectionAll;
  char connection[128] = "", database[128] = "";
  if (i < argc) ToolCopy(connection, argv[i++], sizeof connection - 1);
  if (i < argc) ToolCopy(database, argv[i++], sizeof database - 1);
  if (!connection[0] || !database[0]) {
    ApiReportError(kToolMissingConnection);
    return -1;
  }
  char user[kToolNameSize], password[kToolNameSize];
  SplitUserPassword(argc, argv, i, user, kToolNameSize, password, kToolNameSize);
  Connection c;
  if (login(connection, database, user, password, &c.slot)) return -1;
  int result = 0;
  for (;;) {
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::printf("Date/Time: %s\n", stamp);
    StrMsg m = message();
    StrMsgAddInt(&m, showBound);
    result = ToolCall(c.slot, 12, &m);
    if (result > 0) {
      StatusReport r;
      StatusReadFull(&m, &r);
      StatusPrintSelection(stdout, r, selection, sessionStatements, &c, nonCommitted);
      if (r.Manager.RunMode == 3) {
        StrMsg p = message();
        result = ToolCall(c.slot, 303, &p);
        if (result >= 0) StatusPrintPublic(stdout, StatusReadPublic(&p));
        StrMsgFree(&p);
      }
    }
    StrMsgFree(&m);
    if (result <= 0 || loop <= 0) break;
    sleep(static_cast<unsigned>(loop));
  }
  std::fputs("\nDone\n", stdout);
  ApiReleaseSlot(&c.slot);
  // A failed request is no success: its own code, 8 bits.
  return result > 0 ? 0 : result == 0 ? 1 : result;
}

// An id argument: its value, -1 when missing or not a number.
int idOf(const char* text) {
  if (!text || !*text) return -1;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return *end || v > 0x7FFFFFFF || v < -0x7FFFFFFF ? 0 : static_cast<int>(v);
}

int kill(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "-?") || !strcasecmp(argv[1], "-h"))) {
    ApiReportError(kKillUsage);
    return -1;
  }
  char connection[32] = "", database[32] = "", user[kToolNameSize] = "", password[kToolNameSize] = "";
  if (argc > 1) ToolCopy(connection, argv[1], sizeof connection - 1);
  if (argc > 2) ToolCopy(database, argv[2], sizeof database - 1);
  if (argc > 3) SplitUserPassword(argc, argv, 3, user, kToolNameSize, password, kToolNameSize);
  if (!connection[0] || !database[0] || !user[0]) {
    explicit_bzero(password, sizeof password);
    ApiReportError(kToolMissingConnection);
    return -1;
  }
  const int session = argc > 4 ? idOf(argv[4]) : -1;
  if (session < 1) {
    explicit_bzero(password, sizeof password);
    std::printf("'%d' is not a valid session number\n", session);
    return -1;
  }
  const int statement = argc > 5 ? idOf(argv[5]) : 0;
  if (argc > 5 && statement < 1) {
    explicit_bzero(password, sizeof password);
    std::printf("'%d' is not a valid Statement number\n", statement);
    return -1;
  }
  Connection c;
  if (int rc = login(connection, database, user, password, &c.slot)) return rc;
  StrMsg m = message();
  StrMsgAddInt(&m, session);
  StrMsgAddInt(&m, session);
  int result = ToolCall(c.slot, 257, &m);
  bool executed = false;
  if (result < 1) {
    std::fputs("Kill Request not allowed, session not found\n", stdout);
  } else {
    StatusReport r;
    r.Sessions = StatusReadSessions(&m);
    if (r.Sessions.empty()) {
      std::printf("Session %d is not active\n", session);
    } else {
      StatusPrintSessions(stdout, r, sessionStatements, &c, 0, session);
      bool any = false;
      for (const StatusStatement& st : statements(c.slot, session, 7, 0)) {
        const int v = st.Status;
        if (v != 1 && v != 2 && v != 3 && v != 12) continue;
        any = true;
        std::printf("Confirm Kill request for %s Statement %d (Y or N): ", v == 2 ? "EXECUTING" : "FETCHING", st.Id);
        char answer[64] = "N";
        if (statement == 0) {
          if (!std::fgets(answer, sizeof answer, stdin)) std::snprintf(answer, sizeof answer, "N");
          answer[std::strcspn(answer, "\r\n")] = '\0';
        } else {
          std::snprintf(answer, sizeof answer, "%s", st.Id == statement ? "Y" : "N");
          std::printf("%s\n", answer);
        }
        if (strcasecmp(answer, "Y") != 0) {
          std::fputs("Kill Request Cancelled\n", stdout);
          continue;
        }
        StrMsg k = message();
        StrMsgAddInt(&k, st.Id);
        const int rc = ToolCall(c.slot, 300, &k);
        StrMsgFree(&k);
        if (rc >= 1) {
          std::fputs("Kill Request Executed\n", stdout);
          result = 0;
          executed = true;
        } else {
          std::fputs("Kill Request Not Executed\n", stdout);
          result = rc;
        }
      }
      if (!any) std::fputs("Kill Request not allowed on a session with no active commands\n", stdout);
    }
  }
  StrMsgFree(&m);
  std::fputs("\nDone\n", stdout);
  ApiReleaseSlot(&c.slot);
  // Success only after an executed kill.
  if (result == 0 && !executed) return 1;
  return result;
}

}  // namespace

int skarkill_main(int argc, char** argv) {
  ToolUnbuffered();
  const char* program = ToolProgramName(argc > 0 ? argv[0] : "");
  return ToolNameIs(program, "skarkill", 8) ? kill(argc, argv) : info(argc, argv);
}
