// File I/O of KVF files: the buffered file objects, plain-file transfers and
// the per-thread sharing of direct readers.
#include "loader/kvfdcl/io/vio.h"
#include "loader/kvfdcl/io/archive.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace loader {

namespace {

// Moves the bytes of KVF files between memory and a plain file or an archive. CBufferIO keeps one
// window of the file and calls PRead and PWrite of the derived class when that window runs out.
// CFRW sends these calls to a descriptor of its own, while COneThrIORef passes reads to a direct
// reader shared by the references of one thread with the same path and mode. Such readers stand on
// a process-wide list under one lock and are closed with their last reference. Errors travel
// upwards as text in a message buffer, which CFIO borrows from its owner.
constexpr int kReadAttempts = 64;
constexpr int kWriteAttempts = 64;
constexpr uint32_t kReadRetryMs = 13;

std::atomic<KvfIoHookFn> g_IoHook{nullptr};
std::atomic<DirectIOFactory> g_DirectFactory{nullptr};

// A hook that returns true has done the operation and its result stands; otherwise the system call
// runs. Callers read errno after a failure, so a hook that reports one must set errno too.
ssize_t Transfer(int op, int fd, void* buf, size_t n, int64_t offset) {
  ssize_t result = 0;
  KvfIoHookFn hook = g_IoHook.load(std::memory_order_relaxed);
  if (hook && hook(op, fd, buf, n, offset, &result)) return result;
  switch (op) {
    case KVF_IO_READ: return pread(fd, buf, n, static_cast<off_t>(offset));
    case KVF_IO_WRITE: return pwrite(fd, buf, n, static_cast<off_t>(offset));
    default: return fsync(fd);
  }
}

// The system's text of an error number into a buffer of 256 bytes.
void SysText(int code, char* out) {
  if (StrError(code, out, 256) != 0) {
    PrintError("%s", "Error printing a error message");
    out[0] = 0;
  }
}

template <class T>
std::unique_ptr<T> NewOrExit(int line) {
  std::unique_ptr<T> p(new (std::nothrow) T());
  if (!p) AllocFailure("vio", line);
  return p;
}

// The readers open in the process. Never destroyed: references held by
// static objects may still release theirs after the report at exit.
struct ReaderList {
  CCritSect lock;
  TList<COneThrIO*> readers;
};

void ReportUnclosed();

// The exit report is registered together with the list, so a process that never touched a reader
// registers nothing. The static initializer runs once even when threads race to it.
ReaderList& Readers() {
  alignas(ReaderList) static unsigned char storage[sizeof(ReaderList)];
  static ReaderList* list = [] {
    ReaderList* l = new (storage) ReaderList();
    atexit(ReportUnclosed);
    return l;
  }();
  return *list;
}

// Only reports: the readers are left open and listed.
void ReportUnclosed() {
  ReaderList& l = Readers();
  CCritSectGuard guard(l.lock);
  if (l.readers.Count() == 0) return;
  fprintf(stdout, "!!! Attention. The follow %d file(s) are not closed: \n", l.readers.Count());
  for (auto* n = l.readers.Head(); n; n = n->next) {
    COneThrIO* r = n->item;
    fprintf(stdout, "File %s, thrID %p, flag %s, shFlag %s, cnt %d\n", r->Path().c_str(),
            reinterpret_cast<void*>(static_cast<uintptr_t>(r->Owner())), OpenModeName(r->Mode()),
            OpenShareName(r->Mode()), r->RefCount());
  }
  fflush(stdout);
}

// Under the list's lock.
COneThrIO* FindReader(ReaderList& l, uint32_t thread, const std::string& path, OpenMode mode) {
  for (auto* n = l.readers.Head(); n; n = n->next) {
    COneThrIO* r = n->item;
    // Paths are compared as text, so "a.kvf" and "./a.kvf" get separate readers even for the same
    // file.
    if (r->Owner() == thread && r->Mode() == mode && r->Path() == path) return r;
  }
  return nullptr;
}

// The "%s" keeps percent signs in a path or system text from being read as formats; longer text is
// cut to the buffer.
void CopyMessage(char* to, const char* from) { snprintf(to, kIOMessageSize, "%s", from); }

}  // namespace

void SetKvfIoHook(KvfIoHookFn fn) { g_IoHook = fn; }

