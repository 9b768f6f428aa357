/*
 * Gives a wizard page its setup area as a child dialog with default behaviour that derived pages
 * can replace. CreateDlg makes the window and sizes it, and resizing goes on to OnSizeWorking.
 * UpdateInterface only posts a message; OnIdleUpdateCmdUI later does the refresh.
 */
#include "tasks/taskcore/Wizard/PageSetupDlg.h"

#include "tasks/taskcore/Taskcore.h"

namespace {

const AfxDlgItem kPageSetupDlgItems[] = {
    {"STATIC", "It is template page", 0xFFFF, 7, 7, 173, 8, WS_CHILD | WS_VISIBLE, 0},
};
const AfxDlgTemplate kPageSetupDlgTemplate = {nullptr, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 0, 0, 187, 95,
                                  "MS Sans Serif", 8, kPageSetupDlgItems, 1};
// The number has to equal the header's default template ID and GetResourceID, which CreateDlg
// passes to Create.
const AfxResource kPageSetupDlgRes(GetTaskcoreInstance(), RT_DIALOG, 27121, &kPageSetupDlgTemplate);

}  // namespace

BEGIN_MESSAGE_MAP(CPageSetupDlg, CDlgWithHelp)
  ON_WM_SIZE()
  ON_MESSAGE(WM_TASKCORE_IDLEUPDATE, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

BOOL CPageSetupDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  return TRUE;
}

bool CPageSetupDlg::CreateDlg(const CRect& rect, CWnd* parent) {
  if (!Create(GetResourceID(), parent)) return false;
  // Moving the window sends WM_SIZE, so OnSizeWorking has seen the new size before CreateDlg
  // returns.
  MoveWindow(rect, TRUE);
  return true;
}

bool CPageSetupDlg::Activate() {
  if (GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("Wizard/PageSetupDlg");
    return false;
  }
  if (IsReadyToDoNext()) return true;
  for (CWnd* child : GetChildren()) {
    if ((child->GetStyle() & WS_TABSTOP) != 0) {
      child->SetFocus();
      break;
    }
  }
  return true;
}

bool CPageSetupDlg::EnableAllCommands(bool enable) {
  m_bEnableAllCommands = enable;
  UpdateInterface();
  return true;
}

bool CPageSetupDlg::UpdateInterface() {
  // Posted rather than sent, so the refresh waits until the running handler is done.
  if (GetSafeHwnd() != nullptr) PostMessage(WM_TASKCORE_IDLEUPDATE);
  return true;
}

void CPageSetupDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(CRect(0, 0, cx, cy));
}

LRESULT CPageSetupDlg::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  if (IsWindowVisible()) UpdateDialogControls(this, FALSE);
  return 0;
}
