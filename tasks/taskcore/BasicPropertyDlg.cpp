#include "tasks/taskcore/BasicPropertyDlg.h"

#include <algorithm>
#include <iterator>

#include "tasks/taskcore/BasicRunPropertyDlg.h"
#include "tasks/taskcore/Setup/MultiItemEditUtils.h"
#include "tasks/taskcore/Taskcore.h"

namespace {

// Texts: same while equal, else emptied; the flag: same while equal, else true.
void MergeText(CString& value, CMultiEditFlag& flag, const CString& other) {
  if (flag.m_bSame && value == other) return;
  flag.m_bSame = false;
  value.Empty();
}

const CSortedStringArray& AliasKeywords() {
  static const CSortedStringArray& words = []() -> const CSortedStringArray& {
    static CSortedStringArray w;
    for (const char* k : {"OR", "AND", "OK", "FAILED", "SKIPPED", "PARTIAL"}) w.Add(k);
    w.Sort();
    return w;
  }();
  return words;
}

}  // namespace

bool CTaskSettingsObjectSet::Set(const CTaskSettingsObject& settings) {
  static_cast<CTaskSettingsObject&>(*this) = settings;
  for (CMultiEditFlag& f : m_Flags) f = CMultiEditFlag{true, false};
  return true;
}

bool CTaskSettingsObjectSet::Add(const CTaskSettingsObject& s) {
  MergeText(m_strName, m_Flags[tsfName], s.m_strName);
  MergeText(m_strShortDescription, m_Flags[tsfShortDescription], s.m_strShortDescription);
  MergeText(m_strAliasName, m_Flags[tsfAliasName], s.m_strAliasName);
  MergeText(m_strExpression, m_Flags[tsfExpression], s.m_strExpression);
  CMultiEditFlag& f = m_Flags[tsfEnableExpression];
  if (!f.m_bSame || m_bEnableExpression != s.m_bEnableExpression) {
    f.m_bSame = false;
    m_bEnableExpression = true;
  }
  MergeText(m_strLongDescription, m_Flags[tsfLongDescription], s.m_strLongDescription);
  return true;
}

bool CTaskSettingsObjectSet::SetTo(CTaskSettingsObject& s) const {
  if (m_Flags[tsfName].m_bChanged) s.m_strName = m_strName;
  if (m_Flags[tsfShortDescription].m_bChanged) s.m_strShortDescription = m_strShortDescription;
  if (m_Flags[tsfAliasName].m_bChanged) s.m_strAliasName = m_strAliasName;
  if (m_Flags[tsfExpression].m_bChanged) s.m_strExpression = m_strExpression;
  if (m_Flags[tsfEnableExpression].m_bChanged) s.m_bEnableExpression = m_bEnableExpression;
  if (m_Flags[tsfLongDescription].m_bChanged) s.m_strLongDescription = m_strLongDescription;
  return true;
}

bool CCheckAliasKeyword::IsKeyword(const CString& name) const { return AliasKeywords().IsExist(name); }

bool CheckTaskAlias(const CString& alias, CString* message) {
  if (alias.IsEmpty()) return true;
  static const CCheckAliasKeyword keywords;
  CCheckName check(&keywords);
  if (check.IsValid(alias, 64)) return true;
  if (message != nullptr) message->Format("The alias \"%s\" is invalid (%s).", alias.GetString(), check.GetLastError().GetString());
  return false;
}

BOOL CPropertyPageDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  return TRUE;
}

// --- the General page -------------------------------------------------------

