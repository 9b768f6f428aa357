// The file I/O layer: buffering and retries against a back end that serves a
// file in pieces, per-thread sharing of readers, write failures, the share
// emulation and the report of unclosed readers at process end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <functional>
#include <thread>

#include "loader/kvfdcl/io/vio.h"
#include "loader/kvfdcl/tests/kvf_test_util.h"

using namespace loader;
using kvftest::Pattern;
using kvftest::ReadWholeFile;
using kvftest::SleepRecorder;
using kvftest::TempDir;

namespace {

// ------------------------------------------------ the back end of the tests
struct ReadCall {
  int64_t position;
  int32_t n;
  // Compared with the caller's own buffer, this address shows whether the bytes went there
  // directly or through the reference's buffer first.
  const void* destination;
  uint32_t thread;
};

// What the piece readers serve: one file's bytes, each call cut to the next
// planned piece size (none planned: as much as asked).
struct PieceStore {
  std::mutex lock;
  std::string data;
  // Used up from the front, one entry per call that has bytes to deliver; a call at or past the
  // end of the data takes none.
  std::deque<int32_t> pieces;
  std::vector<ReadCall> calls;
  int32_t opens = 0;
  int32_t foreign = 0;  // calls made by a thread that did not own the reader
  int32_t overlaps = 0;  // calls while another call ran on the same reader

  void Reset(std::string bytes) {
    std::lock_guard<std::mutex> g(lock);
    data = std::move(bytes);
    pieces.clear();
    calls.clear();
    opens = foreign = overlaps = 0;
  }
  // Returns a copy taken under the lock, so a test can walk through the calls without holding it.
  std::vector<ReadCall> Calls() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
  int32_t Opens() {
    std::lock_guard<std::mutex> g(lock);
    return opens;
  }
};
// One store serves each CPieceIO, whatever path it was opened with, so "piece" is only a name
// under which readers are shared.
PieceStore g_Store;

class CPieceIO : public COneThrIO {
 public:
  // Counts real opens of the back end. Compared with the number of references, this shows whether
  // a reader was shared or a new one was opened.
  bool Open(const char*, OpenMode mode) override {
    if (mode != OpenMode::Read) return false;
    std::lock_guard<std::mutex> g(g_Store.lock);
    ++g_Store.opens;
    return true;
  }
  void Close() override {}
  int32_t Read(int64_t position, void* buffer, int32_t n) override {
    // exchange returns the earlier state, so true means that another call is still inside this
    // same reader.
    bool overlapped = busy_.exchange(true);
    // Clears busy_ on both return paths. It is declared before the lock guard and so destroyed
    // after it, which keeps the reader marked busy until the store is unlocked.
    struct Done {
      std::atomic<bool>& busy;
      ~Done() { busy = false; }
    } done{busy_};
    std::this_thread::yield();  // widens the window another user would hit
    std::lock_guard<std::mutex> g(g_Store.lock);
    if (overlapped) ++g_Store.overlaps;
    if (Owner() != GetThreadId()) ++g_Store.foreign;
    g_Store.calls.push_back({position, n, buffer, GetThreadId()});
    int64_t size = static_cast<int64_t>(g_Store.data.size());
    if (position >= size) return 0;
    // The length is cut first to what the data still holds, then to the planned piece. With 6000
    // planned, a call for 10000 bytes at position 0 returns 6000, and the next call is cut only by
    // the end of the data.
    int64_t k = std::min<int64_t>(n, size - position);
    if (!g_Store.pieces.empty()) {
      k = std::min<int64_t>(k, g_Store.pieces.front());
      g_Store.pieces.pop_front();
    }
    memcpy(buffer, g_Store.data.data() + position, static_cast<size_t>(k));
    return static_cast<int32_t>(k);
  }
  int64_t GetSize() override { return static_cast<int64_t>(g_Store.data.size()); }
  // The two times are different constants, so a test notices if they are swapped.
  uint32_t GetModTime() override { return 1234; }
  uint32_t GetCTime() override { return 5678; }

