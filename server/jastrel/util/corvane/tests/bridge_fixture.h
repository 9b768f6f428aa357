// A request with a user, a diagnostics area and an engine thread, on the
// test clock, with the SQL-layer trace captured and the fake engine fresh.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xtrace.h"

namespace bridge_test {

inline std::string traced;
inline alTime now{10, 900};
inline int clock_reads = 0;
inline int64_t dump_cost_ms = 0;  // the clock moves this much per trace line

inline void testClock(alTime* out) {
  clock_reads++;
  *out = now;
}
inline void advance(int64_t ms) {
  int64_t t = now.sec * 1000 + now.msec + ms;
  now = {t / 1000, t % 1000};
}

// Calls a wrapper with every argument value-initialised.
template <class R, class... A>
int64_t callZero(R (*fn)(envblock*, A...), envblock* env) {
  return static_cast<int64_t>(fn(env, A{}...));
}

struct Wrapper {
  const char* name;
  int64_t (*call)(envblock*);
};
// A member table's wrappers by row, called with zero arguments.
#define WRAPPER_ROW(name, ...) {#name, [](envblock* e) { return callZero(&al_##name, e); }},

struct Raised {
  bool raised = false;
  int64_t code = 0;
  std::string text;
};

class Bridge : public RequestTest {
 protected:
  static constexpr int kConn = 5;
  void SetUp() override {
    RequestTest::SetUp();
    fakeReset();
    col_setdbcnum(kConn);
    fakeReset();
    user_.pstDiag = &diag_;
    env_.xactive = &user_;
    env_.pstThisThread = &thread_;
    traced.clear();
    now = {10, 900};
    clock_reads = 0;
    dump_cost_ms = 0;
    alSetClock(testClock);
    XTraceEngineHooks h{[](const char* t) {
                          traced += t;
                          advance(dump_cost_ms);
                        },
                        [](const char*) {}, [](int fd) { return fd; }};
    XTraceSetEngineHooks(&h);
    level(0);
  }
  void TearDown() override {
    xSuppressTrace = 0;
    PCI_Enabled = 0;
    xTraceLevel = 0;
    XTraceReset();
    XTraceSetEngineHooks(nullptr);
    alSetClock(nullptr);
    fakeReset();
    RequestTest::TearDown();
  }
  // Trace bits of the bridge; the routing bit sends the text to the capture.
  void level(int64_t bits) {
    xTraceLevel = bits | XTRC_ENGINE_ROUTE;
    XTraceReset();
    x_bTraceInitialized = true;
    x_TraceInfo.lTraceLevel = xTraceLevel;
    traced.clear();
  }
  template <class F>
  Raised run(F&& f) {
    Raised r;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { f(); },
        [&](excStatus_t& s) {
          auto* e = reinterpret_cast<struct excERROR*>(s.peType);
          r = Raised{true, e->error, e->head.acMessage};
          s.peType = nullptr;
        },
        [](excStatus_t&) {});
    return r;
  }
  // The CPU and block figures of result lines are real: masked.
  // "(EEE:UUU:SSS) (I:O)" becomes "(EEE:u:s) (i:o)".
  static std::string masked(const std::string& s) {
    std::string out;
    size_t pos = 0;
    for (;;) {
      size_t open = s.find(" (", pos);
      size_t colon = open == std::string::npos ? open : s.find(':', open);
      size_t close = open == std::string::npos ? open : s.find(") (", open);
      size_t end = close == std::string::npos ? close : s.find(')', close + 3);
      if (end == std::string::npos || colon > close || s.find('\n', open) < end) {
        out += s.substr(pos);
        return out;
      }
      out += s.substr(pos, colon - pos) + ":u:s) (i:o)";
      pos = end + 1;
    }
  }
  diagHeader diag_{};
  userctrl user_{};
  ThreadInfo thread_;
};

}  // namespace bridge_test
