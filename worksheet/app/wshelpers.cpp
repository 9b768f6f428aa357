// The main window's menu, tree and rectangle helpers.
#include "worksheet/app/wshelpers.h"

namespace {

HTREEITEM Step(HWND tree, HTREEITEM item, UINT code) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

}  // namespace

RECT WindowRect(HWND window) {
  RECT r{0, 0, 0, 0};
  if (window == nullptr || GetWindowRect(window, &r) == FALSE) r = RECT{0, 0, 0, 0};
  return r;
}

int MenuPositionOf(HMENU menu, UINT id) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i)
    if (GetMenuItemID(menu, i) == id) return i;
  return -1;
}

int AppendMenuCopy(HMENU target, HMENU source, UINT place, bool byPosition) {
  int count = GetMenuItemCount(source);
  if (count <= 0) return 0;
  UINT at = byPosition ? place : static_cast<UINT>(MenuPositionOf(target, place));
  for (int i = 0; i < count; ++i) {
    char text[1024] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_CHECKMARKS | MIIM_TYPE | MIIM_DATA;
    info.dwTypeData = text;
    info.cch = sizeof text;
    if (GetMenuItemInfoA(source, static_cast<UINT>(i), TRUE, &info) == FALSE) continue;
    info.dwTypeData = text;
    if (InsertMenuItemA(target, at, TRUE, &info) != FALSE && at != static_cast<UINT>(-1)) ++at;
  }
  return count;
}

HTREEITEM NextTreeItem(HWND tree, HTREEITEM item, int) {
  if (HTREEITEM child = Step(tree, item, TVGN_CHILD)) return child;
  for (HTREEITEM at = item; at != nullptr; at = Step(tree, at, TVGN_PARENT))
    if (HTREEITEM next = Step(tree, at, TVGN_NEXT)) return next;
  return Step(tree, nullptr, TVGN_ROOT);
}

HTREEITEM LastDescendant(HWND tree, HTREEITEM item) {
  for (HTREEITEM child; (child = Step(tree, item, TVGN_CHILD)) != nullptr;) {
    item = child;
    for (HTREEITEM next; (next = Step(tree, item, TVGN_NEXT)) != nullptr;) item = next;
  }
  return item;
}

HTREEITEM PreviousTreeItem(HWND tree, HTREEITEM item) {
  if (HTREEITEM previous = Step(tree, item, TVGN_PREVIOUS)) return LastDescendant(tree, previous);
  if (HTREEITEM parent = Step(tree, item, TVGN_PARENT)) return parent;
  return LastDescendant(tree, item);
}
