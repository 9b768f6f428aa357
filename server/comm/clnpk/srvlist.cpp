// The servers to fail over to: key "ServerList" of section "client", read
// once per process; the tried marks last as long as the process.
#include <strings.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "server/comm/clnpk/clnpk.h"
#include "server/lib/cosi/wdbini.h"
#include "common/trace/wdbtrace.h"

namespace {

// Slots are zeroed when the table grows and filled from the front without gaps, so an unused slot
// has an empty name and both flags false.
struct ServerList {
  char acServerName[CLNPK_SERVER_NAME];
  bool bServerTried;
  bool bEntryUsed;
};

constexpr int64_t kGrowBy = 15;
constexpr size_t kListText = 1024;  // 1023 characters and the NUL

// Logins and logouts are serialised by the redirector; the lock keeps a
// test's parallel use sound.
std::mutex g_listLock;
// Its size is the capacity, a multiple of 15 mirrored in g_iMaxServersInList, not the number of
// servers; loops over it must test bEntryUsed.
std::vector<ServerList> x_pastServerList;
int64_t g_iMaxServersInList = 0;
// Set only once a non-empty text was read, so after a failed or empty read the next load asks the
// settings again.
bool g_loaded = false;
std::minstd_rand g_random;

bool AllocateServerList() {
  // Grown 15 entries at a time.
  g_iMaxServersInList += kGrowBy;
  x_pastServerList.resize(static_cast<size_t>(g_iMaxServersInList), ServerList{});
  return true;
}

bool qualifies(const ServerList& e) { return e.bEntryUsed && e.acServerName[0] && !e.bServerTried; }

}  // namespace

int64_t LoadServerList(const char* /*pszPrimary*/) {
  std::lock_guard<std::mutex> lock(g_listLock);
  if (g_loaded) return CLNPK_OK;
  char text[kListText];
  const int64_t rc = WdbIniStringGet("corvane.ini", "client", "ServerList", text, sizeof text);
  if (rc <= 0) return rc < 0 ? rc : INI_ITEM_NOT_FOUND;
  int64_t used = 0;
  const char* p = text;
  while (*p) {
    // Must be no smaller than CLNPK_SERVER_NAME, which bounds the writes below.
    char name[64];
    size_t n = 0;
    bool tooLong = false;
    const char* start = p;
    for (; *p && *p != ','; ++p) {
      // Blanks are dropped wherever they stand: "A B, C" gives "AB" and "C".
      if (std::isspace(static_cast<unsigned char>(*p))) continue;
      if (n + 1 < CLNPK_SERVER_NAME) {
        name[n++] = *p;
      } else {
        tooLong = true;
      }
    }
    name[n] = 0;
    const char* end = p;
    // Steps over the comma before either continue; otherwise the loop would stay on it for ever.
    if (*p == ',') ++p;
    if (tooLong) {
      WdbTrace(WdbClientTraceLevel(), WDBTRACE_ERRS, "Clntpk", "ServerList", "Server name too long in ServerList: %.*s",
               static_cast<int>(end - start), start);
      continue;
    }
    if (n == 0) continue;
    // The 16th name finds used == 15 and grows the table to 30. The reference below is taken
    // afterwards because resize may move the entries.
    if (used == g_iMaxServersInList) AllocateServerList();
    ServerList& e = x_pastServerList[static_cast<size_t>(used++)];
    std::memcpy(e.acServerName, name, n + 1);
    e.bEntryUsed = true;
    e.bServerTried = false;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  g_random.seed(static_cast<uint32_t>(ts.tv_nsec ^ ts.tv_sec));
  g_loaded = true;
  return CLNPK_OK;
}

void MarkServerAsTried(const char* pszName) {
  std::lock_guard<std::mutex> lock(g_listLock);
  for (ServerList& e : x_pastServerList)
    if (e.bEntryUsed && strcasecmp(e.acServerName, pszName) == 0) {
      e.bServerTried = true;
      return;
    }
}

// Returns CLNPK_NEXT_SERVER with the name in pszNext, or 0 with pszNext untouched when no untried
// server is left. The choice is not marked here: until MarkServerAsTried is called, the same
// server can come again.
int64_t GetNextServer(const char* /*pszPrimary*/, char* pszNext, int64_t iMethod) {
  std::lock_guard<std::mutex> lock(g_listLock);
  const auto count = static_cast<int64_t>(x_pastServerList.size());
  auto take = [pszNext](const ServerList& e) {
    std::snprintf(pszNext, CLNPK_SERVER_NAME, "%s", e.acServerName);
    return CLNPK_NEXT_SERVER;
  };
  // Draws with replacement, over unused slots too. With 3 untried names in 15 slots all 15 draws
  // miss about 3.5 times in 100, and the ordered scan below then finds one.
  if (iMethod == 1 && count > 0) {
    std::uniform_int_distribution<int64_t> pick(0, count - 1);
    for (int64_t i = 0; i < count; ++i) {
      const ServerList& e = x_pastServerList[static_cast<size_t>(pick(g_random))];
      if (qualifies(e)) return take(e);
    }
  }
  for (const ServerList& e : x_pastServerList)
    if (qualifies(e)) return take(e);
  return 0;
}

void GetHotServer(const char* pszPrimary, char* pszHot) {
  std::snprintf(pszHot, CLNPK_SERVER_NAME, "%s", pszPrimary);
}

int64_t ServerListCount() {
  std::lock_guard<std::mutex> lock(g_listLock);
  int64_t n = 0;
  for (const ServerList& e : x_pastServerList) n += e.bEntryUsed ? 1 : 0;
  return n;
}

// The index runs from 0 to ServerListCount() - 1. The pointer leads into the table and is good
// until the table is cleared.
const char* ServerListName(int64_t i) {
  std::lock_guard<std::mutex> lock(g_listLock);
  if (i < 0 || i >= static_cast<int64_t>(x_pastServerList.size())) return nullptr;
  const ServerList& e = x_pastServerList[static_cast<size_t>(i)];
  return e.bEntryUsed ? e.acServerName : nullptr;
}

void ServerListResetForTest() {
  std::lock_guard<std::mutex> lock(g_listLock);
  x_pastServerList.clear();
  g_iMaxServersInList = 0;
  g_loaded = false;
}
