// A database of its own for tests of mount, dismount, checkpoints and
// rollback: a fresh data file in a private folder, the page manager started,
// and helpers that fill frames with a pattern of (frame, version).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/fm/fm.h"
#include "engine/fs/pops.h"
#include "engine/mm/tests/mm_fixture.h"

class DbTest : public MmTest {
 protected:
  void SetUp() override {
    MmTest::SetUp();
    path_ = dir_.file("db.N00");
    create_database(path_);
    ASSERT_EQ(mm_startup(), 1u);
  }
  void TearDown() override {
    if (mdata->mountedf) mm_crash();
    mm_set_thread_periods(0, 0);
    mm_set_cleaner_hook(nullptr);
    mm_shutdown();
    MmTest::TearDown();
  }

  static void create_database(const std::string& path) {
    std::vector<uint64_t> mem(FM_RECSIZE / 8);
    auto* c = reinterpret_cast<wdbconfig*>(mem.data());
    fm_initconfig(c, 1000, 100000);
    c->fcnf.tmpfdrive.avail = 100000;
    c->fcnf.file[0].used = 1;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, c, FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
    close(fd);
  }

  // Snapshot mode of the next mount.
  static void mode(UINT m, UINT master) {
    FSENV e{};
    e.mode = m;
    e.master = master;
    ASSERT_EQ(fs_init(&e), 0);
  }
  // The page manager, record-file manager and file system started afresh.
  void restart() {
    mm_shutdown();
    ASSERT_EQ(mm_startup(), 1u);
  }

  // A file that holds exactly `bytes`.
  static void write_file(const std::string& p, const std::string& bytes) {
    FILE* f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
  }

  static BYTE fill_of(FRAME f, UINT ver) { return static_cast<BYTE>(f * 37 + ver * 11 + 1); }

  // A new frame holding one 512 KiB block filled for (frame, ver).
  static FRAME make_frame(UINT ver, POOL pool = DEFAULT_POOL) {
    PAGE p = newframe(pool);
    FRAME f = ctl(p).pframe;
    EXPECT_EQ(alloc_block(p, 16, 17) & 0xfffff, 0u);
    std::memset(mdata->pagetable[p] + 4, fill_of(f, ver), 0x80000 - 4);
    unpin(p);
    return f;
  }
  static void rewrite_frame(FRAME f, UINT ver) {
    PAGE p = findframe(f, 0);
    std::memset(mdata->pagetable[p] + 4, fill_of(f, ver), 0x80000 - 4);
    ctl(p).pstate |= DIRTY_PSTATE;
    unpin(p);
  }
  static void delete_frame(FRAME f) {
    PAGE p = findframe(f, 0);
    ASSERT_EQ(free_block(p, 0), 1u);
    pglock_free(p);
    oldframe(f, p);
  }
  // Version found in frame f, or -1 when its contents are not one pattern.
  static int version_of(FRAME f, const std::map<FRAME, UINT>& model) {
    PAGE p = findframe(f, 0);
    const BYTE* b = mdata->pagetable[p];
    BYTE v = b[4];
    bool same = true;
    for (UINT i = 4; i < 0x80000 && same; i += 1021) same = b[i] == v;
    same = same && b[0x80000 - 1] == v;
    unpin(p);
    auto it = model.find(f);
    if (!same) return -1;
    if (it != model.end() && fill_of(f, it->second) == v) return static_cast<int>(it->second);
    return -2;
  }
  // Pool of frame f from its entry (header faulted in and released).
  static UINT pool_of(FRAME f) {
    CorMutexGuard g(MM_FRAMEMUT);  // as every fault-in of a header
    FHDR* h = faulthdr(f);
    UINT pool = h->m.boffs[0];
    unpin(page_of(h));
    return pool;
  }
  static FHDR entry_of(FRAME f) {
    CorMutexGuard g(MM_FRAMEMUT);
    FHDR* h = faulthdr(f);
    FHDR e = *h;
    unpin(page_of(h));
    return e;
  }

  TempDir dir_;
  std::string path_;
};
