// qel.ini, number texts, libraries, file slots with positional I/O, bitmaps.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "loader/base/base.h"
#include "loader/base/tests/tempdir.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

using ScratchDir = loader_test::TempDir;

// The temporary stream closes at the end of its statement, so the text is on file before the mode
// changes. Mode 0600 matters because SetIniFile ends the run for a file that group or others may
// write, which a loose umask would allow.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), 0600);
}

// Restores an environment variable and the current folder on scope exit.
class EnvGuard {
 public:
  // Keeps the pointer to the name, not a copy, so the name must outlive the guard; the tests pass
  // literals.
  explicit EnvGuard(const char* name) : name_(name) {
    // The comma makes both assignments depend on the if. The value is copied because a later
    // setenv may invalidate the pointer from getenv.
    if (const char* v = getenv(name)) old_ = v, had_ = true;
    char cwd[4096];
    cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  }
  ~EnvGuard() {
    // had_ tells a variable that was unset from one that was set to empty text, so each comes back
    // as it was.
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
    if (chdir(cwd_.c_str()) != 0) perror("chdir");
  }

 private:
  const char* name_;
  std::string old_;
  std::string cwd_;
  bool had_ = false;
};

// ------------------------------------------------------------------ qel.ini

TEST(QelIni, ReadsTheDialect) {
  ScratchDir dir;
  std::string longLine = "LONG=" + std::string(70000, 'x') + "\n";
  // The text mixes valid lines with near misses. "[COMMON] x" has text after the bracket and is no
  // header, so the KEY below it still belongs to [OTHER], where the first KEY already wins. The
  // indented "[ COMMON ]" with its carriage return is the real start of the section.
  std::string text =
      "! a remark line\n"
      "[OTHER]\n"
      "KEY=other\n"
      "[COMMON] x\n"
      "KEY=not a header\n"
      "  [ COMMON ]  \r\n"
      "# comment=zzz\n"
      "KEY=value #comment\n"
      "SPACED = value\n"
      "!SKIPPED=1\n"
      "   Lead=  kept leading\t \n"
      "hash=a#b\n"
      + longLine +
      "AFTERLONG=yes\n"
      "key=second\n"
      "hex=0x10\n"
      "oct=010\n"
      "empty=\n"
      "bad=12a\n"
      "huge=99999999999\n"
      "neg=-7\n"
      "noequals\n"
      " [next]\n"
      "INNEXT=1\n"
      "[common]\n"
      "LATE=later section\n";
  WriteFile(dir / "qel.ini", text);
  ASSERT_TRUE(SetIniFile((dir / "qel.ini").c_str()));
  IniHandle* h = IniOpenDefault();
  ASSERT_NE(h, nullptr);

  struct Case {
    const char* section;
    const char* key;
    int found;
    const char* value;
  };
  // The third column is the return value and the fourth the text left in the buffer. A miss
  // returns 0 and still fills the buffer, with the default.
  const Case cases[] = {
      {"COMMON", "KEY", 1, "value"},            // before " #comment", without the blank
      {"common", "key", 1, "value"},            // ASCII case does not matter, first key wins
      {"COMMON", "SPACED", 0, "dflt"},          // blanks before '=' belong to the key
      {"COMMON", "SPACED ", 1, " value"},
      {"COMMON", "Lead", 1, "  kept leading"},  // leading blanks kept, trailing removed
      {"COMMON", "hash", 1, "a"},
      {"COMMON", "# comment", 0, "dflt"},
      {"COMMON", "!SKIPPED", 0, "dflt"},
      {"COMMON", "LONG", 0, "dflt"},             // 70,000 characters: skipped whole
      {"COMMON", "AFTERLONG", 1, "yes"},
      {"COMMON", "INNEXT", 0, "dflt"},           // the section ended at " [next]"
      {"COMMON", "LATE", 0, "dflt"},             // the first matching section wins
      {"OTHER", "KEY", 1, "other"},
      {"NEXT", "INNEXT", 1, "1"},
      {"MISSING", "KEY", 0, "dflt"},
  };
  for (const Case& c : cases) {
    char value[64];
    EXPECT_EQ(IniGetString(h, c.section, c.key, "dflt", value, sizeof value), c.found)
        << c.section << "/" << c.key;
    EXPECT_STREQ(value, c.value) << c.section << "/" << c.key;
  }

  // Each number is read from [COMMON] with a default of -5.
  struct IntCase {
    const char* key;
    int found;
    int32_t value;
  };
  // The prefix chooses the base: 0x10 is 16 and 010 is 8. Empty text counts as a found 0, while a
  // trailing letter, a value beyond 32 bits or a missing key gives 0 and the default.
  const IntCase ints[] = {{"hex", 1, 16},  {"oct", 1, 8},   {"empty", 1, 0}, {"bad", 0, -5},
                          {"huge", 0, -5}, {"neg", 1, -7},  {"none", 0, -5}};
  for (const IntCase& c : ints) {
    // 99 is neither the default nor an expected result, so a call that leaves v untouched fails
    // the check.
    int32_t v = 99;
    EXPECT_EQ(IniGetInt(h, "COMMON", c.key, -5, &v), c.found) << c.key;
    EXPECT_EQ(v, c.value) << c.key;
  }
  IniClose(h);
}

