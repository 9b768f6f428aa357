// Mapped reads of data files: the same bytes and the same failures as pread.
#include "engine/fs/pmap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/pops.h"
#include "engine/fs/tests/fs_fixture.h"

namespace pmap_test {
namespace {

// A record buffer at `misalign` bytes past a 64-byte boundary.
struct RecBuf {
  explicit RecBuf(size_t misalign = 0) {
    auto a = reinterpret_cast<uintptr_t>(mem.data());
    p = mem.data() + ((64 - a % 64) % 64) + misalign;
  }
  std::vector<char> mem = std::vector<char>(FM_RECSIZE + 128);
  char* p;
  std::string str() const { return std::string(p, FM_RECSIZE); }
};

std::vector<uint32_t> slept;
void record_sleep(uint32_t s) { slept.push_back(s); }

class MappedReads : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    fs_set_io_hook(nullptr);
    fs_set_retry_sleep(record_sleep);
    db = make_db(dir, "maps", 4, 3);
    ASSERT_EQ(fs_mount(db.c_str()), 0);
    ASSERT_EQ(fs_open(db.c_str()), 0u);
  }
  void TearDown() override {
    fs_set_mapped_reads(true);
    fs_close(0);
    fs_dismount();
    FsTest::TearDown();
  }
  // Reads `rec` with the mapping on or off: status and bytes.
  std::pair<int, std::string> read(DBREC rec, bool mapped, size_t misalign = 0) {
    bool was = fs_set_mapped_reads(mapped);
    RecBuf b(misalign);
    int rc = fs_read(0, rec, b.p);
    fs_set_mapped_reads(was);
    return {rc, b.str()};
  }
  std::string db;
};

TEST_F(MappedReads, SameBytesAsPreadAndSeeLaterWrites) {
  // Record 1 gets bytes that differ line by line.
  RecBuf w;
  for (size_t i = 0; i < FM_RECSIZE; i++) w.p[i] = static_cast<char>(i * 131 + i / 4096);
  ASSERT_EQ(fs_write(0, 1, w.p), 0);
  for (DBREC r = 0; r < 4; r++) {
    uint64_t before = fs_map_reads();
    auto mapped = read(r, true);
    EXPECT_EQ(fs_map_reads(), before + 1) << r;
    auto plain = read(r, false);
    EXPECT_EQ(fs_map_reads(), before + 1) << r;
    ASSERT_EQ(mapped.first, 0);
    ASSERT_EQ(plain.first, 0);
    EXPECT_TRUE(mapped.second == plain.second) << r;
  }
  EXPECT_TRUE(read(1, true).second == w.str());
  EXPECT_EQ(read(3, true).second, std::string(FM_RECSIZE, 'c'));

  // A write after the window was mapped is what the next read copies.
  std::memset(w.p + 4096, 'Z', 100);
  ASSERT_EQ(fs_write(0, 1, w.p), 0);
  EXPECT_TRUE(read(1, true).second == w.str());

  // A buffer the copy cannot take whole lines into goes through pread.
  uint64_t before = fs_map_reads();
  auto odd = read(1, true, 8);
  EXPECT_EQ(odd.first, 0);
  EXPECT_TRUE(odd.second == w.str());
  EXPECT_EQ(fs_map_reads(), before);
}

TEST_F(MappedReads, ShrunkFileFailsAsPreadDoes) {
  ASSERT_EQ(read(3, true).first, 0);  // its window is mapped
  ASSERT_EQ(truncate(db.c_str(), 3 * int64_t{FM_RECSIZE} + FM_RECSIZE / 2), 0);
  for (bool mapped : {true, false}) {
    slept.clear();
    EXPECT_EQ(read(3, mapped).first, EIO) << mapped;
    EXPECT_EQ(slept.size(), 10u) << mapped;  // the pread path's attempts
  }

  // The copy itself faults on the page past the end: caught, and pread
  // reports the short record.
  fs_map_set_length_check(false);
  uint64_t before = fs_map_reads();
  slept.clear();
  EXPECT_EQ(read(3, true).first, EIO);
  EXPECT_EQ(slept.size(), 10u);
  EXPECT_EQ(fs_map_reads(), before);
  auto whole = read(2, true);  // a record inside the file still copies
  EXPECT_EQ(whole.first, 0);
  EXPECT_EQ(whole.second, std::string(FM_RECSIZE, 'b'));
  EXPECT_EQ(fs_map_reads(), before + 1);
  fs_map_set_length_check(true);

  // Grown again: the tail reads as zeros, through the mapping as through pread.
  ASSERT_EQ(truncate(db.c_str(), 4 * int64_t{FM_RECSIZE}), 0);
  auto m = read(3, true);
  ASSERT_EQ(m.first, 0);
  EXPECT_TRUE(m.second == read(3, false).second);
  EXPECT_EQ(m.second.substr(0, FM_RECSIZE / 2), std::string(FM_RECSIZE / 2, 'c'));
  EXPECT_EQ(m.second.substr(FM_RECSIZE / 2), std::string(FM_RECSIZE / 2, '\0'));
}

TEST_F(MappedReads, SlotReopenedOnAnotherFile) {
  ASSERT_EQ(read(1, true).second, std::string(FM_RECSIZE, 'a'));
  fs_close(0);
  std::string other = make_db(dir, "other", 4, 2);  // record 1: 'a', 2: 'b'
  std::string disk(FM_RECSIZE, 'q');
  int fd = open(other.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, disk.data(), disk.size(), FM_RECSIZE), static_cast<ssize_t>(disk.size()));
  close(fd);
  ASSERT_EQ(fs_open(other.c_str()), 0u);
  EXPECT_EQ(read(1, true).second, disk);
}

// Threads fault records in at once (read-ahead threads and connections do):
// the first reads race to make the window, every copy is whole.
TEST_F(MappedReads, ConcurrentReadersGetWholeRecords) {
  std::atomic<int> bad{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++) {
    ts.emplace_back([&, t] {
      RecBuf b;
      for (int i = 0; i < 50; i++) {
        DBREC r = 1 + static_cast<DBREC>((t + i) % 3);
        if (fs_read(0, r, b.p) != 0 || b.str() != std::string(FM_RECSIZE, static_cast<char>('a' + r - 1))) bad++;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(fs_map_reads(), 200u);
}

using MappedReadsDeathTest = MappedReads;

TEST_F(MappedReadsDeathTest, OtherBusErrorsStillEndTheProcess) {
  ASSERT_EQ(read(1, true).first, 0);  // the guard is in place
  EXPECT_DEATH(raise(SIGBUS), "");
}

}  // namespace
}  // namespace pmap_test
