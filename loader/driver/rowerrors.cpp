// Row descriptors, error lists and text arenas of the row buffer, the
// pending-errors file and the reject file writer.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"

namespace loader {

// ------------------------------------------------------------ text arena
CTextArena::~CTextArena() {
  // The link is read before the free because it lives inside the block being freed.
  for (Block* b = m_pFirst; b;) {
    Block* next = b->next;
    free(b);
    b = next;
  }
}

// Header and payload share one allocation: data is a trailing array, so n bytes follow the two
// cursors and the link. The bytes are not cleared.
CTextArena::Block* CTextArena::NewBlock(size_t n) {
  auto* b = static_cast<Block*>(malloc(offsetof(Block, data) + n));
  if (!b) return nullptr;
  b->next = nullptr;
  b->cursor = b->data;
  b->end = b->data + n;
  return b;
}

// Searches forward from the current block only; room left in blocks already passed stays unused
// until Reset. The result has no alignment guarantee, so it suits text, not objects.
char* CTextArena::Alloc(size_t n) {
  if (!m_pFirst) {
    m_pFirst = m_pCurrent = NewBlock(m_nFirst);
    if (!m_pFirst) return nullptr;
  }
  Block* b = m_pCurrent;
  while (static_cast<size_t>(b->end - b->cursor) < n) {
    if (b->next) {
      b = b->next;
      continue;
    }
    // A request above the growth size gets half as much again. With growth 256, a request for 301
    // makes a block of 452 bytes, one for 200 a block of 256.
    size_t size = n > m_nGrowth ? n + (n + 1) / 2 : m_nGrowth;
    Block* added = NewBlock(size);
    if (!added) return nullptr;
    b->next = added;
    b = added;
  }
  m_pCurrent = b;
  // The mark is set before the cursor moves, so ReleaseLast can undo exactly this allocation. An
  // Alloc that fails leaves the older mark in place.
  m_pMarkBlock = b;
  m_pMarkCursor = b->cursor;
  char* p = b->cursor;
  b->cursor += n;
  return p;
}

// Undo is one level deep: a second call in a row does nothing, and neither does a call after
// Reset.
void CTextArena::ReleaseLast() {
  if (!m_pMarkBlock) return;
  m_pMarkBlock->cursor = m_pMarkCursor;
  m_pMarkBlock = nullptr;
}

// Blocks are kept for reuse, so texts handed out earlier get overwritten by later Allocs.
void CTextArena::Reset() {
  for (Block* b = m_pFirst; b; b = b->next) b->cursor = b->data;
  m_pCurrent = m_pFirst;
  m_pMarkBlock = nullptr;
}

size_t CTextArena::BlockCount() const {
  size_t n = 0;
  for (Block* b = m_pFirst; b; b = b->next) ++n;
  return n;
}

// length excludes the NUL and must not be negative. On a failed allocation pair keeps its old
// contents.
const char* CopyRowText(TextPair* pair, CTextArena* arena, const char* text, int32_t length) {
  char* copy = arena->Alloc(static_cast<size_t>(length) + 1);
  if (!copy) return nullptr;
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  pair->text = copy;
  pair->length = length;
  return copy;
}

// ------------------------------------------------------------ row descriptors
bool CTyldBuffer::CRowDescArray::Allocate(int32_t rows) {
  m_Rows.assign(static_cast<size_t>(rows > 0 ? rows : 0), CRowDesc{});
  m_nCount = m_nCursor = 0;
  return true;
}
void CTyldBuffer::CRowDescArray::Free() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<CRowDesc>().swap(m_Rows);
  m_nCount = m_nCursor = 0;
}
CTyldBuffer::CRowDesc* CTyldBuffer::CRowDescArray::Append() {
  // The vector's size is the capacity and m_nCount the part in use. It never grows here, so
  // descriptor pointers hold until Allocate or Free.
  if (static_cast<size_t>(m_nCount) >= m_Rows.size()) return nullptr;
  CRowDesc* d = &m_Rows[static_cast<size_t>(m_nCount++)];
  *d = CRowDesc{};
  return d;
}
CTyldBuffer::CRowDesc* CTyldBuffer::CRowDescArray::First() {
  m_nCursor = 0;
  return Next();
}
CTyldBuffer::CRowDesc* CTyldBuffer::CRowDescArray::Next() {
  if (m_nCursor >= m_nCount) return nullptr;
  return &m_Rows[static_cast<size_t>(m_nCursor++)];
}
CTyldBuffer::CRowDesc* CTyldBuffer::CRowDescArray::NthGood(int32_t n) {
  for (int32_t i = 0; i < m_nCount; ++i) {
    CRowDesc& d = m_Rows[static_cast<size_t>(i)];
    // n counts down on good rows only, since the second test runs only when the first holds. With
    // codes 0, 75, 0 and n = 1 the result is index 2. A row that was merely cut still counts as
    // good, because Code() masks that bit.
    if (d.Code() == 0 && n-- == 0) return &d;
  }
  return nullptr;
}

