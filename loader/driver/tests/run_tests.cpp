#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "loader/base/base.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"

namespace {

using namespace loader;

struct RunResult {
  int exitCode;
  std::string out, err;
};

std::string ReadFd(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program as a user runs it, in the folder dir, with CORVANE as given.
// during runs on a thread of its own while the program runs.
RunResult RunProgram(const std::string& dir, std::vector<std::string> words, const std::string& corvane = "",
                     std::function<void(pid_t)> during = nullptr) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (corvane.empty()) unsetenv("CORVANE"); else setenv("CORVANE", corvane.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(CORVLOAD_PATH));
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(CORVLOAD_PATH, argv.data());
    _exit(121);
  }
  close(out[1]);
  close(err[1]);
  std::thread side;
  if (during) side = std::thread(during, pid);
  RunResult r;
  r.err = ReadFd(err[0]);  // the program's output is small: the pipes never fill
  r.out = ReadFd(out[0]);
  close(out[0]);
  close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (side.joinable()) side.join();
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class Program : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvloadrunXXXXXX";
    dir_ = mkdtemp(tmpl);
    // "s": the control script the command lines name, over one data row.
    std::ofstream(dir_ + "/s") << "EXECSQL @d.txt { RECORD {\n a * \\n\n} SQL INSERT INTO t VALUES (a); }\n";
    std::ofstream(dir_ + "/d.txt") << "x\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(Program, CommandLinesEndWithTheirExitCodes) {
  struct Case {
    std::vector<std::string> words;
    const char* err;
    int exitCode;
  } cases[] = {
      {{"-x", "c", "d", "u", "s"}, "ERROR 30121: X is not a valid TYLD option\n" "  corvload -h lists the options and shows a control script.\n", 5},
      {{"-s", "abc", "c", "d", "u", "s"}, "ERROR 30127: 'abc' is not a valid number for SKIP option\n", 5},
      {{"-e"}, "ERROR 30122: E option must have a filename argument\n", 5},
      {{"c", "d", "u", "@script"}, "ERROR 30121: @ is not a valid  option\n", 21},
      {{"-p", "0", "c", "d", "u", "s"}, "WARNING 30143: User specified zero rows to process.\nSuccessful Completion\n", 0},
      {{"-w", "-p", "0", "c", "d", "u", "s"}, "Successful Completion\n", 0},
      // The preview's question without an answer: the way around it, then the error.
      {{"c", "d", "u", "s"},
       "  No one answered (standard input ended): -b loads without the preview.\nERROR 30112: processing interrupted\n", 6},
  };
  for (auto& c : cases) {
    RunResult r = RunProgram(dir_, c.words);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.words[0];
    EXPECT_EQ(r.err, c.err) << c.words[0];
  }
  RunResult usage = RunProgram(dir_, {"c", "d", "u"});
  EXPECT_EQ(usage.exitCode, 5);
  EXPECT_EQ(usage.out.rfind("usage: CORVLOAD [options] connection dbname user[/password] specfile\n", 0), 0u);
  RunResult help = RunProgram(dir_, {"-h", "c", "d", "u", "s"});
  EXPECT_EQ(help.out, usage.out);
}

TEST_F(Program, ErrorLogAppendsAndKeepsTheParseWarnings) {
  RunResult r = RunProgram(dir_, {"-k", "40", "-p", "0", "c", "d", "u", "s"});
  EXPECT_EQ(r.exitCode, 0);
  RunProgram(dir_, {"-p", "0", "c", "d", "u", "s"});
  std::string log = ReadAll(dir_ + "/log.tyld");
  EXPECT_EQ(log.find("WARNING 30155: defaulting -k option to 32 threads\n"), 0u) << log;
  size_t first = log.find("Successful Completion\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Successful Completion\n", first + 1), std::string::npos);
  RunProgram(dir_, {"-d", "-p", "0", "c", "d", "u", "s"});
  log = ReadAll(dir_ + "/log.tyld");
  EXPECT_EQ(log.find("30155"), std::string::npos);
  RunResult bad = RunProgram(dir_, {"-e", dir_ + "/no/such.log", "-p", "0", "c", "d", "u", "s"});
  EXPECT_EQ(bad.exitCode, 0);
  EXPECT_EQ(bad.err.rfind("ERROR 30119: cannot open file '" + dir_ + "/no/such.log'\n", 0), 0u) << bad.err;
}

