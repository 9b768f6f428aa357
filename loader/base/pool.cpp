// Element pools, the string store, the arena and the per-thread error store.
// A slot is one link word followed by the element rounded up to whole words;
// a block is one allocation whose first word links the previous block.
#include <cerrno>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "loader/base/base.h"

namespace loader {

namespace {

int32_t SlotWordsFor(size_t elementSize) { return static_cast<int32_t>((elementSize + 7) / 8 + 1); }

// Blocks of elements still live at destruction stay allocated on purpose.
void KeepBlocks(uint64_t* blocks) {
#if defined(__SANITIZE_ADDRESS__)
  for (uint64_t* b = blocks; b; b = reinterpret_cast<uint64_t*>(b[0])) __lsan_ignore_object(b);
#else
  (void)blocks;
#endif
}

}  // namespace

CMemPoolBase::CMemPoolBase(const char* name) {
  snprintf(m_Name, sizeof m_Name, "%s", name ? name : "");
}

// ------------------------------------------------------------------ CMem1Pool

CMem1Pool::CMem1Pool(size_t elementSize, const char* name)
    : CMemPoolBase(name), m_SlotWords(SlotWordsFor(elementSize)) {}

CMem1Pool::~CMem1Pool() {
  ReportLive();
  CMem1Pool::FreeAll();
}

void CMem1Pool::ReportLive() {
  if (m_Live > 0)
    printf("Warning: The %d elements allocated by %s::New() are not deleted.\n", m_Live, m_Name);
}

void* CMem1Pool::Alloc() {
  ++m_Live;
  uint64_t* slot = m_pFree;
  if (slot) {
    m_pFree = reinterpret_cast<uint64_t*>(slot[0]);
  } else {
    slot = NewElement();
  }
  slot[0] = 0;
  return slot + 1;
}

void CMem1Pool::Free(void* element) {
  uint64_t* slot = static_cast<uint64_t*>(element) - 1;
  slot[0] = reinterpret_cast<uint64_t>(m_pFree);
  m_pFree = slot;
  --m_Live;
}

uint64_t* CMem1Pool::NewElement() {
  auto* slot = static_cast<uint64_t*>(malloc(static_cast<size_t>(m_SlotWords) * 8));
  if (!slot) AllocFailure("mem1pool", 0);
  return slot;
}

void CMem1Pool::FreeAll() {
  while (uint64_t* slot = m_pFree) {
    m_pFree = reinterpret_cast<uint64_t*>(slot[0]);
    free(slot);
  }
}

// ------------------------------------------------------------------- CMemPool

CMemPool::CMemPool(size_t elementSize, int32_t perBlock, const char* name)
    : CMem1Pool(elementSize, name), m_PerBlock(perBlock > 0 ? perBlock : 1) {}

CMemPool::~CMemPool() {
  ReportLive();
  if (m_Live > 0) KeepBlocks(m_pBlocks);
  CMemPool::FreeAll();
  m_pFree = nullptr;
  m_Live = 0;
}

uint64_t* CMemPool::NewElement() {
  if (!m_pBlocks || m_UsedInBlock == m_PerBlock) {
    size_t words = static_cast<size_t>(m_PerBlock) * static_cast<size_t>(m_SlotWords) + 1;
    auto* block = static_cast<uint64_t*>(malloc(words * 8));
    if (!block) AllocFailure("mempool", 163);
    block[0] = reinterpret_cast<uint64_t>(m_pBlocks);
    m_pBlocks = block;
    m_UsedInBlock = 0;
  }
  return m_pBlocks + 1 + static_cast<size_t>(m_UsedInBlock++) * static_cast<size_t>(m_SlotWords);
}

void CMemPool::FreeAll() {
  if (m_Live > 0) return;
  while (uint64_t* b = m_pBlocks) {
    m_pBlocks = reinterpret_cast<uint64_t*>(b[0]);
    free(b);
  }
  m_pFree = nullptr;
  m_UsedInBlock = 0;
}

int32_t CMemPool::BlockCount() const {
  int32_t n = 0;
  for (uint64_t* b = m_pBlocks; b; b = reinterpret_cast<uint64_t*>(b[0])) ++n;
  return n;
}

// ---------------------------------------------------------------- CLFMem1Pool

CLFMem1Pool::CLFMem1Pool(size_t elementSize, const char* name)
    : CMemPoolBase(name), m_SlotWords(SlotWordsFor(elementSize)) {}

CLFMem1Pool::~CLFMem1Pool() {
  ReportLive();
  CLFMem1Pool::FreeAll();
}

void CLFMem1Pool::ReportLive() {
  int32_t live = m_Live.load();
  if (live > 0)
    printf("Warning: The %d elements allocated by %s::New() are not deleted.\n", live, m_Name);
}

void* CLFMem1Pool::Alloc() {
  AtomicIncrement(m_Live);
  m_Flag.Take();
  uint64_t* slot = m_pFree;
  if (slot) m_pFree = reinterpret_cast<uint64_t*>(slot[0]);
  m_Flag.Release();
  if (!slot) slot = NewElement();
  slot[0] = 0;
  return slot + 1;
}

void CLFMem1Pool::Free(void* element) {
  uint64_t* slot = static_cast<uint64_t*>(element) - 1;
  m_Flag.Take();
  slot[0] = reinterpret_cast<uint64_t>(m_pFree);
  m_pFree = slot;
  m_Flag.Release();
  AtomicDecrement(m_Live);
}

uint64_t* CLFMem1Pool::NewElement() {
  auto* slot = static_cast<uint64_t*>(malloc(static_cast<size_t>(m_SlotWords) * 8));
  if (!slot) AllocFailure("lfmem1pool", 0);
  return slot;
}

void CLFMem1Pool::FreeAll() {
  m_Flag.Take();
  uint64_t* list = m_pFree;
  m_pFree = nullptr;
  m_Flag.Release();
  while (uint64_t* slot = list) {
    list = reinterpret_cast<uint64_t*>(slot[0]);
    free(slot);
  }
}

// ----------------------------------------------------------------- CLFMemPool

CLFMemPool::CLFMemPool(size_t elementSize, int32_t perBlock, const char* name)
    : CLFMem1Pool(elementSize, name), m_PerBlock(perBlock > 0 ? perBlock : 1) {
  pthread_mutex_init(&m_BlockLock, nullptr);
}

CLFMemPool::~CLFMemPool() {
  ReportLive();
  if (m_Live.load() > 0) KeepBlocks(m_pBlocks);
  CLFMemPool::FreeAll();
  m_Flag.Take();
  m_pFree = nullptr;
  m_Live = 0;
  m_Flag.Release();
  pthread_mutex_destroy(&m_BlockLock);
}

uint64_t* CLFMemPool::NewElement() {
  pthread_mutex_lock(&m_BlockLock);
  if (!m_pBlocks || m_UsedInBlock == m_PerBlock) {
    size_t words = static_cast<size_t>(m_PerBlock) * static_cast<size_t>(m_SlotWords) + 1;
    auto* block = static_cast<uint64_t*>(malloc(words * 8));
    if (!block) AllocFailure("lfmempool", 112);
    block[0] = reinterpret_cast<uint64_t>(m_pBlocks);
    m_pBlocks = block;
    m_UsedInBlock = 0;
  }
  uint64_t* slot =
      m_pBlocks + 1 + static_cast<size_t>(m_UsedInBlock++) * static_cast<size_t>(m_SlotWords);
  pthread_mutex_unlock(&m_BlockLock);
  return slot;
}

void CLFMemPool::FreeAll() {
  if (m_Live.load() > 0) return;
  pthread_mutex_lock(&m_BlockLock);
  while (uint64_t* b = m_pBlocks) {
    m_pBlocks = reinterpret_cast<uint64_t*>(b[0]);
    free(b);
  }
  m_UsedInBlock = 0;
  pthread_mutex_unlock(&m_BlockLock);
  m_Flag.Take();
  m_pFree = nullptr;
  m_Flag.Release();
}

// --------------------------------------------------------------- CStringStore

CStringStore::CStringStore(uint32_t blockSize, uint32_t initialIndex)
    : m_MinBlock(blockSize ? blockSize : 1) {
  m_Blocks.SetCapacity(16);
  m_Index.SetCapacity(initialIndex);
  NewBlock();
}

void CStringStore::NewBlock() {
  char* block = static_cast<char*>(malloc(m_MinBlock));
  if (!block) AllocFailure("simplearray", 80);
  m_Blocks.Add(block);
  m_pWrite = block;
  m_Left = m_MinBlock;
}

const char* CStringStore::Add(const char* text) {
  size_t len = strlen(text);
  if (len >= 0xFFFFFFFFu) AllocFailure("simplearray", 80);
  uint32_t n = static_cast<uint32_t>(len + 1);
  if (m_MinBlock < n) m_MinBlock = n;
  if (!m_pWrite || m_Left < n) NewBlock();
  char* copy = m_pWrite;
  memcpy(copy, text, n);
  m_pWrite += n;
  m_Left -= n;
  m_Index.Add(copy);
  return copy;
}

void CStringStore::Clear() {
  for (uint32_t i = m_Blocks.Count(); i > 0; --i) free(m_Blocks[i - 1]);
  m_Blocks.Release();
  m_Index.Release();
  m_pWrite = nullptr;
  m_Left = 0;
}

// ------------------------------------------------------------------- CExeHeap

CExeHeap::~CExeHeap() { FreeChunks(); }

namespace {
size_t Round8(size_t n) { return (n + 7) & ~size_t{7}; }
}  // namespace

CExeHeap::Chunk* CExeHeap::AllocChunk(size_t usable) {
  auto* c = static_cast<Chunk*>(malloc(sizeof(Chunk) + usable));
  if (!c) AllocFailure("exeheap", 0);
  c->next = nullptr;
  c->size = usable;
  return c;
}

void CExeHeap::FreeChunk(Chunk* chunk) { free(chunk); }

void CExeHeap::FreeChunks() {
  while (Chunk* c = m_pHead) {
    m_pHead = c->next;
    FreeChunk(c);
  }
  m_pTail = m_pCurrent = nullptr;
  m_pPos = m_pEnd = nullptr;
}

void CExeHeap::Init(size_t firstSize, size_t laterSize, size_t minSize) {
  m_Min = Round8(minSize);
  m_First = std::max(Round8(firstSize), m_Min);
  m_Later = std::max(Round8(laterSize), m_Min);
  FreeChunks();
  Chunk* c = AllocChunk(m_First);
  m_pHead = m_pTail = m_pCurrent = c;
  m_pPos = reinterpret_cast<char*>(c + 1);
  m_pEnd = m_pPos + c->size;
}

void* CExeHeap::Alloc(size_t n) {
  n = Round8(n);
  if (!m_pCurrent || static_cast<size_t>(m_pEnd - m_pPos) < n) {
    Chunk* c = AllocChunk(std::max(m_Later, n));
    if (m_pTail) m_pTail->next = c; else m_pHead = c;
    m_pTail = m_pCurrent = c;
    m_pPos = reinterpret_cast<char*>(c + 1);
    m_pEnd = m_pPos + c->size;
  }
  void* p = m_pPos;
  m_pPos += n;
  return p;
}

int32_t CExeHeap::ChunkCount() const {
  int32_t n = 0;
  for (Chunk* c = m_pHead; c; c = c->next) ++n;
  return n;
}

// -------------------------------------------------------------- CErrorHandler

CErrorHandler::CErrorHandler() : m_Texts(10), m_Store(4096, 16) {}

TList<const char*>::Node* CErrorHandler::AddV(const char* format, va_list args) {
  if (m_Texts.Count() == 0) {
    m_Errno = errno;
    m_Time = time(nullptr);
  }
  static thread_local char buf[16384];
  vsnprintf(buf, sizeof buf, format, args);
  return m_Texts.AddHead(m_Store.Add(buf));
}

TList<const char*>::Node* CErrorHandler::Add(const char* format, ...) {
  va_list args;
  va_start(args, format);
  auto* n = AddV(format, args);
  va_end(args);
  return n;
}

void CErrorHandler::Clear() {
  m_Texts.RemoveAll();
  m_Texts.Pool().FreeAll();
  m_Store.Clear();
}

CErrorHandler* GetThreadErrorHandler() {
  static CTlsObj<CErrorHandler> slot;
  return slot.Get();
}

TList<const char*>::Node* ErrPush(const char* format, ...) {
  va_list args;
  va_start(args, format);
  auto* n = GetThreadErrorHandler()->AddV(format, args);
  va_end(args);
  return n;
}

}  // namespace loader
