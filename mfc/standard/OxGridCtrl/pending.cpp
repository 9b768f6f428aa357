// Placeholders of the grid's in-place edit: it opens and closes with the
// grid's keyboard and mouse handling, which is not built yet.

#include "mfc/standard/OxGridCtrl/ExBaseGrid.h"

// W6b: the base in-place edit opens over the selection's first cell.
void CExBaseGrid::StartEdit() {}

// W6b: the base in-place edit closes, keeping or restoring the text.
void CExBaseGrid::StopEdit(BOOL, BOOL) {}
