// A writer killed anywhere during a session, also between the flush and the
// rename of its commit: the target is the file committed before or the new
// complete one, never a torn file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "loader/kvfdcl/codedata.h"
#include "loader/kvfdcl/io/vio.h"
#include "loader/kvfdcl/tests/kvf_test_util.h"
#include "loader/kvfdcl/tests/session_feed.h"

// The long build runs more rounds under its own suite name, so its label
// never lands on the short run's test.
#ifndef KVF_CRASH_ROUNDS
#define KVF_CRASH_ROUNDS 3
#define KVF_CRASH_SUITE WriterCrash
#else
#define KVF_CRASH_SUITE WriterCrashLong
#endif

using namespace loader;
using kvftest::DomSpec;
using kvftest::SessionTable;
using kvftest::TempDir;

namespace {

constexpr size_t kRows = 300000;

std::vector<DomSpec> RoundTable(uint32_t round) {
  std::vector<DomSpec> domains{kvftest::SortedDomain("D", 5000, {"C1", "C2"}, kRows)};
  for (uint32_t& t : domains[0].columns[0].tokens) t = (t + round) % 5001;
  return domains;
}

bool KillAt(int op, int, const void*, size_t, int64_t, ssize_t*) {
  if (op == KVF_IO_RENAME) raise(SIGKILL);
  return false;
}

// Written by a child: 0 the session ran through, killed otherwise.
void WriteInChild(const std::string& target, uint32_t round, bool killAtRename) {
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  if (killAtRename) SetKvfIoHook(KillAt);
  std::vector<DomSpec> domains = RoundTable(round);
  SessionTable t(domains, kRows, &t);
  _exit(t.Write(target, nullptr, 1) ? 0 : 1);
}

std::vector<uint32_t> FirstColumn(const std::string& path) {
  CCLRF f;
  std::vector<uint32_t> out, block(kKVFBlockArea / 4);
  if (!f.Open(path.c_str(), nullptr)) return out;
  int32_t n = f.OpenColumn(0, 0);
  for (int32_t b = 0; b < n; ++b) {
    int32_t len = f.ReadBlock(b, block.data());
    if (len < 0) return {};
    out.insert(out.end(), block.begin(), block.begin() + len / 4);
  }
  return out;
}

TEST(KVF_CRASH_SUITE, KilledWriterLeavesTheOldOrACompleteFile) {
  TempDir dir;
  std::string target = dir.File("c.kvf");
  {
    std::vector<DomSpec> domains = RoundTable(0);
    SessionTable t(domains, kRows, &t);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(t.Write(target, nullptr, 1));
    testing::internal::GetCapturedStdout();
  }
  // KVF_CRASH_SEED repeats a run.
  const char* given = getenv("KVF_CRASH_SEED");
  uint32_t seed = given ? static_cast<uint32_t>(strtoul(given, nullptr, 10))
                        : static_cast<uint32_t>(
                              std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  // The first round runs through and times a session; later kills fall
  // anywhere in that time.
  auto t0 = std::chrono::steady_clock::now();
  std::string committed = kvftest::ReadWholeFile(target);
  int64_t sessionUs = 0;
  int kept = 0, replaced = 0;
  for (uint32_t round = 1; round <= KVF_CRASH_ROUNDS; ++round) {
    SCOPED_TRACE(round);
    bool atRename = round % 3 == 2;
    t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) WriteInChild(target, round, atRename);
    if (!atRename && sessionUs > 0) {
      usleep(static_cast<useconds_t>(rng() % static_cast<uint64_t>(sessionUs + sessionUs / 4)));
      kill(pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (sessionUs == 0 && WIFEXITED(status))
      sessionUs = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - t0).count();
    if (atRename) {
      EXPECT_TRUE(WIFSIGNALED(status));
    }
    std::string now = kvftest::ReadWholeFile(target);
    if (now == committed) {
      ++kept;
      continue;
    }
    // Anything else is this round's complete file.
    EXPECT_FALSE(atRename);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = CheckKVF(target.c_str(), nullptr, 2, 0);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << err;
    EXPECT_EQ(FirstColumn(target), RoundTable(round)[0].columns[0].tokens);
    committed = now;
    ++replaced;
  }
  std::printf("kept %d, replaced %d\n", kept, replaced);
}

}  // namespace