int KvfRenameReplace(const char* from, const char* to) {
  ssize_t result = 0;
  KvfIoHookFn hook = g_IoHook.load(std::memory_order_relaxed);
  // The hook sees only the source name, and -1 in place of a descriptor.
  if (hook && hook(KVF_IO_RENAME, -1, from, 0, 0, &result)) return static_cast<int>(result);
  return rename(from, to);
}

// Syncing the folder makes a created or renamed entry in it durable; syncing the file alone does
// not promise that. A bare name such as "a.kvf" has no folder part and syncs ".".
int KvfSyncFolder(const char* path) {
  char dir[kMaxPath], name[kMaxPath];
  SplitDirAndName(path, dir, name);
  int fd = open(dir[0] ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t rc = Transfer(KVF_IO_FLUSH, fd, nullptr, 0, 0);
  // close may change errno, and the caller should see the reason of the sync.
  int saved = errno;
  close(fd);
  errno = saved;
  return rc == 0 ? 0 : -1;
}

const char* OpenModeName(OpenMode mode) { return mode == OpenMode::Write ? "write" : "read"; }
const char* OpenShareName(OpenMode mode) { return mode == OpenMode::Write ? "none" : "read"; }

void SetIOMessage(char* message, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(message, kIOMessageSize, format, args);
  va_end(args);
}

// ------------------------------------------------------------------ CIO

CIO::~CIO() = default;

const char* CIO::GetName() { return "none"; }

// Reads byte by byte so that the position ends just after the terminating zero. With n = 4, "abc"
// and its zero fit, but "abcd" fails with all four bytes consumed.
bool CIO::ReadText(char* buffer, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (Read(buffer + i, 1) != 1) return false;
    if (buffer[i] == 0) return true;
  }
  return false;
}

// Goes out in pieces of at most 4096 bytes: 10000 is written as 4096, 4096 and 1808. A count of
// zero or less writes nothing and succeeds.
bool CIO::WriteFill(uint8_t byte, int64_t n) {
  uint8_t chunk[4096];
  memset(chunk, byte, sizeof chunk);
  while (n > 0) {
    int32_t k = static_cast<int32_t>(std::min<int64_t>(n, sizeof chunk));
    if (Write(chunk, k) != k) return false;
    n -= k;
  }
  return true;
}

// ------------------------------------------------------------ CBufferIO

CBufferIO::CBufferIO(int32_t bufferSize)
    : m_BufSize(bufferSize), m_Threshold(std::min(bufferSize / 2, 4096)) {
  // The threshold set above is the least amount a refill asks for: 4096 for a buffer of 64 KiB,
  // 500 for one of 1000 bytes. It never exceeds half the buffer.
  m_pBuffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(bufferSize)));
  if (!m_pBuffer) AllocFailure("vio", __LINE__);
}

CBufferIO::~CBufferIO() { free(m_pBuffer); }

// m_BufStart is the file position of the buffer's first byte, and the logical position is
// m_BufStart + m_Offset, with m_Offset <= m_Valid <= m_BufSize. Unwritten bytes are dropped here,
// so dirty data must be flushed first.
void CBufferIO::EmptyBuffer(int64_t start) {
  m_BufStart = start;
  m_Offset = m_Valid = 0;
  m_Dirty = false;
}

// Writes all valid bytes, even those after the offset, then restarts at the logical position. With
// start 1000, valid 300 and offset 100 it writes 1000 to 1299 and restarts at 1100. After a failed
// write the buffer stays dirty and unchanged.
int32_t CBufferIO::FlushBuffer() {
  if (m_Valid == 0) return 0;
  // A clean buffer holds the file's own bytes: nothing to write back.
  if (m_Dirty && PWrite(m_BufStart, m_pBuffer, m_Valid) != m_Valid) return -1;
  EmptyBuffer(m_BufStart + m_Offset);
  return 0;
}

int64_t CBufferIO::Seek(int64_t position) {
  // The end of the valid bytes counts as inside, so writing on from there appends to the buffer.
  // With start 1000 and valid 300, position 1300 only moves the offset, while 1301 restarts the
  // buffer.
  if (position >= m_BufStart && position <= m_BufStart + m_Valid) {
    m_Offset = static_cast<int32_t>(position - m_BufStart);
    return position;
  }
  if (m_Dirty && FlushBuffer() < 0) return -1;
  EmptyBuffer(position);
  return position;
}

