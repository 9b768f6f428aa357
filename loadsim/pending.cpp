// Placeholders of the parts not built yet, each naming the issue that
// deletes it.
#include "loadsim/pending.h"

// S50: the Extract To dialog's window is not built; the command ends as Cancel.
bool RunExtractToWindow(CExtractToFileDlg&, CWnd*) { return false; }
