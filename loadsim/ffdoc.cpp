// The flat-file document and its reading driver.
#include "loadsim/ffdoc.h"

#include <string.h>

#include <algorithm>

using loader::CRowField;
using loader::CRowImage;

namespace {
// The messages passed to FFFatal: a row longer than its buffer or kMaxRow, a reloaded region that
// no longer matches its record, a pool without an image, and a move back to the previous row that
// failed.
const char kTooLong[] = "Row is too long to fit the buffer\n\n Press OK to stop the application";
const char kCorrupt[] = "Unrecoverable programm data corruption\n\n   Press OK to stop the application  ";
const char kNoImage[] = "CFFDriver::NewRecImage() critical error\n\n    Press OK to stop the application   ";
const char kNoReturn[] = "CFFDriver::SetRowPtr() critical error\n\n  Press OK to stop the application  ";
constexpr int32_t kMaxAbsolute = 0x7fffffff;

// Row sums are formed in 64 bits and clamped here, so asking for row 0x7fffffff to reach the end
// of the data cannot wrap to a negative number.
int32_t Cap(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, kMaxAbsolute)); }
}  // namespace

// ------------------------------------------------------------ image pool

CBufImagePool::~CBufImagePool() { FreeStorage(); }

// Only records the field count that sizes later images; memory is taken one image at a time in
// TakeFromStorage. Earlier images are freed first, so pointers to them must no longer be in use.
bool CBufImagePool::Allocate(int32_t fields, int32_t) {
  FreeStorage();
  m_nFields = fields;
  m_nRows = 1;
  return true;
}

void CBufImagePool::FreeStorage() {
  m_Blocks.clear();
  m_pFree = m_pFirst = m_pLast = nullptr;
  // A field count of -1 marks the pool as not set up, and TakeFromStorage then returns null.
  m_nFields = -1;
  m_nRows = 0;
}

// Each image gets its own block of 64-bit words, which gives it 8-byte alignment and zeroed
// memory. Growing m_Blocks moves the owning pointers but not the images, so pointers handed out
// stay valid until FreeStorage. SizeFor has to yield a multiple of 8, since the division drops a
// remainder.
CRowImage* CBufImagePool::TakeFromStorage() {
  if (m_nFields < 0) return nullptr;
  const size_t words = CRowImage::SizeFor(m_nFields) / 8;
  m_Blocks.push_back(std::make_unique<uint64_t[]>(words));
  ++m_nAllocations;
  return reinterpret_cast<CRowImage*>(m_Blocks.back().get());
}

// ------------------------------------------------------------ driver

CFFDriver::~CFFDriver() { Close(); }

// Keeps a raw pointer to the script, so the script must outlive the open driver. No row is read
// here; the first move does that.
bool CFFDriver::Open(CScriptHdr* script, int32_t bufferSize) {
  m_pScript = script;
  m_DataFile = script->DataFileName();
  if (!m_Device.Open(m_DataFile.c_str())) return false;
  m_Buffer.assign(static_cast<size_t>(std::max(bufferSize, 1)), 0);
  m_nFill = 0;
  ForgetAll();
  m_pStore->Truncate();
  m_FieldPool.InitFor(script->FieldCount());
  // At least one field is reserved, so the column pool works for a script without columns too.
  m_ColumnPool.InitFor(std::max(script->ColumnCount(), 1));
  m_Undo.Init(&CFFDriver::UndoCallback, this);
  // Opening drops the progress callback, so one has to be set after this call.
  m_pProgress = nullptr;
  m_pProgressUser = nullptr;
  return true;
}

int CFFDriver::AddDataFile(const char* path, bool undoable) {
  // Kind 3 is the undo kind whose state includes the device, and the mark precedes the change so
  // that the state from before the added file can be kept.
  if (undoable) m_Undo.Mark(3);
  return m_Device.AddFile(path);
}

// Images go back to the pool before the list is cleared, because m_Rows holds plain pointers. The
// regions stay known, so a later move can load the rows again.
void CFFDriver::FreeRows() {
  for (CRowImg& r : m_Rows) m_FieldPool.ReleaseRow(r.image);
  m_Rows.clear();
  m_nCurRow = -1;
}

