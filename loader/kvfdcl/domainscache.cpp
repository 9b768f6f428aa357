// The domain value cache: tokens of values and values of tokens over a KVF
// file's domain, through its bounds and the blocks they point to.
#include <inttypes.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loader/kvfdcl/caches.h"
#include "loader/kvfdcl/clrf.h"
#include "loader/script/enf.h"

namespace loader {

namespace {

// A domain of up to 400 blocks that also fits m_MemBlocks is kept whole in memory; a larger one
// goes through the LRU list.
constexpr int32_t kDirectLimit = 400;
constexpr int32_t kBlobRefSize = 30;

// The list of caches that are open in the process. Its lock also guards their m_RefCount.
struct Registry {
  CCritSect lock;
  TList<CDomCache*> caches{10, "KVF domain caches"};
};

// Lives in static storage and is never destroyed: a handle closed from
// another static's destructor still finds it.
Registry& Caches() {
  static Registry* r = new Registry;
  return *r;
}

// Tells whether the column compares with trailing blanks ignored. A column position out of range
// gives false, hence plain byte order.
bool IsCharType(const AbHeader* h, int32_t domain, int32_t column) {
  const AbDomain& d = h->domains[static_cast<size_t>(domain)];
  if (column < 0 || column >= static_cast<int32_t>(d.columns.size())) return false;
  uint32_t t = d.columns[static_cast<size_t>(column)].type;
  return t == 6 || t == 9;
}

int ByteCompare(const char* a, const char* b) {
  return strcmp(a, b);  // unsigned byte order, as the C library defines it
}

}  // namespace

// Compares as unsigned bytes, but trailing blanks do not count: "ab" equals "ab  ", while "ab" is
// below "abc".
int CharCompare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) ++x, ++y;
  if (*x && *y) return *x < *y ? -1 : 1;
  if (!*x && !*y) return 0;
  // One is a prefix of the other: equal when the rest is blanks only.
  const unsigned char* rest = *x ? x : y;
  while (*rest == ' ') ++rest;
  if (!*rest) return 0;
  return *x ? 1 : -1;
}

// Computes the token of a number without reading a block. For kind 1 the value 5 gives 2147483653,
// for kind 2 it gives 6. Text that is not a whole number, or one outside the kind's range, returns
// false with token 0.
bool KVFNumberToToken(uint32_t* token, const char* number, int32_t kind) {
  *token = 0;
  if (kind != 1 && kind != 2) return false;
  char text[32];
  if (EnfToText(text, reinterpret_cast<const CNUM*>(number), 10, 0) != 0) return false;
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  // errno was cleared before strtoll, so a nonzero value here means that this conversion
  // overflowed.
  if (end == text || errno != 0) return false;
  while (*end == ' ') ++end;
  if (*end) return false;
  if (kind == 1) {
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *token = static_cast<uint32_t>(v + 2147483648LL);
  } else {
    if (v < 0 || v > 4294967294LL) return false;
    *token = static_cast<uint32_t>(v + 1);
  }
  return true;
}

// The reverse of KVFNumberToToken: token 2147483653 of kind 1 gives 5, and token 1 of kind 2 gives
// 0. Other kinds return -1.
int32_t KVFTokenToNumber(char* output, uint32_t token, int32_t kind) {
  char text[16];
  if (kind == 1)
    snprintf(text, sizeof text, "%d", static_cast<int32_t>(token - 2147483648u));
  else if (kind == 2)
    snprintf(text, sizeof text, "%u", token - 1);
  else
    return -1;
  if (EnfFromText(reinterpret_cast<CNUM*>(output), text) != 0) return -1;
  return static_cast<int32_t>(strlen(output));
}

// ---------------------------------------------------------------- CDomCache

int32_t DomCacheCount() {
  Registry& r = Caches();
  CCritSectGuard g(r.lock);
  return r.caches.Count();
}

CDomCache::CDomCache(int32_t memBlocks, int32_t spare, uint8_t flag, const char* folder)
    : m_MemBlocks(memBlocks),
      m_Spare(spare),
      m_Flag(flag),
      m_Lru(memBlocks > 16 ? memBlocks : 16, "KVF value blocks"),
      m_Bounds(65536, 256) {
  CopyName(m_Folder, sizeof m_Folder, folder);
  m_Path[0] = 0;
}

CDomCache::~CDomCache() {
  FreeBlocks();
  while (m_Files.Count()) {
    CCLRF* f = m_Files.RemoveHead();
    f->Close();
    delete f;
  }
}

