// Record images: the bytes of records as this process last wrote them, for
// the records a two-step checkpoint's copies go to. A checkpoint takes each
// changed frame to a record the last checkpoint does not name, and the
// free-record structure hands out the lowest free records first, so a frame
// changed at every commit comes back to the record it held two checkpoints
// before: its image then differs from the page in the few 4 KiB pages the
// two commits changed, and only those are written.
//
// Guarded by a mutex of its own, taken under anything (mutex 3, read-write
// lock 0) and holding nothing else.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "engine/fm/fmdata.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"

namespace {

struct Image {
  RECORD record;
  uint8_t* buf;
  uint64_t stamp;  // when kept: the oldest goes first
  uint64_t tag;    // the keeper's
};

struct Images {
  std::mutex m;
  std::vector<Image> kept;
  std::vector<uint8_t*> spare;
  size_t lent = 0;
  uint64_t stamp = 0;
};
// Never destroyed: a thread still writing at exit may reach it, and the
// buffers stay reachable from it to the end.
Images& images() {
  static Images* t = new Images;
  return *t;
}

size_t total(const Images& t) { return t.kept.size() + t.spare.size() + t.lent; }

// A buffer from the spare ones, a new one, or the oldest image's.
uint8_t* buffer(Images& t) {
  if (!t.spare.empty()) {
    uint8_t* b = t.spare.back();
    t.spare.pop_back();
    return b;
  }
  if (total(t) >= FM_IMAGES && !t.kept.empty()) {
    auto oldest = std::min_element(t.kept.begin(), t.kept.end(),
                                   [](const Image& a, const Image& b) { return a.stamp < b.stamp; });
    uint8_t* b = oldest->buf;
    t.kept.erase(oldest);
    return b;
  }
  void* b = aligned_alloc(4096, FM_RECSIZE);
  if (!b) cor::error("fm_image_lend(): no memory for a record image\n");
  return static_cast<uint8_t*>(b);
}

// A buffer given up: kept as a spare while the count allows.
void give_back(Images& t, uint8_t* b) {
  if (total(t) < FM_IMAGES)
    t.spare.push_back(b);
  else
    free(b);
}

std::atomic<uint64_t> page_bytes{0}, whole_bytes{0};

}  // namespace

uint8_t* fm_image_lend(RECORD record, bool* known, uint64_t* tag) {
  // Where records are placed anew at each write (the snapshot modes) the
  // bytes behind a record number are not those last written to it.
  const bool in_place = fs_writes_in_place();
  Images& t = images();
  std::lock_guard<std::mutex> g(t.m);
  uint8_t* b = nullptr;
  *known = false;
  if (tag) *tag = 0;
  for (auto it = t.kept.begin(); it != t.kept.end(); ++it) {
    if (it->record != record) continue;
    b = it->buf;
    if (tag && in_place) *tag = it->tag;
    t.kept.erase(it);
    *known = in_place;
    break;
  }
  if (!b) b = buffer(t);
  t.lent++;
  return b;
}

void fm_image_keep(RECORD record, uint8_t* buf, uint64_t tag) {
  Images& t = images();
  std::lock_guard<std::mutex> g(t.m);
  if (t.lent > 0) t.lent--;
  if (!fs_writes_in_place()) {
    give_back(t, buf);
    return;
  }
  for (auto it = t.kept.begin(); it != t.kept.end(); ++it) {
    if (it->record != record) continue;
    give_back(t, it->buf);
    t.kept.erase(it);
    break;
  }
  t.kept.push_back(Image{record, buf, ++t.stamp, tag});
  while (total(t) > FM_IMAGES && t.kept.size() > 1) {
    auto oldest = std::min_element(t.kept.begin(), t.kept.end(),
                                   [](const Image& a, const Image& b) { return a.stamp < b.stamp; });
    free(oldest->buf);
    t.kept.erase(oldest);
  }
}

void fm_image_return(uint8_t* buf) {
  Images& t = images();
  std::lock_guard<std::mutex> g(t.m);
  if (t.lent > 0) t.lent--;
  give_back(t, buf);
}

void fm_image_drop(RECORD record) {
  Images& t = images();
  std::lock_guard<std::mutex> g(t.m);
  for (auto it = t.kept.begin(); it != t.kept.end(); ++it) {
    if (it->record != record) continue;
    give_back(t, it->buf);
    t.kept.erase(it);
    return;
  }
}

void fm_images_clear() {
  Images& t = images();
  std::lock_guard<std::mutex> g(t.m);
  for (const Image& i : t.kept) free(i.buf);
  for (uint8_t* b : t.spare) free(b);
  t.kept.clear();
  t.spare.clear();
}

size_t fm_image_count() {
  Images& t = images();
  std::lock_guard<std::mutex> g(t.m);
  return t.kept.size();
}

void fm_image_diff(uint8_t* image, const void* src, const uint64_t candidates[4], uint64_t pages[4]) {
  constexpr size_t kPage = FM_RECSIZE / FS_RECPAGES;
  const auto* s = static_cast<const uint8_t*>(src);
  for (size_t w = 0; w < FS_RECPAGES / 64; w++) {
    pages[w] = 0;
    for (uint64_t m = candidates[w]; m != 0; m &= m - 1) {
      const size_t i = w * 64 + static_cast<size_t>(__builtin_ctzll(m));
      const size_t at = i * kPage;
      if (memcmp(image + at, s + at, kPage) == 0) continue;
      memcpy(image + at, s + at, kPage);
      pages[w] |= uint64_t{1} << (i % 64);
    }
  }
}

bool fm_image_take(RECORD record, const void* src, uint8_t** buf, uint64_t pages[4]) {
  bool known;
  uint8_t* b = fm_image_lend(record, &known);
  *buf = b;
  if (!known) {
    std::fill(pages, pages + FS_RECPAGES / 64, 0);
    memcpy(b, src, FM_RECSIZE);
    return false;
  }
  const uint64_t all[FS_RECPAGES / 64] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
  fm_image_diff(b, src, all, pages);
  return true;
}

int fm_image_write_holding(RECORD record, uint8_t* buf, bool known, const uint64_t pages[4], UINT io, uint64_t tag) {
  uint64_t named = 0;
  for (size_t w = 0; w < FS_RECPAGES / 64; w++) named += static_cast<uint64_t>(__builtin_popcountll(pages[w]));
  const bool changed = named != 0;
  (known ? page_bytes : whole_bytes).fetch_add(known ? named * (FM_RECSIZE / FS_RECPAGES) : FM_RECSIZE);
  // A record whose image is the new bytes already needs no write.
  const int rc = !known   ? fm_writerecord_uncached_holding(record, buf, io)
                 : changed ? fm_writerecord_pages_holding(record, buf, pages, io)
                           : 0;
  if (rc == 0)
    fm_image_keep(record, buf, tag);
  else
    fm_image_return(buf);
  return rc;
}

void fm_image_bytes(uint64_t* pages, uint64_t* whole) {
  *pages = page_bytes.load();
  *whole = whole_bytes.load();
}
