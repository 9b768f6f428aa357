// skarrefresh: a new data version for the manager's engines, or new engine
// and cache figures for one subclass.
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/strmsg.h"
#include "skarvel/tools/toolframe.h"

namespace {

constexpr char kUsage[] =
    "Usage: skarrefresh [-v NewVersion] <connection name> <database name> [user[/password]]\n"
    "       skarrefresh -s \"SubClassName\" [-e [+|-]NbOfEngine] [-c [+|-]Cache] <connection name> <database name> "
    "[user[/password]]\n";

using Request = SkarRefreshRequest;

enum class Kind { Version, Name, Figure };

// One option: its name, what its value is, the text of a bad value, and
// where the value goes (the new value and, for a signed one, the change).
struct Option {
  const char* name;
  Kind kind;
  const char* error;
  int Request::*value;
  int Request::*change;
};

constexpr Option kOptions[] = {
    {"-V", Kind::Version, "ERROR: -v parameter requires a numerical value\n", &Request::version, nullptr},
    {"-S", Kind::Name, nullptr, nullptr, nullptr},
    {"-E", Kind::Figure, "ERROR: -e parameter requires a numerical value, optionally preceded by +/- sign\n",
     &Request::newEngines, &Request::engineChange},
    {"-C", Kind::Figure, "ERROR: -c parameter requires a numerical value, optionally preceded by +/- sign\n",
     &Request::newCache, &Request::cacheChange},
};

// An optional sign (one of `signs`) then only digits; empty digits read 0.
// False when it is not such a text or does not fit an int.
bool numeric(const char* text, const char* signs, int* value, bool* signed_) {
  *signed_ = text[0] && std::strchr(signs, text[0]);
  const char* digits = text + (*signed_ ? 1 : 0);
  for (const char* p = digits; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  const long long v = *digits ? std::strtoll(digits, nullptr, 10) : 0;
  if (errno || v > INT_MAX) return false;
  *value = static_cast<int>(text[0] == '-' ? -v : v);
  return true;
}

// The name as the manager knows it: a leading double quote the shell left
// goes, and then a closing one too.
std::string subclassName(const char* text) {
  std::string name(text, strnlen(text, 999));
  if (!name.empty() && name.front() == '"') {
    name.erase(0, 1);
    if (!name.empty() && name.back() == '"') name.pop_back();
  }
  return name;
}

// 0, or the exit code when the value is refused.
int take(const Option& o, const char* text, Request* r) {
  bool sign = false;
  int v = 0;
  switch (o.kind) {
    case Kind::Version:
      if (!numeric(text, "-", &v, &sign)) break;
      r->version = v < -1 ? -1 : v;
      return 0;
    case Kind::Name:
      r->subclass = subclassName(text);
      r->subclassForm = true;
      return 0;
    case Kind::Figure:
      if (!numeric(text, "+-", &v, &sign)) break;
      // An empty value is no change.
      if (sign || !text[0])
        r->*o.change = v;
      else
        r->*o.value = v;
      r->subclassForm = true;
      return 0;
  }
  ApiReportError(o.error);
  return -1;
}

StrMsg skarrefresh_message() {
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, StrMsgDefaultVersion);
  return m;
}

}  // namespace

int SkarRefreshOptions(int argc, char** argv, SkarRefreshRequest* r, int* next) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "-?") || !strcasecmp(argv[i], "-h")) {
      ApiReportError(kUsage);
      return -1;
    }
    for (const Option& o : kOptions) {
      if (strcasecmp(argv[i], o.name) != 0) continue;
      if (i + 1 >= argc) {
        ApiReportError(kUsage);
        return -1;
      }
      if (int rc = take(o, argv[++i], r)) return rc;
      break;
    }
  }
  *next = i;
  return 0;
}

int skarrefresh_main(int argc, char** argv) {
  ToolUnbuffered();
  Request r;
  int i = 1;
  if (int rc = SkarRefreshOptions(argc, argv, &r, &i)) return rc;
  char connection[128] = "", database[128] = "";
  if (i < argc) ToolCopy(connection, argv[i++], sizeof connection - 1);
  if (i < argc) ToolCopy(database, argv[i++], sizeof database - 1);
  if (!connection[0] || !database[0]) {
    ApiReportError(kToolMissingConnection);
    return -1;
  }
  char user[kToolNameSize], password[kToolNameSize];
  SplitUserPassword(argc, argv, i, user, kToolNameSize, password, kToolNameSize);
  int code = -1;
  bool answered = false;
  int slot = SkarApiConnect(connection, database, user, password, &code, &answered);
  explicit_bzero(password, sizeof password);
  if (slot < 0) return ToolLoginFailed(code, answered);
  StrMsg m = skarrefresh_message();
  int rc;
  if (r.subclassForm) {
    StrMsgAddString(&m, r.subclass.c_str());
    StrMsgAddInt(&m, r.newCache);
    StrMsgAddInt(&m, r.newEngines);
    StrMsgAddInt(&m, r.cacheChange);
    StrMsgAddInt(&m, r.engineChange);
    rc = ToolCall(slot, 169, &m);
    if (rc == -3) ApiReportError("Unable to apply new settings: SubClass not found\n");
    if (rc == -4) ApiReportError("Unable to apply new settings: Invalid number of engines specified\n");
    if (rc == -5) ApiReportError("Unable to apply new settings: invalid cache specified\n");
  } else {
    StrMsgAddInt(&m, r.version);
    rc = ToolCall(slot, 13, &m);
  }
  StrMsgFree(&m);
  if (rc == -6) std::fputs(kToolNoPrivilege, stdout);
  ApiReleaseSlot(&slot);
  return rc;
}