// Returns to the state before the first read: no regions, no kept rows, and reading resumes at
// position 0. The edit store is not touched here.
void CFFDriver::ForgetAll() {
  FreeRows();
  m_Regions.clear();
  m_Kept.Clear();
  m_nFirstKnown = m_nLastKnown = -1;
  m_nNextPos = 0;
  m_nCurRegion = -1;
}

void CFFDriver::Close() {
  m_Device.Close();
  m_nFill = 0;
  ForgetAll();
  m_Buffer.clear();
  m_Buffer.shrink_to_fit();
}

void CFFDriver::Reset() { ForgetAll(); }

CRowImage* CFFDriver::NewRecImage() {
  CRowImage* r = m_FieldPool.NewRow();
  if (!r) FFFatal(kNoImage);
  return r;
}

CRowImage* CFFDriver::NewColumnImage() {
  CRowImage* r = m_ColumnPool.NewRow();
  if (!r) FFFatal(kNoImage);
  return r;
}

// A row's index counts from the start of its region. With a region that starts at row 200, index 5
// is absolute row 205. The result is -1 while no region or no row is current.
int32_t CFFDriver::CurrentAbsolute() const {
  if (m_nCurRow < 0 || m_nCurRegion < 0) return -1;
  return m_Regions[static_cast<size_t>(m_nCurRegion)].first + m_Rows[static_cast<size_t>(m_nCurRow)].index;
}

int32_t CFFDriver::CurrentVisible() const {
  const int32_t a = CurrentAbsolute();
  return a < 0 ? -1 : m_Kept.AbsoluteToVisible(a);
}

// Cuts one text that holds a single row. Status 1 means the record ran into the end of the text,
// so the row takes all of it; another error ends the row at the line end, or at the end of the
// text if no line end is found; a clean cut ends where the script stopped.
void CFFDriver::CutRow(char* start, char* end, CRowImage* image, FFStatus* status) {
  char* next = m_pScript->CutRecord(start, end, image, status);
  char* stop;
  if (status->code == 1) {
    stop = end;
  } else if (status->code != 0) {
    const char* nl = CScriptHdr::FindLineEnd(start, end);
    stop = nl > end ? end : const_cast<char*>(nl);
  } else {
    stop = next;
  }
  if (stop - start > kMaxRow) FFFatal(kTooLong);
  image->pText = start;
  image->pReadText = start;
  image->nLength = static_cast<int32_t>(stop - start);
  image->nReadLength = image->nLength;
}

// Cuts the bytes at dest into rows appended to m_Rows. Each range is cut by itself, so no row
// spans two ranges. Numbering goes on from the last row held, which keeps indexes relative to the
// region when a chunk is appended, and starts at 0 after FreeRows. Row texts point into m_Buffer.
void CFFDriver::CutChunk(int64_t dest, const std::vector<FFByteRange>& ranges, Chunk* c) {
  int32_t index = m_Rows.empty() ? 0 : m_Rows.back().index + 1;
  char* const base = m_Buffer.data() + dest;
  for (const FFByteRange& range : ranges) {
    char* p = base + range.first;
    char* const end = base + range.last + 1;
    while (p < end) {
      CRowImg row;
      row.index = index++;
      row.image = NewRecImage();
      char* next = m_pScript->CutRecord(p, end, row.image, &row.status);
      char* stop;
      bool incomplete = false;
      if (row.status.code == 1) {
        stop = end;
        incomplete = true;
      } else if (row.status.code != 0) {
        const char* nl = CScriptHdr::FindLineEnd(p, end);
        if (nl > end) stop = end, incomplete = true;
        else stop = const_cast<char*>(nl);
      } else {
        // A cut that made no progress takes the rest of the range, otherwise the loop would stay
        // at p forever.
        stop = next > p ? next : end;
      }
      if (stop - p > kMaxRow) FFFatal(kTooLong);
      row.image->pText = p;
      row.image->pReadText = p;
      row.image->nLength = static_cast<int32_t>(stop - p);
      row.image->nReadLength = row.image->nLength;
      m_Rows.push_back(row);
      ++c->rows;
      // Overwritten for each row, so after the loop it tells whether the last row was cut short.
      c->incomplete = incomplete;
      p = stop;
    }
  }
}

