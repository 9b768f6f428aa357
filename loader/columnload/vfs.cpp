// The temporary virtual file system of the column loader.
#include "loader/columnload/vfs.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "loader/base/basenet.h"

namespace loader {

// ------------------------------------------------------------------ CVFSFBA
CVFSFBA::CVFSFBA() : m_Pool(sizeof(CNODE), 1, "CVFSFBA") {}

CVFSFBA::~CVFSFBA() { Clear(); }

// No node stores its own fill count; it is derived from m_nTotal, which works because every node
// but the tail is full. A remainder of 0 with a tail present means a full tail, not an empty one.
int32_t CVFSFBA::UsedInLast() const {
  if (!m_pTail) return 0;
  int64_t used = m_nTotal % kVfsNodeBlocks;
  return used == 0 ? kVfsNodeBlocks : static_cast<int32_t>(used);
}

void CVFSFBA::Append(uint32_t block) {
  // m_nTotal is raised only at the end, so here and below UsedInLast() still describes the list
  // before this block, and its value is the index of the first free entry.
  if (!m_pTail || UsedInLast() == kVfsNodeBlocks) {
    auto* n = static_cast<CNODE*>(m_Pool.Alloc());
    n->next = nullptr;
    n->prev = m_pTail;
    if (m_pTail) m_pTail->next = n; else m_pHead = n;
    m_pTail = n;
    // The index must be the literal 0: the new tail is linked but not yet counted, so UsedInLast()
    // would report it as full.
    n->blocks[0] = block;
  } else {
    m_pTail->blocks[UsedInLast()] = block;
  }
  m_nTotal++;
}

// Copies block numbers instead of splicing nodes, because nodes belong to their own list's pool
// and a partly filled node in the middle would break the fill rule. The argument must be another
// list, and it ends up empty.
void CVFSFBA::AppendAll(CVFSFBA& other) {
  for (Cursor c = other.First(); c.node; c = other.Next(c)) Append(other.At(c));
  other.Clear();
}

// The list must not be empty, since the tail is read without a check.
uint32_t CVFSFBA::Last() const { return m_pTail->blocks[UsedInLast() - 1]; }

void CVFSFBA::RemoveLast() {
  if (!m_pTail) return;
  // Decided before the count drops: once the tail's only block is uncounted, the remainder is 0
  // and UsedInLast() would call the node full.
  bool empties = UsedInLast() == 1;
  m_nTotal--;
  if (empties) {
    CNODE* n = m_pTail;
    m_pTail = n->prev;
    if (m_pTail) m_pTail->next = nullptr; else m_pHead = nullptr;
    m_Pool.Free(n);
  }
}

void CVFSFBA::Clear() {
  for (CNODE* n = m_pHead; n;) {
    // The link is read before the node goes back to the pool.
    CNODE* next = n->next;
    m_Pool.Free(n);
    n = next;
  }
  m_pHead = m_pTail = nullptr;
  m_nTotal = 0;
}

// Walks from the head, so the cost grows with i. An index outside the list, including i equal to
// the total, gives a cursor with a null node, which callers take as "no block here".
CVFSFBA::Cursor CVFSFBA::Locate(int64_t i) const {
  if (i < 0 || i >= m_nTotal) return {};
  CNODE* n = m_pHead;
  for (int64_t k = i / kVfsNodeBlocks; k > 0; k--) n = n->next;
  return {n, static_cast<int32_t>(i % kVfsNodeBlocks)};
}

CVFSFBA::Cursor CVFSFBA::Next(Cursor c) const {
  if (!c.node) return {};
  // Only the tail can hold fewer than kVfsNodeBlocks entries; its unused entries must not be
  // visited.
  int32_t used = c.node == m_pTail ? UsedInLast() : kVfsNodeBlocks;
  if (c.index + 1 < used) return {c.node, c.index + 1};
  return c.node->next ? Cursor{c.node->next, 0} : Cursor{};
}

// ------------------------------------------------------------------ CVFSIO_
CVFSIO_::~CVFSIO_() { CloseAll(); }

// The order of calls matters: Map picks files by their position in m_Index, so each thread has to
// open the same paths in the same order.
bool CVFSIO_::OpenExisting(const char* path) {
  CFileSlot* s = AllocFileSlot();
  if (!s->Open(path, O_RDWR, kShareAll, 0)) {
    FreeFileSlot(s);
    return false;
  }
  m_Files.AddTail(s);
  m_Index.push_back(s);
  return true;
}

bool CVFSIO_::CreateNew(const char* path) {
  CFileSlot* s = AllocFileSlot();
  // The open itself decides that the name is new: nothing planted under it
  // (a link in a shared folder) is followed or truncated.
  if (!s->Open(path, O_RDWR | O_CREAT | O_EXCL, kShareAll, 0600)) {
    // Keeps the open's errno across the slot's release; the CVFSSTOR constructor tries the next
    // number only when it sees EEXIST.
    int e = errno;
    FreeFileSlot(s);
    errno = e;
    return false;
  }
  m_Files.AddTail(s);
  m_Index.push_back(s);
  return true;
}

void CVFSIO_::CloseAll() {
  while (m_Files.Count()) {
    CFileSlot* s = m_Files.RemoveHead();
    s->Close();
    FreeFileSlot(s);
  }
  // The slots these pointers named are gone. With both lists empty, a second call, such as the
  // destructor's after an explicit one, does nothing.
  m_Index.clear();
}

std::vector<std::string> CVFSIO_::Paths() const {
  std::vector<std::string> v;
  for (CFileSlot* s : m_Index) v.emplace_back(s->m_Path);
  return v;
}

// Lays the linear address space over the files in stripes, round robin. With a stripe of 4096 and
// two files, x = 12388 has row = 8192 and lands in file 1 at offset 4096 * 1 + 100 = 4196, with
// 3996 bytes left in that stripe.
void CVFSIO_::Map(int64_t x, int32_t* file, int64_t* offset, int64_t* left) const {
  const int64_t s = m_nStripe, row = s * static_cast<int64_t>(m_Index.size());
  *file = static_cast<int32_t>((x % row) / s);
  *offset = s * (x / row) + x % s;
  *left = s - x % s;
}

int64_t CVFSIO_::Transfer(bool write, int64_t x, char* buffer, int64_t length) {
  if (x < 0 || length < 0 || m_Index.empty()) return -1;
  // When x equals the last end, m_nCurrent already stands there. This remembered position is
  // unlocked state, so one object must serve one thread at a time.
  if (x != m_nLastEnd) m_nCurrent = x;
  int64_t done = 0;
  while (done < length) {
    int32_t file;
    int64_t offset, left;
    Map(m_nCurrent, &file, &offset, &left);
    // One piece never crosses a stripe, because the next byte belongs to another stripe row or
    // file. The cast holds since left is at most the stripe size, itself an int32.
    const int32_t piece = static_cast<int32_t>(std::min(left, length - done));
    int64_t moved = write ? PositionalWrite(m_Index[file], buffer + done, piece, offset)
                          : PositionalRead(m_Index[file], buffer + done, piece, offset);
    if (moved < 0) {
      // No valid x is negative, so -1 forces the next call to set m_nCurrent anew. Pieces moved
      // before the failure are not reported.
      m_nLastEnd = -1;
      return -1;
    }
    if (!write && moved < piece) {
      // Past the backing file's end lie blocks never written: zeros, as
      // inside a hole of the file.
      memset(buffer + done + moved, 0, static_cast<size_t>(piece - moved));
      moved = piece;
    }
    // Only a write can get here with 0, as short reads were filled up above. A write that moved
    // part of its piece goes round again for the rest.
    if (moved == 0) break;
    done += moved;
    m_nCurrent += moved;
  }
  m_nLastEnd = m_nCurrent;
  return done;
}

int64_t CVFSIO_::Read(int64_t offset, void* buffer, int64_t length) {
  return Transfer(false, offset, static_cast<char*>(buffer), length);
}

int64_t CVFSIO_::Write(int64_t offset, const void* buffer, int64_t length) {
  // Casting const away is sound because Transfer only reads from the buffer when its first
  // argument is true.
  return Transfer(true, offset, static_cast<char*>(const_cast<void*>(buffer)), length);
}

// ----------------------------------------------------------------- CVFSSTOR
CVFSSTOR::CVFSSTOR(const char* directories, int32_t stripe, int32_t extraFlags)
    : m_nExtraFlags(extraFlags & ~kVfsTemporary), m_nStripe(stripe), m_Creator(pthread_self()),
      m_pCreatorIO(std::make_unique<CVFSIO_>(stripe)) {
  char host[256];
  GetLocalHostName(host, sizeof host, true);
  char prefix[300];
  snprintf(prefix, sizeof prefix, "vfs[%s.%d]", host, static_cast<int>(getpid()));
  std::string list = directories ? directories : "";
  size_t used = 0;
  // Splits at semicolons: "/a;/b" gives "/a" from 0, "/b" from 3, then start = 6 passes the size 5
  // and ends the loop. Empty entries are skipped, and each remaining directory yields at most one
  // file.
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    for (int32_t i = 0; i <= kVfsMaxFileNumber; i++) {
      char name[600];
      snprintf(name, sizeof name, "%s%s%05d.tmp", dir.c_str(), prefix, i);
      // Counts the separator too; the >= test below then keeps room for the terminating zero.
      size_t need = strlen(name) + (used ? 1 : 0);
      // A path that no longer fits the joined list is not made.
      if (used + need >= sizeof m_szPaths || strlen(name) >= sizeof(CFileSlot::m_Path)) break;
      if (m_pCreatorIO->CreateNew(name)) {
        // used does not count the terminating zero, so the separator overwrites it and the joined
        // list stays one string.
        if (used) m_szPaths[used++] = ';';
        memcpy(m_szPaths + used, name, strlen(name) + 1);
        used += strlen(name);
        m_Paths.emplace_back(name);
        break;
      }
      if (errno != EEXIST) break;  // the directory cannot take a file
    }
  }
}

