/*
 * Exercises the error manager: how codes map to classes, what a stored unit keeps, how the first
 * fatal and the worst error are found, what reaches the log, and what happens past the end of the
 * table or under many threads. A lower class number means a more severe error. The fixture creates
 * a manager that logs to a temporary file and destroys it after the test. CreateErrorManager also
 * installs the manager as the global one, so the free functions such as RegisterError and
 * CheckAlloc work on the same object as m.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loader/columnload/engine.h"

using namespace loader;

namespace {

std::string Contents(FILE* f) {
  // The manager writes through this same FILE, so its buffered output is flushed before the
  // position goes back to the start.
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// A fresh global manager per case; tracing off unless a case opens it.
struct ErrMgr : ::testing::Test {
  void SetUp() override {
    CLoaderLog::Instance().Open("", 0);
    log = tmpfile();
    ASSERT_NE(log, nullptr);
    m = CreateErrorManager(log);
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override {
    // The manager was given this FILE to write to, so it goes before the file is closed.
    DestroyErrorManager();
    fclose(log);
    CLoaderLog::Instance().ResetForTests();
  }
  std::string FirstFatalText() {
    // The buffer is not initialised, so GetFirstFatal must write a terminator even when nothing is
    // fatal. The empty and nonfatal cases below rely on that.
    char text[128];
    m->GetFirstFatal(text, sizeof text);
    return text;
  }
  FILE* log = nullptr;
  CErrorManager* m = nullptr;
};

// Codes without a class of their own fall into 126, the least severe, including 0, negative
// numbers and both ends of the int32 range.
TEST_F(ErrMgr, ClassTable) {
  struct Row {
    int32_t code, Class;
  } rows[] = {{8, 1},   {12, 1},  {13, 1},  {102, 1}, {107, 1}, {110, 1}, {114, 1}, {118, 1},  {119, 1},
              {120, 1}, {70, 2},  {16, 3},  {49, 4},  {83, 4},  {96, 4},  {28, 5},  {29, 5},   {75, 5},
              {85, 5},  {98, 5},  {50, 6},  {84, 6},  {97, 6},  {48, 7},  {82, 7},  {95, 7},   {88, 8},
              {89, 8},  {15, 9},  {18, 10}, {11, 11}, {45, 12}, {101, 13}, {-1, 126}, {72, 126}, {0, 126},
              {1, 126}, {121, 126}, {1000, 126}, {INT32_MIN, 126}, {INT32_MAX, 126}};
  for (const Row& r : rows) EXPECT_EQ(CErrorManager::ClassOf(r.code), r.Class) << r.code;
}

TEST_F(ErrMgr, UnitsKeepTheirFieldsAndCutTheText) {
  for (size_t len : {0, 1, 127, 128, 300}) {
    std::string text(len, 'a');
    // The final z marks where the cut falls. At length 127 it is still stored, at 128 it is the
    // one character lost, because a unit's text holds 127 characters and a terminator.
    if (len) text[len - 1] = 'z';
    EXPECT_EQ(m->RegisterError(13, 28, 4, text.c_str()), 13);
    const ERROR_UNIT* u = m->Unit(m->GetCount() - 1);
    EXPECT_EQ(std::string(u->text), text.substr(0, 127)) << len;
    EXPECT_EQ(u->code, 13);
    EXPECT_EQ(u->Class, 1);
    EXPECT_EQ(u->thread, 4);
    EXPECT_EQ(u->err, 28);
  }
  EXPECT_EQ(m->RegisterError(8, 0, 0, nullptr), 8);
  // The five lengths above took units 0 to 4, so the null text is in unit 5, stored as an empty
  // string. Unit 6 is unused and shows the initial values.
  EXPECT_STREQ(m->Unit(5)->text, "");
  EXPECT_EQ(m->GetCount(), 6);
  const ERROR_UNIT* free = m->Unit(6);
  EXPECT_EQ(free->Class, 126);
  EXPECT_EQ(free->thread, -1);
}

TEST_F(ErrMgr, FirstFatalAndWorst) {
  // Only classes 1 and 2 are fatal, and the first fatal is the earliest registered, so 70 then 102
  // gives 70. The worst error is the one of the lowest class, here 102, and a tie goes to the
  // earlier one. Class 126 counts for neither, so 72, -1, 0 gives 0 twice.
  struct Case {
    std::vector<int32_t> codes;
    int32_t fatal, worst;
    const char* fatalText;
  } cases[] = {
      {{}, 0, 0, ""},
      {{102, 70}, 102, 102, "e0"},
      {{70, 102}, 70, 102, "e0"},
      {{-1}, 0, 0, ""},
      {{72, -1, 0}, 0, 0, ""},
      {{72, 16, 49}, 0, 16, ""},
      {{101, 45, 101}, 0, 45, ""},
      {{16, 12, 8, 70}, 12, 12, "e1"},  // first of the lowest class
      {{29, 98, 28}, 0, 29, ""},
  };
  for (const Case& c : cases) {
    // Each case needs an empty manager, and m must take the new pointer.
    m = CreateErrorManager(log);
    for (size_t i = 0; i < c.codes.size(); i++)
      m->RegisterError(c.codes[i], 0, 1, ("e" + std::to_string(i)).c_str());
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    EXPECT_EQ(m->GetFirstFatal(nullptr, 0), c.fatal);
    EXPECT_EQ(FirstFatalText(), c.fatalText);
    EXPECT_EQ(m->GetWorstError(), c.worst);
    EXPECT_EQ(m->GetCount(), static_cast<int32_t>(c.codes.size()));
  }
  // The text out is cut to its size.
  m->RegisterError(8, 0, 1, "abcdef");
  // Four bytes hold three characters and the terminator. The manager is still the one from the
  // last case, which has no fatal error, so code 8 is its first.
  char small[4] = "xyz";
  EXPECT_EQ(m->GetFirstFatal(small, sizeof small), 8);
  EXPECT_STREQ(small, "abc");
}

TEST_F(ErrMgr, OnlyMinusOneFromThreadZeroReachesTheLog) {
  // The log gets all 300 characters although a unit keeps just 127. Registered text has a newline
  // added, while Log writes only what its format says and adds no unit.
  std::string longText(300, 'L');
  m->RegisterError(-1, 0, 0, "to the log");
  m->RegisterError(-1, 0, 1, "thread 1");
  m->RegisterError(102, 0, 0, "code 102");
  m->RegisterError(-1, 0, 0, longText.c_str());
  m->Log("n=%d %s\n", 7, "x");
  EXPECT_EQ(Contents(log), "to the log\n" + longText + "\nn=7 x\n");
  EXPECT_EQ(m->GetCount(), 4);

  m = CreateErrorManager(log);
  m->RegisterError(-1, 0, 0, "again");
  EXPECT_EQ(m->GetFirstFatal(nullptr, 0), 0);
  EXPECT_EQ(m->GetWorstError(), 0);

  // No log file: nothing is written anywhere, the unit is kept.
  m = CreateErrorManager(nullptr);
  EXPECT_EQ(m->RegisterError(-1, 0, 0, "nowhere"), -1);
  m->Log("nothing");
  EXPECT_EQ(m->GetCount(), 1);
}

TEST_F(ErrMgr, GlobalManagerAndChecks) {
  EXPECT_EQ(GetErrorManager(), m);
  EXPECT_EQ(RegisterError(114, 5, 2, "through the global"), 114);
  EXPECT_EQ(m->GetWorstError(), 114);

  int object = 0;
  EXPECT_EQ(CheckAlloc(&object, "Op", 10), 0);
  EXPECT_EQ(CheckCreate(&object, "Op", "CClass"), 0);
  EXPECT_EQ(m->GetCount(), 1);
  // errno is set by hand because the check stores its current value in the unit. It is set again
  // before the next check, as calls in between may change it.
  errno = 12;
  EXPECT_EQ(CheckAlloc(nullptr, "CSome::Init", 4096), 8);
  EXPECT_STREQ(m->Unit(1)->text, "CSome::Init - Failed to allocate - 4096 Bytes\n");
  EXPECT_EQ(m->Unit(1)->err, 12);
  EXPECT_EQ(m->Unit(1)->thread, 0);
  errno = 12;
  EXPECT_EQ(CheckCreate(nullptr, "CSome::Make", "CThing"), 8);
  EXPECT_STREQ(m->Unit(2)->text, "CSome::Make - Failed to create an Object of Class - CThing\n");
  EXPECT_EQ(m->Unit(2)->err, 12);

  ::testing::internal::CaptureStdout();
  // The result is true for a usable pointer. On null the message goes to stdout and no manager is
  // involved.
  EXPECT_TRUE(PrintAllocFailure(&object, "P", 1));
  EXPECT_FALSE(PrintAllocFailure(nullptr, "CPrint::Init", 64));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "CPrint::Init - Failed to allocate - 64 Bytes\n");

  DestroyErrorManager();
  EXPECT_EQ(GetErrorManager(), nullptr);
  // Without a manager the code is not passed back and -1 is returned, yet CheckAlloc still returns
  // 8, so its callers notice the failed allocation.
  EXPECT_EQ(RegisterError(8, 0, 0, "kept nowhere"), -1);
  EXPECT_EQ(CheckAlloc(nullptr, "X", 1), 8);
  DestroyErrorManager();  // a second time is harmless
  m = CreateErrorManager(log);
  EXPECT_EQ(m->GetCount(), 0);
}

// Past the table the last unit keeps the most severe registration, so a
// late fatal error is still found and the count stays true.
TEST_F(ErrMgr, RegistrationsBeyondTheTable) {
  // The tail competes for the last unit by class. In the second case 72 (class 126) takes it, 70
  // (class 2) replaces it and 29 (class 5) does not.
  struct Case {
    std::vector<int32_t> tail;  // after 1023 registrations of code 16
    int32_t lastCode;
    const char* lastText;
    int32_t fatal, worst;
  } cases[] = {
      {{72}, 72, "t0", 0, 16},
      {{72, 70, 29}, 70, "t1", 70, 70},
      {{72, 70, 102, 8, 12}, 102, "t2", 102, 102},  // a tie keeps the earlier
      {{49, 101, -1}, 49, "t0", 0, 16},
  };
  for (const Case& c : cases) {
    m = CreateErrorManager(log);
    for (int32_t i = 0; i < MAX_ERRORS_FOR_SESSION - 1; i++) m->RegisterError(16, 0, 1, "head");
    for (size_t i = 0; i < c.tail.size(); i++) m->RegisterError(c.tail[i], 0, 1, ("t" + std::to_string(i)).c_str());
    SCOPED_TRACE(::testing::PrintToString(c.tail));
    // The count runs past the table: 1023 and a tail of five give 1028, so it cannot serve as a
    // bound for Unit().
    EXPECT_EQ(m->GetCount(), MAX_ERRORS_FOR_SESSION - 1 + static_cast<int32_t>(c.tail.size()));
    EXPECT_EQ(m->Unit(MAX_ERRORS_FOR_SESSION - 1)->code, c.lastCode);
    EXPECT_STREQ(m->Unit(MAX_ERRORS_FOR_SESSION - 1)->text, c.lastText);
    EXPECT_EQ(m->Unit(MAX_ERRORS_FOR_SESSION - 2)->code, 16);
    EXPECT_EQ(m->GetFirstFatal(nullptr, 0), c.fatal);
    EXPECT_EQ(m->GetWorstError(), c.worst);
  }
}

TEST_F(ErrMgr, RegistrationIsTracedAtFine) {
  // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
  char dir[] = "/tmp/errmgr_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/trace.txt";
  for (int32_t level : {10, 20}) {
    CLoaderLog::Instance().ResetForTests();
    CLoaderLog::Instance().Open(path.c_str(), level);
    m->RegisterError(8, 12, 3, "x");
  }
  CLoaderLog::Instance().ResetForTests();
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  const std::string line = "|CErrorManager::RegisterError( nCorErrCode=8, nErrno=12, nThread=3 )|";
  size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(line, at + 1), std::string::npos);  // not at level 10
  EXPECT_NE(text.find("|FINE   |"), std::string::npos);
  unlink(path.c_str());
  rmdir(dir);
}

// Eight threads register while another keeps asking; every registration
// lands in its own unit.
TEST_F(ErrMgr, RegistrationsFromEightThreads) {
  // 8 times 120 is 960 registrations, fewer than the table holds, so none has to share the last
  // unit.
  constexpr int32_t kThreads = 8, kEach = 120;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    int32_t seen = 0;
    while (!done.load()) {
      int32_t n = m->GetCount();
      EXPECT_GE(n, seen);
      seen = n;
      int32_t worst = m->GetWorstError();
      // Code 72 is of class 126 and is never the worst, which leaves 0 before the first 16, then
      // 16 or 70.
      EXPECT_TRUE(worst == 0 || worst == 16 || worst == 70) << worst;
      m->GetFirstFatal(nullptr, 0);
    }
  });
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < kEach; i++) {
        char text[32];
        snprintf(text, sizeof text, "t%d n%d", t, i);
        // Exactly one registration is fatal, so the first fatal text must be t5 n77 whatever order
        // the threads run in.
        int32_t code = t == 5 && i == 77 ? 70 : (i % 2 ? 16 : 72);
        EXPECT_EQ(RegisterError(code, i, t, text), code);
      }
    });
  for (std::thread& t : threads) t.join();
  done = true;
  reader.join();
  ASSERT_EQ(m->GetCount(), kThreads * kEach);
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kEach));
  for (int32_t i = 0; i < kThreads * kEach; i++) {
    const ERROR_UNIT* u = m->Unit(i);
    // These are assertions that stop the test, because both values index seen below. With 960
    // units and no pair seen twice, every registration has been found once.
    ASSERT_GE(u->thread, 0);
    ASSERT_LT(u->thread, kThreads);
    ASSERT_GE(u->err, 0);
    ASSERT_LT(u->err, kEach);
    EXPECT_FALSE(seen[u->thread][u->err]);
    seen[u->thread][u->err] = true;
    EXPECT_EQ(u->text, "t" + std::to_string(u->thread) + " n" + std::to_string(u->err));
  }
  EXPECT_EQ(m->GetFirstFatal(nullptr, 0), 70);
  EXPECT_EQ(FirstFatalText(), "t5 n77");
  EXPECT_EQ(m->GetWorstError(), 70);
}

}  // namespace