int32_t CBufferIO::ReadSome(void* buffer, int32_t n) {
  if (n <= 0) return n;
  // The sum is taken in 64 bits because n may be near the int32 limit. Flushing here also means
  // that the direct read below never throws away unwritten bytes.
  if (m_Dirty && int64_t{m_Offset} + n > m_BufSize && FlushBuffer() < 0) return -1;
  uint8_t* dst = static_cast<uint8_t*>(buffer);
  int32_t copied = std::min(n, m_Valid - m_Offset);
  memcpy(dst, m_pBuffer + m_Offset, static_cast<size_t>(copied));
  m_Offset += copied;
  int32_t rest = n - copied;
  if (rest == 0) return n;
  // Here offset == valid: the buffer is used up.
  int32_t ask = std::max(m_Threshold, rest);
  // True only when the rest itself exceeds the buffer, as the threshold is at most half of it.
  // Such a read goes straight to the caller's memory and leaves the buffer empty behind it.
  if (ask > m_BufSize) {
    int64_t position = m_BufStart + m_Offset;
    int32_t got = PRead(position, dst + copied, rest);
    if (got < 0) return -1;
    EmptyBuffer(position + got);
    return copied + got;
  }
  // Restarting the buffer at the logical position writes it first when dirty.
  if (m_Offset + ask > m_BufSize && FlushBuffer() < 0) return -1;
  // New bytes land behind the used ones, so dirty bytes in front survive. With offset and valid at
  // 100, a threshold of 4096 and 10 bytes wanted, a full refill leaves valid at 4196 and offset at
  // 110.
  int32_t got = PRead(m_BufStart + m_Offset, m_pBuffer + m_Offset, ask);
  if (got < 0) return -1;
  int32_t take = std::min(got, rest);
  memcpy(dst + copied, m_pBuffer + m_Offset, static_cast<size_t>(take));
  m_Valid = m_Offset + got;
  m_Offset += take;
  return copied + take;
}

// Gives all n bytes or -1, never a partial count, though a failure may have consumed some bytes
// already.
int32_t CBufferIO::Read(void* buffer, int32_t n) {
  if (n > 0 && m_Valid - m_Offset >= n) {
    memcpy(buffer, m_pBuffer + m_Offset, static_cast<size_t>(n));
    m_Offset += n;
    return n;
  }
  uint8_t* dst = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  for (int attempt = 1;; ++attempt) {
    int32_t got = ReadSome(dst + done, n - done);
    if (got == n - done) return n;
    // A message means that a real error was reported, so waiting would not help. A short read
    // without one is tried again, including at the end of the file, where the call fails only
    // after 64 tries with 63 pauses of 13 between them.
    if (got < 0 || m_Message[0]) return -1;
    done += got;
    if (attempt == kReadAttempts) break;
    SleepTicks(kReadRetryMs);
  }
  SetIOMessage(m_Message, "Multiple read attempts failed. file: %s, %d of %d bytes remained.",
               GetName(), n - done, n);
  return -1;
}

// Success may only mean that the bytes are in the buffer; a disk error can then show up in a later
// Write, Seek, Flush or Close.
int32_t CBufferIO::Write(const void* buffer, int32_t n) {
  if (n <= 0) return n;
  const uint8_t* src = static_cast<const uint8_t*>(buffer);
  if (m_Valid == 0 && n > m_BufSize) {
    // Topping up an empty buffer only to write it next: the same bytes in
    // one transfer (the coders' 1 MiB writes).
    if (PWrite(m_BufStart, src, n) != n) return -1;
    m_BufStart += n;
    return n;
  }
  // Fills the buffer to its end before flushing. With 65536 bytes of buffer and offset 60000, a
  // write of 10000 puts 5536 here, flushes, and keeps 4464 at the front of the restarted buffer.
  int32_t fit = std::min(n, m_BufSize - m_Offset);
  if (fit > 0) {
    memcpy(m_pBuffer + m_Offset, src, static_cast<size_t>(fit));
    m_Offset += fit;
    // An overwrite in the middle must not shorten the valid part.
    m_Valid = std::max(m_Valid, m_Offset);
    m_Dirty = true;
  }
  int32_t rest = n - fit;
  if (rest == 0) return n;
  if (FlushBuffer() < 0) return -1;
  if (rest > m_BufSize) {
    if (PWrite(m_BufStart, src + fit, rest) != rest) return -1;
    m_BufStart += rest;
  } else {
    memcpy(m_pBuffer, src + fit, static_cast<size_t>(rest));
    m_Offset = m_Valid = rest;
    m_Dirty = true;
  }
  return n;
}