// Handles are let go before the names are removed. m_Paths holds only names that CreateNew made,
// so no other file is unlinked.
CVFSSTOR::~CVFSSTOR() {
  m_Threads.DeleteAll();
  m_pCreatorIO->CloseAll();
  for (const std::string& p : m_Paths) unlink(p.c_str());
}

// Gives each thread its own handles, since CVFSIO_ keeps an unlocked position. The constructing
// thread uses the set that created the files; another thread opens them on its first call.
CVFSIO_* CVFSSTOR::ThreadIO() {
  if (pthread_equal(pthread_self(), m_Creator)) return m_pCreatorIO.get();
  THREADINFO* t = m_Threads.Get();
  if (!t) return nullptr;
  if (!t->tried) {
    // Set before the attempt, so a failed open is final for this thread: later calls find no io
    // and return -1 without trying again.
    t->tried = true;
    auto io = std::make_unique<CVFSIO_>(m_nStripe);
    bool all = true;
    for (const std::string& p : m_Paths) all = all && io->OpenExisting(p.c_str());
    // Striping depends on the number of files: a thread missing one would
    // read and write other blocks than the rest.
    if (all && io->FileCount() > 0) t->io = std::move(io);
  }
  return t->io.get();
}

// Answers for the calling thread, not for the store as a whole, and may open that thread's handles
// as a side effect.
bool CVFSSTOR::IsReady() {
  CVFSIO_* io = ThreadIO();
  return io && io->FileCount() > 0;
}

