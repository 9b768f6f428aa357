// What the talvojni tests share: the JVM thread, child runs of this program,
// temporary folders and file reading.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvo_test {

// Runs fn on a new thread and waits: a machine started there belongs to
// that thread, as the console's does to its own; an exception of fn
// (a failed assertion's FAIL included) comes back here.
void onThread(const std::function<void()>& fn);

// A thread that keeps running submitted work, for tests whose JVM thread
// must outlive one call.
class JvmThread {
 public:
  JvmThread();
  ~JvmThread();
  JvmThread(const JvmThread&) = delete;
  JvmThread& operator=(const JvmThread&) = delete;
  void run(const std::function<void()>& fn);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

struct ChildResult {
  int status = -1;     // exit code, or -1 when killed
  std::string output;  // standard output and error
};
// This test program again with --gtest_filter=filter (a Child suite), the
// extra environment entries added and TALVO_TEST_CHILD=1; status 0 only when
// the child ran exactly one test and it passed.
ChildResult runChild(const std::string& filter, const std::vector<std::string>& env = {});
// A Child test's first line: it runs only in a process runChild started.
#define TALVO_CHILD_ONLY() \
  if (!std::getenv("TALVO_TEST_CHILD")) GTEST_SKIP() << "runs in a child process only"

// A file descriptor's output (1 or 2) captured from construction to text().
class CaptureOutput {
 public:
  explicit CaptureOutput(int fd);
  ~CaptureOutput();
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;
  std::string text();

 private:
  int m_fd, m_saved;
  std::string m_dir;
  bool m_done = false;
};

// systemd's side of the notify protocol: a datagram socket at <dir>/notify.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& dir);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  std::string next();  // the next message, "<timeout>" after 20 s
  // Messages up to and including the first that starts with prefix.
  std::vector<std::string> until(const std::string& prefix);
  std::string path;

 private:
  int m_fd = -1;
};

std::string makeTempDir();
void removeTree(const std::string& path);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

}  // namespace talvo_test
