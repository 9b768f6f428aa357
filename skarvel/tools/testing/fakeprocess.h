// A fake entry of the process list: a child process that registers a
// section (port, start port, description, mode word) in the list of
// `ipcDir` and sleeps until it is killed or destroyed. Tests only.
#pragma once

#include <sys/types.h>

#include <string>

namespace skt {

class FakeProcess {
 public:
  FakeProcess(const std::string& ipcDir, const std::string& section, int port, int startPort,
              const std::string& description, unsigned mode);
  ~FakeProcess();
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;
  // The list's entry it took, or -1 when it did not register.
  int entry() const { return entry_; }
  pid_t pid() const { return pid_; }
  // SIGKILL, and waits for the end.
  void kill();

 private:
  pid_t pid_ = -1;
  int entry_ = -1;
};

// Gives entry `entry` of the list in `ipcDir` the section name `section`
// (registration never makes two entries of one section). False on failure.
bool RenameListEntry(const std::string& ipcDir, int entry, const std::string& section);

}  // namespace skt