int64_t CVFSSTOR::Read(int64_t offset, void* buffer, int64_t length) {
  CVFSIO_* io = ThreadIO();
  return io ? io->Read(offset, buffer, length) : -1;
}

int64_t CVFSSTOR::Write(int64_t offset, const void* buffer, int64_t length) {
  CVFSIO_* io = ThreadIO();
  return io ? io->Write(offset, buffer, length) : -1;
}

// ------------------------------------------------------------------ CVFSDEV
CVFSDEV::CVFSDEV(const char* directories, int64_t capacity, int32_t blockSize, int32_t extraFlags,
                 int64_t cacheBytes, int64_t asyncBytes)
    : m_nCapacity(capacity),
      m_nBlockSize(blockSize),
      m_Store(directories, blockSize, extraFlags),
      m_Bitmap(static_cast<int32_t>(std::min<int64_t>(capacity / blockSize, INT32_MAX))) {
  // asyncBytes counts only together with a cache; with cacheBytes at 0 neither is set up here.
  if (cacheBytes > 0) m_pCache = std::make_unique<CVFSCACHE>(m_Store, blockSize, cacheBytes, asyncBytes);
}

CVFSDEV::~CVFSDEV() {
  if (!m_pCache) return;
  // A destructor has no caller to return an error to, so a failed write-behind is reported in the
  // trace.
  if (int32_t e = m_pCache->Writer().Failure())
    LOADER_TRACE(kTraceError, "VFSCache: pages of the temporary file system were lost, errno %d", e);
}