// Reads at most the room left behind dest. A failed seek or read counts as zero bytes and as end
// of file. The old rows are released only when new bytes arrive without append, so callers must
// rely on m_nCurRegion, not on m_Rows, to know whether the buffer is usable.
CFFDriver::Chunk CFFDriver::ReadChunk(bool append, int64_t dest, int64_t position, int64_t size) {
  Chunk c;
  const int64_t room = static_cast<int64_t>(m_Buffer.size()) - dest;
  int64_t got = 0;
  m_Ranges.clear();
  if (m_Device.Seek(position, 0) >= 0) got = m_Device.Read(m_Buffer.data() + dest, std::min(size, room), &m_Ranges);
  if (got < 0) got = 0;
  c.eof = got == 0 || m_Device.AtEnd();
  m_nFill = dest + got;
  m_aBufferChanged[0] = m_aBufferChanged[1] = 1;
  c.bytes = got;
  if (got > 0) {
    if (!append) FreeRows();
    CutChunk(dest, m_Ranges, &c);
  }
  return c;
}

// Reads a known region again from its recorded position and length. The byte and row counts must
// match the record, because absolute row numbers are derived from it. The current region stays -1
// until that is checked.
void CFFDriver::LoadRegion(size_t r) {
  const CReadRgn reg = m_Regions[r];
  m_nCurRegion = -1;
  const Chunk c = ReadChunk(false, 0, reg.position, reg.length);
  if (c.bytes != reg.length || c.rows != reg.last - reg.first + 1) FFFatal(kCorrupt);
  m_nCurRegion = static_cast<int32_t>(r);
}

// Moves to an absolute row, reading ahead as far as needed. Returns the target, the last row read
// if the data ends or the progress callback stops earlier, or -1 if there is no row.
int32_t CFFDriver::MoveToRow(int32_t target) {
  if (target < 0) return -1;
  // Known rows are covered by the regions without gaps, so the first region whose last row is not
  // below the target holds it. At most one region is read again.
  if (m_nLastKnown >= 0 && target >= m_nFirstKnown && target <= m_nLastKnown) {
    size_t r = 0;
    while (r < m_Regions.size() && m_Regions[r].last < target) ++r;
    if (r >= m_Regions.size()) return -1;
    if (static_cast<int32_t>(r) != m_nCurRegion) LoadRegion(r);
    const int32_t i = target - m_Regions[r].first;
    m_nCurRow = i < static_cast<int32_t>(m_Rows.size()) ? i : -1;
    return target;
  }
  int32_t next = m_nLastKnown + 1;
  int64_t pos = m_nNextPos;
  // New bytes may follow the old ones only if the buffer holds the last region and has room left.
  // This applies to the first pass; later passes start a new region at the front of the buffer.
  bool append = m_nCurRegion >= 0 && m_nCurRegion + 1 == static_cast<int32_t>(m_Regions.size()) &&
                m_nFill < static_cast<int64_t>(m_Buffer.size());
  const int64_t size = static_cast<int64_t>(m_Buffer.size());
  for (;;) {
    const int64_t dest = append ? m_nFill : 0;
    if (!append) m_nCurRegion = -1;  // the buffer's bytes are about to change
    Chunk c = ReadChunk(append, dest, pos, size);
    // The last row was cut by the end of the buffer, not of the data, so it is taken back and read
    // again from its start. With a 1000-byte buffer and 300-byte rows, three rows are kept,
    // c.bytes becomes 900 and the next read starts 900 bytes on. Its length and address must be
    // taken before the image is released.
    if (c.incomplete && !c.eof) {
      CRowImg last = m_Rows.back();
      c.bytes -= last.image->nLength;
      --c.rows;
      m_nFill = last.image->pText - m_Buffer.data();
      m_FieldPool.ReleaseRow(last.image);
      m_Rows.pop_back();
      if (c.rows == 0) {
        // A partial row that alone fills an empty buffer can never be completed. After an append
        // it may still fit, so the read is repeated with the whole buffer.
        if (!append) FFFatal(kTooLong);
        append = false;
        continue;
      }
    }
    if (c.rows == 0) {
      if (append) {
        append = false;
        if (!c.eof && target >= next) continue;
      }
      break;
    }
    if (append) {
      CReadRgn& reg = m_Regions.back();
      reg.last += c.rows;
      reg.length += c.bytes;
    } else {
      m_Regions.push_back({next, next + c.rows - 1, pos, c.bytes});
    }
    // Rows just read start out as visible. The range needs next before it is advanced below.
    m_Kept.InsertRange(next, next + c.rows - 1, 1, 0);
    m_nCurRegion = static_cast<int32_t>(m_Regions.size()) - 1;
    append = false;
    pos += c.bytes;
    next += c.rows;
    m_nLastKnown = next - 1;
    m_nFirstKnown = 0;
    m_nNextPos = pos;
    // The chunk is already entered in the regions and the kept list, so a stop requested by the
    // callback leaves a consistent state.
    if (m_pProgress && m_pProgress(c.rows, m_pProgressUser)) break;
    if (c.eof || target < next) break;
  }
  if (m_Regions.empty()) {
    m_nCurRow = -1;
    return -1;
  }
  const size_t lastRegion = m_Regions.size() - 1;
  // A last attempt that brought no rows may have spoiled the buffer, so the last region is loaded
  // again before a row in it becomes current.
  if (static_cast<int32_t>(lastRegion) != m_nCurRegion) LoadRegion(lastRegion);
  const CReadRgn& reg = m_Regions[lastRegion];
  const int32_t result = reg.last < target ? reg.last : target;
  m_nFirstKnown = 0;
  m_nLastKnown = reg.last;
  m_nNextPos = reg.position + reg.length;
  m_nCurRow = result - reg.first;
  return result;
}

