// Lines sent to the alternate output, without their time, for the tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/trace/wdbtrace.h"

struct Capture {
  static std::mutex mu;
  static std::vector<std::string> lines;
  static int fail_after;  // answer -1 once this many lines were taken (-1: never)
  static int output(const char* line, int64_t len) {
    std::lock_guard<std::mutex> g(mu);
    if (fail_after >= 0 && (int)lines.size() >= fail_after) return -1;
    lines.emplace_back(line, (size_t)len);
    return 0;
  }
  // The lines with the "hh:mm:ss.mmm" prefix cut.
  static std::vector<std::string> untimed() {
    std::vector<std::string> v;
    for (const std::string& l : lines) v.push_back(l.size() >= 12 ? l.substr(12) : l);
    return v;
  }
  static void reset() {
    lines.clear();
    fail_after = -1;
  }
};

// Starts the trace with the alternate output for `mask` and no file.
inline XOSRET start_captured(uint64_t mask = ~0ULL) {
  Capture::reset();
  TraceStartInfo info{};
  info.lVersion = 1;
  info.pfcAlternateOutput = Capture::output;
  info.ulTraceLevelsToAlternateOutput = mask;
  return WdbTraceInit(&info);
}