int64_t CVFSDEV::TakeBlocks(int64_t bytes, CVFSFBA& fba) {
  // Rounds up to whole blocks. With 4096-byte blocks, 5000 bytes want 2; if only one is free the
  // result is min(5000, 4096) = 4096. A full device thus shows as a smaller result, not as an
  // error.
  const int64_t want = (bytes + m_nBlockSize - 1) / m_nBlockSize;
  int64_t taken = 0;
  // Held over both search and marking, so two files growing at once cannot take the same block. A
  // set bit means free.
  CCritSectGuard g(m_Bitmap.m_Lock);
  for (int32_t b = m_Bitmap.m_Map.FindFirst(); b >= 0 && taken < want; b = m_Bitmap.m_Map.FindNext(b + 1)) {
    m_Bitmap.m_Map.Set(b, false);
    fba.Append(static_cast<uint32_t>(b));
    m_Bitmap.m_HighestBlock = std::max<int64_t>(m_Bitmap.m_HighestBlock, b);
    taken++;
  }
  return std::min(bytes, taken * m_nBlockSize);
}

void CVFSDEV::ReleaseBlocks(CVFSFBA& fba) {
  // Pages must leave the cache before the bits are set. In the other order a new owner could take
  // a block and have its fresh page dropped.
  if (m_pCache) m_pCache->DropPages(fba);
  {
    CCritSectGuard g(m_Bitmap.m_Lock);
    for (CVFSFBA::Cursor c = fba.First(); c.node; c = fba.Next(c))
      m_Bitmap.m_Map.Set(static_cast<int32_t>(fba.At(c)), true);
  }
  // Emptying the list keeps a second release from freeing blocks that may already belong to
  // another file.
  fba.Clear();
}

// --------------------------------------------------------------------- CVFS
CVFS::CVFS(const char* directories, int32_t descriptors, int64_t capacity, int32_t blockSize, int32_t extraFlags,
           int64_t cacheBytes, int64_t asyncBytes)
    : m_Dev(directories, capacity, blockSize, extraFlags, cacheBytes, asyncBytes),
      m_nCapacity(std::max(descriptors, 0)),
      m_Slots(static_cast<size_t>(m_nCapacity), nullptr),
      m_InfoPool(sizeof(CVFSFileInfo), 100, "CVFSFileInfo"),
      m_FilePool(sizeof(CVFSFile), 100, "CVFSFile") {
  m_Free.Init(m_nCapacity, true);
}

