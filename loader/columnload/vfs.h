// The column loader's temporary file system: named files inside a few large
// backing files (one per TEMPDRIVE directory), fixed-size blocks striped over
// them, descriptors from a fixed table, per-thread backing handles. Nothing
// survives the CVFS object. Internal to the column load engine.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "loader/base/base.h"

namespace loader {

// The file system's own flag numbers (not the Linux O_ values).
enum : int32_t {
  kVfsReadOnly = 0,
  kVfsWriteOnly = 1,
  kVfsReadWrite = 2,
  kVfsAccessMask = 0x3,
  kVfsAppend = 0x8,
  kVfsTemporary = 0x40,
  kVfsCreate = 0x100,
  kVfsTruncate = 0x200,
  kVfsExclusive = 0x400,
  kVfsText = 0x4000,
  kVfsBinary = 0x8000,
};
// Share modes.
enum : int32_t { kVfsDenyReadWrite = 0x10, kVfsDenyWrite = 0x20, kVfsDenyRead = 0x30, kVfsDenyNone = 0x40 };
// Permission bits.
enum : int32_t { kVfsPermRead = 0x100, kVfsPermWrite = 0x80 };

constexpr int32_t kVfsNodeBlocks = 1024;   // block numbers per CVFSFBA::CNODE
constexpr int32_t kVfsMaxFileNumber = 99999;
constexpr int32_t kVfsPathListSize = 1024;  // the joined backing-file paths

// The blocks of one file, in file order.
class CVFSFBA {
 public:
  struct CNODE {
    uint32_t blocks[kVfsNodeBlocks];
    CNODE* next;
    CNODE* prev;
  };
  // A block of the file: node and index, node NULL for none.
  struct Cursor {
    CNODE* node = nullptr;
    int32_t index = 0;
  };
  CVFSFBA();
  ~CVFSFBA();
  CVFSFBA(const CVFSFBA&) = delete;
  CVFSFBA& operator=(const CVFSFBA&) = delete;

  void Append(uint32_t block);
  void AppendAll(CVFSFBA& other);  // other's numbers after ours; other left empty
  uint32_t Last() const;           // the caller checks Count() first
  void RemoveLast();
  void Clear();
  int64_t Count() const { return m_nTotal; }
  // Block index i (node i div 1024, entry i mod 1024), none past the end.
  Cursor Locate(int64_t i) const;
  Cursor First() const { return Locate(0); }
  // The block after c, none at the end.
  Cursor Next(Cursor c) const;
  uint32_t At(Cursor c) const { return c.node->blocks[c.index]; }

 private:
  int32_t UsedInLast() const;
  int64_t m_nTotal = 0;
  CNODE* m_pHead = nullptr;
  CNODE* m_pTail = nullptr;
  CMemPool m_Pool;  // one node per element
};

// The backing files as one thread sees them.
class CVFSIO_ {
 public:
  CVFSIO_(int32_t stripe) : m_nStripe(stripe) {}
  ~CVFSIO_();
  CVFSIO_(const CVFSIO_&) = delete;
  CVFSIO_& operator=(const CVFSIO_&) = delete;
  // Opens an existing backing file; false (nothing kept) when it cannot.
  bool OpenExisting(const char* path);
  // Creates a backing file; false with errno when it cannot (EEXIST: taken).
  bool CreateNew(const char* path);
  int32_t FileCount() const { return m_Files.Count(); }
  // Bytes moved, or −1. Reads past a backing file's end give zeros.
  int64_t Read(int64_t offset, void* buffer, int64_t length);
  int64_t Write(int64_t offset, const void* buffer, int64_t length);
  // Backing file and offset of a logical offset, with the bytes left in
  // its stripe unit.
  void Map(int64_t x, int32_t* file, int64_t* offset, int64_t* left) const;
  void CloseAll();
  std::vector<std::string> Paths() const;

 private:
  int64_t Transfer(bool write, int64_t x, char* buffer, int64_t length);
  int32_t m_nStripe;
  TList<CFileSlot*> m_Files{10};
  std::vector<CFileSlot*> m_Index;  // the same slots by number
  int64_t m_nCurrent = 0;
  int64_t m_nLastEnd = -1;
};

// The backing store: the file names, the creating thread's handles and
// every other thread's own.
class CVFSSTOR {
 public:
  CVFSSTOR(const char* directories, int32_t stripe, int32_t extraFlags);
  ~CVFSSTOR();
  CVFSSTOR(const CVFSSTOR&) = delete;
  CVFSSTOR& operator=(const CVFSSTOR&) = delete;
  bool IsReady();
  int64_t Read(int64_t offset, void* buffer, int64_t length);
  int64_t Write(int64_t offset, const void* buffer, int64_t length);
  const char* PathList() const { return m_szPaths; }
  const std::vector<std::string>& Paths() const { return m_Paths; }
  // The calling thread's handles, NULL when they cannot all be opened.
  CVFSIO_* ThreadIO();

