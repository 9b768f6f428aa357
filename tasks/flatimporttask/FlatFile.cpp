/*
 * Cuts a file into rows and gathers the first of them as preview text. A caller sets name,
 * delimiter and rows to skip, opens the reader, takes a row number from GetFirstRow and passes it
 * to ReadRow until it turns 0. ReadRow has SearchRow find the end of a new row and ReadBetween
 * fetch its bytes; both share one buffer window, known by its start, its length and whether it
 * ends with the file. CFlatFileText::Load runs that sequence on a reader it does not own, and its
 * getters give rows only after a load that succeeded.
 */
#include "tasks/flatimporttask/FlatFile.h"

#include <algorithm>

#include "tasks/flatimporttask/FFImport.h"

namespace {
constexpr const char* kFlatFileUnit = "FlatFile";
constexpr size_t kStartsStep = 1000;

// The reader's errors get the text too, so a caller that only reads them
// sees why the operation failed.
bool InternalError(CError& errors, int line) {
  ShowInternalError(kFlatFileUnit, line);
  errors.AddError(FFImportInternalErrorText(), TEM_ERROR);
  return false;
}
}  // namespace

CFlatFile::CFlatFile()
    : m_rowStarts(kStartsStep + 1, 0),
      m_buffer(std::make_unique_for_overwrite<BYTE[]>(kBufferSize)),
      m_nBufferSize(kBufferSize) {
  m_rowDelimiter.Set(CString("\r\n"));
}

// Abort closes the file without throwing, which a destructor needs; Close and the error path of
// Load rely on the same.
CFlatFile::~CFlatFile() { m_file.Abort(); }

bool CFlatFile::SetFileName(const CString& name) {
  m_strFileName = name;
  return true;
}

void CFlatFile::ResetRows() {
  ResetError();
  m_bEndReached = false;
  m_bLastRowOpen = false;
  // One start is known before anything is read: row 1 begins at byte 0. Known starts thus number
  // one more than the rows already cut.
  m_nKnownStarts = 1;
  m_rowStarts[0] = 0;
  m_nWindowLength = 0;
  m_bWindowAtEnd = false;
}

bool CFlatFile::SetRowDelimiter(const CFFRowDelimiter& delimiter, int skipRows) {
  if (delimiter.IsEmpty() || skipRows < 0) return InternalError(*this, __LINE__);
  m_rowDelimiter.Set(delimiter);
  m_nSkipRows = skipRows;
  ResetRows();
  return true;
}

bool CFlatFile::Open() {
  m_bEndReached = false;
  // Bytes buffered from an earlier opening must not answer for the file opened now.
  m_nWindowLength = 0;
  m_bWindowAtEnd = false;
  m_file.Abort();
  return m_file.Open(m_strFileName, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary) != FALSE;
}

bool CFlatFile::Close() {
  m_file.Abort();
  return true;
}

int CFlatFile::GetFirstRow() {
  if (!IsOpen() || m_file.GetLength() == 0) return 0;
  int row = 1;
  CFlatFileRow skipped;
  // ReadRow moves the number on: with 2 rows to skip, a file of three rows gives 1, 2, 3 and
  // returns 3, while a file of two rows reaches 0 and has nothing left.
  for (int read = 0; read < m_nSkipRows && row != 0; ++read)
    if (!ReadRow(row, skipped)) return 0;
  return row;
}

bool CFlatFile::Fail(UINT message, const CString& argument) {
  AddError(StringFormat(GetFFImportMsg(message), argument.GetString()), TEM_ERROR);
  return false;
}

void CFlatFile::Fill(uint64_t from) {
  // The window is emptied before the file is touched, so an exception from Seek or Read cannot
  // leave it claiming bytes it does not hold.
  m_nWindowLength = 0;
  m_file.Seek(static_cast<LONGLONG>(from), CFile::begin);
  const UINT got = m_file.Read(m_buffer.get(), static_cast<UINT>(m_nBufferSize));
  m_nWindowStart = from;
  m_nWindowLength = got;
  // Only a short read proves the end. A file that ends exactly with a full buffer leaves this
  // false, so SearchRow also compares with the file length.
  m_bWindowAtEnd = got < static_cast<UINT>(m_nBufferSize);
}

