// The load memory managers: each phase's working memory taken once and
// carved by moving an offset, every piece followed by a guard word.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "loader/columnload/engine.h"

namespace loader {

namespace {

// The size of the guard word. As pieces are rounded to 8 bytes too, the offsets of all pieces stay
// multiples of 8.
constexpr int64_t kGuardBytes = 8;

// Sizes are worked in 64 bits so that no request can wrap an offset.
constexpr int64_t Round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

// A byte count for a message, held at the largest 32-bit value.
constexpr int32_t Bytes32(int64_t n) { return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)); }

// Copied bytewise, so the address needs no particular alignment.
void WriteGuard(char* at) { memcpy(at, &kGuardWord, sizeof kGuardWord); }

bool GuardIntact(const char* at) {
  uint64_t w;
  memcpy(&w, at, sizeof w);
  return w == kGuardWord;
}

// Formats the text into the caller's message buffer and registers it.
__attribute__((format(printf, 4, 5))) int32_t Fail(char (&msg)[256], int32_t code, int err, const char* format,
                                                   ...) {
  va_list args;
  va_start(args, format);
  // Longer text is cut to 255 characters and still ends in NUL.
  vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  RegisterError(code, err, 0, msg);
  return code;
}

}  // namespace

// ------------------------------------------------------------ CLMemoryEntry
CLMemoryEntry::~CLMemoryEntry() { free(m_pPieces); }

// Makes room for 4 pieces per column plus 256, so 10 columns give 296. The table does not grow
// afterwards; a further Add is refused.
void CLMemoryEntry::Init(int32_t columns) {
  free(m_pPieces);
  m_pPieces = nullptr;
  m_nCount = m_nCapacity = 0;
  int64_t capacity = 4 * int64_t{std::max(columns, 0)} + 256;
  int64_t bytes = capacity * int64_t{sizeof(Piece)};
  // A size beyond 32 bits is not even tried: the pointer stays null and CheckAlloc reports it like
  // a failed allocation.
  if (bytes <= std::numeric_limits<int32_t>::max())
    m_pPieces = static_cast<Piece*>(calloc(static_cast<size_t>(capacity), sizeof(Piece)));
  m_nLastResult = CheckAlloc(m_pPieces, "CLMemoryEntry::Init", Bytes32(bytes));
  // Without memory the capacity stays 0, so CheckIndex refuses every index and Add never writes
  // through the null table.
  if (m_pPieces) m_nCapacity = static_cast<int32_t>(capacity);
}

int32_t CLMemoryEntry::CheckIndex(int32_t i) {
  if (i >= 0 && i < m_nCapacity) return 0;
  return m_nLastResult = Fail(m_szMsg, kLoadText, 0,
                              "CLMemoryEntry::CheckIndex - ERROR : Buffer index=%d out of range [0, %d]", i,
                              m_nCapacity - 1);
}

// Records a piece and writes the guard right behind it, so the caller must own 8 bytes beyond
// `size`. The index is checked before anything is written.
int32_t CLMemoryEntry::Add(char* addr, int32_t size) {
  if (int32_t rc = CheckIndex(m_nCount)) return rc;
  m_pPieces[m_nCount] = Piece{addr, size};
  WriteGuard(addr + size);
  m_nCount++;
  return 0;
}

// Stops at the first guard that was overwritten. The number in the message is the order in which
// the piece was handed out, and the overrun most likely came from that piece.
int32_t CLMemoryEntry::CheckIntegrity() {
  for (int32_t i = 0; i < m_nCount; i++)
    if (!GuardIntact(m_pPieces[i].addr + m_pPieces[i].size))
      return m_nLastResult =
                 Fail(m_szMsg, kLoadText, 0, "CLMemoryEntry::CheckIntegrity - ERROR : Damage after Block #%d", i);
  return 0;
}

// ---------------------------------------------------------- CLMemoryManager
CLMemoryManager::~CLMemoryManager() { free(m_pPool); }

// Must come before ALLOC, which refuses to work without the piece table made here.
void CLMemoryManager::Init(int32_t columns) {
  m_nColumns = columns;
  m_pEntry.reset(new (std::nothrow) CLMemoryEntry());
  m_nLastResult = CheckCreate(m_pEntry.get(), "CLMemoryManager::Init", "CLMemoryEntry");
  if (m_nLastResult) return;
  m_pEntry->Init(columns);
  m_nLastResult = m_pEntry->m_nLastResult;
}