TEST(QelIni, ValueLongerThanTheDestinationGivesTheDefaultAndAWarning) {
  ScratchDir dir;
  WriteFile(dir / "qel.ini", "[COMMON]\nCRYPTOKEY=0123456789abcdef\n");
  ASSERT_TRUE(SetIniFile((dir / "qel.ini").c_str()));
  IniHandle* h = IniOpenDefault();
  ASSERT_NE(h, nullptr);
  // The value has 16 characters and needs 17 bytes with its terminator. Eight are too few, and the
  // caller gets the whole default instead of a cut value.
  char value[8];
  // The warning goes to standard output, so that stream is captured around this one call.
  testing::internal::CaptureStdout();
  EXPECT_EQ(IniGetString(h, "COMMON", "CRYPTOKEY", "none", value, sizeof value), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(value, "none");
  EXPECT_NE(out.find("CRYPTOKEY"), std::string::npos) << out;
  EXPECT_NE(out.find("[COMMON]"), std::string::npos) << out;
  // Exactly 16 characters plus the terminator, the smallest buffer that takes the value.
  char fits[17];
  EXPECT_EQ(IniGetString(h, "COMMON", "CRYPTOKEY", "none", fits, sizeof fits), 1);
  EXPECT_STREQ(fits, "0123456789abcdef");
  IniClose(h);
}

TEST(QelIni, WhereTheFileIsLookedFor) {
  // The test changes two variables and the current folder, all of them process-wide, so the guards
  // must stand before the first change.
  EnvGuard env("QEL_INI_DIR");
  EnvGuard path("PATH");
  ScratchDir cwd, onPath, iniDir;
  WriteFile(onPath / "qel.ini", "[COMMON]\n");
  WriteFile(iniDir / "qel.ini", "[COMMON]\n");
  unsetenv("QEL_INI_DIR");
  // PATH is replaced, not extended, so a qel.ini in some other folder of the machine cannot be
  // found.
  setenv("PATH", onPath.str().c_str(), 1);
  // The new current folder is still empty, which leaves the search path as the only place with a
  // file.
  ASSERT_EQ(chdir(cwd.str().c_str()), 0);

  EXPECT_TRUE(SetIniFile(nullptr));  // the search path
  EXPECT_EQ(std::string(GetIniFileName()), onPath / "qel.ini");
  // The file on the path still exists here, so the bare name proves that the current folder is
  // asked before it.
  WriteFile(cwd / "qel.ini", "[COMMON]\n");
  EXPECT_TRUE(SetIniFile(nullptr));  // the current folder first
  EXPECT_STREQ(GetIniFileName(), "qel.ini");
  fs::remove(cwd / "qel.ini");
  fs::remove(onPath / "qel.ini");
  EXPECT_FALSE(SetIniFile(nullptr));  // found nowhere: the name as it stands
  EXPECT_STREQ(GetIniFileName(), "qel.ini");
  // The other two places are empty by now, so the file can only be reached through the variable.
  setenv("QEL_INI_DIR", iniDir.str().c_str(), 1);
  EXPECT_TRUE(SetIniFile(nullptr));
  EXPECT_EQ(std::string(GetIniFileName()), iniDir / "qel.ini");
  EXPECT_TRUE(SetIniFile((iniDir / "qel.ini").c_str()));
  // A given name that does not exist returns false but is still kept as the file name, as the next
  // check shows.
  EXPECT_FALSE(SetIniFile((iniDir / "given.ini").c_str()));
  EXPECT_EQ(std::string(GetIniFileName()), iniDir / "given.ini");
}

TEST(QelIniDeathTest, AFileOthersMayWriteStopsTheRun) {
  ScratchDir dir;
  WriteFile(dir / "qel.ini", "[COMMON]\nCRYPTOKEY=chosen\n");
  // Mode 0622 lets group and others write. WriteFile had set 0600, so the mode has to be changed
  // after it.
  chmod((dir / "qel.ini").c_str(), 0622);
  // EXPECT_EXIT runs the call in a child process, so the exit with 254 does not end the test
  // program. The pattern wants owner and mode in the message.
  EXPECT_EXIT(SetIniFile((dir / "qel.ini").c_str()), testing::ExitedWithCode(254),
              "qel.ini \\(owner uid [0-9]+, mode 0622\\)");
  // Write permission for the group alone is enough to stop the run.
  chmod((dir / "qel.ini").c_str(), 0660);
  EnvGuard env("QEL_INI_DIR");
  setenv("QEL_INI_DIR", dir.str().c_str(), 1);
  // With nullptr the file comes from the search, so the mode is checked there as well as for a
  // given name.
  EXPECT_EXIT(SetIniFile(nullptr), testing::ExitedWithCode(254), "mode 0660");
}

TEST(QelIni, NameBeforeAnySetIsUnknown) {
  // Runs in a fresh process only when filtered alone; the name is process-wide.
  if (strcmp(GetIniFileName(), "unknown.ini") != 0) GTEST_SKIP() << "set by an earlier test";
  EXPECT_STREQ(GetIniFileName(), "unknown.ini");
}

// ------------------------------------------------------------- number texts

TEST(NumberText, ParseNumberText) {
  // Kind 0 is no number, 1 an integer and 2 a number with a point or an exponent.
  struct Case {
    const char* text;
    int kind;
  };
  // Blanks may surround the number but not split it, and a sign must touch its digits. The kind
  // speaks of the form and not of the range: 1E+999 passes although no double holds it, while the
  // four exponent digits of 1e1234 are refused.
  const Case cases[] = {
      {" -12 ", 1}, {"1.5e-3", 2}, {".5", 2},  {"1e1234", 0}, {".", 0},     {".5.5", 0},
      {"1.e5", 2},  {" + 1", 0},   {"+7", 1},  {"12.", 2},    {"", 0},      {"  ", 0},
      {"1e", 0},    {"1E+999", 2}, {"1x", 0},  {"-", 0},      {"\t3\n", 1}, {"1 2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumberText(c.text), c.kind) << "'" << c.text << "'";
}

TEST(NumberText, FitNumberText) {
  struct Case {
    const char* in;
    int width;
    const char* out;
  };
  // "+0001.2500E+005" loses its plus signs, the leading zeros of number and exponent and the
  // trailing zeros of the fraction, which gives 1.25E5. Only fraction digits are dropped to meet
  // the width: "-0012.3400" at 6 becomes -12.34, exactly six characters, while 100 at 2 stays
  // whole.
  const Case cases[] = {
      {"+0001.2500E+005", 40, "1.25E5"},
      {"0000", 40, "0"},
      {"-000", 40, "0"},
      {"00.50", 40, "0.50"},
      {"00.50", 3, "0.5"},
      {"-0012.3400", 6, "-12.34"},
      {"100", 2, "100"},          // no point: no digit is dropped
      {"12.345", 2, "12."},       // never more digits than there are
      {"1.2345E2", 6, "1.23E2"},  // positive exponent: fraction digits minus the exponent
      {"1.2345E-002", 4, "1.2345E-2"},  // negative exponent: left long
      {"100E05", 40, "100E5"},    // zeros before the mark without a point are the value
      {"1E+000", 40, "1E0"},
      {"-1.5", 40, "-1.5"},
  };
  for (const Case& c : cases) {
    char buf[64];
    // The text is shortened in place, so each literal is copied to a writable buffer first.
    snprintf(buf, sizeof buf, "%s", c.in);
    int n = FitNumberText(buf, static_cast<int>(strlen(buf)), c.width);
    // Compares just the n characters reported, so the check does not depend on a terminator behind
    // them.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.out) << c.in << " at " << c.width;
  }
}

TEST(NumberText, FindExponentMarkAndBlanks) {
  const char* t = "1.5e10";
  // The result points into the given text, here at index 3, and the mark may be a small or a
  // capital e.
  EXPECT_EQ(FindExponentMark(t, 6), t + 3);
  EXPECT_EQ(FindExponentMark("e123456", 7), nullptr);  // not among the last five
  const char* u = "1E5";
  EXPECT_EQ(FindExponentMark(u, 3), u + 1);
  EXPECT_TRUE(IsBlankText(" \t\r\n"));
  EXPECT_TRUE(IsBlankText(""));
  EXPECT_FALSE(IsBlankText(" x "));
}

TEST(NumberText, FormatInt) {
  struct Case {
    int64_t value;
    int base;
    const char* out;
  };
  // INT32_MIN is the hard case, because its magnitude does not fit a signed 32-bit integer. The
  // check in base 36 covers the highest digit, z.
  const Case cases[] = {
      {-255, 16, "-ff"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MAX, 10, "2147483647"},
      {INT32_MIN, 2, "-10000000000000000000000000000000"},
      {INT32_MAX, 2, "1111111111111111111111111111111"},
      {INT32_MIN, 36, "-zik0zk"},
      {INT32_MAX, 36, "zik0zj"},
      {0, 10, "0"},
  };
  for (const Case& c : cases) {
    // The longest result is INT32_MIN in base 2: a sign, 32 digits and the terminator make 34.
    char buf[34];
    int n = FormatInt(static_cast<int32_t>(c.value), buf, c.base);
    EXPECT_STREQ(buf, c.out);
    EXPECT_EQ(n, static_cast<int>(strlen(c.out)));
  }
  char buf[34];
  EXPECT_EQ(FormatUInt(0xFFFFFFFFu, buf, 16), 8);
  EXPECT_STREQ(buf, "ffffffff");
}

TEST(NumberText, FormatDouble) {
  char buf[64];
  EXPECT_EQ(FormatDouble(1.5, 6, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "1.5");
  FormatDouble(1e20, 6, buf, sizeof buf);
  // The exponent has at least three digits, where printf on Linux would write 1e+20.
  EXPECT_STREQ(buf, "1e+020");
  FormatDouble(-2.5e-7, 6, buf, sizeof buf);
  EXPECT_STREQ(buf, "-2.5e-007");
  FormatDouble(1e300, 6, buf, sizeof buf);
  EXPECT_STREQ(buf, "1e+300");
  // 320 digits asked: capped at 17, written into a buffer of exactly that size.
  const double v = -1.0 / 3.0 * 1e-100;
  char expect[64];
  snprintf(expect, sizeof expect, "%.17g", v);
  std::string e = expect;
  size_t need = e.size() + 1;
  // Sized to the text and its terminator with no spare byte.
  std::vector<char> exact(need);
  EXPECT_EQ(FormatDouble(v, 320, exact.data(), need), static_cast<int>(e.size()));
  EXPECT_EQ(std::string(exact.data()), e);
  // Seventeen significant digits are enough to bring any double back exactly.
  EXPECT_EQ(strtod(exact.data(), nullptr), v);
  std::vector<char> small(5);
  // Five bytes hold four characters and the terminator. The text is cut to fit, and the return
  // value counts what was written, not what was needed.
  EXPECT_EQ(FormatDouble(v, 320, small.data(), small.size()), 4);
  EXPECT_STREQ(small.data(), "-3.3");
}

// ---------------------------------------------------------------- libraries

TEST(Libraries, LoadByDllName) {
  std::string dll = std::string(LOADER_BASE_TESTLIB_DIR) + "/loader_base_testlib.dll";
  void* handle = nullptr;
  ASSERT_TRUE(LoadLib(&handle, dll.c_str()));
  auto fn = reinterpret_cast<int (*)()>(GetLibProc(handle, "LoaderBaseTestEntry"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 4711);
  // An unknown entry gives null and leaves the library loaded.
  EXPECT_EQ(GetLibProc(handle, "NoSuchEntry"), nullptr);
  // The old handle is not compared with the new one, since a library loaded again may get the same
  // value.
  void* first = handle;
  ASSERT_TRUE(LoadLib(&handle, dll.c_str()));  // frees the first
  EXPECT_NE(handle, nullptr);
  (void)first;
  FreeLib(&handle);
  EXPECT_EQ(handle, nullptr);
  // Freeing a handle that is already null has to do nothing.
  FreeLib(&handle);
  EXPECT_FALSE(LoadLib(&handle, (std::string(LOADER_BASE_TESTLIB_DIR) + "/missing.dll").c_str()));
  EXPECT_EQ(handle, nullptr);
}

// ------------------------------------------------------------ positional I/O

TEST(PositionalIo, RoundTripAboveFourGiB) {
  ScratchDir dir;
  CFileSlot* slot = AllocFileSlot();
  ASSERT_TRUE(slot->Open((dir / "sparse").c_str(), O_RDWR | O_CREAT, kShareNone, 0600));
  EXPECT_STREQ(slot->m_Path, (dir / "sparse").c_str());
  // Close-on-exec keeps the descriptor out of programs started by this process.
  EXPECT_TRUE(fcntl(slot->m_Fd, F_GETFD) & FD_CLOEXEC);
  const int32_t size = 3 << 20;
  // 5 GiB plus 12,345 does not fit 32 bits, so an offset cut on its way to the system call would
  // show. The file is written only at that place, and the part before it is a hole.
  const int64_t offset = (int64_t{5} << 30) + 12345;
  std::vector<char> out(size), in(size);
  // A fixed seed gives the same bytes in each run.
  std::mt19937 rng(7);
  for (char& c : out) c = static_cast<char>(rng());
  EXPECT_EQ(PositionalWrite(slot, out.data(), size, offset), size);
  EXPECT_EQ(PositionalRead(slot, in.data(), size, offset), size);
  EXPECT_EQ(in, out);
  EXPECT_EQ(lseek(slot->m_Fd, 0, SEEK_CUR), 0);  // the shared offset never moves
  // At the end of the data: 0 at once, though a stale EAGAIN was left.
  errno = EAGAIN;
  EXPECT_EQ(PositionalRead(slot, in.data(), 100, offset + size), 0);
  // A read across the end returns what there was.
  EXPECT_EQ(PositionalRead(slot, in.data(), 100, offset + size - 10), 10);
  slot->Close();
  EXPECT_EQ(slot->m_Fd, -1);
  // A slot that is not given back would show up in the FileSlotCount check of a later test.
  FreeFileSlot(slot);
}

// The number of calls FlakyRead still has to fail before it passes one on to the real transfer.
int g_Failures = 0;
std::vector<uint32_t> g_Sleeps;
uint32_t g_Now = 1000;
uint32_t FakeTicks() { return g_Now; }
// Records the delay and moves the fake clock on by it, so the retry sees time pass while the test
// does not wait.
void FakeSleep(uint32_t ms) {
  g_Sleeps.push_back(ms);
  g_Now += ms;
}
int64_t FlakyRead(int fd, void* buffer, size_t bytes, int64_t offset) {
  if (g_Failures > 0) {
    --g_Failures;
    // EAGAIN is the error RetryTransfer is expected to try again.
    errno = EAGAIN;
    return -1;
  }
  return PreadTransfer(fd, buffer, bytes, offset);
}

TEST(PositionalIo, RetriesWithGrowingDelaysAndReports) {
  ScratchDir dir;
  WriteFile(dir / "data", "0123456789");
  int fd = open((dir / "data").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  g_Failures = 2;
  g_Sleeps.clear();
  // The clock is process-wide. It is put back right after the call, before the ASSERT below could
  // leave the test early.
  SetTickSource(FakeTicks, FakeSleep);
  char buf[4];
  testing::internal::CaptureStderr();
  EXPECT_EQ(RetryTransfer("pread", fd, buf, 4, 3, FlakyRead), 4);
  std::string err = testing::internal::GetCapturedStderr();
  SetTickSource(nullptr, nullptr);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // Two failures give two delays, the second 50 ms longer, and the third attempt reads four bytes
  // from offset 3: "3456".
  EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{300, 350}));
  // 11 is EAGAIN on Linux, and the words are the C library's text for it.
  std::string line1 = "pread(HANDLE: " + std::to_string(fd) +
                      ", BYTES: 4, OFFS: 3). System error: 11 'Resource temporarily "
                      "unavailable'.\nWill try again in 300ms.\n";
  std::string line2 = "pread(HANDLE: " + std::to_string(fd) +
                      ", BYTES: 4, OFFS: 3). System error: 11 'Resource temporarily "
                      "unavailable'.\nWill try again in 350ms.\n";
  size_t p1 = err.find(line1);
  ASSERT_NE(p1, std::string::npos) << err;
  // The search starts behind the first message, which proves the order of the two.
  EXPECT_NE(err.find(line2, p1 + line1.size()), std::string::npos) << err;
  close(fd);
}

TEST(PositionalIo, SlotsFromManyThreadsAndSeek) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        CFileSlot* a = AllocFileSlot();
        CFileSlot* b = AllocFileSlot();
        // A reused slot has to look new, so its descriptor is -1 for whichever thread gets it.
        EXPECT_EQ(a->m_Fd, -1);
        FreeFileSlot(a);
        FreeFileSlot(b);
      }
    });
  for (auto& t : threads) t.join();
  // Each of the 32,000 slots taken by the threads was given back.
  EXPECT_EQ(FileSlotCount(), 0);
  CFilePos pos;
  // Seek stores and returns the position as given, a negative one included.
  EXPECT_EQ(pos.Seek(-1), -1);
  EXPECT_EQ(pos.m_Pos, -1);
  EXPECT_EQ(pos.Seek(42), 42);
}