bool CFlatFile::ReadBetween(uint64_t from, uint64_t length, CFlatFileRow& out) {
  if (length > static_cast<uint64_t>(m_nBufferSize)) return InternalError(*this, __LINE__);
  if (from < m_nWindowStart || from + length > m_nWindowStart + m_nWindowLength) {
    m_nWindowLength = 0;
    m_file.Seek(static_cast<LONGLONG>(from), CFile::begin);
    const UINT got = m_file.Read(m_buffer.get(), static_cast<UINT>(length));
    // The range comes from row starts found earlier, so fewer bytes than asked for is an error;
    // the window stays empty then.
    if (got != length) return Fail(131, ::GetFileName(m_strFileName));
    m_nWindowStart = from;
    m_nWindowLength = got;
    // The read stopped at the end of the row, which says nothing about the end of the file.
    m_bWindowAtEnd = false;
  }
  out.Set(m_buffer.get() + (from - m_nWindowStart), static_cast<int>(length));
  return true;
}

bool CFlatFile::SearchRow(int index, uint64_t& rowEnd) {
  const uint64_t start = m_rowStarts[index];
  const BYTE* d = m_rowDelimiter.GetData();
  const UINT length = static_cast<UINT>(m_rowDelimiter.GetSize());
  // Searches from the row's start to the end of the window. The delimiter is not empty, as
  // SetRowDelimiter refuses that, so a result equal to last can only mean not found.
  auto scan = [&]() -> const BYTE* {
    const BYTE* first = m_buffer.get() + (start - m_nWindowStart);
    const BYTE* last = m_buffer.get() + m_nWindowLength;
    const BYTE* at = std::search(first, last, d, d + length);
    return at == last ? nullptr : at;
  };
  const BYTE* at = nullptr;
  const bool inWindow = start >= m_nWindowStart && start <= m_nWindowStart + m_nWindowLength;
  if (inWindow) at = scan();
  // A miss may only mean that the window stops inside the row or between "\r" and "\n". Refilling
  // from the row's start brings both parts together; it is pointless when the window already ends
  // with the file.
  if (at == nullptr && !(inWindow && m_bWindowAtEnd)) {
    Fill(start);
    at = scan();
  }
  const uint64_t got = m_nWindowStart + m_nWindowLength - start;
  // A full buffer without a delimiter means the row is too long: row and delimiter must fit into
  // 262144 bytes together, so with "\r\n" a row may have 262142.
  if (at == nullptr && !m_bWindowAtEnd) {
    if (m_file.RemainingBytes() == 0) m_bEndReached = true;
    AddError(StringFormat(GetFFImportMsg(133), m_nBufferSize / 1024), TEM_ERROR);
    return false;
  }
  uint64_t next;
  if (at != nullptr) {
    rowEnd = m_nWindowStart + static_cast<uint64_t>(at - m_buffer.get());
    // In "a\r\nb\r\n" row 2 starts at 3, ends at 4 and next is 6, the file length, so the end is
    // reached.
    next = rowEnd + length;
    // A delimiter that ends the file ends its last row: no empty row follows.
    if (next == m_nWindowStart + m_nWindowLength && (m_bWindowAtEnd || m_file.GetLength() == next))
      m_bEndReached = true;
  } else {
    // In "a\r\nb" row 2 runs from 3 to 4 and next is 4 too, as there is no delimiter to step over.
    rowEnd = start + got;
    next = rowEnd;
    m_bEndReached = true;
    m_bLastRowOpen = true;
  }
  // The array begins with 1001 entries; once 1000 rows are cut it is full and grows to 2001 before
  // the next start is stored.
  if (static_cast<size_t>(m_nKnownStarts) == m_rowStarts.size()) m_rowStarts.resize(m_rowStarts.size() + kStartsStep, 0);
  m_rowStarts[m_nKnownStarts++] = next;
  return true;
}

bool CFlatFile::ReadRow(int& row, CFlatFileRow& out) {
  out.RemoveAll();
  ResetError();
  if (!IsOpen()) {
    row = 0;
    return InternalError(*this, __LINE__);
  }
  if (row == 0 && m_bEndReached) return true;
  if (row < 1) return InternalError(*this, __LINE__);
  const int i = row - 1;
  try {
    // Both ends of this row are known, so nothing is searched.
    if (i < m_nKnownStarts - 1) {
      const bool last = m_bEndReached && i == m_nKnownStarts - 2;
      uint64_t length = m_rowStarts[i + 1] - m_rowStarts[i];
      // Starts lie a delimiter apart from the previous row's end: with starts 0, 3, 4 for
      // "a\r\nb", row 1 is 3 - 0 - 2 = 1 byte, and the open row 2 is 4 - 3 = 1 with nothing taken
      // off.
      if (!(last && m_bLastRowOpen)) length -= static_cast<uint64_t>(m_rowDelimiter.GetSize());
      if (!ReadBetween(m_rowStarts[i], length, out)) return false;
    } else if (i == m_nKnownStarts - 1) {
      if (m_bEndReached) return InternalError(*this, __LINE__);
      uint64_t rowEnd = 0;
      if (!SearchRow(i, rowEnd)) return false;
      // SearchRow leaves the whole row in the window, so this takes it from memory.
      if (!ReadBetween(m_rowStarts[i], rowEnd - m_rowStarts[i], out)) return false;
    } else {
      // Rows can be revisited freely, but new ones are cut in order: with two rows cut, row 3 can
      // be read and row 4 cannot.
      return InternalError(*this, __LINE__);
    }
  } catch (CFileException* e) {
    AddError(StringFormat(GetFFImportMsg(132), e->m_strFileName.GetString(), GetStrMessageFromException(e).GetString()),
             TEM_ERROR);
    // MFC throws exceptions by pointer and the catcher deletes them, here only after the message
    // has been built from it.
    e->Delete();
    return false;
  }
  row = (m_bEndReached && i == m_nKnownStarts - 2) ? 0 : row + 1;
  return true;
}

