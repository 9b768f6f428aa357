#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loader/columnload/vfs.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kPage = 4096;

std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + seed * 7919) & 0xFF);
  return s;
}

struct VfsCache : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/vfscache_tests_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    store = std::make_unique<CVFSSTOR>(root.c_str(), kPage, 0);
    ASSERT_TRUE(store->IsReady());
  }
  void TearDown() override {
    store.reset();
    fs::remove_all(root);
  }
  std::string StoreBytes(int64_t offset, size_t n) {
    std::string s(n, '\0');
    EXPECT_EQ(store->Read(offset, s.data(), static_cast<int64_t>(n)), static_cast<int64_t>(n));
    return s;
  }
  void Fill(int64_t offset, const std::string& bytes) {
    ASSERT_EQ(store->Write(offset, bytes.data(), static_cast<int64_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()));
  }
  // Until the writer thread has emptied its slots.
  static void Drain(CVFSASYNCSTOR& w) {
    while (w.Outstanding() > 0) std::this_thread::yield();
  }
  std::string root;
  std::unique_ptr<CVFSSTOR> store;
};

TEST_F(VfsCache, OnePageCacheWritesADirtyPageBeforeReadingTheNext) {
  const std::string second = Pattern(kPage, 2);
  Fill(kPage, second);
  CVFSCACHE cache(*store, kPage, 0, 0);  // 0 bytes: one page; no writer
  ASSERT_EQ(cache.PageCount(), 1);
  const std::string first = Pattern(kPage, 1);
  ASSERT_EQ(cache.Write(0, first.data(), kPage), kPage);
  EXPECT_NE(StoreBytes(0, kPage), first);  // still only in the cache
  std::string both(2 * kPage, '\0');
  ASSERT_EQ(cache.Read(0, both.data(), 2 * kPage), 2 * kPage);
  EXPECT_EQ(both, first + second);
  EXPECT_EQ(StoreBytes(0, kPage), first);  // evicted for the second page
}

TEST_F(VfsCache, PendingSlotTakesASecondWriteAndServesReads) {
  CVFSASYNCSTOR writer(*store, kPage, 64 * kPage);
  ASSERT_TRUE(writer.IsActive());
  Fill(0, Pattern(kPage, 9));
  // Many pages queued at once keep the later ones pending while the writer
  // works through the first; whichever state a page is in, the newest
  // bytes must win and be readable.
  for (int round = 0; round < 3; round++) {
    for (int64_t k = 0; k < 32; k++) {
      const std::string bytes = Pattern(kPage, static_cast<uint32_t>(k * 10 + round));
      ASSERT_EQ(writer.PageWrite(k * kPage, bytes.data()), kPage);
      std::string back(kPage, '\0');
      ASSERT_EQ(writer.PageRead(k * kPage, back.data()), kPage);
      ASSERT_EQ(back, bytes) << "page " << k << " round " << round;
    }
  }
  Drain(writer);
  for (int64_t k = 0; k < 32; k++) EXPECT_EQ(StoreBytes(k * kPage, kPage), Pattern(kPage, k * 10 + 2)) << k;
}

TEST_F(VfsCache, RangeWritePlacesOverlapsIntoPendingSlotsAndTheRestInTheStore) {
  CVFSASYNCSTOR writer(*store, kPage, 8 * kPage);
  const std::string page3 = Pattern(kPage, 3);
  ASSERT_EQ(writer.PageWrite(3 * kPage, page3.data()), kPage);
  const std::string range = Pattern(5 * kPage, 7);  // pages 1.5 .. 6.5
  const int64_t from = kPage + kPage / 2;
  ASSERT_EQ(writer.RangeWrite(from, range.data(), static_cast<int64_t>(range.size())),
            static_cast<int64_t>(range.size()));
  std::string back(kPage, '\0');
  ASSERT_EQ(writer.PageRead(3 * kPage, back.data()), kPage);
  EXPECT_EQ(back, range.substr(3 * kPage - from, kPage));
  Drain(writer);
  EXPECT_EQ(StoreBytes(from, range.size()), range);
}