// The cache owns the opened file through m_Files until CloseDom or the destructor removes it.
CCLRF* CDomCache::OpenFile(const char* path, const KVF_KEY* key) {
  auto* f = new CCLRF;
  if (!f->Open(path, key)) {
    PrintError("%s", f->GetMessage());
    delete f;
    return nullptr;
  }
  CCritSectGuard g(m_FilesLock);
  m_Files.AddTail(f);
  return f;
}

CCLRF* CDomCache::OpenDom(const char* path, const KVF_KEY* key, int32_t domain) {
  CCLRF* f = OpenFile(path, key);
  if (!f) return nullptr;
  int32_t n = f->OpenDomain(domain);
  CCritSectGuard g(m_FilesLock);
  if (n < 0) {
    PrintError("CDomCache::OpenDom; %s\n", f->GetMessage());
    m_Files.Remove(m_Files.Find(f));
    f->Close();
    delete f;
    return nullptr;
  }
  // The first open builds the block table and chooses the mode; later opens share both. Each
  // handle still has its own CCLRF to read through.
  if (m_OpenCount == 0) {
    CopyName(m_Path, sizeof m_Path, path);
    FreeBlocks();
    m_Domain = domain;
    m_Kind = f->Header()->domains[static_cast<size_t>(domain)].kind;
    m_BlockCount = n;
    m_Direct = n <= kDirectLimit && n <= m_MemBlocks;
    m_pBlocks = std::make_unique<Entry[]>(static_cast<size_t>(n));
    for (int32_t b = 0; b < n; ++b) {
      m_pBlocks[b].desc = f->Blocks()[b];
      // In direct mode each block has its own lock, so threads decoding different blocks do not
      // wait for each other.
      if (m_Direct) m_pBlocks[b].lock = std::make_unique<CCritSect>();
    }
  }
  ++m_OpenCount;
  return f;
}

void CDomCache::CloseDom(CCLRF* file) {
  if (!file) return;
  file->CloseData();
  CCritSectGuard g(m_FilesLock);
  if (auto* node = m_Files.Find(file)) m_Files.Remove(node);
  file->Close();
  delete file;
  // The last close frees all blocks, so value pointers obtained from GetValue end here at the
  // latest.
  if (--m_OpenCount == 0) FreeBlocks();
}

// Does nothing for a block that is not loaded. The LRU node is removed before the block it refers
// to is deleted.
void CDomCache::DropBlock(Entry& e) {
  KVF_VALUE_BLOCK* block = e.block.exchange(nullptr, std::memory_order_acq_rel);
  if (!block) return;
  if (e.node) {
    m_Lru.Remove(e.node);
    e.node = nullptr;
  }
  delete block;
  m_Held.fetch_sub(1, std::memory_order_relaxed);
}

void CDomCache::FreeBlocks() {
  for (int32_t b = 0; b < m_BlockCount; ++b) DropBlock(m_pBlocks[b]);
  m_Lru.RemoveAll();
  m_pBlocks.reset();
  m_BlockCount = 0;
}

// Sets a pointer to the start of each value. Kind 0 holds zero-terminated strings: the bytes "ab",
// 0, "c", 0 with count 2 give offsets 0 and 3. Kinds 3 and 6 hold 30-byte entries, so 4 values
// need exactly 120 bytes. Other kinds get no pointers.
bool CDomCache::IndexValues(KVF_VALUE_BLOCK* block, int32_t length, uint32_t count, int32_t kind) {
  block->count = count;
  if (kind == 0) {
    block->values = std::make_unique<const char*[]>(count);
    const char* p = block->bytes.get();
    const char* end = p + length;
    for (uint32_t i = 0; i < count; ++i) {
      const void* nul = p < end ? memchr(p, 0, static_cast<size_t>(end - p)) : nullptr;
      // A string without its end inside the block means the count and the data disagree, so no
      // pointer past the block is ever stored.
      if (!nul) return false;
      block->values[i] = p;
      p = static_cast<const char*>(nul) + 1;
    }
    return true;
  }
  if (kind == 3 || kind == 6) {
    if (int64_t{count} * kBlobRefSize != length) return false;
    block->values = std::make_unique<const char*[]>(count);
    for (uint32_t i = 0; i < count; ++i) block->values[i] = block->bytes.get() + size_t{i} * kBlobRefSize;
  }
  return true;
}

