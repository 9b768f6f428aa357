// CExHookWnd: an object that watches the messages of any window by chaining
// itself into the window's procedure. Several hooks may watch one window;
// the one installed last sees each message first, the window's own procedure
// last. The window's last message (WM_NCDESTROY) removes all its hooks. A
// hook may also run a mouse spy that posts EXHWM_MOUSEENTER and
// EXHWM_MOUSELEAVE to the window. GUI thread only.
#pragma once

#include "platform/afx/afxcoll.h"
#include "platform/win/wnd.h"

constexpr UINT EXHWM_MOUSEENTER = WM_APP + 1;
constexpr UINT EXHWM_MOUSELEAVE = WM_APP + 2;

class CExHookWnd : public CObject {
  DECLARE_DYNAMIC(CExHookWnd)
 public:
  CExHookWnd();
  ~CExHookWnd() override;
  CExHookWnd(const CExHookWnd&) = delete;
  CExHookWnd& operator=(const CExHookWnd&) = delete;

  // Hooks the window (a hook on another window is taken off it first);
  // null only unhooks. FALSE for a window without a handle.
  BOOL HookWindow(CWnd* wnd);
  void UnhookWindow();
  BOOL IsHooked() const { return m_pWndHooked != nullptr; }
  CWnd* GetHookedWnd() const { return m_pWndHooked; }

  // The spy check, then the next hook's WindowProc, or the window's
  // procedure before the first hook.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // WindowProc with the message in hand (the thread's record).
  LRESULT Default();

  // A 100 ms timer (ID 1) on the hooked window; FALSE without one.
  BOOL InstallSpy();
  void RemoveSpy();
  // Posts EXHWM_MOUSEENTER/LEAVE when the cursor's being over the window
  // differs from what the spy last saw.
  void CheckMousePos();
  BOOL IsMouseOver() const { return m_bMouseOver; }

 protected:
  CWnd* m_pWndHooked = nullptr;
  WNDPROC m_pOldWndProc = nullptr;
  CExHookWnd* m_pNext = nullptr;
  UINT m_nSpyTimer = 0;
  BOOL m_bMouseOver = FALSE;

  friend class CExHookWndMap;
};

// Window handle -> the hook installed last (the head of its chain). One map
// for the process, made on first use.
class CExHookWndMap : private CMapPtrToPtr {
 public:
  CExHookWndMap() : CMapPtrToPtr(10) {}
  static CExHookWndMap& GetHookMap();
  CExHookWnd* Lookup(HWND hwnd) const;
  // The hook becomes the head; the first hook of a window subclasses it.
  void Add(HWND hwnd, CExHookWnd* hook);
  // The last hook of a window puts its procedure back.
  void Remove(CExHookWnd* hook);
  // Unhooks every hook of the window, head first.
  void RemoveAll(HWND hwnd);

 private:
  static LRESULT HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