TEST_F(VfsCache, DropWaitsForTheHolderAndWaitersLoadAfresh) {
  CVFSCACHE cache(*store, kPage, 4 * kPage, 0);
  CVFSFBA blocks;
  blocks.Append(2);
  const std::string stale = Pattern(kPage, 5);
  ASSERT_EQ(cache.Write(2 * kPage, stale.data(), kPage), kPage);  // cached, dirty
  const std::string fresh = Pattern(kPage, 6);
  Fill(2 * kPage, fresh);

  // Readers race the drop: each read gives the cached or the fresh bytes,
  // never a mix, and after the drop only the fresh ones.
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; i++) {
    readers.emplace_back([&] {
      std::string b(kPage, '\0');
      while (!stop.load()) {
        if (cache.Read(2 * kPage, b.data(), kPage) != kPage || (b != stale && b != fresh)) bad++;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  cache.DropPages(blocks);
  std::string after(kPage, '\0');
  ASSERT_EQ(cache.Read(2 * kPage, after.data(), kPage), kPage);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(after, fresh);
  EXPECT_EQ(StoreBytes(2 * kPage, kPage), fresh);  // the dropped page was not written
}

TEST_F(VfsCache, ThreadsMissingOnOnePageAgreeAndManyThreadsKeepEveryByte) {
  // A small cache with a writer behind it, eight threads on disjoint pages
  // of a shared range plus reads of one hot page: every thread reads back
  // what it wrote last while evictions run on the others.
  constexpr int kThreads = 8;
  constexpr int kPagesEach = 24;
  const std::string hot = Pattern(kPage, 77);
  Fill(0, hot);
  CVFSCACHE cache(*store, kPage, 16 * kPage, 8 * kPage);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      std::string b(kPage, '\0');
      for (int round = 0; round < 4; round++) {
        for (int i = 0; i < kPagesEach; i++) {
          const int64_t at = (1 + int64_t{i} * kThreads + t) * kPage;
          const std::string w = Pattern(kPage, static_cast<uint32_t>(t * 1000 + i * 10 + round));
          if (cache.Write(at, w.data(), kPage) != kPage) bad++;
          if (cache.Read(0, b.data(), kPage) != kPage || b != hot) bad++;
        }
        for (int i = 0; i < kPagesEach; i++) {
          const int64_t at = (1 + int64_t{i} * kThreads + t) * kPage;
          if (cache.Read(at, b.data(), kPage) != kPage ||
              b != Pattern(kPage, static_cast<uint32_t>(t * 1000 + i * 10 + round)))
            bad++;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(VfsCache, AFailedWriteBehindFailsEveryLaterCall) {
  // The writer thread opens its own handles on its first write: a
  // directory in the backing file's place makes that open fail.
  CVFSCACHE cache(*store, kPage, 0, 4 * kPage);
  const std::string path = store->Paths().at(0);
  ASSERT_EQ(rename(path.c_str(), (path + ".moved").c_str()), 0);
  ASSERT_TRUE(fs::create_directory(path));
  const std::string a = Pattern(kPage, 1);
  const std::string b = Pattern(kPage, 2);
  ASSERT_EQ(cache.Write(0, a.data(), kPage), kPage);
  std::string back(kPage, '\0');
  ASSERT_EQ(cache.Read(kPage, back.data(), kPage), kPage);  // evicts page 0 into a slot
  while (cache.Writer().Failure() == 0) std::this_thread::yield();
  errno = 0;
  EXPECT_EQ(cache.Read(kPage, back.data(), kPage), -1);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(cache.Write(0, b.data(), kPage), -1);
  fs::remove(path);
  rename((path + ".moved").c_str(), path.c_str());
}

TEST_F(VfsCache, FileSystemWithACacheKeepsFilesWhole) {
  // Through the file system: files written, one deleted, its blocks reused
  // by a new file, everything read back through a cache smaller than the
  // data.
  CVFS v(root.c_str(), 16, 64 * kPage, kPage, 0, 6 * kPage, 4 * kPage);
  ASSERT_NE(v.Device().Cache(), nullptr);
  const std::string x = Pattern(9 * kPage + 100, 1);
  const std::string y = Pattern(7 * kPage + 5, 2);
  const int32_t fx = v.Open("x", kVfsCreate | kVfsReadWrite, kVfsDenyNone, kVfsPermRead | kVfsPermWrite);
  const int32_t fy = v.Open("y", kVfsCreate | kVfsReadWrite, kVfsDenyNone, kVfsPermRead | kVfsPermWrite);
  ASSERT_GE(fx, 0);
  ASSERT_GE(fy, 0);
  ASSERT_EQ(v.Write(fx, x.data(), static_cast<int32_t>(x.size())), static_cast<int32_t>(x.size()));
  ASSERT_EQ(v.Write(fy, y.data(), static_cast<int32_t>(y.size())), static_cast<int32_t>(y.size()));
  ASSERT_EQ(v.Close(fx), 0);
  const int32_t fz = v.Open("x", kVfsCreate | kVfsTruncate | kVfsReadWrite, kVfsDenyNone,
                            kVfsPermRead | kVfsPermWrite);  // x's blocks go back and come again
  ASSERT_GE(fz, 0);
  const std::string z = Pattern(3 * kPage, 3);
  ASSERT_EQ(v.Write(fz, z.data(), static_cast<int32_t>(z.size())), static_cast<int32_t>(z.size()));
  std::string back(y.size(), '\0');
  ASSERT_EQ(v.LSeek(fy, 0, 0), 0);
  ASSERT_EQ(v.Read(fy, back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(y.size()));
  EXPECT_EQ(back, y);
  back.assign(z.size(), '\0');
  ASSERT_EQ(v.LSeek(fz, 0, 0), 0);
  ASSERT_EQ(v.Read(fz, back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(z.size()));
  EXPECT_EQ(back, z);
}

}  // namespace
