/*
 * Keeps each menu as a list of items in memory and leaves showing it to the installed service, or
 * to a fallback that answers 0 when none is installed. A menu's handle is the address of its CMenu
 * object, and a sub-menu item carries that handle in its id, so a sub-menu has to outlive the
 * items that name it. Lookups go through Find, by position or by command. Tracking first lets the
 * owner update the item states, then asks the service, and checks the answer against those states
 * before it reaches the owner.
 */
#include "platform/win/internal.h"
#include "platform/win/menu.h"

#include <algorithm>

#include <atomic>

namespace {

class Dismiss final : public CMenuServiceA {
 public:
  UINT Track(CMenu&, CPoint, CWnd*) override { return 0; }
};
Dismiss g_dismiss;
std::atomic<CMenuServiceA*> g_menus{nullptr};

// Doubles as the failure answer of the queries and as the position AppendMenu passes to mean the
// end.
constexpr UINT kNoItem = 0xFFFFFFFFu;

}  // namespace

CMenuServiceA* AfxSetMenuService(CMenuServiceA* service) { return g_menus.exchange(service); }

BOOL CMenu::CreatePopupMenu() {
  if (m_created) return FALSE;
  m_items.clear();
  m_created = true;
  return TRUE;
}

// Frees the sub-menus LoadMenu built; sub-menus a caller attached are only forgotten. The object
// can be created or loaded again afterwards.
BOOL CMenu::DestroyMenu() {
  if (!m_created) return FALSE;
  m_items.clear();
  m_owned.clear();
  m_nDefault = kNoItem;
  m_created = false;
  return TRUE;
}

namespace {

// Sub-menus of every depth land in the one owned list, that of the loaded menu, so they live and
// die together.
void AppendTemplate(CMenu& menu, const AfxMenuItemTemplate* items, int count,
                    std::vector<std::unique_ptr<CMenu>>& owned) {
  for (int i = 0; i < count; ++i) {
    const AfxMenuItemTemplate& item = items[i];
    if (item.kind == AFX_MENU_SEPARATOR) {
      menu.AppendMenu(MF_SEPARATOR);
    } else if (item.kind == AFX_MENU_POPUP) {
      owned.push_back(std::make_unique<CMenu>());
      // The reference is to the heap object, not to the vector's slot, so it stays valid while the
      // recursion adds more sub-menus to the list.
      CMenu& sub = *owned.back();
      // Must come before the handle is taken: a menu not yet created has a null handle, and
      // InsertMenu refuses a pop-up item with id 0.
      sub.CreatePopupMenu();
      AppendTemplate(sub, item.items, item.count, owned);
      menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.GetSafeHmenu()), item.text);
    } else {
      menu.AppendMenu(MF_STRING, item.id, item.text);
    }
  }
}

}  // namespace

BOOL CMenu::LoadMenu(HINSTANCE module, UINT id) {
  const auto* resource = static_cast<const AfxMenuTemplate*>(AfxFindResource(module, RT_MENU, id));
  if (resource == nullptr || m_created) return FALSE;
  CreatePopupMenu();
  AppendTemplate(*this, resource->items, resource->count, m_owned);
  return TRUE;
}

BOOL CMenu::SetDefaultItem(UINT item, BOOL byPosition) {
  if (item == kNoItem) {
    m_nDefault = kNoItem;
    return TRUE;
  }
  int i = Find(item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (i < 0) return FALSE;
  // The command is stored, not the position, so the default stays with its item when others are
  // inserted or removed before it.
  m_nDefault = static_cast<UINT>(m_items[static_cast<size_t>(i)].id);
  return TRUE;
}

UINT CMenu::GetDefaultItem(UINT flags) const {
  if (m_nDefault == kNoItem || (flags & MF_BYPOSITION) == 0) return m_nDefault;
  // The position is worked out at each call; a default whose command has left the menu answers
  // kNoItem.
  int i = Find(m_nDefault, MF_BYCOMMAND);
  return i < 0 ? kNoItem : static_cast<UINT>(i);
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
  return InsertMenu(kNoItem, flags | MF_BYPOSITION, id, text);
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, const char* text) {
  if (!m_created) return FALSE;
  size_t at = m_items.size();
  // A position past the end appends, but a command that is not found fails. With 3 items, position
  // 7 by position inserts at index 3.
  if (position != kNoItem) {
    int found = Find(position, flags);
    if (found >= 0) at = static_cast<size_t>(found);
    else if ((flags & MF_BYPOSITION) == 0) return FALSE;
  }
  // Only state and kind bits are kept; MF_BYPOSITION and the like describe the call, not the item.
  UINT kept = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  if ((kept & MF_POPUP) != 0 && id == 0) return FALSE;
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at),
                 Item{kept, (kept & MF_SEPARATOR) != 0 ? 0 : id, text != nullptr ? text : ""});
  return TRUE;
}

const CMenu::Item* CMenu::ItemAt(int position) const {
  return position >= 0 && static_cast<size_t>(position) < m_items.size() ? &m_items[static_cast<size_t>(position)] : nullptr;
}

// Takes the item's flags and data as they are, without the filtering of InsertMenu; a position
// past the end is clamped to it.
BOOL CMenu::InsertItem(int position, const Item& item) {
  if (!m_created || position < 0) return FALSE;
  if ((item.flags & MF_POPUP) != 0 && item.id == 0) return FALSE;
  size_t at = std::min(static_cast<size_t>(position), m_items.size());
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), item);
  return TRUE;
}

