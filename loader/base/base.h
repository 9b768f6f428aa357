// The loader's runtime base library: console printers, text and file helpers,
// directory listings, threads and synchronisation, per-thread objects, console
// control handlers, element pools and stores, queues and the pool-backed list,
// qel.ini, number texts, libraries, positional file I/O, bitmaps, pictures.
#pragma once

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include <atomic>
#include <bit>
#include <new>

#include "client/library/clisupport.h"

namespace loader {

// ------------------------------------------------------------- process end
// Every end of the process goes through one routine; tests replace it.
// immediate: without exit handlers (_exit), else the normal exit.
using ProcessEndFn = void (*)(int status, bool immediate);
void SetProcessEnd(ProcessEndFn fn);  // null restores the default
[[noreturn]] void EndProcess(int status, bool immediate);
// "ERROR: Cannot allocale memory, file: %s, line: %d\n" on standard output, exit -1.
[[noreturn]] void AllocFailure(const char* unit, int line);

// ------------------------------------------------------------------ printers
// Each line is formatted first (up to 16 KiB, cut with "...") and written in
// one call, so lines of different threads never interleave inside a line.
// A ready text goes through "%s".
using FatalHookFn = void (*)();
extern std::atomic<FatalHookFn> FatalHook;
// The process-wide error hook: called after every printer's line with the
// kind (0 error, 1 warning, 2 fatal) and the formatted text; its result is
// what PrintError and PrintWarning return. Nothing installs one by default.
using ErrorHookFn = int (*)(int kind, const char* text);
void SetErrorHook(ErrorHookFn fn);
int CallErrorHook(int kind, const char* text);

int PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int PrintWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void PrintFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void FatalExit(const char* format, ...) __attribute__((format(printf, 1, 2)));

// -------------------------------------------------------------- text helpers
int StrICmp(const char* a, const char* b);
int StrNICmp(const char* a, const char* b, size_t n);
inline int CompareNoCase(const char* a, const char* b) { return StrICmp(a, b); }
int WildcardMatch(const char* name, const char* pattern, char many = '*', char one = '?');
char* StrDup(const char* text);  // malloc'ed; null for null
bool HexToBytes(uint8_t* out, const char* text);
bool IsHexKeyText(const char* text);
char* FormatSize(char* buffer, int64_t bytes);              // 32 bytes are enough
char* FormatDuration(char* buffer, uint64_t milliseconds);  // 48 bytes are enough
int StrError(int code, char* buffer, size_t size);          // always terminated
struct tm* LocalTime(int64_t time, struct tm* out);
char* CTimeText(int64_t time, char* buffer);  // 26 bytes, with its newline
inline char* strtok_s(char* text, const char* delimiters, char** context) {
  return strtok_r(text, delimiters, context);
}
int Random();

// -------------------------------------------------------------- file helpers
constexpr size_t kMaxPath = 260;
void CloseFd(int fd);
int FileAccess(const char* path);        // -1 missing, else 1 readable + 2 writable
int RemoveFileForce(const char* path);   // -1 absent or in use
int RenameFileReplace(const char* from, const char* to);  // atomic; -1 leaves the target
int64_t GetFdSize(int fd);
char* FindInPath(char* buffer, const char* name);  // buffer of 256 bytes
int CreateBinaryFile(const char* path);   // exclusive, mode 0600
int OpenBinaryForRead(const char* path);  // shared read, no writers
int GetProcessorCount();
// Buffers of kMaxPath bytes, any of them null; the drive is always empty.
void SplitPath(const char* path, char* drive, char* dir, char* fname, char* ext);
void MakePath(char* out, const char* drive, const char* dir, const char* fname, const char* ext);
int JoinPath(char* buffer, size_t size, const char* dir, const char* name);
// dir and name of kMaxPath bytes.
void SplitDirAndName(const char* path, char* dir, char* name);
// The path up to and including its last point, then the extension (a point
// is added when the file name has none); out of kMaxPath bytes, cut there.
void ReplaceExtension(const char* path, char* out, const char* extension);
// The file-name part of the path with the extension BAD (out of kMaxPath).
void MakeBadFileName(const char* path, char* out);
// Closes fd and removes the file when it is an empty regular file: 1 when
// removed, else 0.
int CloseAndRemoveIfEmpty(const char* path, int fd);
// Decodes \\ \n \r \s \t and \x with two hex digits (either case); any other
// backslash stays. out has room for strlen(text) + 1; the length is returned.
int UnescapeSeparator(char* out, const char* text);

struct FindEntry {
  uint32_t attrib;  // 0x01 read-only, 0x02 hidden, 0x10 directory, 0x20 regular
  int64_t size;
  char path[256];
};

class CFindHandle {
 public:
  CFindHandle() = default;
  ~CFindHandle() { Close(); }
  CFindHandle(const CFindHandle&) = delete;
  CFindHandle& operator=(const CFindHandle&) = delete;
  bool FindFirst(const char* pattern, FindEntry* entry);
  bool FindNext(FindEntry* entry);
  void Close();

