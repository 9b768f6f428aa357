#include "tasks/taskcore/TYLD/CORVLOADRedirectSTDOUT.h"

#include <cstring>
#include <string>

#include "tasks/taskcore/TYLD/TYLDTools.h"

bool CCORVLOADRedirectSTDOUT::RedirectedStream(BYTE* data, int length) {
  CString text(reinterpret_cast<const char*>(data), length);
  // A stray zero byte would end the text for every C-string reader of the
  // log: it becomes the byte 1, as in the program form of byte strings.
  if (length > 0 && memchr(data, 0, static_cast<size_t>(length)) != nullptr) {
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    CStrItem::Replace0by1(bytes.data(), length);
    text = CString(std::move(bytes));
  }
  if (m_nLimit == -1) {
    Send(text);
    return true;
  }
  if (m_nCounter < m_nLimit) {
    const int n = text.GetLength();
    for (int i = 0; i < n; ++i) {
      if (text[i] != '\n') continue;
      if (++m_nCounter == m_nLimit) {
        if (i + 1 < n) text = text.Left(i + 1);
        break;
      }
    }
    Send(text);
  }
  if (m_nCounter >= m_nLimit) {
    if (!m_bLimitReached) {
      Send(m_strLimitNotice);
      Send(CString("  "));
      m_bLimitReached = true;
    } else {
      Send(CString());
    }
  }
  return true;
}

bool CCORVLOADRedirectSTDOUT::Done() {
  // The reader ends first: the flag is its own until then, and the
  // backspaces come after every block it forwarded.
  const bool done = CRedirectSTDOUT::Done();
  if (m_bLimitReached && m_pSink != nullptr) Send(CString("\b\b"));
  return done;
}
