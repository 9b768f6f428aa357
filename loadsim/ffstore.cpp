// The storage under the reading engine: device, kept rows, row store, undo.
#include "loadsim/ffstore.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "mfc/standard/st_functions.h"

// ------------------------------------------------------------ files

ULONGLONG CFile64::GetLength() const {
  // Finding the length moves the file position, so it is noted first and put back afterwards; a
  // const method needs the cast for that.
  auto* self = const_cast<CFile64*>(this);
  ULONGLONG at = self->GetPosition();
  ULONGLONG end = self->Seek(0, CFile::end);
  self->Seek(static_cast<LONGLONG>(at), CFile::begin);
  return end;
}

void FFWrite32(CFile& f, int32_t v) {
  uint8_t b[4];
  // Bytes go out lowest first whatever the machine's own order: 0x01020304 is written as 04 03 02
  // 01. FFRead32 relies on this order.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  f.Write(b, 4);
}

void FFWrite64(CFile& f, int64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  f.Write(b, 8);
}

int32_t FFRead32(CFile& f) {
  uint8_t b[4];
  // A short read throws instead of giving a partial number, so callers need no check of their own
  // but must be ready for the exception.
  if (f.Read(b, 4) != 4) AfxThrowFileException(CFileException::endOfFile);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
  return static_cast<int32_t>(v);
}

int64_t FFRead64(CFile& f) {
  uint8_t b[8];
  if (f.Read(b, 8) != 8) AfxThrowFileException(CFileException::endOfFile);
  uint64_t v = 0;
  // The loop starts at the last byte, the highest one, and shifts it up as the lower ones follow.
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return static_cast<int64_t>(v);
}

void FFFatal(const char* text) {
  AfxMessageBox(text, MB_OK | MB_ICONERROR);
  // Callers rely on this function not returning: CFFDevice::Serialize goes on to use an index that
  // it has just found to be bad.
  exit(1);
}

// ------------------------------------------------------------ device

