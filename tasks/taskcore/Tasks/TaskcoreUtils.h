// Small services of the task library: its start and end with the preview
// font and hex-edit mask, the log header of a task, console output, error
// texts, file-name and folder helpers, the hex edit tool, the standard-output
// stream, the console spinner, a titled array stream and the DDL script
// record.
#pragma once

#include <vector>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDTools.h"
#include "tasks/waitwindow/waitwindow.h"

class CMainSetupItemDlgA;
class CFileManager;
class CDBClient;
class CTypeInfos;
class CDomains;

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

// The library's start and end. InitTaskcore: the common box title and the
// main window's title become g_strAppNameFullWithVersion; the wait-window
// library starts switched off; the preview font is made (a second call:
// internal-error report, false); the current folder is kept (message 85 in
// a stop box and false when it cannot be read); the hex-edit mask is built.
// True when the font exists.
bool InitTaskcore();
// The kept folder becomes the current folder again, the wait-window library
// ends (its failure: internal-error report, false, the font kept), the font
// goes. True.
bool DoneTaskcore();
// Context help: the help file g_strHelpFileName, its folder from the value
// of that name under HKEY_LOCAL_MACHINE g_strHelpRegistryPath, and the
// library's help-ID map. A failure: internal-error report, false.
bool InitHelp();

// The shared fixed-pitch font of preview windows ("Courier New", height 16,
// fixed pitch, modern family) while the library is started; before that,
// internal-error report and null.
CFont* GetPreviewFont();
// The hex-edit mask while the library is started; else internal-error
// report and "INTERNAL ERROR".
CString GetHexEditMask();

// Help IDs map to themselves.
class CTaskcoreHelpIDMap : public CHelpIDMapA {
 public:
  DWORD MapHelpID(DWORD helpID) override { return helpID; }
};

// A command line's arguments: blanks and tabs outside double quotes
// separate, the quotes themselves go ("" is an empty argument).
void SplitAtBlanks(const CString& text, std::vector<CString>* out);

// Console output; both always true.
class CSTD {
 public:
  static bool Out(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // "ERROR: " + the message + "\n".
  static bool Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// The system's text of an error number; empty for a number it does not know.
CString GetStrError(unsigned long code);
// GetStrError of errno.
CString GetStrLastError();
// The details box captioned g_strAppNameFullWithVersion; its answer.
int DetailsMsgBox(const char* text, const char* details, UINT type);

// The letters, digits and underscores of name, in order; true when any.
bool SetValidFileName(const CString& name, CString& out);
// After the last backslash, else after the last slash, else all of it.
// Empty path: internal-error report, "INTERNAL ERROR".
CString GetNameFromFileName(const CString& path);
// Before the last backslash, else before the last slash, else empty.
// Empty path: internal-error report, "INTERNAL ERROR".
CString GetPathFromFileName(const CString& path);
// name + "." + extension when name holds no "." anywhere; else name.
// Empty name: internal-error report, "INTERNAL ERROR".
CString GetFileNameWithExtension(const CString& name, const CString& extension);
// The file found for name (with the extension when its file part has none)
// in the current folder, then in the folders of PATH, as an absolute path;
// otherwise GetFileNameWithExtension made absolute.
CString GetFullFileNameWithExtension(const CString& name, const CString& extension);
// Removes the folder with everything below it; a symbolic link is removed,
// never followed. True when every sub-folder and the folder went.
bool RemoveNotEmptyDirectory(const CString& folder);
// True when path, without trailing separators, names an existing folder;
// creates nothing.
bool CreateAllDirectories(const CString& path);
// "Jan" ... "Dec" for months 1 to 12, whatever the locale; "" otherwise.
const char* GetEnglishMonthAbbreviation(int month);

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

// A resizable dialog's window rectangle: the 16-byte value "rectWindow"
// under HKEY_CURRENT_USER\<folder>\<dialog> (the folder without trailing
// blanks and separators). Loading keeps rect when the value is missing;
// either way the rectangle is then fitted into the desktop. False when
// the key cannot be opened or the value not written.
bool IOWindowRect(const CString& folder, const char* dialog, CRect& rect, bool load);

// The layout of a resizable dialog: each control keeps its place from the
// size it was measured at, stretching or moving with the right and bottom
// edges as it was told.
class CAnchoredLayout {
 public:
  enum : UINT { growX = 1, growY = 2, right = 4, bottom = 8 };
  // The client size the rectangles below are measured at.
  void Start(CWnd* dialog);
  // The control's current place and how it follows the edges.
  void Add(CWnd* dialog, CWnd* control, UINT how);
  // Moves every control for the new client size, in one batch.
  bool Apply(int cx, int cy) const;
  bool IsStarted() const { return m_size.cx != 0 || m_size.cy != 0; }

 private:
  struct Item {
    CWnd* wnd;
    CRect start;
    UINT how;
  };
  std::vector<Item> m_items;
  CSize m_size;
};

// Reserved words of the loader script and the DDL: those of the catalogue
// library (ODBC's and the open connection's).
class CCheckTyldKeyword : public CCheckKeyword {
 public:
  bool IsKeyword(const CString& name) const override;
};

// A name checker over the module's one CCheckTyldKeyword.
class CCheckTyldNames : public CCheckName {
 public:
  CCheckTyldNames();
};

// The engine's SQL types for destinations no connection can be asked about.
class CCorvaneDBHelper {
 public:
  // Empties the list, then adds the engine's eleven types in their order
  // (date and time under their ODBC 2 codes 9, 10, 11). True.
  static bool InitTypeInfos(CTypeInfos& list);
  // Empties the list: the engine offers no domains here. True.
  static bool InitDomains(CDomains& list);
};

// The DDL a task runs before it loads: prepare statements, then one main
// statement.
class CDDLScript {
 public:
  // Replaces the main statement. True.
  bool SetDDL(const char* text);
  // Appends a prepare statement. True.
  bool AddPrepareSQL(const char* text);
  // Empties both parts. True.
  bool Reset();
  // Each prepare statement and then the main one, each followed by "\n".
  CString GetAsText() const;
  // Runs the prepare statements (their failures ignored, `error` keeping
  // the last text), then the main statement with `keepError` passed on;
  // the main statement's result. A null or closed client is an internal
  // error: false, nothing run.
  bool Execute(CDBClient* client, CString& error, bool keepError);

  CString m_strDDL;
  CStringArray m_arrPrepare;
};
