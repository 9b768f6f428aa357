// The write watch of the cache pages: which 4 KiB pages of a cache page were
// written since a checkpoint last copied it, as the kernel's page tables
// know it (userfaultfd write protection resolved by the kernel itself, read
// and re-armed with PAGEMAP_SCAN of /proc/self/pagemap). A checkpoint that
// copies a page into the image of the record it writes then compares only
// those pages: the rest are the image's bytes already. Where the kernel
// offers no such watch (older kernels, a sandbox refusing userfaultfd) or a
// call fails, every page counts as written and the copy compares them all.
//
// Only the thread that takes a checkpoint reads and re-arms a page's watch,
// under the checkpoint's locks; the kernel marks writes from every thread.
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/mm/mm.h"

namespace {

// Newer than the system's headers may be (Linux 6.7).
constexpr uint64_t kWpUnpopulated = 1u << 13;  // UFFD_FEATURE_WP_UNPOPULATED
constexpr uint64_t kWpAsync = 1u << 15;        // UFFD_FEATURE_WP_ASYNC
struct PageRegion {
  uint64_t start, end, categories;
};
struct PmScanArg {
  uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages, category_inverted, category_mask,
      category_anyof_mask, return_mask;
};
constexpr unsigned long kPagemapScan = _IOWR('f', 16, PmScanArg);
constexpr uint64_t kScanWpMatching = 1u << 0;  // PM_SCAN_WP_MATCHING
constexpr uint64_t kScanCheckWpAsync = 1u << 1;
constexpr uint64_t kPageIsWritten = 1u << 1;  // PAGE_IS_WRITTEN

constexpr size_t kSmall = 4096;
constexpr size_t kSmallPages = MM_PAGESIZE / kSmall;
constexpr size_t kWords = kSmallPages / 64;

// What a page's watch tells about the copies a checkpoint made of it.
struct History {
  FRAME frame = 0;       // the frame the page held at its last copy
  UINT last = 0;         // checkpoint of the last copy
  UINT before = 0;       // checkpoint of the copy before it
  uint64_t since_before[kWords] = {};  // written between those two copies
};

struct Watch {
  int uffd = -1;
  int pagemap = -1;
  pid_t owner = 0;
  BYTE* base = nullptr;
  size_t len = 0;
  bool on = true;  // mm_set_write_watch
  std::vector<History> pages;
};
Watch& watch() {
  static Watch w;
  return w;
}

bool watching(const Watch& w) { return w.on && w.uffd >= 0 && w.owner == getpid(); }

void all_written(uint64_t written[kWords]) { std::fill(written, written + kWords, ~uint64_t{0}); }

// The 4 KiB pages written in [at, at + MM_PAGESIZE) since the last scan,
// protected again; false when the kernel cannot say.
bool scan(const Watch& w, BYTE* at, uint64_t written[kWords]) {
  std::fill(written, written + kWords, 0);
  PageRegion regions[kSmallPages / 2 + 1];
  PmScanArg a{};
  a.size = sizeof a;
  a.flags = kScanWpMatching | kScanCheckWpAsync;
  a.start = reinterpret_cast<uint64_t>(at);
  a.end = a.start + MM_PAGESIZE;
  a.vec = reinterpret_cast<uint64_t>(regions);
  a.vec_len = sizeof regions / sizeof regions[0];
  a.category_mask = kPageIsWritten;
  a.return_mask = kPageIsWritten;
  for (;;) {
    const long n = ioctl(w.pagemap, kPagemapScan, &a);
    if (n < 0) return false;
    for (long i = 0; i < n; i++) {
      for (uint64_t p = regions[i].start; p < regions[i].end; p += kSmall) {
        const size_t k = (p - reinterpret_cast<uint64_t>(at)) / kSmall;
        if (k < kSmallPages) written[k / 64] |= uint64_t{1} << (k % 64);
      }
    }
    // A full vector stops the walk early: go on from where it ended.
    if (a.walk_end >= a.end || a.walk_end <= a.start) return true;
    a.start = a.walk_end;
  }
}

}  // namespace

void mm_watch_start(BYTE* base, size_t len) {
  Watch& w = watch();
  mm_watch_stop();
  w.pages.assign(len / MM_PAGESIZE, History{});
  w.base = base;
  w.len = len;
  int uffd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
  if (uffd < 0) return;
  uffdio_api api{};
  api.api = UFFD_API;
  api.features = kWpAsync | kWpUnpopulated;
  uffdio_register reg{};
  reg.range.start = reinterpret_cast<uint64_t>(base);
  reg.range.len = len;
  reg.mode = UFFDIO_REGISTER_MODE_WP;
  uffdio_writeprotect wp{};
  wp.range = reg.range;
  wp.mode = UFFDIO_WRITEPROTECT_MODE_WP;
  int pagemap = -1;
  if (ioctl(uffd, UFFDIO_API, &api) != 0 || ioctl(uffd, UFFDIO_REGISTER, &reg) != 0 ||
      ioctl(uffd, UFFDIO_WRITEPROTECT, &wp) != 0 ||
      (pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC)) < 0) {
    close(uffd);
    return;
  }
  w.uffd = uffd;
  w.pagemap = pagemap;
  w.owner = getpid();
}

void mm_watch_stop() {
  Watch& w = watch();
  // A forked child's descriptors are its parent's: it leaves them alone.
  if (w.uffd >= 0 && w.owner == getpid()) {
    close(w.pagemap);
    close(w.uffd);
  }
  w.uffd = w.pagemap = -1;
  w.pages.clear();
}

bool mm_set_write_watch(bool on) { return std::exchange(watch().on, on); }

bool mm_write_watched() { return watching(watch()); }

void mm_watch_copied(const BYTE* page, FRAME frame, UINT check, uint64_t tag_frame, UINT tag_check,
                     uint64_t candidates[kWords]) {
  Watch& w = watch();
  const size_t k = static_cast<size_t>(page - w.base) / MM_PAGESIZE;
  if (!watching(w) || page < w.base || k >= w.pages.size()) {
    all_written(candidates);
    return;
  }
  History& h = w.pages[k];
  uint64_t now[kWords];
  const bool read = scan(w, const_cast<BYTE*>(page), now);
  // The bytes that may differ from an image taken at checkpoint tag_check
  // of the same frame: those written after that copy.
  const bool same = read && h.frame == frame && tag_frame == frame && h.last != 0;
  if (same && tag_check == h.last) {
    std::copy(now, now + kWords, candidates);
  } else if (same && tag_check == h.before) {
    for (size_t i = 0; i < kWords; i++) candidates[i] = now[i] | h.since_before[i];
  } else {
    all_written(candidates);
  }
  if (read) {
    std::copy(now, now + kWords, h.since_before);
    h.before = h.last;
    h.last = check;
    h.frame = frame;
  } else {
    h = History{};
  }
}