namespace {

constexpr char kUnit[] = "BasicPropertyDlg";
constexpr UINT kTab = 27256, kWizard = 27264, kExpressionCheck = 27266, kName = 27171, kExpression = 27168,
               kDescription = 27164, kAlias = 27263, kInfo = 27265;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const AfxDlgItem kGeneralItems[] = {
    {"STATIC", "Name", 0, 3, 5, 35, 10, kChild | SS_RIGHT, 0},
    {"EDIT", "", kName, 43, 3, 129, 14, kChild | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"STATIC", "Alias", 0, 178, 5, 15, 10, kChild, 0},
    {"EDIT", "", kAlias, 197, 3, 57, 14, kChild | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"STATIC", "Description", 0, 3, 22, 35, 10, kChild | SS_RIGHT, 0},
    {"EDIT", "", kDescription, 43, 20, 211, 38, kChild | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
     WS_EX_CLIENTEDGE},
    {"STATIC", "", 0, 3, 67, 251, 1, kChild, WS_EX_STATICEDGE},
    {"BUTTON", "Expression", kExpressionCheck, 14, 63, 47, 10, kChild | WS_TABSTOP | BS_AUTO3STATE, 0},
    {"BUTTON", "Wizard", kWizard, 224, 61, 30, 14, kChild | WS_TABSTOP, 0},
    {"EDIT", "", kExpression, 3, 75, 251, 56,
     kChild | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | ES_WANTRETURN,
     WS_EX_CLIENTEDGE},
    {"STATIC", "", 0, 3, 140, 251, 1, kChild, WS_EX_STATICEDGE},
    {"STATIC", "Info", 0, 9, 136, 17, 10, kChild | SS_CENTER, 0},
    {"EDIT", "", kInfo, 3, 145, 251, 86, kChild | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL,
     WS_EX_CLIENTEDGE},
};
const AfxDlgTemplate kGeneralTemplate = {nullptr, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 0, 0, 257, 234,
                                         "MS Sans Serif", 8, kGeneralItems,
                                         static_cast<int>(std::size(kGeneralItems))};
const AfxDlgItem kBasicItems[] = {
    {"SysTabControl32", "", kTab, 7, 7, 212, 143, kChild | WS_TABSTOP, 0},
};
const AfxDlgTemplate kBasicTemplate = {nullptr, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 0, 0,
                                       226, 157, "MS Sans Serif", 8, kBasicItems, 1};
const AfxResource kGeneralRes(GetTaskcoreInstance(), RT_DIALOG, 27135, &kGeneralTemplate);
const AfxResource kBasicRes(GetTaskcoreInstance(), RT_DIALOG, 27136, &kBasicTemplate);

// Read-only edits get the static edge in place of the sunken one.
void SetEditable(CEdit& edit, bool editable) {
  if (edit.GetSafeHwnd() == nullptr) return;
  edit.SetReadOnly(editable ? FALSE : TRUE);
  if (editable) edit.ModifyStyleEx(WS_EX_STATICEDGE, WS_EX_CLIENTEDGE);
  else edit.ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_STATICEDGE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CPropertyCommonTaskPageDlg, CPropertyPageDlg)
  ON_MESSAGE(WM_CTLCOLOREDIT, OnCtlColorEdit)
  ON_BN_CLICKED(kExpressionCheck, OnCheckExpression)
  ON_EN_CHANGE(kAlias, OnChangeEditAliasName)
  ON_EN_CHANGE(kExpression, OnChangeEditExpression)
  ON_EN_CHANGE(kDescription, OnChangeEditDescription)
  ON_EN_CHANGE(kName, OnChangeEditName)
  ON_BN_CLICKED(kWizard, OnButtonChange)
END_MESSAGE_MAP()

void CPropertyCommonTaskPageDlg::DoDataExchange(CDataExchange* dx) {
  CPropertyPageDlg::DoDataExchange(dx);
  DDX_Control(dx, kWizard, m_btnWizard);
  DDX_Control(dx, kExpressionCheck, m_btnExpression);
  DDX_Control(dx, kName, m_editName);
  DDX_Control(dx, kExpression, m_editExpression);
  DDX_Control(dx, kDescription, m_editDescription);
  DDX_Control(dx, kAlias, m_editAlias);
  DDX_Text(dx, kAlias, m_strAlias);
  DDX_Text(dx, kDescription, m_strDescription);
  DDX_Text(dx, kExpression, m_strExpression);
  DDX_Text(dx, kInfo, m_strInfo);
  DDX_Text(dx, kName, m_strName);
  DDX_Check(dx, kExpressionCheck, m_nCheck);
}

BOOL CPropertyCommonTaskPageDlg::OnInitDialog() {
  m_bFilled = false;
  CPropertyPageDlg::OnInitDialog();
  SetData(m_Set);
  return TRUE;
}

bool CPropertyCommonTaskPageDlg::InitCtrls() {
  if (GetSafeHwnd() == nullptr) return true;
  CMultiItemEditUtils::InitButton(m_btnExpression, m_Set.Flag(tsfEnableExpression));
  CMultiItemEditUtils::InitEdit(m_editName, m_Set.Flag(tsfName));
  CMultiItemEditUtils::InitEdit(m_editDescription, m_Set.Flag(tsfShortDescription));
  CMultiItemEditUtils::InitEdit(m_editAlias, m_Set.Flag(tsfAliasName));
  CMultiItemEditUtils::InitEdit(m_editExpression, m_Set.Flag(tsfExpression));
  return true;
}

bool CPropertyCommonTaskPageDlg::SetData(const CTaskSettingsObjectSet& set) {
  m_bFilled = false;
  m_Set = set;
  auto shown = [&](ETaskSettingsField f, const CString& v) { return m_Set.Flag(f).m_bSame ? v : CString(); };
  m_strName = shown(tsfName, m_Set.m_strName);
  m_strAlias = shown(tsfAliasName, m_Set.m_strAliasName);
  m_strDescription = ReplaceNToNR(shown(tsfShortDescription, m_Set.m_strShortDescription));
  m_strExpression = ReplaceNToNR(shown(tsfExpression, m_Set.m_strExpression));
  m_strInfo = ReplaceNToNR(shown(tsfLongDescription, m_Set.m_strLongDescription));
  m_nCheck = CMultiItemEditUtils::GetCheckValue(m_Set.m_bEnableExpression, m_Set.Flag(tsfEnableExpression));
  if (GetSafeHwnd() != nullptr) {
    InitCtrls();
    UpdateData(FALSE);
    UpdateCtrls();
  }
  m_bFilled = true;
  return true;
}

bool CPropertyCommonTaskPageDlg::GetData(CTaskSettingsObjectSet& set) {
  CString message;
  if (!CheckTaskAlias(m_Set.m_strAliasName, &message)) {
    if (m_editAlias.GetSafeHwnd() != nullptr) {
      m_editAlias.SetFocus();
      m_editAlias.SetSel(0, -1);
    }
    CMessageBox::Show(message, MB_ICONEXCLAMATION, this);
    return false;
  }
  set = m_Set;
  return true;
}

bool CPropertyCommonTaskPageDlg::SetEnableFlags(UINT flags) {
  m_nEnableFlags = flags;
  return GetSafeHwnd() != nullptr ? UpdateCtrls() : true;
}

bool CPropertyCommonTaskPageDlg::UpdateCtrls() {
  if (GetSafeHwnd() == nullptr) return false;
  SetEditable(m_editName, (m_nEnableFlags & 1) != 0);
  SetEditable(m_editAlias, (m_nEnableFlags & 2) != 0);
  SetEditable(m_editDescription, (m_nEnableFlags & 4) != 0);
  const bool condition = (m_nEnableFlags & 8) != 0;
  m_btnWizard.EnableWindow(condition);
  m_btnExpression.EnableWindow(condition);
  SetEditable(m_editExpression, condition);
  return true;
}

LRESULT CPropertyCommonTaskPageDlg::OnCtlColorEdit(WPARAM wParam, LPARAM lParam) {
  auto* dc = reinterpret_cast<CDC*>(wParam);
  const HWND from = reinterpret_cast<HWND>(lParam);
  struct {
    CEdit* edit;
    ETaskSettingsField field;
  } edits[] = {{&m_editName, tsfName},
               {&m_editAlias, tsfAliasName},
               {&m_editDescription, tsfShortDescription},
               {&m_editExpression, tsfExpression}};
  for (auto& e : edits)
    if (e.edit->GetSafeHwnd() == from && from != nullptr) CMultiItemEditUtils::UpdateEdit(*e.edit, m_Set.Flag(e.field), dc);
  return 0;
}

void CPropertyCommonTaskPageDlg::OnCheckExpression() {
  if (GetSafeHwnd() != nullptr) UpdateData(TRUE);
  CMultiItemEditUtils::UpdateButton(m_btnExpression);
  m_Set.Flag(tsfEnableExpression).m_bChanged = true;
  m_Set.m_bEnableExpression = m_btnExpression.GetCheck() == BST_CHECKED;
  UpdateCtrls();
}

void CPropertyCommonTaskPageDlg::OnChangeEditAliasName() {
  if (!m_bFilled) return;
  CMultiItemEditUtils::OnChangeEdit(this, m_editAlias, m_Set.Flag(tsfAliasName), m_Set.m_strAliasName, m_strAlias);
  if (m_pFeedback != nullptr) m_pFeedback->UpdateCommonSettings(m_Set);
}

void CPropertyCommonTaskPageDlg::OnChangeEditName() {
  if (!m_bFilled) return;
  CMultiItemEditUtils::OnChangeEdit(this, m_editName, m_Set.Flag(tsfName), m_Set.m_strName, m_strName);
  if (m_pFeedback != nullptr) m_pFeedback->UpdateCommonSettings(m_Set);
}

void CPropertyCommonTaskPageDlg::OnChangeEditDescription() {
  if (!m_bFilled) return;
  CMultiItemEditUtils::OnChangeEdit(this, m_editDescription, m_Set.Flag(tsfShortDescription),
                                    m_Set.m_strShortDescription, m_strDescription);
}

void CPropertyCommonTaskPageDlg::OnChangeEditExpression() {
  if (!m_bFilled) return;
  CMultiItemEditUtils::OnChangeEdit(this, m_editExpression, m_Set.Flag(tsfExpression), m_Set.m_strExpression,
                                    m_strExpression);
  m_btnExpression.SetCheck(m_strExpression.IsEmpty() ? BST_UNCHECKED : BST_CHECKED);
  OnCheckExpression();
}

void CPropertyCommonTaskPageDlg::OnButtonChange() {
  if (GetSafeHwnd() != nullptr) UpdateData(TRUE);
  if (m_pFeedback == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return;
  }
  CString expression = m_strExpression;
  if (!m_pFeedback->ExpressionWizard(expression)) return;
  // Only the condition's edit: rewriting every field would let the first
  // edit's change notification read the old condition back first.
  m_strExpression = expression;
  m_editExpression.SetWindowText(expression);  // its change notification handles the rest
}

bool CPropertyCommonTaskPageDlg::HilightExpressionError(CPoint error) {
  if (m_editExpression.GetSafeHwnd() == nullptr) return true;
  m_editExpression.SetFocus();
  if (error.x == -1) m_editExpression.SetSel(0, 0);
  else if (error.y == -1) m_editExpression.SetSel(error.x, 0);
  else m_editExpression.SetSel(error.x, error.x + error.y);
  return true;
}

// --- the tabbed editor ----------------------------------------------------------

int CBasicPropertyDlg::m_nLastPage = 0;

BEGIN_MESSAGE_MAP(CBasicPropertyDlg, CDlgWithHelp)
  ON_WM_SIZE()
  ON_NOTIFY(TCN_SELCHANGE, kTab, OnSelChangeTab)
END_MESSAGE_MAP()

CBasicPropertyDlg::CBasicPropertyDlg(CWnd* parent) : CDlgWithHelp(27136, parent) {}

CBasicPropertyDlg::~CBasicPropertyDlg() {
  for (auto& page : m_arrPages)
    if (page->GetSafeHwnd() != nullptr) page->DestroyWindow();
  m_arrPages.clear();
}

bool CBasicPropertyDlg::CFeedback::ExpressionWizard(CString& expression) {
  if (m_pDlg == nullptr || m_pDlg->GetFeedback() == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return m_pDlg->GetFeedback()->ExpressionWizard(expression);
}

bool CBasicPropertyDlg::CFeedback::UpdateCommonSettings(const CTaskSettingsObjectSet& set) {
  if (m_pDlg == nullptr || m_pDlg->GetFeedback() == nullptr) return false;
  return m_pDlg->GetFeedback()->UpdateCommonSettings(&set);
}

bool CBasicPropertyDlg::CreateDlg(CWnd* parent) { return CDlgWithHelp::Create(27136, parent) != FALSE; }

void CBasicPropertyDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, kTab, m_ctrlTab);
}

