// Drives grids as a user would: pointer and key messages through the
// layer's input path, a parent that records the WM_COMMANDs posted to it,
// and a key state the test holds down.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "mfc/standard/standard.h"

class GridHost : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) commands.emplace_back(wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<WPARAM, LPARAM>> commands;
};

class HeldKeys final : public CKeyStateA {
 public:
  HeldKeys() { m_prev = AfxSetKeyState(this); }
  ~HeldKeys() { AfxSetKeyState(m_prev); }
  bool IsKeyDown(int vk) override { return down.count(vk) != 0; }
  std::set<int> down;

 private:
  CKeyStateA* m_prev;
};

inline LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }
inline void MoveTo(CWnd& w, int x, int y, WPARAM buttons = 0) { CWnd::AfxDispatchInput(&w, WM_MOUSEMOVE, buttons, At(x, y)); }
// The pointer comes to the point first, as a user's does (the idle move
// chooses the cursor the press acts on).
inline void Press(CWnd& w, int x, int y) {
  MoveTo(w, x, y);
  CWnd::AfxDispatchInput(&w, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
}
inline void Release(CWnd& w, int x, int y) { CWnd::AfxDispatchInput(&w, WM_LBUTTONUP, 0, At(x, y)); }
inline void Click(CWnd& w, int x, int y) {
  Press(w, x, y);
  Release(w, x, y);
}
inline void Drag(CWnd& w, int x0, int y0, int x1, int y1) {
  Press(w, x0, y0);
  MoveTo(w, x1, y1, MK_LBUTTON);
  Release(w, x1, y1);
}
inline void Key(CWnd& w, int vk) { CWnd::AfxDispatchInput(&w, WM_KEYDOWN, static_cast<WPARAM>(vk), 1); }
inline void Char(CWnd& w, int ch) { CWnd::AfxDispatchInput(&w, WM_CHAR, static_cast<WPARAM>(ch), 1); }