// Moves to a visible row and returns the visible row reached, which is the last one when n lies
// beyond the end. On failure it goes back to the row that was current and returns -1.
int32_t CFFDriver::SetRowPtr(int32_t n) {
  int32_t a = -1, target;
  if (m_nCurRow >= 0) {
    a = CurrentAbsolute();
    const int32_t v = m_Kept.KeptCount() - 1;
    // Unread rows count as visible, so n is counted on from the last known row. With rows 0 to 99
    // known and 10 deleted, v is 89; visible row 95 is then 6 rows further, absolute row 105.
    if (v == -1) target = Cap(static_cast<int64_t>(m_nLastKnown) + n + 1);
    else if (n > v) target = Cap(static_cast<int64_t>(m_nLastKnown) + (n - v));
    else target = m_Kept.VisibleToAbsolute(n);
  } else {
    target = n;
    if (!m_Kept.IsEmpty() && n <= m_Kept.KeptCount() - 1) target = m_Kept.VisibleToAbsolute(n);
  }
  const int32_t r = MoveToRow(target);
  if (r >= 0) {
    const int32_t v = m_Kept.AbsoluteToVisible(r);
    // The move can end on a deleted row when the data stops short of the target; the last visible
    // row is taken instead.
    if (v >= 0) return v;
    const int32_t last = m_Kept.LastVisibleRow();
    if (last < 0 || MoveToRow(last) != last) return -1;
    return m_Kept.AbsoluteToVisible(last);
  }
  if (a < 0) {
    ForgetAll();
    return -1;
  }
  if (MoveToRow(a) != a) FFFatal(kNoReturn);
  return -1;
}

// Copies the current row into the caller's buffer, moving to row 0 first if there is no position.
// An edited row comes from the store and is cut afresh; otherwise the image that was cut on
// reading is copied and its pointers are moved.
int CFFDriver::GetRowImage(CRowImage* image, char* buffer, int64_t size, FFStatus* status) {
  if (m_nCurRow < 0 && SetRowPtr(0) < 0) return 0;
  const int32_t abs = CurrentAbsolute();
  const int32_t node = m_pStore->Find(abs);
  if (node >= 0) {
    std::vector<char> text;
    m_pStore->Read(node + 1, &text);
    if (static_cast<int64_t>(text.size()) > size) FFFatal(kTooLong);
    memcpy(buffer, text.data(), text.size());
    CutRow(buffer, buffer + text.size(), image, status);
    return 1;
  }
  const CRowImg& row = m_Rows[static_cast<size_t>(m_nCurRow)];
  const CRowImage* src = row.image;
  if (src->nLength > size) FFFatal(kTooLong);
  memcpy(buffer, src->pText, static_cast<size_t>(src->nLength));
  memcpy(static_cast<void*>(image), src, CRowImage::SizeFor(m_pScript->FieldCount()));
  // The copy must not carry the list links of the driver's own image.
  image->pNext = image->pPrev = nullptr;
  image->pText = buffer;
  image->pReadText = buffer;
  const char* from = src->pText;
  CRowField* f = image->Fields();
  // Pointers into the row keep their offset: a field 12 bytes into the row ends up at buffer + 12.
  // The end is included so that an empty field behind the last byte moves too.
  for (int32_t i = 0; i < m_pScript->FieldCount(); ++i)
    if (f[i].pText >= from && f[i].pText <= from + src->nLength) f[i].pText = buffer + (f[i].pText - from);
  *status = row.status;
  return 1;
}