bool CFlatFileText::SetMaxLines(int lines) {
  if (lines < 0) {
    FF_INTERNAL_ERROR(kFlatFileUnit);
    return false;
  }
  m_nMaxLines = lines;
  return true;
}

void CFlatFileText::Report(const CString& text, bool showErrors) {
  if (showErrors)
    CMessageBox::Show(text, MB_ICONSTOP);
  else
    m_errors.AddError(text, TEM_ERROR);
}

bool CFlatFileText::Load(CFlatFile* reader, bool showErrors) {
  m_bValid = false;
  m_rows.RemoveAll();
  m_pReader = reader;
  if (reader == nullptr) return false;
  // The limit starts at -1, so SetMaxLines has to come before Load.
  if (m_nMaxLines < 0) {
    FF_INTERNAL_ERROR(kFlatFileUnit);
    return false;
  }
  m_errors.ResetError();
  bool failed = false;
  try {
    if (!reader->Open()) {
      Report(StringFormat(GetFFImportMsg(150), reader->GetFileName().GetString()), showErrors);
      return false;
    }
    // Rows are read in place, into an array sized for a preview at once: a
    // row is copied only when the array grows beyond that.
    int count = 0;
    for (int n = reader->GetFirstRow(); n != 0 && count < m_nMaxLines; ++count) {
      // With a limit of 50000 the array takes 16384, 32768 and then 50000 rows; with a limit of
      // 100 it takes 100 at once.
      if (count == m_rows.GetSize()) m_rows.SetSize(std::min(m_nMaxLines, std::max(16384, 2 * count)));
      if (!reader->ReadRow(n, m_rows[count])) {
        Report(reader->GetErrorStr(nullptr), showErrors);
        failed = true;
        break;
      }
    }
    // Drops the unused slots, including the one a failed read was given, since the break skips the
    // count.
    m_rows.SetSize(count);
    reader->Close();
  } catch (CFileException* e) {
    reader->Close();
    m_rows.RemoveAll();
    Report(StringFormat(GetFFImportMsg(132), e->m_strFileName.GetString(), GetStrMessageFromException(e).GetString()),
           showErrors);
    e->Delete();
    failed = true;
  }
  // An empty file is valid and has 0 lines, which GetLineCount keeps apart from its -1 for a text
  // that is not loaded.
  m_bValid = !failed;
  return m_bValid;
}

int CFlatFileText::GetLineCount() const {
  if (!IsValid()) {
    FF_INTERNAL_ERROR(kFlatFileUnit);
    return -1;
  }
  return static_cast<int>(m_rows.GetSize());
}

bool CFlatFileText::GetLine(int index, CString& out) const {
  if (!IsValid()) {
    FF_INTERNAL_ERROR(kFlatFileUnit);
    return false;
  }
  out = m_rows[index].GetGUIStr();
  return true;
}

bool CFlatFileText::GetRow(int index, CStrItem& out) const {
  if (!IsValid()) {
    FF_INTERNAL_ERROR(kFlatFileUnit);
    return false;
  }
  out.Set(m_rows[index]);
  return true;
}

bool CFlatFileText::GetText(CString& out) const {
  // Emptied first, so the caller's old text does not remain when no rows are loaded.
  out.Empty();
  if (!IsValid()) {
    FF_INTERNAL_ERROR(kFlatFileUnit);
    return true;
  }
  CString line;
  for (int i = 0; i < m_rows.GetSize(); ++i) {
    if (!GetLine(i, line)) break;
    out += line;
    out += "\r\n";
  }
  return true;
}
