// Printers, text helpers, file helpers and directory listings.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "loader/base/base.h"
#include "loader/base/tests/tempdir.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

using loader_test::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so the file is closed and its bytes are written out by the end of
  // this statement. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  // A file that can't be opened reads as an empty string, not as an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs fn in a child and answers its wait status and what it wrote to the pipe.
template <class F>
std::pair<int, std::string> InChild(F fn) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  // Text still buffered at the fork would exist in both processes and could be written twice.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    fn(p[1]);
    // Reached only if fn returns. _exit keeps the child from running the exit handlers it
    // inherited from the test program.
    _exit(0);
  }
  // The parent must close its own write end, or the read loop would never see the end of the pipe.
  close(p[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  // Waiting comes after reading on purpose: a child that writes more than the pipe can hold would
  // block, and the parent would wait for it forever.
  waitpid(pid, &status, 0);
  return {status, out};
}

// The exit handler and the fatal hook are plain function pointers, so their lambdas can't capture
// the descriptor and take it from here.
int g_pipe = -1;

}  // namespace

// ------------------------------------------------------------------ printers

TEST(Printers, ExactBytesOnTheirStreams) {
  std::string big(20000, 'x');
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(PrintError("file %s line %d", "a.ctl", 7), 0);
  PrintWarning("%d rows skipped", 3);
  // The percent signs come in as an argument, so they must be printed unchanged and not be read as
  // a format.
  PrintError("%s", "out%d%s%n.kvf");
  PrintError("%s", big.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WARNING: 3 rows skipped\n");
  std::string expect = "ERROR: file a.ctl line 7\nERROR: out%d%s%n.kvf\n";
  ASSERT_GT(err.size(), expect.size());
  EXPECT_EQ(err.substr(0, expect.size()), expect);
  std::string cut = err.substr(expect.size());
  EXPECT_EQ(cut.substr(0, 7), "ERROR: ");
  EXPECT_EQ(cut.back(), '\n');
  EXPECT_EQ(cut.substr(cut.size() - 4), "...\n");
  // The limit is 16384 bytes of text, dots included, plus 8 for "ERROR: " and the newline. A
  // longer text is cut and ends in "...".
  EXPECT_LE(cut.size(), 16u * 1024u + 8u);
  EXPECT_GT(cut.size(), 16000u);
}

TEST(Printers, ErrorHookAnswersAndSeesTheText) {
  // Static, because the hook is a plain function pointer and its lambda can't capture a local
  // variable.
  static std::string seen;
  SetErrorHook([](int kind, const char* text) {
    seen = std::to_string(kind) + ":" + text;
    return 42;
  });
  testing::internal::CaptureStderr();
  // The hook's answer becomes the result of PrintError. The hook gets the formatted text without
  // the "ERROR: " prefix and the newline.
  EXPECT_EQ(PrintError("n=%d", 5), 42);
  testing::internal::GetCapturedStderr();
  // The hook is global, so it must be taken out again or later tests would get 42 from PrintError.
  SetErrorHook(nullptr);
  EXPECT_EQ(seen, "0:n=5");
}

TEST(Printers, LinesOfThreadsNeverSplit) {
  TempDir dir;
  std::string path = dir / "err.txt";
  // Stderr is redirected in a child so that the test program keeps its own.
  auto [status, out] = InChild([&](int) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
      ts.emplace_back([t] {
        for (int i = 0; i < 1000; ++i) PrintError("thread %d line %d %s", t, i, "abcdefghij");
      });
    for (auto& th : ts) th.join();
  });
  ASSERT_TRUE(WIFEXITED(status));
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    int t, i;
    char tail[32];
    // A line broken up by another thread fails here or in the tail check: text glued to the end
    // would give a longer tail than "abcdefghij". The count of 8 times 1000 lines then shows that
    // none were lost.
    ASSERT_EQ(sscanf(line.c_str(), "ERROR: thread %d line %d %31s", &t, &i, tail), 3) << line;
    ASSERT_STREQ(tail, "abcdefghij");
    ++lines;
  }
  EXPECT_EQ(lines, 8000);
}