// Stores the new text under the absolute row number, so deleting other rows does not shift it.
// m_Rows keeps the old text; GetRowImage and Find look in the store first.
int CFFDriver::SaveRow(const char* text, int64_t length) {
  if (m_nCurRow < 0 && SetRowPtr(0) < 0) return 0;
  m_Undo.Mark(2);
  const int32_t abs = CurrentAbsolute();
  m_pStore->Write(m_Kept.AbsoluteToVisible(abs) >= 0 ? abs : -1, text, static_cast<uint32_t>(length));
  return 1;
}

// Tests visible rows from absolute row start on, start included, and returns the absolute row of
// the first match or -1. It walks the kept ranges region by region and reads on when the known
// rows run out. After -1 the position is undefined; FindFrom restores it.
int32_t CFFDriver::Find(int32_t start, Predicate predicate, void* arg) {
  if (MoveToRow(start) != start) return -1;
  int32_t a = start;
  CRowImage* spare = nullptr;
  auto done = [&](int32_t result) {
    if (spare) FreeRecImage(spare);
    m_Scratch.clear();
    m_Scratch.shrink_to_fit();
    return result;
  };
  for (;;) {
    const auto& ranges = m_Kept.Ranges();
    size_t k = 0;
    while (k < ranges.size() && ranges[k].last < a) ++k;
    int32_t next;
    if (k < ranges.size()) {
      if (ranges[k].first > a) {
        a = ranges[k].first;
        if (MoveToRow(a) != a) return done(-1);
      }
      const CReadRgn& reg = m_Regions[static_cast<size_t>(m_nCurRegion)];
      // The scan stops at the end of the region or of the kept range, whichever comes first,
      // because m_Rows holds one region only.
      const int32_t stop = std::min(reg.last, ranges[k].last);
      int32_t passed = 0;
      for (; a <= stop; ++a, ++passed) {
        CRowImg& row = m_Rows[static_cast<size_t>(a - reg.first)];
        CRowImage* image = row.image;
        FFStatus status = row.status;
        const int32_t node = m_pStore->Find(a);
        if (node >= 0) {
          std::vector<char> text;
          m_pStore->Read(node + 1, &text);
          if (static_cast<int64_t>(text.size()) > kMaxRow) FFFatal(kTooLong);
          // The scratch buffer and the spare image are set up at the first edited row and given
          // back by done, so a search without edits does not need them.
          if (m_Scratch.empty()) m_Scratch.resize(static_cast<size_t>(kMaxRow));
          memcpy(m_Scratch.data(), text.data(), text.size());
          if (!spare) spare = NewRecImage();
          CutRow(m_Scratch.data(), m_Scratch.data() + text.size(), spare, &status);
          image = spare;
        }
        if (predicate(m_Kept.AbsoluteToVisible(a), image, status, arg)) {
          m_nCurRow = a - reg.first;
          return done(a);
        }
      }
      if (m_pProgress && passed && m_pProgress(passed, m_pProgressUser)) return done(-1);
      if (a <= ranges[k].last) next = a;
      else if (k + 1 < ranges.size()) next = ranges[k + 1].first;
      else next = m_nLastKnown + 1;
    } else {
      next = m_nLastKnown + 1;
    }
    // At the end of the data MoveToRow returns the last row instead of next, which ends the
    // search.
    if (MoveToRow(next) != next) return done(-1);
    a = next;
  }
}