// Gives up the old pool before taking the new one, so all earlier pieces become invalid even if
// the new allocation fails. A size of 100 takes 104 + 8 = 112 bytes, enough for one piece of that
// size; each further piece costs another 8 for its guard.
int32_t CLMemoryManager::AllocateMemory(int32_t size) {
  free(m_pPool);
  m_pPool = nullptr;
  m_nPoolSize = 0;
  m_nPoolEdge = -1;
  m_nAllocPtr = 0;
  if (m_pEntry) m_pEntry->Reset();
  int64_t pool = Round8(size) + kGuardBytes;
  // A negative or too large size leaves the pool null and is reported by the check below.
  if (size >= 0 && pool <= std::numeric_limits<int32_t>::max()) m_pPool = static_cast<char*>(malloc(pool));
  if (int32_t rc = CheckAlloc(m_pPool, "CLMemoryManager::AllocateMemory", Bytes32(pool)))
    return m_nLastResult = rc;
  m_nPoolSize = static_cast<int32_t>(pool);
  m_nPoolEdge = m_nPoolSize - 1;
  return m_nLastResult = 0;
}

// Carves the next piece from the pool. At offset 0 a request for 10 bytes gets 16, the guard lies
// at 16 and the next piece starts at 24.
char* CLMemoryManager::ALLOC(int32_t size) {
  int64_t a = Round8(size);
  int64_t next = m_nAllocPtr + a + kGuardBytes;
  // The edge is the last valid offset, so edge + 1 is the pool's size. Without a pool that is 0,
  // and every request is refused.
  if (size < 0 || next > int64_t{m_nPoolEdge} + 1) {
    char msg[256];
    m_nLastResult = Fail(msg, kLoadNoMemory, 0,
                         "CLMemoryManager::ALLOC(): Insufficient memory : m_nAllocPtr = 0x%x, m_nPoolEdge = 0x%x, "
                         "MemSize = %d\n",
                         static_cast<uint32_t>(next), static_cast<uint32_t>(m_nPoolEdge), static_cast<int32_t>(a));
    return nullptr;
  }
  if (!m_pEntry) {
    m_nLastResult = CheckCreate(nullptr, "CLMemoryManager::Init", "CLMemoryEntry");
    return nullptr;
  }
  char* p = m_pPool + m_nAllocPtr;
  if (int32_t rc = m_pEntry->Add(p, static_cast<int32_t>(a))) {
    m_nLastResult = rc;
    return nullptr;
  }
  // Moved only after the piece was recorded, so a refused request leaves the pool as it was.
  m_nAllocPtr = static_cast<int32_t>(next);
  return p;
}

// Takes back all pieces at once but keeps the pool. If a guard is damaged nothing is reset, and
// the pieces stay recorded.
int32_t CLMemoryManager::Clear() {
  if (!m_pEntry) return 0;
  if (int32_t rc = m_pEntry->CheckIntegrity()) return m_nLastResult = rc;
  m_pEntry->Reset();
  m_nAllocPtr = 0;
  return 0;
}

// Returns the result of the guard check, but frees the pool either way.
int32_t CLMemoryManager::FreeMemory() {
  int32_t rc = Clear();
  if (m_pEntry) m_pEntry->Reset();
  free(m_pPool);
  m_pPool = nullptr;
  m_nPoolSize = 0;
  m_nPoolEdge = -1;
  m_nAllocPtr = 0;
  return rc;
}

// -------------------------------------------------------------- CBlockArray
CBlockArray::~CBlockArray() { free(m_pData); }

