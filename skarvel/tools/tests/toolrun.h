// Runs a tool as a process, as a shell would: its own name in argv[0],
// standard input given, standard output and error gathered apart.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace skt {

struct ToolResult {
  int status = -1;  // the 8-bit exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

class ToolProcess {
 public:
  // `environment`: "KEY=VALUE" set, "KEY" removed, the rest inherited.
  // With `holdInput` standard input stays open after `input` for more
  // (`send`) until `closeInput` or the wait.
  ToolProcess(const std::string& path, const std::vector<std::string>& args,
              const std::vector<std::string>& environment, const std::string& input = "", bool holdInput = false);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;
  pid_t pid() const { return pid_; }
  void send(const std::string& text);
  void closeInput();
  // Waits (at most `seconds`, then kills) and gathers the output.
  ToolResult wait(int seconds = 30);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int in_ = -1;
  bool waited_ = false;
};

ToolResult RunTool(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& input = "");

// CORVANE naming the loopback and `port` (any connection name finds them),
// without the API trace.
std::vector<std::string> ManagerEnvironment(int port);

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  // A symbolic link `name` in the folder to `target`; its path.
  std::string link(const std::string& name, const std::string& target) const;
  // Writes `text` to `name` in the folder; its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace skt
