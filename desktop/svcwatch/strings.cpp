// The string table and its cache.
#include "desktop/svcwatch/strings.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/svcwatch/monitor.h"

namespace svcwatch {

namespace {

char g_stringsModule;

struct Entry {
  UINT id;
  const char16_t* text;
};

constexpr Entry kTable[] = {
    {kStringTitle, u"Vorn Enterprise Service Monitor"},
    {kStringServiceName, u"CorvaneEnterpriseService"},
    {kStringNoServiceManager, u"Failed to open service manager."},
    {kStringNoService, u"Failed to open service \"Vorn Enterprise Service\"."},
    {kStringNoWindowClass, u"Failed to register window class."},
    {kStringNoWindow, u"Failed to create main window."},
    {kStringNoNotifyIcon, u"Failed to create notify icon."},
    {kStringNoMonitorThread, u"Failed to create service monitor thread."},
    {kStringTipPrefix, u"Vorn Enterprise Service - "},
    {kStringNoManager, u"Failed to start Vorn Enterprise Manager."},
    {kStringNoExecuteRights,
     u"Could not obtain 'execute' rights on the service, service controls will be disabled."},
    {kStringNeedsNt, u"This application requires Windows NT/2000/XP."},
    {kStringResuming, u"Resuming"},
    {kStringPausing, u"Pausing"},
    {kStringPaused, u"Paused"},
    {kStringRunning, u"Running"},
    {kStringStarting, u"Starting"},
    {kStringStopping, u"Stopping"},
    {kStringStopped, u"Stopped"},
    {kStringUnknown, u"Unknown"},
    {kStringCannotDeleteShortcut, u"Unable to delete shortcut file in startup."},
    {kStringCannotCreateShortcut, u"Unable to create shortcut file in startup."},
};

constexpr size_t kBuckets = 1028;

// One loaded block: its 16 strings (null for a missing one).
struct Block {
  HINSTANCE module;
  UINT number;
  std::array<const char16_t*, 16> strings{};
};

std::mutex g_cacheLock;
std::array<std::vector<std::unique_ptr<Block>>, kBuckets> g_buckets;  // under g_cacheLock
int g_loaded = 0;                                                      // under g_cacheLock

// The module's string-table block (strings (number - 1) * 16 ...); only our
// module has a table.
std::unique_ptr<Block> LoadBlock(HINSTANCE module, UINT number) {
  auto block = std::make_unique<Block>(Block{module, number, {}});
  if (module != SvcwatchModule()) return block;
  for (const Entry& e : kTable)
    if (e.id / 16 + 1 == number) block->strings[e.id % 16] = e.text;
  return block;
}

}  // namespace

HINSTANCE SvcwatchModule() { return reinterpret_cast<HINSTANCE>(&g_stringsModule); }

const char16_t* LoadStringCached(HINSTANCE module, UINT id) {
  UINT number = id / 16 + 1;
  size_t bucket = (reinterpret_cast<uintptr_t>(module) / 8 + number) % kBuckets;
  std::lock_guard<std::mutex> g(g_cacheLock);
  for (const auto& b : g_buckets[bucket])
    if (b->module == module && b->number == number) return b->strings[id % 16];
  g_buckets[bucket].push_back(LoadBlock(module, number));
  ++g_loaded;
  return g_buckets[bucket].back()->strings[id % 16];
}

int CachedBlocks() {
  std::lock_guard<std::mutex> g(g_cacheLock);
  return g_loaded;
}

}  // namespace svcwatch
