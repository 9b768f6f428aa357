/*
 * Lays out temporary server folders, starts and stops the server in them, and runs helper programs
 * while collecting their output. A ServerFolder holds the port and paths that Server turns into
 * the child's environment, so the folder must outlive the Server that refers to it. After a spawn,
 * a reader thread drains the server's standard error into a buffer under a mutex; the starting
 * thread waits on that buffer, and stopping joins the reader before the result is returned. A
 * folder that is not fresh copies a seed database, which is itself made by running a server once
 * on a fresh folder.
 */
#include "server/comm/tests/e2e/e2e_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Expects `path` to exist already as the private temporary folder; the server's database, scratch
// files, trace and named objects all go beneath it.
void layFolder(const std::string& path, int port, const std::string& extra) {
  fs::create_directories(path + "/support");
  fs::create_directories(path + "/tmp");
  fs::create_directories(path + "/corvane");
  ::mkdir((path + "/ipc").c_str(), 0700);
  fs::copy(E2E_SUPPORT_DIR, path + "/support", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Written after the support files are copied, so these settings stand even if the copied folder
  // brings a corvane.ini with it.
  std::ofstream(path + "/support/corvane.ini")
      << "[Connection CORVANE]\nPort=" << port << "\nBindAll=no\nHost=127.0.0.1\nTraceFile=" << path
      << "/server.trc\nSqlTmpPath=" << path << "/tmp\nMaxUsers=64\nTraceType=3\n" << extra << "\n[Database corvane]\nDatabasePath=" << path
      << "/corvane\n";
}

// The seed's name follows the program it was made by: a rebuilt server
// makes its own.
std::string seedKey() {
  // The key joins modification seconds, nanoseconds and size: a program of 900 bytes changed at
  // 1700000000 s and 5 ns gives "1700000000.5.900".
  struct stat st{};
  if (stat(CORVANED_PATH, &st) != 0) return "none";
  return std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
         std::to_string(static_cast<long long>(st.st_mtim.tv_nsec)) + "." +
         std::to_string(static_cast<long long>(st.st_size));
}

// A database the server created on a new folder and closed by its stop
// sequence, made by the first test that asks and copied by the others.
std::string seedDatabase() {
  fs::create_directories(E2E_SEED_DIR);
  std::string ready = std::string(E2E_SEED_DIR) + "/" + seedKey();
  int lock = ::open((std::string(E2E_SEED_DIR) + "/lock").c_str(), O_CREAT | O_RDWR, 0644);
  // The lock works between processes: a second test program blocks here until the first has
  // finished, then finds the done file and skips the work.
  if (lock >= 0) flock(lock, LOCK_EX);
  if (!fs::exists(ready + "/done")) {
    std::error_code ec;
    // No finished seed has this key, so the directories of other keys go, along with a half-made
    // one of this key. The lock is a plain file and stays.
    for (const auto& old : fs::directory_iterator(E2E_SEED_DIR, ec))
      if (old.is_directory()) fs::remove_all(old.path(), ec);
    // E2E_SEED_FROM may name another build's seed of the same sources: the
    // ThreadSanitizer run takes the AddressSanitizer run's, where a new
    // database takes 4.5 s, not 35 s. Two seeds differ by their creation
    // times only, whichever build made them.
    const char* from = std::getenv("E2E_SEED_FROM");
    bool copied = false;
    if (from != nullptr && fs::exists(std::string(from) + "/done", ec)) {
      fs::create_directories(ready, ec);
      fs::copy(std::string(from) + "/corvane", ready + "/corvane", fs::copy_options::recursive, ec);
      copied = !ec;
    }
    // The done file is written only after the database is copied in full. A run cut off earlier
    // leaves no done file, and the next caller starts over.
    if (copied) {
      std::ofstream(ready + "/done") << "copied\n";
    } else {
      fs::remove_all(ready, ec);
      // The folder must be fresh: otherwise its constructor would call seedDatabase again and wait
      // for the lock this call holds.
      ServerFolder folder(true);
      Server server(folder);
      std::string why;
      // Only a stop with status 0 makes a seed, and the copy comes after it, when the server no
      // longer writes to the files.
      if (server.start(&why) && server.stop(SIGTERM) == 0) {
        fs::create_directories(ready);
        fs::copy(folder.path() + "/corvane", ready + "/corvane", fs::copy_options::recursive);
        std::ofstream(ready + "/done") << "made\n";
      }
    }
  }
  if (lock >= 0) ::close(lock);
  // If making the seed failed, this path does not exist; the ServerFolder constructor checks for
  // that and leaves its database folder empty.
  return ready + "/corvane";
}

}  // namespace