// ------------------------------------------------------------------ CFIO

bool CFIO::Open(const char* path, OpenMode mode) {
  Close();
  int fd = mode == OpenMode::Write ? CreateBinaryFile(path) : OpenBinaryForRead(path);
  if (fd < 0) {
    // Saved at once, before another call can change errno.
    int code = errno;
    char sys[256];
    SysText(code, sys);
    SetIOMessage(m_pMessage, "CFIO Cannot open file: %s, flag: %s, share: %s; %s\n", path,
                 OpenModeName(mode), OpenShareName(mode), sys);
    return false;
  }
  m_Fd = fd;
  return true;
}

void CFIO::Close() {
  if (m_Fd >= 0) close(m_Fd);
  m_Fd = -1;
}

// May return fewer bytes than asked, and 0 at the end of the file; repeating the read is left to
// CBufferIO::Read. Only interrupted calls are repeated here.
int32_t CFIO::PRead(int64_t position, void* buffer, int32_t n) {
  char sys[256];
  if (position < 0) {
    SysText(EINVAL, sys);
    SetIOMessage(m_pMessage, "CFIO::PRead; Cannot set position: %016" PRIx64 "; %s\n",
                 static_cast<uint64_t>(position), sys);
    return -1;
  }
  if (n <= 0) return n < 0 ? -1 : 0;
  ssize_t got;
  do {
    got = Transfer(KVF_IO_READ, m_Fd, buffer, static_cast<size_t>(n), position);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    SysText(errno, sys);
    SetIOMessage(m_pMessage, "CFIO::PRead; %s; size: %d, has been read: %d, pos: %" PRId64 "\n",
                 sys, n, static_cast<int>(got), position);
    return -1;
  }
  return static_cast<int32_t>(got);
}

// Returns n or -1. A partial write goes on from where it stopped: 600 of 1000 bytes written leaves
// 400 at position + 600. At most 64 such steps are made, and interrupted calls do not count.
int32_t CFIO::PWrite(int64_t position, const void* buffer, int32_t n) {
  char sys[256];
  if (position < 0) {
    SysText(EINVAL, sys);
    SetIOMessage(m_pMessage, "CFIO::PWrite; Cannot set position: %" PRId64 "; %s\n", position,
                 sys);
    return -1;
  }
  const uint8_t* src = static_cast<const uint8_t*>(buffer);
  int32_t left = n;
  for (int attempt = 0; attempt < kWriteAttempts && left > 0; ++attempt) {
    ssize_t put;
    do {
      // Cleared so that a result of 0 without an error can be told from one with a reason in
      // errno.
      errno = 0;
      put = Transfer(KVF_IO_WRITE, m_Fd, const_cast<uint8_t*>(src), static_cast<size_t>(left),
                     position);
    } while (put < 0 && errno == EINTR);
    if (put <= 0) {
      if (put < 0 || errno != 0) SysText(errno, sys);
      else snprintf(sys, sizeof sys, "%s", "nothing was written");
      SetIOMessage(m_pMessage, "CFIO::PWrite; %s; size: %d, written: %d, pos: %" PRId64 "\n",
                   sys, left, static_cast<int>(put), position);
      return -1;
    }
    src += put;
    position += put;
    left -= static_cast<int32_t>(put);
    if (left > 0) YieldThread();
  }
  if (left > 0) {
    // Kept in the message too: the caller's report prints it.
    SetIOMessage(m_pMessage, "Multiple write attempts failed. %d of %d bytes remained.", left, n);
    PrintError("%s", m_pMessage);
    return -1;
  }
  return n;
}

int32_t CFIO::Flush() {
  if (Transfer(KVF_IO_FLUSH, m_Fd, nullptr, 0, 0) != 0) {
    char sys[256];
    SysText(errno, sys);
    SetIOMessage(m_pMessage, "CFIO::Flush; %s\n", sys);
    return -1;
  }
  return 0;
}