  struct THREADINFO {
    std::unique_ptr<CVFSIO_> io;
    bool tried = false;
  };

 private:
  char m_szPaths[kVfsPathListSize] = {};
  std::vector<std::string> m_Paths;  // the files created, in directory order
  int32_t m_nExtraFlags;
  int32_t m_nStripe;
  pthread_t m_Creator;
  std::unique_ptr<CVFSIO_> m_pCreatorIO;
  CTlsObj<THREADINFO> m_Threads;
};

// Write-behind of whole pages: evicted dirty pages wait in slots that the
// "VFSCache" thread writes to the store in arrival order. A slot's key stays
// findable until its bytes are in the store, so a read never sees older data
// than the last page write of that key. Inactive (every call goes straight
// to the store) when made with no bytes.
class CVFSASYNCSTOR {
 public:
  // A queue of slots that knows the page length and finds a waiting slot by
  // key.
  class CRWMsgQueue : public CMsgQueue {
   public:
    explicit CRWMsgQueue(int32_t pageLength);
    int32_t PageLength() const { return m_nPageLength; }

   private:
    static std::string NextName();
    int32_t m_nPageLength;
  };
  struct slot_t {
    char* buffer = nullptr;
    int64_t key = -1;
    int32_t state = 0;  // 0 free, 1 pending, 2 being written
  };
  struct write_t {
    int64_t offset;
    int64_t length;
  };
  struct THREADINFO {
    std::vector<write_t> covered;  // sorted by offset
  };

  CVFSASYNCSTOR(CVFSSTOR& store, int32_t pageSize, int64_t asyncBytes);
  ~CVFSASYNCSTOR();  // closes the pending queue, awaits the writer; pending pages are not written
  CVFSASYNCSTOR(const CVFSASYNCSTOR&) = delete;
  CVFSASYNCSTOR& operator=(const CVFSASYNCSTOR&) = delete;
  bool IsActive() const { return m_nSlots > 0; }
  int32_t SlotCount() const { return m_nSlots; }
  // P, or −1 (errno set).
  int64_t PageWrite(int64_t key, const void* buffer);
  // P, or −1: from the newest slot of the key, else from the store.
  int64_t PageRead(int64_t key, void* buffer);
  // Bytes placed: into the slots the range overlaps, the rest to the store.
  int64_t RangeWrite(int64_t offset, const void* source, int64_t length);
  // The first errno of a failed write of the writer thread, 0 when none:
  // the data of that slot is lost, so the device fails from then on.
  int32_t Failure() const { return m_nFailure.load(std::memory_order_acquire); }
  // Tests: slots waiting or being written.
  int32_t Outstanding();

 private:
  static void WriterMain(void* self);
  slot_t* NewestSlot(int64_t key);  // under m_Lock
  CVFSSTOR& m_Store;
  int32_t m_nPage;
  int32_t m_nSlots = 0;
  std::unique_ptr<char[]> m_pMemory;
  std::vector<slot_t> m_Slots;
  CRWMsgQueue m_Free;
  CRWMsgQueue m_Pending;
  std::mutex m_Lock;  // slot states and the key index; never held with another lock but a queue's
  std::condition_variable m_Written;
  std::unordered_map<int64_t, slot_t*> m_ByKey;  // the newest slot of each key
  slot_t* m_pWriting = nullptr;
  std::atomic<int32_t> m_nFailure{0};
  CTlsObj<THREADINFO> m_Threads;
  CThreadMan m_Writer;
};

// The page cache of the device: one page per block, least recently used
// replaced first, a lock per page handed over in FIFO order. The cache lock
// is never held during I/O or while a thread sleeps on a page lock.
class CVFSCACHE {
 public:
  struct page_t {
    char* buffer = nullptr;
    int64_t key = -1;
    bool dirty = false;
    page_t* nextFree = nullptr;
    page_t* newer = nullptr;
    page_t* older = nullptr;
  };
  // A waiter on a page lock: a record on the waiting thread's stack.
  struct waiter_t {
    int32_t mode;    // 1 normal, 8 fault
    int32_t status;  // 0x40 handed over, 0x20 retry
    CSemaphore* sem;
    waiter_t* next;
  };
  class CPageLock {
   public:
    struct CThrdData_ {
      CSemaphore sem{0};
    };
    explicit CPageLock(int32_t pages);
    CPageLock(const CPageLock&) = delete;
    CPageLock& operator=(const CPageLock&) = delete;
    // 0x40 granted, 0x20 retry (invalid page, or a fault request behind a
    // queued fault, or cancelled by a hit).
    int32_t Lock(int32_t page, int32_t mode, bool cancelFaults);
    void Unlock(int32_t page);
    // Takes a free page: valid and locked, granted at once.
    void Claim(int32_t page);
    // Marks the page invalid and waits (first in the queue) until the holder
    // hands it over, when it is held; true holding it, false when the page
    // was released invalid meanwhile.
    bool Invalidate(int32_t page);
    // Clears the invalid mark of a held page whose drop did not apply.
    void Revalidate(int32_t page);
    // Releases a held page as invalid: every queued waiter retries.
    void ReleaseInvalid(int32_t page);
    int32_t State(int32_t page);

