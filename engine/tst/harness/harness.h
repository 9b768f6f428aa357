// The engine's test harness: plays the column layer for tests of the layers
// below it (lock and thread tables without a page cache, thread binding,
// connection numbers in thread key 0) and helps with fatal-error tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tst/harness/tsan_size.h"

// Sets up the lock and thread tables, the debug output and the stand-ins of
// the layers above, binds the calling thread (no connection). Idempotent.
// Page locks: more than the lock-order checker keeps apart (a checkpoint's).
void harness_start(uint32_t nchl = 16, uint32_t npages = 512);

// The calling thread serves connection `dbcnum` (0..126) / no connection.
void harness_attach(uint32_t dbcnum);
void harness_detach();

// Points the engine's settings at `value` (the CORVANE variable) and drops
// the engine's cached copy; null unsets the variable.
void harness_setenv(const char* value);

// A private folder removed with everything in it at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole contents of a file ("" when missing).
std::string read_file(const std::string& path);

// A program's run: its exit status (-signal when a signal ended it) and
// what it wrote to standard output and standard error.
struct ProgramRun {
  int status;
  std::string out, err;
};
// Runs `program` with `args` (argv[1] on) and `env` ("NAME=value", over
// this process's environment) in `cwd` ("": here), standard input from
// `input` ("": this process's), its output through files in `scratch`.
// Spawned, not forked: a fork of a large sanitized test copies its page
// tables, most of a crash test's time.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& scratch, const std::string& cwd = "",
                       const std::string& input = "");

// The crash report a fatal error wrote into `dir` (its .cdf file; "" when none).
std::string read_crash_report(const TempDir& dir);

// Number of non-overlapping occurrences of `needle` in `hay`.
size_t count_of(const std::string& hay, const std::string& needle);

// Rounds of a long randomized run: CORVANE_ROUNDS when set, else `dflt`; 0
// when long runs are off (CORVANE_LONG unset or empty).
int long_rounds(int dflt);
// First seed of a long run: CORVANE_SEED when set, else `dflt`.
uint64_t long_seed(uint64_t dflt);
// Whether long runs are on (CORVANE_LONG set and not empty).
bool long_runs_on();
// Skips the full-size twin of an ordinary test unless long runs are on.
#define SKIP_UNLESS_LONG() \
  if (!long_runs_on()) GTEST_SKIP() << "long run: set CORVANE_LONG=1"
// Declares `var` as the rounds of a long run, or skips the test.
#define LONG_RUN_ROUNDS(var, dflt) \
  const int var = long_rounds(dflt); \
  if (var == 0) GTEST_SKIP() << "long run: set CORVANE_LONG=1"

// A statement that must end in the engine's fatal error: exit code 1 and the
// message (an extended regular expression) on standard error.
#define EXPECT_FATAL(statement, regex) EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), regex)