TEST(PositionalIoDeathTest, FatalPrefixed) {
  // The anchors allow nothing but the prefix, one blank and the formatted text on the error
  // stream.
  EXPECT_EXIT(FatalPrefixed("VFS:", "block %d lost", 7), testing::ExitedWithCode(1),
              "^VFS: block 7 lost$");
}

// ------------------------------------------------------------------ bitmaps

TEST(LevelBitmap, EdgeCase) {
  CLevelBitmap map;
  map.Init(100, true);
  EXPECT_EQ(map.FindFirst(), 0);
  // Clears whole words at the front, so the search has to step over empty ones to reach bit 64.
  for (int i = 0; i < 64; ++i) map.Set(i, false);
  EXPECT_EQ(map.FindNext(0), 64);
  // FindNext counts the start bit itself, and a start at the size gives -1 instead of reading past
  // the end.
  EXPECT_EQ(map.FindNext(99), 99);
  EXPECT_EQ(map.FindNext(100), -1);
  CBlockBitmap blocks(10);
  EXPECT_EQ(blocks.m_Map.FindFirst(), 0);
  EXPECT_EQ(blocks.m_HighestBlock, 0);
}

TEST(LevelBitmap, AgreesWithAVectorOfBool) {
  std::mt19937 rng(12345);
  // The sizes sit on and beside 32, 32 * 32 and 32 * 32 * 32, where a tree of 32-bit words gains a
  // word or a level.
  for (int32_t size : {1, 31, 32, 33, 1024, 1025, 32769}) {
    // Starting clear gives long gaps between set bits, starting full gives few holes, so both
    // kinds of search are used.
    for (bool start : {false, true}) {
      CLevelBitmap map;
      map.Init(size, start);
      std::vector<bool> ref(static_cast<size_t>(size), start);
      // The plain model: a linear scan that includes i itself and returns -1 when no bit is left.
      auto refNext = [&](int32_t i) -> int32_t {
        for (int32_t j = i < 0 ? 0 : i; j < size; ++j)
          if (ref[static_cast<size_t>(j)]) return j;
        return -1;
      };
      for (int step = 0; step < 4000; ++step) {
        int32_t bit = static_cast<int32_t>(rng() % static_cast<uint32_t>(size));
        switch (rng() % 3) {
          case 0: {
            bool v = rng() % 2;
            map.Set(bit, v);
            ref[static_cast<size_t>(bit)] = v;
            break;
          }
          case 1:
            ASSERT_EQ(map.FindFirst(), refNext(0)) << size << " step " << step;
            break;
          default:
            ASSERT_EQ(map.FindNext(bit), refNext(bit)) << size << " bit " << bit;
        }
      }
      // Random steps may miss a bit, so each start position is compared once more at the end.
      for (int32_t i = 0; i < size; ++i) ASSERT_EQ(map.FindNext(i), refNext(i)) << size;
      EXPECT_EQ(map.FindNext(size), -1);
    }
  }
}

TEST(PartitionDestRecord, StartsZeroedWithItsFlag) {
  PartitionDest d;
  // The flag is the one checked field that does not start at zero.
  EXPECT_EQ(d.m_Flag, 1);
  EXPECT_EQ(d.m_Word, 0);
  EXPECT_EQ(d.m_Rows + d.m_Errors + d.m_Kind, 0);
  for (int i = 0; i < 304; ++i) ASSERT_EQ(d.m_pBlock[i], 0);
  for (char c : d.m_Text) ASSERT_EQ(c, 0);
}

}  // namespace
