// What the resizable choosers share: the window rectangle kept under the
// registry folder in a sub-key named after the dialog, a size grip (27200),
// the controls following the edges, and the smallest tracking size.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

class CResizableDlg : public CDlgWithHelp {
 public:
  // Registry folder of the placement (under HKEY_CURRENT_USER).
  bool SetRegistry(const CString& folder) {
    m_strRegistry = folder;
    return true;
  }

 protected:
  CResizableDlg(UINT templateID, CWnd* parent, const char* name, const CRect& initial, CSize minTrack)
      : CDlgWithHelp(templateID, parent), m_rectWindow(initial), m_pszName(name), m_minTrack(minTrack) {}
  // Reads the placement and makes the grip; false when the folder is empty
  // or either fails. Then m_layout.Start(this) and the controls' Add.
  bool OpenResizable();
  // Moves the window to its placement.
  void PlaceWindow() { MoveWindow(m_rectWindow, TRUE); }
  // Keeps the placement.
  BOOL DestroyWindow() override;
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);

  CSizeBox m_ctrlGrip;
  CString m_strRegistry;
  CRect m_rectWindow;
  CAnchoredLayout m_layout;
  DECLARE_MESSAGE_MAP()

 private:
  const char* m_pszName;
  CSize m_minTrack;
};
