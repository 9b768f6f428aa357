/*
 * Runs test work on other threads or in a child copy of the test program, and captures what comes
 * out of it. JvmThread passes one function at a time to its worker through a mutex-guarded State,
 * and exceptions travel back to the waiting caller. runChild spawns the running executable with a
 * gtest filter and collects its output through a pipe. CaptureOutput and NotifySocket hold file
 * descriptors for their lifetime, and the captured text sits in a temporary folder that is removed
 * at destruction.
 */
#include "talvo/jni/tests/jvmtest.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace talvo_test {

void onThread(const std::function<void()>& fn) {
  // Written by the new thread and read after join, which orders the two accesses, so no lock is
  // needed.
  std::exception_ptr error;
  std::thread t([&] {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
  });
  t.join();
  if (error) std::rethrow_exception(error);
}

// The fields up to quit are shared between run and the worker and are touched under lock. work
// points at the caller's function and is non-null just while a job is waiting or running.
struct JvmThread::State {
  std::mutex lock;
  std::condition_variable cv;
  const std::function<void()>* work = nullptr;
  std::exception_ptr error;
  bool done = false, quit = false;
  std::thread thread;
};

JvmThread::JvmThread() : m_state(std::make_unique<State>()) {
  m_state->thread = std::thread([s = m_state.get()] {
    std::unique_lock<std::mutex> g(s->lock);
    for (;;) {
      s->cv.wait(g, [s] { return s->work || s->quit; });
      // quit is tested before work, so a job still waiting when the destructor runs is dropped,
      // while one already running finishes first.
      if (s->quit) return;
      const std::function<void()>* work = s->work;
      // The job runs unlocked, so run can go back to waiting on the condition variable and the
      // destructor can set quit meanwhile.
      g.unlock();
      std::exception_ptr error;
      try {
        (*work)();
      } catch (...) {
        error = std::current_exception();
      }
      g.lock();
      // Clearing work keeps the loop from running the same job again. It changes together with
      // error and done under one lock, so run sees a complete result when it wakes.
      s->work = nullptr;
      s->error = error;
      s->done = true;
      s->cv.notify_all();
    }
  });
}

JvmThread::~JvmThread() {
  {
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->quit = true;
    m_state->cv.notify_all();
  }
  // The worker uses State through a raw pointer, so it has to end before m_state is released.
  m_state->thread.join();
}

void JvmThread::run(const std::function<void()>& fn) {
  std::unique_lock<std::mutex> g(m_state->lock);
  // Storing the address is enough because run does not return before done is set, which keeps fn
  // alive. Calling run from inside a job would wait forever, since the worker itself sets done.
  m_state->work = &fn;
  m_state->done = false;
  m_state->cv.notify_all();
  m_state->cv.wait(g, [this] { return m_state->done; });
  // The exchange empties error while rethrowing it, so the failure is reported once.
  if (m_state->error) std::rethrow_exception(std::exchange(m_state->error, nullptr));
}

ChildResult runChild(const std::string& filter, const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  env.push_back("TALVO_TEST_CHILD=1");
  // The pointers are taken after env has its last entry; a later push_back could move the strings
  // and leave them dangling.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The path is resolved in the child before exec replaces its image, when it still names this
  // test program.
  std::string exe = "/proc/self/exe", arg = "--gtest_filter=" + filter;
  char* argv[] = {exe.data(), arg.data(), nullptr};
  int pipefd[2];
  ChildResult result;
  if (pipe(pipefd) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or the read loop below would never see end of
  // file.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return result;
  }
  char buf[4096];
  // Draining the pipe before waitpid matters: a child that fills the pipe would block in write and
  // never exit.
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // gtest also exits with 0 when the filter matches nothing or the test was skipped, so a zero
  // without the line for one passed test becomes 99.
  if (result.status == 0 && result.output.find("[  PASSED  ] 1 test.") == std::string::npos) result.status = 99;
  return result;
}

CaptureOutput::CaptureOutput(int fd) : m_fd(fd), m_saved(dup(fd)), m_dir(makeTempDir()) {
  // Text buffered before the capture is pushed to the original descriptor, so it does not land in
  // the file.
  fflush(nullptr);
  int file = open((m_dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, fd);
  close(file);
}

// The first call flushes stdio into the file while the descriptor still points there, then
// restores it. Later calls just read the file again, and the destructor relies on that.
std::string CaptureOutput::text() {
  if (!m_done) {
    fflush(nullptr);
    dup2(m_saved, m_fd);
    close(m_saved);
    m_done = true;
  }
  return readFile(m_dir + "/out");
}

CaptureOutput::~CaptureOutput() {
  text();
  removeTree(m_dir);
}

NotifySocket::NotifySocket(const std::string& dir) : path(dir + "/notify") {
  m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // A message that never arrives ends recv after 20 seconds, which next reports as "<timeout>"
  // instead of hanging the test.
  timeval tv{20, 0};
  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

NotifySocket::~NotifySocket() { close(m_fd); }

std::string NotifySocket::next() {
  char buf[512];
  ssize_t n = recv(m_fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "<timeout>";
}

std::vector<std::string> NotifySocket::until(const std::string& prefix) {
  std::vector<std::string> got;
  for (;;) {
    got.push_back(next());
    // rfind with position 0 is a starts-with test. A timeout also ends the wait, so the last
    // element tells which of the two happened.
    if (got.back() == "<timeout>" || got.back().rfind(prefix, 0) == 0) return got;
  }
}

std::string makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talvojni.XXXXXX").string();
  // mkdtemp replaces the X characters inside pattern itself, hence the writable data(). On failure
  // the result is an empty string.
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

void removeTree(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports failures without throwing, which suits the destructors that
  // call this.
  std::filesystem::remove_all(path, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
  // file.
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace talvo_test
