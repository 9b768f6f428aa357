// Run-time library loading (extension libraries, the driver's dialog
// library) over dlopen. The settings may name a library as "name",
// "name.dll" or a path; all mean the same shared object.
#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"

namespace {

constexpr size_t kMaxName = 2000;

// The reserved handles are markers rather than real dlopen handles. RTLD_NOLOAD yields a module
// only if the process has already loaded it and null otherwise, so this never brings in a library.
// A non-null result adds one use, which the caller has to give back with dlclose.
void* reservedModule(void* handle) {
  const char* name = handle == kCliLibraryTls ? "libssl.so.3" : "libcrypto.so.3";
  void* module = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  int64_t result = static_cast<int64_t>(reinterpret_cast<intptr_t>(module));
  CliSysTrace(nullptr, module != nullptr, 1, "dlopen", &result, "%s,RTLD_NOLOAD", name);
  return module;
}

}  // namespace

void* CliLibraryOpenEx(const char* name, int32_t keepName, int32_t /*systemDirectory*/) {
  if (!name || !*name) return nullptr;
  // The system directory is the loader's standard search on Linux.
  std::string file(name, strnlen(name, kMaxName));
  // Only the last path component is examined for a suffix: "dialog.dll" becomes "dialog.so",
  // "/opt/v1.2/dialog" gets ".so" because its dot lies in a directory name, and "libx.so.3" stays
  // as it is. With keepName set the name goes to dlopen unchanged.
  if (!keepName) {
    size_t slash = file.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot >= base && file.size() - dot == 4 &&
        strcasecmp(file.c_str() + dot, ".dll") == 0) {
      file.replace(dot, 4, ".so");
    } else if (dot == std::string::npos || dot < base) {
      file += ".so";
    }
  }
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  int64_t result = static_cast<int64_t>(reinterpret_cast<intptr_t>(handle));
  CliSysTrace(nullptr, handle != nullptr, 1, "dlopen", &result, "%s,RTLD_NOW | RTLD_LOCAL", file.c_str());
  return handle;
}

void* CliLibraryOpen(const char* name) { return CliLibraryOpenEx(name, 0, 0); }

void* CliLibraryGetProc(void* handle, const char* entry) {
  if (!handle || !entry) return nullptr;
  void* module = handle;
  bool reserved = handle == kCliLibraryTls || handle == kCliLibraryCrypto;
  if (reserved) {
    module = reservedModule(handle);
    if (!module) return nullptr;
  }
  dlerror();
  void* address = dlsym(module, entry);
  int64_t result = static_cast<int64_t>(reinterpret_cast<intptr_t>(address));
  CliSysTrace(nullptr, address != nullptr, 1, "dlsym", &result, "%p,%s", module, entry);
  // The address remains usable after this, as long as whoever loaded the library first still holds
  // it.
  if (reserved) dlclose(module);  // the NOLOAD open counted one more use
  return address;
}

void CliLibraryClose(void* handle) {
  if (!handle || handle == kCliLibraryTls || handle == kCliLibraryCrypto) return;
  // dlclose and the trace may change errno; the caller gets back the value it had before the call.
  int saved = errno;
  // Opening a null name gives the handle of the main program. It is needed just for the
  // comparison, so its use is returned at once; a handle equal to it is not closed.
  void* self = dlopen(nullptr, RTLD_NOW);
  if (self) dlclose(self);
  if (handle != self) {
    int failed = dlclose(handle);
    int64_t result = failed;
    CliSysTrace(nullptr, failed == 0, 1, "dlclose", &result, "%p", handle);
  }
  errno = saved;
}
