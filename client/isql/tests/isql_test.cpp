/*
 * Runs the corvisql program as a child process against scripted servers, and calls its reader,
 * error and formatting code directly in the test process. One helper runs the child on pipes and
 * another on a pseudo-terminal; both collect what it prints, feed it input and turn its end into
 * one status number. A server test first builds the peer with its prepared answers, then writes
 * the peer's port into a settings file in a temporary folder, and only then starts the child.
 * Afterwards it compares the printed text, the exit status, any files written and the packets the
 * peer received. The in-process tests share the global console settings, which their fixture
 * resets around each test.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <utmp.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/isql/isql.h"
#include "client/tests/api_peer_helpers.h"

namespace {

// corvisql as a child on pipes, with CORVANE naming a settings folder.
class Child {
 public:
  // Starts corvisql with three pipes for its standard streams. Status 99 from finish() means the
  // working folder could not be entered, and 98 that the program could not be started, so neither
  // is mistaken for a status of the console.
  Child(const std::vector<std::string>& args, const std::string& support, const std::string& cwd = "") {
    // A write to a child that has already ended must fail in write()'s assertion; with the default
    // action SIGPIPE would kill the whole test program. An ignored signal stays ignored across
    // execv, so corvisql starts with it ignored too.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // The child must drop the pipe ends it does not use. If it kept its own copy of in[1], its
      // standard input would never reach the end, and closing the input in the parent would not
      // end the console.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(99);
      // Set after the fork, so the variable changes only in the child and the test program's own
      // environment stays as it was. An empty `support` leaves whatever value the child inherits.
      if (!support.empty()) setenv("CORVANE", ("SUPPORT: " + support).c_str(), 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(CORVISQL_PATH));
      // The pointers refer to the strings in `args`, which outlive the call to execv. The constant
      // is cast away because execv takes non-const pointers, though it does not change the text.
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(CORVISQL_PATH, argv.data());
      _exit(98);
    }
    // The parent has to close the child's ends as well: while it held out[1] or err[1] open,
    // read() would never return 0, and readToEnd() would run into its time limit.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  // A test that stops at a failed assertion leaves the child running. It is then killed and waited
  // for here, so it neither lives on nor remains a zombie; after finish() the process id is no
  // longer ours and is left alone.
  ~Child() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }
  // The pipe blocks, so the text is written whole or the assertion fails. A fatal assertion needs
  // a void function and leaves only this function, so the test itself goes on after it.
  void write(const std::string& text) { ASSERT_EQ(::write(in_, text.data(), text.size()), (ssize_t)text.size()); }
  void closeInput() {
    close(in_);
    // Marks the input as closed, so that finish() and the destructor do not close the same number
    // again after it may have been given to another file.
    in_ = -1;
  }
  // Reads standard output until it holds `text` (bounded).
  bool readUntil(const std::string& text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The search covers everything read so far, not just new text. A prompt that has appeared
    // before matches at once, which is why the tests wait for numbered prompts such as "SQL:1> "
    // and then "SQL:2> ".
    while (out.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pump(100);
    }
    return true;
  }
  // Reads until the child closes its outputs, with the input still open
  // (bounded): a signal then ends it, not the end of the input.
  void readToEnd() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(outEof_ && errEof_) && std::chrono::steady_clock::now() < end) pump(100);
  }
  // Closes the input, reads everything and returns the exit status.
  int finish() {
    // The end of the input makes a console that is still reading come to its end, so a test needs
    // no .exit for that.
    if (in_ >= 0) closeInput();
    // Output is drained before the wait: a child blocked on a full pipe would never exit, and
    // waitpid would never return.
    readToEnd();
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    // An ordinary exit gives its status of 0 or more; an end by a signal gives the negative signal
    // number, for example -9 after SIGKILL, so the two cannot be confused.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }
  std::string out, err;

 private:
  // Waits up to `ms` for either stream, then reads once from each that is ready. Both are served
  // together because a child blocked on a full error pipe would stop writing to its standard
  // output too.
  bool pump(int ms) {
    // poll skips entries with a negative descriptor. A stream that has ended is passed as -1,
    // since its hangup would otherwise make each later poll return at once and turn the waiting
    // loops into busy ones.
    pollfd p[2] = {{outEof_ ? -1 : out_, POLLIN, 0}, {errEof_ ? -1 : err_, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return false;
    bool any = false;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      // When the writer has closed and nothing is left to read, poll can report POLLHUP without
      // POLLIN. The read must still be made then, as its result of 0 is what sets the end flag.
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
        any = true;
      } else if (n == 0) {
        (i == 0 ? outEof_ : errEof_) = true;
      }
    }
    return any;
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  // True once finish() has collected the child; from then on its process id may belong to another
  // process and must not be signalled.
  bool waited_ = false;
  bool outEof_ = false, errEof_ = false;
};

// The help text is compared byte for byte, including the blank before the line end in the -f line,
// so any change to the program's help has to be made here as well.
std::string Usage() {
  return "Usage: corvisql [options] [connection database user[/password]]\n"
         "\n"
         "Options:\n"
         "-h or -? =  help: display this screen\n"
         "-b{0/1}  =  toggle display of banner; 0=off, 1=on (default)\n"
         "-c{0/1}  =  toggle command echo; 0=off, 1=on (default)\n"
         "-d{0/1}  =  toggle data display; 0=off, 1=on (default)\n"
         "-f<file> =  set file name to use for recording session output \n"
         "            (default= inter.out)\n"
         "-l       =  list on-demand databases available for connection\n"
         "-o{0/1}  =  toggle session recording; 0=off (default), 1=on\n"
         "-p{0/1}  =  toggle command prompt; 0=off, 1=on (default)\n"
         "-t{0/1}  =  toggle title list display; 0=off, 1=on (default)\n"
         "-v       =  display version of corvisql\n"
         "-u{0/1}  =  toggle forcing UTF8 input; 0=off (default), 1=on\n"
         "-w{0/1}  =  toggle warning message display; 0=off (default), 1=on\n"
         "-e{0/1/2} = exit with the status of the first failure; 0=off (default),\n"
         "            1=on (3: no login, 4: connection lost, 10: a statement failed),\n"
         "            2=on, a few expected states left out\n"
         "\n"
         "Autocommit is off: COMMIT; keeps your changes, .exit without it rolls them back.\n"
         "\n";
}

TEST(ConsoleCommandLineTest, GoldenOutputsAndStatuses) {
  // The stream matters as much as the text: asked for with -h or -?, the help goes to standard
  // error with status 0, while an unknown option sends it to standard output, the error line to
  // standard error, and ends with 2. Too many arguments bring only the first line of the help.
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"-h"}, "", Usage(), 0},
      {{"-?"}, "", Usage(), 0},
      {{"-v"}, "corvisql [1.0.0]\n", "", 0},
      {{"-x"}, Usage(), "ERROR: Unknown option: -x.\n", 2},
      {{"-f"}, "", "ERROR: Output filename not specified.\n", 1},
      {{"-b0", "conn"}, "", "ERROR: Required connection information missing.\n", 1},
      {{"-b0", "c", "d", "u", "p", "extra"}, "Usage: corvisql [options] [connection database user[/password]]\n\n", "",
       2},
      {{"-l"}, "", "ERROR: Connection name is required.\n", 2},
  };
  // No settings folder is named and no peer runs, since each of these command lines ends before a
  // connection is needed.
  for (const Case& c : cases) {
    Child child(c.args, "");
    int status = child.finish();
    EXPECT_EQ(status, c.status) << c.args[0];
    EXPECT_EQ(child.out, c.out) << c.args[0];
    EXPECT_EQ(child.err, c.err) << c.args[0];
  }
}

// ---------------------------------------------------------------- reader
class ReaderTest : public ::testing::Test {
 protected:
  // Gives each test fresh settings, with output sent to /dev/null and the echo off. The reader and
  // the formatter work on the global gConsole, so anything a test changes there would otherwise
  // reach the next one.
  void SetUp() override {
    gConsole = ConsoleSettings();
    gConsole.outFd = open("/dev/null", O_WRONLY);
    gConsole.echo = false;
    // The locale belongs to the whole process, not to the fixture, so TearDown has to put "C" back
    // for the tests that follow.
    std::setlocale(LC_ALL, "C.UTF-8");
  }
  void TearDown() override {
    // The flush comes first, so that pending output still goes to this test's descriptor while it
    // is open and not to whatever later takes its number.
    ConsoleFlush();
    close(gConsole.outFd);
    std::setlocale(LC_ALL, "C");
    gConsole = ConsoleSettings();
  }
  // Every statement that the input gives, in order, and whether the
  // last read reported an error.
  std::vector<std::string> read(const std::vector<std::string>& parts) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    // The input is written from a thread of its own because a script larger than the pipe's
    // capacity would block the writer until someone reads, and the reader runs on this thread.
    std::thread writer([&] {
      for (const std::string& s : parts) {
        EXPECT_EQ(::write(p[1], s.data(), s.size()), (ssize_t)s.size());
        // With several parts, the pause lets the reader take one before the next arrives, so each
        // part is seen by a read of its own. A single part needs no pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(parts.size() > 1 ? 20 : 0));
      }
      // Closing the write end gives the reader its end of input, without which the loop over
      // ReadStatement would wait for more.
      close(p[1]);
    });
    auto* in = new ConsoleInput;
    in->fd = p[0];
    std::vector<std::string> out;
    while (ReadStatement(nullptr, in)) out.push_back(CurrentStatement());
    writer.join();
    close(p[0]);
    delete in;
    return out;
  }
};

TEST_F(ReaderTest, CutsInputIntoStatements) {
  using V = std::vector<std::string>;
  struct Case {
    const char* input;
    V statements;
  } cases[] = {
      {"select 'a;b' from t;\n", {"select 'a;b' from t;"}},
      {"select 'it''s;' x;\n", {"select 'it''s;' x;"}},
      {"select 1 -- gone;\n from t;\n", {"select 1 \n from t;"}},
      {"select /* a /* nested; */ still; */ 2;\n", {"select  2;"}},
      {"select /*! hint; */ 3;\n", {"select /*! hint; */ 3;"}},
      {"select 4 --! kept\n;\n", {"select 4 --! kept\n;"}},
      {".export {select 1; select 2} into 'f';\n", {".export {select 1; select 2} into 'f';"}},
      {".data\n", {".data"}},
      {".echo; ignored\n", {".echo;"}},
      {".nulls  <n>  \n", {".nulls  <n>  "}},
      {"select\r\n5;\r\n", {"select\n5;"}},
      {"insert into t values (1); commit;\n", {"insert into t values (1);", "commit;"}},
      {"commit;", {"commit;"}},
      {"\n   \n/* only */\n", {"", "", ""}},
      {"select 6\n", {}},
      {".stats", {".stats"}},
  };
  // A line starting with a dot ends at its line end or at a ';', and what follows the ';' is
  // dropped: ".echo; ignored" gives ".echo;". The trailing blanks of .nulls stay. An empty line
  // gives an empty statement, so the input of two blank lines and one comment line gives three.
  // SQL without a ';' gives none.
  for (const Case& c : cases) EXPECT_EQ(read({c.input}), c.statements) << c.input;
}

