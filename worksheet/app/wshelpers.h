// Small free functions of the main window: a window's rectangle, menus
// joined from several, and steps through a tree pane for its search.
#pragma once

#include "platform/win/win32.h"

// The window's rectangle in screen coordinates; all 0 when it does not answer.
RECT WindowRect(HWND window);
// The position of the first item with the command id; -1 when none (or no items).
int MenuPositionOf(HMENU menu, UINT id);
// Copies every item of source (state, id, sub-menu, check-mark bitmaps,
// type, data, text up to 1024 bytes) into target from place on (a position
// when byPosition, else the position of the command id place), one further
// each; an item that cannot be read is skipped without advancing. Returns
// the source's item count.
int AppendMenuCopy(HMENU target, HMENU source, UINT place, bool byPosition);
// Pre-order steps: the next item (wrapping to the first root after the
// last), the previous item (a root without a previous sibling gives its own
// last descendant), the last descendant (the item itself without children).
HTREEITEM NextTreeItem(HWND tree, HTREEITEM item, int reserved = 0);
HTREEITEM PreviousTreeItem(HWND tree, HTREEITEM item);
HTREEITEM LastDescendant(HWND tree, HTREEITEM item);
