// CExEdit: an edit with its own text and background colours (it answers its
// reflected colour request), a tooltip over the whole control, and a text
// made of fixed left literals, the input data and fixed right literals,
// described by a mask with one "#" placeholder. Keys, deletions and the
// clipboard work on the data only. CExNumericEdit keeps a double value in
// the user's number format (separators, grouping, digits, sign forms,
// negative colour); CExCurrencyEdit adds the currency symbol and the
// monetary formats. Positions are byte indexes; every data position is one
// byte, so characters above 127 are refused. UI thread only.
#pragma once

#include <string>

#include "platform/win/ctrls.h"
#include "platform/win/dlg.h"
#include "platform/win/locale.h"
#include "platform/win/tooltip.h"

class CExEdit : public CEdit {
  DECLARE_DYNCREATE(CExEdit)
 public:
  CExEdit();
  ~CExEdit() override = default;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL IsInitialized() const { return m_bInitialized; }
  BOOL SetTextColor(COLORREF colour, BOOL redraw = TRUE);
  COLORREF GetTextColor() const { return m_clrText; }
  BOOL SetBkColor(COLORREF colour, BOOL redraw = TRUE);
  COLORREF GetBkColor() const { return m_clrBack; }
  // FALSE until the tooltip exists (InitControl).
  BOOL SetToolTipText(const char* text);
  CString GetToolTipText() const { return m_strToolTip; }
  CToolTipCtrl* GetToolTip() { return m_toolTip.GetSafeHwnd() != nullptr ? &m_toolTip : nullptr; }
  // "##" is a literal "#"; FALSE (nothing changes) without a single "#".
  BOOL SetMask(const char* mask);
  CString GetMask() const { return m_strMask; }
  CString GetFormattedText() const;
  CString GetLeftLiterals() const { return m_left.c_str(); }
  CString GetRightLiterals() const { return m_right.c_str(); }
  BOOL GetInsertMode() const { return m_bInsertMode; }
  void SetInsertMode(BOOL insert) { m_bInsertMode = insert; }
  // Real (window text) to logical (data) positions and back; -1 outside.
  int RPtoLP(int real) const;
  int LPtoRP(int logical) const;
  BOOL NotifyParent(UINT code);

  virtual CString GetInputData() const;
  // Enters text at a logical position (inserting or overwriting by the
  // insert mode), then validates; FALSE for a position outside the data.
  // Bytes above 127 are left out: every position is one byte.
  virtual BOOL SetInputData(const char* text, int position = 0);
  // TRUE: the data only; FALSE: literals and data.
  virtual void EmptyData(BOOL dataOnly = FALSE);
  virtual void ValidationError();
  virtual BOOL GetLocaleSettings() { return TRUE; }
  virtual BOOL InitControl();
  // Shows the tooltip for the pointer's messages.
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // The change of the data's length.
  virtual int ValidateInput() { return 0; }
  virtual void DeleteContents();
  virtual BOOL IsInputData(int position) const;
  virtual BOOL IsInputPosition(int position) const;
  // The count of data characters deleted among the real positions.
  virtual int DeleteRange(int start, int end);
  // The real position of the character written, or -1 when refused.
  virtual int InsertAt(int position, char ch);
  virtual int SetAt(int position, char ch);
  virtual int GetNextInputLocation(int position) const;
  virtual int GetPreviousInputLocation(int position) const;
  virtual void UpdateMask() {}
  // Whether text entered as new data (paste, programmatic text) may
  // replace the data; the data stays otherwise.
  virtual BOOL AcceptsData(const char*) const { return TRUE; }

  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The literals before and after the placeholder; false without one.
  static bool SplitMask(const std::string& mask, std::string& left, std::string& right);
  void Update(int position = -1);
  void UpdateInsertionPointForward(int position);
  void UpdateInsertionPointBackward(int position);
  int Left() const { return static_cast<int>(m_left.size()); }
  int Count() const { return static_cast<int>(m_data.size()); }
  void Redraw();
  // Deletes from a range moving it by step until something goes.
  bool DeleteSearching(int start, int end, int step);
  // Replaces the data by text (a paste or a programmatic text).
  void EnterNewData(const char* text);

  // The shared brush of the background colour, recreated on every call.
  virtual CBrush* CtlColor(CDC* dc, UINT kind);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnSetFocus(CWnd* old);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnSize(UINT type, int cx, int cy);
  void OnDestroy();
  LRESULT OnCut(WPARAM, LPARAM);
  LRESULT OnClear(WPARAM, LPARAM);
  LRESULT OnPaste(WPARAM, LPARAM);
  LRESULT OnSetText(WPARAM, LPARAM);

