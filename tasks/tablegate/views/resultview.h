// The rows of a query in a modal window: a report list of the result's
// columns and at most CDBClient::kViewRowLimit rows, and a status line.
#pragma once

#include <vector>

#include "mfc/standard/standard.h"

class CResultViewDlg : public CDialog {
 public:
  CResultViewDlg(const CString& title, const CStringArray& columns, const std::vector<CStringArray>& rows, bool more,
                 CWnd* parent);
  CListCtrl& GetList() { return m_ctrlList; }
  CString GetStatus() const { return m_strStatus; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnSize(UINT type, int cx, int cy);

  CListCtrl m_ctrlList;
  CString m_strTitle, m_strStatus;
  const CStringArray& m_columns;
  const std::vector<CStringArray>& m_rows;
  DECLARE_MESSAGE_MAP()
};