namespace {

// Nothing listens or connects on the socket, so closing it gives the port back at once. The caller
// gets no reservation, only the answer for this moment.
bool bindsLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The lowest port the kernel hands out for a connection's own end.
int ephemeralLow() {
  int low = 32768, high = 60999;
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  // A failed read, or a range starting under 2048, falls back to 32768, which leaves
  // FreeLoopbackPort a positive span below it.
  if (!(in >> low >> high) || low < 2048) low = 32768;
  return low;
}

}  // namespace

// Below the kernel's ephemeral range: a port the kernel handed out, once
// released, is soon some connection's local end again, and a server or
// engine started on it then finds it taken. Drawn at random so that test
// programs running side by side seldom draw the same one; checked by a bind.
int FreeLoopbackPort() {
  static const int low = ephemeralLow();
  // The process id is mixed into the seed so that programs started together draw differently; the
  // mutex below guards the generator, which threads may not share unguarded.
  static std::mt19937 draw(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  static std::mutex lock;
  // With low at 32768, first is 16768 and span 15800, so ports 16768 to 32567 are drawn. With low
  // at 2048, first is 1025 and span 823.
  const int first = std::max(1025, low - 16000), span = low - 200 - first;
  std::lock_guard<std::mutex> hold(lock);
  for (int i = 0; i < 200 && span > 0; ++i) {
    const int port = first + static_cast<int>(draw() % static_cast<unsigned>(span));
    if (bindsLoopback(port)) return port;
  }
  // After 200 draws without a free port the kernel picks one through port 0, this time from its
  // own range. A result of 0 means no port was found.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

ServerFolder::ServerFolder(bool fresh, const std::string& extraSettings) {
  std::string tmpl = (fs::temp_directory_path() / "corve2e.XXXXXX").string();
  // mkdtemp replaces the six X's inside tmpl itself, so tmpl holds the real path afterwards.
  path_ = mkdtemp(tmpl.data()) ? tmpl : "";
  port_ = FreeLoopbackPort();
  extra_ = extraSettings;
  layFolder(path_, port_, extraSettings);
  if (!fresh) {
    std::string seed = seedDatabase();
    std::error_code ec;
    if (fs::exists(seed, ec))
      fs::copy(seed, path_ + "/corvane", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  }
}

ServerFolder::~ServerFolder() {
  std::error_code ec;
  // Setting E2E_KEEP, even to an empty value, leaves the folder in place for inspection. The error
  // code keeps a failed removal from throwing out of the destructor.
  if (!path_.empty() && !std::getenv("E2E_KEEP")) fs::remove_all(path_, ec);
}

void ServerFolder::newPort() {
  // Reusing extra_ keeps the additional lines from the constructor or the last writeSettings call
  // when the port changes.
  port_ = FreeLoopbackPort();
  writeSettings(extra_);
}

void ServerFolder::writeSettings(const std::string& extraSettings) {
  extra_ = extraSettings;
  // The extra lines must come before the [Database corvane] header, or they would belong to that
  // section. The line break after them lets callers omit a final one.
  std::ofstream(settingsFile())
      << "[Connection CORVANE]\nPort=" << port_ << "\nBindAll=no\nHost=127.0.0.1\nTraceFile=" << path_
      << "/server.trc\nSqlTmpPath=" << path_ << "/tmp\nMaxUsers=64\nTraceType=3\n" << extraSettings << "\n[Database corvane]\nDatabasePath="
      << path_ << "/corvane\n";
}

void ServerFolder::writeRunSettings() {
  std::ifstream mi("/proc/meminfo");
  long mem = 512 * 1024;
  for (std::string line; std::getline(mi, line);)
    if (line.rfind("MemTotal:", 0) == 0) mem = std::atol(line.c_str() + 9);
  // MemTotal is in kB, so 16777216 kB gives 16384 MB and a cache of 4096. The result is held
  // between 64 and 131072; without a readable MemTotal the 512 MB default gives 128.
  const long cache = std::clamp<long>(mem / 1024 / 4, 64, 131072);
  std::ofstream(settingsFile()) << "[Connection CORVANE]\nPort=" << port_
                                << "\nBindAll=no\nHost=127.0.0.1\nTraceFile=" << path_
                                << "/server.trc\nTraceType=1\nSqlTmpPath=" << path_
                                << "/tmp\n\n[Database corvane]\nDatabasePath=" << path_ << "/corvane\nCache=" << cache
                                << "\n";
}

Server::~Server() {
  if (pid_ > 0) stop(SIGKILL, 30);
  // Destroying a std::thread that is still joinable ends the whole program, hence the join.
  if (reader_.joinable()) reader_.join();
}

// Runs on the reader thread and owns `fd`. It reads without the lock, so standardError and the
// waiting start are held up only while text is appended.
void Server::readErrors(int fd) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> hold(lock_);
    // End of file means that no process holds the write end any more. closed_ wakes a waiting
    // start at once instead of letting it run to its deadline.
    if (n <= 0) {
      closed_ = true;
      grew_.notify_all();
      break;
    }
    errors_.append(buffer, static_cast<size_t>(n));
    grew_.notify_all();
  }
  ::close(fd);
}

bool Server::start(std::string* why, int seconds) {
  for (int attempt = 0;; ++attempt) {
    if (startOnce(why, seconds)) return true;
    // Attempts 0 to 4 make five starts at most. Only a reason containing "unable to bind", taken
    // from the server's own output, earns another try.
    if (attempt == 4 || why->find("unable to bind") == std::string::npos) return false;
    // The failed server is reaped and its reader joined before the settings change, so the next
    // attempt begins with no process and no thread.
    stop(SIGKILL, 10);
    folder_.newPort();
  }
}

bool Server::startOnce(std::string* why, int seconds) {
  // Call this with no server running: the join waits until the old one's standard error closes,
  // and pid_ is overwritten below. Joining before the clear keeps old output out of the new
  // buffer.
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard<std::mutex> hold(lock_);
    errors_.clear();
    closed_ = false;
  }
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of other children. The dup2 copy on descriptor 2 does
  // not carry the flag, so it is the one the server keeps.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *why = "pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string out = folder_.path() + "/server.out";
  // Appending keeps the output of earlier starts in the same folder across a restart.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own: a Ctrl-C meant for the test run does not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> env;
  // Inherited values are dropped before the folder's own are added, as a name present twice could
  // be read from the wrong entry.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CORVANE=", 8) != 0 && std::strncmp(*e, "CORVANE_IPCDIR=", 15) != 0) env.emplace_back(*e);
  env.push_back("CORVANE=" + folder_.corvaneVariable() +
                (folder_.serverTokens.empty() ? "" : " " + folder_.serverTokens));
  // The single-server mutex and the other named objects live per folder:
  // servers of other tests and of other users of the machine do not meet.
  env.push_back("CORVANE_IPCDIR=" + folder_.path() + "/ipc");
  std::vector<char*> envp;
  // These pointers refer to the strings inside env, so env must not change from here until the
  // spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A benchmark's before-and-after runs name another build's server.
  const char* other = std::getenv("CORVANE_E2E_CORVANED");
  std::string program = other != nullptr && *other != '\0' ? other : CORVANED_PATH;
  std::string a1 = "CORVANE", a2 = "corvane";
  char* argv[] = {program.data(), a1.data(), a2.data(), nullptr};
  auto begun = Clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipeFds[1]);
  // The parent's write end is closed by now, without which the reader would never see end of file.
  // posix_spawn returns its error number, so strerror takes rc and not errno.
  if (rc != 0 || pid <= 0) {
    ::close(pipeFds[0]);
    *why = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  reader_ = std::thread([this, fd = pipeFds[0]] { readErrors(fd); });
  std::unique_lock<std::mutex> hold(lock_);
  // The time limit counts from before the spawn, and the predicate also holds when the output
  // closes, so a server that dies early is reported without waiting.
  bool accepted = grew_.wait_until(hold, begun + std::chrono::seconds(seconds), [&] {
    return closed_ || errors_.find("Accepting connections") != std::string::npos;
  });
  acceptSeconds_ = std::chrono::duration<double>(Clock::now() - begun).count();
  // The wait may have ended because of closed_, so the text is looked for again. On failure pid_
  // stays set, which lets stop or the destructor reap the process.
  if (accepted && errors_.find("Accepting connections") != std::string::npos) return true;
  *why = (closed_ ? "the server ended before accepting connections: " : "no \"Accepting connections\" in time: ") +
         errors_ + ReadText(out);
  return false;
}

