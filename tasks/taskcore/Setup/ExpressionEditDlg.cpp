/*
 * Runs the expression editor: it shows a text, inserts keywords from menus and hands the text back
 * after a check. SetData must come before the dialog opens, because OnInitDialog reads the title
 * and the keyword sets from that data and cancels without it. The text lives in m_strExpression
 * while the dialog is open and reaches the data in CheckExpression, on OK. Resizing goes through
 * OnSizeWorking, which measures the controls, and ExpressionEditLayout, which computes their new
 * places.
 */
#include "tasks/taskcore/Setup/ExpressionEditDlg.h"

#include <iterator>

#include "tasks/taskcore/Taskcore.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"
#include "tasks/taskcore/Wizard/PageSetupDlg.h"

namespace {

constexpr char kExpressionEditDlgUnit[] = "Setup/ExpressionEditDlg";
constexpr UINT kEdit = 27168, kClear = 27107, kGrip = 27200, kTimer = 1;
constexpr DWORD kExpressionEditDlgChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// The Template button has no WS_VISIBLE and stays hidden: it marks the size and place of the first
// keyword button.
const AfxDlgItem kItems[] = {
    {"STATIC", "Expression", 0xFFFF, 7, 7, 35, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kEdit, 7, 16, 268, 159, kExpressionEditDlgChild | ES_MULTILINE | WS_VSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL,
     WS_EX_CLIENTEDGE},
    {"BUTTON", "Clear", kClear, 247, 5, 28, 11, kExpressionEditDlgChild, 0},
    {"BUTTON", "Template", CExpressionEditDlg::kTemplateButton, 279, 16, 50, 14, WS_CHILD | WS_TABSTOP, 0},
    {"BUTTON", "&Help", 9, 7, 180, 50, 14, kExpressionEditDlgChild, 0},
    {"BUTTON", "OK", IDOK, 225, 180, 50, 14, kExpressionEditDlgChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 279, 180, 50, 14, kExpressionEditDlgChild, 0},
};
const AfxDlgTemplate kTemplate = {"Expression", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 0, 0, 336, 201,
                                  "MS Sans Serif", 8, kItems, static_cast<int>(std::size(kItems))};
const AfxResource kRes(GetTaskcoreInstance(), RT_DIALOG, 27111, &kTemplate);

}  // namespace

CExpressionEditLayout ExpressionEditLayout(const CRect& client, const CExpressionEditLayout& now, CSize grip) {
  CExpressionEditLayout out = now;
  const int m = now.clear.top - client.top, r = now.edit.left - client.left;
  const int rowHeight = now.help.Height();
  const int bottom = client.bottom - m, top = bottom - rowHeight;
  // dx is how far the right edge has to shift. For a client area of 600 by 400 at 0, 0, with m 10,
  // r 12, a row height of 24 and Cancel ending at 580, dx is 600 - 12 - 580 = 8, the button row
  // runs from 366 to 390 and the edit ends at 356.
  const int dx = (client.right - r) - now.cancel.right;
  out.help = CRect(now.help.left, top, now.help.right, bottom);
  out.cancel = CRect(now.cancel.left + dx, top, now.cancel.right + dx, bottom);
  out.ok = CRect(now.ok.left + dx, top, now.ok.right + dx, bottom);
  // Clear moves sideways only and the edit keeps its left edge, so m and r come out the same at
  // the next resize.
  out.clear.OffsetRect(dx, 0);
  for (CRect& k : out.keywords) k = CRect(out.cancel.left, k.top, out.cancel.right, k.bottom);
  out.edit = CRect(now.edit.left, now.edit.top, now.edit.right + dx, top - m);
  out.grip = CRect(client.right - grip.cx, client.bottom - grip.cy, client.right, client.bottom);
  return out;
}

BEGIN_MESSAGE_MAP(CExpressionEditDlg, CDlgWithHelp)
  ON_BN_CLICKED(kClear, OnButtonClear)
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_TIMER()
  ON_COMMAND_RANGE(kFirstButton, kFirstButton + kMaxSets - 1, OnKeywordsButton)
  ON_MESSAGE(WM_TASKCORE_IDLEUPDATE, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CExpressionEditDlg::~CExpressionEditDlg() { DeleteKeywordButtons(); }

// The pointer is kept, so the data must outlive the dialog. The text is copied, and Cancel leaves
// the data's own text alone unless a check has already stored one.
bool CExpressionEditDlg::SetData(CExpressionDataA* data) {
  if (data == nullptr) {
    ST_INTERNAL_ERROR(kExpressionEditDlgUnit);
    return false;
  }
  m_pData = data;
  m_strExpression = data->m_strText;
  return true;
}

void CExpressionEditDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, kTemplateButton, m_btnTemplate);
  DDX_Control(dx, IDOK, m_btnOK);
  DDX_Control(dx, 9, m_btnHelp);
  DDX_Control(dx, IDCANCEL, m_btnCancel);
  DDX_Control(dx, kClear, m_btnClear);
  DDX_Control(dx, kEdit, m_editExpression);
  DDX_Text(dx, kEdit, m_strExpression);
}