namespace {
// Only a regular file is a data file: a pipe would block the open, a folder
// or a device the reads.
bool OpenDataFile(CFile64& f, const char* path) {
  struct stat named;
  if (stat(path, &named) != 0 || !S_ISREG(named.st_mode)) return false;
  if (!f.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;
  struct stat st;
  // The name may stand for something else by the time it is opened, so the handle itself is tested
  // as well.
  if (fstat(f.m_hFile, &st) != 0 || !S_ISREG(st.st_mode)) {
    f.Abort();
    return false;
  }
  return true;
}
}  // namespace

CFFDevice::~CFFDevice() { Close(); }

int CFFDevice::Open(const char* path) {
  // Whatever was open is closed first, so a failed open leaves the device empty and not on the old
  // file.
  Close();
  m_bTable = true;
  auto f = std::make_unique<CFile64>();
  if (!OpenDataFile(*f, path)) {
    Close();
    return 0;
  }
  CFileInfo info;
  info.file = f.get();
  info.path = path;
  info.size = static_cast<int64_t>(f->GetLength());
  // m_Table owns the file objects and m_List holds plain pointers to them. Moving the unique_ptr
  // leaves the object where it is, so the pointer in info stays valid.
  m_Table.push_back(std::move(f));
  m_List.push_back(info);
  m_nCurrent = 0;
  m_nTotal = info.size;
  m_bEnd = 0;
  return 1;
}

int CFFDevice::AddFile(const char* path) {
  if (m_List.empty()) AfxThrowInvalidArgException();
  if (m_Table.size() >= static_cast<size_t>(kMaxFiles)) return 0;
  auto f = std::make_unique<CFile64>();
  if (!OpenDataFile(*f, path)) return 0;
  const int64_t size = static_cast<int64_t>(f->GetLength());
  // An empty file counts as added but gets no entry, and it is closed when f goes out of scope.
  if (size == 0) return 1;
  const int64_t at = Tell();
  // An empty file from Open gives up its place in the list to the first file with data. It stays
  // in m_Table, so slot numbers do not shift.
  if (m_List.back().size == 0) m_List.pop_back();
  CFileInfo info;
  info.file = f.get();
  info.path = path;
  info.size = size;
  m_Table.push_back(std::move(f));
  m_List.push_back(info);
  m_nTotal += size;
  // Seeking back to the old position also moves a device that stood at its end into the new file.
  // With 100 bytes read to the end and a file of 50 added, offset 100 is now byte 0 of the second
  // file.
  Seek(at, 0);
  m_bEnd = 0;
  return 1;
}

std::string CFFDevice::CurrentFilePath() const {
  return m_nCurrent >= 0 ? m_List[static_cast<size_t>(m_nCurrent)].path : std::string();
}

int64_t CFFDevice::Tell() const {
  if (m_nCurrent < 0) return 0;
  // The files count as one stretch of bytes: at byte 20 of the second file, after a first file of
  // 100 bytes, the position is 120.
  int64_t pos = static_cast<int64_t>(m_List[static_cast<size_t>(m_nCurrent)].file->GetPosition());
  for (int i = 0; i < m_nCurrent; ++i) pos += m_List[static_cast<size_t>(i)].size;
  return pos;
}

int64_t CFFDevice::Seek(int64_t offset, int mode) {
  if (m_List.empty()) return -1;
  if (mode == 1) {
    offset += Tell();
    mode = 0;
  }
  if (mode == 0) {
    if (offset < 0) return -1;
    // Takes off the size of each file until the rest falls inside one. With files of 100 and 50
    // bytes, offset 120 leaves 20 for the second file, while offset 150 finds no file and returns
    // -1 with the position unchanged.
    int64_t rest = offset;
    for (size_t i = 0; i < m_List.size(); ++i) {
      if (rest < m_List[i].size) {
        m_nCurrent = static_cast<int>(i);
        m_List[i].file->Seek(rest, CFile::begin);
        return offset;
      }
      rest -= m_List[i].size;
    }
    return -1;
  }
  if (offset > 0) return -1;
  // Counts backwards from the end. With files of 100 and 50 bytes and offset -70, the sum is -20
  // after the last file and 80 after the first, so the target is byte 80 of the first file.
  int64_t sum = offset;
  for (size_t i = m_List.size(); i-- > 0;) {
    sum += m_List[i].size;
    if (sum >= 0) {
      if (sum >= m_List[i].size) return -1;  // offset 0: the end itself
      m_nCurrent = static_cast<int>(i);
      m_List[i].file->Seek(sum, CFile::begin);
      return Tell();
    }
  }
  return -1;
}

// Fills the buffer across file borders. The ranges tell which part of the buffer came from which
// file, with inclusive ends: 60 bytes read from position 80 over files of 100 and 50 bytes give
// {0, 19} and {20, 59}.
int64_t CFFDevice::Read(char* buffer, int64_t count, std::vector<FFByteRange>* ranges) {
  if (ranges) ranges->clear();
  m_bEnd = 0;
  if (count <= 0 || m_nCurrent < 0) return 0;
  int64_t done = 0;
  for (;;) {
    CFileInfo& e = m_List[static_cast<size_t>(m_nCurrent)];
    const int64_t left = e.size - static_cast<int64_t>(e.file->GetPosition());
    if (left > 0) {
      const int64_t want = std::min(count - done, left);
      UINT got = 0;
      try {
        got = e.file->Read(buffer + done, static_cast<UINT>(want));
      } catch (CException* x) {
        x->Delete();
        return -1;
      }
      // The wanted count never exceeds what the recorded size promises, so a short read means an
      // error here and not the end of the data.
      if (static_cast<int64_t>(got) < want) return -1;
      if (ranges) ranges->push_back({done, done + want - 1});
      done += want;
      if (done == count) break;
    }
    if (static_cast<size_t>(m_nCurrent) + 1 >= m_List.size()) {
      m_bEnd = 1;
      return done;
    }
    ++m_nCurrent;
    // The next file may still stand where an earlier read or seek left it, so it is set to its
    // start.
    m_List[static_cast<size_t>(m_nCurrent)].file->Seek(0, CFile::begin);
  }
  const CFileInfo& last = m_List[static_cast<size_t>(m_nCurrent)];
  // A read that ends exactly with the last byte of the last file reports the end at once, without
  // another read that gives nothing.
  if (static_cast<size_t>(m_nCurrent) + 1 == m_List.size() &&
      static_cast<int64_t>(last.file->GetPosition()) == last.size)
    m_bEnd = 1;
  return done;
}

void CFFDevice::Close() {
  // The list goes first because its entries point to files owned by m_Table.
  m_List.clear();
  m_nCurrent = -1;
  m_nTotal = 0;
  m_bEnd = 0;
  for (auto& f : m_Table) f->Abort();
  m_Table.clear();
  m_bTable = false;
}

int CFFDevice::Slot(const CFile64* file) const {
  for (size_t i = 0; i < m_Table.size(); ++i)
    if (m_Table[i].get() == file) return static_cast<int>(i);
  return -1;
}

int CFFDevice::Serialize(CFile& s, bool storing) {
  if (storing) {
    const bool cur = m_nCurrent >= 0;
    FFWrite32(s, cur ? m_nCurrent : static_cast<int32_t>(m_List.size()));
    FFWrite64(s, cur ? static_cast<int64_t>(m_List[static_cast<size_t>(m_nCurrent)].file->GetPosition()) : 0);
    FFWrite32(s, static_cast<int32_t>(m_List.size()));
    for (const CFileInfo& e : m_List) {
      // A file is stored as its slot in m_Table, not by its path. The saved state can therefore be
      // read back only while the same table is open; AddFile appends to it and Close alone empties
      // it.
      FFWrite32(s, Slot(e.file));
      FFWrite32(s, 0);
      FFWrite64(s, e.size);
      FFWrite32(s, e.writable);
      FFWrite32(s, 0);
    }
    return 1;
  }
  const int32_t index = FFRead32(s);
  const int64_t position = FFRead64(s);
  const int32_t n = FFRead32(s);
  // Only the list is replaced. A file added after the state was saved drops out of the list but
  // stays open in m_Table, so another saved state can bring it back.
  m_List.clear();
  m_nTotal = 0;
  bool bad = n < 0;
  for (int32_t i = 0; i < n && !bad; ++i) {
    const int32_t slot = FFRead32(s);
    // The filler words must be read too, or the following fields would be taken from the wrong
    // place; an entry has 24 bytes.
    FFRead32(s);
    CFileInfo e;
    e.size = FFRead64(s);
    e.writable = FFRead32(s);
    FFRead32(s);
    // A slot outside the table cannot come from our own writes.
    if (slot < 0 || static_cast<size_t>(slot) >= m_Table.size()) {
      bad = true;
      break;
    }
    e.file = m_Table[static_cast<size_t>(slot)].get();
    e.path = e.file->GetFilePath().GetString();
    m_nTotal += e.size;
    m_List.push_back(e);
  }
  if (bad || index < 0 || index >= static_cast<int32_t>(m_List.size()))
    FFFatal("Critical error in CFFDevice::Serialize().\nPress OK to stop the application.");
  m_nCurrent = index;
  m_List[static_cast<size_t>(index)].file->Seek(position, CFile::begin);
  m_bEnd = 0;
  return 1;
}

// ------------------------------------------------------------ kept rows

int32_t CPointsRgnList::VisibleToAbsolute(int32_t v) const {
  if (v < 0) return -1;
  // Visible rows are numbered through the regions in order. With the regions 10 to 12 and 20 to
  // 25, visible row 4 lies past the 3 rows of the first region, at 20 + 1 = 21.
  int64_t before = 0;
  for (const CPointsRgn& r : m_List) {
    if (v < before + Size(r)) return static_cast<int32_t>(r.first + (v - before));
    before += Size(r);
  }
  return -1;
}

int32_t CPointsRgnList::AbsoluteToVisible(int32_t a) const {
  // The reverse of VisibleToAbsolute: with regions 10 to 12 and 20 to 25, row 21 gives 3 + 1 = 4,
  // and row 15, which lies in no region, gives -1.
  int64_t before = 0;
  for (const CPointsRgn& r : m_List) {
    if (a >= r.first && a <= r.last) return static_cast<int32_t>(before + (a - r.first));
    before += Size(r);
  }
  return -1;
}

int32_t CPointsRgnList::LastVisibleRow() const { return m_List.empty() ? -1 : m_List.back().last; }

int32_t CPointsRgnList::KeptCount() const {
  int64_t n = 0;
  for (const CPointsRgn& r : m_List) n += Size(r);
  return static_cast<int32_t>(std::min<int64_t>(n, 0x7fffffff));
}

// Adds a range to the ascending list of regions. Regions at most g apart are joined, and a result
// shorter than m rows is not kept. The sums use 64 bits so that rows near the top of the 32-bit
// range cannot overflow.
void CPointsRgnList::InsertRange(int32_t first, int32_t last, int32_t m, int32_t g) {
  const int64_t size = static_cast<int64_t>(last) - first + 1;
  if (!m_List.empty() && static_cast<int64_t>(last) >= static_cast<int64_t>(m_List.front().first) - g) {
    CPointsRgn& tail = m_List.back();
    if (static_cast<int64_t>(first) > static_cast<int64_t>(tail.last) + g) {
      if (size < m) return;
      // A range that starts exactly g + 1 rows after the last region extends it. With g = 2 and a
      // region ending at 10, a range from 13 on is joined, and rows 11 and 12 become kept as well.
      if (static_cast<int64_t>(first) == static_cast<int64_t>(tail.last) + g + 1) tail.last = last;
      else m_List.push_back({first, last});
      return;
    }
    // The search for the first region near enough stops inside the list, because the test above
    // has shown that the last region qualifies.
    size_t i = 0;
    while (i < m_List.size() && static_cast<int64_t>(m_List[i].last) + g < first) ++i;
    if (m_List[i].first <= first && m_List[i].last >= last) return;
    CPointsRgn merged{first, last};
    // Regions i up to j are swallowed by the merged range. If none is near enough, j stays at i,
    // nothing is erased and the range goes in between its neighbours.
    size_t j = i;
    while (j < m_List.size() && static_cast<int64_t>(m_List[j].first) <= static_cast<int64_t>(last) + g) {
      merged.first = std::min(merged.first, m_List[j].first);
      merged.last = std::max(merged.last, m_List[j].last);
      ++j;
    }
    m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i), m_List.begin() + static_cast<std::ptrdiff_t>(j));
    // The length test applies to the merged range, so a short range survives if it joins its
    // neighbours: with m = 5, rows 15 to 17 between regions 10 to 14 and 18 to 22 give one region
    // 10 to 22.
    if (Size(merged) >= m) m_List.insert(m_List.begin() + static_cast<std::ptrdiff_t>(i), merged);
    return;
  }
  if (size < m) return;
  if (m_List.empty()) {
    m_List.push_back({first, last});
  } else if (static_cast<int64_t>(last) == static_cast<int64_t>(m_List.front().first) - g - 1) {
    m_List.front().first = first;
  } else {
    m_List.insert(m_List.begin(), {first, last});
  }
}