BOOL CBasicPropertyDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  if (!CreateAllPages() || !InitTabCtrl()) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  OnSizeWorking(CRect());
  return TRUE;
}

bool CBasicPropertyDlg::CreateAllPages() {
  RemoveAllPages();
  if (AddGeneralPage() == -1) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return true;
}

int CBasicPropertyDlg::AddGeneralPage() {
  if (m_pGeneralPage != nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return -1;
  }
  auto page = std::make_unique<CPropertyCommonTaskPageDlg>();
  page->SetFeedback(&m_Feedback);
  if (!page->CreateDlg(this)) {
    ST_INTERNAL_ERROR(kUnit);
    return -1;
  }
  m_pGeneralPage = page.get();
  const int index = AddPage(page.release());
  if (index == -1) m_pGeneralPage = nullptr;
  return index;
}

int CBasicPropertyDlg::AddPage(CPropertyPageDlg* page) {
  std::unique_ptr<CPropertyPageDlg> owned(page);
  if (page == nullptr || m_ctrlTab.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return -1;
  }
  const int index = static_cast<int>(m_arrPages.size());
  const int tab = m_ctrlTab.InsertItem(m_ctrlTab.GetItemCount(), page->GetName());
  if (tab < 0 || tab != index) {
    ST_INTERNAL_ERROR(kUnit);
    if (tab >= 0) m_ctrlTab.DeleteItem(tab);
    if (page->GetSafeHwnd() != nullptr) page->DestroyWindow();
    return -1;
  }
  page->SetPageIndex(index);
  m_arrPages.push_back(std::move(owned));
  return index;
}

