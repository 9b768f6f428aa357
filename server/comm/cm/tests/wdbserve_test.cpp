// The server program: its parsers in process, and the program itself
// (corvaned_scripted, over the scripted dispatch) as a child process on a
// settings folder of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/cmtesting.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- in process
TEST(ProgramParsers, SnapshotNumbers) {
  struct Case {
    const char* text;
    int64_t rc, major, minor;
  };
  // Either half may run from 0 to 65536 and may carry leading zeros; a missing minor counts as 0.
  // A dot needs digits on both sides, so "1." and ".1" are refused, while "00001.65536" gives 1
  // and 65536.
  const Case cases[] = {
      {"65536", 0, 65536, 0}, {"3.7", 0, 3, 7},    {"0", 0, 0, 0},      {"00001.65536", 0, 1, 65536},
      {"65537", -1, 0, 0},    {"1.", -1, 0, 0},    {".1", -1, 0, 0},    {"100000", -1, 0, 0},
      {"", -1, 0, 0},         {"+1", -1, 0, 0},    {"1.2.3", -1, 0, 0}, {"70000", -1, 0, 0},
      {"6554a", -1, 0, 0},    {"1.65537", -1, 0, 0},
  };
  for (const Case& c : cases) {
    // Both results start at -5, which no accepted row expects, so a parser that answers 0 without
    // storing its numbers fails here.
    int64_t major = -5, minor = -5;
    EXPECT_EQ(parseSnapshot(c.text, &major, &minor), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(major, c.major) << c.text;
      EXPECT_EQ(minor, c.minor) << c.text;
    }
  }
}

TEST(ProgramParsers, TimesOfDay) {
  struct Case {
    const char* text;
    int64_t rc, seconds;
  };
  // Two colons are required, but a field between or after them may be empty and counts as 0:
  // "12:30:" is 12 * 3600 + 30 * 60 = 45000. Fields are limited by their length and not by their
  // range, so "99:99:99" gives 356400 + 5940 + 99 = 362439 and "123:0:0" is refused.
  const Case cases[] = {
      {"23:59:59", 0, 86399},  {" 1 : 2 : 3 ", 0, 3723}, {"0:0:0", 0, 0},  {"12:30:", 0, 45000},
      {"::", 0, 0},            {"99:99:99", 0, 362439},  {"12:30", -116, 0}, {"1230", -116, 0},
      {"1:2:3x", -116, 0},     {"123:0:0", -116, 0},     {"", -116, 0},
  };
  for (const Case& c : cases) {
    // The fields start at -1 so that an empty field has to be written as 0. For "::", untouched
    // fields would add up to -3661 instead of 0.
    cmtm t{-1, -1, -1};
    EXPECT_EQ(parseinttimestr(c.text, &t), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(xtmtol(&t), c.seconds) << c.text;
    }
  }
}

// A settings file of the test's own, named through CORVANE for this process.
class SettingsFolder {
 public:
  explicit SettingsFolder(const std::string& ini) {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array.
    char templ[] = "/tmp/corvaned_test_XXXXXX";
    dir = mkdtemp(templ);
    std::ofstream(dir + "/corvane.ini") << ini;
    // The old value is copied before setenv below, which may invalidate the pointer from getenv.
    // hadOld keeps a variable that was set to an empty text apart from one that was not set at
    // all.
    const char* old = std::getenv("CORVANE");
    saved = old ? old : "";
    hadOld = old != nullptr;
    setenv("CORVANE", ("SUPPORT:" + dir).c_str(), 1);
  }
  // Puts the variable back as it was, set or unset, so later tests in this process don't look for
  // settings in a removed folder.
  ~SettingsFolder() {
    if (hadOld)
      setenv("CORVANE", saved.c_str(), 1);
    else
      unsetenv("CORVANE");
    fs::remove_all(dir);
  }
  std::string dir, saved;
  bool hadOld = false;
};

// The clock hook is a plain function that gets nothing but the tm to fill, so the time it reports
// has to come from a global.
struct tm g_fakeNow {};
void fakeClock(struct tm* t) { *t = g_fakeNow; }

class ScheduleTest : public cmtest::TableTest {
 protected:
  void TearDown() override {
    // The hook outlives a single test, so it is taken out here; otherwise tests that run later in
    // this process would still see the fixed time.
    CmSetClockHook(nullptr);
    cmtest::TableTest::TearDown();
  }
};

