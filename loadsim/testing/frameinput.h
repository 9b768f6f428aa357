// What the user does to the simulator's window in tests: the menu service
// chooses a command (when enabled) and keeps the shown menu's greyed items;
// the key state holds the modifiers down; the help service keeps what it
// was asked to show.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/win/help.h"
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

class RecordingHelp final : public CHtmlHelpServiceA {
 public:
  RecordingHelp() : m_prev(AfxSetHtmlHelpService(this)) {}
  ~RecordingHelp() { AfxSetHtmlHelpService(m_prev); }
  RecordingHelp(const RecordingHelp&) = delete;
  RecordingHelp& operator=(const RecordingHelp&) = delete;
  bool Show(HWND caller, const char* file, UINT command, DWORD_PTR) override {
    shown.push_back({caller, file, command});
    return true;
  }
  struct Request {
    HWND caller;
    std::string file;
    UINT command;
  };
  std::vector<Request> shown;

 private:
  CHtmlHelpServiceA* m_prev;
};
