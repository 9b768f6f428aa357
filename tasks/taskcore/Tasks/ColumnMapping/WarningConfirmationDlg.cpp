/*
 * Describes the warning prompt as a dialog template in memory and carries the check box state to
 * and from m_bAccepted. The template is registered under 27110, the number the constructor passes
 * to its base class, so both must change together.
 */
#include "tasks/taskcore/Tasks/ColumnMapping/WarningConfirmationDlg.h"

#include <iterator>

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr DWORD kWarningConfirmationDlgChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const AfxDlgItem kWarningConfirmationDlgItems[] = {
    {"STATIC", "The source and destination data types may be incompatible.", 0xFFFF, 7, 7, 200, 10,
     WS_CHILD | WS_VISIBLE, 0},
    {"BUTTON", "&Show warning as accepted.", CWarningConfirmationDlg::kAccepted, 7, 24, 150, 10,
     kWarningConfirmationDlgChild | BS_AUTOCHECKBOX, 0},
    {"BUTTON", "OK", IDOK, 101, 42, 50, 14, kWarningConfirmationDlgChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "&Help", 9, 157, 42, 50, 14, kWarningConfirmationDlgChild, 0},
};
const AfxDlgTemplate kWarningConfirmationDlgTemplate = {"Warning", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 214, 63,
                                  "MS Sans Serif", 8, kWarningConfirmationDlgItems, static_cast<int>(std::size(kWarningConfirmationDlgItems))};
const AfxResource kRes(GetTaskcoreInstance(), RT_DIALOG, 27110, &kWarningConfirmationDlgTemplate);

}  // namespace

void CWarningConfirmationDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, kAccepted, m_btnAccepted);
  // DDX_Check works on an int, so the bool goes through a local. The same lines serve both
  // directions: opening sets the box, and OK reads it back.
  int checked = m_bAccepted ? 1 : 0;
  DDX_Check(dx, kAccepted, checked);
  m_bAccepted = checked != 0;
}
