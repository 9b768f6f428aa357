// ruxkernel-register [-u] [module]: registers (or unregisters) the kernel
// module, by default libruxkernel.so beside the program; --version prints
// the module's version and description.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "explorer/kernel/ruxmodule.h"
#include <unistd.h>

int main(int argc, char** argv) {
  bool unregister = false;
  std::string module;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      printf("%s %s\n", RUX_FILE_DESCRIPTION, RUX_FILE_VERSION);
      return 0;
    }
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      printf("usage: ruxkernel-register [-u] [module]\n       ruxkernel-register --version\n");
      return 0;
    }
    if (strcmp(argv[i], "-u") == 0) unregister = true;
    else module = argv[i];
  }
  if (module.empty()) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    std::string dir(self);
    module = dir.substr(0, dir.rfind('/') + 1) + "libruxkernel.so";
  }
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    fprintf(stderr, "ruxkernel-register: %s\n", dlerror());
    return 1;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
  HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  if (FAILED(hr)) {
    const char* name = ComResultName(hr);
    fprintf(stderr, "ruxkernel-register: %s in %s failed: 0x%08X%s%s.\n", entry, module.c_str(),
            static_cast<unsigned>(hr), name != nullptr ? " " : "", name != nullptr ? name : "");
    return 1;
  }
  printf("%s in %s succeeded.\n", entry, module.c_str());
  return 0;
}