TEST_F(ScheduleTest, ShutdownItemSchedulesOnlyLaterTimesOfToday) {
  struct Case {
    const char* item;
    int now[3];
    int64_t type, countDown;
  };
  // The count-down is in milliseconds: from 23:59:58 to 23:59:59 is 1000, from 12:00:00 to
  // 13:00:00 is 3600000. A time equal to now or already past is not moved to tomorrow, and a text
  // that is no time of day schedules nothing.
  const Case cases[] = {
      {"23:59:59", {23, 59, 58}, CM_SHUTDOWN_SCHEDULED, 1000},
      {"13:00:00", {12, 0, 0}, CM_SHUTDOWN_SCHEDULED, 3600000},
      {"0:0:0", {23, 59, 58}, 0, 0},
      {"12:30", {1, 0, 0}, 0, 0},
      {"12:00:00", {12, 0, 0}, 0, 0},
      {"soon", {1, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    // The folder lives for one row; its destructor restores CORVANE and removes the file before
    // the next row writes its own.
    SettingsFolder f(std::string("[Connection SCHED]\nPort=1\nshutdown=") + c.item + "\n");
    g_fakeNow = {};
    g_fakeNow.tm_hour = c.now[0];
    g_fakeNow.tm_min = c.now[1];
    g_fakeNow.tm_sec = c.now[2];
    CmSetClockHook(fakeClock);
    // Both globals keep their values between rows. Without this reset the rows that expect 0 would
    // see what the row before them scheduled.
    x_iCmShutDownType = 0;
    x_lShutDownCountDown = 0;
    ReadShutdownInfo("Connection SCHED");
    EXPECT_EQ(x_iCmShutDownType.load(), c.type) << c.item;
    EXPECT_EQ(x_lShutDownCountDown, c.countDown) << c.item;
  }
}

// ---------------------------------------------------------------- as a process
constexpr const char* kProgram = CORVANED_SCRIPTED_PATH;

struct Exit {
  int status = -1;  // exit status, or -1 when it did not end in time
  std::string err;  // its standard error
};

// A settings folder (corvane.ini, the named objects' folder, database and
// temporary folders) and the program started on it.
class Program {
 public:
  Program() {
    char templ[] = "/tmp/corvaned_run_XXXXXX";
    dir = mkdtemp(templ);
    fs::create_directories(dir + "/ipc");
    // create_directories leaves the mode to the umask, so the folder is narrowed to its owner
    // explicitly.
    chmod((dir + "/ipc").c_str(), 0700);
    fs::create_directories(dir + "/db");
    fs::create_directories(dir + "/tmp");
  }
  // Children still running, for example after a failed assertion, are killed and reaped before
  // their folder goes, so no server is left behind or keeps writing into it.
  ~Program() {
    for (pid_t p : pids) {
      if (p <= 0) continue;  // ended and reaped (kill(-1) would reach every process)
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    for (int fd : fds) close(fd);
    fs::remove_all(dir);
  }
  // The default sections with extra lines in the connection section.
  static std::string Ini(const std::string& name, const std::string& extra = "", const std::string& port = "0") {
    return "[Connection " + name + "]\nPort=" + port + "\nBindAll=no\nHost=127.0.0.1\nTraceType=15\nTraceFile=@/" + name +
           ".trc\nSqlTmpPath=@/tmp\n" + extra + "\n";
  }
  // Replaces the whole settings file. Every '@' in the sections stands for this program's folder;
  // the loop ends because the folder's own name contains no '@'.
  void Write(std::string ini, const std::string& db = "[Database db]\nDatabasePath=@/db\n") {
    ini += db;
    for (size_t at; (at = ini.find('@')) != std::string::npos;) ini.replace(at, 1, dir);
    std::ofstream(dir + "/corvane.ini") << ini;
  }
  // Starts the program with these arguments; the index of the run.
  size_t Start(std::vector<std::string> args, const std::string& clock = "", const char* program = kProgram) {
    // The pipe carries the child's standard error to Pump. The child gets the write end as
    // descriptor 2, and the parent keeps the read end.
    int p[2];
    if (pipe(p) != 0) ADD_FAILURE() << "pipe";
    pid_t pid = fork();
    if (pid == 0) {
      dup2(p[1], 2);
      close(p[0]);
      close(p[1]);
      setenv("CORVANE", ("SUPPORT:" + dir).c_str(), 1);
      setenv("CORVANE_IPCDIR", (dir + "/ipc").c_str(), 1);
      setenv("CORVANED_TEST_LOG", (dir + "/calls.log").c_str(), 1);
      if (!clock.empty()) setenv("CORVANED_TEST_CLOCK", clock.c_str(), 1);
      // These come after the fixed variables, so an entry in env wins over one of the same name
      // set above.
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(program)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program, argv.data());
      // Reached when execv fails. _exit skips the exit handlers and buffered output that the child
      // copied from the test process; 127 then shows up as the run's status.
      _exit(127);
    }
    // The parent has to drop its copy of the write end. While it stayed open, the pipe would never
    // report its end and the draining loop in End would not finish.
    close(p[1]);
    // Pump must not hang in read when there is nothing to take, so the read end answers EAGAIN
    // instead of blocking.
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    // pids, fds and errs grow together and are never shortened, so the returned index names the
    // same run in all three for the lifetime of the Program.
    pids.push_back(pid);
    fds.push_back(p[0]);
    errs.emplace_back();
    return pids.size() - 1;
  }
  // Reads the run's standard error until it holds the text.
  bool WaitFor(size_t run, const std::string& text, int ms = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // The search covers everything read from this run so far, so a text that an earlier call
    // already took in is found at once.
    while (errs[run].find(text) == std::string::npos) {
      // A server that ends early closes its stream, Pump answers false and the wait stops there
      // instead of using up its full time.
      if (Clock::now() > end || !Pump(run, 50)) return errs[run].find(text) != std::string::npos;
    }
    return true;
  }
  // Waits for the run's end: its status and standard error.
  Exit End(size_t run, int ms = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    Exit e;
    // Polls for the exit and reads the pipe in turn. A plain blocking waitpid could hang: a child
    // that fills the pipe waits for a reader and would never end.
    for (; pids[run] > 0;) {
      int st = 0;
      pid_t r = waitpid(pids[run], &st, WNOHANG);
      if (r == pids[run]) {
        // Output written just before the exit may still be in the pipe. With no writer left, poll
        // returns at once and read gives 0 at the end, which makes Pump false.
        while (Pump(run, 0)) {
        }
        // The process number is free for reuse once reaped, so -1 keeps Signal, Running and the
        // destructor from touching a stranger.
        pids[run] = -1;
        // Death by a signal is kept apart from exit statuses, which end at 255: SIGKILL, number 9,
        // gives 1009.
        e.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
        break;
      }
      // On a timeout the status stays -1 and the child keeps running; the destructor kills it.
      if (Clock::now() > end) break;
      Pump(run, 20);
    }
    e.err = errs[run];
    return e;
  }
  bool Running(size_t run) {
    int st = 0;
    return pids[run] > 0 && waitpid(pids[run], &st, WNOHANG) == 0;
  }
  void Signal(size_t run, int sig) {
    if (pids[run] > 0) kill(pids[run], sig);
  }
  // The listening port named on standard error.
  int Port(size_t run) {
    // Looks at text that was already read, so WaitFor must have taken in the line before. The 18
    // skips the length of "Listening on port ".
    const std::string& s = errs[run];
    size_t at = s.find("Listening on port ");
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 18);
  }
  std::string File(const std::string& name) {
    // A file that doesn't exist reads as an empty text, so a search in it simply finds nothing.
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    // The log is read afresh at each call, so the answer reflects the moment of the call; tests
    // that count commands ask after the server has ended.
    std::istringstream in(File("calls.log"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::string StartInfo() {
    // rfind with position 0 tests for a prefix: it can match at the start of the line and nowhere
    // else. The first such record is returned, with an empty text when there is none.
    for (const std::string& l : Calls())
      if (l.rfind("startinfo ", 0) == 0) return l;
    return "";
  }

  std::string dir;
  std::vector<std::pair<std::string, std::string>> env;  // more variables for the next starts

 private:
  // Reads what is there within ms; false at the end of the stream.
  bool Pump(size_t run, int ms) {
    pollfd pfd{fds[run], POLLIN, 0};
    // A timeout, or a poll cut short by a signal, is not the end of the stream; the callers watch
    // the deadline themselves.
    if (poll(&pfd, 1, ms) <= 0) return true;
    char buf[4096];
    ssize_t n = read(fds[run], buf, sizeof buf);
    if (n > 0) errs[run].append(buf, static_cast<size_t>(n));
    // False is meant for the end of the stream, where read gives 0. EAGAIN means the writer is
    // still there and counts as open.
    return n > 0 || (n < 0 && errno == EAGAIN);
  }
  std::vector<pid_t> pids;
  std::vector<int> fds;
  std::vector<std::string> errs;
};

// The server writes this to standard error once it serves. Tests wait for it before they send a
// signal, so the stop meets a server that has finished starting.
constexpr const char* kReady = "Accepting connections";

std::string Usage() {
  return "Exit code 1\nusage for real mode:\n\tcorvaned_scripted <connection> <database>\n"
         "usage for virtual mode:\n\tcorvaned_scripted <connection> <database> [-apply <delta file>]\n"
         "usage for persistent mode:\n\tcorvaned_scripted <connection> <database> [-s[napshot] <number>]\n";
}

TEST(ProgramRun, CommandLineRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The order of options matters: "-recompile" before "-s" is refused here, while "-s 65536
  // -recompile" starts a server in SettingsReachTheStartRecord. "-s", "-S" and "-snapshot" all get
  // as far as the number, whose refusal has its own message.
  const Case cases[] = {
      {{"CONN"}, Usage()},
      {{}, Usage()},
      {{"CONN", "db", "-recompile", "-s", "3"}, Usage()},
      {{"CONN", "db", "-s"}, Usage()},
      {{"CONN", "db", "-x", "1"}, Usage()},
      {{"CONN", "db", "-s", "1", "2"}, Usage()},
      {{"CONN", "db", "-s", "65537"}, "Exit code 1: Invalid snapshot format\n"},
      {{"CONN", "db", "-s", "1."}, "Exit code 1: Invalid snapshot format\n"},
      {{"CONN", "db", "-S", ".1"}, "Exit code 1: Invalid snapshot format\n"},
      {{"CONN", "db", "-snapshot", "100000"}, "Exit code 1: Invalid snapshot format\n"},
  };
  // One folder serves all rows, since each run has ended before the next one starts and none of
  // them changes the settings.
  Program p;
  p.Write(Program::Ini("CONN"));
  for (const Case& c : cases) {
    Exit e = p.End(p.Start(c.args));
    EXPECT_EQ(e.status, 1) << testing::PrintToString(c.args);
    // The whole of standard error is compared, so a refused command line must print its message
    // and nothing else.
    EXPECT_EQ(e.err, c.err) << testing::PrintToString(c.args);
  }
}

TEST(ProgramRun, MissingSectionsAndPaths) {
  const std::string longName(40, 'q');
  struct Case {
    std::string ini, db;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The status is the low eight bits of the exit code, so -301 arrives as 512 - 301 = 211. The row
  // with "conn" gets past the connection section and fails on the database, which shows the name
  // was upper-cased first. The row with "DB" finds the section "db" and fails on its missing path.
  const Case cases[] = {
      {Program::Ini("CONN"), "[Database db]\nDatabasePath=@/db\n", {"NONE", "db"}, 10,
       "Exit code 10: Could not find a section 'Connection NONE' in the initialization file\n"},
      // Cut to 31 characters and upper-cased: the section of the long name is not found.
      {Program::Ini(std::string(40, 'Q')), "[Database db]\nDatabasePath=@/db\n", {longName, "db"}, 10,
       "Exit code 10: Could not find a section 'Connection " + std::string(31, 'Q') +
           "' in the initialization file\n"},
      {Program::Ini("CONN"), "[Database db]\nDatabasePath=@/db\n", {"conn", "other"}, 11,
       "Exit code 11: Could not find a section 'Database other' in the initialization file\n"},
      {Program::Ini("CONN"), "[Database db]\nStartBGGC=0\n", {"CONN", "DB"}, 13,
       "Exit code 13: Could not find a database path in the initialization file\n"},
      {Program::Ini("CONN"), "[Database db]\nDatabasePath=@/" + std::string(200, 'x') + "\n", {"CONN", "db"}, 14,
       "Exit code 14: The database path in the initialization file is too long\n"},
      {"[Connection CONN]\nPort=0\nSqlTmpPath=@/gone\n", "[Database db]\nDatabasePath=@/db\n", {"CONN", "db"}, 211,
       "Exit code -301: Could not access temporary file path '@/gone'.\n"},
  };
  for (const Case& c : cases) {
    Program p;
    p.Write(c.ini, c.db);
    std::string want = c.err;
    // The expected text gets the same '@' replacement as the settings, because the message quotes
    // the path with the folder filled in.
    for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, p.dir);
    Exit e = p.End(p.Start(c.args));
    EXPECT_EQ(e.status, c.status) << want;
    EXPECT_NE(e.err.find(want), std::string::npos) << e.err;
  }
}

// The long name's section, cut and upper-cased, is the one the program reads.
TEST(ProgramRun, LongConnectionNameIsCutAndUpperCased) {
  Program p;
  p.Write(Program::Ini(std::string(31, 'Q')));
  size_t r = p.Start({std::string(40, 'q'), "DB"});
  // The text after << is evaluated when the assertion fails, and not otherwise. End then waits for
  // the run and supplies its standard error for the report.
  ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
  EXPECT_NE(p.StartInfo().find("servename=" + std::string(31, 'Q') + " db=db"), std::string::npos) << p.StartInfo();
  p.Signal(r, SIGTERM);
  EXPECT_EQ(p.End(r).status, 0);
}

TEST(ProgramRun, SettingsReachTheStartRecord) {
  struct Case {
    std::string extra;
    std::vector<std::string> args;
    std::vector<std::string> want;
  };
  // Values just outside a range are replaced, those on its edge are kept: GovernorCycle 255 stays
  // while 256 becomes 0, and MaxQueries 20000 is cut to 9999. ThreadLimit is kept up to MaxUsers:
  // 10 with 10 users stays 10, but 11 with 10 users becomes 3 and 21 with 20 users becomes 6.
  // Without a snapshot, major is -1 seen as an unsigned 32-bit number.
  const Case cases[] = {
      {"MaxUsers=0\nMaxQueries=31\nGovernorCycle=256\nSecurity=2\nThreadLimit=11\n",
       {"C", "db"},
       {"maxusers=10 ", "maxquery=128 ", "security=1 ", "governor=0 ", "limit=3 ", "compile=0 ",
        "major=4294967295 minor=0 ", "wdbpath=@/db/ "}},
      {"MaxUsers=513\nMaxQueries=20000\nGovernorCycle=255\nSecurity=0\nThreadLimit=10\nSSL=0\n",
       {"C", "db", "-s", "65536", "-recompile"},
       {"maxusers=10 ", "maxquery=9999 ", "security=0 ", "governor=255 ", "limit=10 ", "compile=1 ",
        "major=65536 minor=0 "}},
      {"MaxUsers=20\nThreadLimit=21\n", {"C", "db", "-s", "3.7"}, {"maxusers=20 ", "limit=6 ", "major=3 minor=7 "}},
  };
  for (const Case& c : cases) {
    Program p;
    p.Write(Program::Ini("C", c.extra));
    size_t r = p.Start(c.args);
    ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
    const std::string info = p.StartInfo();
    // Most wanted texts end in a blank so that a longer number can't pass for a shorter one:
    // "limit=3 " doesn't match "limit=30 ".
    for (std::string w : c.want) {
      for (size_t at; (at = w.find('@')) != std::string::npos;) w.replace(at, 1, p.dir);
      EXPECT_NE(info.find(w), std::string::npos) << w << " in " << info;
    }
    p.Signal(r, SIGTERM);
    EXPECT_EQ(p.End(r).status, 0);
  }
}

TEST(ProgramRun, PciHostSwitchesTracingOff) {
  Program p;
  p.Write(Program::Ini("C", "PCIHost=somewhere\n"));
  size_t r = p.Start({"C", "db"});
  ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
  p.Signal(r, SIGTERM);
  EXPECT_EQ(p.End(r).status, 0);
  // The trace file must not even be created. The second run below uses the same folder and
  // settings without the PCIHost line, so that line alone accounts for the difference.
  EXPECT_FALSE(fs::exists(p.dir + "/C.trc"));
  // Without it the same settings write the trace.
  p.Write(Program::Ini("C"));
  r = p.Start({"C", "db"});
  ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
  p.Signal(r, SIGTERM);
  EXPECT_EQ(p.End(r).status, 0);
  EXPECT_TRUE(fs::exists(p.dir + "/C.trc"));
}

TEST(ProgramRun, OneServerPerConnectionName) {
  Program p;
  p.Write(Program::Ini("ONE") + Program::Ini("TWO"));
  size_t first = p.Start({"ONE", "db"});
  ASSERT_TRUE(p.WaitFor(first, kReady)) << p.End(first).err;
  // The lower-case name collides with the running ONE because names are upper-cased before the
  // lock is taken. The refusal code -1 becomes status 255.
  Exit second = p.End(p.Start({"one", "db"}));
  EXPECT_EQ(second.status, 255);
  // The message names the server, the lock's folder and the way out.
  EXPECT_NE(second.err.find("Exit code -1: Attempting to load a second server. A server named ONE already runs "
                            "under this user with its lock in " +
                            p.dir + "/ipc. Stop it, or give this server a lock folder of its own: CORVANE_IPCDIR"),
            std::string::npos)
      << second.err;
  // The refused server must give up before it accepts connections.
  EXPECT_EQ(second.err.find(kReady), std::string::npos);
  EXPECT_NE(p.File("ONE.trc").find("Attempting to load a second server."), std::string::npos);
  // Another name starts beside it.
  size_t other = p.Start({"TWO", "db"});
  ASSERT_TRUE(p.WaitFor(other, kReady)) << p.End(other).err;
  p.Signal(other, SIGTERM);
  p.Signal(first, SIGTERM);
  EXPECT_EQ(p.End(other).status, 0);
  EXPECT_EQ(p.End(first).status, 0);
  // The name is free again once its server ended.
  size_t again = p.Start({"ONE", "db"});
  ASSERT_TRUE(p.WaitFor(again, kReady)) << p.End(again).err;
  p.Signal(again, SIGINT);
  EXPECT_EQ(p.End(again).status, 0);
}

// The lock of a server that has just ended may go a little after its end
// (as after a kill during the start): a start in that moment waits for it.
TEST(ProgramRun, AStartWaitsBrieflyForTheLockOfAnEndingServer) {
  Program p;
  p.Write(Program::Ini("C"));
  const char* before = std::getenv("CORVANE_IPCDIR");
  const std::string saved = before ? before : "";
  // The test process takes the lock itself, so it has to look in the folder that Start hands to
  // the child; otherwise the two would use different locks and the child would have nothing to
  // wait for.
  setenv("CORVANE_IPCDIR", (p.dir + "/ipc").c_str(), 1);
  MUTEXHANDLE held = 0;
  ASSERT_EQ(WdbServerMutexCreate(&held, "C"), COSI_OK);
  size_t r = p.Start({"C", "db"});
  // Gives the child time to start and meet the held lock. Releasing it at once could let the child
  // find it free and prove nothing about waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  WdbMutexClose(&held);
  // The variable belongs to the whole test process, so it goes back to its former state before the
  // assertions, which may leave the test early.
  if (before) setenv("CORVANE_IPCDIR", saved.c_str(), 1); else unsetenv("CORVANE_IPCDIR");
  ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
  p.Signal(r, SIGTERM);
  EXPECT_EQ(p.End(r).status, 0);
}

// A MaxUsers beyond the engine's connections refuses the start and names
// the limits; the engine's largest is served.
TEST(ProgramRun, AMaxUsersTheEngineCannotServeRefusesTheStart) {
  Program p;
  // The two sections differ by one user, so the runs stand on either side of the limit of 127.
  p.Write(Program::Ini("C", "MaxUsers=128\n") + Program::Ini("D", "MaxUsers=127\n"));
  Exit e = p.End(p.Start({"C", "db"}));
  EXPECT_EQ(e.status, 255);
  EXPECT_NE(e.err.find("Exit code -1: MaxUsers 128 is more than the engine serves: it attaches at most 127 "
                       "connections, and each session takes about 4 MiB of its cache.\n"),
            std::string::npos)
      << e.err;
  size_t r = p.Start({"D", "db"});
  ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
  p.Signal(r, SIGTERM);
  EXPECT_EQ(p.End(r).status, 0);
}

TEST(ProgramRun, PortInUseExits20) {
  // Binding to port 0 lets the system pick a free port, which getsockname then tells. The socket
  // stays open until the server has ended, so the port is taken for the whole run.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 1), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  Program p;
  p.Write(Program::Ini("C", "", std::to_string(port)));
  Exit e = p.End(p.Start({"C", "db"}));
  close(s);
  EXPECT_EQ(e.status, 20);
  EXPECT_NE(e.err.find("Exit code 20: The server was unable to bind to port '" + std::to_string(port) +
                       "'.  The port may be in use.\n"),
            std::string::npos)
      << e.err;
}

// The memory report at exit: every line in its fixed form.
TEST(ProgramRun, MemoryReportAtExit) {
  Program p;
  p.Write(Program::Ini("C"));
  p.env = {{"print_memoryusage_information", "1"}};
  size_t r = p.Start({"C", "db"});
  ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
  p.Signal(r, SIGTERM);
  Exit e = p.End(r);
  EXPECT_EQ(e.status, 0);
  const std::string report = e.err.substr(e.err.find("PROCESS\n"));
  // The order is the order of the report. The null entry stands for the heading SYSTEM between the
  // two blocks.
  const char* labels[] = {"errno", "GetLastError", "PageFaultCount", "PeakWorkingSetSize", "WorkingSetSize",
                          "QuotaPeakPagedPoolUsage", "QuotaPagedPoolUsage", "QuotaPeakNonPagedPoolUsage",
                          "QuotaNonPagedPoolUsage", "PagefileUsage", "PeakPagefileUsage", nullptr,
                          "CommitTotal", "CommitLimit", "CommitPeak", "PhysicalTotal", "PhysicalAvailable",
                          "KernelTotal", "KernelPaged", "KernelNonpaged", "PageSize", "HandleCount",
                          "ProcessCount", "ThreadCount"};
  std::istringstream in(report);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "PROCESS");
  for (const char* label : labels) {
    std::getline(in, line);
    if (!label) {
      EXPECT_EQ(line, "SYSTEM");
      continue;
    }
    const std::string l = std::string(label) + ":";
    // Labels that begin with Commit, Physical or Kernel are in pages. The remaining ones with
    // Count in them have no unit, except PageFaultCount, which is printed with bytes like
    // everything else, errno included.
    const std::string unit = std::string(label).rfind("Commit", 0) == 0 || std::string(label).rfind("Physical", 0) == 0 ||
                                     std::string(label).rfind("Kernel", 0) == 0
                                 ? " (pages)"
                             : std::string(label).find("Count") != std::string::npos && std::string(label) != "PageFaultCount"
                                 ? ""
                                 : " (bytes)";
    // A line is a tab, the label with its colon padded to 28, a number of width 10 and the unit.
    // For PageSize that is 9 characters and 19 blanks, and 1 + 28 + 10 + 8 = 47 in all.
    ASSERT_EQ(line.size(), 1 + 28 + 10 + unit.size()) << line;
    EXPECT_EQ(line.substr(0, 1 + l.size()), "\t" + l) << line;
    EXPECT_EQ(line.substr(1 + l.size(), 28 - l.size()), std::string(28 - l.size(), ' ')) << line;
    // The number itself, from position 29 to 38, is not compared because it differs from run to
    // run.
    EXPECT_EQ(line.substr(29 + 10), unit) << line;
  }
}

// Positions of the lines in the trace, in order; npos for one missing.
bool InOrder(const std::string& trace, const std::vector<std::string>& lines) {
  // Each search starts at the place of the match before it, so other trace lines may stand in
  // between. The texts given have to differ, since a repeated one would match the same place
  // again.
  size_t at = 0;
  for (const std::string& l : lines) {
    at = trace.find(l, at);
    if (at == std::string::npos) return false;
  }
  return true;
}

TEST(ProgramRun, SignalsRunTheStopSequence) {
  for (int sig : {SIGINT, SIGTERM, SIGQUIT}) {
    Program p;
    p.Write(Program::Ini("C", "ThreadLimit=2\n"));
    size_t r = p.Start({"C", "db"});
    ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
    // The close of the terminal changes nothing.
    p.Signal(r, SIGHUP);
    // Leaves time for the hang-up signal to act; a server that ended on it would be noticed by the
    // next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(p.Running(r));
    p.Signal(r, sig);
    Exit e = p.End(r);
    EXPECT_EQ(e.status, 0) << sig << e.err;  // the scripted global free answers 0
    const std::string trace = p.File("C.trc");
    EXPECT_TRUE(InOrder(trace, {"Server is running", "Shutdown event tripped", "Shutdown started",
                                "Stopping load balancer", "Closing network", "Issuing gbl_free",
                                "Engine Thread id 0 ended.", "Destroy mutexes", "Trace closed"}))
        << trace;
    std::vector<std::string> calls = p.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "cmd 7"), 1);
    // The start-up session: login, open, logout, in that order.
    std::string seq;
    // Keeps the numbers of the "cmd " lines and skips other records such as startinfo. "cmd 5" and
    // "cmd 6" add "5 6 " to the sequence.
    for (const std::string& c : calls)
      if (c.rfind("cmd ", 0) == 0) seq += c.substr(4) + " ";
    EXPECT_EQ(seq, "5 6 3 9 7 ") << sig;
    // Every engine thread started has ended.
    size_t started = 0, ended = 0;
    // Other trace lines name an engine thread too, so each hit is widened to its full line, and it
    // counts as an end when that line says "ended.".
    for (size_t at = 0; (at = trace.find("Engine Thread id ", at)) != std::string::npos; ++at) {
      const size_t eol = trace.find('\n', at);
      const std::string line = trace.substr(at, eol - at);
      if (line.find("ended.") != std::string::npos) ++ended;
    }
    for (size_t at = 0; (at = trace.find("Engine stack size", at)) != std::string::npos; ++at) ++started;
    // One engine thread is started although ThreadLimit allows two.
    EXPECT_EQ(started, 1u);
    EXPECT_GE(ended, 1u);
  }
}

// A stop whose closing global free fails exits with its code and says why.
TEST(ProgramRun, AFailedGlobalFreeAtTheStopIsTheExitStatus) {
  Program p;
  p.Write(Program::Ini("C"));
  // The value is the code, a colon and the error text; both must come back, the code as exit
  // status and the text in the trace.
  p.env.push_back({"CORVANED_TEST_GBLFREE", "-17:The database could not be closed."});
  size_t r = p.Start({"C", "db"});
  ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
  p.Signal(r, SIGTERM);
  Exit e = p.End(r);
  // An exit status holds eight bits, so -17 arrives as 239.
  EXPECT_EQ(e.status, 256 - 17) << e.err;
  EXPECT_NE(p.File("C.trc").find("gbl_free failed with -17: The database could not be closed."), std::string::npos);
}

TEST(ProgramRun, ScheduledShutdownStopsTheServer) {
  Program p;
  p.Write(Program::Ini("C", "shutdown=23:59:59\n"));
  // Taken before the start, so the measured time includes the start-up and can't come out shorter
  // than the count-down itself.
  const auto t0 = Clock::now();
  // The server's clock is set to one second before the shutdown item, which gives a count-down of
  // 1000 ms. No signal is sent; the run has to end by itself within End's 10 seconds.
  size_t r = p.Start({"C", "db"}, "23:59:58");
  ASSERT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
  Exit e = p.End(r, 10000);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_GE(took, 900);
  EXPECT_TRUE(InOrder(p.File("C.trc"), {"Shutdown event tripped", "Shutdown started", "Issuing gbl_free"}));
}

TEST(ProgramRun, ServLoadIsPostedOnceWhenAccepting) {
  Program p;
  p.Write(Program::Ini("C"));
  // The event has to be created in the folder the child will use, and before the child starts, so
  // that the server's post reaches this waiter.
  setenv("CORVANE_IPCDIR", (p.dir + "/ipc").c_str(), 1);
  EVENTHANDLE ev = 0;
  ASSERT_EQ(WdbEventCreate(&ev, "ServLoad", false), COSI_OK);
  std::atomic<int> posts{0};
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    for (;;) {
      WdbEventWait(ev, WDB_INFINITE);
      // stop is looked at after waking and before counting, so the post that ends the thread is
      // not taken for one from the server.
      if (stop) return;
      ++posts;
    }
  });
  size_t r = p.Start({"C", "db"});
  EXPECT_TRUE(p.WaitFor(r, kReady)) << p.End(r).err;
  // The post may come a little after the ready line; this waits up to 250 * 20 ms = 5 seconds for
  // it.
  for (int i = 0; i < 250 && posts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  p.Signal(r, SIGTERM);
  EXPECT_EQ(p.End(r).status, 0);
  // A second post would need a moment to be counted, so the check for exactly one comes after a
  // short pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(posts.load(), 1);
  // stop must be set before the post. The other way round the waiter could count the wake-up and
  // then wait forever, and join would never return.
  stop = true;
  WdbEventPost(ev);
  waiter.join();
  WdbEventClose(&ev);
  unsetenv("CORVANE_IPCDIR");
}