 private:
  std::atomic<bool> busy_{false};
};

std::unique_ptr<COneThrIO> PieceFactory(const char*) { return std::make_unique<CPieceIO>(); }

// ------------------------------------------------------ the physical hook
struct WriteCall {
  int64_t position;
  size_t n;
};

// Shared by the hook and the tests. The failure settings stay in force until they are changed, so
// one test can switch a failure on, off and on again between its steps.
struct HookPlan {
  std::mutex lock;
  std::vector<WriteCall> writes;
  int flushes = 0;
  int failWriteErrno = 0;    // non-zero: every write fails with it
  size_t writeLimit = 0;     // non-zero: writes cut to this many bytes
  int failFlushErrno = 0;
};
HookPlan g_Hook;

// Returning true means the operation was settled here, with the outcome in result and, for a
// failure, in errno. Returning false leaves result alone and lets the real operation go ahead,
// which is how ordinary writes reach the file.
bool PlanHook(int op, int fd, const void* buf, size_t n, int64_t offset, ssize_t* result) {
  std::lock_guard<std::mutex> g(g_Hook.lock);
  if (op == KVF_IO_WRITE) {
    // Recorded before any failure or cut, so the list holds attempts with the size that was asked
    // for, not the size that was written.
    g_Hook.writes.push_back({offset, n});
    if (g_Hook.failWriteErrno) {
      errno = g_Hook.failWriteErrno;
      *result = -1;
      return true;
    }
    // The shortened write is a real one: the file gets the first writeLimit bytes and the caller
    // sees a short count, so the contents can still be compared afterwards.
    if (g_Hook.writeLimit && n > g_Hook.writeLimit) {
      *result = pwrite(fd, buf, g_Hook.writeLimit, offset);
      return true;
    }
  } else if (op == KVF_IO_FLUSH) {
    ++g_Hook.flushes;
    if (g_Hook.failFlushErrno) {
      errno = g_Hook.failFlushErrno;
      *result = -1;
      return true;
    }
  }
  return false;
}

class VioTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The list of readers is common to the process, so the tests count from the number found here
    // and not from zero.
    listedBefore_ = COneThrIORef::ListedReaders();
    SetDirectIOFactory(PieceFactory);
    g_Store.Reset(Pattern(100000));
    sleeps_.Clear();
    {
      std::lock_guard<std::mutex> g(g_Hook.lock);
      g_Hook.writes.clear();
      g_Hook.flushes = 0;
      g_Hook.failWriteErrno = g_Hook.writeLimit = g_Hook.failFlushErrno = 0;
    }
    SetKvfIoHook(PlanHook);
  }
  void TearDown() override {
    // The hook and the factory are global; left in place they would act on tests outside this
    // fixture as well.
    SetKvfIoHook(nullptr);
    SetDirectIOFactory(nullptr);
    EXPECT_EQ(COneThrIORef::ListedReaders(), listedBefore_) << "a reader was left open";
  }
  int32_t Listed() const { return COneThrIORef::ListedReaders() - listedBefore_; }

  int32_t listedBefore_ = 0;
  TempDir dir_;
  SleepRecorder sleeps_;
};

// Runs body on a new thread and returns that thread's id. The join comes first, so what body
// changed can be read without a lock, and the owner named by the id has already ended. A failing
// ASSERT inside body leaves only body, not the calling test.
uint32_t ThreadOf(const std::function<void()>& body) {
  uint32_t id = 0;
  std::thread t([&] {
    id = GetThreadId();
    body();
  });
  t.join();
  return id;
}

// ------------------------------------------------------------ the edge list

struct EdgeCase {
  const char* name;
  std::function<void(VioTest&, const std::string& dir)> run;
};

