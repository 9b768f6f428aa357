// The rules of fields edited for several items at once: a field whose
// values differ shows an empty edit or an indeterminate check box on the
// button-face colour until the user touches it; only touched fields are
// written back (the caller checks the flag's changed part).
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TaskSettings.h"

class CMultiItemEditUtils {
 public:
  // The check state to show: 2 (indeterminate) while the values differ,
  // else 1 or 0.
  static int GetCheckValue(bool value, const CMultiEditFlag& flag);
  // A two-state automatic box when the values are the same, else a
  // three-state automatic one (the style's type bits only).
  static bool InitButton(CButton& button, const CMultiEditFlag& flag);
  // After the user's click: a three-state box becomes two-state.
  static bool UpdateButton(CButton& button);
  // Differing values: the edit is emptied.
  static bool InitEdit(CEdit& edit, const CMultiEditFlag& flag);
  // From the editor's colour handler: the window colour as background when
  // the values are the same or the user changed them, else the button-face
  // colour; a read-only edit keeps its colours.
  static bool UpdateEdit(CEdit& edit, const CMultiEditFlag& flag, CDC* dc);
  // On each change of the edit: marks the field changed (repainting it the
  // first time), pulls the dialog's data, copies source into target.
  static bool OnChangeEdit(CWnd* dialog, CEdit& edit, CMultiEditFlag& flag, CString& target, const CString& source);
};
