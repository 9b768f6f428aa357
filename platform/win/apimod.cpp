// Libraries by name: the layer's stand-ins and their entries.
#include <strings.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/win/help.h"
#include "platform/win/win32.h"

namespace {

std::atomic<CModuleLoaderA*> g_loader{nullptr};
char g_htmlHelpModule;  // the stand-in's handle

}  // namespace

CModuleLoaderA* AfxSetModuleLoader(CModuleLoaderA* loader) { return g_loader.exchange(loader); }

HMODULE LoadLibraryA(const char* name) {
  if (name == nullptr || strcasecmp(name, "hhctrl.ocx") != 0) return nullptr;
  if (CModuleLoaderA* l = g_loader.load(); l != nullptr && !l->Available(name)) return nullptr;
  return reinterpret_cast<HMODULE>(&g_htmlHelpModule);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (module != reinterpret_cast<HMODULE>(&g_htmlHelpModule) || name == nullptr) return nullptr;
  auto ordinal = reinterpret_cast<uintptr_t>(name);
  bool byOrdinal = ordinal < 0x10000;
  if ((byOrdinal && ordinal == 14) || (!byOrdinal && strcmp(name, "HtmlHelpA") == 0))
    return reinterpret_cast<FARPROC>(&HtmlHelpA);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) { return module == reinterpret_cast<HMODULE>(&g_htmlHelpModule); }