int CBasicPropertyDlg::TabAddPage(CPropertyPageDlg* page) {
  if (page == nullptr || m_ctrlTab.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return -1;
  }
  const int tab = m_ctrlTab.InsertItem(m_ctrlTab.GetItemCount(), page->GetName());
  if (tab < 0) {
    ST_INTERNAL_ERROR(kUnit);
    return -1;
  }
  page->SetPageIndex(tab);
  return tab;
}

bool CBasicPropertyDlg::RemovePage(CPropertyPageDlg* page) {
  auto at = std::find_if(m_arrPages.begin(), m_arrPages.end(), [&](const auto& p) { return p.get() == page; });
  if (page == nullptr || at == m_arrPages.end()) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  const int tab = page->GetPageIndex();
  if (page == m_pCurrentPage) m_pCurrentPage = nullptr;
  if (page == m_pGeneralPage) m_pGeneralPage = nullptr;
  if (page->GetSafeHwnd() != nullptr) page->DestroyWindow();
  m_arrPages.erase(at);
  if (tab >= 0 && m_ctrlTab.GetSafeHwnd() != nullptr && !m_ctrlTab.DeleteItem(tab)) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  // The tabs after it moved down.
  for (auto& p : m_arrPages)
    if (p->GetPageIndex() > tab) p->SetPageIndex(p->GetPageIndex() - 1);
  return true;
}

