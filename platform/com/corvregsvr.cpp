// corvregsvr [-u] <module.so>: registers (or with -u unregisters) an
// in-process server module by calling its DllRegisterServer (or
// DllUnregisterServer). Exit status 0 on success, 1 otherwise.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/comsrv.h"

namespace {

void usage(FILE* to) {
  fprintf(to,
          "usage: corvregsvr [-u] <module.so>\n"
          "  Registers an in-process server module under the class root of the registry\n"
          "  (the user's classes, or the machine's when run by the superuser).\n"
          "  -u      unregister instead\n"
          "  --help  this text\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* module = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    }
    if (strcmp(argv[i], "-u") == 0 && module == nullptr) {
      unregister = true;
    } else if (module == nullptr && argv[i][0] != '-') {
      module = argv[i];
    } else {
      usage(stderr);
      return 1;
    }
  }
  if (module == nullptr) {
    usage(stderr);
    return 1;
  }
  // dlopen searches the library path for a name without a slash: the module
  // named is the file the user means, made absolute.
  std::string path = module;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      perror("corvregsvr");
      return 1;
    }
    path = std::string(cwd) + "/" + path;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    printf("%s in %s failed: %s.\n", entry, path.c_str(), dlerror());
    return 1;
  }
  auto call = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
  HRESULT hr = call != nullptr ? call() : E_FAIL;
  if (SUCCEEDED(hr)) {
    printf("%s in %s succeeded.\n", entry, path.c_str());
  } else {
    const char* name = ComResultName(hr);
    printf("%s in %s failed: 0x%08X%s%s.\n", entry, path.c_str(), unsigned(hr), name != nullptr ? " " : "",
           name != nullptr ? name : "");
  }
  dlclose(handle);
  return SUCCEEDED(hr) ? 0 : 1;
}