CVFS::~CVFS() {
  for (CVFSFile*& f : m_Slots) {
    if (!f) continue;
    // These objects were built by placement new in pool memory, so the destructor is called by
    // hand before the memory is returned. Descriptors go before the file records they point to.
    f->~CVFSFile();
    m_FilePool.Free(f);
    f = nullptr;
  }
  while (m_Catalog.Count()) {
    CVFSFileInfo* info = m_Catalog.RemoveHead();
    info->~CVFSFileInfo();
    m_InfoPool.Free(info);
  }
  m_Errors.DeleteAll();
}

bool CVFS::IsReady() { return m_Dev.Store().IsReady(); }

int32_t CVFS::GetError() { return m_Errors.Get()->err; }

int32_t CVFS::Fail(int32_t code) {
  m_Errors.Get()->err = code;
  return -1;
}

// Descriptors start at 4, so fd 4 is slot 0. The 64-bit subtraction keeps a very negative fd from
// overflowing. Callers hold m_Lock; a closed descriptor's slot is null.
CVFSFile* CVFS::Lookup(int32_t fd) {
  int64_t slot = int64_t{fd} - 4;
  if (slot < 0 || slot >= m_nCapacity) return nullptr;
  return m_Slots[static_cast<size_t>(slot)];
}

CVFSFileInfo* CVFS::Find(const char* name) {
  for (auto* n = m_Catalog.Head(); n; n = n->next)
    if (CompareNoCase(n->item->m_szName, name) == 0) return n->item;
  return nullptr;
}

// Needs m_Lock held and the file's own lock released, because that lock is destroyed with the
// record. Blocks are not given back here, so the record must own none by now.
void CVFS::DropInfo(CVFSFileInfo* info) {
  auto* node = m_Catalog.Find(info);
  if (!node) FatalPrefixed("CVFS::Close()", "%s", "FileInfo not found in the catalog");
  m_Catalog.Remove(node);
  info->~CVFSFileInfo();
  m_InfoPool.Free(info);
}

// Every descriptor of the file forgets its cursor: the nodes it pointed
// into are gone.
void CVFS::ReleaseAll(CVFSFileInfo* info) {
  // The caller holds the file's lock. Other descriptors keep their positions, which may now lie
  // past the end.
  m_Dev.ReleaseBlocks(info->m_Blocks);
  info->m_nSize = 0;
  for (CVFSFile* f = info->m_pOpenHead; f; f = f->m_pNext) f->m_Cursor = {};
}

CVFSFBA::Cursor CVFS::Place(CVFSFileInfo* info, int64_t position) const {
  // A position right after the last block has none yet: with 4096-byte blocks and one block,
  // position 4096 asks for index 1 of 1 and gets a null cursor. Read and Write therefore place
  // again when they find one.
  return info->m_Blocks.Locate(position / m_Dev.BlockSize());
}