// A damaged block is outside input: the lookup fails with its text, the
// loader lives.
KVF_VALUE_BLOCK* CDomCache::AddToCache(CCLRF* file, int32_t b) {
  Entry& e = m_pBlocks[b];
  if (!m_Direct) {
    // Evicts from the tail, the blocks unused for longest. Pointers into an evicted block become
    // invalid, so in this mode a value must be used before the next lookup.
    while (m_Lru.Count() > m_MemBlocks) {
      KVF_VALUE_BLOCK* old = m_Lru.Tail()->item;
      DropBlock(m_pBlocks[old->index]);
    }
  }
  void* scratch = KVFBlockBufferPool().Alloc();
  if (!scratch) AllocFailure(__FILE__, __LINE__);
  int32_t n = file->ReadBlock(b, scratch);
  m_Decodes.fetch_add(1, std::memory_order_relaxed);
  auto block = std::make_unique<KVF_VALUE_BLOCK>();
  block->index = b;
  bool ok = n >= 0;
  if (ok) {
    // The extra zero byte ends the data, so a 30-byte entry at the very end is followed by a
    // terminator too.
    block->bytes = std::make_unique<char[]>(static_cast<size_t>(n) + 1);
    memcpy(block->bytes.get(), scratch, static_cast<size_t>(n));
    block->bytes[static_cast<size_t>(n)] = 0;
    ok = IndexValues(block.get(), n, e.desc.count, m_Kind);
    if (!ok)
      ErrPush("Block %d of domain %d in %s does not hold its %u values. The kvf file might be corrupted.",
              b, m_Domain, m_Path, e.desc.count);
  } else {
    ErrPush("%s", file->GetMessage());
  }
  KVFBlockBufferPool().Free(scratch);
  if (!ok) return nullptr;
  KVF_VALUE_BLOCK* raw = block.release();
  if (!m_Direct) e.node = m_Lru.AddHead(raw);
  // The release store publishes the finished block. A direct-mode reader that sees the pointer
  // through its acquire load also sees the indexed values.
  e.block.store(raw, std::memory_order_release);
  int32_t held = m_Held.fetch_add(1, std::memory_order_relaxed) + 1;
  int32_t most = m_MostHeld.load(std::memory_order_relaxed);
  // A failed exchange reloads most, so the loop ends when this count is stored or another thread
  // has recorded one at least as high.
  while (held > most && !m_MostHeld.compare_exchange_weak(most, held)) {
  }
  return raw;
}

const KVF_VALUE_BLOCK* CDomCache::GetBlock(CCLRF* file, int32_t b) {
  Entry& e = m_pBlocks[b];
  if (m_Direct) {
    if (KVF_VALUE_BLOCK* block = e.block.load(std::memory_order_acquire)) return block;
    CCritSectGuard g(*e.lock);
    // Another thread may have loaded the block while this one waited for the lock; without the
    // second test it would be decoded twice.
    if (KVF_VALUE_BLOCK* block = e.block.load(std::memory_order_acquire)) return block;
    return AddToCache(file, b);
  }
#ifndef NDEBUG
  uint32_t me = GetThreadId();
  // LRU mode has no locks. Debug builds mark the thread inside this call and stop when a second
  // one enters; the mark is cleared on every way out.
  uint32_t other = m_LruUser.exchange(me);
  if (other != 0 && other != me)
    PrintFatal("CDomCache: the cache of %s is in LRU mode and used by two threads at once", m_Path);
  struct Leave {
    std::atomic<uint32_t>& user;
    ~Leave() { user.store(0); }
  } leave{m_LruUser};
#endif
  KVF_VALUE_BLOCK* block = e.block.load(std::memory_order_relaxed);
  if (!block) return AddToCache(file, b);
  // A used block moves to the head, which keeps the tail the oldest.
  if (m_Lru.Head() != e.node) {
    m_Lru.Remove(e.node);
    e.node = m_Lru.AddHead(block);
  }
  return block;
}

bool CDomCache::LoadBounds(CCLRF* file) {
  if (m_BoundsRead.load(std::memory_order_acquire)) return true;
  CCritSectGuard g(m_BoundsLock);
  if (m_BoundsRead.load(std::memory_order_relaxed)) return true;
  if (m_Bounds.Count() == 0 && !file->ReadBounds(&m_Bounds)) {
    ErrPush("%s", file->GetMessage());
    return false;
  }
  // Every block needs two bounds, its lowest value at 2b and its highest at 2b+1, so 3 blocks need
  // 6. On a mismatch the array is cleared, and the next call reads it again.
  if (m_Bounds.Count() != 2 * static_cast<uint32_t>(m_BlockCount)) {
    printf("\nThe kvf-file doesn't contain min/max strings\n");
    ErrPush("%s", "The kvf-file doesn't contain min/max strings");
    m_Bounds.Clear();
    return false;
  }
  m_BoundsRead.store(true, std::memory_order_release);
  return true;
}