const CTyldBuffer::RowError* CTyldBuffer::CRowErrorList::Take() {
  if (m_nHead >= m_Errors.size()) return nullptr;
  return &m_Errors[m_nHead++];
}

// ------------------------------------------------------------ pending errors
namespace {

// Shifts fix the byte order whatever the host's: 28 becomes 1C 00 00 00.
void PutU32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
bool GetU32(FILE* f, uint32_t* v) {
  unsigned char b[4];
  if (fread(b, 1, 4, f) != 4) return false;
  *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
       static_cast<uint32_t>(b[3]) << 24;
  return true;
}
bool GetI32(FILE* f, int32_t* v) {
  uint32_t u;
  if (!GetU32(f, &u)) return false;
  *v = static_cast<int32_t>(u);
  return *v >= 0;  // a negative number ends the file
}

}  // namespace

CPendingErrors::~CPendingErrors() {
  // The path is removed only if this object made the file; after a failed Create, m_Path may name
  // somebody else's.
  if (m_pFile) {
    fclose(m_pFile);
    unlink(m_Path.c_str());
  }
}

bool CPendingErrors::Create(const std::string& tempDrive) {
  // Without a semicolon find gives npos and the whole string is the folder. "/tmp;/var" leads to
  // "/tmp/pes00000.tmp".
  std::string folder = tempDrive.substr(0, tempDrive.find(';'));
  if (folder.empty()) folder = ".";
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  for (int32_t i = 0; i < 100000; ++i) {
    char name[16];
    snprintf(name, sizeof name, "pes%05d.tmp", i);
    m_Path = folder + name;
    // Never through a name someone else made: a planted link is passed.
    int fd = open(m_Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      // Only a taken name is worth another number; errors such as a missing folder end the search
      // at once.
      if (errno == EEXIST) continue;
      return false;
    }
    m_pFile = fdopen(fd, "w+b");
    if (!m_pFile) {
      // A failed fdopen does not take over the descriptor, so it is closed here.
      close(fd);
      unlink(m_Path.c_str());
      return false;
    }
    return true;
  }
  return false;
}

void CPendingErrors::Open(const std::string& tempDrive) {
  if (!Create(tempDrive)) {
    fprintf(stderr, "Cannot create pending errors file '%s'.", m_Path.c_str());
    fflush(stderr);
    // _exit runs no destructors or exit handlers and flushes no streams, hence the flush before
    // it.
    _exit(9);
  }
}

void CPendingErrors::Write(const PendingError& e) {
  m_Arena.Reset();
  std::string b;
  uint32_t texts = 0;
  for (int i = 0; i < 3; ++i) texts += static_cast<uint32_t>(e.text[i] ? e.length[i] : 0);
  PutU32(b, texts + 28);
  PutU32(b, static_cast<uint32_t>(e.code));
  PutU32(b, static_cast<uint32_t>(e.row));
  PutU32(b, static_cast<uint32_t>(e.value1));
  PutU32(b, static_cast<uint32_t>(e.value2));
  PutU64(b, static_cast<uint64_t>(e.reserved));
  for (int i = 0; i < 3; ++i) {
    // An absent text is stored as length 0, and Read turns every length 0 back into null, so an
    // empty text also comes back as null.
    uint32_t n = static_cast<uint32_t>(e.text[i] ? e.length[i] : 0);
    PutU32(b, n);
    if (n) b.append(e.text[i], n);
  }
  CCritSectGuard g(m_Lock);
  if (!m_pFile) return;
  // Replay may have moved the position; C streams also need a positioning call when switching from
  // reading to writing.
  fseek(m_pFile, 0, SEEK_END);
  fwrite(b.data(), 1, b.size(), m_pFile);
}

