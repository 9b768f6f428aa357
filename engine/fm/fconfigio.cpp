// Writing the CONFIG record as record 0 of data file 0, and its side copy.
//
// The record is 1 MiB overwritten in place: a kill during the write (the
// kernel stops a long write between pages) or a power loss can leave it part
// new, part old, a CONFIG naming records its own count does not reach. Where
// records are written in place, each write first puts the new image and the
// one it replaces (each trimmed of its zero tail) with their lengths and a
// check sum in a side file, file 0's name followed by ".config", and flushes
// it; after the record is on disk the side copy's head is blanked (a write
// in place: emptying the file cost a journal commit at every checkpoint). A
// mount that finds a whole side copy and a record 0 whose every sector is the
// old or the new image's, not all the old and not all the new, finishes the
// write. Record 0 written since by anything else (an apply, an offline tool)
// matches neither and the copy is dropped.
//
// With a side copy kept, the record's bytes on disk are known: it is written
// up to its last 4 KiB page that differs, the same bytes as the whole record
// (a checkpoint changes some pages at the front of it, the rest is zeros).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/fm/fmdata.h"
#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr char SIDE_MAGIC[8] = {'C', 'O', 'N', 'F', 'I', 'G', '2', '\n'};
struct SideHead {
  char magic[8];
  uint64_t new_len;  // bytes of the new image, after the head
  uint64_t old_len;  // bytes of the replaced image, after the new one
  uint64_t sum;      // of both images
};
static_assert(sizeof(SideHead) == 32);
constexpr size_t SECTOR = 512;

// Guarded by mutex 3, as the CONFIG buffer is. `on_disk` is record 0 as last
// read or written (empty: no side copy kept), `on_disk_len` its bytes up to
// the last nonzero one.
// The checkpoints' flushes and CONFIG writes (fm_commit_figures).
std::atomic<uint64_t> commits{0}, flush_ns{0}, config_ns{0};
uint64_t ns_since(std::chrono::steady_clock::time_point t0) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
}

char side_path[FM_PATHLEN + 8];
int side_fd = -1;
std::vector<unsigned char> on_disk;
size_t on_disk_len = 0;

uint64_t side_sum(uint64_t h, const unsigned char* p, size_t n) {
  h ^= n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}
constexpr uint64_t SUM_SEED = 0xcbf29ce484222325ull;

// The bytes up to the last nonzero one (the name area is mostly zeros).
size_t image_len(const unsigned char* p) {
  size_t n = FM_RECSIZE;
  while (n >= 8) {
    uint64_t w;
    memcpy(&w, p + n - 8, 8);
    if (w != 0) break;
    n -= 8;
  }
  while (n > 0 && p[n - 1] == 0) n--;
  return n;
}

// The new image's length, or 0 when the side copy could not be made whole:
// the record is then written without it, as it would be without a side file.
size_t side_put(const wdbconfig* cnf) {
  if (side_fd < 0 || on_disk.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(cnf);
  SideHead h;
  memcpy(h.magic, SIDE_MAGIC, sizeof h.magic);
  h.new_len = image_len(p);
  h.old_len = on_disk_len;
  h.sum = side_sum(side_sum(SUM_SEED, p, h.new_len), on_disk.data(), h.old_len);
  // The head last: a write cut short leaves no head, or an old one over new
  // bytes, which the sum refuses.
  if (!fs_write_all(side_fd, p, h.new_len, sizeof h) ||
      !fs_write_all(side_fd, on_disk.data(), h.old_len, sizeof h + h.new_len) ||
      !fs_write_all(side_fd, &h, sizeof h, 0) || fs_io_sync(side_fd, FS_IO_FLUSH) != 0) {
    fs_io_truncate(side_fd, 0);
    return 0;
  }
  return h.new_len;
}

// The side copy's images, each 1 MiB; false when it is not whole.
bool side_get(int fd, unsigned char* img, unsigned char* old) {
  SideHead h;
  if (!fs_read_all(fd, &h, sizeof h, 0) || memcmp(h.magic, SIDE_MAGIC, sizeof h.magic) != 0 ||
      h.new_len > FM_RECSIZE || h.old_len > FM_RECSIZE)
    return false;
  memset(img, 0, FM_RECSIZE);
  memset(old, 0, FM_RECSIZE);
  return fs_read_all(fd, img, h.new_len, sizeof h) && fs_read_all(fd, old, h.old_len, sizeof h + h.new_len) &&
         side_sum(side_sum(SUM_SEED, img, h.new_len), old, h.old_len) == h.sum;
}

// A write from old to img cut short: every sector is one of theirs, not all
// are the old ones and not all the new ones (a write that ended, whose blank
// head did not reach the disk).
bool torn_between(const unsigned char* rec, const unsigned char* img, const unsigned char* old) {
  bool moved = false, left = false;
  for (size_t s = 0; s < FM_RECSIZE; s += SECTOR) {
    bool is_new = memcmp(rec + s, img + s, SECTOR) == 0;
    if (!is_new && memcmp(rec + s, old + s, SECTOR) != 0) return false;
    if (is_new && memcmp(img + s, old + s, SECTOR) != 0) moved = true;
    if (!is_new) left = true;
  }
  return moved && left;
}

// The side copy's head made blank: the copy is no longer whole.
void side_blank() {
  static const SideHead blank{};
  if (!fs_write_all(side_fd, &blank, sizeof blank, 0)) fs_io_truncate(side_fd, 0);
}

// A side file left by a clean end: empty, or its head blank.
bool side_spent(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (st.st_size == 0) return true;
  SideHead h;
  return fs_read_all(fd, &h, sizeof h, 0) && memcmp(h.magic, SIDE_MAGIC, sizeof h.magic) != 0;
}

// The bytes of record 0 to write: from its start to the end of the last 4
// KiB page that differs from what is on disk (at least one page: the write
// is made even when nothing changed). Past both images' lengths both are
// zeros.
constexpr size_t SPAN_PAGE = 4096;
size_t changed_span(const unsigned char* p, size_t new_len) {
  const size_t end = std::max(new_len, on_disk_len);
  size_t hi = std::min((end + SPAN_PAGE - 1) / SPAN_PAGE * SPAN_PAGE, size_t{FM_RECSIZE});
  while (hi > SPAN_PAGE && memcmp(p + hi - SPAN_PAGE, on_disk.data() + hi - SPAN_PAGE, SPAN_PAGE) == 0)
    hi -= SPAN_PAGE;
  return std::max(hi, SPAN_PAGE);
}

}  // namespace

