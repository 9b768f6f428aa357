// Start-up and shutdown of the library: the API and COMM traces and the
// extension libraries named in section "Extension".
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/library/api/cliapi.h"
#include "client/library/wire/cliwire.h"

namespace {

std::mutex gStartupLock;
std::atomic<int32_t> gInitialized{0};
// An extension's Init may call the entries it was handed: on the thread that
// runs the start-up they must not wait for it.
thread_local bool gStarting = false;

// Read by every entry on any thread, written only under gStartupLock.
std::atomic<void*> gHandle{nullptr};
std::atomic<VornExtensionInitFn> gInit{nullptr};
std::atomic<VornExtensionDestroyFn> gDestroy{nullptr};
std::atomic<VornExtensionEntryFn> gEntry{nullptr};
std::atomic<VornExtensionExitFn> gExit{nullptr};

void clearHooks() {
  gHandle = nullptr;
  gInit = nullptr;
  gDestroy = nullptr;
  gEntry = nullptr;
  gExit = nullptr;
}

void fillBlock(ExtensionBlock* b) {
  std::memset(b, 0, sizeof *b);
  b->Version = kExtensionVersion;
  b->hPrevious = gHandle;
  b->pInit = gInit;
  b->pDestroy = gDestroy;
  b->pEntry = gEntry;
  b->pExit = gExit;
  b->pEngApiCancel = EngApiCancel;
  b->pEngApiCatalog = EngApiCatalog;
  b->pEngApiCommand = EngApiCommand;
  b->pEngApiCommit = EngApiCommit;
  b->pEngApiDCExec = EngApiDCExec;
  b->pEngApiDCTokens = EngApiDCTokens;
  b->pEngApiDCValues = EngApiDCValues;
  b->pEngApiDescribeColumns = EngApiDescribeColumns;
  b->pEngApiDescribeParameter = EngApiDescribeParameter;
  b->pEngApiExecute = EngApiExecute;
  b->pEngApiFetch = EngApiFetch;
  b->pEngApiLoadbegin = EngApiLoadbegin;
  b->pEngApiLoadbegin3 = EngApiLoadbegin3;
  b->pEngApiLoadcolumn = EngApiLoadcolumn;
  b->pEngApiLoaddata = EngApiLoaddata;
  b->pEngApiLoaddomain3 = EngApiLoaddomain3;
  b->pEngApiLoaderror3 = EngApiLoaderror3;
  b->pEngApiLoadend3 = EngApiLoadend3;
  b->pEngApiLoadindex = EngApiLoadindex;
  b->pEngApiLoadindex3 = EngApiLoadindex3;
  b->pEngApiLoadtoken3 = EngApiLoadtoken3;
  b->pEngApiLogin = EngApiLogin;
  b->pEngApiLogout = EngApiLogout;
  b->pEngApiNetinfo = EngApiNetinfo;
  b->pEngApiPrepare = EngApiPrepare;
  b->pEngApiQend = EngApiQend;
  b->pEngApiRollback = EngApiRollback;
  b->pEngApiSyntax = EngApiSyntax;
}

const char* refusalFormat(int32_t result) {
  switch (result) {
    case -5: return "ERROR: Vorn extension library not found or could not be read (%s)\n";
    case -4: return "ERROR: Vorn extension library raised exception (%s)\n";
    case -3: return "ERROR: Vorn extension library already loaded (%s)\n";
    case -2: return "ERROR: Vorn extension library conflict detected (%s)\n";
    case -1: return "ERROR: Vorn extension library version mismatch (%s)\n";
    default: return nullptr;
  }
}

void loadSetting(const char* key) {
  char value[kCliIniArgSize] = "";
  if (CliConfigGetString(value, "Extension", key) >= 0 && value[0]) CliExtensionLoad(value);
}

void startup() {
  CliApiTraceMarkReturn();
  CliTraceOpen(CliApiTrace(), "APITrace", "api.trc");
  CliTraceOpen(CliCommTrace(), "COMMTrace", "comm.trc");
  loadSetting("crypt");
  loadSetting("trace");
  char value[kCliIniArgSize];
  for (int32_t n = 1; CliConfigGetN(value, "Extension", "Extension", n) > 0; ++n) CliExtensionLoad(value);
}

}  // namespace

int32_t CliExtensionLoad(const char* name) {
  void* handle = CliLibraryOpen(name);
  VornExtensionInitFn init = nullptr;
  VornExtensionDestroyFn destroy = nullptr;
  VornExtensionEntryFn entry = nullptr;
  VornExtensionExitFn exit = nullptr;
  int32_t result;
  if (!handle) {
    result = -5;
  } else {
    init = reinterpret_cast<VornExtensionInitFn>(CliLibraryGetProc(handle, kVornExtensionInit));
    destroy = reinterpret_cast<VornExtensionDestroyFn>(CliLibraryGetProc(handle, kVornExtensionDestroy));
    entry = reinterpret_cast<VornExtensionEntryFn>(CliLibraryGetProc(handle, kVornExtensionEntry));
    exit = reinterpret_cast<VornExtensionExitFn>(CliLibraryGetProc(handle, kVornExtensionExit));
    if (!init) {
      result = -1;
    } else {
      ExtensionBlock block;
      fillBlock(&block);
      try {
        result = init(&block);
      } catch (...) {
        result = -4;
      }
    }
  }
  char line[kCliIniArgSize + 128];
  if (result >= 0) {
    gInit = init;
    if (destroy) gDestroy = destroy;
    if (entry) gEntry = entry;
    if (exit) gExit = exit;
    gHandle = handle;
    std::snprintf(line, sizeof line, "Extension library '%s' was loaded successfully\n", name);
    CliTraceWriteLocked(CliApiTrace(), 1, line);
    return 1;
  }
  const char* format = refusalFormat(result);
  if (name && name[0] && format && CliTraceIsOn(CliApiTrace())) {
    std::snprintf(line, sizeof line, format, name);
    CliTraceWriteLocked(CliApiTrace(), 1, line);
  }
  if (handle) CliLibraryClose(handle);
  return 0;
}

void CliInitialize() {
  if (gInitialized.load(std::memory_order_acquire) || gStarting) return;
  std::lock_guard<std::mutex> held(gStartupLock);
  if (gInitialized.load(std::memory_order_relaxed)) return;
  gStarting = true;
  startup();
  gStarting = false;
  gInitialized.store(1, std::memory_order_release);
}

void CliTerminate() {
  std::lock_guard<std::mutex> held(gStartupLock);
  if (!gInitialized.load()) return;
  if (VornExtensionDestroyFn destroy = gDestroy) destroy();
  void* handle = gHandle;
  // The unloaded library's code must never run again, nor any hook that
  // the next start-up has not loaded afresh.
  clearHooks();
  if (handle) CliLibraryClose(handle);
  CliSessionFreeAll();
  CliTraceClose(CliCommTrace());
  CliTraceClose(CliApiTrace());
  CliSockCleanup();
  gInitialized.store(0);
}

int32_t CliIsInitialized() { return gInitialized.load(); }

CliExtensionHooks CliExtensionHooksGet() { return {gHandle, gInit, gDestroy, gEntry, gExit}; }

void CliApiStateResetForTests() {
  std::lock_guard<std::mutex> held(gStartupLock);
  clearHooks();
  CliTraceClose(CliCommTrace());
  CliTraceClose(CliApiTrace());
  CliApiTraceHideDataResetForTests();
  gInitialized.store(0);
}
