// Small services of the task library: the log header of a task, the
// standard-output stream, the console spinner, a titled array stream and
// the DDL script record. The setup page and file manager are declared here
// for the settings and run options that point to them.
#pragma once

#include "mfc/standard/standard.h"

class CMainSetupItemDlgA;
class CFileManager;

// "----- " + text + " -----" + "\n".
CString GetStartTaskNameForLog(const CString& text);

// Two upper-case hexadecimal digits per byte, no separators.
CString MemToHexStr(const void* data, int count);

// The shared fixed-pitch font of preview windows ("Courier New", height 16,
// fixed pitch, modern family), made when first asked for and kept for the
// process (library start-up does not make it yet); never null.
CFont* GetPreviewFont();

class CSTDTextStream : public CTextStreamA {
 public:
  CSTDTextStream() = default;
  CSTDTextStream(const CSTDTextStream&) = default;
  using CTextStreamA::AddString;
  // The text unchanged on standard output; true.
  bool AddString(const CString& text) override;
};

class CProgressString {
 public:
  CProgressString() = default;
  CProgressString(const CProgressString&) = default;
  CProgressString& operator=(const CProgressString&) = default;
  char GetNextChar();
  // A backspace, then GetNextChar.
  CString GetProgressString();
  static const CString m_strSequence;

 private:
  int m_nIndex = 0;
};

class CArrayTextStreamEx : public CArrayTextStream {
 public:
  CArrayTextStreamEx() = default;
  CArrayTextStreamEx(int width, char fill) : m_nTitleWidth(width), m_cFill(fill) {}
  // One line: the title, a blank and the fill character repeated to the
  // title width, at least 5 times.
  bool AddTitle(const CString& title);

 private:
  int m_nTitleWidth = 50;
  char m_cFill = '#';
};

class CDDLScript {
 public:
  CString m_strDDL;
  CStringArray m_arrPrepare;
};