TEST_F(Program, TraceLogShowsTheWipedUserWord) {
  std::string trace = dir_ + "/trace.txt";
  RunResult r = RunProgram(dir_, {"-p", "0", "c", "d", "scott/secret", "s"},
                    "TRACE_LEVEL: 10 TRACE_FILE: " + trace + " SESSIONTRACE: 4096");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Elapsed time: 0.0 seconds\n"), std::string::npos) << r.out;
  std::string text = ReadAll(trace);
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_NE(text.find("|INFO   |CDataLoader::ArgParse(): argv[5] = |"), std::string::npos) << text;
  EXPECT_NE(text.find("|INFO   |Opening trace file " + trace + ", level=10|"), std::string::npos);
  EXPECT_EQ(text.find("FINE"), std::string::npos);  // 10 lets INFO through, not FINE or finer
  // An empty TRACE_FILE writes nothing; an unwritable one ends the run.
  RunResult none = RunProgram(dir_, {"-p", "0", "c", "d", "u", "s"}, "TRACE_LEVEL: 100 TRACE_FILE: \"\"");
  EXPECT_EQ(none.exitCode, 0);
  for (auto& entry : std::filesystem::directory_iterator(dir_)) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name == "log.tyld" || name == "trace.txt" || name == "s" || name == "d.txt") << name;
  }
  RunResult bad = RunProgram(dir_, {"-p", "0", "c", "d", "u", "s"}, "TRACE_LEVEL: 10 TRACE_FILE: " + dir_ + "/no/t.txt");
  EXPECT_EQ(bad.exitCode, 255);
  EXPECT_EQ(bad.err, "\nCannot open log file " + dir_ + "/no/t.txt\nAborting\n");
}

