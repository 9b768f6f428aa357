// The column-at-a-time load engine's own classes (not part of the DCL
// interface): the process-wide load error manager and the memory managers
// that carve each phase's working memory.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <memory>

#include "loader/base/base.h"

namespace loader {

// ------------------------------------------------------------ error manager
// Loader message numbers used as result codes by the engine.
enum : int32_t {
  kLoadNoMemory = 8,
  kLoadInterrupted = 12,
  kLoadWriteError = 13,
  kLoadText = 102,
  kLoadGeneral = 114,
};

constexpr int32_t MAX_ERRORS_FOR_SESSION = 1024;
constexpr int32_t kErrorClassNone = 126;  // unlisted codes and free units

struct ERROR_UNIT {
  int32_t code;
  int32_t Class;   // kErrorClassNone in a free unit
  int32_t thread;  // -1 in a free unit
  int32_t err;     // the C library's error number
  char text[128];  // at most 127 characters and a zero
};
static_assert(sizeof(ERROR_UNIT) == 144);
static_assert(offsetof(ERROR_UNIT, text) == 16);

class CErrorManager {
 public:
  CErrorManager() = default;
  ~CErrorManager();
  CErrorManager(const CErrorManager&) = delete;
  CErrorManager& operator=(const CErrorManager&) = delete;

  // Mode 1, no errors, the log file (may be NULL, not owned), 1024 free
  // units. False, after "CErrorManager::Init - ERROR: Failed to create
  // ERROR_UNIT[MAX_ERRORS_FOR_SESSION]\n" on standard output, when the
  // table cannot be made.
  bool Init(FILE* log);

  // Under the lock: traces the call (FINE), stores code, class, thread,
  // errno and the text cut to 127 characters; code -1 from thread 0 also
  // writes the whole text and a line end to the log file. Returns code.
  // The first 1023 registrations keep their units; unit 1023 holds the
  // most severe of all later ones (the earlier on a tie), so neither query
  // misses a fatal error. Every registration counts.
  int32_t RegisterError(int32_t code, int32_t err, int32_t thread, const char* text);

  // Every registration so far; read without the lock.
  int32_t GetCount() const { return m_nCount.load(std::memory_order_acquire); }

  // The first registered code of class 1 or 2 with its text copied into
  // text (size bytes, cut, zero-ended; text may be NULL); 0 and "" when
  // there is none. Under the lock.
  int32_t GetFirstFatal(char* text, size_t size);

  // The first registered code of the lowest class below 126, or 0. Under
  // the lock.
  int32_t GetWorstError();

  // Formatted output to the log file, flushed; nothing without one.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // 1 and 2 are fatal; a lower class is more severe; 126 for codes not listed.
  static int32_t ClassOf(int32_t code);

  // Tests: the unit at i of the table (i below 1024), NULL before Init.
  const ERROR_UNIT* Unit(int32_t i) const { return m_pUnits ? &m_pUnits[i] : nullptr; }

