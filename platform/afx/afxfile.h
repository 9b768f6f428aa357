// Files: CFile over a POSIX descriptor and CMemFile over a growable buffer.
// Share modes are accepted and not enforced (no caller relies on them yet).
#pragma once

#include <vector>

#include "platform/afx/afxexc.h"

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000, modeWrite = 0x0001, modeReadWrite = 0x0002,
    shareCompat = 0x0000, shareExclusive = 0x0010, shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030, shareDenyNone = 0x0040, modeNoInherit = 0x0080,
    modeCreate = 0x1000, modeNoTruncate = 0x2000, typeText = 0x4000, typeBinary = 0x8000
  };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
  static constexpr int hFileNull = -1;

  CFile() = default;
  // Opens at once; a failure throws CFileException.
  CFile(const char* fileName, UINT openFlags);
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // False on failure, with the cause in *error when given.
  virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
  // Bytes read; fewer than count only at the end of the file.
  virtual UINT Read(void* buffer, UINT count);
  virtual void Write(const void* buffer, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG length);
  virtual void Flush();
  virtual void Close();
  // Closes without throwing.
  virtual void Abort();
  // Bytes between the position and the end, or -1 where a file (a pipe)
  // cannot tell. Readers bound lengths taken from the data by it.
  virtual LONGLONG RemainingBytes() const;

  ULONGLONG SeekToEnd() { return Seek(0, end); }
  void SeekToBegin() { Seek(0, begin); }
  CString GetFilePath() const { return m_strFileName; }
  bool IsOpen() const { return m_hFile != hFileNull; }

  int m_hFile = hFileNull;

 protected:
  [[noreturn]] void ThrowOsError(int err) const;
  CString m_strFileName;
};

// A file in memory. The buffer grows as written; Bytes() gives it whole.
class CMemFile : public CFile {
  DECLARE_DYNAMIC(CMemFile)
 public:
  explicit CMemFile(UINT growBytes = 1024) : m_growBytes(growBytes) {}
  // A file holding a copy of the given bytes, positioned at its start.
  CMemFile(const BYTE* data, UINT size, UINT growBytes = 0);
  ~CMemFile() override = default;

  BOOL Open(const char*, UINT, CFileException* error = nullptr) override;
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override { return m_position; }
  ULONGLONG GetLength() const override { return m_data.size(); }
  void SetLength(ULONGLONG length) override;
  void Flush() override {}
  void Close() override;
  void Abort() override { Close(); }
  LONGLONG RemainingBytes() const override;

  const std::vector<BYTE>& Bytes() const { return m_data; }

 private:
  std::vector<BYTE> m_data;
  size_t m_position = 0;
  UINT m_growBytes;
};

// A file read and written by lines. With typeText, "\n" is written as CR LF
// and CR LF is read back as "\n" (the project's text files keep CR LF);
// without it the bytes pass unchanged.
class CStdioFile : public CFile {
  DECLARE_DYNAMIC(CStdioFile)
 public:
  CStdioFile() = default;
  // Opens at once; a failure throws CFileException.
  CStdioFile(const char* fileName, UINT openFlags);
  ~CStdioFile() override = default;

  BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr) override;
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override;
  void Close() override;
  void Abort() override;
  LONGLONG RemainingBytes() const override;

  // Writes the text as it stands: no line end is added.
  virtual void WriteString(const char* text);
  // The next line without its line end; FALSE at the end of the file.
  virtual BOOL ReadString(CString& line);

  bool IsTextMode() const { return m_bText; }

 private:
  // Gives read-ahead bytes back to the file before it moves or is written.
  void DropReadAhead();
  bool Fill();
  bool m_bText = false;
  std::vector<char> m_in;
  size_t m_inPos = 0;
};