// A command search looks at this menu alone, not its sub-menus, and skips pop-ups and separators,
// whose id is a handle or 0. The first of several equal commands wins.
int CMenu::Find(UINT id, UINT flags) const {
  if ((flags & MF_BYPOSITION) != 0) return id < m_items.size() ? static_cast<int>(id) : -1;
  for (size_t i = 0; i < m_items.size(); ++i)
    if ((m_items[i].flags & (MF_POPUP | MF_SEPARATOR)) == 0 && m_items[i].id == id) return static_cast<int>(i);
  return -1;
}

BOOL CMenu::RemoveMenu(UINT position, UINT flags) {
  int i = Find(position, flags);
  if (i < 0) return FALSE;
  m_items.erase(m_items.begin() + i);
  return TRUE;
}

int CMenu::GetMenuItemCount() const { return m_created ? static_cast<int>(m_items.size()) : -1; }

UINT CMenu::GetMenuItemID(int position) const {
  if (position < 0 || position >= static_cast<int>(m_items.size())) return kNoItem;
  const Item& item = m_items[static_cast<size_t>(position)];
  // A pop-up's id is a handle, which must not be taken for a command number.
  if ((item.flags & MF_POPUP) != 0) return kNoItem;
  return static_cast<UINT>(item.id);
}

UINT CMenu::GetMenuState(UINT id, UINT flags) const {
  int i = Find(id, flags);
  if (i < 0) return kNoItem;
  const Item& item = m_items[static_cast<size_t>(i)];
  UINT state = item.flags;
  // A sub-menu's state carries its item count in the high byte.
  if ((state & MF_POPUP) != 0) state |= static_cast<UINT>(CMenu::FromHandle(reinterpret_cast<HMENU>(item.id))->GetMenuItemCount()) << 8;
  return state;
}

int CMenu::GetMenuString(UINT id, CString& text, UINT flags) const {
  int i = Find(id, flags);
  text = i < 0 ? CString() : m_items[static_cast<size_t>(i)].text;
  return text.GetLength();
}

CMenu* CMenu::GetSubMenu(int position) const {
  if (position < 0 || position >= static_cast<int>(m_items.size())) return nullptr;
  const Item& item = m_items[static_cast<size_t>(position)];
  return (item.flags & MF_POPUP) != 0 ? FromHandle(reinterpret_cast<HMENU>(item.id)) : nullptr;
}

UINT CMenu::EnableMenuItem(UINT id, UINT flags) {
  int i = Find(id, flags);
  if (i < 0) return kNoItem;
  UINT& state = m_items[static_cast<size_t>(i)].flags;
  UINT old = state & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so flags with neither of them enable the item.
  state = (state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT CMenu::CheckMenuItem(UINT id, UINT flags) {
  int i = Find(id, flags);
  if (i < 0) return kNoItem;
  UINT& state = m_items[static_cast<size_t>(i)].flags;
  UINT old = state & MF_CHECKED;
  state = (state & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

namespace {

// The update-command-UI pass over a menu and its sub-menus.
void UpdateItems(CMenu& menu, CWnd* owner) {
  // The size and the item are read afresh each turn, and the item is not used after DoUpdate,
  // since a handler may change the menu while it runs.
  for (size_t i = 0; i < menu.Items().size(); ++i) {
    const CMenu::Item& item = menu.Items()[i];
    if ((item.flags & MF_SEPARATOR) != 0) continue;
    if ((item.flags & MF_POPUP) != 0) {
      UpdateItems(*CMenu::FromHandle(reinterpret_cast<HMENU>(item.id)), owner);
      continue;
    }
    CCmdUI ui;
    ui.m_nID = static_cast<UINT>(item.id);
    ui.m_pMenu = &menu;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.DoUpdate(owner, TRUE);
  }
}

// A command a user can choose: an enabled item of the menu or a sub-menu.
bool Choosable(const CMenu& menu, UINT id) {
  // Must run after the update pass, as it reads the states that pass has left.
  for (const CMenu::Item& item : menu.Items()) {
    if ((item.flags & MF_SEPARATOR) != 0) continue;
    if ((item.flags & MF_POPUP) != 0) {
      if (Choosable(*CMenu::FromHandle(reinterpret_cast<HMENU>(item.id)), id)) return true;
    } else if (item.id == id && (item.flags & (MF_GRAYED | MF_DISABLED)) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const CRect*) {
  if (!m_created || owner == nullptr || owner->GetSafeHwnd() == nullptr) return FALSE;
  // The handle is kept because the owner may be destroyed while the menu is up; the pointer is
  // looked up again from it before use.
  HWND ownerHandle = owner->GetSafeHwnd();
  // A window with a procedure of its own sets its items' states itself.
  if (AfxWndAccess::Procedure(owner) == nullptr) UpdateItems(*this, owner);
  CMenuServiceA* service = g_menus.load();
  UINT chosen = (service != nullptr ? service : &g_dismiss)->Track(*this, CPoint(x, y), owner);
  // The service may name any number, so a greyed or absent command counts as nothing chosen. As 0
  // means dismissed, an item with command 0 cannot be chosen.
  if (chosen == 0 || !Choosable(*this, chosen)) return FALSE;
  owner = CWnd::FromHandle(ownerHandle);
  if (owner == nullptr) return FALSE;
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(chosen);
  owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return TRUE;
}
