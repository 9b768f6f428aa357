// Placeholders of the parts not built yet, each naming the issue that
// deletes it.
#include "loadsim/pending.h"

#include "loadsim/childview.h"

// S50: the dialogs' windows are not built; their commands end as Cancel.
void ConnectDialogWindows(CChildView&) {}
