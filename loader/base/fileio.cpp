// File slots, positional reads and writes with retries, bitmaps of free blocks.
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <sys/file.h>
#include <unistd.h>

#include "loader/base/base.h"

namespace loader {

namespace {

// Opens files under whole-file locks into pooled slots, moves bytes at explicit offsets, and
// tracks free blocks in layered bitmaps. PositionalRead and PositionalWrite pass a slot's
// descriptor to RetryTransfer, which drives pread or pwrite through a function pointer until the
// count is met, the file ends or the retry helper gives up. Slots come from one pool shared by
// AllocFileSlot, FreeFileSlot and FileSlotCount, so a slot must go back through FreeFileSlot.
CLFMemPool& SlotPool() {
  static CLFMemPool pool(sizeof(CFileSlot), 64, "CFileSlot");
  return pool;
}

}  // namespace

// The lock is taken without waiting, so a conflict fails at once. m_Fd and m_Path change only
// after both steps succeed, and errno still names the failing call because it is saved around
// close().
bool CFileSlot::Open(const char* path, int flags, int share, int permission) {
  int fd = open(path, flags | O_CLOEXEC, permission);
  if (fd < 0) return false;
  if (share != kShareAll) {
    int lock = share == kShareRead ? LOCK_SH : LOCK_EX;
    if (flock(fd, lock | LOCK_NB) != 0) {
      int e = errno;
      close(fd);
      errno = e;
      return false;
    }
  }
  m_Fd = fd;
  snprintf(m_Path, sizeof m_Path, "%s", path);
  return true;
}

// With alreadyClosed the number is merely forgotten; closing it again could hit another file that
// has since been given the same number.
void CFileSlot::Close(bool alreadyClosed) {
  if (m_Fd >= 0 && !alreadyClosed) close(m_Fd);
  m_Fd = -1;
}

CFileSlot* AllocFileSlot() { return new (SlotPool().Alloc()) CFileSlot(); }

void FreeFileSlot(CFileSlot* slot) {
  if (!slot) return;
  // Placement new built the slot in pool memory, so its destructor is run by hand before the
  // memory goes back.
  slot->~CFileSlot();
  SlotPool().Free(slot);
}

int32_t FileSlotCount() { return SlotPool().LiveCount(); }

int64_t PreadTransfer(int fd, void* buffer, size_t bytes, int64_t offset) {
  return pread(fd, buffer, bytes, offset);
}

int64_t PwriteTransfer(int fd, void* buffer, size_t bytes, int64_t offset) {
  return pwrite(fd, buffer, bytes, offset);
}

// Returns the bytes moved, fewer than asked at end of file. When TryAgainStderr declines, the last
// failing result comes back instead of the total.
int64_t RetryTransfer(const char* name, int fd, void* buffer, int32_t bytes, int64_t offset,
                      TransferFn fn) {
  CRetryAssist assist(name, 300000, 300, 50);
  auto* p = static_cast<char*>(buffer);
  int64_t total = 0;
  while (bytes > 0) {
    // A stale error number must not make an end of file look retryable.
    errno = 0;
    int64_t n = fn(fd, p, static_cast<size_t>(bytes), offset);
    if (n > 0) {
      p += n;
      offset += n;
      total += n;
      bytes -= static_cast<int32_t>(n);
      continue;
    }
    if (n == 0 && errno == 0) return total;
    if (errno == EINTR) continue;
    if (!TryAgainStderr(assist, "HANDLE: %d, BYTES: %d, OFFS: %" PRId64, fd, bytes, offset))
      return n;
  }
  return total;
}

int64_t PositionalRead(CFileSlot* slot, void* buffer, int32_t bytes, int64_t offset) {
  return RetryTransfer("pread", slot->m_Fd, buffer, bytes, offset, PreadTransfer);
}

int64_t PositionalWrite(CFileSlot* slot, const void* buffer, int32_t length, int64_t offset) {
  return RetryTransfer("write", slot->m_Fd, const_cast<void*>(buffer), length, offset,
                       PwriteTransfer);
}

int64_t CFilePos::Transfer(int fd, int64_t position, void* buffer, int32_t length, TransferFn fn) {
  if (Seek(position) < 0) return -1;
  int64_t n = fn(fd, buffer, static_cast<size_t>(length), position);
  m_Pos = n < 0 ? -1 : position + n;
  return n < 0 ? -1 : n;
}

int GetErrno() { return errno; }

void FatalPrefixed(const char* prefix, const char* format, ...) {
  char text[16384];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "%s %s", prefix, text);
  fflush(stderr);
  EndProcess(1, false);
}

