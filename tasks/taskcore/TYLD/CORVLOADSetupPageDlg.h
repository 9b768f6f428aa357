// What the loader settings pages share: each keeps its own copy of the
// edited settings set, shows a field by the field's flag pair (undecided:
// an indeterminate three-state box, or an edit on the button-face colour),
// marks every field the user touches changed and tells the dialog with
// message 27108. Reading a page copies its fields with their flags into the
// dialog's set.
#pragma once

#include "tasks/taskcore/BasicPropertyDlg.h"
#include "tasks/taskcore/TYLD/CORVLOADSettings.h"

// Posted by a page to its parent after every change of a field.
constexpr UINT WM_CORVLOAD_SETTINGS_CHANGED = 27108;

class CCORVLOADSetupPageDlg : public CPropertyPageDlg {
 public:
  CCORVLOADSetupPageDlg(UINT templateID, CWnd* parent);
  ~CCORVLOADSetupPageDlg() override = default;

  // A child of parent from the page's template.
  bool CreateDlg(CWnd* parent) { return Create(m_nTemplateID, parent) != FALSE; }
  // The page's fields and their flags into set. validate: the page's
  // checks run (a box says why, the control gets the focus) and a failure
  // is false; without, only unreadable input is false, silently.
  virtual bool GetData(CCORVLOADSettingsSet& set, bool validate) = 0;
  const CCORVLOADSettingsSet& GetSet() const { return m_Set; }

 protected:
  BOOL OnInitDialog() override;
  // Posts 27108 to the parent.
  void NotifyChanged();
  // Shows a flagged value: a two-state box with it, or an indeterminate
  // three-state one while undecided.
  void ShowCheck(CButton& box, ECORVLOADField field, bool value);
  // After the user's click: two-state from now on, the field changed, its
  // value the box's.
  void TakeCheck(CButton& box, ECORVLOADField field, bool& value);
  // The user changed a number: the field changed (repainting the edit the
  // first time); a readable number becomes the value.
  void TakeNumber(CEdit& edit, ECORVLOADField field, int32_t& value);
  // The field whose edit is hwnd; -1 for none (its colours stay).
  virtual int FieldOfEdit(HWND) const { return -1; }
  LRESULT OnCtlColorEdit(WPARAM wParam, LPARAM lParam);
  // One field with its flag pair from the page's copy into set.
  template <class T>
  void Take(CCORVLOADSettingsSet& set, ECORVLOADField field, T CCORVLOADSettings::*member) const {
    set.*member = m_Set.*member;
    set.Flag(field) = m_Set.Flag(field);
  }
  static bool IsSet(const CButton& box) { return box.GetCheck() == BST_CHECKED; }
  static bool IsCleared(const CButton& box) { return box.GetCheck() == BST_UNCHECKED; }
  // Decimal digits with optional sign and blanks around; false otherwise.
  static bool ParseNumber(const CString& text, int32_t* value);

  CCORVLOADSettingsSet m_Set;
  // False while the page writes its own controls.
  bool m_bFilled = false;
  UINT m_nTemplateID;
  DECLARE_MESSAGE_MAP()
};