// The current row is tested as well, so a search for the next match must step forward first.
// Without a match the old position is restored.
int32_t CFFDriver::FindFrom(Predicate predicate, void* arg) {
  if (m_nCurRow < 0 && SetRowPtr(0) < 0) return -1;
  const int32_t start = CurrentAbsolute();
  const int32_t found = Find(start, predicate, arg);
  if (found >= 0) return m_Kept.AbsoluteToVisible(found);
  MoveToRow(start);
  return -1;
}

// Deletes visible rows first to last, both included. The rows must be known before they can be
// translated to absolute numbers, hence the read ahead when too few are kept.
int CFFDriver::DeleteRows(int32_t first, int32_t last) {
  int32_t remembered = m_nCurRow >= 0 ? CurrentVisible() : -1;
  if (m_nCurRow < 0 || m_Kept.KeptCount() < last + 1) {
    if (SetRowPtr(last) != last) return 0;
    remembered = last;
  }
  const int32_t F = m_Kept.VisibleToAbsolute(first);
  const int32_t L = m_Kept.VisibleToAbsolute(last);
  if (F < 0 || L < 0) return 0;
  m_Undo.Mark(1);
  m_Kept.RemoveRange(F, L, 1);
  // Edits of the deleted rows are dropped from the store; the mark above comes first so that undo
  // can bring them back.
  m_pStore->RemoveKeys(F, L);
  // The visible position is kept, not the row. With rows 0 to 9 and position 4, deleting 2 to 5
  // leaves 0, 1, 6, 7, 8, 9, and position 4 is then absolute row 8.
  SetRowPtr(std::max(remembered, 0));
  return 1;
}

// Reads the current region again and keeps the position by its index, since LoadRegion replaces
// the row images.
void CFFDriver::Reload() {
  if (m_nCurRegion < 0) return;
  const int32_t row = m_nCurRow;
  LoadRegion(static_cast<size_t>(m_nCurRegion));
  m_nCurRow = row < static_cast<int32_t>(m_Rows.size()) ? row : -1;
}

// Kind 1 covers edits and deletions, 2 edits only, 3 also the device. The order of the parts is
// the file format, the same for storing and loading. Other kinds transfer nothing and still return
// 1.
int CFFDriver::Serialize(int kind, CFile& f, bool storing) {
  if (kind < 1 || kind > 3) return 1;
  m_pStore->SerializeIndex(f, storing);
  if (kind == 1 || kind == 3) m_Kept.Serialize(f, storing);
  if (kind == 3) m_Device.Serialize(f, storing);
  return 1;
}

int CFFDriver::UndoCallback(int kind, CFile& file, int storing, void* user) {
  auto* d = static_cast<CFFDriver*>(user);
  // Behind the state: the last row known then. Rows read since are kept
  // again when a restored list predates them.
  if (storing) {
    FFWrite32(file, d->m_nCurRow >= 0 ? d->CurrentVisible() : -1);
    const int r = d->Serialize(kind, file, true);
    FFWrite32(file, d->m_nLastKnown);
    return r;
  }
  // Reads in the order written above: visible row, state, last known row.
  const int32_t row = FFRead32(file);
  d->Serialize(kind, file, false);
  const int32_t known = FFRead32(file);
  // If the state was stored with row 99 as the last known and 149 is known now, rows 100 to 149
  // are added to the restored list. Kind 2 leaves the list alone and needs no such repair.
  if ((kind == 1 || kind == 3) && d->m_nLastKnown > known) d->m_Kept.InsertRange(known + 1, d->m_nLastKnown, 1, 0);
  const int32_t reached = d->SetRowPtr(row < 0 ? 0 : row);
  // Having no row to move to is a success when the restored list is empty.
  return reached >= 0 || d->m_Kept.IsEmpty();
}

// ------------------------------------------------------------ document

CFFDoc::CFFDoc() : m_pWork(std::make_unique<char[]>(static_cast<size_t>(kWorkSize))) {}

CFFDoc::~CFFDoc() { Close(); }

// The qualified call bypasses virtual dispatch, so it runs the driver's own code even if an
// override leads back here.
int CFFDoc::Serialize(int kind, CFile& f, bool storing) { return m_Driver.CFFDriver::Serialize(kind, f, storing); }

