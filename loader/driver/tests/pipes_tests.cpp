/*
 * Runs the loader's pipe calls against real FIFOs, with a thread of the test as the other end. A
 * Windows-style pipe name is mapped to a path in the scratch folder; CreatePipeAndWait or
 * ConnectToPipe opens it into a PipeHandle, ReadPipe or WritePipe moves the bytes, and ClosePipe
 * ends it. While they wait, the opening calls print a countdown to stdout, which the tests
 * capture, and watch a shared flags word for an interrupt.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "loader/driver/driver.h"

namespace pipes_tests {

using namespace loader;

double Seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// FIFOs in a scratch folder named by PIPE_DIR.
class Fifo : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvloadfifoXXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("CORVANE", ("PIPE_DIR: " + dir_).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVANE");
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const char* name) { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(Fifo, PipeNameIsAFifoInThePipeFolder) {
  EXPECT_EQ(PipePath("\\\\.\\pipe\\data"), dir_ + "/data");
  EXPECT_EQ(PipePath("\\\\.\\PIPE\\x.y"), dir_ + "/x.y");
  // Without the variable there is no folder to put in front, and the bare name is left, relative
  // to the current folder.
  unsetenv("CORVANE");
  EXPECT_EQ(PipePath("\\\\.\\pipe\\data"), "data");
}

// The loader makes the FIFO and waits; the producer comes 3 s later.
TEST_F(Fifo, CreatedFifoWaitsForItsWriter) {
  std::atomic<int32_t> flags{0};
  mode_t mode = 0;
  std::thread writer([&] {
    sleep(3);
    struct stat st;
    if (stat(Path("in").c_str(), &st) == 0) mode = st.st_mode;
    // Opening a FIFO for writing blocks until a reader has it open, so this returns only once the
    // loader's end is there.
    int fd = open(Path("in").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "row1\nrow2\n", 10), 10);
    close(fd);
  });
  PipeHandle h;
  testing::internal::CaptureStdout();
  int32_t rc = CreatePipeAndWait(&h, "\\\\.\\pipe\\in", &flags);
  std::string out = testing::internal::GetCapturedStdout();
  // mode is a plain variable set by the thread; the join must come before it is read.
  writer.join();
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(S_ISFIFO(mode));
  EXPECT_EQ(mode & 0777, 0600u);
  // rfind from position 0 compared with 0 tests the start of the text only. The ten backspaces go
  // back over "90 seconds", ten characters, so the countdown rewrites itself in place.
  EXPECT_EQ(out.rfind("\nPipe '\\\\.\\pipe\\in' created, waiting for client connection.\nShutting down in 90 seconds"
                      "\b\b\b\b\b\b\b\b\b\b89 seconds",
                      0),
            0u)
      << out;
  EXPECT_EQ(out.substr(out.size() - 17), "\n\nPipe Connected\n");
  char buf[100];
  EXPECT_EQ(ReadPipe(&h, buf, 100), 10);
  EXPECT_EQ(std::string(buf, 10), "row1\nrow2\n");
  // The writer has closed and its ten bytes are used up, so 0 is the end of the input.
  EXPECT_EQ(ReadPipe(&h, buf, 100), 0);
  ClosePipe(&h);
  EXPECT_FALSE(std::filesystem::exists(Path("in")));  // made by the loader
}

// The producer makes the FIFO; a close after 10 bytes of a 100-byte read
// gives the 10 bytes and then the end of the input.
TEST_F(Fifo, ConnectToTheProducersFifo) {
  std::atomic<int32_t> flags{0};
  std::thread writer([&] {
    // Made in the thread, so ConnectToPipe may start before the FIFO exists and has to wait for it
    // to appear.
    ASSERT_EQ(mkfifo(Path("p").c_str(), 0600), 0);
    int fd = open(Path("p").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    // Keeps the writer open for 0.2 s after its bytes, so the reader can meet a pause before it
    // meets the end.
    usleep(200000);
    close(fd);
  });
  PipeHandle h;
  testing::internal::CaptureStdout();
  int32_t rc = ConnectToPipe(&h, "\\\\.\\pipe\\p", &flags);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(out.rfind("\nTrying to connect to pipe : '\\\\.\\pipe\\p' \nShutting down in 90 seconds", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 17), "\n\nPipe Connected\n");
  char buf[100];
  EXPECT_EQ(ReadPipe(&h, buf, 100), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_EQ(ReadPipe(&h, buf, 100), 0);
  writer.join();
  ClosePipe(&h);
  EXPECT_TRUE(std::filesystem::exists(Path("p")));  // the producer's is kept
}

// Another kind of file of the pipe's name is never used; an interrupt ends
// the wait within a second.
TEST_F(Fifo, RefusalsAndInterrupt) {
  std::ofstream(Path("plain")) << "data";
  std::atomic<int32_t> flags{0};
  PipeHandle h;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CreatePipeAndWait(&h, "\\\\.\\pipe\\plain", &flags), 35);
  double t0 = Seconds();
  EXPECT_EQ(ConnectToPipe(&h, "\\\\.\\pipe\\plain", &flags), 36);
  // A plain file is refused at once, not after the countdown.
  EXPECT_LT(Seconds() - t0, 0.5);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::filesystem::file_size(Path("plain")), 4u);

  for (bool create : {false, true}) {
    // The pass before left kRunInterrupt set, which would end this wait at its start.
    flags = 0;
    std::thread stop([&] {
      usleep(1500000);
      flags.fetch_or(kRunInterrupt);
    });
    testing::internal::CaptureStdout();
    t0 = Seconds();
    int32_t rc = create ? CreatePipeAndWait(&h, "\\\\.\\pipe\\none", &flags)
                        : ConnectToPipe(&h, "\\\\.\\pipe\\none", &flags);
    double waited = Seconds() - t0;
    std::string out = testing::internal::GetCapturedStdout();
    stop.join();
    EXPECT_EQ(rc, create ? 38 : 36);
    // The interrupt comes at 1.5 s and may take a second to be seen, so 2.5 s plus some slack. By
    // then the countdown has shown 89 but not yet 87.
    EXPECT_LT(waited, 2.9);
    EXPECT_NE(out.find("\b\b\b\b\b\b\b\b\b\b89 seconds"), std::string::npos) << out;
    EXPECT_EQ(out.find("87 seconds"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
    // An interrupted create takes its own FIFO away again; a connect never makes one.
    EXPECT_FALSE(std::filesystem::exists(Path("none")));
  }
}

// The export side: the loader writes once a reader is there and drains.
TEST_F(Fifo, WriteSideAndDrain) {
  std::atomic<int32_t> flags{0};
  std::string got;
  std::thread reader([&] {
    usleep(500000);
    int fd = open(Path("out").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(fd);
  });
  PipeHandle h;
  testing::internal::CaptureStdout();
  ASSERT_EQ(CreatePipeAndWait(&h, "\\\\.\\pipe\\out", &flags, kPipeWrite), 0);
  // 3 << 20 is 3145728 bytes, far above the usual 64 KiB a Linux pipe holds, so the write can
  // finish only while the reader is taking bytes out.
  std::string block(3 << 20, 'x');
  EXPECT_EQ(WritePipe(&h, block.data(), static_cast<int64_t>(block.size())), static_cast<int64_t>(block.size()));
  EXPECT_EQ(WaitPipeDrained(&h), 1);
  // Close before the join: the reader's loop ends when read gives 0, which needs the write end
  // closed. The other way round both would wait forever.
  ClosePipe(&h);
  reader.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(got.size(), block.size());
}

// A reader that goes: the write ends short without a signal, the drain
// reports it. (Each drain waits two seconds first: a test of its own.)
TEST_F(Fifo, AReaderThatGoesEndsTheWriteShort) {
  std::atomic<int32_t> flags{0};
  PipeHandle h;
  std::string block(3 << 20, 'x');
  testing::internal::CaptureStdout();
  std::atomic<bool> joined{false};
  std::thread quitter([&] {
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
      // With O_NONBLOCK a read-side open succeeds without a writer. It fails until the FIFO is
      // made below, hence up to 100 tries 20 ms apart, about two seconds.
      fd = open(Path("out2").c_str(), O_RDONLY | O_NONBLOCK);
      if (fd < 0) usleep(20000);
    }
    ASSERT_GE(fd, 0);
    while (!joined) usleep(10000);
    close(fd);
  });
  ASSERT_EQ(mkfifo(Path("out2").c_str(), 0600), 0);
  // EXPECT and not ASSERT: the lines below must run even if this fails, or the quitter would never
  // be released and joined.
  EXPECT_EQ(ConnectToPipe(&h, "\\\\.\\pipe\\out2", &flags, kPipeWrite), 0);
  joined = true;
  // After the join the only reader has surely closed, so the write below meets a pipe without a
  // reader and takes 0 bytes.
  quitter.join();
  EXPECT_EQ(WritePipe(&h, block.data(), static_cast<int64_t>(block.size())), 0);
  EXPECT_EQ(WaitPipeDrained(&h), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(out.size() - 22), "\nClient not connected\n");
  ClosePipe(&h);
  PipeHandle closed;
  // Cleared first, so that EBADF can only come from the write on a handle that was never opened.
  errno = 0;
  EXPECT_EQ(WritePipe(&closed, "x", 1), 0);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace pipes_tests