// Sets the number of zero-initialised records in a growable block. On failure it returns false and
// leaves the old block, count and capacity valid.
bool GrowRecords(void** data, int32_t* count, int32_t* capacity, int32_t growBy, int32_t n, size_t recordSize) {
  if (n <= 0) {
    free(*data);
    *data = nullptr;
    *count = *capacity = 0;
    return true;
  }
  if (!*data) {
    // The first allocation is exact, with no spare capacity.
    void* fresh = calloc(static_cast<size_t>(n), recordSize);
    if (!fresh) return false;
    *data = fresh;
    *count = *capacity = n;
    return true;
  }
  if (n > *capacity) {
    int64_t grow = growBy;
    // Without a fixed step the block grows by an eighth of the count, at least 4 and at most 1024
    // records. Going from 100 to 101 with a capacity of 100 adds 12 and gives room for 112.
    if (grow == 0) grow = std::clamp<int64_t>(*count / 8, 4, 1024);
    int64_t want = std::max<int64_t>(n, *capacity + grow);
    // n is itself a 32-bit number, so the capped size still covers it.
    if (want > std::numeric_limits<int32_t>::max()) want = std::numeric_limits<int32_t>::max();
    // realloc may move the pages instead of copying the records. Records
    // beyond n are zeroed only when the count reaches them.
    void* moved = realloc(*data, static_cast<size_t>(want) * recordSize);
    if (!moved) return false;
    *data = moved;
    *capacity = static_cast<int32_t>(want);
  }
  // Clears the records between the old and the new count, including ones left over from before the
  // count shrank. Going from 3 to 5 clears records 3 and 4.
  if (n > *count)
    memset(static_cast<char*>(*data) + static_cast<size_t>(*count) * recordSize, 0,
           static_cast<size_t>(n - *count) * recordSize);
  *count = n;
  return true;
}

bool CBlockArray::SetSize(int32_t n, int32_t step) {
  // A step of -1 keeps the current growth setting.
  if (step != -1) m_nGrowBy = step;
  void* data = m_pData;
  bool ok = GrowRecords(&data, &m_nCount, &m_nCapacity, m_nGrowBy, n, sizeof(Element));
  m_pData = static_cast<Element*>(data);
  return ok;
}

bool CBlockArray::SetAtGrow(int32_t i, Element e) {
  if (i < 0) return false;
  // Growing to i + 1 may skip over records; those in between read as zero.
  if (i >= m_nCount && !SetSize(i + 1)) return false;
  m_pData[i] = e;
  return true;
}

// ------------------------------------------------------------ CAllocManager
void CAllocManager::Attach(char* addr, int32_t size) {
  // The memory is borrowed. For the slots it is a part of CMemoryManagerMT's block, which that
  // class frees.
  m_pBuff = addr;
  m_nBuffSize = size;
  m_nBuffIdx = 0;
  m_Blocks.Empty();
}

char* CAllocManager::AllocateSlow(int32_t size) {
  int64_t a = Round8(size);
  // The comparison is >=, so a request that would fill the buffer exactly is refused. In 32 free
  // bytes of a 32-byte buffer, 16 + 8 fits but 24 + 8 does not.
  if (size < 0 || m_nBuffIdx + a + kGuardBytes >= m_nBuffSize) {
    m_nLastResult = Fail(m_szMsg, kLoadText, 0,
                         "CAllocManager::Allocate - ERROR:Failed to allocate %d Bytes. BuffIdx=%d Buffer=%d is full",
                         static_cast<int32_t>(a + kGuardBytes), m_nBuffIdx, m_nBuffSize);
    return nullptr;
  }
  char* p = m_pBuff + m_nBuffIdx;
  // The piece is recorded before the guard is written and the offset moves, so a failure here
  // costs no buffer space.
  if (!m_Blocks.SetAtGrow(m_Blocks.GetSize(), CBlockArray::Element{p, static_cast<int32_t>(a)})) {
    m_nLastResult = CheckAlloc(nullptr, "CAllocManager::Allocate", static_cast<int32_t>(sizeof(CBlockArray::Element)));
    return nullptr;
  }
  WriteGuard(p + a);
  m_nBuffIdx += static_cast<int32_t>(a + kGuardBytes);
  return p;
}

char* CAllocManager::GetBuffAddr(int32_t i) {
  if (i >= 0 && i < m_Blocks.GetSize()) return m_Blocks[i].addr;
  m_nLastResult = Fail(m_szMsg, kLoadText, 0,
                       "CAllocManager::GetBuffAddr - ERROR: Buffer index=%d out of range [0, %d]",
                       i, m_Blocks.GetSize() - 1);
  return nullptr;
}

// Gives the size rounded up to 8, not the one requested; -1 marks a bad index.
int32_t CAllocManager::GetBuffSize(int32_t i) {
  if (i >= 0 && i < m_Blocks.GetSize()) return m_Blocks[i].size;
  m_nLastResult = Fail(m_szMsg, kLoadText, 0,
                       "CAllocManager::GetBuffSize - ERROR: Buffer index=%d out of range [0, %d]",
                       i, m_Blocks.GetSize() - 1);
  return -1;
}

