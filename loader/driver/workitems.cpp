// The work sources of a multi-threaded read: byte ranges of the data files
// cut at line feeds, or whole files; and the reading of one work item.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"
#include "loader/script/expr.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace loader {

namespace {

// Upper limit on the bytes read back from a range's end in search of a line feed; a smaller buffer
// size lowers it.
constexpr int64_t kTailWindow = 0xFD8000;

// The data files that exist, in list order, as parts of one input.
std::vector<CInputRange::Part> ListParts(const CDataLoader& l, int64_t* total) {
  // Lays the files end to end and gives each its begin in the whole. With sizes 100, missing and
  // 50, the parts are file 0 at 0 and file 2 at 100, and the total is 150. file stays the index
  // into m_Inputs, so gaps in the list do no harm.
  std::vector<CInputRange::Part> parts;
  *total = 0;
  for (size_t i = 0; i < l.m_Inputs.size(); ++i) {
    struct stat st;
    // Pipes and other special files have no size or offsets to divide, so they are left out.
    if (stat(l.m_Inputs[i].name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    CInputRange::Part p;
    p.size = st.st_size;
    p.path = l.m_Inputs[i].name;
    p.file = static_cast<int32_t>(i);
    p.begin = *total;
    *total += st.st_size;
    parts.push_back(std::move(p));
  }
  return parts;
}

// n bytes at offset of the concatenated input by pread: 0, 66 or 70.
int32_t ReadAt(const std::vector<CInputRange::Part>& parts, int64_t offset, char* out, int64_t n) {
  // Crosses file borders when needed. It opens its own descriptors and uses pread, so the loader's
  // input handle keeps its position.
  for (const CInputRange::Part& p : parts) {
    if (n <= 0) break;
    if (offset >= p.begin + p.size) continue;
    int fd = open(p.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 66;
    while (n > 0 && offset < p.begin + p.size) {
      int64_t want = p.begin + p.size - offset < n ? p.begin + p.size - offset : n;
      ssize_t r = pread(fd, out, static_cast<size_t>(want), static_cast<off_t>(offset - p.begin));
      if (r < 0 && errno == EINTR) continue;
      // An end of file here means the file is shorter than when it was listed, which counts as a
      // read error.
      if (r <= 0) {
        close(fd);
        return 70;
      }
      out += r;
      offset += r;
      n -= r;
    }
    close(fd);
  }
  return n > 0 ? 70 : 0;
}

}  // namespace

// ------------------------------------------------------------ ranges
CInputRange::~CInputRange() {
  // A range that was not read to its end still holds an open descriptor.
  for (Part& p : parts)
    if (p.fd >= 0) close(p.fd);
}

// Puts the range at an absolute offset of the joined input and drops what was buffered. The
// statistics are not reset.
int32_t CInputRange::SeekTo(int64_t offset) {
  for (Part& p : parts)
    if (p.fd >= 0) {
      close(p.fd);
      p.fd = -1;
    }
  position = offset;
  part = 0;
  while (part < parts.size() && offset >= parts[part].begin + parts[part].size) ++part;
  cur = end = 0;
  done = false;
  segment = 0;
  segmentOffset = 0;
  // The file is opened by the first read, so one gone by now is reported
  // by the reading thread (66) rather than passed over.
  return 0;
}

// Never reads past the range's end, because the bytes after it belong to the next range. Returns
// the bytes read, fewer at the end, -1 for a read error or -2 when a file cannot be opened.
int64_t CInputRange::Read(char* out, int64_t n) {
  int64_t left = start + length - position;
  if (n > left) n = left;
  int64_t done = 0;
  while (done < n && part < parts.size()) {
    Part& p = parts[part];
    if (p.fd < 0) {
      p.fd = open(p.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (p.fd < 0) return -2;
      // The first file of a range may start in its middle; a later one starts at offset 0.
      if (lseek(p.fd, static_cast<off_t>(position - p.begin), SEEK_SET) < 0) return -1;
    }
    int64_t inPart = p.begin + p.size - position;
    // This part is used up. Its descriptor is closed before moving on, so a range holds one open
    // file at a time.
    if (inPart <= 0) {
      close(p.fd);
      p.fd = -1;
      ++part;
      continue;
    }
    int64_t want = n - done < inPart ? n - done : inPart;
    ssize_t r = read(p.fd, out + done, static_cast<size_t>(want));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) {  // the file got shorter: its part ends here
      close(p.fd);
      p.fd = -1;
      ++part;
      continue;
    }
    done += r;
    position += r;
  }
  bytesRead += done;
  return done;
}

// ------------------------------------------------------------ splitter
int32_t CFileSplitter::Init(CDataLoader& l, int32_t requested, int32_t* items) {
  // Divides the input into ranges that each end on a record border. A result of 0 with *items at 1
  // and no ranges means that dividing is not worthwhile and the input handle was left open.
  Free();
  *items = 1;
  int64_t total = 0;
  std::vector<CInputRange::Part> parts = ListParts(l, &total);
  const int64_t buffer = l.m_nBufferSize > 0 ? l.m_nBufferSize : 1;
  int64_t n = requested > 0 ? requested : 1;
  if (total <= buffer || n == 1) return 0;
  int64_t d = total / n;
  // A range should be worth at least one buffer: 100 bytes for 10 items with a buffer of 30 would
  // give 10 each, so d becomes 30 and n becomes 3.
  if (d < buffer) {
    d = buffer;
    n = total / buffer;
    if (n <= 1) return 0;
  }
  // What the loader consumed through its own handle.
  int64_t start = 0;
  m_nStartFile = 0;
  if (l.m_hInput >= 0 && l.m_nCurrentFile >= 0) {
    const CInputRange::Part* current = nullptr;
    for (const CInputRange::Part& p : parts)
      if (p.file == l.m_nCurrentFile) current = &p;
    if (!current) return 66;
    off_t at = lseek(l.m_hInput, 0, SEEK_CUR);
    if (at < 0) return 70;
    RowReader* reader = dynamic_cast<RowReader*>(l.m_pReader.get());
    // Bytes the reader has buffered but not handed out must be read again. With a file beginning
    // at 1000, the handle at 300 and 50 bytes unread, the ranges start at 1250.
    start = current->begin + at - (reader ? reader->BufferedBytes() : 0);
    m_nStartFile = l.m_nCurrentFile;
  }
  if (start >= total) return 11;
  std::unique_ptr<char[]> window;
  int64_t windowSize = 0;
  int64_t pos = start;
  // pos moves by the length after trimming, so whatever is cut from one range opens the next one.
  for (int64_t i = 0; i < n && pos < total; ++i) {
    int64_t len = d;
    const int64_t remainder = total - pos - d;
    // A rest no larger than the buffer joins this range instead of forming a tiny one, and the
    // last item takes all that is left.
    if (remainder <= buffer || i == n - 1) len = total - pos;
    auto range = std::make_unique<CInputRange>();
    int64_t listed = 0;
    // Every range needs a list of its own because the parts carry descriptors and each range is
    // read by itself. Sizes may have changed since the first listing, so len is limited again.
    range->parts = ListParts(l, &listed);
    if (range->parts.empty()) return 66;
    range->total = listed;
    if (len > listed - pos) len = listed - pos;
    if (len <= 0) return 18;
    if (l.m_nRecordLength > 0) {
      const int64_t r = l.m_nRecordLength;
      // Rounds up to whole records: 1000 bytes with records of 300 become 1200. As pos starts on a
      // record border, the next range does too.
      len = (len + r - 1) / r * r;
      if (len > listed - pos) len = listed - pos;
      if (len <= 0) return 18;
    } else if (pos + len < listed) {
      // Only the range's tail is read, for its last line feed.
      int64_t w = len < kTailWindow ? len : kTailWindow;
      // The window is no larger than the range or the buffer; without a line feed in it the result
      // is 18.
      if (w > buffer) w = buffer;
      if (w > windowSize) {
        window = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(w));
        windowSize = w;
      }
      int32_t rc = ReadAt(range->parts, pos + len - w, window.get(), w);
      m_nProbed += w;
      if (rc == 66) return 66;
      if (rc != 0) return 70;
      const void* lf = memrchr(window.get(), '\n', static_cast<size_t>(w));
      if (!lf) return 18;
      // Ends the range just after the line feed. With len 1000, a window of 200 and the line feed
      // at index 149, 50 bytes are given back and len becomes 950.
      len -= w - (static_cast<const char*>(lf) - window.get() + 1);
    }
    range->start = pos;
    range->length = len;
    // One segment for each file the range touches, so that rows can be counted per file. Range 80
    // to 120 over files of 100 and 50 bytes gives 20 bytes from offset 80 and 20 from offset 0.
    for (const CInputRange::Part& p : range->parts) {
      int64_t from = pos > p.begin ? pos : p.begin;
      int64_t to = pos + len < p.begin + p.size ? pos + len : p.begin + p.size;
      if (to <= from) continue;
      CInputRange::Segment s;
      s.file = p.file;
      s.start = from - p.begin;
      s.length = to - from;
      range->segments.push_back(s);
    }
    if (range->segments.empty()) return 66;
    range->bufferSize = buffer;  // the read buffer is made by the reading thread
    pos += len;
    m_Ranges.push_back(std::move(range));
  }
  *items = static_cast<int32_t>(m_Ranges.size());
  // Gives every range its own block of record numbers within 31 bits, as the rows in earlier
  // ranges are not known yet. Four ranges start 536870911 apart.
  m_nSpacing = static_cast<int32_t>(0x7FFFFFFF / m_Ranges.size());
  m_nNext = 0;
  // The ranges open the files themselves. The reader's buffer is dropped because its unread bytes
  // are part of the first range and would otherwise be loaded twice.
  if (l.m_hInput > 0) {
    m_nSavedOffset = lseek(l.m_hInput, 0, SEEK_CUR);
    close(l.m_hInput);
    l.m_hInput = -1;
    if (RowReader* reader = dynamic_cast<RowReader*>(l.m_pReader.get())) reader->DropBuffer();
  }
  return 0;
}

// Called by the reading threads: the lock hands out each range once, and null means none are left.
// base is the number before the range's first record.
CInputRange* CFileSplitter::Next(int32_t* base) {
  CCritSectGuard g(m_Lock);
  if (m_nNext >= static_cast<int32_t>(m_Ranges.size())) return nullptr;
  const int32_t i = m_nNext++;
  CInputRange* r = m_Ranges[static_cast<size_t>(i)].get();
  if (r->SeekTo(r->start) != 0) return nullptr;
  *base = i * m_nSpacing;
  return r;
}

// Run it once the reading threads are done, since it reads their counters without a lock. Without
// ranges it changes nothing.
void CFileSplitter::Finish(CDataLoader& l) {
  if (m_Ranges.empty()) return;
  // One file can be spread over several ranges, so its counts are summed first.
  std::vector<ReadStatistics> perFile(l.m_Inputs.size());
  for (const auto& r : m_Ranges) {
    for (const CInputRange::Segment& s : r->segments) {
      ReadStatistics& f = perFile[static_cast<size_t>(s.file)];
      f.rowsRead += s.stats.rowsRead;
      f.rejected += s.stats.rejected;
      f.skipIf += s.stats.skipIf;
      f.picture += s.stats.picture;
    }
    l.m_nRowsRead += r->totals.rowsRead;
    l.m_nSkipIfTotal += r->totals.skipIf;
    l.m_nPictureTotal += r->totals.picture;
  }
  int32_t last = m_nStartFile;
  for (size_t i = static_cast<size_t>(m_nStartFile); i < l.m_Inputs.size(); ++i) {
    InputFile& f = l.m_Inputs[i];
    // The start file keeps the rows counted before the split; later files continue from the one
    // before. If file 0 ends at row 100 and file 1 gave 50 rows, file 1 gets 101 to 150. A file
    // without rows ends one below its first row.
    if (static_cast<int32_t>(i) > m_nStartFile) {
      const int64_t before = l.m_Inputs[i - 1].nLastRow;
      f.nFirstRow = before + 1;
      f.nLastRow = before;
    }
    f.nLastRow += perFile[i].rowsRead;
    f.nRejected += perFile[i].rejected;
    f.nSkipIf += perFile[i].skipIf;
    f.nPicture += perFile[i].picture;
    if (perFile[i].rowsRead > 0) last = static_cast<int32_t>(i);
  }
  l.m_nCurrentFile = last;
  if (last >= 0 && static_cast<size_t>(last) < l.m_Inputs.size()) l.m_CurrentInput = l.m_Inputs[static_cast<size_t>(last)].name;
}

// Destroying the ranges also closes the files they hold open.
void CFileSplitter::Free() {
  m_Ranges.clear();
  m_nNext = 0;
  m_nSpacing = 0;
}

// ------------------------------------------------------------ whole files
CWholeFileSource::~CWholeFileSource() {
  for (auto& e : m_Entries) {
    if (e->fd >= 0) close(e->fd);
    if (e->isPipe) ClosePipe(&e->pipe);
  }
}

// Makes an entry for every input without opening it; a missing file shows up as 66 when it is
// read.
int32_t CWholeFileSource::Init(CDataLoader& l, int32_t requested, int32_t* items) {
  m_Entries.clear();
  const size_t buffer = static_cast<size_t>(l.m_nBufferSize > 0 ? l.m_nBufferSize : 1);
  for (size_t i = 0; i < l.m_Inputs.size(); ++i) {
    auto e = std::make_unique<Entry>();
    e->file = static_cast<int32_t>(i);
    e->isPipe = l.m_bInputPipe;
    e->bufferSize = static_cast<int64_t>(buffer);
    m_Entries.push_back(std::move(e));
  }
  if (m_Entries.empty()) return 66;
  const int32_t n = static_cast<int32_t>(m_Entries.size());
  *items = requested > 0 && requested < n ? requested : n;
  // Divided by the number of files, not by *items: with 5 files and 2 requested, *items is 2 but
  // Next still hands out all 5, each with its own block of numbers.
  m_nSpacing = 0x7FFFFFFF / n;
  m_nNext = 0;
  return 0;
}

CWholeFileSource::Entry* CWholeFileSource::Next(int32_t* base) {
  CCritSectGuard g(m_Lock);
  if (m_nNext >= static_cast<int32_t>(m_Entries.size())) return nullptr;
  const int32_t i = m_nNext++;
  *base = i * m_nSpacing;
  return m_Entries[static_cast<size_t>(i)].get();
}

// Row numbers follow the list order, whichever thread finished first: files of 10 and 5 rows get 1
// to 10 and 11 to 15.
void CWholeFileSource::Finish(CDataLoader& l) {
  int64_t sum = 0;
  for (auto& e : m_Entries) {
    InputFile& f = l.m_Inputs[static_cast<size_t>(e->file)];
    f.nFirstRow = sum + 1;
    f.nLastRow = sum + e->stats.rowsRead;
    f.nRejected += e->stats.rejected;
    f.nSkipIf += e->stats.skipIf;
    f.nPicture += e->stats.picture;
    sum += e->stats.rowsRead;
    l.m_nRowsRead += e->stats.rowsRead;
    l.m_nSkipIfTotal += e->stats.skipIf;
    l.m_nPictureTotal += e->stats.picture;
  }
}

// ------------------------------------------------------------ work items
void CTyldBuffer::CIORowMan::Start(CEFamily* family, int32_t base) {
  // base comes from the source's Next; with base 0 the first record is number 1.
  if (family) family->SetRecNum(base + 1);
}

// The counters of the file being read: the entry's for a whole file (kind 0), the current
// segment's for a range (kind 1). Past the last segment, the last one is used.
ReadStatistics* CTyldBuffer::CIORowMan::GetFileInfo() {
  if (m_nKind == 0) return &m_pEntry->stats;
  CInputRange& r = *m_pRange;
  if (r.segments.empty()) return &r.totals;
  size_t s = r.segment < r.segments.size() ? r.segment : r.segments.size() - 1;
  return &r.segments[s].stats;
}

// Follows the same choice of segment as GetFileInfo; -1 when the range has no files at all.
int32_t CTyldBuffer::CIORowMan::FileIndex() {
  if (m_nKind == 0) return m_pEntry->file;
  CInputRange& r = *m_pRange;
  if (r.segments.empty()) return r.parts.empty() ? -1 : r.parts.front().file;
  size_t s = r.segment < r.segments.size() ? r.segment : r.segments.size() - 1;
  return r.segments[s].file;
}

// Gives one set of results for ranges, files and pipes: the byte count, -1 for a read error, -2
// when the input cannot be opened. Opening happens on the first read, in the reading thread.
int64_t CTyldBuffer::CIORowMan::ReadBytes(char* out, int64_t n) {
  if (m_nKind == 1) return m_pRange->Read(out, n);
  CWholeFileSource::Entry& e = *m_pEntry;
  if (e.isPipe) {
    if (e.pipe.fd < 0) {
      const std::string& name = m_L.m_Inputs[static_cast<size_t>(e.file)].name;
      if (ConnectToPipe(&e.pipe, name.c_str(), &m_L.m_RunFlags) != 0) return -2;
    }
    return ReadPipe(&e.pipe, out, n);
  }
  if (e.fd < 0) {
    e.fd = open(m_L.m_Inputs[static_cast<size_t>(e.file)].name.c_str(), O_RDONLY | O_CLOEXEC);
    if (e.fd < 0) return -2;
  }
  // Loops until n bytes are there, so a smaller count means the end of the file; Refill depends on
  // that.
  int64_t done = 0;
  while (done < n) {
    ssize_t r = read(e.fd, out + done, static_cast<size_t>(n - done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += r;
  }
  return done;
}

// Keeps the unread bytes and fills the space after them. Returns 0, 66 or 70. The move makes
// earlier pointers into the buffer stale.
int32_t CTyldBuffer::CIORowMan::Refill(int64_t* read) {
  std::vector<char>& b = Buffer();
  if (b.empty()) b.resize(static_cast<size_t>(m_nKind == 1 ? m_pRange->bufferSize : m_pEntry->bufferSize));
  int64_t& cur = Cur();
  int64_t& end = End();
  const int64_t tail = end - cur;
  if (tail > 0 && cur > 0) memmove(b.data(), b.data() + cur, static_cast<size_t>(tail));
  cur = 0;
  end = tail > 0 ? tail : 0;
  *read = 0;
  // At the end of the input the result is 0 with *read 0, which the caller tells from an error. A
  // buffer already full of unread bytes gives *read 0 as well.
  if (Done()) return 0;
  int64_t n = ReadBytes(b.data() + end, static_cast<int64_t>(b.size()) - end);
  if (n == -2) return 66;
  if (n < 0) {
    printf("\nI/O error #%d\n", errno);
    return 70;
  }
  if (n < static_cast<int64_t>(b.size()) - end) Done() = true;
  end += n;
  *read = n;
  return 0;
}

// Moves the range's segment along with the bytes used. After 25 bytes of two 20-byte segments, the
// second is current at offset 5; the last segment is never left.
void CTyldBuffer::CIORowMan::Consumed(int64_t bytes) {
  if (m_nKind != 1) return;
  CInputRange& r = *m_pRange;
  r.segmentOffset += bytes;
  while (r.segment + 1 < r.segments.size() && r.segmentOffset >= r.segments[r.segment].length) {
    r.segmentOffset -= r.segments[r.segment].length;
    ++r.segment;
  }
}

// Reads one record and its fields: 0 or 64 with a row, 15, 37 or 76 for a refused record, 11 at
// the end, 18, 66 or 70 when reading cannot go on. *record points into the buffer and holds until
// the next refill.
int32_t CTyldBuffer::CIORowMan::ReadRow(CSyntBlock& script, CCutScratch& scratch, CEFamily* family, CRowImage* row,
                                        CutStatus* cut, const char** record, int64_t* recordLength) {
  bool incomplete = false;
  for (;;) {
    std::vector<char>& b = Buffer();
    if (Cur() >= End()) {
      int64_t n = 0;
      int32_t rc = Refill(&n);
      if (rc != 0) return rc;
      if (n == 0) return 11;
    }
    char* begin = b.data() + Cur();
    char* stop = b.data() + End();
    *cut = CutStatus{};
    char* next = script.CutRowFields(begin, stop, row, cut, scratch);
    const int64_t skippedBytes = row->nSkippedBytes;
    if (cut->nCode == kCutIncomplete) {
      // The buffer was already refilled for this record, so it is too long for the buffer or cut
      // off.
      if (incomplete) return 18;
      incomplete = true;
      // Separates a record that has begun from mere empty lines: at the end of the input the first
      // gives 18, the second 11.
      const bool pending = begin + skippedBytes < stop;
      if (!pending) {  // only empty lines were left
        // The skipped bytes still count toward the segment, or later rows would be charged to the
        // wrong file.
        Consumed(End() - Cur());
        Cur() = End();
      }
      int64_t n = 0;
      int32_t rc = Refill(&n);
      if (rc != 0) return rc;
      if (n == 0) return pending ? 18 : 11;
      continue;
    }
    int32_t code;
    switch (cut->nCode) {
      case kCutOk:
      case kCutTooWide: code = 0; break;
      case 64: code = 64; break;
      case 16: code = 37; break;
      case kCutInvalidChar:
      case kCutCsvInvalidChar: code = 76; break;
      default: code = 15; break;
    }
    int64_t recordStart = Cur() + skippedBytes;
    int64_t recordEnd = next - b.data();
    // The cutter did not get past the refused record, so its line end is searched for; otherwise
    // the next call would meet the same record again.
    if (code != 0 && code != 64 && next <= begin + skippedBytes) {
      // The rest of the line is passed, refilling once.
      const char* lf = CSyntBlock::FindLineEnd(b.data() + recordStart, stop);
      if (lf > stop) {
        // Makes the refill keep the record from its first byte, which then lies at index 0 of the
        // buffer.
        Cur() = recordStart;
        int64_t n = 0;
        int32_t rc = Refill(&n);
        if (rc != 0) return rc;
        recordStart = 0;
        lf = CSyntBlock::FindLineEnd(b.data(), b.data() + End());
        if (lf > b.data() + End()) return 18;
      }
      recordEnd = lf - b.data();
    }
    // Must be fetched before Consumed, which may already move to the next file's segment. file is
    // taken here for the same reason.
    ReadStatistics* stats = GetFileInfo();  // of the file the record starts in
    const int32_t file = m_nKind == 1 ? m_pRange->segments[m_pRange->segment].file : m_pEntry->file;
    Consumed(recordEnd - Cur());
    Cur() = recordEnd;
    *record = b.data() + recordStart;
    *recordLength = recordEnd - recordStart;
    // Refused records count as read too. Segment counters feed the per-file figures and totals the
    // run's, so a range needs both.
    stats->rowsRead += 1;
    if (m_nKind == 1) m_pRange->totals.rowsRead += 1;
    if (family) {
      family->SetCurFilePath(m_L.m_Inputs[static_cast<size_t>(file)].name.c_str());
      // Records the cutter skipped before this one are added as well, which keeps the record
      // number in step with the input.
      ScriptRowCounterAdd(family, row->nSkippedRecords + 1);
    }
    return code;
  }
}

}  // namespace loader