TEST_F(VioTest, EdgeCasesOfTheBufferAndTheSharing) {
  // A reference, not a copy: Reset assigns to the same string, so data follows the store when a
  // case or SetUp replaces its contents.
  const std::string& data = g_Store.data;
  const EdgeCase cases[] = {
      {"a read delivered in two pieces returns all after one pause",
       [&](VioTest&, const std::string&) {
         g_Store.pieces = {6000};
         COneThrIORef ref;
         ASSERT_TRUE(ref.Open("piece", OpenMode::Read));
         std::string buf(10000, '\0');
         EXPECT_EQ(ref.Read(buf.data(), 10000), 10000);
         EXPECT_EQ(buf, data.substr(0, 10000));
         // One entry of 13: the first call delivers 6000 bytes, a single pause follows, and the
         // second call brings the missing 4000.
         EXPECT_EQ(sleeps_.Taken(), std::vector<uint32_t>{13});
         EXPECT_STREQ(ref.GetMessage(), "");
       }},
      {"a read at the end fails after 64 attempts",
       [&](VioTest&, const std::string&) {
         g_Store.Reset(Pattern(100));
         COneThrIORef ref;
         ASSERT_TRUE(ref.Open("piece", OpenMode::Read));
         // Position 100 is the end of the 100 bytes, so the back end answers each call with 0 and
         // the read makes no progress.
         EXPECT_EQ(ref.Seek(100), 100);
         char buf[10];
         EXPECT_EQ(ref.Read(buf, 10), -1);
         EXPECT_STREQ(ref.GetMessage(),
                      "Multiple read attempts failed. file: piece, 10 of 10 bytes remained.");
         EXPECT_EQ(g_Store.Calls().size(), 64u);
         // One pause fewer than the 64 calls: the pauses lie between attempts, and none follows
         // the last one.
         EXPECT_EQ(sleeps_.Taken(), std::vector<uint32_t>(63, 13));
         // The kept failure makes the next short read give up at once.
         EXPECT_EQ(ref.Read(buf, 10), -1);
         EXPECT_EQ(g_Store.Calls().size(), 65u);
       }},
      {"a seek just after the valid data keeps the buffer",
       [&](VioTest&, const std::string&) {
         COneThrIORef ref;
         ASSERT_TRUE(ref.Open("piece", OpenMode::Read));
         char buf[100];
         ASSERT_EQ(ref.Read(buf, 10), 10);  // fills 4096 bytes
         // 4096 is the first position after the valid bytes 0 to 4095. The seek itself reads
         // nothing; the next read can append there without leaving a gap.
         EXPECT_EQ(ref.Seek(4096), 4096);
         EXPECT_EQ(ref.Tell(), 4096);
         ASSERT_EQ(ref.Read(buf, 4), 4);  // appends the next 4096 to the same buffer
         EXPECT_EQ(std::string(buf, 4), data.substr(4096, 4));
         EXPECT_EQ(ref.Seek(0), 0);
         // Served from memory: after the append the buffer covers 0 to 8191, so going back to 0
         // adds no call and the count stays at 2.
         ASSERT_EQ(ref.Read(buf, 100), 100);
         EXPECT_EQ(std::string(buf, 100), data.substr(0, 100));
         auto calls = g_Store.Calls();
         ASSERT_EQ(calls.size(), 2u);
         EXPECT_EQ(calls[1].position, 4096);
         // One byte further the buffer starts again.
         EXPECT_EQ(ref.Seek(8193), 8193);
         ASSERT_EQ(ref.Read(buf, 1), 1);
         EXPECT_EQ(ref.Seek(0), 0);
         ASSERT_EQ(ref.Read(buf, 1), 1);
         calls = g_Store.Calls();
         ASSERT_EQ(calls.size(), 4u);
         EXPECT_EQ(calls[2].position, 8193);
         EXPECT_EQ(calls[3].position, 0);
       }},
      {"a 20,000-byte read goes straight to the caller",
       [&](VioTest&, const std::string&) {
         COneThrIORef ref;
         ASSERT_TRUE(ref.Open("piece", OpenMode::Read));
         EXPECT_EQ(ref.Seek(1000), 1000);
         std::string buf(20000, '\0');
         EXPECT_EQ(ref.Read(buf.data(), 20000), 20000);
         EXPECT_EQ(buf, data.substr(1000, 20000));
         auto calls = g_Store.Calls();
         ASSERT_EQ(calls.size(), 1u);
         EXPECT_EQ(calls[0].position, 1000);
         EXPECT_EQ(calls[0].n, 20000);
         // The same address as the caller's buffer, so the bytes were not copied through the
         // reference's own buffer.
         EXPECT_EQ(calls[0].destination, buf.data());
         EXPECT_EQ(ref.Tell(), 21000);
       }},
      {"two threads opening one path get two readers",
       [&](VioTest& t, const std::string&) {
         COneThrIORef a, b;
         ASSERT_TRUE(a.Open("piece", OpenMode::Read));
         uint32_t other = ThreadOf([&] { ASSERT_TRUE(b.Open("piece", OpenMode::Read)); });
         EXPECT_NE(a.Reader(), b.Reader());
         EXPECT_EQ(a.Reader()->Owner(), GetThreadId());
         // The other thread has ended, but its id stays as owner: looking at Reader() from this
         // thread does not move the reader. An actual read would, as the cases below show.
         EXPECT_EQ(b.Reader()->Owner(), other);
         EXPECT_EQ(t.Listed(), 2);
         EXPECT_EQ(g_Store.Opens(), 2);
       }},
      {"one thread opening a path twice gets one reader with count 2",
       [&](VioTest& t, const std::string&) {
         COneThrIORef a, b;
         ASSERT_TRUE(a.Open("piece", OpenMode::Read));
         ASSERT_TRUE(b.Open("piece", OpenMode::Read));
         EXPECT_EQ(a.Reader(), b.Reader());
         EXPECT_EQ(a.Reader()->RefCount(), 2);
         EXPECT_EQ(t.Listed(), 1);
         EXPECT_EQ(g_Store.Opens(), 1);
         // Closing one of two references lowers the count only; the reader stays open and listed
         // for the other.
         b.Close();
         EXPECT_EQ(a.Reader()->RefCount(), 1);
         EXPECT_EQ(t.Listed(), 1);
       }},
      {"a reference used by a second thread takes over its only reader",
       [&](VioTest& t, const std::string&) {
         COneThrIORef a;
         ASSERT_TRUE(a.Open("piece", OpenMode::Read));
         COneThrIO* reader = a.Reader();
         char buf[8];
         // No other reference needs the reader, so it changes its owner instead of being opened
         // again: the pointer stays the same and Opens stays at 1.
         uint32_t other = ThreadOf([&] { EXPECT_EQ(a.Read(buf, 8), 8); });
         EXPECT_EQ(a.Reader(), reader);
         EXPECT_EQ(reader->Owner(), other);
         EXPECT_EQ(g_Store.Calls().back().thread, other);
         EXPECT_EQ(g_Store.Opens(), 1);
         EXPECT_EQ(t.Listed(), 1);
       }},
      {"a reference used by a second thread opens a new reader when shared",
       [&](VioTest& t, const std::string&) {
         COneThrIORef a, b;
         ASSERT_TRUE(a.Open("piece", OpenMode::Read));
         ASSERT_TRUE(b.Open("piece", OpenMode::Read));
         char buf[8];
         // Here b still needs the reader on the first thread, so it cannot change hands. The
         // reference a gets a second reader owned by the new thread, and the count of the old one
         // falls from 2 to 1.
         uint32_t other = ThreadOf([&] { EXPECT_EQ(a.Read(buf, 8), 8); });
         EXPECT_NE(a.Reader(), b.Reader());
         EXPECT_EQ(a.Reader()->Owner(), other);
         EXPECT_EQ(b.Reader()->Owner(), GetThreadId());
         EXPECT_EQ(b.Reader()->RefCount(), 1);
         EXPECT_EQ(g_Store.Opens(), 2);
         EXPECT_EQ(t.Listed(), 2);
       }},
      {"a reference used by a second thread joins that thread's reader",
       [&](VioTest& t, const std::string&) {
         COneThrIORef a, c;
         ASSERT_TRUE(a.Open("piece", OpenMode::Read));
         std::thread other([&] {
           // Opened first, so that this thread already has a reader for the path when a is used.
           // The old reader of a then has no reference left and is closed, which is why two opens
           // leave one listed reader.
           ASSERT_TRUE(c.Open("piece", OpenMode::Read));
           int64_t size = a.GetSize();  // binds a to this thread
           EXPECT_EQ(size, 100000);
           EXPECT_EQ(a.Reader(), c.Reader());
           EXPECT_EQ(c.Reader()->RefCount(), 2);
           // Checked inside the thread, because a call on a from the test thread would be a use by
           // another thread and could bind it again.
           EXPECT_EQ(a.GetModTime(), 1234u);
           EXPECT_EQ(a.GetCTime(), 5678u);
         });
         other.join();
         EXPECT_EQ(t.Listed(), 1);
         EXPECT_EQ(g_Store.Opens(), 2);
       }},
      {"40,000 bytes after 100 buffered: topped up, then the rest at once",
       [&](VioTest&, const std::string& d) {
         std::string path = d + "/w40000";
         CFRW w;
         ASSERT_TRUE(w.Open(path.c_str(), OpenMode::Write));
         std::string head = Pattern(100, 7), body = Pattern(40000, 9);
         EXPECT_EQ(w.Write(head.data(), 100), 100);
         EXPECT_TRUE(g_Hook.writes.empty());
         // The buffer holds 16384 bytes, 100 of them taken. The first 16284 bytes of body fill it
         // up and it is written at 0; the remaining 40000 - 16284 = 23716 bytes follow at 16384
         // without being buffered.
         EXPECT_EQ(w.Write(body.data(), 40000), 40000);
         ASSERT_EQ(g_Hook.writes.size(), 2u);
         EXPECT_EQ(g_Hook.writes[0].position, 0);
         EXPECT_EQ(g_Hook.writes[0].n, 16384u);
         EXPECT_EQ(g_Hook.writes[1].position, 16384);
         EXPECT_EQ(g_Hook.writes[1].n, 23716u);
         EXPECT_EQ(w.Tell(), 40100);
         EXPECT_EQ(w.Close(), 0);
         EXPECT_EQ(g_Hook.writes.size(), 2u);  // nothing left in the buffer
         EXPECT_EQ(ReadWholeFile(path), head + body);
       }},
      {"a write larger than an empty buffer goes out at once",
       [&](VioTest&, const std::string& d) {
         std::string path = d + "/wdirect";
         CFRW w;
         ASSERT_TRUE(w.Open(path.c_str(), OpenMode::Write));
         std::string body = Pattern(40000, 4), tail = Pattern(10, 5);
         // With nothing buffered there is nothing to top up, so all 40000 bytes go out in a single
         // write at 0.
         EXPECT_EQ(w.Write(body.data(), 40000), 40000);
         ASSERT_EQ(g_Hook.writes.size(), 1u);
         EXPECT_EQ(g_Hook.writes[0].position, 0);
         EXPECT_EQ(g_Hook.writes[0].n, 40000u);
         // Small enough to stay in memory: Tell already counts these bytes, but their write at
         // 40000 is seen only after Close.
         EXPECT_EQ(w.Write(tail.data(), 10), 10);  // buffered again
         EXPECT_EQ(w.Tell(), 40010);
         EXPECT_EQ(w.Close(), 0);
         ASSERT_EQ(g_Hook.writes.size(), 2u);
         EXPECT_EQ(g_Hook.writes[1].position, 40000);
         EXPECT_EQ(ReadWholeFile(path), body + tail);
       }},
  };
  std::string dirPath = dir_.File("");
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Called again for each case to give it fresh data, empty records and no planned failures. It
    // also takes a new base count of readers, so Listed() has to be checked after the case and
    // before the next round.
    SetUp();
    c.run(*this, dirPath);
    EXPECT_EQ(Listed(), 0);
  }
}