 private:
  intptr_t m_hFind = -1;
  char m_Dir[kMaxPath] = {};
  char m_Name[kMaxPath] = {};
};

using ListFilter = int (*)(const char* name);
using ListCompare = int (*)(const char* a, const char* b);
// Names and the array are malloc'ed, the array ends with a null entry.
int ListDirectory(const char* dir, char*** result, ListFilter filter, ListCompare compare);
int CompareEntryNames(const char* a, const char* b);

// Byte order: every supported host stores numbers least significant byte first.
static_assert(std::endian::native == std::endian::little, "little-endian hosts only");
inline uint16_t ByteSwap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
struct ByteOrderTable {
  uint16_t (*To16)(uint16_t);
  uint32_t (*To32)(uint32_t);
  uint64_t (*To64)(uint64_t);
};
extern const ByteOrderTable g_ByteOrder;

// ----------------------------------------------------- identity and atomics
// Milliseconds, cut to 32 bits: differences are taken unsigned, then signed.
uint32_t GetTicks();
void SleepTicks(uint32_t milliseconds);
using TickSourceFn = uint32_t (*)();
using SleepFn = void (*)(uint32_t milliseconds);
void SetTickSource(TickSourceFn ticks, SleepFn sleep);  // nulls restore the clock
uint32_t GetThreadId();
uint32_t GetProcessId();
void YieldThread();
inline int32_t AtomicIncrement(std::atomic<int32_t>& w) { return w.fetch_add(1); }
inline int32_t AtomicDecrement(std::atomic<int32_t>& w) { return w.fetch_sub(1); }
inline bool AtomicCompareExchange(std::atomic<int32_t>& w, int32_t expected, int32_t value) {
  return w.compare_exchange_strong(expected, value);
}

// A word taken by compare-and-swap, waited for by yielding; held for a few
// instructions only.
class CSpinFlag {
 public:
  void Take() {
    for (;;) {
      if (m_Word.load(std::memory_order_relaxed) == 0 && AtomicCompareExchange(m_Word, 0, 1))
        return;
      YieldThread();
    }
  }
  void Release() { m_Word.store(0, std::memory_order_release); }

 private:
  std::atomic<int32_t> m_Word{0};
};

// -------------------------------------------------------------------- pools
class CMemPoolBase {
 public:
  explicit CMemPoolBase(const char* name);
  virtual ~CMemPoolBase() = default;
  const char* Name() const { return m_Name; }

 protected:
  char m_Name[17];
};

// Fixed-size elements, one allocation per slot; single-threaded.
class CMem1Pool : public CMemPoolBase {
 public:
  CMem1Pool(size_t elementSize, const char* name = nullptr);
  ~CMem1Pool() override;
  CMem1Pool(const CMem1Pool&) = delete;
  CMem1Pool& operator=(const CMem1Pool&) = delete;
  void* Alloc();
  void Free(void* element);
  virtual void FreeAll();
  int32_t LiveCount() const { return m_Live; }
  int32_t SlotWords() const { return m_SlotWords; }

 protected:
  virtual uint64_t* NewElement();
  void ReportLive();
  uint64_t* m_pFree = nullptr;
  int32_t m_SlotWords;
  int32_t m_Live = 0;
};

// Fixed-size elements carved from blocks; single-threaded.
class CMemPool : public CMem1Pool {
 public:
  CMemPool(size_t elementSize, int32_t perBlock, const char* name = nullptr);
  ~CMemPool() override;
  void FreeAll() override;
  int32_t BlockCount() const;

 protected:
  uint64_t* NewElement() override;
  uint64_t* m_pBlocks = nullptr;
  int32_t m_PerBlock;
  int32_t m_UsedInBlock = 0;
};

// The thread-safe pair: free list under a spin flag, live count atomic.
class CLFMem1Pool : public CMemPoolBase {
 public:
  CLFMem1Pool(size_t elementSize, const char* name = nullptr);
  ~CLFMem1Pool() override;
  CLFMem1Pool(const CLFMem1Pool&) = delete;
  CLFMem1Pool& operator=(const CLFMem1Pool&) = delete;
  void* Alloc();
  void Free(void* element);
  virtual void FreeAll();
  int32_t LiveCount() const { return m_Live.load(); }

 protected:
  virtual uint64_t* NewElement();
  void ReportLive();
  uint64_t* m_pFree = nullptr;
  int32_t m_SlotWords;
  CSpinFlag m_Flag;
  std::atomic<int32_t> m_Live{0};
};

class CCritSect;

class CLFMemPool : public CLFMem1Pool {
 public:
  CLFMemPool(size_t elementSize, int32_t perBlock, const char* name = nullptr);
  ~CLFMemPool() override;
  void FreeAll() override;

 protected:
  uint64_t* NewElement() override;
  uint64_t* m_pBlocks = nullptr;
  int32_t m_PerBlock;
  int32_t m_UsedInBlock = 0;
  pthread_mutex_t m_BlockLock;
};

// ---------------------------------------------------------------- the list
// Nodes {item, next, previous}; a list of records by value sizes its pool's
// elements from the record. No lock of its own: owners guard shared lists.
template <class T, class ARG = T>
class TListV {
 public:
  struct Node {
    T item;
    Node* next;
    Node* prev;
  };
  TListV() = default;
  virtual ~TListV() = default;
  TListV(const TListV&) = delete;
  TListV& operator=(const TListV&) = delete;

  int32_t Count() const { return m_Count; }
  Node* Head() const { return m_pHead; }
  Node* Tail() const { return m_pTail; }

