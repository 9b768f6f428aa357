/*
 * Implements the text sinks, which share AddString and differ in where the text goes. The string,
 * buffer and file sinks pass each text on whole, while the array sink cuts it at line feeds and
 * remembers in m_bLineClosed whether its last element still waits for one.
 */
#include "mfc/standard/TextStream.h"

#include <cstring>

bool CStrTextStream::AddString(const CString& text) {
  m_strText += text;
  return true;
}

CFastStrTextStream::CFastStrTextStream(int initialSize, int growStep) : m_pGrowString(std::make_unique<CGrowString>()) {
  m_pGrowString->Init(initialSize, growStep);
}

CFastStrTextStream::~CFastStrTextStream() = default;

bool CFastStrTextStream::AddString(const CString& text) {
  m_pGrowString->Add(text.GetString(), text.GetLength());
  return true;
}

// The pointer leads into m_strResult, a copy apart from the growing buffer; the next GetString
// replaces it.
const char* CFastStrTextStream::GetString() {
  m_pGrowString->Done();
  m_strResult = m_pGrowString->GetString();
  return m_strResult.GetString();
}

CFileTextStream::~CFileTextStream() { CloseFile(); }

// Open can fail by returning false or by throwing; both ways leave the cause in m_exception.
bool CFileTextStream::OpenFile(const char* fileName, UINT openFlags) {
  try {
    return m_file.Open(fileName, openFlags | CFile::typeText, &m_exception) != FALSE;
  } catch (CFileException* e) {
    m_exception.m_cause = e->m_cause;
    m_exception.m_lOsError = e->m_lOsError;
    e->Delete();
    return false;
  }
}

bool CFileTextStream::AddString(const CString& text) {
  if (!m_file.IsOpen()) return false;
  try {
    m_file.Write(text.GetString(), static_cast<UINT>(text.GetLength()));
  } catch (CFileException* e) {
    e->Delete();
    return false;
  }
  return true;
}

// Swallows the exception, so the destructor can call it.
bool CFileTextStream::CloseFile() {
  try {
    m_file.Close();
  } catch (CFileException* e) {
    e->Delete();
  }
  return true;
}

bool CArrayTextStream::Init(int growBy) {
  m_arrLines.RemoveAll();
  m_arrLines.SetSize(0, growBy);
  // An empty array must count as closed: otherwise the next line feed would be appended to element
  // -1.
  m_bLineClosed = true;
  return true;
}

// Example: "a\nb" gives "a\n" and an open "b"; "c\n" then completes it to "bc\n".
bool CArrayTextStream::AddString(const CString& text) {
  // An empty text makes a closed blank line in an empty array, opens an empty element after a
  // closed line, and does nothing after an open one.
  if (text.IsEmpty()) {
    if (m_arrLines.IsEmpty()) {
      m_arrLines.Add(CString("\n"));
    } else if (m_bLineClosed) {
      m_arrLines.Add(CString());
      m_bLineClosed = false;
    }
    return true;
  }
  const char* data = text.GetString();
  const int length = text.GetLength();
  int cut = 0;
  // The search is bounded by length, so a zero character does not end it. For "ab\ncd" the first
  // cut is 3, leaving "cd" for the step after the loop.
  for (const char* nl; cut < length && (nl = static_cast<const char*>(memchr(data + cut, '\n', length - cut)));) {
    int end = static_cast<int>(nl - data) + 1;
    // A new line is made empty and filled in place: one allocation a line.
    if (m_bLineClosed) m_arrLines.Add(CString());
    m_arrLines.ElementAt(m_arrLines.GetUpperBound()).Append(data + cut, end - cut);
    m_bLineClosed = true;
    cut = end;
  }
  if (cut < length) {
    m_arrLines.Add(CString());
    m_arrLines.ElementAt(m_arrLines.GetUpperBound()).Append(data + cut, length - cut);
    m_bLineClosed = false;
  }
  return true;
}

bool CArrayTextStream::GetWholeString(CString& text) const {
  // Every character of a line is kept; only its line feed becomes CR LF.
  std::string out;
  // "a\n" and an open "b" become "a\r\nb\r\n"; no lines give an empty text.
  for (INT_PTR i = 0; i < m_arrLines.GetSize(); ++i) {
    const CString& line = m_arrLines.GetAt(i);
    int n = line.GetLength();
    if (n > 0 && line[n - 1] == '\n') --n;
    out.append(line.GetString(), static_cast<size_t>(n));
    out += "\r\n";
  }
  text = CString(std::move(out));
  return true;
}