int32_t CAllocManager::CheckIntegrity() {
  for (int32_t i = 0; i < m_Blocks.GetSize(); i++)
    if (!GuardIntact(m_Blocks[i].addr + m_Blocks[i].size))
      return m_nLastResult =
                 Fail(m_szMsg, kLoadText, 0, "CAllocManager::CheckIntegrity - ERROR:  Damage after Block #%d", i);
  return 0;
}

// Does not look at the guards. CMemorySlot::Clear checks them first, while the blocks are still
// known.
void CAllocManager::Reset() {
  m_Blocks.Empty();
  m_nBuffIdx = 0;
}

// -------------------------------------------------------------- CMemorySlot
int32_t CMemorySlot::Init(char* addr, int32_t size, int32_t number) {
  m_nSize = size;
  m_nNumber = number;
  m_pAllocMgr.reset(new (std::nothrow) CAllocManager());
  if (int32_t rc = CheckCreate(m_pAllocMgr.get(), "CMemorySlot::Init", "CAllocManager")) return m_nLastResult = rc;
  m_pAllocMgr->Attach(addr, size);
  return m_nLastResult = 0;
}

char* CMemorySlot::ALLOC(int32_t size) {
  char* p = m_pAllocMgr ? m_pAllocMgr->Allocate(size) : nullptr;
  // Takes over the allocator's error, or reports no memory when Init has not created one.
  if (!p) m_nLastResult = m_pAllocMgr ? m_pAllocMgr->m_nLastResult : kLoadNoMemory;
  return p;
}

int32_t CMemorySlot::CheckIntegrity() { return m_pAllocMgr ? m_pAllocMgr->CheckIntegrity() : 0; }

int32_t CMemorySlot::Clear() {
  if (int32_t rc = CheckIntegrity()) return m_nLastResult = rc;
  if (m_pAllocMgr) m_pAllocMgr->Reset();
  return 0;
}

// --------------------------------------------------------- CMemoryManagerMT
CMemoryManagerMT::~CMemoryManagerMT() {
  // The slots point into the block, so they go before it is freed.
  m_pSlots.reset();
  free(m_pBlock);
}

// Splits one block into equal slots, each with its own allocator and offset. Calling it again
// drops the old slots and block first.
int32_t CMemoryManagerMT::Init(int32_t total, int32_t slots) {
  m_pSlots.reset();
  free(m_pBlock);
  m_pBlock = nullptr;
  m_nSlots = m_nSlotSize = m_nTotal = 0;
  if (slots < 1) {
    char msg[256];
    return m_nLastResult = Fail(msg, kLoadText, 0, "CMemoryManagerMT::Init - ERROR: nSlots=%d", slots);
  }
  const int64_t t = Round8(total);
  if (total >= 0 && t <= std::numeric_limits<int32_t>::max())
    m_pBlock = static_cast<char*>(malloc(static_cast<size_t>(std::max<int64_t>(t, 1))));
  if (int32_t rc = CheckAlloc(m_pBlock, "CMemoryManagerMT::Init", Bytes32(t)))
    return m_nLastResult = rc;
  // Rounding up can overshoot, and the loop then steps back by 8. For 104 bytes and 3 slots, 34
  // becomes 40, but 3 * 40 exceeds 104, so the slots get 32 bytes and 8 remain unused.
  int64_t s = Round8(t / slots);
  while (slots * s > t) s -= 8;
  m_nTotal = static_cast<int32_t>(t);
  m_nSlotSize = static_cast<int32_t>(s);
  m_pSlots.reset(new (std::nothrow) std::unique_ptr<CMemorySlot>[static_cast<size_t>(slots)]);
  if (int32_t rc = CheckCreate(m_pSlots.get(), "CMemoryManagerMT::Init", "CMemorySlot")) return m_nLastResult = rc;
  m_nSlots = slots;
  for (int32_t i = 0; i < slots; i++) {
    m_pSlots[i].reset(new (std::nothrow) CMemorySlot());
    if (int32_t rc = CheckCreate(m_pSlots[i].get(), "CMemoryManagerMT::Init", "CMemorySlot")) return m_nLastResult = rc;
    if (int32_t rc = m_pSlots[i]->Init(m_pBlock + i * s, m_nSlotSize, i)) return m_nLastResult = rc;
  }
  return m_nLastResult = 0;
}

