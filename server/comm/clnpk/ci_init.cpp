// First use of the redirector: its settings, its two mutexes and its tables,
// once for the process.
#include <mutex>
#include <new>
#include <system_error>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/clnpk/redirstate.h"
#include "server/lib/cosi/wdbini.h"

namespace {

constexpr const char* kIni = "corvane.ini";
std::once_flag g_once;

// The trace levels are a 32-bit mask: above the integer reader's range.
uint64_t readTraceLevel() {
  char text[24];
  const int64_t n = WdbIniStringGet(kIni, "client", "ClientTraceType", text, sizeof text);
  if (n <= 0 || n > 10) return 0;
  uint64_t v = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return v > 0xFFFFFFFFull ? 0 : v;
}

RedirSettings readSettings() {
  RedirSettings s{};
  s.tTraceLevel = readTraceLevel();
  s.bBulkFetch = WdbIniIntegerGet(kIni, "client", "ClientBulkFetch") != 0;
  const int64_t users = WdbIniIntegerGet(kIni, "client", "ClientMaxUsers");
  s.lMaxUsers = users < 1 ? 32 : users < 10 ? 10 : users;
  const int64_t queries = WdbIniIntegerGet(kIni, "client", "ClientMaxQueries");
  s.lMaxQDs = queries < 1 ? 128 : queries < 32 ? 32 : queries;
  return s;
}

// The tables for the settings: every entry and slot free. False without memory.
bool makeTables(RedirGlobals& g) {
  g.bTablesMade = false;
  g.x_pGlobalEnv.reset();
  g.x_pGlobalQcb.reset();
  g.settings = readSettings();
  WdbClientSetTraceLevel(g.settings.tTraceLevel);
  g.x_pGlobalEnv.reset(new (std::nothrow) clientblock[static_cast<size_t>(g.settings.lMaxUsers)]());
  g.x_pGlobalQcb.reset(new (std::nothrow) qcb[static_cast<size_t>(g.settings.lMaxQDs)]());
  if (!g.x_pGlobalEnv || !g.x_pGlobalQcb) return false;
  for (int64_t i = 0; i < g.settings.lMaxQDs; ++i) {
    qcb& slot = g.x_pGlobalQcb[static_cast<size_t>(i)];
    slot.asQdctx.iQueryId = -1;
    BulkFetchEnd(&slot);
  }
  {
    std::lock_guard<std::mutex> file(g.fileLock);
    g.acTraceFile[0] = 0;  // read again at the next login
  }
  g.x_wPackVer = 255;  // PacketVerInit
  g.bTablesMade = true;
  return true;
}

}  // namespace

RedirGlobals& Redir() {
  static RedirGlobals g;
  return g;
}

int64_t InitializeGlobals() {
  RedirGlobals& g = Redir();
  std::call_once(g_once, [&g] {
    try {
      g.g_semInitGetRcpt = std::make_unique<std::recursive_mutex>();
      g.x_semQcb = std::make_unique<std::recursive_mutex>();
    } catch (const std::exception&) {
      return;
    }
    g.bMutexesMade = true;
    std::lock_guard<std::recursive_mutex> init(*g.g_semInitGetRcpt);
    std::lock_guard<std::recursive_mutex> slots(*g.x_semQcb);
    makeTables(g);
  });
  // A failed first use fails every later call the same way.
  return g.bMutexesMade && g.bTablesMade ? CLNPK_OK : CLNPK_RC_NO_MEMORY;
}

RedirSettings RedirCurrentSettings() { return Redir().settings; }

void RedirResetForTest() {
  InitializeGlobals();
  RedirGlobals& g = Redir();
  if (!g.bMutexesMade) return;
  std::lock_guard<std::recursive_mutex> init(*g.g_semInitGetRcpt);
  std::lock_guard<std::recursive_mutex> slots(*g.x_semQcb);
  std::lock_guard<std::mutex> table(g.tableLock);
  for (int64_t i = 0; g.x_pGlobalEnv && i < g.settings.lMaxUsers; ++i)
    WdbProtocolDisconnect(&g.x_pGlobalEnv[static_cast<size_t>(i)]);
  makeTables(g);
}
