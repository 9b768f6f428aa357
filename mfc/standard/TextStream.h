// The four text sinks: one growing string, a fast append buffer, a text
// file (CR LF on disk) and an array of lines.
#pragma once

#include <memory>

#include "mfc/standard/st_classes.h"

class CStrTextStream : public CTextStreamA {
 public:
  CStrTextStream() = default;
  CStrTextStream(const CStrTextStream&) = default;
  CStrTextStream& operator=(const CStrTextStream&) = default;
  ~CStrTextStream() override = default;
  using CTextStreamA::AddString;
  bool AddString(const CString& text) override;
  const char* GetString() const { return m_strText.GetString(); }

 private:
  CString m_strText;
};

// Collects into a CGrowString of the given first capacity and grow step
// (-1 doubles, 0 never grows: text that does not fit is dropped).
// Not copyable: each buffer has one owner.
class CFastStrTextStream : public CTextStreamA {
 public:
  CFastStrTextStream(int initialSize, int growStep);
  ~CFastStrTextStream() override;
  CFastStrTextStream(const CFastStrTextStream&) = delete;
  CFastStrTextStream& operator=(const CFastStrTextStream&) = delete;
  using CTextStreamA::AddString;
  bool AddString(const CString& text) override;
  // The text so far; valid until the next AddString.
  const char* GetString();

 private:
  std::unique_ptr<CGrowString> m_pGrowString;
  CString m_strResult;
};

// Writes into a file opened in text mode: each line feed becomes CR LF.
class CFileTextStream : public CTextStreamA {
 public:
  CFileTextStream() = default;
  ~CFileTextStream() override;
  CFileTextStream(const CFileTextStream&) = delete;
  CFileTextStream& operator=(const CFileTextStream&) = delete;
  // The flags are the file's open flags; text mode is added. Why an open
  // failed is kept in GetOpenError().
  bool OpenFile(const char* fileName, UINT openFlags);
  using CTextStreamA::AddString;
  // False when no file is open or the write fails.
  bool AddString(const CString& text) override;
  bool CloseFile();
  const CFileException& GetOpenError() const { return m_exception; }

 private:
  CStdioFile m_file;
  CFileException m_exception{CFileException::none, -1, nullptr};
};

// One element a line: a closed line ends with its line feed, the last may
// be open (m_bLineClosed false). A text without a line feed starts a new
// element even after an open one.
class CArrayTextStream : public CTextStreamA {
 public:
  CArrayTextStream() = default;
  ~CArrayTextStream() override = default;
  bool Init(int growBy);
  using CTextStreamA::AddString;
  bool AddString(const CString& text) override;
  // The lines joined, each ended by CR LF in place of its line feed.
  bool GetWholeString(CString& text) const;
  const CStringArray* GetStringArray() const { return &m_arrLines; }

 private:
  CStringArray m_arrLines;
  bool m_bLineClosed = true;
};