int64_t CFIO::GetSize() {
  struct stat st;
  if (m_Fd < 0 || fstat(m_Fd, &st) != 0) return -1;
  return st.st_size;
}

uint32_t CFIO::GetModTime() {
  struct stat st;
  if (m_Fd < 0 || fstat(m_Fd, &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_mtime);
}

uint32_t CFIO::GetCTime() {
  struct stat st;
  if (m_Fd < 0 || fstat(m_Fd, &st) != 0) return 0;
  // On POSIX this is the time of the last status change, not of creation.
  return static_cast<uint32_t>(st.st_ctime);
}

// ------------------------------------------------------------------ CFRW

CFRW::CFRW(int32_t bufferSize) : CBufferIO(bufferSize), m_File(m_Message) {}

CFRW::~CFRW() {
  // Bytes that cannot reach the file must not vanish without a word.
  if (Close() < 0) PrintError("%s", m_Message);
}

bool CFRW::Open(const char* path, OpenMode mode) {
  Close();
  EmptyBuffer(0);
  m_Path = path;
  return m_File.Open(path, mode);
}

int32_t CFRW::Close() {
  // The file is closed and the buffer emptied even when the flush fails, so the result is the only
  // sign of lost bytes, and a second Close returns 0.
  int32_t rc = m_Dirty ? FlushBuffer() : 0;
  m_File.Close();
  EmptyBuffer(0);
  return rc;
}

int32_t CFRW::Flush() {
  // The buffer goes first, since fsync covers only what has been handed to the system.
  if (FlushBuffer() < 0) return -1;
  return m_File.Flush();
}

int32_t CFRW::PRead(int64_t position, void* buffer, int32_t n) {
  return m_File.PRead(position, buffer, n);
}

int32_t CFRW::PWrite(int64_t position, const void* buffer, int32_t n) {
  return m_File.PWrite(position, buffer, n);
}

// ------------------------------------------------------------- COneThrIO

int32_t COneThrIO::Write(int64_t, const void*, int32_t) {
  PrintError("%s", "COneThrIO::Write must not be called");
  return -1;
}

int32_t COneThrIO::Flush() {
  PrintError("%s", "COneThrIO::Flush must not be called");
  return -1;
}

// Sets the identity that FindReader compares and the opener's own reference. No lock is needed for
// the reader itself, as it is not yet on the list.
bool COneThrIO::OpenRef(const char* path, OpenMode mode) {
  m_Path = path;
  m_Mode = mode;
  m_Owner.store(GetThreadId(), std::memory_order_relaxed);
  m_RefCount = 1;
  return Open(path, mode);
}

bool CFRO::Open(const char* path, OpenMode mode) {
  if (mode != OpenMode::Read) {
    SetIOMessage(m_Message, "CFIO::Open; Cannot create or open for writting file %s. \n", path);
    return false;
  }
  return m_File.Open(path, mode);
}

// ---------------------------------------------------------- COneThrIORef

COneThrIORef::COneThrIORef(int32_t bufferSize) : CBufferIO(bufferSize) {}

COneThrIORef::~COneThrIORef() { ReleaseReader(); }

// The caller holds the list's lock, so opens of direct readers run one at a time. A reader is
// listed only after it opened; from then on the reference count, not a unique_ptr, decides its
// life.
COneThrIO* COneThrIORef::OpenReader() {
  std::unique_ptr<COneThrIO> reader = CreateDirectIO(m_Path.c_str());
  if (!reader->OpenRef(m_Path.c_str(), m_Mode)) {
    // Copied before the failed reader is destroyed together with its text.
    CopyMessage(m_Message, reader->GetMessage());
    reader->Close();
    return nullptr;
  }
  Readers().readers.AddHead(reader.get());
  return reader.release();
}

// Called under the list's lock. The last reference unlists, closes and deletes the reader, so the
// pointer must not be used afterwards.
void COneThrIORef::DropReader(COneThrIO* reader) {
  if (--reader->m_RefCount > 0) return;
  TList<COneThrIO*>& list = Readers().readers;
  list.Remove(list.Find(reader));
  reader->Close();
  std::unique_ptr<COneThrIO> doomed(reader);
}

void COneThrIORef::ReleaseReader() {
  if (!m_pReader) return;
  ReaderList& l = Readers();
  CCritSectGuard guard(l.lock);
  DropReader(m_pReader);
  m_pReader = nullptr;
}

bool COneThrIORef::Open(const char* path, OpenMode mode) {
  // Done before the lock below, because ReleaseReader takes that lock itself.
  ReleaseReader();
  m_Path = path;
  m_Mode = mode;
  EmptyBuffer(0);
  ReaderList& l = Readers();
  CCritSectGuard guard(l.lock);
  if (COneThrIO* mine = FindReader(l, GetThreadId(), m_Path, mode)) {
    ++mine->m_RefCount;
    m_pReader = mine;
    return true;
  }
  m_pReader = OpenReader();
  return m_pReader != nullptr;
}

int32_t COneThrIORef::Close() {
  ReleaseReader();
  EmptyBuffer(0);
  return 0;
}

// Makes sure the calling thread owns the reader before each use. The buffer and the position are
// left alone, since any reader switched to has the same path and mode.
bool COneThrIORef::Bind() {
  if (!m_pReader) return false;
  uint32_t me = GetThreadId();
  // Checked without the lock: ownership moves only through the sole reference, so no other
  // reference can take away a reader that this one holds.
  if (m_pReader->Owner() == me) return true;
  ReaderList& l = Readers();
  CCritSectGuard guard(l.lock);
  // The thread already has a reader for this file: join it and give up the old one.
  if (COneThrIO* mine = FindReader(l, me, m_Path, m_Mode)) {
    ++mine->m_RefCount;
    DropReader(m_pReader);
    m_pReader = mine;
    return true;
  }
  // Nobody else uses the reader, so it changes owner without being reopened.
  if (m_pReader->RefCount() == 1) {
    m_pReader->m_Owner.store(me, std::memory_order_relaxed);
    return true;
  }
  // Others still share the old reader, so it stays with its thread. With a count of 2, it drops to
  // 1 and a new reader starts at 1 for this thread. If that open fails, m_pReader is null and
  // later calls fail until Open succeeds.
  DropReader(m_pReader);
  m_pReader = OpenReader();
  return m_pReader != nullptr;
}

int32_t COneThrIORef::Flush() {
  PrintError("%s", "COneThrIORef::Flush Must not be called");
  return -1;
}

int64_t COneThrIORef::GetSize() { return Bind() ? m_pReader->GetSize() : -1; }
uint32_t COneThrIORef::GetModTime() { return Bind() ? m_pReader->GetModTime() : 0; }
uint32_t COneThrIORef::GetCTime() { return Bind() ? m_pReader->GetCTime() : 0; }

int32_t COneThrIORef::PRead(int64_t position, void* buffer, int32_t n) {
  if (!Bind()) return -1;
  int32_t got = m_pReader->Read(position, buffer, n);
  // Passed on so that CBufferIO::Read sees the error and stops its retries.
  if (m_pReader->GetMessage()[0]) CopyMessage(m_Message, m_pReader->GetMessage());
  return got;
}

// Reached only if something was written through a read-only reference, which ends the process.
int32_t COneThrIORef::PWrite(int64_t, const void*, int32_t) {
  PrintError("%s", "Internal error: COneThrIORef::PWrite - must not be called");
  EndProcess(-1, true);
}

// Counts the readers of all threads; references that share one count once.
int32_t COneThrIORef::ListedReaders() {
  ReaderList& l = Readers();
  CCritSectGuard guard(l.lock);
  return l.readers.Count();
}

// ------------------------------------------------------------- factories

void SetDirectIOFactory(DirectIOFactory fn) { g_DirectFactory = fn; }

// A factory that is set replaces both built-in choices, and must return an object because
// OpenReader uses it unchecked. Otherwise archive paths are tried first, and CFRO takes what is
// left.
std::unique_ptr<COneThrIO> CreateDirectIO(const char* path) {
  if (DirectIOFactory f = g_DirectFactory.load()) return f(path);
  if (std::unique_ptr<COneThrIO> archive = CreateArchiveIO(path)) return archive;
  return NewOrExit<CFRO>(__LINE__);
}

// A writable file gets its own descriptor, while read-only ones share readers within a thread.
std::unique_ptr<CIO> CreateIO(bool writable) {
  if (writable) return NewOrExit<CFRW>(__LINE__);
  return NewOrExit<COneThrIORef>(__LINE__);
}

}  // namespace loader
