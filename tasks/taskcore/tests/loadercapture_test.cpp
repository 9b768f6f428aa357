// The loader's output into the run log: blocks forwarded at once, the line
// limit with its notice, zero bytes, and a real child read on the reader
// thread.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tasks/taskcore/tests/host/taskhost.h"

namespace {

// The run's log as the capture sees it: every text with the thread that
// sent it.
class RecordingLog final : public CTaskLog {
 public:
  RecordingLog() : CTaskLog(m_host, nullptr) {}
  // Keeps the text instead of passing it on. One call adds one entry to both vectors, so equal
  // indexes belong together.
  bool AddString(const CString& text) override {
    std::lock_guard<std::mutex> g(m_mutex);
    texts.push_back(text.str());
    threads.push_back(std::this_thread::get_id());
    return true;
  }
  // Public and read without the lock, so look at them once no thread is sending.
  std::vector<std::string> texts;
  std::vector<std::thread::id> threads;

 private:
  CHostSink m_host;
  std::mutex m_mutex;
};

class Capture final : public CCORVLOADRedirectSTDOUT {
 public:
  // RedirectedStream takes a buffer it may write to, so the block is copied and the case table
  // stays unchanged.
  bool Block(const std::string& s) {
    std::string copy = s;
    return RedirectedStream(reinterpret_cast<BYTE*>(copy.data()), static_cast<int>(copy.size()));
  }
};

using Texts = std::vector<std::string>;

TEST(LoaderCaptureTest, BlocksAndLimits) {
  struct Case {
    const char* name;
    int limit;
    Texts blocks;
    Texts sent;  // Done's backspaces included
  };
  // The limit counts line breaks across blocks. With limit 2, "1\n2" passes with one break and
  // "x\n3" is cut after the second; the notice and two blanks follow. A later block sends an empty
  // text, and Done sends two backspaces. -1 means no limit, while -5 behaves like 0.
  const Case cases[] = {
      {"no limit", -1, {"a\nb", "c", "", "d\n"}, {"a\nb", "c", "", "d\n"}},
      {"zero byte", -1, {std::string("ab\0cd\n", 6)}, {"ab\x01" "cd\n"}},
      {"limit 2, three lines", 2, {"1\n2\n3\n", "4\n"}, {"1\n2\n", "N", "  ", "", "\b\b"}},
      {"limit 2, two lines", 2, {"1\n2\n", "3\n"}, {"1\n2\n", "N", "  ", "", "\b\b"}},
      {"limit 2, split line", 2, {"1\n2", "x\n3", "4"}, {"1\n2", "x\n", "N", "  ", "", "\b\b"}},
      {"limit 0", 0, {"1\n", "2\n"}, {"N", "  ", "", "\b\b"}},
      {"limit -5", -5, {"1\n"}, {"N", "  ", "\b\b"}},
      {"limit not reached", 3, {"1\n2\n"}, {"1\n2\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLog log;
    Capture cap;
    cap.m_pSink = &log;
    cap.m_strLimitNotice = CString("N");
    cap.SetLimit(c.limit);
    cap.ResetCounter();
    for (const std::string& p : c.blocks) EXPECT_TRUE(cap.Block(p));
    EXPECT_TRUE(cap.Done());
    EXPECT_EQ(log.texts, c.sent);
  }
}

TEST(LoaderCaptureTest, NullSinkAndResetCounter) {
  Capture cap;
  cap.SetLimit(1);
  EXPECT_TRUE(cap.Block("1\n2\n"));
  EXPECT_TRUE(cap.Block("3\n"));
  EXPECT_TRUE(cap.Done());  // nothing to send to

  RecordingLog log;
  cap.m_pSink = &log;
  cap.m_strLimitNotice = CString("N");
  EXPECT_TRUE(cap.Block("x\n"));  // the limit holds until the reset
  // The limit was reached while there was no sink, and the notice is not made up for later.
  EXPECT_EQ(log.texts, (Texts{""}));
  cap.ResetCounter();
  EXPECT_TRUE(cap.Block("y\nz\n"));
  EXPECT_EQ(log.texts, (Texts{"", "y\n", "N", "  "}));
}

TEST(LoaderCaptureTest, ChildOutputReachesTheLogInOrderFromTheReader) {
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "line " + std::to_string(i) + "\n";
  // The tail goes to standard error, which shares the handle with standard output, so its place
  // after the lines is checked too.
  std::string script = "i=0; while [ $i -lt 2000 ]; do echo \"line $i\"; i=$((i+1)); done; printf 'tail\\0end' >&2";
  expected += std::string("tail\x01" "end");
  RecordingLog log;
  CCORVLOADRedirectSTDOUT cap;
  cap.m_pSink = &log;
  cap.ResetCounter();
  ASSERT_TRUE(cap.Init());
  CChildProcess child;
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", script.c_str()}, -1, cap.GetSTDOUTHandle(), cap.GetSTDOUTHandle()));
  // The child has its own copy by now. A pipe gives its reader no end of file while a copy of the
  // writing end is still open.
  EXPECT_TRUE(cap.CloseHandle());
  ASSERT_TRUE(child.Wait(60000));
  EXPECT_TRUE(cap.Done());
  std::string got;
  // Where one block ends and the next begins depends on timing, so the joined text is compared.
  for (const std::string& t : log.texts) got += t;
  EXPECT_EQ(got, expected);
  ASSERT_FALSE(log.threads.empty());
  for (const std::thread::id& id : log.threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