// ----------------------------------------------------------- buffered files

TEST_F(VioTest, WriterSeeksRewritesAndReadsBackItsOwnBytes) {
  std::string path = dir_.File("rw");
  CFRW w;
  ASSERT_TRUE(w.Open(path.c_str(), OpenMode::Write));
  // Only the first 44000 bytes are written from this pattern; the last 6000 are replaced further
  // down by the fill, and want is changed along with the file so that it can be compared at the
  // end.
  std::string want = Pattern(50000, 3);
  ASSERT_EQ(w.Write(want.data(), 30000), 30000);
  // Back into written bytes, out of the buffer: the buffer is written first.
  ASSERT_EQ(w.Seek(32), 32);
  ASSERT_EQ(w.Write("0123456789abcdef0123456789abcdef", 32), 32);
  want.replace(32, 32, "0123456789abcdef0123456789abcdef");
  ASSERT_EQ(w.Seek(30000), 30000);
  ASSERT_EQ(w.Write(want.data() + 30000, 14000), 14000);
  // A read past the written bytes must not drop the dirty buffer.
  char probe[10];
  EXPECT_EQ(w.ReadSome(probe, 10), 0);
  // Goes back to the 32 bytes rewritten earlier while the 14000 bytes from 30000 on may still be
  // unwritten. Both must survive: the rewritten text is read here, the others are compared at the
  // end.
  ASSERT_EQ(w.Seek(32), 32);
  char back[32];
  ASSERT_EQ(w.Read(back, 32), 32);
  EXPECT_EQ(std::string(back, 32), want.substr(32, 32));
  // A fill of no bytes succeeds and changes nothing, even in the middle of the file.
  EXPECT_TRUE(w.WriteFill(0, 0));
  ASSERT_EQ(w.Seek(44000), 44000);
  EXPECT_TRUE(w.WriteFill(0xAB, 6000));
  want.replace(44000, 6000, std::string(6000, '\xAB'));
  EXPECT_EQ(w.Flush(), 0);
  EXPECT_EQ(g_Hook.flushes, 1);
  // 30000 + 14000 + 6000; the rewrite at 32 lies inside the first part and adds nothing.
  EXPECT_EQ(w.GetSize(), 50000);
  EXPECT_STREQ(w.GetName(), path.c_str());
  EXPECT_EQ(w.Close(), 0);
  EXPECT_EQ(ReadWholeFile(path), want);
}

