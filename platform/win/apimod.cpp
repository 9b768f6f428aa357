// Libraries by name: the layer's stand-ins and their entries.
#include <strings.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/win/help.h"
#include "platform/win/win32.h"

namespace {

std::atomic<CModuleLoaderA*> g_loader{nullptr};
char g_htmlHelpModule;  // the stand-ins' handles
char g_user32Module;

}  // namespace

// Returns the loader it replaces, so a caller can put that one back.
CModuleLoaderA* AfxSetModuleLoader(CModuleLoaderA* loader) { return g_loader.exchange(loader); }

HMODULE LoadLibraryA(const char* name) {
  if (name == nullptr) return nullptr;
  char* module = nullptr;
  if (strcasecmp(name, "hhctrl.ocx") == 0) module = &g_htmlHelpModule;
  else if (strcasecmp(name, "user32") == 0 || strcasecmp(name, "user32.dll") == 0) module = &g_user32Module;
  if (module == nullptr) return nullptr;
  if (CModuleLoaderA* l = g_loader.load(); l != nullptr && !l->Available(name)) return nullptr;
  return reinterpret_cast<HMODULE>(module);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (name == nullptr) return nullptr;
  auto ordinal = reinterpret_cast<uintptr_t>(name);
  // Values below 0x10000 are ordinals, not text, so this must be settled before strcmp reads the
  // name.
  bool byOrdinal = ordinal < 0x10000;
  if (module == reinterpret_cast<HMODULE>(&g_user32Module))
    return !byOrdinal && strcmp(name, "AnimateWindow") == 0 ? reinterpret_cast<FARPROC>(&AnimateWindow) : nullptr;
  if (module != reinterpret_cast<HMODULE>(&g_htmlHelpModule)) return nullptr;
  if ((byOrdinal && ordinal == 14) || (!byOrdinal && strcmp(name, "HtmlHelpA") == 0))
    return reinterpret_cast<FARPROC>(&HtmlHelpA);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  // Nothing is counted or unloaded, so a handle stays usable after being freed.
  return module == reinterpret_cast<HMODULE>(&g_htmlHelpModule) || module == reinterpret_cast<HMODULE>(&g_user32Module);
}
