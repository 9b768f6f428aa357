// vornodbcreg install|uninstall: enters or removes the driver beside this
// program (libvornodbc.so in the same folder) in unixODBC's odbcinst.ini.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

// Finds the folder of the running executable, loads libvornodbc.so from there and calls its
// DllRegisterServer or DllUnregisterServer export. A missing export counts as -1, so like every
// non-zero result it gives exit status 1; a wrong command line gives 2 before anything is loaded.
int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "install") != 0 && std::strcmp(argv[1], "uninstall") != 0)) {
    std::fprintf(stderr, "usage: vornodbcreg install|uninstall\n");
    return 2;
  }
  char self[PATH_MAX];
  // readlink writes no terminator, so one byte stays free for the zero stored below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "vornodbcreg: cannot find its own folder\n");
    return 1;
  }
  self[n] = 0;
  std::string path(self);
  path = path.substr(0, path.rfind('/') + 1) + "libvornodbc.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "vornodbcreg: %s\n", dlerror());
    return 1;
  }
  bool install = std::strcmp(argv[1], "install") == 0;
  using Entry = int32_t (*)();
  auto entry = reinterpret_cast<Entry>(
      dlsym(library, install ? "DllRegisterServer" : "DllUnregisterServer"));
  int32_t result = entry ? entry() : -1;
  dlclose(library);
  if (result != 0) {
    std::fprintf(stderr, "vornodbcreg: the installer refused the driver\n");
    return 1;
  }
  return 0;
}
