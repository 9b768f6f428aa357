/*
 * Checks that a child program's output arrives complete and in order through a redirecting object,
 * and that the pipe's descriptors are released afterwards. Most tests use one helper, which opens
 * the pipe, starts the child on its write end, closes the parent's copy, waits for the child and
 * then finishes the reader. That order matters, because the reader sees the end of the stream once
 * no process holds the write end any more. A collecting subclass keeps each block and can refuse
 * further ones.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mfc/standard/tests/recording.h"

namespace {

// Keeps every block; answers false once it has `stopAfter` blocks.
class Collect final : public CRedirectSTDOUT {
 public:
  std::vector<int> sizes;
  std::string data;
  size_t stopAfter = SIZE_MAX;

 protected:
  bool RedirectedStream(BYTE* bytes, int length) override {
    sizes.push_back(length);
    data.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    return sizes.size() < stopAfter;
  }
};

// Runs the program with its output captured, in the expected order.
void Capture(Collect& c, const std::vector<CString>& argv, bool closeHandle = true) {
  ASSERT_TRUE(c.Init());
  CChildProcess child;
  ASSERT_TRUE(child.Start(argv, -1, c.GetSTDOUTHandle(), c.GetSTDOUTHandle()));
  if (closeHandle) {
    // While the parent keeps its own write end open, the pipe never reports its end, even after
    // the child has exited.
    EXPECT_TRUE(c.CloseHandle());
  }
  ASSERT_TRUE(child.Wait(60000)) << "the child blocked on its output";
  EXPECT_TRUE(c.Done());
}

// The count includes the directory entries and the descriptor opened for the listing itself. They
// are the same on every call, so comparing two counts remains exact.
int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

TEST(CaptureTest, BlocksArriveInOrderAndWhole) {
  std::string content;
  for (int i = 0; content.size() < 5000; ++i) content += std::to_string(i) + ',';
  content.resize(5000);
  CString name = MakeTempFileName("cap");
  std::ofstream(name.GetString(), std::ios::binary) << content;
  Collect c;
  Capture(c, {"cat", name});
  ::unlink(name);
  EXPECT_EQ(c.data, content);
  int sum = 0;
  for (int s : c.sizes) {
    EXPECT_GT(s, 0);
    EXPECT_LE(s, 2048);
    sum += s;
  }
  EXPECT_EQ(sum, 5000);
  EXPECT_GE(c.sizes.size(), 3u);

  Collect silent;
  Capture(silent, {"true"});
  EXPECT_TRUE(silent.sizes.empty());

  Collect open;
  Capture(open, {"printf", "a\\nlast"});
  EXPECT_EQ(open.data, "a\nlast");

  Collect both;
  Capture(both, {"/bin/sh", "-c", "echo out; echo err >&2"});
  EXPECT_EQ(both.data, "out\nerr\n");
}

TEST(CaptureTest, StreamThatStopsStillLetsTheChildEnd) {
  Collect c;
  c.stopAfter = 1;
  // One megabyte is more than a pipe normally buffers, so the child can finish only if the reader
  // keeps draining after the refusal.
  Capture(c, {"head", "-c", "1048576", "/dev/zero"});
  EXPECT_EQ(c.sizes.size(), 1u);
}

TEST(CaptureTest, DoneReturnsWithoutCloseHandle) {
  Collect c;
  Capture(c, {"printf", "x"}, false);
  // The reader never saw the end: woken after the grace period.
  EXPECT_TRUE(c.GetReader()->IsProcessOver());
  EXPECT_LE(c.data.size(), 1u);
  EXPECT_GE(c.GetSTDOUTHandle(), 0);
}

TEST(CaptureTest, ChildOfAnotherThreadDoesNotHoldThePipe) {
  Collect c;
  ASSERT_TRUE(c.Init());
  CChildProcess other;
  // This child is started while the pipe is open and sleeps on. Had it inherited the write end,
  // the wait for the reader below would last until it ended.
  std::thread([&] { ASSERT_TRUE(other.Start({"sleep", "30"}, -1, -1, -1)); }).join();
  CChildProcess child;
  ASSERT_TRUE(child.Start({"printf", "done"}, -1, c.GetSTDOUTHandle(), c.GetSTDOUTHandle()));
  c.CloseHandle();
  ASSERT_TRUE(child.Wait(INFINITE));
  // The reader ends with the first child, not with the second.
  c.GetReader()->WaitProcessFinish(INFINITE);
  EXPECT_TRUE(other.IsRunning());
  EXPECT_TRUE(c.Done());
  EXPECT_EQ(c.data, "done");
  other.Terminate();
}

TEST(CaptureTest, NoDescriptorIsLeft) {
  int before = OpenDescriptors();
  for (int i = 0; i < 200; ++i) {
    Collect c;
    Capture(c, {"true"});
  }
  // Destroyed without Done or a child: still everything closed.
  for (int i = 0; i < 5; ++i) {
    Collect c;
    ASSERT_TRUE(c.Init());
    EXPECT_FALSE(c.Init());
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
