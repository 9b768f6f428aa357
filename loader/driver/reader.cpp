// The single-threaded reader: records cut one at a time out of the loader's
// input buffer, across the data files, with the script's row filters.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/script/expr.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace loader {

// Supplies the loader with one record at a time, cut out of a single input buffer that is filled
// from a file descriptor, a pipe or ODBC. ReadNextRow drives it: it refills the buffer when the
// unread part holds no whole record, lets the script cut the fields, and opens the next data file
// when one runs dry. ReadAcceptedRow adds the row filters on top. PrepareRowReading has to run
// first, because it sets up the script, the row image and the counters. Positions are offsets into
// the buffer, so a refill or DropBuffer ends the life of the record read before.
int64_t ReadInput(CDataLoader& l, char* buffer, int64_t n) {
  if (l.m_op_code == A_ODBCIMPORT) {
    int32_t size = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
    return CallTYLDODBC_ImportBuffer(buffer, size, size);
  }
  if (l.m_bInputPipe) return ReadPipe(&l.m_Pipe, buffer, n);
  int64_t done = 0;
  while (done < n) {
    ssize_t r = read(l.m_hInput, buffer + done, static_cast<size_t>(n - done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += r;
  }
  return done;
}

int32_t TyldOdbcImportInit(CDataLoader& l, int32_t bufferSize) {
  return CallTYLDODBC_ImportInit(bufferSize, l.m_NullIndicator.c_str(), static_cast<int32_t>(l.m_NullIndicator.size()));
}
void TyldOdbcImportDone() { CallTYLDODBC_ImportDone(); }
void TyldOdbcDisconnect() { CallTYLDODBC_Disconnect(); }

RowReader::RowReader(CDataLoader& l) : m_L(l) {}
RowReader::~RowReader() = default;

// Repeated calls for the same script return at once and keep the buffer positions, so rows already
// read ahead are not lost. Another script pointer sets everything up anew and starts the record
// counter at 1.
int32_t RowReader::PrepareRowReading() {
  if (m_pScratch && m_pScript == m_L.m_pScript.get()) return 0;
  m_pScript = m_L.m_pScript.get();
  if (!m_pScript || !m_L.m_pInputBuffer) return 114;
  m_pFamily = GetThreadFamily(*m_pScript);
  if (!m_pFamily) {
    m_pScript->InitExpressions();
    m_pFamily = GetThreadFamily(*m_pScript);
  }
  m_pScript->FieldCutterInit();
  m_pScratch = m_pScript->NewCutScratch();
  // The added 1 covers the remainder of the division: a size of 100 gives 13 elements.
  m_Image.assign(CRowImage::SizeFor(m_pScript->Record().FieldCount()) / 8 + 1, 0);
  InitRecordCounter(1);
  m_nCur = m_nEnd = m_nRecordStart = m_nRecordEnd = 0;
  return 0;
}

// Moves the unread tail to the front, then fills the room behind it. With m_nCur 900 and m_nEnd
// 1000, the last 100 bytes go to offset 0 and reading resumes at 100. *read counts new bytes only,
// so 0 means that nothing was added, even if a tail remains.
int32_t RowReader::RefillInputBuffer(int64_t* read) {
  char* b = m_L.m_pInputBuffer;
  const int64_t size = m_L.m_nBufferSize;
  const int64_t tail = m_nEnd - m_nCur;
  if (tail > 0 && m_nCur > 0) memmove(b, b + m_nCur, static_cast<size_t>(tail));
  m_nRecordStart = m_nRecordEnd = m_nCur = 0;
  m_nEnd = tail > 0 ? tail : 0;
  *read = 0;
  ++m_nRefills;
  if (m_bInputDone) return 0;
  const int64_t block = m_L.m_nReadSize > 0 && m_L.m_nReadSize < size ? m_L.m_nReadSize : size;
  // Blocks of the read size; the last one is cut to the room left, so no
  // byte is read past the buffer and nothing is carried over.
  bool once = m_L.m_nFuncCode == 1;
  while (m_nEnd < size) {
    int64_t want = block < size - m_nEnd ? block : size - m_nEnd;
    // In this mode the kept tail counts towards the block: with a block of 1000 and a tail of 300,
    // 700 bytes are asked for.
    if (once && block - tail > 0 && block - tail < want) want = block - tail;
    int64_t n = ReadInput(m_L, b + m_nEnd, want);
    if (n < 0) {
      printf("\nI/O error #%d\n", errno);
      return 70;
    }
    m_nEnd += n;
    *read += n;
    // ReadInput loops until it has what was asked for, so a short count from a file means its end.
    // The flag stops later refills from reading again.
    if (n < want) {
      m_bInputDone = true;
      break;
    }
    if (once) break;
  }
  return 0;
}

void RowReader::DropBuffer() { m_nCur = m_nEnd = m_nRecordStart = m_nRecordEnd = 0; }

// Returns 11 when no further input exists and 66 when the next file does not open; m_CurrentInput
// then names that file. The old descriptor is closed after the new one is open.
int32_t RowReader::NextFile() {
  DropBuffer();
  if (m_L.m_op_code == A_ODBCIMPORT || m_L.m_bInputPipe || m_L.m_bInputStdin) return 11;
  if (m_L.m_RunFlags.load() & kRunPreview) return 11;  // the preview reads the current file only
  size_t next = static_cast<size_t>(m_L.m_nCurrentFile + 1);
  if (next >= m_L.m_Inputs.size()) return 11;
  const std::string& name = m_L.m_Inputs[next].name;
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    m_L.m_CurrentInput = name;
    return 66;
  }
  if (m_L.m_hInput > 0) close(m_L.m_hInput);
  m_L.m_hInput = fd;
  int64_t last = m_L.m_nCurrentFile >= 0 ? m_L.m_Inputs[next - 1].nLastRow : 0;
  m_L.m_nCurrentFile = static_cast<int32_t>(next);
  m_L.m_CurrentInput = name;
  InputFile& f = m_L.m_Inputs[next];
  // Row ranges run on across files: after a file ending at row 100 the next starts at 101. Its
  // last row is set to 100, so a file without rows has an empty range.
  f.nFirstRow = last + 1;
  f.nLastRow = last;
  m_bInputDone = false;
  return 0;
}

// The end of a record the cutter refused: one record length, or behind the
// line end (refilling once). The end of the input ends the last line.
int32_t RowReader::PassOverRecord(int64_t* startAt, int64_t* end) {
  int64_t start = *startAt;
  // Two tries at most: one on the bytes at hand, one after a refill.
  for (int attempt = 0;; ++attempt) {
    char* b = m_L.m_pInputBuffer;
    if (m_L.m_nRecordLength > 0) {
      if (m_nEnd - start >= m_L.m_nRecordLength) {
        *end = start + m_L.m_nRecordLength;
        return 0;
      }
    } else {
      const char* stop = CSyntBlock::FindLineEnd(b + start, b + m_nEnd);
      // A result past m_nEnd means that no line end was found.
      if (stop <= b + m_nEnd) {
        *end = stop - b;
        return 0;
      }
    }
    if (attempt > 0 || m_bInputDone) break;
    // Refilling keeps the bytes from m_nCur on, so it must point at the record first. The record
    // then lies at offset 0, and the caller's start is changed to match.
    m_nCur = start;
    int64_t n = 0;
    if (RefillInputBuffer(&n) != 0) return 70;
    start = *startAt = 0;
  }
  if (m_bInputDone && m_nEnd > start) {
    *end = m_nEnd;
    return 0;
  }
  DropBuffer();
  return 18;
}

// Returns 0 or 64 for a cut row, 37, 76 or 15 for a refused one, 11 at the end of all input, and
// 18, 66 or 70 when reading cannot go on. For a refused row the record bounds are still set, so
// its text can be reported.
int32_t RowReader::ReadNextRow() {
  const int64_t size = m_L.m_nBufferSize;
  bool refilled = false;
  for (;;) {
    if (m_nCur >= m_nEnd) {
      int64_t n = 0;
      if (RefillInputBuffer(&n) != 0) return 70;
      if (n == 0) {
        int32_t rc = NextFile();
        if (rc != 0) return rc;
        continue;
      }
      refilled = true;
    }
    char* b = m_L.m_pInputBuffer;
    CRowImage* row = Row();
    CutStatus st{};
    char* begin = b + m_nCur;
    char* next = m_pScript->CutRowFields(begin, b + m_nEnd, row, &st, *m_pScratch);
    const int32_t skipped = row->nSkippedRecords;
    const int64_t start = m_nCur + row->nSkippedBytes;
    InputFile* f = m_L.m_nCurrentFile >= 0 && static_cast<size_t>(m_L.m_nCurrentFile) < m_L.m_Inputs.size()
                       ? &m_L.m_Inputs[static_cast<size_t>(m_L.m_nCurrentFile)]
                       : nullptr;
    if (st.nCode == kCutIncomplete) {
      const bool pending = start < m_nEnd;
      // A full buffer that starts with this record leaves no room to read more of it.
      if (refilled && m_nCur == 0 && m_nEnd >= size) {
        DropBuffer();  // the record cannot fit in the buffer
        return 18;
      }
      // When part of a record waits, nothing is counted here: m_nCur stays, so the same empty
      // lines are cut again after the refill and counted then.
      if (!pending) {
        // Only empty lines were left: they are passed.
        m_L.m_nRowsRead += skipped;
        if (f) f->nEmpty += skipped;
        m_nCur = m_nEnd;
      }
      int64_t n = 0;
      if (RefillInputBuffer(&n) != 0) return 70;
      refilled = true;
      if (n == 0) {
        if (pending) {
          DropBuffer();
          return 18;
        }
        int32_t rc = NextFile();
        if (rc != 0) return rc;
        // The new file is open, but none of it is in the buffer yet.
        refilled = false;
      }
      continue;
    }
    int32_t code;
    switch (st.nCode) {
      case kCutOk: code = 0; break;
      case 64: code = 64; break;
      case 16: code = 37; break;
      case kCutInvalidChar:
      case kCutCsvInvalidChar: code = 76; break;
      default: code = 15; break;
    }
    int64_t recordStart = start;
    int64_t recordEnd = next - b;
    // The cutter stopped without passing the record. Its end has to be found, or the next call
    // would cut the same bytes again.
    if (code != 0 && code != 64 && next <= begin + row->nSkippedBytes) {
      int32_t rc = PassOverRecord(&recordStart, &recordEnd);
      if (rc != 0) return rc;
    }
    m_nRecordStart = recordStart;
    m_nRecordEnd = recordEnd;
    m_nCur = recordEnd;
    m_L.m_nRowsRead += skipped;
    if (f) {
      f->nEmpty += skipped;
      // Skipped empty records go to nEmpty and do not widen the file's row range, while the row
      // counter below takes them too.
      f->nLastRow += 1;
      m_pFamily->SetCurFilePath(f->name.c_str());
    }
    // The reader is the counter's one adder, one thread at a time.
    ScriptGlobalRowCounterAdd(m_pFamily, skipped + 1, true);
    return code;
  }
}

// At the end of input it returns 0 with *endOfInput set, so callers must look at the flag before
// using the row.
int32_t RowReader::ReadAcceptedRow(bool* endOfInput) {
  *endOfInput = false;
  for (;;) {
    int32_t rc = ReadNextRow();
    if (rc == 11) {
      m_L.m_bEndOfInput = true;
      *endOfInput = true;
      return 0;
    }
    if (rc != 0 && rc != 64) return rc;  // fatal at once; per-row codes with their record
    InputFile* f = m_L.m_nCurrentFile >= 0 ? &m_L.m_Inputs[static_cast<size_t>(m_L.m_nCurrentFile)] : nullptr;
    CRowImage* row = Row();
    if (m_pScript->ApplySkipIf(m_pFamily, row) != 0) {
      ++m_L.m_nSkipIfTotal;
      if (f) ++f->nSkipIf;
      continue;
    }
    CutStatus st{};
    int r = m_pScript->ApplyFieldRules(m_pFamily, row, &st, *m_pScratch);
    if (r == kRulesPicture || r < 0) {
      ++m_L.m_nPictureTotal;
      if (f) ++f->nPicture;
      continue;
    }
    // Any other nonzero result drops the row without counting it.
    if (r != 0) continue;
    return 0;
  }
}

int32_t RowReader::CurrentInput() { return m_L.m_nCurrentFile; }
int32_t RowReader::FieldCount() { return m_pScript ? m_pScript->Record().FieldCount() : 0; }
const char* RowReader::FieldName(int32_t i) { return m_pScript->Record().Field(i)->name.c_str(); }
const char* RowReader::FieldText(int32_t i, int32_t* length) {
  const CRowField& f = Row()->Fields()[i];
  *length = f.pText ? f.nLength : 0;
  return f.pText;
}
void RowReader::DisableRowFilters() { m_pScript->DisableRowFilters(); }
void RowReader::EnableRowFilters() { m_pScript->EnableRowFilters(); }
void RowReader::SuspendRowFilters() { m_pScript->DisableSkipRowFilters(); }
void RowReader::ResumeRowFilters() { m_pScript->EnableSkipRowFilters(); }
// One value is kept, so a second save replaces the first.
void RowReader::SaveFieldState() { m_nSavedRead = m_L.m_nRowsRead; }
void RowReader::RestoreFieldState() { m_L.m_nRowsRead = m_nSavedRead; }

// The seek doubles as the test whether the input can go back at all, and returns to behind the
// ignored bytes in the first file, or to 0 in a later one.
void RowReader::Rewind() {
  bool seekable = !m_L.m_bInputPipe && m_L.m_op_code != A_ODBCIMPORT && m_L.m_hInput >= 0 &&
                  lseek(m_L.m_hInput, m_L.m_nCurrentFile == 0 ? m_L.m_nIgnoreBytes : 0, SEEK_SET) >= 0;
  if (seekable) {
    DropBuffer();
    m_bInputDone = false;
  } else if (m_nRefills <= 1) {
    // Standard input or a pipe: the rows shown are still in the buffer.
    m_nCur = 0;
  }
  m_L.m_bEndOfInput = false;
  InitRecordCounter(1);
}

// Needs records of fixed length and a prepared reader. Ten records of 80 bytes behind 5 ignored
// bytes lead to offset 805. An offset past the file's end gives 11; exactly at the end is
// accepted.
int32_t RowReader::SeekPastRecords(int64_t n) {
  const off_t at = static_cast<off_t>(n * m_L.m_nRecordLength + m_L.m_nIgnoreBytes);
  struct stat st;
  if (m_L.m_hInput < 0 || fstat(m_L.m_hInput, &st) != 0 || at > st.st_size || lseek(m_L.m_hInput, at, SEEK_SET) < 0)
    return 11;
  DropBuffer();
  m_bInputDone = false;
  InputFile& f = m_L.m_Inputs[static_cast<size_t>(m_L.m_nCurrentFile)];
  f.nLastRow = f.nFirstRow - 1 + n;
  m_L.m_nRowsRead += n;
  ScriptGlobalRowCounterAdd(m_pFamily, static_cast<int32_t>(n), true);
  return 0;
}

// Points into the input buffer, so the text must be used or copied before the next read.
const char* RowReader::RecordText(int64_t* length) const {
  *length = m_nRecordEnd - m_nRecordStart;
  return m_L.m_pInputBuffer + m_nRecordStart;
}

// The loader owns the reader and keeps it, so repeated calls return the same one with its
// position.
PreviewRows* RowReaderOf(CDataLoader& l) {
  if (!l.m_pScript) return nullptr;
  if (!l.m_pReader) l.m_pReader = std::make_unique<RowReader>(l);
  return l.m_pReader.get();
}

}  // namespace loader
