#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

#include <cstdio>
#include <cstring>
#include <string>

CFont* GetPreviewFont() {
  static CFont font;
  if (font.GetSafeHandle() == nullptr) {
    LOGFONT lf{};
    lf.lfHeight = 16;
    lf.lfPitchAndFamily = 0x31;  // fixed pitch, modern family
    std::strncpy(lf.lfFaceName, "Courier New", LF_FACESIZE - 1);
    font.CreateFontIndirect(&lf);
  }
  return &font;
}

CString GetStartTaskNameForLog(const CString& text) { return CString("----- ") + text + " -----" + "\n"; }

bool CSTDTextStream::AddString(const CString& text) {
  std::fputs(text.GetString(), stdout);
  return true;
}

const CString CProgressString::m_strSequence("\\/-");

char CProgressString::GetNextChar() {
  const int n = m_strSequence.GetLength();
  if (m_nIndex < 0 || m_nIndex >= n) m_nIndex = 0;
  const char c = m_strSequence.GetString()[m_nIndex];
  m_nIndex = (m_nIndex + 1) % n;
  return c;
}

CString CProgressString::GetProgressString() {
  const char s[3] = {'\b', GetNextChar(), '\0'};
  return CString(s);
}

bool CArrayTextStreamEx::AddTitle(const CString& title) {
  int fill = m_nTitleWidth - (title.GetLength() + 1);
  if (fill <= 4) fill = 5;
  CString line = title + " ";
  for (int i = 0; i < fill; ++i) line += m_cFill;
  return AddString(line + "\n");
}

CString MemToHexStr(const void* data, int count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  for (int i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return CString(std::move(text));
}