TEST(Printers, FatalCallsHookOnceAndSkipsExitHandlers) {
  auto [status, out] = InChild([](int fd) {
    g_pipe = fd;
    // This handler would add an "A" to the pipe. The expected output is exactly "H", so the hook
    // ran once and the exit handlers did not run.
    atexit([] { (void)!write(g_pipe, "A", 1); });
    FatalHook = [] { (void)!write(g_pipe, "H", 1); };
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    PrintFatal("end %d", 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(out, "H");
}

TEST(PrintersDeathTest, FatalLineAndStatuses) {
  EXPECT_EXIT(PrintFatal("disk %s", "full"), testing::ExitedWithCode(255),
              "^FATAL ERROR: disk full\n$");
  // FatalExit writes its text with no prefix or newline and has its own status, 254, which tells
  // it apart from PrintFatal.
  EXPECT_EXIT(FatalExit("as is %d", 9), testing::ExitedWithCode(254), "^as is 9$");
  // Only the status is checked here: the message goes to stdout, while a death test matches
  // stderr. The next test reads it.
  EXPECT_EXIT(AllocFailure("mempool", 163), testing::ExitedWithCode(255), "");
}

TEST(Printers, AllocFailureMessageOnStdout) {
  auto [status, out] = InChild([](int fd) {
    // With stdout on a pipe the text may sit in a buffer, so the test also shows that it is pushed
    // out before the process ends.
    dup2(fd, 1);
    AllocFailure("mempool", 163);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(out, "ERROR: Cannot allocale memory, file: mempool, line: 163\n");
}

// ---------------------------------------------------------------- text helpers

TEST(TextHelpers, EdgeTable) {
  char b[64];
  struct S {
    int64_t n;
    const char* text;
  };
  // A unit is used up to 1000, but the divisor is 1024. So 1000 stays in bytes, 1001 becomes
  // 1.0Kb, and 1048576 would be 1024.0Kb and moves on to 1.0Mb. Gigabytes go past 1000, as
  // 5000.0Gb shows.
  for (S s : {S{0, "0b"}, S{1000, "1000b"}, S{1001, "1.0Kb"}, S{1024000, "1000.0Kb"},
              S{1048576, "1.0Mb"}, S{1100000000, "1.0Gb"}, S{5000LL << 30, "5000.0Gb"}})
    EXPECT_STREQ(FormatSize(b, s.n), s.text) << s.n;
  // Parts that are zero are left out, so 0 gives an empty text. Milliseconds get three digits only
  // after a larger part: 90061001 is 1 day, 1 hour, 1 minute, 1 second and 1 ms, printed as 001ms.
  for (S s : {S{0, ""}, S{999, "999ms"}, S{1000, "1s"}, S{60000, "1m"}, S{3600000, "1h"},
              S{86400000, "1d"}, S{90061001, "1d1h1m1s001ms"}, S{3600005, "1h005ms"}})
    EXPECT_STREQ(FormatDuration(b, static_cast<uint64_t>(s.n)), s.text) << s.n;

  uint8_t bytes[8] = {};
  EXPECT_TRUE(HexToBytes(bytes, "0A1B"));
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0x1B);
  memset(bytes, 0, sizeof bytes);
  // An odd number of digits fails, but only after the full pairs before it were stored: the first
  // byte is already 0x0A. After a failure the buffer can't be taken as unchanged.
  EXPECT_FALSE(HexToBytes(bytes, "0A1"));
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_FALSE(HexToBytes(bytes, "0g"));
  // Lowercase digits are refused.
  EXPECT_FALSE(HexToBytes(bytes, "0a"));

  EXPECT_TRUE(IsHexKeyText(std::string(64, 'F').c_str()));
  EXPECT_FALSE(IsHexKeyText(std::string(65, 'F').c_str()));
  EXPECT_FALSE(IsHexKeyText("0a"));
  EXPECT_TRUE(IsHexKeyText(""));

  struct W {
    const char* name;
    const char* pattern;
    int match;
  };
  // For "abcbc" and "a*bc" the star first seems to match nothing, but then "bc" is left over, so
  // the matcher must go back and let the star take more. Case counts, and ? needs exactly one
  // character.
  for (W w : {W{"data.txt", "*.txt", 1}, W{"data.txt", "d?ta.*", 1}, W{"Data.txt", "data.txt", 0},
              W{"abcbc", "a*bc", 1}, W{"", "*", 1}, W{"", "", 1}, W{"a", "", 0},
              W{"abc", "a**c", 1}, W{"ab", "a?c", 0}, W{"x", "?", 1}})
    EXPECT_EQ(WildcardMatch(w.name, w.pattern), w.match) << w.name << " " << w.pattern;

  EXPECT_EQ(StrICmp("ABC", "abc"), 0);
  EXPECT_LT(StrICmp("abc", "ABD"), 0);
  EXPECT_GT(StrICmp("abcd", "ABC"), 0);
  // The two bytes differ by 0x20, just like an ASCII letter and its other case, so folding without
  // a range check would make them equal.
  EXPECT_NE(StrICmp("\xC4", "\xE4"), 0);  // bytes above 0x7F are not folded
  // With a limit of 2 the comparison ends before X and y; with 3 it reaches them.
  EXPECT_EQ(StrNICmp("abX", "ABy", 2), 0);
  EXPECT_NE(StrNICmp("abX", "ABy", 3), 0);
  EXPECT_EQ(StrNICmp("a", "b", 0), 0);
  EXPECT_EQ(CompareNoCase("Key", "KEY"), 0);
}

TEST(TextHelpers, WildcardAgreesWithFnmatch) {
  std::mt19937 rng(12345);
  // n must be the length of the alphabet. The texts have 0 to 6 characters, and few different
  // letters make matches and retries of a star common.
  auto text = [&](const char* alphabet, size_t n) {
    std::string s;
    size_t len = rng() % 7;
    for (size_t i = 0; i < len; ++i) s += alphabet[rng() % n];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string name = text("ab", 2);
    std::string pattern = text("ab*?", 4);
    // fnmatch takes the pattern first and answers 0 for a match, so its result is turned round.
    // The names hold only a and b, so its special rules for slashes, dots and brackets don't come
    // into play.
    ASSERT_EQ(WildcardMatch(name.c_str(), pattern.c_str()),
              fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ? 1 : 0)
        << name << " " << pattern;
  }
}

TEST(TextHelpers, StrErrorAndTimes) {
  char b[4];
  // The fill shows that the terminator is really written. Only three characters of the message
  // fit, and a cut message still counts as success.
  memset(b, 'z', sizeof b);
  EXPECT_EQ(StrError(ENOENT, b, sizeof b), 0);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(std::string(b), "No ");
  // The ctime layout: 24 characters, a newline and the terminator, so 26 bytes are the least a
  // caller must supply.
  char t[26];
  ASSERT_NE(CTimeText(0, t), nullptr);
  EXPECT_EQ(t[24], '\n');
  EXPECT_EQ(t[25], 0);
  struct tm tm;
  // The fields aren't compared, because they depend on the time zone of the machine.
  EXPECT_NE(LocalTime(86400, &tm), nullptr);
  char* d = StrDup("copy");
  EXPECT_STREQ(d, "copy");
  // The copy belongs to the caller and is released with free, not delete.
  free(d);
  EXPECT_EQ(StrDup(nullptr), nullptr);
  EXPECT_EQ(g_ByteOrder.To32(0x01020304u), 0x01020304u);
  EXPECT_EQ(ByteSwap16(0x0102), 0x0201);
}

// --------------------------------------------------------------- file helpers

TEST(FileHelpers, PathsTable) {
  char b[kMaxPath];
  // The result is the length without the terminator. A slash is added only when the folder doesn't
  // end in a separator, and a backslash counts as one.
  EXPECT_EQ(JoinPath(b, sizeof b, "dir", "a.txt"), 9);
  EXPECT_STREQ(b, "dir/a.txt");
  JoinPath(b, sizeof b, "dir/", "a");
  EXPECT_STREQ(b, "dir/a");
  JoinPath(b, sizeof b, "dir\\", "a");
  EXPECT_STREQ(b, "dir\\a");
  char small[5];
  // Four characters and the terminator fit, so "dir/abc" is cut to "dir/". Unlike snprintf, the
  // result is the length written, not the length needed.
  EXPECT_EQ(JoinPath(small, sizeof small, "dir", "abc"), 4);
  EXPECT_STREQ(small, "dir/");

  char dir[kMaxPath], name[kMaxPath], cwd[kMaxPath];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A bare name gives the current folder without a slash at the end, while a path with a folder
  // keeps its slash. Code that puts the parts together must handle both, as JoinPath does.
  SplitDirAndName("plain.txt", dir, name);
  EXPECT_STREQ(dir, cwd);
  EXPECT_STREQ(name, "plain.txt");
  SplitDirAndName("a/b/c.kvf", dir, name);
  EXPECT_STREQ(dir, "a/b/");
  EXPECT_STREQ(name, "c.kvf");

  char drive[kMaxPath], fname[kMaxPath], ext[kMaxPath];
  // Only the last dot of the last part starts the extension, which keeps its dot. A dot in a
  // folder such as y.z doesn't count, and a null drive is accepted.
  SplitPath("/x/y.z/name.tar.gz", drive, dir, fname, ext);
  EXPECT_STREQ(drive, "");
  EXPECT_STREQ(dir, "/x/y.z/");
  EXPECT_STREQ(fname, "name.tar");
  EXPECT_STREQ(ext, ".gz");
  SplitPath("y.z/noext", nullptr, dir, fname, ext);
  EXPECT_STREQ(fname, "noext");
  EXPECT_STREQ(ext, "");
  // MakePath adds the slash after the folder and the dot before the extension only when they are
  // missing.
  MakePath(b, "", "/x", "name", "gz");
  EXPECT_STREQ(b, "/x/name.gz");
  MakePath(b, nullptr, "", "name", ".gz");
  EXPECT_STREQ(b, "name.gz");
}

TEST(FileHelpers, ExtensionsEscapesAndEmptyFileRemoval) {
  const std::vector<std::pair<const char*, const char*>> ext = {
      {"orders.txt", "orders.skp"}, {"orders", "orders.skp"}, {"a.b/orders", "a.b/orders.skp"},
      {"/d/x.tar.gz", "/d/x.tar.skp"}, {"x.", "x.skp"}};
  char out[kMaxPath];
  for (const auto& [in, want] : ext) {
    ReplaceExtension(in, out, "skp");
    EXPECT_STREQ(out, want) << in;
  }
  for (const auto& [in, want] : std::vector<std::pair<const char*, const char*>>{
           {"/d/in.txt", "in.BAD"}, {"in", "in.BAD"}, {"a.b/x.BAD", "x.BAD"}}) {
    // The folder is dropped, so the new name refers to the current folder. A name already ending
    // in .BAD stays as it is.
    MakeBadFileName(in, out);
    EXPECT_STREQ(out, want) << in;
  }
  // Letters of escapes work in either case, and unknown or unfinished escapes stay as written. A
  // hex escape takes exactly two digits: in "\x00b" the b is kept as text although it is a hex
  // digit.
  const std::vector<std::pair<std::string, std::string>> esc = {
      {"\\t\\n\\r\\s\\\\", std::string("\t\n\r \\")}, {"\\T\\N\\S", "\t\n "}, {"\\x41\\X7e", "A~"},
      {"\\q\\x4", "\\q\\x4"}, {"a\\", "a\\"}, {"\\x00b", std::string("\0b", 2)}};
  for (const auto& [in, want] : esc) {
    char buf[64];
    int n = UnescapeSeparator(buf, in.c_str());
    // The returned length is needed because the result may contain a zero byte, where a C string
    // would end.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), want) << in;
  }
  TempDir dir;
  std::string empty = dir / "e", full = dir / "f";
  int fd = open(empty.c_str(), O_WRONLY | O_CREAT, 0600);
  // The descriptor is closed by the call in both cases. The result tells whether the file was
  // removed, 1, or kept because it has bytes, 0.
  EXPECT_EQ(CloseAndRemoveIfEmpty(empty.c_str(), fd), 1);
  EXPECT_EQ(FileAccess(empty.c_str()), -1);
  fd = open(full.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(write(fd, "x", 1), 1);
  EXPECT_EQ(CloseAndRemoveIfEmpty(full.c_str(), fd), 0);
  EXPECT_NE(FileAccess(full.c_str()), -1);
}

TEST(FileHelpers, AccessCreateSize) {
  TempDir dir;
  std::string f = dir / "f";
  EXPECT_EQ(FileAccess(f.c_str()), -1);
  int fd = CreateBinaryFile(f.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "12345", 5), 5);
  EXPECT_EQ(GetFdSize(fd), 5);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(OpenBinaryForRead(f.c_str()), -1);  // held exclusively
  CloseFd(fd);
  CloseFd(-1);
  // The answers seen here are -1 for an absent file, 3 for one that can be read and written, and 1
  // for one that can only be read.
  EXPECT_EQ(FileAccess(f.c_str()), 3);
  int r1 = OpenBinaryForRead(f.c_str());
  int r2 = OpenBinaryForRead(f.c_str());
  EXPECT_GE(r1, 0);
  EXPECT_GE(r2, 0);
  // The refused call must not have emptied the file, so truncating has to wait until the writer
  // has the file to itself. Opening with O_TRUNC would destroy the bytes before the refusal.
  EXPECT_EQ(CreateBinaryFile(f.c_str()), -1);  // readers deny writers
  EXPECT_EQ(ReadFile(f), "12345");              // and its bytes stay
  CloseFd(r1);
  CloseFd(r2);
  EXPECT_EQ(GetFdSize(-1), -1);
  if (geteuid() != 0) {  // root may write anything
    chmod(f.c_str(), 0400);
    EXPECT_EQ(FileAccess(f.c_str()), 1);
  }
  EXPECT_GE(GetProcessorCount(), 1);
}

TEST(FileHelpers, RemoveFileForceRespectsHolders) {
  TempDir dir;
  std::string f = dir / "held";
  WriteFile(f, "data");
  // The pipes put the two processes in step: ready tells the parent that the lock is held, and
  // done tells the child to let go.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(f.c_str(), O_RDONLY);
    flock(fd, LOCK_SH);
    (void)!write(ready[1], "r", 1);
    char c;
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(RemoveFileForce(f.c_str()), -1);
  EXPECT_EQ(ReadFile(f), "data");
  ASSERT_EQ(write(done[1], "d", 1), 1);
  // The lock ends with the child at the latest, so waiting for its end ensures that the second
  // attempt meets no holder.
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(RemoveFileForce(f.c_str()), 0);
  EXPECT_EQ(FileAccess(f.c_str()), -1);
  EXPECT_EQ(RemoveFileForce(f.c_str()), -1);  // absent, not created
  EXPECT_EQ(FileAccess(f.c_str()), -1);
  for (int p : {ready[0], ready[1], done[0], done[1]}) close(p);
}

TEST(FileHelpers, RenameReplacesAtomically) {
  TempDir dir;
  std::string target = dir / "target";
  WriteFile(target, "old");
  std::atomic<bool> stop{false};
  std::atomic<int> missing{0};
  std::thread watcher([&] {
    while (!stop) {
      // Deleting the target before renaming would leave a short gap without the file, which this
      // loop is meant to catch during the 200 replacements.
      if (access(target.c_str(), F_OK) != 0) ++missing;
    }
  });
  for (int i = 0; i < 200; ++i) {
    std::string tmp = dir / ("tmp" + std::to_string(i));
    WriteFile(tmp, "new" + std::to_string(i));
    ASSERT_EQ(RenameFileReplace(tmp.c_str(), target.c_str()), 0);
  }
  stop = true;
  watcher.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(ReadFile(target), "new199");
  // A rename that fails leaves the target as it was.
  errno = 0;
  EXPECT_EQ(RenameFileReplace((dir / "absent").c_str(), target.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ReadFile(target), "new199");
}

TEST(FileHelpers, FindInPathSearchesCwdThenPath) {
  TempDir dir;
  WriteFile(dir / "tool", "x");
  char b[256];
  std::string old = getenv("PATH") ? getenv("PATH") : "";
  // The search must get past a folder that doesn't exist and an empty entry before it reaches the
  // temporary one.
  setenv("PATH", ("/nonexistent::" + dir.str()).c_str(), 1);
  EXPECT_STREQ(FindInPath(b, "tool"), (dir.str() + "/tool").c_str());
  EXPECT_EQ(FindInPath(b, "no-such-tool-here"), nullptr);
  // The environment belongs to the whole process, so the old value is put back for later tests.
  setenv("PATH", old.c_str(), 1);
}

// ---------------------------------------------------------- directory lists

TEST(DirectoryList, SeventyFilesSortedFilteredAndTerminated) {
  TempDir dir;
  std::set<std::string> expect;
  // The files are created in descending order, so the sorted result can't come from the order of
  // creation.
  for (int i = 69; i >= 0; --i) {
    char name[16];
    snprintf(name, sizeof name, "f%02d%s", i, i % 2 ? ".txt" : ".dat");
    WriteFile(dir / name, "");
    expect.insert(name);
  }
  char** names = nullptr;
  int n = ListDirectory(dir.str().c_str(), &names, nullptr, CompareEntryNames);
  ASSERT_EQ(n, 72);  // with "." and ".."
  EXPECT_STREQ(names[0], ".");
  EXPECT_STREQ(names[1], "..");
  auto it = expect.begin();
  for (int i = 2; i < n; ++i, ++it) EXPECT_EQ(names[i], *it);
  // The array has one more place than the count says, for a closing null. The names and the array
  // are separate allocations, and the caller frees both.
  EXPECT_EQ(names[n], nullptr);
  for (int i = 0; i < n; ++i) free(names[i]);
  free(names);

  // The filter sees "." and ".." too and drops them here, which leaves the 35 odd numbers.
  auto txtOnly = [](const char* name) { return WildcardMatch(name, "*.txt"); };
  n = ListDirectory((dir.str() + "/").c_str(), &names, txtOnly, CompareEntryNames);
  ASSERT_EQ(n, 35);
  EXPECT_STREQ(names[0], "f01.txt");
  EXPECT_EQ(names[35], nullptr);
  for (int i = 0; i < n; ++i) free(names[i]);
  free(names);

  // A wildcard in the last part of the path filters the names: f10, f12, f14, f16 and f18 remain.
  n = ListDirectory((dir.str() + "/f1?.dat").c_str(), &names, nullptr, CompareEntryNames);
  ASSERT_EQ(n, 5);
  EXPECT_STREQ(names[0], "f10.dat");
  EXPECT_STREQ(names[4], "f18.dat");
  for (int i = 0; i < n; ++i) free(names[i]);
  free(names);
}

TEST(DirectoryList, EmptyOrUnreadableGivesZero) {
  TempDir dir;
  // A junk pointer, to show that the call sets the list to null even when it finds nothing. A
  // missing folder and a folder without matches look the same to the caller, and there is nothing
  // to free.
  char** names = reinterpret_cast<char**>(1);
  EXPECT_EQ(ListDirectory((dir / "missing").c_str(), &names, nullptr, nullptr), 0);
  EXPECT_EQ(names, nullptr);
  auto none = [](const char*) { return 0; };
  names = reinterpret_cast<char**>(1);
  EXPECT_EQ(ListDirectory(dir.str().c_str(), &names, none, nullptr), 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(ListDirectory((dir / "*.none").c_str(), &names, nullptr, nullptr), 0);
  EXPECT_EQ(names, nullptr);
  // "" lists the current folder.
  EXPECT_GE(ListDirectory("", &names, nullptr, nullptr), 2);
  // The closing null makes it possible to walk and free the list without its count.
  for (char** p = names; *p; ++p) free(*p);
  free(names);
}

TEST(DirectoryList, FindHandleWithAndWithoutFolder) {
  TempDir dir;
  WriteFile(dir / "a.kvf", "12345");
  WriteFile(dir / "b.txt", "");
  fs::create_directory(dir / "sub.kvf");
  std::set<std::string> seen;
  CFindHandle h;
  FindEntry e;
  ASSERT_TRUE(h.FindFirst((dir / "*.kvf").c_str(), &e));
  do {
    seen.insert(e.path);
    if (std::string(e.path).ends_with("a.kvf")) {
      EXPECT_EQ(e.size, 5);
      // Of the two bits under the mask 0x30, a regular file has 0x20 and a folder has 0x10.
      // Folders are found like files when their name matches.
      EXPECT_EQ(e.attrib & 0x30u, 0x20u);
    } else {
      EXPECT_EQ(e.attrib & 0x30u, 0x10u);
    }
  } while (h.FindNext(&e));
  EXPECT_EQ(seen, (std::set<std::string>{dir / "a.kvf", dir / "sub.kvf"}));
  h.Close();
  // Closing twice is allowed, and the handle can start a new search afterwards.
  h.Close();
  EXPECT_FALSE(h.FindFirst((dir / "*.none").c_str(), &e));

  char cwd[kMaxPath];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.str().c_str()), 0);
  bool found = h.FindFirst("b.*", &e);
  // The old folder is restored before found is checked, because a failed ASSERT returns at once
  // and would leave later tests in the temporary folder.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(found);
  // The pattern had no folder, yet the result has one in front of the name.
  EXPECT_TRUE(std::string(e.path).ends_with("/b.txt")) << e.path;
}