// Returns 0, the parser's error code or kOpenDataFile. On failure the driver is closed before the
// script is destroyed, because it holds a pointer to it. Data without rows is no error: the result
// of the first move is ignored.
int CFFDoc::Open(const char* text, int64_t length, int32_t bufferSize, OdbcImportDescription* description) {
  Close();
  m_pScript = std::make_unique<CScriptHdr>();
  int64_t position = 0;
  const int r = m_pScript->Parse(text, length, &position, description);
  if (r != 0) {
    m_pScript.reset();
    return r;
  }
  m_DataFile = m_pScript->DataFileName();
  if (!m_Driver.Open(m_pScript.get(), bufferSize)) {
    ShowMessage(nullptr, nullptr, MB_OK | MB_ICONERROR, "Data file \"%s\" opening error.", m_DataFile.c_str());
    m_Driver.Close();
    m_pScript.reset();
    return kOpenDataFile;
  }
  // File 0 was opened by the driver itself. The others are added without an undo mark, so undo
  // cannot remove them.
  for (int32_t i = 1; i < m_pScript->DataFileCount(); ++i) {
    const std::string path = m_pScript->DataFile(i);
    if (!m_Driver.AddDataFile(path.c_str(), false)) {
      ShowMessage(nullptr, nullptr, MB_OK | MB_ICONERROR, "Data file \"%s\" opening error.", path.c_str());
      m_Driver.Close();
      m_pScript.reset();
      return kOpenDataFile;
    }
  }
  m_pSpare = m_Driver.NewRecImage();
  m_Settings = m_pScript->Settings();
  SetRowPtr(0);
  return 0;
}

void CFFDoc::Close() {
  if (!m_pScript) return;
  // The spare image belongs to the driver's pool and goes back before the driver is closed.
  if (m_pSpare) m_Driver.FreeRecImage(m_pSpare);
  m_pSpare = nullptr;
  m_Driver.Close();
  m_pScript.reset();
  m_nCurrent = -1;
}

uint32_t CFFDoc::Refresh(const FFSettings& settings) {
  if (!m_pScript) return 0;
  const int32_t row = m_nCurrent;
  const uint32_t changed = m_pScript->ApplySettings(settings);
  // The cut depends on the first two settings: rows are cut again.
  if (changed & 3) {
    // The known rows were cut with the old settings, so the regions are forgotten and reading
    // starts again at row 0, not at the old row.
    m_Driver.Reset();
    if (row >= 0) SetRowPtr(0);
  }
  m_Settings = m_pScript->Settings();
  return changed;
}

void CFFDoc::SetContext() {
  loader::CEFamily* family = loader::GetThreadFamily(*m_pScript);
  if (!family) return;
  // The counter takes a difference and counts from 1. At visible row 4 with a record number of 2
  // the step is 3, which gives 5.
  loader::ScriptRowCounterAdd(family, (m_nCurrent + 1) - family->GetRecNum());
  // The path is kept in a member so that the pointer passed on outlives this call.
  m_CurrentFile = m_Driver.Device().CurrentFilePath();
  family->SetCurFilePath(m_CurrentFile.c_str());
}

int32_t CFFDoc::SetRowPtr(int32_t visible) {
  if (!m_pScript) return -1;
  m_nCurrent = m_Driver.SetRowPtr(visible);
  if (m_nCurrent >= 0) SetContext();
  return m_nCurrent;
}

int32_t CFFDoc::FindNext(CFFDriver::Predicate predicate, void* arg) {
  const int32_t r = m_Driver.FindFrom(predicate, arg);
  if (r >= 0) {
    m_nCurrent = r;
    SetContext();
  }
  return r;
}

bool CFFDoc::CutRow(char* buffer, int64_t length, CRowImage* image, FFStatus* status) {
  m_Driver.CutRow(buffer, buffer + length, image, status);
  return status->code == 0;
}

int CFFDoc::ApplySkipIf(const CRowImage* image, FFStatus* status) {
  if (!(GetRuleFlags() & kOpSkipIf)) return 0;
  return m_pScript->ApplySkipIf(image, status);
}

// The rules change the image's fields in place, so a copy is kept in m_pSpare and put back on
// failure; the caller then sees the fields as they were cut.
int CFFDoc::ApplyFieldRules(CRowImage* image, char* dest, int64_t size, FFStatus* status) {
  const size_t bytes = CRowImage::SizeFor(GetFieldCount());
  memcpy(static_cast<void*>(m_pSpare), image, bytes);
  const int r = m_pScript->ApplyFieldRules(image, dest, size, status);
  if (r) memcpy(static_cast<void*>(image), m_pSpare, bytes);
  return r;
}

