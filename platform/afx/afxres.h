// Resources keyed by module, type and number (numbers repeat across types),
// and the plain records that resources of the common types hold. The table
// is headless: libraries enter their built-in resources, and a language
// bundle (platform/lang) enters what it read from its file under its own
// module handle. What the window layer makes of a record (a dialog, a menu)
// lives in platform/win.
#pragma once

#include "platform/afx/afxtypes.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

// Resource types. Data: RT_STRING a UTF-8 text (const char*) under the
// string's own number, RT_STRING_BLOCK a string-table block (16 counted
// UTF-16 strings, const char16_t*) under the number id / 16 + 1 of the
// strings it holds, RT_DIALOG an AfxDlgTemplate, RT_MENU an
// AfxMenuTemplate, RT_TOOLBAR an AfxToolbarResource; the others are the
// window layer's records. The two string forms have their own types so
// that a reader never takes one for the other.
constexpr UINT RT_CURSOR = 1, RT_BITMAP = 2, RT_ICON = 3, RT_MENU = 4, RT_DIALOG = 5, RT_STRING = 6,
               RT_ACCELERATOR = 9, RT_HTML = 23, RT_TOOLBAR = 241, RT_STRING_BLOCK = 0x1006;

// Enters one resource for the life of the object (a static in the library
// that owns the resource). The first entry of a key wins; the data must
// outlive the entry.
class AfxResource {
 public:
  AfxResource(HINSTANCE module, UINT type, UINT id, const void* data);
  ~AfxResource();
  AfxResource(const AfxResource&) = delete;
  AfxResource& operator=(const AfxResource&) = delete;

 private:
  HINSTANCE m_module;
  UINT m_type, m_id;
  const void* m_data;
};
// A null module looks through every module in the order they were entered.
const void* AfxFindResource(HINSTANCE module, UINT type, UINT id);

// Dialog templates, in dialog units.
struct AfxDlgItem {
  const char* className;  // "BUTTON", "STATIC", "RICHEDIT", "SysListView32", "SCROLLBAR"
  const char* text;
  UINT id;
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
};
struct AfxDlgTemplate {
  const char* caption;
  DWORD style;
  DWORD exStyle;
  int x, y, cx, cy;
  const char* font;
  int pointSize;
  const AfxDlgItem* items;
  int count;
};

// Menu templates: a tree of pop-ups, items and separators.
constexpr UINT AFX_MENU_ITEM = 0, AFX_MENU_POPUP = 0x10, AFX_MENU_SEPARATOR = 0x800;
struct AfxMenuItemTemplate {
  UINT kind;                         // AFX_MENU_ITEM, AFX_MENU_POPUP or AFX_MENU_SEPARATOR
  const char* text;                  // null for a separator
  UINT id;                           // the command of an item, else 0
  const AfxMenuItemTemplate* items;  // a pop-up's entries
  int count;
};
struct AfxMenuTemplate {
  const AfxMenuItemTemplate* items;
  int count;
};

// A toolbar: button size and the command of each button, 0 for a separator.
struct AfxToolbarResource {
  WORD width, height;
  const UINT* items;
  int count;
};
