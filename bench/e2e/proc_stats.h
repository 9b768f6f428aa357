// A process's figures as /proc shows them: its CPU time (user and system,
// all threads), its resident set's peak and size, and the peak's reset.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

namespace procstats {

// Seconds of user and system time of every thread of pid.
inline double processCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(all.substr(close + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; i++)
    if (i >= 14) ticks += std::atof(f.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The resident set's peak and size in KiB (VmHWM, VmRSS); -1 when unknown.
inline std::pair<long, long> memoryOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  long hwm = -1, rss = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
  }
  return {hwm, rss};
}
inline double peakMb(pid_t pid) { return static_cast<double>(memoryOf(pid).first) / 1024.0; }

// Sets the peak back to the present resident set; false when refused.
inline bool resetPeak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// Counts a process's fdatasync calls (perf's syscall tracepoint) and its
// threads' context switches from its construction to the first read;
// -1 when perf cannot watch the process.
class PerfCounts {
 public:
  explicit PerfCounts(pid_t pid) : out_("/tmp/procstats_perf_" + std::to_string(getpid()) + ".txt") {
    perf_ = fork();
    if (perf_ == 0) {
      const std::string p = std::to_string(pid);
      execlp("perf", "perf", "stat", "-x,", "-e", "syscalls:sys_enter_fdatasync,context-switches", "-o", out_.c_str(),
             "-p", p.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(300000);  // perf attaches
  }
  ~PerfCounts() {
    stop();
    std::remove(out_.c_str());
  }
  PerfCounts(const PerfCounts&) = delete;
  PerfCounts& operator=(const PerfCounts&) = delete;
  long fdatasyncs() { return read("sys_enter_fdatasync"); }
  long switches() { return read("context-switches"); }

 private:
  void stop() {
    if (perf_ <= 0) return;
    kill(perf_, SIGINT);
    waitpid(perf_, nullptr, 0);
    perf_ = -1;
  }
  long read(const std::string& event) {
    stop();
    std::ifstream in(out_);
    for (std::string line; std::getline(in, line);)
      if (line.find(event) != std::string::npos && !line.empty() && line[0] >= '0' && line[0] <= '9')
        return std::atol(line.c_str());
    return -1;
  }
  std::string out_;
  pid_t perf_ = -1;
};

}  // namespace procstats