BOOL CExpressionEditDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  IORegistry(true);
  SetTimer(kTimer, 200);
  if (m_pData == nullptr) {
    ST_INTERNAL_ERROR(kExpressionEditDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  if (!m_pData->m_strTitle.IsEmpty()) SetWindowText(m_pData->m_strTitle);
  if (!CreateKeywordButtons() || !m_ctrlGrip.Create(WS_VISIBLE, this, kGrip)) {
    ST_INTERNAL_ERROR(kExpressionEditDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  ModifyStyleEx(0, WS_EX_DLGMODALFRAME, SWP_FRAMECHANGED);
  MoveWindow(m_rectWindow, TRUE);
  // MoveWindow need not change the size and so need not cause WM_SIZE; this lays the controls out
  // in any case, and -1 means the present client size.
  OnSizeWorking(-1, -1);
  return TRUE;
}

bool CExpressionEditDlg::CreateKeywordButtons() {
  DeleteKeywordButtons();
  // The button IDs end at kFirstButton + kMaxSets - 1, which is 27278, the end of the command
  // range in the message map.
  if (m_pData->m_arrKeywordSets.GetSize() > static_cast<INT_PTR>(kMaxSets)) return false;
  CRect rect = GetChildRect(this, m_btnTemplate);
  CWnd* after = &m_btnTemplate;
  for (INT_PTR i = 0; i < m_pData->m_arrKeywordSets.GetSize(); ++i) {
    auto button = std::make_unique<CButton>();
    if (!button->Create("BUTTON", m_pData->m_arrKeywordSets[i].GetName(), 0x40011002, rect, this,
                        kFirstButton + static_cast<UINT>(i)))
      return false;
    button->SetFont(GetFont());
    // Each button follows the one before it in the Z order, which is also the tab order of a
    // dialog.
    button->SetWindowPos(after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    button->ShowWindow(SW_SHOW);
    after = button.get();
    rect.OffsetRect(0, rect.Height());
    m_arrButtons.push_back(std::move(button));
  }
  return true;
}

void CExpressionEditDlg::DeleteKeywordButtons() {
  // The windows are destroyed while their CButton objects still exist; a second call finds an
  // empty list and does nothing.
  for (auto& b : m_arrButtons)
    if (b->GetSafeHwnd() != nullptr) b->DestroyWindow();
  m_arrButtons.clear();
}

// The menu returns its choice, so every keyword of a set inserts, however
// many the set has.
void CExpressionEditDlg::OnKeywordsButton(UINT id) {
  const int set = static_cast<int>(id) - static_cast<int>(kFirstButton);
  if (m_pData == nullptr || set < 0 || set >= m_pData->m_arrKeywordSets.GetSize() ||
      set >= GetKeywordButtonCount()) {
    ST_INTERNAL_ERROR(kExpressionEditDlgUnit);
    return;
  }
  m_nCurrentSet = set;
  CMenu menu;
  if (!menu.CreatePopupMenu()) {
    ST_INTERNAL_ERROR(kExpressionEditDlgUnit);
    return;
  }
  const CExpKeywordArray& keywords = m_pData->m_arrKeywordSets[set].m_arrKeywords;
  for (INT_PTR k = 0; k < keywords.GetSize(); ++k)
    menu.AppendMenu(MF_STRING, kFirstKeyword + static_cast<UINT>(k), keywords[k].GetName());
  CButton* button = GetKeywordButton(set);
  CRect r;
  button->GetWindowRect(&r);
  button->SetCheck(BST_CHECKED);
  // The menu opens to the left of the button, centred on its height. TPM_RETURNCMD gives the
  // chosen ID, or 0 when the menu is dismissed; no keyword has 0, since their IDs start at
  // kFirstKeyword.
  const UINT chosen =
      menu.TrackPopupMenu(TPM_RIGHTALIGN | TPM_VCENTERALIGN | TPM_RETURNCMD, r.left, (r.top + r.bottom) / 2, m_Dispatch());
  button->SetCheck(BST_UNCHECKED);
  if (chosen != 0) OnKeywordsCommand(chosen);
  else m_nCurrentSet = -1;
}

void CExpressionEditDlg::OnKeywordsCommand(UINT id) {
  const int set = m_nCurrentSet;
  // Cleared before the insertion, so a later command without an open menu has set -1 and
  // InsertKeyword refuses it.
  m_nCurrentSet = -1;
  InsertKeyword(set, static_cast<int>(id) - static_cast<int>(kFirstKeyword));
}

void CExpressionEditDlg::InsertKeyword(int set, int keyword) {
  if (m_pData == nullptr || set < 0 || set >= m_pData->m_arrKeywordSets.GetSize() || keyword < 0 ||
      keyword >= m_pData->m_arrKeywordSets[set].m_arrKeywords.GetSize()) {
    ST_INTERNAL_ERROR(kExpressionEditDlgUnit);
    return;
  }
  m_editExpression.ReplaceSel(m_pData->m_arrKeywordSets[set].m_arrKeywords[keyword].GetName(), FALSE);
  m_editExpression.SetFocus();
}

void CExpressionEditDlg::OnButtonClear() {
  m_strExpression.Empty();
  m_editExpression.SetWindowText("");
}

void CExpressionEditDlg::OnOK() {
  // Brings the edit's text into m_strExpression, which inserted keywords have not touched.
  if (!UpdateData(TRUE)) return;
  if (CheckExpression()) CDlgWithHelp::OnOK();
}

bool CExpressionEditDlg::CheckExpression() {
  if (m_pData == nullptr) {
    ST_INTERNAL_ERROR(kExpressionEditDlgUnit);
    return false;
  }
  // Stored before the check, as Check judges m_strText. After a refusal the data holds the refused
  // text, so a caller should use it only on IDOK.
  m_pData->m_strText = m_strExpression;
  m_pData->m_pOwner = this;
  if (m_pData->Check()) return true;
  if (m_pData->m_nErrorPosition >= 0) {
    m_editExpression.SetFocus();
    const int at = m_pData->m_nErrorPosition;
    // Position 4 with length 3 selects characters 4 to 6 (SetSel with 4 and 7); a negative length
    // just puts the caret at 4.
    m_editExpression.SetSel(at, m_pData->m_nErrorLength >= 0 ? at + m_pData->m_nErrorLength : at);
  }
  CMessageBox::Show(StringFormat(GetTaskcoreMsg(91), m_strExpression.GetString(), m_pData->m_strError.GetString()),
                    MB_ICONSTOP, this);
  return false;
}

bool CExpressionEditDlg::IORegistry(bool load) {
  if (m_strRegistry.IsEmpty()) return true;
  if (!IOWindowRect(m_strRegistry, "ExpressionDlg", m_rectWindow, load)) {
    ST_INTERNAL_ERROR(kExpressionEditDlgUnit);
    return false;
  }
  return true;
}

BOOL CExpressionEditDlg::DestroyWindow() {
  if (GetSafeHwnd() != nullptr) {
    // The timer and the window rectangle need the window handle, so this comes before the base
    // class destroys the window.
    KillTimer(kTimer);
    GetWindowRect(&m_rectWindow);
    IORegistry(false);
  }
  DeleteKeywordButtons();
  return CDlgWithHelp::DestroyWindow();
}

void CExpressionEditDlg::OnTimer(UINT_PTR id) {
  if (id == kTimer) PostMessage(WM_TASKCORE_IDLEUPDATE);
}

LRESULT CExpressionEditDlg::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  UpdateDialogControls(this, FALSE);
  return 0;
}

void CExpressionEditDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(cx, cy);
}

void CExpressionEditDlg::OnSizeWorking(int cx, int cy) {
  // WM_SIZE can arrive while the dialog is being created, before the controls are attached.
  if (m_btnCancel.GetSafeHwnd() == nullptr || m_editExpression.GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  if (cx != -1) client.right = client.left + cx;
  if (cy != -1) client.bottom = client.top + cy;
  CExpressionEditLayout now;
  now.help = GetChildRect(this, m_btnHelp);
  now.ok = GetChildRect(this, m_btnOK);
  now.cancel = GetChildRect(this, m_btnCancel);
  now.clear = GetChildRect(this, m_btnClear);
  now.edit = GetChildRect(this, m_editExpression);
  for (auto& b : m_arrButtons) now.keywords.push_back(GetChildRect(this, *b));
  const CExpressionEditLayout to = ExpressionEditLayout(client, now, CSizeBox::GetDefaultSize());
  CWindowsMoving moving;
  moving.Add(&m_btnHelp, to.help);
  moving.Add(&m_btnOK, to.ok);
  moving.Add(&m_btnCancel, to.cancel);
  moving.Add(&m_btnClear, to.clear);
  moving.Add(&m_editExpression, to.edit);
  for (size_t i = 0; i < m_arrButtons.size(); ++i) moving.Add(m_arrButtons[i].get(), to.keywords[i]);
  if (m_ctrlGrip.GetSafeHwnd() != nullptr) moving.Add(&m_ctrlGrip, to.grip);
  moving.Move();
}

void CExpressionEditDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize = CPoint(350, 250);
  Default();
}