TEST_F(VioTest, PlainFileReaderReadsTextsSizesAndTimes) {
  // Without the factory of the fixture, the reader opens the real file.
  SetDirectIOFactory(nullptr);
  std::string path = dir_.File("plain");
  {
    CFRW w;
    ASSERT_TRUE(w.Open(path.c_str(), OpenMode::Write));
    // Nine bytes: "name", its NUL and "rest". With the three of the next write the file has 12.
    ASSERT_EQ(w.Write("name\0rest", 9), 9);
    ASSERT_EQ(w.Write("abc", 3), 3);
  }  // the destructor writes the buffer
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  std::unique_ptr<CIO> io = CreateIO(false);
  ASSERT_TRUE(io->Open(path.c_str(), OpenMode::Read));
  EXPECT_EQ(io->GetSize(), 12);
  EXPECT_EQ(io->GetModTime(), static_cast<uint32_t>(st.st_mtime));
  EXPECT_EQ(io->GetCTime(), static_cast<uint32_t>(st.st_ctime));
  char text[16];
  EXPECT_TRUE(io->ReadText(text, sizeof text));
  EXPECT_STREQ(text, "name");
  EXPECT_FALSE(io->ReadText(text, 4));  // "rest" has no NUL within 4 bytes
  // The failed ReadText still moved on: "name" with its NUL took 5 bytes and "rest" 4 more, so the
  // position is 9.
  EXPECT_EQ(io->Tell(), 9);
  EXPECT_EQ(io->Close(), 0);
  // A closed object stays usable for questions: the size is -1 and the time 0, and the same object
  // can be opened again below.
  EXPECT_EQ(io->GetSize(), -1);  // no reader
  EXPECT_EQ(io->GetModTime(), 0u);

  // A negative position is refused with its 64-bit hexadecimal form.
  ASSERT_TRUE(io->Open(path.c_str(), OpenMode::Read));
  // Seek takes the negative position without complaint; the refusal comes only with the read. The
  // hexadecimal text is -16 in 64-bit two's complement.
  EXPECT_EQ(io->Seek(-16), -16);
  EXPECT_EQ(io->Read(text, 4), -1);
  EXPECT_STREQ(io->GetMessage(),
               "CFIO::PRead; Cannot set position: fffffffffffffff0; Invalid argument\n");

  // A missing file fails to open with the system's text.
  std::unique_ptr<CIO> missing = CreateIO(false);
  std::string absent = dir_.File("absent");
  EXPECT_FALSE(missing->Open(absent.c_str(), OpenMode::Read));
  EXPECT_EQ(std::string(missing->GetMessage()),
            "CFIO Cannot open file: " + absent +
                ", flag: read, share: read; No such file or directory\n");
}

