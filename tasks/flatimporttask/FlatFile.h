// The flat-file reader, which cuts one file into rows at a row delimiter and
// remembers where each row starts, and the flat-file text, which holds the
// first rows of a file as lines for the wizard's previews.
#pragma once

#include <memory>
#include <vector>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDTools.h"

// One row of a file as bytes, without its delimiter.
class CFlatFileRow : public CStrItem {};
class CFFRowArray : public CSafeArray<CFlatFileRow, const CFlatFileRow&> {};

// Reads through one 256 KiB buffer, which is also the limit of a row's
// length. Rows are numbered from 1; the starts of rows already cut are kept,
// so a row is searched for only once.
class CFlatFile : public CError {
 public:
  static constexpr int kBufferSize = 262144;

  CFlatFile();
  ~CFlatFile();
  CFlatFile(const CFlatFile&) = delete;
  CFlatFile& operator=(const CFlatFile&) = delete;

  bool SetFileName(const CString& name);
  CString GetFileName() const { return m_strFileName; }
  // An empty delimiter or a negative count: internal error, nothing changed.
  // Otherwise both are kept and the rows are cut afresh.
  bool SetRowDelimiter(const CFFRowDelimiter& delimiter, int skipRows);
  // Read only (share modes are not enforced on this platform).
  bool Open();
  bool Close();
  bool IsOpen() const { return m_file.IsOpen(); }
  // The number of the first row after the rows to skip; 0 when the file is
  // not open or has no row left.
  int GetFirstRow();
  // Reads row `row` into `out` and moves `row` to the next row, or to 0
  // after the last one. With `row` 0 once the end is known: nothing read,
  // true. Failures leave their message in the reader's errors.
  bool ReadRow(int& row, CFlatFileRow& out);

 private:
  bool ReadBetween(uint64_t from, uint64_t length, CFlatFileRow& out);
  // Finds where the row starting at known start `index` ends; appends the
  // next start. False with message 133 when the buffer holds no delimiter.
  bool SearchRow(int index, uint64_t& rowEnd);
  bool Fail(UINT message, const CString& argument);
  void Fill(uint64_t from);
  void ResetRows();

  CString m_strFileName;
  CFFRowDelimiter m_rowDelimiter;
  int m_nSkipRows = 0;
  CFile m_file;
  bool m_bEndReached = false;
  // The last row of the file ran to its end without a delimiter.
  bool m_bLastRowOpen = false;
  std::vector<uint64_t> m_rowStarts;  // [i]: where row i+1 starts
  int m_nKnownStarts = 1;
  std::unique_ptr<BYTE[]> m_buffer;
  int m_nBufferSize = -1;
  // The file bytes the buffer holds: a search from a start inside them
  // reads nothing again (it finds what a fresh read from there would).
  uint64_t m_nWindowStart = 0;
  uint64_t m_nWindowLength = 0;
  bool m_bWindowAtEnd = false;  // the window ends where the file ends
};

class CFlatFileText {
 public:
  CFlatFileText() = default;
  virtual ~CFlatFileText() = default;
  CFlatFileText(const CFlatFileText&) = delete;
  CFlatFileText& operator=(const CFlatFileText&) = delete;

  // A negative limit: internal error, false.
  bool SetMaxLines(int lines);
  // Loads up to the line limit from the reader's first row; failures go to
  // a stop box when showErrors, else into this text's errors.
  bool Load(CFlatFile* reader, bool showErrors);
  bool IsValid() const { return m_pReader != nullptr && m_bValid; }
  int GetLineCount() const;
  // Not valid: internal error, false; a bad index throws the framework's
  // invalid-argument exception.
  bool GetLine(int index, CString& out) const;
  bool GetRow(int index, CStrItem& out) const;
  // Every line followed by "\r\n".
  bool GetText(CString& out) const;
  CError& GetError() { return m_errors; }

 private:
  void Report(const CString& text, bool showErrors);

  CError m_errors;
  CFlatFile* m_pReader = nullptr;
  CFFRowArray m_rows;
  bool m_bValid = false;
  int m_nMaxLines = -1;
};