void CPendingErrors::AddRowError(int32_t code, int32_t row) {
  PendingError e;
  e.code = code;
  e.row = row;
  Write(e);
}

void CPendingErrors::AddWidthWarning(int32_t code, int32_t row, int32_t fullLength, const char* column,
                                     int32_t columnLength) {
  PendingError e;
  e.code = code;
  e.row = row;
  e.value1 = fullLength;
  e.value2 = columnLength;
  e.text[0] = column;
  e.length[0] = column ? static_cast<int32_t>(strlen(column)) : 0;
  Write(e);
}

void CPendingErrors::AddReadError(int32_t code, int32_t row, const char* fileName, const char* text) {
  PendingError e;
  e.code = code;
  e.row = row;
  e.text[1] = fileName;
  e.length[1] = fileName ? static_cast<int32_t>(strlen(fileName)) : 0;
  e.text[2] = text;
  e.length[2] = text ? static_cast<int32_t>(strlen(text)) : 0;
  Write(e);
}

// Insertion keeps the ranges sorted by first, in whatever order the readers report them;
// ToRecordNumber's running sum depends on that. Once the array is full, further ranges are
// ignored.
void CPendingErrors::AddRowRange(int32_t first, int32_t count) {
  CCritSectGuard g(m_Lock);
  if (m_nRanges >= static_cast<int32_t>(sizeof m_Ranges / sizeof m_Ranges[0])) return;
  int32_t i = m_nRanges;
  while (i > 0 && m_Ranges[i - 1].first > first) {
    m_Ranges[i] = m_Ranges[i - 1];
    --i;
  }
  m_Ranges[i] = Range{first, count};
  ++m_nRanges;
}

// Adds up the counts of the ranges before the row's own. With ranges {1, 3} and {1001, 2}, row
// 1002 becomes 1002 - 1001 + 3 = 4. A row in no range comes back unchanged. Read gets here with
// m_Lock already held by First or Next, so the lock must admit its owner again.
int32_t CPendingErrors::ToRecordNumber(int32_t row) {
  CCritSectGuard g(m_Lock);
  int64_t sum = 0;
  for (int32_t i = 0; i < m_nRanges; ++i) {
    const Range& r = m_Ranges[i];
    if (row >= r.first && static_cast<int64_t>(row) < static_cast<int64_t>(r.first) + r.count)
      return static_cast<int32_t>(row - r.first + sum);
    sum += r.count;
  }
  return row;
}

// The caller holds m_Lock and has checked m_pFile. Texts in out point into the arena and last
// until the next Read or Write; after false, out may be partly filled.
bool CPendingErrors::Read(PendingError* out) {
  m_Arena.Reset();
  *out = PendingError{};
  uint32_t word;
  // The leading word is consumed but its value is not used; the fields themselves show where the
  // record ends.
  if (!GetU32(m_pFile, &word)) return false;
  if (!GetI32(m_pFile, &out->code) || !GetI32(m_pFile, &out->row) || !GetI32(m_pFile, &out->value1) ||
      !GetI32(m_pFile, &out->value2))
    return false;
  uint32_t low, high;
  if (!GetU32(m_pFile, &low) || !GetU32(m_pFile, &high)) return false;
  out->reserved = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
  for (int i = 0; i < 3; ++i) {
    int32_t n;
    if (!GetI32(m_pFile, &n)) return false;
    if (n == 0) continue;
    char* t = m_Arena.Alloc(static_cast<size_t>(n) + 1);
    if (!t || fread(t, 1, static_cast<size_t>(n), m_pFile) != static_cast<size_t>(n)) return false;
    t[n] = 0;
    out->text[i] = t;
    out->length[i] = n;
  }
  // Rows are stored as the readers number them and converted only now, so ranges added after the
  // record was written still count.
  out->row = ToRecordNumber(out->row);
  return true;
}