TEST_F(VioTest, ReadOnlyObjectsRefuseWritesAndFlushes) {
  SetDirectIOFactory(nullptr);
  std::string path = dir_.File("ro");
  COneThrIORef ref;
  EXPECT_FALSE(ref.Open(path.c_str(), OpenMode::Write));
  EXPECT_EQ(std::string(ref.GetMessage()),
            "CFIO::Open; Cannot create or open for writting file " + path + ". \n");
  EXPECT_EQ(Listed(), 0);
  // The return value alone would not show that the refusal came before anything was created on
  // disk.
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "a read-only open created the file";

  testing::internal::CaptureStderr();
  EXPECT_EQ(ref.Flush(), -1);
  CFRO direct;
  // CFRO has no writing of its own: the texts expected below name COneThrIO, its base.
  EXPECT_EQ(direct.Write(0, "x", 1), -1);
  EXPECT_EQ(direct.Flush(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "ERROR: COneThrIORef::Flush Must not be called\n"
            "ERROR: COneThrIO::Write must not be called\n"
            "ERROR: COneThrIO::Flush must not be called\n");
}

// Outside the fixture: the dying child leaves no temporary folder behind.
TEST(VioDeathTest, WritingThroughAReferenceEndsTheProcess) {
  // In this style the child starts the test program afresh and runs up to the death test, instead
  // of going on from a bare fork, which would copy only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetDirectIOFactory(PieceFactory);
        COneThrIORef ref;
        ASSERT_TRUE(ref.Open("piece", OpenMode::Read));
        std::string big(40000, 'x');
        ref.Write(big.data(), 40000);
      },
      testing::ExitedWithCode(255), "ERROR: Internal error: COneThrIORef::PWrite - must not be called");
}

// ------------------------------------------------------------ write failures

