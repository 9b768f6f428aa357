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
//
// A checkpoint whose every record since the last commit was written by its
// own thread (the two-step checkpoint, fm_hold to its commit) ends with one
// sync wait: its side copy also carries a check sum of each of those
// records, and record 0 goes to the kernel right after the side copy is on
// disk, flushed with the records by one fdatasync. A power loss before that
// flush may leave record 0 new over records that never arrived; the mount
// then finds a record unlike its sum and puts the old image back (the last
// committed checkpoint, whose records nothing overwrites before the next
// commit). Once the flush returned the listed records stay as they are
// until the next checkpoint's side copy has replaced the list.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fm/fmdata.h"
#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

// A copy left by a build before the records' sums had none (its head ends
// at `sum`).
constexpr char SIDE_MAGIC2[8] = {'C', 'O', 'N', 'F', 'I', 'G', '2', '\n'};
constexpr char SIDE_MAGIC[8] = {'C', 'O', 'N', 'F', 'I', 'G', '3', '\n'};
struct SideHead {
  char magic[8];
  uint64_t new_len;  // bytes of the new image, after the head
  uint64_t old_len;  // bytes of the replaced image, after the new one
  uint64_t sum;      // of both images and the records' sums
  uint64_t nsums;    // RecordSum entries after the old image
};
static_assert(sizeof(SideHead) == 40);
constexpr size_t HEAD2_LEN = 32;
// A record written since the last commit, as the commit's record 0 names it.
struct RecordSum {
  uint32_t record;
  uint32_t zero;
  uint64_t sum;
};
static_assert(sizeof(RecordSum) == 16);
constexpr size_t SECTOR = 512;
// At most this many records are summed for one commit; a checkpoint that
// writes more ends with the data files flushed before record 0 is written.
constexpr size_t MAX_SUMS = 64;

// Guarded by mutex 3, as the CONFIG buffer is. `on_disk` is record 0 as last
// read or written (empty: no side copy kept), `on_disk_len` its bytes up to
// the last nonzero one.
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

// A record's check sum: eight lanes of 32 x 32-bit products over 64-byte
// stripes, each stripe's words keyed by its place in a 1 KiB block (two
// stripes exchanged change the sum), the lanes scrambled after each block,
// then mixed. The loop vectorizes; about memory speed.
uint64_t record_sum(const void* buf) {
  static constexpr uint64_t K[24] = {
      0xbe4ba423396cfeb8ull, 0x1cad21f72c81017cull, 0xdb979083e96dd4deull, 0x1f67b3b7a4a44072ull,
      0x78e5c0cc4ee679cbull, 0x2172ffcc7dd05a82ull, 0x8e2443f7744608b8ull, 0x4c263a81e69035e0ull,
      0xcb00c391bb52283cull, 0xa32e531b8b65d088ull, 0x4ef90da297486471ull, 0xd8acdea946ef1938ull,
      0x3f349ce33f76faa8ull, 0x1d4f0bc7c7bbdcf9ull, 0x3159b4cd4be0518aull, 0x647378d9c97e9fc8ull,
      0xc3ebd33483acc5eaull, 0xeb6313faffa081c5ull, 0x49daf0b751dd0d17ull, 0x9e68d429265516d3ull,
      0xfca1477d58be162bull, 0xce31d07ad1b8f88full, 0x280416958f3acb45ull, 0x7e404bbbcafbd7afull};
  const auto* p = static_cast<const unsigned char*>(buf);
  uint64_t acc[8] = {0xc2b2ae3dull,         0x9e3779b185ebca87ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                     0x85ebca77c2b2ae63ull, 0x85ebca77ull,         0x27d4eb2f165667c5ull, 0x9e3779b1ull};
  for (size_t blk = 0; blk < FM_RECSIZE; blk += 1024) {
    for (size_t s = 0; s < 16; s++) {
      const unsigned char* q = p + blk + s * 64;
      for (int k = 0; k < 8; k++) {
        uint64_t w;
        memcpy(&w, q + 8 * k, 8);
        const uint64_t key = w ^ K[s + k];
        acc[k ^ 1] += w;
        acc[k] += (key & 0xffffffffull) * (key >> 32);
      }
    }
    for (int k = 0; k < 8; k++) {
      acc[k] ^= acc[k] >> 47;
      acc[k] ^= K[k + 3];
      acc[k] *= 0x9e3779b1ull;
    }
  }
  uint64_t h = FM_RECSIZE * 0x9e3779b185ebca87ull;
  for (int k = 0; k < 8; k++) {
    h ^= acc[k] * K[k];
    h = (h ^ (h >> 37)) * 0x165667919e3779f9ull;
  }
  return h ^ (h >> 32);
}