// A port free a moment ago.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Starts the server on a free port until it is ready; again on another port
// when a parallel test took the probed one before the server bound it
// (status 20).
bool StartOnFreePort(Program& p, const std::vector<std::string>& args, size_t* run, std::string* err) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Every attempt probes a new port and rewrites the settings with it. The client programs later
    // read the same section, so they find the port that finally worked.
    p.Write(Program::Ini("CORVANE", "", std::to_string(FreePort())));
    *run = p.Start(args);
    if (p.WaitFor(*run, kReady)) return true;
    Exit e = p.End(*run);
    *err = e.err;
    // Any status but 20 is a real failure, which another port wouldn't cure; its standard error is
    // already in *err for the caller's message.
    if (e.status != 20) return false;
  }
  return false;
}

// The console logs in with the connection name alone (the client reads the
// same section for host and port) and quits; its logout reaches the dispatch.
TEST(ProgramRun, ConsoleLogsInAndOut) {
  Program p;
  size_t r = 0;
  std::string err;
  ASSERT_TRUE(StartOnFreePort(p, {"CORVANE", "db"}, &r, &err)) << err;
  // The console reads this file as its standard input, so it quits right after the login without a
  // terminal.
  std::ofstream(p.dir + "/input.sql") << ".quit\n";
  pid_t c = fork();
  if (c == 0) {
    int in = open((p.dir + "/input.sql").c_str(), O_RDONLY);
    int out = open((p.dir + "/console.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    setenv("CORVANE", ("SUPPORT:" + p.dir).c_str(), 1);
    execl(CORVISQL_PATH, CORVISQL_PATH, "-b0", "CORVANE", "db", "SYSADM/secret", nullptr);
    _exit(127);
  }
  int st = 0;
  waitpid(c, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << p.File("console.out");
  p.Signal(r, SIGTERM);
  EXPECT_EQ(p.End(r).status, 0);
  std::vector<std::string> calls = p.Calls();
  // Two logins: the server's own start-up session and the console.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cmd 6"), 2) << p.File("calls.log");
  // The start-up session's and the console's logout.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cmd 9") + std::count(calls.begin(), calls.end(), "cmd 10"), 2)
      << p.File("calls.log");
}

// A program run to its end with these variables and no input: its status
// and its output (both streams).
std::pair<int, std::string> RunChild(std::vector<std::string> argv,
                                     const std::vector<std::pair<std::string, std::string>>& env,
                                     const std::string& outFile) {
  pid_t c = fork();
  if (c == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // execvp searches PATH, so "isql" can be given by name. A program that isn't installed ends in
    // status 127 below.
    execvp(args[0], args.data());
    _exit(127);
  }
  int st = 0;
  // Waits without a time limit; the input is /dev/null, so a program that asks for something meets
  // the end of its input.
  waitpid(c, &st, 0);
  std::ifstream in(outFile);
  std::stringstream ss;
  ss << in.rdbuf();
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st), ss.str()};
}

// The driver manager's programs connect through a data source naming the
// driver, and disconnect; each session's login and logout reach the dispatch.
TEST(ProgramRun, OdbcClientsConnectAndDisconnect) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the driver manager's programs cannot host the thread sanitizer's driver";
#endif
  Program p;
  fs::create_directories(p.dir + "/sys");
  std::ofstream(p.dir + "/sys/odbcinst.ini") << "[Corvane]\nDriver=" << VORNODBC_LIBRARY << "\n";
  // With an empty system list, the data source Srv can come from the user's odbc.ini and nowhere
  // else.
  std::ofstream(p.dir + "/sys/odbc.ini") << "";
  std::ofstream(p.dir + "/odbc.ini") << "[Srv]\nDriver=Corvane\nCONNECTION=CORVANE\nDATABASE=db\nUID=bob\n"
                                        "PWD=pw-Distinct9\n";
  size_t r = 0;
  std::string err;
  ASSERT_TRUE(StartOnFreePort(p, {"CORVANE", "db"}, &r, &err)) << err;
  // CORVANE leads the driver to the server's own settings file, where CONNECTION=CORVANE names the
  // section with host and port.
  std::vector<std::pair<std::string, std::string>> env = {{"ODBCINI", p.dir + "/odbc.ini"},
                                                          {"ODBCSYSINI", p.dir + "/sys"},
                                                          {"CORVANE", "SUPPORT:" + p.dir},
                                                          {"ASAN_OPTIONS", "detect_leaks=0"}};
#if defined(__SANITIZE_ADDRESS__)
  // The driver is built with the sanitizers but the programs that load it are not, so the runtimes
  // have to be loaded before anything else.
  env.push_back({"LD_PRELOAD", std::string(ODBC_ASAN_RUNTIME) + ":" + ODBC_UBSAN_RUNTIME});
#endif
  int sessions = 1;  // the start-up session's
  auto [status, out] = RunChild({"isql", "-v", "Srv"}, env, p.dir + "/isql.out");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Connected!"), std::string::npos) << out;
  ++sessions;
  // pyodbc may not be installed. The probe decides whether the second client runs, and sessions
  // goes up with it, so the counts below are 2 or 3.
  if (RunChild({"/usr/bin/python3", "-c", "import pyodbc"}, {}, p.dir + "/probe.out").first == 0) {
    auto [pst, pout] = RunChild({"/usr/bin/python3", "-c", "import pyodbc\nc = pyodbc.connect('DSN=Srv')\nc.close()\n"},
                                env, p.dir + "/py.out");
    EXPECT_EQ(pst, 0) << pout;
    ++sessions;
  }
  p.Signal(r, SIGTERM);
  EXPECT_EQ(p.End(r).status, 0);
  std::vector<std::string> calls = p.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cmd 6"), sessions) << p.File("calls.log");
  // Commands 9 and 10 both count as a logout, so the sum must equal the number of sessions
  // whichever one a client sends.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cmd 9") + std::count(calls.begin(), calls.end(), "cmd 10"),
            sessions)
      << p.File("calls.log");
}

// The program over the SQL layer with its service tables installed: the
// start-up session's login reaches the system database's start-up, which
// creates the database in the empty folder; this folder has no support
// files, so the creation stops at the error message file (exit 12).
TEST(ProgramRun, RealProgramStartUpSessionCreatesTheSystemDatabase) {
  Program p;
  p.Write(Program::Ini("C"));
  // Starts the real program instead of the scripted one, so the environment variables for the
  // scripted dispatch have no part in the result.
  Exit e = p.End(p.Start({"C", "db"}, "", CORVANED_PATH));
  EXPECT_EQ(e.status, 12) << e.err;
  EXPECT_EQ(e.err.find("not set up"), std::string::npos) << e.err;
  EXPECT_EQ(e.err.find(kReady), std::string::npos);
}

}  // namespace