// Finds the token of a value, or of a neighbour as mode asks. True with token 0 means no such
// token; false means an error. Without a match, mode -1 or lower gives the next lower value and 1
// or higher the next higher. With a match, modes from -1 to 1 give its own token, and those beyond
// step to the neighbour.
bool CDomCache::FindToken(CCLRF* file, uint32_t* token, int32_t column, const char* value,
                          int32_t mode) {
  *token = 0;
  if (m_Kind == 1 || m_Kind == 2) {
    uint32_t t = 0;
    if (!KVFNumberToToken(&t, value, m_Kind)) return false;
    if (mode < -1 && t != 0)
      --t;
    else if (mode > 1)
      ++t;  // past the largest value wraps to 0, "no token"
    *token = t;
    return true;
  }
  if (m_BlockCount == 0) return true;
  if (!LoadBounds(file)) return false;
  int (*cmp)(const char*, const char*) =
      IsCharType(file->Header(), m_Domain, column) ? CharCompare : ByteCompare;

  // The first block whose last value is not below the value.
  int32_t lo = 0, hi = m_BlockCount;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (cmp(value, m_Bounds[2 * static_cast<uint32_t>(mid) + 1]) > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  int64_t prev = -1, next = -1, match = -1;
  int32_t u = lo;
  // The value lies above the last block, so it has a lower neighbour but no higher one.
  if (u == m_BlockCount) {
    prev = Hi(m_BlockCount - 1);
  } else if (cmp(value, m_Bounds[2 * static_cast<uint32_t>(u)]) < 0) {
    prev = u > 0 ? int64_t{Hi(u - 1)} : -1;
    next = Lo(u);
  } else {
    const KVF_VALUE_BLOCK* block = GetBlock(file, u);
    if (!block) return false;
    uint32_t a = 0, z = block->count;  // first value not below the value
    while (a < z) {
      uint32_t m = a + (z - a) / 2;
      if (cmp(block->values[m], value) < 0)
        a = m + 1;
      else
        z = m;
    }
    if (a < block->count && cmp(block->values[a], value) == 0) {
      match = int64_t{Lo(u)} + a;
    } else {
      prev = int64_t{Lo(u)} + a - 1;
      next = prev + 1;
    }
  }
  int64_t last = Hi(m_BlockCount - 1);
  int64_t t;
  // Positions count from 0 and tokens from 1. A match at position 13 gives token 14, mode -2 gives
  // 13 and mode 2 gives 15. Past either end the result is 0.
  if (match >= 0) {
    if (mode <= -2)
      t = match;
    else if (mode >= 2)
      t = match < last ? match + 2 : 0;
    else
      t = match + 1;
  } else if (mode <= -1) {
    // With no lower value prev is -1, so the token becomes 0. The same holds for next below.
    t = prev + 1;
  } else if (mode >= 1) {
    t = next + 1;
  } else {
    t = 0;
  }
  *token = static_cast<uint32_t>(t);
  return true;
}

// Finds the block holding a token. With last positions 9, 19 and 29, token 15 has position 14 and
// gives block 1. Token 0 becomes position -1 and is out of range; 64-bit arithmetic keeps it from
// wrapping.
int32_t CDomCache::FindBlock(uint32_t token) {
  int64_t index = int64_t{token} - 1;
  if (m_BlockCount == 0 || index < Lo(0) || index > Hi(m_BlockCount - 1)) {
    printf("Token %u is Out of range [%d, %d]\n", token,
           m_BlockCount ? static_cast<int32_t>(Lo(0)) + 1 : 0,
           m_BlockCount ? static_cast<int32_t>(Hi(m_BlockCount - 1)) + 1 : 0);
    return -1;
  }
  if (index <= Hi(0)) return 0;
  int32_t lo = 1, hi = m_BlockCount - 1;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (index > Hi(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int32_t CDomCache::GetValue(CCLRF* file, uint32_t token, const char** text) {
  *text = nullptr;
  int32_t b = FindBlock(token);
  if (b < 0) {
    ErrPush("Token %u is Out of range", token);
    return -1;
  }
  const KVF_VALUE_BLOCK* block = GetBlock(file, b);
  if (!block) return -1;
  // The result 0 with a null text tells the caller that there is no text, not that the lookup
  // failed.
  if (!block->values) return 0;  // a kind without value pointers
  *text = block->values[token - 1 - Lo(b)];
  return m_Kind == 0 ? static_cast<int32_t>(strlen(*text)) : kBlobRefSize;
}

// Writes the text of a token and returns its length, or a negative number on failure. Token 0 is
// the null value and gets the marker. Number kinds are computed from the token alone.
int32_t CDomCache::GetValueText(CCLRF* file, char* output, uint32_t token) {
  if (token == 0) {
    memcpy(output, KVFNullMarker, sizeof KVFNullMarker);
    return 1;
  }
  if (m_Kind == 1 || m_Kind == 2) return KVFTokenToNumber(output, token, m_Kind);
  const char* value = nullptr;
  int32_t n = GetValue(file, token, &value);
  if (n <= 0 || !value) return n;
  if (m_Kind == 3 || m_Kind == 6) {
    KVF_BLOB_REF ref;
    ParseBlobRef(value, &ref);
    // Token 26 with number 5 gives "0000001A_000000_00000005". The output must have room for
    // kKVFMaxLen + 1 bytes.
    return snprintf(output, kKVFMaxLen + 1, "%08X_%06X_%08X", token, 0u, ref.number);
  }
  memcpy(output, value, static_cast<size_t>(n) + 1);
  return n;
}

// ---------------------------------------------------------- CDomCacheRef

CDomCacheRef::CDomCacheRef(int32_t memBlocks, int32_t spare, uint8_t flag, const char* folder)
    : m_MemBlocks(memBlocks), m_Spare(spare), m_Flag(flag) {
  CopyName(m_Folder, sizeof m_Folder, folder);
}

// Handles on the same path and domain share one cache. After a failed open the handle still holds
// its reference, which Close or the next Open gives back.
bool CDomCacheRef::Open(const char* path, const KVF_KEY* key, int32_t domain) {
  Release();
  Registry& r = Caches();
  {
    CCritSectGuard g(r.lock);
    for (auto* n = r.caches.Head(); n; n = n->next)
      if (n->item->m_Domain == domain && strcmp(n->item->m_Path, path) == 0) {
        m_pCache = n->item;
        break;
      }
    if (!m_pCache) {
      m_pCache = new CDomCache(m_MemBlocks, m_Spare, m_Flag, m_Folder[0] ? m_Folder : nullptr);
      // Known before its first open, so a second handle shares it.
      m_pCache->m_Domain = domain;
      CopyName(m_pCache->m_Path, sizeof m_pCache->m_Path, path);
      r.caches.AddHead(m_pCache);
    }
    // Counted under the registry lock, so another handle's Close cannot delete the cache before
    // OpenDom runs outside that lock.
    ++m_pCache->m_RefCount;
  }
  m_pFile = m_pCache->OpenDom(path, key, domain);
  return m_pFile != nullptr;
}

bool CDomCacheRef::FindToken(uint32_t* token, int32_t column, const char* value, int32_t mode) {
  *token = 0;
  if (!m_pFile) return false;
  return m_pCache->FindToken(m_pFile, token, column, value, mode);
}

int32_t CDomCacheRef::GetValueText(char* output, uint32_t token) {
  if (!m_pFile) return -1;
  return m_pCache->GetValueText(m_pFile, output, token);
}

void CDomCacheRef::Close() {
  if (!m_pCache) return;
  // The file is closed while this handle's reference still keeps the cache alive. After a failed
  // open m_pFile is null and CloseDom leaves its open count alone.
  m_pCache->CloseDom(m_pFile);
  m_pFile = nullptr;
  Registry& r = Caches();
  CDomCache* doomed = nullptr;
  {
    CCritSectGuard g(r.lock);
    if (--m_pCache->m_RefCount == 0) {
      // Off the list first, so no Open can find the cache any more. The delete then runs outside
      // the registry lock.
      r.caches.Remove(r.caches.Find(m_pCache));
      doomed = m_pCache;
    }
  }
  delete doomed;
  m_pCache = nullptr;
}

void CDomCacheRef::Release() {
  if (m_pCache) Close();
}

}  // namespace loader
