/*
 * Keeps check boxes and edits consistent when one field stands for several items. The Init calls
 * set a control up from its flag and the Update calls adjust it afterwards; OnChangeEdit sets the
 * changed mark that UpdateEdit reads to choose the colour. A control without a window is reported
 * and answered with false.
 */
#include "tasks/taskcore/Setup/MultiItemEditUtils.h"

namespace {
constexpr char kMultiItemEditUtilsUnit[] = "Setup/MultiItemEditUtils";
}  // namespace

int CMultiItemEditUtils::GetCheckValue(bool value, const CMultiEditFlag& flag) {
  if (!flag.m_bSame) return BST_INDETERMINATE;
  return value ? BST_CHECKED : BST_UNCHECKED;
}

bool CMultiItemEditUtils::InitButton(CButton& button, const CMultiEditFlag& flag) {
  if (button.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kMultiItemEditUtilsUnit);
    return false;
  }
  if (flag.m_bSame) button.ModifyStyle(BS_AUTO3STATE, BS_AUTOCHECKBOX);
  else button.ModifyStyle(BS_AUTOCHECKBOX, BS_AUTO3STATE);
  return true;
}

bool CMultiItemEditUtils::UpdateButton(CButton& button) {
  if (button.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kMultiItemEditUtilsUnit);
    return false;
  }
  // The whole pattern is compared because the two styles share a bit: BS_AUTOCHECKBOX is 3 and
  // BS_AUTO3STATE is 6, so 3 & 6 is 2, not zero.
  if ((button.GetStyle() & BS_AUTO3STATE) == BS_AUTO3STATE) button.ModifyStyle(BS_AUTO3STATE, BS_AUTOCHECKBOX);
  return true;
}

bool CMultiItemEditUtils::InitEdit(CEdit& edit, const CMultiEditFlag& flag) {
  if (edit.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kMultiItemEditUtilsUnit);
    return false;
  }
  if (!flag.m_bSame) edit.SetWindowText("");
  return true;
}

bool CMultiItemEditUtils::UpdateEdit(CEdit& edit, const CMultiEditFlag& flag, CDC* dc) {
  if (edit.GetSafeHwnd() == nullptr || dc == nullptr) {
    ST_INTERNAL_ERROR(kMultiItemEditUtilsUnit);
    return false;
  }
  if ((edit.GetStyle() & ES_READONLY) != 0) return true;
  dc->SetBkColor(GetSysColor(flag.m_bSame || flag.m_bChanged ? COLOR_WINDOW : COLOR_BTNFACE));
  return true;
}

bool CMultiItemEditUtils::OnChangeEdit(CWnd* dialog, CEdit& edit, CMultiEditFlag& flag, CString& target,
                                       const CString& source) {
  if (dialog == nullptr || dialog->GetSafeHwnd() == nullptr || edit.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kMultiItemEditUtilsUnit);
    return false;
  }
  if (!flag.m_bChanged) {
    // Set before the repaint: UpdateWindow paints at once, and the colour choice depends on this
    // flag.
    flag.m_bChanged = true;
    // The background turns to the window colour with the first keystroke.
    edit.Invalidate();
    edit.UpdateWindow();
  }
  // source may refer to a dialog member that UpdateData refills, so it is copied only afterwards;
  // copied earlier, it would lack the latest keystroke.
  if (auto* d = dynamic_cast<CDialog*>(dialog)) d->UpdateData(TRUE);
  target = source;
  return true;
}
