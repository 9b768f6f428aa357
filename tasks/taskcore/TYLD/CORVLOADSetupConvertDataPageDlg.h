// The "Convert Case" page (template 27117): case conversion and the
// handling of unprintable characters, each a box with two radio buttons;
// leading blanks; the null string, edited as characters or hexadecimal
// digit pairs.
#pragma once

#include "tasks/taskcore/TYLD/CORVLOADSetupPageDlg.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

class CCORVLOADSetupConvertDataPageDlg : public CCORVLOADSetupPageDlg {
 public:
  // Shown when a validating read finds a byte 0, 10, 13 or 34.
  static const char kNullStringMessage[];

  explicit CCORVLOADSetupConvertDataPageDlg(CWnd* parent = nullptr) : CCORVLOADSetupPageDlg(27117, parent) {}
  CString GetName() const override { return "Convert Case"; }
  bool SetData(const CCORVLOADSettingsSet& set);
  bool GetData(CCORVLOADSettingsSet& set, bool validate) override;

  CButton& GetConvertCheck() { return m_btnConvert; }
  CButton& GetUpperRadio() { return m_btnUpper; }
  CButton& GetLowerRadio() { return m_btnLower; }
  CButton& GetUnprintableCheck() { return m_btnUnprintable; }
  CButton& GetRejectRadio() { return m_btnReject; }
  CButton& GetReplaceRadio() { return m_btnReplace; }
  CButton& GetStripCheck() { return m_btnStrip; }
  CButton& GetNullCheck() { return m_btnNull; }
  CButton* GetHexButton();
  CHexEditTool& GetHexTool() { return m_HexTool; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  int FieldOfEdit(HWND hwnd) const override;
  bool UpdateCtrls();
  // A box and its two radios show a mode (0 off, else the first or second
  // radio's value); undecided: the box indeterminate, no radio checked.
  void ShowMode(CButton& box, CButton& first, CButton& second, ECORVLOADField field, int mode, int firstValue,
                int secondValue);
  int ReadMode(CButton& box, CButton& first, CButton& second, int firstValue, int secondValue) const;
  void OnConvert();
  void OnCaseRadio();
  void OnUnprintable();
  void OnUnprintableRadio();
  void OnStrip();
  void OnNull();
  void OnHex();
  void OnChangeNull();

  CButton m_btnConvert, m_btnUpper, m_btnLower, m_btnUnprintable, m_btnReject, m_btnReplace, m_btnStrip, m_btnNull;
  CHexEditTool m_HexTool;
  bool m_bHexReady = false;
  DECLARE_MESSAGE_MAP()
};
