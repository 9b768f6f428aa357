#include "mfc/standard/st_classes.h"

#include <algorithm>
#include <cstring>

#include "mfc/standard/IOStorage.h"
#include "mfc/standard/MsgBox.h"

bool CNameID::IO_Storage(CIOStorage& io) {
  if (!io(m_strName, CString(""))) return false;
  UINT id = m_nID;
  bool ok = io(id, 0u);
  m_nID = id;
  return ok;
}

void CNameID::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  IO_Storage(io);
}

void CValidState::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  io(m_strReason, CString(""));
  io(m_bValid, false);
}

bool CGrowString::Init(int initialSize, int growStep) {
  if (initialSize <= 0) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  m_nGrowStep = growStep;
  m_strBuffer.Empty();
  m_strBuffer.GetBufferSetLength(initialSize);
  m_nWrite = 0;
  m_nEnd = initialSize;
  return true;
}

bool CGrowString::Add(const char* text, int length) {
  if (length < 0 || (text == nullptr && length > 0)) return false;
  if (static_cast<int64_t>(m_nWrite) + length >= m_nEnd) {
    // Exactly full grows too.
    int64_t needed = static_cast<int64_t>(m_nWrite) + length - m_nEnd;
    if (m_nGrowStep == 0) return false;
    int64_t step = m_nGrowStep < 0 ? m_nEnd : m_nGrowStep;
    int64_t capacity = m_nEnd + std::max(step, needed);
    if (capacity > INT32_MAX) return false;
    m_strBuffer.GetBufferSetLength(static_cast<int>(capacity));
    m_nEnd = static_cast<int>(capacity);
  }
  if (length > 0) memcpy(m_strBuffer.GetBuffer() + m_nWrite, text, static_cast<size_t>(length));
  m_nWrite += length;
  return true;
}

bool CGrowString::Add(const char* text) { return Add(text, text != nullptr ? static_cast<int>(strlen(text)) : 0); }

bool CGrowString::Done() {
  m_strBuffer.GetBuffer();
  m_strBuffer.ReleaseBuffer(m_nWrite);
  m_nEnd = m_nWrite;
  return true;
}

int CSortedStringArray::compareString(const CString* a, const CString* b) {
  return a->Compare(*b);
}

bool CSortedStringArray::Sort() {
  std::sort(GetData(), GetData() + GetSize(),
            [](const CString& a, const CString& b) { return compareString(&a, &b) < 0; });
  return true;
}

bool CSortedStringArray::IsExist(const CString& word) const {
  CString upper = word;
  upper.MakeUpper();
  return std::binary_search(GetData(), GetData() + GetSize(), upper,
                            [](const CString& a, const CString& b) { return compareString(&a, &b) < 0; });
}

IMPLEMENT_DYNAMIC(CStrException, CException)

BOOL CStrException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT) const {
  return CopyMessage(m_strMessage, buffer, maxChars);
}

void ThrowStrException(const CString& text) { throw afx_new<CStrException>(text); }

CString GetStrMessageFromException(const CException* e) {
  char buffer[1024] = {};
  if (e != nullptr) e->GetErrorMessage(buffer, sizeof buffer);
  return CString(buffer);
}

bool CTextStreamA::AddString(const char* format, ...) {
  CString text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  return AddString(text);
}
