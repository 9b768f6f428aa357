// Writing the CONFIG record as record 0 of data file 0, and its side copy.
//
// The record is 1 MiB overwritten in place: a kill during the write (the
// kernel stops a long write between pages) or a power loss can leave it part
// new, part old, a CONFIG naming records its own count does not reach. Where
// records are written in place, the record's bytes on disk are known, and
// it is written only up to its last 4 KiB page that differs (the same bytes
// as the whole record: a checkpoint changes some pages at its front). Each
// write first puts the new bytes of that span and the old ones it replaces,
// with the span's length and a check sum, in a side file, file 0's name
// followed by ".config", and flushes it; past the span the two are the same
// bytes, which the write leaves on disk. After the record is on disk the side
// copy's head is blanked (a write in place: emptying the file cost a journal
// commit at every checkpoint). A mount that finds a whole side copy and a
// record 0 whose every sector of the span is the old or the new one's, not
// all the old and not all the new, finishes the write. Record 0 written since
// by anything else (an apply, an offline tool) matches neither and the copy
// is dropped. A side copy of the earlier form (both images whole, each
// trimmed of its zero tail) is read as well.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/fm/fmdata.h"
#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

uint64_t fm_config_side_sum(uint64_t h, const void* v, size_t n) {
  const auto* p = static_cast<const unsigned char*>(v);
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

namespace {

// The earlier form: both images, each up to its last nonzero byte.
constexpr char SIDE_MAGIC2[8] = {'C', 'O', 'N', 'F', 'I', 'G', '2', '\n'};
// The span written: its new bytes, then its old ones.
constexpr char SIDE_MAGIC[8] = {'C', 'O', 'N', 'F', 'I', 'G', '3', '\n'};
struct SideHead {
  char magic[8];
  uint64_t new_len;  // bytes of the new image (the span), after the head
  uint64_t old_len;  // bytes of the replaced image (the span again), after the new one
  uint64_t sum;      // of both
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

constexpr uint64_t SUM_SEED = FM_SIDE_SUM_SEED;
uint64_t side_sum(uint64_t h, const unsigned char* p, size_t n) { return fm_config_side_sum(h, p, n); }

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

// False when the side copy of the span could not be made whole: the record
// is then written whole without it, as it would be without a side file.
bool side_put(const wdbconfig* cnf, size_t span) {
  if (side_fd < 0 || on_disk.empty()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(cnf);
  SideHead h;
  memcpy(h.magic, SIDE_MAGIC, sizeof h.magic);
  h.new_len = h.old_len = span;
  h.sum = side_sum(side_sum(SUM_SEED, p, span), on_disk.data(), span);
  // The head last: a write cut short leaves no head, or an old one over new
  // bytes, which the sum refuses.
  if (!fs_write_all(side_fd, p, span, sizeof h) || !fs_write_all(side_fd, on_disk.data(), span, sizeof h + span) ||
      !fs_write_all(side_fd, &h, sizeof h, 0) || fs_io_sync(side_fd, FS_IO_FLUSH) != 0) {
    fs_io_truncate(side_fd, 0);
    return false;
  }
  return true;
}

// The images of record 0 a side copy gives, each 1 MiB, over `rec` (the
// record as found): false when the copy is not whole.
bool side_get(int fd, const unsigned char* rec, unsigned char* img, unsigned char* old) {
  SideHead h;
  if (!fs_read_all(fd, &h, sizeof h, 0) || h.new_len > FM_RECSIZE || h.old_len > FM_RECSIZE) return false;
  const bool spans = memcmp(h.magic, SIDE_MAGIC, sizeof h.magic) == 0;
  if (!spans && memcmp(h.magic, SIDE_MAGIC2, sizeof h.magic) != 0) return false;
  if (spans && h.new_len != h.old_len) return false;
  // Past a span the record holds what both images hold; past an image of
  // the earlier form, zeros.
  if (spans) {
    memcpy(img, rec, FM_RECSIZE);
    memcpy(old, rec, FM_RECSIZE);
  } else {
    memset(img, 0, FM_RECSIZE);
    memset(old, 0, FM_RECSIZE);
  }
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
  return fs_read_all(fd, &h, sizeof h, 0) && memcmp(h.magic, SIDE_MAGIC, sizeof h.magic) != 0 &&
         memcmp(h.magic, SIDE_MAGIC2, sizeof h.magic) != 0;
}

}  // namespace

void side_writer_end();

// Removed only when empty: a whole copy stays for the next mount.
void fm_config_side_close() {
  side_writer_end();
  on_disk.clear();
  on_disk.shrink_to_fit();
  if (side_fd < 0) return;
  bool spent = side_spent(side_fd);
  close(side_fd);
  side_fd = -1;
  if (spent) unlink(side_path);
}

namespace {

// The side copy is written on a thread kept for it while the data files
// flush (a thread started at each commit cost 20-50 us idle and about 1 ms
// on a loaded machine). Only the committing thread, holding mutex 3, asks;
// the thread ends with the database's close, so a process that closed its
// database forks without it; a forked child (the crash tests) finds the
// thread its parent started missing and starts its own, on a writer of its
// own (the parent's is left to the parent).
struct SideWriter {
  std::mutex m;
  std::condition_variable cv;
  pid_t pid = 0;
  bool asked = false, done = false, result = false, stop = false;
  const wdbconfig* cnf = nullptr;
  size_t span = 0;
  std::thread thread;
};
SideWriter* side_writer = nullptr;

void side_loop(SideWriter* w) {
  std::unique_lock<std::mutex> l(w->m);
  for (;;) {
    w->cv.wait(l, [w] { return w->asked || w->stop; });
    if (w->stop) return;
    w->asked = false;
    const wdbconfig* cnf = w->cnf;
    const size_t span = w->span;
    l.unlock();
    const bool r = side_put(cnf, span);
    l.lock();
    w->result = r;
    w->done = true;
    w->cv.notify_all();
  }
}

// False when no thread is to be had.
bool side_start(const wdbconfig* cnf, size_t span) {
  if (side_writer == nullptr || side_writer->pid != getpid()) {
    auto* w = new SideWriter;
    try {
      w->thread = std::thread(side_loop, w);
    } catch (const std::system_error&) {
      delete w;
      return false;
    }
    w->pid = getpid();
    side_writer = w;
  }
  SideWriter& w = *side_writer;
  std::lock_guard<std::mutex> l(w.m);
  w.cnf = cnf;
  w.span = span;
  w.done = false;
  w.asked = true;
  w.cv.notify_all();
  return true;
}

bool side_wait() {
  SideWriter& w = *side_writer;
  std::unique_lock<std::mutex> l(w.m);
  w.cv.wait(l, [&w] { return w.done; });
  return w.result;
}

}  // namespace

// No request is open at a close: the committing thread waited for its own.
void side_writer_end() {
  SideWriter* w = side_writer;
  // A forked child's copy of its parent's writer has no thread behind it: left alone.
  if (w == nullptr || w->pid != getpid()) return;
  side_writer = nullptr;
  {
    std::lock_guard<std::mutex> l(w->m);
    w->stop = true;
  }
  w->cv.notify_all();
  w->thread.join();
  delete w;
}

namespace {

// What a write of record 0 puts: the span a side copy covers (0 without one)
// and the new image's length.
struct Record0Write {
  size_t span = 0;
  size_t new_len = 0;
};

Record0Write plan_record0(const wdbconfig* cnf) {
  Record0Write w;
  if (side_fd < 0 || on_disk.empty()) return w;
  const auto* p = reinterpret_cast<const unsigned char*>(cnf);
  w.new_len = image_len(p);
  w.span = changed_span(p, w.new_len);
  return w;
}

void write_record0(wdbconfig* cnf, const Record0Write& w, bool side_whole) {
  corthr_record(0, IO_WC);
  int rc = side_whole ? fs_write_span(0, 0, cnf, 0, w.span) : fs_write(0, 0, cnf);
  corthr_errcode(0, static_cast<UINT>(rc));
  if (rc != 0) cor::error("fm_writeconfig(): write error: %d\n", rc);
  fs_dbflush(0);
  fs_flush();
  if (!on_disk.empty()) {
    memcpy(on_disk.data(), cnf, FM_RECSIZE);
    on_disk_len = side_whole ? w.new_len : image_len(on_disk.data());
  }
  if (side_whole) side_blank();
}

}  // namespace

void fm_writeconfig() {
  wdbconfig* cnf = fm_config();
  if (!cnf) cor::error("fm_writeconfig(): no CONFIG record\n");
  const Record0Write w = plan_record0(cnf);
  write_record0(cnf, w, w.span != 0 && side_put(cnf, w.span));
}

void fm_flush_and_writeconfig() {
  wdbconfig* cnf = fm_config();
  if (!cnf) cor::error("fm_writeconfig(): no CONFIG record\n");
  // The side copy may reach the disk before the records the CONFIG names:
  // a mount uses it only when record 0 is torn, and record 0 is written
  // after both.
  const Record0Write w = plan_record0(cnf);
  bool side_whole = false;
  const bool beside = w.span != 0 && side_start(cnf, w.span);
  // No thread to be had: one after the other.
  if (w.span != 0 && !beside) side_whole = side_put(cnf, w.span);
  const auto t0 = std::chrono::steady_clock::now();
  fm_flushfiles(0);
  if (beside) side_whole = side_wait();
  const auto t1 = std::chrono::steady_clock::now();
  write_record0(cnf, w, side_whole);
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
    if (side_get(fd, rec, img.data(), old.data()) && torn_between(rec, img.data(), old.data())) {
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
