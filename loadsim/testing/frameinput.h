// What the user does to the simulator's window in tests: the menu service
// chooses a command (when enabled) and keeps the shown menu's greyed items;
// the key state holds the modifiers down.
#pragma once

#include <set>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/win/menu.h"

class ChoosingMenus final : public CMenuServiceA {
 public:
  ChoosingMenus() : m_prev(AfxSetMenuService(this)) {}
  ~ChoosingMenus() { AfxSetMenuService(m_prev); }
  ChoosingMenus(const ChoosingMenus&) = delete;
  ChoosingMenus& operator=(const ChoosingMenus&) = delete;
  UINT Track(CMenu& menu, CPoint, CWnd*) override {
    greyed.clear();
    for (const CMenu::Item& i : menu.Items())
      if ((i.flags & MF_GRAYED) != 0) greyed.insert(static_cast<UINT>(i.id));
    return greyed.count(choose) != 0 ? 0 : choose;
  }
  UINT choose = 0;
  std::set<UINT> greyed;

 private:
  CMenuServiceA* m_prev;
};

class HeldKeys final : public CKeyStateA {
 public:
  HeldKeys() : m_prev(AfxSetKeyState(this)) {}
  ~HeldKeys() { AfxSetKeyState(m_prev); }
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
  bool IsKeyDown(int key) override { return down.count(key) != 0; }
  std::set<int> down;

 private:
  CKeyStateA* m_prev;
};
