// The private registry and the modules beside the test program, apart from
// the registry's header (which the window layer's cannot meet in one unit).
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace comtest {

// A registry store of the test's own, under a temporary folder.
class PrivateRegistry {
 public:
  PrivateRegistry() {
    char tmpl[] = "/tmp/corvane_comXXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
  }
  ~PrivateRegistry() {
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// A file beside the test program (the modules the tests load).
inline std::string BesideProgram(const char* name) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return name;
  exe[n] = 0;
  return (std::filesystem::path(exe).parent_path() / name).string();
}

}  // namespace comtest
