// The scheduled shutdown: a time of day in the connection section.
#include <cctype>
#include <cstring>
#include <ctime>

#include "server/comm/cm/cm.h"
#include "server/lib/cosi/wdbini.h"

namespace {

void localNow(struct tm* pstLocal) {
  time_t now = time(nullptr);
  localtime_r(&now, pstLocal);
}

std::atomic<CmClockFn> g_clock{localNow};

const char* skipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// One or two digits (none counts 0), blanks skipped around.
const char* part(const char* p, int64_t* value) {
  p = skipBlanks(p);
  *value = 0;
  for (int i = 0; i < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++i, ++p) *value = *value * 10 + (*p - '0');
  return skipBlanks(p);
}

}  // namespace

void CmSetClockHook(CmClockFn fn) { g_clock = fn ? fn : localNow; }

void cmtime(cmtm* pstTime) {
  struct tm local {};
  g_clock.load()(&local);
  pstTime->tm_hour = local.tm_hour;
  pstTime->tm_min = local.tm_min;
  pstTime->tm_sec = local.tm_sec;
}

int64_t CmNow() {
  CmClockFn fn = g_clock.load();
  if (fn == localNow) return static_cast<int64_t>(time(nullptr));
  struct tm local {};
  fn(&local);
  // Not mktime: it reads the time zone again at each call, racing with
  // other threads' calls inside the C library.
  const int64_t offset = local.tm_gmtoff;
  return static_cast<int64_t>(timegm(&local)) - offset;
}

int64_t xtmtol(const cmtm* pstTime) { return pstTime->tm_hour * 3600 + pstTime->tm_min * 60 + pstTime->tm_sec; }

int64_t parseinttimestr(const char* pszText, cmtm* pstTime) {
  cmtm t{};
  const char* p = part(pszText, &t.tm_hour);
  if (*p != ':') return CM_RC_BAD_TIME;
  p = part(p + 1, &t.tm_min);
  // "12:30" has no second ':' and names no time; "12:30:" leaves the seconds out.
  if (*p != ':') return CM_RC_BAD_TIME;
  p = part(p + 1, &t.tm_sec);
  if (*p != '\0') return CM_RC_BAD_TIME;
  *pstTime = t;
  return 0;
}

void ReadShutdownInfo(const char* pcServSect) {
  char text[15];
  if (WdbIniStringGet("corvane.ini", pcServSect, "shutdown", text, sizeof text) <= 0) return;
  cmtm at{};
  if (parseinttimestr(text, &at) != 0) return;
  cmtm now{};
  cmtime(&now);
  const int64_t ahead = xtmtol(&at) - xtmtol(&now);
  if (ahead <= 0) return;
  CmListGuard g;
  x_iCmShutDownType = CM_SHUTDOWN_SCHEDULED;
  x_lShutDownCountDown = ahead * 1000;
}
