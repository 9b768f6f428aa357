#include "skarvel/tools/tests/toolrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace skt {

ToolProcess::ToolProcess(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& input, bool holdInput) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool given = false;
    for (const std::string& g : environment) {
      const std::string key = g.substr(0, g.find('='));
      if (!std::strncmp(*e, key.c_str(), key.size()) && (*e)[key.size()] == '=') given = true;
    }
    if (!given) env.emplace_back(*e);
  }
  for (const std::string& g : environment)
    if (g.find('=') != std::string::npos) env.push_back(g);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  in_ = in[1];
  send(input);
  if (!holdInput) closeInput();
  out_ = out[0];
  err_ = err[0];
}

void ToolProcess::send(const std::string& text) {
  if (in_ >= 0 && !text.empty() && write(in_, text.data(), text.size()) < 0) {
  }
}

void ToolProcess::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

ToolProcess::~ToolProcess() {
  closeInput();
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

ToolResult ToolProcess::wait(int seconds) {
  ToolResult r;
  closeInput();
  if (pid_ <= 0) return r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool killed = false;
  pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (!killed && std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      killed = true;
    }
    if (poll(p, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        p[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  waited_ = true;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

ToolResult RunTool(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& input) {
  ToolProcess p(path, args, environment, input);
  return p.wait();
}

std::vector<std::string> ManagerEnvironment(int port) {
  return {"CORVANE=PORT:" + std::to_string(port) + " HOST:127.0.0.1", "CORVANE_SKARVEL_API_TRACE"};
}

TempFolder::TempFolder() {
  char name[] = "/tmp/skartools-XXXXXX";
  if (mkdtemp(name)) path_ = name;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::link(const std::string& name, const std::string& target) const {
  const std::string p = path_ + "/" + name;
  std::error_code ec;
  std::filesystem::create_symlink(target, p, ec);
  return p;
}

std::string TempFolder::write(const std::string& name, const std::string& text) const {
  const std::string p = path_ + "/" + name;
  std::ofstream(p) << text;
  return p;
}

}  // namespace skt