int32_t CVFS::Open(const char* name, int32_t flags, int32_t share, int32_t permission) {
  flags = (flags & ~kVfsText) | kVfsBinary;
  const int32_t access = flags & kVfsAccessMask;
  if ((flags & kVfsTruncate) && access == kVfsReadOnly) return Fail(EINVAL);
  if ((flags & (kVfsExclusive | kVfsTemporary)) && !(flags & kVfsCreate)) return Fail(EINVAL);
  if (!name || strlen(name) >= sizeof(CVFSFileInfo::m_szName)) return Fail(name ? ENAMETOOLONG : EINVAL);

  // Held to the end of the call. The order is m_Lock first, then the file's lock, as in Close;
  // reversing it in one place could deadlock.
  CCritSectGuard g(m_Lock);
  bool created = false;
  CVFSFileInfo* info = Find(name);
  if (!info) {
    if (!(flags & kVfsCreate)) return Fail(ENOENT);
    info = new (m_InfoPool.Alloc()) CVFSFileInfo();
    snprintf(info->m_szName, sizeof info->m_szName, "%s", name);
    // The creating open's flags stay with the file, and Close looks here for kVfsTemporary.
    info->m_nFlags = flags;
    info->m_nPermission = permission;
    info->m_nShare = share;
    m_Catalog.AddTail(info);
    created = true;
  } else if (flags & (kVfsExclusive | kVfsTemporary)) {
    return Fail(EEXIST);
  }
  // A failed open must not leave behind the empty file it has just added to the catalog.
  auto undo = [&](int32_t code) {
    if (created) DropInfo(info);
    return Fail(code);
  };
  // Only found, not yet taken: the bit is cleared after success, and m_Lock keeps others from
  // choosing the same slot meanwhile.
  const int32_t d = m_Free.FindFirst();
  if (d < 0) return undo(EMFILE);

  int32_t code = 0;
  {
    CCritSectGuard fg(info->m_Lock);
    // A file already open admits another opener only if that one asks for kVfsDenyNone and the
    // share mode in force denies neither writing nor reading and writing.
    if (info->m_nOpenCount > 0 &&
        !((share & kVfsDenyNone) && !(info->m_nShare & (kVfsDenyReadWrite | kVfsDenyWrite))))
      code = EACCES;
    else if (access == kVfsReadOnly && !(info->m_nPermission & kVfsPermRead))
      code = EACCES;
    else if ((access != kVfsReadOnly || (flags & kVfsTruncate)) && !(info->m_nPermission & kVfsPermWrite))
      code = EACCES;
    if (code == 0) {
      // The first opener sets the share mode for as long as the file stays open; later ones leave
      // it alone.
      if (info->m_nOpenCount == 0) info->m_nShare = share;
      // Comes before the position is taken from m_nSize, so append combined with truncate starts
      // at 0.
      if ((flags & kVfsTruncate) && !created) ReleaseAll(info);
      auto* f = new (m_FilePool.Alloc()) CVFSFile();
      f->m_nFd = d + 4;
      f->m_pDev = &m_Dev;
      f->m_pInfo = info;
      f->m_nFlags = flags;
      f->m_nBlockSize = m_Dev.BlockSize();
      f->m_nPosition = (flags & kVfsAppend) ? info->m_nSize : 0;
      f->m_Cursor = Place(info, f->m_nPosition);
      if (info->m_pOpenTail) info->m_pOpenTail->m_pNext = f; else info->m_pOpenHead = f;
      info->m_pOpenTail = f;
      info->m_nOpenCount++;
      m_Slots[static_cast<size_t>(d)] = f;
    }
  }
  // The file's lock is released before a file made here is dropped.
  if (code) return undo(code);
  m_Free.Set(d, false);
  m_Errors.Get()->err = 0;
  return d + 4;
}

int32_t CVFS::Close(int32_t fd) {
  CCritSectGuard g(m_Lock);
  CVFSFile* f = Lookup(fd);
  if (!f) return Fail(EBADF);
  CVFSFileInfo* info = f->m_pInfo;
  bool drop = false;
  {
    CCritSectGuard fg(info->m_Lock);
    CVFSFile* prev = nullptr;
    CVFSFile* at = info->m_pOpenHead;
    // The list is singly linked, so unlinking needs the predecessor found on the way.
    while (at && at != f) {
      prev = at;
      at = at->m_pNext;
    }
    if (!at) FatalPrefixed("CVFS::Close()", "%s", "File not found in the FileInfo list");
    if (prev) prev->m_pNext = f->m_pNext; else info->m_pOpenHead = f->m_pNext;
    if (info->m_pOpenTail == f) info->m_pOpenTail = prev;
    info->m_nOpenCount--;
    // On the last close a temporary file loses its blocks and its record. Any other file keeps
    // both and can be opened again by name, under a new share mode.
    if (info->m_nOpenCount == 0) {
      if (info->m_nFlags & kVfsTemporary) {
        ReleaseAll(info);
        drop = true;
      } else {
        info->m_nShare = 0;
      }
    }
  }
  // Waits until the guard above has released info->m_Lock, which lives inside the record.
  if (drop) DropInfo(info);
  m_Slots[static_cast<size_t>(fd - 4)] = nullptr;
  m_Free.Set(fd - 4, true);
  f->~CVFSFile();
  m_FilePool.Free(f);
  m_Errors.Get()->err = 0;
  return 0;
}