// Without convert the raw row is returned. With it, dest receives the row text followed by the
// converted values: an 80-byte row in a 1000-byte dest leaves 920 bytes for values, starting at
// offset 80. If the cut, SKIPIF or a field rule fails, the raw text is returned with the status
// set; the return value 1 means only that there was a row.
int CFFDoc::GetRow(CRowImage* image, char* dest, int64_t size, FFStatus* status, bool convert) {
  if (!m_pScript) return 0;
  if (!convert) return m_Driver.GetRowImage(image, dest, size, status);
  char* work = m_pWork.get();
  if (!m_Driver.GetRowImage(image, work, kWorkSize, status)) return 0;
  if (status->code == 0 && ApplySkipIf(image, status) == 0 &&
      ApplyFieldRules(image, dest + image->nLength, size - image->nLength, status) == 0) {
    // The untouched fields still point into the work buffer: the row's
    // text goes in front of the converted values in dest.
    memcpy(dest, work, static_cast<size_t>(image->nLength));
    CRowField* f = image->Fields();
    // Converted fields already point into dest and fall outside this test.
    for (int32_t i = 0; i < GetFieldCount(); ++i)
      if (f[i].pText >= work && f[i].pText <= work + image->nLength) f[i].pText = dest + (f[i].pText - work);
    image->pText = dest;
    image->pReadText = dest;
    return 1;
  }
  if (image->nLength > size) FFFatal(kTooLong);
  memcpy(dest, work, static_cast<size_t>(image->nLength));
  const int64_t shift = dest - work;
  image->pText = dest;
    image->pReadText = dest;
  // For other failures the field pointers are not moved, so only the row text of the image may be
  // used.
  if (status->code & (4 | 64)) {
    CRowField* f = image->Fields();
    for (int32_t i = 0; i < GetFieldCount(); ++i)
      if (f[i].pText >= work && f[i].pText <= work + image->nLength) f[i].pText += shift;
  }
  return 1;
}

// Leaves the converted text in m_Converted, where the next call overwrites it. For a field "007"
// converted to "7" the lengths 1 and 3 differ, so *differs is 1. The bytes are compared only when
// the lengths match, and a failed conversion sets it to 0.
int CFFDoc::EvaluateField(int32_t i, const CRowImage* image, FFStatus* status, int32_t* differs) {
  const int r = m_pScript->ConvertField(i, image, &m_Converted, status);
  if (differs) {
    const CRowField& f = image->Fields()[i];
    *differs = r == 0 && (static_cast<int32_t>(m_Converted.size()) != f.nLength ||
                          (f.pText && memcmp(m_Converted.data(), f.pText, m_Converted.size()) != 0));
  }
  return r;
}

// Checks the fields that have a PICTURE rule and stops at the first failure, whose status is kept.
// The converted texts are not collected.
int CFFDoc::EvaluateAllFields(const CRowImage* image, FFStatus* status) {
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    if (!(m_pScript->Field(i)->nRuleFlags & loader::kRulePicture)) continue;
    const int r = EvaluateField(i, image, status, nullptr);
    if (r) return r;
  }
  return 0;
}

// Returns 0, the error of the rebuild, or 2 when the driver has no row to save to. It builds the
// row in m_pWork, the buffer a converting GetRow uses as well.
int CFFDoc::SaveRebuiltRow(const CRowImage* image, FFStatus* status) {
  int64_t length = 0;
  const int r = m_pScript->RebuildRow(image, m_pWork.get(), kWorkSize, &length, status);
  if (r) return r;
  return m_Driver.SaveRow(m_pWork.get(), length) ? 0 : 2;
}

int CFFDoc::Undo() {
  const int r = m_Driver.UndoManager().Undo();
  // The undo callback moves the driver directly, past SetRowPtr of the document, so the current
  // row is fetched again.
  m_nCurrent = m_Driver.CurrentVisible();
  return r;
}

int CFFDoc::Redo() {
  const int r = m_Driver.UndoManager().Redo();
  m_nCurrent = m_Driver.CurrentVisible();
  return r;
}