bool CBasicPropertyDlg::RemoveAllPages() {
  for (auto& page : m_arrPages)
    if (page->GetSafeHwnd() != nullptr) page->DestroyWindow();
  m_arrPages.clear();
  if (m_ctrlTab.GetSafeHwnd() != nullptr) m_ctrlTab.DeleteAllItems();
  m_pCurrentPage = nullptr;
  m_pGeneralPage = nullptr;
  m_nCurrentPage = -1;
  return true;
}

bool CBasicPropertyDlg::InitTabCtrl() {
  const int select = ChooseStartTab(m_ctrlTab, m_nLastPage, m_strLastPageName);
  if (m_ctrlTab.SetCurSel(select) == -1 && m_ctrlTab.GetCurSel() != select) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return OnChangeCurrentPage();
}

bool CBasicPropertyDlg::OnChangeCurrentPage() {
  const int tab = m_ctrlTab.GetCurSel();
  m_nLastPage = tab;
  m_nCurrentPage = tab;
  if (tab >= 0) {
    m_strLastPageName = m_ctrlTab.GetItemText(tab);
    CPropertyPageDlg* page = nullptr;
    for (auto& p : m_arrPages)
      if (p->GetPageIndex() == tab) page = p.get();
    if (page != nullptr && page->GetSafeHwnd() != nullptr) {
      page->ShowWindow(SW_SHOW);
    }
    if (m_pCurrentPage != nullptr && m_pCurrentPage != page && m_pCurrentPage->GetSafeHwnd() != nullptr)
      m_pCurrentPage->ShowWindow(SW_HIDE);
    m_pCurrentPage = page;
  }
  return OnSizeWorking(CRect());
}