TEST_F(Program, LoginFileOfTheProgram) {
  std::string path = dir_ + "/login";
  std::ofstream(path) << "scott\ntiger\n";
  chmod(path.c_str(), 0640);
  RunResult r = RunProgram(dir_, {"c", "d", "@" + path, "s"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.err, "ERROR 30182: Error reading information from login info file.\n");
  chmod(path.c_str(), 0600);
  RunResult ok = RunProgram(dir_, {"-p", "0", "c", "d", "@" + path, "s"});
  EXPECT_EQ(ok.exitCode, 0);
}

TEST_F(Program, ControlScriptIncludes) {
  std::ofstream(dir_ + "/self.ctl") << "IMPORT @d.txt {\n#include @self.ctl\n}\n";
  RunResult r = RunProgram(dir_, {"c", "d", "u", "self.ctl"});
  EXPECT_EQ(r.exitCode, 6);
  const std::string message = "\nRecursive use of #INCLUDE directive to self-reference a file: self.ctl\n";
  EXPECT_EQ(r.err, message);
  EXPECT_NE(ReadAll(dir_ + "/log.tyld").find(message), std::string::npos);
  std::ofstream(dir_ + "/inc.ctl") << "IMPORT @d.txt {\n#include @nothere.ctl\n}\n";
  RunResult missing = RunProgram(dir_, {"c", "d", "u", "inc.ctl"});
  EXPECT_EQ(missing.exitCode, 6);
  EXPECT_EQ(missing.err, "ERROR 30119: cannot open file 'nothere.ctl'\n");
  RunResult none = RunProgram(dir_, {"c", "d", "u", "none.ctl"});
  EXPECT_EQ(none.err, "ERROR 30119: cannot open file 'none.ctl'\n");
  // A script that does not parse ends with its error text and exit 6.
  std::ofstream(dir_ + "/bad.ctl") << "IMPORT @d.txt {\n";
  RunResult bad = RunProgram(dir_, {"c", "d", "u", "bad.ctl"});
  EXPECT_EQ(bad.exitCode, 6);
  EXPECT_NE(bad.err.find("TYLDERROR"), std::string::npos) << bad.err;
}

TEST_F(Program, TemporaryFileSettingsOfTheRun) {
  std::filesystem::create_directory(dir_ + "/t1");
  RunResult page = RunProgram(dir_, {"c", "d", "u", "s"}, "TEMPPAGE: 0");
  EXPECT_EQ(page.exitCode, 5);
  EXPECT_EQ(page.out, "Invalid temporary file settings.\n");
  RunResult none = RunProgram(dir_, {"c", "d", "u", "s"}, "TEMPDRIVE: " + dir_ + "/no1;" + dir_ + "/no2");
  EXPECT_EQ(none.err, "ERROR 30167: No valid TEMPDRIVE path was found or access denied: " + dir_ + "/no1;" + dir_ +
                          "/no2\n");
  RunResult some = RunProgram(dir_, {"-p", "0", "c", "d", "u", "s"}, "TEMPDRIVE: " + dir_ + "/no1;" + dir_ + "/t1");
  EXPECT_EQ(some.err.rfind("WARNING 30169: One or more TEMPDRIVE paths do not exist.\n", 0), 0u) << some.err;
  EXPECT_NE(some.err.find("Successful Completion\n"), std::string::npos);
}

TEST_F(Program, InputOpening) {
  const std::string body = " {\n RECORD {\n a * \\n\n}\nTABLE t { c a } }\n";
  // The parse refuses a data file that does not exist, naming its script.
  std::ofstream(dir_ + "/three.ctl") << "IMPORT @m1.txt @m2.txt @m3.txt" << body;
  RunResult r = RunProgram(dir_, {"c", "d", "u", "three.ctl"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.err, "TYLDERROR 0009 in file 'three.ctl' at line 1. Invalid file name: 'm1.txt'.\n");
  // -i beyond the end of the file.
  std::ofstream(dir_ + "/one.ctl") << "IMPORT @d.txt" << body;
  RunResult ignore = RunProgram(dir_, {"-i", "100", "c", "d", "u", "one.ctl"});
  EXPECT_EQ(ignore.exitCode, 6);
  EXPECT_EQ(ignore.out.rfind("Skipping 100 bytes\n"), ignore.out.size() - 19) << ignore.out;
  EXPECT_EQ(ignore.err, "ERROR 30111: early end of file\n");
  // The run reaches the import with its input open; no server answers its
  // login, and no empty reject file is left behind.
  RunResult open = RunProgram(dir_, {"-b", "c", "d", "u", "one.ctl"});
  EXPECT_EQ(open.err.rfind("ERROR 08001 ", 0), 0u) << open.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/d.BAD"));
}

TEST_F(Program, FifoInput) {
  const std::string body = " {\n RECORD {\n a * \\n\n}\nTABLE t { c a } }\n";
  std::ofstream(dir_ + "/pipe.ctl") << "IMPORT |\\\\.\\pipe\\p" << body;
  // No producer: Ctrl-C ends the count-down within a second, the pipe is named.
  auto interrupt = [](pid_t pid) {
    sleep(2);
    kill(pid, SIGINT);
  };
  auto t0 = std::chrono::steady_clock::now();
  RunResult r = RunProgram(dir_, {"c", "d", "u", "pipe.ctl"}, "PIPE_DIR: " + dir_, interrupt);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(waited, 4.0);
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.err, "ERROR 30101: IMPORT file '\\\\.\\pipe\\p' not found\n");
  EXPECT_EQ(r.out.rfind("\nTrying to connect to pipe : '\\\\.\\pipe\\p' \nShutting down in 90 seconds", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\b\b\b\b\b\b\b\b\b\b89 seconds"), std::string::npos);

  // REVERSE_PIPE: the loader makes the FIFO (0600) and a producer connects.
  mode_t mode = 0;
  auto producer = [&](pid_t) {
    std::string path = dir_ + "/p";
    struct stat st;
    for (int i = 0; i < 500 && (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)); ++i) usleep(10000);
    mode = st.st_mode;
    int fd = open(path.c_str(), O_WRONLY);
    if (fd >= 0) {
      if (write(fd, "a\nb\n", 4) != 4) mode = 0;
      close(fd);
    }
  };
  setenv("REVERSE_PIPE", "", 1);
  RunResult rev = RunProgram(dir_, {"-b", "c", "d", "u", "pipe.ctl"}, "PIPE_DIR: " + dir_, producer);
  unsetenv("REVERSE_PIPE");
  EXPECT_TRUE(S_ISFIFO(mode));
  EXPECT_EQ(mode & 0777, 0600u);
  EXPECT_NE(rev.out.find("\nPipe '\\\\.\\pipe\\p' created, waiting for client connection.\n"), std::string::npos)
      << rev.out;
  EXPECT_NE(rev.out.find("\nPipe Connected\n"), std::string::npos) << rev.out;
  EXPECT_EQ(rev.err.rfind("ERROR 08001 ", 0), 0u) << rev.err;  // the import's login: no server
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/p"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/p.BAD"));
}

// No producer at all: the whole count-down, then the pipe is named (90 s).
TEST_F(Program, FifoWithoutProducerCountsDownLong) {
  std::ofstream(dir_ + "/pipe.ctl") << "IMPORT |\\\\.\\pipe\\p {\n RECORD {\n a * \\n\n}\nTABLE t { c a } }\n";
  RunResult r = RunProgram(dir_, {"c", "d", "u", "pipe.ctl"}, "PIPE_DIR: " + dir_);
  std::string expected = "\nTrying to connect to pipe : '\\\\.\\pipe\\p' \nShutting down in 90 seconds";
  for (int n = 89; n >= 0; --n) expected += std::string(n > 8 ? 10 : 9, '\b') + std::to_string(n) + " seconds";
  EXPECT_EQ(r.out, expected + "\n");
  EXPECT_EQ(r.err, "ERROR 30101: IMPORT file '\\\\.\\pipe\\p' not found\n");
  EXPECT_EQ(r.exitCode, 6);
}

