// CToolTipCtrl: tips over rectangles of windows. The owner relays its
// pointer and key messages (RelayEvent); a pointer that rests over a tool
// for the delay shows the tool's text at the pointer, a move out of the tool
// or a key or button hides it. The state (active, the tool under the
// pointer, the text shown) is kept here; the tip service shows it (Qt's
// tooltip under the Qt back end, nothing headless).
#pragma once

#include <vector>

#include "platform/win/wnd.h"

class CToolTipServiceA {
 public:
  virtual void Show(CPoint screen, const CString& text) = 0;
  virtual void Hide() = 0;

 protected:
  ~CToolTipServiceA() = default;
};
// Returns the previous service; null installs the headless one.
CToolTipServiceA* AfxSetToolTipService(CToolTipServiceA* service);

class CToolTipCtrl : public CWnd {
  DECLARE_DYNAMIC(CToolTipCtrl)
 public:
  // Milliseconds the pointer rests before the tip shows.
  static constexpr UINT kInitialDelay = 500;
  ~CToolTipCtrl() override;

  // A hidden window of the owner's (the timer's); FALSE without an owner.
  BOOL Create(CWnd* owner, DWORD style = 0);
  // A tool is a window's rectangle (its client area for null) with a text;
  // the same window and id again replaces it.
  BOOL AddTool(CWnd* wnd, const char* text, const CRect* rect = nullptr, UINT_PTR id = 0);
  void DelTool(CWnd* wnd, UINT_PTR id = 0);
  void UpdateTipText(const char* text, CWnd* wnd, UINT_PTR id = 0);
  void SetToolRect(CWnd* wnd, UINT_PTR id, const CRect& rect);
  BOOL GetToolText(CWnd* wnd, UINT_PTR id, CString& text) const;
  int GetToolCount() const { return static_cast<int>(m_tools.size()); }
  // Inactive: nothing shows (a shown tip hides).
  void Activate(BOOL activate);
  BOOL IsActive() const { return m_bActive; }
  void RelayEvent(const MSG* msg);
  bool IsTipShown() const { return m_bShown; }
  CString GetShownText() const { return m_strShown; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Tool {
    HWND wnd;
    UINT_PTR id;
    CRect rect;
    bool wholeClient;
    CString text;
  };
  Tool* Find(HWND wnd, UINT_PTR id);
  const Tool* Find(HWND wnd, UINT_PTR id) const;
  void HideTip();
  std::vector<Tool> m_tools;
  BOOL m_bActive = TRUE;
  int m_nUnder = -1;  // the tool under the pointer
  bool m_bShown = false;
  CString m_strShown;
  CPoint m_ptLast;
};

// A balloon tip: a small top-level window (topmost, never active) with a
// title, a title icon, a text and a tracking position, which the balloon's
// stem points at (the body hangs below and to the right of it). It shows
// only while tracking is active; its owner decides when it goes.
constexpr int TTI_NONE = 0, TTI_INFO = 1, TTI_WARNING = 2, TTI_ERROR = 3;
class CBalloonTip : public CWnd {
  DECLARE_DYNAMIC(CBalloonTip)
 public:
  // Hidden, owned by owner; FALSE without an owner.
  BOOL Create(CWnd* owner);
  void SetTitle(int icon, const char* title);
  void SetText(const char* text);
  // The stem's point in screen coordinates.
  void TrackPosition(CPoint screen);
  void TrackActivate(BOOL active);
  bool IsTracking() const { return m_bTracking; }
  int GetIcon() const { return m_nIcon; }
  CString GetTitle() const { return m_strTitle; }
  CString GetText() const { return m_strText; }
  CPoint GetTrackPosition() const { return m_ptTrack; }

  // Pixels between the window's left edge and the stem's point.
  static constexpr int kStemOffset = 16;

 protected:
  void Draw(CDC& dc) override;

 private:
  void Place();
  int m_nIcon = TTI_NONE;
  CString m_strTitle, m_strText;
  CPoint m_ptTrack;
  bool m_bTracking = false;
};
