// The prompt of a relation whose source and destination types may not fit:
// the warning and whether to show it as accepted (template 27110).
#pragma once

#include "mfc/standard/standard.h"

class CWarningConfirmationDlg : public CDlgWithHelp {
 public:
  static constexpr UINT kAccepted = 27145;
  explicit CWarningConfirmationDlg(CWnd* parent = nullptr) : CDlgWithHelp(27110, parent) {}
  // The check box: set before the dialog opens, read after OK.
  bool m_bAccepted = false;
  CButton& GetAcceptedCheck() { return m_btnAccepted; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  CButton m_btnAccepted;
};
