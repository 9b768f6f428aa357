// The SELECT statement of a source read through a connection: written,
// loaded, saved, parsed and previewed in a resizable dialog.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/tablegate/tablegate.h"
#include "tasks/taskcore/Tasks/ResizableDlg.h"

class CGetSQLStatementDlg : public CResizableDlg {
 public:
  static constexpr long kMaxFileBytes = 102400;

  explicit CGetSQLStatementDlg(CWnd* parent = nullptr)
      : CResizableDlg(27112, parent, "GetSQLStatementDlg", CRect(100, 100, 600, 350), CSize(450, 300)) {}
  // The connection and the caller's folder of the last file (may be null);
  // false without a connection.
  bool SetParam(CDBClient* client, CString* folder);
  // Sets the statement; it needs checking again. True.
  bool SetSQL(const CString& sql);
  CString GetSQL() const { return m_strSQL; }
  // Empty: message 1; not beginning (comments aside) with SELECT:
  // message 2; else the connection parses it: message 3 or its error.
  virtual bool CheckSQLStatement(bool showErrors, bool showSuccess);
  bool IsValid() const { return m_Valid.IsValid(); }
  bool IsNeedVerify() const { return m_Valid.IsNeedVerify(); }
  CString GetCheckMessage() const { return m_strCheckMessage; }
  CRichEditCtrl& GetEditor() { return m_ctrlEditor; }
  // File reading and writing as the buttons do it (tests call them).
  bool LoadFile(const CString& path);
  bool SaveFile(const CString& path);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void TakeText();
  void OnChangeEditor() { m_Valid = CValidFlag(false, true); }
  void OnParse();
  void OnPreview();
  void OnOpen();
  void OnSaveAs();

  CRichEditCtrl m_ctrlEditor;
  CString m_strSQL;
  CValidFlag m_Valid{false, true};
  CString m_strCheckMessage;
  CString m_strLastFile;
  CDBClient* m_pClient = nullptr;
  CString* m_pFolder = nullptr;
  DECLARE_MESSAGE_MAP()
};