// ------------------------------------------------------------------ bitmaps

CLevelBitmap::~CLevelBitmap() { delete[] m_pWords; }

// Each level above the first holds one bit per word of the level below, set while that word is
// non-zero. For 100 bits, level 0 has 4 words and level 1 has 4 bits in 1 word: 5 words in one
// allocation.
void CLevelBitmap::Init(int32_t bits, bool set) {
  delete[] m_pWords;
  m_pWords = nullptr;
  m_Levels = 0;
  if (bits <= 0) return;
  int32_t total = 0;
  for (int32_t n = bits; m_Levels < kMaxLevels;) {
    m_Bits[m_Levels] = n;
    m_Words[m_Levels] = (n + 31) / 32;
    total += m_Words[m_Levels];
    n = m_Words[m_Levels++];
    if (n == 1) break;
  }
  m_pWords = new uint32_t[static_cast<size_t>(total)];
  uint32_t* w = m_pWords;
  for (int l = 0; l < m_Levels; ++l) {
    m_pLevel[l] = w;
    std::fill(w, w + m_Words[l], set ? ~0u : 0u);
    // Bits past the end must stay clear or a search would report them: with 100 bits the last word
    // becomes 0xF.
    if (set && (m_Bits[l] & 31)) w[m_Words[l] - 1] = (1u << (m_Bits[l] & 31)) - 1;
    w += m_Words[l];
  }
}

int32_t CLevelBitmap::FindFirst() const { return FindNext(0); }

// Climbs while the rest of a word is empty, then descends by lowest set bit. With only bit 70 set,
// FindNext(3) finds word 0 empty, sees bit 2 on level 1 and comes down to 2 * 32 + 6 = 70.
int32_t CLevelBitmap::FindNext(int32_t bit) const {
  if (m_Levels == 0 || bit >= m_Bits[0]) return -1;
  if (bit < 0) bit = 0;
  int level = 0;
  int32_t index = bit;
  for (;;) {
    int32_t w = index >> 5;
    uint32_t word = m_pLevel[level][w] & (~0u << (index & 31));
    if (word) {
      int32_t found = w * 32 + std::countr_zero(word);
      while (level > 0) {
        --level;
        found = found * 32 + std::countr_zero(m_pLevel[level][found]);
      }
      return found;
    }
    if (level + 1 >= m_Levels) return -1;
    ++level;
    index = w + 1;
    if (index >= m_Bits[level]) return -1;
  }
}

void CLevelBitmap::Set(int32_t bit, bool set) {
  if (bit < 0 || m_Levels == 0 || bit >= m_Bits[0]) return;
  int32_t index = bit;
  for (int level = 0; level < m_Levels; ++level) {
    uint32_t& word = m_pLevel[level][index >> 5];
    uint32_t old = word;
    uint32_t mask = 1u << (index & 31);
    word = set ? old | mask : old & ~mask;
    // Only a word turning empty or non-empty changes the level above.
    if (set ? old != 0 : (word != 0 || old == 0)) return;
    index >>= 5;
  }
}

CBlockBitmap::CBlockBitmap(int32_t blocks) { m_Map.Init(blocks, true); }

PartitionDest::PartitionDest() : m_pBlock(new uint8_t[304]()) {}
PartitionDest::~PartitionDest() { delete[] m_pBlock; }

}  // namespace loader
