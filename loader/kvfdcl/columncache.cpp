// The column token cache: a column's tokens by row, through decoded blocks
// shared by every reader of the same (file, domain, column).
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "loader/kvfdcl/caches.h"
#include "loader/kvfdcl/clrf.h"

namespace loader {

namespace {

// Block b is guarded by lock b % 256. Blocks 3 and 259 share one, which can only make a load wait,
// not mix them up.
constexpr int32_t kLoadLocks = 256;

// The lock also guards the m_Readers counts, which StartDecode and Close change while holding it.
struct BufferList {
  CCritSect lock;
  TList<CColumnBuffer*> buffers{10, "KVF column buffers"};
};

// Never destroyed, like the reader list: readers closed at process end
// still find it.
BufferList& Buffers() {
  static BufferList* l = new BufferList;
  return *l;
}

void NoteMost(std::atomic<int32_t>& most, int32_t value) {
  int32_t m = most.load(std::memory_order_relaxed);
  // A failed exchange reloads m, so the loop ends either when value is stored or when another
  // thread has recorded at least as much.
  while (value > m && !most.compare_exchange_weak(m, value)) {
  }
}

}  // namespace

CLFMem1Pool& KVFTokenBufferPool() {
  static CLFMem1Pool* pool = new CLFMem1Pool(sizeof(KVF_TOKEN_BUFFER), "KVF token buffers");
  return *pool;
}

int32_t ColumnBufferCount() {
  BufferList& l = Buffers();
  CCritSectGuard g(l.lock);
  return l.buffers.Count();
}

// ------------------------------------------------------------ CColumnBuffer

CColumnBuffer::CColumnBuffer(const char* path, const char* column, int32_t domain,
                             int32_t columnIndex, int32_t blockCount, int32_t capacity)
    : m_Domain(domain),
      m_Column(columnIndex),
      m_Capacity(capacity),
      m_BlockCount(blockCount),
      m_Lru(16, "KVF token buffers"),
      m_pTable(std::make_unique<Entry[]>(static_cast<size_t>(blockCount))),
      m_pLoadLocks(std::make_unique<CCritSect[]>(kLoadLocks)) {
  // The path is part of the key by which StartDecode finds a buffer to share, together with the
  // domain and column index. The column name serves the error texts.
  CopyName(m_Path, sizeof m_Path, path);
  CopyName(m_ColumnName, sizeof m_ColumnName, column);
}

CColumnBuffer::~CColumnBuffer() {
  // The list nodes refer to the same buffers as the table, so memory is freed through the table
  // and the list only drops its nodes. Use counts are not looked at: the readers must have let go
  // before.
  for (int32_t b = 0; b < m_BlockCount; ++b)
    if (m_pTable[b].buffer) KVFTokenBufferPool().Free(m_pTable[b].buffer);
  m_Lru.RemoveAll();
}

bool CColumnBuffer::IsLoaded(int32_t b) {
  m_Spin.Take();
  bool loaded = m_pTable[b].buffer != nullptr;
  m_Spin.Release();
  return loaded;
}

void CColumnBuffer::Unuse(KVF_TOKEN_BUFFER* buffer) {
  // Takes back the use that GetBlock or Load added; in the unlimited case neither counts any.
  if (buffer && Limited()) buffer->use.fetch_sub(1, std::memory_order_acq_rel);
}

// Evicts the least recently used buffers nobody reads from until at most
// capacity stay; a buffer in use waits for its reader to move on.
void CColumnBuffer::Evict() {
  for (;;) {
    m_Spin.Take();
    if (m_Lru.Count() <= Capacity()) {
      m_Spin.Release();
      return;
    }
    KVF_TOKEN_BUFFER* victim = nullptr;
    // Hits move a buffer to the head, so the search from the tail meets the least recently used
    // one first. Leaving the list and clearing the table entry happen in one hold, so no reader
    // can still find the victim when it is freed.
    for (auto* n = m_Lru.Tail(); n; n = n->prev)
      if (n->item->use.load(std::memory_order_acquire) <= 0) {
        victim = n->item;
        m_Lru.Remove(n);
        m_pTable[victim->block] = Entry{};
        break;
      }
    m_Spin.Release();
    if (victim) {
      KVFTokenBufferPool().Free(victim);
      m_Loaded.fetch_sub(1, std::memory_order_relaxed);
    } else {
      YieldThread();
    }
  }
}

KVF_TOKEN_BUFFER* CColumnBuffer::Load(int32_t b, CCLRF* file) {
  // Held during the decoding, so two readers that miss the same block decode it once; the second
  // finds it in the table below.
  CCritSectGuard g(m_pLoadLocks[b % kLoadLocks]);
  bool limited = Limited();
  m_Spin.Take();
  if (KVF_TOKEN_BUFFER* loaded = m_pTable[b].buffer) {
    if (limited) loaded->use.fetch_add(1, std::memory_order_acq_rel);
    m_Spin.Release();
    return loaded;
  }
  m_Spin.Release();
  auto* buffer = static_cast<KVF_TOKEN_BUFFER*>(KVFTokenBufferPool().Alloc());
  if (!buffer) AllocFailure(__FILE__, __LINE__);
  buffer->block = static_cast<uint32_t>(b);
  // Pool memory is raw, so the atomic has to be constructed before its first use.
  new (&buffer->use) std::atomic<int32_t>(0);
  m_Decodes.fetch_add(1, std::memory_order_relaxed);
  // Runs outside the spin lock, which would otherwise stall readers of other blocks. After a
  // failure the table entry is still empty, so a later call tries again.
  if (file->ReadBlock(b, buffer->tokens) < 0) {
    KVFTokenBufferPool().Free(buffer);
    return nullptr;
  }
  // Counted before the buffer is published below; with 0 another reader's Evict could free it
  // before this one gets it.
  if (limited) buffer->use.store(1, std::memory_order_relaxed);
  m_Spin.Take();
  m_pTable[b].buffer = buffer;
  m_pTable[b].node = m_Lru.AddHead(buffer);
  m_Spin.Release();
  NoteMost(m_MostLoaded, m_Loaded.fetch_add(1, std::memory_order_relaxed) + 1);
  return buffer;
}

KVF_TOKEN_BUFFER* CColumnBuffer::GetBlock(int32_t b, CCLRF* file) {
  if (b < 0 || b >= m_BlockCount) return nullptr;
  if (Limited()) {
    // Found and counted in one hold of the spin lock, so an eviction cannot
    // take it between the two.
    m_Spin.Take();
    Entry& e = m_pTable[b];
    if (KVF_TOKEN_BUFFER* loaded = e.buffer) {
      loaded->use.fetch_add(1, std::memory_order_acq_rel);
      // Removing and adding gives a new node, so the entry must be updated with it; a buffer
      // already at the head needs neither.
      if (m_Lru.Head() != e.node) {
        m_Lru.Remove(e.node);
        e.node = m_Lru.AddHead(loaded);
      }
      m_Spin.Release();
      return loaded;
    }
    m_Spin.Release();
    // Evict makes room down to the capacity and Load then adds one: with a capacity of 4, a miss
    // can leave 5 buffers until the next miss.
    Evict();
    return Load(b, file);
  }
  // Without a limit no eviction runs, so neither a use count nor the order of use is needed.
  m_Spin.Take();
  KVF_TOKEN_BUFFER* loaded = m_pTable[b].buffer;
  m_Spin.Release();
  return loaded ? loaded : Load(b, file);
}

// ------------------------------------------------------------ CColumnCache

CColumnCache::CColumnCache(int32_t maxBuffers) : m_MaxBuffers(maxBuffers) {}

CColumnCache::~CColumnCache() { Close(); }

void CColumnCache::Fail(const char* format, ...) {
  va_list ap;
  // Unlike CCodec::SetError this replaces an earlier text, so the last failure is the one
  // reported.
  va_start(ap, format);
  vsnprintf(m_Message, sizeof m_Message, format, ap);
  va_end(ap);
  m_Failed = true;
}

bool CColumnCache::Open(const char* path, const KVF_KEY* key, const char* columnName) {
  Close();
  if (!CCLRF::Open(path, key)) {
    ErrPush("%s", GetMessage());
    CCLRF::Close();
    return false;
  }
  int32_t domain = -1, column = -1;
  if (!m_pHeader->FindColumn(columnName, &domain, &column)) {
    ErrPush("Cannot find column %s in %s", columnName, path);
    CCLRF::Close();
    return false;
  }
  // The null path and key are not used: the file is open, so StartDecode goes straight to the
  // column.
  return StartDecode(nullptr, nullptr, domain, column);
}

bool CColumnCache::StartDecode(const char* path, const KVF_KEY* key, int32_t domain,
                               int32_t column) {
  if (!m_pHeader) {
    char own[256];
    // Copied first, because the default is this object's own m_Path and Open works on the same
    // object.
    CopyName(own, sizeof own, path ? path : m_Path);
    if (!CCLRF::Open(own, key)) {
      ErrPush("%s", GetMessage());
      CCLRF::Close();
      return false;
    }
  }
  int32_t n = OpenColumn(domain, column);
  if (n < 1) {
    ErrPush("CColumnCache::StartDecode; %s\n", GetMessage());
    CCLRF::Close();
    return false;
  }
  const char* name = m_pHeader->domains[static_cast<size_t>(domain)].columns[static_cast<size_t>(column)].name;
  BufferList& l = Buffers();
  // Held from the search to the end of the method, so two readers that open the same column cannot
  // both miss and create separate buffers.
  CCritSectGuard g(l.lock);
  CColumnBuffer* found = nullptr;
  for (auto* node = l.buffers.Head(); node; node = node->next)
    if (node->item->m_Domain == domain && node->item->m_Column == column &&
        strcmp(node->item->m_Path, m_Path) == 0) {
      found = node->item;
      break;
    }
  if (found) {
    // A new buffer gets no such additions, so it has to start out counting its creator: Close
    // gives back one reader and one reference in both cases.
    found->AddRef();
    ++found->m_Readers;
  } else {
    found = new CColumnBuffer(m_Path, name, domain, column, n, m_MaxBuffers);
    l.buffers.AddHead(found);
  }
  // Every reader may hold one buffer, so eviction always finds a free one.
  int32_t capacity = found->Capacity();
  // The capacity only grows: with 4 buffers allowed, a sixth reader raises it to 6, and it stays
  // there when readers leave.
  if (found->m_Readers > capacity) capacity = found->m_Readers;
  if (m_MaxBuffers > capacity) capacity = m_MaxBuffers;
  found->m_Capacity.store(capacity, std::memory_order_relaxed);
  m_pBuffer = found;
  m_Domain = domain;
  m_Column = column;
  m_Failed = false;
  return true;
}

uint32_t CColumnCache::GetTokenSlow(int64_t row) {
  // A negative row or a closed cache gives kNoToken without setting m_Failed; the failures further
  // down do set it.
  if (row < 0 || !m_pBuffer) return kNoToken;
  // A block holds 2^18 = 262144 tokens, so shift and mask must agree. Row 600000 is in block 2,
  // which starts at 524288, at position 75712.
  int64_t b = row >> 18;
  uint32_t at = static_cast<uint32_t>(row & (kKVFTokensPerBlock - 1));
  if (b >= m_BlockCount) {
    Fail("Row %" PRId64 " is beyond the %d blocks of column %s in %s", row, m_BlockCount,
         m_pBuffer->m_ColumnName, m_Path);
    return kNoToken;
  }
  if (!m_pCurrent || m_CurrentBlock != static_cast<uint64_t>(b)) {
    // Let go before asking for the next block. Evict waits for an unused buffer, and each reader
    // may hold just one, so keeping this use could leave it waiting for itself.
    m_pBuffer->Unuse(m_pCurrent);
    m_pCurrent = nullptr;
    m_pCurrentTokens = nullptr;
    KVF_TOKEN_BUFFER* buffer = m_pBuffer->GetBlock(static_cast<int32_t>(b), this);
    if (!buffer) {
      m_Failed = true;  // the file object's message says why
      return kNoToken;
    }
    m_pCurrent = buffer;
    m_pCurrentTokens = buffer->tokens;
    m_CurrentBlock = static_cast<uint64_t>(b);
    // The count comes from the block's descriptor, because a block may hold fewer tokens than
    // there is room for.
    m_CurrentCount = m_pBlocks[static_cast<size_t>(b)].count;
  }
  if (at >= m_CurrentCount) {
    Fail("Row %" PRId64 " is beyond the %u tokens of block %" PRId64 " of column %s in %s", row,
         m_CurrentCount, b, m_pBuffer->m_ColumnName, m_Path);
    return kNoToken;
  }
  return m_pCurrentTokens[at];
}

void CColumnCache::Close() {
  if (m_pBuffer) {
    // The use is returned while the shared buffer is certain to exist; after Release below it may
    // be gone.
    m_pBuffer->Unuse(m_pCurrent);
    m_pCurrent = nullptr;
    m_pCurrentTokens = nullptr;
    CloseData();
    CCLRF::Close();
    BufferList& l = Buffers();
    CCritSectGuard g(l.lock);
    // The last reader takes the buffer off the list under the lock, so StartDecode cannot find one
    // that is about to be released.
    if (--m_pBuffer->m_Readers == 0) l.buffers.Remove(l.buffers.Find(m_pBuffer));
    m_pBuffer->Release();
    m_pBuffer = nullptr;
  } else if (m_pHeader || m_pIO) {
    // Reached when the file was opened but no column buffer was attached.
    CCLRF::Close();
  }
  m_Domain = m_Column = -1;
}

}  // namespace loader