  Node* AddHead(ARG item) {
    Node* n = NewNode(item);
    n->next = m_pHead;
    n->prev = nullptr;
    if (m_pHead) m_pHead->prev = n; else m_pTail = n;
    m_pHead = n;
    ++m_Count;
    return n;
  }
  Node* AddTail(ARG item) {
    Node* n = NewNode(item);
    n->next = nullptr;
    n->prev = m_pTail;
    if (m_pTail) m_pTail->next = n; else m_pHead = n;
    m_pTail = n;
    ++m_Count;
    return n;
  }
  // A new node in front of before (null: at the tail).
  Node* InsertBefore(Node* before, ARG item) {
    if (!before) return AddTail(item);
    if (before == m_pHead) return AddHead(item);
    Node* n = NewNode(item);
    n->next = before;
    n->prev = before->prev;
    before->prev->next = n;
    before->prev = n;
    ++m_Count;
    return n;
  }
  Node* Find(ARG item, Node* after = nullptr) const {
    for (Node* n = after ? after->next : m_pHead; n; n = n->next)
      if (n->item == item) return n;
    return nullptr;
  }
  void Remove(Node* n) {
    Unlink(n);
    DropNode(n);
  }
  T RemoveHead() {
    if (!m_pHead) PrintFatal("%s", "TList::RemoveHead on an empty list");
    Node* n = m_pHead;
    Unlink(n);
    T item = n->item;
    DropNode(n);
    return item;
  }
  T RemoveTail() {
    if (!m_pTail) PrintFatal("%s", "TList::RemoveTail on an empty list");
    Node* n = m_pTail;
    Unlink(n);
    T item = n->item;
    DropNode(n);
    return item;
  }
  void RemoveAll() {
    for (Node* n = m_pHead; n;) {
      Node* next = n->next;
      DropNode(n);
      n = next;
    }
    m_Count = 0;
    m_pHead = m_pTail = nullptr;
  }

 protected:
  virtual void* AllocNode(size_t bytes) = 0;
  virtual void FreeNode(void* node) = 0;

 private:
  Node* NewNode(ARG item) { return new (AllocNode(sizeof(Node))) Node{item, nullptr, nullptr}; }
  void DropNode(Node* n) {
    n->~Node();
    FreeNode(n);
  }
  void Unlink(Node* n) {
    if (n->prev) n->prev->next = n->next; else m_pHead = n->next;
    if (n->next) n->next->prev = n->prev; else m_pTail = n->prev;
    --m_Count;
  }
  int32_t m_Count = 0;
  Node* m_pHead = nullptr;
  Node* m_pTail = nullptr;
};

template <class T, class ARG = T>
class TList : public TListV<T, ARG> {
 public:
  explicit TList(int32_t perBlock = 10, const char* name = nullptr)
      : m_Pool(sizeof(typename TListV<T, ARG>::Node), perBlock, name) {}
  ~TList() override { this->RemoveAll(); }
  CMemPool& Pool() { return m_Pool; }

 protected:
  void* AllocNode(size_t) override { return m_Pool.Alloc(); }
  void FreeNode(void* node) override { m_Pool.Free(node); }

 private:
  CMemPool m_Pool;
};

// ----------------------------------------------------- locks and semaphores
// Recursive, as the sections it stands for.
class CCritSect {
 public:
  CCritSect();
  ~CCritSect();
  CCritSect(const CCritSect&) = delete;
  CCritSect& operator=(const CCritSect&) = delete;
  void Enter() {
    pthread_mutex_lock(&m_Mutex);
    ++m_Entered;
  }
  void Leave() {
    --m_Entered;
    pthread_mutex_unlock(&m_Mutex);
  }
  int32_t EntryCount() const { return m_Entered; }  // meaningful to the holder only

 private:
  pthread_mutex_t m_Mutex;
  int32_t m_Entered = 0;
};

class CCritSectGuard {
 public:
  explicit CCritSectGuard(CCritSect& cs) : m_Cs(cs) { m_Cs.Enter(); }
  ~CCritSectGuard() { m_Cs.Leave(); }
  CCritSectGuard(const CCritSectGuard&) = delete;
  CCritSectGuard& operator=(const CCritSectGuard&) = delete;

 private:
  CCritSect& m_Cs;
};

// A counting semaphore that can be closed: every waiter and every later wait
// returns with closed = true; Release does nothing until Reset.
class CSemaphore {
 public:
  explicit CSemaphore(int32_t initial = 0);
  ~CSemaphore();
  CSemaphore(const CSemaphore&) = delete;
  CSemaphore& operator=(const CSemaphore&) = delete;
  void Release();
  void Wait(bool& closed);
  bool TimedWait(uint32_t milliseconds, bool& closed);  // true when signalled
  void Close();
  void Reset(int32_t count);
  bool IsClosed();
  int32_t Waiters();

