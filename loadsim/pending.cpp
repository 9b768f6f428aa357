// Placeholders of the parts not built yet, each naming the issue that
// deletes it.
#include "loadsim/pending.h"

#include "platform/afx/afx.h"

// S50: the program's window (frame, main view, data view, editor, text and
// hex panes, dialogs, About window) is not built; the program says so and
// ends with exit code 1.
int RunLoadSimulatorWindow(int, char**) {
  AfxMessageBox("The load simulator's window is not built yet.", MB_OK | MB_ICONERROR);
  return 1;
}
