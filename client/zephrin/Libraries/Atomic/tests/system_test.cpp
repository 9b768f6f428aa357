// The system layer: commands with their output, environment values, the
// system's description.
#include <stdlib.h>
#include <time.h>

#include <regex>
#include <string>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;

namespace {

// Runs real commands through System, then checks environment lookups, the system's description,
// the clock and process exit. The tests rely on a Linux host with /bin/sh and the usual small
// tools. Captured output and the shell command line are released with Free, while the output
// stream is deleted. Exit has a death test of its own because the call ends the process that makes
// it.
class AtomicSystemTest : public AtomicTest {};

// Cuts each unit to one char, which keeps ASCII text such as the description intact.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST_F(AtomicSystemTest, RunAndCapture) {
  // Starts at 99 so that the zero below proves the count is written even when the result is null.
  uint32_t count = 99;
  EXPECT_EQ(System::RunAndCapture(S(u"true"), &count, true), nullptr);
  EXPECT_EQ(count, 0u);
  uint8_t* abc = System::RunAndCapture(S(u"printf abc"), &count, true);
  ASSERT_NE(abc, nullptr);
  EXPECT_EQ(count, 3u);
  // Compares four bytes beyond the count of 3: the buffer must extend that far and hold zeros
  // there.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(abc), 7), std::string("abc\0\0\0\0", 7));
  Free(abc);
  // Without the shell: words at blanks, double quotes grouping; errors go to the pipe too.
  uint8_t* words = System::RunAndCapture(S(u"printf \"%s|\" \"a b\" c"), &count, false);
  // printf reuses its format for each argument, so the two words "a b" and "c" print as "a b|c|".
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(words), count), "a b|c|");
  Free(words);
  uint8_t* err = System::RunAndCapture(S(u"echo oops >&2"), &count, true);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(err), count), "oops\n");
  Free(err);

  auto* e = Thrown<Exception>([&] { System::RunAndCapture(S(u"no-such-program-of-this-test"), &count, false); });
  ASSERT_NE(e, nullptr);
  // Exact type, not a subclass. Code 2 is ENOENT on Linux, raised by the call itself because no
  // shell stands between.
  EXPECT_EQ(typeid(*e), typeid(Exception));
  EXPECT_EQ(e->GetCode(), 2u);
  EXPECT_EQ(U(e->GetMessage()), u"CreateProcess");

  IO::InputStream* out = System::OpenProcessOutput(S(u"printf streamed"), true);
  char buffer[32] = {};
  uint32_t n = 0;
  // A read may return fewer bytes than asked, so the loop gathers until 0. Keeping one byte back
  // leaves the final zero that EXPECT_STREQ needs.
  for (uint32_t got; (got = out->Read(buffer + n, sizeof buffer - 1 - n)) > 0;) n += got;
  EXPECT_STREQ(buffer, "streamed");
  delete out;
  char16_t* shell = System::WithShell(S(u"ls"));
  EXPECT_EQ(std::u16string(shell), u"/bin/sh -c ls");
  Free(shell);
}

TEST_F(AtomicSystemTest, EnvironmentAndDescription) {
  std::string hundred(100, 'v');
  setenv("ATOMIC_TEST_VALUE", hundred.c_str(), 1);
  setenv("ATOMIC_TEST_EMPTY", "", 1);
  setenv("ATOMIC_TEST_LATIN1", "caf\xE9", 1);
  EXPECT_EQ(U(System::GetEnv(S(u"ATOMIC_TEST_VALUE"))).size(), 100u);
  // A variable set to nothing reads as null, just like a missing one.
  EXPECT_EQ(System::GetEnv(S(u"ATOMIC_TEST_EMPTY")), nullptr);
  EXPECT_EQ(System::GetEnv(S(u"ATOMIC_TEST_MISSING")), nullptr);
  // A lone 0xE9 is not valid UTF-8, yet it must come back as U+00E9.
  EXPECT_EQ(U(System::GetEnv(S(u"ATOMIC_TEST_LATIN1"))), u"caf\u00E9");
  // The environment belongs to the whole process, so the values are removed before other tests
  // run.
  unsetenv("ATOMIC_TEST_VALUE");
  unsetenv("ATOMIC_TEST_EMPTY");
  unsetenv("ATOMIC_TEST_LATIN1");

  EXPECT_EQ(U(System::GetCodePageName()), u"CP65001");
  EXPECT_TRUE(System::IsWindowsNT());
  EXPECT_TRUE(System::Is64Bit());
  std::string description = Narrow(U(System::GetSystemDescription()));
  EXPECT_TRUE(std::regex_match(description, std::regex(R"(Linux \d+\.\d+\.\d+ Service Pack 0\.0 \(E64\) CP65001)")))
      << description;
  int64_t now = time(nullptr);
  // The clock is read at separate moments, so a difference of two seconds is allowed.
  EXPECT_LE(std::abs(System::CurrentTime() - now), 2);
  EXPECT_LE(std::abs(System::CurrentTimeMillis() / 1000 - now), 2);
}

TEST(AtomicSystemDeathTest, ExitEndsTheProcessWithItsCode) {
  // The statement runs in a child process, which keeps the test program itself alive.
  EXPECT_EXIT(System::Exit(7), ::testing::ExitedWithCode(7), "");
}

}  // namespace