   private:
    struct entry_t {
      int32_t state = 0x80;  // 0x80 invalid, 0x40 locked
      waiter_t* head = nullptr;
      waiter_t* tail = nullptr;
    };
    CCritSect& Section(int32_t page) { return m_Sections[static_cast<size_t>(page / m_nPerSection)]; }
    void Wake(waiter_t* w, int32_t status);
    void Append(entry_t& e, waiter_t* w);
    CSemaphore* ThreadSemaphore() { return &m_Threads.Get()->sem; }
    std::vector<entry_t> m_Entries;
    std::vector<CCritSect> m_Sections;
    int32_t m_nPerSection;
    CTlsObj<CThrdData_> m_Threads;
  };
  struct faultlist_t {
    struct fault_t {
      page_t* page;
      int64_t oldKey;
      int64_t newKey;
    };
    TList<fault_t> list{10, "faultlist_t"};
  };
  struct write_t {
    int64_t offset;
    int64_t length;
    const char* source;
  };
  struct thread_t {
    std::vector<page_t*> pages;   // the write path's collected pages
    std::vector<write_t> writes;  // stretches of no cached page
  };

  CVFSCACHE(CVFSSTOR& store, int32_t pageSize, int64_t cacheBytes, int64_t asyncBytes);
  ~CVFSCACHE();  // dirty pages are not written
  CVFSCACHE(const CVFSCACHE&) = delete;
  CVFSCACHE& operator=(const CVFSCACHE&) = delete;
  // Bytes copied; stops at the first page that cannot be had; −1 (errno set)
  // once a write of the writer thread failed.
  int64_t Read(int64_t offset, void* buffer, int64_t length);
  int64_t Write(int64_t offset, const void* buffer, int64_t length);
  // Every cached page of the blocks is dropped unwritten.
  void DropPages(const CVFSFBA& fba);
  int32_t PageCount() const { return m_nPages; }
  CVFSASYNCSTOR& Writer() { return m_Async; }

 private:
  page_t* GetPage(int64_t offset);  // locked, or null (errno set)
  void DropPage(int64_t key);
  void Free(page_t* p);  // held, out of the chains and the use order
  int32_t Index(const page_t* p) const { return static_cast<int32_t>(p - m_Pages.data()); }
  // Under the cache lock.
  page_t* Lookup(int64_t key);
  void HashInsert(page_t* p);
  void HashRemove(page_t* p);
  void ToHead(page_t* p);
  void Unlink(page_t* p);
  TList<faultlist_t::fault_t>::Node* FindFault(const page_t* page, int64_t key);
  void UnlockPage(page_t* p, bool dirty) {
    if (dirty) p->dirty = true;
    m_Locks.Unlock(Index(p));
  }

  struct chain_t {
    page_t* page;
    chain_t* next;
  };
  int32_t m_nPage;
  int32_t m_nPages;
  std::unique_ptr<char[]> m_pMemory;
  std::vector<page_t> m_Pages;
  page_t* m_pFree = nullptr;
  page_t* m_pNewest = nullptr;
  page_t* m_pOldest = nullptr;
  chain_t* m_Chains[1024] = {};
  CMemPool m_ChainPool;
  faultlist_t m_Faults;
  CCritSect m_Lock;  // the chains, the free list, the use order, the faults
  CPageLock m_Locks;
  CTlsObj<thread_t> m_Threads;
  CVFSASYNCSTOR m_Async;
};

// The block device: free-block bitmap, the store, and the page cache when
// it is made with cache bytes above 0.
class CVFSDEV {
 public:
  CVFSDEV(const char* directories, int64_t capacity, int32_t blockSize, int32_t extraFlags,
          int64_t cacheBytes = 0, int64_t asyncBytes = 0);
  ~CVFSDEV();
  int32_t BlockSize() const { return m_nBlockSize; }
  int64_t Read(int64_t offset, void* buffer, int64_t length) {
    return m_pCache ? m_pCache->Read(offset, buffer, length) : m_Store.Read(offset, buffer, length);
  }
  int64_t Write(int64_t offset, const void* buffer, int64_t length) {
    return m_pCache ? m_pCache->Write(offset, buffer, length) : m_Store.Write(offset, buffer, length);
  }
  CVFSCACHE* Cache() { return m_pCache.get(); }
  // The lowest free blocks for bytes into fba: min(bytes, blocks × size).
  int64_t TakeBlocks(int64_t bytes, CVFSFBA& fba);
  void ReleaseBlocks(CVFSFBA& fba);
  CVFSSTOR& Store() { return m_Store; }
  const CVFSSTOR& Store() const { return m_Store; }
  CBlockBitmap& Bitmap() { return m_Bitmap; }

