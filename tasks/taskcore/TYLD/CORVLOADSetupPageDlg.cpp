/*
 * Shared base of the settings pages: it shows fields from the page's own m_Set and writes the
 * user's edits back there with their flags. A derived page calls ShowCheck to display a box, then
 * TakeCheck or TakeNumber from its change handlers. m_bFilled separates the user's edits from text
 * the page writes itself, and edits are coloured by their field's flag.
 */
#include "tasks/taskcore/TYLD/CORVLOADSetupPageDlg.h"

#include <errno.h>
#include <stdlib.h>

#include <string>

#include "tasks/taskcore/Setup/MultiItemEditUtils.h"

BEGIN_MESSAGE_MAP(CCORVLOADSetupPageDlg, CPropertyPageDlg)
  ON_MESSAGE(WM_CTLCOLOREDIT, OnCtlColorEdit)
END_MESSAGE_MAP()

CCORVLOADSetupPageDlg::CCORVLOADSetupPageDlg(UINT templateID, CWnd* parent)
    : CPropertyPageDlg(templateID, parent), m_nTemplateID(templateID) {
  m_Set.Init();
}

BOOL CCORVLOADSetupPageDlg::OnInitDialog() {
  // Cleared before the base class initialises, so that TakeNumber ignores changes fired meanwhile.
  // Nothing in this class sets it again: the derived page must, once its controls are filled.
  m_bFilled = false;
  return CPropertyPageDlg::OnInitDialog();
}

void CCORVLOADSetupPageDlg::NotifyChanged() {
  // Posted, not sent, so the control's handler finishes before the parent reacts.
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_CORVLOAD_SETTINGS_CHANGED);
}

void CCORVLOADSetupPageDlg::ShowCheck(CButton& box, ECORVLOADField field, bool value) {
  if (box.GetSafeHwnd() == nullptr) return;
  CMultiItemEditUtils::InitButton(box, m_Set.Flag(field));
  box.SetCheck(CMultiItemEditUtils::GetCheckValue(value, m_Set.Flag(field)));
}

void CCORVLOADSetupPageDlg::TakeCheck(CButton& box, ECORVLOADField field, bool& value) {
  if (box.GetSafeHwnd() == nullptr) return;
  // The box leaves its undecided state before its value is read. Unlike TakeNumber, this does not
  // notify the parent.
  CMultiItemEditUtils::UpdateButton(box);
  m_Set.Flag(field).m_bChanged = true;
  value = IsSet(box);
}

void CCORVLOADSetupPageDlg::TakeNumber(CEdit& edit, ECORVLOADField field, int32_t& value) {
  if (!m_bFilled || edit.GetSafeHwnd() == nullptr) return;
  if (!m_Set.Flag(field).m_bChanged) {
    m_Set.Flag(field).m_bChanged = true;
    edit.Invalidate();
  }
  int32_t number = 0;
  // Unreadable text leaves the last readable value in place, yet the field still counts as
  // changed.
  if (ParseNumber(edit.GetWindowText(), &number)) value = number;
  NotifyChanged();
}

LRESULT CCORVLOADSetupPageDlg::OnCtlColorEdit(WPARAM wParam, LPARAM lParam) {
  const HWND from = reinterpret_cast<HWND>(lParam);
  const int field = from != nullptr ? FieldOfEdit(from) : -1;
  if (field < 0) return 0;
  // An edit with no CEdit object attached fails the cast and keeps its colours.
  if (auto* edit = dynamic_cast<CEdit*>(CWnd::FromHandle(from)))
    CMultiItemEditUtils::UpdateEdit(*edit, m_Set.Flag(static_cast<ECORVLOADField>(field)), reinterpret_cast<CDC*>(wParam));
  return 0;
}

bool CCORVLOADSetupPageDlg::ParseNumber(const CString& text, int32_t* value) {
  const std::string s = text.str();
  const size_t at = s.find_first_not_of(" \t");
  if (at == std::string::npos) return false;
  const std::string digits = s.substr(at, s.find_last_not_of(" \t") - at + 1);
  char* stop = nullptr;
  // strtoll sets errno on overflow but does not clear it. " 12 " gives 12; "12x" stops at the x
  // and fails; 2147483648 is one above INT32_MAX and fails.
  errno = 0;
  const long long v = strtoll(digits.c_str(), &stop, 10);
  if (stop == nullptr || *stop != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}