// Removed only when empty: a whole copy stays for the next mount.
void fm_config_side_close() {
  on_disk.clear();
  on_disk.shrink_to_fit();
  if (side_fd < 0) return;
  bool spent = side_spent(side_fd);
  close(side_fd);
  side_fd = -1;
  if (spent) unlink(side_path);
}

namespace {

void write_record0(wdbconfig* cnf, size_t side_len) {
  corthr_record(0, IO_WC);
  int rc;
  if (side_len) {
    rc = fs_write_span(0, 0, cnf, 0, changed_span(reinterpret_cast<const unsigned char*>(cnf), side_len));
  } else {
    rc = fs_write(0, 0, cnf);
  }
  corthr_errcode(0, static_cast<UINT>(rc));
  if (rc != 0) cor::error("fm_writeconfig(): write error: %d\n", rc);
  fs_dbflush(0);
  fs_flush();
  if (!on_disk.empty()) {
    memcpy(on_disk.data(), cnf, FM_RECSIZE);
    on_disk_len = side_len ? side_len : image_len(on_disk.data());
  }
  if (side_len) side_blank();
}

}  // namespace

void fm_writeconfig() {
  wdbconfig* cnf = fm_config();
  if (!cnf) cor::error("fm_writeconfig(): no CONFIG record\n");
  write_record0(cnf, side_put(cnf));
}

void fm_flush_and_writeconfig() {
  wdbconfig* cnf = fm_config();
  if (!cnf) cor::error("fm_writeconfig(): no CONFIG record\n");
  // The side copy may reach the disk before the records the CONFIG names:
  // a mount uses it only when record 0 is torn, and record 0 is written
  // after both.
  size_t side_len = 0;
  std::thread side;
  try {
    side = std::thread([cnf, &side_len] { side_len = side_put(cnf); });
  } catch (const std::system_error&) {
    side_len = side_put(cnf);  // no thread to be had: one after the other
  }
  const auto t0 = std::chrono::steady_clock::now();
  fm_flushfiles(0);
  if (side.joinable()) side.join();
  const auto t1 = std::chrono::steady_clock::now();
  write_record0(cnf, side_len);
  flush_ns += ns_since(t0) - ns_since(t1);
  config_ns += ns_since(t1);
  commits++;
}

FmCommitFigures fm_commit_figures() {
  FmCommitFigures f;
  f.commits = commits.load();
  f.flush_ns = flush_ns.load();
  f.config_ns = config_ns.load();
  fm_image_bytes(&f.page_bytes, &f.whole_bytes);
  return f;
}

int fm_config_side_open(const char* path0, FSFD h0, wdbconfig* cnf) {
  fm_config_side_close();
  if (!fs_writes_in_place()) return 0;
  if (snprintf(side_path, sizeof side_path, "%s.config", path0) >= static_cast<int>(sizeof side_path)) return 0;
  int fd = open(side_path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    fd = open(side_path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) fs_syncdir(side_path);
  }
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  side_fd = fd;
  auto* rec = reinterpret_cast<unsigned char*>(cnf);
  int restored = 0;
  if (st.st_size != 0) {
    std::vector<unsigned char> img(FM_RECSIZE), old(FM_RECSIZE);
    if (side_get(fd, img.data(), old.data()) && torn_between(rec, img.data(), old.data())) {
      if (fs_write(h0, 0, img.data()) != 0) return -1;
      fs_dbflush(h0);
      memcpy(rec, img.data(), FM_RECSIZE);
      fs_config_restored(cnf);
      restored = 1;
    }
    fs_io_truncate(fd, 0);
  }
  on_disk.assign(rec, rec + FM_RECSIZE);
  on_disk_len = image_len(rec);
  return restored;
}

void fm_setdbstate(UINT state) {
  CorMutexGuard g(FM_MUTEX);
  wdbconfig* cnf = fm_config();
  if (!cnf) cor::error("fm_setdbstate(): no CONFIG record\n");
  cnf->fcnf.dbstate = state;
  corrwl_rdlock(FM_IORWLOCK);
  fm_writeconfig();
  corrwl_unlock(FM_IORWLOCK);
}
