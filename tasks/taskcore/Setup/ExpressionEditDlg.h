// The editor of one expression text: a multi-line edit, Clear, and one
// button per keyword set whose menu inserts a keyword at the caret; OK
// closes only when the data's check passes.
#pragma once

#include <memory>
#include <vector>

#include "mfc/standard/standard.h"

class CExpKeyword {
 public:
  CExpKeyword() = default;
  CExpKeyword(const CString& name, const CString& description)
      : m_NameID(CNameID::GetUndefinedID(), name), m_strDescription(description) {}
  CString GetName() const { return m_NameID.GetName(); }
  // The name, then the description (the arrays' element form).
  void Serialize(CArchive& ar) {
    m_NameID.Serialize(ar);
    CIOStorage io(ar);
    io(m_strDescription, "");
  }
  CNameID m_NameID;
  CString m_strDescription;
};
class CExpKeywordArray : public CSafeArray<CExpKeyword, const CExpKeyword&> {};

class CExpKeywordSet {
 public:
  CExpKeywordSet() = default;
  CExpKeywordSet(const CString& name, const CString& description)
      : m_NameID(CNameID::GetUndefinedID(), name), m_strDescription(description) {}
  CString GetName() const { return m_NameID.GetName(); }
  void Serialize(CArchive& ar) {
    m_NameID.Serialize(ar);
    CIOStorage io(ar);
    io(m_strDescription, "");
    m_arrKeywords.Serialize(ar);
  }
  CNameID m_NameID;
  CString m_strDescription;
  CExpKeywordArray m_arrKeywords;
};
class CExpKeywordSetArray : public CSafeArray<CExpKeywordSet, const CExpKeywordSet&> {};

// What the editor edits and how the text is checked.
class CExpressionDataA {
 public:
  virtual ~CExpressionDataA() = default;
  // True when m_strText is acceptable; otherwise the error fields say why.
  virtual bool Check() = 0;

  CString m_strText;
  CString m_strTitle;  // the window title when not empty
  CExpKeywordSetArray m_arrKeywordSets;
  CWnd* m_pOwner = nullptr;  // set by the editor before each check
  int m_nErrorPosition = -1;
  int m_nErrorLength = -1;
  CString m_strError;
};

// A run condition: checked when the settings are applied, so always true here.
class CPropertyExpressionData : public CExpressionDataA {
 public:
  bool Check() override { return true; }
};

// The editor's layout for a client rectangle (pixels): m is the Clear
// button's distance from the client top, r the edit's from the client left,
// both measured before the change.
struct CExpressionEditLayout {
  CRect help, ok, cancel, clear, edit, grip;
  std::vector<CRect> keywords;
};
CExpressionEditLayout ExpressionEditLayout(const CRect& client, const CExpressionEditLayout& now, CSize grip);

class CExpressionEditDlg : public CDlgWithHelp {
 public:
  static constexpr UINT kTemplateButton = 27268, kFirstButton = 27269, kFirstKeyword = 27280, kMaxSets = 10;

  explicit CExpressionEditDlg(CWnd* parent = nullptr) : CDlgWithHelp(27111, parent) {}
  ~CExpressionEditDlg() override;
  bool SetRegistry(const CString& folder) {
    m_strRegistry = folder;
    return true;
  }
  // Keeps the data and takes its text; null is an internal error.
  bool SetData(CExpressionDataA* data);
  CEdit& GetEdit() { return m_editExpression; }
  int GetKeywordButtonCount() const { return static_cast<int>(m_arrButtons.size()); }
  CButton* GetKeywordButton(int index) { return m_arrButtons[static_cast<size_t>(index)].get(); }
  // The set's menu, as the button opens it; the chosen keyword is inserted.
  void OnKeywordsButton(UINT id);
  BOOL DestroyWindow() override;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  bool CheckExpression();
  bool IORegistry(bool load);
  bool CreateKeywordButtons();
  void DeleteKeywordButtons();
  // Inserts the keyword over the selection or at the caret.
  void InsertKeyword(int set, int keyword);
  void OnKeywordsCommand(UINT id);
  void OnButtonClear();
  void OnTimer(UINT_PTR id);
  LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnSizeWorking(int cx, int cy);

  CButton m_btnTemplate, m_btnOK, m_btnHelp, m_btnCancel, m_btnClear;
  CEdit m_editExpression;
  CString m_strExpression;
  CSizeBox m_ctrlGrip;
  CExpressionDataA* m_pData = nullptr;
  std::vector<std::unique_ptr<CButton>> m_arrButtons;
  int m_nCurrentSet = -1;
  CString m_strRegistry;
  CRect m_rectWindow{100, 100, 600, 350};
  CDispatchCommand m_Dispatch{this};
  DECLARE_MESSAGE_MAP()
};