 private:
  pthread_mutex_t m_Mutex;
  pthread_cond_t m_Cond;
  int32_t m_Count;
  int32_t m_Waiters = 0;
  bool m_Closed = false;
};

// ----------------------------------------------------------------- threads
using ThreadFn = void (*)(void* arg);

// Named worker threads. The stack is max(requested, PTHREAD_STACK_MIN),
// times 4 in sanitizer builds.
class CThreadMan {
 public:
  CThreadMan();
  ~CThreadMan();
  CThreadMan(const CThreadMan&) = delete;
  CThreadMan& operator=(const CThreadMan&) = delete;
  int32_t Start(ThreadFn fn, void* arg, const char* name, size_t stackSize);  // position + 1, 0
  int32_t CountRunning();
  void WaitForAll();
  struct Record;

 private:
  CSpinFlag m_Flag;
  Record** m_pRecords = nullptr;
  int32_t m_Count = 0;
  int32_t m_Capacity = 0;
};
size_t ThreadStackSize(size_t requested);

// Per-thread objects: created on first use, deleted when a thread of
// CThreadMan ends (ThreadExitCleanup) or by DeleteAll.
class CTlsBase {
 public:
  CTlsBase();
  virtual ~CTlsBase();
  CTlsBase(const CTlsBase&) = delete;
  CTlsBase& operator=(const CTlsBase&) = delete;
  void* GetObject(bool* created = nullptr);
  void Release();
  void DeleteAll();
  int32_t AllocCount();
  bool HasIndex() const { return m_HasKey.load(); }

  // Internal to the slot list.
  void ExitThread();

 protected:
  virtual void* Create() = 0;
  virtual void Delete(void* object) = 0;
  virtual void TlsAlloc();

 private:
  pthread_key_t m_Key{};
  std::atomic<bool> m_HasKey{false};
  CCritSect m_IndexLock;
  int32_t m_AllocCnt = 0;
  TList<void*> m_Objects;
  CCritSect m_ListLock;
};

template <class T>
class CTlsObj : public CTlsBase {
 public:
  CTlsObj() = default;
  ~CTlsObj() override {
    if (HasIndex()) Release();
    DeleteAll();
  }
  T* Get(bool* created = nullptr) { return static_cast<T*>(GetObject(created)); }

