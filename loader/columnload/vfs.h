// The column loader's temporary file system: named files inside a few large
// backing files (one per TEMPDRIVE directory), fixed-size blocks striped over
// them, descriptors from a fixed table, per-thread backing handles. Nothing
// survives the CVFS object. Internal to the column load engine.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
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

// The block device: free-block bitmap and the store (no page cache).
class CVFSDEV {
 public:
  CVFSDEV(const char* directories, int64_t capacity, int32_t blockSize, int32_t extraFlags);
  int32_t BlockSize() const { return m_nBlockSize; }
  int64_t Read(int64_t offset, void* buffer, int64_t length) { return m_Store.Read(offset, buffer, length); }
  int64_t Write(int64_t offset, const void* buffer, int64_t length) { return m_Store.Write(offset, buffer, length); }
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
  // Directories ";"-separated; the cache sizes must be 0 (no page cache is
  // built). Backing files "vfs[host.pid]NNNNN.tmp" are created at once.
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