void CPointsRgnList::RemoveRange(int32_t F, int32_t L, int32_t m) {
  if (m_List.empty() || F > m_List.back().last || L < m_List.front().first) return;
  size_t i = 0;
  while (i < m_List.size() && m_List[i].last < F) ++i;
  while (i < m_List.size() && m_List[i].first <= L) {
    CPointsRgn& r = m_List[i];
    // A range strictly inside a region splits it: taking 13 to 15 out of 10 to 20 leaves 10 to 12
    // and 16 to 20. The region is changed before the insert, since inserting can invalidate the
    // reference r.
    if (r.first < F && r.last > L) {
      CPointsRgn before{r.first, F - 1};
      r.first = L + 1;
      if (Size(before) >= m) m_List.insert(m_List.begin() + static_cast<std::ptrdiff_t>(i), before);
      return;
    }
    if (r.first < F && r.last == L) {
      r.last = F - 1;
      if (Size(r) < m) m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    // The range cuts off the end of this region and goes on into later ones. After an erase the
    // next region already sits at i, so i advances only when the region stays.
    if (r.first < F) {
      r.last = F - 1;
      if (Size(r) < m) m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i));
      else ++i;
      continue;
    }
    if (r.last > L) {
      r.first = L + 1;
      if (Size(r) < m) m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    // The range covers this region completely, so it goes whatever its length, and i then names
    // the next one.
    m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void CPointsRgnList::Serialize(CFile& f, bool storing) {
  if (storing) {
    FFWrite32(f, static_cast<int32_t>(m_List.size()));
    for (const CPointsRgn& r : m_List) {
      FFWrite32(f, r.first);
      FFWrite32(f, r.last);
    }
    return;
  }
  // The regions come back in the order they were written, and the searches above depend on that
  // order being ascending.
  m_List.clear();
  const int32_t n = FFRead32(f);
  for (int32_t i = 0; i < n; ++i) {
    CPointsRgn r;
    r.first = FFRead32(f);
    r.last = FFRead32(f);
    m_List.push_back(r);
  }
}

// ------------------------------------------------------------ row store

CRowStor::CRowStor() {
  m_Path = MakeTempFileName("RWS");
  if (m_Path.IsEmpty()) AfxThrowFileException(CFileException::genericException);
  CFileException e;
  if (!Open(m_Path, CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary, &e))
    AfxThrowFileException(e.m_cause, e.m_lOsError, m_Path);
}

CRowStor::~CRowStor() {
  // The file is closed before its name is removed.
  Abort();
  if (!m_Path.IsEmpty()) unlink(m_Path);
}

size_t CRowStor::LowerBound(int32_t key) const {
  // Binary search for the first node whose key is not below the given one, or the size of the
  // index if there is none. It needs the ascending order that Write keeps by inserting at this
  // place.
  size_t lo = 0, hi = m_Index.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (m_Index[mid].key < key) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

int32_t CRowStor::Write(int32_t key, const char* text, uint32_t length) {
  // Text is appended even when the key exists already, and just the node is moved to the new
  // place. The old bytes stay in the file, so an index saved earlier by SerializeIndex still finds
  // the old text.
  const int64_t at = static_cast<int64_t>(Seek(0, CFile::end));
  if (length) CFile::Write(text, length);
  size_t i = LowerBound(key);
  if (i < m_Index.size() && m_Index[i].key == key) {
    m_Index[i].length = length;
    m_Index[i].position = at;
  } else {
    m_Index.insert(m_Index.begin() + static_cast<std::ptrdiff_t>(i), CNode{key, length, at});
  }
  // The result counts from 1, as Read expects its index.
  return static_cast<int32_t>(i + 1);
}

void CRowStor::Read(int32_t index, std::vector<char>* buffer) {
  if (index < 1 || static_cast<size_t>(index) > m_Index.size()) AfxThrowInvalidArgException();
  const CNode& n = m_Index[static_cast<size_t>(index - 1)];
  Seek(n.position, CFile::begin);
  buffer->resize(n.length);
  const UINT got = n.length ? CFile::Read(buffer->data(), n.length) : 0;
  // A file that ends early gives a shorter buffer and no exception.
  buffer->resize(got);
}

int32_t CRowStor::Find(int32_t key) const {
  size_t i = LowerBound(key);
  // Unlike the result of Write, this index counts from 0, so add 1 before passing it to Read.
  return i < m_Index.size() && m_Index[i].key == key ? static_cast<int32_t>(i) : -1;
}

void CRowStor::RemoveKeys(int32_t first, int32_t last) {
  if (last < first) return;
  auto b = m_Index.begin() + static_cast<std::ptrdiff_t>(LowerBound(first));
  auto e = b;
  while (e != m_Index.end() && e->key <= last) ++e;
  // Only the index entries go; the texts stay in the file until Truncate.
  m_Index.erase(b, e);
}

void CRowStor::Truncate() {
  // This drops the texts themselves, so an index saved before no longer matches the file.
  SetLength(0);
  m_Index.clear();
}

void CRowStor::SerializeIndex(CFile& f, bool storing) {
  if (storing) {
    FFWrite32(f, static_cast<int32_t>(m_Index.size()));
    for (const CNode& n : m_Index) {
      FFWrite32(f, n.key);
      FFWrite32(f, static_cast<int32_t>(n.length));
      FFWrite64(f, n.position);
    }
    return;
  }
  // All bytes are read before m_Index is touched. If the stream is too short, its position is put
  // back and the present index stays as it is.
  const ULONGLONG at = f.GetPosition();
  uint8_t head[4];
  if (f.Read(head, 4) != 4) {
    f.Seek(static_cast<LONGLONG>(at), CFile::begin);
    return;
  }
  const uint32_t n = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
  std::vector<uint8_t> bytes(static_cast<size_t>(n) * 16);
  if (f.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) {
    f.Seek(static_cast<LONGLONG>(at), CFile::begin);
    return;
  }
  auto word = [&](size_t o) {
    return static_cast<uint32_t>(bytes[o] | bytes[o + 1] << 8 | bytes[o + 2] << 16 |
                                 static_cast<uint32_t>(bytes[o + 3]) << 24);
  };
  m_Index.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t o = static_cast<size_t>(i) * 16;
    m_Index[i].key = static_cast<int32_t>(word(o));
    m_Index[i].length = word(o + 4);
    // The low half of the position comes first, matching the byte order of FFWrite64.
    m_Index[i].position = static_cast<int64_t>(word(o + 8) | static_cast<uint64_t>(word(o + 12)) << 32);
  }
}

// ------------------------------------------------------------ undo

CUndoManager::~CUndoManager() {
  Drop(m_Undo);
  Drop(m_Redo);
}

void CUndoManager::Drop(Stack& s) {
  // Resets the stack completely, so Init can use it again and a second call does nothing.
  if (s.open) s.file.Abort();
  if (!s.path.IsEmpty()) unlink(s.path);
  s.path.Empty();
  s.open = false;
  s.top = 0;
}

void CUndoManager::Init(StateCallback callback, void* user) {
  for (Stack* s : {&m_Undo, &m_Redo}) {
    Drop(*s);
    s->path = MakeTempFileName("UND");
    // A stack whose temporary file cannot be made stays closed. Init reports nothing; Push and Pop
    // then return 0.
    s->open = !s->path.IsEmpty() &&
              s->file.Open(s->path, CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
  }
  m_pCallback = callback;
  m_pUser = user;
}

// A record is the callback's data followed by a trailer of 12 bytes, the kind and the data length,
// so that it can be found from its end. With 100 bytes of data on an empty stack the trailer
// starts at 100 and top becomes 112.
int CUndoManager::Push(Stack& s, int kind) {
  if (!s.open || !m_pCallback) return 0;
  s.file.Seek(s.top, CFile::begin);
  // The third argument is 1 for saving and 0 for restoring. If saving fails, top has not moved, so
  // the next record overwrites the partial data.
  if (!m_pCallback(kind, s.file, 1, m_pUser)) return 0;
  // The length is taken from the file position, so the callback must leave the file at the end of
  // what it wrote.
  const int64_t length = static_cast<int64_t>(s.file.GetPosition()) - s.top;
  FFWrite32(s.file, kind);
  FFWrite64(s.file, length);
  s.top = static_cast<int64_t>(s.file.GetPosition());
  return 1;
}

int CUndoManager::TopKind(Stack& s) {
  // Needs a stack that is not empty; Move checks this before it calls.
  s.file.Seek(s.top - 12, CFile::begin);
  return FFRead32(s.file);
}

int CUndoManager::Pop(Stack& s) {
  if (!s.open || s.top < 12 || !m_pCallback) return 0;
  s.file.Seek(s.top - 12, CFile::begin);
  const int kind = FFRead32(s.file);
  const int64_t length = FFRead64(s.file);
  // Steps back over trailer and data: from top 112 with length 100 the data starts at 0.
  const int64_t start = s.top - 12 - length;
  if (start < 0) return 0;
  s.file.Seek(start, CFile::begin);
  if (!m_pCallback(kind, s.file, 0, m_pUser)) return 0;
  // The record is given up only after the callback has restored it. The file is not shortened, and
  // the next Push writes over the old bytes.
  s.top = start;
  return 1;
}

int CUndoManager::Mark(int kind) {
  // A new action makes the undone ones unreachable, so the redo stack is emptied. The callback
  // saves the state as it stands, so Mark belongs before the change it is to undo.
  if (m_Redo.open) m_Redo.file.SetLength(0);
  m_Redo.top = 0;
  return Push(m_Undo, kind);
}

int CUndoManager::Move(Stack& from, Stack& to) {
  if (from.top <= 0 || !from.open) return 0;
  const int kind = TopKind(from);
  // The present state goes to the other stack under the same kind before Pop replaces it; in the
  // reverse order the step could not be taken back.
  if (!Push(to, kind)) return 0;
  return Pop(from);
}
