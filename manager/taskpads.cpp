// The taskpad pages of the snap-in: their URLs name the module whose page
// bundle (the module's language bundle beside it, FILE entries of type
// HTML) the console reads, and a receiver number of the console's table.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "manager/talvoclient.h"

namespace {

std::mutex g_moduleLock;
std::string g_module;

}  // namespace

std::string CemTaskpadModule() {
  {
    std::lock_guard<std::mutex> g(g_moduleLock);
    if (!g_module.empty()) return g_module;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CemTaskpadModule), &info) == 0 || info.dli_fname == nullptr) return "";
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : p.string();
}

void CemSetTaskpadModule(const std::string& path) {
  std::lock_guard<std::mutex> g(g_moduleLock);
  g_module = path;
}

std::u16string CemTaskpadUrl(const char* page, DWORD receiver) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(receiver));
  return AfxUtf16FromUtf8("res://" + CemTaskpadModule() + "/Reload.htm#" + page + "#" + hex);
}

