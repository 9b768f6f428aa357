// Internals of the value and token caches: the shared objects behind
// CDomCacheRef and CColumnCache, and the counters tests read.
#pragma once

#include <atomic>
#include <memory>

#include "loader/kvfdcl/lrf.h"

namespace loader {

// ------------------------------------------------------------ domain cache
// One domain block decoded: its bytes and, for texts and references, a
// pointer per value.
struct KVF_VALUE_BLOCK {
  int32_t index = 0;
  std::unique_ptr<char[]> bytes;
  std::unique_ptr<const char*[]> values;
  uint32_t count = 0;
};

// The cache of one (path, domain), shared by every handle on it. Direct mode
// (at most 400 blocks and memBlocks): a decoded block stays until the last
// handle closes, blocks load under their own lock, so lookups may run in
// several threads. LRU mode: at most memBlocks + 1 blocks, one thread at a
// time (checked in debug builds).
class CDomCache {
 public:
  CDomCache(int32_t memBlocks, int32_t spare, uint8_t flag, const char* folder);
  ~CDomCache();
  CDomCache(const CDomCache&) = delete;
  CDomCache& operator=(const CDomCache&) = delete;

  CCLRF* OpenFile(const char* path, const KVF_KEY* key);
  CCLRF* OpenDom(const char* path, const KVF_KEY* key, int32_t domain);
  void CloseDom(CCLRF* file);
  bool FindToken(CCLRF* file, uint32_t* token, int32_t column, const char* value, int32_t mode);
  int32_t GetValueText(CCLRF* file, char* output, uint32_t token);
  int32_t FindBlock(uint32_t token);
  // The value's text and length; -1 (with the text pushed) when the token is
  // outside the domain or its block cannot be decoded.
  int32_t GetValue(CCLRF* file, uint32_t token, const char** text);
  const KVF_VALUE_BLOCK* GetBlock(CCLRF* file, int32_t b);

  const char* Path() const { return m_Path; }
  int32_t Domain() const { return m_Domain; }
  bool Direct() const { return m_Direct; }
  int32_t BlockCount() const { return m_BlockCount; }
  int32_t HeldBlocks() const { return m_Held.load(std::memory_order_relaxed); }
  int32_t MostHeld() const { return m_MostHeld.load(std::memory_order_relaxed); }
  int32_t Decodes() const { return m_Decodes.load(std::memory_order_relaxed); }
  int32_t RefCount() const { return m_RefCount; }  // under the registry's lock

 private:
  friend class CDomCacheRef;
  struct Entry {
    std::atomic<KVF_VALUE_BLOCK*> block{nullptr};
    KVF_BLOCK_DESC desc;
    std::unique_ptr<CCritSect> lock;                 // direct mode
    TList<KVF_VALUE_BLOCK*>::Node* node = nullptr;   // LRU mode
  };
  KVF_VALUE_BLOCK* AddToCache(CCLRF* file, int32_t b);
  bool IndexValues(KVF_VALUE_BLOCK* block, int32_t length, uint32_t count, int32_t kind);
  void FreeBlocks();
  void DropBlock(Entry& e);
  bool LoadBounds(CCLRF* file);
  uint32_t Lo(int32_t b) const { return m_pBlocks[b].desc.first; }
  uint32_t Hi(int32_t b) const { return m_pBlocks[b].desc.first + m_pBlocks[b].desc.count - 1; }

  int32_t m_Domain = -1;
  int32_t m_MemBlocks;
  int32_t m_Spare;
  uint8_t m_Flag;
  char m_Folder[256];
  TList<KVF_VALUE_BLOCK*> m_Lru;
  CStringStore m_Bounds;
  CCritSect m_BoundsLock;
  std::atomic<bool> m_BoundsRead{false};
  int32_t m_BlockCount = 0;
  std::unique_ptr<Entry[]> m_pBlocks;
  bool m_Direct = false;
  int32_t m_Kind = 0;
  TList<CCLRF*> m_Files;
  CCritSect m_FilesLock;
  int32_t m_OpenCount = 0;
  int32_t m_RefCount = 0;
  char m_Path[256];
  std::atomic<int32_t> m_Held{0};
  std::atomic<int32_t> m_MostHeld{0};
  std::atomic<int32_t> m_Decodes{0};
#ifndef NDEBUG
  std::atomic<uint32_t> m_LruUser{0};
#endif
};

// The caches open in the process (tests).
int32_t DomCacheCount();

// ------------------------------------------------------------- token cache
struct KVF_TOKEN_BUFFER {
  uint32_t tokens[kKVFTokensPerBlock];
  uint32_t block;
  std::atomic<int32_t> use;
};
static_assert(sizeof(KVF_TOKEN_BUFFER) == 1048584);

// The decoded blocks of one (path, domain, column), shared by reference.
// Limited mode (capacity below the block count): buffers in use are counted
// and the least recently used free one is evicted before a load.
class CColumnBuffer : public CUnknown {
 public:
  CColumnBuffer(const char* path, const char* column, int32_t domain, int32_t columnIndex,
                int32_t blockCount, int32_t capacity);
  ~CColumnBuffer() override;

  // The block's buffer (in use until Unuse), or null when it cannot be read.
  KVF_TOKEN_BUFFER* GetBlock(int32_t b, CCLRF* file);
  void Unuse(KVF_TOKEN_BUFFER* buffer);

  const char* Path() const { return m_Path; }
  int32_t DomainIndex() const { return m_Domain; }
  int32_t ColumnIndex() const { return m_Column; }
  int32_t BlockCount() const { return m_BlockCount; }
  int32_t Capacity() const { return m_Capacity.load(std::memory_order_relaxed); }
  int32_t Loaded() const { return m_Loaded.load(std::memory_order_relaxed); }
  int32_t MostLoaded() const { return m_MostLoaded.load(std::memory_order_relaxed); }
  int32_t Decodes() const { return m_Decodes.load(std::memory_order_relaxed); }
  bool IsLoaded(int32_t b);

 private:
  friend class CColumnCache;
  struct Entry {
    KVF_TOKEN_BUFFER* buffer = nullptr;
    TList<KVF_TOKEN_BUFFER*>::Node* node = nullptr;
  };
  bool Limited() const { return Capacity() < m_BlockCount; }
  void Evict();
  KVF_TOKEN_BUFFER* Load(int32_t b, CCLRF* file);

  char m_Path[256];
  char m_ColumnName[256];
  int32_t m_Domain;
  int32_t m_Column;
  std::atomic<int32_t> m_Capacity;
  int32_t m_BlockCount;
  int32_t m_Readers = 1;  // under the process-wide list's lock
  TList<KVF_TOKEN_BUFFER*> m_Lru;
  std::unique_ptr<Entry[]> m_pTable;
  CSpinFlag m_Spin;
  std::unique_ptr<CCritSect[]> m_pLoadLocks;  // 256: block b under b mod 256
  std::atomic<int32_t> m_Loaded{0};
  std::atomic<int32_t> m_MostLoaded{0};
  std::atomic<int32_t> m_Decodes{0};
};

// Elements of one token buffer, shared by every column buffer.
CLFMem1Pool& KVFTokenBufferPool();
// The column buffers alive in the process (tests).
int32_t ColumnBufferCount();

}  // namespace loader