// The block scanner against the byte scanner on random scripts: quotes of
// both kinds with doubled quotes, comments and hints, ';' and braces inside
// quotes, CR, UTF-8, long lines across blocks and across the reads of a
// 64 KiB buffer.
TEST_F(ReaderTest, BlockScanReadsAsTheByteScanner) {
  // The start value is fixed, so each run builds the same scripts and a failing round can be
  // repeated. It must not be 0, because the shifts and exclusive-ors below would then give 0
  // forever.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  // Returns a number from 0 to n - 1; `n` must not be 0.
  auto next = [&seed](uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % n;
  };
  // Pieces placed inside quotes, where none of them may end a statement or open a comment. The run
  // of 36 characters is longer than a 32-byte AVX2 register, so quoted text reaches over block
  // borders.
  static const char* const kInner[] = {"x", ";", "--", "/*", "*/", "-", "/", "{", "}", "\r", "\n", "\xC3\xA9",
                                       "\xE2\x82\xAC", " ", "abcdefghijklmnopqrstuvwxyz0123456789", ".data"};
  // Single marks put between statements without their counterpart, so that both scanners also have
  // to agree on what a stray quote or an open comment does to the text after it.
  static const char* const kRaw[] = {"'", "\"", ";", "--", "/*", "*/", "/*!", "\n", "\r", "{", "}", "*", "-"};
  // Builds a quoted text that closes exactly at its end: its own quote character appears inside
  // only doubled, while the other kind may stand alone.
  auto quoted = [&](char q) {
    std::string t(1, q);
    for (uint64_t k = next(12); k > 0; --k) {
      if (next(4) == 0) t += std::string(2, q);
      else if (next(6) == 0) t.push_back(q == '\'' ? '"' : '\'');
      else t += kInner[next(sizeof kInner / sizeof kInner[0])];
    }
    return t + q;
  };
  // The return type is spelled out because some branches give a literal and others a string.
  // Eleven of the fourteen draws have a case of their own; the other three give a text in single
  // quotes, which is therefore the most frequent. The run of 0 to 89 letters shifts what follows
  // to varying places within a block.
  auto item = [&]() -> std::string {
    switch (next(14)) {
      case 0: return quoted('"');
      case 1: return "/* c; 'x */";
      case 2: return "/* a /* nested; */ b */";
      case 3: return "/*! hint; 'x' */";
      case 4: return "-- note; 'x\n";
      case 5: return "--! kept\n";
      case 6: return "{x; y}";
      case 7: return "\r\n";
      case 8: return "\n  ";
      case 9: return "-5 / 2";
      case 10: return std::string(next(90), 'a');
      default: return quoted('\'');
    }
  };
  for (int round = 0; round < 12; ++round) {
    std::string script;
    // 150000 bytes are more than two buffers of 64 KiB (131072 bytes), so each script crosses the
    // border between reads at least twice.
    while (script.size() < 150000) {
      switch (next(20)) {
        case 0: script += ".nulls  x  \n"; break;
        case 1: script += ".export {select 1; select 2} into 'f';\n"; break;
        case 2:  // now and then a quote, comment or brace left open
          // Drawn in one of 20 turns and then used in one of 8, so about once in 160 turns. An
          // open quote swaps inside and outside for the text after it, and more of them would
          // leave too few statements to compare.
          if (next(8) == 0) script += kRaw[next(sizeof kRaw / sizeof kRaw[0])];
          break;
        case 3: script += "\n"; break;
        default: {
          script += "insert into orders values (" + std::to_string(next(100000));
          for (uint64_t k = next(8); k > 0; --k) script += ", " + item();
          script += ");";
          // A blank keeps the next statement on the same line, and the two line ends mix CR LF
          // with LF, so statements start both within a line and at its beginning.
          script += next(5) == 0 ? " " : next(4) == 0 ? "\r\n" : "\n";
        }
      }
    }
    // Half of the scripts end with a complete statement that has no line end after it.
    if (round % 2) script += "commit;";
    // The statements, the exit status and what the reader wrote (a line
    // end for every line read).
    auto readIn = [&](int32_t mode, std::string* shown) {
      // Runs one script with the given scanner. The exit status is cleared first because a status
      // once set stays, and the value left by one mode would hide a difference in the next.
      gReaderBlockScan = mode;
      gConsole.exitStatus = 0;
      int outFd = gConsole.outFd;
      // The reader's output goes to a temporary file for this run, so that it can be compared; the
      // fixture's descriptor is put back below, where TearDown expects it.
      gConsole.outFd = fileno(std::tmpfile());
      std::vector<std::string> got = read({script});
      ConsoleFlush();
      // After the flush the file offset equals the number of bytes written, which gives the size
      // to read back. pread takes its own position and does not depend on that offset.
      shown->assign(static_cast<size_t>(lseek(gConsole.outFd, 0, SEEK_CUR)), '\0');
      EXPECT_EQ(pread(gConsole.outFd, shown->data(), shown->size(), 0), static_cast<ssize_t>(shown->size()));
      close(gConsole.outFd);
      gConsole.outFd = outFd;
      return got;
    };
    std::string expectedShown, shown;
    // The byte scanner sets the reference for the statements, the status and the output; it is
    // kept per round because each round has a new script.
    std::vector<std::string> expected = readIn(kBlockScanOff, &expectedShown);
    int32_t expectedStatus = gConsole.exitStatus;
    // Guards against a comparison that proves nothing: if the reader returned no statements in any
    // mode, the equalities below would still hold.
    EXPECT_GT(expected.size(), 100u);
    EXPECT_GT(expectedShown.size(), 1000u);
    for (int32_t mode : {kBlockScanSse2, kBlockScanAvx2, kBlockScanWidest}) {
      std::vector<std::string> got = readIn(mode, &shown);
      ASSERT_EQ(got, expected) << "round " << round << " mode " << mode;
      EXPECT_EQ(gConsole.exitStatus, expectedStatus) << "round " << round << " mode " << mode;
      EXPECT_EQ(shown, expectedShown) << "round " << round << " mode " << mode;
    }
  }
  // The scan mode is a global outside gConsole, so the fixture does not reset it, and the tests
  // after this one expect the widest scanner.
  gReaderBlockScan = kBlockScanWidest;
}

TEST_F(ReaderTest, UnterminatedSqlAtEndIsReportedNotRun) {
  // The second statement has no ';' when the input ends. Only the first is returned, and the loss
  // is reported through exit status 6.
  EXPECT_EQ(read({"select 1;\nselect 2\n"}), std::vector<std::string>{"select 1;"});
  EXPECT_EQ(gConsole.exitStatus, 6);
}

TEST_F(ReaderTest, Utf16AndSplitCharacters) {
  // FF FE then "select 'é';\n" in UTF-16LE.
  std::string wide = "\xFF\xFE";
  // Low byte first: U+00E9 gives the bytes E9 00, and the reader has to turn them into the UTF-8
  // bytes C3 A9 expected below.
  for (char16_t c : std::u16string(u"select '\u00e9';\n")) {
    wide.push_back(static_cast<char>(c & 0xFF));
    wide.push_back(static_cast<char>(c >> 8));
  }
  std::vector<std::string> got = read({wide});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "select '\xC3\xA9';");
  // A UTF-8 character split across two reads stays whole.
  gConsole.forceUtf8 = true;
  // The two parts arrive in separate reads. The reader has to keep the byte C3 until A9 comes and
  // must not treat it as a broken character.
  EXPECT_EQ(read({"select '\xC3", "\xA9';\n"}), std::vector<std::string>{"select '\xC3\xA9';"});
}

// The exit status an API error sets: no session 3, a lost connection 4,
// else 10, except that -e2 lets six SQLSTATEs pass; a status once set stays.
TEST_F(ReaderTest, ApiErrorsSetTheExitStatus) {
  // A receipt of 0 means no session and gives 3 whatever the SQLSTATE is, as the last case shows:
  // 28500 passes under -e2 with a session but not without one. States beginning with 08 give 4
  // even under -e2. The exempt states match as a whole: 90100 passes, 90101 gives 10.
  struct Case {
    int32_t report;
    uint32_t receipt;
    const char* state;
    int32_t status;
  } cases[] = {
      {1, 0, "42000", 3},  {1, 7, "08001", 4},  {1, 7, "42000", 10}, {1, 7, "28500", 10}, {2, 7, "28500", 0},
      {2, 7, "2E001", 0},  {2, 7, "39200", 0},  {2, 7, "3F500", 0},  {2, 7, "80140", 0},  {2, 7, "90100", 0},
      {2, 7, "90101", 10}, {2, 7, "08S01", 4},  {2, 0, "28500", 3},
  };
  for (const Case& c : cases) {
    // Needed for each case, since a status that is already set would not be replaced.
    gConsole.exitStatus = 0;
    gConsole.reportStatus = c.report;
    ConsoleSession session{};
    session.Receipt = c.receipt;
    engapica ca{};
    std::snprintf(ca.szSQLState, sizeof ca.szSQLState, "%s", c.state);
    ReportApiError(&ca, &session);
    EXPECT_EQ(gConsole.exitStatus, c.status) << c.report << " " << c.state;
  }
  // With this session the state 42000 would give 10; the 4 that is already there has to remain.
  gConsole.exitStatus = 4;
  ConsoleSession session{};
  session.Receipt = 7;
  engapica ca{};
  std::snprintf(ca.szSQLState, sizeof ca.szSQLState, "42000");
  ReportApiError(&ca, &session);
  EXPECT_EQ(gConsole.exitStatus, 4);
}

// ---------------------------------------------------------------- sessions against the peer
class ConsolePeerTest : public ::testing::Test {
 protected:
  // Writes the connection MAIN with the peer's port, so the peer must exist before this call and
  // the child must start after it. `extra` goes in front and has to bring its own section header.
  // The stream is a temporary, closed at the end of the statement, so the file is complete when
  // the function returns.
  void settings(int port, const std::string& extra = "") {
    std::ofstream(dir.file("corvane.ini")) << extra << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << port << "\n";
  }
  // A successful login hands out the receipt 4242, which the cancel test looks for in its packet;
  // a failing one hands out 0.
  static std::vector<uint8_t> Login(int32_t rc = 0) { return SimpleReply(EngApiLoginCmd, rc, "", rc ? 0 : 4242); }
  // Joins the raw packets into one string, zero bytes included, so that a statement's text can be
  // searched for without knowing where in a packet it stands.
  static std::string Text(const std::vector<FakePacket>& packets) {
    std::string all;
    for (const FakePacket& p : packets) all.append(p.raw.begin(), p.raw.end());
    return all;
  }
  TempDir dir;
};

