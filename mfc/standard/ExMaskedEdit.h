// CExMaskedEdit: an edit that holds its text to a mask. Every mask
// character is a position: an input position takes one character of its
// kind (digit, hex digit, letter or digit, letter, upper- or lower-cased
// letter, printable) and shows the prompt while empty; a literal shows a
// fixed character (the locale's separators for "." "," ":" "/"). Keys,
// deletions and the clipboard work on the positions; losing the focus asks
// the parent to validate (EXMEN_VALIDATE). Without a mask it is a plain
// edit. Characters above 127 fit no input kind.
#pragma once

#include <string>
#include <vector>

#include "platform/win/ctrls.h"
#include "platform/win/locale.h"

class CMaskData : public CObject {
  DECLARE_DYNCREATE(CMaskData)
 public:
  enum {
    MASK_DECIMAL = 0, MASK_GROUP = 1, MASK_TIME = 2, MASK_DATE = 3, MASK_DIGIT = 4, MASK_HEX = 5, MASK_ALNUM = 6,
    MASK_ALPHA = 7, MASK_UPPER = 8, MASK_LOWER = 9, MASK_PRINT = 10, MASK_ESCAPED = 11, MASK_LITERAL = 12
  };
  CMaskData() = default;
  CMaskData(const CMaskData&) = default;
  CMaskData& operator=(const CMaskData&) = default;
  BOOL IsInputData() const { return m_nType >= MASK_DIGIT && m_nType <= MASK_PRINT; }
  BOOL IsValidInput(char ch) const;
  char PreProcessChar(char ch) const;

  int m_nType = MASK_LITERAL;
  char m_chValue = 0;
};

// The validation record sent with WM_NOTIFY when the edit loses the focus.
constexpr UINT EXMEN_VALIDATE = WM_APP + 310;
struct NMEXMASKEDEDIT {
  NMHDR hdr;
  BOOL bValid;                // the parent sets FALSE to reject the value
  BOOL bDefaultValidation;    // FALSE skips the edit's OnValidate
  int iCaretPos;              // where the caret goes when rejected
};

// Inserting re-enters the input shifted by one (a misfit anywhere refuses
// the key), deleting shifts it back; cut copies before the positions
// change. Separators come from the locale service.
class CExMaskedEdit : public CEdit {
  DECLARE_DYNAMIC(CExMaskedEdit)
 public:
  explicit CExMaskedEdit(const char* mask = "");
  ~CExMaskedEdit() override = default;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetMask(const char* mask);
  CString GetMask() const;
  CString ShowMask() const;
  // The input positions' characters (prompts included); without a mask
  // the window text.
  CString GetInputData() const;
  // The text without the mask's literal runs that stand at their own
  // places and are followed by an input position.
  CString GetInputData(const char* text) const;
  // TRUE when every character was taken.
  BOOL SetInputData(const char* text, int position = 0, BOOL keepPrompts = TRUE);
  void EmptyData(BOOL dataOnly = FALSE);
  BOOL IsInputEmpty() const;
  void SetPromptSymbol(char prompt);
  char GetPromptSymbol() const { return m_chPrompt; }
  void SetInsertMode(BOOL insert) { m_bInsertMode = insert; }
  BOOL GetInsertMode() const { return m_bInsertMode; }
  void SetAutoTab(BOOL autoTab) { m_bAutoTab = autoTab; }
  BOOL GetAutoTab() const { return m_bAutoTab; }
  int RPtoLP(int real) const;
  int LPtoRP(int logical) const;
  BOOL NotifyParent(UINT code);

  virtual void ValidationError() { MessageBeep(MB_ICONWARNING); }
  virtual BOOL OnValidate() { return TRUE; }

 protected:
  void PreSubclassWindow() override;
  BOOL IsInputData(int position) const;
  int SetAt(int position, char ch);
  int InsertAt(int position, char ch);
  int DeleteRange(int start, int end);
  int GetNextInputLocation(int position) const;
  int GetPreviousInputLocation(int position) const;
  int GetEmptyInputLocation(int position) const;
  void UpdateInsertionPointForward(int position);
  void UpdateInsertionPointBackward(int position);
  void Update(int position = -1);
  void DeleteContents() { m_positions.clear(); }
  int Count() const { return static_cast<int>(m_positions.size()); }
  bool HasMask() const { return !m_positions.empty(); }
  std::string InputChars() const;
  // Deletes leftwards (backspace) or rightwards (Delete) from a range until
  // something goes; true when it did.
  bool DeleteSearching(int start, int end, int step);

  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnSetFocus(CWnd* old);
  void OnLButtonDown(UINT flags, CPoint point);
  LRESULT OnCut(WPARAM, LPARAM);
  LRESULT OnClear(WPARAM, LPARAM);
  LRESULT OnPaste(WPARAM, LPARAM);
  LRESULT OnSetText(WPARAM, LPARAM);
  void OnKillFocusReflect();

  std::vector<CMaskData> m_positions;
  BOOL m_bInsertMode = TRUE;
  char m_chPrompt = ' ';
  AfxLocaleFormats m_locale;
  BOOL m_bAutoTab = FALSE;
  int m_nUpdateNesting = 0;
  BOOL m_bNotifyChange = TRUE;

  DECLARE_MESSAGE_MAP()
};
