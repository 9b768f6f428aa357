#include "skarvel/tools/toolframe.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"

namespace {

bool traceOn() {
  static const bool on = std::getenv("CORVANE_SKARVEL_API_TRACE") != nullptr;
  return on;
}

}  // namespace

void ToolUnbuffered() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

const char* ToolProgramName(const char* argv0) {
  const char* name = argv0 ? argv0 : "";
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

bool ToolNameIs(const char* name, const char* command, size_t length) { return !strncasecmp(name, command, length); }

void ToolCopy(char* out, const char* text, size_t max) {
  const size_t n = strnlen(text, max);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

int SplitUserPassword(int argc, char** argv, int index, char* user, int userSize, char* password, int passwordSize) {
  if (index >= argc) {
    std::snprintf(user, static_cast<size_t>(userSize), "dba");
    password[0] = '\0';
    return index;
  }
  char* arg = argv[index];
  const char* slash = std::strchr(arg, '/');
  const size_t userLength = slash ? static_cast<size_t>(slash - arg) : std::strlen(arg);
  ToolCopy(user, arg, std::min(userLength, static_cast<size_t>(userSize - 1)));
  ToolCopy(password, slash ? slash + 1 : "", static_cast<size_t>(passwordSize - 1));
  std::memset(arg, 0, std::strlen(arg));
  return index + 1;
}

int SkarApiConnect(const char* connection, const char* database, const char* user, const char* password,
                   int* loginCode, bool* answered, const char* key) {
  ApiTrace(0, "SkarApiConnect(%s, %s, %s, **)\n", connection, database, user);
  bool gotAnswer = false;
  const int slot = SkarApiOpen(connection, database, user, password, loginCode, key, &gotAnswer);
  if (answered) *answered = gotAnswer;
  ApiTrace(0, "SkarApiConnect: slot %d, login code %d\n", slot, *loginCode);
  return slot;
}

int ToolCall(int slot, int function, StrMsg* args, StrMsg* data2Answer) {
  if (slot < 0 || !cvt) {
    StrMsgFree(args);
    return -1;
  }
  ApiTrace(0, "SkarApiCall(slot %d, function %d, %d bytes)\n", slot, function, StrMsgGetLength(args));
  AgentCon& a = cvt->AgentCon[slot];
  const int rc = SkarApiCall(&a.AgentSock, function, args, data2Answer, nullptr, 0, nullptr, slot, a.AgentSwap);
  ApiTrace(0, "SkarApiCall: function %d returned %d, %d bytes\n", function, rc, StrMsgGetLength(args));
  return rc;
}

void ApiReleaseSlot(int* slot) {
  SkarApiDrop(*slot);
  *slot = -1;
}

void ApiTrace(int, const char* format, ...) {
  if (!traceOn()) return;
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
}

void ApiReportError(const char* text) { std::fputs(text, stderr); }

int ToolLoginFailed(int loginCode, bool answered) {
  if (answered && loginCode == -1) {
    std::fputs(kToolBadLogin, stdout);
    return -1;
  }
  if (answered && loginCode == -2) {
    std::fputs(kToolExpired, stdout);
    return -2;
  }
  std::fputs(kToolMediaError, stdout);
  return -1;
}