TEST_F(VioTest, AFullDeviceFailsWriteAndFlushWithTheText) {
  std::string path = dir_.File("full");
  CFRW w;
  ASSERT_TRUE(w.Open(path.c_str(), OpenMode::Write));
  std::string bytes = Pattern(40000);
  ASSERT_EQ(w.Write(bytes.data(), 100), 100);
  // Set only after 100 bytes are in the buffer, so the next write has to empty a topped-up buffer
  // first. That is why the message names 16384 bytes at position 0 and not 40000.
  g_Hook.failWriteErrno = ENOSPC;
  EXPECT_EQ(w.Write(bytes.data(), 40000), -1);
  EXPECT_STREQ(w.GetMessage(),
               "CFIO::PWrite; No space left on device; size: 16384, written: -1, pos: 0\n");
  // Flush writes the buffer before it commits the file. The write fails, so the commit is not
  // reached and the hook counts no flush.
  EXPECT_EQ(w.Flush(), -1);
  EXPECT_EQ(g_Hook.flushes, 0);  // never committed what was not written

  CFRW small;
  std::string path2 = dir_.File("full2");
  ASSERT_TRUE(small.Open(path2.c_str(), OpenMode::Write));
  ASSERT_EQ(small.Write(bytes.data(), 10), 10);
  EXPECT_EQ(small.Flush(), -1);
  EXPECT_STREQ(small.GetMessage(),
               "CFIO::PWrite; No space left on device; size: 10, written: -1, pos: 0\n");
  // The failed Flush kept the ten bytes, so Close tries them again and fails as well.
  EXPECT_EQ(small.Close(), -1);

  // A failing commit of the file itself.
  g_Hook.failWriteErrno = 0;
  // Writes work again here, so the ten bytes of w3 get out and only the commit can be what fails.
  g_Hook.failFlushErrno = EIO;
  CFRW w3;
  std::string path3 = dir_.File("full3");
  ASSERT_TRUE(w3.Open(path3.c_str(), OpenMode::Write));
  ASSERT_EQ(w3.Write(bytes.data(), 10), 10);
  EXPECT_EQ(w3.Flush(), -1);
  EXPECT_STREQ(w3.GetMessage(), "CFIO::Flush; Input/output error\n");
  // Failing once more for two uses: the close of w, which still holds its topped-up buffer, and
  // the object destroyed below.
  g_Hook.failWriteErrno = ENOSPC;
  EXPECT_EQ(w.Close(), -1);  // the bytes that never reached the file are reported

  // Destroyed with bytes it cannot write: said, not swallowed.
  testing::internal::CaptureStderr();
  {
    CFRW lost;
    std::string path4 = dir_.File("full4");
    ASSERT_TRUE(lost.Open(path4.c_str(), OpenMode::Write));
    // Leaving the block makes the destructor write these bytes. It has no return value for the
    // failure, so the text goes to stderr, where the message's own line end is followed by a
    // second one.
    ASSERT_EQ(lost.Write(bytes.data(), 10), 10);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: CFIO::PWrite; No space left on device; size: 10, written: -1, pos: 0\n\n");
}

TEST_F(VioTest, ShortWritesContinueAndGiveUpAfter64Attempts) {
  std::string path = dir_.File("short");
  std::string bytes = Pattern(40000);
  {
    // 40000 bytes in pieces of 1000 need 40 writes, which stays below the limit of 64 attempts.
    g_Hook.writeLimit = 1000;
    CFRW w;
    ASSERT_TRUE(w.Open(path.c_str(), OpenMode::Write));
    EXPECT_EQ(w.Write(bytes.data(), 40000), 40000);  // 40 pieces
    EXPECT_EQ(g_Hook.writes.size(), 40u);
    EXPECT_EQ(w.Close(), 0);
    EXPECT_EQ(ReadWholeFile(path), bytes);
  }
  g_Hook.writeLimit = 100;
  CFRW w;
  ASSERT_TRUE(w.Open(path.c_str(), OpenMode::Write));
  ASSERT_EQ(w.Write(bytes.data(), 100), 100);
  testing::internal::CaptureStderr();
  // The buffer is topped up to 16384 bytes, and 64 attempts of 100 bytes move 6400 of them, which
  // leaves 9984.
  EXPECT_EQ(w.Write(bytes.data(), 40000), -1);  // the topped-up buffer does not get out
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ERROR: Multiple write attempts failed. 9984 of 16384 bytes remained.\n");
  EXPECT_STREQ(w.GetMessage(), "Multiple write attempts failed. 9984 of 16384 bytes remained.");
  g_Hook.writeLimit = 0;
  EXPECT_EQ(w.Close(), 0);  // the buffer was kept: it goes out now
}

// ----------------------------------------------------------- share emulation

TEST_F(VioTest, ASecondWriterOrAReaderOfAFileBeingWrittenFailsToOpen) {
  SetDirectIOFactory(nullptr);
  std::string path = dir_.File("shared");
  CFRW first;
  ASSERT_TRUE(first.Open(path.c_str(), OpenMode::Write));
  ASSERT_EQ(first.Write("0123456789", 10), 10);
  // The bytes must be in the file, not in the buffer, for the later check to show that the refused
  // open did not cut the file to zero length.
  ASSERT_EQ(first.Flush(), 0);

  CFRW second;
  EXPECT_FALSE(second.Open(path.c_str(), OpenMode::Write));
  EXPECT_EQ(std::string(second.GetMessage()),
            "CFIO Cannot open file: " + path +
                ", flag: write, share: none; Resource temporarily unavailable\n");
  EXPECT_EQ(ReadWholeFile(path), "0123456789") << "the refused writer truncated the file";

  COneThrIORef reader;
  EXPECT_FALSE(reader.Open(path.c_str(), OpenMode::Read));
  EXPECT_EQ(std::string(reader.GetMessage()),
            "CFIO Cannot open file: " + path +
                ", flag: read, share: read; Resource temporarily unavailable\n");
  EXPECT_EQ(Listed(), 0);

  // Ends the writer's hold on the file; before this, neither a reader nor a second writer could
  // open it.
  EXPECT_EQ(first.Close(), 0);
  COneThrIORef a, b;
  ASSERT_TRUE(a.Open(path.c_str(), OpenMode::Read));
  // Opened on another thread so that b gets a reader of its own; on this thread it would share the
  // one of a.
  ThreadOf([&] { ASSERT_TRUE(b.Open(path.c_str(), OpenMode::Read)) << b.GetMessage(); });
  EXPECT_NE(a.Reader(), b.Reader());  // two descriptors, two shared locks
  char buf[10];
  EXPECT_EQ(b.Read(buf, 10), 10);  // b joins this thread's reader, a's
  EXPECT_EQ(b.Reader(), a.Reader());
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_FALSE(second.Open(path.c_str(), OpenMode::Write));  // readers keep writers out
}

// ----------------------------------------------------- threads and readers

TEST_F(VioTest, ReferencesPassedBetweenThreadsReadTheirOwnBytes) {
  // More references than threads: each thread holds at most one, so the pool does not run dry and
  // references keep changing threads.
  constexpr int kRefs = 6, kThreads = 4, kRounds = 300;
  std::vector<std::unique_ptr<COneThrIORef>> refs;
  for (int i = 0; i < kRefs; ++i) {
    refs.push_back(std::make_unique<COneThrIORef>());
    // The test thread opens them one after another, so they start out sharing a single reader, and
    // the threads must split it up as they use the references.
    ASSERT_TRUE(refs.back()->Open("piece", OpenMode::Read));
  }
  std::mutex poolLock;
  std::vector<COneThrIORef*> pool;
  for (auto& r : refs) pool.push_back(r.get());
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      uint32_t seed = 77u + static_cast<uint32_t>(t);
      for (int round = 0; round < kRounds; ++round) {
        COneThrIORef* ref = nullptr;
        while (!ref) {
          std::lock_guard<std::mutex> g(poolLock);
          if (!pool.empty()) {
            ref = pool.back();
            pool.pop_back();
          }
        }
        // Each thread steps its own seed, so its positions and lengths are the same in each run;
        // only the choice of reference depends on timing.
        seed = seed * 1103515245u + 12345u;
        int64_t pos = (seed >> 8) % 90000;
        // Between 1 and 6000 bytes. With a position of at most 89999 the read ends no later than
        // 95999, inside the 100000 bytes, so a short count is an error.
        int32_t n = static_cast<int32_t>(1 + (seed >> 4) % 6000);
        std::string buf(static_cast<size_t>(n), '\0');
        if (ref->Seek(pos) != pos || ref->Read(buf.data(), n) != n ||
            buf != g_Store.data.substr(static_cast<size_t>(pos), static_cast<size_t>(n)))
          ++bad;
        std::lock_guard<std::mutex> g(poolLock);
        // Put in at the front while others are taken from the back, so a thread seldom gets back
        // the reference it has just returned.
        pool.insert(pool.begin(), ref);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  // An open reader has at least one reference, so six references allow at most six readers,
  // however often they moved.
  EXPECT_LE(Listed(), kRefs);
  // No reader served two threads at once: each call came from its owner.
  EXPECT_EQ(g_Store.overlaps, 0);
  EXPECT_EQ(g_Store.foreign, 0);
  refs.clear();
  EXPECT_EQ(Listed(), 0);
}

// ------------------------------------------------------ the report at exit

// Reachable from statics, so the leak checker of the child stays quiet.
COneThrIORef* g_LeftOpen[2] = {};

TEST_F(VioTest, AChildLeavingAReferenceOpenReportsItAtExit) {
  SetDirectIOFactory(nullptr);
  std::string path = dir_.File("left");
  {
    CFRW w;
    ASSERT_TRUE(w.Open(path.c_str(), OpenMode::Write));
    ASSERT_EQ(w.Write("abc", 3), 3);
  }
  std::string out = dir_.File("child.out");
  // Text still waiting in stdout would be copied into the child by fork and could appear twice.
  fflush(stdout);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FILE* f = freopen(out.c_str(), "w", stdout);
    // _exit skips the exit handlers, so no report is written; the codes 3 and 4 tell the parent
    // which step failed.
    if (!f) _exit(3);
    // Never destroyed: the report runs before static objects made after
    // the reader list would release theirs.
    for (COneThrIORef*& ref : g_LeftOpen) {
      ref = std::make_unique<COneThrIORef>().release();
      // Both references are opened by the same thread and share one reader, hence one file with a
      // count of 2 in the report.
      if (!ref->Open(path.c_str(), OpenMode::Read)) _exit(4);
    }
    // Must be exit and not _exit: it runs the handlers that print the report and then writes out
    // stdout.
    exit(0);
  }
  int status = 0;
  // The child's output is complete only once it has ended, so the file is read after this.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string text = ReadWholeFile(out);
  // The thread id differs from run to run, so the match stops at its 0x, and the rest of the line
  // is looked for separately.
  EXPECT_NE(text.find("!!! Attention. The follow 1 file(s) are not closed: \nFile " + path +
                      ", thrID 0x"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(", flag read, shFlag read, cnt 2\n"), std::string::npos) << text;
}

}  // namespace