bool CPendingErrors::First(PendingError* out) {
  CCritSectGuard g(m_Lock);
  if (!m_pFile) return false;
  fflush(m_pFile);
  rewind(m_pFile);
  return Read(out);
}

// Continues from the shared file position, so First must come before it, with no Write in between.
bool CPendingErrors::Next(PendingError* out) {
  CCritSectGuard g(m_Lock);
  return m_pFile && Read(out);
}

// ------------------------------------------------------------ reports
void ReportRowError(CDataLoader& l, CPendingErrors* pending, char code, int32_t record) {
  if (pending) {
    pending->AddRowError(code, record);
    return;
  }
  // Going through uint32_t keeps a negative record from being sign-extended to 64 bits.
  const uint64_t r = static_cast<uint32_t>(record);
  switch (code) {
    case '.': l.PrintMessage(true, 80, r); break;
    case '/': l.PrintMessage(true, 81, r); break;
    case '0': l.PrintMessage(true, 82, r); break;
    case '1': l.PrintMessage(true, 83, r); break;
    case '2': l.PrintMessage(true, 84, r); break;
    case 'K': l.PrintMessage(true, 85, r); break;
    case 'X': l.PrintMessage(true, 89, r); break;
    case 'I': l.PrintMessage(true, 73, r); break;
    case '=': l.PrintMessage(true, 86, r, 13, "UNKNOWN ERROR"); break;
    default: break;
  }
}

namespace {

struct RejectReason {
  int32_t code;
  const char* text;
};
// Cutter codes (1 to 32) and loader codes.
constexpr RejectReason kReasons[] = {
    {1, "data misalignment"},          {2, "wrong delimeter"},         {16, "nonprintable symbol"},
    {32, "invalid symbol"},            {89, "date or time value is invalid"},
    {95, "incompatible datatype"},     {97, "integer outside range"},
};

std::string ReasonOf(int32_t code) {
  for (const RejectReason& r : kReasons)
    if (r.code == code) return r.text;
  const char* m = MessageText(code);
  size_t n = strlen(m);
  // The first 13 characters are skipped, so a shorter message gives an empty reason. One of 20
  // characters gives its last 7.
  if (n <= 13) return "";
  std::string t(m + 13, n - 13 < 79 ? n - 13 : 79);
  size_t end = t.find('\n');
  if (end != std::string::npos) t.resize(end);
  return t;
}

}  // namespace

void WriteRejectedRow(CDataLoader& l, int64_t row, const CTyldBuffer::RowError* error, const char* text,
                      int64_t length, const char* dataFile, bool singleReader) {
  std::string marker;
  if (l.m_bMarkBadData && error && error->position >= 0) {
    // The marker line precedes the record, so with position 4 the bar stands above the record's
    // byte at offset 4.
    marker.assign(static_cast<size_t>(error->position), ' ');
    std::string reason = ReasonOf(error->code);
    char tail[160];
    if (singleReader) snprintf(tail, sizeof tail, "|<-(row %ld)%s", static_cast<long>(row), reason.c_str());
    else snprintf(tail, sizeof tail, "|<-%s", reason.c_str());
    marker += tail;
    marker += '\n';
  }
  const bool lineEnd = length > 0 && text[length - 1] == '\n';
  // One byte is added only when the record lacks its line feed: "ab" and "ab\n" both take 3 bytes
  // without a marker. An empty record becomes a lone line feed.
  const size_t total = marker.size() + static_cast<size_t>(length) + (lineEnd ? 0 : 1);
  char fixed[4096];
  std::unique_ptr<char[]> heap;
  char* b = fixed;
  if (total > sizeof fixed - 1) {
    heap.reset(new char[total]);
    b = heap.get();
  }
  memcpy(b, marker.data(), marker.size());
  if (length > 0) memcpy(b + marker.size(), text, static_cast<size_t>(length));
  if (!lineEnd) b[total - 1] = '\n';
  // Marker and record go out in a single call, as one piece.
  WriteToNamedFile(l, b, total, dataFile);
}

}  // namespace loader
