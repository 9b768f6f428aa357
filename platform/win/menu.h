// Pop-up menus: items with a command number, text and state, separators and
// sub-menus, kept by the layer. A menu service shows one and answers the
// chosen command (Qt's menu at the point; a scripted choice in tests).
#pragma once

#include <memory>
#include <vector>

#include "platform/win/wnd.h"

class CMenu {
 public:
  CMenu() = default;
  ~CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  BOOL CreatePopupMenu();
  BOOL CreateMenu() { return CreatePopupMenu(); }
  BOOL DestroyMenu();
  // Builds a pop-up menu from a menu resource (module null: any module);
  // its sub-menus belong to this menu. FALSE when there is none or the
  // menu exists already.
  BOOL LoadMenu(HINSTANCE module, UINT id);
  BOOL LoadMenu(UINT id) { return LoadMenu(nullptr, id); }
  HMENU GetSafeHmenu() const { return m_created ? reinterpret_cast<HMENU>(const_cast<CMenu*>(this)) : nullptr; }
  static CMenu* FromHandle(HMENU menu) { return reinterpret_cast<CMenu*>(menu); }

  // With MF_POPUP, id is the sub-menu's HMENU; the sub-menu stays the
  // caller's object.
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  BOOL RemoveMenu(UINT position, UINT flags);
  BOOL DeleteMenu(UINT position, UINT flags) { return RemoveMenu(position, flags); }
  int GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  // The item's flags (MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP);
  // 0xFFFFFFFF for no such item.
  UINT GetMenuState(UINT id, UINT flags) const;
  int GetMenuString(UINT id, CString& text, UINT flags) const;
  CMenu* GetSubMenu(int position) const;
  // Return the item's previous state of enabling or checking; 0xFFFFFFFF for no such item.
  UINT EnableMenuItem(UINT id, UINT flags);
  UINT CheckMenuItem(UINT id, UINT flags);
  // The item shown as the default choice (one per menu); -1 for none.
  BOOL SetDefaultItem(UINT item, BOOL byPosition = FALSE);
  UINT GetDefaultItem(UINT flags = 0) const;

  // Runs the update-command-UI pass of every item through owner's
  // OnCmdMsg (items nobody handles are greyed; not for an owner with a
  // window procedure of its own, win32.h), shows the menu at the
  // screen point, and posts the chosen command to owner as WM_COMMAND.
  // With TPM_RETURNCMD the command is returned instead and nothing is sent.
  // FALSE (0) when nothing was chosen.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const CRect* rect = nullptr);

  struct Item {
    UINT flags;
    UINT_PTR id;
    CString text;
    // Carried for item records (MENUITEMINFOA): check-mark bitmaps, data.
    HBITMAP checked = nullptr, unchecked = nullptr;
    ULONG_PTR data = 0;
  };
  const std::vector<Item>& Items() const { return m_items; }
  // The item at a position as a whole (null: none), and an item inserted
  // whole before a position (the end when past it).
  const Item* ItemAt(int position) const;
  BOOL InsertItem(int position, const Item& item);

 private:
  int Find(UINT id, UINT flags) const;
  std::vector<Item> m_items;
  std::vector<std::unique_ptr<CMenu>> m_owned;  // sub-menus of a loaded menu
  UINT m_nDefault = 0xFFFFFFFFu;
  bool m_created = false;
};

// Shows a menu and answers the chosen command, 0 when dismissed. Headless
// the default dismisses every menu.
class CMenuServiceA {
 public:
  virtual UINT Track(CMenu& menu, CPoint at, CWnd* owner) = 0;

 protected:
  ~CMenuServiceA() = default;
};
CMenuServiceA* AfxSetMenuService(CMenuServiceA* service);