// Walks the file's blocks from the descriptor's cursor for n bytes, one run
// of physically adjacent blocks at a time; the position and cursor end
// where the walk ends. Returns the bytes moved or −1 (errno set).
namespace {
// With 4096-byte blocks 7, 8, 20, position 1000 and n = 10000, the first run starts at 29672 and
// takes 3096 + 4096 = 7192 bytes, as block 8 follows 7. Block 20 starts a second run at 81920 for
// the other 2808. step gets the device address, the offset into the caller's buffer and the
// length.
template <class Step>
int64_t WalkExtents(CVFSFile* f, int64_t n, Step step) {
  CVFSFBA& fba = f->m_pInfo->m_Blocks;
  const int64_t bs = f->m_nBlockSize;
  int64_t done = 0;
  // Cursor and offset are worked on as copies, so the descriptor changes only when the walk
  // finishes or fails.
  CVFSFBA::Cursor c = f->m_Cursor;
  int64_t inBlock = f->m_nPosition % bs;
  while (done < n && c.node) {
    const int64_t start = int64_t{fba.At(c)} * bs + inBlock;
    int64_t length = 0;
    for (;;) {
      const int64_t take = std::min(n - done - length, bs - inBlock);
      length += take;
      if (inBlock + take < bs) {  // ends inside this block
        inBlock += take;
        break;
      }
      inBlock = 0;
      CVFSFBA::Cursor next = fba.Next(c);
      const bool adjacent = next.node && int64_t{fba.At(next)} * bs == start + length;
      // Moves on even when the run ends here, so the next run, or the next call, starts at the
      // right block; after the last block it becomes null.
      c = next;
      if (!adjacent || done + length >= n) break;
    }
    const int64_t moved = step(start, done, length);
    if (moved != length) {
      // The position stays where the last whole run ended.
      f->m_nPosition += done;
      // Looked up again because c has already passed the failed run.
      f->m_Cursor = fba.Locate(f->m_nPosition / bs);
      return -1;
    }
    done += length;
  }
  f->m_nPosition += done;
  f->m_Cursor = c;
  return done;
}
}  // namespace

int32_t CVFS::Read(int32_t fd, void* buffer, int32_t count) {
  CVFSFile* f;
  {
    // m_Lock covers only the lookup; the transfer runs under the file's own lock, so work on
    // different files need not wait for each other.
    CCritSectGuard g(m_Lock);
    f = Lookup(fd);
  }
  if (!f) return Fail(EBADF);
  CVFSFileInfo* info = f->m_pInfo;
  CCritSectGuard fg(info->m_Lock);
  const int32_t access = f->m_nFlags & kVfsAccessMask;
  if ((access != kVfsReadOnly && access != kVfsReadWrite) || !(info->m_nPermission & kVfsPermRead))
    return Fail(EACCES);
  // Clips to the file's end: size 100, position 90 and count 50 give 10. A position past the end
  // makes n negative, which returns 0 like a normal end of file.
  int64_t n = std::min<int64_t>(count, info->m_nSize - f->m_nPosition);
  m_Errors.Get()->err = 0;
  if (n <= 0) return 0;
  // The cursor may be null although bytes remain, for instance when another descriptor has
  // extended the file since.
  if (!f->m_Cursor.node) f->m_Cursor = Place(info, f->m_nPosition);
  if (!f->m_Cursor.node) return 0;
  char* out = static_cast<char*>(buffer);
  // Cleared so that a value found after a failure stems from this walk; a short transfer that sets
  // none is reported as EIO.
  errno = 0;
  int64_t r = WalkExtents(f, n, [&](int64_t at, int64_t done, int64_t length) {
    return m_Dev.Read(at, out + done, length);
  });
  if (r < 0) return Fail(errno ? errno : EIO);
  return static_cast<int32_t>(r);
}

