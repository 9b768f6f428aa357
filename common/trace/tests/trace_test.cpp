// The trace library: line format and filtering, start and close, settings
// from corvane.ini, rolling files and concurrent writers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "engine/tst/harness/harness.h"
#include "common/trace/tests/capture.h"

std::mutex Capture::mu;
std::vector<std::string> Capture::lines;
int Capture::fail_after = -1;

namespace {

// Digits where the pattern has "9", the pattern's character elsewhere.
bool shaped(const std::string& s, const char* pattern) {
  size_t n = strlen(pattern);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (pattern[i] == '9' ? !isdigit((unsigned char)s[i]) : s[i] != pattern[i]) return false;
  return true;
}

class Trace : public ::testing::Test {
 protected:
  void SetUp() override { harness_setenv(("SUPPORT:" + dir_.path()).c_str()); }
  void TearDown() override {
    WdbTraceClose();
    // A stopped trace still holds its file and lock until the next start.
    TraceStartInfo info{};
    info.lVersion = 1;
    if (WdbTraceInit(&info) == WDBTRACE_STARTED) WdbTraceClose();
    harness_setenv(nullptr);
  }
  void ini(const std::string& text) { std::ofstream(dir_.file("corvane.ini")) << "[Trace]\n" << text; }
  TraceStartInfo file_info(const std::string& name, uint64_t mask = ~0ULL) {
    TraceStartInfo info{};
    info.lVersion = 1;
    info.ulTraceLevelsToFile = mask;
    snprintf(info.szFileName, sizeof info.szFileName, "%s", name.c_str());
    return info;
  }
  TempDir dir_;
};

TEST_F(Trace, LineFormatTagsAndFilter) {
  ASSERT_EQ(start_captured(), WDBTRACE_STARTED);
  struct Case {
    uint64_t overall, type;
    const char *sub, *where;
    const char* want;  // nullptr: no line
  } cases[] = {
      {~0ULL, ~0ULL, "CommsX", "TCP__X", "/CommsX/TCP__X msg"},
      {~0ULL, 0x80000000, "S", nullptr, "/S/DUMP msg"},
      {~0ULL, 0x20, "S", "", "/S/USER msg"},
      {~0ULL, 0x6, nullptr, nullptr, "/WDB Trace/WARN msg"},
      {~0ULL, 0x10, "", "P", "/WDB Trace/P msg"},
      {~0ULL, 0x8, "100%s", "%d%n", "/100%s/%d%n msg"},
      {0x1, 0x2, "S", "P", nullptr},
      {~0ULL, 0x100000000ULL, "S", "P", nullptr},
      {0x100000000ULL, ~0ULL, "S", "P", nullptr},
  };
  for (const Case& c : cases) {
    Capture::lines.clear();
    WdbTrace(c.overall, c.type, c.sub, c.where, "%s", "msg");
    if (!c.want) {
      EXPECT_TRUE(Capture::lines.empty()) << c.type;
      continue;
    }
    ASSERT_EQ(Capture::lines.size(), 1u);
    EXPECT_TRUE(shaped(Capture::lines[0], "99:99:99.999/"));
    EXPECT_EQ(Capture::untimed()[0], c.want);
  }
  Capture::lines.clear();
  WdbTrace(~0ULL, 1, "S", "P", "%s", std::string(400, 'x').c_str());
  EXPECT_EQ(Capture::lines.at(0).size(), 255u);
}

TEST_F(Trace, StartAndCloseCodes) {
  EXPECT_EQ(WdbTraceClose(), WDBTRACE_NOTACTIVE);
  TraceStartInfo info{};
  info.lVersion = 2;
  EXPECT_EQ(WdbTraceInit(&info), WDBTRACE_VERSION);
  ASSERT_EQ(start_captured(WDBTRACE_INFO), WDBTRACE_STARTED);
  EXPECT_EQ(Capture::untimed().at(0), "/TraceX/InitXX Trace started");
  EXPECT_EQ(start_captured(), WDBTRACE_ACTIVE);
  EXPECT_EQ(WdbTraceClose(), WDBTRACE_CLOSED);
  EXPECT_EQ(WdbTraceClose(), WDBTRACE_NOTACTIVE);

  // "Trace started" reaches the file only when its mask holds INFO.
  for (uint64_t mask : {WDBTRACE_INFO, WDBTRACE_ERRS}) {
    std::string f = dir_.file("t.trc");
    TraceStartInfo fi = file_info(f, mask);
    ASSERT_EQ(WdbTraceInit(&fi), WDBTRACE_STARTED);
    ASSERT_EQ(WdbTraceClose(), WDBTRACE_CLOSED);
    EXPECT_EQ(count_of(read_file(f), "Trace started"), mask == WDBTRACE_INFO ? 1u : 0u);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // A file mask of 0 opens no file, even with a name.
  TraceStartInfo none = file_info(dir_.file("none.trc"), 0);
  ASSERT_EQ(WdbTraceInit(&none), WDBTRACE_STARTED);
  EXPECT_EQ(WdbTraceClose(), WDBTRACE_CLOSED);
  EXPECT_NE(access(dir_.file("none.trc").c_str(), F_OK), 0);
  // A file that cannot be opened fails the start.
  TraceStartInfo bad = file_info(dir_.file("missing/x.trc"));
  EXPECT_EQ(WdbTraceInit(&bad), WDBTRACE_NOSTART);
  EXPECT_EQ(WdbTraceClose(), WDBTRACE_NOTACTIVE);
}

TEST_F(Trace, FailingAlternateOutputStopsTheTrace) {
  ASSERT_EQ(start_captured(), WDBTRACE_STARTED);
  Capture::fail_after = 2;
  for (int i = 0; i < 5; i++) WdbTrace(~0ULL, 1, "S", "P", "line %d", i);
  EXPECT_EQ(Capture::lines.size(), 2u);  // "Trace started" and line 0
  EXPECT_EQ(g_hTraceHandle.ulFlags & WDBTRACE_F_STOPPED, WDBTRACE_F_STOPPED);
  EXPECT_EQ(WdbTraceClose(), WDBTRACE_NOTACTIVE);
  ASSERT_EQ(start_captured(), WDBTRACE_STARTED);
  WdbTrace(~0ULL, 1, "S", "P", "again");
  EXPECT_EQ(Capture::untimed().back(), "/S/P again");
  EXPECT_EQ(WdbTraceClose(), WDBTRACE_CLOSED);
}

TEST_F(Trace, SettingsFromCorvaneIni) {
  struct Case {
    std::string ini;
    int64_t maxSize, numFiles, flush;
    std::string file;
  } cases[] = {
      {"MaxFileSize=100\nNumFiles=1\nFlush=1\nFileName=" + dir_.file("a.trc") + "\n", 2560, 1, 1, "a.trc"},
      {"FileName=" + dir_.file("b.trc") + "\nFlush=2\n", 2147483647, 0, 0, "b.trc"},
      {"MaxFileSize=12345678901\nNumFiles=4\nFileName=" + dir_.file("c.trc") + "\n", 2147483647, 4, 0, "c.trc"},
  };
  for (const Case& c : cases) {
    ini(c.ini);
    TraceStartInfo info = file_info("");
    info.cFlush = info.cAppend = -1;
    info.sNumFiles = info.lMaxFileSize = -1;
    ASSERT_EQ(WdbTraceInit(&info), WDBTRACE_STARTED) << c.ini;
    EXPECT_EQ(g_hTraceHandle.lMaxFileSize, c.maxSize) << c.ini;
    EXPECT_EQ(g_hTraceHandle.sNumFiles, c.numFiles) << c.ini;
    EXPECT_EQ(g_hTraceHandle.cFlush, c.flush) << c.ini;
    EXPECT_EQ(std::string(g_hTraceHandle.szFileName), dir_.file(c.file));
    WdbTraceClose();
  }
  // CORVANE overrides an item of the file.
  harness_setenv(("SUPPORT:" + dir_.path() + " NumFiles:7").c_str());
  TraceStartInfo over = file_info("");
  over.sNumFiles = -1;
  ASSERT_EQ(WdbTraceInit(&over), WDBTRACE_STARTED);
  EXPECT_EQ(g_hTraceHandle.sNumFiles, 7);
  WdbTraceClose();
  harness_setenv(("SUPPORT:" + dir_.path()).c_str());
  // Append keeps the file, otherwise it starts empty.
  for (const char* append : {"1", "0"}) {
    std::ofstream(dir_.file("d.trc")) << "old line\n";
    ini(std::string("Append=") + append + "\nFileName=" + dir_.file("d.trc") + "\n");
    TraceStartInfo info = file_info("");
    info.cAppend = -1;
    ASSERT_EQ(WdbTraceInit(&info), WDBTRACE_STARTED);
    WdbTraceClose();
    EXPECT_EQ(count_of(read_file(dir_.file("d.trc")), "old line"), append[0] == '1' ? 1u : 0u);
  }
  // The default name, in the working folder.
  ini("");
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  TraceStartInfo info = file_info("");
  EXPECT_EQ(WdbTraceInit(&info), WDBTRACE_STARTED);
  WdbTraceClose();
  EXPECT_EQ(access("output.trc", F_OK), 0);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Trace, RollingFiles) {
  struct Name {
    const char* base;
    int64_t k;
    const char* want;
    int64_t numFiles;  // after the call, from 1000
  } names[] = {
      {"output.trc", 0, "output.trc", 1000}, {"output.trc", 1, "output.trd", 1000},
      {"output.trc", 2, "output.tre", 1000}, {"trace9", 1, "trace0", 1000},
      {"trace9", 2, "trace1", 1000},         {"ab", 27, "bc", 1000},
      {"x", 30, "x", 26},                    {"a.9", 12, "a.9", 10},
  };
  for (const Name& n : names) {
    char out[WDBTRACE_NAME_MAX];
    int64_t num = 1000;
    ComputeNextFileName(n.base, n.k, out, &num);
    EXPECT_STREQ(out, n.want) << n.base << " " << n.k;
    EXPECT_EQ(num, n.numFiles);
  }
  std::string base = dir_.file("output.trc");
  TraceStartInfo info = file_info(base);
  info.sNumFiles = 3;
  info.lMaxFileSize = 100;  // raised to 2560
  ASSERT_EQ(WdbTraceInit(&info), WDBTRACE_STARTED);
  std::string line(99, 'y');
  // 2560 bytes hold 20 lines of 128 bytes; 70 lines pass through all three
  // files and back to the first, which starts empty.
  for (int i = 0; i < 70; i++) WdbTrace(~0ULL, 1, "S", "P", "%03d %s", i, line.c_str());
  WdbTraceClose();
  for (const char* f : {"output.trc", "output.trd", "output.tre"}) {
    std::string text = read_file(dir_.file(f));
    EXPECT_GT(text.size(), 0u) << f;
    EXPECT_LE(text.size(), 2560u + 128u) << f;
  }
  std::string first = read_file(base);
  EXPECT_EQ(count_of(first, " 000 "), 0u);
  EXPECT_EQ(count_of(first, " 069 "), 1u);

  // A roll that cannot open its file keeps writing to the current one.
  mkdir(dir_.file("r.trd").c_str(), 0700);
  info = file_info(dir_.file("r.trc"));
  info.sNumFiles = 3;
  info.lMaxFileSize = 2560;
  ASSERT_EQ(WdbTraceInit(&info), WDBTRACE_STARTED);
  for (int i = 0; i < 40; i++) WdbTrace(~0ULL, 1, "S", "P", "%03d %s", i, line.c_str());
  EXPECT_EQ(g_hTraceHandle.sNumFiles, 0);
  WdbTraceClose();
  EXPECT_EQ(count_of(read_file(dir_.file("r.trc")), "yyy\n"), 40u);
}

TEST_F(Trace, ConcurrentLinesStayWhole) {
  std::string f = dir_.file("mt.trc");
  TraceStartInfo info = file_info(f);
  ASSERT_EQ(WdbTraceInit(&info), WDBTRACE_STARTED);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([t] {
      for (int i = 0; i < 1000; i++) WdbTrace(~0ULL, 1, "Thr", "Loop", "thread %d line %04d %s", t, i, "end");
    });
  for (std::thread& t : threads) t.join();
  WdbTraceClose();
  std::ifstream in(f);
  std::string l;
  std::set<std::string> seen;
  int n = 0;
  while (std::getline(in, l)) {
    if (l.find("/Thr/") == std::string::npos) continue;
    int t = -1, i = -1;
    ASSERT_TRUE(shaped(l, "99:99:99.999/Thr/Loop thread ")) << l;
    ASSERT_EQ(sscanf(l.c_str() + 29, "%d line %d", &t, &i), 2) << l;
    char want[64];
    snprintf(want, sizeof want, "/Thr/Loop thread %d line %04d end", t, i);
    ASSERT_EQ(l.substr(12), want);
    seen.insert(l.substr(13));
    n++;
  }
  EXPECT_EQ(n, 8000);
  EXPECT_EQ(seen.size(), 8000u);
}

TEST_F(Trace, PrintfStartsTheTrace) {
  ini("FileName=" + dir_.file("p.trc") + "\n");
  WdbTracePrintf("hello %d\n", 5);
  WdbTracePrintfNoHeading("plain\n");
  EXPECT_EQ(WdbTraceClose(), WDBTRACE_CLOSED);
  std::string text = read_file(dir_.file("p.trc"));
  size_t at = text.find("/TraceX/PrintfX hello 5\nplain\n");
  ASSERT_NE(at, std::string::npos) << text;
  ASSERT_GE(at, 17u);
  EXPECT_TRUE(shaped(text.substr(at - 17), "99/99/99 99:99:99/TraceX")) << text;
}

}  // namespace