TEST_F(ConsolePeerTest, StatementsPrintTheirCountsAndErrorsSetTheStatus) {
  // The answers stand in the order of the requests they belong to: login, the insert with 3 rows,
  // the select with 2 columns and 1 row, its description and end, the hint, the failing update,
  // and the logout.
  FakePeer peer({Serving({Login(), StatementReply(EngApiCommandCmd, 0, 0, 0, 3),
                          StatementReply(EngApiCommandCmd, 5, 0, 2, 1),
                          DescriptionReply(EngApiDescribCmd,
                                           {{CORVANE_TYPE_INTEGER, 4, "A"}, {CORVANE_TYPE_INTEGER, 4, "B"}}),
                          SimpleReply(EngApiQendCmd, 0), StatementReply(EngApiCommandCmd, 0, 0, 0, 1),
                          StatementReply(EngApiCommandCmd, 0, -10500, 0, 0, 0, "no such table"),
                          SimpleReply(EngApiLogoutCmd, 0)})});
  settings(peer.port());
  Child child({"-b0", "-e1", "main", "db", "bob/pw-Secret1"}, dir.path());
  // The prompt shows that the login is over, so the program has taken its arguments by the time
  // its command line is read. The open input keeps it running meanwhile.
  ASSERT_TRUE(child.readUntil("SQL:1> ")) << child.out << child.err;
  // The password is gone from the command line once the program runs.
  std::ifstream cmd("/proc/" + std::to_string(child.pid()) + "/cmdline");
  std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  EXPECT_EQ(line.find("pw-Secret1"), std::string::npos);
  // Two statements share the first line, the second of them goes on to the next line, and a lone
  // hint makes a statement of its own that must reach the server unchanged.
  child.write("insert into t values (1); select a, b\nfrom t;\n/*! raw */;\nupdate x set a = 1;\n.exit\n");
  int status = child.finish();
  EXPECT_NE(child.out.find("SESSION  1:  MAIN@db"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("3 rows affected\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("1 row selected\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("Error state"), std::string::npos) << child.out;
  // The failed update sets 10 through -e1, and the .exit after it does not change that.
  EXPECT_EQ(status, 10);
  peer.stop();
  std::string sent = Text(peer.packets);
  EXPECT_NE(sent.find("insert into t values (1);"), std::string::npos);
  EXPECT_NE(sent.find("/*! raw */;"), std::string::npos);
  std::vector<int> commands = Commands(peer.packets);
  EXPECT_NE(std::find(commands.begin(), commands.end(), EngApiQendCmd), commands.end());
}

// The server's answers to statements without a cursor carry their completion
// codes: each prints its count once, no describe or end follows, and an error
// is its SQLSTATE and message alone.
TEST_F(ConsolePeerTest, CompletionCodesPrintTheirCountsOnly) {
  FakePeer peer({Serving({Login(), StatementReply(EngApiCommandCmd, 10006, 10006, 0, 0),
                          StatementReply(EngApiCommandCmd, 10007, 10007, 0, 1),
                          StatementReply(EngApiCommandCmd, 10002, 10002, 0, 2),
                          StatementReply(EngApiCommandCmd, 10001, 10001, 0, 0),
                          StatementReply(EngApiCommandCmd, 10010, 10010, 0, 0),
                          SimpleReply(EngApiLogoutCmd, 0)})});
  settings(peer.port());
  Child child({"-b0", "-p0", "-c0", "main", "db", "bob/pw"}, dir.path());
  // "exit;" without the dot is no console command; it is refused with a message and is not sent,
  // so the peer needs no answer for it.
  child.write(
      "create table t (k integer not null, v varchar(20));\ninsert into t values (1, 'abc');\n"
      "update t set v = 'x';\ndelete from t where k = 9;\ndrop table t;\nexit;\n.exit\n");
  EXPECT_EQ(child.finish(), 0);
  // The whole output is compared, so a second count or a stray line from any statement fails here.
  // Create and drop print only a blank line, while the delete that found nothing still prints its
  // 0.
  EXPECT_EQ(child.out,
            "SESSION  1:  MAIN@db\t(Corvane 4.0.0.0)\n"
            "\n"
            "\n1 row affected\n"
            "\n2 rows affected\n"
            "\n0 rows affected\n"
            "\n"
            "\nERROR: unrecognized SQL command: 'exit'\n"
            "\n")
      << child.out;
  peer.stop();
  // Five statements make five command packets, with no describe or query end between them and
  // nothing for "exit;".
  EXPECT_EQ(Commands(peer.packets), (std::vector<int>{EngApiLoginCmd, 23, 23, 23, 23, 23, EngApiLogoutCmd}));
}

TEST_F(ConsolePeerTest, SecondUserDialogueAndRecordingWithoutPasswords) {
  // The second session stays open while the console connects the third:
  // served on a thread of its own, the peer accepts the third at once.
  FakeScript second = Serving({Login(), StatementReply(EngApiCommandCmd, 0, 0, 0, 0), SimpleReply(EngApiLogoutCmd, 0)});
  second.parallel = true;
  // Three connections: the first login is answered with -104, which makes the console ask for a
  // second user, the next is the login with both users, and the last serves the CONNECT typed
  // later.
  FakePeer peer({Serving({Login(-104)}), second, Serving({Login(), SimpleReply(EngApiLogoutCmd, 0)})});
  // Turns on both traces of the client library and puts them into the test's folder, where they
  // are searched for passwords at the end.
  settings(peer.port(), "[Trace]\nTraceDestination=" + dir.path() + "\nAPITrace=3\nCOMMTrace=3\n");
  Child child({"-b0", "-o1", "main", "db", "bob", "/pw-First1"}, dir.path(), dir.path());
  ASSERT_TRUE(child.readUntil("enter username: ")) << child.out << child.err;
  child.write("alice\n");
  ASSERT_TRUE(child.readUntil("enter password: ")) << child.out << child.err;
  child.write("pw-Second2\n");
  ASSERT_TRUE(child.readUntil("SQL:1> ")) << child.out << child.err;
  // One password stands in a statement sent to the server and one in a console command that
  // connects. Both have to be masked wherever the text appears again.
  child.write("CREATE AUTHORIZATION x /secret2;\n.sess\nconnect main db u/secret3;\n");
  child.finish();
  peer.stop();
  EXPECT_NE(child.out.find("SESSION  1:"), std::string::npos) << child.out;
  for (const char* secret : {"secret2", "secret3", "pw-Second2", "pw-First1"})
    EXPECT_EQ(child.out.find(secret), std::string::npos) << secret;
  EXPECT_NE(child.out.find("u/******"), std::string::npos) << child.out;
  std::string recordingPath = dir.file("inter.out");
  struct stat st;
  ASSERT_EQ(stat(recordingPath.c_str(), &st), 0);
  // The recording repeats what the session showed, so it must be readable and writable for its
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream rec(recordingPath);
  std::string recording((std::istreambuf_iterator<char>(rec)), std::istreambuf_iterator<char>());
  // A positive check before the search for passwords: an empty recording would pass that search
  // without proving anything.
  EXPECT_NE(recording.find("SESSION  1:"), std::string::npos);
  EXPECT_EQ(recording.find("secret"), std::string::npos) << recording;
  // The client library's traces of the session hold the statement, masked.
  for (const char* name : {"api.trc", "comm.trc"}) {
    std::ifstream in(dir.file(name));
    std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(trace.find("CREATE AUTHORIZATION x"), std::string::npos) << name;
    for (const char* secret : {"secret2", "secret3", "pw-Second2", "pw-First1"})
      EXPECT_EQ(trace.find(secret), std::string::npos) << name << " " << secret;
  }
}

TEST_F(ConsolePeerTest, ConsoleCommandsInAGoldenSession) {
  FakePeer peer({Serving({Login(), StatementReply(EngApiCommandCmd, 0, 0, 0, 0),
                          SimpleReply(EngApiLogoutCmd, 0)})});
  settings(peer.port());
  // The script changes a setting and then leaves with .quit, which returns to the commands typed
  // after .run and does not end the program.
  std::ofstream(dir.file("script.sql")) << ".maxrows 0\n.quit\n";
  Child child({"-b0", "-p0", "-c0", "-e1"}, dir.path(), dir.path());
  // Only "connect" and "duration" need the server; the other lines are settled by the console
  // itself. The unquoted names come out in upper case, so the session is shown as MAIN@DB.
  child.write(
      "connect main db bob/pw;\n"
      "use 1;\n"
      "duration 2;\n"
      "use 4;\n"
      "disconnect 11;\n"
      "frobnicate;\n"
      ".run script.sql\n"
      ".run missing.sql\n"
      ".interval 0\n"
      ".stats\n"
      ".exit\n");
  int status = child.finish();
  peer.stop();
  EXPECT_NE(child.out.find("SESSION  1:  MAIN@DB\t now current\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: SESSION 4 does not exist\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("usage: DISCONNECT [<session number> | ALL] ;\n"), std::string::npos);
  EXPECT_NE(child.out.find("ERROR: unrecognized SESSION command: 'frobnicate'\n"), std::string::npos);
  EXPECT_NE(child.out.find("input file: script.sql\n"), std::string::npos);
  EXPECT_NE(child.out.find("ERROR: cannot open 'missing.sql'\n"), std::string::npos);
  EXPECT_NE(child.out.find("   MAXROWS:         DISABLED\n"), std::string::npos);
  EXPECT_NE(child.out.find("   INTERVAL rows:   100\n"), std::string::npos);
  EXPECT_NE(child.out.find("   * "), std::string::npos);
  // No statement failed at the server, so 6 comes from the commands the console refused itself.
  EXPECT_EQ(status, 6);
  // DURATION takes minutes and the server is told seconds: 2 * 60 = 120.
  EXPECT_NE(Text(peer.packets).find("SET TRANSACTION TIMEOUT 120"), std::string::npos);
}

TEST_F(ConsolePeerTest, TooManySessions) {
  std::vector<FakeScript> scripts;
  // Ten sessions are prepared and all stay open together, so each needs its own thread at the
  // peer; served one after another, the second connect would wait for the first to log out.
  for (int i = 0; i < 10; ++i) {
    scripts.push_back(Serving({Login(), SimpleReply(EngApiLogoutCmd, 0)}));
    scripts.back().parallel = true;  // every session stays open
  }
  FakePeer peer(scripts);
  settings(peer.port());
  Child child({"-b0", "-p0", "-c0"}, dir.path());
  std::string input;
  // One connect more than the limit of ten. After the refusal the ten others still work and are
  // closed by "disconnect all", which .stats confirms with no connections left.
  for (int i = 0; i < 11; ++i) input += "connect main db bob/pw;\n";
  child.write(input + "disconnect all;\n.stats\n");
  child.finish();
  peer.stop();
  EXPECT_NE(child.out.find("SESSION 10:"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: Too many active sessions\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("   CONNECTIONS:    none\n"), std::string::npos) << child.out;
}


TEST_F(ConsolePeerTest, NewPasswordTwiceAndKeyCode) {
  // -92 makes the console ask for a new password, and -54 for a key code; each answer leads to
  // another login on a new connection.
  FakePeer peer({Serving({Login(-92)}), Serving({Login(-54)}),
                 Serving({Login(), SimpleReply(EngApiLogoutCmd, 0)})});
  settings(peer.port());
  Child child({"-b0", "main", "db", "bob/old-Pw1"}, dir.path());
  ASSERT_TRUE(child.readUntil("enter new password: ")) << child.out << child.err;
  child.write("first-Pw2\n");
  // The first prompt's text is also the end of this one, so the test has to wait for the form with
  // "re-" to know that the console has moved on.
  ASSERT_TRUE(child.readUntil("re-enter new password: ")) << child.out << child.err;
  child.write("other-Pw3\n");
  ASSERT_TRUE(child.readUntil("Passwords are not the identical.\n")) << child.out << child.err;
  // After the mismatch both prompts come again, so both lines are sent at once, one for each.
  child.write("new-Pw4\nnew-Pw4\n");
  ASSERT_TRUE(child.readUntil("enter key code: ")) << child.out << child.err;
  child.write("key-77\n");
  ASSERT_TRUE(child.readUntil("SQL:1> ")) << child.out << child.err;
  EXPECT_EQ(child.finish(), 0);
  peer.stop();
  // Three logins in all: the two passwords that did not match were sorted out in the console and
  // sent no login of their own.
  ASSERT_EQ(Commands(peer.packets), (std::vector<int>{EngApiLoginCmd, EngApiLoginCmd, EngApiLoginCmd,
                                                      EngApiLogoutCmd}));
  for (const char* secret : {"first-Pw2", "other-Pw3", "new-Pw4", "key-77"})
    EXPECT_EQ(child.out.find(secret), std::string::npos) << secret;
}

TEST_F(ConsolePeerTest, CtrlCDuringACommandCancelsItAndTheConsoleGoesOn) {
  // The COMMAND's answer waits until the cancel has arrived over a second
  // connection; that answer is the server's report of the cancel.
  FakeScript running = Serving({Login(), StatementReply(EngApiCommandCmd, 0, -10801, 0, 0, 0, "Query was cancelled"),
                                StatementReply(EngApiCommandCmd, 0, 0, 0, 2), SimpleReply(EngApiLogoutCmd, 0)});
  running.parallel = true;
  // Answers count from 0, so number 1 is the reply to the COMMAND. It is held until 3 packets have
  // arrived: the login, the command and the cancel. The cancel comes over another connection,
  // which the peer can only serve meanwhile because this script runs in parallel.
  running.holdAnswer = 1;
  running.holdUntil = 3;
  FakePeer peer({running, Serving({SimpleReply(EngApiCancelCmd, 0)})});
  settings(peer.port());
  Child child({"-b0", "-e1", "main", "db", "bob/pw"}, dir.path());
  ASSERT_TRUE(child.readUntil("SQL:1> ")) << child.out << child.err;
  child.write("select * from big;\n");
  // Waits for the login and the command to arrive. A Ctrl-C sent earlier could find the console
  // still at its prompt, where it ends the program and cancels nothing.
  ASSERT_TRUE(peer.waitForPackets(2));
  kill(child.pid(), SIGINT);
  ASSERT_TRUE(child.readUntil("SQL:2> ")) << child.out << child.err;
  child.write("update t set a = 1;\n.exit\n");
  // The cancelled statement counts as a failed one, so -e1 reports 10 although the update after it
  // succeeds.
  EXPECT_EQ(child.finish(), 10) << child.out << child.err;
  peer.stop();
  EXPECT_NE(child.out.find("Query was cancelled"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("2 rows affected\n"), std::string::npos) << child.out;
  EXPECT_EQ(Commands(peer.packets), (std::vector<int>{EngApiLoginCmd, EngApiCommandCmd, EngApiCancelCmd,
                                                      EngApiCommandCmd, EngApiLogoutCmd}));
  // The cancel names the session's server receipt and every running request.
  EXPECT_EQ(PacketField(peer.packets[2].raw, 18, 8), 4242u);
  EXPECT_EQ(PacketField(peer.packets[2].raw, 32, 2), 10000u);
}

// corvisql on a pseudo-terminal. The test keeps the terminal side open too,
// to read its settings while the child changes them.
class PtyChild {
 public:
  PtyChild(const std::vector<std::string>& args, const std::string& support) {
    EXPECT_EQ(openpty(&master_, &terminal_, nullptr, nullptr, nullptr), 0);
    // The settings are saved before the fork, so the child cannot have changed them yet;
    // restored() compares against this copy.
    EXPECT_EQ(tcgetattr(terminal_, &before), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      // Makes the terminal the controlling terminal of a new session and the child's three
      // standard streams. Without that, a typed Ctrl-C would not become a signal for the child.
      // login_tty may close the descriptor it gets, so it is handed a duplicate.
      if (login_tty(dup(terminal_)) != 0) _exit(97);
      setenv("CORVANE", ("SUPPORT: " + support).c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(CORVISQL_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(CORVISQL_PATH, argv.data());
      _exit(98);
    }
  }
  ~PtyChild() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(terminal_);
  }
  void write(const std::string& text) {
    ASSERT_EQ(::write(master_, text.data(), text.size()), (ssize_t)text.size());
  }
  // As with the pipes, all output since the start is searched. Standard error reaches the terminal
  // as well, so `out` holds both streams mixed.
  bool readUntil(const std::string& text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      drain(100);
    }
    return true;
  }
  // Waits up to `ms` for the first bytes only, then takes what is there without waiting again.
  void drain(int ms) {
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      char buf[1024];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return;
      out.append(buf, static_cast<size_t>(n));
      ms = 0;
    }
  }
  // Waits (bounded) until the terminal's echo is as asked.
  bool echoing(bool on) {
    // Up to 2000 tries 10 ms apart, about 20 seconds. Because terminal_ and the child's streams
    // are the same terminal, the settings read here are those the child has made.
    for (int i = 0; i < 2000; ++i) {
      termios t{};
      if (tcgetattr(terminal_, &t) == 0 && ((t.c_lflag & ECHO) != 0) == on) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The terminal's settings equal those before the child started.
  bool restored() {
    termios now{};
    if (tcgetattr(terminal_, &now) != 0) return false;
    // Compares the mode flags and all control characters, so a program that only turned the echo
    // back on but left another setting changed would be noticed.
    return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag && now.c_cflag == before.c_cflag &&
           now.c_lflag == before.c_lflag && std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc) == 0;
  }
  // This process holds the terminal side open, so the end of the child never shows as an end of
  // its output. The child is polled instead, and its output drained meanwhile so that it cannot
  // block on a full terminal.
  int finish() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      // -1000 can be neither an exit status nor a negative signal number. The child is not marked
      // as waited for, so the destructor kills it.
      if (std::chrono::steady_clock::now() > end) return -1000;
      drain(50);
    }
    // Takes what the child wrote between the last drain and its exit.
    drain(0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  std::string out;
  termios before{};

 private:
  int master_ = -1, terminal_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// After a login answered "second user required": the second user's name,
// then its password prompt with the terminal's echo off.
void ToHiddenPassword(PtyChild& child) {
  ASSERT_TRUE(child.readUntil("enter username: ")) << child.out;
  child.write("alice\n");
  ASSERT_TRUE(child.readUntil("enter password: ")) << child.out;
  // The prompt can appear before the echo is off. Input typed in between would be shown by the
  // terminal itself, so the callers may type a password only after this wait. As this function can
  // only leave itself, they wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(child.echoing(false));
}

TEST_F(ConsolePeerTest, HiddenInputOnATerminalShowsNothingAndRestoresIt) {
  FakePeer peer({Serving({Login(-104)}), Serving({Login(), SimpleReply(EngApiLogoutCmd, 0)})});
  settings(peer.port());
  PtyChild child({"-b0", "-e1", "main", "db", "bob/pw"}, dir.path());
  ASSERT_NO_FATAL_FAILURE(ToHiddenPassword(child));
  // The Enter key sends a carriage return, not a line feed.
  child.write("pw-Hidden7\r");
  ASSERT_TRUE(child.readUntil("SQL:1> ")) << child.out;
  EXPECT_TRUE(child.restored());
  child.write(".exit\n");
  EXPECT_EQ(child.finish(), 0) << child.out;
  peer.stop();
  // Searching for a part of the password also finds an echo that lost its first or last
  // characters.
  EXPECT_EQ(child.out.find("Hidden"), std::string::npos) << child.out;
  EXPECT_EQ(Commands(peer.packets), (std::vector<int>{EngApiLoginCmd, EngApiLoginCmd, EngApiLogoutCmd}));
}

// A connection named host:port whose host cannot be reached (-10101, here
// an address that does not exist) is tried once more without the host, from
// the connection's own settings.
TEST_F(ConsolePeerTest, UnreachableHostIsRetriedOnceWithoutIt) {
  FakePeer configured({Serving({Login(), SimpleReply(EngApiLogoutCmd, 0)})});
  std::string name = "999.0.0.1:4711";
  // The settings are written here because the section must carry the whole name, with host and
  // port, which settings() cannot do. The host inside the name is invalid, as 999 exceeds 255,
  // while HOST and PORT lead to the peer.
  std::ofstream(dir.file("corvane.ini")) << "[CONNECTION " << name << "]\nHOST=127.0.0.1\nPORT="
                                         << configured.port() << "\n";
  Child child({"-b0", "-e1", name, "db", "bob/pw"}, dir.path());
  ASSERT_TRUE(child.readUntil("SQL:1> ")) << child.out << child.err;
  child.write(".exit\n");
  EXPECT_EQ(child.finish(), 0) << child.out;
  configured.stop();
  // Exactly one login reaches the peer: the first try went to the host that does not exist.
  EXPECT_EQ(Commands(configured.packets), (std::vector<int>{EngApiLoginCmd, EngApiLogoutCmd}));
}

TEST_F(ConsolePeerTest, CtrlCInHiddenInputAbandonsTheLoginWithTheTerminalRestored) {
  FakePeer peer({Serving({Login(-104)})});
  settings(peer.port());
  PtyChild child({"-b0", "-e1", "main", "db", "bob/pw"}, dir.path());
  ASSERT_NO_FATAL_FAILURE(ToHiddenPassword(child));
  // The byte 03 is what Ctrl-C sends. It arrives with half a password typed, which must be neither
  // used nor shown.
  child.write("pw-Half\x03");
  // The prompt starts with "SESS" and not "SQL", as there is no session after the abandoned login;
  // with -e1 that leads to status 3.
  ASSERT_TRUE(child.readUntil("SESS:1> ")) << child.out;
  EXPECT_TRUE(child.restored());
  child.write(".exit\n");
  EXPECT_EQ(child.finish(), 3) << child.out;
  peer.stop();
  EXPECT_EQ(child.out.find("pw-Half"), std::string::npos) << child.out;
  // The only login is the first one, which was answered with -104; nothing was sent after the
  // Ctrl-C.
  EXPECT_EQ(Commands(peer.packets), std::vector<int>{EngApiLoginCmd});
}

TEST_F(ConsolePeerTest, QuitAtFirstErrorEndsBeforeTheNextPrompt) {
  // Quitting and reporting are separate: -q1 alone ends at the error but with status 0, and -e1
  // alone goes on to .exit and still ends with 6. No peer is needed, as the console refuses the
  // word itself.
  struct Case {
    std::vector<std::string> args;
    bool quits;
    int status;
  } cases[] = {
      {{"-b0", "-q1", "-e1"}, true, 6},
      {{"-b0", "-q1"}, true, 0},
      {{"-b0", "-q0", "-e1"}, false, 6},
  };
  for (const Case& c : cases) {
    Child child(c.args, dir.path());
    child.write("frobnicate;\n.exit\n");
    EXPECT_EQ(child.finish(), c.status) << c.args[1];
    // The second prompt is missing exactly in the cases that quit at the first error.
    EXPECT_EQ(child.out.find("SESS:2> ") == std::string::npos, c.quits) << child.out;
  }
}

TEST_F(ConsolePeerTest, CtrlCAtThePromptEndsWithTheCurrentStatus) {
  Child child({"-b0"}, dir.path());
  ASSERT_TRUE(child.readUntil("SESS:1> ")) << child.out << child.err;
  child.write("frobnicate;\n");
  ASSERT_TRUE(child.readUntil("SESS:2> ")) << child.out << child.err;
  // Here the signal finds no command running, so it ends the program. The input stays open during
  // readToEnd(), so the end cannot come from the input. The status is 6 although -e was not given.
  kill(child.pid(), SIGINT);
  child.readToEnd();
  EXPECT_EQ(child.finish(), 6);
}


TEST_F(ConsolePeerTest, HostAndPortInTheConnectionArgument) {
  FakePeer peer({Serving({Login(), SimpleReply(EngApiLogoutCmd, 0)})});
  settings(peer.port());
  std::string where = "127.0.0.1:" + std::to_string(peer.port());
  Child child({"-b0", "-e1", where, "db", "bob", "/pw"}, dir.path());
  // No command is sent. The login comes from the arguments, and the end of the input then logs out
  // with status 0.
  EXPECT_EQ(child.finish(), 0) << child.out << child.err;
  peer.stop();
  EXPECT_NE(child.out.find("SESSION  1:  " + where + "@db"), std::string::npos) << child.out;
  // Port 65536 is no port: the whole text is a connection name, unknown here.
  Child plain({"-b0", "-e1", "127.0.0.1:65536", "db", "bob/pw"}, dir.path());
  EXPECT_EQ(plain.finish(), 3) << plain.out << plain.err;
  EXPECT_NE(plain.out.find("Error state"), std::string::npos) << plain.out;
}


// ---------------------------------------------------------------- result rows
// One typed column of a BLOCKFETCH reply: its description and, per row, the
// value as the server sends it or nothing for NULL.
struct WireColumn {
  int type;
  int len;
  const char* name;
  // An empty VARCHAR is not NULL: Var("") gives two length bytes, so its vector is not empty.
  std::vector<std::vector<uint8_t>> values;  // empty: NULL
};

// BLOCKFETCH's rows (sqlda2), or the single row of FETCH and MOVEFETCH
// (sqlda1): the client asks for one row alone when only one is left.
std::vector<uint8_t> RowsReply(const std::vector<WireColumn>& columns, int32_t retcode = 200) {
  // The first column sets the number of rows, so all columns must hold equally many values. A
  // single row switches the reply to the other form, with its own command number and control
  // values.
  auto rows = static_cast<uint32_t>(columns.empty() ? 0 : columns[0].values.size());
  bool single = rows == 1;
  ReplyFixed f;
  f.queryId = 5;
  f.command = single ? EngApiMovefetchCmd : EngApiBlockfetchCmd;
  // The default of 200 goes with the last rows of a result; where more rows are to follow, the
  // tests pass 0.
  f.retcode = retcode;
  f.present[single ? 3 : 4] = true;
  f.controls[single ? 5 : 6] = single ? 0x33 : 0x53;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4, "", 0, static_cast<int32_t>(columns.size()), 0, rows, 0);
  b.zeros(8).u32(rows).u16(static_cast<uint16_t>(columns.size())).u16(static_cast<uint16_t>(columns.size()));
  for (const WireColumn& c : columns) b.u16(0).u16(static_cast<uint16_t>(c.type)).u32(c.len).text(c.name);
  // Values are sent column by column, not row by row: first an indicator for each row, then each
  // row's value, with an alignment before both parts.
  for (const WireColumn& c : columns) {
    b.align();
    // 0xFFFF is -1 in 16 bits and marks NULL.
    for (const auto& v : c.values) b.u16(v.empty() ? 0xFFFF : 0);
    b.align();
    for (const auto& v : c.values) {
      if (!v.empty()) {
        b.raw(v);
        continue;
      }
      // A NULL still takes its place.
      int size = c.type == CORVANE_TYPE_VARCHAR || c.type == CORVANE_TYPE_VARBINARY ? 2
                 : c.type == CORVANE_TYPE_DATE                                      ? 6
                                                                                     : c.len;
      // The filler must be as long as the wire form of a value, or the rows after it would be read
      // from the wrong place. A DATE described with length 12 takes 6 bytes, a VARCHAR only its 2
      // length bytes, and other types their described length.
      b.raw(std::vector<uint8_t>(static_cast<size_t>(size), 0));
    }
  }
  return b.finish(4);
}

// Gives the lowest `width` bytes of `v`. Negative integers are cast to 32 bits by the caller
// before they are widened.
std::vector<uint8_t> Le(uint64_t v, int width) {
  WireBuilder b(false);
  return b.n(v, width).bytes;
}
// The wire form of a variable text: a 16-bit length and the bytes, with no terminator. The length
// counts bytes, so "caf\xC3\xA9" has 5.
std::vector<uint8_t> Var(const std::string& s) {
  WireBuilder b(false);
  b.u16(static_cast<uint16_t>(s.size())).raw(std::vector<uint8_t>(s.begin(), s.end()));
  return b.bytes;
}
// Pads with blanks to `n` bytes, as a CHAR value is sent, or cuts a longer text. The string is
// taken by value because it is resized here.
std::vector<uint8_t> Fixed(std::string s, size_t n) {
  s.resize(n, ' ');
  return std::vector<uint8_t>(s.begin(), s.end());
}
// Three 16-bit numbers, 6 bytes in all, the size RowsReply also fills for a NULL date.
std::vector<uint8_t> Day(int y, int m, int d) {
  WireBuilder b(false);
  return b.u16(static_cast<uint16_t>(y)).u16(static_cast<uint16_t>(m)).u16(static_cast<uint16_t>(d)).bytes;
}
std::vector<uint8_t> Dbl(double d) {
  uint64_t bits;
  // Copies the bits of the number; a cast to an integer would convert its value.
  std::memcpy(&bits, &d, 8);
  return Le(bits, 8);
}

// A query of `rows` rows: the COMMAND's answer, its description, the rows, QEND.
std::vector<std::vector<uint8_t>> Query(const std::vector<WireColumn>& columns, int64_t rows) {
  // `rows` is only the count announced with the statement and may differ from the values in
  // `columns`; the index test announces 40000 and sends 2. The result has four answers with the
  // end of the query at position 3, which the large object test uses to insert its pieces before
  // it.
  std::vector<PeerColumn> described;
  for (const WireColumn& c : columns) described.push_back({c.type, c.len, c.name});
  return {StatementReply(EngApiCommandCmd, 5, 0, static_cast<int32_t>(columns.size()), rows),
          DescriptionReply(EngApiDescribCmd, described), RowsReply(columns),
          SimpleReply(EngApiQendCmd, 0)};
}

// Puts the login in front and the logout behind, so the callers list only what happens within the
// session. The receipt is 4242 here too.
FakeScript Session(std::vector<std::vector<uint8_t>> answers) {
  answers.insert(answers.begin(), SimpleReply(EngApiLoginCmd, 0, "", 4242));
  answers.push_back(SimpleReply(EngApiLogoutCmd, 0));
  return Serving(answers);
}

std::string Between(const std::string& all, const std::string& from, const std::string& to) {
  size_t a = all.find(from);
  // A missing start gives a marked text, so the comparison in the test fails and shows what was
  // not found. If the end is missing, the rest of the output is returned.
  if (a == std::string::npos) return "<missing " + from + ">";
  a += from.size();
  size_t b = all.find(to, a);
  return all.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

TEST_F(ConsolePeerTest, RowsShownInTheirColumns) {
  std::vector<WireColumn> columns = {
      {CORVANE_TYPE_INTEGER, 4, "ID", {Le(7, 4), Le(static_cast<uint32_t>(-12), 4), {}}},
      {CORVANE_TYPE_DOUBLE, 8, "PRICE", {Dbl(1.5), Dbl(-0.25), Dbl(1e300)}},
      {CORVANE_TYPE_VARCHAR, 10, "NOTE", {Var("abc"), Var("caf\xC3\xA9"), Var("")}},
      {CORVANE_TYPE_CHAR, 60, "LONGTEXT", {Fixed("x", 60), Fixed("y", 60), {}}},
      {CORVANE_TYPE_DATE, 12, "DAY", {Day(2024, 2, 29), Day(1999, 12, 31), {}}},
  };
  FakePeer peer({Session(Query(columns, 3))});
  settings(peer.port());
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path());
  // The text after .nulls is what NULL is shown as. In the last row it appears for the NULL
  // columns, while the empty VARCHAR stays blank.
  child.write(".nulls <null>\nselect * from t;\n.exit\n");
  EXPECT_EQ(child.finish(), 0) << child.out << child.err;
  peer.stop();
  std::string rows = Between(child.out, "3 rows selected\n", "3 rows fetched\n");
  // Numbers right-aligned, the rest left; a CHAR(60) is shown 40 wide and
  // cut ('*'); the UTF-8 text is padded by characters; NULL text per column.
  EXPECT_EQ(rows,
            "ID           PRICE                   NOTE        LONGTEXT                                  DAY         \n"
            "-----------  ----------------------  ----------  ----------------------------------------  ----------  \n"
            "          7    1.50000000000000e+00  abc         x                                       * 2024-02-29  \n"
            "        -12   -2.50000000000000e-01  caf\xC3\xA9        y                                       * "
            "1999-12-31  \n"
            "<null>        1.00000000000000e+300              <null>                                    <null>      \n");
  std::vector<FakePacket> sent = peer.packets;
  // All three rows come with one BLOCKFETCH, whose code 200 tells that nothing follows, so no
  // second fetch is sent.
  EXPECT_EQ(Commands(sent), (std::vector<int>{EngApiLoginCmd, EngApiCommandCmd, EngApiDescribCmd,
                                              EngApiBlockfetchCmd, EngApiQendCmd, EngApiLogoutCmd}));
}


// ---------------------------------------------------------------- export values
TEST(ExportValueTest, EscapedAndQuotedForms) {
  ExportSettings csv{};
  csv.mode = kExportCsv;
  csv.c1 = '"';
  csv.c2 = ',';
  csv.c3 = '\n';
  ExportSettings escape{};
  escape.mode = kExportEscape;
  escape.c1 = '\\';
  escape.c2 = ',';
  escape.c3 = '\n';
  escape.c4 = 0x7F;
  ExportSettings given = escape;  // '\' '|' '\x0A' '-'
  given.c2 = '|';
  given.c4 = '-';
  // In CSV a value is quoted when it holds a quote, the separator, CR or LF, when a blank stands
  // at an edge, or when it is empty, since nothing at all means NULL. CHAR values lose trailing
  // blanks first: "trail  " becomes trail, while a CHAR of blanks keeps one, quoted.
  struct Case {
    const ExportSettings* settings;
    std::string value;
    bool null, varchar;
    std::string expect;
  } cases[] = {
      {&csv, "a\"b", false, true, "\"a\"\"b\"\n"},
      {&csv, "", true, true, "\n"},
      {&csv, "", false, true, "\"\"\n"},
      {&csv, "a,b", false, true, "\"a,b\"\n"},
      {&csv, " lead", false, false, "\" lead\"\n"},
      {&csv, "trail ", false, true, "\"trail \"\n"},
      {&csv, "trail  ", false, false, "trail\n"},
      {&csv, "x\ry", false, true, "\"x\ry\"\n"},
      {&csv, "two\nlines", false, true, "\"two\nlines\"\n"},
      {&csv, " ", false, false, "\" \"\n"},
      {&escape, "a,b", false, true, "a\\,b\n"},
      {&escape, "", true, true, "\x7F\n"},
      {&escape, "a\\b", false, true, "a\\\\b\n"},
      {&escape, " lead", false, true, " lead\n"},
      {&escape, "x\ry", false, true, "x\ry\n"},
      {&escape, std::string("a\0b", 3), false, false, std::string("a\0b\n", 4)},
      {&given, "a|b,c", false, true, "a\\|b,c\n"},
      {&given, "", true, true, "-\n"},
      {&given, "1-2", false, true, "1\\-2\n"},
  };
  // In the escape form the separator, the escape character and the NULL mark are prefixed within a
  // value. With '-' as NULL mark, 1-2 becomes 1\-2, so a lone '-' can only be NULL. A carriage
  // return and a zero byte pass unchanged.
  for (const Case& c : cases) {
    std::string out;
    AppendExportValue(&out, *c.settings, c.value.data(), c.value.size(), c.null, c.varchar, true);
    EXPECT_EQ(out, c.expect) << c.value;
  }
  // c2 between the values of a row, c3 after its last.
  std::string row;
  // The calls append to one string; the NULL in the middle leaves two separators next to each
  // other.
  AppendExportValue(&row, csv, "1", 1, false, false, false);
  AppendExportValue(&row, csv, "", 0, true, false, false);
  AppendExportValue(&row, csv, "z", 1, false, true, true);
  EXPECT_EQ(row, "1,,z\n");
}

TEST_F(ConsolePeerTest, ExportSyntaxErrorsShowTheHelp) {
  // The mistakes are an unknown word for the format, a query without braces, a character given as
  // a byte above 7F, and a quote of two characters.
  const char* lines[] = {
      ".export {select 1} into 'f.txt' frob\n",
      ".export select 1 into 'f.txt' csv\n",
      ".export {select 1} into 'f.txt' csv '\\x80' ',' '' ''\n",
      ".export {select 1} into 'f.txt' csv 'ab' ',' '' ''\n",
  };
  for (const char* line : lines) {
    Child child({"-b0", "-p0", "-c0", "-e1"}, dir.path(), dir.path());
    child.write(std::string(line) + ".exit\n");
    EXPECT_EQ(child.finish(), 6) << line;
    // Position 1 means that one line end stands before the message and nothing else has been
    // printed.
    EXPECT_EQ(child.out.find("ERROR: Syntax error in EXPORT command.\n\n\nINFO:  Create a flat or CSV file."), 1u)
        << line << child.out;
    EXPECT_NE(child.out.find("       SQL:8> .close cursor\n\n"), std::string::npos);
  }
  // The line is checked before the destination is opened, so not even an empty file appears.
  EXPECT_FALSE(PathExists(dir.file("f.txt")));
}

std::vector<WireColumn> ExportColumns() {
  // The rows hold the difficult values: quotes inside a text, empty text next to NULL, a trailing
  // blank in a VARCHAR, and CHAR values with a leading blank, with blanks only and with NULL.
  return {
      {CORVANE_TYPE_INTEGER, 4, "ID", {Le(1, 4), Le(2, 4), Le(3, 4), Le(4, 4)}},
      {CORVANE_TYPE_VARCHAR, 12, "NOTE", {Var("say \"hi\""), Var(""), {}, Var("a,b ")}},
      {CORVANE_TYPE_CHAR, 4, "CODE", {Fixed("x", 4), Fixed(" y", 4), Fixed("", 4), {}}},
  };
}

TEST_F(ConsolePeerTest, ExportIntoFilesAndDescriptors) {
  FakePeer peer({Session([] {
    std::vector<std::vector<uint8_t>> a;
    for (auto& r : Query(ExportColumns(), 4)) a.push_back(r);
    for (auto& r : Query(ExportColumns(), 4)) a.push_back(r);
    // The two queries without rows are described and ended without a fetch. The script holds no
    // answers for the fifth export, whose destination cannot be opened.
    for (int i = 0; i < 2; ++i) {
      a.push_back(StatementReply(EngApiCommandCmd, 5, 0, 3, 0));
      a.push_back(DescriptionReply(EngApiDescribCmd, {{CORVANE_TYPE_INTEGER, 4, "ID"}}));
      a.push_back(SimpleReply(EngApiQendCmd, 0));
    }
    return a;
  }())});
  settings(peer.port());
  std::ofstream(dir.file("kept.txt")) << "old contents\n";
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path(), dir.path());
  // The doubled backslashes are for C++; the console receives single ones, such as '\x0A' for the
  // line feed. |1 names a descriptor, here the child's standard output.
  child.write(
      ".export {select * from t} into 'out.csv' csv\n"
      ".export {select * from t} into |1 escape '\\' '|' '\\x0A' '-'\n"
      ".export {select * from t where 1 = 0} into 'none.txt' csv\n"
      ".export {select * from t where 1 = 0} into 'kept.txt' csv\n"
      ".export {select 1} into |0 csv\n"
      ".exit\n");
  // The exports without rows are no failures; 5 comes from the export into descriptor 0, the end
  // the child reads from.
  EXPECT_EQ(child.finish(), 5) << child.out << child.err;
  peer.stop();
  // In row 2 the empty VARCHAR becomes "" and the CHAR " y" loses its padding but is quoted for
  // the leading blank. In row 3 NULL gives nothing and the blank CHAR one quoted blank. In row 4
  // the VARCHAR keeps its trailing blank, and the NULL CHAR leaves the line ending in a separator.
  EXPECT_EQ(ReadWholeFile(dir.file("out.csv")), "1,\"say \"\"hi\"\"\",x\n2,\"\",\" y\"\n3,,\" \"\n4,\"a,b \",\n");
  EXPECT_NE(child.out.find("1|say \"hi\"|x\n2|| y\n3|-| \n4|a,b |-\n"), std::string::npos) << child.out;
  // A new file that received nothing is removed.
  EXPECT_FALSE(PathExists(dir.file("none.txt")));
  // An existing file is kept, emptied.
  EXPECT_TRUE(PathExists(dir.file("kept.txt")));
  EXPECT_EQ(ReadWholeFile(dir.file("kept.txt")), "");
  EXPECT_NE(child.out.find("ERROR: Cannot open export destination\n"), std::string::npos) << child.out;
}


TEST_F(ConsolePeerTest, CursorsDeclaredExportedFetchedAndClosed) {
  // The four rows come in one block. The first fetch takes three of them, and the second has to
  // get the last from what the client already holds, as there is no other reply with rows.
  std::vector<std::vector<uint8_t>> answers = {
      StatementReply(EngApiCommandCmd, 5, 0, 3, 4),
      DescriptionReply(EngApiDescribCmd,
                       {{CORVANE_TYPE_INTEGER, 4, "ID"}, {CORVANE_TYPE_VARCHAR, 12, "NOTE"}, {CORVANE_TYPE_CHAR, 4, "CODE"}}),
      RowsReply(ExportColumns()), SimpleReply(EngApiQendCmd, 0)};
  FakePeer peer({Session(answers)});
  settings(peer.port());
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path(), dir.path());
  std::string input = ".declare \"Idle\"\n.fetch 1 rows from \"Idle\" into 'x.txt'\n.declare cur\n";
  // With "Idle" and cur these make 17 cursors, at least one more than the console allows.
  for (int i = 0; i < 15; ++i) input += ".declare c" + std::to_string(i) + "\n";
  // The table is full when cur is declared again, and the message is still "already declared", so
  // the name is checked before the limit. CUR, cur and Cur are the same cursor, while "Idle" in
  // quotes keeps its case. The second close finds no cursor.
  input +=
      ".declare cur\n"
      ".fetch 1 rows from nosuch into 'x.txt'\n"
      ".export {select * from t} into CUR csv\n"
      ".fetch 3 rows from cur into 'c-1.txt'\n"
      ".fetch 3 rows from cur into 'c-2.txt'\n"
      ".fetch 0 rows from cur into 'c-3.txt'\n"
      ".close Cur\n"
      ".close cur\n"
      ".preparefetch \"Idle\"\n"
      ".exit\n";
  child.write(input);
  // The first failure is the fetch from "Idle", which has no query yet, and its status 5 remains
  // through the later errors.
  EXPECT_EQ(child.finish(), 5) << child.out << child.err;
  peer.stop();
  EXPECT_NE(child.out.find("ERROR: Cursor not ready for export\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: Enough cursors already declared\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: Cursor already declared\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: Unknown cursor name\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: Maximum row number is 1 billion\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("3 rows fetched\n\n1 row fetched\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("Cursor ready.\n"), std::string::npos) << child.out;
  // The rows in order, the second fetch going on where the first stopped.
  EXPECT_EQ(ReadWholeFile(dir.file("c-1.txt")), "1,\"say \"\"hi\"\"\",x\n2,\"\",\" y\"\n3,,\" \"\n");
  EXPECT_EQ(ReadWholeFile(dir.file("c-2.txt")), "4,\"a,b \",\n");
  EXPECT_FALSE(PathExists(dir.file("x.txt")));
  // One QEND: the close of the cursor (unquoted names upper-cased on both sides).
  std::vector<int> commands = Commands(peer.packets);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), EngApiQendCmd), 1) << child.out;
  EXPECT_EQ(commands.back(), EngApiLogoutCmd);
}


// ---------------------------------------------------------------- named pipes
// Waits (bounded) until `path` is a FIFO; its mode then.
bool WaitForFifo(const std::string& path, mode_t* mode) {
  // Up to 2000 tries 10 ms apart, about 20 seconds. lstat looks at the name itself, so a symbolic
  // link to a FIFO would not count.
  for (int i = 0; i < 2000; ++i) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      *mode = st.st_mode & 0777;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Reads until the end or an error. On a FIFO the end comes when the last writer has closed it, so
// the call returns only after the export is over.
std::string ReadAll(int fd) {
  std::string all;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  return all;
}

// 3000 rows of 99 letters and a line end make 300000 bytes, more than a pipe holds by default, so
// the console has to wait for its reader in the middle of the export. The letter changes from row
// to row, so a lost or misplaced row shows.
std::vector<WireColumn> WideColumns(int rows) {
  WireColumn c{CORVANE_TYPE_VARCHAR, 100, "T", {}};
  for (int i = 0; i < rows; ++i) c.values.push_back(Var(std::string(99, static_cast<char>('a' + i % 26))));
  return {c};
}

// Builds what the reader must receive for WideColumns(rows); the two functions have to use the
// same letters and the same length.
std::string WideExport(int rows) {
  std::string all;
  for (int i = 0; i < rows; ++i) all += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  return all;
}

TEST_F(ConsolePeerTest, NamedPipesTakeTheExport) {
  std::vector<std::vector<uint8_t>> answers;
  // Two full results for the late and the waiting reader, then one without rows, one for the
  // reader that leaves, and three rows for the final SELECT. The export to the plain file has no
  // answers here.
  for (int i = 0; i < 2; ++i)
    for (auto& r : Query(WideColumns(3000), 3000)) answers.push_back(r);
  answers.push_back(StatementReply(EngApiCommandCmd, 5, 0, 1, 0));
  answers.push_back(DescriptionReply(EngApiDescribCmd, {{CORVANE_TYPE_VARCHAR, 100, "T"}}));
  answers.push_back(SimpleReply(EngApiQendCmd, 0));
  for (auto& r : Query(WideColumns(3000), 3000)) answers.push_back(r);
  for (auto& r : Query(WideColumns(3), 3)) answers.push_back(r);
  FakePeer peer({Session(answers)});
  settings(peer.port());
  std::ofstream(dir.file("plain.txt")) << "keep me\n";
  std::string waiting = dir.file("waiting.fifo");
  ASSERT_EQ(mkfifo(waiting.c_str(), 0600), 0);
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path(), dir.path());
  // A reader that comes after the export began gets every byte; the FIFO
  // is the user's alone while it exists and gone afterwards.
  child.write(".export {select t from w} into |'late.fifo' escape\n");
  mode_t mode = 0;
  ASSERT_TRUE(WaitForFifo(dir.file("late.fifo"), &mode));
  EXPECT_EQ(mode, 0600u);
  // The FIFO exists already, so the export has begun before any reader is there. Opening for
  // reading blocks until the other side is opened for writing.
  int fd = open(dir.file("late.fifo").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAll(fd), WideExport(3000));
  close(fd);
  // A reader already waiting gets every byte too; the user's FIFO stays.
  std::string early;
  // The reader needs a thread because its open blocks until the console opens the FIFO, and the
  // console does that only after the command written below. The join also comes before `early` is
  // compared, since the thread fills it.
  std::thread reader([&] {
    int r = open(waiting.c_str(), O_RDONLY);
    early = ReadAll(r);
    close(r);
  });
  child.write(".export {select t from w} into |'waiting.fifo' escape\n");
  reader.join();
  EXPECT_EQ(early, WideExport(3000));
  // No rows: made and removed without waiting for a reader.
  child.write(".export {select t from w where 1 = 0} into |'empty.fifo' escape\n");
  // A reader that goes away ends the export; the console goes on.
  child.write(".export {select t from w} into |'gone.fifo' escape\n");
  ASSERT_TRUE(WaitForFifo(dir.file("gone.fifo"), &mode));
  fd = open(dir.file("gone.fifo").c_str(), O_RDONLY);
  char few[10];
  // Ten bytes are taken and the FIFO is closed while most of the 300000 are still to come, so the
  // console's next write has no reader.
  EXPECT_EQ(read(fd, few, sizeof few), 10);
  close(fd);
  // A plain file of the pipe's name is refused and left as it was.
  child.write(".export {select t from w} into |'plain.txt' escape\n");
  child.write("select t from w;\n.exit\n");
  // The first failure is the write to the pipe without a reader, and its 11 stays when the plain
  // file is refused later. The SELECT at the end shows that the session is still usable after
  // both.
  EXPECT_EQ(child.finish(), 11) << child.out << child.err;
  peer.stop();
  EXPECT_NE(child.out.find("ERROR: Failed to write to pipe"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: Failed to create pipe"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: Cannot open export destination\n"), std::string::npos) << child.out;
  EXPECT_EQ(ReadWholeFile(dir.file("plain.txt")), "keep me\n");
  EXPECT_TRUE(PathExists(waiting));
  for (const char* gone : {"late.fifo", "empty.fifo", "gone.fifo"}) EXPECT_FALSE(PathExists(dir.file(gone))) << gone;
  EXPECT_NE(child.out.find("3 rows fetched\n"), std::string::npos) << child.out;
}


TEST_F(ConsolePeerTest, StartRowHexQuietAndCounts) {
  auto ints = [](std::vector<int> v) {
    WireColumn c{CORVANE_TYPE_INTEGER, 4, "N", {}};
    for (int x : v) c.values.push_back(Le(static_cast<uint32_t>(x), 4));
    return std::vector<WireColumn>{c};
  };
  // The first result has 5 rows and starts at row 3: one row is fetched by position, with code 0
  // as more follow, and the rest as a block. That gives "5 rows selected" but "3 rows fetched".
  std::vector<std::vector<uint8_t>> answers = {
      StatementReply(EngApiCommandCmd, 5, 0, 1, 5), DescriptionReply(EngApiDescribCmd, {{2, 4, "N"}}),
      RowsReply(ints({3}), 0), RowsReply(ints({4, 5})), SimpleReply(EngApiQendCmd, 0)};
  answers.push_back(StatementReply(EngApiCommandCmd, 5, 0, 1, 1));
  answers.push_back(DescriptionReply(EngApiDescribCmd, {{2, 4, "N"}}));
  answers.push_back(RowsReply(ints({42})));
  answers.push_back(SimpleReply(EngApiQendCmd, 0));
  answers.push_back(StatementReply(EngApiCommandCmd, 5, 0, 1, 2));
  answers.push_back(DescriptionReply(EngApiDescribCmd, {{2, 4, "N"}}));
  answers.push_back(SimpleReply(EngApiQendCmd, 0));
  FakePeer peer({Session(answers)});
  settings(peer.port());
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path());
  // .startrow is set back to 1 before the second query, and .titles turns the headings off for it,
  // so its value follows the count directly.
  child.write(
      ".startrow 3\nselect n from t;\n.startrow 1\n.titles\nselect n from t;\n"
      ".quiet\nselect n from t;\n.exit\n");
  EXPECT_EQ(child.finish(), 0) << child.out << child.err;
  peer.stop();
  EXPECT_NE(child.out.find("5 rows selected\n"
                           "N            \n"
                           "-----------  \n"
                           "          3  \n"
                           "          4  \n"
                           "          5  \n"
                           "3 rows fetched\n"),
            std::string::npos)
      << child.out;
  EXPECT_NE(child.out.find("1 row selected\n         42  \n1 row fetched\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("2 rows selected\n\n"), std::string::npos) << child.out;
  std::vector<FakePacket> sent = peer.packets;
  // STARTROW reaches the peer as the absolute position of the first fetch.
  ASSERT_GT(sent.size(), 4u);
  // Packet 3 comes after the login, the command and the description, so it is the first fetch.
  EXPECT_EQ(sent[3].command, EngApiMovefetchCmd);
  EXPECT_EQ(PacketField(sent[3].raw, 18, 8), 3u);
  // QUIET: the query is ended without a fetch.
  std::vector<int> commands = Commands(sent);
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(std::vector<int>(commands.end() - 4, commands.end()),
            (std::vector<int>{EngApiCommandCmd, EngApiDescribCmd, EngApiQendCmd, EngApiLogoutCmd}));
}

TEST_F(ConsolePeerTest, IntervalSamples) {
  auto three = [] {
    WireColumn c{CORVANE_TYPE_INTEGER, 4, "N", {Le(1, 4), Le(2, 4), Le(3, 4)}};
    return std::vector<WireColumn>{c};
  };
  std::vector<std::vector<uint8_t>> answers;
  for (int i = 0; i < 2; ++i)
    for (auto& r : Query(three(), 3)) answers.push_back(r);
  // A count of -1 stands for a result of unknown size, which an interval cannot be computed from.
  // The query is open at the server by then and still has to be ended.
  answers.push_back(StatementReply(EngApiCommandCmd, 5, 0, 1, -1));
  answers.push_back(DescriptionReply(EngApiDescribCmd, {{2, 4, "N"}}));
  answers.push_back(SimpleReply(EngApiQendCmd, 0));
  FakePeer peer({Session(answers)});
  settings(peer.port());
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path());
  child.write(".titles\n.interval no repeat 100 select n from t;\n.interval repeat 100 select n from t;\n"
              ".interval 100 select n from t;\n.exit\n");
  // The first two queries succeed; 8 comes from the refused interval on the result of unknown
  // size.
  EXPECT_EQ(child.finish(), 8) << child.out << child.err;
  peer.stop();
  // Of the two forms, one shows all three rows and the other only the first, as an interval of 100
  // reaches past the end of the result.
  EXPECT_NE(child.out.find("3 rows selected\n          1  \n          2  \n          3  \n3 rows fetched\n"),
            std::string::npos)
      << child.out;
  EXPECT_NE(child.out.find("3 rows selected\n          1  \n1 row fetched\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: Cannot perform operation when resulset size is unknown.\n"), std::string::npos);
}


// VARBINARY values laid out and shown in-process: hex or bytes with '.' for
// the unprintable ones, cut to 40 unless MAXLENGTH; exported whole.
TEST_F(ReaderTest, VarbinaryShownAndExportedWhole) {
  // The value has four bytes: 00 and 7F show as '.', and hex takes two digits a byte. Length 21 in
  // hex is 42 wide and cut to 40, so 8 digits and 32 blanks; with MAXLENGTH it is 8 and 34. Two
  // more blanks end the column.
  struct Case {
    bool hex, maxlength;
    int32_t sqllen;
    std::string shown;
  } cases[] = {
      {false, false, 4, ".AB.  "},
      {true, false, 4, "0041427F  "},
      {true, false, 21, "0041427F" + std::string(32, ' ') + "  "},
      {true, true, 21, "0041427F" + std::string(34, ' ') + "  "},
      {false, false, 50, ".AB." + std::string(36, ' ') + "  "},
  };
  for (const Case& c : cases) {
    gConsole.hex = c.hex;
    gConsole.maxlength = c.maxlength;
    // The descriptor's size depends on its number of columns, so it is laid out in a zeroed byte
    // buffer of the size for one.
    std::vector<char> areaBytes(SQLDASIZE(1), 0);
    auto* area = reinterpret_cast<sqlda*>(areaBytes.data());
    area->sqln = area->sqld = 1;
    area->sqlvar[0].sqltype = CORVANE_TYPE_VARBINARY;
    area->sqlvar[0].sqllen = c.sqllen;
    // In memory the value has a 4-byte length in front, unlike the 2-byte length in the server's
    // reply. The extra 8 bytes have room for it.
    std::vector<char> data(static_cast<size_t>(c.sqllen) + 8, 0);
    int32_t length = 4, indicator = 0;
    std::memcpy(data.data(), &length, 4);
    std::memcpy(data.data() + 4, "\0AB\x7F", 4);
    area->sqlvar[0].sqldata = data.data();
    area->sqlvar[0].sqlind = &indicator;
    NETINFO session{};
    session.bUTF8 = 1;
    ResultColumn column{};
    ASSERT_EQ(LayoutColumns(area, &column, 1, 1, false, &session), 0);
    std::string out;
    FormatDisplayRows(&column, 1, area, 1, &session, &out);
    EXPECT_EQ(out, c.shown + "\n") << c.hex << c.sqllen;
    if (c.hex) continue;
    ExportSettings csv{};
    csv.mode = kExportCsv;
    csv.c1 = '"';
    csv.c2 = ',';
    csv.c3 = '\n';
    // The layout is made again with the export flag, as the one for display would cut the value to
    // its shown width.
    ASSERT_EQ(LayoutColumns(area, &column, 1, 1, true, &session), 0);
    out.clear();
    FormatExportRows(&column, 1, area, 1, &session, csv, &out);
    // The length is given because the value starts with a zero byte, where a plain C string would
    // end.
    EXPECT_EQ(out, std::string("\0AB\x7F\n", 5));
  }
}


// GETDATA's answer: a piece of the large object, or its end.
std::vector<uint8_t> PieceReply(const std::string& piece, int32_t retcode = -1) {
  ReplyFixed f;
  f.queryId = 5;
  f.command = EngApiGetDataCmd;
  // The default -1 derives the code from the piece: 100 for an empty one, which ends the object,
  // and 0 otherwise. Another value is sent as given, and one below -1 also carries an error text.
  f.retcode = retcode != -1 ? retcode : piece.empty() ? 100 : 0;
  f.cbData2 = static_cast<uint32_t>(piece.size());
  f.controls[4] = 0x03;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4, retcode < -1 ? "no such object" : "");
  if (!piece.empty()) b.align().raw(std::vector<uint8_t>(piece.begin(), piece.end()));
  return b.finish(4);
}

TEST_F(ConsolePeerTest, LargeObjectsLandInTheirFiles) {
  // Each value is 20 bytes that hold a name. Folder parts must not lead out of the working folder:
  // "../x" is written as x and "/abs/y" as y, with the extension for their type. The third holds
  // no name and gets one made of numbers.
  std::vector<WireColumn> lobs = {{CORVANE_TYPE_BLOB, 20, "B", {Fixed(std::string("../x") + std::string(16, '\0'), 20)}},
                                  {CORVANE_TYPE_CLOB, 20, "C", {Fixed(std::string("/abs/y") + std::string(14, '\0'), 20)}},
                                  {CORVANE_TYPE_CLOB, 20, "E", {Fixed(std::string(20, '\0'), 20)}}};
  std::vector<std::vector<uint8_t>> answers = Query(lobs, 1);
  // The pieces go in after the statement, the description and the row, and before the end of the
  // query. Each object takes two answers: its content and an empty piece as its end.
  answers.insert(answers.begin() + 3, {PieceReply("hello"), PieceReply(""), PieceReply("world"), PieceReply(""),
                                       PieceReply("third"), PieceReply("")});
  std::vector<std::vector<uint8_t>> failing = Query(lobs, 1);
  // The first object fails after a piece has been written, so a file exists that has to be removed
  // again; the other two objects are not asked for.
  failing.insert(failing.begin() + 3, {PieceReply("part"), PieceReply("", -10500)});
  answers.insert(answers.end(), failing.begin(), failing.end());
  // A file that cannot be made: no GETDATA, the statement ends.
  std::vector<std::vector<uint8_t>> unopenable = Query(lobs, 1);
  unopenable.erase(unopenable.begin() + 2);  // the row arrives; then QEND
  unopenable.insert(unopenable.begin() + 2, RowsReply(lobs));
  answers.insert(answers.end(), unopenable.begin(), unopenable.end());
  // Large objects are read from archive servers (type 4) from version 3.1 on.
  FakeScript script = Session(answers);
  script.greeting.type = 4;
  script.greeting.numbers[0] = 3;
  script.greeting.numbers[1] = 1;
  FakePeer peer({script});
  settings(peer.port());
  std::string folder = dir.file("work");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // A folder of this name stands where the third SELECT, with the extension .dir, wants to create
  // the file for the first object, so that creation must fail.
  ASSERT_EQ(mkdir((folder + "/x.dir").c_str(), 0700), 0);
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path(), folder);
  child.write(".writelob\n.blobextension .bin\n.clobextension .txt\n.titles\nselect * from l;\n"
              ".blobextension .two\nselect * from l;\n.blobextension .dir\nselect * from l;\n.exit\n");
  // The server's error in the second SELECT came first, so its 10 remains when the file cannot be
  // created later.
  EXPECT_EQ(child.finish(), 10) << child.out << child.err;
  peer.stop();
  EXPECT_EQ(ReadWholeFile(folder + "/x.bin"), "hello");
  EXPECT_EQ(ReadWholeFile(folder + "/y.txt"), "world");
  EXPECT_EQ(ReadWholeFile(folder + "/0-2.txt"), "third");
  EXPECT_FALSE(PathExists(dir.file("x.bin")));
  // A failing GETDATA removes its file and ends the statement.
  EXPECT_FALSE(PathExists(folder + "/x.two"));
  EXPECT_NE(child.out.find("../x                +"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("Error state"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("ERROR: Failed to create file"), std::string::npos) << child.out;
}


TEST_F(ConsolePeerTest, ListOfOnDemandDatabases) {
  // The first name sent is not listed or counted. The other two come out sorted, although the
  // server sent beta before Alpha.
  FakePeer peer({OnDemandDatabases({"header", "beta", "Alpha"})});
  settings(peer.port());
  Child child({"-l", "main"}, dir.path());
  EXPECT_EQ(child.finish(), 0) << child.err;
  EXPECT_EQ(child.out, "2 on-demand database(s) returned by the server:\n\tAlpha\n\tbeta\n\n");
  EXPECT_EQ(child.err, "");
  peer.stop();
  // An unknown connection: the failure line, status 0 as written.
  Child unknown({"-l", "nosuch"}, dir.path());
  EXPECT_EQ(unknown.finish(), 0);
  EXPECT_EQ(unknown.out, "\n");
  // Position 0 from this rfind means that the text starts with '['; the rest of the message is not
  // fixed here.
  EXPECT_EQ(unknown.err.rfind("[", 0), 0u) << unknown.err;
  EXPECT_EQ(unknown.err.back(), '\n');
}

TEST_F(ConsolePeerTest, RunStdinAndShellCommands) {
  Child child({"-b0", "-p0", "-c0", "-e1"}, dir.path(), dir.path());
  // .run stdin reads the same input again; its .quit returns to the outer
  // loop, whose .exit ends the program. .system and any other .word run
  // their text in the shell.
  child.write(
      ".run stdin\n"
      ".system echo from-system > sys.txt\n"
      ".quit\n"
      ".printf from-word > word.txt\n"
      ".exit\n"
      ".data\n");
  EXPECT_EQ(child.finish(), 0) << child.out << child.err;
  EXPECT_EQ(ReadWholeFile(dir.file("sys.txt")), "from-system\n");
  // printf writes no line end, so the file holds the word alone; this also shows that the whole
  // text after the dot ran as the command.
  EXPECT_EQ(ReadWholeFile(dir.file("word.txt")), "from-word");
  // .data would print its flag. That it does not shows that nothing after .exit is carried out.
  EXPECT_EQ(child.out.find("DATA flag is"), std::string::npos) << child.out;
  Child nested({"-b0", "-p0", "-c0", "-e1"}, dir.path(), dir.path());
  // Unlike .quit, an .exit read within .run stdin ends the whole program. The word is accepted in
  // capitals too.
  nested.write(".run STDIN\n.exit\n.data\n");
  EXPECT_EQ(nested.finish(), 0);
  EXPECT_EQ(nested.out.find("DATA flag is"), std::string::npos) << nested.out;
}


TEST_F(ConsolePeerTest, PrepareFetchOnAnArchiveServer) {
  // Preparing the fetch sends a request of its own, and the result is described a second time
  // after it, so the script holds two descriptions.
  FakeScript script = Session({StatementReply(EngApiCommandCmd, 5, 0, 2, 4),
                               DescriptionReply(EngApiDescribCmd,
                                                {{CORVANE_TYPE_INTEGER, 4, "ID"}, {CORVANE_TYPE_VARCHAR, 10, "V"}}),
                               StatementReply(EngApiQelPrepareFetchCmd, 5, 0, 2, 4),
                               DescriptionReply(EngApiDescribCmd,
                                                {{CORVANE_TYPE_INTEGER, 4, "ID"}, {CORVANE_TYPE_VARCHAR, 10, "V"}}),
                               SimpleReply(EngApiQendCmd, 0)});
  script.greeting.type = 4;
  script.greeting.numbers[0] = 3;
  script.greeting.numbers[1] = 1;
  FakePeer peer({script});
  settings(peer.port());
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path());
  child.write(".declare c\n.export {select id, v from t} into c csv\n.preparefetch c\n.close c\n.exit\n");
  EXPECT_EQ(child.finish(), 0) << child.out << child.err;
  peer.stop();
  // The suggested number of rows is left out of the comparison; only its label has to be there.
  EXPECT_NE(child.out.find("nColumns=2\nnRows=4\nnSuggestedFetchRows="), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("RowSize=36\nCursor ready.\n"), std::string::npos) << child.out;
  // No fetch is sent: the cursor is opened, prepared and closed without any row being read.
  EXPECT_EQ(Commands(peer.packets),
            (std::vector<int>{EngApiLoginCmd, EngApiCommandCmd, EngApiDescribCmd,
                              EngApiQelPrepareFetchCmd, EngApiDescribCmd, EngApiQendCmd,
                              EngApiLogoutCmd}));
}


// Texts cut to their width at a whole UTF-8 character, marked '*'; the
// NULL text cut to the width.
TEST_F(ReaderTest, TextsCutAtAWholeCharacter) {
  struct Case {
    std::string value;
    bool null;
    std::string shown;
  } cases[] = {
      // 39 letters and a two-byte letter: 41 bytes in a column 40 wide.
      {std::string(39, 'a') + "\xC3\xA9", false, std::string(39, 'a') + " *"},
      {std::string(38, 'a') + "\xC3\xA9", false, std::string(38, 'a') + "\xC3\xA9  "},
      {std::string(41, 'b'), false, std::string(40, 'b') + "*"},
      {"", true, "<null>" + std::string(35, ' ')},
  };
  gConsole.nullText = "<null>";
  for (const Case& c : cases) {
    std::vector<char> areaBytes(SQLDASIZE(1), 0);
    auto* area = reinterpret_cast<sqlda*>(areaBytes.data());
    area->sqln = area->sqld = 1;
    area->sqlvar[0].sqltype = CORVANE_TYPE_VARCHAR;
    area->sqlvar[0].sqllen = 60;
    std::vector<char> data(68, 0);
    auto length = static_cast<int32_t>(c.value.size());
    // A negative indicator marks NULL; the data area is then not to be read as a value.
    int32_t indicator = c.null ? -1 : 0;
    std::memcpy(data.data(), &length, 4);
    std::memcpy(data.data() + 4, c.value.data(), c.value.size());
    area->sqlvar[0].sqldata = data.data();
    area->sqlvar[0].sqlind = &indicator;
    NETINFO session{};
    session.bUTF8 = 1;
    ResultColumn column{};
    ASSERT_EQ(LayoutColumns(area, &column, 1, 1, false, &session), 0);
    std::string out;
    FormatDisplayRows(&column, 1, area, 1, &session, &out);
    EXPECT_EQ(out, c.shown + " \n") << c.value;
  }
}

TEST_F(ConsolePeerTest, MeasureLinesAndLegacyCount) {
  std::vector<WireColumn> one = {{CORVANE_TYPE_INTEGER, 4, "N", {Le(1, 4), Le(2, 4)}}};
  std::vector<std::vector<uint8_t>> answers = Query(one, 2);
  for (auto& r : Query(one, 2)) answers.push_back(r);
  FakePeer peer({Session(answers)});
  settings(peer.port());
  // The child copies the environment when it is forked in the constructor, so the variable can be
  // removed right after it and does not reach the children of later tests.
  setenv("LEGACY141", "1", 1);
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path());
  unsetenv("LEGACY141");
  // .measure is a switch: on for the first query and off for the second. In the second the rows
  // follow the count directly, with no line of times between them.
  child.write(".measure\nselect n from t;\n.measure\n.titles\nselect n from t;\n.exit\n");
  EXPECT_EQ(child.finish(), 0) << child.out << child.err;
  peer.stop();
  for (const char* line : {"COMMAND: elapsed seconds: ", "FETCH: elapsed seconds: ", "ENTIRE STATEMENT: elapsed seconds: "})
    EXPECT_NE(child.out.find(line), std::string::npos) << line << child.out;
  // LEGACY141: no "rows fetched" line after a statement.
  EXPECT_EQ(child.out.find("rows fetched"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("2 rows selected\n          1  \n          2  \n"), std::string::npos) << child.out;
}


TEST_F(ConsolePeerTest, CtrlCDuringAFetchStopsBeforeTheNextBlock) {
  // The first block's answer waits until a second connection has logged
  // in, which the test makes once Ctrl-C has reached the console.
  WireColumn n{CORVANE_TYPE_INTEGER, 4, "N", {Le(1, 4), Le(2, 4), Le(3, 4), Le(4, 4)}};
  // The statement announces 8 rows and the block brings 4 with code 0, so a console that missed
  // the signal would ask for a second block. The script has none; after the first block comes the
  // end of the query.
  FakeScript console = Session({StatementReply(EngApiCommandCmd, 5, 0, 1, 8),
                                DescriptionReply(EngApiDescribCmd, {{CORVANE_TYPE_INTEGER, 4, "N"}}),
                                RowsReply({n}, 0), SimpleReply(EngApiQendCmd, 0),
                                StatementReply(EngApiCommandCmd, 0, 0, 0, 1)});
  console.parallel = true;
  // Answer 3, counted from 0, is the block of rows. It is held until 5 packets have arrived:
  // login, command, description and fetch from the console, and then the test's own login.
  console.holdAnswer = 3;
  console.holdUntil = 5;
  FakePeer peer({console, Serving({Login(), SimpleReply(EngApiLogoutCmd, 0)})});
  // Blocks of four INTEGER rows.
  std::ofstream(dir.file("corvane.ini")) << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << peer.port()
                                         << "\nFETCHBUFFER=16\n";
  Child child({"-b0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path());
  ASSERT_TRUE(child.readUntil("SQL:1> ")) << child.out << child.err;
  child.write("select n from t;\n");
  ASSERT_TRUE(peer.waitForPackets(4));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(child.pid(), SIGINT);
  // Gives the console time to take the signal while it still waits for the block. The login below
  // releases the answer, and if it came first, the rows could be handled before the signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    EnvScope env("CORVANE", ("SUPPORT: " + dir.path()).c_str());
    // The client library keeps the settings it has read. The cache is cleared here so that it
    // reads this test's folder, and again after the logout so that later tests do not find this
    // test's port.
    CliConfigCacheReset();
    engapica ca{};
    NETINFO login = LoginRecord("main", "eve", "pw");
    EXPECT_GE(EngApiLogin(&ca, &login, 5, nullptr), 0) << ca.szError;
    EngApiLogout(&ca);
    CliTerminate();
    CliConfigCacheReset();
  }
  ASSERT_TRUE(child.readUntil("SQL:2> ")) << child.out << child.err;
  child.write("update t set a = 1;\n.exit\n");
  // Stopping between two blocks is no failure: the status stays 0 under -e1, whereas a statement
  // cancelled at the server gives 10.
  EXPECT_EQ(child.finish(), 0) << child.out << child.err;
  peer.stop();
  EXPECT_NE(child.out.find("8 rows selected\nN            \n-----------  \n          1  \n          2  \n"
                           "          3  \n          4  \nCancelled!\n"),
            std::string::npos)
      << child.out;
  EXPECT_EQ(child.out.find("rows fetched"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("1 row affected\n"), std::string::npos) << child.out;
}


// INDEX on: the row number the client adds, typed by the result's size.
TEST_F(ConsolePeerTest, IndexColumnTypedByTheRowCount) {
  WireColumn n{CORVANE_TYPE_INTEGER, 4, "N", {Le(10, 4), Le(20, 4)}};
  // MAXROWS 2 limits a result of 5 rows.
  std::vector<std::vector<uint8_t>> answers = Query({n}, 5);
  // The announced count alone sets the type: 40000 exceeds 32767, the largest 16-bit number, so
  // the added column becomes as wide as an INTEGER, 11 places instead of 6. Only two rows are
  // really sent.
  std::vector<std::vector<uint8_t>> big = Query({n}, 40000);
  answers.insert(answers.end(), big.begin(), big.end());
  FakePeer peer({Session(answers)});
  settings(peer.port());
  Child child({"-b0", "-p0", "-c0", "-e1", "main", "db", "bob/pw"}, dir.path());
  // .maxrows 0 takes the limit away again, so the second result is judged by its full count.
  child.write(".index\n.maxrows 2\nselect n from t;\n.maxrows 0\nselect n from t;\n.exit\n");
  EXPECT_EQ(child.finish(), 0) << child.out << child.err;
  peer.stop();
  EXPECT_NE(child.out.find("2 rows selected\n"
                           ".index  N            \n"
                           "------  -----------  \n"
                           "     1           10  \n"
                           "     2           20  \n"),
            std::string::npos)
      << child.out;
  EXPECT_NE(child.out.find("40000 rows selected\n"
                           ".index.      N            \n"
                           "-----------  -----------  \n"
                           "          1           10  \n"),
            std::string::npos)
      << child.out;
}

}  // namespace
