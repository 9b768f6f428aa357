// An extension library for the client tests, built several times under
// different tags (EXT_TAG) with some entry points left out. What it does is
// steered by environment variables EXT_<TAG>_INIT ("throw" or a result),
// EXT_<TAG>_ENTRY and EXT_<TAG>_EXIT (results); every call is appended as a
// line to the file named by EXT_LOG.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "client/library/engapi.h"

#ifndef EXT_TAG
#error EXT_TAG names the library
#endif

namespace {

const char* setting(const char* what) {
  std::string name = std::string("EXT_") + EXT_TAG + "_" + what;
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
    std::fprintf(f, "%s:%s\n", EXT_TAG, line.c_str());
    std::fclose(f);
  }
}

}  // namespace

#ifndef EXT_NO_INIT
extern "C" int32_t VornExtensionInit(ExtensionBlock* block) {
  log("init version=" + std::to_string(block->Version) + " previous=" + (block->hPrevious ? "1" : "0") +
      " entry=" + (block->pEntry ? "1" : "0") + " exit=" + (block->pExit ? "1" : "0") +
      " commit=" + (block->pEngApiCommit == &EngApiCommit ? "1" : "0"));
  const char* how = setting("INIT");
  if (how && std::string(how) == "throw") throw std::runtime_error("refused");
  return result("INIT");
}
#endif

extern "C" void VornExtensionDestroy() { log("destroy"); }

extern "C" int32_t VornExtensionEntry(engapica*, QueryValues* request) {
  log("entry " + std::to_string(request->Command));
  return result("ENTRY");
}

#ifndef EXT_NO_EXIT
extern "C" int32_t VornExtensionExit(engapica*, QueryValues* request) {
  log("exit " + std::to_string(request->Command) + " " + std::to_string(request->Retcode));
  return result("EXIT");
}
#endif