 private:
  int64_t m_nCapacity;
  int32_t m_nBlockSize;
  CVFSSTOR m_Store;
  CBlockBitmap m_Bitmap;
  std::unique_ptr<CVFSCACHE> m_pCache;
};

class CVFSFile;

// One named file.
class CVFSFileInfo {
 public:
  char m_szName[257] = {};
  int32_t m_nFlags = 0;
  int32_t m_nPermission = 0;
  int32_t m_nShare = 0;
  int32_t m_nOpenCount = 0;
  int64_t m_nSize = 0;
  CVFSFBA m_Blocks;
  CVFSFile* m_pOpenHead = nullptr;
  CVFSFile* m_pOpenTail = nullptr;
  CCritSect m_Lock;
};

// One descriptor.
class CVFSFile {
 public:
  int32_t m_nFd = 0;
  CVFSDEV* m_pDev = nullptr;
  CVFSFileInfo* m_pInfo = nullptr;
  int32_t m_nFlags = 0;
  int32_t m_nBlockSize = 0;
  int64_t m_nPosition = 0;
  CVFSFBA::Cursor m_Cursor;
  CVFSFile* m_pNext = nullptr;
};

class CVFS {
 public:
  // Directories ";"-separated; cache bytes above 0 put a page cache before
  // the store, and asynchronous bytes above 0 a writer behind it. Backing
  // files "vfs[host.pid]NNNNN.tmp" are created at once.
  CVFS(const char* directories, int32_t descriptors, int64_t capacity, int32_t blockSize, int32_t extraFlags,
       int64_t cacheBytes, int64_t asyncBytes);
  ~CVFS();
  CVFS(const CVFS&) = delete;
  CVFS& operator=(const CVFS&) = delete;

  // The calling thread has at least one backing file open.
  bool IsReady();
  // Every call sets the calling thread's error code (0 on success); a
  // failure returns −1 with ENOENT, EBADF, EACCES, EEXIST, EINVAL, EMFILE,
  // ENOSPC or the I/O error.
  int32_t Open(const char* name, int32_t flags, int32_t share, int32_t permission);
  int32_t Read(int32_t fd, void* buffer, int32_t count);
  int32_t Write(int32_t fd, const void* buffer, int32_t count);
  int64_t LSeek(int32_t fd, int64_t offset, int32_t origin);
  int32_t Close(int32_t fd);
  int32_t GetError();

  // Tests: the backing files, the catalog's size, a file's size.
  const std::vector<std::string>& BackingPaths() const { return m_Dev.Store().Paths(); }
  const char* BackingPathList() const { return m_Dev.Store().PathList(); }
  int32_t CatalogCount() const { return m_Catalog.Count(); }
  CVFSDEV& Device() { return m_Dev; }

  struct THREADINFO {
    int32_t err = 0;
  };

 private:
  int32_t Fail(int32_t code);
  CVFSFile* Lookup(int32_t fd);  // under the CVFS lock
  CVFSFileInfo* Find(const char* name);
  void DropInfo(CVFSFileInfo* info);
  void ReleaseAll(CVFSFileInfo* info);
  int64_t Grow(CVFSFileInfo* info, int64_t size);
  CVFSFBA::Cursor Place(CVFSFileInfo* info, int64_t position) const;

  CCritSect m_Lock;
  CVFSDEV m_Dev;
  CLevelBitmap m_Free;  // set = free descriptor
  int32_t m_nCapacity;
  std::vector<CVFSFile*> m_Slots;
  TList<CVFSFileInfo*> m_Catalog{10};
  CMemPool m_InfoPool;
  CMemPool m_FilePool;
  CTlsObj<THREADINFO> m_Errors;
};

}  // namespace loader