bool CBasicPropertyDlg::SetCurrentTab(int index) {
  const int before = m_ctrlTab.GetCurSel();
  if (m_ctrlTab.SetCurSel(index) == -1 && before != -1 && m_ctrlTab.GetCurSel() != index) return false;
  OnChangeCurrentPage();
  return true;
}

void CBasicPropertyDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(CRect(0, 0, cx, cy));  // a zero size lays out the client area
}

void CBasicPropertyDlg::OnSelChangeTab(NMHDR*, LRESULT* result) {
  OnChangeCurrentPage();
  *result = 0;
}

bool CBasicPropertyDlg::OnSizeWorking(CRect rect) {
  if (CDlgWithHelp::GetSafeHwnd() == nullptr || m_ctrlTab.GetSafeHwnd() == nullptr) return false;
  if (rect == CRect()) GetClientRect(&rect);
  if (rect.left > rect.right) std::swap(rect.left, rect.right);
  if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
  CWindowsMoving moving;
  moving.Add(&m_ctrlTab, rect);
  if (m_pCurrentPage != nullptr && m_pCurrentPage->GetSafeHwnd() != nullptr) {
    CRect first;
    const int tabHeight = m_ctrlTab.GetItemRect(0, &first) ? first.Height() : CTabCtrl::TabHeight();
    CRect page(rect.left + 1, rect.top + tabHeight + 3, rect.right - 1, rect.bottom - 1);
    moving.Add(m_pCurrentPage, page);
  }
  return moving.Move();
}

bool CBasicPropertyDlg::UpdateControls() {
  CTaskSettingsObjectSet set;
  bool first = true;
  for (INT_PTR i = 0; i < m_arrItems.GetSize(); ++i) {
    auto* settings = dynamic_cast<CTaskSettings*>(m_arrItems[i]);
    if (settings == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      continue;
    }
    if (first) set.Set(settings->GetData());
    else set.Add(settings->GetData());
    first = false;
  }
  return SetData(set);
}

bool CBasicPropertyDlg::UpdateSettings() {
  CTaskSettingsObjectSet set;
  if (!GetData(set)) return false;
  for (INT_PTR i = 0; i < m_arrItems.GetSize(); ++i) {
    auto* settings = dynamic_cast<CTaskSettings*>(m_arrItems[i]);
    if (settings == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      continue;
    }
    set.SetTo(settings->GetData());
  }
  return true;
}

bool CBasicPropertyDlg::SetData(const CTaskSettingsObjectSet& set) {
  m_Set = set;
  return m_pGeneralPage != nullptr ? m_pGeneralPage->SetData(m_Set) : true;
}

bool CBasicPropertyDlg::GetData(CTaskSettingsObjectSet& set) {
  if (m_pGeneralPage == nullptr) {
    set = m_Set;
    return true;
  }
  if (!m_pGeneralPage->GetData(set)) {
    SetCurrentTab(m_pGeneralPage->GetPageIndex());
    return false;
  }
  m_Set = set;
  return true;
}
