// File I/O of KVF files: a buffered read-write file (CFRW) for writing, and
// buffered read-only references (COneThrIORef) that share one direct reader
// (COneThrIO) per thread and path for reading. Every failure is a result
// (false, -1 or 0) with its reason kept in the object's message; nothing
// throws. The message is never cleared by later successes.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>

#include "loader/base/base.h"

namespace loader {

// How a file is opened. Write: created or truncated, read-write, shared with
// nobody (an exclusive flock). Read: an existing file, read-only, others may
// read but not write (a shared flock). A conflicting lock fails the open.
enum class OpenMode : int32_t { Read = 0, Write = 1 };
const char* OpenModeName(OpenMode mode);   // "read", "write"
const char* OpenShareName(OpenMode mode);  // who else may open: "read", "none"

// Test hook on the physical transfers of CFIO: op 0 read, 1 write, 2 flush.
// Returning true replaces the call: *result is the byte count (or 0), -1 with
// errno set for a failure. Null: no hook.
// Op 3 is the rename that commits a file (buf: the old path, fd -1).
enum : int { KVF_IO_READ = 0, KVF_IO_WRITE = 1, KVF_IO_FLUSH = 2, KVF_IO_RENAME = 3 };
using KvfIoHookFn = bool (*)(int op, int fd, const void* buf, size_t n, int64_t offset,
                             ssize_t* result);
void SetKvfIoHook(KvfIoHookFn fn);
// rename(2) through the hook: 0, or -1 with errno set; the target is replaced
// atomically or left as it was.
int KvfRenameReplace(const char* from, const char* to);
// fsync of the folder holding path (its flush through the hook): 0 or -1.
int KvfSyncFolder(const char* path);

constexpr int32_t kIOMessageSize = 512;
constexpr int32_t kIOBufferSize = 16384;

// Formats into a message of kIOMessageSize bytes.
void SetIOMessage(char* message, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ------------------------------------------------------------------ CIO
class CIO {
 public:
  CIO() { m_Message[0] = 0; }
  virtual ~CIO();
  CIO(const CIO&) = delete;
  CIO& operator=(const CIO&) = delete;

  virtual bool Open(const char* path, OpenMode mode) = 0;
  virtual int32_t Close() = 0;  // 0, or -1 when buffered bytes could not be written
  virtual int64_t Seek(int64_t position) = 0;  // the position, or -1
  virtual int64_t Tell() = 0;
  virtual int32_t Read(void* buffer, int32_t n) = 0;      // exactly n bytes, or -1
  virtual int32_t ReadSome(void* buffer, int32_t n) = 0;  // up to n bytes, or -1
  virtual int32_t Write(const void* buffer, int32_t n) = 0;  // n, or -1
  virtual int32_t Flush() = 0;                                // 0 or -1
  virtual int64_t GetSize() = 0;       // -1 when unknown
  virtual uint32_t GetModTime() = 0;   // low 32 bits of the seconds; 0 when unknown
  virtual uint32_t GetCTime() = 0;
  virtual const char* GetName();       // "none"

  // One byte at a time until a NUL (stored, true), n bytes or a failed read.
  bool ReadText(char* buffer, int32_t n);
  // n copies of the byte; true when all were accepted.
  bool WriteFill(uint8_t byte, int64_t n);

  const char* GetMessage() const { return m_Message; }
  char* MessageBuffer() { return m_Message; }

 protected:
  char m_Message[kIOMessageSize];
};

// ------------------------------------------------------------ CBufferIO
// One buffer for reading and writing. buffer start is the file position of
// the buffer's first byte; offset (the logical position inside it) never
// exceeds valid (the bytes that hold file data).
class CBufferIO : public CIO {
 public:
  explicit CBufferIO(int32_t bufferSize);
  ~CBufferIO() override;

  int64_t Seek(int64_t position) override;
  int64_t Tell() override { return m_BufStart + m_Offset; }
  int32_t Read(void* buffer, int32_t n) override;
  int32_t ReadSome(void* buffer, int32_t n) override;
  int32_t Write(const void* buffer, int32_t n) override;

  virtual int32_t PRead(int64_t position, void* buffer, int32_t n) = 0;
  virtual int32_t PWrite(int64_t position, const void* buffer, int32_t n) = 0;

 protected:
  // Writes a dirty buffer, then restarts it at the logical position; 0 or -1.
  int32_t FlushBuffer();
  void EmptyBuffer(int64_t start);

  uint8_t* m_pBuffer;
  int64_t m_BufStart = 0;
  int32_t m_Offset = 0;
  int32_t m_Valid = 0;
  bool m_Dirty = false;
  int32_t m_BufSize;
  int32_t m_Threshold;  // reads of at least this many bytes refill the buffer in one call
};

// ------------------------------------------------------------------ CFIO
// A plain file descriptor; failures go to the owner's message.
class CFIO {
 public:
  explicit CFIO(char* ownerMessage) : m_pMessage(ownerMessage) {}
  ~CFIO() { Close(); }
  CFIO(const CFIO&) = delete;
  CFIO& operator=(const CFIO&) = delete;

  bool Open(const char* path, OpenMode mode);
  void Close();
  int32_t PRead(int64_t position, void* buffer, int32_t n);
  int32_t PWrite(int64_t position, const void* buffer, int32_t n);
  int32_t Flush();  // to the disk; 0 or -1
  int64_t GetSize();
  uint32_t GetModTime();
  uint32_t GetCTime();
  bool IsOpen() const { return m_Fd >= 0; }

 private:
  int m_Fd = -1;
  char* m_pMessage;
};

// ------------------------------------------------------------------ CFRW
// The writer's file. A dirty buffer is written on Flush, Close, a Seek out of
// the buffer and destruction.
class CFRW : public CBufferIO {
 public:
  explicit CFRW(int32_t bufferSize = kIOBufferSize);
  ~CFRW() override;

  bool Open(const char* path, OpenMode mode) override;
  int32_t Close() override;
  int32_t Flush() override;
  int64_t GetSize() override { return m_File.GetSize(); }
  uint32_t GetModTime() override { return m_File.GetModTime(); }
  uint32_t GetCTime() override { return m_File.GetCTime(); }
  const char* GetName() override { return m_Path.c_str(); }
  int32_t PRead(int64_t position, void* buffer, int32_t n) override;
  int32_t PWrite(int64_t position, const void* buffer, int32_t n) override;

 private:
  CFIO m_File;
  std::string m_Path;
};

// ------------------------------------------------------------- COneThrIO
// A direct reader of one path, owned by one thread at a time and shared by
// the references of that thread. Back ends derive from it.
class COneThrIO {
 public:
  COneThrIO() { m_Message[0] = 0; }
  virtual ~COneThrIO() = default;
  COneThrIO(const COneThrIO&) = delete;
  COneThrIO& operator=(const COneThrIO&) = delete;

  virtual bool Open(const char* path, OpenMode mode) = 0;
  virtual void Close() = 0;
  virtual int32_t Read(int64_t position, void* buffer, int32_t n) = 0;
  virtual int32_t Write(int64_t position, const void* buffer, int32_t n);  // refused, -1
  virtual int32_t Flush();                                                 // refused, -1
  virtual int64_t GetSize() = 0;
  virtual uint32_t GetModTime() = 0;
  virtual uint32_t GetCTime() = 0;

  // Records path, mode and owner (the calling thread), count 1, then Open.
  bool OpenRef(const char* path, OpenMode mode);

  const char* GetMessage() const { return m_Message; }
  const std::string& Path() const { return m_Path; }
  OpenMode Mode() const { return m_Mode; }
  uint32_t Owner() const { return m_Owner.load(std::memory_order_relaxed); }
  int32_t RefCount() const { return m_RefCount; }  // under the reader list's lock

 protected:
  char m_Message[kIOMessageSize];

 private:
  friend class COneThrIORef;
  std::atomic<uint32_t> m_Owner{0};
  int32_t m_RefCount = 0;
  std::string m_Path;
  OpenMode m_Mode = OpenMode::Read;
};

// The direct reader of a plain file.
class CFRO : public COneThrIO {
 public:
  CFRO() : m_File(m_Message) {}
  ~CFRO() override { m_File.Close(); }

  bool Open(const char* path, OpenMode mode) override;
  void Close() override { m_File.Close(); }
  int32_t Read(int64_t position, void* buffer, int32_t n) override {
    return m_File.PRead(position, buffer, n);
  }
  int64_t GetSize() override { return m_File.GetSize(); }
  uint32_t GetModTime() override { return m_File.GetModTime(); }
  uint32_t GetCTime() override { return m_File.GetCTime(); }

 private:
  CFIO m_File;
};

// ---------------------------------------------------------- COneThrIORef
// A buffered read-only reference. Before every transfer or query it binds to
// the calling thread: it takes that thread's listed reader of the same path
// and mode, or takes its reader over when it holds the only reference, or
// opens a new one. So a reader is never used by two threads at once.
class COneThrIORef : public CBufferIO {
 public:
  explicit COneThrIORef(int32_t bufferSize = kIOBufferSize);
  ~COneThrIORef() override;

  bool Open(const char* path, OpenMode mode) override;
  int32_t Close() override;
  int32_t Flush() override;  // refused, -1
  int64_t GetSize() override;
  uint32_t GetModTime() override;
  uint32_t GetCTime() override;
  const char* GetName() override { return m_Path.c_str(); }
  int32_t PRead(int64_t position, void* buffer, int32_t n) override;
  // Readers are never written: an internal error that ends the process.
  int32_t PWrite(int64_t position, const void* buffer, int32_t n) override;

  COneThrIO* Reader() const { return m_pReader; }
  static int32_t ListedReaders();  // readers open in the process

 private:
  bool Bind();
  // Under the list's lock: a new reader for the calling thread, listed.
  COneThrIO* OpenReader();
  void ReleaseReader();
  // Under the list's lock: one reference fewer; the last closes the reader.
  static void DropReader(COneThrIO* reader);

  COneThrIO* m_pReader = nullptr;
  std::string m_Path;
  OpenMode m_Mode = OpenMode::Read;
};

// The direct reader of a path: a plain file (CFRO) unless a factory is set.
using DirectIOFactory = std::unique_ptr<COneThrIO> (*)(const char* path);
void SetDirectIOFactory(DirectIOFactory fn);  // null: the built-in choice
std::unique_ptr<COneThrIO> CreateDirectIO(const char* path);

// writable: a CFRW, else a COneThrIORef, each with a 16,384-byte buffer.
std::unique_ptr<CIO> CreateIO(bool writable);

}  // namespace loader