 protected:
  void* Create() override { return new T(); }
  void Delete(void* object) override { delete static_cast<T*>(object); }
};

void ThreadExitCleanup();

// ------------------------------------------------ console control handlers
// Event 0 Ctrl-C (SIGINT), 1 Ctrl-Break (SIGQUIT), 2 close (SIGTERM, SIGHUP);
// after event 2's callbacks the process ends as by the signal. Init must run
// before any other thread starts (threads inherit the blocked signals).
// Callbacks run under the list's lock and must not add or remove handlers.
using CtrlHandlerFn = void (*)(int event, void* context);
int CtrlHandlersInit();
void CtrlHandlersDone();
void AddCtrlCHandler(CtrlHandlerFn callback, void* context);
void RemoveCtrlCHandler(CtrlHandlerFn callback);

// ---------------------------------------------------------------- trace log
// One per process, written by every part of the loader; the driver opens it.
// Threshold 999 and file "myLog.txt" until Open; the file is opened "a+" on
// the first line (failure: "\nCannot open log file %s\nAborting\n", exit -1).
// A line is one write and a flush: "UTC|pid.0xtid|LEVEL  |text|file.line".
enum : int32_t {
  kTraceError = 1,
  kTraceWarning = 5,
  kTraceInfo = 10,
  kTraceFine = 20,
  kTraceFiner = 50,
  kTraceFinest = 100,
};
class CLoaderLog {
 public:
  static CLoaderLog& Instance();
  // An empty name sets the threshold to 0 (no tracing).
  void Open(const char* name, int32_t level);
  bool Enabled(int32_t level) const { return m_Level.load(std::memory_order_relaxed) >= level; }
  int32_t Level() const { return m_Level.load(std::memory_order_relaxed); }
  // The text is cut to 2,047 bytes.
  void Printf(int32_t level, int32_t line, const char* file, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  void Write(int32_t level, int32_t line, const char* file, const char* text);
  // Tests only: closed, threshold 999, "myLog.txt".
  void ResetForTests();

 private:
  CLoaderLog() = default;
  std::atomic<int32_t> m_Level{999};
  char m_Name[kMaxPath] = "myLog.txt";
  std::atomic<FILE*> m_File{nullptr};
  pthread_mutex_t m_OpenLock = PTHREAD_MUTEX_INITIALIZER;
};
const char* TraceLevelName(int32_t level);  // seven characters
// The threshold is tested before any argument is evaluated.
#define LOADER_TRACE(level, ...)                                                   \
  do {                                                                             \
    if (::loader::CLoaderLog::Instance().Enabled(level))                           \
      ::loader::CLoaderLog::Instance().Printf(level, __LINE__, __FILE__, __VA_ARGS__); \
  } while (0)

// -------------------------------------------------------------------- retry
class CRetryAssist {
 public:
  CRetryAssist(const char* name, uint32_t totalMs, uint32_t firstDelayMs, uint32_t incrementMs);
  virtual ~CRetryAssist() = default;
  virtual bool IsRetryable(int error);
  virtual void Report(FILE* stream, bool willRetry, const char* name, const char* format,
                      va_list args) __attribute__((format(printf, 5, 0)));
  bool TryAgain(FILE* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool TryAgainV(FILE* stream, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  uint32_t CurrentDelay() const { return m_Delay; }

 private:
  const char* m_Name;
  uint32_t m_Start;
  uint32_t m_Total;
  uint32_t m_Delay;
  uint32_t m_Increment;
};
bool TryAgainStderr(CRetryAssist& assist, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ------------------------------------------------------------------ stores
template <class T>
class TSimpleArray {
 public:
  TSimpleArray() = default;
  virtual ~TSimpleArray() { std::free(m_pItems); }
  TSimpleArray(const TSimpleArray&) = delete;
  TSimpleArray& operator=(const TSimpleArray&) = delete;

  virtual uint32_t Grow(uint32_t current) {
    uint64_t base = current < 10 ? 10 : current;
    int64_t pct = static_cast<int64_t>(m_GrowPct) + 100;
    uint64_t next = pct > 0 ? base * static_cast<uint64_t>(pct) / 100 : 0;
    if (next > 0xFFFFFFFFull) next = 0xFFFFFFFFull;
    if (next <= current && current < 0xFFFFFFFFu) next = uint64_t{current} + 1;
    return static_cast<uint32_t>(next);
  }
  void SetCapacity(uint32_t n) {
    if (n < m_Count) PrintFatal("TSimpleArray::SetCapacity(%u) below the count %u", n, m_Count);
    T* items = nullptr;
    if (n) {
      items = static_cast<T*>(std::malloc(sizeof(T) * n));
      if (!items) AllocFailure("simplearray", 80);
      if (m_Count) std::memcpy(static_cast<void*>(items), m_pItems, sizeof(T) * m_Count);
    }
    std::free(m_pItems);
    m_pItems = items;
    m_Capacity = n;
  }
  uint32_t Add(T item) {
    if (m_Count == m_Capacity) {
      if (m_Capacity == 0xFFFFFFFFu) AllocFailure("simplearray", 80);
      SetCapacity(Grow(m_Capacity));
    }
    m_pItems[m_Count] = item;
    return m_Count++;
  }
  void Release() {
    std::free(m_pItems);
    m_pItems = nullptr;
    m_Capacity = m_Count = 0;
  }
  void SetGrowth(int32_t percent) { m_GrowPct = percent; }
  uint32_t Count() const { return m_Count; }
  uint32_t Capacity() const { return m_Capacity; }
  T& operator[](uint32_t i) { return m_pItems[i]; }
  const T& operator[](uint32_t i) const { return m_pItems[i]; }
  T* Items() { return m_pItems; }

 protected:
  T* m_pItems = nullptr;
  uint32_t m_Capacity = 0;
  uint32_t m_Count = 0;
  int32_t m_GrowPct = 100;
};

// Append-only texts in blocks; the index keeps them in insertion order.
class CStringStore {
 public:
  CStringStore(uint32_t blockSize, uint32_t initialIndex);
  ~CStringStore() { Clear(); }
  CStringStore(const CStringStore&) = delete;
  CStringStore& operator=(const CStringStore&) = delete;
  const char* Add(const char* text);
  void Clear();
  uint32_t Count() const { return m_Index.Count(); }
  const char* operator[](uint32_t i) const { return m_Index[i]; }
  uint32_t BlockCount() const { return m_Blocks.Count(); }
  uint32_t MinBlockSize() const { return m_MinBlock; }

 private:
  void NewBlock();
  uint32_t m_MinBlock;
  uint32_t m_Left = 0;
  char* m_pWrite = nullptr;
  TSimpleArray<char*> m_Blocks;
  TSimpleArray<const char*> m_Index;
};

// Reference counted; 1 after construction, destroyed by the last Release.
class CUnknown {
 public:
  CUnknown() = default;
  virtual ~CUnknown() = default;
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;
  virtual int32_t AddRef() { return AtomicIncrement(m_Ref) + 1; }
  virtual int32_t Release() {
    int32_t n = AtomicDecrement(m_Ref) - 1;
    if (n == 0) Destroy();
    return n;
  }
  virtual void Destroy() { delete this; }

 private:
  std::atomic<int32_t> m_Ref{1};
};

// An arena of 8-byte aligned pieces; nothing is freed individually.
class CExeHeap {
 public:
  CExeHeap() = default;
  virtual ~CExeHeap();
  CExeHeap(const CExeHeap&) = delete;
  CExeHeap& operator=(const CExeHeap&) = delete;
  void Init(size_t firstSize, size_t laterSize, size_t minSize);
  void* Alloc(size_t n);
  int32_t ChunkCount() const;

 protected:
  struct Chunk {
    Chunk* next;
    uint64_t size;
  };
  virtual Chunk* AllocChunk(size_t usable);
  virtual void FreeChunk(Chunk* chunk);

 private:
  void FreeChunks();
  size_t m_First = 0, m_Later = 0, m_Min = 0;
  char* m_pPos = nullptr;
  char* m_pEnd = nullptr;
  Chunk* m_pCurrent = nullptr;
  Chunk* m_pHead = nullptr;
  Chunk* m_pTail = nullptr;
};

// One per thread: error texts newest first, with the time and error number
// of the first since the last Clear.
class CErrorHandler {
 public:
  CErrorHandler();
  virtual ~CErrorHandler() = default;
  TList<const char*>::Node* Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  TList<const char*>::Node* AddV(const char* format, va_list args)
      __attribute__((format(printf, 2, 0)));
  void Clear();
  TList<const char*>& Texts() { return m_Texts; }
  int64_t FirstTime() const { return m_Time; }
  int FirstErrno() const { return m_Errno; }

 private:
  TList<const char*> m_Texts;
  CStringStore m_Store;
  int64_t m_Time = 0;
  int m_Errno = 0;
};
CErrorHandler* GetThreadErrorHandler();
TList<const char*>::Node* ErrPush(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ------------------------------------------------------------------ queues
// A bounded ring of pointer items; the two ends never share a lock.
class CLFFifo {
 public:
  explicit CLFFifo(int32_t capacity = 0);
  ~CLFFifo();
  CLFFifo(const CLFFifo&) = delete;
  CLFFifo& operator=(const CLFFifo&) = delete;
  void Alloc(int32_t capacity);
  void Reset();
  void Put(void* item, bool& closed);
  void* Get(bool& closed);
  void ClosePut() { m_FreeSlots.Close(); }  // stops the producers
  void CloseGet() { m_Items.Close(); }      // stops the consumers

 private:
  int32_t m_Capacity = 0;
  void** m_pRing = nullptr;
  void** m_pEnd = nullptr;
  void** m_pWrite = nullptr;
  void** m_pRead = nullptr;
  CSemaphore m_FreeSlots;
  CSemaphore m_Items;
  CSpinFlag m_WriteFlag;
  CSpinFlag m_ReadFlag;
};

// A named priority queue of pointer messages with an optional limit.
class CMsgQueue {
 public:
  explicit CMsgQueue(const char* name = nullptr);
  ~CMsgQueue();
  CMsgQueue(const CMsgQueue&) = delete;
  CMsgQueue& operator=(const CMsgQueue&) = delete;
  int Add(void* message, int32_t priority = 0);  // 0 added, 1 timed out, 2 closed
  void* Get(int& status, uint32_t milliseconds = 0);  // status 0, 1 time-out, 2 closed
  void SetLimit(int32_t limit, uint32_t waitMs);
  void Close();
  bool IsClosed() { return m_Items.IsClosed(); }
  void Clear();
  int32_t Count();
  const char* Name() const { return m_Name; }
  // The first queued message the predicate accepts, under the queue's lock.
  template <class P>
  void* Find(P pred) {
    CCritSectGuard g(m_Lock);
    for (Node* n = m_pHead; n; n = n->next)
      if (pred(n->message)) return n->message;
    return nullptr;
  }
  static CMsgQueue* Lookup(const char* name);  // the listed queue of that name

 private:
  struct Node {
    void* message;
    int32_t priority;
    Node* next;
  };
  void DropMessages();  // under the lock
  void WithdrawAnnounce();
  char m_Name[33];
  Node* m_pHead = nullptr;
  Node* m_pTail = nullptr;
  int32_t m_Count = 0;
  CMemPool m_Pool;
  CCritSect m_Lock;
  CSemaphore m_Items;
  int32_t m_Limit = 0x7FFFFFFF;
  uint32_t m_WaitMs = 0;
  bool m_Closed = false;     // the item semaphore's state, read under the lock
  int32_t m_Announced = 0;  // adders waiting for room, under the lock
  CSemaphore m_Room;
};


// ---------------------------------------------------------------- qel.ini
// The archive settings file. Dialect: '!' lines skipped, '#' lines are
// comments and '#' ends a value, blanks before '=' belong to the key, lines
// of more than 65,535 characters skipped whole. Found by SetIniFile.
constexpr size_t kIniPathSize = 257;  // 256 characters
// A file that another user (root excepted) owns or that group or others may
// write ends the run (FatalExit): its key would encrypt the exports.
bool SetIniFile(const char* name);
const char* GetIniFileName();
struct IniHandle;
IniHandle* IniOpenDefault();
void IniClose(IniHandle* handle);
// 1 found; else 0 with the default. A value that does not fit in size gives
// the default and 0 with a warning.
int IniGetString(IniHandle* handle, const char* section, const char* key, const char* def,
                 char* value, size_t size);
int IniGetInt(IniHandle* handle, const char* section, const char* key, int32_t def,
              int32_t* value);

// ----------------------------------------------------------- number texts
int FormatInt(int32_t value, char* out, int base);     // out of 34 bytes; base 2..36
int FormatUInt(uint32_t value, char* out, int base);   // no sign
constexpr int kMaxDoubleDigits = 17;                   // every double round-trips
// "%.*g" with a three-digit exponent; always terminated within size.
int FormatDouble(double value, int digits, char* out, size_t size);
bool IsBlankText(const char* text);
int ParseNumberText(const char* text);  // 1 integer, 2 decimal or floating, 0 none
const char* FindExponentMark(const char* text, int length);
int FitNumberText(char* text, int length, int width);

// -------------------------------------------------------------- libraries
// ".dll" loads ".so"; a name with '/' loads from there only.
bool LoadLib(void** handle, const char* name);
void FreeLib(void** handle);
void* GetLibProc(void* handle, const char* name);

// ---------------------------------------------------------- positional I/O
enum FileShare : int { kShareNone = 0, kShareRead = 1, kShareAll = 3 };
struct CFileSlot {
  char m_Path[256] = {};
  int m_Fd = -1;
  // kShareNone locks exclusively, kShareRead shared, kShareAll not at all.
  bool Open(const char* path, int flags, int share, int permission);
  void Close(bool alreadyClosed = false);
};
CFileSlot* AllocFileSlot();
void FreeFileSlot(CFileSlot* slot);
int32_t FileSlotCount();

// pread or pwrite alike; tests replace it.
using TransferFn = int64_t (*)(int fd, void* buffer, size_t bytes, int64_t offset);
int64_t PreadTransfer(int fd, void* buffer, size_t bytes, int64_t offset);
int64_t PwriteTransfer(int fd, void* buffer, size_t bytes, int64_t offset);
// Retries EAGAIN and EBUSY for 300 s (300 ms, then 50 ms more each time). A call
// that moves no bytes without an error is the end of the data: the total so far.
int64_t RetryTransfer(const char* name, int fd, void* buffer, int32_t bytes, int64_t offset,
                      TransferFn fn);
int64_t PositionalRead(CFileSlot* slot, void* buffer, int32_t bytes, int64_t offset);
int64_t PositionalWrite(CFileSlot* slot, const void* buffer, int32_t length, int64_t offset);

struct CFilePos {
  int64_t m_Pos = -1;
  int64_t Seek(int64_t position) { return m_Pos = position < 0 ? -1 : position; }
  int64_t Transfer(int fd, int64_t position, void* buffer, int32_t length, TransferFn fn);
};
int GetErrno();
// "%s " with the prefix and the message on standard error, then status 1.
[[noreturn]] void FatalPrefixed(const char* prefix, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------- bitmaps
// Level 0 one bit per item, each upper level one bit per non-zero word below.
class CLevelBitmap {
 public:
  CLevelBitmap() = default;
  ~CLevelBitmap();
  CLevelBitmap(const CLevelBitmap&) = delete;
  CLevelBitmap& operator=(const CLevelBitmap&) = delete;
  void Init(int32_t bits, bool set);
  int32_t FindFirst() const;
  int32_t FindNext(int32_t bit) const;
  void Set(int32_t bit, bool set);
  int32_t Bits() const { return m_Levels ? m_Bits[0] : 0; }

 private:
  static constexpr int kMaxLevels = 8;
  int32_t m_Levels = 0;
  int32_t m_Bits[kMaxLevels] = {};
  int32_t m_Words[kMaxLevels] = {};
  uint32_t* m_pLevel[kMaxLevels] = {};
  uint32_t* m_pWords = nullptr;
};

struct CBlockBitmap {
  explicit CBlockBitmap(int32_t blocks);  // every block free (set)
  CCritSect m_Lock;
  CLevelBitmap m_Map;
  int64_t m_HighestBlock = 0;  // highest block ever handed out
};

struct CVfsBlockWalk {
  CVfsBlockWalk(const int64_t* blockMap, int32_t unitSize) : m_pBlockMap(blockMap), m_Unit(unitSize) {}
  int64_t GetPosition(int64_t* block, int32_t* length) const {
    *block = m_Block;
    *length = m_Length;
    return m_Position;
  }
  const int64_t* m_pBlockMap;
  int32_t m_Unit;
  int64_t m_Block = 0;
  int32_t m_Length = 0;
  int64_t m_Position = 0;
};

// One per destination of a partitioned load; memory only.
struct PartitionDest {
  PartitionDest();
  ~PartitionDest();
  PartitionDest(const PartitionDest&) = delete;
  PartitionDest& operator=(const PartitionDest&) = delete;
  int32_t m_Rows = 0;
  int32_t m_Errors = 0;
  int32_t m_Kind = 0;
  char m_Text[512] = {};
  int32_t m_Flag = 1;
  int32_t m_Word = 0;
  uint8_t* m_pBlock;  // 304 zeroed bytes, owned
  uint8_t m_Rest[9080] = {};
};
static_assert(sizeof(PartitionDest) == 9624, "partition destination record size");


// --------------------------------------------------------------- pictures
// Compiled date and time pictures are the client library's records.
using DATEPIC = CliDatePicture;
using TIMEPIC = CliTimePicture;
static_assert(sizeof(DATEPIC) == 720, "compiled date picture size");
static_assert(sizeof(TIMEPIC) == 156, "compiled time picture size");

bool IsPictureLetter(char c);  // H M N S d h m s w y
int RunLength(const char* p);

int SetDefaultDatePicture(const char* text);
int SetDefaultTimePicture(const char* text);
void SetDefaultTimestampPicture(const char* text);
const char* GetDefaultTimestampPicture();

DATEPIC* GetCompiledDatePicture(const char* picture, DATEPIC* out);  // null: does not compile
TIMEPIC* GetCompiledTimePicture(const char* picture, TIMEPIC* out);
bool IsValidDatePicture(const char* picture);
bool IsValidTimePicture(const char* picture);
int ParseDateWithPicture(const char* picture, const char* text, int* year, int* month, int* day);
int ParseTimeWithPicture(const char* picture, const char* text, int* hour, int* minute,
                         int* second);
int ParseDateAnyPicture(const char* picture, const char* text, int* year, int* month, int* day);
int ParseTimeAnyPicture(const char* picture, const char* text, int* hour, int* minute,
                        int* second);
// buffer of kCliDateTextSize / kCliTimeTextSize bytes.
char* FormatDateWithPicture(const char* picture, char* buffer, int year, int month, int day);
char* FormatTimeWithPicture(const char* picture, char* buffer, int hour, int minute, int second);

char* FormatPaddedNumber(char* buffer, int width, long value);
const char* FindPictureField(const char* picture, const char* text, char letter, char* out);
// Fields hold digits only and must form a valid timestamp; else 0.
int ParseTimestampPicture(const char* picture, const char* text, int* year, int* month, int* day,
                          int* hour, int* minute, int* second, int* fraction);
char* FormatTimestampPicture(const char* picture, char* buffer, int year, int month, int day,
                             int hour, int minute, int second, int fraction);
// Calendar arithmetic without time zones; results from 1753-01-01 to 9999-12-31.
char* AdjustTimestamp(const char* picture, char* text, int32_t days, int32_t hours,
                      int32_t minutes, int32_t seconds, int32_t microseconds);

struct PictureGroup {  // offsets into the descriptor's own picture copies
  int16_t field = 0, fieldLength = 0, separator = 0, separatorLength = 0;
};
struct TS_PICT_DESC {
  char picture[256];
  char timePicture[128];
  char datePicture[128];
  bool dateFirst, dateVariable, timeVariable;
  int32_t fractionDigits, fractionSeparatorLength;
  bool fractionFirst;
  int32_t dateOffset, timeOffset;
  int32_t dateGroups, timeGroups, gap;
  char fractionSeparator[32];
  PictureGroup time[4];
  PictureGroup date[4];
};
bool CompileTimestampPicture(TS_PICT_DESC* desc, const char* picture);
int SplitPictureGroups(const char* picture, PictureGroup* groups);
// out: "yyyy-mm-dd-HH.MM.SS.NNNNNN" (27 bytes).
bool ConvertTimestampText(const char* text, int textLength, const char* picture,
                          int pictureLength, char* out);

// One cache per kind of picture: lookups take no lock, misses compile outside it.
template <class T>
class CPicCache {
 public:
  CPicCache(int32_t maxEntries, size_t firstChunk, size_t laterChunk)
      : m_Max(maxEntries < 6 ? 6 : maxEntries), m_First(firstChunk), m_Later(laterChunk) {
    m_Heap.Init(firstChunk, laterChunk, 256);
  }
  virtual ~CPicCache() = default;
  virtual bool Compile(const char* picture, T* out) = 0;
  // The entry's compiled picture (never freed while the cache lives), or null.
  const T* Lookup(const char* picture) {
    if (const T* hit = Find(picture, nullptr)) return hit;
    T tmp;
    if (!Compile(picture, &tmp)) return nullptr;
    struct Guard {
      CCritSect& c;
      explicit Guard(CCritSect& s) : c(s) { c.Enter(); }
      ~Guard() { c.Leave(); }
    } guard(m_Lock);
    Entry* beforeLast = nullptr;
    if (const T* hit = Find(picture, &beforeLast)) return hit;
    if (m_Count < m_Max) {
      ++m_Count;
    } else if (beforeLast) {
      Entry* last = beforeLast->next.load(std::memory_order_relaxed);
      beforeLast->next.store(nullptr, std::memory_order_release);
      last->text.store(nullptr, std::memory_order_release);
    }
    size_t n = strlen(picture) + 1;
    auto* text = static_cast<char*>(m_Heap.Alloc(n));
    memcpy(text, picture, n);
    auto* e = new (m_Heap.Alloc(sizeof(Entry))) Entry;
    e->pic = tmp;
    e->text.store(text, std::memory_order_release);
    e->next.store(m_pHead.load(std::memory_order_relaxed), std::memory_order_release);
    m_pHead.store(e, std::memory_order_release);
    return &e->pic;
  }
  int32_t Count() const { return m_Count; }
  // Forgets every entry and frees their memory, so that a test starts from
  // an empty cache: only while no other thread uses it and no pointer an
  // earlier Lookup returned is kept.
  void Clear() {
    m_Lock.Enter();
    m_pHead.store(nullptr, std::memory_order_release);
    m_Count = 0;
    m_Heap.Init(m_First, m_Later, 256);
    m_Lock.Leave();
  }

 private:
  struct Entry {
    std::atomic<const char*> text{nullptr};
    T pic;
    std::atomic<Entry*> next{nullptr};
  };
  const T* Find(const char* picture, Entry** beforeLast) {
    for (Entry* e = m_pHead.load(std::memory_order_acquire); e;
         e = e->next.load(std::memory_order_acquire)) {
      const char* t = e->text.load(std::memory_order_acquire);
      if (t && strcmp(t, picture) == 0) return &e->pic;
      if (beforeLast && e->next.load(std::memory_order_relaxed)) *beforeLast = e;
    }
    return nullptr;
  }
  CCritSect m_Lock;
  std::atomic<Entry*> m_pHead{nullptr};
  int32_t m_Max;
  int32_t m_Count = 0;
  size_t m_First, m_Later;
  CExeHeap m_Heap;
};
CPicCache<DATEPIC>& DatePicCache();
CPicCache<TIMEPIC>& TimePicCache();
CPicCache<TS_PICT_DESC>& TimeStampPicCache();

}  // namespace loader