// The records written since the last commit. The checkpoint's own thread
// (`owner`, from fm_hold) sums each one it writes; a write by any other
// thread, or by the owner before it held, only counts, and the commit then
// flushes the data files before record 0 as any other write of it does.
struct WriteLog {
  std::atomic<std::thread::id> owner{};
  std::atomic<uint64_t> others{0};
  std::vector<RecordSum> sums;  // the owner's; the last sum of a record wins
  bool overflow = false;
};
WriteLog write_log;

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
// `sums`: the records the new image names that are not on disk yet.
size_t side_put(const wdbconfig* cnf, const std::vector<RecordSum>& sums = {}) {
  if (side_fd < 0 || on_disk.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(cnf);
  SideHead h;
  memcpy(h.magic, SIDE_MAGIC, sizeof h.magic);
  h.new_len = image_len(p);
  h.old_len = on_disk_len;
  h.nsums = sums.size();
  const size_t sums_len = sums.size() * sizeof(RecordSum);
  h.sum = side_sum(side_sum(SUM_SEED, p, h.new_len), on_disk.data(), h.old_len);
  h.sum = side_sum(h.sum, reinterpret_cast<const unsigned char*>(sums.data()), sums_len);
  // The head last: a write cut short leaves no head, or an old one over new
  // bytes, which the sum refuses.
  const size_t at_sums = sizeof h + h.new_len + h.old_len;
  if (!fs_write_all(side_fd, p, h.new_len, sizeof h) ||
      !fs_write_all(side_fd, on_disk.data(), h.old_len, sizeof h + h.new_len) ||
      (sums_len && !fs_write_all(side_fd, sums.data(), sums_len, at_sums)) ||
      !fs_write_all(side_fd, &h, sizeof h, 0) || fs_io_sync(side_fd, FS_IO_FLUSH) != 0) {
    fs_io_truncate(side_fd, 0);
    return 0;
  }
  return h.new_len;
}

// The side copy's images, each 1 MiB, and its records' sums; false when it
// is not whole.
bool side_get(int fd, unsigned char* img, unsigned char* old, std::vector<RecordSum>* sums) {
  SideHead h{};
  if (!fs_read_all(fd, &h, HEAD2_LEN, 0)) return false;
  size_t head_len = sizeof h;
  if (memcmp(h.magic, SIDE_MAGIC2, sizeof h.magic) == 0) {
    head_len = HEAD2_LEN;
    h.nsums = 0;
  } else if (memcmp(h.magic, SIDE_MAGIC, sizeof h.magic) != 0 || !fs_read_all(fd, &h, sizeof h, 0)) {
    return false;
  }
  if (h.new_len > FM_RECSIZE || h.old_len > FM_RECSIZE || h.nsums > MAX_SUMS) return false;
  memset(img, 0, FM_RECSIZE);
  memset(old, 0, FM_RECSIZE);
  sums->assign(h.nsums, RecordSum{});
  const size_t sums_len = h.nsums * sizeof(RecordSum);
  if (!fs_read_all(fd, img, h.new_len, head_len) || !fs_read_all(fd, old, h.old_len, head_len + h.new_len) ||
      (sums_len && !fs_read_all(fd, sums->data(), sums_len, head_len + h.new_len + h.old_len)))
    return false;
  uint64_t sum = side_sum(side_sum(SUM_SEED, img, h.new_len), old, h.old_len);
  if (head_len == sizeof h) sum = side_sum(sum, reinterpret_cast<const unsigned char*>(sums->data()), sums_len);
  return sum == h.sum;
}

// Every listed record of file 0 (slot h0) holds the bytes its sum was taken
// of: what a commit's one flush was to bring to the disk did arrive.
bool records_arrived(FSFD h0, const std::vector<RecordSum>& sums) {
  if (sums.empty()) return true;
  const int64_t size = fs_filesize(h0);
  std::vector<unsigned char> buf(FM_RECSIZE);
  for (const RecordSum& s : sums) {
    if (size < 0 || (int64_t{s.record} + 1) * int64_t{FM_RECSIZE} > size) return false;
    if (fs_read(h0, s.record, buf.data()) != 0 || record_sum(buf.data()) != s.sum) return false;
  }
  return true;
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

namespace {

// The records of the summed commit, each once with its last sum; false when
// the commit cannot end with one flush.
bool one_flush_sums(std::vector<RecordSum>* out) {
  WriteLog& l = write_log;
  if (l.owner.load() != std::this_thread::get_id() || l.others.load() != 0 || l.overflow || side_fd < 0 ||
      on_disk.empty() || fm_fcnf().filecount != 1)
    return false;
  out->clear();
  for (size_t i = l.sums.size(); i-- > 0;) {
    bool seen = false;
    for (const RecordSum& s : *out) seen = seen || s.record == l.sums[i].record;
    if (!seen) out->push_back(l.sums[i]);
  }
  return true;
}

void log_restart() {
  write_log.sums.clear();
  write_log.overflow = false;
  write_log.others.store(0);
}

}  // namespace

namespace {
// Set while the owner's batch has its records summed on a helper thread.
thread_local bool summed_beside = false;
}  // namespace

void fm_log_write(RECORD record, const void* buf) {
  WriteLog& l = write_log;
  if (l.owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
    l.others.fetch_add(1, std::memory_order_relaxed);
  } else if (summed_beside || l.overflow) {
    return;
  } else if (l.sums.size() < MAX_SUMS) {
    l.sums.push_back(RecordSum{record, 0, record_sum(buf)});
  } else {
    l.overflow = true;
  }
}

int fm_writerecords_holding(size_t n, const RECORD* records, const void* const* bufs, RECORD* failed) {
  WriteLog& l = write_log;
  auto write_all = [&]() {
    for (size_t i = 0; i < n; i++) {
      if (int rc = fm_writerecord_holding(records[i], bufs[i])) {
        *failed = records[i];
        return rc;
      }
    }
    return 0;
  };
  const bool owner = l.owner.load() == std::this_thread::get_id();
  if (owner && l.sums.size() + n > MAX_SUMS) l.overflow = true;
  if (n == 0 || !owner || l.others.load() != 0 || l.overflow) return write_all();
  // The sums on a thread beside the writes, which copy the same bytes into
  // the kernel meanwhile.
  std::vector<uint64_t> sums(n);
  std::thread helper;
  try {
    helper = std::thread([&] {
      for (size_t i = 0; i < n; i++) sums[i] = record_sum(bufs[i]);
    });
  } catch (const std::system_error&) {
    for (size_t i = 0; i < n; i++) sums[i] = record_sum(bufs[i]);
  }
  summed_beside = true;
  int rc = write_all();
  summed_beside = false;
  if (helper.joinable()) helper.join();
  for (size_t i = 0; i < n; i++) l.sums.push_back(RecordSum{records[i], 0, sums[i]});
  return rc;
}

void fm_log_own(bool own) {
  write_log.owner.store(own ? std::this_thread::get_id() : std::thread::id{});
  if (own) {
    write_log.sums.clear();
    write_log.overflow = false;
  }
}

void fm_flush_and_writeconfig() {
  wdbconfig* cnf = fm_config();
  if (!cnf) cor::error("fm_writeconfig(): no CONFIG record\n");
  std::vector<RecordSum> sums;
  if (one_flush_sums(&sums)) {
    // The side copy with the records' sums on disk first: record 0 may
    // reach the disk before them from here on.
    size_t side_len = side_put(cnf, sums);
    if (side_len == 0) fm_flushfiles(0);
    write_record0(cnf, side_len);
    log_restart();
    return;
  }
  // The side copy may reach the disk before the records the CONFIG names:
  // without sums a mount uses it only when record 0 is torn, and record 0 is
  // written after both.
  size_t side_len = 0;
  std::thread side;
  try {
    side = std::thread([cnf, &side_len] { side_len = side_put(cnf); });
  } catch (const std::system_error&) {
    side_len = side_put(cnf);  // no thread to be had: one after the other
  }
  fm_flushfiles(0);
  if (side.joinable()) side.join();
  write_record0(cnf, side_len);
  log_restart();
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
    std::vector<RecordSum> sums;
    if (side_get(fd, img.data(), old.data(), &sums)) {
      // Record 0 new, or cut short on its way there: it stands only when
      // the records its one flush was to bring are on disk too; otherwise
      // the commit never returned and the old image, whose records nothing
      // overwrote, goes back.
      const bool is_new = memcmp(rec, img.data(), FM_RECSIZE) == 0;
      const bool torn = !is_new && torn_between(rec, img.data(), old.data());
      const unsigned char* put = nullptr;
      if (is_new || torn) {
        const bool arrived = records_arrived(h0, sums);
        if (torn) put = arrived ? img.data() : old.data();
        else if (!arrived) put = old.data();
      }
      if (put) {
        if (fs_write(h0, 0, put) != 0) return -1;
        fs_dbflush(h0);
        memcpy(rec, put, FM_RECSIZE);
        fs_config_restored(cnf);
        restored = 1;
      }
    }
    fs_io_truncate(fd, 0);
  }
  on_disk.assign(rec, rec + FM_RECSIZE);
  on_disk_len = image_len(rec);
  log_restart();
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