  COLORREF m_clrText;
  COLORREF m_clrBack;
  CFont m_font;
  CString m_strMask = "#";
  std::string m_left;
  std::string m_right;
  std::string m_data;
  BOOL m_bInsertMode = TRUE;
  CString m_strToolTip;
  CToolTipCtrl m_toolTip;
  int m_nUpdateNesting = 0;
  BOOL m_bNotifyChange = TRUE;
  BOOL m_bCreatedByCreate = FALSE;
  BOOL m_bInitialized = FALSE;

  DECLARE_MESSAGE_MAP()
};

class CExNumericEdit : public CExEdit {
  DECLARE_DYNCREATE(CExNumericEdit)
 public:
  CExNumericEdit();

  // FALSE for a value that is not finite or has more integer digits than
  // the decimal digit count; the edit keeps its value then.
  BOOL SetValue(double value);
  double GetValue() const { return m_dValue; }
  BOOL IsNegativeValue() const { return m_bNegative; }
  // -1: unlimited; FALSE below -1 or below the integer digits present.
  BOOL SetDecimalDigitCount(int count);
  int GetDecimalDigitCount() const { return m_nDecimalDigitCount; }
  BOOL SetFractionalDigitCount(int count);
  int GetFractionalDigitCount() const { return m_nFractionalDigitCount; }
  BOOL SetGroupLength(int length);
  int GetGroupLength() const { return m_nGroupLength; }
  BOOL SetGroupSeparator(char separator);
  char GetGroupSeparator() const { return m_chGroupSeparator; }
  BOOL SetDecimalSeparator(char separator);
  char GetDecimalSeparator() const { return m_chDecimalSeparator; }
  void SetShowLeadingZero(BOOL show);
  BOOL GetShowLeadingZero() const { return m_bShowLeadingZero; }
  // "1.1" stands for the number.
  virtual BOOL SetPositiveFormat(const char* format);
  virtual BOOL SetNegativeFormat(const char* format);
  CString GetPositiveFormat() const { return m_strPositiveFormat; }
  CString GetNegativeFormat() const { return m_strNegativeFormat; }
  BOOL SetNegativeTextColor(COLORREF colour, BOOL redraw = TRUE);
  COLORREF GetNegativeTextColor() const { return m_clrNegativeText; }
  BOOL GetForceToUsePeriod() const { return m_bForceToUsePeriod; }
  int FindSymbol(char ch) const;
  int GetDecimalDigitsInserted() const;
  int GetFractionalDigitsInserted() const;

  CString GetInputData() const override;
  BOOL GetLocaleSettings() override;
  BOOL InitControl() override;
  // The change of the left literals' count.
  virtual int ChangeSign(BOOL negative);

 protected:
  int ValidateInput() override;
  void DeleteContents() override;
  BOOL IsInputData(int position) const override;
  int DeleteRange(int start, int end) override;
  int InsertAt(int position, char ch) override;
  int SetAt(int position, char ch) override;
  BOOL AcceptsData(const char* text) const override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual int TranslateSymbol(int position, char ch, BOOL overwrite);
  // "-" toggles the sign wherever the caret is in the data, also when the
  // left literals vanish in front of a caret at their end.
  void OnChar(UINT ch, UINT repeat, UINT flags);

  CBrush* CtlColor(CDC* dc, UINT kind) override;
  // The integer digits text would have as data.
  int IntegerDigitsOf(const char* text) const;
  // Enters the old data again after a format parameter changed.
  void Reenter(const CString& data);
  void SetLiteralsFor(const CString& format);
  // Writes a digit at a logical position and validates; the real position
  // of the digit, or -1 (nothing changed) when it gives too many integer
  // digits.
  int WriteDigit(int logical, char ch, bool overwrite);

  char m_chGroupSeparator = ',';
  int m_nGroupLength = 3;
  char m_chDecimalSeparator = '.';
  BOOL m_bShowLeadingZero = TRUE;
  int m_nFractionalDigitCount = 2;
  int m_nDecimalDigitCount = -1;
  CString m_strNegativeFormat = "-1.1";
  CString m_strPositiveFormat = "1.1";
  COLORREF m_clrNegativeText;
  double m_dValue = 0.0;
  BOOL m_bNegative = FALSE;
  BOOL m_bForceToUsePeriod = TRUE;

  DECLARE_MESSAGE_MAP()
};

class CExCurrencyEdit : public CExNumericEdit {
  DECLARE_DYNCREATE(CExCurrencyEdit)
 public:
  CExCurrencyEdit();
  // "$" stands for the currency name.
  BOOL SetPositiveFormat(const char* format) override;
  BOOL SetNegativeFormat(const char* format) override;
  BOOL SetCurrencyName(const char* name);
  CString GetCurrencyName() const { return m_strCurrencyName; }
  BOOL GetLocaleSettings() override;

 protected:
  void UpdateMask() override;
  CString m_strCurrencyName = "$";
};

void DDX_OXNumericEdit(CDataExchange* dx, int id, double& value);
void DDX_OXCurrencyEdit(CDataExchange* dx, int id, double& value);
