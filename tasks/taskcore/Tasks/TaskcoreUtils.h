// Small services of the task library: the log header of a task, the
// standard-output stream, the console spinner, a titled array stream and
// the DDL script record. The setup page and file manager are declared here
// for the settings and run options that point to them.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDTools.h"

class CMainSetupItemDlgA;
class CFileManager;

// "----- " + text + " -----" + "\n".
CString GetStartTaskNameForLog(const CString& text);

// Two upper-case hexadecimal digits per byte, no separators.
CString MemToHexStr(const void* data, int count);
// MemToHexStr of the text's characters.
CString StrToHexStr(const CString& text);
// One hexadecimal digit's value; any other character gives 0.
BYTE htoi(char digit);
// Decodes digit pairs (an odd count as if a "0" followed) into out when
// they fit its capacity, else writes nothing; the pair count either way.
// Null out: internal-error report, -1.
int HexStrToMem(const CString& hex, void* out, int capacity);
// The decoded bytes as a text.
CString HexStrToStr(const CString& hex);

// Edits one byte string in a dialog's edit either as characters or, while
// the dialog's "HEX"/"CHAR" check box is checked, as hexadecimal digit
// pairs in a masked edit (at most 32 bytes). A byte outside 0x20 to 0x7F
// forces the hex view and disables the box. The dialog calls OnChangeEdit
// on every change of the edit and OnCheckHex on a click of the box.
class CHexEditTool {
 public:
  CHexEditTool() : m_HexEdit("") {}
  CHexEditTool(const CHexEditTool&) = delete;
  CHexEditTool& operator=(const CHexEditTool&) = delete;

  // Null dialog (or controls it lacks): internal-error report, false.
  bool Init(UINT editId, UINT checkBoxId, CWnd* dialog);
  bool SetData(const CStrItem& data);
  bool SetData(const CString& data);
  bool GetData(CStrItem& data) const;
  // Zero bytes as the byte 1.
  bool GetData(CString& data) const;
  // False while the tool writes the edit itself.
  bool OnChangeEdit();
  bool OnCheckHex();
  bool IsHexEnabled() const;
  bool IsExistUnprintableSymbol() const;
  CEdit* GetEdit();
  // Byte positions; end -1 is the end of the string.
  bool EditSetSel(int start, int end);
  // 32 groups "HH" separated by "_".
  static CString GetMask();

 protected:
  bool UpdateHexButtonState();
  bool UpdateEditCtrl();
  bool aOnCheckHex(bool refill);
  // Trailing blanks dropped, other blanks become "0".
  static void PrepareHexStr(CString& hex);

  CStrItem m_Data;
  CEdit m_TextEdit;
  CExMaskedEdit m_HexEdit;
  CButton m_btnHex;
  bool m_bBusy = true;
  UINT m_nEditId = 0;
  CWnd* m_pDialog = nullptr;
};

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