// With 4096-byte blocks, growing 5000 to 20000 first uses the 3192 spare bytes of the last block
// and leaves d = 11808, or 3 blocks. If only one is free, the new size is 20000 - (11808 - 4096) =
// 12288, exactly the three blocks then owned. The caller holds the file's lock and passes a size
// above the current one.
int64_t CVFS::Grow(CVFSFileInfo* info, int64_t size) {
  const int64_t bs = m_Dev.BlockSize();
  const int64_t c = info->m_nSize;
  int64_t d = size - c;
  const int64_t e = c % bs;
  // The growth fits in the last block, so no block is taken.
  if (e > 0 && bs - e >= d) return info->m_nSize = size;
  if (e > 0) d -= bs - e;
  CVFSFBA scratch;
  const int64_t got = m_Dev.TakeBlocks(d, scratch);
  info->m_Blocks.AppendAll(scratch);
  return info->m_nSize = size - (d - got);
}

int32_t CVFS::Write(int32_t fd, const void* buffer, int32_t count) {
  CVFSFile* f;
  {
    CCritSectGuard g(m_Lock);
    f = Lookup(fd);
  }
  if (!f) return Fail(EBADF);
  CVFSFileInfo* info = f->m_pInfo;
  CCritSectGuard fg(info->m_Lock);
  const int32_t access = f->m_nFlags & kVfsAccessMask;
  if ((access != kVfsWriteOnly && access != kVfsReadWrite) || !(info->m_nPermission & kVfsPermWrite))
    return Fail(EACCES);
  int64_t n = count;
  // Growth is measured from the position, so after a seek past the end it covers the gap too.
  if (f->m_nPosition + n > info->m_nSize) {
    int64_t size = Grow(info, f->m_nPosition + n);
    // On a full device n shrinks to what fits, and drops to 0 or below when the growth did not get
    // past the position.
    if (size < f->m_nPosition + n) n = size - f->m_nPosition;
  }
  m_Errors.Get()->err = 0;
  if (n <= 0) return 0;  // a full device: nothing fits
  // Needed when the file ended on a block boundary: the block at this position exists only since
  // Grow. A cursor that was already set stays valid, as growing adds nodes without moving old
  // ones.
  if (!f->m_Cursor.node) f->m_Cursor = Place(info, f->m_nPosition);
  if (!f->m_Cursor.node) return Fail(ENOSPC);
  const char* in = static_cast<const char*>(buffer);
  errno = 0;
  int64_t r = WalkExtents(f, n, [&](int64_t at, int64_t done, int64_t length) {
    return m_Dev.Write(at, in + done, length);
  });
  if (r < 0) return Fail(errno ? errno : EIO);
  return static_cast<int32_t>(r);
}

int64_t CVFS::LSeek(int32_t fd, int64_t offset, int32_t origin) {
  CVFSFile* f;
  {
    CCritSectGuard g(m_Lock);
    f = Lookup(fd);
  }
  if (!f) return Fail(EBADF);
  CVFSFileInfo* info = f->m_pInfo;
  CCritSectGuard fg(info->m_Lock);
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = f->m_nPosition; break;
    case 2: base = info->m_nSize; break;
    default: return Fail(EINVAL);
  }
  // The first test prevents overflow in the sum; a negative offset cannot overflow, as base is
  // never negative. Positions past the end are allowed.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return Fail(EINVAL);
  const int64_t p = base + offset;
  // An unchanged position, as when a caller only asks where it stands, keeps its cursor and spares
  // the walk from the head.
  if (p != f->m_nPosition) {
    f->m_nPosition = p;
    f->m_Cursor = Place(info, p);
  }
  m_Errors.Get()->err = 0;
  return p;
}

}  // namespace loader