int Server::stop(int signal, int seconds) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  int result = -1;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A server ended by SIGTERM gives 128 + 15 = 143; one that exits by itself gives its own
      // status.
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (done < 0) break;
    if (Clock::now() >= deadline) {
      // Where it hangs, for the report, before it goes.
      std::string stacks;
      // The lock is not held while gdb runs, so the reader can go on draining the pipe. This step
      // can add up to about 30 seconds to the caller's limit.
      RunProgram("gdb", {"-batch", "-p", std::to_string(pid_), "-ex", "thread apply all bt 12"}, "", {}, &stacks, 30);
      {
        std::lock_guard<std::mutex> hold(lock_);
        errors_ += "\n--- no exit within the stop time; threads:\n" + stacks;
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(10000);
  }
  pid_ = -1;
  // Joining waits for the end of the pipe, so after stop returns standardError holds all the
  // server wrote, and the trace below lands after it.
  if (reader_.joinable()) reader_.join();
  // A requested SIGKILL ends in 137 by design and needs no report.
  if (result != 0 && signal != SIGKILL) {
    // What the server traced last, for the report.
    std::string trace = ReadText(folder_.path() + "/server.trc");
    std::lock_guard<std::mutex> hold(lock_);
    errors_ += "\n--- exit " + std::to_string(result) + "; the trace's end:\n" +
               trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
  }
  return result;
}

