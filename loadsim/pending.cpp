// Placeholders of the parts not built yet, each naming the issue that
// deletes it.
#include "loadsim/pending.h"

#include "platform/afx/afxwin.h"

// S50: the custom-painted About window is not built; its text shows in a
// message box.
void ShowAboutWindow(CWnd* owner, const std::string& caption, const std::string& text) {
  AfxShowMessageBox(owner, CString(text.c_str()), CString(caption.c_str()), MB_OK);
}
