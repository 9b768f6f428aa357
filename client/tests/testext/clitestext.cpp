// An extension library for the client tests, compiled once and linked as
// several libraries libcorvext_<tag>.so, some with an entry point hidden. The
// tag is read from the library's own file name. What it does is steered by
// environment variables EXT_<TAG>_INIT ("throw" or a result), EXT_<TAG>_ENTRY
// and EXT_<TAG>_EXIT (results); every call is appended as a line to the file
// named by EXT_LOG.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "client/library/engapi.h"

namespace {

const std::string& tag() {
  static const std::string name = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&tag), &info) || !info.dli_fname) return std::string("?");
    std::string path = info.dli_fname;
    size_t start = path.rfind("libcorvext_");
    size_t end = path.rfind(".so");
    if (start == std::string::npos || end == std::string::npos || end < start) return std::string("?");
    start += sizeof("libcorvext_") - 1;
    return path.substr(start, end - start);
  }();
  return name;
}

const char* setting(const char* what) {
  std::string name = "EXT_" + tag() + "_" + what;
  return std::getenv(name.c_str());
}

int32_t result(const char* what) {
  const char* value = setting(what);
  return value ? static_cast<int32_t>(std::atoi(value)) : 0;
}

void log(const std::string& line) {
  const char* path = std::getenv("EXT_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s:%s\n", tag().c_str(), line.c_str());
    std::fclose(f);
  }
}

}  // namespace

extern "C" int32_t VornExtensionInit(ExtensionBlock* block) {
  log("init version=" + std::to_string(block->Version) + " previous=" + (block->hPrevious ? "1" : "0") +
      " entry=" + (block->pEntry ? "1" : "0") + " exit=" + (block->pExit ? "1" : "0") +
      " commit=" + (block->pEngApiCommit == &EngApiCommit ? "1" : "0"));
  const char* how = setting("INIT");
  if (how && std::string(how) == "throw") throw std::runtime_error("refused");
  return result("INIT");
}

extern "C" void VornExtensionDestroy() { log("destroy"); }

extern "C" int32_t VornExtensionEntry(engapica*, CliQueryValues* request) {
  log("entry " + std::to_string(request->Command));
  return result("ENTRY");
}

extern "C" int32_t VornExtensionExit(engapica*, CliQueryValues* request) {
  log("exit " + std::to_string(request->Command) + " " + std::to_string(request->Retcode));
  return result("EXIT");
}