 private:
  CCritSect m_Lock;
  ERROR_UNIT* m_pUnits = nullptr;  // malloc, MAX_ERRORS_FOR_SESSION units
  std::atomic<int32_t> m_nCount{0};
  FILE* m_pLogFile = nullptr;
  int32_t m_nMode = 0;
};

// The global manager: made by the loader's Init, destroyed by its Done (and
// by tests between cases). Create replaces one that exists; NULL when Init
// failed. Destroy must not run while another thread still registers.
CErrorManager* CreateErrorManager(FILE* log);
CErrorManager* GetErrorManager();
void DestroyErrorManager();

// Through the global manager; -1 and nothing kept without one.
int32_t RegisterError(int32_t code, int32_t err, int32_t thread, const char* text);
int32_t RegisterErrorf(int32_t code, int32_t err, int32_t thread, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// 0 when p is set; else registers "%s - Failed to allocate - %d Bytes\n"
// with code 8, errno and thread 0, and returns 8.
int32_t CheckAlloc(const void* p, const char* name, int32_t bytes);
// 0 when the object exists; else registers "%s - Failed to create an Object
// of Class - %s\n" with code 8 and errno (thread 0), and returns 8.
int32_t CheckCreate(const void* object, const char* name, const char* className);
// True when p is set; else prints "%s - Failed to allocate - %d Bytes\n" on
// standard output and returns false.
bool PrintAllocFailure(const void* p, const char* name, int32_t bytes);

// ----------------------------------------------------------- memory managers
// Common rules: requests are rounded up to a multiple of 8, every piece is
// followed by kGuardWord, offsets and sizes are 32-bit, nothing is freed
// piece by piece. The managers take no lock: each belongs to one thread at
// a time. Every failure is registered with the global error manager (thread
// 0) and its code returned (the code also when no manager exists).
constexpr uint64_t kGuardWord = 0xFEFEFEFEFEFEFEFEull;

// The table of pieces of one CLMemoryManager.
class CLMemoryEntry {
 public:
  struct Piece {
    char* addr;
    int32_t size;  // rounded
  };
  CLMemoryEntry() = default;
  ~CLMemoryEntry();
  CLMemoryEntry(const CLMemoryEntry&) = delete;
  CLMemoryEntry& operator=(const CLMemoryEntry&) = delete;

  // Capacity 4 × columns + 256; last result 8 when the table cannot be made.
  void Init(int32_t columns);
  // Stores the piece at the next index and writes its guard word: 0, or
  // CheckIndex's code (nothing stored).
  int32_t Add(char* addr, int32_t size);
  // 0, or 102 with "CLMemoryEntry::CheckIndex - ERROR : Buffer index=%d out
  // of range [0, %d]" for an index outside 0..capacity-1.
  int32_t CheckIndex(int32_t i);
  // 0, or 102 with "CLMemoryEntry::CheckIntegrity - ERROR : Damage after
  // Block #%d" for the first piece whose guard word is damaged.
  int32_t CheckIntegrity();
  void Reset() { m_nCount = 0; }

  int32_t m_nLastResult = 0;
  char m_szMsg[256] = {};
  int32_t m_nCount = 0;
  int32_t m_nCapacity = 0;
  Piece* m_pPieces = nullptr;  // malloc, m_nCapacity
};

// Phase 0 memory: one pool carved front to back.
class CLMemoryManager {
 public:
  CLMemoryManager() = default;
  ~CLMemoryManager();
  CLMemoryManager(const CLMemoryManager&) = delete;
  CLMemoryManager& operator=(const CLMemoryManager&) = delete;

  // Makes the piece table for this many columns; last result 8 when that
  // fails ("CLMemoryManager::Init", class "CLMemoryEntry").
  void Init(int32_t columns);
  // Pool of s rounded + 8 bytes, edge pool − 1; 0 or 8 ("CLMemoryManager::
  // AllocateMemory"). A pool held before is freed first.
  int32_t AllocateMemory(int32_t size);
  // The next piece of size rounded up to 8, or NULL: 8 with "CLMemoryManager
  // ::ALLOC(): Insufficient memory : m_nAllocPtr = 0x%x, m_nPoolEdge = 0x%x,
  // MemSize = %d\n" when it does not fit (also for a negative size), or the
  // piece table's code. A refused request changes nothing.
  char* ALLOC(int32_t size);
  // The guard words checked: 0 and the pool carved from the front again, or
  // 102 with everything left as it was.
  int32_t Clear();
  // As Clear, then the pool is freed (also after a damaged guard word).
  int32_t FreeMemory();

  int32_t GetLastResult() const { return m_nLastResult; }
  int32_t GetAllocPtr() const { return m_nAllocPtr; }
  int32_t GetPoolSize() const { return m_nPoolSize; }
  int32_t GetPoolEdge() const { return m_nPoolEdge; }
  CLMemoryEntry* GetEntry() { return m_pEntry.get(); }

 private:
  std::unique_ptr<CLMemoryEntry> m_pEntry;
  int32_t m_nLastResult = 0;
  int32_t m_nColumns = 0;
  int32_t m_nPoolSize = 0;
  char* m_pPool = nullptr;  // malloc
  int32_t m_nAllocPtr = 0;
  int32_t m_nPoolEdge = -1;
};

// The growth rule of the engine's growable arrays of records. n <= 0 frees
// them; the first n are calloc'd; beyond the capacity the new one is
// max(n, capacity + g), g = growBy or, when it is 0, count ÷ 8 bounded to
// 4..1024; records between the old and the new count are zeroed. False,
// nothing changed, when memory cannot be had.
bool GrowRecords(void** data, int32_t* count, int32_t* capacity, int32_t growBy, int32_t n, size_t recordSize);

// Growable array of 16-byte {address, size} elements.
class CBlockArray {
 public:
  struct Element {
    char* addr;
    int32_t size;
  };
  static_assert(sizeof(Element) == 16);
  CBlockArray() = default;
  ~CBlockArray();
  CBlockArray(const CBlockArray&) = delete;
  CBlockArray& operator=(const CBlockArray&) = delete;

  // A step other than −1 becomes the growth step; 0 frees the elements;
  // beyond the capacity the new one is max(n, capacity + g), g the step or,
  // when it is 0, count ÷ 8 bounded to 4..1024; new elements are zeroed.
  // False (nothing changed) when memory cannot be had.
  bool SetSize(int32_t n, int32_t step = -1);
  // Grows to i + 1 elements when i is not below the count, then stores e.
  bool SetAtGrow(int32_t i, Element e);
  // Count 0, the storage kept for the next round.
  void Empty() { m_nCount = 0; }
  // Stores e after the last element when there is room without growing.
  bool AppendInPlace(Element e) {
    const int32_t n = m_nCount;
    if (n >= m_nCapacity) return false;
    Element* const data = m_pData;
    m_nCount = n + 1;
    data[n] = e;
    return true;
  }
  int32_t GetSize() const { return m_nCount; }
  int32_t GetCapacity() const { return m_nCapacity; }
  Element& operator[](int32_t i) { return m_pData[i]; }

 private:
  Element* m_pData = nullptr;  // malloc
  int32_t m_nCount = 0;
  int32_t m_nCapacity = 0;
  int32_t m_nGrowBy = 0;
};

// Carves one slot front to back.
class CAllocManager {
 public:
  // The buffer to carve; used offset 0, no pieces.
  void Attach(char* addr, int32_t size);
  // The next piece, or NULL: 102 with "CAllocManager::Allocate - ERROR:Failed
  // to allocate %d Bytes. BuffIdx=%d Buffer=%d is full" when used + a + 8
  // reaches the buffer size (the last byte is never handed out), 8 when the
  // list cannot grow. A refused request changes nothing.
  char* Allocate(int32_t size) {
    // Members are read once before the stores: a store through a char
    // pointer would make the compiler read them again.
    const int64_t a = (int64_t{size} + 7) & ~int64_t{7};
    const int32_t used = m_nBuffIdx;
    char* const p = m_pBuff + used;
    if (size >= 0 && used + a + 8 < m_nBuffSize &&
        m_Blocks.AppendInPlace(CBlockArray::Element{p, static_cast<int32_t>(a)})) {
      memcpy(p + a, &kGuardWord, sizeof kGuardWord);
      m_nBuffIdx = static_cast<int32_t>(used + a + 8);
      return p;
    }
    return AllocateSlow(size);
  }
  // Piece i's address or NULL / size or −1; 102 "...- ERROR: Buffer
  // index=%d out of range [0, %d]" for i outside the pieces.
  char* GetBuffAddr(int32_t i);
  int32_t GetBuffSize(int32_t i);
  // 0, or 102 with "CAllocManager::CheckIntegrity - ERROR:  Damage after
  // Block #%d" for the first damaged guard word.
  int32_t CheckIntegrity();
  // No pieces, used offset 0.
  void Reset();

  int32_t GetCount() const { return m_Blocks.GetSize(); }
  int32_t GetUsed() const { return m_nBuffIdx; }

  int32_t m_nLastResult = 0;
  char m_szMsg[256] = {};

 private:
  char* AllocateSlow(int32_t size);  // a refusal, or a piece that grows the list
  CBlockArray m_Blocks;
  char* m_pBuff = nullptr;
  int32_t m_nBuffSize = 0;
  int32_t m_nBuffIdx = 0;
};

// One merge agent's part of the merge block.
class CMemorySlot {
 public:
  // Makes the slot's CAllocManager on that part of the block: 0 or 8
  // ("CMemorySlot::Init", class "CAllocManager").
  int32_t Init(char* addr, int32_t size, int32_t number);
  char* ALLOC(int32_t size);
  // CheckIntegrity, then no pieces and used 0 when it passed.
  int32_t Clear();
  int32_t GetSize() const { return m_nSize; }
  int32_t GetNumber() const { return m_nNumber; }
  int32_t CheckIntegrity();
  CAllocManager* GetAllocManager() { return m_pAllocMgr.get(); }

 private:
  int32_t m_nSize = 0;
  std::unique_ptr<CAllocManager> m_pAllocMgr;
  int32_t m_nNumber = 0;
  int32_t m_nLastResult = 0;
};

// Phase 1 memory: one block cut into equal slots, one per merge agent.
class CMemoryManagerMT {
 public:
  CMemoryManagerMT() = default;
  ~CMemoryManagerMT();
  CMemoryManagerMT(const CMemoryManagerMT&) = delete;
  CMemoryManagerMT& operator=(const CMemoryManagerMT&) = delete;

  // T rounded up to 8; slot size (T ÷ n) rounded up to 8, lowered by 8
  // while n × S exceeds T; one block of T bytes; slot i at i × S. 0 or the
  // first failure's code (8 for the block or a slot; 102 for n below 1).
  int32_t Init(int32_t total, int32_t slots);
  // Slot i, or NULL outside 0..n-1.
  CMemorySlot* GetSlot(int32_t i);

  int32_t GetTotal() const { return m_nTotal; }
  int32_t GetSlotSize() const { return m_nSlotSize; }
  int32_t GetSlotCount() const { return m_nSlots; }
  char* GetBlock() { return m_pBlock; }

 private:
  std::unique_ptr<std::unique_ptr<CMemorySlot>[]> m_pSlots;
  int32_t m_nLastResult = 0;
  int32_t m_nSlots = 0;
  int32_t m_nSlotSize = 0;
  int32_t m_nTotal = 0;
  char* m_pBlock = nullptr;  // malloc
};

// How many values per chunk the merge buffers in a slot.
struct CMemAjust {
  int32_t m_nAvail = 0;     // B in: the slot size; out: the bytes the merge uses
  int32_t m_nRecLen = 0;    // L, the longest value of the domain
  int32_t m_nBuffAmnt = 0;  // N, one buffer per merged chunk
  int32_t m_nMaxRecs = 0;   // M, the most values in one chunk
  int32_t m_nPageRecs = 0;  // R, values buffered per chunk
  int32_t m_nOutRecs = 0;   // O, values per output buffer

  // Sets the inputs, then R, O and the bytes used: 0, or 102 with "CMemAjust
  // ::AjustPageSize - ERROR: : m_nBuffAmnt=0" (N below 1) or "CMemAjust::
  // AjustPageSize - ERROR: Insufficient memory block = %d" (B) when not even
  // one record per chunk fits.
  int32_t AjustPageSize(int32_t avail, int32_t recLen, int32_t buffers, int32_t maxRecs);
};

// One value string of L + 1 bytes per merged chunk.
class CDataPool {
 public:
  CDataPool() = default;
  ~CDataPool();
  CDataPool(const CDataPool&) = delete;
  CDataPool& operator=(const CDataPool&) = delete;
  // n zeroed strings of L + 1 bytes: 0 or 8 ("CDataPool::Init").
  int32_t Init(int32_t count, int32_t length);
  // String i's buffer, NULL outside 0..n-1.
  char* Get(int32_t i) { return i >= 0 && i < m_nCount ? m_ppStrings[i] : nullptr; }
  int32_t GetCount() const { return m_nCount; }
  int32_t GetLength() const { return m_nLength; }

 private:
  void Free();
  int32_t m_nCount = 0;
  int32_t m_nLength = 0;
  char** m_ppStrings = nullptr;  // malloc, n pointers into m_pBytes
  char* m_pBytes = nullptr;      // malloc, n × (L + 1)
};

}  // namespace loader
