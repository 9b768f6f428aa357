/*
 * Loads a dialog's window rectangle on opening, stores it on destruction and moves its controls on
 * each size change.
 */
#include "tasks/taskcore/Tasks/ResizableDlg.h"

BEGIN_MESSAGE_MAP(CResizableDlg, CDlgWithHelp)
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

bool CResizableDlg::OpenResizable() {
  return !m_strRegistry.IsEmpty() && IOWindowRect(m_strRegistry, m_pszName, m_rectWindow, true) &&
         m_ctrlGrip.Create(WS_VISIBLE, this, 27200);
}

BOOL CResizableDlg::DestroyWindow() {
  if (GetSafeHwnd() != nullptr && !m_strRegistry.IsEmpty()) {
    // Read while the window still exists; the base call destroys it.
    GetWindowRect(&m_rectWindow);
    IOWindowRect(m_strRegistry, m_pszName, m_rectWindow, false);
  }
  return CDlgWithHelp::DestroyWindow();
}

void CResizableDlg::OnSize(UINT, int cx, int cy) {
  Default();
  // Size messages also arrive before the layout has been started.
  if (!m_layout.IsStarted()) return;
  m_layout.Apply(cx, cy);
  if (m_ctrlGrip.GetSafeHwnd() != nullptr) m_ctrlGrip.UpdatePosition();
}

void CResizableDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize = CPoint(m_minTrack.cx, m_minTrack.cy);
  Default();
}