// The parse zeroes the user word where /proc/<pid>/cmdline reads it: run in
// a child started with the words, on its own argv.
TEST(PasswordWipe, ProcessCommandLine) {
  if (getenv("LOADER_WIPE_CHILD")) {
    std::string cmd = ReadAll("/proc/self/cmdline");
    std::vector<char*> argv;
    for (size_t off = 0; off < cmd.size(); off += strlen(cmd.c_str() + off) + 1)
      argv.push_back(program_invocation_name + off);
    size_t conn = 0;
    while (conn < argv.size() && strcmp(argv[conn], "conn") != 0) ++conn;
    ASSERT_LT(conn + 3, argv.size());
    std::vector<char*> words = {argv[0], argv[conn], argv[conn + 1], argv[conn + 2], argv[conn + 3]};
    CDataLoader l;
    ASSERT_EQ(l.ArgParse(5, words.data()), 0);
    EXPECT_STREQ(l.m_Password, "secret");
    std::string after = ReadAll("/proc/self/cmdline");
    EXPECT_EQ(after.find("secret"), std::string::npos);
    EXPECT_EQ(after.find("scott"), std::string::npos);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    setenv("LOADER_WIPE_CHILD", "1", 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl("/proc/self/exe", "loader_driver_tests", "--gtest_filter=PasswordWipe.ProcessCommandLine",
          "conn", "db", "scott/secret", "s.ctl", static_cast<char*>(nullptr));
    _exit(121);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(CtrlC, ThreePhaseImportBeforeTheColumnLoaderEndsAtOnce) {
  EXPECT_EXIT(
      {
        CtrlHandlersInit();
        CDataLoader l;
        l.m_op_code = A_IMPORT;
        l.m_nFuncCode = 1;
        AddCtrlCHandler(TyldCtrlCHandler, &l);
        kill(getpid(), SIGINT);
        sleep(10);
      },
      testing::ExitedWithCode(255), "\nCtrl-C received. Exiting.\n");
}

TEST(CtrlC, InterruptedRunEndsWithStatus12) {
  EXPECT_EXIT(
      {
        CtrlHandlersInit();
        CDataLoader l;
        l.m_op_code = A_IMPORT;
        std::atomic<int32_t> dcf{0};
        AddCtrlCHandler(TyldCtrlCHandler, &l);
        kill(getpid(), SIGINT);
        for (int i = 0; i < 1000 && !(l.m_RunFlags.load() & kRunInterrupt); ++i) usleep(1000);
        if (l.m_BreakFlag.load() != 1) _exit(1);
        int32_t status = l.FinalReport(Import(l));
        // A three-phase import with its column loader running sets that flag.
        l.m_nFuncCode = 1;
        l.m_pDCFBreak = &dcf;
        TyldCtrlCHandler(1, &l);
        _exit(dcf.load() == 1 ? ExitCodeForStatus(status) : 2);
      },
      testing::ExitedWithCode(6), "ERROR 30112: processing interrupted\n");
}

// The success path takes the worst status; -w clears a warning-class one but
// not the question (43) or the error limit (90).
TEST(FinalReport, WorstStatusAndWarningsOff) {
  struct Case {
    bool warningsOn;
    int32_t worst, status, exitCode;
    const char* err;
  } cases[] = {
      {true, 28, 0, 3, "Successful Completion\n"},
      {false, 28, 0, 0, "Successful Completion\n"},
      {false, 90, 0, 6, "Successful Completion\n"},
      {true, 81, 0, 5, "Successful Completion\n"},
      {true, 70, 44, 5, "WARNING 30143: User specified zero rows to process.\nSuccessful Completion\n"},
      {true, 0, 12, 6, "ERROR 30112: processing interrupted\n"},
      {true, 0, 66, 6, ""},
      {true, 0, -1, 6, ""},
      {false, 0, 41, 0, ""},
  };
  for (const Case& c : cases) {
    CDataLoader l;
    l.m_bWarningsOn = c.warningsOn;
    l.SetStatus(c.worst);
    testing::internal::CaptureStderr();
    int32_t status = l.FinalReport(c.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.worst << " " << c.status;
    EXPECT_EQ(ExitCodeForStatus(status), c.exitCode) << c.worst << " " << c.status;
  }
}

TEST(CtrlC, OtherEventsAndNoLoaderChangeNothing) {
  TyldCtrlCHandler(0, nullptr);
  CDataLoader l;
  TyldCtrlCHandler(2, &l);
  EXPECT_EQ(l.m_RunFlags.load(), 0);
  EXPECT_EQ(l.m_BreakFlag.load(), 0);
}

}  // namespace
