// Test helpers of the connection table: the server-wide locks and event
// created and reset around each test, the trace lines captured, and the
// hooks that make allocations, plain sends and TLS writes fail or split.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "server/comm/cm/cm.h"

namespace cmtest {

// ---------------------------------------------------------------- trace lines
struct Lines {
  inline static std::mutex mu;
  inline static std::vector<std::string> lines;
  static int output(const char* line, int64_t len) {
    std::lock_guard<std::mutex> g(mu);
    // Cut the "hh:mm:ss.mmm" time.
    std::string s(line, static_cast<size_t>(len));
    lines.push_back(s.size() >= 12 ? s.substr(12) : s);
    return 0;
  }
  static void clear() {
    std::lock_guard<std::mutex> g(mu);
    lines.clear();
  }
  // Whether a captured line contains every one of the parts.
  static bool has(std::initializer_list<const char*> parts) {
    std::lock_guard<std::mutex> g(mu);
    for (const std::string& l : lines) {
      bool all = true;
      for (const char* p : parts) all = all && l.find(p) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
};

// ---------------------------------------------------------------- allocation
struct Alloc {
  inline static std::atomic<size_t> failSize{0};  // allocations of this size fail
  inline static std::atomic<bool> failAll{false};
  static void* allocate(size_t n) {
    if (failAll || (failSize != 0 && n == failSize)) return nullptr;
    return std::calloc(1, n);
  }
  static void arm() {
    failSize = 0;
    failAll = false;
    CmSetAllocHook(allocate);
  }
};

// ---------------------------------------------------------------- plain sends
// Records every try; answers EINTR for the first `interrupts` calls and
// ENOBUFS for tries above `bufferLimit`, and otherwise sends for real, at
// most `cap` bytes (a socket that takes part of what it is given).
struct Send {
  inline static std::mutex mu;
  inline static std::vector<size_t> tries;
  inline static std::vector<ssize_t> results;
  inline static size_t bufferLimit = SIZE_MAX;
  inline static int interrupts = 0;
  inline static size_t cap = SIZE_MAX;
  static ssize_t send(int fd, const void* buf, size_t len, int flags) {
    std::lock_guard<std::mutex> g(mu);
    tries.push_back(len);
    if (interrupts > 0) {
      --interrupts;
      errno = EINTR;
      return -1;
    }
    if (len > bufferLimit) {
      errno = ENOBUFS;
      return -1;
    }
    ssize_t n = ::send(fd, buf, len < cap ? len : cap, flags);
    results.push_back(n);
    return n;
  }
  static void arm(size_t limit = SIZE_MAX, int eintr = 0, size_t most = SIZE_MAX) {
    tries.clear();
    results.clear();
    bufferLimit = limit;
    interrupts = eintr;
    cap = most;
    CmSetSendHook(send);
  }
};

// ---------------------------------------------------------------- TLS writes
// Stands in for the TLS library's write: the handle is a pointer to the
// socket; writes at most `chunk` bytes, or answers `failWith` once it is
// not 1.
struct Tls {
  inline static int chunk = 1000;
  inline static int failWith = 1;
  inline static int calls = 0;
  static int write(void* ssl, const void* buf, int num) {
    ++calls;
    if (failWith != 1) return failWith;
    int n = num < chunk ? num : chunk;
    return static_cast<int>(::send(*static_cast<int*>(ssl), buf, static_cast<size_t>(n), MSG_NOSIGNAL));
  }
  static void arm(int chunkBytes, int fail = 1) {
    chunk = chunkBytes;
    failWith = fail;
    calls = 0;
    CmSetTlsWrite(write);
  }
};

// ---------------------------------------------------------------- fixture
// A fresh server state with its locks and exit event, the trace captured at
// every level, and the table of 5 slots.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CmResetServerStateForTest();
    ASSERT_EQ(WdbMutexCreate(&x_hCmListSem, nullptr, false), COSI_OK);
    ASSERT_EQ(WdbMutexCreate(&x_hEngineControlSem, nullptr, false), COSI_OK);
    ASSERT_EQ(WdbEventCreate(&x_hEventServerExit, nullptr, false), COSI_OK);
    x_ulGeneralTraceLevel = WDBTRACE_ALL;
    Lines::clear();
    TraceStartInfo info{};
    info.lVersion = 1;
    info.pfcAlternateOutput = Lines::output;
    info.ulTraceLevelsToAlternateOutput = WDBTRACE_ALL;
    ASSERT_EQ(WdbTraceInit(&info), WDBTRACE_STARTED);
    ASSERT_EQ(CreateCmUserList(), 1);
  }
  void TearDown() override {
    CmResetServerStateForTest();
    WdbTraceClose();
  }
};

}  // namespace cmtest