std::string Server::standardError() {
  // The text is copied under the lock because the reader may be appending to it.
  std::lock_guard<std::mutex> hold(lock_);
  return errors_;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void LayOdbcSettings(const ServerFolder& folder, const std::string& driver) {
  // The section name here must equal the Driver value in odbc.ini, since that is how the driver
  // manager finds the library.
  std::ofstream(folder.path() + "/odbcinst.ini") << "[Corvane ODBC Driver]\nDriver=" << driver << "\n";
  std::ofstream(folder.path() + "/odbc.ini")
      << "[corvane]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\n";
}

OdbcServer::~OdbcServer() {
  // This comes before the members are destroyed, so the server gets a regular stop and not the
  // SIGKILL of ~Server. server_ is declared after folder_ and so is destroyed first.
  if (server_.running()) server_.stop(SIGTERM);
}

bool OdbcServer::start(const std::string& driver, std::string* why) {
  if (!server_.start(why)) return false;
  LayOdbcSettings(folder_, driver);
  setenv("ODBCSYSINI", folder_.path().c_str(), 1);
  setenv("ODBCINI", (folder_.path() + "/odbc.ini").c_str(), 1);
  // Taken without serverTokens, which are meant for the server alone. The three variables stay set
  // in this process after the server has ended.
  setenv("CORVANE", folder_.corvaneVariable().c_str(), 1);
  return true;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               const std::vector<std::string>& environment, std::string* output, int seconds,
               int interruptAfterMs, int interruptSignal) {
  int in[2], out[2];
  // Without close-on-exec the child would inherit the write end of its own input and never see it
  // end.
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& given : environment) {
      // Each entry must have the form NAME=value. The comparison includes the equals sign:
      // "CORVANE=x" compares 8 characters and so leaves an inherited CORVANE_PORT alone.
      size_t eq = given.find('=');
      if (std::strncmp(*e, given.c_str(), eq + 1) == 0) replaced = true;
    }
    if (!replaced) env.emplace_back(*e);
  }
  for (const std::string& given : environment) env.push_back(given);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The p variant searches PATH, so callers can pass plain names such as git or gdb.
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0 || pid <= 0) {
    ::close(in[1]);
    ::close(out[0]);
    return -1;
  }
  // A child that exits before reading all its input makes the write fail instead of ending this
  // process. The setting applies to the whole process and remains after the return.
  signal(SIGPIPE, SIG_IGN);
  // A pipe holds a limited amount, so writing all the input before reading could leave both sides
  // blocked on full pipes. Closing the descriptor tells the child that its input is over.
  std::thread writer([fd = in[1], input] {
    size_t at = 0;
    while (at < input.size()) {
      ssize_t n = ::write(fd, input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  auto begun = Clock::now();
  auto deadline = begun + std::chrono::seconds(seconds);
  char buffer[4096];
  bool killed = false;
  // A negative delay counts as already sent, so no signal goes out.
  bool interrupted = interruptAfterMs < 0;
  for (;;) {
    if (!interrupted && Clock::now() >= begun + std::chrono::milliseconds(interruptAfterMs)) {
      kill(pid, interruptSignal);
      interrupted = true;
    }
    pollfd p{out[0], POLLIN, 0};
    // The 100 ms limit brings the loop back to its clock checks while the child is silent, so the
    // interrupt and the kill can come about that much late.
    int ready = poll(&p, 1, 100);
    if (ready > 0) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      output->append(buffer, static_cast<size_t>(n));
    }
    if (Clock::now() >= deadline && !killed) {
      // The loop goes on after the kill until end of file, so output still in the pipe is kept;
      // the status then is 128 + 9 = 137.
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  ::close(out[0]);
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace e2e