CMemorySlot* CMemoryManagerMT::GetSlot(int32_t i) {
  return i >= 0 && i < m_nSlots ? m_pSlots[i].get() : nullptr;
}

// ---------------------------------------------------------------- CMemAjust
int32_t CMemAjust::AjustPageSize(int32_t avail, int32_t recLen, int32_t buffers, int32_t maxRecs) {
  m_nAvail = avail;
  m_nRecLen = recLen;
  m_nBuffAmnt = buffers;
  m_nMaxRecs = maxRecs;
  m_nPageRecs = 0;
  const int64_t b = avail, l = std::max(recLen, 0), n = buffers;
  // The output buffer takes up to 4 MiB of whole records: a record length of 100 gives 41943
  // records, or 4194300 bytes.
  m_nOutRecs = static_cast<int32_t>(0x400000 / std::max<int64_t>(l, 1));
  const int64_t outBytes = l * m_nOutRecs;
  const int64_t countBytes = 4 * n;
  char msg[256];
  // Tested before the division below, where a count of 0 would divide by zero.
  if (n < 1) return Fail(msg, kLoadText, 0, "CMemAjust::AjustPageSize - ERROR: : m_nBuffAmnt=%d", buffers);
  const int64_t freeBytes = b - outBytes - countBytes - 1024;
  // Each record costs its length plus 4 bytes in every buffer. With 10000000 bytes, length 100 and
  // 4 buffers, 5804660 bytes are free, and divided by 4 * 104 that gives 13953 records a page.
  int64_t r = freeBytes < 0 ? 0 : freeBytes / (n * (l + 4));
  r = std::min<int64_t>(r, std::max(maxRecs, 0));
  const int64_t needed = n * r * (l + 4) + outBytes + countBytes + 1024;
  // A page of no records would leave the merge nothing to work with.
  if (freeBytes < 0 || r == 0 || b < needed)
    return Fail(msg, kLoadText, 0, "CMemAjust::AjustPageSize - ERROR: Insufficient memory block = %d", avail);
  m_nPageRecs = static_cast<int32_t>(r);
  // Shrinks the figure to what is really needed, in that example 9999788 bytes.
  m_nAvail = static_cast<int32_t>(needed);
  return 0;
}

// ---------------------------------------------------------------- CDataPool
CDataPool::~CDataPool() { Free(); }

void CDataPool::Free() {
  free(m_ppStrings);
  free(m_pBytes);
  m_ppStrings = nullptr;
  m_pBytes = nullptr;
  m_nCount = m_nLength = 0;
}

// Makes `count` empty strings with room for `length` characters each. The extra byte per slot
// holds the NUL: 3 strings of length 10 take 33 bytes and start at 0, 11 and 22. Negative
// arguments count as 0.
int32_t CDataPool::Init(int32_t count, int32_t length) {
  Free();
  const int64_t n = std::max(count, 0), slot = int64_t{std::max(length, 0)} + 1;
  const int64_t pointerBytes = n * int64_t{sizeof(char*)};
  if (pointerBytes <= std::numeric_limits<int32_t>::max())
    m_ppStrings = static_cast<char**>(malloc(static_cast<size_t>(std::max<int64_t>(pointerBytes, 1))));
  if (int32_t rc = CheckAlloc(m_ppStrings, "CDataPool::Init", Bytes32(pointerBytes)))
    return rc;
  const int64_t bytes = n * slot;
  if (bytes <= std::numeric_limits<int32_t>::max())
    m_pBytes = static_cast<char*>(calloc(static_cast<size_t>(std::max<int64_t>(bytes, 1)), 1));
  if (int32_t rc = CheckAlloc(m_pBytes, "CDataPool::Init", Bytes32(bytes))) {
    // The pointer array was already allocated, so it is released and the pool is left empty rather
    // than half built.
    Free();
    return rc;
  }
  for (int64_t i = 0; i < n; i++) m_ppStrings[i] = m_pBytes + i * slot;
  m_nCount = static_cast<int32_t>(n);
  m_nLength = static_cast<int32_t>(slot - 1);
  return 0;
}

}  // namespace loader
